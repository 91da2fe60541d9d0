/*
 * Drives the whole main window against a workspace whose file dialogs and clipboard reads are
 * faked. A test acts on one side, through a menu action, a button, a drop or a workspace setter,
 * lets the queued work run with `settle` or `advance`, and then reads the other side. Widgets such
 * as the page view and the alert are replaced or removed as the state changes, so they are fetched
 * from the window again after each step that can change them.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include "Browse/RankView.hpp"
#include "Main/Commands.hpp"
#include "Kit/Controls.hpp"
#include "Main/Root.hpp"
#include "Main/Sidebar.hpp"
#include "Main/StatusLine.hpp"
#include "Main/Welcome.hpp"
#include "Panels/Sheet.hpp"
#include "../Kit/ViewTest.hpp"

using namespace lorvane;

namespace {

// Members are initialised in the order they are declared: `views` has to come first, because
// `root` is built on its bridge and `app` refers to its workspace. It is also destroyed last,
// after the window that uses it.
class Window : public ::testing::Test {
protected:
    test::Views views;
    Root root{views.bridge};
    Workspace& app = views.app();

    void SetUp() override {
        root.show();
        views.settle();
    }

    QStringList pickerOptions() const { return root.pagePicker()->options(); }

    // Drops `urls` on a widget of the window, as the platform delivers a drag and drop.
    bool dropOn(QWidget* target, const QList<QUrl>& urls) {
        // The events only point to this object and do not own it. It can live on the stack because
        // `sendEvent` returns after the event has been handled.
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        // Qt hands a drop to the widget that accepted the drag enter, so the enter event goes
        // first, and a refused enter ends the attempt without a drop.
        if (!enter.isAccepted()) return false;
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        views.settle();
        return drop.isAccepted();
    }
};

}  // namespace

TEST_F(Window, MenuCommandsNeedATableExceptTheAlwaysEnabledOnes) {
    Commands& commands = root.commands();
    // Kept as a list because the same actions are checked twice: with nothing open and again once
    // a table is open.
    auto always = {commands.newProject(), commands.openData(), commands.importClipboard(), commands.settings()};
    for (QAction* action : always) EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    EXPECT_FALSE(commands.refresh()->isEnabled());
    EXPECT_FALSE(commands.exportRanking()->isEnabled());
    // Stops the test here if the count is wrong, since entries 1 and 2 are indexed below.
    ASSERT_EQ(commands.pages().size(), 3u);
    for (QAction* page : commands.pages()) EXPECT_FALSE(page->isEnabled());
    EXPECT_EQ(commands.pages()[1]->text(), "Rank");
    EXPECT_EQ(commands.pages()[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_2));
    EXPECT_EQ(commands.importClipboard()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    EXPECT_EQ(commands.settings()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_TRUE(commands.fileMenu()->actions().contains(commands.settings()));

    views.openTable();
    for (QAction* action : always) EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    EXPECT_TRUE(commands.refresh()->isEnabled());
    for (QAction* page : commands.pages()) EXPECT_TRUE(page->isEnabled());
    // Export needs a report and a ranking with rows. Both are asserted first, so a table that
    // yields neither fails here and is not mistaken for a fault in the action.
    ASSERT_TRUE(app.report());
    ASSERT_FALSE(app.ranked().empty());
    EXPECT_TRUE(commands.exportRanking()->isEnabled());

    // Ctrl+3 switches pages as the picker does, with the page setter's effects.
    app.setSearch("Red");
    commands.pages()[2]->trigger();
    views.settle();
    EXPECT_EQ(app.page(), Page::similar);
    // "Red" was set just before the switch, so an empty search shows that the action had the page
    // setter's side effect and did more than change the page.
    EXPECT_EQ(app.search(), "");
    EXPECT_EQ(root.pagePicker()->current(), 2);
}

TEST_F(Window, InTheSmallestWindowThePredictPageShowsBothColumnsWhole) {
    views.openTable();
    app.setPage(Page::predict);
    root.resize(root.minimumSize());
    views.settle();
    // The checks below only mean something at the least width, so the test stops if the window did
    // not take it.
    ASSERT_EQ(root.width(), 890);
    QWidget* page = root.pageView();
    ASSERT_NE(page, nullptr);
    auto* scroll = page->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The scroll bar's maximum is the content width beyond the viewport, so 0 means that the page
    // needs no sideways scrolling.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "nothing cut at the right edge";
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    EXPECT_GE(root.sidebar()->width(), 170) << "the sidebar gives way only down to its least width";
    // Maps the page's right edge into window coordinates: a page that starts at 200 and is 690
    // wide ends at 890 and just fits.
    EXPECT_LE(page->mapTo(&root, QPoint(page->width(), 0)).x(), root.width());
}

TEST_F(Window, TheDetailAreaIsTheWelcomeScreenUntilATableOpens) {
    EXPECT_TRUE(root.showingWelcome());
    EXPECT_EQ(root.windowTitle(), "Lorvane");
    EXPECT_TRUE(root.pagePicker()->isHidden());
    views.openTable();
    EXPECT_FALSE(root.showingWelcome());
    EXPECT_EQ(root.windowTitle(), "Small");
    EXPECT_FALSE(root.pagePicker()->isHidden());
    EXPECT_EQ(pickerOptions(), (QStringList{"Predict", "Rank", "Similar"}));
}

TEST_F(Window, ThePickerAddsWatchedOrHistoryWhileShownAndSetsThePage) {
    views.openTable();
    app.setPage(Page::watch);
    views.settle();
    EXPECT_EQ(pickerOptions(), (QStringList{"Predict", "Rank", "Similar", "Watched"}));
    // The extra page is appended after the three fixed ones, at indexes 0 to 2, so it is selected
    // at index 3.
    EXPECT_EQ(root.pagePicker()->current(), 3);
    // Button 1 is Rank. Leaving the watched page takes the fourth option away again.
    root.pagePicker()->button(1)->click();
    views.settle();
    EXPECT_EQ(app.page(), Page::rank);
    EXPECT_EQ(pickerOptions(), (QStringList{"Predict", "Rank", "Similar"}));
    EXPECT_EQ(root.pagePicker()->current(), 1);
}

TEST_F(Window, FindSwitchesToRankAndAsksForTheSearchFieldOnlyWithATable) {
    root.findAction()->trigger();
    views.settle();
    // Nothing is pending here because no request was made. The same check at the end of the test
    // passes for another reason: a request was made and the page has taken it.
    EXPECT_FALSE(root.searchFocus().pending());
    EXPECT_EQ(app.page(), Page::predict);

    views.openTable();
    app.setPage(Page::watch);
    views.settle();
    root.findAction()->trigger();
    views.settle();
    EXPECT_EQ(app.page(), Page::rank);
    // The Rank page took the request (its own test checks that the search field has the focus).
    EXPECT_NE(qobject_cast<RankView*>(root.pageView()), nullptr);
    EXPECT_FALSE(root.searchFocus().pending());
    EXPECT_EQ(root.findAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
}

TEST_F(Window, FindPutsTheFocusInTheRankSearchFieldFromEveryPage) {
    views.openTable();
    // `QApplication::focusWidget()` reports a widget of the active window, so the window is made
    // active here instead of relying on the platform to do it.
    QApplication::setActiveWindow(&root);
    for (Page from : {Page::predict, Page::rank, Page::similar, Page::watch, Page::history}) {
        SCOPED_TRACE(rawValue(from));
        app.setPage(from);
        views.settle();
        // Moves the focus to the page itself first. Starting from Rank the page stays the same,
        // and a search field that still had the focus would let the check pass without Find doing
        // anything.
        root.pageView()->setFocus();
        root.findAction()->trigger();
        views.settle();
        // Read again after Find, because the switch puts another view in place of the one that was
        // focused above.
        auto* rank = qobject_cast<RankView*>(root.pageView());
        ASSERT_NE(rank, nullptr);
        ASSERT_NE(rank->searchField(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), rank->searchField());
        EXPECT_FALSE(root.searchFocus().pending());
    }
}

TEST_F(Window, AnAlertOverASheetGivesTheFocusBackToTheSheetSoEscapeClosesIt) {
    views.openTable();
    QApplication::setActiveWindow(&root);
    app.setPanel(Panel::settings);
    views.settle();
    // The alert's parent is checked against the sheet below, so the sheet has to be up before the
    // message is set.
    ASSERT_TRUE(root.sheet()->isVisible());
    app.setMessage("The file could not be read.");
    views.settle();
    QMessageBox* alert = root.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->parentWidget(), root.sheet()) << "the alert hangs over the sheet";
    alert->button(QMessageBox::Ok)->click();
    views.settle();
    EXPECT_EQ(QApplication::activeWindow(), root.sheet());
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // The focus may be on a control inside the sheet, so its window is compared and not the widget
    // itself.
    EXPECT_EQ(focused->window(), root.sheet());
    // The key goes to the widget that has the focus, as typing would. Sent straight to the sheet,
    // it would close it even if the focus had ended up elsewhere.
    QTest::keyClick(focused, Qt::Key_Escape);
    views.settle();
    EXPECT_FALSE(root.sheet()->isVisible());
    EXPECT_FALSE(app.panel().has_value());
}

TEST_F(Window, TheAlertShowsTheMessageAndDismissingItClearsIt) {
    app.setMessage("The file could not be read.");
    views.settle();
    QMessageBox* alert = root.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), "Lorvane");
    EXPECT_EQ(alert->text(), "The file could not be read.");
    // Here the change runs from the dialog to the workspace: the click clears the message, and the
    // alert is gone with it. The second half of the test runs the other way.
    alert->button(QMessageBox::Ok)->click();
    views.settle();
    EXPECT_EQ(app.message(), std::nullopt);
    EXPECT_EQ(root.alert(), nullptr);

    // Clearing the message from the workspace closes the alert.
    app.setMessage("Second");
    views.settle();
    ASSERT_NE(root.alert(), nullptr);
    app.setMessage(std::nullopt);
    views.settle();
    EXPECT_EQ(root.alert(), nullptr);
}

TEST_F(Window, PastingAnEmptyClipboardRaisesTheAlertAndKeepsTheWelcomeScreen) {
    // The paste button reads through the faked dialogs, so this value, and not the system
    // clipboard, is what it finds.
    views.harness.fakes.dialogs.clipboard = std::nullopt;
    root.welcome()->pasteButton()->click();
    views.settle();
    ASSERT_NE(root.alert(), nullptr);
    EXPECT_EQ(root.alert()->text(), "Copy a table including column names.");
    EXPECT_TRUE(root.showingWelcome());
}

TEST_F(Window, ThePasteCommandRunsOnlyWhenTheClipboardOffersText) {
    // Two clipboards are in play: the real one decides whether the command runs, and the fake
    // supplies the text it reads. With the fake empty the paste button raises a message, so the
    // absence of one shows that the command did not run.
    QGuiApplication::clipboard()->clear();
    views.harness.fakes.dialogs.clipboard = std::nullopt;
    root.commands().paste()->trigger();
    views.settle();
    EXPECT_EQ(app.message(), std::nullopt) << "no items offered: nothing happens";

    const std::string rows = "Name,Price\nA,1\nB,2\nC,3\n";
    QGuiApplication::clipboard()->setText(QString::fromStdString(rows));
    views.harness.fakes.dialogs.clipboard = rows;
    root.commands().paste()->trigger();
    views.settle();
    EXPECT_FALSE(app.grid().empty());
    EXPECT_EQ(app.project().name, "Pasted table");
    // The system clipboard is shared by the tests of this process, so the text must not be left
    // for the next one.
    QGuiApplication::clipboard()->clear();
}

TEST_F(Window, ImportClipboardAsTableAddsCandidatesWhileATableIsOpen) {
    views.openTable();
    const Uuid id = app.project().id;
    // Uses the open table's columns, with the outcome left blank. The first line is the header, so
    // the two lines make one candidate, whose first cell is the ID "9".
    views.harness.fakes.dialogs.clipboard = "ID,Score,Kind,Outcome\n9,4,Red,\n";
    root.commands().importClipboard()->trigger();
    views.advance(1000);
    EXPECT_EQ(app.project().id, id) << "no new project";
    ASSERT_EQ(app.project().candidates.size(), 1u);
    EXPECT_EQ(app.project().candidates[0][0], "9");
}

TEST_F(Window, AFileDroppedAnywhereInTheWindowOpensAsAProject) {
    test::TempFolder folder;
    const std::filesystem::path file = folder / "sales.csv";
    test::writeFile(file, "Region,Units,Sold\nNorth,5,Yes\nSouth,7,No\nEast,2,Yes\nWest,4,\n");

    // A web link is refused and changes nothing.
    EXPECT_FALSE(dropOn(root.welcome(), {QUrl("https://example.com/sales.csv")}));
    EXPECT_TRUE(app.grid().empty());
    EXPECT_EQ(app.status(), "");

    // A file over a label of the welcome screen is the window's.
    QWidget* label = root.welcome()->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    // The label is a child of the welcome screen, and Qt offers the drag to its parents in turn.
    // The web link beside the file does not spoil the drop: one local file is enough, and the
    // project is named after it without the extension.
    EXPECT_TRUE(dropOn(label, {QUrl::fromLocalFile(QString::fromStdString(file.string())), QUrl("https://example.com")}));
    views.advance(1000);
    EXPECT_FALSE(app.grid().empty());
    EXPECT_EQ(app.project().name, "sales");
    EXPECT_FALSE(app.adding());
}

TEST_F(Window, AFileDroppedOnTheRankPageIsACandidateFile) {
    views.openTable();
    test::TempFolder folder;
    const std::filesystem::path file = folder / "more.csv";
    test::writeFile(file, "ID,Score,Kind,Outcome\n7,3,Red,\n8,9,Blue,\n");
    const Uuid before = app.project().id;

    app.setPage(Page::rank);
    views.settle();
    // Dropped on the status line and not on the page: what counts is the page the workspace shows,
    // not the widget under the pointer.
    EXPECT_TRUE(dropOn(root.statusLine(), {QUrl::fromLocalFile(QString::fromStdString(file.string()))}));
    views.advance(1000);
    EXPECT_TRUE(app.adding());
    EXPECT_EQ(app.project().id, before) << "the file adds candidates to the open project";
}

TEST_F(Window, TheSidebarsDeleteAsksFirstAndCancellingChangesNothing) {
    views.openTable();
    const Uuid id = app.project().id;
    root.sidebar()->deleteProject()->click();
    views.settle();
    QMessageBox* confirmation = root.confirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), "Delete this project, its watchlist and history? The source file stays untouched.");
    confirmation->button(QMessageBox::Cancel)->click();
    views.settle();
    EXPECT_EQ(root.confirmation(), nullptr);
    EXPECT_EQ(app.project().id, id);
    EXPECT_FALSE(root.showingWelcome());

    root.sidebar()->deleteProject()->click();
    views.settle();
    // Cancelling ended the first dialog, so its pointer is not used again and the new one is
    // fetched from the window.
    ASSERT_NE(root.confirmation(), nullptr);
    // Found by its label. It stays null if no button carries that text, which the assertion below
    // catches before the click.
    QPushButton* remove = nullptr;
    for (QAbstractButton* button : root.confirmation()->buttons())
        if (button->text() == "Delete project") remove = qobject_cast<QPushButton*>(button);
    ASSERT_NE(remove, nullptr);
    remove->click();
    views.advance(1000);
    EXPECT_TRUE(root.showingWelcome());
    // The project has to be gone from the saved ones too, not merely closed.
    for (const auto& project : app.recent()) EXPECT_NE(project->id, id);
}
