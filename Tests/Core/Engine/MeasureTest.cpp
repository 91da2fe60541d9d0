/*
 * Checks how measure scores a list of trials under a Decision and how Comparison sets two such
 * results against each other. A trial holds a day, the actual value and the estimate or score.
 * With a capacity above zero the trials are ranked by score and cut; otherwise each one is
 * compared with its estimate. The result keeps totals and counts per period, from which
 * Performance derives its values and Comparison its wins, ties and losses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/Measure.hpp"
#include "Base/Numbers.hpp"

using namespace lorvane;

namespace {

// The remaining fields keep their defaults, under which both costs are equal, so no cost metric is
// chosen unless a test sets extra or missed.
Decision capacity(int k, bool percent = false) {
    Decision d;
    d.capacity = k;
    d.percent = percent;
    return d;
}

std::int64_t day(int y, int m, int d) { return daysFromCivil(y, m, d); }

}  // namespace

TEST(Measure, MetricFollowsCapacityOutcomeFocusAndCosts) {
    struct Case {
        int capacity;
        bool classified, focused;
        double extra, missed;
        const char* metric;
        bool higher;
    };
    // With a capacity, an unclassified outcome is totalled whatever the costs, and a focused class
    // is counted as hits, or as cost once the two costs differ. A class outcome without a focus
    // gives accuracy even under a capacity. Without one, unequal costs replace the absolute error.
    // A negative capacity counts as none.
    const Case cases[] = {
        {5, false, false, 1, 1, "Total selected", true},
        {5, false, true, 2, 3, "Total selected", true},
        {5, true, true, 1, 1, "Hits", true},
        {5, true, true, 1, 1.5, "Cost per case", false},
        {5, true, false, 1, 1.5, "Accuracy (%)", true},
        {0, true, true, 1, 1, "Accuracy (%)", true},
        {0, true, false, 2, 2, "Accuracy (%)", true},
        {0, false, false, 1, 1, "Mean absolute error", false},
        {0, false, true, 1.5, 1, "Cost per case", false},
        {-3, false, false, 1, 1, "Mean absolute error", false},
    };
    for (const Case& c : cases) {
        Decision d = capacity(c.capacity);
        d.extra = c.extra;
        d.missed = c.missed;
        // One trial is enough, since the metric depends on the decision and the two flags and not
        // on the data.
        Performance p = measure(d, {{0, 1, 1}}, c.classified, c.focused);
        EXPECT_EQ(p.metric, c.metric) << c.capacity << c.classified << c.focused << c.extra << c.missed;
        EXPECT_EQ(p.higher, c.higher) << p.metric;
    }
}

TEST(Measure, CapacityCutPerPeriod) {
    struct Case {
        int capacity;
        bool percent;
        int n;
        std::int64_t k;
    };
    // A percentage is taken of the number of trials, rounded up and limited to that number: 30 per
    // cent of 10 gives 3. The exact products matter, because one rounding error upwards would add
    // a case.
    const Case cases[] = {
        {5, false, 3, 3},     // fewer cases than the capacity: all are reviewed
        {2, false, 3, 2},
        {10, true, 7, 1},     // 0.7 rounds up
        {7, true, 100, 7},    // exactly 7: 0.07 × 100 in floating point rounds up to 8
        {14, true, 50, 7},
        {30, true, 10, 3},
        {250, true, 9, 9},    // above 100 per cent counts as 100
        {100, true, 9, 9},
        {1, true, 1, 1},
    };
    for (const Case& c : cases) {
        std::vector<Trial> trials;
        // The scores differ, so no tie affects the cut, and the actual value 1 makes the total
        // equal to the number of trials selected.
        for (int i = 0; i < c.n; ++i) trials.push_back({0, 1, double(i)});
        Performance p = measure(capacity(c.capacity, c.percent), trials, true, true);
        EXPECT_EQ(p.counts.at(0), c.k) << c.capacity << (c.percent ? "%" : "") << " of " << c.n;
        EXPECT_EQ(p.reviewed, c.k);
        EXPECT_DOUBLE_EQ(p.value(), double(c.k));  // every case is a hit
    }
}

TEST(Measure, RankedCutTakesHighestScoresAndKeepsCallerOrderOnTies) {
    // Equal scores straddle the cut at k = 2: the earlier trial in the list is taken.
    std::vector<Trial> trials{{0, 0, 0.5}, {0, 7, 0.5}, {0, 100, 0.9}, {0, 1000, 0.1}};
    Performance p = measure(capacity(2), trials, false, false);
    EXPECT_EQ(p.metric, "Total selected");
    EXPECT_DOUBLE_EQ(p.totals.at(0), 100 + 0);

    std::swap(trials[0], trials[1]);
    // After the swap the trial worth 7 comes first among the equal scores and takes the second
    // place. An unstable sort could return either total.
    EXPECT_DOUBLE_EQ(measure(capacity(2), trials, false, false).totals.at(0), 100 + 7);
}

TEST(Measure, NanScoresRankLast) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares false with each number, so a plain descending comparison would not be a valid
    // sort order. The ranking has to place such scores last explicitly.
    std::vector<Trial> trials{{0, 1, nan}, {0, 0, 0.2}, {0, 1, nan}, {0, 1, 0.1}, {0, 0, 0.3}};
    Performance p = measure(capacity(3), trials, true, true);
    EXPECT_DOUBLE_EQ(p.totals.at(0), 1);  // 0.3, 0.2, 0.1 are reviewed; the NaN cases are not
    p = measure(capacity(4), trials, true, true);
    EXPECT_DOUBLE_EQ(p.totals.at(0), 2);  // then the first NaN case in the caller's order
}

TEST(Measure, RankedCostCountsReviewsAndMisses) {
    Decision d = capacity(1);
    d.extra = 2;
    d.missed = 5;
    // Sorted by score the actuals read 0, 1, 0: one unnecessary review, one miss.
    Performance p = measure(d, {{0, 1, 0.5}, {0, 0, 0.9}, {0, 0, 0.1}}, true, true);
    EXPECT_EQ(p.metric, "Cost per case");
    // The top trial has actual 0 and costs 2; the 1 left below the cut costs 5; the remaining 0
    // costs nothing.
    EXPECT_DOUBLE_EQ(p.totals.at(0), 7);
    // The count is the number reviewed, 1, and not the three trials, so the value is 7 / 1.
    EXPECT_EQ(p.counts.at(0), 1);
    EXPECT_DOUBLE_EQ(p.value(), 7);
    EXPECT_FALSE(p.higher);
}

TEST(Measure, UnrankedCostWeighsOverAndUnderEstimates) {
    Decision d;
    d.missed = 3;
    // The shortfall of 2 is multiplied by missed, 2 × 3 = 6. An excess of 2 is multiplied by
    // extra, which is 1 by default.
    EXPECT_DOUBLE_EQ(measure(d, {{0, 10, 8}}, false, false).value(), 6);   // 2 below
    EXPECT_DOUBLE_EQ(measure(d, {{0, 10, 12}}, false, false).value(), 2);  // 2 above

    double nan = std::numeric_limits<double>::quiet_NaN();
    Performance p = measure(Decision{}, {{0, 10, 12}, {0, 4, nan}, {0, 5, 2}}, false, false);
    EXPECT_EQ(p.metric, "Mean absolute error");
    // The two readable estimates are off by 2 and 3. Had the NaN entered the sum, the whole total
    // would be NaN.
    EXPECT_DOUBLE_EQ(p.totals.at(0), 5);  // the NaN case adds nothing but still counts
    EXPECT_EQ(p.counts.at(0), 3);
    EXPECT_DOUBLE_EQ(p.value(), 5.0 / 3);
}

TEST(Measure, AccuracyIsAMeanOverAllPeriods) {
    Decision d;
    d.period = IntervalUnit::day;
    std::vector<Trial> trials;
    // The estimates 9 here and -1 below match no actual value from 0 to 3, so three of four are
    // right on day 100 and one of four on day 101.
    for (int i = 0; i < 4; ++i) trials.push_back({100, double(i), i < 3 ? double(i) : 9});
    for (int i = 0; i < 4; ++i) trials.push_back({101, double(i), i < 1 ? double(i) : -1});
    Performance p = measure(d, trials, true, false);
    EXPECT_EQ(p.metric, "Accuracy (%)");
    EXPECT_TRUE(p.higher);
    EXPECT_DOUBLE_EQ(p.period(100), 75);
    EXPECT_DOUBLE_EQ(p.period(101), 25);
    // Four of eight trials are right, which gives 50.
    EXPECT_DOUBLE_EQ(p.value(), 50);  // not the sum 100 of the period totals' means
    // With no capacity set, each trial counts as reviewed.
    EXPECT_EQ(p.reviewed, 8);
}

TEST(Measure, TrialsGroupByTheStartOfTheirReviewPeriod) {
    // 2024-01-03 is a Wednesday; its week starts on Monday 2024-01-01.
    std::vector<Trial> trials{{day(2024, 1, 3), 1, 1}, {day(2024, 1, 7), 1, 1}, {day(2024, 1, 8), 1, 1},
                              {day(2024, 2, 29), 1, 1}};
    Decision d;
    d.period = IntervalUnit::week;
    Performance p = measure(d, trials, true, false);
    // The 7th is a Sunday and still belongs to the week of the 1st, while Monday the 8th starts
    // its own. 29 February is a Thursday and goes to Monday the 26th.
    EXPECT_EQ(p.counts, (std::map<std::int64_t, std::int64_t>{
                            {day(2024, 1, 1), 2}, {day(2024, 1, 8), 1}, {day(2024, 2, 26), 1}}));
    d.period = IntervalUnit::month;
    p = measure(d, trials, true, false);
    EXPECT_EQ(p.counts, (std::map<std::int64_t, std::int64_t>{{day(2024, 1, 1), 3}, {day(2024, 2, 1), 1}}));
    d.period = IntervalUnit::batch;
    p = measure(d, trials, true, false);
    // A batch ignores the days and puts the whole list under key 0.
    EXPECT_EQ(p.counts, (std::map<std::int64_t, std::int64_t>{{0, 4}}));
    EXPECT_EQ(p.totals.size(), p.counts.size());
}

TEST(Measure, EmptyTrialsMeasureNothing) {
    for (int cap : {0, 3}) {
        Performance p = measure(capacity(cap), {}, true, true);
        EXPECT_TRUE(p.totals.empty());
        EXPECT_TRUE(p.counts.empty());
        EXPECT_EQ(p.reviewed, 0);
        // With no totals and no counts the value is 0, not the NaN of 0 / 0. Both the ranked and
        // the unranked branch are covered.
        EXPECT_EQ(p.value(), 0);
        Comparison c{"Boosted trees", "Top score", p, p, "", "All records"};
        EXPECT_EQ(c.outcomes(), "Model \xC2\xB7 0 wins, 0 ties, 0 losses");
    }
}

TEST(Performance, PeriodValues) {
    // Hits are a sum, so the period gives 3 and not 3 / 5. A period that is absent gives 0.
    Performance hits{"Hits", true, {{7, 3}}, {{7, 5}}, 5};
    EXPECT_DOUBLE_EQ(hits.period(7), 3);
    EXPECT_DOUBLE_EQ(hits.period(8), 0);
    Performance cost{"Cost per case", false, {{7, 12}, {9, 4}}, {{7, 4}, {9, 0}}, 4};
    EXPECT_DOUBLE_EQ(cost.period(7), 3);
    EXPECT_DOUBLE_EQ(cost.period(9), 4);  // a zero count divides by 1
    EXPECT_DOUBLE_EQ(cost.period(8), 0);
    // (12 + 4) / 4 = 4: the value divides the sum of the totals by the sum of the counts and does
    // not average the periods, which would give 3.5.
    EXPECT_DOUBLE_EQ(cost.value(), 4);
    Performance none{"Mean absolute error", false, {{0, 2.5}}, {{0, 0}}, 0};
    EXPECT_DOUBLE_EQ(none.value(), 2.5);  // a divisor below 1 is taken as 1
    Performance two{"Mean absolute error", false, {{0, 3}, {1, 1}}, {{0, 1}, {1, 1}}, 2};
    EXPECT_DOUBLE_EQ(two.value(), 2);  // the mean per case, whatever the count
}

TEST(Comparison, OutcomesPerModelPeriod) {
    Performance ml{"Hits", true, {{1, 5}, {2, 3}, {3, 4}, {4, 2}}, {{1, 5}, {2, 5}, {3, 5}, {4, 5}}, 20};
    // Period 2 differs by 5e-9, below the tolerance of 1e-8, so it must come out as a tie.
    Performance rule{"Hits", true, {{1, 4}, {2, 3 + 5e-9}, {3, 6}, {5, 9}}, {{1, 5}, {2, 5}, {3, 5}, {5, 5}}, 20};
    Comparison c{"Boosted trees", "Top score", ml, rule, "", ""};
    // 1 win, 2 tie within 1e-8, 3 loss, 4 win against an absent period; 5 is the rule's only.
    EXPECT_EQ(c.outcomes(), "Model \xC2\xB7 2 wins, 1 ties, 1 losses");

    // Lower is better: a smaller model cost wins; a NaN difference is a loss.
    Performance mlCost{"Cost per case", false, {{1, 2}, {2, 8}, {3, std::nan("")}}, {{1, 1}, {2, 1}, {3, 1}}, 3};
    Performance ruleCost{"Cost per case", false, {{1, 4}, {2, 4}, {3, 1}}, {{1, 1}, {2, 1}, {3, 1}}, 3};
    c = Comparison{"Boosted trees", "Top score", mlCost, ruleCost, "", ""};
    EXPECT_EQ(c.outcomes(), "Model \xC2\xB7 1 wins, 0 ties, 2 losses");
}

TEST(Comparison, WholeListGivesOneOutcome) {
    // The model ranks days 10 and 900 first and finds two hits. The rule ranks days 400 and 900
    // first and finds one. The days lie far apart, yet the result is a single outcome.
    std::vector<Trial> model{{10, 1, 0.9}, {400, 0, 0.1}, {900, 1, 0.8}};
    std::vector<Trial> rule{{10, 1, 0.1}, {400, 0, 0.9}, {900, 1, 0.8}};
    Decision d = capacity(2);
    Comparison c{"Boosted trees", "Top score", measure(d, model, true, true), measure(d, rule, true, true), "", ""};
    EXPECT_EQ(c.outcomes(), "Model \xC2\xB7 1 wins, 0 ties, 0 losses");
    EXPECT_EQ(c.summary(), "Hits \xC2\xB7 Model 2   /   Top score 1");
}

TEST(Comparison, SummaryFormatsBothValues) {
    Performance ml{"Mean absolute error", false, {{0, 10}}, {{0, 3}}, 3};
    Performance rule{"Mean absolute error", false, {{0, 4.5}}, {{0, 1}}, 1};
    Comparison c{"Boosted trees", "Median", ml, rule, "", ""};
    // 10 / 3 is shown as 3.33 and 4.5 / 1 as 4.5: at most two decimals, with no trailing zero.
    EXPECT_EQ(c.summary(), "Mean absolute error \xC2\xB7 Model 3.33   /   Median 4.5");
}
