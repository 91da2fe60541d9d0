#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Base/RawValues.hpp"
#include "Project/Decision.hpp"
#include "Data/Grid.hpp"

namespace lorvane {

// How the outcome is read; the raw values are the titles. (`auto` is a C++ keyword.)
enum class Mode { automatic, value, category, goal };
inline constexpr RawValue<Mode> modeValues[] = {
    {Mode::automatic, "Automatic"}, {Mode::value, "Number"}, {Mode::category, "Category"}, {Mode::goal, "Goal by date"}};
constexpr const auto& rawValues(Mode) noexcept { return modeValues; }
inline constexpr auto allModes = valuesOf(modeValues);

// The operators of the goal calculation, in the order they are offered. Stored projects
// hold these texts, so they never change.
inline constexpr std::string_view plusOperator = "+";
inline constexpr std::string_view minusOperator = "-";
inline constexpr std::string_view timesOperator = "\xC3\x97";   // ×
inline constexpr std::string_view divideOperator = "\xC3\xB7";  // ÷
inline constexpr std::string_view formulaOperators[] = {plusOperator, minusOperator, timesOperator, divideOperator};

// One step of the goal calculation, applied strictly from top to bottom.
struct Formula {
    std::string op;    // one of formulaOperators; any other text subtracts
    int column = -1;   // negative: the constant `literal`
    double literal = 0;

    bool operator==(const Formula&) const = default;
};

// The decision a table supports. Column references are indices into the
// setup's table, -1 when not set; they may come from stored files, so every
// reader checks them against the row.
struct Setup {
    int target = 0;
    int start = -1;
    int end = -1;
    int group = -1;
    int key = -1;
    Mode mode = Mode::automatic;
    std::set<int> inputs;
    std::set<int> hidden;
    std::vector<Formula> terms;
    double threshold = 25.0;
    int horizon = 60;
    std::string cutoff;  // "YYYY-MM-DD"; today when the setup is made
    std::string comparison = "\xE2\x89\xA5";  // "≥" or "≤"
    std::string positive;
    std::optional<Decision> decision;
    bool useToday = true;
    std::map<int, Kind> kinds;

    Setup();
    bool operator==(const Setup&) const = default;

    // The decision in force: `decision`, or the default one.
    Decision plan() const;
    // Columns that are never inputs (unset references are members like any other).
    std::set<int> blocked() const;
    // The model's input columns, ascending.
    std::vector<int> features() const;
    // The observed outcome of a row of `grid`'s table, or nothing when it has no usable one.
    // The grid gives the kinds: a missing marker in a number or date column reads as empty.
    std::optional<std::string> outcome(RowView row, const Grid& grid) const;
    // The goal amount of a row, or nothing.
    std::optional<double> computed(RowView row) const;
    // Whether the outcome is read as classes (else as a number).
    bool classification(const Grid& grid) const;

    // A working setup guessed from the column names and profiles of a table.
    static Setup suggested(const Grid& grid);
};

// The class an outcome is ranked by at first: the first of its choices that reads "1", "yes"
// or "true" in any letter case, as written; "" when none does.
std::string positiveChoice(const std::vector<std::string>& choices);

// The rows whose outcome is still unknown under the setup, in table order.
std::vector<Row> openRows(const Grid& grid, const Setup& setup);

// Applies the setup's column-kind overrides to the grid's profile; overrides of
// columns the grid does not have are skipped.
void applyKinds(Grid& grid, const Setup& setup);

}  // namespace lorvane
