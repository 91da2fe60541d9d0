/*
 * Drives the menus of a Root window with triggered actions and typed keys, over a workspace in
 * virtual time. The Edit commands work on the text field that has the focus; without one, Paste
 * brings in rows instead. Their enabled state is refreshed when the menu opens, so the tests open
 * it before they read the state after a change in the field. Focus and page changes take effect
 * through queued work, hence the settle() after each.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <cstdlib>
#include <optional>
#include <string>

#include "Browse/RankView.hpp"
#include "Main/Commands.hpp"
#include "Main/Root.hpp"
#include "../Kit/ViewTest.hpp"

using namespace lorvane;

namespace {

class Menus : public ::testing::Test {
protected:
    // Declared first because the members below refer to it. Members are destroyed in reverse
    // order, so the window goes before the bridge and workspace it uses.
    test::Views views;
    Root root{views.bridge};
    Workspace& app = views.app();
    Commands& commands = root.commands();

    void SetUp() override {
        root.show();
        // Keyboard focus and window shortcuts work only in the active window.
        QApplication::setActiveWindow(&root);
        views.settle();
    }
    // The clipboard is shared by the whole application, so its text would otherwise reach the next
    // test.
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    // The Rank page's search field, focused and holding `text`, typed as a user types it.
    QLineEdit* focusedSearch(const QString& text) {
        app.setPage(Page::rank);
        // The page is switched by a queued update; before it has run, pageView() need not be the
        // Rank page yet.
        views.settle();
        auto* rank = qobject_cast<RankView*>(root.pageView());
        EXPECT_NE(rank, nullptr);
        // ASSERT macros cannot be used in a function that returns a value, so this returns null
        // and the callers assert.
        if (!rank) return nullptr;
        QLineEdit* field = rank->searchField();
        field->setFocus();
        // Typed key by key because setText() would clear the undo history, and Undo would then be
        // disabled.
        QTest::keyClicks(field, text);
        views.settle();
        return field;
    }
    // What the Edit menu shows when it opens.
    void openEditMenu() { Q_EMIT commands.editMenu()->aboutToShow(); }
    // Chooses a command from the Edit menu.
    void choose(QAction* action) {
        // Opening comes first, as trigger() does nothing on an action that is still disabled from
        // an earlier state.
        openEditMenu();
        action->trigger();
    }
};

}  // namespace

TEST_F(Menus, EditAndHelpStandBesideFileAndAnalysisWithTheStandardShortcuts) {
    QStringList titles;
    for (QAction* menu : root.menuBar()->actions()) titles << menu->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Analysis", "&Help"}));

    struct Item {
        QAction* action;
        const char* title;
        QKeySequence::StandardKey key;
    };
    const Item items[] = {{commands.undo(), "Undo", QKeySequence::Undo},
                          {commands.redo(), "Redo", QKeySequence::Redo},
                          {commands.cut(), "Cut", QKeySequence::Cut},
                          {commands.copy(), "Copy", QKeySequence::Copy},
                          {commands.paste(), "Paste", QKeySequence::Paste},
                          {commands.selectAll(), "Select All", QKeySequence::SelectAll}};
    for (const Item& item : items) {
        SCOPED_TRACE(item.title);
        EXPECT_EQ(item.action->text(), item.title);
        // Compared with the platform's own standard key, not with a spelled-out one.
        EXPECT_EQ(item.action->shortcut(), QKeySequence(item.key));
        EXPECT_TRUE(commands.editMenu()->actions().contains(item.action));
    }
    EXPECT_EQ(commands.helpMenu()->actions(), QList<QAction*>{commands.about()});
    EXPECT_EQ(commands.about()->text(), "About Lorvane");

    // Two actions of one window on one key would both go dead as ambiguous.
    views.openTable();
    // Maps each key to the first action that claims it, so a clash can name both. shortcuts() also
    // gives the alternative keys of an action, which can clash as well.
    QMap<QKeySequence, QString> taken;
    for (QAction* action : root.findChildren<QAction*>()) {
        for (const QKeySequence& key : action->shortcuts()) {
            EXPECT_FALSE(taken.contains(key)) << key.toString().toStdString() << ": " << action->text().toStdString()
                                              << " and " << taken.value(key).toStdString();
            taken.insert(key, action->text());
        }
    }
    // Two known entries show that the search did find the window's actions, since an empty map
    // would have no clashes either.
    EXPECT_EQ(taken.value(QKeySequence(Qt::CTRL | Qt::Key_F)), "Find");
    EXPECT_EQ(taken.value(QKeySequence(Qt::CTRL | Qt::Key_V)), "Paste");
}

TEST_F(Menus, EditCommandsActOnTheFocusedFieldAndFollowWhatItAllows) {
    views.openTable();
    QLineEdit* field = focusedSearch("Red");
    ASSERT_NE(field, nullptr);
    openEditMenu();
    EXPECT_TRUE(commands.undo()->isEnabled());
    EXPECT_FALSE(commands.redo()->isEnabled());
    EXPECT_FALSE(commands.copy()->isEnabled()) << "nothing selected";
    EXPECT_FALSE(commands.cut()->isEnabled());
    EXPECT_TRUE(commands.selectAll()->isEnabled());

    choose(commands.selectAll());
    EXPECT_EQ(field->selectedText(), "Red");
    openEditMenu();
    EXPECT_TRUE(commands.copy()->isEnabled());
    EXPECT_TRUE(commands.cut()->isEnabled());
    choose(commands.cut());
    // From here the text goes from "Red" to "" by the cut, back to "Red" by Undo and to "" again
    // by Redo.
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Red");
    choose(commands.undo());
    EXPECT_EQ(field->text(), "Red");
    choose(commands.redo());
    EXPECT_EQ(field->text(), "");

    // Paste puts the text into the field; it does not take it as rows.
    QGuiApplication::clipboard()->setText("Blue");
    // Field and workspace read different clipboards: the field the one of Qt, the workspace this
    // fake. Both hold "Blue", so a paste that went to the workspace would have something to take
    // and would show up.
    views.harness.fakes.dialogs.clipboard = "Blue";
    // A copy, not a reference, so the comparison below is with the rows as they were before the
    // paste.
    const auto candidates = app.project().candidates;
    choose(commands.paste());
    views.settle();
    EXPECT_EQ(field->text(), "Blue");
    EXPECT_EQ(app.project().candidates, candidates);
    EXPECT_EQ(app.message(), std::nullopt);

    // Read-only, the field still copies but no longer edits.
    field->selectAll();
    field->setReadOnly(true);
    openEditMenu();
    EXPECT_TRUE(commands.copy()->isEnabled());
    EXPECT_FALSE(commands.cut()->isEnabled());
    // There is still something to undo from before, but a read-only field must not change.
    EXPECT_FALSE(commands.undo()->isEnabled());
    field->setReadOnly(false);

    // Away from a text field only Paste (of rows) is left.
    root.pageView()->setFocus();
    views.settle();
    // If the field still had the focus, the checks below would test the wrong case.
    ASSERT_NE(QApplication::focusWidget(), field);
    for (QAction* action : {commands.undo(), commands.redo(), commands.cut(), commands.copy(), commands.selectAll()})
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    EXPECT_TRUE(commands.paste()->isEnabled());
}

TEST_F(Menus, CtrlVPastesIntoAFocusedFieldAndElsePastesRowsIntoTheWindow) {
    views.openTable();
    const Uuid id = app.project().id;
    // Pasted rows replace the open project's candidates.
    const auto pasted = [&] { return app.project().candidates.size() == 1 && app.project().candidates[0][0] == "9"; };
    // One row with ID 9 and an empty Outcome. The opened table has the IDs 1 to 3, so pasted() can
    // become true only through this text.
    const std::string rows = "ID,Score,Kind,Outcome\n9,4,Red,\n";
    QGuiApplication::clipboard()->setText(QString::fromStdString(rows));
    views.harness.fakes.dialogs.clipboard = rows;

    QLineEdit* field = focusedSearch("");
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    // Gives a paste of rows, had one been started by mistake, time to finish before the check that
    // there was none.
    views.advance(1000);
    // Only the start is compared, because a single-line field does not keep the line breaks as
    // they are.
    EXPECT_TRUE(field->text().startsWith("ID,Score")) << field->text().toStdString();
    EXPECT_FALSE(pasted());

    root.pageView()->setFocus();
    views.settle();
    // The same key as before; only the focus differs.
    QTest::keyClick(root.pageView(), Qt::Key_V, Qt::ControlModifier);
    views.advance(1000);
    EXPECT_EQ(app.project().id, id) << "no new project";
    EXPECT_TRUE(pasted());
}

TEST_F(Menus, AboutNamesTheProgramItsVersionAndTheModelsFolderInUse) {
    const test::TempFolder models;
    test::writeFile(models / "classifier.safetensors", "");
    const char* before = std::getenv("LORVANE_MODELS");
    // Copied at once, since the setenv() below may invalidate the pointer from getenv(). An empty
    // optional records that the variable was not set, which differs from being set to an empty
    // text.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("LORVANE_MODELS", models.path().c_str(), 1);

    // Returns while the box is still open, so the test can go on to read and close it.
    commands.about()->trigger();
    views.settle();
    QMessageBox* box = commands.aboutBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "About Lorvane");
    EXPECT_EQ(box->text(), "Lorvane");
    // The literals are joined at compile time, so LORVANE_VERSION has to be a string literal
    // itself.
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("Version " LORVANE_VERSION)))
        << box->informativeText().toStdString();
    EXPECT_TRUE(box->informativeText().contains(QString::fromStdString(models.path().string())))
        << box->informativeText().toStdString();
    box->button(QMessageBox::Ok)->click();
    views.settle();
    // Once closed, the box is no longer offered, and `box` must not be used from here on.
    EXPECT_EQ(commands.aboutBox(), nullptr);

    // The environment belongs to the whole process, so later tests must find the variable as it
    // was, set or unset.
    if (saved)
        ::setenv("LORVANE_MODELS", saved->c_str(), 1);
    else
        ::unsetenv("LORVANE_MODELS");
}
