#include "Engine/Worker.hpp"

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
    for (auto& job : queue_) job.abandon();
}

template <class Result, class Work>
std::future<Result> Worker::submit(Work work) {
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    Job job;
    job.run = [promise, token = currentCancelToken(), work = std::move(work)]() mutable {
        CancelScope scope(token);
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                promise->set_value();
            } else {
                promise->set_value(work());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    };
    job.abandon = [promise] { promise->set_exception(std::make_exception_ptr(Cancelled())); };
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            queue_.push_back(std::move(job));
            job = {};
        }
    }
    if (job.abandon) job.abandon();
    else wake_.notify_one();
    return future;
}

void Worker::loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job.run();
    }
}

Predictor& Worker::current(const Uuid& revision) {
    // The token first, then the predictor: both refusals are the same to the caller.
    if (revision != revision_ || !predictor_) throw Cancelled();
    return *predictor_;
}

std::future<void> Worker::reset() {
    return submit<void>([this] { predictor_.reset(); });
}

std::future<Report> Worker::prepare(Grid grid, Setup setup, Uuid revision, bool quick, bool compact) {
    return submit<Report>([this, grid = std::move(grid), setup = std::move(setup), revision, quick, compact] {
        predictor_.reset();
        auto built = std::make_unique<Predictor>(grid, setup, quick, compact, learners_);
        checkCancel();
        revision_ = revision;
        predictor_ = std::move(built);
        return predictor_->report();
    });
}

std::future<Report> Worker::chooseRule(bool rule, Uuid revision) {
    return submit<Report>([this, rule, revision] { return current(revision).chooseRule(rule); });
}

std::future<std::vector<Answer>> Worker::score(std::vector<Row> rows, Uuid revision) {
    return submit<std::vector<Answer>>([this, rows = std::move(rows), revision] { return current(revision).score(rows); });
}

}  // namespace lorvane
