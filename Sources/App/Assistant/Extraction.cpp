/*
 * Collects the texts of a description column and, given a value for each, builds a new project
 * whose table is one column wider. descriptions() gathers the texts to ask about, and
 * attributeProject() looks the same cell texts up in the values map, so both must read the same
 * column. The current project and grid are only read.
 */
#include "Assistant/Extraction.hpp"

#include <set>

#include "Base/Failure.hpp"

namespace lorvane {

std::string cacheKey(int column, std::string_view name) { return std::to_string(column) + "-" + std::string(name); }

// The set removes duplicates across table and candidates and gives the ascending order.
std::vector<std::string> descriptions(const Grid& grid, const std::vector<Row>& candidates, int column) {
    std::set<std::string, std::less<>> distinct;
    const auto add = [&](std::string_view text) {
        // Known texts return before the limit check: at 500 distinct texts a repeat still passes,
        // and only a 501st throws.
        if (text.empty() || distinct.contains(text)) return;
        if (distinct.size() == descriptionLimit) throw Failure("Choose a column with up to 500 unique descriptions.");
        distinct.emplace(text);
    };
    for (std::size_t r = 0; r < grid.rowCount(); ++r) add(grid.row(r).at(column));
    for (const Row& row : candidates) add(RowView(row).at(column));
    return {distinct.begin(), distinct.end()};
}

AttributeProject attributeProject(const Grid& grid, const Project& current, int column, const std::string& name,
                                  const AttributeValues& values) {
    const std::size_t width = grid.columnCount();
    // The row in the table's width, then the value of its description.
    const auto extended = [&](RowView row) {
        Row cells;
        cells.reserve(width + 1);
        // Short rows are padded to the table's width, so the value lands in the new column.
        for (std::size_t c = 0; c < width; ++c) cells.emplace_back(row.at(static_cast<std::ptrdiff_t>(c)));
        const std::string_view text = row.at(column);
        const auto value = text.empty() ? values.end() : values.find(std::string(text));
        cells.push_back(value == values.end() ? std::string() : value->second);
        return cells;
    };

    std::vector<Row> pasted;
    pasted.reserve(grid.rowCount() + 1);
    Row header = grid.names();
    header.push_back(name);
    pasted.push_back(std::move(header));
    for (std::size_t r = 0; r < grid.rowCount(); ++r) pasted.push_back(extended(grid.row(r)));

    // The grid is made before `pasted` is moved into the project below.
    AttributeProject made{Grid::make(pasted), Project{}};
    Project& project = made.project;
    project.name = current.name + " \u00B7 " + name;
    project.headers = made.grid.names();
    project.pasted = std::move(pasted);
    project.setup = current.setup;
    // With four columns (0 to 3) the new one is 4; appending keeps the copied setup's indices
    // valid.
    project.setup.inputs.insert(static_cast<int>(width));
    project.candidates.reserve(current.candidates.size());
    for (const Row& row : current.candidates) project.candidates.push_back(extended(RowView(row)));
    project.page = Page::predict;
    project.descending = true;
    project.useUnknown = false;
    project.groups = 0;
    project.filter = 0;
    return made;
}

}  // namespace lorvane
