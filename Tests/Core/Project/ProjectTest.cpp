/*
 * Checks how a Project finds rows by their key column, fills in the outcomes of saved snapshots
 * from a newer table, and picks out completed actions and watched rows. Most tests build a Project
 * with keyed() and queue snapshots with pending(), whose outcome is still unset. The reconcile()
 * tests then pass a Grid, match its rows to the history by IDs that occur once, and check both the
 * returned count and the changed snapshots. Where the current day matters, it is pinned before the
 * call.
 */
#include <gtest/gtest.h>

#include "Base/Numbers.hpp"
#include "Project/Project.hpp"
#include "Base/Today.hpp"

using namespace lorvane;
// Inside a test body gtest's Test::Setup hides ours, hence the qualified name.

namespace {

// The first inner vector is the header row; data rows start with the second.
Grid table(std::vector<std::vector<std::string>> rows) { return Grid::make(rows); }

// Rows of ID, outcome.
Project keyed(int key = 0) {
    // The mode is set to category instead of staying automatic, so the values in a test table do
    // not decide how the outcome column is read.
    Project project;
    project.setup.key = key;
    project.setup.target = 1;
    project.setup.mode = Mode::category;
    return project;
}

Snapshot pending(const lorvane::Setup& setup, Row row) {
    // actual and action stay unset; an unset actual is what lets reconcile() fill the snapshot.
    Snapshot snapshot;
    snapshot.setup = setup;
    snapshot.row = std::move(row);
    return snapshot;
}

}  // namespace

TEST(Project, EmptyProjectDefaults) {
    Project a, b;
    EXPECT_NE(a.id, b.id);
    EXPECT_TRUE(a.name.empty());
    EXPECT_TRUE(a.headers.empty());
    EXPECT_EQ(a.setup, lorvane::Setup());
    EXPECT_EQ(a.page, Page::predict);
    EXPECT_EQ(a.filter, 0);
    EXPECT_TRUE(a.descending);
    EXPECT_FALSE(a.useUnknown);
    EXPECT_FALSE(a.recipe || a.originID || a.candidateSource || a.lastMethod || a.bookmark || a.table || a.example ||
                 a.pasted);
    EXPECT_TRUE(a.candidates.empty() && a.watch.empty() && a.history.empty() && a.scenario.empty());
}

TEST(Project, ForTableTakesNamesAndSuggestion) {
    Grid grid = table({{"ID", "Amount", "Returned"}, {"a1", "3", "Yes"}, {"a2", "5", "No"}});
    Project project = Project::forTable("Orders", grid);
    EXPECT_EQ(project.name, "Orders");
    EXPECT_EQ(project.headers, (std::vector<std::string>{"ID", "Amount", "Returned"}));
    EXPECT_EQ(project.setup, lorvane::Setup::suggested(grid));
    EXPECT_EQ(project.setup.target, 2);
}

TEST(Project, PageRawValues) {
    for (Page page : allPages) EXPECT_EQ(fromRaw<Page>(rawValue(page)), page);
    EXPECT_EQ(rawValue(Page::watch), "Watched");
    // The lookup takes the exact raw text only: neither a prefix of "Watched" nor the enumerator's
    // own spelling is accepted.
    EXPECT_FALSE(fromRaw<Page>("Watch"));
    EXPECT_FALSE(fromRaw<Page>("predict"));
}

TEST(Project, IdentifierReadsTheKeyCell) {
    Project project = keyed(1);
    EXPECT_EQ(project.identifier(Row{"x", "A-1"}), "A-1");
    // An empty key cell, a row too short to reach the key column and a negative key all give no
    // identifier.
    EXPECT_FALSE(project.identifier(Row{"x", ""}));
    EXPECT_FALSE(project.identifier(Row{"x"}));
    project.setup.key = -1;
    EXPECT_FALSE(project.identifier(Row{"x", "A-1"}));
}

TEST(Project, UniqueDropsRepeatedAndEmptyIds) {
    Project project = keyed();
    // Both "A" rows go, not just the second, and so does the empty ID. IDs are compared as they
    // stand, without trimming or case folding, so "a" and "C " are separate from "A" and "C". That
    // leaves B, C, "a" and "C ".
    std::vector<Row> rows = {{"A", "1"}, {"B", "2"}, {"A", "3"}, {"C", "4"}, {"", "5"}, {"a", "6"}, {"C "}};
    auto ids = project.unique(rows);
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids.at("B")[1], "2");
    EXPECT_EQ(ids.at("C")[1], "4");
    EXPECT_EQ(ids.count("a"), 1u);
    EXPECT_EQ(ids.count("C "), 1u);
    EXPECT_EQ(ids.count("A"), 0u);

    // The same IDs three times are still repeated.
    rows.push_back({"B", "7"});
    // An odd number of repeats matters: code that added and removed an ID in turn would bring B
    // back on its third row.
    rows.push_back({"B", "8"});
    EXPECT_EQ(project.unique(rows).count("B"), 0u);

    project.setup.key = -1;
    EXPECT_TRUE(project.unique(rows).empty());
    project.setup.key = 5;  // past every row
    EXPECT_TRUE(project.unique(rows).empty());
}

TEST(Project, UniqueOverGridRows) {
    Project project = keyed();
    Grid grid = table({{"ID", "Outcome"}, {"A", "x"}, {"B", "y"}, {"A", "z"}});
    // The header is not a data row, so "ID" never turns up as an identifier.
    auto ids = project.unique(grid);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids.at("B")[1], "y");
    EXPECT_TRUE(project.unique(Grid()).empty());
}

TEST(ProjectReconcile, FillsPendingSnapshotsByUniqueId) {
    Project project = keyed();
    lorvane::Setup setup = project.setup;
    // One snapshot for each situation: A can be filled, B has an empty outcome in the grid, C is
    // already settled, D occurs twice in the grid, and the last two have no usable ID. Only A
    // counts, hence the result 1.
    project.history = {pending(setup, {"A", ""}), pending(setup, {"B", ""}), pending(setup, {"C", ""}),
                       pending(setup, {"D", ""}), pending(setup, {"", ""}), pending(setup, {})};
    project.history[2].actual = "";  // present, even though empty
    Grid grid = table({{"ID", "Outcome"}, {"A", "Yes"}, {"B", ""}, {"C", "No"}, {"D", "No"}, {"D", "Yes"}});
    EXPECT_EQ(project.reconcile(grid), 1);
    EXPECT_EQ(project.history[0].actual, "Yes");
    EXPECT_FALSE(project.history[1].actual);  // no outcome yet
    EXPECT_EQ(project.history[2].actual, "");
    EXPECT_FALSE(project.history[3].actual);  // repeated ID
    EXPECT_FALSE(project.history[4].actual);
    EXPECT_FALSE(project.history[5].actual);
    // A second pass finds nothing to do, because A now has its outcome and the others are still
    // blocked.
    EXPECT_EQ(project.reconcile(grid), 0);
}

TEST(ProjectReconcile, AMarkedNumberOutcomeIsStillPending) {
    Project project = keyed();
    project.setup.mode = Mode::value;
    project.history = {pending(project.setup, {"A", ""}), pending(project.setup, {"B", ""})};
    // The two numbers make "NA" a missing marker, so A waits while B gets "12". C has no snapshot
    // and adds nothing to the count.
    Grid grid = table({{"ID", "Amount"}, {"A", "NA"}, {"B", "12"}, {"C", "3"}});
    EXPECT_EQ(project.reconcile(grid), 1);
    EXPECT_FALSE(project.history[0].actual);
    EXPECT_EQ(project.history[1].actual, "12");
}

TEST(ProjectReconcile, NeedsTheSameNonNegativeKey) {
    Project project = keyed();
    lorvane::Setup other = project.setup;
    other.key = 1;
    // Both cells hold "A", so the ID would match under either key column; only the comparison of
    // the two keys stops the fill.
    project.history = {pending(other, {"A", "A"})};
    Grid grid = table({{"ID", "Outcome"}, {"A", "A"}});
    EXPECT_EQ(project.reconcile(grid), 0);

    project.setup.key = -1;
    // Equal keys are not enough when they are negative, since there is no column to read an ID
    // from.
    other.key = -1;
    project.history = {pending(other, {"A", ""})};
    EXPECT_EQ(project.reconcile(grid), 0);
}

TEST(ProjectReconcile, CutoffFromTheProjectOrFromToday) {
    // A goal snapshot saved with cutoff 2024-01-01: outcome window ends 2024-03-01.
    Project project;
    project.setup.key = 0;
    project.setup.target = 1;
    project.setup.start = 2;
    project.setup.end = 3;
    project.setup.mode = Mode::goal;
    project.setup.horizon = 60;
    project.setup.useToday = false;
    lorvane::Setup saved = project.setup;
    saved.cutoff = "2024-01-01";
    Grid grid = table({{"ID", "Price", "Bought", "Sold"}, {"S-1", "100", "2024-01-01", "2024-01-20"}});

    struct Case {
        const char* projectCutoff;
        // Chooses which day closes the window: today when the saved setup follows the calendar,
        // otherwise the project's cutoff. Each case gives the unused day a value that would lead
        // to the opposite result.
        bool savedUsesToday;
        std::int64_t today;
        std::optional<std::string> actual;
    };
    const Case cases[] = {
        {"2024-03-01", false, 0, "Yes"},
        {"2024-02-29", false, 30000, std::nullopt},
        {"2024-02-29", true, 19783, "Yes"},         // today is 2024-03-01
        {"2024-03-01", true, 19782, std::nullopt},  // today is 2024-02-29
    };
    for (const auto& c : cases) {
        // The pin has to be in place before reconcile() asks for the current day.
        TodayPin pin(c.today);
        project.setup.cutoff = c.projectCutoff;
        saved.useToday = c.savedUsesToday;
        project.history = {pending(saved, {"S-1", "", "", ""})};
        EXPECT_EQ(project.reconcile(grid), c.actual ? 1 : 0) << c.projectCutoff;
        EXPECT_EQ(project.history[0].actual, c.actual) << c.projectCutoff;
        // Only the outcome changes; the saved setup keeps its own cutoff.
        EXPECT_EQ(project.history[0].setup.cutoff, "2024-01-01");
    }
}

TEST(Project, CompletedActionsIgnoreOnlyTheCutoff) {
    // same differs from the project's setup in its cutoff alone, which is ignored. A changed
    // threshold or a flipped useToday makes the snapshot belong to another setup.
    Project project = keyed();
    lorvane::Setup same = project.setup;
    same.cutoff = "1999-01-01";
    lorvane::Setup changed = project.setup;
    changed.threshold = 30;
    lorvane::Setup calendar = project.setup;
    calendar.useToday = !calendar.useToday;

    auto snap = [&](const lorvane::Setup& setup, std::optional<std::string> actual, std::optional<std::string> action) {
        Snapshot s = pending(setup, {"A", ""});
        s.actual = std::move(actual);
        s.action = std::move(action);
        return s;
    };
    // Only the first two qualify. An empty actual still counts as present; the rest fail through
    // "Passed", a missing action, a missing actual, a different setup (twice) and the lower-case
    // "acted".
    project.history = {snap(same, "Yes", "Acted"),      snap(same, "", "Acted"),        snap(same, "Yes", "Passed"),
                       snap(same, "Yes", std::nullopt), snap(same, std::nullopt, "Acted"), snap(changed, "Yes", "Acted"),
                       snap(calendar, "No", "Acted"),   snap(project.setup, "No", "acted")};
    auto done = project.completedActions();
    ASSERT_EQ(done.size(), 2u);
    // The results keep the order of the history.
    EXPECT_EQ(done[0].id, project.history[0].id);
    EXPECT_EQ(done[1].id, project.history[1].id);
}

TEST(Project, IsWatchedWhenAnEqualRowIsInTheWatchList) {
    Project project;
    project.watch = {{"a", "1"}, {"b", "2"}};
    // The whole row is compared, so a changed cell or a missing one is no match even when the
    // first cell agrees.
    EXPECT_TRUE(project.isWatched({"b", "2"}));
    EXPECT_FALSE(project.isWatched({"b", "3"}));
    EXPECT_FALSE(project.isWatched({"b"}));
}
