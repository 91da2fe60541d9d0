#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Data/Grid.hpp"
#include "Project/Setup.hpp"

// The setup panel's rules as plain functions of the setup under edit and the open table:
// what each control shows, which controls show and which are enabled, what a choice changes,
// and the checks of Apply. The widgets only read and call these.
//
// A column index in a setup may come from a stored project or the assistant and lie outside
// the table: every rule here reads such an index as "not set".
namespace lorvane {

// The column itself when the table has it, else −1.
int columnOrNone(const Grid& grid, int column);

// ---- What are you deciding? --------------------------------------------------------------

inline constexpr std::string_view estimateGoal = "Estimate a value or quantity";
inline constexpr std::string_view rankGoal = "Rank opportunities";
inline constexpr std::string_view categoryGoal = "Identify a category or risk";
inline constexpr std::string_view dateGoal = "Goal by date";
inline constexpr std::string_view goalTypes[] = {estimateGoal, rankGoal, categoryGoal, dateGoal};

// The goal type the "Goal" picker shows, read back from the setup.
std::string_view goalType(const Setup& config, const Grid& grid);
// A choice of the "Goal" picker: the mode, and the capacity for the two number goals.
void chooseGoalType(Setup& config, std::string_view type);

// The "Outcome" picker: a new target column, then the outcome-change reset; choosing the
// current column changes nothing.
void chooseOutcome(Setup& config, const Grid& grid, int column);
// After a change of the outcome column: automatic mode, the new column's "yes" class to rank
// by, and no decision settings.
void resetForOutcome(Setup& config, const Grid& grid);
// "Restore suggestions": the suggested setup, reset for its outcome when that changed.
void restoreSuggestions(Setup& config, const Grid& grid);

// The classes "Rank by" offers after "Most likely class": the target column's choices.
std::vector<std::string> rankChoices(const Setup& config, const Grid& grid);

// ---- Inputs available at decision time ---------------------------------------------------

// The checkbox of a column: checked when it is a model input (ticked and not blocked).
bool inputChecked(const Setup& config, int column);
// Disabled for constant columns and for the columns the decision uses otherwise.
bool inputEnabled(const Setup& config, const Grid& grid, int column);
// Ticking takes a column out of `hidden` into `inputs`; unticking the other way round.
void setInput(Setup& config, int column, bool on);
// The kind the column's kind picker shows: the override, else the detected kind.
Kind shownKind(const Setup& config, const Grid& grid, int column);
// A kind as the picker names it: "Number", "Category", "Date", "Text", "Identifier".
std::string kindTitle(Kind kind);

// ---- Which rows show ---------------------------------------------------------------------

// Which of the panel's optional rows show, and the titles that depend on the setup.
struct SetupShape {
    bool goalEditor = false;  // the goal formula editor (goal mode)
    bool rankBy = false;      // "Rank by" (classes outside goal mode)
    std::string capacityTitle;  // the title of the capacity group
    bool decisionDate = false;  // "Decision date" in the capacity group
    bool costs = false;         // "What does a mistake cost?"
    std::string extraTitle;     // "Unnecessary review" or "Per unit over"
    std::string missedTitle;    // "Missed case" or "Per unit under"
    bool minimumToggle = false;
    std::string minimumTitle;  // "Only show estimates meeting the goal" or "Set a minimum estimate"
    bool minimumOn = false;    // the toggle's state: a minimum is set
    bool minimumField = false;  // "Minimum"
    bool outcomeKnownOn = false;  // the advanced pickers shown outside goal mode …
    bool timeOrder = false;
    bool durations = false;  // … and "Historical transit duration", "Allowed duration" for classes

    bool operator==(const SetupShape&) const = default;
};
SetupShape setupShape(const Setup& config, const Grid& grid);

// The minimum toggle: on sets the minimum to the setup's threshold, off clears it.
void setMinimumShown(Setup& config, bool on);

// ---- Goal formula editor -----------------------------------------------------------------

// The term "Add calculation" appends: minus the constant 0.
Formula newCalculation();
// "Use today as observation cutoff": turning it on writes `today` ("YYYY-MM-DD") as the cutoff;
// turning it off keeps the last cutoff.
void setUseToday(Setup& config, bool on, std::int64_t today);

// ---- Apply -------------------------------------------------------------------------------

inline constexpr std::string_view goalWindowProblem = "Choose different dates and a valid observation period.";
inline constexpr std::string_view capacityProblem = "Check capacity, costs and the date for each review period.";
inline constexpr std::string_view rankClassProblem = "Choose the category to rank by.";
inline constexpr std::string_view outcomeColumnProblem = "Use separate fields for outcomes and decision inputs.";
inline constexpr std::string_view historicalProblem = "Keep historical outcomes separate from decision inputs.";
inline constexpr std::string_view inputsProblem = "Select one or more inputs.";

// Apply's checks in their order: the message of the first that fails, or nothing when the
// setup can be applied. The minimum is fitted to the kind of outcome first (the goal's
// threshold in goal mode, none for classes), and stays so whatever a later check finds.
std::optional<std::string> checkSetup(Setup& config, const Grid& grid);

}  // namespace lorvane
