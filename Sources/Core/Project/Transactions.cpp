/*
 * Condenses a transaction list into a table with one row per entity and period, or one row per
 * identifier for the batch unit. Recipe::make first gathers all transactions into buckets by
 * entity and period, then walks each entity's periods in time order. A ring of past periods
 * supplies the "Prior" columns, and the current bucket supplies the outcome. A period enters the
 * ring only after its own row is written, so a row's history excludes its own transactions.
 * aggregate() keeps running totals per identifier instead and has no window.
 */
#include "Project/Transactions.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

#include "Base/Cancel.hpp"
#include "Base/Failure.hpp"
#include "Base/Numbers.hpp"
#include "Base/Today.hpp"

namespace lorvane {

Recipe::Recipe() : through(dayString(today())) {}

namespace {

const char* const incompleteMessage = "Choose a group, date, observation cutoff and the fields needed for your outcome.";
// The smallest possible day, so std::max replaces it with any real one. Test for it before
// subtracting, or the difference overflows.
constexpr std::int64_t noDay = std::numeric_limits<std::int64_t>::min();
constexpr std::size_t rowLimit = 100000;

// One entity's transactions in one period.
struct Bucket {
    std::int64_t count = 0;
    double sum = 0;
    // Counts only amounts that read as numbers, so averages divide by this and not by count.
    std::int64_t values = 0;
    std::vector<std::string_view> orders;  // made distinct once accumulation ends
    std::int64_t last = noDay;
};

// What the window keeps of a past period.
struct Past {
    std::int64_t count = 0;
    std::int64_t orders = 0;
    double sum = 0;
    std::int64_t values = 0;
    std::int64_t last = noDay;
};

// Expects the first day of a period and returns the first day of the next: for months, 2024-12-01
// gives 2025-01-01.
std::int64_t nextPeriod(IntervalUnit unit, std::int64_t m) {
    switch (unit) {
        case IntervalUnit::week: return m + 7;
        case IntervalUnit::month: {
            CivilDate date = civilFromDays(m);
            return date.month == 12 ? daysFromCivil(date.year + 1, 1, 1) : daysFromCivil(date.year, date.month + 1, 1);
        }
        case IntervalUnit::day:
        case IntervalUnit::batch: break;
    }
    return m + 1;
}

// Returns empty text in one case, an average without any numeric amount; make() writes no row for
// such a finished period. An unknown measure falls through to the plain count.
std::string outcomeText(const std::string& measure, const Bucket& bucket) {
    if (measure == "Distinct orders") return std::to_string(bucket.orders.size());
    if (measure == "Total") return doubleText(bucket.sum);
    if (measure == "Average")
        return bucket.values > 0 ? doubleText(bucket.sum / static_cast<double>(bucket.values)) : std::string();
    if (measure == "Returned") return bucket.count >= 1 ? "Yes" : "No";
    return std::to_string(bucket.count);
}

bool inside(int column, const Grid& grid) { return column >= 0 && static_cast<std::size_t>(column) < grid.columnCount(); }

}  // namespace

Grid Recipe::make(const Grid& transactions) const {
    if (unit == IntervalUnit::batch) return aggregate(transactions, entity, amount, date);

    auto cutoffDay = dateDay(through);
    // The order column is required only for distinct orders and the amount only for totals and
    // averages. The lookback limit of 52 also matches the size of the ring below.
    bool complete = inside(entity, transactions) && inside(date, transactions) && entity != date && cutoffDay &&
                    lookback >= 1 && lookback <= 52 &&
                    (measure != "Distinct orders" || inside(orderField, transactions)) &&
                    ((measure != "Total" && measure != "Average") || inside(amount, transactions));
    if (!complete) throw Failure(incompleteMessage);
    const std::int64_t cutoff = *cutoffDay;

    // Accumulation: entity -> period start -> bucket, in one pass.
    std::unordered_map<std::string_view, std::size_t> index;
    // Names, like the index keys and order lists, are views into the transaction table, which must
    // stay unchanged while they are used.
    std::vector<std::string_view> names;
    std::vector<std::map<std::int64_t, Bucket>> periods;
    for (std::size_t r = 0; r < transactions.rowCount(); ++r) {
        RowView row = transactions.row(r);
        auto id = row[static_cast<std::size_t>(entity)];
        if (id.empty()) continue;
        auto day = dateDay(row[static_cast<std::size_t>(date)]);
        // One unreadable date stops the whole summary, though rows without an entity were skipped
        // before this check.
        if (!day) throw Failure("Check the transaction dates.");
        if (*day > cutoff) continue;
        // A new entity gets the next free position, so names and periods must grow together for
        // one index to serve both.
        auto [found, fresh] = index.try_emplace(id, names.size());
        if (fresh) {
            names.push_back(id);
            periods.emplace_back();
        }
        // The inner map is ordered by period start, which lets the walk below move forward through
        // time with one iterator.
        Bucket& bucket = periods[found->second][start(unit, *day)];
        ++bucket.count;
        if (auto value = number(row.at(amount))) {
            ++bucket.values;
            bucket.sum += *value;
        }
        auto order = row.at(orderField);
        if (!order.empty()) bucket.orders.push_back(order);
        bucket.last = std::max(bucket.last, *day);
    }
    for (auto& entityPeriods : periods)
        for (auto& [ignored, bucket] : entityPeriods) {
            // std::unique removes only neighbouring duplicates, hence the sort: A2, A1, A2 becomes
            // A1, A2 and counts as two orders.
            std::sort(bucket.orders.begin(), bucket.orders.end());
            bucket.orders.erase(std::unique(bucket.orders.begin(), bucket.orders.end()), bucket.orders.end());
        }

    // Sorts positions instead of the names themselves, which keeps names and periods aligned while
    // the output follows the entity order.
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });

    TableBuilder table;
    // These eleven headers must stay in the same order as the cells added for each row below.
    for (const std::string& header : {std::string("Record ID"), transactions.columns[static_cast<std::size_t>(entity)].name,
                                      std::string("Period"), std::string("Known"), std::string("Prior count"),
                                      std::string("Prior orders"), std::string("Prior total"), std::string("Prior mean"),
                                      std::string("Days since last"), std::string("Last count"), measure})
        table.add(header);
    table.endRecord();

    const auto window = static_cast<std::size_t>(lookback);
    std::array<Past, 52> ring;  // the window, oldest first from `head`
    std::size_t rows = 0;
    const Bucket empty;
    for (std::size_t e : order) {
        checkCancel();
        const auto& buckets = periods[e];
        auto next = buckets.begin();  // the first bucket at or after m
        // Safe to dereference, because an entity is registered only together with its first
        // bucket.
        std::int64_t m = next->first;
        std::size_t head = 0, held = 0;
        // Turns an age in the window into a ring slot: with a window of 4 and head 1, at(0) is
        // slot 1, the oldest, and at(3) wraps to slot 0, the newest.
        auto at = [&](std::size_t k) -> Past& { return ring[(head + k) % window]; };
        while (true) {
            checkCancel();
            bool has = next != buckets.end() && next->first == m;
            if (!has && held == window) {
                bool quiet = true;
                for (std::size_t k = 0; k < held && quiet; ++k) quiet = at(k).count == 0;
                if (quiet) {
                    // A stretch without transactions longer than the window: jump over it.
                    if (next == buckets.end()) break;
                    // The next bucket starts with an empty window, just like an entity's first
                    // period, and so yields no row itself.
                    m = next->first;
                    held = 0;
                    head = 0;
                    has = true;
                }
            }
            const std::int64_t t = nextPeriod(unit, m);
            const Bucket& cur = has ? next->second : empty;

            std::int64_t last = noDay;
            for (std::size_t k = 0; k < held; ++k) last = std::max(last, at(k).last);
            // An entity's first period has no history and only fills the window.
            if (held > 0 && last != noDay) {
                // t - 1 is the period's last day. A week starting on day 100 ends on day 106: a
                // cutoff of 105 leaves it open with a blank outcome, one of 106 closes it.
                bool open = cutoff < t - 1;
                std::string outcome = open ? std::string() : outcomeText(measure, cur);
                if (open || !outcome.empty()) {
                    Past sum;
                    for (std::size_t k = 0; k < held; ++k) {
                        sum.count += at(k).count;
                        sum.orders += at(k).orders;
                        sum.sum += at(k).sum;
                        sum.values += at(k).values;
                    }
                    std::string period = dayString(m);
                    std::string id(names[e]);
                    table.add(id + " \xC2\xB7 " + period);
                    table.add(id);
                    table.add(period);
                    table.add(dayString(t - 1));
                    table.add(std::to_string(sum.count));
                    table.add(std::to_string(sum.orders));
                    table.add(doubleText(sum.sum));
                    table.add(sum.values > 0 ? doubleText(sum.sum / static_cast<double>(sum.values)) : std::string());
                    // Measured from the start of the period, not its end, so it uses nothing that
                    // happens within the period.
                    table.add(std::to_string(m - last));
                    table.add(std::to_string(at(held - 1).count));
                    table.add(outcome);
                    table.endRecord();
                    // The count rises before the comparison, so 100,000 rows pass and the next one
                    // throws.
                    if (++rows > rowLimit) throw Failure("Choose a longer period or fewer groups to stay within 100,000 rows.");
                }
            }

            // Stored even when no row was written, and for quiet periods too, so the window covers
            // consecutive periods.
            Past past{cur.count, static_cast<std::int64_t>(cur.orders.size()), cur.sum, cur.values, cur.last};
            if (held < window) {
                at(held++) = past;
            } else {
                at(0) = past;  // overwrites the oldest, which becomes the newest
                head = (head + 1) % window;
            }
            if (has) ++next;
            // Ends after the first open period. With weeks from day 100 and a cutoff of 106, t is
            // 107 and the walk goes on to the week of day 107, which gets a blank outcome; then t
            // is 114 and it stops.
            if (t > cutoff + 1) break;
            m = t;
        }
    }
    return Grid::make(std::move(table));
}

Grid aggregate(const Grid& transactions, int key, int amount, int day) {
    if (!inside(key, transactions) || !inside(amount, transactions)) throw Failure("Choose an identifier and a value.");
    const bool dated = inside(day, transactions);

    struct Totals {
        std::int64_t rows = 0;
        std::int64_t values = 0;
        double sum = 0;
        std::int64_t latest = noDay;
    };
    // The ordered map also fixes the output order, sorted by identifier.
    std::map<std::string_view, Totals> groups;
    for (std::size_t r = 0; r < transactions.rowCount(); ++r) {
        RowView row = transactions.row(r);
        auto id = row[static_cast<std::size_t>(key)];
        if (id.empty()) continue;
        Totals& totals = groups[id];
        ++totals.rows;
        if (auto value = number(row[static_cast<std::size_t>(amount)])) {
            ++totals.values;
            totals.sum += *value;
        }
        // An unreadable date is passed over here and the row still counts, unlike in make().
        if (dated)
            if (auto when = dateDay(row[static_cast<std::size_t>(day)])) totals.latest = std::max(totals.latest, *when);
    }

    // Read once, so that all rows are measured against the same day; a date in the future gives a
    // negative number of days.
    const std::int64_t now = today();
    TableBuilder table;
    for (const char* header : {"ID", "Transactions", "Total", "Average"}) table.add(header);
    if (dated) table.add("Days since last");
    table.endRecord();
    for (const auto& [id, totals] : groups) {
        table.add(id);
        table.add(std::to_string(totals.rows));
        table.add(doubleText(totals.sum));
        table.add(totals.values > 0 ? doubleText(totals.sum / static_cast<double>(totals.values)) : std::string());
        if (dated) table.add(totals.latest == noDay ? std::string() : std::to_string(now - totals.latest));
        table.endRecord();
    }
    return Grid::make(std::move(table));
}

}  // namespace lorvane
