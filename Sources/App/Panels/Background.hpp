#pragma once
#include <QApplication>
#include <QPointer>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <utility>

#include "Base/Cancel.hpp"
#include "Engine/Worker.hpp"

namespace lorvane {

// A panel's work off the GUI thread: `work` runs on Qt's thread pool under `token`, and its
// outcome (a value, or the error it stopped with, Cancelled included) comes back to `then` on
// the GUI thread, unless `owner` is gone by then.
template <class T>
void inBackground(QObject* owner, CancelHandle token, std::function<T()> work, std::function<void(Outcome<T>)> then) {
    // Made here and only moved by the job: the guard is read on the GUI thread alone.
    auto deliver = [guard = QPointer<QObject>(owner), then = std::move(then)](Outcome<T> outcome) {
        if (guard) then(std::move(outcome));
    };
    QThreadPool::globalInstance()->start([token = std::move(token), work = std::move(work), deliver = std::move(deliver)]() mutable {
        Outcome<T> outcome;
        try {
            CancelScope scope(token);
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            qApp, [deliver = std::move(deliver), outcome = std::move(outcome)]() mutable { deliver(std::move(outcome)); }, Qt::QueuedConnection);
    });
}

}  // namespace lorvane
