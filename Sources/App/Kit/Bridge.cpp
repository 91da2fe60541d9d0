/*
 * Turns the workspace's property notifications into the changed signal and, for a watching view,
 * folds a burst of them into one queued update. Each watch call adds one Watcher, a child of the
 * given owner, that filters the signal by its property set.
 */
#include "Kit/Bridge.hpp"

#include <bitset>

namespace lorvane {
namespace {

// The pending update of one view: one queued call at most.
class Watcher final : public QObject {
public:
    Watcher(QObject* owner, std::bitset<propertyCount> properties, std::function<void()> update)
        : QObject(owner), properties_(properties), update_(std::move(update)) {}

    void changed(Property property) {
        if (pending_ || !properties_.test(static_cast<std::size_t>(property))) return;
        pending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the update runs, so a change made during update_ queues another
                // run instead of being dropped.
                pending_ = false;
                update_();
            },
            Qt::QueuedConnection);
    }

private:
    std::bitset<propertyCount> properties_;
    std::function<void()> update_;
    bool pending_ = false;
};

}  // namespace

Bridge::Bridge(Workspace& app, QObject* parent) : QObject(parent), app_(app) {
    // One subscription per property, so that the signal names the property that changed.
    subscriptions_.reserve(propertyCount);
    for (std::size_t i = 0; i < propertyCount; ++i) {
        const auto property = static_cast<Property>(i);
        subscriptions_.push_back(app_.observe(property, [this, property] { Q_EMIT changed(property); }));
    }
}

void Bridge::watch(QObject* owner, std::span<const Property> properties, std::function<void()> update) {
    std::bitset<propertyCount> wanted;
    for (Property property : properties) wanted.set(static_cast<std::size_t>(property));
    auto* watcher = new Watcher(owner, wanted, std::move(update));
    // The watcher is both the connection's context and the owner's child, so destroying the owner
    // ends the connection and discards a queued update.
    connect(this, &Bridge::changed, watcher, [watcher](Property property) { watcher->changed(property); });
}

}  // namespace lorvane
