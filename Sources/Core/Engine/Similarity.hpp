#pragma once
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

#include "Engine/FeatureMap.hpp"
#include "Data/Grid.hpp"
#include "Project/Project.hpp"
#include "Project/Setup.hpp"

namespace lorvane {

class Workers;

// One similar record.
struct Match {
    int id = 0;             // the row's index in the table
    double similarity = 0;  // 1 − distance
    std::string details;    // what it shares with the record and where it differs

    bool operator==(const Match&) const = default;
};

// One discovered group.
struct Segment {
    int id = 0;
    std::string title;
    int representative = 0;
    std::vector<int> members;
    std::string outcome;

    bool operator==(const Segment&) const = default;
};

struct MapPoint {
    double x = 0;
    double y = 0;
    int group = 0;

    bool operator==(const MapPoint&) const = default;
};

struct Groups {
    std::vector<Segment> segments;
    double separation = 0;        // mean silhouette of the chosen partition
    std::vector<MapPoint> points;  // one per sampled row, in sample order

    bool operator==(const Groups&) const = default;
};

// A weighted per-column distance over a table's rows, from a project's similarity settings.
class Neighbors {
public:
    Grid grid;
    std::vector<int> ids;         // matching columns, ascending
    std::vector<double> weights;  // parallel to ids
    std::set<int> exact;
    std::vector<double> ranges;  // parallel to ids
    std::map<int, TextBasis> text;

    // Throws "Choose one or more matching columns." when no column qualifies.
    // With `cluster` the exact columns are ignored.
    Neighbors(const Grid& grid, const Project& project, bool cluster);

    // The 20 nearest rows within a distance of 1, nearest first. Throws only Cancelled.
    std::vector<Match> matches(RowView record, std::optional<int> excluding = std::nullopt) const;

    // Groups of similar rows around medoids; `count` 0 or less chooses the number.
    // Throws "At least six records are needed for groups." or Cancelled.
    Groups cluster(int count, const Setup& setup) const;

    // 0 … 1, or 2 when the rows cannot be compared.
    double distance(RowView a, RowView b) const;

private:
    // Every matching cell of the table is held as a code into its column's list of
    // distinct texts (−1 for an empty cell), with each distinct text read once.
    static constexpr std::int32_t empty = -1;
    static constexpr std::int32_t unknown = -2;  // a record's text that no row holds
    using Vector = std::array<float, TextBasis::directions>;

    struct Prepared {
        std::vector<std::string_view> cells;
        std::vector<std::int32_t> codes;
        std::vector<double> values;  // number or day; NaN when the cell does not read
        std::vector<Vector> vectors;
    };
    Prepared prepare(RowView row) const;
    double distance(const Prepared& a, std::size_t row) const;
    double distance(const Prepared& a, const Prepared& b) const;
    double delta(std::size_t i, double a, double b, const Vector& x, const Vector& y) const;
    // The difference of a's non-empty cell in matching column i to the column's distinct text
    // `code`, when the two differ.
    double differenceTo(std::size_t i, const Prepared& a, std::size_t code) const;

    std::vector<Kind> kinds_;    // parallel to ids
    std::vector<char> isExact_;  // parallel to ids
    std::vector<std::unordered_map<std::string_view, std::int32_t>> dictionary_;  // per matching column
    std::vector<std::vector<double>> values_;   // per matching column and code: number or day
    std::vector<std::vector<Vector>> vectors_;  // per matching column and code: text encoding
    std::vector<std::int32_t> codes_;           // row after row, one per matching column
    // Threads for preparing and searching, shared by copies (their searches take turns).
    std::shared_ptr<Workers> pool_;
};

}  // namespace lorvane
