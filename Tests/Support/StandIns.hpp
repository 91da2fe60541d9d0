#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Data/Grid.hpp"
#include "Engine/Learner.hpp"
#include "Engine/Predictor.hpp"
#include "Base/Seeded.hpp"

namespace lorvane::test {

// A learner that remembers the targets of each distinct encoded row and answers
// with them: per row the class rates (or `confidence` for the most frequent class,
// the rest shared evenly) or the mean value; rows never seen get the overall answer.
// Cheap enough for tables of tens of thousands of rows.
struct Memorizer {
    std::string name = "Memorizer";
    std::optional<double> confidence;
    bool inverted = false;  // swaps the answer for the least likely class: a poor model

    Learner operator()(const FeatureRows& rows, const std::vector<double>& targets,
                       const std::vector<std::string>& classes) const;
};

// Calls made to a stand-in factory.
struct Calls {
    int count = 0;
    std::vector<std::size_t> rows;     // training rows per call
    std::vector<std::size_t> targets;  // targets per call
    std::vector<std::size_t> batches;  // rows per evaluate call, over all learners made
};

// Learners built from memorizers, counting what they are given.
Learners::Trees treesOf(Memorizer memorizer, std::shared_ptr<Calls> calls = nullptr);
Learners::Ivrel ivrelOf(Memorizer memorizer, std::shared_ptr<Calls> calls = nullptr);

// A table: "ID", "x" (0 … 9), "Kind" (Red, Green, Blue), "Start" (a date), "Outcome"
// from `outcome(i, x, kind, random)`, one row per i; days advance every `perDay` rows.
enum TableColumn { idColumn, xColumn, kindColumn, startColumn, outcomeColumn };
Grid trainingTable(int rows,
                   const std::function<std::string(int i, int x, const std::string& kind, Seeded& random)>& outcome,
                   int perDay = 5);

}  // namespace lorvane::test
