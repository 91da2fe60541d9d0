#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/RawValues.hpp"
#include "Data/Grid.hpp"
#include "Project/Setup.hpp"
#include "Project/Transactions.hpp"
#include "Base/Uuid.hpp"

namespace lorvane {

// An instant as seconds since 2001-01-01 00:00:00 UTC, the stored form of dates and times.
using Instant = double;
Instant currentInstant();

// The pages of a project; the raw values are the titles.
enum class Page { predict, rank, similar, watch, history };
inline constexpr RawValue<Page> pageValues[] = {{Page::predict, "Predict"},
                                                {Page::rank, "Rank"},
                                                {Page::similar, "Similar"},
                                                {Page::watch, "Watched"},
                                                {Page::history, "History"}};
constexpr const auto& rawValues(Page) noexcept { return pageValues; }
inline constexpr auto allPages = valuesOf(pageValues);

// A separate candidate table mapped onto the project's table.
struct CandidateSource {
    std::string bookmark;              // raw bytes of the read-only bookmark
    std::optional<std::string> table;  // sheet or database table
    std::vector<std::string> headers;  // the candidate table's column names
    std::vector<int> mapping;          // per main-table column: candidate column, negative for none

    bool operator==(const CandidateSource&) const = default;
};

// One saved prediction; the outcome fields are filled in later.
struct Snapshot {
    Uuid id = Uuid::random();
    Instant date = 0;
    Row row;
    std::string result;
    double score = 0;
    std::string model;
    Setup setup;
    std::optional<std::string> actual;
    std::optional<std::string> action;  // "Acted" or "Passed"
    std::optional<double> actualCost;
    std::optional<std::string> comparison;
    std::optional<double> margin;

    bool operator==(const Snapshot&) const = default;
};

// The saved document. A default-made project is the empty project.
struct Project {
    Uuid id = Uuid::random();
    std::string name;
    std::vector<std::string> headers;
    std::optional<Recipe> recipe;
    std::optional<Uuid> originID;
    std::optional<CandidateSource> candidateSource;
    std::optional<std::string> lastMethod;
    std::optional<std::string> bookmark;  // raw bytes of the read-only bookmark
    std::optional<std::string> table;
    std::optional<std::string> example;
    std::optional<std::vector<Row>> pasted;  // header row first
    Setup setup;
    std::vector<Row> candidates;
    std::vector<Row> watch;
    std::vector<Snapshot> history;  // newest first
    Page page = Page::predict;
    std::map<int, double> weights;
    std::set<int> exact;
    int groups = 0;
    std::map<int, std::string> groupNames;
    double filter = 0;
    bool descending = true;
    bool useUnknown = false;
    std::map<std::string, std::map<std::string, std::string>> cachedAttributes;
    Row scenario;
    std::map<std::string, double> previous;

    bool operator==(const Project&) const = default;

    // A new project for a table: its column names and the suggested setup.
    static Project forTable(std::string name, const Grid& grid);

    // The record ID of a row: its cell in `setup.key`, nothing when unset or empty.
    std::optional<std::string> identifier(RowView row) const;
    // Every record ID that occurs in exactly one row, with its row. The views
    // point into the argument.
    std::unordered_map<std::string, RowView> unique(const std::vector<Row>& rows) const;
    std::unordered_map<std::string, RowView> unique(const Grid& grid) const;
    // Whether an equal row is in the watch list.
    bool isWatched(const Row& row) const;
    // Fills in the observed outcomes of pending snapshots from a freshly loaded
    // table; returns how many were filled.
    int reconcile(const Grid& grid);
    // Acted-on snapshots with a known outcome under the current setup (cutoffs aside).
    std::vector<Snapshot> completedActions() const;
};

}  // namespace lorvane
