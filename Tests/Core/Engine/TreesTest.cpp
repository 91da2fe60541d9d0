/*
 * Trains small boosted-tree models through `Learner::trees` and checks what the returned learner's
 * `evaluate` answers. The arguments are feature rows, one target per row, a class list and a quick
 * flag. With classes, a target is a position in that list and each answer holds one score per
 * class; with an empty list the target is a number and each answer is a single estimate. The tests
 * also pin the refusals, the treatment of missing values, repeatability and the lifetime of the
 * model, and `checkClassScores` is tested on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/ClassScores.hpp"
#include "FailureText.hpp"
#include "Engine/Learner.hpp"
#include "Base/Seeded.hpp"

using namespace lorvane;

namespace {

// Both NaN and infinity stand for a missing feature value in these tests.
constexpr float missingValue = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Two groups told apart by one slot; a second slot is noise.
struct TwoGroups {
    FeatureRows rows;
    std::vector<double> targets;
};

// Even rows get -1 and the low target, odd rows 1 and the high one, six of each. The noise slot
// takes each of its three values twice in both groups, so it can't help to separate them.
TwoGroups twoGroups(double low, double high) {
    TwoGroups data;
    for (int i = 0; i < 12; ++i) {
        bool upper = i % 2 == 1;
        data.rows.push_back({upper ? 1.0f : -1.0f, 0.1f * static_cast<float>(i % 3)});
        data.targets.push_back(upper ? high : low);
    }
    return data;
}

// Advances the caller's generator, so the order of calls decides which numbers each table gets.
// Values are multiples of 0.01, from -4 to about 4.
FeatureRows randomRows(Seeded& random, int count, int slots) {
    FeatureRows rows(count, std::vector<float>(slots));
    for (auto& row : rows)
        for (auto& value : row) value = static_cast<float>(random.draw(-400, 401)) / 100.0f;
    return rows;
}

}  // namespace

TEST(Trees, NameCountAndOutputShapes) {
    auto data = twoGroups(0, 1);
    auto binary = Learner::trees(data.rows, data.targets, {"No", "Yes"}, true);
    EXPECT_EQ(binary.name, "XGBoost · boosted trees");
    EXPECT_EQ(binary.count, 12);
    auto out = binary.evaluate({{-1.0f, 0.0f}, {1.0f, 0.0f}});
    ASSERT_EQ(out.size(), 2u);
    for (const auto& p : out) {
        ASSERT_EQ(p.size(), 2u);
        EXPECT_NEAR(p[0] + p[1], 1.0, 1e-6);
    }
    // Class order follows the class list: row 0 is "No", row 1 is "Yes".
    EXPECT_GT(out[0][0], 0.5);
    EXPECT_GT(out[1][1], 0.5);

    FeatureRows rows;
    std::vector<double> targets;
    // Five rows per class, and the one slot identifies the class: -1 is "a", 0 is "b", 1 is "c".
    for (int i = 0; i < 15; ++i) {
        rows.push_back({static_cast<float>(i % 3) - 1.0f});
        targets.push_back(i % 3);
    }
    auto three = Learner::trees(rows, targets, {"a", "b", "c"}, false);
    EXPECT_EQ(three.count, 15);
    auto scores = three.evaluate({{-1.0f}, {0.0f}, {1.0f}});
    ASSERT_EQ(scores.size(), 3u);
    for (std::size_t r = 0; r < 3; ++r) {
        ASSERT_EQ(scores[r].size(), 3u);
        EXPECT_NEAR(scores[r][0] + scores[r][1] + scores[r][2], 1.0, 1e-5);
        for (std::size_t c = 0; c < 3; ++c) {
            if (c != r) {
                EXPECT_GT(scores[r][r], scores[r][c]) << r << " " << c;
            }
        }
    }

    // The same rows with an empty class list train a number model, which answers with one estimate
    // per row instead of scores.
    auto number = Learner::trees(data.rows, data.targets, {}, true);
    auto estimates = number.evaluate({{-1.0f, 0.0f}});
    ASSERT_EQ(estimates.size(), 1u);
    EXPECT_EQ(estimates[0].size(), 1u);
}

// Six rows per leaf and the default L2 penalty of 1 move each round's estimate
// 0.3 × 6/7 of the way to the target, starting from the target mean; so the
// estimates show the number of rounds, the step size and the starting point.
TEST(Trees, QuickAndFullRoundsFromTheTargetMean) {
    auto data = twoGroups(10000, 10010);
    // A leaf of six rows with penalty 1 moves 6/7 of the remaining distance, scaled by the step of
    // 0.3, so about 0.743 of the distance is left after each round.
    double keep = 1.0 - 0.3 * 6.0 / 7.0;
    for (bool quick : {true, false}) {
        auto learner = Learner::trees(data.rows, data.targets, {}, quick);
        // The mean 10005 is 5 away from both targets. After 8 rounds 5 × 0.743^8 ≈ 0.46 remains,
        // so the quick estimates are near 10000.46 and 10009.54; after 32 rounds about 0.0004
        // remains. A start from 0 instead of the mean would miss by far more than the tolerance.
        double remaining = 5.0 * std::pow(keep, quick ? 8 : 32);
        auto out = learner.evaluate({{-1.0f, 0.0f}, {1.0f, 0.2f}});
        EXPECT_NEAR(out[0][0], 10000 + remaining, 0.01) << quick;
        EXPECT_NEAR(out[1][0], 10010 - remaining, 0.01) << quick;
    }
}

TEST(Trees, NonFiniteValuesAreTheMissingCode) {
    // The missing rows form their own group below every real value.
    FeatureRows withNaN, withCode;
    std::vector<double> targets;
    for (int i = 0; i < 12; ++i) {
        bool missing = i % 2 == 0;
        // The missing rows alternate between NaN and infinity, while the second table has -10 in
        // the same places. Both tables must train the same model.
        withNaN.push_back({missing ? (i % 4 == 0 ? missingValue : inf) : -2.0f});
        withCode.push_back({missing ? -10.0f : -2.0f});
        targets.push_back(missing ? 0 : 10);
    }
    auto fromNaN = Learner::trees(withNaN, targets, {}, false);
    auto fromCode = Learner::trees(withCode, targets, {}, false);
    // The first four probes all count as missing, including negative infinity, which never occurs
    // in training. The last is a real value and must stay apart from them.
    FeatureRows probe = {{missingValue}, {inf}, {-inf}, {-10.0f}, {-2.0f}};
    auto a = fromNaN.evaluate(probe);
    auto b = fromCode.evaluate(probe);
    EXPECT_EQ(a, b);
    for (int r = 1; r < 4; ++r) EXPECT_EQ(a[r], a[0]);
    EXPECT_LT(a[0][0], 1.0);
    EXPECT_GT(a[4][0], 9.0);
}

TEST(Trees, SameInputSameModel) {
    // One generator supplies the rows, then the noise in the targets, then the probe rows.
    // Changing the order of these steps changes the data.
    Seeded random;
    auto rows = randomRows(random, 400, 6);
    std::vector<double> numbers, classes;
    for (const auto& row : rows) {
        numbers.push_back(row[0] * 3 + row[1] * row[2] + static_cast<double>(random.draw(0, 100)) / 50);
        classes.push_back(row[0] + row[3] > 1 ? 2 : row[0] + row[3] > -1 ? 1 : 0);
    }
    auto probe = randomRows(random, 50, 6);
    probe[3][2] = missingValue;
    auto first = Learner::trees(rows, numbers, {}, false).evaluate(probe);
    auto second = Learner::trees(rows, numbers, {}, false).evaluate(probe);
    // Compared without a tolerance: two trainings on the same input must agree to the last bit.
    EXPECT_EQ(first, second);
    auto firstClasses = Learner::trees(rows, classes, {"x", "y", "z"}, false).evaluate(probe);
    auto secondClasses = Learner::trees(rows, classes, {"x", "y", "z"}, false).evaluate(probe);
    EXPECT_EQ(firstClasses, secondClasses);
    // The model learned something: the estimate follows the strongest slot.
    FeatureRows ramp = {{-3, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0}};
    auto estimates = Learner::trees(rows, numbers, {}, false).evaluate(ramp);
    EXPECT_LT(estimates[0][0], estimates[1][0]);
    EXPECT_LT(estimates[1][0], estimates[2][0]);
}

TEST(Trees, EmptyInputAndSingleClass) {
    auto data = twoGroups(0, 1);
    EXPECT_TRUE(Learner::trees(data.rows, data.targets, {}, true).evaluate({}).empty());
    // All targets are 0, the only position in a list of one class. The answer is then exactly 1
    // for any row, even one with a missing value.
    auto single = Learner::trees(data.rows, std::vector<double>(12, 0), {"only"}, true);
    EXPECT_EQ(single.count, 12);
    EXPECT_EQ(single.evaluate({{0, 0}, {missingValue, 3}}), (LearnerOutputs{{1.0}, {1.0}}));
}

// Each case alters one value of a table that trains without trouble, so the message can be traced
// to that change.
TEST(Trees, RefusesBadTrainingInput) {
    auto data = twoGroups(0, 1);
    auto ragged = data.rows;
    ragged[5].push_back(1);
    auto fraction = data.targets;
    fraction[3] = 0.5;
    auto beyond = data.targets;
    // Two classes allow the positions 0 and 1, so 2 is the first one beyond the list.
    beyond[3] = 2;
    auto negative = data.targets;
    negative[0] = -1;
    auto huge = data.targets;
    // Finite as a double but above the largest float, about 3.4e38, so it would turn into infinity
    // when narrowed.
    huge[0] = 1e39;
    auto missing = data.targets;
    missing[0] = std::nan("");
    const std::vector<std::string> yesNo = {"No", "Yes"};
    struct Case {
        const char* what;
        FeatureRows rows;
        std::vector<double> targets;
        std::vector<std::string> classes;
        std::string message;
    } cases[] = {
        {"no rows", {}, {}, {}, "Cannot train boosted trees without rows."},
        {"fewer targets", data.rows, {1, 2}, {}, "Every training row needs one target."},
        {"ragged rows", ragged, data.targets, {}, "The training rows differ in their number of slots."},
        {"fractional class", data.rows, fraction, yesNo, "A training target is not a position in the class list."},
        {"class too large", data.rows, beyond, yesNo, "A training target is not a position in the class list."},
        {"negative class", data.rows, negative, yesNo, "A training target is not a position in the class list."},
        {"beyond float", data.rows, huge, {}, "A training target is not a finite number."},
        {"NaN target", data.rows, missing, {}, "A training target is not a finite number."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::failureText([&] { Learner::trees(c.rows, c.targets, c.classes, true); }), c.message) << c.what;
}

TEST(Trees, TrainerErrorsCarryXGBoostsOwnMessage) {
    // Rows without slots reach XGBoost, which refuses them with its own words.
    auto message = test::failureText([] { Learner::trees({{}, {}, {}}, {1, 2, 3}, {}, true); });
    EXPECT_NE(message.find("0 feature is supplied"), std::string::npos) << message;
    // Without its time stamp, source location and stack trace.
    EXPECT_NE(message.front(), '[') << message;
    EXPECT_EQ(message.find(".cc:"), std::string::npos) << message;
    EXPECT_EQ(message.find("Stack trace"), std::string::npos) << message;
}

TEST(Trees, RefusesRowsOfAnotherWidth) {
    auto data = twoGroups(0, 1);
    auto learner = Learner::trees(data.rows, data.targets, {"No", "Yes"}, true);
    // The first table is too narrow. The second begins with a row of the right width, so looking
    // at the first row alone would not notice the longer one.
    for (const FeatureRows& rows : {FeatureRows{{1.0f}}, FeatureRows{{1, 2}, {1, 2, 3}}})
        EXPECT_EQ(test::failureText([&] { learner.evaluate(rows); }), "The feature rows do not match the model's slots.");
}

TEST(Trees, CopiesShareTheModel) {
    auto data = twoGroups(3, 7);
    // Declared outside the block so that it outlives the learner it's copied from. The copied
    // function has to own its share of the model.
    std::function<LearnerOutputs(const FeatureRows&)> kept;
    LearnerOutputs expected;
    {
        auto learner = Learner::trees(data.rows, data.targets, {}, true);
        expected = learner.evaluate(data.rows);
        kept = learner.evaluate;
    }
    EXPECT_EQ(kept(data.rows), expected);
}

// Scores are accepted when each is a number from 0 to 1 and together they exceed 0.99.
TEST(Trees, ClassScoreChecks) {
    struct Case {
        std::vector<double> scores;
        bool accepted;
    } cases[] = {
        {{0.2, 0.8}, true},
        {{0.995, 0}, true},        // a class without a score counts 0; the rest still sum past 0.99
        {{0.99, 0}, false},        // exactly 0.99 is not enough
        {{0.3, 0.3, 0.3}, false},
        {{1.2, -0.2}, false},      // the sum alone would pass
        {{1.0000001, 0}, false},
        {{std::nan(""), 1}, false},
        {{0, 1, 0}, true},
    };
    for (const auto& c : cases) {
        auto message = test::failureText([&] { checkClassScores(c.scores); });
        // An accepted case expects the empty text that `failureText` gives when nothing is thrown.
        EXPECT_EQ(message, c.accepted ? "" : "Invalid class scores.") << c.scores[0] << ", " << c.scores[1];
    }
}

// A table large enough to be copied for XGBoost in several parts on several threads: every
// row must reach the trees beside its own target, missing values as the missing code.
TEST(Trees, ALargeTableReachesTheTreesRowByRow) {
    Seeded random;
    auto rows = randomRows(random, 20000, 3);
    std::vector<double> targets;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The gap is set before the target is worked out, because the target depends on it: 5 for
        // missing, 10 for positive, 0 otherwise.
        if (i % 7 == 0) rows[i][0] = missingValue;
        targets.push_back(std::isnan(rows[i][0]) ? 5 : rows[i][0] > 0 ? 10 : 0);
    }
    auto estimates = Learner::trees(rows, targets, {}, false).evaluate({{missingValue, 0, 0}, {2, 0, 0}, {-2, 0, 0}});
    // If rows and targets were shifted against each other, the leaves would mix targets and the
    // estimates would drift towards the overall mean, outside the tolerance.
    EXPECT_NEAR(estimates[0][0], 5, 0.1);
    EXPECT_NEAR(estimates[1][0], 10, 0.1);
    EXPECT_NEAR(estimates[2][0], 0, 0.1);
}
