/*
 * Works out the weights, texts and warnings of the similarity pages from the values passed in,
 * keeping no state. Column and row numbers arrive signed and may be negative or past the end, so
 * the table readers check them before converting to unsigned. Group ids count from 0, while their
 * displayed numbers count from 1.
 */
#include "Browse/SimilarRules.hpp"

#include <algorithm>
#include <cmath>

#include "Base/Numbers.hpp"

namespace lorvane {

namespace {

bool hasColumn(const Grid& grid, int column) { return column >= 0 && static_cast<std::size_t>(column) < grid.columnCount(); }

}  // namespace

double effectiveWeight(const Project& project, int column) {
    // A stored weight wins even when it is 0, so a model input can be switched off.
    if (auto stored = project.weights.find(column); stored != project.weights.end()) return stored->second;
    const std::vector<int> features = project.setup.features();
    // The binary search relies on features() being in ascending order.
    return std::binary_search(features.begin(), features.end(), column) ? 1.0 : 0.0;
}

bool offersExact(const Project& project, int column, bool matchesTab) {
    return matchesTab && effectiveWeight(project, column) > 0;
}

std::string similarityText(double similarity) {
    return std::to_string(static_cast<long long>(std::round(similarity * 100))) + "%";
}

std::optional<std::string> observedRange(const Grid& grid, const Setup& setup, const std::vector<Match>& matches) {
    if (!hasColumn(grid, setup.target)) return std::nullopt;
    std::size_t count = 0;
    double low = 0, high = 0;
    for (const Match& match : matches) {
        // Matches outside the table are skipped and not counted.
        if (match.id < 0 || static_cast<std::size_t>(match.id) >= grid.rowCount()) continue;
        const auto value = number(grid.cell(static_cast<std::size_t>(match.id), static_cast<std::size_t>(setup.target)));
        if (!value) continue;
        // The first number seeds both ends; starting from 0 would give 80 and 150 a low of 0.
        // Cells "80", "n/a" and "150" count as 2 observed, 80 to 150.
        low = count ? std::min(low, *value) : *value;
        high = count ? std::max(high, *value) : *value;
        ++count;
    }
    if (count == 0) return std::nullopt;
    return std::to_string(count) + " observed \xC2\xB7 " + grid.columns[static_cast<std::size_t>(setup.target)].name +
           "   " + fmt(low) + " \xE2\x80\x93 " + fmt(high);
}

MatchSide matchSide(const Grid& grid, const Setup& setup, int row) {
    // A row outside the table keeps these defaults: a dash, no date and no event.
    MatchSide side{"\xE2\x80\x94", std::nullopt, std::nullopt};
    if (row < 0 || static_cast<std::size_t>(row) >= grid.rowCount()) return side;
    const RowView cells = grid.row(static_cast<std::size_t>(row));
    if (auto outcome = setup.outcome(cells, grid)) side.outcome = *outcome;
    if (hasColumn(grid, setup.start)) side.date = std::string(cells.at(setup.start));
    if (setup.mode == Mode::goal) {
        const std::string_view event = cells.at(setup.target);
        // The cell is copied into a string, so the result doesn't depend on the table's storage.
        side.event = event.empty() ? std::string("No event") : std::string(event);
    }
    return side;
}

std::string groupName(const Project& project, const Segment& segment) {
    if (auto typed = project.groupNames.find(segment.id); typed != project.groupNames.end()) return typed->second;
    return segment.title;
}

std::string groupNumber(const Segment& segment) { return "#" + std::to_string(segment.id + 1); }

std::string recordsToggle(const Segment& segment, bool open) {
    return open ? "Hide records" : "View " + std::to_string(segment.members.size()) + " records";
}

// The limit is strict: 0.24 warns, 0.25 doesn't.
bool overlapWarning(double separation) { return separation < 0.25; }

// Adds 1 just as groupNumber() does; the two must agree for the map to match the cards.
std::string pointCategory(int group) { return std::to_string(group + 1); }

}  // namespace lorvane
