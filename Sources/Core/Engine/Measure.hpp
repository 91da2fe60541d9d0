#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Project/Decision.hpp"

namespace lorvane {

// One held-out case as a method saw it. For ranked class metrics `actual` is 1 for
// the focus class and `score` the method's probability for it; for accuracy both
// are class positions (−1 for an unknown class); for numbers the value and estimate.
struct Trial {
    std::int64_t day = 0;
    double actual = 0;
    double score = 0;

    bool operator==(const Trial&) const = default;
};

// The metric names a Performance can carry.
namespace metric {
inline constexpr const char* totalSelected = "Total selected";
inline constexpr const char* hits = "Hits";
inline constexpr const char* costPerCase = "Cost per case";
inline constexpr const char* accuracy = "Accuracy (%)";
inline constexpr const char* meanAbsoluteError = "Mean absolute error";
}  // namespace metric

// One method measured by the user's decision, totalled per review period
// (keyed by the period's first day).
struct Performance {
    std::string metric;
    bool higher = true;
    std::map<std::int64_t, double> totals;
    std::map<std::int64_t, std::int64_t> counts;
    std::int64_t reviewed = 0;

    bool operator==(const Performance&) const = default;

    // "Total selected" and "Hits" add up; the other metrics are means per counted case.
    bool summed() const noexcept;
    // The overall value: the sum of the totals, or their mean per counted case.
    double value() const noexcept;
    // One period's value: its total, or its mean per counted case (0 when absent).
    double period(std::int64_t key) const noexcept;
};

// Measures the trials (in the caller's order) by the metric that the capacity, the
// costs and the kind of outcome call for. Never fails.
Performance measure(const Decision& decision, const std::vector<Trial>& trials, bool classified, bool focused);

// The model against the best baseline rule on the same held-out cases.
struct Comparison {
    std::string model;
    std::string rule;
    Performance ml;
    Performance simple;
    std::string dates;
    std::string workload;

    bool operator==(const Comparison&) const = default;

    // "Model · 2 wins, 0 ties, 1 losses": period by period over the model's periods.
    std::string outcomes() const;
    // "Hits · Model 12   /   Top score 9".
    std::string summary() const;
};

}  // namespace lorvane
