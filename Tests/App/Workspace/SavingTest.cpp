// Saving, cancelling and recording predictions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Base/Failure.hpp"
#include "Harness.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

// Checks how edits get from the open project into the library file, and what cancelling and
// recording do on the way. The Open fixture starts from a trained table. The tests then move time
// with advance() and hold work back by turning off a fake's automatic flag, releasing it with
// step(), run() or runAll(). A save() waits out a delay before it writes, while persist() queues
// its write at once and moves the project to the front of the recent list. stored() reads the file
// through a second Library, so it shows what has been written and not what the workspace holds in
// memory.
Grid table() {
    return smallTable({{"1", "5", "Red", "Yes"}, {"2", "7", "Blue", "No"}, {"3", "2", "Red", ""},
                       {"4", "0.25", "Blue", ""}});
}

// A workspace with the small table open and its training finished.
struct Open : Harness {
    // The 2000 ms let the activation's own save and its training finish, so a test starts with a
    // quiet writer and a report. Counts of writes are therefore compared with a number read in the
    // test, not with zero.
    Open() {
        ws->activate(table(), projectFor(table()));
        advance(2000);
    }
    // Opens the file anew on each call, so an edit that is still waiting for its write does not
    // show.
    std::vector<Project> stored() { return Library(fakes.libraryFile).projects(); }
};

}  // namespace

// Each save() restarts the wait. The calls come at 0, 100 and 200 ms, so the write is due at 200 +
// 350 = 550 ms: nothing at 549, one write at 550.
TEST(Saving, ABurstOfSavesWritesOnce350MillisecondsAfterTheLast) {
    Open h;
    ASSERT_EQ(h.stored().size(), 1u);
    const int written = h.fakes.writer.finished;
    h.ws->editProject([](Project& p) { p.name = "Renamed"; });
    h.ws->save();
    h.advance(100);
    h.ws->save();
    h.advance(100);
    h.ws->save();
    h.advance(349);
    EXPECT_EQ(h.fakes.writer.finished, written);
    EXPECT_EQ(h.stored()[0].name, "Small");
    h.advance(1);
    EXPECT_EQ(h.fakes.writer.finished, written + 1);
    EXPECT_EQ(h.stored()[0].name, "Renamed");
    // A long wait afterwards shows that the two earlier calls left no timers of their own behind.
    h.advance(5000);
    EXPECT_EQ(h.fakes.writer.finished, written + 1);
}

TEST(Saving, NothingIsWrittenWithoutATable) {
    Harness h;
    // Saved directly through the library, past the writer queue, so it does not add to the
    // writer's count, which must still be 0 at the end.
    const Project other = projectFor(table(), "Other");
    h.ws->library()->save(other);
    h.restart();  // start-up lists it
    ASSERT_EQ(h.ws->recent().size(), 1u);
    // The reference goes on counting after this line, so 0 at the end also proves that persist()
    // without a table leaves the recent list alone.
    int& recent = h.count(Property::recent);
    h.ws->save();
    h.ws->persist();
    h.advance(1000);
    EXPECT_EQ(h.fakes.writer.finished, 0);
    EXPECT_EQ(recent, 0);
    EXPECT_FALSE(h.ws->saveTask());
}

// Activation already puts "Current" before "Older". Two more persists must replace the entry with
// the same id, so the list stays at 2 and does not grow to 4.
TEST(Saving, PersistMovesTheProjectToTheFrontWithoutDuplicates) {
    Harness h;
    h.ws->library()->save(projectFor(table(), "Older"));
    h.restart();
    Project project = projectFor(table(), "Current");
    h.ws->activate(table(), project);
    ASSERT_EQ(h.ws->recent().size(), 2u);
    EXPECT_EQ(h.ws->recent()[0]->name, "Current");
    h.ws->persist();
    h.ws->persist();
    ASSERT_EQ(h.ws->recent().size(), 2u);
    EXPECT_EQ(h.ws->recent()[0]->id, project.id);
    EXPECT_EQ(h.ws->recent()[1]->name, "Older");
}

// The writer thread encodes in the order of the calls; each write stores what the project
// held when it was asked for, whatever was edited while it waited.
TEST(Saving, WritesKeepTheirOrderAndTheirSnapshot) {
    Open h;
    // With the writer held, both persists queue up and can be finished one at a time while the
    // project goes on changing.
    h.fakes.writer.automatic = false;
    h.ws->editProject([](Project& p) { p.name = "One"; });
    h.ws->persist();
    h.ws->editProject([](Project& p) { p.name = "Two"; });
    h.ws->persist();
    h.ws->editProject([](Project& p) { p.name = "Three"; });  // not persisted
    EXPECT_EQ(h.fakes.writer.pending(), 2u);
    // Finishes just the first write. The file then says "One" although the project in memory is
    // already "Three".
    h.fakes.writer.step();
    EXPECT_EQ(h.stored()[0].name, "One");
    h.fakes.writer.runAll();
    EXPECT_EQ(h.stored()[0].name, "Two");
    EXPECT_EQ(h.ws->project().name, "Three");
}

TEST(Saving, AFailedWriteBecomesTheAlertAndKeepsTheOrder) {
    Open h;
    // The edit itself is accepted. The failure comes from the queued write, which is why settle()
    // runs before the message is read.
    h.ws->editProject([](Project& p) { p.filter = std::numeric_limits<double>::quiet_NaN(); });
    h.ws->persist();
    h.settle();
    EXPECT_EQ(h.ws->message(), "The project cannot be saved because \"filter\" is not a finite number.");
    EXPECT_EQ(h.ws->recent()[0]->id, h.ws->project().id);
}

TEST(Saving, WithoutALibraryPersistOnlyReordersRecent) {
    Harness h;
    // Start-up has to turn this exception into the alert and go on without a library.
    h.fakes.openLibrary = []() -> std::shared_ptr<Library> { throw Failure("Cannot open local project library."); };
    h.restart();
    EXPECT_EQ(h.ws->message(), "Cannot open local project library.");
    EXPECT_FALSE(h.ws->library());
    // Cleared so that the last check shows that activating and saving without a library raise no
    // second alert.
    h.ws->setMessage(std::nullopt);
    h.ws->activate(table(), projectFor(table()));
    h.advance(2000);
    EXPECT_EQ(h.ws->recent().size(), 1u);
    EXPECT_EQ(h.fakes.writer.finished, 0);
    EXPECT_FALSE(h.ws->message());
}

TEST(Cancelling, StopsModelScoreRankMatchAndClusterWorkButNotASave) {
    Open h;
    // Worker and pool are both held, so the search, the grouping and the training are unfinished
    // when cancel() comes.
    h.fakes.worker.automatic = false;
    h.fakes.pool.automatic = false;
    h.ws->train(false);
    h.ws->match();
    h.ws->cluster();
    h.ws->save();
    EXPECT_TRUE(h.ws->matching());
    EXPECT_TRUE(h.ws->grouping());
    EXPECT_EQ(h.ws->status(), "Preparing\xE2\x80\xA6");
    // Copies of the handles, taken before the cancel. They report the cancel too, so a copy shares
    // its state with the workspace's own handle.
    const Task model = h.ws->modelTask(), match = h.ws->matchTask(), cluster = h.ws->clusterTask();
    const int written = h.fakes.writer.finished;

    h.ws->cancel();
    EXPECT_TRUE(model.cancelled() && match.cancelled() && cluster.cancelled());
    EXPECT_FALSE(h.ws->saveTask().cancelled());
    EXPECT_EQ(h.ws->modelTask(), model);  // the handles stay
    EXPECT_FALSE(h.ws->matching());
    EXPECT_FALSE(h.ws->grouping());
    EXPECT_EQ(h.ws->status(), "");

    h.fakes.pool.runAll();  // the search and grouping finish: their results are dropped
    // Runs past the 350 ms save delay, so the save asked for before the cancel gets its write.
    h.advance(1000);
    h.fakes.worker.runAll();
    h.advance(1000);
    EXPECT_FALSE(h.ws->matching());
    EXPECT_FALSE(h.ws->grouping());
    EXPECT_FALSE(h.ws->report());
    EXPECT_EQ(h.ws->groups(), Groups());
    EXPECT_EQ(h.fakes.writer.finished, written + 1);  // the save went on
    // The training never reached the worker: its sleep ended with the cancel.
    for (const auto& request : h.fakes.worker.log())
        EXPECT_FALSE(request.kind == ScriptedWorker::Request::prepare && request.revision == h.ws->id());
}

TEST(Cancelling, ScoringAndRankingInFlightAreDropped) {
    Open h;
    ASSERT_TRUE(h.ws->report());
    h.fakes.worker.automatic = false;
    // Watches the open record 3. The ranking this starts is dropped below, so watched() stays
    // empty.
    h.ws->toggleWatch(table().row(2).strings());  // ranks again
    h.ws->rescore();
    // Long enough for both requests to reach the held worker, so the cancel meets work that is
    // already queued there and not just a timer.
    h.advance(85);
    ASSERT_EQ(h.fakes.worker.pending(), 2u);  // the first batch and the Predict row
    const std::size_t ranked = h.ws->ranked().size();
    h.ws->cancel();
    h.fakes.worker.runAll();
    h.advance(1000);
    EXPECT_FALSE(h.ws->prediction());
    EXPECT_EQ(h.ws->ranked().size(), ranked);
    EXPECT_TRUE(h.ws->watched().empty());
    EXPECT_EQ(h.fakes.worker.pending(), 0u);
}

TEST(Recording, StoresOneSnapshotPerAnswerAndSaves) {
    Open h;
    ASSERT_TRUE(h.ws->report());
    ASSERT_EQ(h.ws->ranked().size(), 2u);
    Answer first = h.ws->ranked()[0], second = h.ws->ranked()[1];
    // Given to the second answer alone, so the margin checks can tell the two snapshots apart:
    // 12.5 for the second, none for the first.
    second.calculated = 12.5;
    const int written = h.fakes.writer.finished;
    const std::size_t before = h.ws->project().history.size();
    // An older entry shows that new snapshots go in front of it. It also explains the count: this
    // one plus two recorded gives before + 3.
    h.ws->editProject([](Project& p) { p.history.push_back(Snapshot()); });
    // The write count was read before this edit and still holds after the wait, so editProject()
    // alone schedules no write.
    h.advance(1000);

    h.ws->record({first, second});
    const auto& history = h.ws->project().history;
    ASSERT_EQ(history.size(), before + 3);
    const Snapshot& a = history[0];
    const Snapshot& b = history[1];
    EXPECT_EQ(a.row, first.row);
    EXPECT_EQ(b.row, second.row);
    // One record() call stamps its snapshots with one time, taken from the scheduler's clock, but
    // gives each its own id.
    EXPECT_EQ(a.date, b.date);
    EXPECT_DOUBLE_EQ(a.date, instantOf(h.fakes.scheduler.secondsSince1970()));
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.result, first.display(*h.ws->report()));
    EXPECT_EQ(a.score, first.value);
    EXPECT_EQ(a.model, h.ws->report()->engine);
    EXPECT_EQ(a.setup, h.ws->project().setup);
    EXPECT_EQ(a.comparison, h.ws->report()->summary);
    EXPECT_FALSE(a.margin);
    EXPECT_EQ(b.margin, 12.5);
    EXPECT_FALSE(a.actual || a.action || a.actualCost);
    EXPECT_EQ(h.ws->changes(), "Saved 2 predictions in History.");
    h.advance(349);
    EXPECT_EQ(h.fakes.writer.finished, written);
    h.advance(1);
    EXPECT_EQ(h.fakes.writer.finished, written + 1);
    EXPECT_EQ(Library(h.fakes.libraryFile).projects()[0].history.size(), before + 3);

    h.ws->record({first});
    EXPECT_EQ(h.ws->changes(), "Saved prediction in History.");
    EXPECT_NE(h.ws->project().history[0].id, h.ws->project().history[2].id);  // the same answer twice
    // An empty list still sets the message but adds no entry: 1 older + 2 + 1 + 0 gives before +
    // 4.
    h.ws->record({});
    EXPECT_EQ(h.ws->changes(), "Saved 0 predictions in History.");
    EXPECT_EQ(h.ws->project().history.size(), before + 4);
    EXPECT_TRUE(h.ws->saveTask() && !h.ws->saveTask().cancelled());
}

TEST(Recording, NeedsTheFinalModel) {
    Harness h;
    Answer answer;
    answer.row = {"1", "5", "Red", ""};
    h.ws->record({answer});  // no report
    EXPECT_TRUE(h.ws->project().history.empty());
    EXPECT_EQ(h.ws->changes(), "");
    EXPECT_FALSE(h.ws->saveTask());

    // A large table shows the quick model's preliminary report first.
    std::vector<Row> rows;
    // Enough rows for activation to train a quick model first. The outcomes alternate between No
    // and Yes, so no row is left open.
    for (int i = 0; i < 3001; ++i) rows.push_back({std::to_string(i), std::to_string(i % 10), "Red", i % 2 ? "Yes" : "No"});
    Grid large = smallTable(rows);
    h.fakes.worker.automatic = false;
    h.ws->activate(large, projectFor(large));
    h.advance(350);
    // Releases one request, so the full training stays held and the report remains preliminary.
    h.fakes.worker.step();  // the quick training
    h.settle();
    ASSERT_TRUE(h.ws->report() && h.ws->report()->preliminary);
    // Compared with the handle from before the call, because activation may have left a save task
    // of its own.
    const Task save = h.ws->saveTask();
    h.ws->record({answer});
    EXPECT_TRUE(h.ws->project().history.empty());
    EXPECT_EQ(h.ws->changes(), "");
    EXPECT_EQ(h.ws->saveTask(), save);
}
