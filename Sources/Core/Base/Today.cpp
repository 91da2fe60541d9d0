/*
 * Day numbers come from the system clock unless a TodayPin has set the shared atomic value.
 */
#include "Base/Today.hpp"

#include <atomic>
#include <chrono>
#include <limits>

namespace lorvane {

namespace {
constexpr std::int64_t unpinned = std::numeric_limits<std::int64_t>::min();
std::atomic<std::int64_t> pinned{unpinned};
}

std::int64_t today() {
    std::int64_t day = pinned.load();
    if (day != unpinned) return day;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
    // Rounds down before 1970 too: -1 second gives -((1 + 86399) / 86400) = day -1, where plain
    // division would give 0.
    return seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
}

TodayPin::TodayPin(std::int64_t day) {
    std::int64_t old = pinned.exchange(day);
    if (old != unpinned) previous_ = old;
}

TodayPin::~TodayPin() { pinned.store(previous_ ? *previous_ : unpinned); }

}  // namespace lorvane
