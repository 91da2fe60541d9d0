/*
 * Checks the texts of the comparison bar and of the history editor as plain functions, with no
 * widget or workspace. The bar tests build a comparison from two performances, pass it with an
 * optional report and an expanded flag to decisionBarText, and read the returned fields. An absent
 * optional field stands for a line that is not shown. The history tests fill a snapshot step by
 * step and format one line at a time. The last test changes the process's time zone and default
 * locale and does not restore them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "DecisionViews/DecisionRules.hpp"
#include <QLocale>

namespace lorvane {
namespace {

// With counts left empty the shown value is the plain sum of the totals; with counts it is a mean
// per case. The reviewed number is fixed at 37 and reappears in the held-out line.
Performance performance(const char* metric, bool higher, std::map<std::int64_t, double> totals,
                        std::map<std::int64_t, std::int64_t> counts = {}) {
    Performance p;
    p.metric = metric;
    p.higher = higher;
    p.totals = std::move(totals);
    p.counts = std::move(counts);
    p.reviewed = 37;
    return p;
}

Comparison comparison(Performance ml, Performance simple) {
    Comparison c;
    c.model = "XGBoost \u00b7 boosted trees";
    c.rule = "Top score";
    c.ml = std::move(ml);
    c.simple = std::move(simple);
    c.dates = "2024-01-01 \u2013 2024-03-31";
    c.workload = "Top 5 \u00b7 month";
    return c;
}

// usingRule decides which side is selected; method and tested feed the held-out line.
Report activeReport(bool usingRule) {
    Report r;
    r.method = "Chronological";
    r.tested = 120;
    r.usingRule = usingRule;
    return r;
}

TEST(DecisionBar, HeaderTextsAndSelection) {
    const Comparison card = comparison(performance("Hits", true, {{19723, 4}, {19754, 6}}),
                                       performance("Hits", true, {{19723, 5}, {19754, 2}}));
    DecisionBarText text = decisionBarText(card, activeReport(false), false);
    EXPECT_EQ(text.metric, "Hits \u00b7 higher is better");
    EXPECT_EQ(text.workload, "Top 5 \u00b7 month   \u00b7   2024-01-01 \u2013 2024-03-31");
    EXPECT_EQ(text.modelValue, "10");
    EXPECT_EQ(text.ruleValue, "7");
    EXPECT_EQ(text.modelTooltip, "Use XGBoost \u00b7 boosted trees");
    EXPECT_EQ(text.ruleTooltip, "Use Top score");
    EXPECT_TRUE(text.modelSelected);
    EXPECT_FALSE(text.ruleSelected);
    text = decisionBarText(card, activeReport(true), false);
    EXPECT_FALSE(text.modelSelected);
    EXPECT_TRUE(text.ruleSelected);
    // Without a report neither side is selected and the details stay hidden.
    text = decisionBarText(card, std::nullopt, true);
    // Expanded is true here, so it is the absent report that keeps the detail lines away.
    EXPECT_FALSE(text.modelSelected || text.ruleSelected);
    EXPECT_FALSE(text.heldOut || text.outcomes || text.latest || text.closing);
}

// A single period has no trend to tell, so the collapsed bar carries a caution instead. Expanding
// swaps it for the held-out and closing lines, while outcomes and latest stay absent.
TEST(DecisionBar, OnePeriodShowsTheNoteCollapsedAndNoOutcomesExpanded) {
    const Comparison card = comparison(performance("Hits", true, {{0, 4}}), performance("Hits", true, {{0, 3}}));
    DecisionBarText collapsed = decisionBarText(card, activeReport(false), false);
    EXPECT_EQ(collapsed.singlePeriod, "One comparison only. Results may change in a different period.");
    EXPECT_FALSE(collapsed.heldOut);
    DecisionBarText expanded = decisionBarText(card, activeReport(false), true);
    EXPECT_FALSE(expanded.singlePeriod);
    EXPECT_EQ(expanded.heldOut,
              "XGBoost \u00b7 boosted trees   \u00b7   Chronological   \u00b7   120 held out   \u00b7   37 reviewed");
    EXPECT_FALSE(expanded.outcomes);
    EXPECT_FALSE(expanded.latest);
    EXPECT_TRUE(expanded.closing);
    // No periods at all: neither the note nor the period lines.
    const Comparison none = comparison(performance("Hits", true, {}), performance("Hits", true, {}));
    EXPECT_FALSE(decisionBarText(none, activeReport(false), false).singlePeriod);
    EXPECT_FALSE(decisionBarText(none, activeReport(false), true).latest);
}

// The latest line divides that period's total by its count: 9 / 3 = 3 for the model and 12 / 3 = 4
// for the rule.
TEST(DecisionBar, LatestPeriodUsesTheLargestKeyAndMeansWhenLowerIsBetter) {
    // 2024-01-01 is day 19723, 2024-02-01 day 19754; the map holds them out of insertion order.
    const Comparison card =
        comparison(performance("Cost per case", false, {{19754, 9}, {19723, 20}}, {{19754, 3}, {19723, 4}}),
                   performance("Cost per case", false, {{19754, 12}, {19723, 10}}, {{19754, 3}, {19723, 4}}));
    const DecisionBarText text = decisionBarText(card, activeReport(false), true);
    EXPECT_EQ(text.metric, "Cost per case \u00b7 lower is better");
    // Compared with the comparison's own wording, so this test does not fix that text a second
    // time.
    EXPECT_EQ(text.outcomes, card.outcomes());
    EXPECT_EQ(text.latest, "Latest \u00b7 2024-02-01    Model 3    Top score 4");
    EXPECT_EQ(text.modelValue, "4.14");  // (20 + 9) / 7 cases
    EXPECT_FALSE(text.singlePeriod);
}

TEST(HistoryEditorText, LinesOfASavedPrediction) {
    Snapshot snapshot;
    snapshot.result = "62% for Yes";
    snapshot.model = "Trees";
    snapshot.setup.target = 1;
    const Grid grid = Grid::make({{"ID", "Won"}, {"a", "Yes"}, {"b", "No"}});
    EXPECT_EQ(resultLine(snapshot, grid), "Won \u00b7 62% for Yes");
    // The grid has two columns, so target 7 names none, and the line falls back to the bare
    // result.
    snapshot.setup.target = 7;
    EXPECT_EQ(resultLine(snapshot, grid), "62% for Yes");

    // A fresh setup is not in goal mode and so has no goal line.
    EXPECT_FALSE(goalLine(snapshot.setup));
    snapshot.setup.mode = Mode::goal;
    snapshot.setup.threshold = 25;
    snapshot.setup.horizon = 60;
    EXPECT_EQ(goalLine(snapshot.setup), "Goal \u2265 25 within 60 days");

    EXPECT_FALSE(marginLine(snapshot));
    snapshot.margin = 12.345;
    EXPECT_EQ(marginLine(snapshot), "Original calculation  12.35");

    // A decision not yet made reads as pending.
    EXPECT_EQ(shownDecision(std::nullopt), "Pending");
    EXPECT_EQ(shownDecision(std::string("Passed")), "Passed");
}

// The stored date counts seconds from 2001-01-01 UTC: 8404 days of 86400 seconds plus 34200 for
// 09:30 give 726139800. The zone is pinned to UTC so that the hour does not depend on the machine.
TEST(HistoryEditorText, DatesInTheLocalesNumericFormWithShortTime) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Snapshot snapshot;
    snapshot.model = "Trees";
    // 2024-01-05 09:30 UTC.
    snapshot.date = 726139800;
    const std::string line = savedLine(snapshot);
    EXPECT_EQ(line.substr(0, 7), "1/5/24 ") << line;
    // Time and AM are looked for separately, so the kind of space between them does not matter.
    EXPECT_NE(line.find("9:30"), std::string::npos) << line;
    EXPECT_NE(line.find("AM \u00b7 Trees"), std::string::npos) << line;
}

}  // namespace
}  // namespace lorvane
