#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "Base/Cancel.hpp"

namespace lorvane {

// The handle of one piece of long work the workspace started: a cancellation token that
// the work's steps check before they change anything, and that background steps run under.
// Copies are the same task; a default-made Task is the absent handle.
class Task {
public:
    Task() = default;
    static Task make();

    explicit operator bool() const noexcept { return state_ != nullptr; }
    bool operator==(const Task& other) const noexcept { return state_ == other.state_; }

    // Cancels the token and runs the cancel actions once (stopping a pending sleep).
    // Nothing for the absent handle. Main thread only.
    void cancel() const;
    bool cancelled() const noexcept { return state_ && state_->token->cancelled(); }
    // The token background steps install (null for the absent handle).
    CancelHandle token() const { return state_ ? state_->token : nullptr; }
    // Runs `action` when the task is cancelled (at once when it already is). Main thread only.
    void onCancel(std::function<void()> action) const;

private:
    struct State {
        CancelHandle token = std::make_shared<CancelToken>();
        std::vector<std::function<void()>> actions;
    };
    std::shared_ptr<State> state_;
};

}  // namespace lorvane
