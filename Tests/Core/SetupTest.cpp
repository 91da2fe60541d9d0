/*
 * Checks the defaults of a Setup, the round trip of Mode through its raw text, and the rule by
 * which features() thins out inputs. The feature tests fill in a Setup by hand and compare the
 * columns that remain. The defaults test alone depends on the date, which TodayPin holds fixed.
 */
#include <gtest/gtest.h>

#include "Demo.hpp"
#include "Numbers.hpp"
#include "Setup.hpp"
#include "Today.hpp"

using namespace lorvane;
// Inside a test body gtest's Test::Setup hides ours, hence the qualified name.

TEST(Setup, DefaultsAndTodayCutoff) {
    // Day 19783 counted from 1970-01-01 is 2024-03-01, the cutoff expected below.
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
    EXPECT_EQ(setup.comparison, "\xE2\x89\xA5");
    EXPECT_TRUE(setup.positive.empty());
    EXPECT_FALSE(setup.decision);
    EXPECT_TRUE(setup.useToday);
    EXPECT_EQ(setup.plan(), Decision());
}

TEST(Setup, ModeRawValuesRoundTrip) {
    for (Mode mode : allModes) EXPECT_EQ(modeFromRaw(rawValue(mode)), mode);
    EXPECT_EQ(rawValue(Mode::goal), "Goal by date");
    EXPECT_FALSE(modeFromRaw("automatic"));
    EXPECT_FALSE(modeFromRaw("Goal"));
}

TEST(Setup, FeaturesLeaveOutBlockedColumns) {
    lorvane::Setup setup;
    setup.inputs = {0, 2, 5, 7};
    setup.target = 2;
    setup.key = 5;
    setup.hidden = {7};
    EXPECT_EQ(setup.features(), std::vector<int>{0});

    // Column 3, set as end, is blocked in goal mode but stays a feature in value mode.
    lorvane::Setup goal;
    goal.target = 0;
    goal.end = 3;
    goal.inputs = {3, 4};
    goal.mode = Mode::goal;
    EXPECT_EQ(goal.features(), std::vector<int>{4});
    goal.mode = Mode::value;
    EXPECT_EQ(goal.features(), (std::vector<int>{3, 4}));
}

TEST(Setup, PlanColumnsBlockReferenceAvailableTransitOnly) {
    // Segment 5 and allowance 6 stay features, as does start 1 in the default automatic mode; 2, 3
    // and 4 go.
    lorvane::Setup setup;
    setup.target = 9;
    setup.start = 1;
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
