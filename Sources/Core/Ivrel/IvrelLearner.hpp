#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "Ivrel/Ivrel.hpp"
#include "Engine/Learner.hpp"

namespace lorvane {

// The number of context rows for a table of `slots` feature slots and `rows` training rows.
std::int64_t ivrelContextSize(std::int64_t slots, std::int64_t rows);

// Machines with less memory never load the model.
inline constexpr std::uint64_t ivrelMinimumMemory = 8'000'000'000ULL;
std::uint64_t physicalMemory();

// The engine name of the in-context transformer.
inline constexpr const char* ivrelName = "Ivrel Small · 1.0.1";

// The in-context transformer, tried as a challenger to the trees, on this machine's memory and
// the installed model. `categorical` flags the slots that hold category codes. Throws Failure
// ("Use the compact engine for this table.", "Insufficient variation.", or the model's own
// errors) or Cancelled.
Learner ivrelLearner(const FeatureRows& rows, const std::vector<double>& targets, const std::vector<std::string>& classes,
                     const std::vector<bool>& categorical);

// The same with the machine's memory and the model's loading passed in, so tests can
// stand in for both. `load` receives whether the classifier is wanted.
Learner ivrelLearner(const FeatureRows& rows, const std::vector<double>& targets, const std::vector<std::string>& classes,
                     const std::vector<bool>& categorical, std::uint64_t memory,
                     const std::function<Ivrel(bool classification)>& load);

// Decoding one row of raw outputs: the softmax of the first `classes` of 10 logits, or
// mean + std x the median (500th smallest) of 999 outputs.
std::vector<double> decodeClasses(std::span<const float> logits, std::size_t classes);
double decodeEstimate(std::span<const float> outputs, double mean, double std);

}  // namespace lorvane
