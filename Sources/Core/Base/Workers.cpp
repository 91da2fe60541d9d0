#include "Base/Workers.hpp"

#include <algorithm>
#include <utility>

#include "Base/Threads.hpp"

namespace lorvane {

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
    {
        std::lock_guard lock(mutex_);
        body_ = &body;
        token_ = currentCancelToken();
        count_ = count;
        // A few parts per thread balance uneven work without much bookkeeping.
        std::int64_t parts = std::min<std::int64_t>(count / grain, 4 * static_cast<std::int64_t>(size()));
        chunk_ = (count + parts - 1) / parts;
        next_ = 0;
        error_ = nullptr;
        busy_ = static_cast<int>(threads_.size());
        ++generation_;
    }
    wake_.notify_all();
    work();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    body_ = nullptr;
    token_.reset();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

// Takes parts of the current loop until none is left.
void Workers::work() {
    for (;;) {
        std::int64_t begin;
        {
            std::lock_guard lock(mutex_);
            if (next_ >= count_ || error_) return;
            begin = next_;
            next_ += chunk_;
        }
        try {
            (*body_)(begin, std::min(begin + chunk_, count_));
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!error_) error_ = std::current_exception();
        }
    }
}

void Workers::loop() {
    std::uint64_t seen = 0;
    for (;;) {
        CancelHandle token;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            token = token_;
        }
        {
            CancelScope scope(std::move(token));
            work();
        }
        {
            std::lock_guard lock(mutex_);
            --busy_;
        }
        done_.notify_all();
    }
}

}  // namespace lorvane
