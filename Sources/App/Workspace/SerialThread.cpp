/*
 * Jobs pass through a queue guarded by one mutex, with `wake_` telling the thread of work or
 * stopping and `idle_` telling drain() that a job has ended. The lock is released while a job
 * runs, so a job may itself call run().
 */
#include "SerialThread.hpp"

namespace lorvane {

SerialThread::SerialThread() : thread_([this] { loop(); }) {}

SerialThread::~SerialThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SerialThread::run(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SerialThread::drain() {
    std::unique_lock lock(mutex_);
    // The queue is already empty while the last job runs; `busy_` covers that time.
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void SerialThread::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping, and everything sent has run
            job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
        }
        job();  // jobs catch their own errors
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

}  // namespace lorvane
