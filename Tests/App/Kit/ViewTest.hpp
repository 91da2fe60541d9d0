// What the view tests share: one headless Qt application with a fixed locale and temporary
// data and configuration folders, a way to let queued updates run, and fixed palettes.
#pragma once
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QLocale>
#include <QPalette>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

#include "Harness.hpp"
#include "Kit/Bridge.hpp"
#include "Kit/Format.hpp"
#include "Kit/Style.hpp"
#include "TempFolder.hpp"

namespace lorvane::test {

// The application every view test runs in, made on first use: offscreen, en_US, with XDG
// folders (data, configuration, cache, runtime) in a temporary folder of its own.
inline QApplication& viewApplication() {
    static const test::TempFolder home;  // removed when the test program ends
    static QApplication* application = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const std::filesystem::path folder = home / name;
            std::filesystem::create_directories(folder);
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
            ::setenv(name, folder.c_str(), 1);
        }
        ::setenv("LC_ALL", "C.UTF-8", 1);
        static int argc = 1;
        static char name[] = "lorvane-view-test";
        static char* argv[] = {name, nullptr};
        auto* made = new QApplication(argc, argv);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        style::applyAppStyle();
        useLocaleNumbers();
        return made;
    }();
    return *application;
}

// Runs what is queued on the Qt event loop (the views' update steps, deferred loads) until
// nothing is left, also what that work queues in turn.
inline void processQueued() {
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// A workspace over the fakes of virtual time and its bridge, for tests of views over it.
// Declare the views after it, so that they go first.
struct Views {
    Views() { viewApplication(); }
    Harness harness;
    Bridge bridge{*harness.ws};
    Workspace& app() { return *harness.ws; }

    // Lets the workspace's ready work and the views' queued updates run, in turns, until both
    // are done.
    void settle() {
        for (int round = 0; round < 10; ++round) {
            harness.settle();
            processQueued();
        }
    }
    // Moves virtual time (timers: training, saving, scoring) and settles.
    void advance(int milliseconds) {
        harness.advance(milliseconds);
        settle();
    }
    // Makes a small table current and lets it train and rank.
    void openTable() {
        const Grid table = smallTable({{"1", "5", "Red", "Yes"}, {"2", "7", "Blue", "No"}, {"3", "2", "Red", ""}});
        app().activate(table, projectFor(table));
        advance(1000);
    }
};

// What a screen reader reads of a widget through the accessibility bridge: its role, its name,
// and the names of the labels it is labelled by (on Linux a combo box's name is its current
// text and what it sets comes from these labels).
inline QAccessible::Role accessibleRole(QObject* object) { return QAccessible::queryAccessibleInterface(object)->role(); }
inline QString accessibleName(QObject* object) {
    return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
}
inline QStringList accessibleLabels(QObject* object) {
    QStringList names;
    for (const auto& [label, relation] : QAccessible::queryAccessibleInterface(object)->relations(QAccessible::Label))
        names << label->text(QAccessible::Name);
    return names;
}

// A light and a dark palette, complete in every role the views read: the application's own.
inline QPalette fixedPalette(bool dark) { return style::palette(dark); }

}  // namespace lorvane::test
