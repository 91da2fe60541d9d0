/*
 * Finds where a day's interval starts and words a decision's capacity as text.
 */
#include "Project/Decision.hpp"

#include "Base/Numbers.hpp"
#include "Base/Unicode.hpp"

namespace lorvane {

std::int64_t start(IntervalUnit unit, std::int64_t day) noexcept {
    switch (unit) {
        case IntervalUnit::batch: return 0;
        case IntervalUnit::day: return day;
        case IntervalUnit::week: {
            std::int64_t r = (day + 3) % 7;
            // C++ remainders keep the sign: day -5 gives -2, raised to 5, so its week starts at
            // -10.
            if (r < 0) r += 7;
            return day - r;
        }
        // The 15th goes back 14 days.
        case IntervalUnit::month: return day + 1 - civilFromDays(day).day;
    }
    return day;
}

std::string Decision::workload() const {
    if (capacity == 0) return "All records";
    std::string text = "Top " + std::to_string(capacity);
    if (percent) text += "%";
    text += " \xC2\xB7 ";
    text += lower(rawValue(period));
    return text;
}

}  // namespace lorvane
