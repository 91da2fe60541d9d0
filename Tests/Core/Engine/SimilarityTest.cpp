/*
 * Checks how records are compared by weighted columns, how the nearest rows are searched, and how
 * rows are clustered into titled groups. Tests build a small Grid from literal rows, turn column
 * weights into a Project, and construct Neighbors from both; its last argument is false for
 * searching and true for clustering. Expected distances are worked out by hand from cell values
 * and column ranges, and one test compares the search with a plain loop over distance. The group
 * tests rely on rows generated in known bands, so sizes, titles and outcome shares can be derived
 * from the row number.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Base/Cancel.hpp"
#include "Base/Numbers.hpp"
#include "Base/Failure.hpp"
#include "FailureText.hpp"
#include "Engine/Similarity.hpp"

using namespace lorvane;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// A project that matches on exactly the given columns with the given weights.
Project matching(const Grid& grid, std::map<int, double> weights) {
    // Weights are taken by value so they can be filled in here: a column the caller left out gets
    // an explicit 0 instead of being absent from the map.
    Project project;
    for (int c = 0; c < static_cast<int>(grid.columnCount()); ++c)
        if (!weights.count(c)) weights[c] = 0;
    project.weights = std::move(weights);
    return project;
}



}  // namespace

TEST(Neighbors, MatchingColumnsAndWeights) {
    Grid grid = Grid::make(Rows{{"Region", "Orders", "Fixed", "Note"},
                                {"north", "10", "x", "a"},
                                {"south", "30", "x", "b"},
                                {"north", "20", "x", "c"}});
    // Three columns carry weight, but Fixed holds "x" in every row and drops out, so its 5 must
    // not reach the divisor, which is 3 + 1 = 4. Note has weight 0 and is left out too.
    Neighbors n(grid, matching(grid, {{0, 3}, {1, 1}, {2, 5}}), false);
    EXPECT_EQ(n.ids, (std::vector<int>{0, 1}));  // the constant column never matches
    EXPECT_EQ(n.weights, (std::vector<double>{3, 1}));
    // Orders runs from 10 to 30, so the range is 20. Ranges are indexed by position in ids, not by
    // grid column; here the two happen to be equal.
    EXPECT_DOUBLE_EQ(n.ranges[1], 20);
    // Region differs (1 × 3), orders differ by 10 / 20 (× 1): (3 + 0.5) / 4.
    EXPECT_DOUBLE_EQ(n.distance(grid.row(1), grid.row(2)), 3.5 / 4);
    // Both columns differ as much as they can: (3 + 20 / 20) / 4 = 1, the largest distance between
    // comparable rows.
    EXPECT_DOUBLE_EQ(n.distance(grid.row(0), grid.row(1)), 1);
    EXPECT_DOUBLE_EQ(n.distance(grid.row(0), grid.row(2)), 0.5 / 4);
    EXPECT_DOUBLE_EQ(n.distance(grid.row(0), grid.row(0)), 0);

    // Weighting nothing but the constant column leaves no column to match on, so it must fail with
    // the same message as having no weights at all.
    EXPECT_EQ(lorvane::test::failureText([&] { Neighbors(grid, matching(grid, {{2, 1}}), false); }),
              "Choose one or more matching columns.");
    EXPECT_EQ(lorvane::test::failureText([&] { Neighbors(grid, matching(grid, {}), false); }), "Choose one or more matching columns.");
}

TEST(Neighbors, ColumnDifferences) {
    Grid grid = Grid::make(Rows{{"Amount", "When", "Kind"},
                                {"10", "2024-01-01", "a"},
                                {"30", "2024-01-11", "b"},
                                {"12", "2024-01-06", "a"},
                                {"17", "soon", "a"}});
    Neighbors n(grid, matching(grid, {{0, 1}}), false);
    // These records are not rows of the grid, but their cells still follow its column order, with
    // blanks for When and Kind.
    std::vector<std::string> a{"12", "", ""}, b{"17", "", ""}, far{"0", "", ""}, wide{"100", "", ""};
    // Amounts run from 10 to 30, so 12 against 17 is 5 / 20 = 0.25.
    EXPECT_DOUBLE_EQ(n.distance(a, b), 0.25);
    // 0 and 100 lie outside the column's values; 100 / 20 would be 5, and the difference is capped
    // at 1.
    EXPECT_DOUBLE_EQ(n.distance(far, wide), 1);
    std::vector<std::string> word{"many", "", ""};
    // Text that is no number differs fully from a number, yet equals itself on the next check.
    EXPECT_DOUBLE_EQ(n.distance(word, a), 1);
    EXPECT_DOUBLE_EQ(n.distance(word, word), 0);

    // The kind has to change before the next Neighbors is built, because the range in days is
    // already available right after construction.
    grid.columns[1].kind = Kind::date;  // as a kind override would
    Neighbors dates(grid, matching(grid, {{1, 1}}), false);
    // January 1 to January 11 is 10 days. Position 0 in ranges belongs to grid column 1 here, the
    // only matching column. Row 2 then lies 5 / 10 = 0.5 from row 0.
    EXPECT_DOUBLE_EQ(dates.ranges[0], 10);
    EXPECT_DOUBLE_EQ(dates.distance(grid.row(0), grid.row(2)), 0.5);
    EXPECT_DOUBLE_EQ(dates.distance(grid.row(0), grid.row(3)), 1);  // "soon" is no date
    EXPECT_DOUBLE_EQ(dates.distance(grid.row(3), grid.row(3)), 0);

    Neighbors kinds(grid, matching(grid, {{2, 1}}), false);
    EXPECT_DOUBLE_EQ(kinds.distance(grid.row(0), grid.row(1)), 1);
}

TEST(Neighbors, DateSpanCoversEveryDateOfTheColumn) {
    // Over 200 distinct dates written day first: the first choices in text order
    // would span only a few days.
    Rows rows{{"When"}};
    // The substr calls take day, month and year out of a year-first date and rejoin them day
    // first. The 300 consecutive days span 299, which must be the divisor below.
    for (int i = 0; i < 300; ++i) rows.push_back({dayString(19000 + i).substr(8, 2) + "." +
                                                  dayString(19000 + i).substr(5, 2) + "." +
                                                  dayString(19000 + i).substr(0, 4)});
    Grid grid = Grid::make(rows);
    Neighbors n(grid, matching(grid, {{0, 1}}), false);
    EXPECT_DOUBLE_EQ(n.ranges[0], 299);
    EXPECT_NEAR(n.distance(grid.row(0), grid.row(100)), 100.0 / 299, 1e-12);
}

TEST(Neighbors, EmptyCellsAndExactColumns) {
    Grid grid = Grid::make(
        Rows{{"Region", "Orders", "Name"}, {"north", "1", "a"}, {"", "", "b"}, {"south", "2", "c"}, {"north", "3", "d"}});
    Project project = matching(grid, {{0, 1}, {1, 1}});
    Neighbors n(grid, project, false);
    // Row 1 is empty in both matching columns, so nothing can be compared. The distance is then 2,
    // outside the usual 0 to 1, and the search must leave such a row out.
    EXPECT_DOUBLE_EQ(n.distance(grid.row(0), grid.row(1)), 2);
    auto found = n.matches(grid.row(0));
    for (const auto& m : found) EXPECT_NE(m.id, 1);

    // An exact column filters rows instead of merely adding to their distance, so south is no
    // longer a candidate. Rows 0 and 3 have orders 1 and 3, both one away from 2, and the tie is
    // settled by row order.
    project.exact = {0};
    Neighbors exact(grid, project, false);
    auto north = exact.matches(std::vector<std::string>{"north", "2", ""});
    ASSERT_EQ(north.size(), 2u);
    EXPECT_EQ(north[0].id, 0);
    EXPECT_EQ(north[1].id, 3);
    // An empty cell in an exact column matches no row, not even row 1, whose Region is empty as
    // well.
    EXPECT_TRUE(exact.matches(std::vector<std::string>{"", "2", ""}).empty());
    // Clustering ignores the exact set.
    EXPECT_TRUE(Neighbors(grid, project, true).exact.empty());
}

// A marker in a number or date column is compared with nothing, like an empty cell; in a
// category it is a value like any other.
TEST(Neighbors, MarkersInNumberAndDateColumnsAreEmpty) {
    Grid grid = Grid::make(Rows{{"Orders", "Since", "Region"},
                                {"1", "2024-01-01", "north"},
                                {"NA", "null", "north"},
                                {"", "", "north"},
                                {"9", "2024-06-01", "NA"}});
    // The markers must not turn these columns into categories; the distances below mean nothing
    // unless both kinds are detected, hence ASSERT.
    ASSERT_EQ(grid.columns[0].kind, Kind::number);
    ASSERT_EQ(grid.columns[1].kind, Kind::date);
    Neighbors n(grid, matching(grid, {{0, 1}, {1, 1}, {2, 1}}), false);
    // Row 1 has no usable number or date, so only Region counts, and north equals north.
    EXPECT_DOUBLE_EQ(n.distance(grid.row(0), grid.row(1)), 0);
    EXPECT_DOUBLE_EQ(n.distance(grid.row(1), grid.row(2)), 0);
    EXPECT_DOUBLE_EQ(n.distance(grid.row(0), grid.row(2)), 0);
    // Only Region is left to compare, and there NA equals NA. Were it treated as empty, nothing
    // would be comparable and the result would be 2, not 0.
    EXPECT_DOUBLE_EQ(n.distance(std::vector<std::string>{"NA", "-", "NA"}, grid.row(3)), 0);
    // With "?" and "NA" skipped, south against the category value NA is a full difference: 1 / 1.
    EXPECT_DOUBLE_EQ(n.distance(std::vector<std::string>{"?", "NA", "south"}, grid.row(3)), 1);
    // The search agrees: row 1 is as near to row 0 as row 2 is.
    auto found = n.matches(grid.row(0), 0);
    ASSERT_GE(found.size(), 2u);
    EXPECT_EQ(found[0].id, 1);
    EXPECT_DOUBLE_EQ(found[0].similarity, 1);
    EXPECT_EQ(found[1].id, 2);
    EXPECT_DOUBLE_EQ(found[1].similarity, 1);
}

// Rows 0 to 29 share A with row 30 but not B, so each has distance (0 + 1) / 2. With thirty ties
// for twenty places, the lowest row numbers must win.
TEST(Neighbors, NearestTwentyInRowOrderAndExcluded) {
    Rows rows{{"A", "B"}};
    for (int i = 0; i < 30; ++i) rows.push_back({"same", "other" + std::to_string(i)});
    rows.push_back({"same", "target"});
    rows.push_back({"different", "unlike"});
    Grid grid = Grid::make(rows);
    Neighbors n(grid, matching(grid, {{0, 1}, {1, 1}}), false);
    // The second argument names a row to leave out, here the record itself; without it, row 30
    // comes first with similarity 1.
    auto found = n.matches(grid.row(30), 30);
    ASSERT_EQ(found.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(found[i].id, i);
        EXPECT_DOUBLE_EQ(found[i].similarity, 0.5);
    }
    auto all = n.matches(grid.row(30));
    EXPECT_EQ(all.front().id, 30);
    EXPECT_DOUBLE_EQ(all.front().similarity, 1);
}

TEST(Neighbors, Details) {
    Grid grid = Grid::make(Rows{{"Region", "Channel", "Orders", "Plan", "Size", "Color", "Shape", "Extra"},
                                {"north", "web", "14", "gold", "L", "red", "round", "x"},
                                {"north", "web", "9", "gold", "M", "red", "round", "y"},
                                {"south", "shop", "2", "a very long plan name that goes on", "", "blue", "square", "z"}});
    Neighbors n(grid, matching(grid, {{0, 1}, {1, 1}, {2, 1}}), false);
    // Orders spans 2 to 14, so row 1 with 9 is 1 / 12 away and row 0 with 14 is 4 / 12; row 1
    // therefore comes first.
    auto found = n.matches(std::vector<std::string>{"north", "web", "10", "", "", "", "", ""});
    ASSERT_EQ(found.size(), 3u);
    // The two escapes are the UTF-8 bytes of a middle dot. The space after them also ends the hex
    // escape, which would otherwise swallow a following hex digit.
    EXPECT_EQ(found[0].details, "Same Region, Channel \xC2\xB7 Orders 9");

    // All seven columns agree for row 0, but the text names only the first three, so this pins the
    // limit on details.
    Neighbors many(grid, matching(grid, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}), false);
    auto row = grid.row(0).strings();
    auto results = many.matches(row);
    ASSERT_EQ(results[0].id, 0);
    EXPECT_EQ(results[0].details, "Same Region, Channel, Orders");
    // Row 2 differs fully in every column that can be compared, giving distance 1 and similarity
    // 0. It must still be returned: the cutoff includes 1.
    auto last = std::find_if(results.begin(), results.end(), [](const Match& m) { return m.id == 2; });
    ASSERT_NE(last, results.end());
    EXPECT_EQ(last->details, "Region south \xC2\xB7 Channel shop \xC2\xB7 Orders 2");
    row = {"x", "y", "z", "gold", "L", "", "", ""};
    results = many.matches(row);
    last = std::find_if(results.begin(), results.end(), [](const Match& m) { return m.id == 2; });
    ASSERT_NE(last, results.end());
    EXPECT_EQ(last->details, "Region south \xC2\xB7 Channel shop \xC2\xB7 Orders 2");
    EXPECT_TRUE(results.size() >= 2);
    Neighbors plan(grid, matching(grid, {{3, 1}, {4, 1}}), false);
    auto cut = plan.matches(std::vector<std::string>{"", "", "", "gold", "M", "", "", ""});
    last = std::find_if(cut.begin(), cut.end(), [](const Match& m) { return m.id == 2; });
    ASSERT_NE(last, cut.end());
    // Long values are cut to 24 characters, which ends this one inside a word. An empty cell still
    // shows its column name, so the text ends in a space.
    EXPECT_EQ(last->details, "Plan a very long plan name th \xC2\xB7 Size ");
}

// The search splits the rows over threads and looks differences up per distinct cell; it must
// keep exactly what one pass in row order keeps: the 20 nearest by distance, ties by row. Few
// distinct values make many ties; empty cells, an unknown record text and an exact column
// take the other branches.
TEST(Neighbors, SplitSearchKeepsWhatOnePassKeeps) {
    Rows rows{{"Region", "Orders", "Day", "Note", "Plan"}};
    const char* const regions[] = {"north", "south", "east", ""};
    const char* const notes[] = {"big red box", "small red box", "blue crate", ""};
    for (int i = 0; i < 50000; ++i)  // enough cells for two threads
        rows.push_back({regions[i % 4], std::to_string(i % 7 * 10), "2024-01-" + std::to_string(10 + i % 5), notes[i % 3],
                        i % 11 == 0 ? "gold" : "basic"});
    Grid grid = Grid::make(rows);
    for (bool exact : {false, true}) {
        Project project = matching(grid, {{0, 1}, {1, 3}, {2, 1}, {3, 1}, {4, 1}});
        if (exact) project.exact = {4};
        Neighbors n(grid, project, false);
        // The first record's note and the second's region occur nowhere in the grid, the second
        // also has empty cells, and the third is a row of the grid that is not excluded.
        for (const std::vector<std::string>& record :
             {std::vector<std::string>{"north", "20", "2024-01-12", "red box", "gold"},
              std::vector<std::string>{"west", "", "2024-01-11", "", "basic"}, grid.row(5).strings()}) {
            std::vector<std::pair<double, int>> all;
            for (std::size_t r = 0; r < grid.rowCount(); ++r) {
                // Mirrors the excluded row passed to matches below.
                if (r == 3) continue;
                double d = n.distance(RowView(record), grid.row(r));
                // Drops rows with nothing to compare, whose distance is 2. The loop has no test of
                // its own for the exact column and relies on distance for it.
                if (d <= 1) all.push_back({d, static_cast<int>(r)});
            }
            // The sort must be stable: pairs were added in row order and only distance is
            // compared, so ties stay in row order.
            std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            all.resize(std::min<std::size_t>(all.size(), 20));
            auto found = n.matches(record, 3);
            ASSERT_EQ(found.size(), all.size()) << record[0] << " " << exact;
            for (std::size_t k = 0; k < all.size(); ++k) {
                EXPECT_EQ(found[k].id, all[k].second) << k;
                // Compared with EXPECT_EQ, not within a tolerance: looking differences up per cell
                // must give the same double as distance does.
                EXPECT_EQ(found[k].similarity, 1 - all[k].first) << k;
            }
        }
    }
}

TEST(Neighbors, SearchStopsWhenCancelled) {
    Grid grid = Grid::make(Rows{{"A"}, {"1"}, {"2"}});
    Neighbors n(grid, matching(grid, {{0, 1}}), false);
    // The grid and Neighbors are built before the token takes effect, so the exception can only
    // come from the search.
    auto token = std::make_shared<CancelToken>();
    token->cancel();
    CancelScope scope(token);
    EXPECT_THROW(n.matches(grid.row(0)), Cancelled);
}

namespace {

// Values form four bands, 0 to 2, 100 to 102, 200 to 202 and 300 to 302, dealt out in turn so that
// band sizes differ by at most one. Row 7, for example, gets 3 * 100 + 1 = 301 and "west".
Grid numbers(int count) {
    Rows rows{{"Value", "Region"}};
    for (int i = 0; i < count; ++i)
        rows.push_back({std::to_string((i % 4) * 100 + i % 3), i % 4 < 2 ? "east" : "west"});
    return Grid::make(rows);
}

}  // namespace

TEST(Groups, RowCountsAndGroupCounts) {
    Grid five = numbers(5);
    Neighbors small(five, matching(five, {{0, 1}}), true);
    // Setup is qualified because testing::Test declares a member of that name, which an
    // unqualified lookup inside a test body would find first.
    EXPECT_EQ(lorvane::test::failureText([&] { small.cluster(0, lorvane::Setup()); }), "At least six records are needed for groups.");

    // A segments value of 0 means that two or three groups are both accepted. The other cases show
    // requests being limited: 5 groups for 8 rows become 4, and 12 for 1000 rows become 8, with
    // 160 map points.
    struct Case { int rows, requested; std::size_t segments, points; };
    const Case cases[] = {{8, 5, 4, 8}, {1000, 12, 8, 160}, {6, 0, 0, 6}, {16, 3, 3, 16}};
    for (const auto& c : cases) {
        Grid grid = numbers(c.rows);
        Neighbors n(grid, matching(grid, {{0, 1}}), true);
        Groups groups = n.cluster(c.requested, lorvane::Setup());
        if (c.segments) EXPECT_EQ(groups.segments.size(), c.segments) << c.rows;
        else EXPECT_TRUE(groups.segments.size() == 2 || groups.segments.size() == 3) << c.rows;
        EXPECT_EQ(groups.points.size(), c.points);
        std::vector<int> all;
        for (const auto& s : groups.segments) {
            EXPECT_TRUE(std::is_sorted(s.members.begin(), s.members.end()));
            EXPECT_TRUE(std::count(s.members.begin(), s.members.end(), s.representative));
            all.insert(all.end(), s.members.begin(), s.members.end());
        }
        // Sorted together, the member lists must read 0, 1, 2 and so on, which proves that every
        // row is in exactly one group.
        std::sort(all.begin(), all.end());
        ASSERT_EQ(all.size(), static_cast<std::size_t>(c.rows));
        for (int i = 0; i < c.rows; ++i) EXPECT_EQ(all[i], i);
        EXPECT_GE(groups.separation, -1);
        EXPECT_LE(groups.separation, 1);
    }
}

TEST(Groups, FourClearGroupsAreFound) {
    Grid grid = numbers(200);
    Neighbors n(grid, matching(grid, {{0, 1}}), true);
    // Requesting 0 leaves the number of groups to cluster, which has to find the four bands
    // itself.
    Groups groups = n.cluster(0, lorvane::Setup());
    ASSERT_EQ(groups.segments.size(), 4u);
    for (const auto& s : groups.segments) {
        // Integer division recovers the band: 302 / 100 is 3. With 200 rows each band holds 50.
        int band = std::stoi(std::string(grid.cell(s.representative, 0))) / 100;
        for (int m : s.members) EXPECT_EQ(std::stoi(std::string(grid.cell(m, 0))) / 100, band);
        EXPECT_EQ(s.members.size(), 50u);
    }
    EXPECT_GT(groups.separation, 0.9);
    EXPECT_EQ(groups, n.cluster(0, lorvane::Setup()));  // deterministic

    // On the map, points of one group lie closer together than to any other group's.
    ASSERT_EQ(groups.points.size(), 160u);
    // Starting values that the first pair of either sort replaces, for the maximum and the minimum
    // respectively.
    double within = 0, between = 1e300;
    for (std::size_t a = 0; a < groups.points.size(); ++a)
        for (std::size_t b = a + 1; b < groups.points.size(); ++b) {
            const auto &p = groups.points[a], &q = groups.points[b];
            double d = std::hypot(p.x - q.x, p.y - q.y);
            if (p.group == q.group) within = std::max(within, d);
            else between = std::min(between, d);
        }
    EXPECT_LT(within, between);
    // Only 160 of the 200 rows are on the map, so each group must be shown to have a point; a
    // missing one would go unnoticed by the distance check.
    for (int g = 0; g < 4; ++g)
        EXPECT_TRUE(std::any_of(groups.points.begin(), groups.points.end(), [&](const MapPoint& p) { return p.group == g; }));
}

TEST(Groups, OneRequestedGroupHoldsEveryRow) {
    Grid grid = numbers(40);
    Neighbors n(grid, matching(grid, {{0, 1}}), true);
    // With a single group there is no other to compare with: separation is 0, and the map
    // coordinates must still be finite.
    Groups groups = n.cluster(1, lorvane::Setup());
    ASSERT_EQ(groups.segments.size(), 1u);
    EXPECT_EQ(groups.segments[0].members.size(), 40u);
    EXPECT_EQ(groups.separation, 0);
    for (const auto& p : groups.points) {
        EXPECT_TRUE(std::isfinite(p.x));
        EXPECT_TRUE(std::isfinite(p.y));
        EXPECT_EQ(p.group, 0);
    }
}

TEST(Groups, Titles) {
    Rows rows{{"Value", "Region", "Channel"}};
    // Even rows have value 0 and no categories; odd rows have value 100 and alternate between west
    // with web and north with app. Two groups thus split into one with category values and one
    // without.
    for (int i = 0; i < 40; ++i) {
        bool odd = i % 2;
        rows.push_back({odd ? "100" : "0", odd ? (i % 4 == 1 ? "west" : "north") : "", odd ? (i % 4 == 1 ? "web" : "app") : ""});
    }
    Grid grid = Grid::make(rows);
    Neighbors withCategories(grid, matching(grid, {{0, 1}, {1, 1}, {2, 1}}), true);
    Groups groups = withCategories.cluster(2, lorvane::Setup());
    ASSERT_EQ(groups.segments.size(), 2u);
    for (const auto& s : groups.segments) {
        auto region = std::string(grid.cell(s.representative, 1));
        auto channel = std::string(grid.cell(s.representative, 2));
        // A representative without category values is named by its position, not " · ".
        EXPECT_EQ(s.title, region.empty() ? "Group " + std::to_string(s.id + 1) : region + " \xC2\xB7 " + channel);
    }
    // Exactly one title may contain the separator, which shows that both outcomes of the
    // conditional above were exercised.
    int named = 0;
    for (const auto& s : groups.segments) named += s.title.find(" \xC2\xB7 ") != std::string::npos;
    EXPECT_EQ(named, 1);
    // Region and Channel are no longer matching columns, so even the group whose rows have them
    // gets a numbered title.
    Neighbors plain(grid, matching(grid, {{0, 1}}), true);
    Groups untitled = plain.cluster(2, lorvane::Setup());
    EXPECT_EQ(untitled.segments[0].title, "Group 1");
    EXPECT_EQ(untitled.segments[1].title, "Group 2");
}

TEST(Groups, OutcomeSummaries) {
    // Two bands of 4 rows; the outcome columns are not matching columns.
    Rows rows{{"Value", "Start", "End", "Amount", "Score"},
              {"0", "2024-01-01", "", "30", "3"},          {"0", "2024-01-01", "2024-01-10", "10", "1"},
              {"0", "2024-01-01", "", "30", "2"},          {"0", "2024-01-01", "2024-01-10", "30", "10"},
              {"100", "", "2024-01-10", "30", ""},          {"100", "", "", "30", ""},
              {"100", "", "2024-01-10", "30", ""},          {"100", "", "", "5", ""}};
    Grid grid = Grid::make(rows);
    Neighbors n(grid, matching(grid, {{0, 1}}), true);

    lorvane::Setup goal;
    goal.mode = Mode::goal;
    goal.start = 1;
    goal.end = 2;
    goal.target = 3;
    goal.terms = {{"+", 3, 0}};
    goal.threshold = 25;
    goal.horizon = 60;
    goal.cutoff = "2025-01-01";
    goal.positive = "No";  // the goal mode always shows "Yes"
    Groups byGoal = n.cluster(2, goal);
    ASSERT_EQ(byGoal.segments.size(), 2u);
    for (const auto& s : byGoal.segments) {
        bool low = grid.cell(s.representative, 0) == "0";
        // Of the four low rows only the last has an end date and an amount that reaches 25. Rows 0
        // and 2 have no end but count as not reached; if they were left out, the share would be
        // 50%. The high rows have no start date and so no outcome.
        EXPECT_EQ(s.outcome, low ? "Yes \xC2\xB7 25%" : "No outcomes");
    }

    lorvane::Setup value;
    value.mode = Mode::value;
    value.target = 4;
    Groups byValue = n.cluster(2, value);
    for (const auto& s : byValue.segments) {
        bool low = grid.cell(s.representative, 0) == "0";
        // The low scores are 1, 2, 3 and 10. The middle pair is 2 and 3, and the text shows 3, not
        // 2.5. The high rows have no scores.
        EXPECT_EQ(s.outcome, low ? "Median 3" : "No outcomes");
    }

    lorvane::Setup category;
    category.mode = Mode::category;
    category.target = 4;
    // The loop keeps the temporary Groups alive because segments is a data member; a function
    // returning a reference to it would not extend that lifetime under rules before C++23.
    for (const auto& s : n.cluster(2, category).segments) {
        bool low = grid.cell(s.representative, 0) == "0";
        // Four different classes: one of them at a quarter.
        if (low) EXPECT_TRUE(s.outcome.ends_with(" \xC2\xB7 25%")) << s.outcome;
        else EXPECT_EQ(s.outcome, "No outcomes");
    }
}
