/*
 * Checks the sidebar in two layers. The rule tests call the plain functions that work out rows,
 * badge text and colour, with no sidebar built. The view tests build a sidebar on a test
 * workspace, click its rows or change the workspace, and compare the two once queued work has run.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>

#include "Kit/Controls.hpp"
#include "Kit/Icons.hpp"
#include "Main/Sidebar.hpp"
#include "../Kit/ViewTest.hpp"

using namespace lorvane;

namespace {

// `example` separates a sample from a table that was read or pasted: a name gives the stacked
// symbol, nullopt the table symbol.
std::shared_ptr<const Project> saved(std::string name, std::optional<std::string> example) {
    auto project = std::make_shared<Project>();
    project->name = std::move(name);
    project->example = std::move(example);
    return project;
}

}  // namespace

TEST(SidebarRules, ProjectsAreListedInOrderWithTheirSymbolAndTheCurrentOneMarked) {
    const auto sample = saved("Sneakers", "Sneakers");
    const auto file = saved("sales", std::nullopt);
    const auto pasted = saved("Pasted table", std::nullopt);
    const std::vector<ProjectRow> rows = projectRows({sample, file, pasted}, file->id);
    const std::vector<ProjectRow> expected = {
        {sample->id, "Sneakers", "square.stack.3d.up", false},
        {file->id, "sales", "tablecells", true},
        {pasted->id, "Pasted table", "tablecells", false},
    };
    EXPECT_EQ(rows, expected);
    // A current id without any projects adds no row of its own.
    EXPECT_TRUE(projectRows({}, file->id).empty());
}

TEST(SidebarRules, TheBadgeCountsWatchedRowsAndHidesForNone) {
    // Sets up the en_US number format that the comma in "1,234" depends on.
    test::viewApplication();
    EXPECT_EQ(watchBadge(0), "");
    EXPECT_EQ(watchBadge(3), "3");
    EXPECT_EQ(watchBadge(1234), "1,234");
}

TEST(SidebarRules, TheForegroundFollowsTheAppearance) {
    EXPECT_EQ(sidebarForeground(true), QColor::fromRgbF(1, 1, 1, 0.9f));
    EXPECT_EQ(sidebarForeground(false), QColor::fromRgbF(0, 0, 0, 0.85f));
}

namespace {

class SidebarView : public ::testing::Test {
protected:
    test::Views views;
    Sidebar sidebar{views.bridge};
    Workspace& app = views.app();
};

}  // namespace

TEST_F(SidebarView, WithoutATableOnlyNewProjectAndTheProjectsAreListed) {
    // The sidebar is never shown in this fixture, so `isVisible()` would be false throughout.
    // `isHidden()` tells whether the widget itself was hidden, whatever its parent's state.
    EXPECT_FALSE(sidebar.newProject()->isHidden());
    EXPECT_EQ(sidebar.newProject()->text(), "New project");
    EXPECT_EQ(sidebar.newProject()->property(symbolProperty).toString(), "plus.circle");
    EXPECT_TRUE(sidebar.savedSection()->isHidden());
    EXPECT_TRUE(sidebar.dataSection()->isHidden());
    EXPECT_TRUE(sidebar.projects().empty());

    // New project with nothing open leaves everything as it is.
    sidebar.newProject()->click();
    views.settle();
    EXPECT_TRUE(app.grid().empty());
    EXPECT_TRUE(sidebar.projects().empty());

    views.openTable();
    EXPECT_FALSE(sidebar.savedSection()->isHidden());
    EXPECT_FALSE(sidebar.dataSection()->isHidden());
    EXPECT_EQ(sidebar.watched()->text(), "Watched");
    EXPECT_EQ(sidebar.history()->property(symbolProperty).toString(), "clock.arrow.circlepath");
    EXPECT_EQ(sidebar.viewTable()->text(), "View table");
    EXPECT_EQ(sidebar.summarize()->text(), "Summarize…");
    EXPECT_EQ(sidebar.deleteProject()->text(), "Delete project");
    ASSERT_EQ(sidebar.projects().size(), 1u);
    EXPECT_EQ(sidebar.projects()[0]->text(), "Small");
    EXPECT_EQ(sidebar.projects()[0]->property(symbolProperty).toString(), "tablecells");
    EXPECT_TRUE(sidebar.projects()[0]->highlighted());
}

TEST_F(SidebarView, TheRowsLeadToPagesAndPanels) {
    views.openTable();
    sidebar.watched()->click();
    views.settle();
    EXPECT_EQ(app.page(), Page::watch);
    sidebar.history()->click();
    views.settle();
    EXPECT_EQ(app.page(), Page::history);
    sidebar.viewTable()->click();
    // Read without settling first: the click sets the panel directly in the workspace.
    EXPECT_EQ(app.panel(), Panel::source);
    sidebar.summarize()->click();
    EXPECT_EQ(app.panel(), Panel::aggregate);
    sidebar.settings()->click();
    EXPECT_EQ(app.panel(), Panel::settings);
    EXPECT_EQ(sidebar.settings()->property(symbolProperty).toString(), "gearshape");
}

TEST_F(SidebarView, TheWatchedBadgeShowsOnlyForWatchedRows) {
    views.openTable();
    EXPECT_TRUE(sidebar.watched()->badge()->isHidden());
    app.toggleWatch(app.grid().rows()[0]);
    views.settle();
    EXPECT_FALSE(sidebar.watched()->badge()->isHidden());
    EXPECT_EQ(sidebar.watched()->badge()->text(), "1");
    // Toggling the same row again takes it off the watchlist, so the count goes from 1 back to 0
    // and the badge disappears.
    app.toggleWatch(app.grid().rows()[0]);
    views.settle();
    EXPECT_TRUE(sidebar.watched()->badge()->isHidden());
}

TEST_F(SidebarView, ClickingTheCurrentProjectDoesNotReadItAgain) {
    views.openTable();
    ASSERT_EQ(sidebar.projects().size(), 1u);
    // Taken after the table has opened, so only a change of the grid caused by the click could
    // raise it.
    const int grids = views.harness.count(Property::grid);
    sidebar.projects()[0]->click();
    // Gives a delayed read time to show up before the count is compared.
    views.advance(1000);
    EXPECT_EQ(views.harness.count(Property::grid), grids);
    EXPECT_EQ(app.status(), "");
}

TEST_F(SidebarView, ASampleIsListedWithTheStackedSymbolAndOpensFromItsRow) {
    app.demo("Customers");
    views.advance(1000);
    const Uuid customers = app.project().id;
    // Opened after the sample, so "Small" is listed first and "Customers" moves to index 1.
    views.openTable();
    ASSERT_EQ(sidebar.projects().size(), 2u);
    EXPECT_EQ(sidebar.projects()[0]->text(), "Small");
    EXPECT_TRUE(sidebar.projects()[0]->highlighted());
    EXPECT_EQ(sidebar.projects()[1]->text(), "Customers");
    EXPECT_EQ(sidebar.projects()[1]->property(symbolProperty).toString(), "square.stack.3d.up");
    EXPECT_FALSE(sidebar.projects()[1]->highlighted());

    sidebar.projects()[1]->click();
    views.advance(1000);
    EXPECT_EQ(app.project().id, customers);
    // Opening a project moves it to the front: "Customers" goes from index 1 to 0 and takes the
    // highlight along. The id shows that the saved project was opened and not a new copy.
    EXPECT_TRUE(sidebar.projects()[0]->highlighted());
    EXPECT_EQ(sidebar.projects()[0]->text(), "Customers");
}
