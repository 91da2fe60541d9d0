#pragma once
#include <memory>
#include <utility>

namespace lorvane {

// A large value (a table, a project) that the main thread edits and background work reads.
// Background work borrows an immutable snapshot without copying; an edit while a snapshot
// is out copies the value first, so the borrowers keep what they were given. Main thread only;
// the snapshots themselves may travel to any thread.
template <class T>
class Shared {
public:
    explicit Shared(T value = T()) : value_(std::make_shared<T>(std::move(value))) {}

    const T& get() const noexcept { return *value_; }

    // An immutable snapshot of the current value.
    std::shared_ptr<const T> lend() {
        auto holder = lease_.lock();
        if (!holder) {
            holder = std::make_shared<std::shared_ptr<const T>>(value_);
            lease_ = holder;
        }
        return std::shared_ptr<const T>(holder, holder->get());
    }

    // The value for an in-place change; copied first when a snapshot of it is out.
    T& edit() {
        if (!lease_.expired()) {
            value_ = std::make_shared<T>(*value_);
            lease_.reset();
        }
        return *value_;
    }

    void assign(T value) {
        value_ = std::make_shared<T>(std::move(value));
        lease_.reset();
    }

    // The current value as a plain shared reference (for lists that keep it, such as the
    // recent projects). Unlike a snapshot it does not stop in-place edits: it sees them.
    std::shared_ptr<const T> alias() const noexcept { return value_; }

private:
    std::shared_ptr<T> value_;
    // The holder every snapshot shares; expired once all snapshots are gone.
    std::weak_ptr<std::shared_ptr<const T>> lease_;
};

}  // namespace lorvane
