// The predictor with the real in-context model as the challenger, from the
// constructed checkpoints written into a temporary models folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "CheckpointWriter.hpp"
#include "Ivrel/IvrelLearner.hpp"
#include "Engine/Predictor.hpp"
#include "Learners/StandardLearners.hpp"
#include "StandIns.hpp"
#include "TempFolder.hpp"

using namespace lorvane;
using namespace lorvane::test;
namespace ck = lorvane::checkpoint;

namespace {

// Fixture that gives the model its two checkpoints: SetUp writes them into the temporary folder
// and points LORVANE_MODELS at it, and TearDown clears the variable so that later tests do not
// look into a folder that is gone.
class Models : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here keeps the test body from running, while TearDown still runs; unsetting a
        // variable that was not set does nothing.
        if (physicalMemory() < ivrelMinimumMemory) GTEST_SKIP() << "the model needs more memory";
        ck::writeFile(folder_ / "classifier.safetensors", ck::constructed(true));
        ck::writeFile(folder_ / "regressor.safetensors", ck::constructed(false));
        ::setenv("LORVANE_MODELS", folder_.path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("LORVANE_MODELS"); }

    // The standard learners, counting the challenger's trainings.
    Learners counted() {
        Learners learners = standardLearners();
        // The lambda captures the fixture, so these learners must not be used after the test
        // object is gone. The count goes up before the training starts, so a training that throws
        // is counted too.
        learners.ivrel = [this](const FeatureRows& r, const std::vector<double>& t, const std::vector<std::string>& c,
                                const std::vector<bool>& m) {
            ++ivrelTrainings;
            return ivrelLearner(r, t, c, m);
        };
        return learners;
    }

    int ivrelTrainings = 0;

private:
    TempFolder folder_;
};

lorvane::Setup datedSetup(Mode mode) {
    lorvane::Setup s;
    s.target = outcomeColumn;
    s.mode = mode;
    s.inputs = {xColumn, kindColumn};
    s.start = startColumn;
    s.cutoff = "2030-01-01";
    return s;
}

}  // namespace

TEST_F(Models, ChallengesTheTreesAndRefitsWhenItWins) {
    for (Mode mode : {Mode::category, Mode::value}) {
        // The count belongs to one mode, so it starts again before each predictor is built.
        ivrelTrainings = 0;
        Grid table = trainingTable(200, [mode](int, int x, const std::string& kind, Seeded& random) {
            // A larger x makes "Yes" likelier, and in value mode the outcome rises by 10 per x: x
            // = 3 with kind "Red" gives 35 plus a small draw. Both leave the learners a relation
            // to find.
            if (mode == Mode::category) return std::string(random.draw(0, 10) < x ? "Yes" : "No");
            return std::to_string(10 * x + (kind == "Red" ? 5 : 0) + random.draw(0, 3));
        });
        Predictor predictor(table, datedSetup(mode), false, false, counted());
        // Which learner wins is left open; the two expectations below only tie the training count
        // and the report to the winner.
        const bool won = predictor.learner().name == ivrelName;
        // The validated challenger is trained once more on the refit samples when it won.
        EXPECT_EQ(ivrelTrainings, won ? 2 : 1) << rawValue(mode);
        EXPECT_EQ(predictor.report().comparison->model, predictor.learner().name);

        std::vector<Row> rows;
        for (std::size_t r = 0; r < 20; ++r) rows.push_back(table.row(r).strings());
        auto answers = predictor.score(rows);
        ASSERT_EQ(answers.size(), rows.size());
        for (const auto& answer : answers) {
            ASSERT_TRUE(std::isfinite(answer.value));
            if (mode == Mode::category) {
                EXPECT_TRUE(answer.value >= 0 && answer.value <= 1);
            }
        }
    }
}

TEST_F(Models, RefitTargetsBeyondTheRowsAreUnused) {
    // A refit encodes at most 2048 rows but passes the targets of every refit sample.
    FeatureRows rows;
    std::vector<double> targets;
    for (int i = 0; i < 30; ++i) {
        rows.push_back({static_cast<float>(i % 5) - 2.0f, static_cast<float>(i % 3) - 1.0f});
        targets.push_back(i % 2);
    }
    FeatureRows context(rows.begin(), rows.begin() + 20);
    std::vector<double> paired(targets.begin(), targets.begin() + 20);
    // Here 30 targets stand against 20 rows. The ten spare ones must change neither the count nor
    // the answers, which are compared exactly with those of a learner given 20 targets.
    Learner longer = ivrelLearner(context, targets, {"No", "Yes"}, {false, false});
    Learner exact = ivrelLearner(context, paired, {"No", "Yes"}, {false, false});
    EXPECT_EQ(longer.count, 20);
    EXPECT_EQ(longer.evaluate(rows), exact.evaluate(rows));
}
