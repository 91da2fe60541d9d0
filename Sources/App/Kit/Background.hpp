#pragma once
#include <QObject>
#include <QPointer>
#include <functional>
#include <utility>

#include "Workspace/Steps.hpp"

namespace lorvane {

// A view's work off the main thread, as the workspace runs its own (Workspace::detached, on
// the injected pool): `work` runs under `token`, and its outcome comes back to `then` on the
// main thread, unless `owner` is gone by then.
template <class T>
void inBackground(Workspace& app, QObject* owner, CancelHandle token, std::function<T()> work,
                  std::function<void(Outcome<T>)> then) {
    app.detached<T>(Priority::userInitiated, std::move(token), std::move(work),
                    [guard = QPointer<QObject>(owner), then = std::move(then)](Outcome<T> outcome) {
                        if (guard) then(std::move(outcome));
                    });
}

}  // namespace lorvane
