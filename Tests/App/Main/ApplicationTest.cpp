/*
 * Runs a whole Application until it quits, then opens the library file afresh to see what was
 * stored. viewApplication() has to come first, as it sets the data folder the path is made from.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <cstdlib>

#include "Main/Application.hpp"
#include "Project/Library.hpp"
#include "../Kit/ViewTest.hpp"

using namespace lorvane;

namespace {

std::filesystem::path libraryFile() {
    return Library::defaultFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")) / "lorvane.sqlite";
}

// Runs the event loop until the application quits, as the user's Quit does.
void quit() {
    // A quit() called before exec() has no effect, so a zero timer calls it from inside the loop.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
}

}  // namespace

// Both tests share one library file within a process, so this one must run before a project is
// stored.
TEST(Application, QuittingWithoutATableWritesNothing) {
    test::viewApplication();
    Application application({"lorvane"});
    quit();
    EXPECT_TRUE(Library(libraryFile()).projects().empty());
}

TEST(Application, QuittingWritesTheOpenProjectAsItStands) {
    test::viewApplication();
    Application application({"lorvane"});
    const Grid table = test::smallTable({{"1", "5", "Red", "Yes"}, {"2", "7", "Blue", "No"}, {"3", "2", "Red", ""}});
    Workspace& app = application.workspace();
    app.activate(table, test::projectFor(table));
    app.editProject([](Project& project) { project.name = "Renamed before quitting"; });  // not saved yet
    quit();
    const std::vector<Project> stored = Library(libraryFile()).projects();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "Renamed before quitting");
}
