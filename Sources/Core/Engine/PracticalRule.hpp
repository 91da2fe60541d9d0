#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Data/Grid.hpp"
#include "Engine/Sample.hpp"
#include "Project/Setup.hpp"

namespace lorvane {

// A simple rule a person could apply without a model; every trained model is
// measured against the best of them.
struct PracticalRule {
    // Shown to the user and stored as the pinned rule name.
    std::string name;
    // A full table row (one cell per column) to one probability per class, in the
    // order of the classes the rule was built with, or to the one estimate of a
    // number outcome. Holds only immutable tables: never fails, safe from any thread.
    std::function<std::vector<double>(RowView)> predict;

    // Every rule the table and setup allow, learned from `samples`. `classes` is
    // empty for a number outcome; `focus` is the positive class's index among them.
    // Throws only Cancelled.
    static std::vector<PracticalRule> candidates(const Grid& grid, const Setup& setup,
                                                 const std::vector<Sample>& samples,
                                                 const std::vector<std::string>& classes,
                                                 std::optional<int> focus);
};

}  // namespace lorvane
