// The History page and its editor over a workspace with saved predictions: counts, the
// completed-actions box, Try again, delete, clear with confirmation, and the editor's fields,
// Escape and Return.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "../Kit/ViewTest.hpp"
#include "Browse/HistoryView.hpp"
#include "Browse/HistoryEditor.hpp"
#include "Harness.hpp"
#include "Kit/Unavailable.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

// 30 rows, of which the last six, R24 to R29, have a blank outcome and are open for prediction.
// Among the others every third row is "No".
Grid table() {
    std::vector<Row> rows;
    for (int i = 0; i < 30; ++i)
        rows.push_back({"R" + std::to_string(i), std::to_string(i % 7), i % 2 ? "Red" : "Blue", i < 24 ? (i % 3 ? "Yes" : "No") : ""});
    return smallTable(rows);
}

// Starts each test on the History page with a trained and ranked workspace. The long advance lets
// that work finish, so that ranked() has answers for saveSome to take; the queue is then emptied
// so that views start from a settled state.
struct History : ::testing::Test {
    History() {
        viewApplication();
        Project project = projectFor(table());
        project.page = lorvane::Page::history;
        h.ws->activate(table(), project);
        h.advance(2000);
        processQueued();
    }
    Harness h;  // with a library, so that saves are written
    // Declared after h because it is built on h.ws, and so it is also destroyed before it.
    Bridge bridge{*h.ws};

    // Saves the first `count` candidates as predictions.
    void saveSome(std::size_t count) {
        // The range is taken without a check, so count must not exceed the number of ranked
        // answers.
        std::vector<Answer> answers(h.ws->ranked().begin(), h.ws->ranked().begin() + static_cast<long>(count));
        h.ws->record(answers);
        // Writes come with a delay. Advancing here lets this one finish, so that it is not counted
        // among the writes a test measures afterwards.
        h.advance(400);
        processQueued();
    }
    // Counts finished writes since the harness was made. Setup may write as well, so tests compare
    // with a value read just before the step.
    int written() const { return h.fakes.writer.finished; }
};

TEST_F(History, EmptyHistoryStillAsksBeforeClearing) {
    HistoryView view(bridge);
    processQueued();
    EXPECT_EQ(view.counts()->text().toStdString(), "0 saved \u00b7 0 observed \u00b7 0 acted \u00b7 0 passed");
    EXPECT_TRUE(view.completedBox()->isHidden());
    EXPECT_FALSE(view.empty()->isHidden());
    EXPECT_EQ(view.empty()->title()->text(), "No saved predictions");
    EXPECT_EQ(view.empty()->description()->text(), "Use Save in Rank or Predict to review outcomes later.");
    EXPECT_TRUE(view.clearButton()->isEnabled());
    view.clearButton()->click();
    ASSERT_TRUE(view.confirmation());
    EXPECT_EQ(view.confirmation()->text(), "Clear all saved predictions in this project?");
    const int before = written();
    // This button is found by its text; the Cancel button in the other clear test is a standard
    // one and can be asked for by its role.
    for (QAbstractButton* button : view.confirmation()->buttons())
        if (button->text() == "Clear history") button->click();
    processQueued();
    h.advance(400);
    // Confirming writes the project once even though there was nothing to remove.
    EXPECT_EQ(written(), before + 1);
    EXPECT_TRUE(h.ws->project().history.empty());
}

TEST_F(History, RowsCountsAndTheirActions) {
    saveSome(3);
    HistoryView view(bridge);
    processQueued();
    EXPECT_EQ(view.counts()->text().toStdString(), "3 saved \u00b7 0 observed \u00b7 0 acted \u00b7 0 passed");
    ASSERT_EQ(view.lines().size(), 3u);
    // A copy, since the entries move when one is deleted below. The title is made of the ID and
    // the Colour cell.
    const Snapshot first = h.ws->project().history[0];
    EXPECT_EQ(view.lines()[0].title->text().toStdString(), first.row[0] + " \u00b7 " + first.row[2]);
    EXPECT_TRUE(view.lines()[0].saved->text().endsWith(QString::fromUtf8(" \u00b7 Full")));
    EXPECT_EQ(view.lines()[0].result->text().toStdString(), first.result);
    EXPECT_EQ(view.lines()[0].actual->text(), "Pending");
    EXPECT_EQ(view.lines()[0].review->text(), "Review");

    // Delete removes that entry only, at once.
    const Uuid middle = h.ws->project().history[1].id;
    view.lines()[1].remove->click();
    ASSERT_EQ(h.ws->project().history.size(), 2u);
    EXPECT_NE(h.ws->project().history[0].id, middle);
    EXPECT_NE(h.ws->project().history[1].id, middle);
    // The project has changed at the click, but the view rebuilds its lines in a queued update, so
    // the lines are counted only after this.
    processQueued();
    EXPECT_EQ(view.lines().size(), 2u);

    // Try again puts the saved row on the Predict page with no source row.
    h.ws->setExcluded(4);
    view.lines()[1].retry->click();
    EXPECT_EQ(h.ws->page(), lorvane::Page::predict);
    EXPECT_EQ(h.ws->project().scenario, h.ws->project().history[1].row);
    EXPECT_FALSE(h.ws->excluded());
}

TEST_F(History, CancelledClearKeepsTheHistory) {
    saveSome(2);
    HistoryView view(bridge);
    processQueued();
    view.clearButton()->click();
    ASSERT_TRUE(view.confirmation());
    // Cancel has to leave the entries alone, and the dialog pointer reads null once the queue has
    // run.
    view.confirmation()->button(QMessageBox::Cancel)->click();
    processQueued();
    EXPECT_EQ(h.ws->project().history.size(), 2u);
    EXPECT_FALSE(view.confirmation());
}

TEST_F(History, EditorFieldsAndAnUntouchedSave) {
    saveSome(1);
    h.ws->editProject([](Project& p) {
        p.history[0].comparison = "Hits \u00b7 Model 12   /   Top score 9";
        p.history[0].margin = 4.25;
    });
    // Copied after the edit above, so that the comparison after saving covers the comparison text
    // and the margin too.
    const Snapshot saved = h.ws->project().history[0];
    HistoryEditor editor(bridge, saved);
    EXPECT_EQ(editor.resultText()->text().toStdString(), "Outcome \u00b7 " + saved.result);
    EXPECT_TRUE(editor.goal()->isHidden());
    EXPECT_EQ(editor.workload()->text(), "All records");
    EXPECT_EQ(editor.comparison()->text().toStdString(), "Hits \u00b7 Model 12   /   Top score 9");
    EXPECT_EQ(editor.margin()->text(), "Original calculation  4.25");
    // The picker shows "Pending" for an action that is absent. The save below must not turn that
    // display into a stored value.
    EXPECT_EQ(editor.decision()->currentText(), "Pending");
    EXPECT_TRUE(editor.cost()->text().isEmpty());
    EXPECT_TRUE(editor.outcome()->text().isEmpty());

    const int before = written();
    editor.show();
    QTest::keyClick(&editor, Qt::Key_Return);  // Return is Save
    EXPECT_EQ(editor.QDialog::result(), QDialog::Accepted);
    EXPECT_EQ(h.ws->project().history[0], saved);
    EXPECT_FALSE(h.ws->project().history[0].action);  // absent, not "Pending"
    h.advance(400);
    // Saving without a change still writes the project once, in contrast to saving an entry that
    // is gone.
    EXPECT_EQ(written(), before + 1);
}

TEST_F(History, EditorWritesWhatWasTouchedAndEscapeDropsIt) {
    saveSome(1);
    const Snapshot saved = h.ws->project().history[0];
    {
        HistoryEditor editor(bridge, saved);
        editor.show();
        // QComboBox emits activated only when the user picks an item, so the test sends the signal
        // itself. Setting the index alone would not count as a choice.
        editor.decision()->activated(1);  // "Acted"
        QTest::keyClicks(editor.outcome(), "Yes");
        QTest::keyClick(&editor, Qt::Key_Escape);
        EXPECT_EQ(editor.QDialog::result(), QDialog::Rejected);
        EXPECT_FALSE(editor.isVisible());
    }
    EXPECT_EQ(h.ws->project().history[0], saved);

    HistoryEditor editor(bridge, saved);
    editor.decision()->setCurrentIndex(1);
    editor.decision()->activated(1);
    // The comma is read as a thousands separator, which gives 1250.5. After the "x" the text no
    // longer reads as a number and the last good value is kept.
    QTest::keyClicks(editor.cost(), "1,250.5");
    QTest::keyClicks(editor.cost(), "x");  // no longer a number: the cost stays as it was
    QTest::keyClicks(editor.outcome(), "  ");  // spaces are an outcome
    editor.saveButton()->click();
    const Snapshot& stored = h.ws->project().history[0];
    EXPECT_EQ(stored.action, "Acted");
    EXPECT_EQ(stored.actualCost, 1250.5);
    EXPECT_EQ(stored.actual, "  ");
    EXPECT_EQ(stored.row, saved.row);

    // The History page counts it at once; as a completed action of the current setup too.
    HistoryView view(bridge);
    processQueued();
    // The outcome of two spaces counts as observed, since it is present.
    EXPECT_EQ(view.counts()->text().toStdString(), "1 saved \u00b7 1 observed \u00b7 1 acted \u00b7 0 passed");
    EXPECT_FALSE(view.completedBox()->isHidden());
    ASSERT_FALSE(view.completedTexts().empty());
    EXPECT_EQ(view.completedTexts()[0].toStdString(), "Current setup \u00b7 1 completed actions");
    EXPECT_EQ(view.lines()[0].review->text(), "Acted");
    // "Actual" and two spaces, followed by the outcome, which is itself two spaces: four in a row.
    EXPECT_EQ(view.lines()[0].actual->text(), "Actual    ");

    // Clearing the outcome removes it.
    HistoryEditor again(bridge, h.ws->project().history[0]);
    // The field shows the stored number again, so the comma that was typed is gone.
    EXPECT_EQ(again.cost()->text(), "1250.5");
    again.outcome()->selectAll();
    QTest::keyClick(again.outcome(), Qt::Key_Backspace);
    again.saveButton()->click();
    // An emptied field is stored as no outcome. An empty string would still be counted as
    // observed.
    EXPECT_FALSE(h.ws->project().history[0].actual);
}

TEST_F(History, SavingAnEntryThatIsGoneWritesNothing) {
    saveSome(1);
    const Snapshot saved = h.ws->project().history[0];
    HistoryEditor editor(bridge, saved);
    // The editor holds a change, so the save has something to write and only the missing entry can
    // stop it.
    editor.decision()->activated(2);
    h.ws->editProject([](Project& p) { p.history.clear(); });
    // Lets the write caused by clearing the history finish first; otherwise it would be taken for
    // one made by the editor.
    h.advance(400);
    const int before = written();
    editor.saveButton()->click();
    EXPECT_TRUE(h.ws->project().history.empty());
    h.advance(400);
    EXPECT_EQ(written(), before);
    EXPECT_EQ(editor.QDialog::result(), QDialog::Accepted);  // closed all the same
}

TEST_F(History, ReviewOpensTheEditorForThatEntry) {
    saveSome(2);
    HistoryView view(bridge);
    view.show();
    processQueued();
    // The second line is used, so that an editor that opened the first entry regardless would be
    // noticed.
    view.lines()[1].review->click();
    ASSERT_TRUE(view.editor());
    EXPECT_EQ(view.editor()->item().id, h.ws->project().history[1].id);
    view.editor()->cancelButton()->click();
    processQueued();
    EXPECT_FALSE(view.editor());
}

}  // namespace
