/*
 * Turns a table and its setup into training, validation and test samples, or throws a Failure with
 * a message for the user. Rows are first filtered down to usable samples, then one of three
 * strategies deals them out: by time when a start column is set, otherwise by whole groups,
 * otherwise class by class. A single generator is passed through the strategies and the final
 * shuffles, so the order of those calls affects the result. The size checks come last because
 * filtering, maturity and group separation can all shrink a part.
 */
#include "Engine/Split.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "Base/Failure.hpp"
#include "Base/Numbers.hpp"
#include "Base/Seeded.hpp"
#include "Base/Today.hpp"

namespace lorvane {

namespace {

// Counted after unusable rows are dropped. Dealt as a single class, 30 samples give 18 for
// training, 6 for validation and 6 for test.
constexpr std::size_t minimumSamples = 30;

// Keeps table order. A row is skipped when it has no outcome, when a number outcome does not read
// as a number, or when a date it needs does not read.
std::vector<Sample> usableSamples(const Grid& grid, const Setup& setup, bool categorical, int available) {
    std::int64_t observed = 0;
    // The observation day matters only with an availability column; without a readable cutoff it
    // is the current day, so the same table can then yield more samples later.
    if (available >= 0) {
        auto cutoff = dateDay(setup.cutoff);
        observed = cutoff ? *cutoff : today();
    }
    std::vector<Sample> samples;
    for (std::size_t r = 0; r < grid.rowCount(); ++r) {
        RowView row = grid.row(r);
        auto outcome = setup.outcome(row, grid);
        if (!outcome) continue;
        if (!categorical && !number(*outcome)) continue;
        std::int64_t day = 0;
        if (setup.start >= 0) {
            auto start = dateDay(row.at(setup.start));
            if (!start) continue;
            day = *start;
        }
        if (available >= 0) {
            auto known = dateDay(row.at(available));
            // An outcome counts only if it became known on or after the row's start and no later
            // than the observation day.
            if (!known || *known < day || *known > observed) continue;
        }
        samples.push_back(Sample{r, row, std::move(*outcome), day});
    }
    return samples;
}

struct Parts {
    std::vector<Sample> train, validation, test;
};

// Every fifth position goes to validation (3) and test (4), the rest to training.
void deal(const std::vector<Sample>& samples, Parts& parts) {
    for (std::size_t p = 0; p < samples.size(); ++p) {
        std::size_t slot = p % 5;
        auto& part = slot == 3 ? parts.validation : slot == 4 ? parts.test : parts.train;
        part.push_back(samples[p]);
    }
}

// Each class is shuffled and dealt by itself, so its share is about 3:1:1 in the parts. A class of
// 12 gives 8, 2 and 2; a class of 4 gives 3, 1 and none to test. Number outcomes all go under one
// key.
Parts stratified(const std::vector<Sample>& samples, bool categorical, Seeded& generator) {
    std::map<std::string, std::vector<Sample>> classes;
    for (const Sample& s : samples) classes[categorical ? s.label : std::string()].push_back(s);
    Parts parts;
    for (auto& [label, members] : classes) {
        generator.shuffle(members);
        deal(members, parts);
    }
    return parts;
}

// Deals whole groups instead of rows, so the parts can differ widely in size when groups do. With
// four groups the test part stays empty, and make then throws.
Parts grouped(const std::vector<Sample>& samples, int group, Seeded& generator) {
    std::map<std::string_view, std::vector<const Sample*>> groups;
    for (const Sample& s : samples) groups[s.row.at(group)].push_back(&s);
    // The map yields its keys in sorted order, so the shuffle starts from the same sequence
    // however the table's rows are ordered.
    std::vector<std::string_view> values;
    for (const auto& [value, members] : groups) values.push_back(value);
    generator.shuffle(values);
    Parts parts;
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::size_t slot = i % 5;
        auto& part = slot == 3 ? parts.validation : slot == 4 ? parts.test : parts.train;
        for (const Sample* s : groups[values[i]]) part.push_back(*s);
    }
    return parts;
}

// The time split: test from the latest periods, validation from the periods before
// them, training from what had matured before validation began.
class Chronology {
public:
    // Batches are treated as days. The sort is stable, so samples of the same day stay in table
    // order.
    Chronology(const std::vector<Sample>& samples, IntervalUnit unit, std::int64_t horizon, int available)
        : sorted_(samples), unit_(unit == IntervalUnit::batch ? IntervalUnit::day : unit), horizon_(horizon),
          available_(available) {
        std::stable_sort(sorted_.begin(), sorted_.end(), [](const Sample& a, const Sample& b) { return a.day < b.day; });
        std::set<std::int64_t> starts;
        for (const Sample& s : sorted_) starts.insert(start(unit_, s.day));
        periods_.assign(starts.begin(), starts.end());
    }

    // Relies on make's minimum sample count for the index n - 4. Samples that start before a
    // boundary but mature on or after it can end up in no part.
    Parts split() const {
        std::size_t n = sorted_.size(), count = periods_.size();
        if (count < 3) throw Failure("Use at least three dates or choose a shorter review period.");
        // Starting no later than the period of the fourth-last sample guarantees at least four
        // test samples. With 10 periods the candidate is index 8, so the last two are tested
        // unless this day is earlier.
        std::int64_t latest = start(unit_, sorted_[n - 4].day);
        std::int64_t testStart = std::min(periods_[std::min(4 * count / 5, count - 1)], latest);

        std::vector<Sample> pool = prior(sorted_, testStart);
        auto v = boundary(pool);
        // When the earlier test start leaves no validation boundary or fewer than 12 training
        // samples, the test part shrinks to the latest permitted start, which enlarges the pool of
        // matured samples.
        if (!v || prior(sorted_, *v).size() <= 11) {
            testStart = latest;
            pool = prior(sorted_, latest);
        }
        v = boundary(pool);
        if (!v)
            throw Failure("Too few mature outcomes before the test period. Add older records or shorten the period.");

        Parts parts;
        for (const Sample& s : sorted_)
            if (s.day >= testStart) parts.test.push_back(s);
        for (const Sample& s : pool)
            if (s.day >= *v) parts.validation.push_back(s);
        parts.train = prior(sorted_, *v);
        return parts;
    }

private:
    // The day from which a sample's outcome is known; none when its availability
    // cell does not read as a date.
    std::optional<std::int64_t> maturity(const Sample& s) const {
        // The later of the two days wins: a start on day 100 with a horizon of 30 gives 130, but
        // an availability date of 140 gives 140.
        std::int64_t day = s.day + horizon_;
        if (available_ >= 0) {
            auto known = dateDay(s.row.at(available_));
            if (!known) return std::nullopt;
            day = std::max(day, *known);
        }
        return day;
    }

    // Both comparisons are strict, so an outcome that becomes known on day t itself is not yet
    // usable for a part that starts at t.
    bool maturedBefore(const Sample& s, std::int64_t t) const {
        auto m = maturity(s);
        return s.day < t && m && *m < t;
    }

    std::vector<Sample> prior(const std::vector<Sample>& samples, std::int64_t t) const {
        std::vector<Sample> out;
        for (const Sample& s : samples)
            if (maturedBefore(s, t)) out.push_back(s);
        return out;
    }

    // Where validation starts inside a pool sorted by day; none for 15 samples or fewer.
    std::optional<std::int64_t> boundary(const std::vector<Sample>& pool) const {
        std::size_t m = pool.size();
        if (m <= 15) return std::nullopt;
        // Starting at this period leaves at least four pool samples for validation; it is the
        // fallback when the earlier candidate leaves too little to train on.
        std::int64_t r = start(unit_, pool[m - 4].day);
        auto last = std::upper_bound(periods_.begin(), periods_.end(), r);
        auto c = static_cast<std::size_t>(last - periods_.begin());
        // Takes the period three quarters of the way through those up to r. With c = 8 that is
        // index 6, the seventh; the index stays below c, so b is never after r.
        std::int64_t b = periods_[3 * c / 4];
        std::size_t matured = 0;
        for (const Sample& s : pool)
            if (maturedBefore(s, b)) ++matured;
        return matured >= 12 ? b : r;
    }

    std::vector<Sample> sorted_;
    IntervalUnit unit_;
    std::int64_t horizon_;
    int available_;
    // Distinct period starts in ascending order. Periods without samples are absent, so the
    // fractions above count occupied periods rather than elapsed time.
    std::vector<std::int64_t> periods_;
};

// Keeps the groups of the test part out of validation, and both out of training.
void separateGroups(Parts& parts, int group) {
    // The order matters: test claims its groups first, then validation claims those it still
    // holds, and training loses every claimed group.
    std::set<std::string_view> taken;
    for (const Sample& s : parts.test) taken.insert(s.row.at(group));
    auto drop = [&](std::vector<Sample>& part) {
        std::erase_if(part, [&](const Sample& s) { return taken.count(s.row.at(group)) > 0; });
    };
    drop(parts.validation);
    for (const Sample& s : parts.validation) taken.insert(s.row.at(group));
    drop(parts.train);
}

}  // namespace

Split Split::make(const Grid& grid, const Setup& setup) {
    if (setup.target < 0 || static_cast<std::size_t>(setup.target) >= grid.columnCount() || setup.features().empty())
        throw Failure("Select inputs to begin.");
    bool goal = setup.mode == Mode::goal;
    // Goal mode needs two different date columns, a readable cutoff and a positive horizon, since
    // maturity is reckoned from them.
    if (goal && (setup.start < 0 || setup.end < 0 || setup.start == setup.end || !dateDay(setup.cutoff) ||
                 setup.horizon <= 0))
        throw Failure("Select start and outcome dates and an observation cutoff.");

    Decision plan = setup.plan();
    bool categorical = setup.classification(grid);
    std::vector<Sample> samples = usableSamples(grid, setup, categorical, plan.available);
    if (samples.size() < minimumSamples)
        throw Failure("Need at least 30 usable outcomes. Check the target, dates or try Similar.");

    Seeded generator;
    Parts parts;
    std::string method;
    if (setup.start >= 0) {
        // Outside goal mode the horizon is 0, so an outcome matures on its start day, or on its
        // availability date if that is later.
        parts = Chronology(samples, plan.period, goal ? setup.horizon : 0, plan.available).split();
        method = "Chronological";
        if (setup.group >= 0) {
            separateGroups(parts, setup.group);
            method += " \xC2\xB7 disjoint groups";
        }
    } else if (setup.group >= 0) {
        parts = grouped(samples, setup.group, generator);
        method = "Grouped";
    } else {
        parts = stratified(samples, categorical, generator);
        method = categorical ? "Stratified" : "Random";
    }

    // The set views text held by the training samples, so it is read before the shuffles below
    // move them. At least two distinct labels are required, for number outcomes too.
    std::set<std::string_view> labels;
    for (const Sample& s : parts.train) labels.insert(s.label);
    if (parts.train.size() < 12 || parts.validation.size() < 4 || parts.test.size() < 4 || labels.size() < 2)
        throw Failure("Insufficient independent outcomes. Check the dates, groups or goal. Similar is still available.");

    // Removes the time, class or group order the strategies leave inside each part; membership is
    // already settled.
    generator.shuffle(parts.train);
    generator.shuffle(parts.validation);
    generator.shuffle(parts.test);
    return Split{std::move(parts.train), std::move(parts.validation), std::move(parts.test), std::move(method),
                 std::move(samples), grid};
}

}  // namespace lorvane
