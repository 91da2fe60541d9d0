/*
 * Turns grid rows into fixed-length float vectors. Building the map keeps the requested columns
 * that vary in the given rows, learns codes for categories and a basis for text, then measures a
 * mean and a scale for each slot. A field fills one or more neighbouring slots, and fields follow
 * one another in the order the columns were requested. Rows can then be read raw or standardized,
 * with NaN marking a value that is missing or was not seen while building.
 */
#include "Engine/FeatureMap.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "Base/Cancel.hpp"
#include "Base/Failure.hpp"
#include "Base/Numbers.hpp"

namespace lorvane {

namespace {

// Counts slots, not columns: a date alone takes three.
constexpr std::size_t maxSlots = 500;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

bool isCoded(Kind kind) noexcept { return kind == Kind::category || kind == Kind::identifier; }

// The distinct non-empty cells in ascending text order.
std::vector<std::string_view> sortedDistinct(const std::vector<std::string_view>& cells) {
    // Holds views into the caller's cells, so it copies no text; the views last only as long as
    // that text does.
    std::unordered_set<std::string_view> seen;
    std::vector<std::string_view> out;
    for (std::string_view cell : cells)
        if (!cell.empty() && seen.insert(cell).second) out.push_back(cell);
    std::sort(out.begin(), out.end());
    return out;
}

// At least two distinct values.
bool varies(const std::vector<std::string_view>& cells, Kind kind) noexcept {
    // Empty means no value found yet. Values are compared as text, so 1 and 1.0 count as
    // different.
    std::string_view first;
    for (std::string_view cell : cells) {
        if (isMissing(cell, kind)) continue;
        if (first.empty())
            first = cell;
        else if (cell != first)
            return true;
    }
    return false;
}

}  // namespace

// Must equal the number of floats that values() writes for the kind, because rawInto() advances by
// it.
int FeatureMap::Field::width() const noexcept {
    switch (kind) {
        case Kind::date: return 3;
        case Kind::text: return TextBasis::directions;
        case Kind::number:
        case Kind::category:
        case Kind::identifier: return 1;
    }
    return 1;
}

// The caller provides room for width() floats.
void FeatureMap::Field::values(std::string_view cell, float* out) const {
    switch (kind) {
        case Kind::number: {
            auto value = number(cell);
            out[0] = value ? static_cast<float>(*value) : nan;
            return;
        }
        case Kind::date: {
            auto day = dateDay(cell);
            if (!day) {
                out[0] = out[1] = out[2] = nan;
                return;
            }
            out[0] = static_cast<float>(*day);
            out[1] = static_cast<float>(civilFromDays(*day).month);
            out[2] = static_cast<float>(*day % 7);  // truncated: negative before 1970
            return;
        }
        case Kind::text: {
            // Without a basis the slots stay zero, not NaN.
            std::array<float, TextBasis::directions> encoded{};
            if (basis) encoded = basis->encode(cell);
            std::copy(encoded.begin(), encoded.end(), out);
            return;
        }
        case Kind::category:
        case Kind::identifier: {
            // A category absent from the rows the map was built on gets NaN, just like an empty
            // cell.
            auto found = cell.empty() ? codes.end() : codes.find(cell);
            out[0] = found == codes.end() ? nan : static_cast<float>(found->second);
            return;
        }
    }
}

std::vector<float> FeatureMap::Field::values(std::string_view cell) const {
    std::vector<float> out(static_cast<std::size_t>(width()));
    values(cell, out.data());
    return out;
}

FeatureMap FeatureMap::make(const Grid& grid, const std::vector<int>& columns, const std::vector<RowView>& rows) {
    FeatureMap map;
    std::vector<std::string_view> cells;
    for (int column : columns) {
        checkCancel();
        if (column < 0 || static_cast<std::size_t>(column) >= grid.columnCount()) continue;
        Field field;
        field.index = column;
        field.kind = grid.columns[static_cast<std::size_t>(column)].kind;

        cells.clear();
        for (const RowView& row : rows) cells.push_back(row.at(column));
        if (isCoded(field.kind)) {
            std::vector<std::string_view> distinct = sortedDistinct(cells);
            if (distinct.size() < 2) continue;
            // Codes follow text order, so row order does not affect them: red, blue, red gives
            // blue 0 and red 1.
            for (std::size_t i = 0; i < distinct.size(); ++i)
                field.codes.emplace(std::string(distinct[i]), static_cast<int>(i));
        } else if (!varies(cells, field.kind)) {
            continue;
        }
        if (field.kind == Kind::text) field.basis = TextBasis(cells);

        // One entry per slot, true for coded fields; it reads the field, so it comes before the
        // move below.
        map.mask.insert(map.mask.end(), static_cast<std::size_t>(field.width()), isCoded(field.kind));
        map.fields.push_back(std::move(field));
    }
    if (map.fields.empty()) throw Failure("Select at least one input with varying values.");
    if (map.slots() > maxSlots) throw Failure("Select fewer inputs for this model.");

    std::size_t n = map.slots();
    // Counted per slot, since missing values are skipped and slots can have different totals.
    std::vector<double> sums(n, 0.0), squares(n, 0.0), counts(n, 0.0);
    std::vector<float> raw(n);
    for (const RowView& row : rows) {
        map.rawInto(row, raw.data());
        for (std::size_t s = 0; s < n; ++s) {
            if (!std::isfinite(raw[s])) continue;
            double v = raw[s];
            sums[s] += v;
            squares[s] += v * v;
            counts[s] += 1;
        }
    }
    map.means.resize(n);
    map.scales.resize(n);
    for (std::size_t s = 0; s < n; ++s) {
        // A slot without any finite value would otherwise divide by zero; it gets mean 0.
        double c = std::max(counts[s], 1.0);
        double mean = sums[s] / c;
        map.means[s] = static_cast<float>(mean);
        // Values 2 and 4 give 20 / 2 - 9 = 1, so scale 1. The floor keeps the scale at 0.00001 or
        // more when values are equal or rounding makes the difference negative, so encode() never
        // divides by zero.
        map.scales[s] = static_cast<float>(std::sqrt(std::max(squares[s] / c - mean * mean, 1e-10)));
    }
    return map;
}

void FeatureMap::rawInto(RowView row, float* out) const {
    for (const Field& field : fields) {
        field.values(row.at(field.index), out);
        out += field.width();
    }
}

std::vector<float> FeatureMap::vector(RowView row) const {
    std::vector<float> out(slots());
    rawInto(row, out.data());
    return out;
}

void FeatureMap::encode(RowView row, float* out) const {
    rawInto(row, out);
    for (std::size_t s = 0; s < slots(); ++s) {
        float v = out[s];
        // With mean 3 and scale 1, 5 becomes 2 and 10 is cut to 4. Category codes are scaled too,
        // and infinities become NaN.
        out[s] = std::isfinite(v) ? std::clamp((v - means[s]) / scales[s], -4.0f, 4.0f) : nan;
    }
}

std::vector<float> FeatureMap::encode(RowView row) const {
    std::vector<float> out(slots());
    encode(row, out.data());
    return out;
}

}  // namespace lorvane
