#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/Cancel.hpp"

namespace lorvane {

// A fixed set of threads for parallel loops (tensor work, table preparation). A loop runs on the pool
// and on the calling thread; every helper installs the caller's cancellation token, and the
// first exception of any part is rethrown in the caller once all parts have stopped. Between
// loops the threads spin for a moment before they sleep, as the OpenMP threads do under the
// thread policy.
class Workers {
public:
    // threads = 0 takes the process's thread budget; 1 runs everything on the caller.
    explicit Workers(int threads = 0);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    int size() const noexcept { return static_cast<int>(threads_.size()) + 1; }

    using Body = std::function<void(std::int64_t begin, std::int64_t end)>;

    // Calls body on disjoint ranges covering [0, count), each at least `grain` long (except
    // the last). Calls from several threads take turns.
    void parallelFor(std::int64_t count, const Body& body, std::int64_t grain = 1);

private:
    void loop();
    void work(std::uint64_t generation);

    std::vector<std::thread> threads_;
    std::mutex callers_;  // one loop at a time
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::atomic<std::uint64_t> generation_{0};  // changed under mutex_; read by spinning threads
    bool stopping_ = false;
    // The current loop.
    const Body* body_ = nullptr;
    CancelHandle token_;
    std::int64_t count_ = 0, grain_ = 1, next_ = 0;
    std::atomic<int> inFlight_{0};  // parts taken and not yet finished
    std::exception_ptr error_;
};

}  // namespace lorvane
