/*
 * Opens the settings panel on virtual time and checks its wording, the cloud switch and the button
 * that clears cached attributes. The switch mirrors a stored setting but stays disabled whether
 * that setting is on or off. Clearing the cache has to reach the open project, the recent list and
 * the library, and it leaves the panel open.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "Kit/Controls.hpp"
#include "Kit/Icons.hpp"
#include "Kit/Settings.hpp"
#include "Panels/SettingsPanel.hpp"
#include "PanelTest.hpp"

using namespace lorvane;

namespace {

class SettingsSheet : public ::testing::Test {
protected:
    test::PanelViews views;
    Workspace& app = views.app();

    SettingsPanel* open() {
        // The fixture keeps the shell because the returned panel is its content; opening again
        // destroys the earlier one.
        panels = views.open(Panel::settings);
        return qobject_cast<SettingsPanel*>(panels->content());
    }
    // Collects the text a user can read, in the order the labels are found. The search starts at
    // the content, so the shell's title is left out, and hidden or empty labels are skipped.
    QStringList texts(QWidget* panel) {
        QStringList all;
        for (QLabel* label : panel->findChildren<QLabel*>())
            if (test::shown(label, panel) && !label->text().isEmpty()) all << label->text();
        return all;
    }
    std::unique_ptr<Panels> panels;
};

}  // namespace

TEST_F(SettingsSheet, TellsWhereDataStaysAndKeepsTheCloudSwitchOff) {
    SettingsPanel* panel = open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panels->title()->text(), "Privacy & storage");
    EXPECT_EQ(texts(panel), (QStringList{
                                "On this computer",
                                "Prediction, ranking and matching run locally.",
                                "Lorvane reads your files without modifying them. Saved projects include file access, "
                                "pasted data, candidates, watched rows, history and cached attributes in a local SQLite "
                                "database. Delete a project to remove its saved records.",
                                "Optional explanations",
                                "Cloud reasoning is unavailable in this build or on this device. All features work "
                                "locally.",
                            }));
    EXPECT_EQ(panel->findChild<SymbolLabel*>()->property(symbolProperty).toString(), "lock.shield");
    EXPECT_FALSE(test::shown(panel->clearButton(), panel)) << "no table, nothing to clear";
    EXPECT_EQ(panel->cloudSwitch()->text(), "Allow the cloud model");
    EXPECT_FALSE(panel->cloudSwitch()->isEnabled());
    EXPECT_FALSE(panel->cloudSwitch()->isChecked());
}

TEST_F(SettingsSheet, ASettingTurnedOnEarlierShowsButStaysOutOfReach) {
    // Set before the panel opens, so the switch has a stored value to show.
    setCloudSummaries(true);
    SettingsPanel* panel = open();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->cloudSwitch()->isChecked());
    EXPECT_FALSE(panel->cloudSwitch()->isEnabled());
    panel->cloudSwitch()->click();  // a disabled switch takes no click
    EXPECT_TRUE(cloudSummaries());
    // The setting lives outside the fixture, so it is put back here for the tests that follow.
    setCloudSummaries(false);
}

TEST_F(SettingsSheet, ClearingTheAttributeCacheWritesTheProjectAtOnce) {
    views.openTable();
    // One cached entry, persisted before the panel opens, gives the button something to clear both
    // in memory and in the library.
    app.editProject([](Project& project) { project.cachedAttributes["2-Color"] = {{"Red", "red"}}; });
    app.persist();
    views.settle();
    SettingsPanel* panel = open();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::shown(panel->clearButton(), panel));
    EXPECT_EQ(panel->clearButton()->text(), "Clear extracted attribute cache");
    panel->clearButton()->click();
    views.settle();
    // Runs the writes queued on the fake writer, so the library is read after the cleared project
    // has been written.
    views.harness.fakes.writer.runAll();
    EXPECT_TRUE(app.project().cachedAttributes.empty());
    ASSERT_FALSE(app.recent().empty());
    EXPECT_EQ(app.recent().front()->id, app.project().id);
    EXPECT_TRUE(app.recent().front()->cachedAttributes.empty());
    ASSERT_TRUE(app.library());
    // Without this flag the loop would pass just as well if the library did not hold the project
    // at all.
    bool stored = false;
    for (const Project& saved : app.library()->projects()) {
        if (saved.id != app.project().id) continue;
        stored = true;
        EXPECT_TRUE(saved.cachedAttributes.empty());
    }
    EXPECT_TRUE(stored);
    EXPECT_EQ(app.panel(), Panel::settings) << "the panel stays open";
}
