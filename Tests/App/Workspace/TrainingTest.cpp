// Training runs: the debounce, the quick stage on large tables, the full report and its
// notices, errors, and superseded runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Failure.hpp"
#include "Harness.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

using Request = ScriptedWorker::Request;

// A table of `count` past rows (outcomes filled) followed by `open` rows without one.
Grid rows(int count, int open = 0) {
    std::vector<Row> all;
    // With rows(2, 1) the rows are 0 0 Blue No, 1 1 Red Yes and 2 2 Blue with an empty outcome.
    // The first cell is the row's index, so no two rows are alike.
    for (int i = 0; i < count + open; ++i)
        all.push_back({std::to_string(i), std::to_string(i % 10), i % 2 ? "Red" : "Blue",
                       i < count ? (i % 3 ? "Yes" : "No") : ""});
    return smallTable(all);
}

std::vector<Request> prepares(const ScriptedWorker& worker) {
    std::vector<Request> out;
    for (const Request& r : worker.log())
        if (r.kind == Request::prepare) out.push_back(r);
    return out;
}

// Both sides get the same metric and direction and one total, so the two numbers alone decide the
// winner: comparison(5, 3) goes to Model, and comparison(2, 3, false) does too because lower is
// better there.
Comparison comparison(double model, double rule, bool higher = true) {
    Comparison c;
    c.model = "Model";
    c.rule = "Top score";
    c.ml.higher = c.simple.higher = higher;
    c.ml.metric = c.simple.metric = "Hits";
    c.ml.totals = {{0, model}};
    c.simple.totals = {{0, rule}};
    return c;
}

// The worker is set to manual before activate() starts the first run. Its requests then wait until
// a test calls step() or runAll(), or turns automatic back on, which lets the test look at the run
// between stages.
struct Open : Harness {
    explicit Open(Grid table) {
        fakes.worker.automatic = false;
        ws->activate(table, projectFor(table));
    }
};

}  // namespace

TEST(Training, QuickStageOnlyAbove3000Rows) {
    struct Case {
        int rows;
        bool compact;
        std::vector<bool> quick;  // the prepares sent, in order
    };
    // 3000 rows still train in one stage; one row more adds the quick stage ahead of the full one.
    // A compact run skips the quick stage even at 3001.
    const Case cases[] = {
        {3000, false, {false}},
        {3001, false, {true, false}},
        {3001, true, {false}},
    };
    for (const Case& c : cases) {
        Open h(rows(c.rows));
        h.fakes.worker.automatic = true;
        // Called before any time has passed, this replaces the run that activation started while
        // it still waits out its debounce, so the log holds one compact prepare and nothing from
        // the first run.
        if (c.compact) h.ws->train(true);
        h.advance(2000);
        std::vector<bool> quick;
        for (const Request& r : prepares(h.fakes.worker)) {
            quick.push_back(r.quick);
            EXPECT_EQ(r.compact, c.compact);
        }
        EXPECT_EQ(quick, c.quick) << c.rows << (c.compact ? " compact" : "");
        EXPECT_EQ(h.ws->note(), c.compact ? "Using a smaller model because memory is low." : "");
        ASSERT_TRUE(h.ws->report());
        EXPECT_FALSE(h.ws->report()->preliminary);
    }
}

TEST(Training, StartClearsResultsAndTwoCallsWithin350MillisecondsTrainOnce) {
    Open h(rows(20, 3));
    h.fakes.worker.automatic = true;
    h.advance(2000);
    ASSERT_TRUE(h.ws->report() && h.ws->prediction());
    ASSERT_EQ(h.ws->ranked().size(), 3u);
    h.ws->setComparisons({h.ws->ranked()[0]});
    h.ws->setSelected(h.ws->ranked()[0]);
    h.ws->setExplanation("Explained.");
    const std::size_t before = prepares(h.fakes.worker).size();

    h.ws->train(false);
    EXPECT_FALSE(h.ws->report() || h.ws->prediction() || h.ws->selected());
    EXPECT_TRUE(h.ws->ranked().empty() && h.ws->watched().empty() && h.ws->comparisons().empty());
    EXPECT_EQ(h.ws->explanation(), "");
    EXPECT_EQ(h.ws->status(), "Preparing\xE2\x80\xA6");
    // The handle is copied because the next train() replaces the one in the workspace, and the
    // test needs the old one to see it cancelled.
    const Task first = h.ws->modelTask();
    h.advance(200);
    h.ws->train(false);
    EXPECT_TRUE(first.cancelled());
    // The wait restarts with the second call. After this step 549 ms have passed since the first
    // call, so a surviving first run would have sent its request by then; one more millisecond
    // completes the second call's 350.
    h.advance(349);
    EXPECT_EQ(prepares(h.fakes.worker).size(), before);
    h.advance(1);
    EXPECT_EQ(prepares(h.fakes.worker).size(), before + 1);
    EXPECT_EQ(prepares(h.fakes.worker).back().revision, h.ws->id());
    h.advance(1000);
    EXPECT_EQ(h.ws->status(), "");
    EXPECT_EQ(h.ws->note(), "");
    EXPECT_EQ(h.ws->ranked().size(), 3u);
}

TEST(Training, QuickStageScoresThePredictRowAndTheFirst200Candidates) {
    for (int open : {0, 500}) {
        Open h(rows(3001, open));
        h.advance(350);
        ASSERT_EQ(h.fakes.worker.pending(), 1u);
        EXPECT_TRUE(h.fakes.worker.next().quick);
        h.fakes.worker.step();
        h.settle();
        ASSERT_TRUE(h.ws->report());
        EXPECT_TRUE(h.ws->report()->preliminary);
        EXPECT_EQ(h.ws->status(), "Refining on this computer\xE2\x80\xA6");
        ASSERT_EQ(h.fakes.worker.pending(), 1u);
        const Request& scoring = h.fakes.worker.next();
        ASSERT_EQ(scoring.kind, Request::score);
        // The scenario goes first and candidates follow, so 500 open rows give 1 + 200 = 201 rows
        // and index 200 holds candidates[199]. Without open rows the scenario is scored alone.
        ASSERT_EQ(scoring.rows.size(), open ? 201u : 1u);
        EXPECT_EQ(scoring.rows[0], h.ws->project().scenario);
        if (open) {
            EXPECT_EQ(scoring.rows[200], h.ws->project().candidates[199]);
        }
        h.fakes.worker.step();
        h.settle();
        ASSERT_TRUE(h.ws->prediction());
        ASSERT_EQ(h.ws->ranked().size(), open ? 200u : 0u);
        // The scenario's answer goes to prediction() and is left out here, so ids count candidates
        // from 0, not positions in the request.
        for (std::size_t i = 0; i < h.ws->ranked().size(); ++i) EXPECT_EQ(h.ws->ranked()[i].id, static_cast<int>(i));
        // The full stage follows, then the final ranking replaces the quick answers.
        ASSERT_EQ(h.fakes.worker.pending(), 1u);
        EXPECT_FALSE(h.fakes.worker.next().quick);
        h.fakes.worker.automatic = true;
        h.advance(1000);
        EXPECT_FALSE(h.ws->report()->preliminary);
        EXPECT_EQ(h.ws->ranked().size(), static_cast<std::size_t>(open));
        EXPECT_EQ(h.ws->status(), "");
    }
}

TEST(Training, ErrorsOfTheRun) {
    // The quick training's failure is ignored; the full stage reports its own.
    {
        Open h(rows(3001, 10));
        h.fakes.worker.train = [](const Grid&, const lorvane::Setup&, bool, bool) -> ScriptedWorker::Model {
            throw Failure("Too few usable outcomes.");
        };
        h.fakes.worker.automatic = true;
        h.advance(2000);
        EXPECT_EQ(prepares(h.fakes.worker).size(), 2u);
        EXPECT_EQ(h.ws->note(), "Too few usable outcomes.");
        EXPECT_EQ(h.ws->status(), "");
        EXPECT_FALSE(h.ws->report());
    }
    // A full-stage failure after a successful quick stage clears the quick results.
    {
        Open h(rows(3001, 10));
        auto standard = h.fakes.worker.train;
        // The default trainer is captured by value, since this assignment overwrites the member it
        // came from.
        h.fakes.worker.train = [standard](const Grid& g, const lorvane::Setup& s, bool quick, bool compact) {
            if (!quick) throw Failure("Select inputs to begin.");
            return standard(g, s, quick, compact);
        };
        h.advance(350);
        h.fakes.worker.step();  // quick training
        h.settle();
        h.fakes.worker.step();  // quick scoring
        h.settle();
        ASSERT_TRUE(h.ws->report() && h.ws->prediction());
        ASSERT_EQ(h.ws->ranked().size(), 10u);
        h.fakes.worker.step();  // full training fails
        h.settle();
        EXPECT_FALSE(h.ws->report() || h.ws->prediction());
        EXPECT_TRUE(h.ws->ranked().empty());
        EXPECT_EQ(h.ws->status(), "");
        EXPECT_EQ(h.ws->note(), "Select inputs to begin.");
    }
    // Scoring the quick stage's rows fails: the run ends there.
    {
        Open h(rows(3001, 10));
        auto standard = h.fakes.worker.train;
        h.fakes.worker.train = [standard](const Grid& g, const lorvane::Setup& s, bool quick, bool compact) {
            auto model = standard(g, s, quick, compact);
            model.score = [](const std::vector<Row>&) -> std::vector<Answer> { throw Failure("Unreadable row."); };
            return model;
        };
        h.fakes.worker.automatic = true;
        h.advance(2000);
        // Unlike a failed quick training, a failed quick scoring stops the run: the full prepare
        // is not sent, and the quick report that was already published is cleared.
        EXPECT_EQ(prepares(h.fakes.worker).size(), 1u);
        EXPECT_EQ(h.ws->note(), "Unreadable row.");
        EXPECT_FALSE(h.ws->report());
    }
}

// A superseded run must not take the newer run's predictor. Run A is cancelled while its quick
// training runs; the worker then ends A's training with the cancellation, which the quick stage
// would swallow and go on to A's full training, queued behind B's quick stage: it would drop
// B's predictor, and B's scoring would fail with a cancellation shown as a note.
TEST(Training, ASupersededRunEndsSilentlyAndLeavesTheNewerModel) {
    Open h(rows(3001, 20));
    Workspace& ws = *h.ws;
    auto standard = h.fakes.worker.train;
    int trainings = 0;
    h.fakes.worker.train = [&, standard](const Grid& g, const lorvane::Setup& s, bool quick, bool compact) {
        // The counter picks out the first training, so B starts exactly once, from inside the
        // worker's step. Calling train() on later trainings too would keep replacing the run.
        if (trainings++ == 0) ws.train(false);  // B starts while A's quick training runs
        return standard(g, s, quick, compact);
    };
    h.advance(350);
    const Uuid a = h.fakes.worker.next().revision;
    h.fakes.worker.step();  // A's quick training, cancelled meanwhile
    h.settle();
    const Uuid b = ws.id();
    ASSERT_NE(a, b);
    EXPECT_FALSE(ws.report());
    // B is still inside its 350 ms wait, so an empty queue here speaks for A alone. Advancing the
    // clock before this check would mix in B's request.
    EXPECT_EQ(h.fakes.worker.pending(), 0u);  // A sent nothing more
    h.fakes.worker.automatic = true;
    h.advance(2000);
    for (const Request& r : prepares(h.fakes.worker))
        EXPECT_FALSE(r.revision == a && !r.quick) << "A's full training was sent";
    ASSERT_TRUE(ws.report());
    EXPECT_FALSE(ws.report()->preliminary);
    EXPECT_TRUE(ws.prediction());
    EXPECT_EQ(ws.ranked().size(), 20u);
    EXPECT_EQ(ws.note(), "");
    EXPECT_EQ(h.fakes.worker.revision(), b);
}

// The same when A is cancelled after its quick model came back: none of its later steps go
// to the worker, whichever stage it was in.
TEST(Training, ACancelledRunSendsNothingAfterAnyStage) {
    // The stage is the number of requests worked off before the cancel: 0 leaves the quick
    // training queued, 1 the quick scoring, 2 the full training.
    for (int stage = 0; stage < 3; ++stage) {
        Open h(rows(3001, 20));
        h.advance(350);
        const Uuid a = h.ws->id();
        for (int i = 0; i < stage; ++i) {
            h.fakes.worker.step();
            h.settle();
        }
        // Requests sent before the cancel may carry A's id. runAll() still finishes them, which
        // gives the run its chance to continue, and entries from this index on must not belong to
        // A.
        const std::size_t sent = h.fakes.worker.log().size();
        h.ws->cancel();
        h.fakes.worker.runAll();
        h.advance(1000);
        for (std::size_t i = sent; i < h.fakes.worker.log().size(); ++i)
            EXPECT_NE(h.fakes.worker.log()[i].revision, a) << "stage " << stage;
        EXPECT_EQ(h.ws->note(), "") << "stage " << stage;
        EXPECT_EQ(h.ws->status(), "") << "stage " << stage;
    }
}

TEST(Training, ComparisonNotices) {
    // before is the text in changes() when the run starts, changes the text expected afterwards,
    // and won the expected lastMethod.
    struct Case {
        const char* name;
        std::optional<std::string> last;
        Comparison comparison;
        bool ruleChanged;
        std::string before;
        std::string changes;
        std::string won;
    };
    const std::string rule = "Saved rule unavailable. Now using Full";
    // A changed winner puts "Comparison changed · Rule" and two spaces in front of the earlier
    // text, hence the trailing spaces when that text is empty. A lost rule replaces the earlier
    // text with its own notice, and both can combine. Without a last winner there is no notice,
    // though the winner is stored.
    const Case cases[] = {
        {"first comparison", std::nullopt, comparison(5, 3), false, "kept", "kept", "Model"},
        {"same winner", std::string("Model"), comparison(5, 3), false, "kept", "kept", "Model"},
        {"changed winner", std::string("Model"), comparison(3, 5), false, "kept",
         "Comparison changed \xC2\xB7 Rule  kept", "Rule"},
        {"tie", std::string("Rule"), comparison(4, 4), false, "", "Comparison changed \xC2\xB7 Tie  ", "Tie"},
        {"lower is better", std::nullopt, comparison(2, 3, false), false, "", "", "Model"},
        {"changed winner, rule gone", std::string("Model"), comparison(3, 5), true, "kept",
         "Comparison changed \xC2\xB7 Rule  " + rule, "Rule"},
        {"rule gone, same winner", std::string("Rule"), comparison(3, 5), true, "kept", rule, "Rule"},
    };
    for (const Case& c : cases) {
        Open h(rows(20));
        h.ws->editProject([&](Project& p) { p.lastMethod = c.last; });
        h.fakes.worker.train = [&](const Grid&, const lorvane::Setup&, bool quick, bool) {
            ScriptedWorker::Model model;
            // The report's name has to be "Full", because the expected notice for a lost rule ends
            // with it.
            model.report = ScriptedWorker::reportNamed("Full", quick);
            model.report.comparison = c.comparison;
            model.report.ruleChanged = c.ruleChanged;
            model.score = ScriptedWorker::firstCell;
            return model;
        };
        h.ws->setChanges(c.before);
        h.fakes.worker.automatic = true;
        h.advance(2000);
        EXPECT_EQ(h.ws->changes(), c.changes) << c.name;
        EXPECT_EQ(h.ws->project().lastMethod, c.won) << c.name;
    }
    // Without a comparison the last winner stays.
    Open h(rows(20));
    h.ws->editProject([](Project& p) { p.lastMethod = "Rule"; });
    h.fakes.worker.automatic = true;
    h.advance(2000);
    EXPECT_EQ(h.ws->project().lastMethod, "Rule");
}

TEST(Training, OnTheSimilarPageMatchesAreSearchedAtOnce) {
    Open h(rows(20));
    h.ws->setPage(Page::similar);
    // The pool is switched to manual and drained, so the next search stays queued. Otherwise
    // matching() could be back to false before the check.
    h.fakes.pool.automatic = false;
    h.fakes.pool.runAll();
    h.settle();
    const std::size_t searches = h.fakes.pool.priorities.size();
    h.ws->train(false);
    // The clock is not advanced after train(): the search is queued at once, outside the
    // training's 350 ms debounce.
    EXPECT_EQ(h.fakes.pool.priorities.size(), searches + 1);
    EXPECT_TRUE(h.ws->matching());
    EXPECT_TRUE(h.ws->matches().empty());
}
