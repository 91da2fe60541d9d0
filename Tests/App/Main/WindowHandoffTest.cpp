/*
 * Checks how a later start reaches the window that already has a library open, over a local
 * channel derived from the library's path. The asking side blocks while it waits and the listening
 * side answers from its event loop, so the two run on separate threads.
 */
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <atomic>
#include <optional>
#include <thread>

#include "Main/WindowHandoff.hpp"
#include "../Kit/ViewTest.hpp"

using namespace lorvane;

namespace {

// Asks from another thread, as a second program would, while this thread's event loop lets
// the listening side answer.
bool askWhileAnswering(const QString& channel, int waitMilliseconds = 3000) {
    // `raised` can be a plain bool: the asking thread writes it before setting `done`, and it is
    // read here only after the join.
    std::atomic<bool> done = false;
    bool raised = false;
    std::thread asker([&] {
        raised = WindowHandoff::raiseRunning(channel, waitMilliseconds);
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    asker.join();
    return raised;
}

}  // namespace

TEST(WindowHandoff, ALaterStartBringsTheListeningWindowForward) {
    test::viewApplication();
    test::TempFolder folder;
    const QString channel = WindowHandoff::channel(folder / "lorvane.sqlite");
    int raised = 0;
    // Held in an optional so that the window can be destroyed in the middle of the test.
    std::optional<WindowHandoff> window(std::in_place);
    ASSERT_TRUE(window->listen(channel, [&] { ++raised; }));
    WindowHandoff another;
    EXPECT_FALSE(another.listen(channel, [] {}));  // one window per library

    EXPECT_TRUE(askWhileAnswering(channel));
    EXPECT_TRUE(askWhileAnswering(channel));
    EXPECT_EQ(raised, 2);

    // The window closed: the next start opens the library itself.
    window.reset();
    EXPECT_FALSE(askWhileAnswering(channel));
    EXPECT_EQ(raised, 2);
}

TEST(WindowHandoff, AListenerThatDoesNotAnswerIsNoWindow) {
    test::viewApplication();
    test::TempFolder folder;
    const QString channel = WindowHandoff::channel(folder / "lorvane.sqlite");
    // Takes connections but never replies, so being able to connect is not enough to count as a
    // window.
    QLocalServer silent;
    silent.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    ASSERT_TRUE(silent.listen(channel));
    EXPECT_FALSE(askWhileAnswering(channel, 200));
}

TEST(WindowHandoff, EachLibraryFileHasItsOwnChannel) {
    test::TempFolder folder;
    std::filesystem::create_directories(folder / "a");
    const QString file = WindowHandoff::channel(folder / "a" / "lorvane.sqlite");
    // A detour through ".." names the same file and must give the same channel; otherwise one
    // library could be opened in two windows.
    EXPECT_EQ(WindowHandoff::channel(folder / "a" / ".." / "a" / "lorvane.sqlite"), file);
    EXPECT_NE(WindowHandoff::channel(folder / "lorvane.sqlite"), file);
    EXPECT_NE(WindowHandoff::channel(folder / "a" / "other.sqlite"), file);
}
