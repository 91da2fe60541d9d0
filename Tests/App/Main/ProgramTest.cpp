#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Main/WindowHandoff.hpp"
#include "TempFolder.hpp"
#include "../Kit/ViewTest.hpp"

namespace {

// Starts the built program headless with its own data and configuration folders. With
// `terminated`, a termination request is pending that it takes once it can.
pid_t startProgram(const std::filesystem::path& home, bool terminated) {
    // Everything the child needs is made before the fork: between fork and exec it only
    // makes calls that are safe there.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("XDG_", 0) == 0 || text.rfind("HOME=", 0) == 0 || text.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
            text.rfind("LORVANE_MODELS=", 0) == 0)
            continue;
        environment.push_back(text);
    }
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const std::filesystem::path folder = home / name;
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        environment.push_back(std::string(name) + "=" + folder.string());
    }
    environment.push_back("HOME=" + home.string());
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = LORVANE_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);

    const pid_t child = ::fork();
    if (child == 0) {
        if (terminated) {
            // Blocked and pending: delivered when the program starts taking it, not before.
            ::sigprocmask(SIG_BLOCK, &terminate, nullptr);
            ::kill(::getpid(), SIGTERM);
        }
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    return child;
}

int waitFor(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

int runUntilTerminated(const std::filesystem::path& home) { return waitFor(startProgram(home, true)); }

// Whether the program ended by itself within about a minute (it is killed otherwise).
std::optional<int> endsByItself(pid_t child) {
    for (int tenth = 0; tenth < 600; ++tenth) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(child, SIGKILL);
    waitFor(child);
    return std::nullopt;
}

}  // namespace

TEST(Program, StartsOpensItsLibraryAndEndsCleanlyOnATerminationRequest) {
    lorvane::test::TempFolder home;
    const int status = runUntilTerminated(home.path());
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Start-up opened the project library in the user's data folder, private to the user.
    const std::filesystem::path library = home / "XDG_DATA_HOME" / "Lorvane" / "lorvane.sqlite";
    ASSERT_TRUE(std::filesystem::exists(library));
    struct stat info {};
    ASSERT_EQ(::stat(library.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
}

TEST(Program, ASecondStartOnTheLibraryBringsTheFirstWindowForwardAndEnds) {
    lorvane::test::viewApplication();  // for the test's own request
    lorvane::test::TempFolder home;
    const pid_t first = startProgram(home.path(), false);
    const QString channel =
        lorvane::WindowHandoff::channel(home / "XDG_DATA_HOME" / "Lorvane" / "lorvane.sqlite");
    bool listening = false;
    for (int attempt = 0; attempt < 300 && !listening; ++attempt) {
        listening = lorvane::WindowHandoff::raiseRunning(channel, 1000);
        if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(listening) << "the first window never listened";

    const std::optional<int> second = endsByItself(startProgram(home.path(), false));
    ASSERT_TRUE(second) << "the second start opened a window of its own";
    EXPECT_TRUE(WIFEXITED(*second) && WEXITSTATUS(*second) == 0) << *second;

    ::kill(first, SIGTERM);
    const int status = waitFor(first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
