/*
 * Checks which simple forecasting rules PracticalRule::candidates offers for a table, in what
 * order, and what each predicts for a given row. A Fixture holds the grid, the setup and the
 * samples; tests adjust the setup and then call rules, which builds the candidates afresh each
 * time. For a class outcome a prediction is one share per class, in the order of the class list;
 * for a number outcome it is a single value. The expected names matter as much as the values,
 * since a rule is offered only when its columns and settings are there.
 */
#include <gtest/gtest.h>

#include "Base/Cancel.hpp"
#include "Base/Failure.hpp"
#include "Base/Numbers.hpp"
#include "Engine/PracticalRule.hpp"

using namespace lorvane;

namespace {

using Cells = std::vector<std::string>;

// A table, a setup over it and the samples of all its rows.
struct Fixture {
    Grid grid;
    Setup setup;
    // Built once by the constructor. Changing setup afterwards alters which rules are offered, but
    // not the outcome texts and days stored here.
    std::vector<Sample> samples;

    // target and start are column indices into the table, whose first row is the header. A start
    // of -1 means that there is no date column.
    Fixture(std::vector<Cells> table, int target, int start = -1) {
        grid = Grid::make(table);
        setup.target = target;
        setup.start = start;
        for (std::size_t r = 0; r < grid.rowCount(); ++r) {
            RowView row = grid.row(r);
            // Without a date column, or with a date that cannot be read, the sample gets day 0.
            std::int64_t day = start >= 0 ? dateDay(row[static_cast<std::size_t>(start)]).value_or(0) : 0;
            samples.push_back({r, row, std::string(row[static_cast<std::size_t>(target)]), day});
        }
    }
    // Creates the decision on first use. A test that never calls this runs with a setup that has
    // no decision at all.
    Decision& decision() {
        if (!setup.decision) setup.decision = Decision();
        return *setup.decision;
    }
    // classes stays empty for a number outcome. focus is an index into classes, not a label.
    std::vector<PracticalRule> rules(const std::vector<std::string>& classes = {},
                                     std::optional<int> focus = std::nullopt) const {
        return PracticalRule::candidates(grid, setup, samples, classes, focus);
    }
};

std::vector<std::string> namesOf(const std::vector<PracticalRule>& rules) {
    std::vector<std::string> names;
    for (const auto& rule : rules) names.push_back(rule.name);
    return names;
}

// The result refers into the given vector, so the caller has to keep that vector in a variable;
// passing the result of rules() directly would leave a dangling reference.
const PracticalRule& named(const std::vector<PracticalRule>& rules, const std::string& name) {
    for (const auto& rule : rules)
        if (rule.name == name) return rule;
    // A missing rule ends the test with its name in the message, so no prediction is checked
    // against the wrong rule.
    throw std::runtime_error("no rule " + name);
}

// ASSERT_EQ returns from the enclosing function and therefore needs one that returns void. It also
// stops a short result from being read past its end in the loop.
void expectVector(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-12) << what << " [" << i << "]";
}

// Columns: Region, Plan, Channel, Tier (categories), Estimate, Outcome.
Fixture categoryTable() {
    std::vector<Cells> table = {{"Region", "Plan", "Channel", "Tier", "Estimate", "Outcome"},
                                {"north", "basic", "web", "gold", "0.2", "No"},
                                {"north", "basic", "shop", "gold", "0.9", "Yes"},
                                {"north", "extra", "web", "silver", "0.8", "Yes"},
                                {"south", "extra", "shop", "silver", "0.1", "No"},
                                {"south", "basic", "web", "gold", "0.3", "No"},
                                {"south", "extra", "shop", "gold", "0.7", "Yes"}};
    Fixture f(table, 5);
    // Sets the kinds explicitly, so that the grouping rules do not depend on how six short rows
    // would be classified.
    for (int c = 0; c < 4; ++c) f.grid.columns[c].kind = Kind::category;
    f.setup.inputs = {0, 1, 2, 3, 4};
    return f;
}

}  // namespace

TEST(PracticalRule, CategoryRulesAndTheirOrder) {
    auto f = categoryTable();
    const std::vector<std::string> classes = {"No", "Yes"};
    // Without a focus, no reference rule even with a reference column.
    f.decision().reference = 4;
    // The category inputs are grouped in input order and the list stops after three, so the
    // fourth, Tier, gets no rule.
    EXPECT_EQ(namesOf(f.rules(classes)),
              (std::vector<std::string>{"Overall rate", "Rate by Region", "Rate by Plan", "Rate by Channel"}));
    // With a focus the reference column gives a rule named after its header, placed directly after
    // the overall rate.
    EXPECT_EQ(namesOf(f.rules(classes, 1)), (std::vector<std::string>{"Overall rate", "Estimate", "Rate by Region",
                                                                       "Rate by Plan", "Rate by Channel"}));
    // A segment column replaces the category inputs as the only grouping.
    f.decision().segment = 3;
    EXPECT_EQ(namesOf(f.rules(classes)), (std::vector<std::string>{"Overall rate", "Rate by Tier"}));
}

TEST(PracticalRule, RatesShrinkTowardTheOverallRates) {
    auto f = categoryTable();
    auto rules = f.rules({"No", "Yes"}, 1);
    Cells north = {"north", "", "", "", "", ""}, south = {"south", "", "", "", "", ""},
          west = {"west", "", "", "", "", ""};
    // Three of each region, overall 3 No and 3 Yes.
    expectVector(named(rules, "Overall rate").predict(north), {0.5, 0.5}, "overall");
    const auto& byRegion = named(rules, "Rate by Region");
    // North has 1 No and 2 Yes. Each class gets 20 extra cases at the overall rate, so No is (1 +
    // 20 × 0.5) / (3 + 20) = 11 / 23. Small groups thus stay close to the overall rates.
    expectVector(byRegion.predict(north), {11.0 / 23, 12.0 / 23}, "north");
    expectVector(byRegion.predict(south), {12.0 / 23, 11.0 / 23}, "south");
    // With no cases of its own a region keeps just the overall rates, 10 / 20 for each class.
    expectVector(byRegion.predict(west), {0.5, 0.5}, "unseen region");
    // An empty cell is a value like any other: Plan "" was never seen.
    expectVector(named(rules, "Rate by Plan").predict(north), {0.5, 0.5}, "empty plan");
}

TEST(PracticalRule, ReferenceColumnOfACategoryOutcome) {
    auto f = categoryTable();
    f.decision().reference = 4;
    // These labels differ from the table's "No" and "Yes" on purpose: the overall rates become
    // zero, so falling back to them looks different from spreading the rest over the classes.
    const std::vector<std::string> classes = {"Lost", "Kept", "Other"};
    auto rules = f.rules(classes, 1);
    const auto& reference = named(rules, "Estimate");
    // The cell is the share of the focus class, Kept. What remains is divided equally: 0.4 leaves
    // 0.6, which gives 0.3 to each of the other two.
    struct Case {
        std::string cell;
        std::vector<double> expected;
    } cases[] = {
        {"1.7", {0, 1, 0}},          // clipped to 1
        {"-3", {0.5, 0, 0.5}},       // clipped to 0
        {"0.4", {0.3, 0.4, 0.3}},    // the rest spread over the other classes
        {"n/a", {0, 0, 0}},          // unreadable: the overall rates (no label is one of these classes)
    };
    for (const auto& c : cases) expectVector(reference.predict(Cells{"", "", "", "", c.cell, ""}), c.expected, c.cell);
}

TEST(PracticalRule, NumberRulesOverOneGroup) {
    // Values 1 … 12 on 1 … 12 January 2024, in shuffled table order; no category inputs.
    std::vector<Cells> table = {{"Opened", "Forecast", "Amount"}};
    // The order is shuffled, so the rules for recent values pass only if they sort by date and do
    // not rely on table order. The two-digit format keeps the dates readable, and the forecast is
    // ten times the amount.
    for (int d : {5, 1, 12, 3, 8, 10, 2, 7, 11, 4, 9, 6})
        table.push_back({cformat("2024-01-%02d", d), std::to_string(d * 10), std::to_string(d)});
    Fixture f(table, 2, 0);
    f.setup.inputs = {0, 1};
    f.decision().reference = 1;
    auto rules = f.rules();
    // The last three rules depend on dates and appear because the setup has a start column.
    EXPECT_EQ(namesOf(rules), (std::vector<std::string>{"Median", "Forecast", "Recent median", "Moving average",
                                                         "Same weekday"}));
    Cells monday = {"2024-01-15", "42", ""}, unreadable = {"soon", "?", ""};
    expectVector(named(rules, "Median").predict(monday), {6.5}, "median");
    expectVector(named(rules, "Forecast").predict(monday), {42}, "forecast");
    // A reference cell that is not a number falls back to the overall median, (6 + 7) / 2.
    expectVector(named(rules, "Forecast").predict(unreadable), {6.5}, "unreadable forecast");
    expectVector(named(rules, "Recent median").predict(monday), {7.5}, "newest ten: 12 … 3");
    // (12 + 11 + 10 + 9) / 4 = 10.5.
    expectVector(named(rules, "Moving average").predict(monday), {10.5}, "newest four: 12 … 9");
    // 15 January falls on the weekday of the 1st and the 8th.
    expectVector(named(rules, "Same weekday").predict(monday), {4.5}, "same weekday");
    // Without a readable date there is no weekday to look up, and the overall median is used.
    expectVector(named(rules, "Same weekday").predict(unreadable), {6.5}, "unreadable date");
}

TEST(PracticalRule, NumberRulesPerGroupWithTheirWindows) {
    std::vector<Cells> table = {{"Store", "Opened", "Amount"}};
    // Store A: the value is the day, days 0 … 35.
    for (int d = 0; d <= 35; ++d) table.push_back({"A", dayString(d), std::to_string(d)});
    // Store B: days 9, 8, 1 and -6 (before 1970).
    for (auto [d, v] : {std::pair{9, 600}, {8, 200}, {1, 100}, {-6, 1000}})
        table.push_back({"B", dayString(d), std::to_string(v)});
    Fixture f(table, 2, 1);
    // Store is the one category input. It gives its own median rule and also splits the three date
    // rules by store.
    f.grid.columns[0].kind = Kind::category;
    f.setup.inputs = {0, 1};
    auto rules = f.rules();
    EXPECT_EQ(namesOf(rules), (std::vector<std::string>{"Median", "Median by Store", "Recent median",
                                                         "Moving average", "Same weekday"}));
    auto row = [](const char* store, int day) { return Cells{store, dayString(day), ""}; };
    // The windows differ by rule: twenty values for the group median, ten for the recent median,
    // four for the moving average and four for the same weekday. An unseen store falls back to the
    // overall median, while a known store without the weekday falls back to its own moving
    // average. Weekdays are matched by the remainder by 7: 42 and 35 both give 0, and -13 and -6
    // both give -6.
    struct Case {
        const char* rule;
        Cells row;
        double expected;
    } cases[] = {
        {"Median", row("A", 0), 19.5},                 // 40 values: 0 … 35, 100, 200, 600, 1000
        {"Median by Store", row("A", 0), 25.5},        // newest twenty: 35 … 16
        {"Median by Store", row("C", 0), 19.5},        // unseen store
        {"Recent median", row("A", 0), 30.5},          // newest ten: 35 … 26
        {"Moving average", row("A", 0), 33.5},         // 35 … 32
        {"Moving average", row("B", 0), 475},          // 600, 200, 100, 1000
        {"Same weekday", row("A", 42), 24.5},          // days 35, 28, 21, 14 (not 7, 0)
        {"Same weekday", row("B", 15), 150},           // days 8 and 1
        {"Same weekday", row("B", -13), 1000},         // day -6, remainder -6
        {"Same weekday", row("B", 3), 475},            // weekday not seen in B: its moving average
        {"Same weekday", row("C", 3), 19.5},           // unseen store
    };
    for (const auto& c : cases)
        expectVector(named(rules, c.rule).predict(c.row), {c.expected}, std::string(c.rule) + " " + c.row[0] + " " + c.row[1]);
}

TEST(PracticalRule, FrequencyAndRecency) {
    std::vector<Cells> table = {{"Orders", "Days Since Last", "order count", "Status"}};
    // The unreadable "n/a" counts as 0 among the known frequencies. The labels make Kept 4 of 10,
    // hence its overall rate of 0.4.
    const char* frequencies[] = {"n/a", "1", "1", "2", "2", "3", "5", "5", "8", "8"};
    for (int i = 0; i < 10; ++i) table.push_back({frequencies[i], std::to_string(i), "1", i < 4 ? "Kept" : "Lost"});
    Fixture f(table, 3);
    for (int c = 0; c < 3; ++c) f.grid.columns[c].kind = Kind::number;
    f.setup.inputs = {0, 1, 2};
    f.decision().capacity = 5;
    const std::vector<std::string> classes = {"Lost", "Kept", "Other"};
    auto rules = f.rules(classes, 1);
    ASSERT_EQ(namesOf(rules).back(), "Frequency & recency");
    const auto& rule = rules.back();
    // Known values 0 ("n/a"), 1, 2, 3, 5, 8 with 0, 0.1, 0.3, 0.5, 0.6, 0.8 of the samples below them.
    struct Case {
        const char* frequency;
        const char* recency;
        double score;
    } cases[] = {
        {"-1", "0", 0.099},   // below every known value
        {"0.5", "0", 0.099},  // at the value 0
        {"4", "1", 0.5 + 0.099 / 2},
        {"100", "-5", 0.8 + 0.099},  // a negative recency counts as 0
        {"x", "1", 0.4},             // unreadable: the focus class's overall rate
        {"4", "", 0.4},
    };
    for (const auto& c : cases) {
        // The score belongs to the focus class in the middle, and the other two share the rest
        // equally. That holds for the fallback as well: 0.4 gives 0.3, 0.4 and 0.3, not the
        // overall rates of the other classes.
        double s = c.score;
        expectVector(rule.predict(Cells{c.frequency, c.recency, "", ""}), {(1 - s) / 2, s, (1 - s) / 2},
                     std::string(c.frequency) + "/" + c.recency);
    }

    // Needs a capacity, a focus and both columns by their whole names.
    f.decision().capacity = 0;
    EXPECT_EQ(namesOf(f.rules(classes, 1)).back(), "Overall rate");
    // Restored so that the next check fails for the missing focus alone. The fixture is shared, so
    // each change lasts until it is undone.
    f.decision().capacity = 5;
    EXPECT_EQ(namesOf(f.rules(classes)).back(), "Overall rate");
    f.setup.inputs = {1, 2};  // "order count" is not a frequency column
    EXPECT_EQ(namesOf(f.rules(classes, 1)).back(), "Overall rate");
}

TEST(PracticalRule, TransitHistory) {
    std::vector<Cells> table = {{"Route", "Took", "Allowed", "Late"}};
    // The four "sea" rows are labelled Yes, yet the predictions below differ from that, because
    // this rule looks at the durations and not at the labels.
    for (const char* took : {"5", "3", "9", "5"}) table.push_back({"sea", took, "4", "Yes"});
    // "fast" is no number, so the group "air" exists but has no duration to compare.
    table.push_back({"air", "fast", "2", "No"});
    Fixture f(table, 3);
    f.grid.columns[0].kind = Kind::category;
    f.setup.inputs = {0, 2};
    // Column 1 holds the durations of past cases and column 2 the time allowed. At prediction time
    // the row supplies just the group and the allowance.
    f.decision().transit = 1;
    f.decision().allowance = 2;
    auto rules = f.rules({"No", "Yes"}, 1);
    EXPECT_EQ(namesOf(rules), (std::vector<std::string>{"Overall rate", "Rate by Route", "Transit history"}));
    const auto& rule = rules.back();
    // The share of durations above the allowance goes to the focus class: 9 alone exceeds 5, so
    // Yes gets 1 / 4 and No the rest.
    expectVector(rule.predict(Cells{"sea", "", "5", ""}), {0.75, 0.25}, "one of 3, 5, 5, 9 is later than 5");
    expectVector(rule.predict(Cells{"sea", "", "2", ""}), {0, 1}, "all later");
    // The comparison is strict: a duration of 9 is not later than an allowance of 9.
    expectVector(rule.predict(Cells{"sea", "", "9", ""}), {1, 0}, "none later");
    // Overall rates 0.2 No, 0.8 Yes.
    expectVector(rule.predict(Cells{"sea", "", "soon", ""}), {0.2, 0.8}, "unreadable allowance");
    expectVector(rule.predict(Cells{"air", "", "5", ""}), {0.2, 0.8}, "group without durations");
    expectVector(rule.predict(Cells{"rail", "", "5", ""}), {0.2, 0.8}, "unseen group");
    // Needs a focus.
    EXPECT_EQ(namesOf(f.rules({"No", "Yes"})), (std::vector<std::string>{"Overall rate", "Rate by Route"}));
}

TEST(PracticalRule, ColumnsOutsideTheTableAreNotSet) {
    auto f = categoryTable();
    // Indices past the last column, and negative ones other than -1, are ignored without an error.
    // Region is the single valid input and the only one to give a grouping rule.
    f.setup.inputs = {0, 77};
    f.setup.start = 40;
    f.decision().reference = 99;
    f.decision().segment = -7;
    f.decision().transit = 50;
    f.decision().allowance = 51;
    EXPECT_EQ(namesOf(f.rules({"No", "Yes"}, 1)), (std::vector<std::string>{"Overall rate", "Rate by Region"}));
    // Makes the outcome a number. The start column is still outside the table, so the rules that
    // need dates are absent.
    f.setup.target = 4;
    EXPECT_EQ(namesOf(f.rules()), (std::vector<std::string>{"Median", "Median by Region"}));
    // A focus outside the class list is no focus.
    f.setup.target = 5;
    // The reference column is valid now, so the missing "Estimate" rule is due to the focus alone:
    // index 2 with two classes.
    f.decision().reference = 4;
    EXPECT_EQ(namesOf(f.rules({"No", "Yes"}, 2)), (std::vector<std::string>{"Overall rate", "Rate by Region"}));
}

TEST(PracticalRule, StopsWhenCancelled) {
    auto f = categoryTable();
    auto token = std::make_shared<CancelToken>();
    token->cancel();
    CancelScope scope(token);
    // The same fixture yields rules when nothing is cancelled, so the exception can be put down to
    // the token, which is cancelled before the scope begins.
    EXPECT_THROW(f.rules({"No", "Yes"}, 1), Cancelled);
}
