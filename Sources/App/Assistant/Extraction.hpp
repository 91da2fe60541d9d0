#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Data/Grid.hpp"
#include "Project/Project.hpp"

// Extracting an attribute from a column of descriptions: which texts are asked, where their
// values are cached, and the new project whose table carries the attribute.
namespace lorvane {

// Values per description, as the list shows and the cache keeps them.
using AttributeValues = std::map<std::string, std::string>;

// The cache key of a column and an attribute name: "3-Color".
std::string cacheKey(int column, std::string_view name);

// The most descriptions one extraction asks about.
inline constexpr std::size_t descriptionLimit = 500;

// The distinct non-empty cells of `column` in the table's rows and then in the candidate rows,
// ascending; Failure "Choose a column with up to 500 unique descriptions." beyond the limit.
// A row too short for the column has no description.
std::vector<std::string> descriptions(const Grid& grid, const std::vector<Row>& candidates, int column);

// The table with the attribute as its last column, and the new project that keeps it.
struct AttributeProject {
    Grid grid;
    Project project;
};

// Every row of the table and every candidate gets the value of its description (empty when it
// has none); the setup takes the new column as an input. Throws the table's Failure when the
// wider table cannot be made (512 columns already).
AttributeProject attributeProject(const Grid& grid, const Project& current, int column, const std::string& name,
                                  const AttributeValues& values);

}  // namespace lorvane
