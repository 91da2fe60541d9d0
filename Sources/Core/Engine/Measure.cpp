/*
 * Scores a method's predictions by one metric and compares two methods period by period. measure
 * picks the metric from the decision, groups the trials by period, ranks and cuts each group where
 * capacity is limited, and stores a raw total and a case count per period. Means are formed only
 * on reading, in value and period, so the stored totals can be added across periods. Comparison
 * reads two such results and turns them into text.
 */
#include "Engine/Measure.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "Base/Numbers.hpp"

namespace lorvane {

bool Performance::summed() const noexcept {
    // Before the two colons, name lookup passes over the string member and finds the namespace of
    // the same name; the comparison is by text.
    return metric == metric::totalSelected || metric == metric::hits;
}

double Performance::value() const noexcept {
    double total = 0;
    for (const auto& [key, sum] : totals) total += sum;
    if (summed()) return total;
    std::int64_t cases = 0;
    for (const auto& [key, count] : counts) cases += count;
    // Weights by cases instead of averaging the period means: accuracy totals of 100 from one case
    // and 0 from three give 25, not 50.
    return total / static_cast<double>(std::max<std::int64_t>(cases, 1));
}

double Performance::period(std::int64_t key) const noexcept {
    auto found = totals.find(key);
    double total = found == totals.end() ? 0 : found->second;
    if (summed()) return total;
    auto count = counts.find(key);
    std::int64_t cases = count == counts.end() ? 0 : count->second;
    return total / static_cast<double>(cases == 0 ? 1 : cases);
}

namespace {

struct Choice {
    const char* metric;
    bool ranked;
};

// Capacity below 1 means no ranking. With a capacity, hits and ranked costs need a focus class;
// without one, a class outcome falls back to accuracy.
Choice choose(const Decision& decision, bool classified, bool focused) {
    bool unitCosts = decision.extra == 1.0 && decision.missed == 1.0;
    if (decision.capacity >= 1) {
        if (!classified) return {metric::totalSelected, true};
        if (!focused) return {metric::accuracy, false};
        return unitCosts ? Choice{metric::hits, true} : Choice{metric::costPerCase, true};
    }
    if (classified) return {metric::accuracy, false};
    return unitCosts ? Choice{metric::meanAbsoluteError, false} : Choice{metric::costPerCase, false};
}

// Highest score first; a NaN score ranks below every number so the order stays a
// strict weak ordering whatever a method returns.
bool ranksAbove(const Trial& a, const Trial& b) noexcept {
    if (std::isnan(a.score)) return false;
    if (std::isnan(b.score)) return true;
    return a.score > b.score;
}

// How many of a period's n ranked cases are reviewed; the percentage is rounded up
// in integers so that 7% of 100 cases is exactly 7.
std::int64_t cut(const Decision& decision, std::int64_t n) noexcept {
    std::int64_t k = decision.capacity;
    // For 10 cases, 7% gives (70 + 99) / 100 = 1, so a small period still gets a case.
    if (decision.percent) k = (std::min<std::int64_t>(decision.capacity, 100) * n + 99) / 100;
    return std::clamp<std::int64_t>(k, 0, n);
}

}  // namespace

Performance measure(const Decision& decision, const std::vector<Trial>& trials, bool classified, bool focused) {
    Choice choice = choose(decision, classified, focused);
    std::string_view name = choice.metric;
    bool cost = name == metric::costPerCase;

    Performance result;
    result.metric = choice.metric;
    // Sets the direction in which outcomes counts a win; costs and absolute error are better when
    // lower.
    result.higher = (choice.ranked || classified) && !cost;

    std::map<std::int64_t, std::vector<Trial>> periods;
    for (const Trial& trial : trials) periods[start(decision.period, trial.day)].push_back(trial);

    for (auto& [key, group] : periods) {
        auto n = static_cast<std::int64_t>(group.size());
        std::int64_t k = n;
        if (choice.ranked) {
            // Stable, so equal scores keep the caller's order, which then decides who falls inside
            // the cut.
            std::stable_sort(group.begin(), group.end(), ranksAbove);
            k = cut(decision, n);
        }
        double total = 0;
        for (std::int64_t i = 0; i < n; ++i) {
            const Trial& t = group[static_cast<std::size_t>(i)];
            bool taken = i < k;
            if (name == metric::totalSelected || name == metric::hits) {
                if (taken) total += t.actual;
            } else if (name == metric::accuracy) {
                if (t.score == t.actual) total += 100;
            } else if (choice.ranked) {
                // A selected case costs extra when its actual is 0, and a case left out costs
                // missed when its actual is 1.
                total += taken ? decision.extra * (1 - t.actual) : decision.missed * t.actual;
            } else {
                double d = t.score - t.actual;
                if (std::isnan(d)) continue;
                // Estimates above the actual value are charged at extra, those below at missed: 12
                // against 10 with extra 2 adds 4. With both at 1 this is the absolute error.
                if (d > 0) total += decision.extra * d;
                if (d < 0) total += decision.missed * -d;
            }
        }
        result.totals[key] = total;
        result.counts[key] = k;
        result.reviewed += k;
    }
    return result;
}

std::string Comparison::outcomes() const {
    int wins = 0, ties = 0, losses = 0;
    for (const auto& [key, total] : ml.totals) {
        // The sign flips for metrics where lower is better: costs of 3 against 5 give -2, then 2,
        // a win.
        double d = (ml.period(key) - simple.period(key)) * (ml.higher ? 1 : -1);
        if (std::fabs(d) < 1e-8)
            ++ties;
        else if (d > 0)
            ++wins;
        else
            ++losses;
    }
    return "Model \xC2\xB7 " + std::to_string(wins) + " wins, " + std::to_string(ties) + " ties, " +
           std::to_string(losses) + " losses";
}

std::string Comparison::summary() const {
    return ml.metric + " \xC2\xB7 Model " + fmt(ml.value()) + "   /   " + rule + " " + fmt(simple.value());
}

}  // namespace lorvane
