#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Project/Library.hpp"
#include "ScriptedWorker.hpp"
#include "TempFolder.hpp"
#include "VirtualTime.hpp"
#include "Workspace/SerialThread.hpp"
#include "Workspace/WorkerModel.hpp"
#include "Workspace/Workspace.hpp"

namespace lorvane::test {

// Dialog answers the test sets beforehand; every question asked is kept.
class FakeDialogs final : public Dialogs {
public:
    std::optional<std::filesystem::path> openAnswer;
    std::optional<std::filesystem::path> saveAnswer;
    std::optional<std::string> clipboard;
    std::optional<std::string> textAnswer;  // nothing: the user cancels

    std::vector<std::vector<std::string>> openAsked;  // the extensions of each open panel
    std::vector<std::string> saveAsked;               // the suggested names
    struct Asked {
        std::string title, informative, text, accept, reject;
    };
    std::vector<Asked> textAsked;

    std::optional<std::filesystem::path> openFile(const std::vector<std::string>& extensions) override;
    std::optional<std::filesystem::path> saveFile(const std::string& suggestedName) override;
    std::optional<std::string> clipboardText() override { return clipboard; }
    std::optional<std::string> askText(const std::string& title, const std::string& informative,
                                       const std::string& text, const std::string& accept,
                                       const std::string& reject) override;
};

// The real bookmarks, with a switch that makes creating one fail.
class TestBookmarks final : public Bookmarks {
public:
    bool failing = false;
    Bookmark make(const std::filesystem::path& file) override;
    std::filesystem::path resolve(std::string_view bookmark) override;
};

// A memory monitor whose rises the test fires.
class TestMonitor final : public MemoryMonitor {
public:
    void start(std::function<void(MemoryLevel)> rise) override { rise_ = std::move(rise); }
    bool started() const noexcept { return static_cast<bool>(rise_); }
    void fire(MemoryLevel level) { rise_(level); }

private:
    std::function<void(MemoryLevel)> rise_;
};

// Every service on virtual time, with a real library in a temporary folder.
struct Fakes {
    VirtualScheduler scheduler;
    ManualPool pool;
    ManualQueue writer;
    FakeDialogs dialogs;
    TestBookmarks bookmarks;
    TestMonitor memory;
    ScriptedWorker worker;
    TempFolder folder;
    std::filesystem::path libraryFile = folder / "lorvane.sqlite";
    // How start-up opens the library; throwing stands for a library that cannot be opened.
    std::function<std::shared_ptr<Library>()> openLibrary = [this] { return std::make_shared<Library>(libraryFile); };
    std::vector<std::string> arguments;  // not a test program's: start-up runs

    Fakes();
    Services services();
};

// Virtual time on the main thread and everything else real: job threads, a writer thread and
// the core worker with the real learners; no library (benchmarks).
struct RealWork {
    VirtualScheduler scheduler;
    JobThreads pool;
    SerialThread writer;
    FakeDialogs dialogs;
    TestBookmarks bookmarks;
    TestMonitor memory;
    WorkerModel worker;  // last: it finishes before the scheduler its results go to

    Services services();
};

// A workspace over the fakes. Its `advance` moves virtual time; the worker and the pool run
// their work whenever the main thread is idle unless the test switches that off.
class Harness {
public:
    explicit Harness(bool testing = false);
    ~Harness();

    Fakes fakes;
    std::unique_ptr<Workspace> ws;

    void advance(int milliseconds) { fakes.scheduler.advance(std::chrono::milliseconds(milliseconds)); }
    // Runs whatever is ready now, without moving time.
    void settle() { fakes.scheduler.runPosted(); }
    // Makes a new workspace over the same services (a second start of the program).
    void restart(bool testing = false);
    // Counts the notifications of one property.
    int& count(Property property);

private:
    std::vector<Subscription> subscriptions_;
    std::vector<std::unique_ptr<int>> counters_;
    std::vector<Property> counted_;
};

// A small table: "ID", "Score", "Kind", "Outcome" (empty for the open rows), one row per entry.
Grid smallTable(const std::vector<Row>& rows);
// A project for a table, with the setup most tests use: outcome "Outcome" (category),
// inputs "Score" and "Kind", record ID "ID".
Project projectFor(const Grid& grid, std::string name = "Small");

}  // namespace lorvane::test
