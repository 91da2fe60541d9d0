/*
 * Converts Unix seconds to the stored date form and to whole days.
 */
#include "Services.hpp"

#include <cmath>

namespace lorvane {

double instantOf(double secondsSince1970) {
    // 978,307,200 seconds lie between 1970-01-01 and 2001-01-01.
    return secondsSince1970 - 978307200.0;
}

// Truncation goes towards zero: 100,000 gives 1, and -1 gives 0.
std::int64_t dayOf(double secondsSince1970) { return static_cast<std::int64_t>(std::trunc(secondsSince1970 / 86400.0)); }

}  // namespace lorvane
