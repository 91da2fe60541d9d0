// The page header, the Predict page with its input rows, answer card and compare list, and
// the path from a sample's Predict page to a saved prediction.
#include <gtest/gtest.h>

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QHorizontalBarSeries>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "Base/Failure.hpp"
#include "Harness.hpp"
#include "Predict/AnswerCard.hpp"
#include "Kit/Controls.hpp"
#include "Main/Header.hpp"
#include "Predict/PredictView.hpp"
#include "Predict/RowEditor.hpp"
#include "../Kit/ViewTest.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

// Forty rows with scores from 0 to 6. The first thirty have an outcome, 20 Yes and 10 No, and the
// last ten leave it blank.
Grid table() {
    std::vector<Row> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back({std::to_string(i), std::to_string(i % 7), i % 2 ? "Red" : "Blue", i < 30 ? (i % 3 ? "Yes" : "No") : ""});
    return smallTable(rows);
}

// Counts the requests that score exactly one row, as happens for the row being edited; larger
// batches are left out. The log keeps growing during a test, so callers compare with a count taken
// earlier.
std::size_t scoringsOfOneRow(const ScriptedWorker& worker) {
    std::size_t count = 0;
    for (const auto& request : worker.log())
        if (request.kind == ScriptedWorker::Request::score && request.rows.size() == 1) ++count;
    return count;
}

// Hides lorvane::Page inside this namespace, so tests that mean the enum have to write it with its
// namespace. The harness is declared before the bridge because the bridge is built from its
// workspace.
struct Page : ::testing::Test {
    Page() { viewApplication(); }
    Harness h{true};
    Bridge bridge{*h.ws};

    void open(Grid grid, Project project) {
        h.ws->activate(std::move(grid), std::move(project));
        run();
    }
    // Lets the workspace's timers and the worker finish, then the views update.
    void run(int milliseconds = 1000) {
        // Queued work goes first, so that timers it starts fall within the advance. The second
        // call then delivers the results to the views.
        processQueued();
        h.advance(milliseconds);
        processQueued();
    }
};

TEST_F(Page, HeaderFollowsTheProjectAndTheReport) {
    Grid grid = table();
    Project project = projectFor(grid);
    project.table = "Offers";
    // Has to be in place before activate(), which leads to the first training.
    h.fakes.worker.train = [](const Grid&, const lorvane::Setup&, bool, bool) {
        ScriptedWorker::Model model;
        model.report = ScriptedWorker::reportNamed("Trees", false);
        model.report.tested = 60;
        model.report.method = "Random";
        model.score = ScriptedWorker::firstCell;
        return model;
    };
    // Activates directly instead of through open(), which would run the training to its end before
    // the header could be seen without a report.
    h.ws->activate(grid, project);
    Header header(bridge);
    processQueued();
    EXPECT_EQ(header.title()->text(), "Predict Outcome");
    EXPECT_EQ(header.title()->toolTip(), "Outcome");
    EXPECT_EQ(header.subtitle()->text(), QString::fromUtf8("40 records  \u00b7  2 inputs  \u00b7  Offers"));
    EXPECT_TRUE(header.badge()->isHidden());  // no report while training
    run();
    EXPECT_FALSE(header.badge()->isHidden());
    EXPECT_EQ(header.badge()->text(), "Small sample");
    EXPECT_FALSE(header.badge()->reliable());
    EXPECT_EQ(header.badge()->toolTip(), "Random validation using 60 held-out rows. Summary");
    header.configure()->click();
    EXPECT_EQ(h.ws->panel(), Panel::setup);
    // Ticking an input changes the count at once.
    h.ws->editProject([](Project& p) { p.setup.inputs.erase(2); });
    processQueued();
    EXPECT_EQ(header.subtitle()->text(), QString::fromUtf8("40 records  \u00b7  1 inputs  \u00b7  Offers"));
}

TEST_F(Page, TypingRescoresOnceAndKeepsFocusAndCursor) {
    open(table(), projectFor(table()));
    PredictView view(bridge);
    view.resize(900, 700);
    view.show();
    // A widget has keyboard focus only in the active window, so hasFocus() below depends on this.
    QApplication::setActiveWindow(&view);
    processQueued();
    RowEditor* score = view.editor(1);
    ASSERT_TRUE(score);
    auto* field = qobject_cast<QLineEdit*>(score->value());
    ASSERT_TRUE(field);
    ASSERT_NE(view.answerCard(), nullptr);
    EXPECT_FALSE(view.answerCard()->isHidden());

    field->setFocus();
    // Selecting the old text makes the first key replace it, which leaves exactly 4.5 in the
    // field.
    field->selectAll();
    // Opening the project has already scored the row, so the count does not start from zero.
    const std::size_t before = scoringsOfOneRow(h.fakes.worker);
    QTest::keyClicks(field, "4.5");
    // The cell is written while typing, before any queued call runs. The scoring waits, so three
    // keys lead to one request.
    EXPECT_EQ(h.ws->project().scenario[1], "4.5");
    processQueued();
    EXPECT_FALSE(h.ws->prediction());
    EXPECT_FALSE(view.calculating()->isHidden());
    run(200);
    EXPECT_EQ(scoringsOfOneRow(h.fakes.worker), before + 1);
    ASSERT_TRUE(h.ws->prediction());
    EXPECT_FALSE(view.answerCard()->isHidden());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), "4.5");
    EXPECT_EQ(field->cursorPosition(), 3);
    EXPECT_EQ(view.editor(1), score);  // the same line, not a new one
}

TEST_F(Page, RowsControlsAndTheirWrites) {
    Grid grid = table();
    Project project = projectFor(grid);
    open(grid, project);
    PredictView view(bridge);
    processQueued();
    // ID (record ID) and Outcome (target) get no line.
    ASSERT_EQ(view.editors().size(), 2u);
    EXPECT_EQ(view.editors()[0]->column(), 1);
    EXPECT_EQ(view.editors()[1]->column(), 2);

    auto* kind = qobject_cast<QComboBox*>(view.editor(2)->value());
    ASSERT_TRUE(kind);
    ASSERT_EQ(kind->count(), 3);
    EXPECT_EQ(kind->itemText(0), "Missing");
    h.ws->setExcluded(7);
    // Emits the signal by hand because Qt sends activated for a user's choice and not for an index
    // set in code. Item 0 is the blank one, so the cell becomes empty, and the edit also clears
    // the exclusion set just before.
    kind->activated(0);
    EXPECT_EQ(h.ws->project().scenario[2], "");
    EXPECT_FALSE(h.ws->excluded());

    // A value typed elsewhere, outside the choices, is an item of its own.
    h.ws->editProject([](Project& p) { p.scenario[2] = "Green"; });
    processQueued();
    ASSERT_EQ(kind->count(), 4);
    EXPECT_EQ(kind->currentText(), "Green");

    // Unticking an input trains again; with no input left the failure stands in the answer area.
    h.fakes.worker.train = [](const Grid&, const lorvane::Setup& setup, bool, bool) -> ScriptedWorker::Model {
        if (setup.features().empty()) throw Failure("Select inputs to begin.");
        ScriptedWorker::Model model;
        model.report = ScriptedWorker::reportNamed("Trees", false);
        model.score = ScriptedWorker::firstCell;
        return model;
    };
    view.editor(1)->input()->click();
    EXPECT_FALSE(h.ws->project().setup.inputs.contains(1));
    processQueued();
    EXPECT_FALSE(view.editor(1)->exploreButton()->isEnabled());  // no report while training
    // The column is no longer an input and no formula uses it, so its value cannot be edited
    // either.
    EXPECT_FALSE(view.editor(1)->value()->isEnabled());
    view.editor(2)->input()->click();
    run();
    // The view is never shown in this test, so isVisible() would be false for everything in it;
    // isVisibleTo asks whether the card would appear if the view did.
    EXPECT_TRUE(view.noteCard()->isVisibleTo(&view));
    EXPECT_EQ(view.note()->text(), "Select inputs to begin.");
}

TEST_F(Page, CompareKeepsFourCasesAndLoadsOne) {
    open(table(), projectFor(table()));
    PredictView view(bridge);
    processQueued();
    ASSERT_TRUE(h.ws->prediction());
    std::vector<Answer> pins;
    // Pins five cases that differ in score and value. The last one also gets a calculated amount,
    // to show the extra Net text.
    for (int i = 0; i < 5; ++i) {
        Answer answer = *h.ws->prediction();
        answer.row[1] = std::to_string(i);
        answer.value = 0.1 * i;
        if (i == 4) answer.calculated = 12.5;
        h.ws->compare(answer);
        pins.push_back(answer);
    }
    processQueued();
    EXPECT_TRUE(view.compareCard()->isVisibleTo(&view));
    // The list holds four, so the oldest case, with value 0, has gone. Case 1 is now i = 1 with
    // 0.10 and Case 4 is i = 4 with 0.40.
    ASSERT_EQ(view.cases().size(), 4u);
    EXPECT_EQ(view.cases()[0]->text().toStdString(), "Case 1 0.10 score for Yes");
    EXPECT_EQ(view.cases()[3]->text().toStdString(), "Case 4 0.40 score for Yes Net 12.5");
    // The difference lines compare with the row being edited: Score differs, nothing else.
    EXPECT_EQ(view.differences()[0]->text(), "Score 1");

    // Index 2 is Case 3, which was pinned with i = 3 because the first pin has dropped out.
    view.cases()[2]->click();
    EXPECT_EQ(h.ws->project().scenario, pins[3].row);
    processQueued();
    EXPECT_EQ(h.ws->comparisons().size(), 4u);
    EXPECT_TRUE(view.differences()[2]->isHidden());  // the loaded case equals the row

    view.clearButton()->click();
    processQueued();
    EXPECT_TRUE(view.compareCard()->isHidden());
}

TEST_F(Page, AnswerCardActions) {
    open(table(), projectFor(table()));
    PredictView view(bridge);
    processQueued();
    AnswerCard* card = view.answerCard();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->headline()->text(), "MODEL SCORE");
    EXPECT_FALSE(card->uncalibrated()->isHidden());
    EXPECT_FALSE(card->warning()->isHidden());  // the scripted report is not reliable
    // isHidden() sees only the label's own state; the second half also accepts a hidden parent
    // between the label and the card.
    EXPECT_TRUE(card->estimate()->isHidden() || !card->estimate()->isVisibleTo(card));

    EXPECT_EQ(card->watchButton()->text(), "Watch");
    EXPECT_EQ(card->watchButton()->property("symbol").toString(), "star");
    // The button is a toggle: the first click adds the record to the watched ones and the second
    // takes it away, with text and symbol following.
    card->watchButton()->click();
    processQueued();
    EXPECT_EQ(card->watchButton()->text(), "Watched");
    EXPECT_EQ(card->watchButton()->property("symbol").toString(), "star.fill");
    card->watchButton()->click();
    processQueued();
    EXPECT_EQ(card->watchButton()->text(), "Watch");

    EXPECT_FALSE(card->validation()->isVisibleTo(card));
    card->validationToggle()->click();
    EXPECT_TRUE(card->validation()->isVisibleTo(card));

    EXPECT_TRUE(card->saveButton()->isEnabled());
    card->saveButton()->click();
    processQueued();
    ASSERT_EQ(h.ws->project().history.size(), 1u);
    EXPECT_TRUE(card->savedCaption()->isVisibleTo(card));
    EXPECT_EQ(card->savedCaption()->text(), "Saved prediction in History.");

    // Find similar keeps the record picker's exclusion on the Predict page.
    h.ws->setExcluded(3);
    card->similarButton()->click();
    EXPECT_EQ(h.ws->page(), lorvane::Page::similar);
    // Unlike an edit of a cell, which clears the exclusion, moving to the Similar page from here
    // leaves it as it was.
    EXPECT_EQ(h.ws->excluded(), 3);
}

TEST_F(Page, PreliminaryAnswersCannotBeSaved) {
    h.fakes.worker.train = [](const Grid&, const lorvane::Setup&, bool, bool) {
        ScriptedWorker::Model model;
        // The second argument makes the report preliminary, and that blocks saving alone: the
        // other three actions stay available.
        model.report = ScriptedWorker::reportNamed("Quick", true);
        model.score = ScriptedWorker::firstCell;
        return model;
    };
    open(table(), projectFor(table()));
    PredictView view(bridge);
    processQueued();
    ASSERT_TRUE(view.answerCard());
    EXPECT_FALSE(view.answerCard()->saveButton()->isEnabled());
    EXPECT_TRUE(view.answerCard()->watchButton()->isEnabled());
    EXPECT_TRUE(view.answerCard()->compareButton()->isEnabled());
    EXPECT_TRUE(view.answerCard()->similarButton()->isEnabled());
}

TEST_F(Page, ExploreChartAndInputEffects) {
    open(table(), projectFor(table()));
    PredictView view(bridge);
    processQueued();
    EXPECT_TRUE(view.exploreCard()->isHidden());
    view.editor(1)->exploreButton()->click();  // Score, a number column from 0 to 6
    run(200);
    ASSERT_FALSE(view.exploreCard()->isHidden());
    EXPECT_EQ(view.exploreTitle()->text(), "Explore Score");
    // A reference to the workspace's own list, so it is read before the edit at the end of the
    // test drops the explored answers.
    const std::vector<Answer>& explored = h.ws->explore();
    ASSERT_EQ(explored.size(), 9u);
    // value(0) gives null for an empty list, and the cast passes null on, so a chart without a
    // series fails at the assertion instead of crashing.
    auto* series = qobject_cast<QHorizontalBarSeries*>(view.chart()->chart()->series().value(0));
    ASSERT_TRUE(series);
    ASSERT_EQ(series->barSets().size(), 1);
    EXPECT_EQ(series->barSets()[0]->count(), 9);
    EXPECT_EQ(series->barSets()[0]->label(), "Estimate");
    // The first value tried is the top bar; its category is the cell that was tried.
    auto* axis = qobject_cast<QBarCategoryAxis*>(view.chart()->chart()->axes(Qt::Vertical).value(0));
    ASSERT_TRUE(axis);
    // Qt draws the first category of a vertical axis at the bottom, so the categories stand in the
    // reverse order of the values tried.
    EXPECT_EQ(axis->categories().last().toStdString(), explored.front().row[1]);
    EXPECT_EQ(axis->categories().first().toStdString(), explored.back().row[1]);
    EXPECT_TRUE(view.chart()->accessibleName().startsWith("Explore Score:"));

    AnswerCard* card = view.answerCard();
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->effectsTitle()->isHidden());
    card->effectsButton()->click();
    run(200);
    ASSERT_FALSE(h.ws->influences().empty());
    EXPECT_FALSE(card->effectsTitle()->isHidden());
    ASSERT_EQ(card->effectLines().size(), h.ws->influences().size());
    EXPECT_EQ(card->effectLines()[0]->text().toStdString(), h.ws->influences()[0]);

    // Editing a cell drops the chart and the effect lines.
    QTest::keyClicks(qobject_cast<QLineEdit*>(view.editor(1)->value()), "1");
    run(200);
    EXPECT_TRUE(view.exploreCard()->isHidden());
    EXPECT_TRUE(view.answerCard()->effectLines().empty());
}

// From each sample's Predict page to a saved prediction in its history.
TEST_F(Page, SamplesFromPredictToSavedPrediction) {
    for (const char* sample : {"Sneakers", "Customers"}) {
        h.ws->demo(sample);
        run(2000);
        ASSERT_FALSE(h.ws->grid().empty()) << sample;
        h.ws->setPage(lorvane::Page::predict);
        // Created inside the loop, after the sample has loaded, so each sample gets a view of its
        // own.
        PredictView view(bridge);
        processQueued();
        // Without at least one editor the loop on the next line would check nothing.
        EXPECT_FALSE(view.editors().empty()) << sample;
        for (RowEditor* editor : view.editors()) EXPECT_NE(editor->column(), h.ws->project().setup.target);
        ASSERT_TRUE(view.answerCard()) << sample;
        const std::size_t saved = h.ws->project().history.size();
        // A disabled button ignores click(), so the longer count below also proves that the answer
        // was no longer preliminary at this point.
        view.answerCard()->saveButton()->click();
        ASSERT_EQ(h.ws->project().history.size(), saved + 1) << sample;
        // New snapshots go to the front of the history. The result is stored as the text shown on
        // the card, not as a number.
        const Snapshot& snapshot = h.ws->project().history.front();
        EXPECT_EQ(snapshot.row, h.ws->project().scenario) << sample;
        EXPECT_EQ(snapshot.result, view.answerCard()->value()->text().toStdString()) << sample;
    }
}

TEST_F(Page, LongColumnNamesShowWholeWhenThePageHasRoomAndTheFieldsLineUp) {
    const QString longName = QStringLiteral("Kind of product as the buyer describes it");
    // Builds the table again under its own header, because the long name has to be the column's
    // real name for the label and the tooltip to use it.
    std::vector<std::vector<std::string>> all{{"ID", "Score", longName.toStdString(), "Outcome"}};
    for (const auto& row : table().rows()) all.push_back(row);
    const Grid grid = Grid::make(all);
    open(grid, projectFor(grid));
    PredictView view(bridge);
    view.resize(900, 700);
    // A widget that is not shown yet gets its resize event only when it is, and the label widths
    // depend on the size.
    view.show();
    run();
    ASSERT_GE(view.editors().size(), 2u);
    auto nameOf = [&](int column) { return view.editor(column)->name(); };
    ASSERT_NE(view.editor(2), nullptr);
    // A sixth of the page width, here 150 pixels, which is too narrow for the name; the tooltip
    // still carries all of it.
    EXPECT_EQ(nameOf(2)->width(), 900 / 6);
    EXPECT_NE(nameOf(2)->text(), longName) << "cut on a narrow page";
    EXPECT_EQ(nameOf(2)->toolTip(), longName);

    view.resize(1900, 1100);
    run();
    EXPECT_EQ(nameOf(2)->text(), longName) << "whole on a wide page";
    // Short names take the width of the long one too, so that the fields beside them start at the
    // same place.
    for (RowEditor* editor : view.editors()) {
        EXPECT_EQ(editor->name()->width(), nameOf(2)->width()) << "one width for every line";
        EXPECT_GE(editor->name()->width(), RowEditor::nameWidth);
    }
}

}  // namespace
