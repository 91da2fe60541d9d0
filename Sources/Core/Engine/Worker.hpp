#pragma once
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Base/Cancel.hpp"
#include "Base/Outcome.hpp"
#include "Data/Grid.hpp"
#include "Engine/Predictor.hpp"
#include "Project/Setup.hpp"
#include "Base/Uuid.hpp"

namespace lorvane {

// Holds the current predictor and runs every use of it, one request at a time, on its
// own thread in the order the requests arrive. Each request runs under the
// cancellation token of the thread that sent it (installed when it was sent). A
// request carrying another revision than the predictor's, or arriving while no
// predictor is held, fails with Cancelled.
class Worker {
public:
    explicit Worker(Learners learners);
    ~Worker();  // waits for the running request; requests still queued fail with Cancelled
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Drops the predictor; the revision stays.
    std::future<void> reset();
    // Drops the predictor, trains a new one and stores it with `revision`. A failed or
    // cancelled training leaves no predictor and the old revision. A request whose sender
    // was cancelled before it ran fails with Cancelled and keeps the current predictor.
    std::future<Report> prepare(Grid grid, Setup setup, Uuid revision, bool quick, bool compact);
    std::future<Report> chooseRule(bool rule, Uuid revision);
    std::future<std::vector<Answer>> score(std::vector<Row> rows, Uuid revision);

    // The same requests in completion form: `done` receives the outcome instead of a future.
    void reset(Done<void> done);
    void prepare(Grid grid, Setup setup, Uuid revision, bool quick, bool compact, Done<Report> done);
    void chooseRule(bool rule, Uuid revision, Done<Report> done);
    void score(std::vector<Row> rows, Uuid revision, Done<std::vector<Answer>> done);
    // Scores a shared, immutable list in its order, `batch` rows per request: each batch reads
    // its rows in place and queues the next behind the requests sent meanwhile, so those run
    // between batches. `done` gets every answer (ids are positions in `rows`) or the first
    // error. No rows: no answers, whatever predictor is held.
    void score(std::shared_ptr<const std::vector<Row>> rows, std::size_t batch, Uuid revision,
               Done<std::vector<Answer>> done);

private:
    struct Batches;
    void scoreFrom(std::shared_ptr<Batches> run, std::size_t start);

    struct Job {
        std::function<void()> run;
        std::function<void()> abandon;
    };

    template <class Result, class Work>
    void submit(Work work, Done<Result> done);
    template <class Result>
    static std::pair<std::future<Result>, Done<Result>> promised();
    // The predictor when `revision` is the current one, else Cancelled.
    Predictor& current(const Uuid& revision);
    void loop();

    Learners learners_;
    std::unique_ptr<Predictor> predictor_;
    Uuid revision_ = Uuid::random();  // matches no caller before the first training

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace lorvane
