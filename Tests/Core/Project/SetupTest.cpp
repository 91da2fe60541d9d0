/*
 * Pins down how a Setup reads a table: which columns feed the model, what outcome a row has, and
 * which rows are still open. Setup::suggested() derives a setup from a Grid's column names and
 * values; features(), classification(), outcome() and openRows() then work from that setup, and
 * applyKinds() writes its column overrides back into the Grid. Goal mode gets the most cases,
 * because its outcome depends on dates, a cutoff and a computed amount. Tests that check the
 * default cutoff pin the current day before they create a Setup.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Project/Demo.hpp"
#include "Base/Numbers.hpp"
#include "Project/Setup.hpp"
#include "Base/Today.hpp"

using namespace lorvane;
// Inside a test body gtest's Test::Setup hides ours, hence the qualified name.

TEST(Setup, DefaultsAndTodayCutoff) {
    // The default cutoff is taken from the current day when the Setup is created, so the pin comes
    // first. Day 19783 after 1970-01-01 is 2024-03-01.
    TodayPin pin(19783);
    lorvane::Setup setup;
    EXPECT_EQ(setup.target, 0);
    EXPECT_EQ(setup.start, -1);
    EXPECT_EQ(setup.end, -1);
    EXPECT_EQ(setup.group, -1);
    EXPECT_EQ(setup.key, -1);
    EXPECT_EQ(setup.mode, Mode::automatic);
    EXPECT_EQ(setup.threshold, 25.0);
    EXPECT_EQ(setup.horizon, 60);
    EXPECT_EQ(setup.cutoff, "2024-03-01");
    // These are the UTF-8 bytes of "≥", written as escapes so that the check does not depend on
    // the source file's encoding.
    EXPECT_EQ(setup.comparison, "\xE2\x89\xA5");
    EXPECT_TRUE(setup.positive.empty());
    EXPECT_FALSE(setup.decision);
    EXPECT_TRUE(setup.useToday);
    // plan() gives a default Decision when none is stored, while decision itself stays empty.
    EXPECT_EQ(setup.plan(), Decision());
}

TEST(Setup, ModeRawValuesRoundTrip) {
    for (Mode mode : allModes) EXPECT_EQ(fromRaw<Mode>(rawValue(mode)), mode);
    EXPECT_EQ(rawValue(Mode::goal), "Goal by date");
    EXPECT_FALSE(fromRaw<Mode>("automatic"));
    EXPECT_FALSE(fromRaw<Mode>("Goal"));
}

TEST(Setup, FeaturesLeaveOutBlockedColumns) {
    lorvane::Setup setup;
    // Target 2, key 5 and hidden 7 are each taken out of the inputs, which leaves column 0.
    setup.inputs = {0, 2, 5, 7};
    setup.target = 2;
    setup.key = 5;
    setup.hidden = {7};
    EXPECT_EQ(setup.features(), std::vector<int>{0});

    lorvane::Setup goal;
    goal.target = 0;
    // The end column tells whether the event happened, so goal mode blocks it as an input. In
    // value mode it is an ordinary column and stays.
    goal.end = 3;
    goal.inputs = {3, 4};
    goal.mode = Mode::goal;
    EXPECT_EQ(goal.features(), std::vector<int>{4});
    goal.mode = Mode::value;
    EXPECT_EQ(goal.features(), (std::vector<int>{3, 4}));
}

TEST(Setup, PlanColumnsBlockReferenceAvailableTransitOnly) {
    lorvane::Setup setup;
    setup.target = 9;
    setup.start = 1;
    // Every role has its own index, so the result shows which ones are blocked: 2, 3 and 4 drop
    // out, while start, segment and allowance remain usable inputs.
    setup.inputs = {0, 1, 2, 3, 4, 5, 6};
    Decision d;
    d.reference = 2;
    d.available = 3;
    d.transit = 4;
    d.segment = 5;
    d.allowance = 6;
    setup.decision = d;
    EXPECT_EQ(setup.features(), (std::vector<int>{0, 1, 5, 6}));
}

namespace {

// Price, cost, purchase day, sale day: a goal of price minus cost within the horizon.
lorvane::Setup goalSetup(const char* cutoff) {
    lorvane::Setup setup;
    setup.mode = Mode::goal;
    setup.target = 0;
    setup.start = 2;
    setup.end = 3;
    // A Formula holds an operator, a column and a constant; the constant counts only when the
    // column is negative. Here the amount is cell 0 minus cell 1, so a price of 100 and a cost of
    // 10 give 90, which meets the threshold of 25.
    setup.terms = {Formula{"-", 1, 0}};
    setup.threshold = 25;
    setup.horizon = 60;
    setup.cutoff = cutoff;
    return setup;
}

// A row read without a table: every cell is plain text.
std::optional<std::string> outcomeOf(const lorvane::Setup& setup, const Row& row) {
    // The empty Grid has no column kinds, so no cell is treated as a missing marker.
    return setup.outcome(RowView(row), Grid());
}

}  // namespace

TEST(SetupOutcome, TargetCellAsItStandsOutsideGoalMode) {
    lorvane::Setup setup;
    setup.mode = Mode::value;
    // Only a truly empty cell lacks an outcome here. Spaces are neither trimmed nor taken as
    // empty, as the category cases below show.
    EXPECT_FALSE(outcomeOf(setup, {""}));
    EXPECT_EQ(outcomeOf(setup, {"12.5"}), "12.5");
    setup.mode = Mode::category;
    EXPECT_EQ(outcomeOf(setup, {" no"}), " no");
    EXPECT_EQ(outcomeOf(setup, {" "}), " ");
}

TEST(SetupOutcome, TargetOutsideTheRowHasNoOutcomeInAnyMode) {
    for (Mode mode : allModes) {
        // The late cutoff completes the goal window, so in goal mode too the target index is the
        // only reason for having no outcome.
        auto setup = goalSetup("2030-01-01");
        setup.mode = mode;
        setup.target = 7;
        EXPECT_FALSE(outcomeOf(setup, {"100", "10", "2024-01-01", "2024-01-10", "x"})) << rawValue(mode);
        setup.target = -1;
        EXPECT_FALSE(outcomeOf(setup, {"100", "10", "2024-01-01", "2024-01-10", "x"})) << rawValue(mode);
    }
}

TEST(SetupOutcome, GoalModeWindowEventAndAmount) {
    struct Case {
        const char* cutoff;
        Row row;
        std::optional<std::string> expected;
    };
    const std::optional<std::string> none;
    // The checks build on each other. The window must be complete and the dates readable; an event
    // before the start gives no outcome, and one after the last day gives "No". Only an event
    // inside the window, last day included, brings in the amount: 100 - 10 = 90 is "Yes", 100 - 90
    // = 10 is "No", and an unreadable cost gives no outcome.
    const Case cases[] = {
        // The window (start + 60 = 2024-03-01) is not complete the day before.
        {"2024-02-29", {"100", "10", "2024-01-01", "2024-01-10"}, none},
        {"2024-03-01", {"100", "10", "2024-01-01", "2024-01-10"}, "Yes"},
        {"2024-03-01", {"100", "90", "2024-01-01", "2024-01-10"}, "No"},
        // An empty event is "No" without evaluating the terms (the cost is unreadable).
        {"2024-03-01", {"100", "n/a", "2024-01-01", ""}, "No"},
        {"2024-03-01", {"100", "10", "2024-01-01", "2024-03-02"}, "No"},
        {"2024-03-01", {"100", "10", "2024-01-01", "2023-12-31"}, none},
        {"2024-03-01", {"100", "10", "2024-01-01", "2024-03-01"}, "Yes"},
        {"2024-03-01", {"100", "n/a", "2024-01-01", "2024-03-01"}, none},
        {"2024-03-01", {"100", "10", "someday", "2024-01-10"}, none},
        {"2024-03-01", {"100", "10", "2024-01-01", "soon"}, none},
        {"never", {"100", "10", "2024-01-01", "2024-01-10"}, none},
        // Start or event column outside the row.
        {"2024-03-01", {"100", "10", "2024-01-01"}, none},
    };
    for (const auto& c : cases) EXPECT_EQ(outcomeOf(goalSetup(c.cutoff), c.row), c.expected) << c.cutoff << " " << c.row[1];
}

TEST(SetupOutcome, GoalHorizonOutsideItsRangeGivesNothing) {
    for (int horizon : {0, -5, 36501}) {
        // Even 36501 days after 2024-01-01 lies well before 2200, so an incomplete window cannot
        // be what withholds the outcome.
        auto setup = goalSetup("2200-01-01");
        setup.horizon = horizon;
        EXPECT_FALSE(outcomeOf(setup, {"100", "10", "2024-01-01", ""})) << horizon;
    }
    auto setup = goalSetup("2200-01-01");
    // 36500 is the largest horizon accepted. The empty event then gives "No", which shows that the
    // window was really evaluated.
    setup.horizon = 36500;
    EXPECT_EQ(outcomeOf(setup, {"100", "10", "2024-01-01", ""}), "No");
}

TEST(SetupOutcome, ComparisonDirectionAndBoundary) {
    auto setup = goalSetup("2024-03-01");
    // Without terms the amount is the target cell itself, so the empty second cell does no harm.
    // The threshold of 25 satisfies both comparisons.
    setup.terms.clear();
    const Row at25 = {"25", "", "2024-01-01", "2024-01-10"};
    const Row at2499 = {"24.99", "", "2024-01-01", "2024-01-10"};
    EXPECT_EQ(outcomeOf(setup, at25), "Yes");
    EXPECT_EQ(outcomeOf(setup, at2499), "No");
    setup.comparison = "\xE2\x89\xA4";  // ≤
    EXPECT_EQ(outcomeOf(setup, at25), "Yes");
    EXPECT_EQ(outcomeOf(setup, at2499), "Yes");
    EXPECT_EQ(outcomeOf(setup, {"25.01", "", "2024-01-01", "2024-01-10"}), "No");
    setup.comparison = ">=";  // anything but the exact "≥" reads as "at most"
    EXPECT_EQ(outcomeOf(setup, {"30", "", "2024-01-01", "2024-01-10"}), "No");
}

TEST(SetupComputed, TermsRunTopToBottomWithoutPrecedence) {
    lorvane::Setup setup;
    setup.target = 0;
    // The terms apply in order: (10 + 5) × 2 = 30. With the usual precedence the result would be
    // 20.
    setup.terms = {Formula{"+", 1, 0}, Formula{"\xC3\x97", -1, 2}};
    EXPECT_EQ(setup.computed(Row{"10", "5"}), 30.0);

    struct Case {
        std::vector<Formula> terms;
        Row row;
        std::optional<double> expected;
    };
    // Division by zero gives nothing, whether the zero comes from a cell or a constant. Dates
    // count as days since 1970-01-01, so two dates subtract to 10 days and 0 plus 2024-01-31 is
    // 19753. The operator "plus" is not read as an addition: it subtracts, 10 - 4 = 6. A product
    // that overflows to infinity gives no amount, and dividing it by 1e308 afterwards does not
    // bring it back.
    const Case cases[] = {
        {{Formula{"\xC3\xB7", 1, 0}}, {"10", "0"}, std::nullopt},
        {{Formula{"\xC3\xB7", -1, 0}}, {"10", "3"}, std::nullopt},
        {{Formula{"\xC3\xB7", -1, 4}}, {"10", ""}, 2.5},
        {{Formula{"-", 1, 0}}, {"2024-02-10", "2024-01-31"}, 10.0},
        {{Formula{"+", 1, 0}}, {"0", "2024-01-31"}, 19753.0},
        {{}, {"n/a"}, std::nullopt},
        {{Formula{"\xE2\x88\x92", -1, 4}}, {"10"}, 6.0},  // the minus sign U+2212 subtracts
        {{Formula{"plus", -7, 4}}, {"10"}, 6.0},          // any negative column is a constant
        {{Formula{"+", 9, 0}}, {"10", "1"}, std::nullopt},  // a term column outside the row
        {{Formula{"\xC3\x97", -1, 1e308}, Formula{"\xC3\x97", -1, 10}}, {"10"}, std::nullopt},
        {{Formula{"\xC3\x97", -1, 1e308}, Formula{"\xC3\x97", -1, 1e308}, Formula{"\xC3\xB7", -1, 1e308}}, {"1"},
         std::nullopt},  // only the final amount is tested, and it is infinite
    };
    for (const auto& c : cases) {
        setup.terms = c.terms;
        EXPECT_EQ(setup.computed(RowView(c.row)), c.expected) << c.row[0];
    }
}

TEST(SetupComputed, ZeroDivisorMeansNoGoalOutcome) {
    auto setup = goalSetup("2024-03-01");
    // 100 / 0 has no amount, and a missing amount is not the same as missing the goal, so the
    // result is empty and not "No".
    setup.terms = {Formula{"\xC3\xB7", 1, 0}};
    EXPECT_FALSE(outcomeOf(setup, {"100", "0", "2024-01-01", "2024-01-10"}));
}

namespace {

Grid table(std::vector<std::vector<std::string>> rows) { return Grid::make(rows); }

}  // namespace

TEST(SetupClassification, ByModeAndByTheTargetProfile) {
    // One column for each kind of target: two distinct numbers, three distinct numbers, dates,
    // words and decimals.
    Grid grid = table({{"Binary", "Three", "When", "Words", "Amount"},
                       {"0", "0", "2024-01-01", "red", "1.5"},
                       {"1", "1", "2024-01-02", "blue", "2"},
                       {"1", "2", "2024-01-03", "red", "3"}});
    lorvane::Setup setup;
    struct Case {
        int target;
        bool classes;
    };
    // In automatic mode the column's values decide. Numbers count as classes when there are just
    // the two values 0 and 1, but not with 0, 1 and 2; words and dates count as classes.
    for (auto c : {Case{0, true}, Case{1, false}, Case{2, true}, Case{3, true}, Case{4, false}}) {
        setup.target = c.target;
        EXPECT_EQ(setup.classification(grid), c.classes) << c.target;
    }
    // An explicit mode overrides the values: category and goal give classes even for the decimals,
    // and value gives none even for the 0/1 column.
    setup.target = 4;
    setup.mode = Mode::category;
    EXPECT_TRUE(setup.classification(grid));
    setup.mode = Mode::goal;
    EXPECT_TRUE(setup.classification(grid));
    setup.target = 0;
    setup.mode = Mode::value;
    EXPECT_FALSE(setup.classification(grid));
    setup.mode = Mode::automatic;
    setup.target = 12;
    EXPECT_FALSE(setup.classification(grid));  // a stored index past the table reads nothing
}

TEST(SetupSuggested, OrderTable) {
    Grid grid = table({{"Order ID", "Order Date", "Sale Date", "Price", "Sale_Price", "Region"},
                       {"A1", "2024-01-01", "2024-01-05", "10", "12", "North"},
                       {"A2", "2024-01-02", "2024-01-07", "11", "15", "South"}});
    // suggested() takes the cutoff from the current day, so the pin must come before it.
    TodayPin pin(19783);
    auto setup = lorvane::Setup::suggested(grid);
    EXPECT_EQ(setup.key, 0);
    EXPECT_EQ(setup.start, 1);
    EXPECT_EQ(setup.end, 2);
    // Region stands further right, so picking Sale_Price shows that a matching name wins over the
    // rightmost-column fallback.
    EXPECT_EQ(setup.target, 4);
    EXPECT_EQ(setup.hidden, (std::set<int>{2, 4}));
    // The inputs leave out the key and the target but still list the hidden column 2. features()
    // removes hidden columns later, which leaves 1, 3 and 5.
    EXPECT_EQ(setup.inputs, (std::set<int>{1, 2, 3, 5}));
    EXPECT_EQ(setup.positive, "");
    EXPECT_EQ(setup.cutoff, "2024-03-01");
    EXPECT_EQ(setup.mode, Mode::automatic);
    EXPECT_FALSE(setup.decision);
}

TEST(SetupSuggested, TargetFallsBackToTheRightmostEligibleColumn) {
    // Long values make Notes a text column, which cannot be the target. Fixed has a single value
    // and cannot be one either, so the choice falls on Region, the rightmost column left.
    std::string longText(40, 'x');
    Grid grid = table({{"ID", "Notes", "Amount", "Region", "Fixed"},
                       {"1", longText + "a", "3", "North", "k"},
                       {"2", longText + "b", "4", "South", "k"}});
    EXPECT_EQ(grid.columns[1].kind, Kind::text);
    EXPECT_EQ(lorvane::Setup::suggested(grid).target, 3);

    Grid none = table({{"ID", "Notes", "Fixed"}, {"1", longText + "a", "k"}, {"2", longText + "b", "k"}});
    // With no eligible column the target falls back to index 0, here the ID column.
    EXPECT_EQ(lorvane::Setup::suggested(none).target, 0);
}

TEST(SetupSuggested, NamesMatchByEqualityButHideByContainment) {
    Grid grid = table({{"OUTCOME", "Profit margin", "Soldier count", "Outcome date"},
                       {"a", "1", "2", "2024-01-01"},
                       {"b", "2", "3", "2024-01-02"}});
    auto setup = lorvane::Setup::suggested(grid);
    // The name comparison ignores case, and "Outcome date" is no match because it only contains
    // the word.
    EXPECT_EQ(setup.target, 0);
    // Hiding needs only part of a name, even part of a word, which is how "Soldier count" gets
    // hidden.
    EXPECT_EQ(setup.hidden, (std::set<int>{1, 2}));
    EXPECT_EQ(setup.inputs, (std::set<int>{1, 2, 3}));
    EXPECT_EQ(setup.start, -1);
}

TEST(SetupSuggested, PositiveClassFromTheSortedChoices) {
    struct Case {
        std::vector<std::string> values;
        std::string positive;
    };
    // The first recognised positive text in sorted order wins, so "TRUE" comes before "Yes". "Y"
    // is not recognised, and three distinct numbers get no positive class although "1" is among
    // them.
    const Case cases[] = {{{"No", "Yes"}, "Yes"}, {{"0", "1"}, "1"}, {{"Yes", "TRUE"}, "TRUE"}, {{"N", "Y"}, ""},
                          {{"3", "1", "2"}, ""}};
    for (const auto& c : cases) {
        std::vector<std::vector<std::string>> rows = {{"Name", "Outcome"}};
        for (std::size_t i = 0; i < c.values.size(); ++i) rows.push_back({"n" + std::to_string(i), c.values[i]});
        EXPECT_EQ(lorvane::Setup::suggested(table(rows)).positive, c.positive) << c.values[0];
    }
}

TEST(SetupSuggested, EmptyGridGivesTheDefaults) {
    // Both setups read the current day when they are created; the pin keeps their cutoffs equal if
    // midnight passes in between.
    TodayPin pin(19783);
    EXPECT_EQ(lorvane::Setup::suggested(Grid()), lorvane::Setup());
}

TEST(SetupSuggested, DateTargetIsNotAlsoTheStart) {
    Grid grid = table({{"Name", "Date"}, {"a", "2024-01-01"}, {"b", "2024-01-02"}});
    auto setup = lorvane::Setup::suggested(grid);
    EXPECT_EQ(setup.target, 1);
    // Date is the only date column and already serves as the target, so no start is suggested.
    EXPECT_EQ(setup.start, -1);
}

TEST(OpenRows, EmptyTargetAndInGoalModeEmptyDates) {
    Grid grid = table({{"Outcome", "Start", "End", "X"},
                       {"", "", "", "a"},
                       {" ", "", "", "b"},
                       {"", "2024-01-01", "", "c"},
                       {"Yes", "", "", "d"},
                       {"", "", "", "e"}});
    lorvane::Setup setup;
    setup.target = 0;
    // The single space in row b is text in this category column, so the row is not open. Rows a, c
    // and e have truly empty targets.
    auto open = openRows(grid, setup);
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ(open[0][3], "a");
    EXPECT_EQ(open[1][3], "c");
    EXPECT_EQ(open[2][3], "e");

    setup.mode = Mode::goal;
    EXPECT_TRUE(openRows(grid, setup).empty());  // start and end unset
    setup.start = 1;
    setup.end = 2;
    // Goal mode also wants both date cells empty. Row c has a start date and drops out, leaving a
    // and e.
    open = openRows(grid, setup);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[1][3], "e");
    // A date column outside the table gives no open rows at all, just like an unset one.
    setup.end = 9;
    EXPECT_TRUE(openRows(grid, setup).empty());

    setup = lorvane::Setup();
    setup.target = -1;
    EXPECT_TRUE(openRows(grid, setup).empty());
    setup.target = 4;
    EXPECT_TRUE(openRows(grid, setup).empty());
    EXPECT_TRUE(openRows(Grid(), lorvane::Setup()).empty());
}

// A missing marker in a number or date outcome reads like an empty cell: no outcome, an
// open row, and no class of its own.
TEST(SetupMarkers, SuggestedSetupOfOutcomesWithMarkers) {
    struct Case {
        const char* name;
        std::vector<std::string> outcomes;
        bool classes;
        std::string positive;
        std::vector<std::string> open;  // the Income cells of the open rows
    };
    // Income counts from 1, so the marked or empty outcomes at positions 3, 5 and 7 are listed by
    // those numbers. Markers are found in any case and with spaces around them, as "na" and " ? "
    // show.
    const Case cases[] = {
        {"0/1 with NA", {"0", "1", "NA", "1", "na", "0", ""}, true, "1", {"3", "5", "7"}},
        {"number with ?", {"12.5", "?", "3", "1", " ? ", "0", "?"}, false, "", {"2", "5", "7"}},
        {"0/1/2 with NA", {"0", "1", "NA", "2", "1", "0", "1"}, false, "", {"3"}},
        // A category keeps every text: "NA" is an outcome like any other.
        {"category with NA", {"Yes", "No", "NA", "No", "Yes", "NA", "No"}, true, "Yes", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<std::string>> rows{{"ID", "Income", "Outcome"}};
        for (std::size_t i = 0; i < c.outcomes.size(); ++i)
            rows.push_back({"c" + std::to_string(i), std::to_string(i + 1), c.outcomes[i]});
        Grid grid = table(rows);
        auto setup = lorvane::Setup::suggested(grid);
        ASSERT_EQ(setup.target, 2) << c.name;
        EXPECT_EQ(setup.classification(grid), c.classes) << c.name;
        EXPECT_EQ(setup.positive, c.positive) << c.name;
        std::vector<std::string> open;
        for (const Row& row : openRows(grid, setup)) open.push_back(row[1]);
        EXPECT_EQ(open, c.open) << c.name;
        for (std::size_t r = 0; r < grid.rowCount(); ++r) {
            auto outcome = setup.outcome(grid.row(r), grid);
            // outcome() and openRows() must agree: a row has an outcome exactly when it is not
            // open. Income is one more than the row index, hence r + 1.
            bool isOpen = std::find(c.open.begin(), c.open.end(), std::to_string(r + 1)) != c.open.end();
            EXPECT_EQ(outcome.has_value(), !isOpen) << c.name << " row " << r;
            if (outcome) {
                // A row with an outcome returns the cell's text unchanged.
                EXPECT_EQ(*outcome, c.outcomes[r]) << c.name << " row " << r;
            }
        }
    }
}

TEST(SetupMarkers, GoalModeReadsMarkedDatesAsEmpty) {
    Grid grid = table({{"Amount", "Cost", "Start", "End"},
                       {"100", "10", "2024-01-01", "2024-01-10"},
                       {"100", "10", "2024-01-01", "NA"},
                       {"NA", "10", "null", "NULL"},
                       {"", "10", "", ""},
                       {"NA", "10", "2024-01-01", "?"}});
    // The rest relies on these kinds, since markers read as empty only in number and date columns.
    ASSERT_EQ(grid.columns[0].kind, Kind::number);
    ASSERT_EQ(grid.columns[3].kind, Kind::date);
    auto setup = goalSetup("2024-03-01");
    EXPECT_EQ(setup.outcome(grid.row(0), grid), "Yes");
    // "NA" as the end date reads as no event, and the window from 2024-01-01 closes on the cutoff
    // day, so the answer is a settled "No".
    EXPECT_EQ(setup.outcome(grid.row(1), grid), "No");  // no event happened
    EXPECT_FALSE(setup.outcome(grid.row(2), grid));     // no start date
    auto open = openRows(grid, setup);
    // Rows 2 and 3 have no amount, start or end. The last row lacks amount and end as well, but
    // its start date keeps it out.
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0][2], "null");  // the cells keep their text
    EXPECT_EQ(open[1][2], "");
}

TEST(ApplyKinds, NumberAndDateOverridesOfferNoMarkers) {
    Grid grid = table({{"Branch", "Amount"}, {"NA", "1"}, {"NA", "x"}, {"5", "NA"}, {"z", "2"}});
    ASSERT_EQ(grid.columns[0].kind, Kind::category);
    // "NA" fills two of the four cells, which makes it the typical value while the column is still
    // a category.
    ASSERT_EQ(grid.columns[0].typical, "NA");
    ASSERT_EQ(grid.columns[1].kind, Kind::category);
    lorvane::Setup setup;
    setup.kinds = {{0, Kind::number}, {1, Kind::text}};
    applyKinds(grid, setup);
    // The number override removes "NA" from the choices but keeps "z", which is no number either.
    // The text override on Amount keeps every distinct value, "NA" included.
    EXPECT_EQ(grid.columns[0].choices, (std::vector<std::string>{"5", "z"}));
    EXPECT_EQ(grid.columns[0].typical, "");  // no marker as the Predict row's default
    EXPECT_EQ(grid.columns[1].choices, (std::vector<std::string>{"1", "2", "NA", "x"}));
}

TEST(ApplyKinds, OverridesColumnsInsideTheTableOnly) {
    Grid grid = table({{"A", "B"}, {"1", "x"}, {"2", "y"}});
    lorvane::Setup setup;
    // Only index 0 exists in this table of two columns. The negative index and the two past the
    // end must be skipped without touching memory or adding columns.
    setup.kinds = {{0, Kind::category}, {-1, Kind::text}, {2, Kind::date}, {1000000, Kind::number}};
    applyKinds(grid, setup);
    EXPECT_EQ(grid.columns[0].kind, Kind::category);
    EXPECT_EQ(grid.columns[1].kind, Kind::category);
    ASSERT_EQ(grid.columnCount(), 2u);
    // This replaces the whole map, so column 0 no longer has an override.
    setup.kinds = {{1, Kind::identifier}};
    applyKinds(grid, setup);
    EXPECT_EQ(grid.columns[0].kind, Kind::category);  // a removed override leaves the kind as it is
    EXPECT_EQ(grid.columns[1].kind, Kind::identifier);
}

TEST(Setup, EqualityCoversEveryField) {
    lorvane::Setup a, b;
    EXPECT_EQ(a, b);
    b.decision = Decision();
    EXPECT_NE(a, b);  // absent and default decisions differ
    // Each step starts again from a, so the next inequality can come only from the one field
    // changed after it.
    b = a;
    b.kinds[3] = Kind::text;
    EXPECT_NE(a, b);
    b = a;
    b.terms.push_back(Formula{"+", -1, 1});
    EXPECT_NE(a, b);
    b = a;
    b.useToday = false;
    EXPECT_NE(a, b);
}
