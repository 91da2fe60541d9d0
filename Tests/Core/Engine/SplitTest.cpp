/*
 * Checks how `Split::make` divides a table's rows into training, validation and test samples. The
 * tests describe rows as `Record`s with days relative to a fixed base; `grid` turns them into a
 * text table, `setup` or `dated` supplies the settings, and the resulting parts are compared as
 * relative days or row indices. With a start column the split follows time; without one it deals
 * by group, by class or at random, and `split.method` names the way taken. Refused input is
 * compared by its exact message through `failure`.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "FailureText.hpp"
#include "Base/Numbers.hpp"
#include "Engine/Split.hpp"

using namespace lorvane;

namespace {

// Columns: 0 start date, 1 outcome (or the goal amount), 2 input, 3 group,
// 4 date the outcome became known, 5 goal event date.
enum { startColumn, outcomeColumn, inputColumn, groupColumn, knownColumn, endColumn };

// Tests write days as offsets from this date. Because it is a Monday, offsets divisible by 7 begin
// a week; and as 2024 is a leap year, offset 31 is 1 February and offset 60 is 1 March, which the
// monthly cases rely on.
const std::int64_t base = daysFromCivil(2024, 1, 1);  // a Monday

// One table row before it is turned into text. An empty string becomes an empty cell, so a test
// fills in just the columns that its setup names.
struct Record {
    std::int64_t day;  // relative to base
    std::string outcome;
    std::string group;
    std::string known;
    std::string end;
};

// Builds a table with a header row and one line per record, so record i becomes the sample with
// index i. The input column cycles through 0 to 6 and carries no meaning for the split.
Grid grid(const std::vector<Record>& records) {
    std::vector<std::vector<std::string>> rows{{"start", "outcome", "x", "group", "known", "end"}};
    int i = 0;
    for (const Record& r : records)
        rows.push_back({dayString(base + r.day), r.outcome, std::to_string(i++ % 7), r.group, r.known, r.end});
    return Grid::make(rows);
}

// Settings without a start column, so the split can't be chronological unless a test adds one. The
// cutoff lies years after the dates used here, so it excludes nothing until a test moves it
// closer.
lorvane::Setup setup(Mode mode = Mode::category) {
    lorvane::Setup s;
    s.target = outcomeColumn;
    s.mode = mode;
    s.inputs = {inputColumn};
    s.cutoff = "2030-01-01";
    return s;
}

// Adds a start column and a review period to the plain settings, which makes the split
// chronological. The period decides at which dates a part may begin.
lorvane::Setup dated(IntervalUnit unit) {
    lorvane::Setup s = setup();
    s.start = startColumn;
    Decision d;
    d.period = unit;
    s.decision = d;
    return s;
}

// Records on the given relative days with alternating labels.
std::vector<Record> onDays(const std::vector<std::int64_t>& days) {
    // Labels alternate by position, not by day: index 0 is "No", index 1 is "Yes". Repeated days
    // therefore still carry both labels.
    std::vector<Record> out;
    for (std::size_t i = 0; i < days.size(); ++i) out.push_back({days[i], i % 2 ? "Yes" : "No", "", "", ""});
    return out;
}

// Both ends are included: `range(0, 39)` gives 40 days, and `range(0, 150, 10)` gives 16.
std::vector<std::int64_t> range(std::int64_t from, std::int64_t to, std::int64_t step = 1) {
    std::vector<std::int64_t> out;
    for (std::int64_t d = from; d <= to; d += step) out.push_back(d);
    return out;
}

// Concatenates without sorting or removing duplicates, so a day repeated 13 times stays 13
// separate records.
std::vector<std::int64_t> join(std::vector<std::vector<std::int64_t>> parts) {
    std::vector<std::int64_t> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Sample days are absolute, so the base is subtracted again. Sorting makes the comparison
// independent of the order inside a part, while duplicates still count.
std::vector<std::int64_t> days(const std::vector<Sample>& samples) {
    std::vector<std::int64_t> out;
    for (const Sample& s : samples) out.push_back(s.day - base);
    std::sort(out.begin(), out.end());
    return out;
}

// Unlike `days`, this keeps the order of the samples, which the pinned random split depends on.
std::vector<std::size_t> indices(const std::vector<Sample>& samples) {
    std::vector<std::size_t> out;
    for (const Sample& s : samples) out.push_back(s.index);
    return out;
}

// Returns the message of the refusal, or an empty text if the split succeeds, so an unexpected
// success shows up as a mismatch.
std::string failure(const Grid& g, const lorvane::Setup& s) {
    return test::failureText([&] { Split::make(g, s); });
}

const char* fewDates = "Use at least three dates or choose a shorter review period.";
const char* fewMature = "Too few mature outcomes before the test period. Add older records or shorten the period.";
const char* insufficient =
    "Insufficient independent outcomes. Check the dates, groups or goal. Similar is still available.";

}  // namespace

// Runs each list of days through one review period and compares the three parts. A case with a
// message expects a refusal and leaves its three parts empty.
TEST(Split, ChronologicalWorkedCases) {
    struct Case {
        const char* name;
        IntervalUnit unit;
        std::vector<std::int64_t> days;
        std::vector<std::int64_t> train, validation, test;
        const char* message = "";
    };
    // Twenty days in January and twenty in February. By month that is two periods, too few for
    // three parts; by week the same list has enough.
    std::vector<std::int64_t> twoMonths = join({range(0, 19), range(31, 50)});
    // 14 + 13 + 13 = 40 samples, with 26 of them on the last two days. Samples of one day must
    // stay together, so the parts can only be cut between days.
    std::vector<std::int64_t> crowdedEnd = join({range(0, 13), std::vector<std::int64_t>(13, 14),
                                                 std::vector<std::int64_t>(13, 15)});
    // Of 40 samples on consecutive days, 80% of the way is day 32, where the daily test part
    // starts. By week, day 32 belongs to the week that begins on day 28, so the test starts there
    // instead; three quarters of the 28 earlier samples is day 21, itself the start of a week, and
    // validation begins on it.
    const Case cases[] = {
        {"daily", IntervalUnit::day, range(0, 39), range(0, 20), range(21, 31), range(32, 39)},
        {"whole list splits by days", IntervalUnit::batch, range(0, 39), range(0, 20), range(21, 31), range(32, 39)},
        {"weekly", IntervalUnit::week, range(0, 39), range(0, 20), range(21, 27), range(28, 39)},
        {"monthly", IntervalUnit::month, join({range(0, 19), range(31, 50), range(60, 79)}), range(0, 19),
         range(31, 50), range(60, 79)},
        {"two months, monthly", IntervalUnit::month, twoMonths, {}, {}, {}, fewDates},
        {"two months, weekly", IntervalUnit::week, twoMonths, range(0, 19), range(31, 41), range(42, 50)},
        {"two days", IntervalUnit::day, join({std::vector<std::int64_t>(15, 0), std::vector<std::int64_t>(15, 1)}),
         {}, {}, {}, fewDates},
        // The pool before the 80% period is too small, so the test starts at the fourth-latest sample.
        {"test moves to the latest periods", IntervalUnit::day, crowdedEnd, range(0, 13),
         std::vector<std::int64_t>(13, 14), std::vector<std::int64_t>(13, 15)},
        // Exactly 12 samples matured before the three-quarter period: validation starts there.
        {"twelve matured", IntervalUnit::day,
         join({range(0, 14), std::vector<std::int64_t>(13, 15), std::vector<std::int64_t>(13, 16)}), range(0, 11),
         join({range(12, 14), std::vector<std::int64_t>(13, 15)}), std::vector<std::int64_t>(13, 16)},
        // Only 11 samples before the first boundary: the test moves to the latest period.
        {"eleven before validation", IntervalUnit::day,
         join({range(0, 10), std::vector<std::int64_t>(5, 11), {12}, std::vector<std::int64_t>(4, 13),
               std::vector<std::int64_t>(5, 14), std::vector<std::int64_t>(4, 15)}),
         join({range(0, 10), std::vector<std::int64_t>(5, 11), {12}, std::vector<std::int64_t>(4, 13)}),
         std::vector<std::int64_t>(5, 14), std::vector<std::int64_t>(4, 15)},
        // Thirty samples: the fewest that pass.
        {"thirty days", IntervalUnit::day, range(0, 29), range(0, 14), range(15, 23), range(24, 29)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g = grid(onDays(c.days));
        // An empty message is the default and marks a case that must succeed.
        if (*c.message) {
            EXPECT_EQ(failure(g, dated(c.unit)), c.message);
            continue;
        }
        Split split = Split::make(g, dated(c.unit));
        EXPECT_EQ(split.method, "Chronological");
        EXPECT_EQ(days(split.train), c.train);
        EXPECT_EQ(days(split.validation), c.validation);
        EXPECT_EQ(days(split.test), c.test);
        // `all` holds the usable samples, whether or not they ended up in a part.
        EXPECT_EQ(split.all.size(), c.days.size());
    }
}

// With a goal, an outcome counts as known once the horizon has passed, not on its start day.
// Samples whose horizon reaches into the next part must be left out, or training would use results
// that weren't known yet.
TEST(Split, GoalHorizonLeavesAGapBeforeValidationAndTest) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> days;
        int horizon;
        std::vector<std::int64_t> train, validation, test;
        const char* message = "";
    };
    // With the test at day 36, the fourth-latest of 40 daily samples, a horizon of 21 needs day +
    // 21 < 36: days 0 to 14, 15 samples, which is refused as too few mature. A horizon of 20
    // admits day 15 as well; these 16 get past that check, and the refusal comes later with the
    // other message.
    const Case cases[] = {
        // Validation starts on day 220: training needs day + 60 < 220, so the
        // samples of days 160 … 210 (190 among them) are in no part, and so are
        // 260 … 310, not matured before the test starts on day 320.
        {"sixty days", range(0, 390, 10), 60, range(0, 150, 10), range(220, 250, 10), range(320, 390, 10)},
        {"too few mature", range(0, 39), 25, {}, {}, {}, fewMature},
        {"fifteen mature", range(0, 39), 21, {}, {}, {}, fewMature},
        {"no training left", range(0, 39), 20, {}, {}, {}, insufficient},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Record> records;
        // The goal event comes 5 days after the start, inside each horizon used here, so the
        // amount of 10 or 30 is what tells the samples apart.
        for (std::size_t i = 0; i < c.days.size(); ++i)
            records.push_back({c.days[i], i % 2 ? "30" : "10", "", "", dayString(base + c.days[i] + 5)});
        lorvane::Setup s = setup(Mode::goal);
        s.start = startColumn;
        s.end = endColumn;
        s.horizon = c.horizon;
        Grid g = grid(records);
        if (*c.message) {
            EXPECT_EQ(failure(g, s), c.message);
            continue;
        }
        Split split = Split::make(g, s);
        EXPECT_EQ(days(split.train), c.train);
        EXPECT_EQ(days(split.validation), c.validation);
        EXPECT_EQ(days(split.test), c.test);
        // Goal samples carry "No" or "Yes" as labels rather than the amounts in the table. Both
        // must be present in training.
        std::set<std::string> labels;
        for (const Sample& sample : split.train) labels.insert(sample.label);
        EXPECT_EQ(labels, (std::set<std::string>{"No", "Yes"}));
    }
}

// A row is usable if its outcome became known on or after its start day and no later than the
// cutoff. The records after the first 40 sit on and just beyond each of these limits.
TEST(Split, AvailabilityDecidesUsableAndMatured) {
    // Cutoff 2024-03-31; every record starts on 2024-03-01 unless noted.
    std::int64_t march1 = daysFromCivil(2024, 3, 1) - base;
    std::vector<Record> records;
    for (std::int64_t d : range(0, 39)) records.push_back({d, d % 2 ? "Yes" : "No", "", dayString(base + d), ""});
    records[5].known = dayString(base + 25);  // known late: matured for the pool, never for training
    records.push_back({march1, "Yes", "", "2024-04-02", ""});  // 40: known after the cutoff
    records.push_back({march1, "Yes", "", "2024-03-31", ""});  // 41: known on the cutoff
    records.push_back({march1, "No", "", "2024-03-01", ""});   // 42: known on its own start day
    records.push_back({march1, "No", "", "2024-02-29", ""});   // 43: known before it started
    records.push_back({march1, "No", "", "", ""});             // 44: never known
    lorvane::Setup s = dated(IntervalUnit::day);
    s.cutoff = "2024-03-31";
    // The decision is copied, extended and stored back, so the daily period set by `dated` stays
    // in force.
    Decision d = s.plan();
    d.available = knownColumn;
    s.decision = d;
    Split split = Split::make(grid(records), s);
    std::vector<std::size_t> usable = indices(split.all);
    // The 40 daily records plus 41 and 42, the two that lie exactly on a limit.
    EXPECT_EQ(usable.size(), 42u);
    EXPECT_EQ(std::count(usable.begin(), usable.end(), 40), 0);
    EXPECT_EQ(std::count(usable.begin(), usable.end(), 41), 1);
    EXPECT_EQ(std::count(usable.begin(), usable.end(), 42), 1);
    EXPECT_EQ(std::count(usable.begin(), usable.end(), 43), 0);
    EXPECT_EQ(std::count(usable.begin(), usable.end(), 44), 0);

    // Days 0 to 20 train as in the plain daily case, except day 5: its outcome became known on day
    // 25, after validation had begun.
    std::vector<std::int64_t> train = range(0, 20);
    train.erase(train.begin() + 5);
    EXPECT_EQ(days(split.train), train);
}

// A group that spans a boundary would leak between parts. The later part keeps it, and its samples
// in the earlier part are dropped instead of moved.
TEST(Split, ChronologicalGroupsAreDisjoint) {
    struct Case {
        int block;  // consecutive days per group
        std::vector<std::int64_t> train, validation, test;
    };
    // In blocks of 4, days 20 to 23 form one group, and validation starts on day 21, so day 20
    // leaves training. In blocks of 3, days 30 to 32 form one group and the test starts on day 32,
    // so days 30 and 31 leave validation.
    const Case cases[] = {
        {4, range(0, 19), range(21, 31), range(32, 39)},  // day 20 shares its group with validation
        {3, range(0, 20), range(21, 29), range(32, 39)},  // days 30, 31 share theirs with the test
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        std::vector<Record> records = onDays(range(0, 39));
        for (std::size_t i = 0; i < records.size(); ++i) records[i].group = "g" + std::to_string(i / c.block);
        lorvane::Setup s = dated(IntervalUnit::day);
        s.group = groupColumn;
        Split split = Split::make(grid(records), s);
        EXPECT_EQ(split.method, "Chronological \xC2\xB7 disjoint groups");
        EXPECT_EQ(days(split.train), c.train);
        EXPECT_EQ(days(split.validation), c.validation);
        EXPECT_EQ(days(split.test), c.test);
    }
}

// Without a start column the groups themselves are dealt to the parts, and no sample is dropped.
TEST(Split, GroupedKeepsEveryGroupInOnePart) {
    std::vector<Record> records = onDays(std::vector<std::int64_t>(44, 0));
    // The first 4 records have no group; the other 40 spread over ten groups of 4. The empty name
    // is treated as one group of its own.
    for (std::size_t i = 0; i < records.size(); ++i) records[i].group = i < 4 ? "" : "g" + std::to_string(i % 10);
    lorvane::Setup s = setup();
    s.group = groupColumn;
    Split split = Split::make(grid(records), s);
    EXPECT_EQ(split.method, "Grouped");
    std::map<std::string, int> partOf;
    int part = 0;
    for (const auto* samples : {&split.train, &split.validation, &split.test}) {
        for (const Sample& sample : *samples) {
            // `emplace` keeps the entry already there, so `it->second` is the part in which the
            // group was first seen. A group found in two parts fails on its second appearance.
            auto [it, fresh] = partOf.emplace(std::string(sample.row[groupColumn]), part);
            EXPECT_EQ(it->second, part) << "group " << it->first;
        }
        ++part;
    }
    EXPECT_EQ(partOf.size(), 11u);  // ten named groups and the empty one
    EXPECT_EQ(split.train.size() + split.validation.size() + split.test.size(), 44u);
}

// The classes have 20, 17 and 3 rows. Validation and test each receive a fifth of a class, rounded
// down, and training takes the rest: 17 gives 3 and 3 and leaves 11, while 3 gives none.
TEST(Split, StratifiedDealsEachClass) {
    std::vector<Record> records;
    for (int i = 0; i < 40; ++i) records.push_back({0, i < 20 ? "a" : i < 37 ? "b" : "c", "", "", ""});
    Split split = Split::make(grid(records), setup());
    EXPECT_EQ(split.method, "Stratified");
    auto count = [](const std::vector<Sample>& part, const char* label) {
        return std::count_if(part.begin(), part.end(), [&](const Sample& s) { return s.label == label; });
    };
    EXPECT_EQ(count(split.train, "a"), 12);
    EXPECT_EQ(count(split.validation, "a"), 4);
    EXPECT_EQ(count(split.test, "a"), 4);
    EXPECT_EQ(count(split.train, "b"), 11);
    EXPECT_EQ(count(split.validation, "b"), 3);
    EXPECT_EQ(count(split.test, "b"), 3);
    EXPECT_EQ(count(split.train, "c"), 3);  // a class of three lands wholly in training
}

// Fixes the exact result of the random deal, including the order inside each part. A change to the
// generator, to the number of draws or to the dealing order shows up here.
TEST(Split, SeededRandomSplitIsPinned) {
    std::vector<Record> records;
    for (int i = 0; i < 30; ++i) records.push_back({0, std::to_string(i * 3), "", "", ""});
    Grid g = grid(records);
    Split split = Split::make(g, setup(Mode::value));
    EXPECT_EQ(split.method, "Random");
    // Checked against a separate model of the generator and of the dealing.
    EXPECT_EQ(indices(split.train),
              (std::vector<std::size_t>{3, 23, 26, 5, 7, 12, 29, 8, 1, 13, 11, 20, 15, 25, 10, 9, 2, 4}));
    EXPECT_EQ(indices(split.validation), (std::vector<std::size_t>{19, 6, 28, 27, 24, 16}));
    EXPECT_EQ(indices(split.test), (std::vector<std::size_t>{22, 21, 18, 17, 0, 14}));
    // The first training index is 3, and record 3 has the outcome 3 × 3 = 9, so label and row must
    // both belong to that index.
    EXPECT_EQ(split.train[0].label, "9");
    EXPECT_EQ(split.train[0].row[outcomeColumn], "9");

    // A second call on the same table must start the generator afresh; state carried over from the
    // first call would change the order.
    Split again = Split::make(g, setup(Mode::value));
    EXPECT_EQ(indices(again.train), indices(split.train));
    EXPECT_EQ(indices(again.validation), indices(split.validation));
    EXPECT_EQ(indices(again.test), indices(split.test));
}

TEST(Split, UsableOutcomes) {
    // Number mode: a text outcome makes its row unusable without failing the split.
    std::vector<Record> records;
    for (int i = 0; i < 29; ++i) records.push_back({0, std::to_string(i), "", "", ""});
    records.push_back({0, "n/a", "", "", ""});
    records.push_back({0, "", "", "", ""});
    // 31 rows, but "n/a" and the empty cell don't count: 29 usable outcomes, one below the
    // minimum.
    EXPECT_EQ(failure(grid(records), setup(Mode::value)),
              "Need at least 30 usable outcomes. Check the target, dates or try Similar.");
    records.push_back({0, "12.5", "", "", ""});
    Split split = Split::make(grid(records), setup(Mode::value));
    EXPECT_EQ(split.all.size(), 30u);
    EXPECT_EQ(split.all.back().label, "12.5");
    // The index is the row's place in the table, not among the samples: this is the 30th sample
    // but row 31, as rows 29 and 30 were skipped.
    EXPECT_EQ(split.all.back().index, 31u);
    EXPECT_EQ(split.all.front().day, 0);  // no start column
}

// A 0/1 outcome with missing markers is read as the classes 0 and 1; the marked rows are
// not trained on.
TEST(Split, MarkedOutcomesAreNotSamples) {
    std::vector<Record> records;
    // Every third row is marked, with "NA" or "?" by turns: 15 of 45, which leaves exactly the 30
    // outcomes a split needs.
    for (int i = 0; i < 45; ++i) records.push_back({i, i % 3 == 2 ? (i % 2 ? "NA" : "?") : std::to_string(i % 2), "", "", ""});
    Grid g = grid(records);
    // The markers must not turn the column into text. If they did, the rest of the test would
    // check a different case.
    ASSERT_EQ(g.columns[outcomeColumn].kind, Kind::number);
    Split split = Split::make(g, setup(Mode::automatic));
    EXPECT_EQ(split.all.size(), 30u);
    for (const Sample& sample : split.all) EXPECT_TRUE(sample.label == "0" || sample.label == "1") << sample.label;
}

// 40 usable outcomes are enough in number, but a single distinct value gives a model nothing to
// learn, so the split is refused.
TEST(Split, OneTrainingLabelIsInsufficient) {
    std::vector<Record> records;
    for (int i = 0; i < 40; ++i) records.push_back({0, "5", "", "", ""});
    EXPECT_EQ(failure(grid(records), setup(Mode::value)), insufficient);
}

// Starts from settings that work and breaks one thing per case. The table has columns 0 to 5, so 6
// is the first target outside it.
TEST(Split, Preconditions) {
    Grid g = grid(onDays(range(0, 39)));
    const char* inputs = "Select inputs to begin.";
    const char* dates = "Select start and outcome dates and an observation cutoff.";
    struct Case {
        const char* name;
        std::function<void(lorvane::Setup&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"target outside", [](lorvane::Setup& s) { s.target = 6; }, inputs},
        {"target unset", [](lorvane::Setup& s) { s.target = -1; }, inputs},
        {"no inputs", [](lorvane::Setup& s) { s.inputs.clear(); }, inputs},
        {"only blocked inputs", [](lorvane::Setup& s) { s.inputs = {outcomeColumn}; }, inputs},
        {"goal without end", [](lorvane::Setup& s) { s.mode = Mode::goal; s.end = -1; }, dates},
        {"goal without start", [](lorvane::Setup& s) { s.mode = Mode::goal; s.start = -1; }, dates},
        {"goal start is end", [](lorvane::Setup& s) { s.mode = Mode::goal; s.end = startColumn; }, dates},
        {"goal bad cutoff", [](lorvane::Setup& s) { s.mode = Mode::goal; s.cutoff = "later"; }, dates},
        {"goal no horizon", [](lorvane::Setup& s) { s.mode = Mode::goal; s.horizon = 0; }, dates},
    };
    for (const Case& c : cases) {
        lorvane::Setup s = dated(IntervalUnit::day);
        // Set before the change, so that a goal case fails for the one setting it alters and not
        // for a missing end column.
        s.end = endColumn;
        c.change(s);
        EXPECT_EQ(failure(g, s), c.message) << c.name;
    }
}

// The table is destroyed when the lambda returns. The samples' rows must keep the cell text alive
// themselves, or reading them below would touch freed memory.
TEST(Split, SamplesOutliveTheCallersGrid) {
    Split split = [] {
        Grid g = grid(onDays(range(0, 39)));
        return Split::make(g, dated(IntervalUnit::day));
    }();
    for (const Sample& s : split.all) EXPECT_EQ(s.row[startColumn], dayString(s.day));
}
