#pragma once
#include <QObject>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

#include "Workspace/Workspace.hpp"

namespace lorvane {

// The views' link to the one workspace: its per-property notifications as a Qt signal, and
// the update steps of the views.
//
// How a view uses it:
// - It keeps the bridge and reads `app()` for state and operations.
// - It has one update step, `refresh()` (an `update()` would hide QWidget's repaint request),
//   that reads the workspace and sets its widgets in place (a text only when it differs, never
//   recreating a field the user may be typing in), runs it once when built, and hands it to
//   `watch` with the properties it reads.
// - Its edit handlers listen to user signals only (textEdited, activated, clicked), so an
//   update never writes back into the workspace.
// - What it shows (titles, texts, enablement, visibility) comes from plain functions of
//   workspace values, declared beside the view and tested as tables without widgets.
class Bridge final : public QObject {
    Q_OBJECT
public:
    explicit Bridge(Workspace& app, QObject* parent = nullptr);
    Workspace& app() const noexcept { return app_; }

    // Runs `update` on the next turn of the event loop after any of `properties` changed,
    // once however many changes came in that turn, so it sees the end state of an operation
    // rather than a half-made one. Stops when `owner` is destroyed.
    void watch(QObject* owner, std::span<const Property> properties, std::function<void()> update);
    void watch(QObject* owner, std::initializer_list<Property> properties, std::function<void()> update) {
        watch(owner, std::span<const Property>(properties.begin(), properties.size()), std::move(update));
    }

Q_SIGNALS:
    // Every change the workspace announces, as it happens.
    void changed(lorvane::Property property);

private:
    Workspace& app_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace lorvane
