// Candidate tables (mapping and replacement) and applying a changed setup.
#include <algorithm>

#include "Base/Numbers.hpp"
#include "Base/Unicode.hpp"
#include "Steps.hpp"

namespace lorvane {

namespace {

// Column names compared without regard to case.
bool sameName(std::string_view a, std::string_view b) { return a == b || lowerFull(a) == lowerFull(b); }

}  // namespace

// Proposes for each table column the first candidate column of the same name, or -1. Table columns
// Name, Price, Rating and candidate columns price, name give {1, 0, -1}. If Price is the only
// input, the mapping is applied at once; if Rating is an input too, the map panel opens.
void Workspace::mapCandidates(Grid candidates) {
    std::vector<int> proposal;
    for (const Column& column : grid().columns) {
        int found = -1;
        for (std::size_t c = 0; c < candidates.columns.size(); ++c)
            if (sameName(candidates.columns[c].name, column.name)) {
                found = static_cast<int>(c);
                break;
            }
        proposal.push_back(found);
    }
    // Read before the grid is moved away on the next line.
    const std::vector<std::string> names = candidates.names();
    pendingGrid_.set(registrar_, std::move(candidates));
    // A stored mapping is a list of column indices, so it fits only a file with the same headers
    // in the same order.
    const std::optional<CandidateSource>& stored = project().candidateSource;
    if (stored && pendingSource()) {
        // Another file for a project that had one: the user confirms, from the stored mapping
        // when the file still has the same columns.
        if (stored->headers == names) proposal = stored->mapping;
        mapping_.set(registrar_, std::move(proposal));
        setPanel(Panel::map);
        return;
    }
    mapping_.set(registrar_, std::move(proposal));
    const std::vector<int> inputs = project().setup.features();
    // With no inputs at all this is true, and the mapping is applied without asking.
    bool covered = std::all_of(inputs.begin(), inputs.end(), [&](int f) {
        return f >= 0 && static_cast<std::size_t>(f) < mapping().size() && mapping()[static_cast<std::size_t>(f)] >= 0;
    });
    if (covered) applyMapping();
    else setPanel(Panel::map);
}

// Turns the pending grid into rows with the table's columns and order, then hands them to replace.
// Every check comes before the first project edit, so a refusal leaves the project, the pending
// grid and the mapping as they were, ready for another try.
void Workspace::applyMapping() {
    const Grid& table = grid();
    const Grid& candidates = pendingGrid();
    const std::vector<int>& map = mapping();
    const std::size_t width = table.columnCount();
    // The mapping needs exactly one entry per table column, as it is indexed by table column
    // below.
    if (map.size() != width) return;
    const Setup& setup = project().setup;
    // A mapped index the candidate table does not have (a stored mapping) reads as unmapped.
    auto source = [&](std::size_t c) -> int {
        int m = map[c];
        return m >= 0 && static_cast<std::size_t>(m) < candidates.columnCount() ? m : -1;
    };
    const std::vector<int> inputs = setup.features();
    // A negative input index becomes a huge size_t, so the width test catches it too.
    for (int f : inputs)
        if (static_cast<std::size_t>(f) >= width || source(static_cast<std::size_t>(f)) < 0) {
            setMessage("Map all enabled inputs first.");
            return;
        }

    // A constant number column of the outcome formula keeps its value in rows that lack it.
    std::vector<std::string> fill(width);
    // Blocked, varying and non-number columns get no fill and stay empty when unmapped. An
    // unmapped constant column with the typical value 5 puts 5 in every row.
    const std::set<int> blocked = setup.blocked();
    for (const Formula& term : setup.terms) {
        if (term.column < 0 || static_cast<std::size_t>(term.column) >= width) continue;
        const Column& column = table.columns[static_cast<std::size_t>(term.column)];
        if (source(static_cast<std::size_t>(term.column)) < 0 && column.constant && !blocked.contains(term.column) &&
            column.kind == Kind::number)
            fill[static_cast<std::size_t>(term.column)] = column.typical;
    }
    std::vector<Row> rows;
    rows.reserve(candidates.rowCount());
    for (std::size_t r = 0; r < candidates.rowCount(); ++r) {
        RowView from = candidates.row(r);
        // With the mapping {1, -1, 0}, the candidate row (a, b) becomes (b, fill[1], a).
        Row row(width);
        for (std::size_t c = 0; c < width; ++c) {
            int m = source(c);
            row[c] = m >= 0 ? std::string(from[static_cast<std::size_t>(m)]) : fill[c];
        }
        rows.push_back(std::move(row));
    }

    // Only inputs are checked, and a single cell that does not read as its column's number or date
    // refuses the whole table.
    for (int f : inputs) {
        const Column& column = table.columns[static_cast<std::size_t>(f)];
        if (column.kind != Kind::number && column.kind != Kind::date) continue;
        for (const Row& row : rows) {
            const std::string& cell = row[static_cast<std::size_t>(f)];
            if (isMissing(cell, column.kind)) continue;  // a missing value, as in the table
            bool reads = column.kind == Kind::number ? number(cell).has_value() : dateDay(cell).has_value();
            if (!reads) {
                setMessage("Incompatible values in " + column.name + ". Correct the values or change its type.");
                return;
            }
        }
    }

    // The confirmed mapping is stored with its source, where mapCandidates finds it for the next
    // file. Without a pending source, the project's earlier one is cleared.
    std::optional<CandidateSource> kept = pendingSource();
    if (kept) kept->mapping = map;
    editProject([&](Project& p) { p.candidateSource = kept; });
    pendingSource_.set(registrar_, std::nullopt);
    // false keeps the candidate source stored just above; true would reset it.
    replace(std::move(rows), false);
    pendingGrid_.set(registrar_, Grid());
    setPanel(std::nullopt);
}

// Makes the rows the project's candidates and ranks them. With a key column it first compares them
// with the old candidates, so the old ones must stay in place until that is done.
void Workspace::replace(std::vector<Row> rows, bool unknown) {
    editProject([&](Project& p) {
        if (unknown) p.candidateSource.reset();
        p.useUnknown = unknown;
    });
    const Project& current = project();
    const int key = current.setup.key;
    // Without a key column rows cannot be paired, and the changes text and the watched records
    // stay as they are.
    if (key >= 0) {
        const auto incoming = current.unique(rows);
        const auto old = current.unique(current.candidates);
        std::size_t added = 0, changed = 0, removed = 0;
        // Old keys A, B, C against new A (same), B (edited), D give 1 new, 1 changed, 1 removed.
        for (const auto& [id, row] : incoming) {
            auto before = old.find(id);
            if (before == old.end()) ++added;
            else if (!std::equal(row.begin(), row.end(), before->second.begin(), before->second.end())) ++changed;
        }
        for (const auto& [id, row] : old)
            if (!incoming.contains(id)) ++removed;
        // Rows without an entry of their own in the map: 10 rows with 8 entries leave 2 unmatched.
        const std::size_t unmatched = rows.size() - incoming.size();
        const char* dot = " \xC2\xB7 ";
        setChanges(std::to_string(added) + " new" + dot + std::to_string(changed) + " changed" + dot +
                   std::to_string(removed) + " removed" + dot + std::to_string(unmatched) + " unmatched");
        // Watched records follow their new rows.
        std::vector<Row> watch = current.watch;
        bool moved = false;
        // A watched record with an empty key, or one missing from the new rows, keeps its old row.
        for (Row& watched : watch) {
            std::string_view id = RowView(watched).at(key);
            if (id.empty()) continue;
            auto found = incoming.find(std::string(id));
            if (found == incoming.end()) continue;
            watched = found->second.strings();
            moved = true;
        }
        if (moved) editProject([&](Project& p) { p.watch = std::move(watch); });
    }
    // The rows are given away only now, after the comparison has read them.
    editProject([&](Project& p) { p.candidates = std::move(rows); });
    ranked_.set(registrar_, {});
    setPage(Page::rank);
    selected_.set(registrar_, std::nullopt);
    rank();
}

// An equal setup returns early and so starts no training. Otherwise the order matters: setup
// first, then the kinds taken from it, then the rows and defaults read from the changed grid, and
// training last.
void Workspace::configure(const Setup& setup) {
    if (setup == project().setup) return;
    editProject([&](Project& p) {
        p.setup = setup;
        // The planned decision is stored in the setup itself, without its rule name.
        Decision decision = p.setup.plan();
        decision.ruleName.reset();
        p.setup.decision = decision;
        p.lastMethod.reset();
        p.previous.clear();
        p.filter = 0;
        p.groupNames.clear();
        p.weights.clear();
        p.exact.clear();
    });
    // The kinds are written into the grid in place, and its listeners are then told explicitly.
    applyKinds(grid_.edit(), project().setup);
    registrar_.changed(Property::grid);
    editProject([&](Project& p) {
        // After the kinds: a missing marker is no outcome only in a number or date column.
        if (p.useUnknown) p.candidates = openRows(grid(), p.setup);
        p.scenario = grid().defaults();
    });
    setExcluded(std::nullopt);
    save();
    train(false);
}

}  // namespace lorvane
