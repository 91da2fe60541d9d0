#pragma once
#include <atomic>
#include <memory>

namespace lorvane {

// Cancellation without threading a token through every signature: whoever runs a
// task installs its token on the running thread with a CancelScope, and long loops
// call checkCancel(), which throws Cancelled once the token is cancelled.
class CancelToken {
public:
    void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    bool cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> cancelled_{false};
};

using CancelHandle = std::shared_ptr<CancelToken>;

// Installs a token for the current thread and restores the previous one on exit.
class CancelScope {
public:
    explicit CancelScope(CancelHandle token);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    CancelHandle previous_;
};

// The token installed on this thread (null when none); helper threads of a task
// install the same token so that they stop together.
const CancelHandle& currentCancelToken() noexcept;

// True when the current thread's task was cancelled.
bool isCancelled() noexcept;

// Throws Cancelled when the current thread's task was cancelled.
void checkCancel();

}  // namespace lorvane
