#pragma once
#include <optional>
#include <string>

#include "Data/Grid.hpp"
#include "Engine/Predictor.hpp"
#include "Project/Project.hpp"

// What the method-comparison bar and the History editor show, as plain functions of
// workspace values.
namespace lorvane {

// ---- Method comparison bar ----------------------------------------------------------------
struct DecisionBarText {
    std::string metric;    // "Hits · higher is better"
    std::string workload;  // "Top 20 · week   ·   2024-01-01 – 2024-03-31"
    std::string modelValue;
    std::string ruleValue;
    std::string modelTooltip;  // "Use " and the model
    std::string ruleTooltip;
    bool modelSelected = false;
    bool ruleSelected = false;
    // Collapsed: the note of a comparison over one period.
    std::optional<std::string> singlePeriod;
    // Expanded (and only with a report): the held-out line, and with two or more periods the
    // outcomes and the latest period.
    std::optional<std::string> heldOut;
    std::optional<std::string> outcomes;
    std::optional<std::string> latest;
    bool closing = false;  // the closing sentence of the details
};
DecisionBarText decisionBarText(const Comparison& card, const std::optional<Report>& report, bool details);

// ---- History editor -------------------------------------------------------------------------
// A saved prediction's date: the locale's numeric date with a short time.
std::string savedDate(Instant date);
// The date and the model: "1/5/24, 9:30 AM · Boosted trees".
std::string savedLine(const Snapshot& snapshot);
// "Sale price · 62% for Yes": the snapshot's target column in the current table and the result.
std::string resultLine(const Snapshot& snapshot, const Grid& grid);
// "Goal ≥ 25 within 60 days" for a goal-mode snapshot.
std::optional<std::string> goalLine(const Setup& setup);
// "Original calculation  12.5" when the snapshot kept a calculated amount.
std::optional<std::string> marginLine(const Snapshot& snapshot);

// The choices of the decision picker, and what it shows for a stored action.
inline constexpr const char* decisionChoices[] = {"Pending", "Acted", "Passed"};
std::string shownDecision(const std::optional<std::string>& action);

}  // namespace lorvane
