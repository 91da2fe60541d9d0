// Scoring the Predict row and ranking the candidates and the watch list.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/Failure.hpp"
#include "Harness.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

using Request = ScriptedWorker::Request;

// Past rows alternate between No and Yes, starting with No for P0, and carry i % 10 as their score
// cell. The rows in openIDs have no outcome, which makes them the candidates.
Grid table(int past, const std::vector<std::string>& openIDs) {
    std::vector<Row> all;
    for (int i = 0; i < past; ++i)
        all.push_back({"P" + std::to_string(i), std::to_string(i % 10), "Red", i % 2 ? "Yes" : "No"});
    for (const std::string& id : openIDs) all.push_back({id, "1", "Blue", ""});
    return smallTable(all);
}

std::vector<std::string> ids(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("C" + std::to_string(i));
    return out;
}

// A workspace whose model scores each row by the value its ID has in `scores` (0 without one).
struct Scored : Harness {
    // Looked up when a request is scored, not when the model is trained, so a test can change it
    // after construction and the next scoring sees it.
    std::map<std::string, double> scores;

    explicit Scored(const Grid& grid) {
        // Must be in place before activate() below, which leads to the first training. The lambdas
        // hold this, so the object has to stay where it was built.
        fakes.worker.train = [this](const Grid&, const lorvane::Setup&, bool quick, bool) {
            ScriptedWorker::Model model;
            model.report = ScriptedWorker::reportNamed("Full", quick);
            model.score = [this](const std::vector<Row>& rows) {
                std::vector<Answer> answers = ScriptedWorker::firstCell(rows);
                for (Answer& a : answers) {
                    auto it = scores.find(a.row[0]);
                    a.value = it == scores.end() ? 0 : it->second;
                }
                return answers;
            };
            return model;
        };
        ws->activate(grid, projectFor(grid));
        advance(2000);
    }

    std::vector<std::size_t> batches() const {
        std::vector<std::size_t> out;
        // Leaves out requests of one row, which is how the Predict row is scored. A one-row batch
        // or watch list would be dropped as well, so the tests using this need larger or empty
        // ones.
        for (const Request& r : fakes.worker.log())
            if (r.kind == Request::score && r.rows.size() != 1) out.push_back(r.rows.size());
        return out;
    }
};

}  // namespace

TEST(Rescoring, WithoutAReportClearsAndSaves) {
    Harness h;
    Grid grid = table(10, {"C0"});
    // The training request stays unanswered, so the workspace has no report when rescore() is
    // called.
    h.fakes.worker.automatic = false;
    h.ws->activate(grid, projectFor(grid));
    const std::size_t sent = h.fakes.worker.log().size();
    const Task save = h.ws->saveTask();
    h.ws->rescore();
    EXPECT_FALSE(h.ws->prediction());
    EXPECT_TRUE(h.ws->influences().empty());
    EXPECT_NE(h.ws->saveTask(), save);
    EXPECT_FALSE(h.ws->scoreTask());
    // Longer than the 85 that rescore() waits before it sends, so a scheduled request would show
    // in the log by now.
    h.advance(100);
    EXPECT_EQ(h.fakes.worker.log().size(), sent);
}

TEST(Rescoring, ABurstOfEditsScoresOnce) {
    Scored h(table(10, {"C0"}));
    h.scores["P0"] = 0.75;
    const std::size_t sent = h.fakes.worker.log().size();
    h.ws->rescore();
    h.advance(50);
    h.ws->editProject([](Project& p) { p.scenario[0] = "P0"; });
    // Restarts the wait of 85. The first call's wait, had it survived, would have ended 35 after
    // this one; instead nothing is sent after 84, and one request goes out at 85 with the edited
    // scenario.
    h.ws->rescore();
    EXPECT_FALSE(h.ws->prediction());
    h.advance(84);
    EXPECT_EQ(h.fakes.worker.log().size(), sent);
    h.advance(1);
    ASSERT_EQ(h.fakes.worker.log().size(), sent + 1);
    EXPECT_EQ(h.fakes.worker.log().back().rows, (std::vector<Row>{h.ws->project().scenario}));
    ASSERT_TRUE(h.ws->prediction());
    EXPECT_EQ(h.ws->prediction()->value, 0.75);
}

// A model stored for another token makes every request of the workspace stale: refused,
// and never shown.
TEST(Scoring, StaleRequestsChangeNothing) {
    Scored h(table(10, {"C0", "C1"}));
    ASSERT_TRUE(h.ws->prediction());
    ASSERT_EQ(h.ws->ranked().size(), 2u);
    h.fakes.worker.prepare(h.ws->grid(), h.ws->project().setup, Uuid::random(), false, false, nullptr,
                           [](Outcome<Report>) {});
    h.settle();
    // A value that would show if a stale answer were accepted. The ranking keeps its old 0, the
    // prediction stays cleared by rescore(), and the refusal leaves no note.
    h.scores["C0"] = 0.9;
    h.ws->rescore();
    h.ws->rank();
    h.advance(1000);
    EXPECT_FALSE(h.ws->prediction());
    EXPECT_EQ(h.ws->ranked()[0].value, 0);
    EXPECT_EQ(h.ws->note(), "");
}

TEST(Rescoring, AScoringFailureIsTheNote) {
    Scored h(table(10, {"C0"}));
    h.scores.clear();
    h.fakes.worker.train = [](const Grid&, const lorvane::Setup&, bool, bool) {
        ScriptedWorker::Model model;
        model.report = ScriptedWorker::reportNamed("Full", false);
        model.score = [](const std::vector<Row>&) -> std::vector<Answer> { throw Failure("Unreadable row."); };
        return model;
    };
    // The new train function affects only models made from here on, so the workspace has to train
    // again before scoring can fail.
    h.ws->train(false);
    h.advance(2000);
    EXPECT_EQ(h.ws->note(), "Unreadable row.");
    EXPECT_FALSE(h.ws->prediction());
}

TEST(Ranking, BatchesOf256NumberedInCandidateOrder) {
    Scored h(table(10, ids(600)));
    // 600 candidates split into 256 + 256 + 88.
    EXPECT_EQ(h.batches(), (std::vector<std::size_t>{256, 256, 88, 0}));  // then the empty watch list
    ASSERT_EQ(h.ws->ranked().size(), 600u);
    for (int i = 0; i < 600; ++i) {
        // The numbering runs on across batches: the second starts at 256, not at 0.
        EXPECT_EQ(h.ws->ranked()[static_cast<std::size_t>(i)].id, i);
        EXPECT_EQ(h.ws->ranked()[static_cast<std::size_t>(i)].row[0], "C" + std::to_string(i));
    }
}

TEST(Ranking, ListsChangeInOneStepAndACancelledRankingChangesNothing) {
    Scored h(table(10, ids(600)));
    h.scores["C1"] = 0.9;
    h.fakes.worker.automatic = false;
    int& ranked = h.count(Property::ranked);
    int& project = h.count(Property::project);
    h.ws->rank();
    // Two of the three candidate batches get answered below, yet no listener is told and the old
    // values stay: partial results are held back until the ranking is complete.
    h.fakes.worker.step();
    h.settle();
    h.fakes.worker.step();
    h.settle();
    EXPECT_EQ(ranked, 0);
    EXPECT_EQ(h.ws->ranked()[1].value, 0);
    h.ws->cancel();
    // Runs what the cancelled ranking had left with the worker. Late answers must change neither
    // the list nor the project.
    h.fakes.worker.runAll();
    h.settle();
    EXPECT_EQ(ranked, 0);
    EXPECT_EQ(project, 0);
    // The next one finishes.
    h.ws->rank();
    h.fakes.worker.automatic = true;
    h.settle();
    // One notification for all 600 answers. C1 is still at index 1 despite the highest score,
    // because ranked() keeps candidate order.
    EXPECT_EQ(ranked, 1);
    EXPECT_EQ(h.ws->ranked()[1].value, 0.9);
}

TEST(Ranking, WithAPreliminaryReportOnlyCancels) {
    std::vector<Row> rows;
    // The last row is the one candidate; the 3000 others have an outcome, enough for a quick model
    // to report first.
    for (int i = 0; i < 3001; ++i) rows.push_back({std::to_string(i), "1", "Red", i < 3000 ? "Yes" : ""});
    Grid grid = smallTable(rows);
    Harness h;
    h.fakes.worker.automatic = false;
    h.ws->activate(grid, projectFor(grid));
    h.advance(350);
    h.fakes.worker.step();
    h.settle();
    ASSERT_TRUE(h.ws->report()->preliminary);
    const std::size_t sent = h.fakes.worker.log().size();
    const Task before = h.ws->rankTask();
    h.ws->rank();
    // The same task handle and an unchanged log show that no new ranking was started.
    EXPECT_EQ(h.ws->rankTask(), before);
    EXPECT_EQ(h.fakes.worker.log().size(), sent);
}

TEST(Ranking, NoCandidatesStillScoresTheWatchList) {
    Scored h(table(10, {}));
    h.ws->editProject([](Project& p) { p.previous = {{"X", 1.0}}; });
    h.ws->setChanges("Before");
    // Changing the watch list is enough to start a ranking; rank() is not called here.
    h.ws->toggleWatch({"P1", "1", "Red", "Yes"});
    h.settle();
    EXPECT_TRUE(h.ws->ranked().empty());
    ASSERT_EQ(h.ws->watched().size(), 1u);
    EXPECT_EQ(h.ws->watched()[0].row[0], "P1");
    // The remembered scores are rebuilt from the candidates, and there are none. The earlier map
    // moves to previousWatch(), and with nothing to compare, changes() keeps its text.
    EXPECT_TRUE(h.ws->project().previous.empty());
    EXPECT_EQ(h.ws->previousWatch(), (std::map<std::string, double>{{"X", 1.0}}));
    EXPECT_EQ(h.ws->changes(), "Before");
}

// The tally of one ranking against the scores of the last one.
TEST(Ranking, TalliesImprovedWatchedRecordsAndFilterCrossings) {
    struct Case {
        const char* name;
        std::map<std::string, double> before, after;
        std::vector<std::string> watched;
        std::string added;  // what `changes` gains
        std::map<std::string, double> remembered;
    };
    // With the filter at 0.5, going from 0.4 to 0.6 crosses it, while 0.1 to 0.2 is only an
    // improvement, counted because C1 is watched. Text is added when at least one count is above
    // zero, and then both are shown. An equal, lower or first score adds nothing.
    const Case cases[] = {
        {"crossed, not watched", {{"C0", 0.4}}, {{"C0", 0.6}}, {}, "   0 watched improved \xC2\xB7 1 crossed the filter",
         {{"C0", 0.6}, {"C1", 0}, {"C2", 0}}},
        {"crossed and watched", {{"C0", 0.4}}, {{"C0", 0.6}}, {"C0"},
         "   1 watched improved \xC2\xB7 1 crossed the filter", {{"C0", 0.6}, {"C1", 0}, {"C2", 0}}},
        {"watched improved below the filter", {{"C1", 0.1}}, {{"C1", 0.2}}, {"C1"},
         "   1 watched improved \xC2\xB7 0 crossed the filter", {{"C0", 0}, {"C1", 0.2}, {"C2", 0}}},
        {"equal score", {{"C0", 0.6}}, {{"C0", 0.6}}, {"C0"}, "", {{"C0", 0.6}, {"C1", 0}, {"C2", 0}}},
        {"no earlier score", {}, {{"C0", 0.9}}, {"C0"}, "", {{"C0", 0.9}, {"C1", 0}, {"C2", 0}}},
        {"fell", {{"C0", 0.9}}, {{"C0", 0.2}}, {"C0"}, "", {{"C0", 0.2}, {"C1", 0}, {"C2", 0}}},
    };
    for (const Case& c : cases) {
        Scored h(table(10, {"C0", "C1", "C2"}));
        h.ws->editProject([&](Project& p) {
            // Replaces the scores remembered by the ranking in the constructor, so that the next
            // one compares against the case's own values.
            p.previous = c.before;
            p.filter = 0.5;
            for (const std::string& id : c.watched) p.watch.push_back({id, "1", "Blue", ""});
        });
        h.scores = c.after;
        h.ws->setChanges("Start");
        h.ws->rank();
        h.settle();
        EXPECT_EQ(h.ws->changes(), "Start" + c.added) << c.name;
        EXPECT_EQ(h.ws->project().previous, c.remembered) << c.name;
        EXPECT_EQ(h.ws->previousWatch(), c.before) << c.name;
    }
}

TEST(Ranking, RemembersOnlyUniqueNonEmptyIDs) {
    // C1 stands for two records and the last has no ID, so neither can be matched to a score
    // later. All four are still ranked, but C0 alone is remembered; Gone drops out because it is
    // no longer a candidate.
    Scored h(table(10, {"C0", "C1", "C1", ""}));
    h.ws->editProject([](Project& p) { p.previous = {{"C1", 0.1}, {"Gone", 0.5}}; });
    h.scores = {{"C0", 0.3}, {"C1", 0.8}};
    h.ws->rank();
    h.settle();
    EXPECT_EQ(h.ws->project().previous, (std::map<std::string, double>{{"C0", 0.3}}));
    EXPECT_EQ(h.ws->ranked().size(), 4u);

    // Without a record ID column nothing is remembered or counted.
    h.ws->editProject([](Project& p) {
        p.setup.key = -1;
        p.previous = {{"C0", 0.1}};
    });
    h.ws->setChanges("");
    h.ws->rank();
    h.settle();
    EXPECT_TRUE(h.ws->project().previous.empty());
    EXPECT_EQ(h.ws->changes(), "");
}

TEST(Ranking, AScoringFailureIsTheNoteAndChangesNothingElse) {
    Scored h(table(10, ids(300)));
    const std::map<std::string, double> previous = h.ws->project().previous;
    // A copy, taken before train is replaced: calling the member from inside its replacement would
    // recurse without end.
    auto standard = h.fakes.worker.train;
    int calls = 0;
    h.fakes.worker.train = [&, standard](const Grid& g, const lorvane::Setup& s, bool q, bool c) {
        auto model = standard(g, s, q, c);
        auto inner = model.score;
        model.score = [&calls, inner](const std::vector<Row>& rows) {
            // Counting only requests of more than one row skips the Predict row. The 300
            // candidates make batches of 256 and 44, so the failure comes after the first batch
            // has succeeded.
            if (rows.size() > 1 && ++calls == 2) throw Failure("Unreadable row.");
            return inner(rows);
        };
        return model;
    };
    h.ws->train(false);
    h.advance(2000);
    EXPECT_EQ(h.ws->note(), "Unreadable row.");
    EXPECT_TRUE(h.ws->ranked().empty());  // cleared by the training; the ranking added nothing
    // The good scores of the first batch are not remembered either.
    EXPECT_EQ(h.ws->project().previous, previous);
}

// Through the real worker and predictor, the batches read the shared candidates in place and
// give what one request for all of them gives.
TEST(Ranking, WithTheRealWorkerMatchesOneScoringOfAllCandidates) {
    const char* const kinds[] = {"Red", "Green", "Blue"};
    std::vector<Row> rows;
    // The outcome depends on both columns, which gives the predictor something to learn: i = 7
    // gives 7 + 1 = 8 and Yes, i = 6 gives 6 + 0 = 6 and No.
    for (int i = 0; i < 400; ++i)
        rows.push_back({"P" + std::to_string(i), std::to_string(i % 10), kinds[i % 3], i % 10 + i % 3 > 6 ? "Yes" : "No"});
    for (int i = 0; i < 600; ++i) rows.push_back({"C" + std::to_string(i), std::to_string(i % 11), kinds[i % 3], ""});
    Grid grid = smallTable(rows);
    RealWork real;
    Workspace ws(real.services(), true);
    ws.activate(grid, projectFor(grid));
    real.scheduler.advance(std::chrono::milliseconds(350));
    // A full list is not enough, as it may come from the preliminary model, so the loop also waits
    // for the final report. A note ends it too; otherwise a failure would leave the test waiting
    // forever.
    while ((ws.ranked().size() != 600 || !ws.report() || ws.report()->preliminary) && ws.note().empty())
        real.scheduler.waitForPost();
    ASSERT_EQ(ws.note(), "");

    std::promise<Outcome<std::vector<Answer>>> whole;
    // Asks for all candidates in one request, under the workspace's own token so that the worker's
    // model accepts it. The callback refers to the local promise, which stays alive because get()
    // below blocks until the answer is set.
    real.worker.score(ws.project().candidates, ws.id(), nullptr,
                      [&](Outcome<std::vector<Answer>> o) { whole.set_value(std::move(o)); });
    EXPECT_EQ(ws.ranked(), whole.get_future().get().take());
    // Without this, a model giving every candidate the same score could pass the comparison above.
    std::set<double> values;
    for (const Answer& a : ws.ranked()) values.insert(a.value);
    EXPECT_GT(values.size(), 1u);  // the candidates are told apart
}
