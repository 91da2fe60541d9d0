// Training runs with the real engines and the constructed checkpoints the build installs: the
// predictor keeps whichever engine validates better, so the smoother serves small smooth
// tables and the trees keep tables with sharp thresholds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Data/Grid.hpp"
#include "Ivrel/IvrelLearner.hpp"
#include "Engine/Learner.hpp"
#include "Base/Numbers.hpp"
#include "Engine/Predictor.hpp"
#include "Learners/StandardLearners.hpp"
#include "Base/Seeded.hpp"
#include "Project/Setup.hpp"

using namespace lorvane;

namespace {

// Points the model lookup at the files the build wrote, for the length of a test.
struct InstalledModels {
    InstalledModels() { ::setenv("LORVANE_MODELS", (std::string(LORVANE_BUILD_DIR) + "/share/lorvane/models").c_str(), 1); }
    ~InstalledModels() { ::unsetenv("LORVANE_MODELS"); }
};

double uniform(Seeded& g) { return static_cast<double>(g.next() >> 40) / 16777216.0; }

// Columns "a", "b" (numbers, two decimals) and "Outcome" ("Yes"/"No" from `rule`).
Grid table(int rows, std::uint64_t seed, const std::function<bool(double a, double b, Seeded&)>& rule) {
    Seeded g{seed};
    std::vector<std::vector<std::string>> cells{{"a", "b", "Outcome"}};
    for (int i = 0; i < rows; ++i) {
        double a = std::round((uniform(g) * 6 - 3) * 100) / 100, b = std::round((uniform(g) * 6 - 3) * 100) / 100;
        bool yes = rule(a, b, g);
        cells.push_back({cformat("%.2f", a), cformat("%.2f", b), yes ? "Yes" : "No"});
    }
    return Grid::make(cells);
}

Setup outcomeSetup() {
    Setup s;
    s.target = 2;
    s.mode = Mode::category;
    s.inputs = {0, 1};
    s.positive = "Yes";
    return s;
}

}  // namespace

TEST(IvrelConstructedPredictor, SmallSmoothTablesGoToTheSmoother) {
    if (physicalMemory() < ivrelMinimumMemory) GTEST_SKIP() << "the model needs more memory than this machine has";
    InstalledModels models;
    // The chance of "Yes" rises smoothly across a curve. Validation on a hundred rows is noisy,
    // so the claim is about most such tables, not every one.
    int smoother = 0;
    for (std::uint64_t seed : {1, 2, 3, 4, 5}) {
        Grid grid = table(300, seed, [](double a, double b, Seeded& g) {
            return uniform(g) < 1 / (1 + std::exp(-1.5 * (std::sin(a) + 0.5 * b)));
        });
        Predictor predictor(grid, outcomeSetup(), false, false, standardLearners());
        if (predictor.report().engine == ivrelName) {
            ++smoother;
            EXPECT_EQ(predictor.learner().name, ivrelName);
        }
    }
    EXPECT_GE(smoother, 4);
}

TEST(IvrelConstructedPredictor, LargeSharpTableKeepsTheTrees) {
    if (physicalMemory() < ivrelMinimumMemory) GTEST_SKIP() << "the model needs more memory than this machine has";
    InstalledModels models;
    for (std::uint64_t seed : {1, 2}) {
        Grid grid = table(2000, seed, [](double a, double b, Seeded&) { return a > 0.4 && b < -0.7; });
        Predictor predictor(grid, outcomeSetup(), false, false, standardLearners());
        EXPECT_EQ(predictor.report().engine, treesName) << "seed " << seed;
    }
}
