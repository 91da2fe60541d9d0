/*
 * Gives the current time in seconds counted from the start of 2001 and converts pages to and from
 * their text names.
 */
#include "Project.hpp"

#include <chrono>

namespace lorvane {

Instant currentInstant() {
    // 978,307,200 seconds lie between 1970-01-01 and 2001-01-01.
    auto since1970 = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return since1970 - 978307200.0;
}

std::string_view rawValue(Page page) noexcept {
    switch (page) {
        case Page::predict: return "Predict";
        case Page::rank: return "Rank";
        case Page::similar: return "Similar";
        case Page::watch: return "Watched";
        case Page::history: return "History";
    }
    return "Predict";
}

// Compares against rawValue, so both directions share one set of names; the match is exact, so
// "watch" does not match "Watched".
std::optional<Page> pageFromRaw(std::string_view raw) noexcept {
    for (Page page : allPages)
        if (rawValue(page) == raw) return page;
    return std::nullopt;
}

}  // namespace lorvane
