/*
 * Checks that changes to watched properties are gathered into one queued update, and that a watch
 * ends with its owner. Nothing queued runs until settle(), so what is checked before it shows the
 * state during an operation.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "Kit/Bridge.hpp"
#include "ViewTest.hpp"

using namespace lorvane;

TEST(Bridge, AnUpdateRunsOnceOnTheNextTurnForAllChangesOfItsProperties) {
    test::Views views;
    Workspace& app = views.app();
    QObject owner;
    int updates = 0;
    std::string seen;
    views.bridge.watch(&owner, {Property::changes, Property::search}, [&] {
        ++updates;
        seen = app.changes() + "|" + app.search();
    });
    // Counts single emissions: two changes of one property and one of another give 3 signals but 1
    // update.
    QSignalSpy signals(&views.bridge, &Bridge::changed);

    app.setChanges("one");
    app.setSearch("two");
    app.setChanges("three");
    EXPECT_EQ(updates, 0) << "not while the operation is under way";
    EXPECT_EQ(signals.count(), 3) << "the signal itself is immediate";
    views.settle();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(seen, "three|two") << "the update sees the end state";

    app.setPanel(Panel::settings);  // not watched
    views.settle();
    EXPECT_EQ(updates, 1);
}

TEST(Bridge, AnUpdateEndsWithItsOwner) {
    test::Views views;
    int updates = 0;
    auto owner = std::make_unique<QObject>();
    views.bridge.watch(owner.get(), {Property::changes}, [&] { ++updates; });
    views.app().setChanges("queued");
    owner.reset();  // gone before its queued update runs
    views.settle();
    // A fresh change shows that the watch itself has ended, not merely the run that was already
    // queued.
    views.app().setChanges("later");
    views.settle();
    EXPECT_EQ(updates, 0);
}
