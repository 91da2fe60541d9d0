/*
 * Checks the rules behind the Rank and History pages as plain functions: reports, grids, setups
 * and snapshots go in, and the texts, flags and rows that come out are compared exactly. No window
 * or workspace takes part, and each test builds its own input, so no state passes from one test to
 * the next. Small builders supply that input. Several tests address the columns of openTable by
 * index, so its column order and its blank cells are part of what they expect.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Browse/BrowseRules.hpp"
#include "Project/Demo.hpp"

namespace lorvane {
namespace {

// A two-class report with "Yes" as the positive class. The three flags are what the notices, the
// score heading and the Save and Export rule depend on, so each test varies just those.
Report classReport(bool calibrated, bool reliable = true, bool preliminary = false) {
    Report r;
    r.engine = "Trees";
    r.classes = {"No", "Yes"};
    r.positive = "Yes";
    r.calibrated = calibrated;
    r.reliable = reliable;
    r.preliminary = preliminary;
    return r;
}

// Leaves the classes empty, which makes it the report of a number outcome: its score column is
// headed "PREDICTION" and its rows get no progress bar.
Report numberReport() {
    Report r;
    r.engine = "Trees";
    r.reliable = true;
    return r;
}

// 0 ID, 1 Start, 2 End, 3 Amount (target), 4 Kind.
Grid openTable() {
    // The blanks differ on purpose. Row b lacks both dates and the amount, c lacks the end and the
    // amount, d lacks the amount alone, and a and e are complete.
    return Grid::make({{"ID", "Start", "End", "Amount", "Kind"},
                       {"a", "2024-01-01", "2024-01-05", "10", "x"},
                       {"b", "", "", "", "y"},
                       {"c", "2024-01-03", "", "", "x"},
                       {"d", "2024-01-04", "2024-01-09", "", "y"},
                       {"e", "2024-01-04", "2024-01-09", "7", "x"}});
}

TEST(Rank, CountsSortOptionsAndImportTitles) {
    EXPECT_EQ(candidateCount(12, 200), "12 of 200 candidates");
    EXPECT_EQ(candidateCount(1200, 100000), "1200 of 100000 candidates");
    lorvane::Setup setup;
    EXPECT_EQ(sortOptions(setup), (std::vector<std::string>{"Prediction"}));
    EXPECT_EQ(missingOutcomeTitle(setup, "Amount"), "Rows missing Amount");
    setup.mode = Mode::goal;
    EXPECT_EQ(sortOptions(setup), (std::vector<std::string>{"Prediction", "Estimate", "Calculated"}));
    EXPECT_EQ(missingOutcomeTitle(setup, "Amount"), "Rows with blank start, event and target");
}

// The missing-outcome item ranks the open rows: a missing marker in the number outcome or the
// dates reads as blank.
TEST(Rank, MissingOutcomeRows) {
    std::vector<Row> rows = openTable().rows();
    // Grid::make takes the names as its first row, while rows() gives the data alone, so the names
    // go back in front before the grid is built again.
    rows.insert(rows.begin(), openTable().names());
    rows.push_back({"f", "NULL", "NA", "NA", "y"});
    rows.push_back({"g", "2024-01-04", "?", "?", "x"});
    const Grid grid = Grid::make(rows);
    lorvane::Setup setup;
    setup.target = 3;
    // Joins the ID cells, so that one comparison covers both which rows were collected and their
    // order.
    auto ids = [](const std::vector<Row>& rows) {
        std::string out;
        for (const Row& row : rows) out += row[0];
        return out;
    };
    // With the target alone to go by, b, c and d have a blank Amount, and "NA" in f and "?" in g
    // count as blank too.
    EXPECT_EQ(ids(openRows(grid, setup)), "bcdfg");
    setup.mode = Mode::goal;
    setup.start = 1;
    setup.end = 2;
    // Goal mode wants start, end and target all blank. c, d and g drop out because each has a
    // start date; f stays because "NULL" and "NA" read as blank.
    EXPECT_EQ(ids(openRows(grid, setup)), "bf");
    // Goal mode without a start or end column collects nothing.
    setup.start = -1;
    EXPECT_EQ(ids(openRows(grid, setup)), "");
    setup.target = -1;
    setup.mode = Mode::value;
    // Without a target there is no outcome that could be missing, so the result is empty rather
    // than every row.
    EXPECT_EQ(ids(openRows(grid, setup)), "");
}

// The first argument says that the list is empty. No report, an empty list or a preliminary report
// is each enough to switch the actions off.
TEST(Rank, SaveAndExportNeedAFinalReportAndAList) {
    EXPECT_FALSE(listActionsEnabled(false, std::nullopt));
    EXPECT_FALSE(listActionsEnabled(true, classReport(true)));
    EXPECT_FALSE(listActionsEnabled(false, classReport(true, true, true)));
    EXPECT_TRUE(listActionsEnabled(false, classReport(true)));
}

TEST(Rank, Notices) {
    lorvane::Setup setup;
    // The same call turns true once the plan has a minimum, so this line shows that the notice
    // depends on the minimum and not on the report.
    EXPECT_FALSE(rankNotices(true, true, false, setup, classReport(true)).estimateFilter);
    Decision plan = setup.plan();
    plan.minimum = 50;
    setup.decision = plan;
    EXPECT_TRUE(rankNotices(true, true, false, setup, classReport(true)).estimateFilter);
    EXPECT_FALSE(rankNotices(true, true, true, setup, classReport(true)).estimateFilter);  // nothing ranked
    EXPECT_FALSE(rankNotices(false, true, false, setup, classReport(true)).estimateFilter);  // Watched
    EXPECT_FALSE(rankNotices(true, false, false, setup, classReport(true)).estimateFilter);

    EXPECT_TRUE(rankNotices(true, false, false, setup, classReport(true, false)).reliability);
    // A preliminary report holds back the reliability notice even when it is marked unreliable.
    EXPECT_FALSE(rankNotices(true, false, false, setup, classReport(true, false, true)).reliability);
    EXPECT_TRUE(rankNotices(true, false, false, setup, classReport(false)).calibration);
    EXPECT_FALSE(rankNotices(true, false, false, setup, classReport(true)).calibration);
    // Calibration concerns class scores, so a number report raises no such notice.
    EXPECT_FALSE(rankNotices(true, false, false, setup, numberReport()).calibration);
    EXPECT_FALSE(rankNotices(true, false, false, setup, std::nullopt).reliability);
}

TEST(Rank, ColumnHeader) {
    const Demo::Sample sample = Demo::make("Sneakers");
    Answer amounts;
    // The amount columns need an answer that carries an amount; passing nullptr for it below
    // switches them off, and so does the last flag.
    amounts.estimated = 120;
    RankColumns columns = rankColumns(sample.project, "Sale price", classReport(true), &amounts, false);
    EXPECT_TRUE(columns.amounts);
    EXPECT_EQ(columns.target, "SALE PRICE");
    EXPECT_EQ(columns.calculated, "PROFIT");
    EXPECT_EQ(columns.score, "CHANCE");
    EXPECT_FALSE(rankColumns(sample.project, "Sale price", classReport(true), &amounts, true).amounts);
    Project edited = sample.project;
    // The heading "PROFIT" belongs to the sample's full set of terms. With one term removed the
    // rule falls back to the neutral "CALCULATED".
    edited.setup.terms.pop_back();
    EXPECT_EQ(rankColumns(edited, "Sale price", classReport(false), &amounts, false).calculated, "CALCULATED");
    EXPECT_EQ(rankColumns(edited, "x", classReport(false), nullptr, false).score, "SCORE");
    EXPECT_FALSE(rankColumns(edited, "x", classReport(false), nullptr, false).amounts);
    EXPECT_EQ(rankColumns(edited, "x", numberReport(), nullptr, false).score, "PREDICTION");
}

TEST(Rank, RowTexts) {
    const Grid grid = openTable();
    Project project;
    project.setup.target = 3;
    project.setup.key = 0;
    project.setup.inputs = {1, 4};
    // A row counts as watched when the whole row is equal to one in this list, so the cells repeat
    // those of the answer exactly.
    project.watch = {{"b", "", "", "", "y"}};
    Answer answer;
    answer.row = {"b", "", "", "", "y"};
    answer.value = 1.4;
    answer.label = "Yes";
    answer.unusual = {"Start", "Kind"};
    // Previous scores are looked up by the record's key cell, here "b" from column 0.
    const std::map<std::string, double> previous{{"b", 0.25}};

    RankRow row = rankRow(project, grid, answer, classReport(true), false, false, previous);
    // The key and the Kind cell form the title. The other input, Start, goes to the subtitle as
    // its name, a space and its cell, and that cell is blank here, hence the trailing space.
    EXPECT_EQ(row.title, "b \u00b7 y");
    EXPECT_EQ(row.subtitle, "Start ");
    EXPECT_EQ(row.unusual, "Start, Kind");
    EXPECT_TRUE(row.watched);
    EXPECT_EQ(row.score, "140% for Yes");
    EXPECT_EQ(row.progress, 1.0);  // clamped
    // A previous score exists for "b", yet it is left out here because this call is not for the
    // Watched page.
    EXPECT_FALSE(row.previous);

    // On the Watched page a record with a previous score shows it instead of the bar.
    row = rankRow(project, grid, answer, classReport(true), true, false, previous);
    EXPECT_EQ(row.previous, "Previous 0.25");
    EXPECT_FALSE(row.progress);

    answer.value = std::nan("");
    // A score that is not a number still gets a bar, drawn empty, so NaN never reaches the
    // progress value.
    EXPECT_EQ(rankRow(project, grid, answer, classReport(true), false, false, {}).progress, 0.0);
    // A number outcome has no bar; the amount columns show "—" for a missing calculation.
    answer.value = 3;
    answer.estimated = 120.5;
    row = rankRow(project, grid, answer, numberReport(), false, true, {});
    EXPECT_FALSE(row.progress);
    EXPECT_EQ(row.estimate, "120.5");
    EXPECT_EQ(row.calculated, "\u2014");
    // The answer still holds 120.5; it is the flag for the amount columns that decides whether an
    // estimate text is made.
    EXPECT_FALSE(rankRow(project, grid, answer, numberReport(), false, false, {}).estimate);
}

TEST(Rank, EmptyListAndRankedBy) {
    EXPECT_EQ(emptyList(false, "").title, "No matching candidates");
    EXPECT_EQ(emptyList(false, "").symbol, "tablecells");
    EXPECT_EQ(emptyList(false, "").description, "Import candidates, adjust the filter or check prediction progress.");
    // A status text replaces the general advice, while the title stays the same.
    EXPECT_EQ(emptyList(false, "Select inputs to begin.").description, "Select inputs to begin.");
    EXPECT_EQ(emptyList(true, "").title, "No watched predictions");
    EXPECT_EQ(emptyList(true, "").symbol, "star");
    EXPECT_EQ(emptyList(true, "").description, "Star a prediction to follow it here.");

    lorvane::Setup setup;
    EXPECT_EQ(rankedBy(classReport(true), setup), "Ranked by Trees \u00b7 All records");
    Decision plan;
    plan.capacity = 20;
    plan.period = IntervalUnit::week;
    setup.decision = plan;
    EXPECT_EQ(rankedBy(classReport(true), setup), "Ranked by Trees \u00b7 Top 20 \u00b7 week");
}

TEST(Rank, DismissOnlyTheRowTheUserSaw) {
    Project project;
    project.candidates = {{"a"}, {"b"}, {"c"}};
    Answer answer;
    // The id is the position among the candidates, so dismissal needs both a valid position and
    // the same cells there.
    answer.id = 1;
    answer.row = {"b"};
    EXPECT_TRUE(dismissible(project, answer));
    // After a refresh the position holds another record.
    project.candidates = {{"a"}, {"c"}};
    EXPECT_FALSE(dismissible(project, answer));
    // Positions past the end and below zero are refused before they could index the candidates.
    answer.id = 5;
    EXPECT_FALSE(dismissible(project, answer));
    answer.id = -1;
    EXPECT_FALSE(dismissible(project, answer));
}

// The id is not set here. DeleteAndReplaceById relies on each new Snapshot having an id of its
// own.
Snapshot snap(std::optional<std::string> actual, std::optional<std::string> action, std::optional<double> cost,
              double score, const lorvane::Setup& setup) {
    Snapshot s;
    s.actual = std::move(actual);
    s.action = std::move(action);
    s.actualCost = cost;
    s.score = score;
    s.setup = setup;
    return s;
}

TEST(History, CountsLine) {
    EXPECT_EQ(historyCounts({}), "0 saved \u00b7 0 observed \u00b7 0 acted \u00b7 0 passed");
    const lorvane::Setup setup;
    const std::vector<Snapshot> history{snap("Yes", "Acted", {}, 0, setup), snap({}, "Pending", {}, 0, setup),
                                        snap("", "Passed", {}, 0, setup), snap({}, "acted", {}, 0, setup),
                                        snap({}, {}, {}, 0, setup)};
    // An empty actual outcome is still an outcome, so "Yes" and "" make 2 observed. The action is
    // compared with its case, so "acted" is not counted as "Acted".
    EXPECT_EQ(historyCounts(history), "5 saved \u00b7 2 observed \u00b7 1 acted \u00b7 1 passed");
    EXPECT_EQ(actionLabel(history[1]), "Pending");
    // An absent action reads "Review", unlike one stored as "Pending".
    EXPECT_EQ(actionLabel(history[4]), "Review");
    EXPECT_EQ(actualLabel(history[0]), "Actual  Yes");
    EXPECT_EQ(actualLabel(history[4]), "Pending");
}

TEST(History, CompletedActionsUnderTheCurrentSetup) {
    const Grid grid = openTable();
    Project project;
    project.setup.target = 3;
    project.setup.mode = Mode::value;
    project.setup.cutoff = "2024-02-01";
    lorvane::Setup older = project.setup;
    older.cutoff = "2023-01-01";  // cutoffs aside, the same setup
    lorvane::Setup other = project.setup;
    other.inputs = {4};

    EXPECT_TRUE(completedTexts(project, grid).empty());
    project.history = {snap("$1,010", "Acted", 2.5, 1000, older), snap("abc", "Acted", {}, 5, project.setup),
                       snap("20", "Acted", 4, 10, project.setup), snap("99", "Acted", 1, 0, other),
                       snap("50", "Passed", 1, 0, project.setup)};
    // The entry with other inputs and the passed one are left out, which leaves three. The errors
    // are |1010 - 1000| and |20 - 10|, mean 10, since "abc" is no number; the costs are 2.5 + 4 =
    // 6.5 from two entries.
    EXPECT_EQ(completedTexts(project, grid),
              (std::vector<std::string>{"Current setup \u00b7 3 completed actions", "\u00b7 Mean error 10",
                                        "\u00b7 Costs 6.5 (2 logged)"}));

    // No outcome reads as a number: no error text; no cost: no cost text.
    project.history = {snap("abc", "Acted", {}, 5, project.setup)};
    EXPECT_EQ(completedTexts(project, grid), (std::vector<std::string>{"Current setup \u00b7 1 completed actions"}));

    // Goal mode counts the outcomes "Yes".
    project.setup.mode = Mode::goal;
    // The mode is changed before these snapshots copy the setup, otherwise they would belong to
    // another setup and not be counted.
    project.history = {snap("No", "Acted", {}, 0, project.setup), snap("No", "Acted", {}, 0, project.setup)};
    EXPECT_EQ(completedTexts(project, grid),
              (std::vector<std::string>{"Current setup \u00b7 2 completed actions", "\u00b7 0 reached goal"}));

    // A category outcome has no second text.
    project.setup.mode = Mode::category;
    project.history = {snap("x", "Acted", {}, 0, project.setup)};
    EXPECT_EQ(completedTexts(project, grid).size(), 1u);
}

TEST(History, DeleteAndReplaceById) {
    const lorvane::Setup setup;
    std::vector<Snapshot> history{snap({}, {}, {}, 1, setup), snap({}, {}, {}, 2, setup), snap({}, {}, {}, 3, setup)};
    // Returns a shortened copy and leaves history itself at three entries, which the replacement
    // below relies on.
    const std::vector<Snapshot> kept = withoutSnapshot(history, history[1].id);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].score, 1);
    EXPECT_EQ(kept[1].score, 3);

    Snapshot edited = history[2];
    edited.action = "Acted";
    EXPECT_TRUE(replaceSnapshot(history, edited));
    EXPECT_EQ(history[2], edited);
    Snapshot gone = snap({}, {}, {}, 9, setup);
    const std::vector<Snapshot> before = history;
    // An id that is not in the history changes nothing; in particular the entry is not appended.
    EXPECT_FALSE(replaceSnapshot(history, gone));
    EXPECT_EQ(history, before);
}

}  // namespace
}  // namespace lorvane
