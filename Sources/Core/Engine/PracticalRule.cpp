/*
 * Learns simple predictors from labelled samples and returns them as named functions of a row.
 * candidates first works out the shared Shape with its fallback, then picks the grouping columns,
 * then adds those rules whose columns and outcome kind allow them. Tables are filled while it runs
 * and are only read by the returned functions, which hold them through shared pointers and so
 * outlive the call. The fallback rule is added first, without conditions, so the list is never
 * empty, and other rules return the same fallback when a row lacks what they need.
 */
#include "Engine/PracticalRule.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>

#include "Base/Cancel.hpp"
#include "Base/Numbers.hpp"
#include "Base/Unicode.hpp"

namespace lorvane {
namespace {

using Vector = std::vector<double>;
using Samples = std::vector<const Sample*>;

struct TextHash {
    using is_transparent = void;
    // Lookup by string_view needs both this transparent hash and the transparent equal_to in
    // TextMap; with only one of them, find would require a std::string.
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
// Looked up by a row's cell without copying it.
template <class T>
using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

template <class T>
const T* lookup(const TextMap<T>& map, std::string_view key) {
    auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// The labels of the first `limit` samples that read as numbers.
Vector numbers(const Samples& samples, std::size_t limit) {
    Vector out;
    // The limit counts samples looked at, not numbers found: an unreadable label uses up one of
    // the places.
    for (std::size_t i = 0; i < samples.size() && i < limit; ++i)
        if (auto value = number(samples[i]->label)) out.push_back(*value);
    return out;
}

std::optional<double> median(Vector values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    // With four values this averages positions 1 and 2; with three, both indices are 1, so the
    // middle value is returned unchanged.
    return (values[(n - 1) / 2] + values[n / 2]) * 0.5;
}

std::optional<double> mean(const Vector& values) {
    if (values.empty()) return std::nullopt;
    double sum = 0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

// Class shares; with a prior, shrunk toward it as if 20 more samples followed it.
Vector rates(const Samples& samples, const std::vector<std::string>& classes, const Vector* prior) {
    Vector counts(classes.size(), 0.0);
    for (const Sample* sample : samples) {
        auto at = std::find(classes.begin(), classes.end(), sample->label);
        if (at != classes.end()) counts[static_cast<std::size_t>(at - classes.begin())] += 1;
    }
    // Counts samples whose label is not among the classes too, so without a prior the shares can
    // add up to less than 1.
    double total = static_cast<double>(samples.size());
    for (std::size_t c = 0; c < counts.size(); ++c) {
        // Keeps small groups from giving extreme rates: five samples all of one class with a prior
        // of 0.2 give (5 + 4) / 25 = 0.36 instead of 1.
        if (prior) counts[c] = (counts[c] + 20 * (*prior)[c]) / (total + 20);
        else counts[c] = total > 0 ? counts[c] / total : 0;
    }
    return counts;
}

// The outcome's shape: what every rule falls back to and how a score becomes
// class probabilities.
struct Shape {
    std::size_t classCount = 0;
    std::optional<std::size_t> focus;
    Vector fallback;

    Vector probability(double x) const {
        if (!focus) return fallback;
        // The remainder is split evenly over the other classes: 0.7 with three classes leaves 0.15
        // for each of the other two. With a single class there is no remainder to split, and the
        // check avoids dividing by zero.
        Vector out(classCount, classCount > 1 ? (1 - x) / static_cast<double>(classCount - 1) : 0.0);
        out[*focus] = x;
        return out;
    }
};

// Samples grouped by one column's cell text, each group in the order given.
TextMap<Samples> groupBy(const Samples& samples, std::optional<int> column) {
    TextMap<Samples> groups;
    for (const Sample* sample : samples) {
        // Without a column, all samples land in one group under the empty key, the same key keyOf
        // returns for a row in that case.
        std::string_view key = column ? sample->row.at(*column) : std::string_view();
        auto found = groups.find(key);
        if (found == groups.end()) found = groups.emplace(std::string(key), Samples()).first;
        found->second.push_back(sample);
    }
    return groups;
}

std::string_view keyOf(RowView row, std::optional<int> key) {
    return key ? row.at(*key) : std::string_view();
}

bool nameIn(const std::string& name, std::initializer_list<std::string_view> names) {
    // Only the column name is lower-cased, so the listed names must already be lower case; the
    // whole name has to match.
    std::string folded = lower(name);
    return std::find(names.begin(), names.end(), folded) != names.end();
}

}  // namespace

std::vector<PracticalRule> PracticalRule::candidates(const Grid& grid, const Setup& setup,
                                                     const std::vector<Sample>& samples,
                                                     const std::vector<std::string>& classes,
                                                     std::optional<int> focus) {
    // Column references come from the user's setup: out of range means not set.
    auto valid = [&](int column) { return column >= 0 && static_cast<std::size_t>(column) < grid.columnCount(); };
    const Decision plan = setup.plan();
    const bool category = !classes.empty();

    Samples given;
    for (const auto& sample : samples) given.push_back(&sample);
    Samples newest = given;
    // Puts the latest samples first, so that a limit in numbers means the most recent ones.
    // Samples of the same day keep their given order.
    std::stable_sort(newest.begin(), newest.end(), [](const Sample* a, const Sample* b) { return a->day > b->day; });

    auto shape = std::make_shared<Shape>();
    shape->classCount = classes.size();
    if (category && focus && *focus >= 0 && static_cast<std::size_t>(*focus) < classes.size())
        shape->focus = static_cast<std::size_t>(*focus);
    // Class shares over all samples, or the median of the numeric labels, with 0 when there are
    // none.
    shape->fallback = category ? rates(given, classes, nullptr) : Vector{median(numbers(given, given.size())).value_or(0)};
    const Vector& fallback = shape->fallback;

    std::vector<int> grouping;
    if (valid(plan.segment)) {
        // A valid segment column is used alone; otherwise up to three category inputs are taken in
        // setup order.
        grouping.push_back(plan.segment);
    } else {
        for (int column : setup.features())
            if (valid(column) && grid.columns[column].kind == Kind::category && grouping.size() < 3)
                grouping.push_back(column);
    }
    // The rules below that need one group per row use only the first grouping column.
    const std::optional<int> key = grouping.empty() ? std::nullopt : std::optional<int>(grouping.front());

    std::vector<PracticalRule> rules;
    rules.push_back({category ? "Overall rate" : "Median", [shape](RowView) { return shape->fallback; }});

    // Takes the reference column's own number as the prediction. For a class outcome it is read as
    // the focus class's probability, so that class must be known and the value is clamped to 0 …
    // 1.
    if (valid(plan.reference) && (!category || shape->focus)) {
        int column = plan.reference;
        rules.push_back({grid.columns[column].name, [shape, column, category](RowView row) {
                             auto v = number(row.at(column));
                             if (!v) return shape->fallback;
                             if (!category) return Vector{*v};
                             return shape->probability(std::clamp(*v, 0.0, 1.0));
                         }});
    }

    for (int column : grouping) {
        checkCancel();
        auto table = std::make_shared<TextMap<Vector>>();
        for (const auto& [text, group] : groupBy(newest, column)) {
            // Groups are shrunk toward the overall rates here, while a number outcome takes the
            // median of the group's 20 newest samples.
            if (category) (*table)[text] = rates(group, classes, &fallback);
            else (*table)[text] = {median(numbers(group, 20)).value_or(fallback[0])};
        }
        std::string name = (category ? "Rate by " : "Median by ") + grid.columns[column].name;
        rules.push_back({std::move(name), [shape, table, column](RowView row) {
                             const Vector* entry = lookup(*table, row.at(column));
                             return entry ? *entry : shape->fallback;
                         }});
    }

    if (!category && valid(setup.start)) {
        const int start = setup.start;
        auto recent = std::make_shared<TextMap<Vector>>();
        auto moving = std::make_shared<TextMap<Vector>>();
        // Per key group, the moving average of each weekday (remainders -6 … 6).
        using Weekdays = std::array<std::optional<double>, 13>;
        auto weekdays = std::make_shared<TextMap<Weekdays>>();
        for (const auto& [text, group] : groupBy(newest, key)) {
            // A group whose newest ten labels hold no number gets no entry, and its rows then use
            // the fallback.
            if (auto m = median(numbers(group, 10))) (*recent)[text] = {*m};
            if (auto m = mean(numbers(group, 4))) (*moving)[text] = {*m};
            std::array<Samples, 13> byDay;
            // Adding 6 moves the remainder into the array's range 0 … 12: day 10 gives 3 and lands
            // at 9. The lookup in the weekday rule must use the same formula.
            for (const Sample* sample : group) byDay[static_cast<std::size_t>(sample->day % 7 + 6)].push_back(sample);
            Weekdays means;
            for (std::size_t d = 0; d < byDay.size(); ++d) means[d] = mean(numbers(byDay[d], 4));
            (*weekdays)[text] = means;
        }
        // Builds the row function for a table keyed by group, so both rules share one lookup and
        // one fallback.
        auto byKey = [shape, key](const std::shared_ptr<TextMap<Vector>>& table) {
            return [shape, key, table](RowView row) {
                const Vector* entry = lookup(*table, keyOf(row, key));
                return entry ? *entry : shape->fallback;
            };
        };
        rules.push_back({"Recent median", byKey(recent)});
        rules.push_back({"Moving average", byKey(moving)});
        rules.push_back({"Same weekday", [shape, key, start, weekdays, moving](RowView row) {
                             auto day = dateDay(row.at(start));
                             if (!day) return shape->fallback;
                             std::string_view group = keyOf(row, key);
                             // Falls back in steps: the group's average for that weekday, then its
                             // moving average, then the overall fallback.
                             if (const Weekdays* means = lookup(*weekdays, group)) {
                                 if (const auto& m = (*means)[static_cast<std::size_t>(*day % 7 + 6)]) return Vector{*m};
                             }
                             const Vector* entry = lookup(*moving, group);
                             return entry ? *entry : shape->fallback;
                         }});
    }

    // The rules from here on produce a probability for the focus class; number outcomes have none
    // and stop here as well.
    if (!shape->focus) return rules;
    const std::size_t focusClass = *shape->focus;

    // Goes through the inputs in setup order, so the first matching input wins, whatever the
    // position of its name in the list.
    auto firstInput = [&](std::initializer_list<std::string_view> names) -> std::optional<int> {
        for (int column : setup.features())
            if (valid(column) && nameIn(grid.columns[column].name, names)) return column;
        return std::nullopt;
    };
    auto frequency = firstInput({"orders", "frequency", "transactions", "count", "prior count"});
    auto recency = firstInput({"recency", "days inactive", "days since last"});
    if (plan.capacity >= 1 && frequency && recency) {
        Vector values;
        // Unreadable frequencies count as 0 here to keep one value per sample, whereas a row being
        // scored with an unreadable value gets the fallback.
        for (const Sample* sample : given) values.push_back(number(sample->row.at(*frequency)).value_or(0));
        std::sort(values.begin(), values.end());
        // Each distinct value and the share of samples below it.
        auto known = std::make_shared<std::vector<std::pair<double, double>>>();
        double count = static_cast<double>(values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            if (i == 0 || values[i] != values[i - 1]) known->push_back({values[i], static_cast<double>(i) / count});
        // Less than one step of the share: orders rows by frequency first, then by recency.
        double step = count > 0 ? 0.99 / count : 0;
        // The share sets the frequency rank and recency only adds less than one step. For
        // frequencies 1, 2, 2, 5 the table is 1 → 0, 2 → 0.25, 5 → 0.75 with a step of 0.2475. A
        // row with frequency 2 and recency 0 scores 0.4975, still below any row with frequency 5.
        rules.push_back({"Frequency & recency", [shape, known, step, focusClass, f = *frequency, r = *recency](RowView row) {
                             auto often = number(row.at(f));
                             auto since = number(row.at(r));
                             if (!often || !since) return shape->probability(shape->fallback[focusClass]);
                             auto above = std::upper_bound(known->begin(), known->end(), *often,
                                                           [](double v, const auto& entry) { return v < entry.first; });
                             // Takes the largest known value not above the row's own, so a
                             // frequency of 3 uses the entry for 2; below the smallest known value
                             // the share is 0.
                             double share = above == known->begin() ? 0 : std::prev(above)->second;
                             return shape->probability(std::min(share + step / (std::max(*since, 0.0) + 1), 1.0));
                         }});
    }

    // Estimates the chance of being late as the share of the group's past durations that exceed
    // the row's allowance.
    if (valid(plan.transit) && valid(plan.allowance)) {
        auto durations = std::make_shared<TextMap<Vector>>();
        for (const auto& [text, group] : groupBy(given, key)) {
            Vector list;
            for (const Sample* sample : group)
                if (auto d = number(sample->row.at(plan.transit))) list.push_back(*d);
            // The rule's binary search relies on this order.
            std::sort(list.begin(), list.end());
            (*durations)[text] = std::move(list);
        }
        rules.push_back({"Transit history", [shape, durations, key, allowance = plan.allowance](RowView row) {
                             auto allowed = number(row.at(allowance));
                             if (!allowed) return shape->fallback;
                             const Vector* list = lookup(*durations, keyOf(row, key));
                             // A group can be present with an empty list when none of its
                             // durations were readable; returning here also avoids dividing by
                             // zero.
                             if (!list || list->empty()) return shape->fallback;
                             // A duration equal to the allowance is not late: with 2, 3, 3, 5 and
                             // an allowance of 3, three are not later, one is, and the result is
                             // 0.25.
                             auto notLater = std::upper_bound(list->begin(), list->end(), *allowed) - list->begin();
                             double later = static_cast<double>(list->size()) - static_cast<double>(notLater);
                             return shape->probability(later / static_cast<double>(list->size()));
                         }});
    }
    return rules;
}

}  // namespace lorvane
