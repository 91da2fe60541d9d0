/*
 * Converts outcome modes to their stored texts and back, and works out a setup's input columns.
 * features() removes from the inputs whatever blocked() returns, and blocked() takes the
 * decision's columns from plan().
 */
#include "Setup.hpp"

#include <algorithm>

#include "Numbers.hpp"
#include "Today.hpp"

namespace lorvane {

std::string_view rawValue(Mode mode) noexcept {
    switch (mode) {
        case Mode::automatic: return "Automatic";
        case Mode::value: return "Number";
        case Mode::category: return "Category";
        case Mode::goal: return "Goal by date";
    }
    return "Automatic";
}

// The match is exact, including letter case; other text gives nothing.
std::optional<Mode> modeFromRaw(std::string_view raw) noexcept {
    for (Mode mode : allModes)
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

Setup::Setup() : cutoff(dayString(today())) {}

Decision Setup::plan() const { return decision ? *decision : Decision(); }

// Unset references put -1 in the set, which is no real column. The end column joins only in goal
// mode.
std::set<int> Setup::blocked() const {
    Decision d = plan();
    std::set<int> out = hidden;
    out.insert({target, group, key, d.reference, d.available, d.transit});
    if (mode == Mode::goal) out.insert(end);
    return out;
}

std::vector<int> Setup::features() const {
    std::set<int> never = blocked();
    std::vector<int> out;
    for (int column : inputs)
        if (!never.count(column)) out.push_back(column);
    return out;  // a std::set iterates in ascending order
}

}  // namespace lorvane
