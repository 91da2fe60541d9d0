#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace lorvane {

// Encoded feature rows: one float per feature slot, standardized and clipped to
// -4 … 4, NaN for a missing value. Every row has the learner's slot count.
using FeatureRows = std::vector<std::vector<float>>;

// Per-row outputs: class probabilities in the learner's class order, or the one
// estimate of a number outcome.
using LearnerOutputs = std::vector<std::vector<double>>;

// A trained model reduced to what the predictor needs. Both engines hand out this
// one value type, so training, evaluation and scoring treat them alike.
struct Learner {
    // Which engine made it: the refit trains the same engine again.
    enum class Kind { trees, ivrel };

    // Shown in reports and comparisons.
    std::string name;
    // The number of rows the model learned from.
    int count = 0;
    // Feature rows in, one output per row out, in input order. Throws on failure
    // (the whole call fails; no partial output). Owns the trained model.
    std::function<LearnerOutputs(const FeatureRows&)> evaluate;
    Kind kind = Kind::trees;

    // Boosted decision trees. `targets` holds one value per row: the class position
    // for a class outcome (non-empty `classes`), else the value. `quick` trains the
    // short preliminary model. Throws Failure with the trainer's own message.
    static Learner trees(const FeatureRows& rows, const std::vector<double>& targets,
                         const std::vector<std::string>& classes, bool quick);
};

// Threads the boosted trees train with on rows x slots values: from 1 for small tables up to
// the budget, never more.
int treeThreads(std::size_t rows, std::size_t slots, int budget);

// The engine name of the boosted trees.
inline constexpr const char* treesName = "XGBoost · boosted trees";

}  // namespace lorvane
