/*
 * Creates a project from a table, finds rows by their record ID and settles saved predictions once
 * a fresh table shows their outcome. Both `unique` overloads run one template that keeps the IDs
 * seen exactly once, and `reconcile` looks pending snapshots up in that map. `completedActions`
 * reads the `actual` values that `reconcile` fills in. The maps hold views, so the rows or the
 * grid must outlive them.
 */
#include "Project/Project.hpp"

#include <algorithm>
#include <chrono>

#include "Base/Numbers.hpp"
#include "Base/Today.hpp"

namespace lorvane {

Instant currentInstant() {
    // 978,307,200 seconds lie between 1970-01-01 and 2001-01-01.
    auto since1970 = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Midnight UTC at the start of 2001-01-02 gives 86400.
    return since1970 - 978307200.0;
}

}  // namespace lorvane

namespace lorvane {

Project Project::forTable(std::string name, const Grid& grid) {
    Project project;
    project.name = std::move(name);
    project.headers = grid.names();
    project.setup = Setup::suggested(grid);
    return project;
}

std::optional<std::string> Project::identifier(RowView row) const {
    auto cell = row.at(setup.key);
    if (cell.empty()) return std::nullopt;
    return std::string(cell);
}

namespace {

// Record ID -> row for the IDs seen exactly once; a repeated ID is dropped.
template <class Rows>
std::unordered_map<std::string, RowView> uniqueRows(int key, std::size_t count, const Rows& rowAt) {
    std::unordered_map<std::string, RowView> seen;
    if (key < 0) return seen;
    std::unordered_map<std::string, bool> repeated;
    for (std::size_t r = 0; r < count; ++r) {
        RowView row = rowAt(r);
        auto cell = row.at(key);
        if (cell.empty()) continue;
        // A repeated ID stays in `seen` until the loop ends: erased at once, its third occurrence
        // would count as fresh and survive.
        auto [it, fresh] = seen.try_emplace(std::string(cell), row);
        if (!fresh) {
            it->second = row;
            repeated[it->first] = true;
        }
    }
    for (const auto& [id, ignored] : repeated) seen.erase(id);
    return seen;
}

}  // namespace

std::unordered_map<std::string, RowView> Project::unique(const std::vector<Row>& rows) const {
    return uniqueRows(setup.key, rows.size(), [&](std::size_t r) { return RowView(rows[r]); });
}

std::unordered_map<std::string, RowView> Project::unique(const Grid& grid) const {
    if (grid.empty()) return {};
    return uniqueRows(setup.key, grid.rowCount(), [&](std::size_t r) { return grid.row(r); });
}

bool Project::isWatched(const Row& row) const { return std::find(watch.begin(), watch.end(), row) != watch.end(); }

int Project::reconcile(const Grid& grid) {
    auto ids = unique(grid);
    if (ids.empty()) return 0;
    const std::string todayText = dayString(today());
    int filled = 0;
    for (Snapshot& snapshot : history) {
        if (snapshot.actual) continue;
        // `ids` is built from the project's present key column, so a snapshot saved under another
        // key would look its ID up among values of a different column.
        if (snapshot.setup.key != setup.key || setup.key < 0) continue;
        auto id = RowView(snapshot.row).at(setup.key);
        if (id.empty()) continue;
        auto found = ids.find(std::string(id));
        if (found == ids.end()) continue;
        Setup reading = snapshot.setup;
        // The snapshot's own setup reads the outcome, with only its cutoff replaced: by today's
        // date if it follows today, else by the project's present cutoff.
        reading.cutoff = snapshot.setup.useToday ? todayText : setup.cutoff;
        // Without an outcome the snapshot stays pending and is tried again at the next call.
        if (auto outcome = reading.outcome(found->second, grid)) {
            snapshot.actual = std::move(*outcome);
            ++filled;
        }
    }
    return filled;
}

std::vector<Snapshot> Project::completedActions() const {
    Setup current = setup;
    // Cleared on both sides, so that setups differing only in cutoff compare equal.
    current.cutoff.clear();
    std::vector<Snapshot> out;
    for (const Snapshot& snapshot : history) {
        if (!snapshot.actual || snapshot.action != "Acted") continue;
        Setup saved = snapshot.setup;
        saved.cutoff.clear();
        if (saved == current) out.push_back(snapshot);
    }
    return out;
}

}  // namespace lorvane
