/*
 * Checks how a decision describes its workload, when two decisions are equal, and how interval
 * units map to texts and to the first day of their period.
 */
#include <gtest/gtest.h>

#include "Project/Decision.hpp"

using namespace lorvane;

TEST(Decision, Workload) {
    Decision d;
    EXPECT_EQ(d.workload(), "All records");
    // Without a capacity the percent flag and the period have no effect on the text.
    d.percent = true;
    d.period = IntervalUnit::week;
    EXPECT_EQ(d.workload(), "All records");
    d.capacity = 10;
    d.period = IntervalUnit::batch;
    EXPECT_EQ(d.workload(), "Top 10% \xC2\xB7 whole list");
    d.capacity = 3;
    d.percent = false;
    d.period = IntervalUnit::day;
    EXPECT_EQ(d.workload(), "Top 3 \xC2\xB7 day");
}

TEST(Decision, EqualityCoversEveryField) {
    Decision a, b;
    EXPECT_EQ(a, b);
    b.ruleName = "x";
    EXPECT_NE(a, b);
    b = a;
    // A minimum of zero is not the same as no minimum.
    b.minimum = 0.0;
    EXPECT_NE(a, b);
}

TEST(IntervalUnit, RawTexts) {
    for (IntervalUnit u : allIntervalUnits) EXPECT_EQ(fromRaw<IntervalUnit>(rawValue(u)), u);
    EXPECT_EQ(fromRaw<IntervalUnit>("week"), std::nullopt);
    EXPECT_EQ(rawValue(IntervalUnit::batch), "Whole list");
}

TEST(IntervalUnit, PeriodStarts) {
    struct Case { IntervalUnit unit; std::int64_t day, start; };
    // Days count from 1970-01-01, a Thursday, and weeks start on Monday: day 4 is 1970-01-05 and
    // starts its own week, while day -4 is a Sunday in the week from -10. Day 19782 is 2024-02-29,
    // so its month starts 28 days earlier, at 19754.
    const Case cases[] = {
        {IntervalUnit::week, 0, -3},   {IntervalUnit::week, 4, 4},  {IntervalUnit::week, 10, 4},
        {IntervalUnit::week, -1, -3},  {IntervalUnit::week, -4, -10},
        {IntervalUnit::month, 19783, 19783}, {IntervalUnit::month, 19782, 19754}, {IntervalUnit::month, -1, -31},
        {IntervalUnit::batch, -500, 0}, {IntervalUnit::batch, 19782, 0},
        {IntervalUnit::day, -7, -7},    {IntervalUnit::day, 19782, 19782},
    };
    for (const auto& c : cases) EXPECT_EQ(start(c.unit, c.day), c.start) << rawValue(c.unit) << " " << c.day;
}
