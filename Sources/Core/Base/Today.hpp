#pragma once
#include <cstdint>
#include <optional>

namespace lorvane {

// Today as whole days since 1970-01-01 in UTC, from the system clock unless pinned.
std::int64_t today();

// Pins today() for the lifetime of the object (tests); pins do not nest across threads.
class TodayPin {
public:
    explicit TodayPin(std::int64_t day);
    ~TodayPin();
    TodayPin(const TodayPin&) = delete;
    TodayPin& operator=(const TodayPin&) = delete;

private:
    std::optional<std::int64_t> previous_;
};

}  // namespace lorvane
