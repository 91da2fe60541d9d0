// The watch list, the Predict row, page changes, and the similar-record and group tasks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Harness.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

// Twelve records: 0 to 8 carry an outcome, No for even and Yes for odd, and 9 to 11 leave it
// blank. Record 4, for instance, is {"4", "5", "Blue", "No"}, since 4 * 3 % 7 is 5.
Grid table() {
    std::vector<Row> rows;
    const char* kinds[] = {"Red", "Blue", "Green"};
    for (int i = 0; i < 12; ++i)
        rows.push_back({std::to_string(i), std::to_string(i * 3 % 7), kinds[i % 3], i < 9 ? (i % 2 ? "Yes" : "No") : ""});
    return smallTable(rows);
}

// A workspace with table() open. Advancing the clock lets the work that activation starts finish,
// so a test can hold the pool afterwards without finding earlier jobs in it.
struct Open : Harness {
    Open() {
        ws->activate(table(), projectFor(table()));
        advance(2000);
    }
};

Row row(const char* id) { return {id, "1", "Red", ""}; }

}  // namespace

TEST(WatchList, StarringAddsAtTheEndAndRemovesTheFirstEqualRow) {
    Open h;
    Answer answer;
    answer.row = row("A");
    h.ws->setSelected(answer);
    h.ws->toggleWatch(row("A"));
    h.ws->toggleWatch(row("B"));
    EXPECT_TRUE(h.ws->selected());  // adding keeps the selection
    EXPECT_EQ(h.ws->project().watch, (std::vector<Row>{row("A"), row("B")}));
    h.ws->toggleWatch(row("A"));
    EXPECT_FALSE(h.ws->selected());  // removing clears it
    // A was removed just before, so starring it again puts it behind B instead of back in its old
    // place.
    h.ws->toggleWatch(row("A"));
    EXPECT_EQ(h.ws->project().watch, (std::vector<Row>{row("B"), row("A")}));
    // Two identical rows: only the first goes.
    h.ws->editProject([](Project& p) { p.watch = {row("A"), row("B"), row("A")}; });
    h.ws->toggleWatch(row("A"));
    EXPECT_EQ(h.ws->project().watch, (std::vector<Row>{row("B"), row("A")}));
    // A row differing in any cell is another record.
    h.ws->toggleWatch({"B", "1", "Red", "x"});
    EXPECT_EQ(h.ws->project().watch.size(), 3u);

    // Each scheduled save gets a new task, so comparing handles shows that the toggle asked for
    // another save.
    const Task save = h.ws->saveTask();
    // B is on the list, so this removes it and leaves two of the three rows. The row that also
    // starts with B but ends in x stays.
    h.ws->toggleWatch(row("B"));
    EXPECT_NE(h.ws->saveTask(), save);
    h.advance(1000);
    EXPECT_EQ(h.ws->watched().size(), 2u);  // ranked again with the list
    // A second Library reads the file from disk, which shows that the shorter list was written and
    // not merely held in memory.
    EXPECT_EQ(Library(h.fakes.libraryFile).projects()[0].watch.size(), 2u);
}

TEST(Pages, WritingThePageClearsSelectionAndSearchAndSaves) {
    Open h;
    // Rank comes twice so that the second pass writes the page already shown.
    for (Page page : {Page::rank, Page::rank, Page::history}) {
        Answer a;
        h.ws->setSelected(a);
        h.ws->setSearch("abc");
        // count() returns a reference to the live counter. It is zeroed after the selection and
        // search are set, so that what is counted comes from setPage() alone.
        int& project = h.count(Property::project);
        project = 0;
        const Task save = h.ws->saveTask();
        h.ws->setPage(page);
        EXPECT_EQ(project, 1);  // also when it is the page shown
        EXPECT_EQ(h.ws->page(), page);
        EXPECT_FALSE(h.ws->selected());
        EXPECT_EQ(h.ws->search(), "");
        EXPECT_NE(h.ws->saveTask(), save);
    }
    // The Similar page searches each time it is written.
    h.fakes.pool.automatic = false;
    // The pool is held, so submitted jobs are counted by their recorded priorities even though
    // none of them runs.
    const std::size_t searches = h.fakes.pool.priorities.size();
    h.ws->setPage(Page::similar);
    h.ws->setPage(Page::similar);
    EXPECT_EQ(h.fakes.pool.priorities.size(), searches + 2);
}

TEST(Pages, UseSetsThePredictRowBeforeThePageChanges) {
    Open h;
    // One explored answer is put in place so that the list being emptied by use() can be seen.
    h.ws->setExplore({Answer()});
    h.fakes.pool.automatic = false;
    const Row picked = h.ws->grid().row(4).strings();
    // The last argument is the record to leave out of the matches. Without it, record 4 would be
    // found as similar to itself.
    h.ws->use(picked, Page::similar, 4);
    EXPECT_EQ(h.ws->project().scenario, picked);
    EXPECT_EQ(h.ws->excluded(), 4);
    EXPECT_TRUE(h.ws->explore().empty());
    EXPECT_EQ(h.ws->page(), Page::similar);
    // The page change's search already has the new row; rescore() starts another, which wins.
    ASSERT_EQ(h.fakes.pool.pending(), 2u);
    h.fakes.pool.runAll();
    h.advance(1000);
    ASSERT_FALSE(h.ws->matches().empty());
    for (const Match& m : h.ws->matches()) EXPECT_NE(m.id, 4);
    ASSERT_TRUE(h.ws->prediction());
    EXPECT_EQ(h.ws->prediction()->row, picked);

    // The same row without an excluded record: the earlier exclusion is cleared and record 4
    // appears among the matches again.
    h.ws->use(picked, Page::similar, std::nullopt);
    h.fakes.pool.runAll();
    h.advance(1000);
    EXPECT_FALSE(h.ws->excluded());
    EXPECT_TRUE(std::any_of(h.ws->matches().begin(), h.ws->matches().end(), [](const Match& m) { return m.id == 4; }));
}

TEST(Similar, OnlyTheNewestSearchIsApplied) {
    Open h;
    h.fakes.pool.automatic = false;
    h.ws->use(h.ws->grid().row(0).strings(), Page::predict, 0);
    h.ws->match();
    h.ws->use(h.ws->grid().row(5).strings(), Page::predict, 5);
    h.ws->match();
    ASSERT_EQ(h.fakes.pool.pending(), 2u);
    // Index 1 is the later submission. Running it takes it out of the queue, and the older search
    // stays at index 0.
    h.fakes.pool.run(1);  // the newer search finishes first
    h.settle();
    EXPECT_FALSE(h.ws->matching());
    const std::vector<Match> newest = h.ws->matches();
    ASSERT_FALSE(newest.empty());
    h.fakes.pool.run(0);  // the older one's result is dropped
    h.settle();
    EXPECT_EQ(h.ws->matches(), newest);

    // Two calls: busy until the second's result arrives.
    h.ws->match();
    h.ws->match();
    // The first job leaves the queue when it has run, so the second moves to index 0. The first
    // result must not clear the busy flag, because the search that counts is still waiting.
    h.fakes.pool.run(0);
    h.settle();
    EXPECT_TRUE(h.ws->matching());
    h.fakes.pool.run(0);
    h.settle();
    EXPECT_FALSE(h.ws->matching());
}

TEST(Similar, ASearchThatCannotRunShowsNothingAndNoMessage) {
    Harness h;
    h.ws->match();  // no table
    h.settle();
    EXPECT_TRUE(h.ws->matches().empty());
    EXPECT_FALSE(h.ws->matching());
    EXPECT_FALSE(h.ws->message());

    Open o;
    // Every one of the four columns gets weight 0, which leaves the search nothing to compare
    // records by. The outcome is an empty list, not an alert.
    o.ws->editProject([](Project& p) { p.weights = {{1, 0}, {2, 0}, {0, 0}, {3, 0}}; });
    o.ws->match();
    o.settle();
    EXPECT_TRUE(o.ws->matches().empty());
    EXPECT_FALSE(o.ws->matching());
    EXPECT_FALSE(o.ws->message());
}

TEST(Groups, FailuresAreTheAlertAndKeepTheGroups) {
    Open h;
    h.ws->editProject([](Project& p) { p.groups = 2; });
    h.ws->cluster();
    // The flag goes up in the call itself, before any result has been delivered.
    EXPECT_TRUE(h.ws->grouping());
    h.settle();
    EXPECT_FALSE(h.ws->grouping());
    ASSERT_FALSE(h.ws->groups().segments.empty());
    const Groups found = h.ws->groups();

    std::vector<Row> few;
    for (int i = 0; i < 5; ++i) few.push_back({std::to_string(i), std::to_string(i), "Red", "Yes"});
    Grid small = smallTable(few);
    // Grouping reads the table it was given: five records.
    Harness s;
    s.ws->activate(small, projectFor(small));
    s.advance(2000);
    // Groups from the other workspace are planted here, so that a failed grouping which cleared or
    // replaced them would show. Five records are one short of the six that are needed.
    s.ws->setGroups(found);
    s.ws->cluster();
    s.settle();
    EXPECT_FALSE(s.ws->grouping());
    EXPECT_EQ(s.ws->groups(), found);
    EXPECT_EQ(s.ws->message(), "At least six records are needed for groups.");
}

TEST(Groups, CancelClearsTheFlagAndDropsTheResult) {
    Open h;
    h.fakes.pool.automatic = false;
    h.ws->cluster();
    // The job is still queued at this point. cancel() lowers the flag at once, and running the job
    // afterwards must neither set groups nor raise an alert.
    h.ws->cancel();
    EXPECT_FALSE(h.ws->grouping());
    h.fakes.pool.runAll();
    h.settle();
    EXPECT_EQ(h.ws->groups(), Groups());
    EXPECT_FALSE(h.ws->grouping());
    EXPECT_FALSE(h.ws->message());
}
