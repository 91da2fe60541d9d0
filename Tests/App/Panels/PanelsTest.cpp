/*
 * Opens panels through the workspace and reads them back from the sheet, the panel shell inside it
 * and its column pickers. Setting the workspace's panel only changes state; the sheet and its
 * shell catch up when the views settle, so the tests settle or advance virtual time before they
 * look. Some tests build a shell without a sheet and call its load themselves, which lets them see
 * the state before loading. The picker tests separate values shown by the shell from choices made
 * by the user.
 */
#include <gtest/gtest.h>

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "../Kit/ViewTest.hpp"
#include "Database.hpp"
#include "Kit/Icons.hpp"
#include "Panels/Panels.hpp"
#include "Main/PageViews.hpp"
#include "Panels/Sheet.hpp"

using namespace lorvane;

namespace {

// Members are built in this order because the sheet needs both the bridge and the window. On the
// way out the window goes first and deletes the sheet, its child, while the bridge still exists.
class PanelSheet : public ::testing::Test {
protected:
    test::Views views;
    QWidget window;
    Sheet* sheet = new Sheet(views.bridge, makeContent, &window);
    Workspace& app = views.app();

    void SetUp() override {
        window.resize(1120, 760);
        // A child widget counts as visible only while its window is shown, so the window comes up
        // before a test asks about the sheet.
        window.show();
        views.settle();
    }
};

}  // namespace

TEST_F(PanelSheet, FollowsThePanelOpeningReplacingInPlaceAndClosing) {
    EXPECT_FALSE(sheet->isVisible());
    app.setPanel(Panel::settings);
    views.settle();
    ASSERT_TRUE(sheet->isVisible());
    Panels* settings = sheet->panels();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->kind(), Panel::settings);
    EXPECT_EQ(settings->title()->text(), "Privacy & storage");
    EXPECT_EQ(sheet->size(), QSize(585, 430));
    EXPECT_EQ(settings->closeButton()->property(symbolProperty).toString(), "xmark.circle.fill");

    // The panel is replaced without being cleared first. The shell is fetched from the sheet
    // again, since the earlier pointer belongs to the previous panel.
    app.setPanel(Panel::source);
    views.settle();
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_NE(sheet->panels(), nullptr);
    EXPECT_EQ(sheet->panels()->kind(), Panel::source);
    EXPECT_EQ(sheet->panels()->title()->text(), "Select a record");
    EXPECT_EQ(sheet->size(), QSize(780, 570));

    app.setPanel(std::nullopt);
    views.settle();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(app.panel(), std::nullopt);
}

TEST_F(PanelSheet, TheCloseButtonAndEscapeClearThePanel) {
    app.setPanel(Panel::setup);
    views.settle();
    ASSERT_TRUE(sheet->isVisible());
    sheet->panels()->closeButton()->click();
    views.settle();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(app.panel(), std::nullopt);

    app.setPanel(Panel::ask);
    views.settle();
    ASSERT_TRUE(sheet->isVisible());
    // The key goes to the sheet itself, so Escape has to work whatever control has the focus.
    QTest::keyClick(sheet, Qt::Key_Escape);
    views.settle();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(app.panel(), std::nullopt);
}

TEST_F(PanelSheet, TheLoadRunsOnTheNextTurnSoASuggestionSetAfterThePanelIsTaken) {
    views.openTable();
    // A copy of the project's setup, changed so that the two can be told apart when the panel has
    // loaded.
    lorvane::Setup proposal = app.project().setup;
    proposal.target = 1;
    proposal.hidden = {2};
    app.setPanel(Panel::setup);
    app.setSuggested(proposal);  // as the assistant does, after the panel
    views.settle();
    ASSERT_NE(sheet->panels(), nullptr);
    EXPECT_TRUE(sheet->panels()->state().ready);
    EXPECT_EQ(sheet->panels()->state().config, proposal);
    EXPECT_EQ(sheet->panels()->state().amount, 1);
    // Loading uses the suggestion up. If it stayed, the second opening below would show the
    // proposal again instead of the project's setup.
    EXPECT_EQ(app.suggested(), std::nullopt) << "the first panel that opens takes the proposal";

    // Opening a panel again shows the project's own setup.
    app.setPanel(std::nullopt);
    views.settle();
    app.setPanel(Panel::setup);
    views.settle();
    EXPECT_EQ(sheet->panels()->state().config, app.project().setup);
}

TEST_F(PanelSheet, UntilLoadedOnlyTheHeaderShows) {
    views.openTable();
    // Built without the sheet, so nothing calls load until the test does and the unloaded state
    // can be seen.
    Panels panels(views.bridge, Panel::sheet, makeContent);
    EXPECT_FALSE(panels.state().ready);
    EXPECT_EQ(panels.content(), nullptr);
    EXPECT_EQ(panels.title()->text(), "Select a sheet or table");
    panels.load();
    EXPECT_TRUE(panels.state().ready);
    EXPECT_NE(panels.content(), nullptr);
    // This shell is never shown, so isVisible would be false in any case; isHidden tells whether
    // the line itself was hidden.
    EXPECT_TRUE(panels.errorLine()->isHidden());
    panels.state().error = "Choose a group, date, observation cutoff and the fields needed for your outcome.";
    // Writing to the state does not redraw anything here; edited makes the shell show it.
    panels.edited();
    EXPECT_FALSE(panels.errorLine()->isHidden());
    EXPECT_EQ(panels.errorLine()->text(), QString::fromStdString(panels.state().error));
}

TEST_F(PanelSheet, ChoosingATableOfThePendingFileClosesTheSheetAndLoadsIt) {
    test::TempFolder folder;
    const std::filesystem::path file = folder / "shop.sqlite";
    test::makeDatabase(file,
                       "CREATE TABLE orders(customer TEXT, total REAL);"
                       "INSERT INTO orders VALUES ('a', 1), ('b', 2), ('c', 3);"
                       "CREATE TABLE returns(customer TEXT, reason TEXT);"
                       "INSERT INTO returns VALUES ('a', 'size'), ('b', 'colour');");
    // No table is named and the file holds two, so the workspace asks by opening the table panel.
    app.load(file, false, std::nullopt, std::nullopt);
    views.advance(1000);
    ASSERT_EQ(app.panel(), Panel::sheet);
    ASSERT_NE(sheet->panels(), nullptr);
    EXPECT_EQ(sheet->panels()->title()->text(), "Select a sheet or table");

    QPushButton* returns = nullptr;
    const auto choices = sheet->panels()->content()->findChildren<QPushButton*>();
    QStringList names;
    for (QPushButton* choice : choices) {
        names << choice->text();
        if (choice->text() == "returns") returns = choice;
    }
    // The whole list is compared, so the panel's content may hold no push button besides the two
    // tables.
    EXPECT_EQ(names, (QStringList{"orders", "returns"}));
    ASSERT_NE(returns, nullptr);
    returns->click();
    views.advance(1000);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(app.panel(), std::nullopt);
    ASSERT_FALSE(app.grid().empty());
    EXPECT_EQ(app.project().table, std::optional<std::string>("returns"));
}

TEST_F(PanelSheet, APickerMadeByTheShellShowsItsFieldAndWritesOnlyTheUsersChoice) {
    views.openTable();
    Panels panels(views.bridge, Panel::aggregate, makeContent);
    panels.load();
    QWidget form;
    auto* rows = new QFormLayout(&form);
    PanelState& state = panels.state();
    // Set before the picker is made, which then shows "ID" without a call to edited.
    state.key = 0;
    int writes = 0;
    ColumnPicker* picker = panels.picker(
        QStringLiteral("Product or customer"), [&] { return state.key; },
        [&](int column) {
            ++writes;
            state.key = column;
        },
        true, rows);
    // A second control bound to the same field follows the edit through the shell.
    ColumnPicker* mirror = panels.picker(QStringLiteral("Mirror"), [&] { return state.key; }, [](int) {}, true, rows);
    EXPECT_EQ(picker->currentText(), "ID");
    auto* label = qobject_cast<QLabel*>(rows->labelForField(picker));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Product or customer");
    EXPECT_EQ(label->buddy(), picker);

    panels.edited();
    EXPECT_EQ(writes, 0) << "showing the state writes nothing";
    // The signal stands for a user's choice; setting the index in code does not emit it. Item 0 is
    // "None", so item 3 is column 2.
    Q_EMIT picker->activated(3);  // the user chooses the third column
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(state.key, 2);
    // The mirror's own setter does nothing, so it can reach column 2 only by reading the shared
    // field again.
    EXPECT_EQ(mirror->column(), 2);
}

TEST(ColumnPickerView, OffersNoneWhenOptionalThenEveryColumnAndTellsOnlyTheUsersChoice) {
    // Widgets need an application object, and this test has no fixture to bring one.
    test::viewApplication();
    const Grid grid = Grid::make({{"ID", "Day", "Total"}, {"1", "2024-01-01", "3"}});
    ColumnPicker optional(grid, true);
    // Three columns and "None" in front, so column 2 sits at item 3.
    ASSERT_EQ(optional.count(), 4);
    EXPECT_EQ(optional.itemText(0), "None");
    EXPECT_EQ(optional.itemText(2), "Day");
    optional.setColumn(-1);
    EXPECT_EQ(optional.column(), -1);
    optional.setColumn(2);
    EXPECT_EQ(optional.currentText(), "Total");
    ColumnPicker required(grid, false);
    EXPECT_EQ(required.count(), 3);
    required.setColumn(7);  // not a column: no choice shown
    EXPECT_EQ(required.currentIndex(), -1);
    // A column outside the grid reads back as -1, the same value "None" gives; only the current
    // index tells them apart.
    EXPECT_EQ(required.column(), -1);
}
