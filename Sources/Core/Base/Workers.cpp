#include "Base/Workers.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "Base/Threads.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lorvane {

namespace {

// How long a thread spins for the next loop (or the caller for the last part) before it
// sleeps: long enough to bridge the gap between the steps of one computation, short enough
// that a waiting thread never holds a core another program needs for more than a moment.
constexpr auto spinTime = std::chrono::microseconds(50);

void relax() {
#if defined(__x86_64__)
    _mm_pause();
#endif
}

// Spins until done() holds or the spin time is over; true when done() holds.
template <class Done>
bool spinUntil(Done done) {
    auto until = std::chrono::steady_clock::now() + spinTime;
    for (int i = 0;; ++i) {
        if (done()) return true;
        relax();
        if (i % 64 == 63 && std::chrono::steady_clock::now() >= until) return false;
    }
}

}  // namespace

Workers::Workers(int threads) {
    int n = threads > 0 ? threads : threadBudget();
    n = std::max(n, 1);
    threads_.reserve(static_cast<std::size_t>(n - 1));
    for (int i = 1; i < n; ++i) threads_.emplace_back([this] { loop(); });
}

Workers::~Workers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void Workers::parallelFor(std::int64_t count, const Body& body, std::int64_t grain) {
    if (count <= 0) return;
    grain = std::max<std::int64_t>(grain, 1);
    if (threads_.empty() || count <= grain) {
        body(0, count);
        return;
    }
    std::lock_guard caller(callers_);
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        body_ = &body;
        token_ = currentCancelToken();
        count_ = count;
        grain_ = grain;
        next_ = 0;
        error_ = nullptr;
        generation = generation_.fetch_add(1, std::memory_order_release) + 1;
    }
    wake_.notify_all();
    work(generation);
    // Done once every part is taken and finished: a thread that wakes late finds nothing left
    // and holds nobody up.
    if (!spinUntil([this] { return inFlight_.load(std::memory_order_acquire) == 0; })) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return inFlight_.load(std::memory_order_relaxed) == 0; });
    }
    std::lock_guard lock(mutex_);
    // Closed: a thread that wakes only now finds nothing to take, even after an error left
    // parts untaken.
    next_ = count_ = 0;
    body_ = nullptr;
    token_.reset();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

// Takes parts of the current loop until none is left. Parts shrink as the loop runs out (a
// share of what is left, at least the grain), so a thread that is slowed down or starts late
// holds back little at the end; their bounds depend only on the loop, not on which thread
// takes them.
void Workers::work(std::uint64_t generation) {
    for (;;) {
        std::int64_t begin, end;
        {
            std::lock_guard lock(mutex_);
            if (generation_.load(std::memory_order_relaxed) != generation || next_ >= count_ || error_) return;
            std::int64_t left = count_ - next_;
            std::int64_t part = std::max(grain_, left / (2 * static_cast<std::int64_t>(size())));
            begin = next_;
            end = std::min(count_, begin + part);
            next_ = end;
            inFlight_.fetch_add(1, std::memory_order_relaxed);
        }
        std::exception_ptr failed;
        try {
            (*body_)(begin, end);
        } catch (...) {
            failed = std::current_exception();
        }
        bool last = false;
        {
            std::lock_guard lock(mutex_);
            if (failed && !error_) error_ = failed;
            last = inFlight_.fetch_sub(1, std::memory_order_release) == 1 && (next_ >= count_ || error_);
        }
        if (last) done_.notify_all();
    }
}

void Workers::loop() {
    std::uint64_t seen = 0;
    for (;;) {
        CancelHandle token;
        spinUntil([&] { return generation_.load(std::memory_order_acquire) != seen; });
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return generation_.load(std::memory_order_relaxed) != seen; });
            if (stopping_) return;
            seen = generation_.load(std::memory_order_relaxed);
            token = token_;
        }
        CancelScope scope(std::move(token));
        work(seen);
    }
}

}  // namespace lorvane
