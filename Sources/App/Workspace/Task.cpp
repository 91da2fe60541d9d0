/*
 * Runs cancel actions once, at cancellation, or immediately when added afterwards.
 */
#include "Task.hpp"

namespace lorvane {

Task Task::make() {
    Task task;
    task.state_ = std::make_shared<State>();
    return task;
}

void Task::cancel() const {
    if (!state_ || state_->token->cancelled()) return;
    state_->token->cancel();
    // Moved out first, so an action that touches this task again cannot disturb the loop.
    auto actions = std::move(state_->actions);
    state_->actions.clear();
    for (auto& action : actions) action();
}

void Task::onCancel(std::function<void()> action) const {
    if (!state_) return;
    if (state_->token->cancelled()) action();
    else state_->actions.push_back(std::move(action));
}

}  // namespace lorvane
