/*
 * Tests the functions that turn a project, its grid and a model report into what the header and
 * the Predict page show: titles, badges, input rows, control states and answer texts. No widget is
 * created; each test fills in a setup or report by hand and compares the returned text or state.
 * Most use the made-up table of shopTable() and the report from report(), and two use the Sneakers
 * sample, whose column positions they rely on. Several tests change one setup step by step, so the
 * order of their lines matters.
 */
#include <gtest/gtest.h>

#include "Predict/PredictRules.hpp"
#include "Project/Demo.hpp"

namespace lorvane {
namespace {

// 0 ID, 1 Price (number), 2 Color (category), 3 Opened (date), 4 Notes (text), 5 Won (category).
Grid shopTable(int colours = 3) {
    std::vector<std::vector<std::string>> rows{{"ID", "Price", "Color", "Opened", "Notes", "Won", "Fixed"}};
    // Sixty rows are enough for 41 different colours to occur, which the picker limit test needs.
    // The last column holds one value throughout and stands for a constant input.
    for (int i = 0; i < 60; ++i)
        rows.push_back({"R" + std::to_string(i), std::to_string(10 + i), "c" + std::to_string(i % colours),
                        "2024-01-" + std::to_string(10 + i % 20), "a longer note number " + std::to_string(i),
                        i % 2 ? "Yes" : "No", "same"});
    Grid grid = Grid::make(rows);
    // Set by hand, so that another number of colours changes the choices of the column and not its
    // kind.
    grid.columns[2].kind = Kind::category;
    grid.columns[4].kind = Kind::text;
    return grid;
}

// Takes tested and reliable separately and derives neither from the other, so a caller has to pass
// a pair that fits. The summary keeps its odd spacing because the badge and the card are expected
// to repeat it unchanged.
Report report(int tested, bool reliable, bool preliminary) {
    Report r;
    r.method = "Chronological";
    r.summary = "Hits \u00b7 Model 12   /   Top score 9";
    r.tested = tested;
    r.train = 400;
    r.reliable = reliable;
    r.preliminary = preliminary;
    return r;
}

TEST(Header, TitleFollowsPageAndMode) {
    const Grid grid = shopTable();
    Project project;
    project.setup.target = 5;
    EXPECT_EQ(headerTitle(project, grid), "Predict Won");
    project.setup.target = 1;
    project.page = Page::rank;
    EXPECT_EQ(headerTitle(project, grid), "Predict Price");
    project.setup.mode = Mode::goal;
    project.setup.threshold = 25.5;
    project.setup.horizon = 60;
    project.setup.comparison = "\u2264";
    EXPECT_EQ(headerTitle(project, grid), "Goal \u2264 25.5 in 60 days");
    // The project is still in goal mode here, so these cases also show that the page decides the
    // title before the mode does.
    const std::pair<Page, const char*> others[] = {
        {Page::similar, "Similar records"}, {Page::watch, "Watched"}, {Page::history, "History"}};
    for (const auto& [page, title] : others) {
        project.page = page;
        EXPECT_EQ(headerTitle(project, grid), title);
    }
}

TEST(Header, SneakersPresetIsProfitUntilTheFormulaChanges) {
    const Demo::Sample sample = Demo::make("Sneakers");
    Project project = sample.project;
    project.page = Page::predict;
    // Compares the first word and its space only; the rest of the title comes from the sample's
    // own threshold and horizon.
    EXPECT_EQ(headerTitle(project, sample.table).substr(0, 7), "Profit ");
    EXPECT_EQ(formulaText(project.setup, sample.table), "Sale price - Cost - Expenses");
    // Another constant, another column, another term: the same project says "Goal".
    const std::vector<std::vector<Formula>> edits = {
        {{"-", 5, 0}, {"-", 6, 1}}, {{"-", 5, 0}, {"-", 4, 0}}, {{"-", 5, 0}, {"-", 6, 0}, {"+", -1, 2.5}}};
    for (const auto& terms : edits) {
        // Replaces the whole formula, so the edits do not add up. The last one stays in place
        // after the loop and gives the + 2.5 expected below; its column -1 stands for no column,
        // just the constant.
        project.setup.terms = terms;
        EXPECT_EQ(headerTitle(project, sample.table).substr(0, 5), "Goal ");
    }
    EXPECT_EQ(formulaText(project.setup, sample.table), "Sale price - Cost - Expenses + 2.5");
    // A Goal project on the Similar page is titled by the page; the formula stays the tooltip.
    project.page = Page::similar;
    EXPECT_EQ(headerTitle(project, sample.table), "Similar records");
}

TEST(Header, SubtitleCountsRecordsAndInputsAndNamesTheSource) {
    const Grid grid = shopTable();
    Project project;
    project.setup.target = 5;
    project.setup.inputs = {1, 2, 3};
    project.setup.key = 0;
    EXPECT_EQ(headerSubtitle(project, grid), "60 records  \u00b7  3 inputs");
    project.table = "Sheet 2";
    EXPECT_EQ(headerSubtitle(project, grid), "60 records  \u00b7  3 inputs  \u00b7  Sheet 2");
    // The table name is still set, yet the example's wording takes its place instead of being
    // appended.
    project.example = "Customers";
    EXPECT_EQ(headerSubtitle(project, grid), "60 records  \u00b7  3 inputs  \u00b7  Synthetic data");
    // Without terms the formula is just the name of the target column.
    EXPECT_EQ(formulaText(project.setup, grid), "Won");
}

TEST(Header, BadgeForPreliminaryOrSmallSamples) {
    EXPECT_FALSE(validationBadge(std::nullopt));
    EXPECT_FALSE(validationBadge(report(100, true, false)));
    const auto small = validationBadge(report(99, false, false));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->text, "Small sample");
    EXPECT_FALSE(small->reliable);
    EXPECT_EQ(small->tooltip,
              "Chronological validation using 99 held-out rows. Hits \u00b7 Model 12   /   Top score 9");
    // Preliminary has its own text even with 5000 held-out rows, and the reliable flag passes
    // through unchanged.
    const auto preliminary = validationBadge(report(5000, true, true));
    ASSERT_TRUE(preliminary);
    EXPECT_EQ(preliminary->text, "Preliminary");
    EXPECT_TRUE(preliminary->reliable);
}

TEST(PredictPage, InputRowsSkipBlockedColumnsButKeepTheReference) {
    // Written with its namespace because testing::Test declares a function named Setup, which the
    // bare name would find inside a test body.
    lorvane::Setup setup;
    setup.target = 5;
    setup.key = 0;
    setup.hidden = {4};
    // Of columns 0 to 6, the key 0, the hidden 4 and the target 5 fall away.
    EXPECT_EQ(inputRowColumns(setup, 7), (std::vector<int>{1, 2, 3, 6}));
    Decision plan = setup.plan();
    plan.reference = 4;
    setup.decision = plan;
    // The reference brings column 4 back although it is still hidden, and in column order rather
    // than at the end.
    EXPECT_EQ(inputRowColumns(setup, 7), (std::vector<int>{1, 2, 3, 4, 6}));
    // Only an outcome and an ID: no rows at all.
    lorvane::Setup bare;
    bare.target = 1;
    bare.key = 0;
    EXPECT_TRUE(inputRowColumns(bare, 2).empty());
}

TEST(PredictPage, DifferenceLineListsChangedModelInputsOnly) {
    const Grid grid = shopTable();
    lorvane::Setup setup;
    setup.target = 5;
    setup.inputs = {1, 2};
    const Row scenario{"R1", "10", "c1", "2024-01-10", "n", "", "same"};
    EXPECT_EQ(differenceLine(setup, grid, scenario, scenario), "");
    Row pinned = scenario;
    pinned[4] = "other note";  // not an input
    EXPECT_EQ(differenceLine(setup, grid, pinned, scenario), "");
    // The line shows the values of the pinned row, the third argument, not those of the row it is
    // compared with: 12 and not 10.
    pinned[1] = "12";
    pinned[2] = "c2";
    EXPECT_EQ(differenceLine(setup, grid, pinned, scenario), "Price 12 \u00b7 Color c2");
}

// With both flags true the card wins even over a note. With the first one false the text decides:
// a note if there is one, progress if it is empty. A false second flag lets the note replace the
// card.
TEST(PredictPage, AnswerAreaShowsCardThenNoteThenProgress) {
    EXPECT_EQ(answerArea(true, true, ""), AnswerArea::card);
    EXPECT_EQ(answerArea(true, true, "a note"), AnswerArea::card);
    EXPECT_EQ(answerArea(false, true, ""), AnswerArea::calculating);
    EXPECT_EQ(answerArea(false, true, "Select inputs to begin."), AnswerArea::note);
    EXPECT_EQ(answerArea(true, false, "Select inputs to begin."), AnswerArea::note);
}

TEST(RowEditor, ControlFollowsKindAndChoices) {
    const Grid grid = shopTable();
    lorvane::Setup setup;
    setup.target = 5;
    setup.inputs = {1, 2, 3, 4};
    EXPECT_EQ(rowEditorState(grid, setup, 1, "10", true).control, ValueControl::line);
    EXPECT_EQ(rowEditorState(grid, setup, 1, "10", true).placeholder, "Value");
    EXPECT_EQ(rowEditorState(grid, setup, 3, "", true).control, ValueControl::date);
    EXPECT_EQ(rowEditorState(grid, setup, 3, "", true).placeholder, "YYYY-MM-DD");
    EXPECT_EQ(rowEditorState(grid, setup, 4, "", true).control, ValueControl::lines);

    const RowEditorState picker = rowEditorState(grid, setup, 2, "", true);
    EXPECT_EQ(picker.control, ValueControl::picker);
    // The blank choice comes first and stores an empty string, so the empty cell passed in matches
    // it and adds no further item.
    EXPECT_EQ(picker.items, (std::vector<PickerItem>{{"Missing", ""}, {"c0", "c0"}, {"c1", "c1"}, {"c2", "c2"}}));
    // A cell outside the choices is kept as its own last item.
    EXPECT_EQ(rowEditorState(grid, setup, 2, "c9", true).items.back(), (PickerItem{"c9", "c9"}));
    // A cell that is among the choices is not added twice: the blank item and three colours make
    // four.
    EXPECT_EQ(rowEditorState(grid, setup, 2, "c1", true).items.size(), 4u);

    // 40 choices still pick, 41 are typed.
    EXPECT_EQ(rowEditorState(shopTable(40), setup, 2, "", true).control, ValueControl::picker);
    EXPECT_EQ(rowEditorState(shopTable(41), setup, 2, "", true).control, ValueControl::line);
}

TEST(RowEditor, EnablementFollowsInputsTermsAndReference) {
    const Grid grid = shopTable();
    lorvane::Setup setup;
    setup.target = 5;
    setup.key = 0;
    setup.inputs = {1, 6};
    // Column 3 is in the formula but not among the inputs, which separates the two reasons for an
    // editable value in the cases below.
    setup.terms = {{"-", 3, 0}};
    Decision plan = setup.plan();
    plan.reference = 4;
    setup.decision = plan;

    struct Case {
        int column;
        bool input, inputEnabled, valueEnabled, exploreEnabled;
    };
    const Case cases[] = {
        {1, true, true, true, true},     // a model input
        {2, false, true, false, false},  // unticked, unused
        {3, false, true, true, false},   // used by the formula only
        {4, false, false, true, false},  // the existing estimate: blocked, still edited
        {6, true, false, true, true},    // constant: the box is fixed, the value still edited
        {0, false, false, false, false}, // the record ID
    };
    for (const Case& c : cases) {
        const RowEditorState state = rowEditorState(grid, setup, c.column, "", true);
        EXPECT_EQ(state.input, c.input) << c.column;
        EXPECT_EQ(state.inputEnabled, c.inputEnabled) << c.column;
        EXPECT_EQ(state.valueEnabled, c.valueEnabled) << c.column;
        EXPECT_EQ(state.exploreEnabled, c.exploreEnabled) << c.column;
    }
    // Without a report nothing can be explored.
    EXPECT_FALSE(rowEditorState(grid, setup, 1, "", false).exploreEnabled);
}

TEST(RowEditor, SneakersGoalTermsAndStartDate) {
    const Demo::Sample sample = Demo::make("Sneakers");
    const lorvane::Setup& setup = sample.project.setup;
    const Row& row = sample.project.scenario;
    // Cost is a term of the goal formula: editable whatever its input box says.
    const RowEditorState cost = rowEditorState(sample.table, setup, 5, row[5], true);
    EXPECT_TRUE(cost.valueEnabled);
    // The purchase date starts the goal period and is not a model input: shown, not editable.
    ASSERT_EQ(setup.start, 7);
    const RowEditorState start = rowEditorState(sample.table, setup, 7, row[7], true);
    EXPECT_FALSE(start.input);
    EXPECT_FALSE(start.valueEnabled);
    EXPECT_FALSE(start.exploreEnabled);
    EXPECT_EQ(start.control, ValueControl::date);
    // The sale date ends the goal period: blocked, so it gets no row.
    const std::vector<int> rows = inputRowColumns(setup, sample.table.columnCount());
    EXPECT_EQ(std::count(rows.begin(), rows.end(), 8), 0);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), 7), 1);
}

TEST(AnswerCard, TextsPerKindOfReport) {
    Answer answer;
    answer.value = 0.62;
    answer.label = "Yes";
    Report classes = report(300, true, false);
    classes.classes = {"No", "Yes"};
    classes.positive = "Yes";

    // Calibration decides how the same 0.62 is worded: as a percentage when set, as a plain score
    // with a note when not.
    classes.calibrated = true;
    AnswerCardText text = answerCardText(answer, classes, "Won");
    EXPECT_EQ(text.headline, "ESTIMATED PROBABILITY");
    EXPECT_EQ(text.value, "62% for Yes");
    EXPECT_FALSE(text.uncalibratedNote);
    EXPECT_FALSE(text.reliabilityWarning);
    EXPECT_EQ(text.validation, "Chronological \u00b7 400 training \u00b7 300 held out\nHits \u00b7 Model 12   /   Top score 9");

    classes.calibrated = false;
    classes.reliable = false;
    text = answerCardText(answer, classes, "Won");
    EXPECT_EQ(text.headline, "MODEL SCORE");
    EXPECT_EQ(text.value, "0.62 score for Yes");
    EXPECT_TRUE(text.uncalibratedNote);
    EXPECT_TRUE(text.reliabilityWarning);

    // This report has no classes, so the card treats the value as a number, groups the thousands
    // and rounds 1234.567 to two decimals. The label left over from the class case does not
    // appear.
    Report numbers = report(300, true, false);
    answer.value = 1234.567;
    text = answerCardText(answer, numbers, "Price");
    EXPECT_EQ(text.headline, "PREDICTION");
    EXPECT_EQ(text.value, "1,234.57");
    EXPECT_FALSE(text.uncalibratedNote);
    EXPECT_FALSE(text.estimate);
    EXPECT_FALSE(text.calculated);
    EXPECT_FALSE(text.unusual);
    EXPECT_TRUE(text.saveEnabled);
}

// Reliable and preliminary are both set, which shows that they act apart: there is no reliability
// warning, yet saving is off. The estimated amount carries the name passed as the last argument.
TEST(AnswerCard, GoalAmountsWarningsAndPreliminary) {
    Report goal = report(300, true, true);
    goal.classes = {"No", "Yes"};
    goal.goal = true;
    goal.calibrated = true;
    Answer answer;
    answer.value = 0.4;
    answer.estimated = 130;
    answer.calculated = 42.5;
    answer.unusual = {"Size", "Color"};
    const AnswerCardText text = answerCardText(answer, goal, "Sale price");
    EXPECT_EQ(text.value, "40%");
    EXPECT_EQ(text.estimateTitle, "If the event occurs within the period");
    EXPECT_EQ(text.estimate, "Sale price   130");
    EXPECT_EQ(text.calculated, "After adjustments   42.5");
    EXPECT_EQ(text.unusual, "Check missing or unfamiliar values in Size, Color");
    EXPECT_FALSE(text.saveEnabled);
    EXPECT_FALSE(text.reliabilityWarning);
}

// Messages about saved predictions come back unchanged; the update count and the empty text give
// no caption at all.
TEST(AnswerCard, SavedCaption) {
    EXPECT_EQ(savedCaption("Saved prediction in History."), "Saved prediction in History.");
    EXPECT_EQ(savedCaption("Saved 3 predictions in History."), "Saved 3 predictions in History.");
    EXPECT_FALSE(savedCaption("2 new \u00b7 0 changed \u00b7 "));
    EXPECT_FALSE(savedCaption(""));
}

}  // namespace
}  // namespace lorvane
