/*
 * Checks how a list of transactions becomes a summary table. Recipe::make walks each entity
 * through days, weeks or months and writes a row for a period when the lookback window before it
 * holds activity; the last row may be an open period with no outcome yet. With the batch unit it
 * gives the same result as aggregate, one row per key over the whole list. The helpers here number
 * weeks from a fixed Monday, build a four-column sales table and make recipes whose column indexes
 * fit it.
 */
#include <gtest/gtest.h>

#include "Base/Cancel.hpp"
#include "Base/Failure.hpp"
#include "FailureText.hpp"
#include "Base/Numbers.hpp"
#include "Base/Today.hpp"
#include "Project/Transactions.hpp"

using namespace lorvane;

namespace {

using Row = std::vector<std::string>;
// Counted in days from 1970-01-01, the form that dayString turns into a date.
constexpr std::int64_t monday = 19723;  // 2024-01-01, the Monday of week 1

// The Wednesday of week n, counting from 1.
std::string wednesday(int n) { return dayString(monday + 7 * (n - 1) + 2); }
std::string mondayOf(int n) { return dayString(monday + 7 * (n - 1)); }
// The last day of week n. A cutoff on this day completes the week, while one on the Wednesday
// leaves it open.
std::string sundayOf(int n) { return dayString(monday + 7 * (n - 1) + 6); }

// Every field is text so that a test can supply dates and amounts that cannot be read.
struct Sale {
    std::string customer, date, amount, order;
};

Grid sales(const std::vector<Sale>& list) {
    // This column order must stay in step with the indexes set in recipe(): customer 0, date 1,
    // amount 2, order 3.
    std::vector<std::vector<std::string>> rows = {{"Customer", "Date", "Amount", "Order"}};
    for (const auto& sale : list) rows.push_back({sale.customer, sale.date, sale.amount, sale.order});
    return Grid::make(rows);
}

Recipe recipe(IntervalUnit unit, int lookback, std::string through, std::string measure = "Count") {
    Recipe r;
    r.entity = 0;
    r.date = 1;
    r.amount = 2;
    r.orderField = 3;
    r.unit = unit;
    r.lookback = lookback;
    r.through = std::move(through);
    r.measure = std::move(measure);
    return r;
}

// Period and outcome of every summary row.
std::vector<std::pair<std::string, std::string>> walk(const Grid& summary) {
    // Column 2 is the period and column 10 the outcome, the last of the eleven columns of a period
    // summary. The batch summary is narrower, so this helper does not suit it.
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t r = 0; r < summary.rowCount(); ++r)
        out.emplace_back(summary.cell(r, 2), summary.cell(r, 10));
    return out;
}

std::string failureOf(const Recipe& r, const Grid& grid) {
    return lorvane::test::failureText([&] { r.make(grid); });
}

// The period checks share this one message, so the validation cases are told apart by name and not
// by text.
const char* const incomplete = "Choose a group, date, observation cutoff and the fields needed for your outcome.";

}  // namespace

TEST(Recipe, NewRecipeDefaults) {
    // The default cutoff is today's date, so the day has to be pinned before the Recipe is
    // constructed.
    TodayPin pin(19783);
    Recipe r;
    EXPECT_EQ(r.entity, -1);
    EXPECT_EQ(r.amount, -1);
    EXPECT_EQ(r.date, -1);
    EXPECT_EQ(r.orderField, -1);
    EXPECT_EQ(r.unit, IntervalUnit::week);
    EXPECT_EQ(r.lookback, 4);
    EXPECT_EQ(r.measure, "Count");
    EXPECT_EQ(r.through, "2024-03-01");
}

TEST(RecipeMake, PeriodWalk) {
    using Rows = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        Recipe recipe;
        std::vector<Sale> sales;
        Rows expected;
    };
    // With a lookback of 2, week 2 sees week 1, and weeks 3 and 4 still see week 2. Week 5 sees
    // only the quiet weeks 3 and 4, so it gets no row despite its own sale. That sale then
    // supplies the history for week 6.
    const std::vector<Sale> weeks125 = {{"C", wednesday(1), "1", ""}, {"C", wednesday(2), "1", ""},
                                        {"C", wednesday(5), "1", ""}};
    // An open row has an empty outcome, which is not the same as "0", a completed period without
    // sales. Rows without an entity are skipped before their date is read, so the last case does
    // not fail on "not a date".
    const Case cases[] = {
        {"cutoff inside week 6: weeks 1 and 5 give no row, week 6 is open",
         recipe(IntervalUnit::week, 2, dayString(monday + 7 * 5 + 3)),
         weeks125,
         {{mondayOf(2), "1"}, {mondayOf(3), "0"}, {mondayOf(4), "0"}, {mondayOf(6), ""}}},
        {"cutoff on the Sunday ending week 6: week 7 is the open row",
         recipe(IntervalUnit::week, 2, sundayOf(6)),
         weeks125,
         {{mondayOf(2), "1"}, {mondayOf(3), "0"}, {mondayOf(4), "0"}, {mondayOf(6), "0"}, {mondayOf(7), ""}}},
        {"activity more than the lookback before the open period: no open row",
         recipe(IntervalUnit::week, 2, wednesday(8)),
         {{"C", wednesday(1), "1", ""}, {"C", wednesday(2), "1", ""}},
         {{mondayOf(2), "1"}, {mondayOf(3), "0"}, {mondayOf(4), "0"}}},
        {"a gap longer than the lookback is jumped and the window starts again",
         recipe(IntervalUnit::week, 1, wednesday(12)),
         {{"C", wednesday(1), "1", ""}, {"C", wednesday(11), "1", ""}},
         {{mondayOf(2), "0"}, {mondayOf(12), ""}}},
        {"months of 29 and 31 days",
         recipe(IntervalUnit::month, 2, "2024-04-10"),
         {{"C", "2024-01-15", "1", ""}, {"C", "2024-02-10", "1", ""}},
         {{"2024-02-01", "1"}, {"2024-03-01", "0"}, {"2024-04-01", ""}}},
        {"month across the year end, cutoff on the last day of the month",
         recipe(IntervalUnit::month, 1, "2024-01-31"),
         {{"C", "2023-12-05", "1", ""}},
         {{"2024-01-01", "0"}}},
        {"days, cutoff on the last transaction day",
         recipe(IntervalUnit::day, 1, "2024-01-02"),
         {{"C", "2024-01-01", "1", ""}, {"C", "2024-01-02", "1", ""}, {"C", "2024-01-02", "1", ""}},
         {{"2024-01-02", "2"}, {"2024-01-03", ""}}},
        {"transactions after the cutoff and rows without an entity are ignored",
         recipe(IntervalUnit::week, 1, sundayOf(2)),
         {{"C", wednesday(1), "1", ""}, {"C", wednesday(3), "1", ""}, {"", "not a date", "1", ""}},
         {{mondayOf(2), "0"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(walk(c.recipe.make(sales(c.sales))), c.expected) << c.name;
}

TEST(RecipeMake, MeasuresAndPriorColumns) {
    // Week 1 has two sales of order A, one with an unreadable amount. Week 2 has amounts 5 and 7,
    // and only one of its sales carries an order number.
    const std::vector<Sale> list = {{"C", wednesday(1), "10", "A"}, {"C", dayString(monday + 4), "x", "A"},
                                    {"C", wednesday(2), "5", "B"},  {"C", wednesday(2), "7", ""}};
    using Rows = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* measure;
        Rows expected;
    };
    // For week 2 the total is 5 + 7 = 12, the average 6, and the blank order is not counted as
    // distinct. An unknown measure counts sales as "Count" does and still names the last column.
    // The open week 4 has no row because its window, week 3, is empty.
    const Case cases[] = {
        {"Count", {{mondayOf(2), "2"}, {mondayOf(3), "0"}}},
        {"Distinct orders", {{mondayOf(2), "1"}, {mondayOf(3), "0"}}},
        {"Total", {{mondayOf(2), "12.0"}, {mondayOf(3), "0.0"}}},
        {"Average", {{mondayOf(2), "6.0"}}},  // a completed period without amounts gives no row
        {"Returned", {{mondayOf(2), "Yes"}, {mondayOf(3), "No"}}},
        {"Anything", {{mondayOf(2), "2"}, {mondayOf(3), "0"}}},
    };
    for (const auto& c : cases) {
        Grid summary = recipe(IntervalUnit::week, 1, sundayOf(3), c.measure).make(sales(list));
        EXPECT_EQ(walk(summary), c.expected) << c.measure;
        EXPECT_EQ(summary.names().back(), c.measure);
    }

    Grid summary = recipe(IntervalUnit::week, 2, sundayOf(3)).make(sales(list));
    EXPECT_EQ(summary.names(), (std::vector<std::string>{"Record ID", "Customer", "Period", "Known", "Prior count",
                                                          "Prior orders", "Prior total", "Prior mean",
                                                          "Days since last", "Last count", "Count"}));
    // Prior columns cover the whole window, while "Last count" covers just the period before. For
    // week 3 that means four sales and 22.0 in total. The mean divides by the three readable
    // amounts, giving 7.33, and the five days run from the sale on 2024-01-10 to Monday
    // 2024-01-15.
    ASSERT_EQ(summary.rowCount(), 3u);
    // Week 2 looks back on week 1: two sales, one distinct order, one readable amount.
    EXPECT_EQ(summary.row(0).strings(), (Row{"C \xC2\xB7 " + mondayOf(2), "C", mondayOf(2), sundayOf(2), "2", "1",
                                             "10.0", "10.0", "3", "2", "2"}));
    // Week 3 looks back on weeks 1 and 2.
    EXPECT_EQ(summary.row(1).strings(), (Row{"C \xC2\xB7 " + mondayOf(3), "C", mondayOf(3), sundayOf(3), "4", "2",
                                             "22.0", "7.333333333333333", "5", "2", "0"}));
    // Week 4 is open; its window (weeks 2 and 3) still holds week 2's sales.
    EXPECT_EQ(summary.row(2).strings(), (Row{"C \xC2\xB7 " + mondayOf(4), "C", mondayOf(4), sundayOf(4), "2", "1",
                                             "12.0", "6.0", "12", "0", ""}));
}

TEST(RecipeMake, EntitiesInTextOrderWithRecordIds) {
    Grid summary = recipe(IntervalUnit::week, 1, wednesday(2))
                       .make(sales({{"b", wednesday(1), "", ""}, {"C-0042", wednesday(1), "", ""},
                                    {"B", wednesday(1), "", ""}}));
    // Plain character order puts capitals before small letters, so "b" comes after "C-0042". Each
    // entity has just the open week 2, since the cutoff falls on its Wednesday.
    ASSERT_EQ(summary.rowCount(), 3u);
    EXPECT_EQ(summary.cell(0, 0), "B \xC2\xB7 2024-01-08");
    EXPECT_EQ(summary.cell(1, 0), "C-0042 \xC2\xB7 2024-01-08");
    EXPECT_EQ(summary.cell(2, 1), "b");
    EXPECT_EQ(summary.cell(2, 10), "");
    EXPECT_EQ(summary.cell(2, 7), "");  // no readable amounts: no mean
}

TEST(RecipeMake, ValidationMessages) {
    Grid grid = sales({{"C", wednesday(1), "1", "A"}, {"C", wednesday(2), "1", "B"}});
    // A valid recipe to start from. Each case changes one condition, so a failure can be traced to
    // that change.
    auto base = [] { return recipe(IntervalUnit::week, 1, sundayOf(2)); };
    struct Case {
        const char* name;
        Recipe recipe;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, auto change) {
        Recipe r = base();
        change(r);
        cases.push_back({name, r});
    };
    add("lookback 0", [](Recipe& r) { r.lookback = 0; });
    add("lookback 53", [](Recipe& r) { r.lookback = 53; });
    add("no entity", [](Recipe& r) { r.entity = -1; });
    add("no date", [](Recipe& r) { r.date = -1; });
    add("entity is the date", [](Recipe& r) { r.entity = 1; });
    add("cutoff not a date", [](Recipe& r) { r.through = "soon"; });
    add("distinct orders without orders", [](Recipe& r) { r.measure = "Distinct orders", r.orderField = -1; });
    add("total without amounts", [](Recipe& r) { r.measure = "Total", r.amount = -1; });
    add("average without amounts", [](Recipe& r) { r.measure = "Average", r.amount = -1; });
    // The table has four columns, so index 4 is the nearest one past the end.
    add("entity past the table", [](Recipe& r) { r.entity = 4; });
    add("date past the table", [](Recipe& r) { r.date = 99; });
    add("order column past the table", [](Recipe& r) { r.measure = "Distinct orders", r.orderField = 4; });
    add("amount past the table", [](Recipe& r) { r.measure = "Total", r.amount = 4; });
    for (const auto& c : cases) EXPECT_EQ(failureOf(c.recipe, grid), incomplete) << c.name;

    for (const char* measure : {"Count", "Returned"}) {
        Recipe r = base();
        r.measure = measure;
        r.amount = -1;
        r.orderField = 7;  // an optional column past the table reads as empty
        // 52 is the longest lookback accepted, next to the rejected 53 above.
        r.lookback = 52;
        EXPECT_EQ(walk(r.make(grid)).size(), 2u) << measure;  // week 2 and the open week 3
    }
}

TEST(RecipeMake, UnreadableDateOfAnEntityFails) {
    Grid grid = sales({{"C", wednesday(1), "1", ""}, {"D", "next week", "1", ""}});
    // An unreadable date on a row that has an entity stops the whole summary, even though C's rows
    // could be built. Dropping the row quietly would make D's counts wrong.
    EXPECT_EQ(failureOf(recipe(IntervalUnit::week, 1, sundayOf(2)), grid), "Check the transaction dates.");
}

TEST(RecipeMake, NoRowsFailsAsTheTableDoes) {
    Grid grid = sales({{"C", wednesday(1), "1", ""}});
    // The only week with a sale is also the open one, and no earlier activity precedes it, so no
    // row is produced and the error comes from building the table. The literal is split because a
    // hex escape would otherwise run on into the digits of 100,000.
    EXPECT_EQ(failureOf(recipe(IntervalUnit::week, 1, wednesday(1)), grid),
              "Use a header and 1\xE2\x80\x93" "100,000 rows, with up to 512 columns.");
}

TEST(RecipeMake, HundredThousandRowLimit) {
    // One sale on day 0 with a 52-day lookback makes 52 completed daily rows; a sale
    // three days before the cutoff makes four (the last one open).
    const std::string cutoff = "2000-01-01";
    const std::string late = dayString(*dateDay(cutoff) - 3);
    // 1923 early entities give 1923 × 52 = 99,996 rows, and one late entity adds four, exactly
    // 100,000. A second late one brings it to 100,004 and over the limit.
    auto build = [&](int lateOnes) {
        std::vector<std::vector<std::string>> rows = {{"Customer", "Date"}};
        for (int i = 0; i < 1923; ++i) rows.push_back({cformat("E%04d", i), "1970-01-01"});
        for (int i = 0; i < lateOnes; ++i) rows.push_back({cformat("L%d", i), late});
        return Grid::make(rows);
    };
    // Built by hand because this table has no amount or order columns; both indexes keep their
    // default of -1, which "Count" permits.
    Recipe r;
    r.entity = 0;
    r.date = 1;
    r.unit = IntervalUnit::day;
    r.lookback = 52;
    r.through = cutoff;
    Grid summary = r.make(build(1));
    EXPECT_EQ(summary.rowCount(), 100000u);
    // "L0" sorts after all the "E" names, so the last row is the open period of the late entity.
    EXPECT_EQ(summary.cell(99999, 10), "");
    EXPECT_EQ(failureOf(r, build(2)), "Choose a longer period or fewer groups to stay within 100,000 rows.");
}

TEST(RecipeMake, StopsWhenCancelled) {
    Grid grid = sales({{"C", wednesday(1), "1", ""}, {"C", wednesday(2), "1", ""}});
    auto token = std::make_shared<CancelToken>();
    token->cancel();
    // The token reaches make through the scope and not as an argument, so the scope needs a name
    // to stay alive during the call.
    CancelScope scope(token);
    EXPECT_THROW(recipe(IntervalUnit::week, 1, sundayOf(3)).make(grid), Cancelled);
}

TEST(Aggregate, WholeListByKey) {
    // Days since the last transaction are counted to today, as aggregate takes no cutoff.
    TodayPin pin(19800);
    Grid grid = sales({{"b", "2024-03-01", "10", ""}, {"a", "soon", "x", ""}, {"b", "2024-03-10", "5", ""},
                       {"", "2024-03-10", "5", ""}});
    // The arguments after the grid are the key, amount and date columns. The row without a key is
    // left out.
    Grid summary = aggregate(grid, 0, 2, 1);
    EXPECT_EQ(summary.names(), (std::vector<std::string>{"ID", "Transactions", "Total", "Average", "Days since last"}));
    ASSERT_EQ(summary.rowCount(), 2u);
    // Unreadable values do not fail here as they do in a period summary. The sale still counts,
    // the total is 0.0, and the average and the days stay empty.
    EXPECT_EQ(summary.row(0).strings(), (Row{"a", "1", "0.0", "", ""}));
    EXPECT_EQ(summary.row(1).strings(), (Row{"b", "2", "15.0", "7.5", std::to_string(19800 - 19792)}));

    Grid undated = aggregate(grid, 0, 2, -1);
    // Without a date column the days column is left out altogether.
    EXPECT_EQ(undated.columnCount(), 4u);
    EXPECT_EQ(undated.row(1).strings(), (Row{"b", "2", "15.0", "7.5"}));

    // A lookback of 0 and a cutoff of "never" would both be refused for a period unit.
    Recipe whole = recipe(IntervalUnit::batch, 0, "never");  // the period checks do not apply
    EXPECT_EQ(whole.make(grid), summary);
}

TEST(Aggregate, NeedsAnIdentifierAndAValue) {
    Grid grid = sales({{"a", "2024-03-01", "1", ""}});
    // One index is invalid in each pair, first negative and then just past the four columns.
    for (auto [key, amount] : {std::pair{-1, 2}, std::pair{0, -1}, std::pair{4, 2}, std::pair{0, 4}}) {
        try {
            aggregate(grid, key, amount, 1);
            // Reached only if aggregate returns normally. The catch is written out so that the
            // message can be checked as well as the type.
            ADD_FAILURE() << key << " " << amount;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.errorDescription(), "Choose an identifier and a value.");
        }
    }
}
