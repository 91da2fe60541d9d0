/*
 * Runs predictor requests one after another on a single thread. submit wraps a request's work and
 * its completion into a job and queues it; loop pops jobs in order, and the job calls the
 * completion with a value or an exception. The future-returning methods are thin shells that pair
 * a promise with the completion forms. Since predictor_ and revision_ are touched by jobs on the
 * worker thread alone, mutex_ only has to guard queue_ and stopping_.
 */
#include "Engine/Worker.hpp"

#include <algorithm>
#include <span>

#include "Base/Failure.hpp"

namespace lorvane {

Worker::Worker(Learners learners) : learners_(std::move(learners)), thread_([this] { loop(); }) {}

Worker::~Worker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // With the thread joined and stopping_ set, submit no longer changes queue_, so this walk
    // needs no lock even if a completion sends another request.
    for (auto& job : queue_) job.abandon();
}

template <class Result, class Work>
void Worker::submit(Work work, Done<Result> done) {
    // Shared because run and abandon both hold the completion, though just one of them is called
    // for a job.
    auto finish = std::make_shared<Done<Result>>(std::move(done));
    Job job;
    // The token is read here, on the sender's thread, and installed when the job runs on the
    // worker.
    job.run = [finish, token = currentCancelToken(), work = std::move(work)]() mutable {
        CancelScope scope(token);
        Outcome<Result> outcome;
        try {
            if constexpr (std::is_void_v<Result>)
                work();
            else
                outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        (*finish)(std::move(outcome));
    };
    job.abandon = [finish] {
        Outcome<Result> outcome;
        outcome.error = std::make_exception_ptr(Cancelled());
        (*finish)(std::move(outcome));
    };
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            queue_.push_back(std::move(job));
            // A moved-from std::function has an unspecified state, so clearing it makes the test
            // of abandon below reliable.
            job = {};
        }
    }
    // Called with the lock released: the completion may submit again, and mutex_ is not recursive.
    if (job.abandon) job.abandon();
    else wake_.notify_one();
}

template <class Result>
std::pair<std::future<Result>, Done<Result>> Worker::promised() {
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    Done<Result> done = [promise](Outcome<Result> outcome) {
        if (outcome.error) {
            promise->set_exception(outcome.error);
        } else if constexpr (std::is_void_v<Result>) {
            promise->set_value();
        } else {
            promise->set_value(std::move(*outcome.value));
        }
    };
    return {std::move(future), std::move(done)};
}

void Worker::loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // Stopping wins over a filled queue; what is left there is abandoned by the
            // destructor.
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // Unlocked, so senders can queue during a long job and a batch's completion can submit the
        // next one.
        job.run();
    }
}

// The reference holds until the next reset or prepare job, so use it within the job that asked.
Predictor& Worker::current(const Uuid& revision) {
    // The token first, then the predictor: both refusals are the same to the caller.
    if (revision != revision_ || !predictor_) throw Cancelled();
    return *predictor_;
}

void Worker::reset(Done<void> done) {
    submit<void>([this] { predictor_.reset(); }, std::move(done));
}

void Worker::prepare(Grid grid, Setup setup, Uuid revision, bool quick, bool compact, Done<Report> done) {
    submit<Report>(
        [this, grid = std::move(grid), setup = std::move(setup), revision, quick, compact] {
            // A request whose sender gave up while it waited must not take the predictor
            // of a newer run that was stored meanwhile.
            checkCancel();
            // Released before training, so the old and the new predictor are not in memory
            // together.
            predictor_.reset();
            auto built = std::make_unique<Predictor>(grid, setup, quick, compact, learners_);
            // A cancellation noticed here discards the new predictor while revision_ is still the
            // old one.
            checkCancel();
            revision_ = revision;
            predictor_ = std::move(built);
            return predictor_->report();
        },
        std::move(done));
}

void Worker::chooseRule(bool rule, Uuid revision, Done<Report> done) {
    submit<Report>([this, rule, revision] { return current(revision).chooseRule(rule); }, std::move(done));
}

void Worker::score(std::vector<Row> rows, Uuid revision, Done<std::vector<Answer>> done) {
    submit<std::vector<Answer>>(
        [this, rows = std::move(rows), revision] { return current(revision).score(rows); }, std::move(done));
}

// State of one batched scoring, passed from job to job. Batches follow one another, so answers
// needs no lock.
struct Worker::Batches {
    std::shared_ptr<const std::vector<Row>> rows;
    std::size_t batch = 0;
    Uuid revision;
    std::vector<Answer> answers;
    Done<std::vector<Answer>> done;

    void finish(Outcome<std::vector<Answer>> outcome) {
        rows.reset();  // the caller may edit what it lent once it has the outcome
        Done<std::vector<Answer>> last = std::move(done);
        last(std::move(outcome));
    }
};

void Worker::score(std::shared_ptr<const std::vector<Row>> rows, std::size_t batch, Uuid revision,
                   Done<std::vector<Answer>> done) {
    if (!rows) rows = std::make_shared<const std::vector<Row>>();
    // A batch of 0 becomes 1; otherwise end would equal start and the same empty batch would be
    // queued forever.
    auto run = std::make_shared<Batches>(Batches{std::move(rows), std::max<std::size_t>(batch, 1), revision, {},
                                                 std::move(done)});
    run->answers.reserve(run->rows->size());
    scoreFrom(std::move(run), 0);
}

// Runs on the caller's thread for the first batch and on the worker's for the others, under the
// token of the first request, which every later batch takes over.
void Worker::scoreFrom(std::shared_ptr<Batches> run, std::size_t start) {
    submit<std::size_t>(
        [this, run, start] {
            const std::vector<Row>& rows = *run->rows;
            if (rows.empty()) return std::size_t{0};
            // With 250 rows and batches of 100, the starts are 0, 100 and 200 and the last end is
            // 250; id 7 of the third batch becomes 207.
            const std::size_t end = std::min(rows.size(), start + run->batch);
            std::vector<Answer> answers = current(run->revision).score(
                std::span<const Row>(rows.data() + start, end - start));
            for (Answer& answer : answers) {
                answer.id += static_cast<int>(start);
                run->answers.push_back(std::move(answer));
            }
            return end;
        },
        Done<std::size_t>([this, run](Outcome<std::size_t> scored) {
            Outcome<std::vector<Answer>> outcome;
            // The error is tested first because an abandoned job delivers no value to dereference.
            if (scored.error) {
                outcome.error = scored.error;
            } else if (*scored.value < run->rows->size()) {
                return scoreFrom(run, *scored.value);
            } else {
                outcome.value = std::move(run->answers);
            }
            run->finish(std::move(outcome));
        }));
}

std::future<void> Worker::reset() {
    auto [future, done] = promised<void>();
    reset(std::move(done));
    // future is a structured binding, which a return does not move implicitly, and std::future
    // cannot be copied.
    return std::move(future);
}

std::future<Report> Worker::prepare(Grid grid, Setup setup, Uuid revision, bool quick, bool compact) {
    auto [future, done] = promised<Report>();
    prepare(std::move(grid), std::move(setup), revision, quick, compact, std::move(done));
    return std::move(future);
}

std::future<Report> Worker::chooseRule(bool rule, Uuid revision) {
    auto [future, done] = promised<Report>();
    chooseRule(rule, revision, std::move(done));
    return std::move(future);
}

std::future<std::vector<Answer>> Worker::score(std::vector<Row> rows, Uuid revision) {
    auto [future, done] = promised<std::vector<Answer>>();
    score(std::move(rows), revision, std::move(done));
    return std::move(future);
}

}  // namespace lorvane
