/*
 * Builds the demo samples on a pinned day and compares the table, the candidates and the project's
 * setup with fixed expectations. The pin has to be in place before Demo::make, because the
 * sneakers dates are laid out relative to today. Literal first rows hold the generated data still,
 * and the later tests check what may differ between two builds: the dates and the project id.
 */
#include <gtest/gtest.h>

#include "Project/Demo.hpp"
#include "Base/Numbers.hpp"
#include "Base/Today.hpp"

using namespace lorvane;

namespace {
constexpr std::int64_t pinnedToday = 20000;  // 2024-10-04
}

TEST(Demo, CustomersFirstRowCountsAndProject) {
    TodayPin pin(pinnedToday);
    auto sample = Demo::make("Customers");
    const Grid& grid = sample.table;
    ASSERT_EQ(grid.rowCount(), 1200u);
    EXPECT_EQ(grid.names(), (std::vector<std::string>{"ID", "Orders", "Spent", "Days inactive", "Channel", "Region",
                                                       "Returned"}));
    // Written out in full so that a change in how the rows are generated shows up here.
    EXPECT_EQ(grid.row(0).strings(), (Row{"C-0000", "26", "2496", "50", "Shop", "East", "Yes"}));
    EXPECT_EQ(grid.cell(1199, 0), "C-1199");

    const Project& project = sample.project;
    ASSERT_EQ(project.candidates.size(), 200u);
    // The candidates carry on the table's numbering: rows end at C-1199 and candidates run from
    // C-1200 to C-1399.
    EXPECT_EQ(project.candidates.front()[0], "C-1200");
    EXPECT_EQ(project.candidates.back()[0], "C-1399");
    for (const auto& row : project.candidates) {
        ASSERT_EQ(row.size(), 7u);
        // Column 6 is the outcome, still unknown for a candidate, so it is present but blank.
        EXPECT_EQ(row[6], "");
    }
    EXPECT_EQ(project.scenario, project.candidates.front());
    EXPECT_EQ(project.name, "Customers");
    EXPECT_EQ(project.example, "Customers");
    EXPECT_EQ(project.headers, grid.names());
    EXPECT_EQ(project.page, Page::rank);
    EXPECT_TRUE(project.descending);
    EXPECT_FALSE(project.useUnknown);
    EXPECT_TRUE(project.history.empty() && project.watch.empty());

    // The expected setup starts from the suggestion for the same grid and adds what the demo sets
    // on top. A changed suggestion would move both sides together, which is why target and key are
    // also checked as plain numbers below.
    lorvane::Setup expected = lorvane::Setup::suggested(grid);
    expected.positive = "Yes";
    Decision decision;
    decision.capacity = 20;
    decision.period = IntervalUnit::batch;
    expected.decision = decision;
    EXPECT_EQ(project.setup, expected);
    EXPECT_EQ(project.setup.target, 6);
    EXPECT_EQ(project.setup.key, 0);
}

TEST(Demo, SneakersFirstRowCountsAndGoalSetup) {
    TodayPin pin(pinnedToday);
    auto sample = Demo::make("Sneakers");
    const Grid& grid = sample.table;
    ASSERT_EQ(grid.rowCount(), 1200u);
    EXPECT_EQ(grid.columnCount(), 10u);
    // The first pair of sneakers was bought 635 days before today and sold 59 days later, so its
    // sale date is 576 days back.
    EXPECT_EQ(grid.row(0).strings(), (Row{"S-0000", "Stride", "Court", "White", "39", "116", "15",
                                          dayString(pinnedToday - 635), dayString(pinnedToday - 635 + 59), "202"}));

    const Project& project = sample.project;
    ASSERT_EQ(project.candidates.size(), 200u);
    EXPECT_EQ(project.candidates.front()[0], "S-1200");
    EXPECT_EQ(project.candidates.back()[0], "S-1399");
    EXPECT_EQ(project.scenario[0], "S-1200");
    for (const auto& row : project.candidates) {
        EXPECT_EQ(row[7], dayString(pinnedToday));
        // Bought today: a sale can only be dated today, and then it carries a price.
        EXPECT_TRUE(row[8].empty() ? row[9].empty() : row[8] == dayString(pinnedToday) && !row[9].empty());
    }

    const lorvane::Setup& setup = project.setup;
    EXPECT_EQ(setup.mode, Mode::goal);
    EXPECT_EQ(setup.key, 0);
    EXPECT_EQ(setup.target, 9);
    EXPECT_EQ(setup.start, 7);
    EXPECT_EQ(setup.end, 8);
    // Both terms subtract a column from the target, column 5 and then column 6.
    EXPECT_EQ(setup.terms, (std::vector<Formula>{Formula{"-", 5, 0}, Formula{"-", 6, 0}}));
    // Column 8, the end date, is among the inputs but also hidden, so features() leaves it out; a
    // sale date is not known when a decision is made.
    EXPECT_EQ(setup.inputs, (std::set<int>{1, 2, 3, 4, 5, 8}));
    EXPECT_EQ(setup.hidden, (std::set<int>{8, 9}));
    EXPECT_EQ(setup.features(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(setup.positive, "Yes");
    ASSERT_TRUE(setup.decision);
    EXPECT_EQ(setup.decision->capacity, 5);
    EXPECT_EQ(setup.decision->period, IntervalUnit::month);
    EXPECT_EQ(setup.cutoff, dayString(pinnedToday));

    // The first row was sold 59 days after purchase for 202 - 116 - 15 = 71: a "Yes".
    EXPECT_EQ(setup.computed(grid.row(0)), 71.0);
    EXPECT_EQ(setup.outcome(grid.row(0), grid), "Yes");
}

TEST(Demo, SameValuesOnAnotherDayWithDatesMoved) {
    Demo::Sample a, b;
    {
        // Each pin lives only in its own block, so the two samples are built ten days apart.
        TodayPin pin(pinnedToday);
        a = Demo::make("Sneakers");
    }
    {
        TodayPin pin(pinnedToday + 10);
        b = Demo::make("Sneakers");
    }
    for (std::size_t r = 0; r < a.table.rowCount(); ++r) {
        // Columns 7 and 8 hold the dates and are compared by day number below; the other eight
        // must match text for text.
        for (std::size_t c : {0, 1, 2, 3, 4, 5, 6, 9}) ASSERT_EQ(a.table.cell(r, c), b.table.cell(r, c));
        // Dereferencing without a check requires a readable purchase date in each row.
        ASSERT_EQ(*dateDay(a.table.cell(r, 7)) + 10, *dateDay(b.table.cell(r, 7)));
        // Whether a row is sold must not depend on the day the sample is built; only sold rows
        // have a second date to compare.
        ASSERT_EQ(a.table.cell(r, 8).empty(), b.table.cell(r, 8).empty());
        if (!a.table.cell(r, 8).empty()) {
            ASSERT_EQ(*dateDay(a.table.cell(r, 8)) + 10, *dateDay(b.table.cell(r, 8)));
        }
    }
    // Two builds are two projects, so they must not share an id, under which the library would
    // replace one with the other.
    EXPECT_NE(a.project.id, b.project.id);
}

TEST(Demo, AnyOtherNameBuildsCustomers) {
    TodayPin pin(pinnedToday);
    auto sample = Demo::make("My sample");
    // The given name is kept as name and example even though the data is that of the customers
    // sample.
    EXPECT_EQ(sample.project.name, "My sample");
    EXPECT_EQ(sample.project.example, "My sample");
    EXPECT_EQ(sample.table.cell(0, 0), "C-0000");
    EXPECT_EQ(sample.table.cell(0, 1), "26");
}

TEST(Demo, OnlyTheSneakersSampleWithItsOwnFormulaHasTheSneakersTerms) {
    TodayPin pin(pinnedToday);
    const Project sneakers = Demo::make("Sneakers").project;
    EXPECT_TRUE(Demo::hasSneakersTerms(sneakers));
    Project edited = sneakers;
    // With one of the two terms gone the formula no longer matches, although the project is still
    // the sneakers sample.
    edited.setup.terms.pop_back();
    EXPECT_FALSE(Demo::hasSneakersTerms(edited));
    // The same formula in another project is only a formula.
    Project customers = Demo::make("Customers").project;
    customers.setup.terms = sneakers.setup.terms;
    EXPECT_FALSE(Demo::hasSneakersTerms(customers));
}
