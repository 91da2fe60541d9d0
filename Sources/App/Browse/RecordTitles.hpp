#pragma once
#include <string>
#include <vector>

#include "Data/Grid.hpp"
#include "Project/Project.hpp"

namespace lorvane {

class Workspace;

// How a record is named wherever it is listed: its title (record ID and the first two
// category inputs, else the start of its first cell) and, in ranked lists, a subtitle of its
// other inputs. Rows are in the table's column order; a short row reads as empty cells.

// The row's values in the setup's category inputs, in column order, empty cells left out.
std::vector<std::string> setupLabels(const Project& project, const Grid& grid, const Row& row);
std::string title(const Project& project, const Grid& grid, const Row& row);
std::string subtitle(const Project& project, const Grid& grid, const Row& row);

// The same for the open project and table.
std::string title(const Workspace& app, const Row& row);
std::string subtitle(const Workspace& app, const Row& row);

}  // namespace lorvane
