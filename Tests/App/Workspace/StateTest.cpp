// The workspace's state: initial values, the notification rule, shared large values.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Harness.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

Grid table() {
    return smallTable({{"1", "5", "Red", "Yes"}, {"2", "7", "Blue", "No"}, {"3", "2", "Red", ""}});
}

}  // namespace

TEST(WorkspaceState, InitialValues) {
    Harness h(true);
    const Workspace& ws = *h.ws;
    EXPECT_TRUE(ws.project().name.empty());
    EXPECT_TRUE(ws.project().headers.empty());
    EXPECT_EQ(ws.project().setup, lorvane::Setup());
    EXPECT_EQ(ws.project().page, Page::predict);
    EXPECT_TRUE(ws.project().descending);
    EXPECT_FALSE(ws.project().useUnknown);
    EXPECT_FALSE(ws.library());
    EXPECT_TRUE(ws.recent().empty());
    EXPECT_TRUE(ws.grid().empty());
    // Optionals and flags join in one condition, so a single present value fails it. Presence is
    // what counts: a message holding an empty text would also fail, since that differs from no
    // message.
    EXPECT_FALSE(ws.report() || ws.prediction() || ws.selected() || ws.exploreIndex() || ws.panel() ||
                 ws.message() || ws.excluded() || ws.pendingURL() || ws.pendingSource() || ws.suggested());
    EXPECT_TRUE(ws.ranked().empty() && ws.watched().empty() && ws.comparisons().empty() && ws.explore().empty() &&
                ws.matches().empty() && ws.options().empty() && ws.mapping().empty() &&
                ws.previousWatch().empty() && ws.influences().empty());
    EXPECT_EQ(ws.groups(), Groups());
    EXPECT_TRUE(ws.pendingGrid().empty());
    // Taking addresses works because these accessors return references to strings the workspace
    // keeps; a string returned by value would not compile here.
    for (const std::string* text : {&ws.status(), &ws.note(), &ws.changes(), &ws.search(), &ws.explanation()})
        EXPECT_EQ(*text, "");
    EXPECT_FALSE(ws.matching() || ws.grouping() || ws.adding());
    EXPECT_EQ(ws.pressure(), nullptr);
    for (const Task* task : {&ws.sourceTask(), &ws.modelTask(), &ws.scoreTask(), &ws.rankTask(), &ws.matchTask(),
                             &ws.clusterTask(), &ws.saveTask()})
        EXPECT_FALSE(*task);
    // Runs and sources are told apart by two tokens, which must differ from the start. Later,
    // train() replaces the first and leaves the second, while activate() replaces the second.
    EXPECT_NE(ws.id(), ws.sourceID());
    EXPECT_EQ(ws.sortBy(), "Prediction");
    EXPECT_EQ(ws.target(), "");
    EXPECT_EQ(ws.page(), Page::predict);
}

// Every kind of property under the rule: a whole-value write of an equal value notifies only
// where the type has no equality; a different value always does; in-place changes always do.
TEST(WorkspaceState, NotificationRuleForEveryKindOfProperty) {
    Harness h(true);
    Workspace& ws = *h.ws;
    lorvane::Setup setup;
    setup.target = 2;
    Answer answer;
    answer.value = 0.5;

    // same() runs first and so depends on the values of a fresh workspace: "Prediction" for the
    // sort key, false for the flags, empty or absent for the others. A new default means changing
    // the entry here as well.
    struct Case {
        const char* kind;
        Property property;
        std::function<void()> same;       // writes the value the property holds
        std::function<void()> different;  // writes another value
        bool sameNotifies;
    };
    // The lambdas hold ws, setup and answer by reference, so these must outlive the array. Absent
    // and empty count as different values: going from no message to "" notifies, as does going
    // from no excluded value to 0.
    const Case cases[] = {
        {"text", Property::search, [&] { ws.setSearch(""); }, [&] { ws.setSearch("ab"); }, false},
        {"optional text", Property::message, [&] { ws.setMessage(std::nullopt); }, [&] { ws.setMessage(""); }, false},
        {"sort key", Property::sortBy, [&] { ws.setSortBy("Prediction"); }, [&] { ws.setSortBy("Estimate"); }, false},
        {"flag", Property::grouping, [&] { ws.setGrouping(false); }, [&] { ws.setGrouping(true); }, false},
        {"flag", Property::adding, [&] { ws.setAdding(false); }, [&] { ws.setAdding(true); }, false},
        {"optional integer", Property::excluded, [&] { ws.setExcluded(std::nullopt); }, [&] { ws.setExcluded(0); },
         false},
        {"list of integers", Property::mapping, [&] { ws.setMapping({}); }, [&] { ws.setMapping({-1, 0}); }, false},
        {"panel", Property::panel, [&] { ws.setPanel(std::nullopt); }, [&] { ws.setPanel(Panel::map); }, false},
        {"setup", Property::suggested, [&] { ws.setSuggested(std::nullopt); }, [&] { ws.setSuggested(setup); },
         false},
        {"answers", Property::ranked, [&] { ws.setRanked({}); }, [&] { ws.setRanked({answer}); }, true},
        {"answers", Property::comparisons, [&] { ws.setComparisons({}); }, [&] { ws.setComparisons({answer}); },
         true},
        {"answers", Property::explore, [&] { ws.setExplore({}); }, [&] { ws.setExplore({answer}); }, true},
        {"answer", Property::selected, [&] { ws.setSelected(std::nullopt); }, [&] { ws.setSelected(answer); }, true},
        {"groups", Property::groups, [&] { ws.setGroups(Groups()); }, [&] { ws.setGroups(Groups{{}, 0.5, {}}); },
         true},
        {"text the assistant writes", Property::explanation, [&] { ws.setExplanation(""); },
         [&] { ws.setExplanation("Two sentences."); }, false},
    };
    for (const Case& c : cases) {
        // told refers to the live counter, which is why it can be reset between steps. The first
        // check has no reset before it and relies on each property appearing once in the table.
        int& told = h.count(c.property);
        c.same();
        EXPECT_EQ(told, c.sameNotifies ? 1 : 0) << c.kind << " " << propertyName(c.property);
        told = 0;
        c.different();
        EXPECT_EQ(told, 1) << c.kind << " " << propertyName(c.property);
        told = 0;
        c.different();  // the value it now holds
        EXPECT_EQ(told, c.sameNotifies ? 1 : 0) << c.kind << " " << propertyName(c.property);
    }

    // Texts compare by canonical equivalence: "é" composed and decomposed are the same.
    ws.setChanges("Caf\xC3\xA9");
    int& changes = h.count(Property::changes);
    ws.setChanges("Cafe\xCC\x81");
    EXPECT_EQ(changes, 0);
    // Equality suppresses the notification but not the write: the two composed bytes C3 A9 are
    // replaced by a plain e followed by CC 81.
    EXPECT_EQ(ws.changes(), "Cafe\xCC\x81");

    // A change of one property leaves the readers of every other one alone.
    int& status = h.count(Property::status);
    int& note = h.count(Property::note);
    ws.setSearch("other");
    EXPECT_EQ(status + note, 0);
    // cancel() writes the empty status it already holds: nobody is told.
    ws.cancel();
    EXPECT_EQ(status, 0);

    // The project: in place, always, once per change.
    int& project = h.count(Property::project);
    ws.editProject([](Project& p) { p.watch.push_back({"1"}); });
    EXPECT_EQ(project, 1);
    ws.editProject([](Project&) {});
    EXPECT_EQ(project, 2);
}

TEST(WorkspaceState, TaskHandlesAndTokensNotifyWhenReplaced) {
    Harness h;
    Workspace& ws = *h.ws;
    ws.activate(table(), projectFor(table()));
    // Activation starts a training run of its own; letting it finish before the counters are
    // fetched keeps its notifications out of the totals below.
    h.advance(2000);
    int& saveTask = h.count(Property::saveTask);
    int& id = h.count(Property::id);
    int& sourceID = h.count(Property::sourceID);
    Task first = ws.saveTask();
    ws.save();
    EXPECT_EQ(saveTask, 1);
    EXPECT_NE(ws.saveTask(), first);
    const Uuid before = ws.id();
    ws.train(false);
    // The counter ran through save() as well, so a total of 1 shows that saving keeps the id and
    // training replaces it once.
    EXPECT_EQ(id, 1);
    EXPECT_NE(ws.id(), before);
    EXPECT_EQ(sourceID, 0);
    ws.activate(table(), ws.project());
    EXPECT_EQ(sourceID, 1);
}

TEST(WorkspaceState, TargetIsTheOutcomeColumnsName) {
    Harness h;
    EXPECT_EQ(h.ws->target(), "");
    h.ws->activate(table(), projectFor(table()));
    EXPECT_EQ(h.ws->target(), "Outcome");
    // Column 99 lies outside the four-column table, and the name falls back to empty text instead
    // of an out-of-range read.
    h.ws->editProject([](Project& p) { p.setup.target = 99; });
    EXPECT_EQ(h.ws->target(), "");
}

// Background work reads a snapshot; the views' later edits do not reach it.
TEST(WorkspaceState, SnapshotsKeepTheirValueAcrossEdits) {
    Shared<Project> shared;
    shared.edit().name = "First";
    const Project* before = &shared.get();
    shared.edit().name = "Second";
    EXPECT_EQ(&shared.get(), before);  // nothing lent: edited in place

    std::shared_ptr<const Project> lent = shared.lend();
    EXPECT_EQ(lent.get(), &shared.get());  // lending copies nothing
    std::shared_ptr<const Project> alias = shared.alias();
    // Two readers still hold the object, so this edit has to work on a fresh copy; writing in
    // place would turn their "Second" into "Third".
    shared.edit().name = "Third";
    EXPECT_EQ(lent->name, "Second");
    EXPECT_EQ(alias->name, "Second");
    EXPECT_EQ(shared.get().name, "Third");
    lent.reset();
    // The alias still holds the older object, but that is no longer the one shared owns. The
    // current one has not been lent, so the next edit stays in place and the address holds.
    const Project* now = &shared.get();
    shared.edit().name = "Fourth";
    EXPECT_EQ(&shared.get(), now);
}
