/*
 * Checks the record search by itself and then the panel that runs it and hands the chosen row to
 * the workspace. The search returns table row numbers in table order, with or without workers, and
 * the panel's model shows just those rows. Typing updates the query at once, while the rows change
 * only after a background search has finished. A choice is a position in the shown list and must
 * be turned back into a table row before it becomes the scenario.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>

#include "../Kit/ModelContract.hpp"
#include "Base/Failure.hpp"
#include "Base/Workers.hpp"
#include "Panels/RecordPicker.hpp"
#include "Panels/RecordSearch.hpp"
#include "PanelTest.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

// The rows cover letters outside ASCII, a match inside a longer cell, and neighbouring cells that
// would match only if joined.
Grid people() {
    return Grid::make({
        {"Name", "City", "Note"},
        {"Ada", "Zürich", "a"},
        {"Ben", "ÉCOLE Lyon", "b"},
        {"Cy", "Oslo", "the xxABCyy case"},
        {"Di", "Basel", "ab"},
        {"Em", "\xE2\x84\xAA" "9", "c"},  // the Kelvin sign lower-cases to k
    });
}

std::vector<std::uint32_t> rowsOf(const RecordTable& table) { return table.shown(); }

}  // namespace

TEST(RecordSearch, FindsRowsWithACellContainingTheTextInAnyCase) {
    const Grid grid = people();
    struct Case {
        const char* query;
        std::vector<std::uint32_t> rows;
    };
    // For "a", rows 0, 2 and 3 match through "Ada", "xxABCyy" and "Basel". For "k9", the Kelvin
    // sign takes three bytes and its lower-case k one, so folding may change a cell's length.
    const Case cases[] = {
        {"", {0, 1, 2, 3, 4}},
        {"abc", {2}},          // lower-case letters in capitals, inside a longer cell
        {"ABC", {2}},
        {"zür", {0}},
        {"ZÜR", {0}},          // letters outside ASCII fold as well
        {"école", {1}},
        {"nothing", {}},
        {"ab", {2, 3}},
        {"elab", {}},          // never across two cells ("Basel", "ab")
        {"k9", {4}},
        {"a", {0, 2, 3}},
    };
    Workers workers(2);
    for (const Case& c : cases) {
        EXPECT_EQ(findRecords(grid, c.query), c.rows) << c.query;
        // The split search has to give the same rows as the plain one, even on a table this small.
        EXPECT_EQ(findRecords(grid, c.query, &workers), c.rows) << c.query;
    }
}

TEST(RecordSearch, ManyRowsSplitOverWorkersKeepTableOrder) {
    std::vector<std::vector<std::string>> rows{{"ID", "Word"}};
    std::vector<std::uint32_t> expected;
    // Matches are rows 3, 10, 17 and so on up to 9999. The header is not counted, so r is the row
    // number the search returns.
    for (int r = 0; r < 10000; ++r) {
        rows.push_back({std::to_string(r), r % 7 == 3 ? "Needle" : "hay"});
        if (r % 7 == 3) expected.push_back(static_cast<std::uint32_t>(r));
    }
    const Grid grid = Grid::make(rows);
    Workers workers(4);
    EXPECT_EQ(findRecords(grid, "NEEDLE", &workers), expected);
}

TEST(RecordSearch, StopsWhenCancelled) {
    const Grid grid = people();
    auto token = std::make_shared<CancelToken>();
    token->cancel();
    // The search takes no token as an argument; it finds the cancelled one through this scope and
    // throws instead of returning some of the rows.
    CancelScope scope(token);
    EXPECT_THROW(findRecords(grid, "a"), Cancelled);
}

namespace {

class RecordSheet : public ::testing::Test {
protected:
    PanelViews views;
    Workspace& app = views.app();
    std::unique_ptr<Panels> panels;
    RecordPicker* picker = nullptr;

    // Activates the table on the given page first, because that page decides where a chosen row
    // leads. The shell is kept in the fixture, as the picker is its content and goes with it.
    void open(Page page) {
        const Grid grid = people();
        Project project = Project::forTable("People", grid);
        project.setup.target = 2;
        project.setup.inputs = {0, 1};
        project.page = page;
        app.activate(grid, project);
        views.advance(1000);
        panels = views.open(Panel::source);
        picker = qobject_cast<RecordPicker*>(panels->content());
        ASSERT_NE(picker, nullptr);
        checkContract(picker->records());
    }
    // Runs the background search on the virtual pool and shows its result.
    void finish() {
        // Skips the wait after the last keystroke; settling then brings the result into the model.
        picker->searchNow();
        views.settle();
    }
};

}  // namespace

TEST_F(RecordSheet, ShowsEveryRowUnderTheColumnNames) {
    open(Page::predict);
    EXPECT_EQ(picker->searchField()->placeholderText(), "Find a record");
    EXPECT_TRUE(picker->searchField()->text().isEmpty());
    QTableView* table = picker->table();
    ASSERT_EQ(table->model()->columnCount(), 3);
    EXPECT_EQ(table->model()->headerData(1, Qt::Horizontal).toString(), "City");
    EXPECT_TRUE(table->model()->headerData(1, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(table->horizontalHeader()->sectionSize(2), 122);
    EXPECT_EQ(rowsOf(*picker->records()), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(table->model()->data(table->model()->index(1, 1)).toString(), "ÉCOLE Lyon");
    EXPECT_EQ(table->model()->data(table->model()->index(1, 1), Qt::AccessibleTextRole).toString(), "ÉCOLE Lyon");
}

TEST_F(RecordSheet, SearchesInTheBackgroundAndShowsTheNewestResult) {
    open(Page::predict);
    QTest::keyClicks(picker->searchField(), "abc");
    EXPECT_EQ(panels->state().query, "abc");
    EXPECT_TRUE(picker->searching()) << "waits for the pause after the last keystroke";
    // The old rows stay up while the search is pending.
    EXPECT_EQ(rowsOf(*picker->records()).size(), 5u);
    finish();
    EXPECT_FALSE(picker->searching());
    EXPECT_EQ(rowsOf(*picker->records()), (std::vector<std::uint32_t>{2}));

    // Two searches in flight: the older one's rows never show.
    typeInto(picker->searchField(), "o");
    // Starts a search for "o", which would show rows 1 and 2, and does not settle, so it is still
    // under way when the next text arrives.
    picker->searchNow();
    typeInto(picker->searchField(), "nothing");
    const int before = picker->shownSearches();
    finish();
    // One more result shown, not two: the search for "o" is dropped even though it was started.
    EXPECT_EQ(picker->shownSearches(), before + 1);
    EXPECT_TRUE(rowsOf(*picker->records()).empty()) << "only the header is left";
    EXPECT_EQ(picker->table()->model()->columnCount(), 3);

    typeInto(picker->searchField(), "");
    finish();
    EXPECT_EQ(rowsOf(*picker->records()).size(), 5u);
}

TEST_F(RecordSheet, AChosenRowBecomesThePredictRow) {
    open(Page::rank);
    // No sheet surrounds this shell, so the request to close is counted instead of a sheet
    // disappearing.
    QSignalSpy closed(panels.get(), &Panels::dismissRequested);
    typeInto(picker->searchField(), "basel");
    finish();
    ASSERT_EQ(picker->records()->rowCount(), 1);
    // Position 0 of the filtered list is table row 3, and it is the table row that the workspace
    // then excludes from the prediction's records.
    picker->choose(0);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(app.page(), Page::predict);
    EXPECT_EQ(app.project().scenario, (Row{"Di", "Basel", "ab"}));
    EXPECT_EQ(app.excluded(), 3);
}

TEST_F(RecordSheet, OnTheSimilarPageTheChosenRowStaysThere) {
    open(Page::similar);
    // Nothing is filtered here, so position 1 is also table row 1.
    picker->choose(1);
    EXPECT_EQ(app.page(), Page::similar);
    EXPECT_EQ(app.project().scenario, (Row{"Ben", "ÉCOLE Lyon", "b"}));
    EXPECT_EQ(app.excluded(), 1);
    EXPECT_TRUE(app.matching()) << "the Similar page searches for the chosen row";
}
