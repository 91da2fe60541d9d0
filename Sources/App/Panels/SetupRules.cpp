/*
 * Translates between the setup and the controls of the panel: some functions read from a setup
 * what to show, others change it after a choice, and checkSetup() decides whether it can be
 * applied. They keep no state and work on the Setup and Grid passed in. Column indexes are tested
 * against the table before they are used to look up a column. Changes to the decision go through
 * editPlan(), because a setup may have none yet.
 */
#include "Panels/SetupRules.hpp"

#include <algorithm>

#include "Base/Numbers.hpp"

namespace lorvane {

namespace {

// In a table of 5 columns, 0 to 4 pass while -1 and 5 do not.
bool hasColumn(const Grid& grid, int column) { return column >= 0 && static_cast<std::size_t>(column) < grid.columnCount(); }

// Writes one change of the decision through the plan: a setup without a decision gets the
// default one with the change.
template <class Change>
void editPlan(Setup& config, Change&& change) {
    // Changes a copy and stores it whole, so afterwards the setup holds a decision of its own even
    // if the change altered no value.
    Decision plan = config.plan();
    change(plan);
    config.decision = std::move(plan);
}

}  // namespace

int columnOrNone(const Grid& grid, int column) { return hasColumn(grid, column) ? column : -1; }

// The order of the tests matters: goal mode wins over the kind of outcome, and capacity only tells
// the two number goals apart. With a number outcome, capacity 0 reads as an estimate and 1 or more
// as a ranking.
std::string_view goalType(const Setup& config, const Grid& grid) {
    if (config.mode == Mode::goal) return dateGoal;
    if (config.classification(grid)) return categoryGoal;
    if (config.plan().capacity < 1) return estimateGoal;
    return rankGoal;
}

// The date and category goals leave the capacity as it is; a text that is none of the four goals
// changes nothing.
void chooseGoalType(Setup& config, std::string_view type) {
    if (type == dateGoal) {
        config.mode = Mode::goal;
    } else if (type == categoryGoal) {
        config.mode = Mode::category;
    } else if (type == rankGoal) {
        config.mode = Mode::value;
        // Keeps a limit already set: 25 stays 25, while 0 becomes 1. With 0 left in place
        // goalType() would read the choice back as an estimate.
        editPlan(config, [](Decision& plan) { plan.capacity = std::max(plan.capacity, 1); });
    } else if (type == estimateGoal) {
        config.mode = Mode::value;
        editPlan(config, [](Decision& plan) { plan.capacity = 0; });
    }
}

void chooseOutcome(Setup& config, const Grid& grid, int column) {
    if (column == config.target) return;
    // Set before the reset, which looks up the class to rank by in the new target column.
    config.target = column;
    resetForOutcome(config, grid);
}

// The mode, the class and the decision belong to the old outcome and go. The ticked and hidden
// inputs, the kind overrides and the threshold stay.
void resetForOutcome(Setup& config, const Grid& grid) {
    config.mode = Mode::automatic;
    config.positive = hasColumn(grid, config.target)
                          ? positiveChoice(grid.columns[static_cast<std::size_t>(config.target)].choices)
                          : std::string();
    config.decision.reset();
}

void restoreSuggestions(Setup& config, const Grid& grid) {
    // Remembered first, because the next line replaces the whole setup, target included.
    const int before = config.target;
    config = Setup::suggested(grid);
    if (config.target != before) resetForOutcome(config, grid);
}

std::vector<std::string> rankChoices(const Setup& config, const Grid& grid) {
    if (!hasColumn(grid, config.target)) return {};
    return grid.columns[static_cast<std::size_t>(config.target)].choices;
}

bool inputChecked(const Setup& config, int column) {
    const std::vector<int> features = config.features();
    return std::binary_search(features.begin(), features.end(), column);
}

// Unset columns are -1 and so match no real column. The end column is taken only in goal mode:
// outside it, the same column can be ticked as an input.
bool inputEnabled(const Setup& config, const Grid& grid, int column) {
    if (hasColumn(grid, column) && grid.columns[static_cast<std::size_t>(column)].constant) return false;
    const Decision plan = config.plan();
    for (int used : {config.target, config.group, config.key, plan.reference, plan.available, plan.transit})
        if (column == used) return false;
    return !(config.mode == Mode::goal && column == config.end);
}

// Leaves the column in exactly one of the two sets, and repeating the same choice changes nothing.
void setInput(Setup& config, int column, bool on) {
    if (on) {
        config.hidden.erase(column);
        config.inputs.insert(column);
    } else {
        config.inputs.erase(column);
        config.hidden.insert(column);
    }
}

// An override counts even if the table lacks the column; without one, such a column reads as a
// category.
Kind shownKind(const Setup& config, const Grid& grid, int column) {
    if (auto found = config.kinds.find(column); found != config.kinds.end()) return found->second;
    return hasColumn(grid, column) ? grid.columns[static_cast<std::size_t>(column)].kind : Kind::category;
}

std::string kindTitle(Kind kind) {
    std::string title(rawValue(kind));
    // Shifts a lower-case ASCII letter to upper case: 'n' is 110, and 110 - 97 + 65 gives 78, 'N'.
    // The raw value has to start with such a letter, as any other character would be shifted too.
    if (!title.empty()) title[0] = static_cast<char>(title[0] - 'a' + 'A');
    return title;
}

SetupShape setupShape(const Setup& config, const Grid& grid) {
    const bool goal = config.mode == Mode::goal;
    const bool classified = config.classification(grid);
    const Decision plan = config.plan();
    SetupShape shape;
    shape.goalEditor = goal;
    shape.rankBy = !goal && classified;
    shape.capacityTitle = plan.capacity != 0 ? plan.workload() : "How many can you act on?";
    shape.decisionDate = !goal;
    // Classes have costs once places are limited, numbers only while they are not: a class outcome
    // with capacity 20 shows them, a number outcome with capacity 20 does not.
    shape.costs = (classified && plan.capacity > 0) || (!classified && plan.capacity == 0);
    shape.extraTitle = classified ? "Unnecessary review" : "Per unit over";
    shape.missedTitle = classified ? "Missed case" : "Per unit under";
    shape.minimumToggle = !(classified && !goal);
    shape.minimumTitle = goal ? "Only show estimates meeting the goal" : "Set a minimum estimate";
    shape.minimumOn = plan.minimum.has_value();
    // Hidden in goal mode, where checkSetup() takes the minimum from the goal's threshold.
    shape.minimumField = shape.minimumToggle && !goal && shape.minimumOn;
    shape.outcomeKnownOn = !goal;
    shape.timeOrder = !goal;
    shape.durations = classified;
    return shape;
}

void setMinimumShown(Setup& config, bool on) {
    const double threshold = config.threshold;
    editPlan(config, [&](Decision& plan) {
        if (on)
            plan.minimum = threshold;
        else
            plan.minimum.reset();
    });
}

Formula newCalculation() { return Formula{std::string(minusOperator), -1, 0}; }

void setUseToday(Setup& config, bool on, std::int64_t today) {
    config.useToday = on;
    if (on) config.cutoff = dayString(today);
}

// Stops at the first problem, so later checks can build on earlier ones: past the first, goal mode
// has two different date columns that exist in the table.
std::optional<std::string> checkSetup(Setup& config, const Grid& grid) {
    const bool goal = config.mode == Mode::goal;
    const bool classified = config.classification(grid);
    // From here on, a column the table lacks is -1, so one sign test covers both "not set" and
    // "out of range".
    const int start = columnOrNone(grid, config.start);
    const int end = columnOrNone(grid, config.end);

    // 1. The goal's window and dates.
    if (goal && (config.horizon < 1 || config.horizon > 36500 || start < 0 || end < 0 || start == end ||
                 !dateDay(config.cutoff)))
        return std::string(goalWindowProblem);

    // 2, 3. The minimum fits the kind of outcome: in goal mode it is the goal itself, and a
    // class has none.
    if (goal && config.plan().minimum) {
        // Copied again at Apply, since the threshold may have changed after the toggle stored it
        // as the minimum.
        const double threshold = config.threshold;
        editPlan(config, [&](Decision& plan) { plan.minimum = threshold; });
    }
    if (!goal && classified) editPlan(config, [](Decision& plan) { plan.minimum.reset(); });

    // 4. Capacity, costs and the review period's date.
    const Decision plan = config.plan();
    // The upper limit depends on the unit: 150 fits as a count but not as a percentage. A capacity
    // of 0 passes.
    const bool capacityFits = plan.capacity >= 0 && plan.capacity <= (plan.percent ? 100 : 100000);
    // One of the two costs may be 0 but not both: 0 and 5 pass, 0 and 0 fail.
    const bool costsFit = plan.extra >= 0 && plan.missed >= 0 && plan.extra + plan.missed > 0;
    // A start column is needed for every review period except a batch, and also when an
    // availability column is set.
    const bool dated = (plan.period == IntervalUnit::batch || start >= 0) &&
                       (columnOrNone(grid, plan.available) < 0 || start >= 0);
    if (!capacityFits || !costsFit || !dated) return std::string(capacityProblem);

    // 5. A limited number of places needs the class they go to.
    if (classified && !goal && plan.capacity != 0 && config.positive.empty()) return std::string(rankClassProblem);

    // 6. The outcome is none of the decision's columns.
    const int reference = columnOrNone(grid, plan.reference);
    const int segment = columnOrNone(grid, plan.segment);
    const int allowance = columnOrNone(grid, plan.allowance);
    const int transit = columnOrNone(grid, plan.transit);
    const int available = columnOrNone(grid, plan.available);
    // The sign test keeps an unset column from matching an outcome that is itself -1.
    for (int used : {reference, segment, allowance, transit, available, start})
        if (used >= 0 && used == config.target) return std::string(outcomeColumnProblem);
    // In goal mode the end date is part of the outcome as well, so neither these columns nor the
    // target may be the same column.
    if (goal)
        for (int used : {reference, segment, allowance, config.target})
            if (used >= 0 && used == end) return std::string(outcomeColumnProblem);

    // 7. Historical columns are not the outcome's timing columns.
    for (int historical : {reference, segment, allowance})
        if (historical >= 0 && (historical == available || historical == transit)) return std::string(historicalProblem);

    // 8. Inputs: at least one checkbox of the panel shows checked.
    const std::vector<int> features = config.features();
    // Indexes outside the table do not count, so a setup whose inputs all lie beyond the last
    // column fails just like an empty list.
    if (std::none_of(features.begin(), features.end(), [&](int column) { return hasColumn(grid, column); }))
        return std::string(inputsProblem);
    return std::nullopt;
}

}  // namespace lorvane
