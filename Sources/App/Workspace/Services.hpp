#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Cancel.hpp"
#include "Base/Uuid.hpp"
#include "Data/Bookmark.hpp"
#include "Data/Grid.hpp"
#include "Engine/Predictor.hpp"
#include "Engine/Worker.hpp"
#include "Project/Setup.hpp"

// What the workspace needs of the platform, as interfaces: the program gives it the real
// services (StandardServices), the tests give it services that run on virtual time.
namespace lorvane {

class Library;

// The main thread's queue and timers.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Runs `work` on the main thread after everything posted before it. Callable from any thread.
    virtual void post(std::function<void()> work) = 0;

    using Timer = std::uint64_t;
    // Runs `work` on the main thread once `delay` has passed, without any tolerance.
    // Main thread only.
    virtual Timer after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    // Forgets a timer that has not fired; a fired or unknown one is ignored. Main thread only.
    virtual void cancel(Timer timer) = 0;
};

enum class Priority { userInitiated, normal };

// Threads for detached work (imports, similar-record search, grouping, summary rebuilds).
class BackgroundPool {
public:
    virtual ~BackgroundPool() = default;
    // Runs `job` on some thread other than the main one. Callable from the main thread.
    virtual void start(std::function<void()> job, Priority priority) = 0;
};

// One thread that runs its jobs one at a time in the order they were sent: the writer of
// the project library.
class SerialQueue {
public:
    virtual ~SerialQueue() = default;
    virtual void run(std::function<void()> job) = 0;
    // Returns once every job sent so far has finished.
    virtual void drain() = 0;
};

// The time of day.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1970-01-01 00:00:00 UTC.
    virtual double secondsSince1970() = 0;
};

// Seconds since 2001-01-01, the stored form of dates (Instant).
double instantOf(double secondsSince1970);
// Whole days since 1970-01-01, the seconds divided by 86,400 and truncated.
std::int64_t dayOf(double secondsSince1970);

// The dialogs and the clipboard the workspace itself opens; the window provides them.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The open panel for one file with one of these extensions; nothing when cancelled.
    virtual std::optional<std::filesystem::path> openFile(const std::vector<std::string>& extensions) = 0;
    // The save panel for a CSV file, proposing `suggestedName`; nothing when cancelled.
    virtual std::optional<std::filesystem::path> saveFile(const std::string& suggestedName) = 0;
    // The clipboard as plain text; nothing when it holds no text.
    virtual std::optional<std::string> clipboardText() = 0;
    // A modal alert with a text field holding `text`: the field's text when the user chose
    // the `accept` button, nothing for `reject`.
    virtual std::optional<std::string> askText(const std::string& title, const std::string& informative,
                                               const std::string& text, const std::string& accept,
                                               const std::string& reject) = 0;
};

// Read-only references to the source files the user chose.
class Bookmarks {
public:
    virtual ~Bookmarks() = default;
    // Throws the platform's error when the file cannot be referred to.
    virtual Bookmark make(const std::filesystem::path& file) = 0;
    // Throws when the bookmark no longer leads to a file.
    virtual std::filesystem::path resolve(std::string_view bookmark) = 0;
};

// How short the machine is of memory.
enum class MemoryLevel { normal, warning, critical };

// Watches the machine's memory and reports each rise of the level (normal to warning,
// warning to critical, normal to critical); a level that lasts is reported once.
class MemoryMonitor {
public:
    virtual ~MemoryMonitor() = default;
    // Starts watching; `rise` may be called from any thread. Called at most once.
    virtual void start(std::function<void(MemoryLevel)> rise) = 0;
};

// The one owner of the trained predictor (the core Worker, or a test stand-in). Requests run
// one at a time in the order they arrive, each under the cancellation token given with it;
// `done` is called once, never on the caller's stack, from any thread.
class ModelWorker {
public:
    virtual ~ModelWorker() = default;
    virtual void prepare(Grid grid, Setup setup, Uuid revision, bool quick, bool compact, CancelHandle cancel,
                         Done<Report> done) = 0;
    virtual void chooseRule(bool rule, Uuid revision, CancelHandle cancel, Done<Report> done) = 0;
    virtual void score(std::vector<Row> rows, Uuid revision, CancelHandle cancel,
                       Done<std::vector<Answer>> done) = 0;
    // Scores a shared, immutable list in place, `batch` rows per request, each batch queued
    // behind the requests sent meanwhile; `done` gets all answers (ids are positions in `rows`).
    virtual void score(std::shared_ptr<const std::vector<Row>> rows, std::size_t batch, Uuid revision,
                       CancelHandle cancel, Done<std::vector<Answer>> done) = 0;
    virtual void reset(Done<void> done) = 0;
};

// Everything the workspace is given. The services must outlive the workspace.
struct Services {
    Scheduler& scheduler;
    BackgroundPool& pool;
    SerialQueue& writer;
    Clock& clock;
    Dialogs& dialogs;
    Bookmarks& bookmarks;
    MemoryMonitor& memory;
    ModelWorker& worker;
    // Opens the project library at its default place; throws when it cannot.
    std::function<std::shared_ptr<Library>()> openLibrary;
    // Where that library lives: exports never replace it or its journal files.
    std::filesystem::path libraryFile;
    // The process arguments: a test program (an argument starting with "--gtest") skips
    // the start-up work, as does the testing flag.
    std::vector<std::string> arguments;
};

}  // namespace lorvane
