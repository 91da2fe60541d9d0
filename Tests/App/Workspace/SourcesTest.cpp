// Loading files, pasted tables, saved projects and samples, and activating them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Base/Numbers.hpp"
#include "Database.hpp"
#include "Harness.hpp"
#include "Project/Demo.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

// Follows a table from its source (a CSV file, a database, the clipboard, a saved project or a
// built-in sample) into the open project. load() and open() read in the background, so their
// results show after the pool and the posted work have run, which finish() or settle() does. They
// then pass through the same activation that the later tests call directly with a grid and a
// project. A candidate file instead goes through the column mapping and leaves the open project in
// place. Failures must end as a message with the earlier project still open.
constexpr const char* changedColumns =
    "Column names or order changed. Open this file as a new project to protect your mappings.";

// Record 3 is the one with an empty Outcome, so it is the single open row that a project made from
// this text gets as a candidate.
const char* csv = "ID,Score,Kind,Outcome\n1,5,Red,Yes\n2,7,Blue,No\n3,2,Red,\n4,1,Blue,No\n";

// Writes its sources into the folder that also holds the library file, so a listing of that folder
// shows both.
struct Files : Harness {
    std::filesystem::path write(const std::string& name, const std::string& text) {
        auto path = fakes.folder / name;
        writeFile(path, text);
        return path;
    }
    // Runs the started imports and what follows them.
    void finish() { advance(2000); }
};

// Directory iteration has no fixed order, so the names are sorted before they are compared.
// Storing a path as a string this way relies on paths being made of plain chars, as on POSIX
// systems.
std::vector<std::string> folderFiles(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(Loading, AFileBecomesANewProject) {
    Files h;
    auto file = h.write("Deals 2024.csv", csv);
    // Holds the import, so the status and the pending file can be read while the load is under
    // way.
    h.fakes.pool.automatic = false;
    h.ws->load(file, false, std::nullopt, std::nullopt);
    EXPECT_EQ(h.ws->status(), "Reading Deals 2024.csv\xE2\x80\xA6");
    EXPECT_EQ(h.ws->pendingURL(), file);
    EXPECT_EQ(h.fakes.pool.priorities.back(), Priority::userInitiated);
    h.fakes.pool.runAll();
    // Uses settle() and not finish(), whose 2000 ms could let the training end and clear the
    // status checked next.
    h.settle();
    EXPECT_EQ(h.ws->status(), "Preparing\xE2\x80\xA6");  // the training has started
    const Project& p = h.ws->project();
    EXPECT_EQ(p.name, "Deals 2024");
    EXPECT_EQ(p.headers, (std::vector<std::string>{"ID", "Score", "Kind", "Outcome"}));
    ASSERT_TRUE(p.bookmark);
    // A file project keeps a bookmark to its source and no table name; the name is for databases
    // with several tables.
    EXPECT_EQ(resolveBookmark(*p.bookmark), file);
    EXPECT_FALSE(p.table);
    EXPECT_EQ(p.setup.target, Setup::suggested(h.ws->grid()).target);
    EXPECT_TRUE(p.useUnknown);
    ASSERT_EQ(p.candidates.size(), 1u);
    EXPECT_EQ(p.candidates[0][0], "3");
    EXPECT_EQ(h.ws->recent().size(), 1u);
    // Nothing was written beside the source, and no log stays beside the library.
    EXPECT_EQ(folderFiles(h.fakes.folder.path()), (std::vector<std::string>{"Deals 2024.csv", "lorvane.sqlite"}));
}

TEST(Loading, OnlyTheNewestLoadIsApplied) {
    Files h;
    auto first = h.write("first.csv", csv);
    auto second = h.write("second.csv", csv);
    h.fakes.pool.automatic = false;
    h.ws->load(first, false, std::nullopt, std::nullopt);
    h.ws->load(second, false, std::nullopt, std::nullopt);
    EXPECT_EQ(h.ws->status(), "Reading second.csv\xE2\x80\xA6");
    // Positions count the jobs still waiting. Once the second load has run, the first is at
    // position 0, which is why the later call is run(0).
    h.fakes.pool.run(1);  // the second finishes first
    h.settle();
    EXPECT_EQ(h.ws->project().name, "second");
    // The older load finishes last. Its result must not replace the project, raise an alert or add
    // a recent entry.
    h.fakes.pool.run(0);
    h.settle();
    EXPECT_EQ(h.ws->project().name, "second");
    EXPECT_FALSE(h.ws->message());
    EXPECT_EQ(h.ws->recent().size(), 1u);
}

TEST(Loading, FailuresAreTheAlertAndKeepTheOpenProject) {
    Files h;
    auto good = h.write("good.csv", csv);
    h.ws->load(good, false, std::nullopt, std::nullopt);
    h.finish();
    // The id that each failing case below has to leave open.
    const Uuid open = h.ws->project().id;

    // One way to fail: run starts it, message is the alert expected once the work has finished.
    struct Case {
        const char* name;
        std::function<void()> run;
        std::string message;
    };
    auto missing = h.fakes.folder / "missing.csv";
    // Column names without a single data row, which is refused with the same message as a table
    // outside the limits.
    auto header = h.write("header.csv", "ID,Score\n");
    const Case cases[] = {
        {"missing file", [&] { h.ws->load(missing, false, std::nullopt, std::nullopt); }, "No such file or directory."},
        {"no data rows", [&] { h.ws->load(header, false, std::nullopt, std::nullopt); },
         tableLimitMessage},
        {"bookmark refused",
         [&] {
             // Stays on while the loop runs finish(), because the bookmark is made during the
             // import and not in load() itself. The loop turns it off again before the next case.
             h.fakes.bookmarks.failing = true;
             h.ws->load(good, false, std::nullopt, std::nullopt);
         },
         "Permission denied."},
        {"empty clipboard", [&] { h.ws->paste(false); }, "Copy a table including column names."},
        {"unresolvable bookmark",
         [&] {
             // A copy with its own id, so the id check can tell it from the open project. The
             // bookmark has to be made while the file exists; the file is removed afterwards.
             Project gone = h.ws->project();
             gone.id = Uuid::random();
             gone.bookmark = makeBookmark(h.write("gone.csv", csv));
             std::filesystem::remove(h.fakes.folder / "gone.csv");
             h.ws->open(gone);
         },
         "Open the original file again to renew access."},
    };
    for (const Case& c : cases) {
        // Clears the alert of the case before, so an old message cannot pass for the new one.
        h.ws->setMessage(std::nullopt);
        c.run();
        h.finish();
        h.fakes.bookmarks.failing = false;
        EXPECT_EQ(h.ws->message(), c.message) << c.name;
        EXPECT_EQ(h.ws->project().id, open) << c.name;
        EXPECT_EQ(h.ws->status(), "") << c.name;
    }
}

TEST(Loading, ADatabaseWithSeveralTablesAsksForOne) {
    Files h;
    auto db = h.fakes.folder / "shop.sqlite";
    // Two tables leave the choice open. The load then stops at the sheet with both names in
    // options() and activates nothing, so the grid is still empty.
    makeDatabase(db, "CREATE TABLE orders(ID TEXT, Score REAL, Kind TEXT, Outcome TEXT);"
                     "INSERT INTO orders VALUES('1', 5, 'Red', 'Yes'), ('2', 7, 'Blue', '');"
                     "CREATE TABLE customers(Name TEXT); INSERT INTO customers VALUES('Ann');");
    h.ws->load(db, false, std::nullopt, std::nullopt);
    h.finish();
    EXPECT_EQ(h.ws->panel(), Panel::sheet);
    EXPECT_EQ(h.ws->options().size(), 2u);
    EXPECT_EQ(h.ws->status(), "");
    EXPECT_TRUE(h.ws->grid().empty());
    // The sheet panel loads again with the chosen name.
    h.ws->load(*h.ws->pendingURL(), h.ws->adding(), std::string("orders"), std::nullopt);
    h.finish();
    EXPECT_EQ(h.ws->project().name, "shop");
    // The chosen table name is stored with the project, next to the file it came from.
    EXPECT_EQ(h.ws->project().table, "orders");
    EXPECT_EQ(h.ws->grid().rowCount(), 2u);
}

TEST(Loading, ACandidateFileGoesToTheMapping) {
    Files h;
    h.ws->load(h.write("base.csv", csv), false, std::nullopt, std::nullopt);
    h.finish();
    const Uuid open = h.ws->project().id;
    // The names differ from the base file in case alone. They are matched without asking, so the
    // row goes straight to the candidates, while the source keeps the spelling of the file.
    auto candidates = h.write("next.csv", "id,SCORE,kind,outcome\n9,3,Red,\n");
    h.ws->load(candidates, true, std::nullopt, std::nullopt);
    // Set as soon as the load starts, before the file has been read.
    EXPECT_TRUE(h.ws->adding());
    h.finish();
    EXPECT_EQ(h.ws->project().id, open);
    ASSERT_TRUE(h.ws->project().candidateSource);
    EXPECT_EQ(resolveBookmark(h.ws->project().candidateSource->bookmark), candidates);
    EXPECT_EQ(h.ws->project().candidateSource->headers, (std::vector<std::string>{"id", "SCORE", "kind", "outcome"}));
    EXPECT_EQ(h.ws->project().candidates, (std::vector<Row>{{"9", "3", "Red", ""}}));
    EXPECT_EQ(h.ws->page(), Page::rank);
}

TEST(Pasting, ATableBecomesAPastedProjectOrCandidates) {
    Files h;
    h.fakes.dialogs.clipboard = "ID\tScore\tKind\tOutcome\n1\t5\tRed\tYes\n2\t7\tBlue\t\n";
    h.ws->paste(false);
    // Read before finish(), so paste() has to activate the project within the call.
    EXPECT_EQ(h.ws->project().name, "Pasted table");
    ASSERT_TRUE(h.ws->project().pasted);
    // Pasted rows are stored with the column names first. The trailing tab of the last line gives
    // an empty Outcome cell, not a missing one.
    const std::vector<Row> pasted = {{"ID", "Score", "Kind", "Outcome"}, {"1", "5", "Red", "Yes"}, {"2", "7", "Blue", ""}};
    EXPECT_EQ(*h.ws->project().pasted, pasted);
    EXPECT_FALSE(h.ws->project().bookmark);
    h.finish();

    // A single line without tabs is refused. The pasted rows of the open project must stay as they
    // were.
    h.fakes.dialogs.clipboard = "not a table";
    h.ws->setMessage(std::nullopt);
    h.ws->paste(true);
    EXPECT_TRUE(h.ws->message());
    EXPECT_EQ(*h.ws->project().pasted, pasted);
}

TEST(Opening, SavedProjectsRebuildTheirTable) {
    Files h;
    auto file = h.write("deals.csv", csv);
    h.ws->load(file, false, std::nullopt, std::nullopt);
    h.finish();
    Project saved = h.ws->project();
    // Empties the workspace, so the table checked below has to come from reading the source again.
    h.ws->close(false);
    ASSERT_TRUE(h.ws->grid().empty());
    h.ws->open(saved);
    h.finish();
    EXPECT_EQ(h.ws->project().id, saved.id);
    EXPECT_EQ(h.ws->grid().rowCount(), 4u);

    // Reordered columns in the file: the alert, and the open table stays.
    h.write("deals.csv", "Score,ID,Kind,Outcome\n5,1,Red,Yes\n");
    Project other = saved;
    // With its own id, the project checks below can tell whether the open project was replaced.
    // The row count helps as well: the rewritten file has 1 row, the open table 4.
    other.id = Uuid::random();
    h.ws->open(other);
    h.finish();
    EXPECT_EQ(h.ws->message(), changedColumns);
    EXPECT_EQ(h.ws->project().id, saved.id);
    EXPECT_EQ(h.ws->grid().rowCount(), 4u);
}

TEST(Opening, SamplesReopenFromRecentWithoutADuplicate) {
    Harness h;
    h.ws->demo("Sneakers");
    h.advance(3000);
    ASSERT_EQ(h.ws->project().example, "Sneakers");
    // Marks this sample project. Finding one entry after the second demo("Sneakers") proves that
    // the saved project came back and not a fresh sample.
    h.ws->editProject([](Project& p) { p.history.push_back(Snapshot()); });
    const Uuid sneakers = h.ws->project().id;
    h.ws->demo("Customers");
    h.advance(3000);
    ASSERT_EQ(h.ws->recent().size(), 2u);
    h.ws->demo("Sneakers");
    h.advance(3000);
    EXPECT_EQ(h.ws->project().id, sneakers);
    EXPECT_EQ(h.ws->project().history.size(), 1u);
    EXPECT_EQ(h.ws->recent().size(), 2u);
    EXPECT_EQ(h.ws->recent()[0]->id, sneakers);
}

TEST(Activating, InstallsTheProject) {
    Harness h;
    std::vector<Row> rows = {{"1", "5", "Red", "Yes"}, {"2", "7", "Blue", ""}, {"3", "2", "Red", ""}};
    Grid grid = smallTable(rows);
    Project project = projectFor(grid);
    // Makes activation replace the stored cutoff with the current day of the scheduler's clock.
    project.setup.useToday = true;
    project.setup.cutoff = "2001-01-01";
    // The first entry must turn column 1 into a category. The second points far beyond the four
    // columns and has to be ignored.
    project.setup.kinds = {{1, Kind::category}, {40, Kind::date}};  // the second column does not exist
    // One cell does not fit four columns, so the grid's defaults take its place.
    project.scenario = {"too short"};
    // Three saved predictions whose records now have outcomes, one still open.
    for (const char* id : {"1", "1", "2"}) {
        Snapshot s;
        s.row = {id, "5", "Red", ""};
        s.setup = project.setup;
        project.history.push_back(s);
    }
    project.history[1].actual.reset();
    // Search, sort column and exclusion are left over from before. Activation has to put them back
    // to their starting values.
    h.ws->setSearch("abc");
    h.ws->setSortBy("Estimate");
    h.ws->setExcluded(2);
    h.ws->activate(grid, project);
    EXPECT_EQ(h.ws->project().setup.cutoff, dayString(dayOf(h.fakes.scheduler.secondsSince1970())));
    EXPECT_EQ(h.ws->grid().columns[1].kind, Kind::category);
    EXPECT_EQ(h.ws->project().scenario, grid.defaults());
    EXPECT_EQ(h.ws->search(), "");
    EXPECT_EQ(h.ws->sortBy(), "Prediction");
    EXPECT_FALSE(h.ws->excluded());
    EXPECT_EQ(h.ws->changes(), "2 past predictions now have outcomes.");
    EXPECT_EQ(h.ws->project().candidates.size(), 2u);
}

TEST(Activating, OpenRowsFollowTheMode) {
    // set changes the setup of a fresh project; open is the number of rows that must then become
    // candidates.
    struct Case {
        const char* name;
        // Written with its namespace because a test body belongs to a class derived from
        // testing::Test, which has a member called Setup that would be found first.
        std::function<void(lorvane::Setup&)> set;
        std::size_t open;
    };
    // With the plain setup, rows 2 and 3 have an empty Outcome, giving 2. Without a target or a
    // start column no row can count as open, giving 0. With column 2 as both start and end, row 2
    // alone has an empty Kind, giving 1.
    const Case cases[] = {
        {"empty outcome", [](lorvane::Setup&) {}, 2},
        {"no outcome column", [](lorvane::Setup& s) { s.target = -1; }, 0},
        {"goal without a start column", [](lorvane::Setup& s) { s.mode = Mode::goal; s.start = -1; s.end = 1; }, 0},
        {"goal with both dates empty", [](lorvane::Setup& s) { s.mode = Mode::goal; s.start = 2; s.end = 2; }, 1},
    };
    for (const Case& c : cases) {
        Harness h;
        // A cell holding one space is not empty: the last row is not open.
        Grid grid = smallTable({{"1", "5", "Red", "Yes"}, {"2", "7", "", ""}, {"3", "2", "Red", ""}, {"4", "2", "Red", " "}});
        Project project = projectFor(grid);
        c.set(project.setup);
        h.ws->activate(grid, project);
        EXPECT_EQ(h.ws->project().candidates.size(), c.open) << c.name;
    }
}

TEST(Activating, AMappedCandidateTableIsKeptOnReopening) {
    Harness h;
    Grid grid = smallTable({{"1", "5", "Red", "Yes"}, {"2", "7", "Blue", ""}});
    Project project = projectFor(grid);
    // The grid has an open row, record 2, which would be the candidate if this were true. With
    // false, the stored record 9 has to survive activation.
    project.useUnknown = false;
    project.candidates = {{"9", "1", "Red", ""}};
    h.ws->activate(grid, project);
    EXPECT_FALSE(h.ws->project().useUnknown);
    EXPECT_EQ(h.ws->project().candidates, project.candidates);
}

TEST(Activating, ReopeningTheOpenProjectWritesOnceAndKeepsItsEdits) {
    Harness h;
    Grid grid = smallTable({{"1", "5", "Red", "Yes"}, {"2", "7", "Blue", ""}});
    h.ws->activate(grid, projectFor(grid));
    h.advance(2000);
    // A copy from before the edit below, so it has no watched row.
    const Project older = *h.ws->recent()[0];
    // An edit the debounced save has not written yet.
    h.ws->toggleWatch({"2", "7", "Blue", ""});
    // Held so that the writes can be counted: the waiting edit and the activation together must
    // make one.
    h.fakes.writer.automatic = false;
    // Activates the outdated copy under the id that is already open. The project in memory has to
    // win, or the watched row would be lost.
    h.ws->activate(grid, Project(older));
    EXPECT_EQ(h.fakes.writer.pending(), 1u);
    EXPECT_EQ(h.ws->project().watch.size(), 1u);
    h.fakes.writer.runAll();
    EXPECT_EQ(Library(h.fakes.libraryFile).projects()[0].watch.size(), 1u);
}

TEST(Activating, DropsAPendingCandidateMapping) {
    Files h;
    h.ws->load(h.write("base.csv", csv), false, std::nullopt, std::nullopt);
    h.finish();
    // Shares no column name with the base file, so the mapping cannot be settled without asking
    // and the panel opens.
    h.ws->load(h.write("other.csv", "Whatever,Else\n1,2\n"), true, std::nullopt, std::nullopt);
    h.finish();
    // These three checks make sure there is a pending mapping to drop; without them the later
    // checks could pass for nothing.
    ASSERT_EQ(h.ws->panel(), Panel::map);
    ASSERT_TRUE(h.ws->pendingSource());
    ASSERT_FALSE(h.ws->pendingGrid().empty());
    Grid grid = smallTable({{"1", "5", "Red", "Yes"}, {"2", "7", "Blue", ""}});
    h.ws->activate(grid, projectFor(grid, "Another"));
    EXPECT_FALSE(h.ws->panel());
    EXPECT_FALSE(h.ws->pendingSource());
    EXPECT_TRUE(h.ws->pendingGrid().empty());
    EXPECT_TRUE(h.ws->mapping().empty());
    h.ws->applyMapping();  // nothing to apply: nothing reaches the new project
    // The one candidate is the new table's own open row, record 2.
    EXPECT_EQ(h.ws->project().candidates.size(), 1u);
    EXPECT_FALSE(h.ws->project().candidateSource);
}

TEST(Cancelling, AnImportGoesOn) {
    Files h;
    // Keeps the import waiting, so cancel() comes while it is unfinished. Cancelling is for model
    // work and must leave the import's task running.
    h.fakes.pool.automatic = false;
    h.ws->load(h.write("deals.csv", csv), false, std::nullopt, std::nullopt);
    h.ws->cancel();
    EXPECT_FALSE(h.ws->sourceTask().cancelled());
    h.fakes.pool.runAll();
    h.settle();
    EXPECT_EQ(h.ws->project().name, "deals");
}
