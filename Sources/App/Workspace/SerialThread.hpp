#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "Services.hpp"

namespace lorvane {

// One thread running its jobs in the order they were sent. Destroying it finishes every job
// already sent (the last save of a closing program) before the thread ends.
class SerialThread final : public SerialQueue {
public:
    SerialThread();
    ~SerialThread() override;
    SerialThread(const SerialThread&) = delete;
    SerialThread& operator=(const SerialThread&) = delete;

    void run(std::function<void()> job) override;
    void drain() override;

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace lorvane
