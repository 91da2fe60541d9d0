/*
 * Checks the rules behind the setup sheet as plain functions on a Setup and a Grid, without
 * widgets. Tests start from numberSetup() or goalSetup(), both of which pass checkSetup(), and
 * change the fields whose rule they are after. Some functions edit the setup (goal type, outcome,
 * inputs, minimum, cutoff), others read from it what the sheet shows, and checkSetup() does both:
 * it adjusts the minimum and returns the first problem as a message. Many rules depend on the kind
 * of outcome together with the capacity, so the tables run through combinations of the two.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Base/Numbers.hpp"
#include "DealsTable.hpp"
#include "Panels/SetupRules.hpp"

using namespace lorvane;

namespace {

// gtest's fixtures have a member named Setup.
using Config = lorvane::Setup;

// A number outcome (Price) with three inputs.
Config numberSetup() {
    Config setup;
    setup.target = 1;
    setup.inputs = {3, 7, 8};
    // A fixed cutoff with useToday off keeps the results independent of the day the tests run.
    setup.cutoff = "2024-03-01";
    setup.useToday = false;
    return setup;
}

// Works on copies, so the caller's setup stays as it was. plan() supplies a default decision when
// the setup has none, so the result has a decision even if change does little.
Config withPlan(Config setup, const std::function<void(Decision&)>& change) {
    Decision plan = setup.plan();
    change(plan);
    setup.decision = plan;
    return setup;
}

// A goal: Price minus Cost at least 25 within 60 days of Bought, event Sold.
Config goalSetup() {
    // Valid as it stands: start and end are two different columns inside the table, and threshold
    // and horizon keep their defaults of 25 and 60. A case that breaks one field therefore shows
    // the rule for that field.
    Config setup = numberSetup();
    setup.mode = Mode::goal;
    setup.start = 4;
    setup.end = 5;
    setup.terms = {Formula{"-", 7, 0}};
    return setup;
}

}  // namespace

// The goal type is not stored but worked out from the mode, the outcome column and the capacity.
TEST(SetupGoalType, IsReadBackFromTheSetup) {
    const Grid grid = test::deals();
    Config classes = numberSetup();
    classes.target = 2;
    Config flag = numberSetup();
    flag.target = 3;  // a number column of exactly 0 and 1 reads as classes
    Config forced = numberSetup();
    forced.mode = Mode::category;
    struct Case {
        const char* what;
        Config setup;
        std::string_view type;
    };
    // For a number, capacities of −3 and 0 and a missing decision read as an estimate, while 1 is
    // enough for ranking.
    const Case cases[] = {
        {"number, no decision", numberSetup(), estimateGoal},
        {"number, capacity 0", withPlan(numberSetup(), [](Decision& d) { d.capacity = 0; }), estimateGoal},
        {"number, negative capacity", withPlan(numberSetup(), [](Decision& d) { d.capacity = -3; }), estimateGoal},
        {"number, capacity 1", withPlan(numberSetup(), [](Decision& d) { d.capacity = 1; }), rankGoal},
        {"categories", classes, categoryGoal},
        {"0 and 1", flag, categoryGoal},
        {"category mode on a number", forced, categoryGoal},
        {"goal", goalSetup(), dateGoal},
    };
    for (const Case& c : cases) EXPECT_EQ(goalType(c.setup, grid), c.type) << c.what;
}

TEST(SetupGoalType, ChoosingSetsTheModeAndTheCapacity) {
    const Grid grid = test::deals();
    Config setup = numberSetup();
    // There is no decision yet, so ranking creates one and gives it the smallest capacity that
    // still reads back as ranking.
    chooseGoalType(setup, rankGoal);
    EXPECT_EQ(setup.mode, Mode::value);
    ASSERT_TRUE(setup.decision);
    EXPECT_EQ(setup.decision->capacity, 1);
    EXPECT_EQ(setup.plan().workload(), "Top 1 \xC2\xB7 whole list");
    EXPECT_EQ(goalType(setup, grid), rankGoal);

    // A larger capacity stays; going back to an estimate sets 0 and keeps the rest.
    setup.decision->capacity = 5;
    setup.decision->extra = 3;
    chooseGoalType(setup, rankGoal);
    EXPECT_EQ(setup.decision->capacity, 5);
    // The capacity is set to 0, which is enough to make it read as an estimate; the cost entered
    // in extra is left in place.
    chooseGoalType(setup, estimateGoal);
    EXPECT_EQ(setup.decision->capacity, 0);
    EXPECT_EQ(setup.decision->extra, 3);

    // Classes keep the capacity; the goal leaves a missing decision missing.
    setup.decision->capacity = 5;
    chooseGoalType(setup, categoryGoal);
    EXPECT_EQ(setup.mode, Mode::category);
    EXPECT_EQ(setup.decision->capacity, 5);
    Config plain = numberSetup();
    chooseGoalType(plain, dateGoal);
    EXPECT_EQ(plain.mode, Mode::goal);
    EXPECT_FALSE(plain.decision);
}

TEST(SetupOutcome, ChangingTheOutcomeResetsModeClassAndDecision) {
    const Grid grid = test::deals();
    // Fills several decision fields, so that the reset is seen to drop the decision as a whole and
    // not just one value.
    Config setup = withPlan(numberSetup(), [](Decision& d) {
        d.capacity = 4;
        d.missed = 7;
        d.reference = 7;
        d.minimum = 10;
    });
    setup.mode = Mode::value;
    setup.hidden = {5};
    // Kept to compare with: choosing the same column again must change nothing, and a new outcome
    // must leave inputs and hidden alone.
    const Config before = setup;

    chooseOutcome(setup, grid, 1);  // the same column: nothing
    EXPECT_EQ(setup, before);

    chooseOutcome(setup, grid, 2);
    EXPECT_EQ(setup.target, 2);
    EXPECT_EQ(setup.mode, Mode::automatic);
    EXPECT_EQ(setup.positive, "Yes");  // the first of the sorted choices reading "yes", as written
    EXPECT_FALSE(setup.decision);
    EXPECT_EQ(setup.inputs, before.inputs);
    EXPECT_EQ(setup.hidden, before.hidden);
    EXPECT_TRUE(inputChecked(setup, 3));

    chooseOutcome(setup, grid, 8);  // no "1", "yes" or "true" among its values
    EXPECT_EQ(setup.positive, "");
    // inputs still holds 3 while it is the outcome. inputChecked() hides the tick without removing
    // it, which is why it returns as soon as the outcome moves away.
    chooseOutcome(setup, grid, 3);
    EXPECT_EQ(setup.positive, "1");
    EXPECT_FALSE(inputChecked(setup, 3));  // the outcome is never an input …
    chooseOutcome(setup, grid, 1);
    EXPECT_TRUE(inputChecked(setup, 3));  // … and shows checked again once it is not
}

TEST(SetupOutcome, RestoreSuggestionsReplacesEverything) {
    const Grid grid = test::deals();
    const Config suggested = Config::suggested(grid);
    Config setup = goalSetup();
    // With the outcome already the suggested one no reset follows, and the result is the
    // suggestion itself.
    setup.target = suggested.target;
    setup.kinds = {{1, Kind::category}};
    restoreSuggestions(setup, grid);
    EXPECT_EQ(setup, suggested);
    EXPECT_TRUE(setup.kinds.empty());
    EXPECT_TRUE(setup.terms.empty());

    // From another outcome the reset follows: its class even where the suggestion has none.
    Config other = numberSetup();
    other.target = suggested.target == 2 ? 1 : 2;
    restoreSuggestions(other, grid);
    Config expected = suggested;
    // The reset may pick a positive class for the new outcome, so the bare suggestion might not
    // compare equal.
    resetForOutcome(expected, grid);
    EXPECT_EQ(other, expected);
}

TEST(SetupOutcome, RankByOffersTheOutcomesChoices) {
    const Grid grid = test::deals();
    Config setup = numberSetup();
    setup.target = 2;
    EXPECT_EQ(rankChoices(setup, grid), (std::vector<std::string>{"No", "Yes", "yes"}));
    setup.target = 40;  // from a stored setup: no column, nothing to offer
    EXPECT_TRUE(rankChoices(setup, grid).empty());
    // An outcome outside the table has no values to read as classes, so the automatic mode falls
    // back to an estimate.
    EXPECT_EQ(goalType(setup, grid), estimateGoal);
}

TEST(SetupInputs, CheckboxesFollowFeaturesAndTheDecisionsColumns) {
    const Grid grid = test::deals();
    // The case for column 6 below rests on this property of the shared table, so the test stops
    // early if the table changes.
    ASSERT_TRUE(grid.columns[6].constant);
    Config setup = goalSetup();
    // Ticks everything except the outcome 1 and column 4, so an unticked box for 0, 3, 5 or 8 can
    // come only from the block on that column.
    setup.inputs = {0, 2, 3, 5, 6, 7, 8};
    setup.key = 0;
    setup.group = 8;
    setup.decision = Decision();
    setup.decision->transit = 3;
    setup.decision->segment = 2;  // not blocking
    struct Case {
        int column;
        bool checked;
        bool enabled;
    };
    // Checked and enabled are separate questions: a column with another use is both unticked and
    // locked, an unticked one can still be ticked, and a constant one keeps its tick but is
    // locked.
    const Case cases[] = {
        {0, false, false},  // the record ID, although ticked
        {1, false, false},  // the outcome
        {2, true, true},    // a comparable group is still an input
        {3, false, false},  // the transit column
        {4, false, true},   // not ticked
        {5, false, false},  // the event date in goal mode
        {6, true, false},   // constant
        {7, true, true},
        {8, false, false},  // held-out groups
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inputChecked(setup, c.column), c.checked) << c.column;
        EXPECT_EQ(inputEnabled(setup, grid, c.column), c.enabled) << c.column;
    }
    setup.mode = Mode::value;  // outside goal mode the event date is free
    EXPECT_TRUE(inputEnabled(setup, grid, 5));
    EXPECT_TRUE(inputChecked(setup, 5));
    // Frees the transit column 3 and then the record ID 0. Their ticks come back because inputs
    // was never changed, only masked by the other use.
    for (int used : {3, 0}) {
        Config freed = setup;
        (used == 3 ? freed.decision->transit : freed.key) = -1;
        EXPECT_TRUE(inputChecked(freed, used));
    }
}

TEST(SetupInputs, TickingMovesBetweenInputsAndHidden) {
    Config setup = numberSetup();
    // A column goes to hidden when unticked and leaves it when ticked, so setInput() never leaves
    // it in both sets.
    setInput(setup, 7, false);
    EXPECT_FALSE(setup.inputs.count(7));
    EXPECT_TRUE(setup.hidden.count(7));
    EXPECT_FALSE(inputChecked(setup, 7));
    setInput(setup, 7, true);
    EXPECT_TRUE(setup.inputs.count(7));
    EXPECT_FALSE(setup.hidden.count(7));
    EXPECT_TRUE(inputChecked(setup, 7));
}

TEST(SetupInputs, KindPickerShowsTheOverrideElseTheDetectedKind) {
    const Grid grid = test::deals();
    Config setup = numberSetup();
    EXPECT_EQ(shownKind(setup, grid, 1), Kind::number);
    setup.kinds[1] = Kind::category;
    EXPECT_EQ(shownKind(setup, grid, 1), Kind::category);
    EXPECT_EQ(kindTitle(Kind::number), "Number");
    EXPECT_EQ(kindTitle(Kind::identifier), "Identifier");
}

TEST(SetupShapeRules, RowsFollowTheKindOfOutcomeAndTheCapacity) {
    const Grid grid = test::deals();
    Config classes = numberSetup();
    classes.target = 2;
    auto capacity = [](Config setup, int places) {
        return withPlan(std::move(setup), [places](Decision& d) { d.capacity = places; });
    };
    struct Case {
        const char* what;
        Config setup;
        bool costs;
        const char* extra;
        bool minimumToggle;
        const char* minimumTitle;
        bool decisionDate;
        bool durations;
        bool rankBy;
    };
    // Costs follow opposite rules: a number has them at capacity 0 and not at 3, classes and a
    // goal at 3 and not at 0. A capacity of −1 gives none for a number or for classes.
    const Case cases[] = {
        {"number, capacity 0", numberSetup(), true, "Per unit over", true, "Set a minimum estimate", true, false, false},
        {"number, capacity 3", capacity(numberSetup(), 3), false, "Per unit over", true, "Set a minimum estimate", true,
         false, false},
        {"classes, capacity 0", classes, false, "Unnecessary review", false, "Set a minimum estimate", true, true, true},
        {"classes, capacity 3", capacity(classes, 3), true, "Unnecessary review", false, "Set a minimum estimate", true,
         true, true},
        {"goal, capacity 0", goalSetup(), false, "Unnecessary review", true, "Only show estimates meeting the goal", false,
         true, false},
        {"goal, capacity 3", capacity(goalSetup(), 3), true, "Unnecessary review", true,
         "Only show estimates meeting the goal", false, true, false},
        {"number, negative capacity", capacity(numberSetup(), -1), false, "Per unit over", true, "Set a minimum estimate",
         true, false, false},
        {"classes, negative capacity", capacity(classes, -1), false, "Unnecessary review", false,
         "Set a minimum estimate", true, true, true},
    };
    for (const Case& c : cases) {
        const SetupShape shape = setupShape(c.setup, grid);
        EXPECT_EQ(shape.costs, c.costs) << c.what;
        EXPECT_EQ(shape.extraTitle, c.extra) << c.what;
        EXPECT_EQ(shape.minimumToggle, c.minimumToggle) << c.what;
        // The title has no use without the switch, so it is compared only where the switch is
        // offered.
        if (shape.minimumToggle) {
            EXPECT_EQ(shape.minimumTitle, c.minimumTitle) << c.what;
        }
        EXPECT_EQ(shape.decisionDate, c.decisionDate) << c.what;
        // The three date rows share one condition: they go away in goal mode, where the goal's own
        // start column sets the date.
        EXPECT_EQ(shape.outcomeKnownOn, c.decisionDate) << c.what;
        EXPECT_EQ(shape.timeOrder, c.decisionDate) << c.what;
        EXPECT_EQ(shape.durations, c.durations) << c.what;
        EXPECT_EQ(shape.rankBy, c.rankBy) << c.what;
        EXPECT_EQ(shape.goalEditor, c.setup.mode == Mode::goal) << c.what;
    }
    EXPECT_EQ(setupShape(classes, grid).missedTitle, "Missed case");
    EXPECT_EQ(setupShape(numberSetup(), grid).missedTitle, "Per unit under");
}

TEST(SetupShapeRules, CapacityTitleIsTheWorkload) {
    const Grid grid = test::deals();
    EXPECT_EQ(setupShape(numberSetup(), grid).capacityTitle, "How many can you act on?");
    Config setup = withPlan(numberSetup(), [](Decision& d) {
        d.capacity = 10;
        d.period = IntervalUnit::week;
    });
    EXPECT_EQ(setupShape(setup, grid).capacityTitle, "Top 10 \xC2\xB7 week");
    setup.decision->percent = true;
    EXPECT_EQ(setupShape(setup, grid).capacityTitle, "Top 10% \xC2\xB7 week");
}

TEST(SetupShapeRules, MinimumToggleWritesTheThreshold) {
    const Grid grid = test::deals();
    Config setup = numberSetup();
    EXPECT_FALSE(setupShape(setup, grid).minimumField);
    // Creates the missing decision and copies the threshold, 25 by default, into the minimum.
    setMinimumShown(setup, true);
    ASSERT_TRUE(setup.decision);
    EXPECT_EQ(setup.decision->minimum, 25.0);
    EXPECT_TRUE(setupShape(setup, grid).minimumOn);
    EXPECT_TRUE(setupShape(setup, grid).minimumField);
    // A goal already has its threshold in the goal editor, so there is nothing to type here and
    // the switch stands alone.
    Config goal = goalSetup();
    setMinimumShown(goal, true);
    EXPECT_TRUE(setupShape(goal, grid).minimumOn);
    EXPECT_FALSE(setupShape(goal, grid).minimumField);  // in goal mode only a switch
    // Clears the minimum and keeps the decision, which the next line still dereferences.
    setMinimumShown(setup, false);
    EXPECT_FALSE(setup.decision->minimum);
}

TEST(SetupGoalEditor, NewTermsAndTheCutoffOfToday) {
    const Formula term = newCalculation();
    EXPECT_EQ(term, (Formula{"-", -1, 0}));
    Config setup = goalSetup();
    setup.cutoff = "2023-05-06";
    // Turning the switch off leaves the cutoff alone, and the day passed in goes unused; turning
    // it on writes that day as year-month-day text.
    setUseToday(setup, false, daysFromCivil(2024, 3, 9));
    EXPECT_FALSE(setup.useToday);
    EXPECT_EQ(setup.cutoff, "2023-05-06");
    setUseToday(setup, true, daysFromCivil(2024, 3, 9));
    EXPECT_TRUE(setup.useToday);
    EXPECT_EQ(setup.cutoff, "2024-03-09");
    // The calculation the editor builds is the one the core evaluates: 120 − 80 × 2.
    setup.terms = {newCalculation(), newCalculation()};
    // The first term keeps its minus and reads Cost, the second multiplies by its literal. Terms
    // run in order: 120 − 80 = 40, then 40 × 2 = 80.
    setup.terms[0].column = 7;
    setup.terms[1].op = std::string(timesOperator);
    setup.terms[1].literal = 2;
    EXPECT_EQ(setup.computed(test::deals().row(0)), 80.0);
}

TEST(SetupApply, ChecksInOrderWithTheirMessages) {
    const Grid grid = test::deals();
    Config classes = numberSetup();
    classes.target = 2;
    classes.positive = "Yes";
    // plan changes fields of the decision and with changes the setup's own; nested, as in
    // plan(with(...), ...), they alter both.
    auto plan = [](Config setup, const std::function<void(Decision&)>& change) { return withPlan(std::move(setup), change); };
    auto with = [](Config setup, const std::function<void(Config&)>& change) {
        change(setup);
        return setup;
    };
    const std::string window(goalWindowProblem), capacity(capacityProblem), rankClass(rankClassProblem),
        outcome(outcomeColumnProblem), historical(historicalProblem), inputs(inputsProblem);
    // No message means the setup can be applied. A column number outside the table counts as not
    // set: a start of 40 leaves a goal without its date, and an available of 40 raises no demand
    // for a decision date.
    struct Case {
        const char* what;
        Config setup;
        std::optional<std::string> message;
    };
    // The limits are tried on both sides: horizon 1 to 36500 days, capacity 0 to 100000, or up to
    // 100 as a percentage. Costs may not be negative, and 0 is accepted for one of them but not
    // for both. The outcome may not also serve as estimate, comparable group, duration, transit or
    // date, though it may be the held-out group or the record ID. The historical message is for a
    // comparable group that is also the known-on or transit column, or an estimate that is also
    // transit.
    const Case cases[] = {
        {"number outcome", numberSetup(), std::nullopt},
        {"goal", goalSetup(), std::nullopt},
        {"goal within 0 days", with(goalSetup(), [](Config& s) { s.horizon = 0; }), window},
        {"goal within 36501 days", with(goalSetup(), [](Config& s) { s.horizon = 36501; }), window},
        {"goal within 1 day", with(goalSetup(), [](Config& s) { s.horizon = 1; }), std::nullopt},
        {"goal within 36500 days", with(goalSetup(), [](Config& s) { s.horizon = 36500; }), std::nullopt},
        {"goal without start", with(goalSetup(), [](Config& s) { s.start = -1; }), window},
        {"goal without event", with(goalSetup(), [](Config& s) { s.end = -1; }), window},
        {"goal with a start outside the table", with(goalSetup(), [](Config& s) { s.start = 40; }), window},
        {"goal, one column for both dates", with(goalSetup(), [](Config& s) { s.end = 4; }), window},
        {"goal, cutoff not a date", with(goalSetup(), [](Config& s) { s.cutoff = "soon"; }), window},
        {"percentage 101", plan(numberSetup(), [](Decision& d) { d.capacity = 101, d.percent = true; }), capacity},
        {"percentage 100", plan(numberSetup(), [](Decision& d) { d.capacity = 100, d.percent = true; }), std::nullopt},
        {"capacity 100000", plan(numberSetup(), [](Decision& d) { d.capacity = 100000; }), std::nullopt},
        {"capacity 100001", plan(numberSetup(), [](Decision& d) { d.capacity = 100001; }), capacity},
        {"capacity -1", plan(numberSetup(), [](Decision& d) { d.capacity = -1; }), capacity},
        {"costs 0 and 0", plan(numberSetup(), [](Decision& d) { d.extra = 0, d.missed = 0; }), capacity},
        {"costs 0 and 1", plan(numberSetup(), [](Decision& d) { d.extra = 0, d.missed = 1; }), std::nullopt},
        {"negative cost", plan(numberSetup(), [](Decision& d) { d.missed = -1; }), capacity},
        {"weekly without a date", plan(numberSetup(), [](Decision& d) { d.period = IntervalUnit::week; }), capacity},
        {"weekly with a start outside the table",
         plan(with(numberSetup(), [](Config& s) { s.start = 40; }), [](Decision& d) { d.period = IntervalUnit::week; }),
         capacity},
        {"weekly with a date", plan(with(numberSetup(), [](Config& s) { s.start = 4; }),
                                    [](Decision& d) { d.period = IntervalUnit::week; }),
         std::nullopt},
        {"outcome known without a date", plan(numberSetup(), [](Decision& d) { d.available = 5; }), capacity},
        {"outcome known on a column outside the table", plan(numberSetup(), [](Decision& d) { d.available = 40; }),
         std::nullopt},
        {"classes, 5 places, most likely class",
         plan(with(classes, [](Config& s) { s.positive = ""; }), [](Decision& d) { d.capacity = 5; }), rankClass},
        {"classes, all places, most likely class", with(classes, [](Config& s) { s.positive = ""; }), std::nullopt},
        {"classes, 5 places, a class", plan(classes, [](Decision& d) { d.capacity = 5; }), std::nullopt},
        {"outcome as existing estimate", plan(numberSetup(), [](Decision& d) { d.reference = 1; }), outcome},
        {"outcome as comparable group", plan(numberSetup(), [](Decision& d) { d.segment = 1; }), outcome},
        {"outcome as allowed duration", plan(numberSetup(), [](Decision& d) { d.allowance = 1; }), outcome},
        {"outcome as transit", plan(numberSetup(), [](Decision& d) { d.transit = 1; }), outcome},
        {"outcome as time order", with(numberSetup(), [](Config& s) { s.start = 1; }), outcome},
        {"outcome as outcome known on", plan(with(numberSetup(), [](Config& s) { s.start = 4; }),
                                             [](Decision& d) { d.available = 1; }),
         outcome},
        {"outcome as held-out group", with(numberSetup(), [](Config& s) { s.group = 1; }), std::nullopt},
        {"outcome as record ID", with(numberSetup(), [](Config& s) { s.key = 1; }), std::nullopt},
        {"goal, event as existing estimate", plan(goalSetup(), [](Decision& d) { d.reference = 5; }), outcome},
        {"goal, event as comparable group", plan(goalSetup(), [](Decision& d) { d.segment = 5; }), outcome},
        {"goal, event as allowed duration", plan(goalSetup(), [](Decision& d) { d.allowance = 5; }), outcome},
        {"goal, event as outcome", with(goalSetup(), [](Config& s) { s.target = 5; }), outcome},
        {"group and outcome known on", plan(with(numberSetup(), [](Config& s) { s.start = 4; }),
                                            [](Decision& d) { d.segment = 5, d.available = 5; }),
         historical},
        {"group and transit", plan(numberSetup(), [](Decision& d) { d.segment = 7, d.transit = 7; }), historical},
        {"estimate and transit", plan(numberSetup(), [](Decision& d) { d.reference = 3, d.transit = 3; }), historical},
        {"no inputs", with(numberSetup(), [](Config& s) { s.inputs.clear(); }), inputs},
        {"only blocked inputs", with(numberSetup(), [](Config& s) { s.inputs = {1}; }), inputs},
        {"only inputs outside the table", with(numberSetup(), [](Config& s) { s.inputs = {40, 41}; }), inputs},
        // Two problems: only the earlier one is told.
        {"capacity and inputs", plan(with(numberSetup(), [](Config& s) { s.inputs.clear(); }),
                                     [](Decision& d) { d.capacity = -1; }),
         capacity},
        {"window and capacity", plan(with(goalSetup(), [](Config& s) { s.horizon = 0; }),
                                     [](Decision& d) { d.capacity = -1; }),
         window},
    };
    for (const Case& c : cases) {
        // checkSetup() changes the setup it is given, so each const case is copied first.
        Config setup = c.setup;
        EXPECT_EQ(checkSetup(setup, grid), c.message) << c.what;
    }
}

TEST(SetupApply, FitsTheMinimumToTheKindOfOutcome) {
    const Grid grid = test::deals();
    Config goal = withPlan(goalSetup(), [](Decision& d) { d.minimum = 3; });
    // The minimum of a goal is a switch whose value is the threshold, so the 3 is replaced by 40.
    goal.threshold = 40;
    EXPECT_EQ(checkSetup(goal, grid), std::nullopt);
    EXPECT_EQ(goal.decision->minimum, 40.0);

    Config classes = numberSetup();
    classes.target = 2;
    classes = withPlan(classes, [](Decision& d) { d.minimum = 12; });
    EXPECT_EQ(checkSetup(classes, grid), std::nullopt);
    EXPECT_FALSE(classes.decision->minimum);

    // Without a decision the class still gets the default one stored; a number keeps its minimum.
    Config bare = numberSetup();
    bare.target = 2;
    // The result is ignored here because only the change to the setup matters: the missing
    // decision is filled with the default one.
    checkSetup(bare, grid);
    EXPECT_EQ(bare.decision, Decision());
    Config number = withPlan(numberSetup(), [](Decision& d) { d.minimum = 12; });
    checkSetup(number, grid);
    EXPECT_EQ(number.decision->minimum, 12.0);

    // A later failure keeps the adjustment.
    Config failing = withPlan(goalSetup(), [](Decision& d) {
        // The 3 becomes the threshold of 25 before the capacity of −1 is rejected, so a caller
        // that gets a message may already hold a changed setup.
        d.minimum = 3;
        d.capacity = -1;
    });
    EXPECT_EQ(checkSetup(failing, grid), std::string(capacityProblem));
    EXPECT_EQ(failing.decision->minimum, 25.0);
}
