/*
 * Keeps one cancellation token per thread, which nested scopes swap in and out and the checks
 * poll.
 */
#include "Base/Cancel.hpp"

#include "Base/Failure.hpp"

namespace lorvane {

namespace {
thread_local CancelHandle installed;
}

CancelScope::CancelScope(CancelHandle token) : previous_(std::move(installed)) { installed = std::move(token); }

// Scopes must end in reverse order, on the thread that created them.
CancelScope::~CancelScope() { installed = std::move(previous_); }

const CancelHandle& currentCancelToken() noexcept { return installed; }

bool isCancelled() noexcept { return installed && installed->cancelled(); }

void checkCancel() {
    if (installed && installed->cancelled()) throw Cancelled();
}

}  // namespace lorvane
