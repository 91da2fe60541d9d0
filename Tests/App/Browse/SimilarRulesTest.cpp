/*
 * Checks the plain rules behind similar records and groups, without widgets: column weights,
 * percentages, the outcome range, the right side of a match card, and group names and warnings. A
 * four-row table and a project with Price as outcome feed the functions directly. Its Price column
 * mixes numbers, an empty cell and text, so the fallbacks can be reached by row index alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Browse/SimilarRules.hpp"

using namespace lorvane;

namespace {

// 0 ID, 1 Size, 2 Colour, 3 Price, 4 Bought
Grid shoes() {
    return Grid::make({
        {"ID", "Size", "Colour", "Price", "Bought"},
        {"A", "40", "Red", "120", "2024-01-02"},
        {"B", "41", "Blue", "", "2024-01-05"},
        {"C", "42", "Red", "n/a", "2024-01-09"},
        {"D", "43", "Blue", "80", "2024-01-12"},
    });
}

Project project() {
    Project made = Project::forTable("Shoes", shoes());
    // Replaces the setup that forTable made, so the tests rest only on the fields assigned here
    // and on Setup's defaults.
    made.setup = lorvane::Setup();
    made.setup.target = 3;
    made.setup.inputs = {1, 2};
    made.setup.key = 0;
    return made;
}

}  // namespace

TEST(SimilarColumns, AStoredWeightHoldsElseInputsAreNormalAndOthersOff) {
    Project shoes = project();
    EXPECT_EQ(effectiveWeight(shoes, 1), 1.0);
    EXPECT_EQ(effectiveWeight(shoes, 4), 0.0);
    EXPECT_TRUE(offersExact(shoes, 1, true));
    EXPECT_FALSE(offersExact(shoes, 1, false)) << "never on the Groups tab";
    EXPECT_FALSE(offersExact(shoes, 4, true));

    // Column 1 is stored but no longer an input, column 2 is an input stored as 0: in both cases
    // the stored value must win.
    shoes.weights = {{1, 3}, {4, 1}, {2, 0}};
    shoes.setup.inputs = {2};  // inputs changed on the Predict page: stored weights stay
    EXPECT_EQ(effectiveWeight(shoes, 1), 3.0);
    EXPECT_EQ(effectiveWeight(shoes, 4), 1.0);
    EXPECT_EQ(effectiveWeight(shoes, 2), 0.0);
    EXPECT_FALSE(offersExact(shoes, 2, true));
    EXPECT_EQ(effectiveWeight(shoes, 0), 0.0);
}

TEST(SimilarMatches, PercentagesRoundHalvesAwayFromZero) {
    // 0.125 is exact in binary, so this is a true half: 12.5 gives 13, where rounding to even
    // would give 12.
    EXPECT_EQ(similarityText(0.125), "13%");
    EXPECT_EQ(similarityText(0.875), "88%");
    EXPECT_EQ(similarityText(1), "100%");
    EXPECT_EQ(similarityText(0), "0%");
    EXPECT_EQ(similarityText(0.994), "99%");
}

TEST(SimilarMatches, ObservedRangeOfTheNumericOutcomeCells) {
    const Grid grid = shoes();
    const lorvane::Setup setup = project().setup;
    auto matches = [](std::vector<int> ids) {
        std::vector<Match> made;
        for (int id : ids) made.push_back({id, 0.5, ""});
        return made;
    };
    EXPECT_EQ(observedRange(grid, setup, matches({1, 2})), std::nullopt) << "empty and not a number";
    EXPECT_EQ(observedRange(grid, setup, {}), std::nullopt);
    EXPECT_EQ(observedRange(grid, setup, matches({0})), "1 observed \xC2\xB7 Price   120 \xE2\x80\x93 120");
    // Row 1 has no price and row 9 is past the end, so two of the four ids count; the ends are
    // sorted by value, not by match order.
    EXPECT_EQ(observedRange(grid, setup, matches({3, 1, 0, 9})), "2 observed \xC2\xB7 Price   80 \xE2\x80\x93 120");
}

TEST(SimilarMatches, TheCardsRightSideFollowsTheSetup) {
    const Grid grid = shoes();
    lorvane::Setup setup = project().setup;
    EXPECT_EQ(matchSide(grid, setup, 0), (MatchSide{"120", std::nullopt, std::nullopt}));
    EXPECT_EQ(matchSide(grid, setup, 1), (MatchSide{"\xE2\x80\x94", std::nullopt, std::nullopt})) << "no outcome";
    setup.start = 4;
    EXPECT_EQ(matchSide(grid, setup, 0).date, "2024-01-02");
    setup.start = 12;  // a start column this table does not have
    EXPECT_EQ(matchSide(grid, setup, 0).date, std::nullopt);
    setup.mode = Mode::goal;
    setup.start = 4;
    // In goal mode the event is the text of the end column's cell, here Price, and an empty cell
    // reads as no event.
    setup.end = 3;
    EXPECT_EQ(matchSide(grid, setup, 0).event, "120");
    EXPECT_EQ(matchSide(grid, setup, 1).event, "No event");
}

TEST(SimilarGroupCards, NamesToggleTextAndOverlap) {
    Project shoes = project();
    Segment group{2, "Red \xC2\xB7 small", 0, {0}, "Yes"};
    EXPECT_EQ(groupName(shoes, group), "Red \xC2\xB7 small");
    shoes.groupNames[2] = "";
    EXPECT_EQ(groupName(shoes, group), "") << "a cleared name stays cleared";
    shoes.groupNames[2] = "Mine";
    EXPECT_EQ(groupName(shoes, group), "Mine");
    // Ids count from 0 and the shown number from 1, so id 2 reads #3.
    EXPECT_EQ(groupNumber(group), "#3");
    EXPECT_EQ(recordsToggle(group, false), "View 1 records");
    EXPECT_EQ(recordsToggle(group, true), "Hide records");
    // The limit itself does not warn, and neither does NaN, which compares false with any number.
    EXPECT_TRUE(overlapWarning(0.2499));
    EXPECT_FALSE(overlapWarning(0.25));
    EXPECT_FALSE(overlapWarning(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(pointCategory(0), "1");
}
