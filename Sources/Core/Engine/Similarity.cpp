/*
 * Measures how different two table rows are and uses that measure to find a record's nearest rows
 * and to sort the table into groups. The constructor picks the matching columns and turns their
 * cells into small integer codes, with one parsed value or text vector per distinct text. A record
 * to compare first goes through prepare(), which maps it onto those codes, and the distance
 * functions then average the weighted differences per column. matches() inlines the same sum with
 * a lookup table for speed, while cluster() calls distance() on a sample and then on all rows.
 * Both depend on a distance of 2 or a zero total weight meaning that two rows cannot be compared.
 */
#include "Engine/Similarity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/Cancel.hpp"
#include "Base/Failure.hpp"
#include "Base/Numbers.hpp"
#include "Base/Workers.hpp"
#include "Base/Seeded.hpp"
#include "Base/Threads.hpp"
#include "Base/Unicode.hpp"

namespace lorvane {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t keptMatches = 20;

// Gives NaN for text that does not parse and for kinds without a numeric scale. The difference
// functions read NaN as "cannot be measured" and answer the full difference of 1.
double readValue(Kind kind, std::string_view cell) {
    if (kind == Kind::number) {
        auto n = number(cell);
        return n ? *n : nan;
    }
    if (kind == Kind::date) {
        auto d = dateDay(cell);
        return d ? static_cast<double>(*d) : nan;
    }
    return nan;
}

// Counts decoded characters rather than bytes, so the cut does not fall inside a multi-byte UTF-8
// character.
std::string firstCharacters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) decodeUtf8(text, pos);
    return std::string(text.substr(0, pos));
}

}  // namespace

// An entry in the project's weights overrides the setup's choice of inputs: a weight of 0 drops an
// input, and a positive one adds a column that is not an input. Inputs without an entry weigh 1.
// Constant columns are left out because they cannot tell rows apart. Exact columns count only if
// they are also matching columns, and with `cluster` set there are none.
Neighbors::Neighbors(const Grid& table, const Project& project, bool cluster) : grid(table) {
    std::vector<int> inputs = project.setup.features();
    std::set<int> features(inputs.begin(), inputs.end());
    for (int c = 0; c < static_cast<int>(grid.columnCount()); ++c) {
        auto weight = project.weights.find(c);
        bool qualifies = weight != project.weights.end() ? weight->second > 0 : features.count(c) > 0;
        if (!qualifies || grid.columns[c].constant) continue;
        ids.push_back(c);
        weights.push_back(weight != project.weights.end() ? weight->second : 1.0);
    }
    if (ids.empty()) throw Failure("Choose one or more matching columns.");
    if (!cluster)
        for (int c : project.exact)
            if (std::find(ids.begin(), ids.end(), c) != ids.end()) exact.insert(c);

    const std::size_t m = ids.size(), rows = grid.rowCount();
    for (int c : ids) {
        kinds_.push_back(grid.columns[c].kind);
        isExact_.push_back(exact.count(c) > 0);
    }
    std::vector<std::vector<std::int32_t>> columns(m);
    dictionary_.resize(m);
    values_.resize(m);
    vectors_.resize(m);
    ranges.assign(m, 1.0);
    std::vector<std::optional<TextBasis>> bases(m);
    // Columns are independent: read them on all cores.
    pool_ = std::make_shared<Workers>();
    Workers& workers = *pool_;
    workers.parallelFor(static_cast<std::int64_t>(m), [&](std::int64_t begin, std::int64_t end) {
        // Each pass writes only the slots numbered i of the vectors sized above, so the threads
        // need no lock. Anything added here that is shared between columns would break that.
        for (auto i = static_cast<std::size_t>(begin); i < static_cast<std::size_t>(end); ++i) {
            const Column& column = grid.columns[ids[i]];
            auto& dictionary = dictionary_[i];
            auto& codes = columns[i];
            codes.assign(rows, empty);
            std::vector<std::string_view> distinct;
            for (std::size_t r = 0; r < rows; ++r) {
                if (r % 256 == 0) checkCancel();
                auto cell = grid.cell(r, ids[i]);
                if (isMissing(cell, column.kind)) continue;
                // The next code is the number of distinct texts so far, so codes follow first
                // appearance and index `distinct`, the values and the vectors alike. A column
                // holding A, B, A gets the codes 0, 1, 0. Missing cells keep the code `empty` and
                // enter no dictionary.
                auto [at, added] = dictionary.try_emplace(cell, static_cast<std::int32_t>(distinct.size()));
                if (added) distinct.push_back(cell);
                codes[r] = at->second;
            }
            auto& values = values_[i];
            if (column.kind == Kind::number || column.kind == Kind::date) {
                values.reserve(distinct.size());
                // Parsed once per distinct text, and a text that does not parse still takes a NaN
                // slot, so that positions stay equal to codes.
                for (auto value : distinct) values.push_back(readValue(column.kind, value));
            }
            if (column.kind == Kind::number) {
                // The range is the divisor that brings differences to the scale 0 to 1, so it must
                // stay above zero; the floor of 1e-6 ensures that when low and high coincide.
                // Without a low bound, the high bound itself serves as the range.
                if (!column.low) ranges[i] = column.high ? std::max(*column.high, 1e-6) : 1;
                else ranges[i] = std::max(column.high.value_or(*column.low) - *column.low, 1e-6);
            } else if (column.kind == Kind::date) {
                // The span of every date in the column: the first choices in text order
                // say little about the earliest and latest day.
                double low = std::numeric_limits<double>::infinity(), high = -low;
                for (double d : values)
                    if (!std::isnan(d)) {
                        low = std::min(low, d);
                        high = std::max(high, d);
                    }
                // A span below two days becomes 1. This also covers a column without a single
                // readable date, where high - low is negative infinity.
                ranges[i] = high - low >= 2 ? high - low : 1;
            } else if (column.kind == Kind::text) {
                std::vector<std::string_view> cells;
                // The text basis is fitted on at most the first 1000 rows, missing cells included,
                // but every distinct text of the column is then encoded with it.
                for (std::size_t r = 0; r < std::min<std::size_t>(rows, 1000); ++r) cells.push_back(grid.cell(r, ids[i]));
                bases[i].emplace(cells);
                auto& vectors = vectors_[i];
                vectors.reserve(distinct.size());
                for (std::size_t k = 0; k < distinct.size(); ++k) {
                    if (k % 256 == 0) checkCancel();
                    vectors.push_back(bases[i]->encode(distinct[k]));
                }
            }
        }
    });
    // The map `text` is filled here on one thread, because inserting into a shared map from the
    // parallel loop would be a data race.
    for (std::size_t i = 0; i < m; ++i)
        if (bases[i]) text.emplace(ids[i], std::move(*bases[i]));
    // The search reads a row's codes together.
    codes_.resize(rows * m);
    // Rearranges the codes from one list per column to one block per row: the code of row r in
    // matching column i sits at r * m + i. With m = 3, row 2 occupies positions 6 to 8.
    workers.parallelFor(static_cast<std::int64_t>(rows), [&](std::int64_t begin, std::int64_t end) {
        for (auto r = static_cast<std::size_t>(begin); r < static_cast<std::size_t>(end); ++r)
            for (std::size_t i = 0; i < m; ++i) codes_[r * m + i] = columns[i][r];
    }, 4096);
}

// Translates a record, which need not come from the table, into the constructor's codes. The
// result is laid out by matching column, not by grid column, so position i belongs to ids[i].
Neighbors::Prepared Neighbors::prepare(RowView row) const {
    Prepared p;
    const std::size_t m = ids.size();
    p.cells.resize(m);
    p.codes.resize(m);
    p.values.assign(m, nan);
    p.vectors.resize(m);
    for (std::size_t i = 0; i < m; ++i) {
        auto cell = row.at(ids[i]);
        if (isMissing(cell, kinds_[i])) {
            p.codes[i] = empty;  // p.cells[i] stays empty: a missing value is compared with nothing
            continue;
        }
        p.cells[i] = cell;
        auto found = dictionary_[i].find(cell);
        // A text the table already holds reuses its stored value or vector. The emptiness checks
        // are needed because only number and date columns have values and only text columns have
        // vectors.
        if (found != dictionary_[i].end()) {
            auto code = static_cast<std::size_t>(found->second);
            p.codes[i] = found->second;
            if (!values_[i].empty()) p.values[i] = values_[i][code];
            if (!vectors_[i].empty()) p.vectors[i] = vectors_[i][code];
        } else {
            // All texts absent from the table share the code `unknown`, so it says nothing about
            // whether two such texts are equal. Their value or vector has to be worked out here,
            // since no stored one exists.
            p.codes[i] = unknown;
            p.values[i] = readValue(kinds_[i], cell);
            if (kinds_[i] == Kind::text) p.vectors[i] = text.at(ids[i]).encode(cell);
        }
    }
    return p;
}

// The difference of two non-empty cells whose texts differ.
double Neighbors::delta(std::size_t i, double a, double b, const Vector& x, const Vector& y) const {
    switch (kinds_[i]) {
        case Kind::text: {
            float dot = 0, xx = 0, yy = 0;
            for (int k = 0; k < TextBasis::directions; ++k) {
                dot += x[k] * y[k];
                xx += x[k] * x[k];
                yy += y[k] * y[k];
            }
            // The floor under the root avoids dividing by zero: an all-zero vector gets cosine 0
            // and so difference 1. Negative cosines are raised to 0, which keeps the difference
            // within 0 to 1.
            float cosine = std::clamp(dot / std::sqrt(std::max(xx * yy, 1e-12f)), 0.0f, 1.0f);
            return 1.0 - static_cast<double>(cosine);
        }
        case Kind::number:
        case Kind::date:
            if (std::isnan(a) || std::isnan(b)) return 1;
            // Differences beyond the range count as 1. With a range of 200, the values 50 and 90
            // differ by 40 / 200 = 0.2, while 50 and 400 are capped at 1.
            return std::min(std::fabs(a - b) / ranges[i], 1.0);
        case Kind::category:
        case Kind::identifier: return 1;
    }
    return 1;
}

// The difference between a prepared record and one distinct text of the column, named by its code.
// Callers must handle equal codes themselves, because categories and identifiers get 1 here
// without any comparison.
double Neighbors::differenceTo(std::size_t i, const Prepared& a, std::size_t code) const {
    Kind kind = kinds_[i];
    if (kind == Kind::category || kind == Kind::identifier) return 1;
    if (kind != Kind::text) {
        double u = a.values[i], v = values_[i][code];
        return std::isnan(u) || std::isnan(v) ? 1 : std::min(std::fabs(u - v) / ranges[i], 1.0);
    }
    return delta(i, nan, nan, a.vectors[i], vectors_[i][code]);
}

// The weighted mean of the differences over the columns where both sides have a cell; a column
// with a gap leaves both sums. Weights 2 and 1 with differences 0.25 and 1 give (0.5 + 1) / 3 =
// 0.5. The result 2 lies outside the normal range of 0 to 1 and means that an exact column failed
// or that no column could be compared.
double Neighbors::distance(const Prepared& a, std::size_t row) const {
    const std::size_t m = ids.size();
    const std::int32_t* codes = codes_.data() + row * m;
    double sum = 0, total = 0;
    for (std::size_t i = 0; i < m; ++i) {
        std::int32_t x = a.codes[i], y = codes[i];
        // An empty cell in the record fails an exact column even when the row's cell is empty too.
        if (isExact_[i] && (x == empty || x != y)) return 2;
        if (x == empty || y == empty) continue;
        double d = x != y ? differenceTo(i, a, static_cast<std::size_t>(y)) : 0;
        sum += weights[i] * d;
        total += weights[i];
    }
    return total == 0 ? 2 : sum / total;
}

double Neighbors::distance(const Prepared& a, const Prepared& b) const {
    double sum = 0, total = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Compares the texts instead of the codes: two different texts that are both absent from
        // the table carry the same code and would otherwise count as equal.
        std::string_view x = a.cells[i], y = b.cells[i];
        if (isExact_[i] && (x.empty() || x != y)) return 2;
        if (x.empty() || y.empty()) continue;
        double d = x == y ? 0 : delta(i, a.values[i], b.values[i], a.vectors[i], b.vectors[i]);
        sum += weights[i] * d;
        total += weights[i];
    }
    return total == 0 ? 2 : sum / total;
}

double Neighbors::distance(RowView a, RowView b) const { return distance(prepare(a), prepare(b)); }

namespace {

using Kept = std::vector<std::pair<std::size_t, double>>;  // (row, distance), nearest first

// Keeps the nearest rows seen so far: a new pair goes before the first kept pair with a strictly
// larger distance, so among equal distances the earlier row stays first; a full list admits only
// a strictly smaller distance than its last.
void keep(Kept& kept, std::size_t row, double d) {
    // With 20 pairs kept and the last at distance 0.4, a new pair at 0.4 is turned away and one at
    // 0.39 pushes the last one out.
    if (kept.size() == keptMatches && !(d < kept.back().second)) return;
    auto at = std::find_if(kept.begin(), kept.end(), [&](const auto& p) { return p.second > d; });
    kept.insert(at, {row, d});
    if (kept.size() > keptMatches) kept.pop_back();
}

// Rows per thread of the search; a thread's part is then worth more than waking it.
constexpr std::int64_t cellsPerThread = 200'000;

}  // namespace

// Returns at most 20 rows, nearest first. `excluding` leaves out one row, so that a record taken
// from the table need not find itself.
std::vector<Match> Neighbors::matches(RowView record, std::optional<int> excluding) const {
    Prepared r = prepare(record);
    const std::size_t m = ids.size(), rows = grid.rowCount();
    // Per matching column where the record has a cell, the column's weight times the record's
    // difference to each of the column's distinct texts: the search then looks each cell up.
    // The sums add the same products in the same column order as distance() does.
    std::vector<std::size_t> used;
    std::vector<std::vector<double>> cost(m);
    for (std::size_t i = 0; i < m; ++i) {
        std::int32_t x = r.codes[i];
        if (x == empty) {
            if (isExact_[i]) return {};  // no row can match an empty exact cell
            continue;
        }
        used.push_back(i);
        const std::size_t distinct = dictionary_[i].size();
        cost[i].resize(distinct);
        for (std::size_t code = 0; code < distinct; ++code) {
            if (code % 4096 == 0) checkCancel();
            // Equal codes cost 0 without a call, as differenceTo() expects. A record text that the
            // table lacks is compared with every distinct text of the column.
            double d = static_cast<std::int32_t>(code) != x ? differenceTo(i, r, code) : 0;
            cost[i][code] = weights[i] * d;
        }
    }

    // Each part of the rows keeps its own nearest rows; the nearest of all of them, by distance
    // and then row, are the ones a single pass in row order keeps.
    auto search = [&](std::size_t begin, std::size_t end, Kept& kept) {
        for (std::size_t row = begin; row < end; ++row) {
            if (row % 256 == 0) checkCancel();
            if (excluding && static_cast<std::size_t>(*excluding) == row) continue;
            const std::int32_t* codes = codes_.data() + row * m;
            double sum = 0, total = 0;
            bool rejected = false;
            for (std::size_t i : used) {
                std::int32_t y = codes[i];
                // The record's own cell is filled in here, because empty exact cells returned
                // earlier, so a row with an empty exact cell is rejected as well.
                if (isExact_[i] && y != r.codes[i]) {
                    rejected = true;
                    break;
                }
                if (y == empty) continue;
                sum += cost[i][static_cast<std::size_t>(y)];
                total += weights[i];
            }
            // A zero total means that the row shares no filled column with the record, and
            // dividing by it would give no usable distance.
            if (rejected || total == 0) continue;
            double d = sum / total;
            if (d <= 1) keep(kept, row, d);
        }
    };
    // The amount of work is counted in cells, rows times the columns the record fills, not in rows
    // alone. At least one column is counted even if the record fills none.
    const int threads = threadsFor(static_cast<std::int64_t>(rows * std::max<std::size_t>(used.size(), 1)), cellsPerThread,
                                   pool_ ? pool_->size() : 1);
    Kept kept;
    kept.reserve(keptMatches + 1);
    if (threads <= 1) {
        search(0, rows, kept);
    } else {
        const std::size_t parts = static_cast<std::size_t>(threads) * 4;
        // Rounded up so that the parts cover all rows; the limits in the call below leave later
        // parts empty. For 10 rows and 8 parts the step is 2, so parts 0 to 4 hold the rows and
        // parts 5 to 7 hold none.
        const std::size_t step = (rows + parts - 1) / parts;
        std::vector<Kept> found(parts);
        pool_->parallelFor(static_cast<std::int64_t>(parts), [&](std::int64_t first, std::int64_t last) {
            for (auto p = static_cast<std::size_t>(first); p < static_cast<std::size_t>(last); ++p)
                search(std::min(rows, p * step), std::min(rows, (p + 1) * step), found[p]);
        });
        for (const Kept& part : found)  // parts in row order: ties keep the earlier row
            for (const auto& [row, d] : part) keep(kept, row, d);
    }
    std::vector<Match> result;
    for (const auto& [row, d] : kept) {
        RowView m = grid.row(row);
        std::vector<std::string> same, different;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            std::string_view mine = r.cells[i];
            if (mine.empty()) continue;
            std::string_view theirs = m.at(ids[i]);
            const std::string& name = grid.columns[ids[i]].name;
            if (theirs == mine) {
                if (same.size() < 3) same.push_back(name);
            } else if (different.size() < 3) {
                different.push_back(name + " " + firstCharacters(theirs, 24));
            }
        }
        std::vector<std::string> parts;
        if (!same.empty()) {
            std::string part = "Same ";
            for (std::size_t k = 0; k < same.size(); ++k) part += (k ? ", " : "") + same[k];
            parts.push_back(part);
        }
        parts.insert(parts.end(), different.begin(), different.end());
        std::string details;
        for (std::size_t k = 0; k < parts.size(); ++k) details += (k ? " \xC2\xB7 " : "") + parts[k];
        // Turns the distance into a likeness: 0.25 becomes 0.75, and identical cells give 1.
        result.push_back({static_cast<int>(row), 1 - d, details});
    }
    return result;
}

}  // namespace lorvane

namespace lorvane {

namespace {

// Mean silhouette over the sample; a partition into one group scores 0.
double silhouette(const std::vector<std::vector<double>>& D, const std::vector<int>& group, int k) {
    const std::size_t U = group.size();
    if (k < 2) return 0;
    std::vector<std::size_t> sizes(static_cast<std::size_t>(k), 0);
    for (int g : group) ++sizes[static_cast<std::size_t>(g)];
    double total = 0;
    std::vector<double> sums(static_cast<std::size_t>(k));
    for (std::size_t x = 0; x < U; ++x) {
        auto own = static_cast<std::size_t>(group[x]);
        // A member alone in its group adds 0 to the total but still counts in the final division.
        // Skipping it also avoids dividing by zero just below.
        if (sizes[own] < 2) continue;
        std::fill(sums.begin(), sums.end(), 0.0);
        for (std::size_t y = 0; y < U; ++y) sums[static_cast<std::size_t>(group[y])] += D[x][y];
        // The sum includes the sample's distance to itself, which is 0, so the mean is taken over
        // the other members only.
        double a = sums[own] / static_cast<double>(sizes[own] - 1);
        double b = std::numeric_limits<double>::infinity();
        for (std::size_t g = 0; g < sums.size(); ++g)
            if (g != own && sizes[g] > 0) b = std::min(b, sums[g] / static_cast<double>(sizes[g]));
        if (!std::isfinite(b)) continue;
        // For a = 0.2 and b = 0.5 this adds 0.3 / 0.5 = 0.6. The floor of 1e-4 prevents 0 / 0 when
        // all distances involved are zero.
        total += (b - a) / std::max({a, b, 1e-4});
    }
    return total / static_cast<double>(U);
}

// Assigns every sample position to its nearest medoid (a medoid to itself).
std::vector<int> assign(const std::vector<std::vector<double>>& D, const std::vector<int>& medoids) {
    std::vector<int> group(D.size());
    for (std::size_t p = 0; p < D.size(); ++p) {
        // A medoid must go to itself before distances are compared. Two medoids with equal cells
        // are at distance 0, and the tie would move the later one to the earlier group and could
        // leave its own group empty.
        int best = 0;
        bool own = false;
        for (std::size_t m = 0; m < medoids.size(); ++m)
            if (static_cast<std::size_t>(medoids[m]) == p) {
                best = static_cast<int>(m);
                own = true;
                break;
            }
        if (!own)
            for (std::size_t m = 1; m < medoids.size(); ++m)
                if (D[p][static_cast<std::size_t>(medoids[m])] < D[p][static_cast<std::size_t>(medoids[best])])
                    best = static_cast<int>(m);
        group[p] = best;
    }
    return group;
}

}  // namespace

// Finds representative rows (medoids) on a sample, gives every table row to its nearest one, then
// names the groups, sums up their outcomes and places the sample on a map. A positive `count` asks
// for that many groups; otherwise several counts are tried and the best separated one wins.
Groups Neighbors::cluster(int count, const Setup& setup) const {
    const std::size_t N = grid.rowCount();
    if (N < 6) throw Failure("At least six records are needed for groups.");
    // The sample is capped because the distance table and each medoid update grow with the square
    // of its size.
    const std::size_t U = std::min<std::size_t>(N, 160);
    // The choice of the sample and the restarts draw from this one generator in turn, so an added
    // or moved draw changes all later ones.
    Seeded random;
    std::vector<int> order(N);
    for (std::size_t i = 0; i < N; ++i) order[i] = static_cast<int>(i);
    random.shuffle(order);
    std::vector<int> sample(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(U));

    std::vector<Prepared> prepared;
    prepared.reserve(U);
    for (int row : sample) prepared.push_back(prepare(grid.row(static_cast<std::size_t>(row))));
    std::vector<std::vector<double>> D(U, std::vector<double>(U, 0.0));
    for (std::size_t m = 1; m < U; ++m) {
        checkCancel();
        for (std::size_t n = 0; n < m; ++n) {
            auto row = static_cast<std::size_t>(sample[n]);
            // Rows that cannot be compared come back as 2 and are lowered to 1, so they count as
            // fully different without outweighing real differences.
            D[m][n] = D[n][m] = std::min(distance(prepared[m], row), 1.0);
        }
    }

    // Small samples allow at most half as many groups as rows: 6 rows allow 3 and 15 allow 7. A
    // larger request is lowered to this limit, so asking for 12 groups of 10 rows gives 5.
    const int kmax = U > 15 ? 8 : static_cast<int>(U / 2);
    std::vector<int> candidates;
    if (count > 0) candidates.push_back(std::min(count, kmax));
    else
        for (int k = 2; k <= kmax; ++k) candidates.push_back(k);

    // Silhouettes do not go below -1, so the first finite score replaces this start value, even
    // the 0 of a single group.
    double bestScore = -2;
    std::vector<int> bestMedoids;  // sample positions
    for (int k : candidates) {
        // The result depends on the random starting medoids, so each count is tried from three
        // different starts.
        for (int restart = 0; restart < 3; ++restart) {
            std::vector<int> positions(U);
            for (std::size_t i = 0; i < U; ++i) positions[i] = static_cast<int>(i);
            random.shuffle(positions);
            std::vector<int> medoids(positions.begin(), positions.begin() + k);
            std::vector<int> group;
            for (int update = 0; update < 10; ++update) {
                group = assign(D, medoids);
                std::vector<int> next = medoids;
                for (int g = 0; g < k; ++g) {
                    std::vector<std::size_t> members;
                    for (std::size_t p = 0; p < U; ++p)
                        if (group[p] == g) members.push_back(p);
                    double bestSum = std::numeric_limits<double>::infinity();
                    for (std::size_t candidate : members) {
                        double sum = 0;
                        for (std::size_t other : members) sum += D[candidate][other];
                        if (sum < bestSum) {
                            bestSum = sum;
                            // The new medoid is the member with the smallest summed distance to
                            // its group. The strict comparison keeps the earlier one on a tie.
                            next[static_cast<std::size_t>(g)] = static_cast<int>(candidate);
                        }
                    }
                }
                bool same = next == medoids;
                medoids = std::move(next);
                if (same) break;
            }
            // Score the groups of the last assignment.
            double score = silhouette(D, group, k);
            // Only a strictly better score wins, and counts are tried in rising order, so equal
            // scores keep the smaller number of groups.
            if (std::isfinite(score) && score > bestScore) {
                bestScore = score;
                bestMedoids = medoids;
            }
        }
    }

    std::vector<std::size_t> medoidRows;
    // Medoids are positions in the sample up to here; from now on they are rows of the grid.
    for (int p : bestMedoids) medoidRows.push_back(static_cast<std::size_t>(sample[static_cast<std::size_t>(p)]));
    const std::size_t k = medoidRows.size();
    std::vector<Prepared> medoidCells;
    for (std::size_t row : medoidRows) medoidCells.push_back(prepare(grid.row(row)));

    Groups groups;
    groups.separation = bestScore;
    groups.segments.resize(k);
    for (std::size_t g = 0; g < k; ++g) {
        groups.segments[g].id = static_cast<int>(g);
        groups.segments[g].representative = static_cast<int>(medoidRows[g]);
    }
    for (std::size_t row = 0; row < N; ++row) {
        if (row % 128 == 0) checkCancel();
        std::size_t best = 0;
        // Placing a representative directly makes it a member of its own group even when an
        // earlier representative has equal cells.
        auto own = std::find(medoidRows.begin(), medoidRows.end(), row);
        if (own != medoidRows.end()) {
            best = static_cast<std::size_t>(own - medoidRows.begin());
        } else {
            double bestDistance = std::numeric_limits<double>::infinity();
            for (std::size_t g = 0; g < k; ++g) {
                // A row that cannot be compared with any medoid gets 2 from all of them and lands
                // in group 0, the first one tried.
                double d = distance(medoidCells[g], row);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = g;
                }
            }
        }
        groups.segments[best].members.push_back(static_cast<int>(row));
    }

    // Titles use the representative's cells in the first two category columns among the matching
    // columns.
    std::vector<int> categories;
    for (std::size_t i = 0; i < ids.size() && categories.size() < 2; ++i)
        if (kinds_[i] == Kind::category) categories.push_back(ids[i]);
    const bool classes = setup.classification(grid);
    for (auto& segment : groups.segments) {
        RowView representative = grid.row(static_cast<std::size_t>(segment.representative));
        std::string title;
        for (int c : categories) {
            auto cell = representative.at(c);
            if (cell.empty()) continue;  // an empty cell names nothing
            if (!title.empty()) title += " \xC2\xB7 ";
            title += cell;
        }
        segment.title = title.empty() ? "Group " + std::to_string(segment.id + 1) : title;

        std::vector<std::string> outcomes;
        for (int row : segment.members)
            if (auto outcome = setup.outcome(grid.row(static_cast<std::size_t>(row)), grid)) outcomes.push_back(*outcome);
        segment.outcome = "No outcomes";
        if (classes) {
            if (outcomes.empty()) continue;
            std::string shown;
            // In goal mode the share of "Yes" is shown even if it is the rarer answer. Otherwise
            // the most frequent outcome is shown, and since the map is sorted, a tie goes to the
            // first in text order. With 3 hits among 4 outcomes the share is 75; records without
            // an outcome are not counted.
            if (setup.mode == Mode::goal) {
                shown = "Yes";
            } else {
                std::map<std::string, int> tally;
                for (const auto& o : outcomes) ++tally[o];
                int most = 0;
                for (const auto& [value, n] : tally)
                    if (n > most) {
                        most = n;
                        shown = value;
                    }
            }
            auto hits = std::count(outcomes.begin(), outcomes.end(), shown);
            segment.outcome = shown + " \xC2\xB7 " +
                              fmt(100.0 * static_cast<double>(hits) / static_cast<double>(outcomes.size())) + "%";
        } else {
            std::vector<double> values;
            for (const auto& o : outcomes)
                if (auto n = number(o)) values.push_back(*n);
            if (values.empty()) continue;
            std::sort(values.begin(), values.end());
            // With an even count this is the upper of the two middle values: 10, 20, 30 and 40
            // give 30. Outcomes that do not parse as numbers were left out before.
            segment.outcome = "Median " + fmt(values[values.size() / 2]);
        }
    }

    // The map: the sample's distances to the medoids, centred, on two power-iteration directions.
    std::vector<std::vector<double>> v(U, std::vector<double>(k));
    for (std::size_t p = 0; p < U; ++p)
        for (std::size_t g = 0; g < k; ++g)
            v[p][g] = distance(medoidCells[g], static_cast<std::size_t>(sample[p]));
    // The nearest group must be found before the centring below, which shifts each medoid's column
    // by a different amount and would change the comparison.
    std::vector<int> nearest(U, 0);
    for (std::size_t p = 0; p < U; ++p)
        for (std::size_t g = 1; g < k; ++g)
            if (v[p][g] < v[p][static_cast<std::size_t>(nearest[p])]) nearest[p] = static_cast<int>(g);
    std::vector<double> mean(k, 0.0);
    for (const auto& row : v)
        for (std::size_t g = 0; g < k; ++g) mean[g] += row[g] / static_cast<double>(U);
    for (auto& row : v)
        for (std::size_t g = 0; g < k; ++g) row[g] -= mean[g];
    auto dot = [](const std::vector<double>& a, const std::vector<double>& b) {
        double s = 0;
        for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
        return s;
    };
    std::vector<std::vector<double>> scores;
    for (int m : {2, 3}) {
        std::vector<double> w(k);
        // Fixed start values that differ between the two directions: for three groups 2, 4, 6 and
        // then 3, 6, 2. No random draw is involved.
        for (std::size_t j = 0; j < k; ++j) w[j] = static_cast<double>((static_cast<int>(j + 1) * m) % 7);
        for (int step = 0; step < 12; ++step) {
            // One power-iteration step: multiplies w by the transposed table times the table
            // without building that product, which pulls w towards the direction of greatest
            // spread.
            std::vector<double> next(k, 0.0);
            for (const auto& row : v) {
                double s = dot(row, w);
                for (std::size_t j = 0; j < k; ++j) next[j] += s * row[j];
            }
            // The floor keeps the division defined when no spread is left, as with a single group
            // once the first direction has been removed.
            double length = std::max(std::sqrt(dot(next, next)), 1e-10);
            for (std::size_t j = 0; j < k; ++j) w[j] = next[j] / length;
        }
        std::vector<double> s(U);
        for (std::size_t p = 0; p < U; ++p) {
            s[p] = dot(v[p], w);
            // Removes the part already explained by this direction, so that the second round finds
            // a different one. The coordinate s[p] has to be taken first, since it is computed
            // from the row being changed.
            for (std::size_t j = 0; j < k; ++j) v[p][j] -= s[p] * w[j];
        }
        scores.push_back(std::move(s));
    }
    for (std::size_t p = 0; p < U; ++p) groups.points.push_back({scores[0][p], scores[1][p], nearest[p]});
    return groups;
}

}  // namespace lorvane
