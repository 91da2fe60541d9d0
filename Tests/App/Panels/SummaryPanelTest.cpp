/*
 * Checks how a grid of orders becomes a summary project, first through the rule functions and then
 * through the panel that drives them. The rule tests run a Recipe over a small order table, hand
 * the result to summaryProject and compare the setup with fixed column numbers. The panel tests
 * share a fixture that activates the same orders as a project, opens the panel and remembers the
 * source project's id, so a test can tell whether the app has moved on. Creating is asynchronous:
 * a test calls create(), then finish(), and reads the outcome after that.
 */
#include <gtest/gtest.h>

#include <QPushButton>

#include "Base/Numbers.hpp"
#include "Base/Today.hpp"
#include "Panels/SummaryPanel.hpp"
#include "Panels/SummaryRules.hpp"
#include "PanelTest.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

// Orders of up to three customers over six weeks: 0 Customer, 1 Amount, 2 Day, 3 Order,
// 4 Store (one value), 5 Returned.
Grid orders(int customerCount = 3) {
    std::vector<std::vector<std::string>> rows{{"Customer", "Amount", "Day", "Order", "Store", "Returned"}};
    const char* customers[] = {"C-1", "C-2", "C-3"};
    for (int week = 0; week < 6; ++week)
        for (int c = 0; c < customerCount; ++c) {
            // Leaves customers with weeks that have no order. With one customer, weeks 1, 2, 4 and
            // 5 remain; with three, 12 of 18 orders remain.
            if ((week + c) % 3 == 0) continue;
            // Week 4 of C-1 gives amount 22, day 2024-01-29 and order O12, with Returned Yes
            // because 4 % 4 is 0.
            rows.push_back({customers[c], std::to_string(10 + week * 3 + c), dayString(daysFromCivil(2024, 1, 1) + week * 7 + c),
                            "O" + std::to_string(week * 3 + c), "Main", (week + c) % 4 == 0 ? "Yes" : "No"});
        }
    return Grid::make(rows);
}

// The field numbers follow the column order of orders() and must change with it. The last day is
// the Sunday that closes the sixth week counted from Monday 2024-01-01, so it lies after the last
// order.
Recipe weekly(std::string measure) {
    Recipe recipe;
    recipe.entity = 0;
    recipe.amount = 1;
    recipe.date = 2;
    recipe.orderField = 3;
    recipe.unit = IntervalUnit::week;
    recipe.measure = std::move(measure);
    recipe.through = "2024-02-11";
    return recipe;
}

}  // namespace

TEST(SummaryRules, APeriodicSummaryPredictsEachPeriodFromTheEarlierOnes) {
    // One customer: the summary's entity column holds one value and is no input.
    Project source = Project::forTable("Orders", orders(1));
    for (const char* measure : {"Returned", "Total"}) {
        const Recipe recipe = weekly(measure);
        const Grid summary = recipe.make(orders(1));
        ASSERT_EQ(summary.columnCount(), 11u);
        const Project made = summaryProject(source, recipe, summary);
        EXPECT_NE(made.id, source.id);
        EXPECT_EQ(made.name, "Orders \xC2\xB7 Summary");
        EXPECT_EQ(made.headers, summary.names());
        EXPECT_EQ(made.recipe, recipe);
        EXPECT_EQ(made.originID, source.id);
        ASSERT_TRUE(made.pasted);
        // The pasted rows begin with the column names, hence one row more than the summary has and
        // its row 0 at index 1.
        EXPECT_EQ(made.pasted->size(), summary.rowCount() + 1);
        EXPECT_EQ(made.pasted->front(), summary.names());
        EXPECT_EQ((*made.pasted)[1], summary.row(0).strings());
        EXPECT_EQ(made.page, Page::rank);
        EXPECT_TRUE(made.candidates.empty() && made.watch.empty() && made.history.empty() && made.scenario.empty());
        EXPECT_TRUE(made.descending);
        EXPECT_FALSE(made.useUnknown);

        // Qualified because a test body belongs to a class derived from testing::Test, where gtest
        // declares a function named Setup to catch a misspelled SetUp.
        const lorvane::Setup& setup = made.setup;
        EXPECT_EQ(setup.target, 10);
        EXPECT_EQ(setup.start, 2);
        EXPECT_EQ(setup.key, 0);
        const bool returned = std::string(measure) == "Returned";
        EXPECT_EQ(setup.mode, returned ? Mode::category : Mode::value) << measure;
        EXPECT_EQ(setup.positive, returned ? "Yes" : "") << measure;
        ASSERT_TRUE(setup.decision);
        EXPECT_EQ(setup.decision->available, 3);
        EXPECT_EQ(setup.decision->segment, 1);
        EXPECT_EQ(setup.decision->period, IntervalUnit::week);
        std::set<int> inputs;
        for (int column = 1; column <= 9; ++column)
            if (!summary.columns[static_cast<std::size_t>(column)].constant) inputs.insert(column);
        // Column 0 is the key and column 10 the target, which leaves 1 to 9. With a single
        // customer column 1 is constant and drops out, though the decision still uses it as its
        // segment.
        EXPECT_EQ(setup.inputs, inputs);
        EXPECT_FALSE(setup.inputs.count(1));
    }
}

TEST(SummaryRules, AWholeListSummaryKeepsTheSuggestedSetupAndOpensOnSimilar) {
    Recipe recipe = weekly("Count");
    recipe.unit = IntervalUnit::batch;
    const Grid summary = recipe.make(orders());
    const Project made = summaryProject(Project::forTable("Orders", orders()), recipe, summary);
    EXPECT_EQ(made.setup, lorvane::Setup::suggested(summary));
    EXPECT_EQ(made.page, Page::similar);
    EXPECT_EQ(priorPeriodsTitle(4), "Prior periods \xC2\xB7 4");
}

namespace {

class SummarySheet : public ::testing::Test {
protected:
    PanelViews views;
    // Refers into views, so views must be declared first. The panels come later and are therefore
    // destroyed before both.
    Workspace& app = views.app();
    std::unique_ptr<Panels> panels;
    SummaryPanel* summary = nullptr;
    Uuid source;

    void SetUp() override {
        const Grid grid = orders();
        Project project = Project::forTable("Orders", grid);
        project.setup.key = 0;
        project.setup.target = 1;
        project.setup.start = 2;
        project.setup.inputs = {3, 4};
        project.pasted = std::vector<Row>{grid.names()};
        for (std::size_t r = 0; r < grid.rowCount(); ++r) project.pasted->push_back(grid.row(r).strings());
        app.activate(grid, project);
        views.advance(1000);
        source = app.project().id;
        reopen();
    }
    // Opens the new panel before the assignment destroys the previous one. The summary pointer is
    // taken from the panel's content, so it has to be fetched again each time.
    void reopen() {
        panels = views.open(Panel::aggregate);
        summary = qobject_cast<SummaryPanel*>(panels->content());
        ASSERT_NE(summary, nullptr);
    }
    // Lets the summary finish on the virtual pool and its outcome arrive.
    void finish() { views.settle(); }
};

}  // namespace

TEST_F(SummarySheet, StartsFromTheDecisionsColumnsAndShowsPeriodRowsOnlyForPeriods) {
    EXPECT_EQ(field<ColumnPicker>(panels.get(), "Product or customer")->currentText(), "Customer");
    EXPECT_EQ(field<ColumnPicker>(panels.get(), "Value")->currentText(), "Amount");
    EXPECT_EQ(field<ColumnPicker>(panels.get(), "Transaction date")->currentText(), "Day");
    EXPECT_EQ(summary->unitPicker()->currentText(), "Week");
    EXPECT_EQ(summary->measurePicker()->currentText(), "Count");
    // The latest order is week 5 of C-3, 35 + 2 days after 2024-01-01.
    EXPECT_EQ(summary->through()->text(), "2024-02-07") << "the last transaction day";
    EXPECT_EQ(summary->priorPeriods()->text(), "Prior periods \xC2\xB7 4");
    EXPECT_EQ(summary->createButton()->text(), "Create summary");

    choose(summary->unitPicker(), "Whole list");
    for (QWidget* row : {static_cast<QWidget*>(field<ColumnPicker>(panels.get(), "Order ID")),
                         static_cast<QWidget*>(summary->measurePicker()), static_cast<QWidget*>(summary->priorPeriods()),
                         static_cast<QWidget*>(summary->through())})
        EXPECT_FALSE(shown(row, panels.get()));
    choose(summary->unitPicker(), "Month");
    EXPECT_TRUE(shown(summary->through(), panels.get()));
    EXPECT_TRUE(shown(summary->priorPeriods(), panels.get()));
}

TEST_F(SummarySheet, PriorPeriodsStayWithinOneAndFiftyTwo) {
    // Three clicks take the starting 4 down to 1; the other two land on a disabled button, where
    // click() does nothing. Going up, 51 of the 60 clicks reach 52.
    for (int i = 0; i < 5; ++i) summary->fewer()->click();
    EXPECT_EQ(panels->state().recipe.lookback, 1);
    EXPECT_FALSE(summary->fewer()->isEnabled());
    EXPECT_EQ(summary->priorPeriods()->text(), "Prior periods \xC2\xB7 1");
    for (int i = 0; i < 60; ++i) summary->more()->click();
    EXPECT_EQ(panels->state().recipe.lookback, 52);
    EXPECT_FALSE(summary->more()->isEnabled());
}

TEST_F(SummarySheet, AFailureStaysOnTheErrorLineAndKeepsThePanel) {
    choose(field<ColumnPicker>(panels.get(), "Product or customer"), "None");
    summary->create();
    // Read before finish(), while the work is still pending: create() itself switches the button.
    EXPECT_EQ(summary->createButton()->text(), qs("Preparing\xE2\x80\xA6"));
    EXPECT_FALSE(summary->createButton()->isEnabled());
    finish();
    EXPECT_EQ(panels->errorLine()->text(), "Choose a group, date, observation cutoff and the fields needed for your outcome.");
    EXPECT_FALSE(panels->errorLine()->isHidden());
    EXPECT_EQ(app.message(), std::nullopt) << "never the alert";
    EXPECT_EQ(app.panel(), Panel::aggregate);
    EXPECT_EQ(app.project().id, source);
    EXPECT_TRUE(summary->createButton()->isEnabled());
    EXPECT_EQ(panels->state().key, -1) << "the settings are kept";
}

TEST_F(SummarySheet, MakesAndOpensTheSummaryProjectAndRestoresItsSettingsNextTime) {
    choose(summary->measurePicker(), "Returned");
    summary->more()->click();
    summary->create();
    finish();
    EXPECT_EQ(app.project().name, "Orders \xC2\xB7 Summary");
    EXPECT_EQ(app.project().originID, source);
    EXPECT_EQ(app.page(), Page::rank);
    EXPECT_EQ(app.grid().columnCount(), 11u);
    EXPECT_EQ(app.project().setup.positive, "Yes");
    // A copy, because opening the source project below replaces the project this is read from.
    const Recipe made = *app.project().recipe;
    EXPECT_EQ(made.lookback, 5);

    // Back on the source project, the panel starts from the summary made last time.
    const auto original = std::find_if(app.recent().begin(), app.recent().end(), [&](const auto& p) { return p->id == source; });
    ASSERT_NE(original, app.recent().end());
    app.open(**original);
    views.advance(1000);
    ASSERT_EQ(app.project().id, source);
    reopen();
    EXPECT_EQ(panels->state().recipe, made);
    EXPECT_EQ(summary->measurePicker()->currentText(), "Returned");
}

TEST_F(SummarySheet, ClosingWhilePreparingLeavesTheProjectAsItIs) {
    summary->create();
    panels.reset();  // the sheet closes: its work is cancelled and its result dropped
    app.setPanel(std::nullopt);
    // Runs what is still pending, so a result that had not been dropped would have replaced the
    // project before the checks.
    finish();
    EXPECT_EQ(app.project().id, source);
    EXPECT_EQ(app.project().name, "Orders");
}
