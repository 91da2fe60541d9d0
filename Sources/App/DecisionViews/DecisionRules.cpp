/*
 * Turns comparisons, reports and snapshots into the exact strings and flags the views display. The
 * functions keep no state and change none of their arguments; a line that does not apply comes
 * back as an empty optional, which leaves hiding it to the caller.
 */
#include "DecisionViews/DecisionRules.hpp"

#include "Base/Numbers.hpp"
#include "Kit/Format.hpp"

namespace lorvane {
namespace {

constexpr const char* wideDot = "   \xC2\xB7   ";  // "   ·   "

}  // namespace

// Without a report neither method is marked as selected and no detail text is filled, even when
// details is true.
DecisionBarText decisionBarText(const Comparison& card, const std::optional<Report>& report, bool details) {
    DecisionBarText text;
    text.metric = card.ml.metric + (card.ml.higher ? " \xC2\xB7 higher is better" : " \xC2\xB7 lower is better");
    text.workload = card.workload + wideDot + card.dates;
    text.modelValue = fmt(card.ml.value());
    text.ruleValue = fmt(card.simple.value());
    text.modelTooltip = "Use " + card.model;
    text.ruleTooltip = "Use " + card.rule;
    text.modelSelected = report && !report->usingRule;
    text.ruleSelected = report && report->usingRule;

    // totals holds an entry per period, and its size decides between the single-period note and
    // the period lines.
    const std::size_t periods = card.ml.totals.size();
    if (!details && periods == 1) text.singlePeriod = "One comparison only. Results may change in a different period.";
    if (details && report) {
        text.heldOut = card.model + wideDot + report->method + wideDot + std::to_string(report->tested) +
                       " held out" + wideDot + std::to_string(card.ml.reviewed) + " reviewed";
        if (periods >= 2) {
            // The last key is the latest period: with keys 10, 20 and 30 it is 30. The check for
            // two periods also ensures that there is a last entry to read.
            const std::int64_t latest = card.ml.totals.rbegin()->first;
            text.outcomes = card.outcomes();
            text.latest = "Latest \xC2\xB7 " + dayString(latest) + "    Model " + fmt(card.ml.period(latest)) + "    " +
                          card.rule + " " + fmt(card.simple.period(latest));
        }
        text.closing = true;
    }
    return text;
}

std::string savedDate(Instant date) { return dateAndTime(date); }

std::string savedLine(const Snapshot& snapshot) { return savedDate(snapshot.date) + " \xC2\xB7 " + snapshot.model; }

// The negative check comes first, since the cast would turn -1 into a huge index.
std::string resultLine(const Snapshot& snapshot, const Grid& grid) {
    const int target = snapshot.setup.target;
    // A project keeps its table's columns, so the index names a column; should a stored one
    // not, the result stands alone.
    if (target < 0 || static_cast<std::size_t>(target) >= grid.columns.size()) return snapshot.result;
    return grid.columns[static_cast<std::size_t>(target)].name + " \xC2\xB7 " + snapshot.result;
}

std::optional<std::string> goalLine(const Setup& setup) {
    if (setup.mode != Mode::goal) return std::nullopt;
    return "Goal " + setup.comparison + " " + fmt(setup.threshold) + " within " + std::to_string(setup.horizon) + " days";
}

std::optional<std::string> marginLine(const Snapshot& snapshot) {
    if (!snapshot.margin) return std::nullopt;
    return "Original calculation  " + fmt(*snapshot.margin);
}

// A stored action is returned as it is, without a check against decisionChoices.
std::string shownDecision(const std::optional<std::string>& action) { return action ? *action : "Pending"; }

}  // namespace lorvane
