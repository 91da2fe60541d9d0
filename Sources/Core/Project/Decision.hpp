#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Base/RawValues.hpp"

namespace lorvane {

// The review period; also the period of transaction summaries.
enum class IntervalUnit { batch, day, week, month };

inline constexpr RawValue<IntervalUnit> intervalUnitValues[] = {
    {IntervalUnit::batch, "Whole list"}, {IntervalUnit::day, "Day"}, {IntervalUnit::week, "Week"},
    {IntervalUnit::month, "Month"}};
constexpr const auto& rawValues(IntervalUnit) noexcept { return intervalUnitValues; }
inline constexpr auto allIntervalUnits = valuesOf(intervalUnitValues);

// The first day of the period holding `day` (batch: always 0).
std::int64_t start(IntervalUnit unit, std::int64_t day) noexcept;

// How the user acts on predictions: capacity, costs, review period and decision columns.
struct Decision {
    int capacity = 0;
    bool percent = false;
    IntervalUnit period = IntervalUnit::batch;
    double extra = 1.0;
    double missed = 1.0;
    int reference = -1;
    int segment = -1;
    int available = -1;
    int transit = -1;
    int allowance = -1;
    std::optional<double> minimum;
    bool useRule = false;
    std::optional<std::string> ruleName;

    bool operator==(const Decision&) const = default;

    // "All records", or "Top 20 · week", "Top 10% · whole list".
    std::string workload() const;
};

}  // namespace lorvane
