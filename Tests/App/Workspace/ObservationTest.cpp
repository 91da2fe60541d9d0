/*
 * Exercises change notification from both ends: a Registrar calls the listeners registered for a
 * property, a Subscription holds each registration, and an Observed value decides on set or change
 * whether the registrar is told. Listeners run inside changed(), so the tests compare running
 * counts straight after each action, with no clock to advance. The remaining tests cover the
 * stored text of each Panel, which must survive a round trip, and Task handles, whose copies share
 * one cancellation state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Workspace/Observation.hpp"
#include "Workspace/Panel.hpp"
#include "Workspace/Task.hpp"

using namespace lorvane;

TEST(Registrar, TellsOnlyTheListenersOfTheChangedProperty) {
    Registrar registrar;
    int status = 0, note = 0, both = 0;
    Subscription a = registrar.observe(Property::status, [&] { ++status; });
    Subscription b = registrar.observe(Property::note, [&] { ++note; });
    Subscription c = registrar.observe({Property::status, Property::note, Property::status}, [&] { ++both; });
    registrar.changed(Property::status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(note, 0);
    EXPECT_EQ(both, 1);  // named twice, told once
    registrar.changed(Property::note);
    EXPECT_EQ(note, 1);
    EXPECT_EQ(both, 2);

    a.end();
    registrar.changed(Property::status);
    EXPECT_EQ(status, 1);
    {
        // The move hands the registration over without ending it, so the listener still runs here.
        // Leaving the block destroys its new owner and removes the listener, which is why note
        // stays at 2.
        Subscription moved = std::move(b);
        registrar.changed(Property::note);
        EXPECT_EQ(note, 2);
    }
    registrar.changed(Property::note);
    EXPECT_EQ(note, 2);
}

TEST(Registrar, ListenersMayChangeTheListsWhileTheyRun) {
    Registrar registrar;
    std::vector<std::string> calls;
    Subscription second;
    Subscription late;
    Subscription first = registrar.observe(Property::grid, [&] {
        calls.push_back("first");
        second.end();  // removed before its turn: not called
        // A listener added during a round waits for the next one, so "late" is missing from the
        // calls below.
        late = registrar.observe(Property::grid, [&] { calls.push_back("late"); });
    });
    second = registrar.observe(Property::grid, [&] { calls.push_back("second"); });
    registrar.changed(Property::grid);
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
}

TEST(Registrar, SubscriptionsMayOutliveIt) {
    Subscription kept;
    {
        Registrar registrar;
        kept = registrar.observe(Property::id, [] {});
    }
    // The registrar is already destroyed, so end() must notice that and not reach into it.
    kept.end();  // nothing left to remove from
}

TEST(Observed, NotificationRule) {
    Registrar registrar;
    int told = 0;
    Subscription s = registrar.observe({Property::status, Property::ranked, Property::mapping, Property::message},
                                       [&] { ++told; });
    Observed<std::string, Property::status, Notify::onChange> status;
    // The value starts as an empty string, so setting an empty one is no change.
    status.set(registrar, "");
    EXPECT_EQ(told, 0);
    status.set(registrar, "Preparing\xE2\x80\xA6");
    EXPECT_EQ(told, 1);
    // "é" composed and decomposed are the same text.
    status.set(registrar, "Caf\xC3\xA9");
    status.set(registrar, "Cafe\xCC\x81");
    EXPECT_EQ(told, 2);
    EXPECT_EQ(status.get(), "Cafe\xCC\x81");  // stored all the same
    status.change(registrar, [](std::string& s) { s += "!"; });
    EXPECT_EQ(told, 3);

    Observed<std::optional<std::string>, Property::message, Notify::onChange> message;
    message.set(registrar, std::nullopt);
    message.set(registrar, std::string());
    EXPECT_EQ(told, 4);  // absent equals only absent

    Observed<std::vector<int>, Property::mapping, Notify::onChange> mapping;
    mapping.set(registrar, {});
    EXPECT_EQ(told, 4);
    mapping.change(registrar, [](std::vector<int>&) {});
    EXPECT_EQ(told, 5);  // in place: always

    Observed<std::vector<int>, Property::ranked, Notify::always> always;
    // The same empty assignment left mapping silent above; under Notify::always it counts.
    always.set(registrar, {});
    EXPECT_EQ(told, 6);
}

TEST(Panel, StoredTexts) {
    // Listed in the order of allPanels, since the loop pairs them by index.
    const char* texts[] = {"setup", "map", "sheet", "aggregate", "settings", "ask", "extract", "source"};
    int i = 0;
    for (Panel panel : allPanels) {
        EXPECT_EQ(rawValue(panel), texts[i]);
        EXPECT_EQ(fromRaw<Panel>(texts[i++]), panel);
    }
    // Matching is exact: case, a trailing space and unknown words all give no panel.
    for (const char* other : {"", "Source", "SETUP", "sheet ", "panel"}) EXPECT_FALSE(fromRaw<Panel>(other)) << other;
}

TEST(Task, IdentityAndCancellation) {
    Task absent;
    EXPECT_FALSE(absent);
    EXPECT_FALSE(absent.cancelled());
    absent.cancel();  // nothing to cancel
    EXPECT_EQ(absent, Task());

    Task task = Task::make();
    Task same = task;
    EXPECT_EQ(task, same);
    // Equality means the same task, not the same state: a copy is equal, a freshly made one is
    // not.
    EXPECT_NE(task, Task::make());
    int stopped = 0;
    task.onCancel([&] { ++stopped; });
    same.cancel();
    // The second cancel, through the other handle, finds the shared state already cancelled, so
    // the callback has run once.
    task.cancel();
    EXPECT_TRUE(task.cancelled());
    EXPECT_TRUE(task.token()->cancelled());
    EXPECT_EQ(stopped, 1);
    task.onCancel([&] { ++stopped; });  // already cancelled: at once
    EXPECT_EQ(stopped, 2);
}
