#include "StandardServices.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <map>

#include "Base/Threads.hpp"
#include "PressureMonitor.hpp"
#include "Project/Library.hpp"
#include "SerialThread.hpp"
#include "WorkerModel.hpp"

namespace lorvane {

namespace {

// Queued calls onto the thread of a context object made on the main thread, and precise
// single-shot timers there.
class QtScheduler final : public Scheduler {
public:
    void post(std::function<void()> work) override {
        QMetaObject::invokeMethod(&context_, std::move(work), Qt::QueuedConnection);
    }

    Timer after(std::chrono::milliseconds delay, std::function<void()> work) override {
        Timer id = next_++;
        auto* timer = new QTimer(&context_);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, &context_, [this, id, work = std::move(work)] {
            forget(id);
            work();
        });
        timers_.emplace(id, timer);
        timer->start(delay);
        return id;
    }

    void cancel(Timer id) override { forget(id); }

private:
    void forget(Timer id) {
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        it->second->stop();
        it->second->deleteLater();  // it may be the timer whose signal is running
        timers_.erase(it);
    }

    QObject context_;
    Timer next_ = 1;
    std::map<Timer, QTimer*> timers_;
};

class QtPool final : public BackgroundPool {
public:
    QtPool() { pool_.setMaxThreadCount(std::max(1, threadBudget())); }
    ~QtPool() override { pool_.waitForDone(); }

    void start(std::function<void()> job, Priority priority) override {
        pool_.start(std::move(job), priority == Priority::userInitiated ? 1 : 0);
    }

private:
    QThreadPool pool_;
};

class SystemClock final : public Clock {
public:
    double secondsSince1970() override {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    }
};

class FileBookmarks final : public Bookmarks {
public:
    Bookmark make(const std::filesystem::path& file) override { return makeBookmark(file); }
    std::filesystem::path resolve(std::string_view bookmark) override { return resolveBookmark(bookmark); }
};

}  // namespace

// Destroyed from the last member up: the worker's, the pool's and the writer's last results
// are posted to a scheduler that still exists.
struct StandardServices::Parts {
    Parts(Dialogs& d, std::vector<std::string> a) : dialogs(d), arguments(std::move(a)) {}
    Dialogs& dialogs;
    std::vector<std::string> arguments;
    QtScheduler scheduler;
    SystemClock clock;
    FileBookmarks bookmarks;
    SerialThread writer;
    QtPool pool;
    PressureMonitor memory;
    WorkerModel worker;
};

StandardServices::StandardServices(Dialogs& dialogs, std::vector<std::string> arguments)
    : parts_(std::make_unique<Parts>(dialogs, std::move(arguments))) {}

StandardServices::~StandardServices() = default;

std::filesystem::path defaultLibraryFile() {
    try {
        return Library::defaultFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")) / "lorvane.sqlite";
    } catch (...) {
        return {};  // no home folder: the library cannot be opened either, and start-up says so
    }
}

Services StandardServices::services() {
    Parts& p = *parts_;
    return Services{p.scheduler, p.pool,   p.writer, p.clock,
                    p.dialogs,   p.bookmarks, p.memory, p.worker,
                    [] { return std::make_shared<Library>(); }, defaultLibraryFile(), p.arguments};
}

}  // namespace lorvane
