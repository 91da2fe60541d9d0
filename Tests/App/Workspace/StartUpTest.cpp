// Start-up, closing and deleting, and the reaction to memory pressure.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

#include "Database.hpp"
#include "Harness.hpp"
#include "Permissions.hpp"
#include "TempFolder.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

// Takes a workspace through its life: start-up on a library file, closing, deleting and low
// memory. Most tests seed the library by saving pasted projects through the workspace's own
// Library and then call restart(), which stands for quitting and starting again on the same file.
// Damage is made by running SQL on that file or by changing the folder's permissions. Held workers
// and writers create the moments in which a late result or a late write could bring back what was
// just closed or deleted.
Grid table() { return smallTable({{"1", "5", "Red", "Yes"}, {"2", "7", "Blue", "No"}, {"3", "2", "Red", ""}}); }

// A project that reopens from its own pasted rows.
Project pastedProject(const std::string& name) {
    Grid grid = table();
    Project p = projectFor(grid, name);
    // The column names come first, as in a real paste, so the table's 3 rows give 4 pasted rows.
    std::vector<Row> pasted{grid.names()};
    for (const Row& row : grid.rows()) pasted.push_back(row);
    p.pasted = pasted;
    return p;
}

}  // namespace

TEST(StartUp, TestProgramsSkipIt) {
    // Start-up is skipped for either reason alone: the constructor's flag, or a gtest option among
    // the program's arguments.
    for (bool flag : {true, false}) {
        Fakes fakes;
        // A saved project has to exist, or an empty recent list would not show that start-up was
        // skipped. The temporary Library is gone again before the workspace is made.
        Library(fakes.libraryFile).save(pastedProject("Saved"));
        if (!flag) fakes.arguments = {"program", "--gtest_filter=*"};
        Workspace ws(fakes.services(), flag);
        // Gives start-up work that may have been posted its chance to run before the checks.
        fakes.scheduler.runPosted();
        EXPECT_FALSE(fakes.memory.started());
        EXPECT_EQ(ws.pressure(), nullptr);
        EXPECT_FALSE(ws.library());
        EXPECT_TRUE(ws.recent().empty());
        EXPECT_TRUE(ws.grid().empty());
    }
}

TEST(StartUp, TheNewestSavedProjectReopens) {
    Harness h;
    EXPECT_TRUE(h.fakes.memory.started());
    EXPECT_EQ(h.ws->pressure(), &h.fakes.memory);
    EXPECT_TRUE(h.ws->library());
    EXPECT_TRUE(h.ws->recent().empty());  // an empty library: the welcome state
    EXPECT_TRUE(h.ws->grid().empty());

    // Written by the workspace's library: it is the file's one writer.
    h.ws->library()->save(pastedProject("Older"));
    // Saved last, so this is the one that start-up reopens.
    h.ws->library()->save(pastedProject("Newest"));
    h.restart();
    ASSERT_EQ(h.ws->recent().size(), 2u);
    EXPECT_EQ(h.ws->project().name, "Newest");
    EXPECT_EQ(h.ws->grid().rowCount(), 3u);
    h.advance(2000);
    EXPECT_TRUE(h.ws->report());
}

TEST(StartUp, AnUnreadableLibraryLeavesAUsableWorkspace) {
    Harness h;
    h.ws->library()->save(pastedProject("Fine"));
    // Adds a row whose data is not JSON. The n could begin null, but the o after it cannot go on,
    // hence byte 2 in the message.
    makeDatabase(h.fakes.libraryFile, "INSERT INTO projects VALUES('X', 9e9, 'not a project')");
    h.restart();
    EXPECT_EQ(h.ws->message(), "The project data is unreadable: it is not valid JSON (at byte 2).");
    EXPECT_TRUE(h.ws->library());
    // One unreadable row empties the whole list: "Fine" is not shown either, though its own row is
    // intact.
    EXPECT_TRUE(h.ws->recent().empty());
    EXPECT_TRUE(h.ws->grid().empty());
    h.ws->activate(table(), projectFor(table()));  // still works
    EXPECT_EQ(h.ws->recent().size(), 1u);
}

TEST(Closing, WritesTheProjectAndEmptiesTheState) {
    Harness h;
    h.ws->activate(table(), projectFor(table(), "Kept"));
    h.advance(2000);
    // Changes the name without asking for a save, so close() itself has to write it.
    h.ws->editProject([](Project& p) { p.name = "Kept and renamed"; });
    h.ws->setChanges("Something");
    // Its one column matches nothing in the open table, which opens the mapping panel and gives
    // close() pending state to clear.
    h.ws->mapCandidates(Grid::make({{"Other"}, {"x"}}));  // waits in the mapping sheet
    ASSERT_EQ(h.ws->panel(), Panel::map);
    // The training is already in the log. Closing must add exactly one request, the reset.
    const std::size_t requests = h.fakes.worker.log().size();
    h.ws->close(false);
    EXPECT_TRUE(h.ws->grid().empty());
    EXPECT_TRUE(h.ws->project().name.empty());
    EXPECT_FALSE(h.ws->report() || h.ws->prediction() || h.ws->selected());
    EXPECT_TRUE(h.ws->ranked().empty() && h.ws->watched().empty() && h.ws->matches().empty());
    EXPECT_EQ(h.ws->changes(), "");
    EXPECT_FALSE(h.ws->panel());
    EXPECT_TRUE(h.ws->pendingGrid().empty());
    EXPECT_TRUE(h.ws->mapping().empty());
    ASSERT_EQ(h.ws->recent().size(), 1u);
    EXPECT_EQ(h.ws->recent()[0]->name, "Kept and renamed");
    // Read without moving the time, so the write of close() cannot be left to the save delay.
    EXPECT_EQ(Library(h.fakes.libraryFile).projects()[0].name, "Kept and renamed");
    ASSERT_EQ(h.fakes.worker.log().size(), requests + 1);
    EXPECT_EQ(h.fakes.worker.log().back().kind, ScriptedWorker::Request::reset);
    // The reset is a request like the others and has to run before the worker lets go of its data.
    h.settle();
    EXPECT_FALSE(h.fakes.worker.holding());
}

// Two windows on one library: the one that quits last must not write back what it read at
// its start over the other's edits.
TEST(StartUp, ASecondWorkspaceOnTheLibraryNeverUndoesTheFirst) {
    Harness first;
    first.ws->library()->save(pastedProject("Shared"));
    first.restart();
    Harness second;
    // Points the second workspace at the first one's file and starts it again while the first has
    // the library open, so the second becomes the reader.
    second.fakes.libraryFile = first.fakes.libraryFile;
    second.restart();
    EXPECT_FALSE(first.ws->message());
    const std::string refusal =
        "This project library is open in another Lorvane window. Changes made here will not be saved.";
    EXPECT_EQ(second.ws->message(), refusal);
    ASSERT_EQ(second.ws->project().name, "Shared");  // it still reads every project

    // The first watches a row and quits; the second renames the project, deletes it, and quits.
    first.ws->editProject([](Project& p) { p.watch.push_back(p.candidates.empty() ? Row{"1"} : p.candidates[0]); });
    first.ws->save();
    // More than the 350 ms save delay, so the watched row is written before the first workspace
    // quits.
    first.advance(400);
    first.ws->persist();
    // Closes the writing workspace first. The second must not take over the writing now, since it
    // still holds the project as it was before the row was watched.
    first.ws.reset();
    second.ws->setMessage(std::nullopt);
    second.ws->editProject([](Project& p) { p.name = "Renamed in the second window"; });
    second.ws->save();
    second.advance(400);
    second.ws->persist();
    EXPECT_FALSE(second.ws->message());  // said once, at its start
    second.ws->close(true);
    EXPECT_EQ(second.ws->message(), refusal);  // the deletion is refused out loud
    second.ws.reset();

    first.restart();
    EXPECT_FALSE(first.ws->message());
    ASSERT_EQ(first.ws->recent().size(), 1u);
    // The old name and the one watched row together show that neither the rename, the deletion nor
    // the outdated copy reached the file.
    EXPECT_EQ(first.ws->project().name, "Shared");
    EXPECT_EQ(first.ws->project().watch.size(), 1u);
}

TEST(StartUp, AFolderThatTakesNoNewFilesOpensEveryProjectAndSaysOnceThatNothingIsSaved) {
    Harness h;
    h.ws->library()->save(pastedProject("Older"));
    h.ws->library()->save(pastedProject("Kept"));
    // Closes the library before its bytes are read, so the copy is of a file at rest.
    h.ws.reset();
    const std::string before = readFile(h.fakes.libraryFile);
    // Takes away the right to create files in the folder, while the library file keeps its own
    // permissions.
    ASSERT_EQ(::chmod(h.fakes.folder.path().c_str(), 0500), 0);
    {
        PermissionsBind bind;
        h.restart();
        EXPECT_EQ(h.ws->message(), "The project library is read-only. Changes will not be saved.");
        EXPECT_EQ(h.ws->recent().size(), 2u);
        EXPECT_EQ(h.ws->project().name, "Kept");
        h.ws->setMessage(std::nullopt);
        h.ws->editProject([](Project& p) { p.name = "Renamed"; });
        h.ws->save();
        h.advance(400);
        h.ws->persist();
        EXPECT_FALSE(h.ws->message());
        // Destroyed inside the block, so whatever it does on quitting also meets the read-only
        // folder before the bytes are compared.
        h.ws.reset();
    }
    ::chmod(h.fakes.folder.path().c_str(), 0700);
    EXPECT_EQ(readFile(h.fakes.libraryFile), before);
}

TEST(Closing, DeletingRemovesTheProjectButNotItsSource) {
    Harness h;
    auto source = h.fakes.folder / "deals.csv";
    writeFile(source, "ID,Score,Kind,Outcome\n1,5,Red,Yes\n2,7,Blue,\n");
    h.ws->load(source, false, std::nullopt, std::nullopt);
    h.advance(2000);
    // Written behind the workspace's back, so it is in the file but not in the recent list. That
    // is why the list ends empty while the file keeps one project.
    h.ws->library()->save(pastedProject("Other"));
    ASSERT_EQ(Library(h.fakes.libraryFile).projects().size(), 2u);
    h.fakes.writer.automatic = false;
    h.ws->save();
    h.advance(350);  // a write of the project waits in the writer
    // The waiting write must not outlive the deletion: if it ran afterwards, it would put the
    // project back.
    h.ws->close(true);
    EXPECT_TRUE(h.ws->grid().empty());
    EXPECT_TRUE(h.ws->recent().empty());
    auto left = Library(h.fakes.libraryFile).projects();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, "Other");
    EXPECT_TRUE(std::filesystem::exists(source));
}

TEST(Closing, AFailedDeleteKeepsTheProjectOpen) {
    Harness h;
    h.ws->activate(table(), projectFor(table()));
    h.advance(2000);
    // Without its table the library cannot carry out the deletion, so close(true) has to stop
    // before it empties the workspace.
    makeDatabase(h.fakes.libraryFile, "DROP TABLE projects");
    const Uuid open = h.ws->project().id;
    h.ws->close(true);
    EXPECT_EQ(h.ws->message(), "Project could not be saved. Check available disk space.");
    EXPECT_EQ(h.ws->project().id, open);
    EXPECT_FALSE(h.ws->grid().empty());
    EXPECT_EQ(h.ws->recent().size(), 1u);
    // The model work is cancelled even though the project stays open after the failure.
    EXPECT_TRUE(h.ws->modelTask().cancelled());
}

// A method switch, a what-if and an input-effects request asked just before closing come
// back with a revision that still matches: the empty workspace must not take them.
TEST(Closing, ResultsAskedForBeforeClosingAreDropped) {
    Harness h;
    // Returns a report with compared methods, so that selectMethod() has something to switch and
    // sends its request. The namespace on Setup is needed inside a test body.
    h.fakes.worker.train = [](const Grid&, const lorvane::Setup&, bool quick, bool) {
        return ScriptedWorker::compared(quick);
    };
    h.ws->activate(table(), projectFor(table()));
    h.advance(2000);
    ASSERT_TRUE(h.ws->prediction());
    h.fakes.worker.automatic = false;
    h.ws->selectMethod(true);
    h.ws->explore(1);
    h.ws->explainInputs();
    // One request for each of the three calls, all held until after the close.
    EXPECT_EQ(h.fakes.worker.pending(), 3u);
    const Uuid id = h.ws->id();
    h.ws->close(false);
    EXPECT_EQ(h.ws->id(), id);  // closing keeps the revision
    h.fakes.worker.runAll();
    h.settle();
    EXPECT_FALSE(h.ws->report());
    EXPECT_FALSE(h.ws->project().setup.decision);
    EXPECT_TRUE(h.ws->explore().empty());
    EXPECT_FALSE(h.ws->exploreIndex());
    EXPECT_TRUE(h.ws->influences().empty());
    // The late method switch must not reach the saved project either, not just the emptied one.
    EXPECT_FALSE(h.ws->recent()[0]->setup.decision);
}

TEST(MemoryPressure, RetrainsCompactOncePerRise) {
    Harness h;
    h.fakes.memory.fire(MemoryLevel::warning);  // no table: nothing
    h.settle();
    EXPECT_TRUE(h.fakes.worker.log().empty());

    h.ws->activate(table(), projectFor(table()));
    h.fakes.worker.automatic = false;
    // Brings the training request to the held worker, so the memory signal arrives while it is
    // running.
    h.advance(350);
    ASSERT_EQ(h.fakes.worker.pending(), 1u);  // training
    // Keeps the handle of this training, because the retraining puts a new one in its place.
    const Task running = h.ws->modelTask();
    h.fakes.memory.fire(MemoryLevel::critical);
    h.settle();
    EXPECT_TRUE(running.cancelled());
    EXPECT_EQ(h.ws->note(), "Using a smaller model because memory is low.");
    h.fakes.worker.automatic = true;
    h.advance(2000);
    const auto& log = h.fakes.worker.log();
    // Searches from the end, since the log also holds the cancelled training. The latest prepare
    // request has to be the compact one and a full training, not a quick one.
    auto last = std::find_if(log.rbegin(), log.rend(),
                             [](const ScriptedWorker::Request& r) { return r.kind == ScriptedWorker::Request::prepare; });
    ASSERT_NE(last, log.rend());
    EXPECT_TRUE(last->compact);
    EXPECT_FALSE(last->quick);
    EXPECT_TRUE(h.ws->report());
    // The note outlasts the training, so the user can still see why the model is smaller.
    EXPECT_EQ(h.ws->note(), "Using a smaller model because memory is low.");
}
