// The Rank and Watched pages over a trained workspace: rows, header and filter row, star and
// selection, the detail pane, the row menu with Dismiss, the Import menu and the notices.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>

#include "../Kit/ModelContract.hpp"
#include "../Kit/ViewTest.hpp"
#include "Browse/RankView.hpp"
#include "Base/Failure.hpp"
#include "Base/Numbers.hpp"
#include "Harness.hpp"
#include "Predict/AnswerCard.hpp"
#include "Main/WindowRules.hpp"
#include "Kit/Unavailable.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

// 30 past rows and 10 open ones (IDs 30 to 39), which become the candidates.
Grid table() {
    std::vector<Row> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back({std::to_string(i), std::to_string(i % 7), i % 2 ? "Red" : "Blue", i < 30 ? (i % 3 ? "Yes" : "No") : ""});
    return smallTable(rows);
}

// Scores in 0…1: the ID read as hundredths.
std::vector<Answer> hundredths(const std::vector<Row>& rows) {
    // Candidate IDs run from 30 to 39, so their scores run from 0.30 to 0.39 and each score tells
    // which row it belongs to.
    std::vector<Answer> answers = ScriptedWorker::firstCell(rows);
    for (Answer& answer : answers) answer.value /= 100;
    return answers;
}

// Lists the entries in menu order without the separators, so that a test can compare a whole menu
// at once and notice an extra or missing entry.
std::vector<std::string> actionTexts(QMenu* menu) {
    std::vector<std::string> texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) texts.push_back(action->text().toStdString());
    return texts;
}

// Finds an entry by its exact text, or gives null. Most callers trigger the result directly, so
// the text must match to the character, the ellipsis included.
QAction* action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// The scripted training is put in place before any table is activated, since activation in open()
// is what leads to the first training. A test that wants another model replaces it before calling
// open() or trains again.
struct Rank : ::testing::Test {
    Rank() {
        viewApplication();
        scripted(false, true);
    }
    Harness h{true};
    // Built on h.ws, so it has to stay below h.
    Bridge bridge{*h.ws};
    SearchFocus focus;

    void scripted(bool preliminary, bool calibrated) {
        // Replaces what the next training returns; a model that is already trained keeps its
        // report. The flags are captured by value because the function is called long after
        // scripted() has returned.
        h.fakes.worker.train = [preliminary, calibrated](const Grid&, const lorvane::Setup&, bool, bool) {
            ScriptedWorker::Model model;
            model.report = ScriptedWorker::reportNamed("Trees", preliminary);
            model.report.calibrated = calibrated;
            model.report.reliable = true;
            model.score = hundredths;
            return model;
        };
    }
    // The page is set in the project before activation, so that the workspace starts on it.
    // Returns only when training and ranking have had time to finish.
    void open(Project project, lorvane::Page page = lorvane::Page::rank) {
        project.page = page;
        h.ws->activate(table(), std::move(project));
        run();
    }
    // The queue runs first to start what is waiting, then virtual time passes for the delayed
    // work, and the queue runs again to bring the results to the views.
    void run() {
        processQueued();
        h.advance(2000);
        processQueued();
    }
    // The rectangle is in viewport coordinates, which is why clicks made from it are sent to the
    // viewport and not to the list.
    QRect rowRect(RankView& view, int row) { return view.list()->visualRect(view.model()->index(row)); }
};

TEST_F(Rank, RowsHeaderAndFilterRow) {
    open(projectFor(table()));
    RankView view(bridge, focus);
    checkContract(view.model());
    view.resize(1000, 700);
    // A view takes its contents from the workspace through queued updates, so texts, row counts
    // and visibility are read after this.
    processQueued();
    ASSERT_EQ(h.ws->project().candidates.size(), 10u);
    ASSERT_EQ(view.model()->rowCount(), 10);
    EXPECT_EQ(view.count()->text(), "10 of 10 candidates");
    EXPECT_FALSE(view.headerRow()->isHidden());
    EXPECT_FALSE(view.filterRow()->isHidden());
    EXPECT_EQ(view.scoreHeading()->text(), "CHANCE");
    EXPECT_TRUE(view.targetHeading()->isHidden());  // no goal amounts
    EXPECT_FALSE(view.slider()->isHidden());
    EXPECT_EQ(view.sortPicker()->count(), 1);
    EXPECT_EQ(view.sortPicker()->itemText(0), "Prediction");
    // The delegate's texts reach screen readers.
    const QString spoken = view.model()->data(view.model()->index(0), Qt::AccessibleTextRole).toString();
    // The reference points into the model and is used only before the filter below changes the
    // rows.
    const Answer& first = view.model()->answer(0);
    EXPECT_TRUE(spoken.startsWith(QString::fromStdString(first.row[0] + " \u00b7 " + first.row[2]))) << spoken.toStdString();
    EXPECT_TRUE(spoken.contains(QString::fromStdString(first.display(*h.ws->report()))));

    // The minimum score filters the list through the workspace.
    view.slider()->setValue(7);  // 0.35
    // The slider counts in steps of 0.05, so 7 steps make 0.35. The value goes to the project, and
    // the view follows in the next queued update.
    EXPECT_DOUBLE_EQ(h.ws->project().filter, 0.35);
    processQueued();
    EXPECT_EQ(view.minimumScore()->text(), "Min. score 0.35");
    // The scores 0.35 to 0.39 stay, so a score equal to the minimum passes.
    EXPECT_EQ(view.count()->text(), "5 of 10 candidates");

    view.directionButton()->click();
    EXPECT_FALSE(h.ws->project().descending);
    processQueued();
    EXPECT_EQ(view.directionButton()->property("symbol").toString(), "arrow.up");

    // Search edits the workspace's text.
    QTest::keyClicks(view.searchField(), "37");
    EXPECT_EQ(h.ws->search(), "37");
    processQueued();
    // Search and minimum score apply together; 37 scores 0.37 and passes both.
    EXPECT_EQ(view.count()->text(), "1 of 10 candidates");

    // Save and Export follow the list shown; the menu's Export follows the whole ranking.
    EXPECT_TRUE(view.exportButton()->isEnabled());
    // The key is added to the text already there, so the search becomes "379", which matches no
    // row.
    QTest::keyClicks(view.searchField(), "9");
    processQueued();
    EXPECT_EQ(view.count()->text(), "0 of 10 candidates");
    EXPECT_FALSE(view.exportButton()->isEnabled());
    EXPECT_FALSE(view.saveButton()->isEnabled());
    // ranked() still has answers although the list is empty, so the command in the menu stays
    // available while the buttons are disabled.
    EXPECT_TRUE(commandState(true, h.ws->report(), h.ws->ranked().empty()).exportRanking);
}

TEST_F(Rank, GoalModeOffersAmountSortsAndBlankRowsTitle) {
    Project project = projectFor(table());
    open(project);
    RankView plain(bridge, focus);
    processQueued();
    // No candidate file is known yet, so the menu has no entry for refreshing one.
    EXPECT_EQ(actionTexts(plain.importMenu()), (std::vector<std::string>{"Paste rows with headers", "Rows missing Outcome"}));

    h.ws->editProject([](Project& p) {
        p.setup.mode = Mode::goal;
        // The source only has to exist for the refresh entry to appear. Its bookmark cannot be
        // resolved, which is what the alert below needs.
        p.candidateSource = CandidateSource{"not a bookmark", std::nullopt, {"ID"}, {0, -1, -1, -1}};
    });
    processQueued();
    EXPECT_EQ(plain.sortPicker()->count(), 3);
    EXPECT_EQ(plain.sortPicker()->itemText(2), "Calculated");
    EXPECT_EQ(actionTexts(plain.importMenu()),
              (std::vector<std::string>{"Refresh candidate file\u2026", "Paste rows with headers",
                                        "Rows with blank start, event and target"}));
    // An unresolvable candidate bookmark is an alert and nothing else.
    const auto candidates = h.ws->project().candidates;
    action(plain.importMenu(), QString::fromUtf8("Refresh candidate file\u2026"))->trigger();
    EXPECT_EQ(h.ws->message(), "Reopen the candidate file to renew access.");
    // The candidates are compared with a copy made before, because a failed refresh must not clear
    // or replace them.
    EXPECT_EQ(h.ws->project().candidates, candidates);
    // Goal mode without start or end columns collects no rows.
    action(plain.importMenu(), QStringLiteral("Rows with blank start, event and target"))->trigger();
    // The collected rows replace the candidates even when there are none, so the list ends up
    // empty instead of keeping its old rows.
    EXPECT_TRUE(h.ws->project().candidates.empty());
}

TEST_F(Rank, StarSelectionAndDetailPane) {
    open(projectFor(table()));
    RankView view(bridge, focus);
    checkContract(view.model());
    view.resize(1100, 700);
    // Shown at a fixed size so that the list lays out its rows; the clicks below take their
    // positions from that layout.
    view.show();
    processQueued();
    // A copy, because the model is loaded again after the star is clicked.
    const Answer first = view.model()->answer(0);

    // The star is painted by the delegate and is no widget, so the click goes to the place where
    // the delegate puts it.
    QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, RankDelegate::starRect(rowRect(view, 0)).center());
    ASSERT_EQ(h.ws->project().watch.size(), 1u);
    EXPECT_EQ(h.ws->project().watch[0], first.row);
    EXPECT_FALSE(h.ws->selected());  // the star does not select
    run();
    EXPECT_TRUE(view.model()->text(0).watched);

    // The centre of the row lies outside the star, so this click opens the record.
    QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, rowRect(view, 0).center());
    ASSERT_TRUE(h.ws->selected());
    EXPECT_EQ(h.ws->selected()->id, first.id);
    processQueued();
    EXPECT_FALSE(view.detail()->isHidden());
    EXPECT_EQ(view.detailTitle()->text().toStdString(), first.row[0] + " \u00b7 " + first.row[2]);
    EXPECT_EQ(view.rankedBy()->text().toStdString(), "Ranked by Trees \u00b7 All records");
    ASSERT_TRUE(view.detailCard());
    EXPECT_TRUE(view.detailCard()->effects()->isHidden());  // no input effects off the Predict page
    EXPECT_EQ(view.detailCard()->watchButton()->text(), "Watched");

    view.editButton()->click();
    EXPECT_EQ(h.ws->page(), lorvane::Page::predict);
    // Editing takes the record's cells over as the scenario on the Predict page.
    EXPECT_EQ(h.ws->project().scenario, first.row);
}

TEST_F(Rank, DetailPaneCloseAndCompareSwitchesToPredict) {
    open(projectFor(table()));
    RankView view(bridge, focus);
    checkContract(view.model());
    processQueued();
    // Selecting through the workspace is enough to open the pane, so the view need not be shown
    // for this test.
    h.ws->setSelected(view.model()->answer(2));
    processQueued();
    ASSERT_FALSE(view.detail()->isHidden());
    view.detailClose()->click();
    // Closing the pane clears the selection in the workspace at once; the pane itself hides with
    // the next queued update.
    EXPECT_FALSE(h.ws->selected());
    processQueued();
    EXPECT_TRUE(view.detail()->isHidden());

    // Read again from the model after the updates, so that the comparison below uses the row as it
    // is listed now.
    const Answer third = view.model()->answer(2);
    h.ws->setSelected(third);
    processQueued();
    view.detailCard()->compareButton()->click();
    ASSERT_EQ(h.ws->comparisons().size(), 1u);
    EXPECT_EQ(h.ws->comparisons()[0].row, third.row);
    EXPECT_EQ(h.ws->page(), lorvane::Page::predict);
}

TEST_F(Rank, DismissRemovesTheRowTheUserSaw) {
    open(projectFor(table()));
    RankView view(bridge, focus);
    checkContract(view.model());
    processQueued();
    const Answer seen = view.model()->answer(0);
    // The menu is made for the record at this position now and is kept while the candidates change
    // beneath it.
    QMenu* menu = view.rowMenu(0);
    EXPECT_EQ(actionTexts(menu), (std::vector<std::string>{"Open in Predict", "Find similar", "Save prediction", "Dismiss", "Watch"}));

    // The candidates were replaced meanwhile: the position now holds another record.
    h.ws->editProject([&](Project& p) {
        // The id is the record's position among the candidates. Erasing and inserting at that same
        // position keeps the size and all other positions, so only the cells can reveal that the
        // record is another one.
        p.candidates.erase(p.candidates.begin() + seen.id);
        p.candidates.insert(p.candidates.begin() + seen.id, Row{"99", "1", "Red", ""});
    });
    const auto replaced = h.ws->project().candidates;
    action(menu, QStringLiteral("Dismiss"))->trigger();
    EXPECT_EQ(h.ws->project().candidates, replaced);
    delete menu;

    // Lets the workspace rank the changed candidates, so that the ids in the model fit the list
    // again.
    run();
    const Answer current = view.model()->answer(1);
    menu = view.rowMenu(1);
    // The record is selected before it is dismissed, to show that dismissing it also closes it.
    h.ws->setSelected(current);
    action(menu, QStringLiteral("Dismiss"))->trigger();
    delete menu;
    EXPECT_EQ(h.ws->project().candidates.size(), replaced.size() - 1);
    EXPECT_EQ(std::count(h.ws->project().candidates.begin(), h.ws->project().candidates.end(), current.row), 0);
    EXPECT_FALSE(h.ws->selected());
    // Removing a candidate shifts the positions after it, and the ids are positions. The old
    // ranking is therefore empty until the next run has ranked the rest.
    EXPECT_TRUE(h.ws->ranked().empty());
    run();
    EXPECT_EQ(h.ws->ranked().size(), replaced.size() - 1);
}

TEST_F(Rank, SaveAndExportFollowTheReport) {
    scripted(true, true);
    open(projectFor(table()));
    RankView preliminary(bridge, focus);
    processQueued();
    EXPECT_FALSE(preliminary.saveButton()->isEnabled());
    EXPECT_FALSE(preliminary.exportButton()->isEnabled());
    // With a preliminary report the row menu has no Dismiss, though Save prediction is still
    // listed.
    EXPECT_EQ(actionTexts(preliminary.rowMenu(0)), (std::vector<std::string>{"Open in Predict", "Find similar", "Save prediction", "Watch"}));

    // The new script has no effect until the workspace trains again, so train and run have to
    // follow.
    scripted(false, false);
    h.ws->train(false);
    run();
    RankView final(bridge, focus);
    processQueued();
    EXPECT_TRUE(final.saveButton()->isEnabled());
    EXPECT_TRUE(final.exportButton()->isEnabled());
    // An uncalibrated class score is not called a chance, and the calibration notice appears with
    // it.
    EXPECT_EQ(final.scoreHeading()->text(), "SCORE");
    EXPECT_FALSE(final.calibration()->isHidden());
    final.saveButton()->click();
    // No filter is set, so the list holds all ten candidates and each of them is saved.
    EXPECT_EQ(h.ws->project().history.size(), 10u);
    EXPECT_EQ(h.ws->changes(), "Saved 10 predictions in History.");
    processQueued();
    EXPECT_FALSE(final.banner()->isHidden());
    EXPECT_EQ(final.bannerText()->text(), "Saved 10 predictions in History.");
    final.bannerClose()->click();
    // Closing the banner clears the text in the workspace, not just the widget, so the banner has
    // nothing left to show.
    EXPECT_EQ(h.ws->changes(), "");
}

TEST_F(Rank, WatchedPageHasNoRankControlsAndShowsPreviousScores) {
    Project project = projectFor(table());
    open(project, lorvane::Page::watch);
    RankView empty(bridge, focus);
    processQueued();
    // On this page the header and filter rows are null rather than hidden, so other code must
    // check the pointers before using them.
    EXPECT_FALSE(empty.headerRow());
    EXPECT_FALSE(empty.filterRow());
    EXPECT_FALSE(empty.empty()->isHidden());
    EXPECT_EQ(empty.empty()->title()->text(), "No watched predictions");
    EXPECT_EQ(empty.empty()->description()->text(), "Star a prediction to follow it here.");

    const Row watched = h.ws->project().candidates[3];
    // Watching a record adds it to the list of this page, which was empty up to here.
    h.ws->toggleWatch(watched);
    run();
    h.ws->rank();  // a second ranking keeps the first one's scores as the previous ones
    run();
    RankView view(bridge, focus);
    checkContract(view.model());
    processQueued();
    ASSERT_EQ(view.model()->rowCount(), 1);
    ASSERT_TRUE(view.model()->text(0).previous);
    // The scripted scores depend on the ID alone, so the second ranking gives the same value and
    // the previous score equals the current one.
    EXPECT_EQ(*view.model()->text(0).previous, "Previous " + fmt(view.model()->answer(0).value));
    EXPECT_FALSE(view.model()->text(0).progress);
    // Dismiss belongs to the candidates on the Rank page, so the Watched menu goes without it.
    EXPECT_EQ(actionTexts(view.rowMenu(0)), (std::vector<std::string>{"Open in Predict", "Find similar", "Save prediction", "Watch"}));
}

TEST_F(Rank, AnEmptyListExplainsWhy) {
    // The training fails with a message of its own, and no report comes out of it. The empty list
    // has to show that message in place of its general advice.
    h.fakes.worker.train = [](const Grid&, const lorvane::Setup&, bool, bool) -> ScriptedWorker::Model {
        throw Failure("Select inputs to begin.");
    };
    open(projectFor(table()));
    RankView view(bridge, focus);
    checkContract(view.model());
    processQueued();
    EXPECT_FALSE(view.empty()->isHidden());
    EXPECT_EQ(view.empty()->title()->text(), "No matching candidates");
    EXPECT_EQ(view.empty()->description()->text(), "Select inputs to begin.");
    EXPECT_TRUE(view.estimateNotice()->isHidden());
}

TEST_F(Rank, FindFocusesTheSearchField) {
    open(projectFor(table()));
    focus.request();  // asked before the page exists
    RankView view(bridge, focus);
    checkContract(view.model());
    view.show();
    // A widget has the keyboard focus only while its window is active, so without this hasFocus()
    // would stay false.
    QApplication::setActiveWindow(&view);
    processQueued();
    EXPECT_TRUE(view.searchField()->hasFocus());
    // The view has used up the request, so a page built later does not take the focus again.
    EXPECT_FALSE(focus.pending());
}

TEST_F(Rank, ScreenReadersReadTheSortPickerTheClearButtonAndTheDetailValues) {
    open(projectFor(table()));
    RankView view(bridge, focus);
    view.resize(1000, 700);
    view.show();
    processQueued();
    EXPECT_EQ(accessibleRole(view.sortPicker()), QAccessible::ComboBox);
    EXPECT_EQ(accessibleLabels(view.sortPicker()), QStringList{"Sort"});
    // The clear button is a child that the line edit makes for itself, so it is found by its type.
    auto* clear = view.searchField()->findChild<QToolButton*>();
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(accessibleName(clear), "Clear");

    const Answer first = view.model()->answer(0);
    h.ws->setSelected(first);
    processQueued();
    ASSERT_NE(view.attributes(), nullptr);
    EXPECT_EQ(accessibleName(view.detail()), "Details");
    EXPECT_NE(view.detail()->focusPolicy(), Qt::NoFocus) << "the pane scrolls by keyboard";
    // Every value reads as the record's cell, labelled by its column's name.
    const Grid& grid = h.ws->grid();
    // The pane holds names and values as labels of the same type; the right alignment is what
    // tells the values apart.
    std::vector<QLabel*> values;
    for (auto* label : view.attributes()->findChildren<QLabel*>())
        if (label->alignment() & Qt::AlignRight) values.push_back(label);
    // There is one value for each column, blank cells included, so the index j below means the
    // same column in values, row and grid.
    ASSERT_EQ(values.size(), grid.columns.size());
    for (std::size_t j = 0; j < values.size(); ++j) {
        // The outcome of an open row is blank, so there is no cell text to compare; the label from
        // its column is checked all the same.
        if (!first.row[j].empty()) {
            EXPECT_EQ(accessibleName(values[j]).toStdString(), first.row[j]);
        }
        EXPECT_EQ(accessibleLabels(values[j]), QStringList{qs(grid.columns[j].name)});
    }
}

TEST_F(Rank, SpaceStarsTheCurrentRowAndReturnOpensIt) {
    open(projectFor(table()));
    RankView view(bridge, focus);
    view.resize(1000, 700);
    view.show();
    // Keys and focus need an active window, as does the list's current row when Down is pressed.
    QApplication::setActiveWindow(&view);
    processQueued();
    QListView* list = view.list();
    list->setFocus();
    list->setCurrentIndex(view.model()->index(0));
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentIndex().row(), 1);
    EXPECT_FALSE(h.ws->selected()) << "moving the current row opens nothing";
    // Copied before Space, since starring loads the rows again.
    const Answer second = view.model()->answer(1);

    QTest::keyClick(list, Qt::Key_Space);
    run();
    ASSERT_EQ(h.ws->project().watch.size(), 1u);
    EXPECT_EQ(h.ws->project().watch[0], second.row);
    EXPECT_EQ(list->currentIndex().row(), 1) << "the current row stays through the reload";
    EXPECT_EQ(view.model()->index(1).data(Qt::CheckStateRole), Qt::Checked) << "read as checked: watched";
    // Kept for later: the same action is triggered further down, when another row is open.
    QAction* watch = action(view.rowMenu(1), "Watch");
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(watch->isChecked());

    QTest::keyClick(list, Qt::Key_Return);
    run();
    ASSERT_TRUE(h.ws->selected());
    // The current row became the open one only with Return, and it is still the record that was
    // read before the reload.
    EXPECT_EQ(h.ws->selected()->id, second.id);
    EXPECT_FALSE(view.detail()->isHidden());
    EXPECT_TRUE(list->selectionModel()->isRowSelected(1, {})) << "screen readers read the open row as selected";

    // A screen reader's select action on another row opens that one; Space again unstars.
    QAccessibleInterface* cells = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(cells, nullptr);
    // Child 3 stands for row 3, the fourth in the list.
    QAccessibleInterface* fourth = cells->child(3);
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(fourth->role(), QAccessible::ListItem);
    EXPECT_TRUE(fourth->state().checkable);
    ASSERT_NE(fourth->actionInterface(), nullptr);
    // The toggle action opens the row and does not star it: the watch list is empty after a single
    // record has been unstarred below.
    fourth->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    run();
    ASSERT_TRUE(h.ws->selected());
    EXPECT_EQ(h.ws->selected()->id, view.model()->answer(3).id);
    // The action belongs to the menu of row 1, so it unstars that record although the fourth one
    // is open now.
    watch->trigger();
    run();
    EXPECT_TRUE(h.ws->project().watch.empty());

    // The menu key opens the current row's menu beside that row.
    list->setCurrentIndex(view.model()->index(2));
    // The event carries a point near the top left corner, away from the current row. A menu placed
    // by the event instead of the row would fail the check of its position.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5), list->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(list, &key);
    QMenu* menu = nullptr;
    // Menus made earlier may also be children of the list, but they were never shown, so
    // visibility picks out the right one.
    for (QMenu* candidate : list->findChildren<QMenu*>())
        if (candidate->isVisible()) menu = candidate;
    ASSERT_NE(menu, nullptr);
    const QRect row = list->visualRect(view.model()->index(2));
    // The menu opens at the height of the row's centre; two pixels are allowed for rounding.
    EXPECT_NEAR(menu->pos().y(), list->viewport()->mapToGlobal(row.center()).y(), 2);
    menu->close();
}

TEST_F(Rank, TheTooltipsOfACutTitleAndItsWarningFollowWhatIsPainted) {
    // Marks every answer as unusual in "Colour", so that each row has a warning to paint,
    // whichever comes first.
    h.fakes.worker.train = [](const Grid&, const lorvane::Setup&, bool, bool) {
        ScriptedWorker::Model model;
        model.report = ScriptedWorker::reportNamed("Trees", false);
        model.report.reliable = true;
        model.score = [](const std::vector<Row>& rows) {
            std::vector<Answer> answers = hundredths(rows);
            for (Answer& answer : answers) answer.unusual = {"Colour"};
            return answers;
        };
        return model;
    };
    std::vector<Row> rows;
    // The title is made of the ID and the Colour cell. Sixty wide letters in the open rows make it
    // longer than a view of this width can show.
    for (int i = 0; i < 40; ++i)
        rows.push_back({std::to_string(i), std::to_string(i % 7), i < 30 ? "Red" : std::string(60, 'W'),
                        i < 30 ? (i % 3 ? "Yes" : "No") : ""});
    const Grid long_titles = smallTable(rows);
    Project project = projectFor(long_titles);
    project.page = lorvane::Page::rank;
    // open() activates the table of the other tests, so its steps are written out here for this
    // one.
    h.ws->activate(long_titles, std::move(project));
    run();
    RankView view(bridge, focus);
    view.resize(700, 500);
    view.show();
    processQueued();
    QListView* list = view.list();
    ASSERT_GT(view.model()->rowCount(), 0);
    const QModelIndex first = view.model()->index(0);
    // The view normally fills this in while painting. The rectangle and the font have to be those
    // of the list, or the title block would be computed for another geometry than the one painted.
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = list->visualRect(first);
    option.font = list->font();
    const RankDelegate::TitleBlock block = RankDelegate::titleBlock(option, *view.model(), 0);
    const RankRow& row = view.model()->text(0);
    ASSERT_TRUE(row.unusual);
    // Makes sure that the title really is cut; with a title that fits, the tooltip check below
    // would prove little.
    ASSERT_NE(block.shown, qs(row.title)) << "the title is cut";
    ASSERT_TRUE(block.warning.isValid());

    // The warning is painted where the geometry puts it, in the warning colour.
    const QImage painted = list->viewport()->grab().toImage();
    // The warning colour is orange: red well above blue, where the row's fill is grey.
    int warm = 0;
    // QRect counts its right and bottom edges as inside, hence the inclusive limits.
    for (int y = block.warning.top(); y <= block.warning.bottom(); ++y)
        for (int x = block.warning.left(); x <= block.warning.right(); ++x)
            if (painted.pixelColor(x, y).red() - painted.pixelColor(x, y).blue() > 40) ++warm;
    // The symbol does not fill its rectangle, so a handful of warm pixels is enough and no exact
    // count is expected.
    EXPECT_GT(warm, 5) << "the warning symbol is painted inside its rectangle";

    // Over the warning the tooltip names the unusual inputs; over the cut title it shows it whole.
    auto tipAt = [&](QPoint at) {
        // The event goes straight to the delegate, with the point in viewport coordinates and on
        // the screen, so no hover delay has to pass.
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        list->itemDelegate()->helpEvent(&help, list, option, first);
        return QToolTip::text();
    };
    EXPECT_EQ(tipAt(block.warning.center()), qs(*row.unusual));
    EXPECT_EQ(tipAt(block.title.center()), qs(row.title));
    // The tooltip is shared by the whole application, so it is hidden before the next test.
    QToolTip::hideText();
}

}  // namespace
