/*
 * Builds the short texts that name a record from the project's setup, the table's columns and one
 * row. isCategory splits the setup's inputs in two: category inputs feed the title through
 * setupLabels, the others feed the subtitle with their column name in front. Both join their parts
 * with the same dot. The Workspace overloads only pass in the open project and table.
 */
#include "Browse/RecordTitles.hpp"

#include "Base/Unicode.hpp"
#include "Workspace/Workspace.hpp"

namespace lorvane {
namespace {

constexpr const char* separator = " \xC2\xB7 ";  // " · "

// Also false for a column the table lacks, so a setup that refers to a missing column adds no
// label.
bool isCategory(const Grid& grid, int column) {
    return column >= 0 && static_cast<std::size_t>(column) < grid.columns.size() &&
           grid.columns[static_cast<std::size_t>(column)].kind == Kind::category;
}

std::string_view cell(const Row& row, int column) { return RowView(row).at(column); }

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace

std::vector<std::string> setupLabels(const Project& project, const Grid& grid, const Row& row) {
    std::vector<std::string> labels;
    for (int column : project.setup.features()) {
        if (!isCategory(grid, column)) continue;
        const std::string_view value = cell(row, column);
        if (!value.empty()) labels.emplace_back(value);
    }
    return labels;
}

std::string title(const Project& project, const Grid& grid, const Row& row) {
    std::vector<std::string> parts;
    if (std::optional<std::string> id = project.identifier(row)) parts.push_back(std::move(*id));
    std::vector<std::string> labels = setupLabels(project, grid, row);
    for (std::size_t i = 0; i < labels.size() && i < 2; ++i) parts.push_back(std::move(labels[i]));
    if (!parts.empty()) return join(parts);
    // Reached only when the row has neither an ID nor a category value; an empty row has no first
    // cell to read, hence the check.
    if (row.empty()) return {};
    return std::string(leadingCharacters(row.front(), 44));
}

std::string subtitle(const Project& project, const Grid& grid, const Row& row) {
    std::vector<std::string> parts;
    for (int column : project.setup.features()) {
        if (parts.size() == 4) break;
        if (isCategory(grid, column)) continue;
        // isCategory is false for a missing column too, so the range is checked again before the
        // name is read.
        if (column < 0 || static_cast<std::size_t>(column) >= grid.columns.size()) continue;
        parts.push_back(grid.columns[static_cast<std::size_t>(column)].name + " " +
                        std::string(leadingCharacters(cell(row, column), 15)));
    }
    return join(parts);
}

std::string title(const Workspace& app, const Row& row) { return title(app.project(), app.grid(), row); }
std::string subtitle(const Workspace& app, const Row& row) { return subtitle(app.project(), app.grid(), row); }

}  // namespace lorvane
