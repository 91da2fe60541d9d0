/*
 * Sends work to a pool thread and brings its outcome back to the main thread, where the follow-up
 * runs only while the workspace's `life_` token exists.
 */
#pragma once
// The definitions of the workspace's step helpers, for the files that implement its operations
// and the views that start detached work (Kit/Background.hpp).
#include <exception>
#include <memory>
#include <utility>

#include "Base/Failure.hpp"
#include "Workspace.hpp"

namespace lorvane {

template <class... Args>
std::function<void(Args...)> Workspace::onMain(std::type_identity_t<std::function<void(Args...)>> step) {
    // Holds the scheduler rather than `this`, since the call may come from a pool thread after the
    // workspace is gone; `life` is tested later, inside the posted call.
    return [scheduler = &services_.scheduler, life = std::weak_ptr<int>(life_), step = std::move(step)](Args... args) {
        scheduler->post([life, step, ... args = std::move(args)]() mutable {
            if (life.lock()) step(std::move(args)...);
        });
    };
}

template <class T>
void Workspace::detached(Priority priority, CancelHandle cancel, std::function<T()> work,
                         std::function<void(Outcome<T>)> then) {
    auto back = onMain<Outcome<T>>(std::move(then));
    services_.pool.start(
        [cancel = std::move(cancel), work = std::move(work), back = std::move(back)] {
            CancelScope scope(cancel);
            Outcome<T> outcome;
            try {
                outcome.value.emplace(work());
            } catch (...) {
                // Cancellation thrown by `work` lands here too, so `then` must check `error`
                // before it reads `value`.
                outcome.error = std::current_exception();
            }
            back(std::move(outcome));
        },
        priority);
}

}  // namespace lorvane
