// The visible ranking: filtered, cut to the capacity of each review period, sorted.
#include "Visible.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "Base/Numbers.hpp"
#include "Base/Threads.hpp"
#include "Base/Unicode.hpp"
#include "Steps.hpp"

namespace lorvane {

namespace {

// Whether `cell` contains `needle` (already lower-cased) without regard to case. ASCII cells,
// nearly all of them, are lower-cased into a buffer on the stack and searched there.
bool containsLowered(std::string_view cell, std::string_view needle) {
    char buffer[256];
    if (cell.size() <= sizeof buffer) {
        bool ascii = true;
        for (std::size_t i = 0; i < cell.size(); ++i) {
            auto c = static_cast<unsigned char>(cell[i]);
            ascii &= c < 0x80;
            buffer[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        if (ascii) return std::string_view(buffer, cell.size()).find(needle) != std::string_view::npos;
    }
    return lowerFull(cell).find(needle) != std::string::npos;
}

// Orders values in the given direction with NaN after every number, whichever the direction.
bool before(double a, double b, bool descending) {
    const bool aNaN = std::isnan(a), bNaN = std::isnan(b);
    if (aNaN || bNaN) return !aNaN && bNaN;
    return descending ? a > b : a < b;
}

}  // namespace

std::vector<std::size_t> visiblePositions(const std::vector<Answer>& ranked, const Project& project,
                                          const Report* report, std::string_view search, std::string_view sortBy,
                                          std::int64_t today, Workers* helpers) {
    const Setup& setup = project.setup;
    const Decision plan = setup.plan();
    const bool goal = setup.mode == Mode::goal;
    const bool atLeast = setup.comparison == "\xE2\x89\xA5";
    const bool classes = report && !report->classes.empty();
    const std::string needle = lowerFull(trimSpaces(search));

    auto passes = [&](const Answer& a) {
        if (plan.minimum) {
            if (goal) {
                if (!a.calculated) return false;
                if (atLeast ? *plan.minimum > *a.calculated : *a.calculated > *plan.minimum) return false;
            } else if (a.value < *plan.minimum) {
                return false;
            }
        }
        if (!(a.value >= project.filter) && classes) return false;
        return needle.empty() || std::any_of(a.row.begin(), a.row.end(), [&](const std::string& cell) {
                   return containsLowered(cell, needle);
               });
    };
    const bool cut = plan.capacity >= 1;
    auto periodOf = [&](const Answer& a) {
        std::optional<std::int64_t> day;
        if (setup.start >= 0) day = dateDay(RowView(a.row).at(setup.start));
        return start(plan.period, day.value_or(today));
    };
    // The search reads every cell of every answer: on long lists the helpers share it, and
    // the reading of the start dates.
    std::vector<char> pass(ranked.size());
    std::vector<std::int64_t> period(cut ? ranked.size() : 0);
    auto check = [&](std::int64_t begin, std::int64_t end) {
        for (auto i = static_cast<std::size_t>(begin); i < static_cast<std::size_t>(end); ++i) {
            pass[i] = passes(ranked[i]);
            if (cut && pass[i]) period[i] = periodOf(ranked[i]);
        }
    };
    const auto count = static_cast<std::int64_t>(ranked.size());
    if (helpers) helpers->parallelFor(count, check, 2048);
    else check(0, count);

    // Sorting copies of the keys beside the positions: the answers themselves are large and
    // scattered, and a comparison should not reach into them. `order` breaks ties, so that
    // the sorts are stable.
    struct Entry {
        double key;
        std::uint32_t position;
        std::uint32_t order;
    };
    auto highestFirst = [](const Entry& a, const Entry& b) {
        if (before(a.key, b.key, true)) return true;
        if (before(b.key, a.key, true)) return false;
        return a.order < b.order;
    };
    std::vector<Entry> entries;
    if (cut) {
        // Each period keeps its `take` highest values: only those need sorting.
        std::map<std::int64_t, std::vector<Entry>> periods;
        for (std::size_t i = 0; i < ranked.size(); ++i)
            if (pass[i]) {
                auto& members = periods[period[i]];
                members.push_back({ranked[i].value, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i)});
            }
        for (auto& [first, members] : periods) {
            std::size_t take = static_cast<std::size_t>(plan.capacity);
            if (plan.percent)
                take = static_cast<std::size_t>(
                    std::ceil(std::min(plan.capacity, 100) * static_cast<double>(members.size()) / 100.0));
            take = std::min(take, members.size());
            std::partial_sort(members.begin(), members.begin() + static_cast<std::ptrdiff_t>(take), members.end(),
                              highestFirst);
            entries.insert(entries.end(), members.begin(), members.begin() + static_cast<std::ptrdiff_t>(take));
        }
    } else {
        entries.reserve(ranked.size());
        for (std::size_t i = 0; i < ranked.size(); ++i)
            if (pass[i]) entries.push_back({0, static_cast<std::uint32_t>(i), 0});
    }

    // The final order: ties keep the order the cut (or the list) gave them.
    constexpr double missing = -std::numeric_limits<double>::infinity();
    auto key = [&](const Answer& a) {
        if (sortBy == "Estimate") return a.estimated.value_or(missing);
        if (sortBy == "Calculated") return a.calculated.value_or(missing);
        return a.value;
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].key = key(ranked[entries[i].position]);
        entries[i].order = static_cast<std::uint32_t>(i);
    }
    const bool descending = project.descending;
    std::sort(entries.begin(), entries.end(), [descending](const Entry& a, const Entry& b) {
        if (before(a.key, b.key, descending)) return true;
        if (before(b.key, a.key, descending)) return false;
        return a.order < b.order;
    });
    std::vector<std::size_t> positions;
    positions.reserve(entries.size());
    for (const Entry& e : entries) positions.push_back(e.position);
    return positions;
}

const Visible& Workspace::visible() const {
    const std::int64_t today = dayOf(services_.clock.secondsSince1970());
    if (!visible_ || visibleDay_ != today) {
        const std::optional<Report>& current = report();
        // Helper threads only for lists long enough to need them.
        if (!helpers_ && ranked().size() > 20000) helpers_ = std::make_unique<Workers>(std::clamp(threadBudget(), 1, 8));
        visible_ = std::make_unique<Visible>(&ranked(), visiblePositions(ranked(), project(), current ? &*current : nullptr,
                                                                         search(), sortBy(), today, helpers_.get()));
        visibleDay_ = today;
    }
    return *visible_;
}

}  // namespace lorvane
