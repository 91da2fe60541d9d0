/*
 * Reads a table through a project's setup: which columns may feed the model, what outcome a row
 * shows, and which rows still wait for one. In goal mode outcome() relies on computed() for the
 * amount, and both outcome() and openRows() judge empty cells by the column kinds held in the
 * grid. applyKinds() rewrites those kinds, so it has to run before the others if the overrides are
 * to count. suggested() builds a first setup from names and profiles, and consults
 * classification() only once the target is settled.
 */
#include "Project/Setup.hpp"

#include <algorithm>
#include <cmath>

#include "Base/Numbers.hpp"
#include "Base/Today.hpp"
#include "Base/Unicode.hpp"

namespace lorvane {

// The cutoff takes part in operator==, so two default setups made on different days are not equal.
Setup::Setup() : cutoff(dayString(today())) {}

Decision Setup::plan() const { return decision ? *decision : Decision(); }

// The end column is blocked only in goal mode, where it helps decide the outcome and would give
// the answer away as an input. In the other modes it may stay an input.
std::set<int> Setup::blocked() const {
    Decision d = plan();
    std::set<int> out = hidden;
    out.insert({target, group, key, d.reference, d.available, d.transit});
    if (mode == Mode::goal) out.insert(end);
    return out;
}

// With inputs {0, 1, 2, 3}, target 3, key 0, hidden {2} and nothing else set, the result is {1}.
std::vector<int> Setup::features() const {
    std::set<int> never = blocked();
    std::vector<int> out;
    for (int column : inputs)
        if (!never.count(column)) out.push_back(column);
    return out;  // a std::set iterates in ascending order
}

namespace {

// A cell's number, or else its day number; dates in terms give whole-day differences.
std::optional<double> cellValue(std::string_view cell) {
    // The number reading comes first, so a cell that would pass as both counts as a number.
    if (auto n = number(cell)) return n;
    if (auto day = dateDay(cell)) return static_cast<double>(*day);
    return std::nullopt;
}

}  // namespace

// Starts from the target's cell and folds the terms in without operator precedence: 100 with "-"
// 20 and then "×" 0.5 gives 40, not 90. One unreadable cell leaves the whole row without an
// amount.
std::optional<double> Setup::computed(RowView row) const {
    auto amount = cellValue(row.at(target));
    if (!amount) return std::nullopt;
    double a = *amount;
    for (const Formula& term : terms) {
        double operand = term.literal;
        if (term.column >= 0) {
            auto value = cellValue(row.at(term.column));
            if (!value) return std::nullopt;
            operand = *value;
        }
        if (term.op == plusOperator) {
            a += operand;
        } else if (term.op == timesOperator) {
            a *= operand;
        } else if (term.op == divideOperator) {
            if (operand == 0) return std::nullopt;
            a /= operand;
        } else {
            a -= operand;
        }
    }
    // Finite cells can still overflow on the way, as 1e308 times 10 does; such a result counts as
    // no amount.
    if (!std::isfinite(a)) return std::nullopt;
    return a;
}

namespace {

// A column's kind; outside the grid's columns its cells are read as plain text.
Kind kindOf(const Grid& grid, int column) {
    if (column < 0 || static_cast<std::size_t>(column) >= grid.columnCount()) return Kind::category;
    return grid.columns[static_cast<std::size_t>(column)].kind;
}

}  // namespace

// Outside goal mode the outcome is the target cell's own text. In goal mode it is "Yes", "No", or
// nothing while the row cannot be judged.
std::optional<std::string> Setup::outcome(RowView row, const Grid& grid) const {
    if (!row.has(target)) return std::nullopt;
    if (mode != Mode::goal) {
        auto cell = row[static_cast<std::size_t>(target)];
        if (isMissing(cell, kindOf(grid, target))) return std::nullopt;
        return std::string(cell);
    }
    if (!row.has(start) || !row.has(end)) return std::nullopt;
    auto s = dateDay(row.at(start));
    if (!s) return std::nullopt;
    auto c = dateDay(cutoff);
    if (!c) return std::nullopt;
    if (horizon < 1 || horizon > 36500) return std::nullopt;
    // The last day belongs to the window. A start on day 100 with horizon 60 ends on day 160: a
    // cutoff on day 159 gives nothing, one on day 160 is enough, and an event on day 160 is still
    // in time.
    std::int64_t windowEnd = *s + horizon;
    if (*c < windowEnd) return std::nullopt;  // the window is not complete at the cutoff
    auto event = row.at(end);
    // Must stay below the cutoff check: an empty end date means "No" only once the window has
    // closed. Earlier the row is merely undecided.
    if (isMissing(event, kindOf(grid, end))) return std::string("No");
    auto e = dateDay(event);
    if (!e || *e < *s) return std::nullopt;
    // A late event is "No" whatever the amount, so it is settled before computed() can fail on an
    // unreadable cell.
    if (*e > windowEnd) return std::string("No");
    auto amount = computed(row);
    if (!amount) return std::nullopt;
    // An amount equal to the threshold meets the goal in both directions.
    bool met = comparison == "\xE2\x89\xA5" ? *amount >= threshold : *amount <= threshold;
    return std::string(met ? "Yes" : "No");
}

// Only automatic mode looks at the grid. There a number column still counts as classes when its
// values are just 0 and 1.
bool Setup::classification(const Grid& grid) const {
    switch (mode) {
        case Mode::category:
        case Mode::goal: return true;
        case Mode::value: return false;
        case Mode::automatic: break;
    }
    if (target < 0 || static_cast<std::size_t>(target) >= grid.columnCount()) return false;
    const Column& column = grid.columns[static_cast<std::size_t>(target)];
    if (column.kind != Kind::number) return true;
    // Exactly the values 0 and 1 (choices are distinct); missing markers are no values.
    bool zero = false, one = false;
    for (const std::string& choice : column.choices) {
        if (isMissing(choice, Kind::number)) continue;
        // The texts are compared exactly, so a choice written "1.0" makes the column a number.
        if (choice == "0") zero = true;
        else if (choice == "1") one = true;
        else return false;
    }
    return zero && one;
}

namespace {

// "Sale_Price" becomes "sale price", the form in which the word lists are written.
std::string nameKey(const std::string& name) {
    std::string key = lower(name);
    std::replace(key.begin(), key.end(), '_', ' ');
    return key;
}

template <std::size_t N>
bool equalsAny(const std::string& key, const char* const (&words)[N]) {
    for (const char* word : words)
        if (key == word) return true;
    return false;
}

// Matches inside words too: "unsold" contains "sold". equalsAny() needs the whole name, so "unit
// price" is not "price".
template <std::size_t N>
bool containsAny(const std::string& key, const char* const (&words)[N]) {
    for (const char* word : words)
        if (key.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

Setup Setup::suggested(const Grid& grid) {
    static const char* const targetNames[] = {"sale price", "price", "churn", "returned", "target", "outcome"};
    static const char* const startNames[] = {"purchased", "purchase date", "start date", "order date",
                                             "decision", "date", "period"};
    static const char* const endNames[] = {"sold", "sale date", "end date"};
    static const char* const hiddenWords[] = {"sale date", "realized", "sold", "profit", "sale price"};

    Setup setup;
    const int n = static_cast<int>(grid.columnCount());
    if (n == 0) return setup;
    std::vector<std::string> keys;
    keys.reserve(grid.columns.size());
    for (const auto& column : grid.columns) keys.push_back(nameKey(column.name));
    auto column = [&](int i) -> const Column& { return grid.columns[static_cast<std::size_t>(i)]; };

    for (int i = 0; i < n && setup.key < 0; ++i)
        if (column(i).kind == Kind::identifier) setup.key = i;

    int target = -1;
    // Searches from the right, so the last matching column wins whatever the order of the word
    // list. The start and end searches below take the first from the left.
    for (int i = n - 1; i >= 0 && target < 0; --i)
        if (equalsAny(keys[static_cast<std::size_t>(i)], targetNames)) target = i;
    // Runs only when no name matched: the rightmost column that varies and is neither an
    // identifier nor free text.
    for (int i = n - 1; i >= 0 && target < 0; --i) {
        Kind kind = column(i).kind;
        if (kind != Kind::identifier && kind != Kind::text && !column(i).constant) target = i;
    }
    setup.target = target < 0 ? 0 : target;

    for (int i = 0; i < n && setup.start < 0; ++i)
        if (equalsAny(keys[static_cast<std::size_t>(i)], startNames)) setup.start = i;
    for (int i = 0; i < n && setup.end < 0; ++i)
        if (equalsAny(keys[static_cast<std::size_t>(i)], endNames)) setup.end = i;

    for (int i = 0; i < n; ++i) {
        // A column can land in both sets. features() leaves hidden ones out, so a column that is
        // later unhidden is an input again.
        if (containsAny(keys[static_cast<std::size_t>(i)], hiddenWords)) setup.hidden.insert(i);
        if (!column(i).constant && i != setup.target && column(i).kind != Kind::identifier) setup.inputs.insert(i);
    }
    // The two word lists share no name, so this happens only when the target came from the
    // fallback, for instance a date column named "period".
    if (setup.start == setup.target) setup.start = -1;

    // The mode is still automatic here, so the target's profile decides; a target read as a number
    // keeps `positive` empty.
    if (setup.classification(grid)) setup.positive = positiveChoice(column(setup.target).choices);
    return setup;
}

std::string positiveChoice(const std::vector<std::string>& choices) {
    for (const auto& choice : choices) {
        std::string low = lower(choice);
        if (low == "yes" || low == "true" || low == "1") return choice;
    }
    return {};
}

std::vector<Row> openRows(const Grid& grid, const Setup& setup) {
    std::vector<Row> out;
    if (grid.empty()) return out;
    bool goal = setup.mode == Mode::goal;
    const Kind target = kindOf(grid, setup.target), start = kindOf(grid, setup.start), end = kindOf(grid, setup.end);
    for (std::size_t r = 0; r < grid.rowCount(); ++r) {
        RowView row = grid.row(r);
        if (!row.has(setup.target) || !isMissing(row[static_cast<std::size_t>(setup.target)], target)) continue;
        // In goal mode a row that has a start or end date is not open, even if outcome() has no
        // answer for it yet.
        if (goal && (!row.has(setup.start) || !row.has(setup.end) || !isMissing(row.at(setup.start), start) ||
                     !isMissing(row.at(setup.end), end)))
            continue;
        out.push_back(row.strings());
    }
    return out;
}

void applyKinds(Grid& grid, const Setup& setup) {
    for (const auto& [index, kind] : setup.kinds) {
        if (index < 0 || static_cast<std::size_t>(index) >= grid.columns.size()) continue;
        Column& column = grid.columns[static_cast<std::size_t>(index)];
        column.kind = kind;
        // A column read as numbers or dates offers no missing marker as a value.
        const Kind read = kind;  // a structured binding cannot be captured by every compiler we build with
        // This edits the grid for good: applying another kind later does not bring erased choices
        // back.
        std::erase_if(column.choices, [read](const std::string& choice) { return isMissing(choice, read); });
        if (isMissing(column.typical, kind)) column.typical.clear();
    }
}

}  // namespace lorvane
