// The method comparison bar over a trained workspace: its texts, the details toggle and the
// switch between the model and the baseline rule.
#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>

#include "../Kit/ViewTest.hpp"
#include "DecisionViews/DecisionBar.hpp"
#include "Harness.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

// Two monthly periods, keyed by days since 1970: 19723 is 2024-01-01 and 19754 is 2024-02-01. The
// model totals 4 + 6 = 10 and the rule 5 + 2 = 7. The model loses the first period, 4 to 5, and
// wins the second, 6 to 2, so every figure on the bar can be told apart.
Comparison twoPeriods() {
    Comparison c;
    c.model = "XGBoost \u00b7 boosted trees";
    c.rule = "Highest score first";
    c.ml.metric = c.simple.metric = "Hits";
    c.ml.totals = {{19723, 4}, {19754, 6}};
    c.simple.totals = {{19723, 5}, {19754, 2}};
    c.ml.reviewed = 12;
    c.dates = "2024-01-01 \u2013 2024-02-29";
    c.workload = "Top 5 \u00b7 month";
    return c;
}

// The bridge refers to the harness's workspace, so h must be declared before it.
struct Bar : ::testing::Test {
    Bar() {
        viewApplication();
        // Set before activate(), which leads to the training that calls it.
        h.fakes.worker.train = [](const Grid&, const lorvane::Setup&, bool, bool) {
            ScriptedWorker::Model model;
            model.report = ScriptedWorker::reportNamed("Trees", false);
            model.report.method = "Chronological";
            model.report.tested = 140;
            model.report.comparison = twoPeriods();
            // Copied after the comparison is filled in, so both reports carry the same one and the
            // bar's values survive a switch of method.
            model.rule = model.report;
            model.rule->engine = "Highest score first";
            model.rule->usingRule = true;
            model.score = ScriptedWorker::firstCell;
            return model;
        };
        std::vector<Row> rows;
        // The first 20 rows have an outcome and the last 10 are open.
        for (int i = 0; i < 30; ++i) rows.push_back({std::to_string(i), "1", "a", i < 20 ? "Yes" : ""});
        const Grid grid = smallTable(rows);
        h.ws->activate(grid, projectFor(grid));
        // Lets the training finish; the tests read the report straight away.
        h.advance(1000);
        processQueued();
    }
    Harness h{true};
    Bridge bridge{*h.ws};
};

TEST_F(Bar, TextsAndDetails) {
    ASSERT_TRUE(h.ws->report());
    DecisionBar bar(bridge, *h.ws->report()->comparison);
    EXPECT_EQ(bar.metric()->text().toStdString(), "Hits \u00b7 higher is better");
    EXPECT_EQ(bar.workload()->text().toStdString(), "Top 5 \u00b7 month   \u00b7   2024-01-01 \u2013 2024-02-29");
    EXPECT_EQ(bar.modelButton()->name(), "Model");
    EXPECT_EQ(bar.modelButton()->value(), "10");
    EXPECT_EQ(bar.modelButton()->toolTip().toStdString(), "Use XGBoost \u00b7 boosted trees");
    EXPECT_EQ(bar.ruleButton()->name(), "Highest score first");
    // The sum over both periods, 5 + 2, as the model's 10 is 4 + 6.
    EXPECT_EQ(bar.ruleButton()->value(), "7");
    EXPECT_TRUE(bar.modelButton()->selected());
    EXPECT_FALSE(bar.ruleButton()->selected());
    // The bar is never shown in this test, so isVisible() would be false in any case; isHidden()
    // reports whether the details themselves were hidden.
    EXPECT_TRUE(bar.details()->isHidden());
    EXPECT_EQ(bar.detailsToggle()->property("symbol").toString(), "chevron.down");

    bar.detailsToggle()->click();
    EXPECT_FALSE(bar.details()->isHidden());
    EXPECT_EQ(bar.detailsToggle()->property("symbol").toString(), "chevron.up");
    EXPECT_EQ(bar.heldOut()->text().toStdString(),
              "XGBoost \u00b7 boosted trees   \u00b7   Chronological   \u00b7   140 held out   \u00b7   12 reviewed");
    EXPECT_EQ(bar.outcomes()->text().toStdString(), "Model \u00b7 1 wins, 0 ties, 1 losses");
    // Only the last period counts here, not the totals.
    EXPECT_EQ(bar.latest()->text().toStdString(), "Latest \u00b7 2024-02-01    Model 6    Highest score first 2");
    bar.detailsToggle()->click();
    EXPECT_TRUE(bar.details()->isHidden());
}

TEST_F(Bar, MethodButtonsSwitchAndTheSelectedSideChangesNothing) {
    DecisionBar bar(bridge, *h.ws->report()->comparison);
    // Taken before the click, so an equal size afterwards shows that choosing the method in use
    // asked nothing of the worker.
    const std::size_t requests = h.fakes.worker.log().size();
    bar.modelButton()->click();  // already in use
    h.advance(500);
    processQueued();
    EXPECT_EQ(h.fakes.worker.log().size(), requests);
    EXPECT_TRUE(bar.modelButton()->selected());

    bar.ruleButton()->click();
    h.advance(500);
    processQueued();
    ASSERT_TRUE(h.ws->report());
    EXPECT_TRUE(h.ws->report()->usingRule);
    // The same bar object follows the change; it is not rebuilt after the switch.
    EXPECT_TRUE(bar.ruleButton()->selected());
    EXPECT_FALSE(bar.modelButton()->selected());
    // The rule's button still shows the rule's value, the model's the model's.
    EXPECT_EQ(bar.modelButton()->value(), "10");
    EXPECT_EQ(bar.ruleButton()->value(), "7");
}

}  // namespace

TEST_F(Bar, ALongRuleNameShowsWholeWhereTheBarHasRoomAndIsCutWhereItHasNot) {
    const std::string longRule = "Rate by Region of the delivery address";
    // Keeps the fixture's function, which the new one wraps. It is captured by value, so replacing
    // the member does not make the lambda call itself.
    auto plain = h.fakes.worker.train;
    h.fakes.worker.train = [plain, longRule](const Grid& grid, const lorvane::Setup& setup, bool a, bool b) {
        ScriptedWorker::Model model = plain(grid, setup, a, b);
        model.report.comparison->rule = longRule;
        return model;
    };
    // The fixture has already trained with the short name, so a second training is needed to bring
    // in the long one.
    h.ws->train(false);
    h.advance(1000);
    processQueued();
    ASSERT_TRUE(h.ws->report() && h.ws->report()->comparison);
    DecisionBar bar(bridge, *h.ws->report()->comparison);
    MethodButton* rule = bar.ruleButton();
    ASSERT_EQ(rule->name(), QString::fromStdString(longRule));
    // The width that fits the whole name. It must exceed the minimum, or the two last checks could
    // not both hold.
    const int whole = rule->sizeHint().width();
    EXPECT_GT(whole, rule->minimumSizeHint().width()) << "it can give way";

    bar.resize(1700, bar.sizeHint().height());
    // Shown so that the layout really gives the buttons their widths.
    bar.show();
    processQueued();
    EXPECT_GE(rule->width(), whole) << "wide: the whole name";

    // At the bar's smallest width the rule button shrinks below its full name, though not below
    // its own minimum.
    bar.resize(bar.minimumSizeHint().width(), bar.sizeHint().height());
    processQueued();
    EXPECT_LT(rule->width(), whole);
    EXPECT_GE(rule->width(), rule->minimumSizeHint().width());
}
