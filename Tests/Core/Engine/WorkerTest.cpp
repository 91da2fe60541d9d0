#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "Base/Cancel.hpp"
#include "FailureText.hpp"
#include "StandIns.hpp"
#include "Engine/Worker.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

// A table of 300 rows whose label depends on x alone, settings that fit it, and its first two rows
// as something to score.
struct Fixture {
    Grid table = trainingTable(300, [](int, int x, const std::string&, Seeded&) { return x >= 5 ? "Yes" : "No"; });
    lorvane::Setup setup;
    std::vector<Row> rows;

    Fixture() {
        setup.target = outcomeColumn;
        setup.mode = Mode::category;
        setup.inputs = {xColumn, kindColumn};
        setup.positive = "Yes";
        rows = {table.row(0).strings(), table.row(1).strings()};
    }
};

// Replaces just the trees, so trainings are fast and report the engine name "Trees".
Learners standIns() {
    Learners learners;
    learners.trees = treesOf(Memorizer{"Trees", 0.8});
    return learners;
}

template <class T>
bool cancelled(std::future<T> future) {
    try {
        future.get();
    } catch (const Cancelled&) {
        return true;
    }
    return false;
}

// Memorizing trees whose next evaluation, once `holding` is set, waits for `release`.
struct Gated {
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    std::promise<void> started, release;
    std::shared_future<void> gate = release.get_future().share();
    std::shared_ptr<std::atomic<bool>> holding = std::make_shared<std::atomic<bool>>(false);

    Learners learners() {
        Learners made;
        made.trees = [this, trees = treesOf(Memorizer{"Trees", 0.8}, calls)](
                         const FeatureRows& r, const std::vector<double>& t, const std::vector<std::string>& c,
                         bool q) {
            Learner learner = trees(r, t, c, q);
            learner.evaluate = [this, inner = learner.evaluate](const FeatureRows& rows) {
                // `exchange` clears the flag as it reads it, so one evaluation is held per arming.
                // That matters for `started` too: setting a promise a second time would throw.
                if (holding->exchange(false)) {
                    started.set_value();
                    gate.wait();
                }
                return inner(rows);
            };
            return learner;
        };
        return made;
    }
};

}  // namespace

// Walks one worker through no predictor, a full one, a quick one and a reset. At each stage the
// token decides whether a request is answered.
TEST(Worker, RefusesWithoutAMatchingPredictor) {
    Fixture f;
    Worker worker(standIns());
    const Uuid r = Uuid::random();
    // Before any training, whatever the token.
    EXPECT_TRUE(cancelled(worker.score(f.rows, r)));
    EXPECT_TRUE(cancelled(worker.chooseRule(true, r)));

    // The fourth argument is the quick flag. This full training also yields a rule report, which
    // is why `chooseRule` can switch to the rule below.
    Report report = worker.prepare(f.table, f.setup, r, false, false).get();
    EXPECT_EQ(report.engine, "Trees");
    auto answers = worker.score(f.rows, r).get();
    ASSERT_EQ(answers.size(), 2u);
    // The id is the row's position in the request.
    EXPECT_EQ(answers[1].id, 1);
    EXPECT_TRUE(worker.score({}, r).get().empty());
    EXPECT_TRUE(worker.chooseRule(true, r).get().usingRule);
    EXPECT_FALSE(worker.chooseRule(false, r).get().usingRule);

    // A newer run's predictor serves only the newer token.
    const Uuid s = Uuid::random();
    worker.prepare(f.table, f.setup, s, true, false).get();
    EXPECT_TRUE(cancelled(worker.score(f.rows, r)));
    EXPECT_EQ(worker.score(f.rows, s).get().size(), 2u);
    // The quick predictor has no rule report: the model's stays active.
    EXPECT_FALSE(worker.chooseRule(true, s).get().usingRule);

    // After a reset the token still matches but no predictor is held.
    worker.reset().get();
    EXPECT_TRUE(cancelled(worker.score(f.rows, s)));
}

// A training gives up the old predictor even if it fails, so scores from the previous run can't
// appear under settings that no longer match them.
TEST(Worker, FailedTrainingLeavesNoPredictor) {
    Fixture f;
    Worker worker(standIns());
    const Uuid r = Uuid::random();
    worker.prepare(f.table, f.setup, r, true, false).get();

    auto broken = f.setup;
    broken.inputs.clear();
    const Uuid s = Uuid::random();
    EXPECT_EQ(failureText([&] { worker.prepare(f.table, broken, s, true, false).get(); }), "Select inputs to begin.");
    // Neither the old predictor nor the new token survives.
    EXPECT_TRUE(cancelled(worker.score(f.rows, r)));
    EXPECT_TRUE(cancelled(worker.score(f.rows, s)));
}

TEST(Worker, CancelledTrainingStoresNothing) {
    Fixture f;
    auto token = std::make_shared<CancelToken>();
    Learners learners = standIns();
    // The quick run checks nothing after the trees, so only the worker's own check sees this.
    learners.trees = [trees = learners.trees, token](const FeatureRows& r, const std::vector<double>& t,
                                                     const std::vector<std::string>& c, bool q) {
        Learner learner = trees(r, t, c, q);
        token->cancel();
        return learner;
    };
    Worker worker(learners);
    const Uuid r = Uuid::random();
    std::future<Report> report;
    {
        // The scope is left while the training may still be waiting or running. The request must
        // therefore have taken the token along when it was sent.
        CancelScope scope(token);  // the sender's token travels with the request
        report = worker.prepare(f.table, f.setup, r, true, false);
    }
    EXPECT_TRUE(cancelled(std::move(report)));
    EXPECT_TRUE(cancelled(worker.score(f.rows, r)));
}

TEST(Worker, RunsRequestsOneAtATimeInOrder) {
    Fixture f;
    std::atomic<int> running{0}, most{0};
    Learners learners = standIns();
    learners.trees = [trees = learners.trees, &running, &most](const FeatureRows& r, const std::vector<double>& t,
                                                                const std::vector<std::string>& c, bool q) {
        // Records the highest number of trainings seen inside the learner at once. The pause that
        // follows makes an overlap likely to show if the worker ever ran two.
        most = std::max(most.load(), ++running);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Learner learner = trees(r, t, c, q);
        --running;
        return learner;
    };
    Worker worker(learners);
    std::vector<Uuid> tokens;
    std::vector<std::future<Report>> trainings;
    std::vector<std::future<std::vector<Answer>>> scores;
    // Queues training and scoring in pairs, each with its own token. A scoring that ran after the
    // next training would find a foreign token and be cancelled.
    for (int i = 0; i < 4; ++i) {
        tokens.push_back(Uuid::random());
        trainings.push_back(worker.prepare(f.table, f.setup, tokens.back(), true, false));
        scores.push_back(worker.score(f.rows, tokens.back()));
    }
    for (auto& t : trainings) t.get();
    // Each score ran right after its own training, before the next one replaced it.
    for (auto& s : scores) EXPECT_EQ(s.get().size(), 2u);
    EXPECT_EQ(most.load(), 1);
}

TEST(Worker, QueuedRequestsAreCancelledWhenTheWorkerGoes) {
    Fixture f;
    std::promise<void> started;
    std::promise<void> release;
    auto gate = release.get_future().share();
    Learners learners = standIns();
    learners.trees = [trees = learners.trees, &started, gate](const FeatureRows& r, const std::vector<double>& t,
                                                              const std::vector<std::string>& c, bool q) {
        started.set_value();
        gate.wait();
        return trees(r, t, c, q);
    };
    std::future<Report> first;
    std::future<std::vector<Answer>> queued;
    const Uuid r = Uuid::random();
    // Declared outside the block, since it must still be joined after the worker is gone.
    std::thread opener;
    {
        Worker worker(learners);
        first = worker.prepare(f.table, f.setup, r, true, false);
        // Waits until the training has really begun. Otherwise the worker might go before either
        // request had started.
        started.get_future().wait();
        queued = worker.score(f.rows, r);
        // Leaving the block waits for the running training, which waits for the gate, so the gate
        // has to be opened from another thread. The short pause lets the worker's destruction
        // begin first, so that the scoring is still queued at that point.
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release.set_value();
        });
    }  // waits for the running training
    opener.join();
    // The running request finished; the queued one never ran.
    EXPECT_EQ(first.get().engine, "Trees");
    EXPECT_TRUE(cancelled(std::move(queued)));
}

// The callback receives an `Outcome`, which holds either a value or an error; `take` returns the
// value or throws the error.
TEST(Worker, CompletionFormDeliversValuesAndErrors) {
    Fixture f;
    Worker worker(standIns());
    const Uuid r = Uuid::random();
    std::promise<Outcome<Report>> trained;
    // The callback refers to a local promise, so the test waits for it before going on. The
    // promise also carries the result back to this thread.
    worker.prepare(f.table, f.setup, r, true, false, [&](Outcome<Report> o) { trained.set_value(std::move(o)); });
    EXPECT_EQ(trained.get_future().get().take().engine, "Trees");

    std::promise<Outcome<std::vector<Answer>>> scored;
    worker.score(f.rows, r, [&](Outcome<std::vector<Answer>> o) { scored.set_value(std::move(o)); });
    EXPECT_EQ(scored.get_future().get().take().size(), 2u);

    std::promise<Outcome<std::vector<Answer>>> refused;
    worker.score(f.rows, Uuid::random(), [&](Outcome<std::vector<Answer>> o) { refused.set_value(std::move(o)); });
    Outcome<std::vector<Answer>> stale = refused.get_future().get();
    // A refused request still calls back, with no value and with the cancellation as its error.
    EXPECT_FALSE(stale.value);
    EXPECT_THROW(stale.take(), Cancelled);

    std::promise<void> dropped;
    worker.reset([&](Outcome<void> o) {
        EXPECT_FALSE(o.error);
        dropped.set_value();
    });
    dropped.get_future().wait();
    EXPECT_TRUE(cancelled(worker.score(f.rows, r)));
}

// A training whose sender gave up while it waited in the queue must not drop the predictor
// that a newer training stored in the meantime.
TEST(Worker, TrainingCancelledBeforeItRunsKeepsTheCurrentPredictor) {
    Fixture f;
    std::promise<void> started;
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::atomic<int> trainings{0};
    Learners learners = standIns();
    learners.trees = [trees = learners.trees, &started, gate, &trainings](
                         const FeatureRows& r, const std::vector<double>& t, const std::vector<std::string>& c,
                         bool q) {
        // Only the first training stops at the gate. The counter also shows later whether a second
        // one reached the learner.
        if (trainings++ == 0) {
            started.set_value();
            gate.wait();
        }
        return trees(r, t, c, q);
    };
    Worker worker(learners);
    const Uuid newer = Uuid::random();
    auto stale = std::make_shared<CancelToken>();
    std::future<Report> first = worker.prepare(f.table, f.setup, newer, true, false);
    started.get_future().wait();
    std::future<Report> second;
    {
        // Sent while the first training is held at the gate, so this request is certain to be
        // waiting in the queue.
        CancelScope scope(stale);
        second = worker.prepare(f.table, f.setup, Uuid::random(), false, false);
    }
    // Cancelling before the gate opens matters: in the other order the second training could start
    // before it was cancelled.
    stale->cancel();
    release.set_value();
    EXPECT_EQ(first.get().engine, "Trees");
    EXPECT_TRUE(cancelled(std::move(second)));
    // The cancelled training never reached the learner, and the predictor stored by the first one
    // still answers to its token.
    EXPECT_EQ(trainings.load(), 1);
    EXPECT_EQ(worker.score(f.rows, newer).get().size(), 2u);
}

// A shared list scored batch by batch on the worker: the same answers as one request for all
// rows, and a request sent while the first batch runs goes between the first and second batch.
TEST(Worker, ScoresASharedListInBatchesWithOtherRequestsBetween) {
    Fixture f;
    Gated g;
    auto& calls = g.calls;
    Worker worker(g.learners());
    const Uuid r = Uuid::random();
    worker.prepare(f.table, f.setup, r, true, false).get();  // the quick model evaluates nothing
    auto all = std::make_shared<std::vector<Row>>();
    // 600 rows from a table of 300, so the list runs through the table twice. In batches of 256 it
    // splits into 256 + 256 + 88.
    for (std::size_t i = 0; i < 600; ++i) all->push_back(f.table.row(i % f.table.rowCount()).strings());
    const std::vector<Answer> expected = worker.score(*all, r).get();
    // Drops the calls made for the reference answers. The worker is idle here, so nothing is
    // writing to the list.
    calls->batches.clear();

    // Armed after the reference run, so the evaluation that stops is the first one of the batched
    // request.
    g.holding->store(true);
    std::promise<Outcome<std::vector<Answer>>> batched;
    worker.score(all, 256, r, [&](Outcome<std::vector<Answer>> o) { batched.set_value(std::move(o)); });
    g.started.get_future().wait();
    // Sent while the first 128 rows are held. The list below shows it as the call of 2 rows, after
    // both calls of the first batch and before the second batch.
    std::future<std::vector<Answer>> between = worker.score(f.rows, r);
    g.release.set_value();
    EXPECT_EQ(between.get().size(), 2u);
    EXPECT_EQ(batched.get_future().get().take(), expected);
    // 256 rows are two learner calls of 128; the last batch holds 88 rows.
    EXPECT_EQ(calls->batches, (std::vector<std::size_t>{128, 128, 2, 128, 128, 88}));

    // No rows: no answers, even for a stale token.
    std::promise<Outcome<std::vector<Answer>>> none;
    worker.score(std::make_shared<std::vector<Row>>(), 256, Uuid::random(),
                 [&](Outcome<std::vector<Answer>> o) { none.set_value(std::move(o)); });
    EXPECT_TRUE(none.get_future().get().take().empty());
}

// A stale token stops the first batch; a cancellation while a batch runs stops the rest.
TEST(Worker, BatchedScoringStopsWhenStaleOrCancelled) {
    Fixture f;
    Gated g;
    auto& calls = g.calls;
    Worker worker(g.learners());
    const Uuid r = Uuid::random();
    worker.prepare(f.table, f.setup, r, true, false).get();
    auto all = std::make_shared<std::vector<Row>>();
    for (std::size_t i = 0; i < 300; ++i) all->push_back(f.table.row(i).strings());

    std::promise<Outcome<std::vector<Answer>>> stale;
    worker.score(all, 128, Uuid::random(), [&](Outcome<std::vector<Answer>> o) { stale.set_value(std::move(o)); });
    EXPECT_THROW(stale.get_future().get().take(), Cancelled);
    // The token is compared before any scoring, so the learner isn't called at all.
    EXPECT_TRUE(calls->batches.empty());

    auto token = std::make_shared<CancelToken>();
    g.holding->store(true);
    std::promise<Outcome<std::vector<Answer>>> stopped;
    {
        CancelScope scope(token);
        worker.score(all, 128, r, [&](Outcome<std::vector<Answer>> o) { stopped.set_value(std::move(o)); });
    }
    g.started.get_future().wait();
    // Cancelled while the first batch is held and before it is released, so the worker meets the
    // cancellation before it can begin the next batch.
    token->cancel();
    g.release.set_value();
    EXPECT_THROW(stopped.get_future().get().take(), Cancelled);
    // Batches of 128 take one learner call each. The batch under way completes, and the remaining
    // 172 of the 300 rows are never scored.
    EXPECT_EQ(calls->batches, (std::vector<std::size_t>{128}));  // the batch under way, no later one
}
