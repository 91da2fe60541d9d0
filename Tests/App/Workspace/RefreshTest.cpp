// Refreshing a project from its source, and rebuilding a summary from its origin project.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Numbers.hpp"
#include "Harness.hpp"
#include "Project/Transactions.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

constexpr std::int64_t monday = 19723;  // 2024-01-01

// Sales of three customers over four weeks.
std::vector<Row> sales(const char* amountName = "Amount") {
    // The first row holds the column names. amountName lets a test rename the third column and
    // leave the records alone.
    std::vector<Row> rows{{"Customer", "Date", amountName, "Order"}};
    int order = 1;
    for (int week = 0; week < 4; ++week)
        for (const char* customer : {"Ann", "Bob", "Cy"}) {
            // Cy buys nothing in weeks 1 and 3, so the list has ten orders: four each for Ann and
            // Bob, two for Cy.
            if (week % 2 && customer[0] == 'C') continue;
            // Orders fall on the third day of each week: 3, 10, 17 and 24 January, with amounts 5,
            // 15, 25 and 35.
            rows.push_back({customer, dayString(monday + 7 * week + 2), std::to_string(10 * week + 5), std::to_string(order++)});
        }
    return rows;
}

// The field numbers are column positions in sales(), so both must change together. The last date
// is 21 January, which leaves the orders of 24 January outside until a later date is given.
Recipe recipe(IntervalUnit unit) {
    Recipe r;
    r.entity = 0;
    r.date = 1;
    r.amount = 2;
    r.orderField = 3;
    r.unit = unit;
    r.lookback = 1;
    r.through = dayString(monday + 20);
    return r;
}

// The summary of an origin project's table, as the summary panel makes it.
struct Made {
    Grid table;
    Project project;
};
// Returns the summary table with a project that has what a refresh needs: the recipe to run again
// and the ID of the origin project to run it on.
Made summaryOf(const Project& origin, const Grid& table, IntervalUnit unit) {
    Recipe r = recipe(unit);
    Made made{r.make(table), {}};
    made.project = Project::forTable("Sales summary", made.table);
    made.project.recipe = r;
    made.project.originID = origin.id;
    // The column names go first, as in pasted text, so pasted has one row more than the table has
    // records.
    std::vector<Row> pasted{made.table.names()};
    for (const Row& row : made.table.rows()) pasted.push_back(row);
    made.project.pasted = pasted;
    return made;
}

// An origin project of pasted sales, saved, and a summary project made from it, open.
struct Summary : Harness {
    Project origin;

    // The origin is activated before the summary, and the clock advanced, so that it is in the
    // library by the time a refresh looks it up by its ID.
    explicit Summary(IntervalUnit unit, std::vector<Row> rows = sales()) {
        Grid table = Grid::make(rows);
        origin = Project::forTable("Sales", table);
        origin.pasted = rows;
        ws->activate(table, origin);
        advance(2000);
        open(unit, table);
    }

    void open(IntervalUnit unit, const Grid& table) {
        Made made = summaryOf(origin, table, unit);
        ws->activate(made.table, made.project);
        advance(2000);
    }
};

}  // namespace

TEST(Refresh, AWholeListSummaryIsRebuiltWithoutAsking) {
    Summary h(IntervalUnit::batch);
    const Uuid summary = h.ws->project().id;
    const std::size_t before = h.ws->grid().rowCount();
    // Holding the pool keeps the rebuild queued, so its priority can be checked before it runs.
    h.fakes.pool.automatic = false;
    h.ws->refresh();
    EXPECT_EQ(h.fakes.pool.priorities.back(), Priority::normal);
    h.fakes.pool.automatic = true;
    h.advance(2000);
    EXPECT_TRUE(h.fakes.dialogs.textAsked.empty());
    EXPECT_EQ(h.ws->project().id, summary);
    EXPECT_EQ(h.ws->grid().rowCount(), before);
    EXPECT_FALSE(h.ws->message());
}

TEST(Refresh, APeriodSummaryAsksForTheDate) {
    struct Case {
        const char* name;
        std::optional<std::string> answer;
        std::optional<std::string> message;
        std::string through;
    };
    const std::string old = dayString(monday + 20);
    // A cancelled dialog and an unreadable date both keep the old last date, but only the second
    // gives a message. The third date is a week after the old one.
    const Case cases[] = {
        {"cancelled", std::nullopt, std::nullopt, old},
        {"not a date", std::string("soon"), std::string("Use a valid date."), old},
        {"a new date", std::string("2024-01-28"), std::nullopt, "2024-01-28"},
    };
    for (const Case& c : cases) {
        Summary h(IntervalUnit::week);
        const std::size_t rows = h.ws->grid().rowCount();
        // The scripted answer has to be set before refresh(), which asks for the date.
        h.fakes.dialogs.textAnswer = c.answer;
        h.ws->refresh();
        h.advance(2000);
        ASSERT_EQ(h.fakes.dialogs.textAsked.size(), 1u) << c.name;
        const auto& asked = h.fakes.dialogs.textAsked[0];
        EXPECT_EQ(asked.title, "Refresh summary");
        EXPECT_EQ(asked.informative, "Last complete observation date (YYYY-MM-DD)");
        EXPECT_EQ(asked.text, old);
        EXPECT_EQ(asked.accept, "Refresh");
        EXPECT_EQ(asked.reject, "Cancel");
        EXPECT_EQ(h.ws->message(), c.message) << c.name;
        EXPECT_EQ(h.ws->project().recipe->through, c.through) << c.name;
        if (c.through != old) {
            EXPECT_GT(h.ws->grid().rowCount(), rows) << c.name;  // one more week per customer
            // The stored rows are rewritten along with the table, with the column names as the
            // extra row.
            EXPECT_EQ(h.ws->project().pasted->size(), h.ws->grid().rowCount() + 1) << c.name;
        }
    }
}

TEST(Refresh, SummaryFailures) {
    // The origin project was deleted.
    {
        Summary h(IntervalUnit::batch);
        // Copied because the summary is closed below and has to be opened again once its origin is
        // gone.
        const Project summary = h.ws->project();
        h.ws->close(false);
        // The summary was opened last and comes first in recent(), which puts the origin at index
        // 1.
        h.ws->open(*h.ws->recent()[1]);  // the origin
        h.advance(2000);
        // Unlike close(false) above, this removes the project, so the summary's originID leads
        // nowhere.
        h.ws->close(true);
        h.ws->open(summary);
        h.advance(2000);
        h.ws->refresh();
        EXPECT_EQ(h.ws->message(), "Original project unavailable. Reopen the source to create a fresh summary.");
    }
    // The origin's file got a renamed column.
    {
        Harness h;
        auto file = h.fakes.folder / "sales.csv";
        auto text = [](const std::vector<Row>& rows) {
            std::string out;
            for (const Row& row : rows) out += row[0] + "," + row[1] + "," + row[2] + "," + row[3] + "\n";
            return out;
        };
        writeFile(file, text(sales()));
        h.ws->load(file, false, std::nullopt, std::nullopt);
        h.advance(2000);
        // Made from the project as loaded, whose source is the file, so the refresh has to read
        // the file again.
        Made made = summaryOf(h.ws->project(), h.ws->grid(), IntervalUnit::batch);
        const Project& p = made.project;
        h.ws->activate(made.table, made.project);
        h.advance(2000);
        // The rows are the same as before; Amount has become Value. That is enough to refuse the
        // rebuild, and the summary stays open.
        writeFile(file, text(sales("Value")));
        h.ws->refresh();
        h.advance(2000);
        EXPECT_EQ(h.ws->message(), "Source columns changed. Create a new summary.");
        EXPECT_EQ(h.ws->project().id, p.id);
    }
}

// Another project opened while the rebuild runs: its result, and its failure, are dropped.
TEST(Refresh, ARebuildForAProjectNoLongerOpenIsDropped) {
    for (bool failing : {false, true}) {
        Summary h(IntervalUnit::batch);
        const Uuid summary = h.ws->project().id;
        h.fakes.pool.automatic = false;
        // The table has four columns, so field 40 does not exist.
        if (failing) h.ws->editProject([](Project& p) { p.recipe->entity = 40; });  // the rebuild fails
        h.ws->refresh();
        // The rebuild is still queued when the origin opens. It then runs to its end, and neither
        // a new table nor an alert may appear over the project now shown.
        h.ws->open(*h.ws->recent()[1]);  // the origin
        h.fakes.pool.runAll();
        h.advance(2000);
        EXPECT_NE(h.ws->project().id, summary);
        EXPECT_EQ(h.ws->project().name, "Sales");
        EXPECT_FALSE(h.ws->message()) << (failing ? "failing" : "succeeding");
    }
}

// A refresh stops the import running meanwhile: that import's result or error is never shown,
// and its "Reading" line goes with it.
TEST(Refresh, AnImportItStopsIsDroppedSilently) {
    Summary h(IntervalUnit::batch);
    auto file = h.fakes.folder / "big.csv";
    writeFile(file, "A,B\n1,2\n");
    h.fakes.pool.automatic = false;
    // Queued but not run, so the status line still says that the file is being read when the
    // refresh begins.
    h.ws->load(file, false, std::nullopt, std::nullopt);
    EXPECT_EQ(h.ws->status(), "Reading big.csv\xE2\x80\xA6");
    h.ws->refresh();
    EXPECT_EQ(h.ws->status(), "");
    h.fakes.pool.runAll();  // the import (stopped by its token) and the rebuild
    h.advance(2000);
    EXPECT_FALSE(h.ws->message());
    EXPECT_EQ(h.ws->project().name, "Sales summary");
}

TEST(Refresh, AFileProjectIsReadAgainAndReconciled) {
    Harness h;
    auto file = h.fakes.folder / "deals.csv";
    writeFile(file, "ID,Score,Kind,Outcome\n1,5,Red,Yes\n2,7,Blue,\n3,2,Red,\n");
    h.ws->load(file, false, std::nullopt, std::nullopt);
    h.advance(2000);
    h.ws->editProject([](Project& p) {
        // Sets the ID and outcome columns by position, so that recorded predictions can be matched
        // to records by their ID.
        p.setup.key = 0;
        p.setup.target = 3;
    });
    // Records 2 and 3 have no outcome yet. Their predictions go into the history, to be compared
    // with what the file says later.
    h.ws->record({h.ws->ranked()[0], h.ws->ranked()[1]});
    ASSERT_EQ(h.ws->project().history.size(), 2u);
    // Record 2 gets No and record 3 Yes, which settles both predictions. Record 4 is new and has
    // no outcome, so it is the one candidate left.
    writeFile(file, "ID,Score,Kind,Outcome\n1,5,Red,Yes\n2,7,Blue,No\n3,2,Red,Yes\n4,1,Red,\n");
    h.ws->refresh();
    h.advance(2000);
    EXPECT_EQ(h.ws->changes(), "2 past predictions now have outcomes.");
    EXPECT_EQ(h.ws->project().candidates.size(), 1u);
    EXPECT_EQ(h.ws->grid().rowCount(), 4u);
}

TEST(Refresh, APastedProjectIsParsedAgainAndKeepsItsEdits) {
    Harness h;
    h.fakes.dialogs.clipboard = "ID,Score,Kind,Outcome\n1,5,Red,Yes\n2,7,Blue,\n";
    h.ws->paste(false);
    h.advance(2000);
    // The starred row is the edit to look for afterwards: the table is built again from the same
    // two records, while the project keeps its ID and its watch list.
    h.ws->toggleWatch({"2", "7", "Blue", ""});
    const Uuid id = h.ws->project().id;
    h.ws->refresh();
    h.advance(2000);
    EXPECT_EQ(h.ws->project().id, id);
    EXPECT_EQ(h.ws->grid().rowCount(), 2u);
    EXPECT_EQ(h.ws->project().watch.size(), 1u);
    EXPECT_FALSE(h.ws->message());
}
