/*
 * Lets tests decide when the main thread's queue, background jobs and serial writes run. Posted
 * work waits in a locked queue, while timers sit in a map ordered by due time and fire from
 * advance() on the calling thread. Posted work is drained after each timer, so its effects appear
 * at the virtual moment that caused them. The manual pool and queue take no lock, so they need a
 * single thread.
 */
#include "VirtualTime.hpp"

#include <algorithm>

namespace lorvane::test {

void VirtualScheduler::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    arrived_.notify_all();
}

Scheduler::Timer VirtualScheduler::after(std::chrono::milliseconds delay, std::function<void()> work) {
    Timer id = next_++;
    // The id breaks ties, so two timers due at 150 fire in the order they were created. Timers
    // take no lock, unlike post(), so they belong to the thread that advances time.
    timers_.emplace(std::make_pair(now_ + delay.count(), id), std::move(work));
    return id;
}

void VirtualScheduler::cancel(Timer timer) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->first.second == timer) {
            timers_.erase(it);
            return;
        }
}

std::size_t VirtualScheduler::posted() {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void VirtualScheduler::timed(std::function<void()>& work) {
    auto begin = std::chrono::steady_clock::now();
    work();
    double spent = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    longestMilliseconds = std::max(longestMilliseconds, spent);
}

int VirtualScheduler::runPosted() {
    int ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                if (!settle) break;
            } else {
                work = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        // Runs outside the lock, since the work may itself call post(), which would deadlock on
        // the non-recursive mutex.
        if (work) {
            timed(work);
            ++ran;
            continue;
        }
        // Nothing posted: let the other fakes move; stop when they have nothing either.
        if (!settle()) break;
    }
    return ran;
}

void VirtualScheduler::advance(std::chrono::milliseconds span) {
    const std::int64_t end = now_ + span.count();
    runPosted();
    while (!timers_.empty() && timers_.begin()->first.first <= end) {
        auto it = timers_.begin();
        // A negative delay gives a due time in the past; the maximum keeps virtual time from
        // running backwards.
        now_ = std::max(now_, it->first.first);
        // Moved out and erased before it runs, so the work can add or cancel timers without
        // disturbing this entry.
        auto work = std::move(it->second);
        timers_.erase(it);
        timed(work);
        runPosted();
    }
    now_ = end;
    runPosted();
}

void VirtualScheduler::waitForPost() {
    {
        std::unique_lock lock(mutex_);
        // The predicate also covers work posted before the wait began, and spurious wake-ups.
        arrived_.wait(lock, [this] { return !queue_.empty(); });
    }
    runPosted();
}

void ManualPool::start(std::function<void()> job, Priority priority) {
    priorities.push_back(priority);
    jobs_.push_back(std::move(job));
}

void ManualPool::run(std::size_t index) {
    auto job = std::move(jobs_.at(index));
    jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(index));
    job();
}

int ManualPool::runAll() {
    int ran = 0;
    while (!jobs_.empty()) {
        run(0);
        ++ran;
    }
    return ran;
}

void ManualQueue::run(std::function<void()> job) {
    jobs_.push_back(std::move(job));
    if (automatic) runAll();
}

void ManualQueue::step() {
    // Needs a queued job, because front() on an empty deque is undefined.
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    job();
    ++finished;
}

int ManualQueue::runAll() {
    int ran = 0;
    for (; !jobs_.empty(); ++ran) step();
    return ran;
}

JobThreads::~JobThreads() {
    for (auto& t : threads_) t.join();
}

void JobThreads::start(std::function<void()> job, Priority) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(job));
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace lorvane::test
