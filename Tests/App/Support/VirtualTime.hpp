#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Workspace/Services.hpp"

namespace lorvane::test {

// The main thread's queue and timers on virtual time: nothing runs until the test says so.
// Posting is thread-safe (the real worker in end-to-end tests posts from its thread).
class VirtualScheduler final : public Scheduler, public Clock {
public:
    // Virtual time starts at this many seconds since 1970 (2024-03-04, a Monday, 09:00 UTC).
    static constexpr double start = 1709542800.0;

    void post(std::function<void()> work) override;
    Timer after(std::chrono::milliseconds delay, std::function<void()> work) override;
    void cancel(Timer timer) override;
    double secondsSince1970() override { return start + static_cast<double>(now_) / 1000.0; }

    // Runs posted work, including work posted while it runs, until none is left; returns
    // how many ran.
    int runPosted();
    // Moves virtual time forward, firing each timer when its time comes (posted work
    // runs before and after each timer).
    void advance(std::chrono::milliseconds span);
    // Blocks until some thread posts work (for tests with real threads), then runs it.
    void waitForPost();

    std::int64_t now() const noexcept { return now_; }  // milliseconds since the start
    std::size_t timers() const noexcept { return timers_.size(); }
    std::size_t posted();
    // Called before each timer fires and after posted work ran: lets a harness settle other
    // fakes (the worker, the pool) at every moment.
    std::function<bool()> settle;
    // The longest time one piece of posted or timed work held the thread (benchmarks).
    double longestMilliseconds = 0;

private:
    void timed(std::function<void()>& work);
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> queue_;
    std::int64_t now_ = 0;
    Timer next_ = 1;
    // By due time, then by creation order.
    std::map<std::pair<std::int64_t, Timer>, std::function<void()>> timers_;
};

// Background jobs that run when the test says so, on the test's thread.
class ManualPool final : public BackgroundPool {
public:
    void start(std::function<void()> job, Priority priority) override;
    std::size_t pending() const noexcept { return jobs_.size(); }
    // Runs the job started `index`-th among those still pending (0 is the oldest).
    void run(std::size_t index = 0);
    // Runs jobs (also ones started meanwhile) until none is left; returns how many ran.
    int runAll();
    std::vector<Priority> priorities;  // of every job started, in order
    bool automatic = true;             // the harness runs jobs as soon as the main thread is idle

private:
    std::deque<std::function<void()>> jobs_;
};

// The library writer as a queue the test empties; `drain` runs what is queued.
class ManualQueue final : public SerialQueue {
public:
    void run(std::function<void()> job) override;
    void drain() override { runAll(); }
    std::size_t pending() const noexcept { return jobs_.size(); }
    void step();  // runs the oldest job
    int runAll();
    int finished = 0;       // jobs run so far
    bool automatic = true;  // run each job at once, inside the call

private:
    std::deque<std::function<void()>> jobs_;
};

// Background jobs on threads of their own, joined at the end (benchmarks with the real worker).
class JobThreads final : public BackgroundPool {
public:
    ~JobThreads() override;
    void start(std::function<void()> job, Priority priority) override;

private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

// Milliseconds of the steady clock since `start`.
double millisecondsSince(std::chrono::steady_clock::time_point start);

}  // namespace lorvane::test
