// The program's services: the writer thread, the memory monitor, and the Qt Core scheduler
// and pool behind a workspace.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <future>
#include <stdlib.h>
#include <vector>

#include "Harness.hpp"
#include "Project/Demo.hpp"
#include "TempFolder.hpp"
#include "Workspace/PressureMonitor.hpp"
#include "Workspace/SerialThread.hpp"
#include "Workspace/StandardServices.hpp"

using namespace lorvane;
using namespace lorvane::test;

TEST(SerialThread, RunsJobsInOrderAndFinishesThemWhenItGoes) {
    std::vector<int> order;
    std::promise<void> release;
    auto gate = release.get_future().share();
    {
        SerialThread writer;
        writer.run([gate] { gate.wait(); });
        for (int i = 0; i < 5; ++i) writer.run([&order, i] { order.push_back(i); });
        release.set_value();
        writer.drain();
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
        writer.run([&order] { order.push_back(5); });
    }  // the last job still runs
    EXPECT_EQ(order.size(), 6u);
}

TEST(PressureMonitor, ReadsTheKernelsFiles) {
    const char* pressure =
        "some avg10=12.50 avg60=3.00 avg300=1.00 total=100\nfull avg10=2.25 avg60=0.00 avg300=0.00 total=10\n";
    const char* meminfo = "MemTotal:       1000 kB\nMemFree:        10 kB\nMemAvailable:     250 kB\n";
    auto sample = readMemorySample(pressure, meminfo);
    ASSERT_TRUE(sample);
    EXPECT_DOUBLE_EQ(sample->available, 0.25);
    EXPECT_DOUBLE_EQ(sample->some, 12.5);
    EXPECT_DOUBLE_EQ(sample->full, 2.25);
    // Without pressure accounting, memory alone decides; without memory figures, nothing.
    auto plain = readMemorySample("", meminfo);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->some, 0);
    EXPECT_FALSE(readMemorySample(pressure, "MemTotal: 1000 kB\n"));
    EXPECT_FALSE(readMemorySample(pressure, "MemTotal: 0 kB\nMemAvailable: 0 kB\n"));
}

TEST(PressureMonitor, LevelsRiseAtOnceAndFallWithHysteresis) {
    using L = MemoryLevel;
    struct Step {
        MemorySample sample;
        L level;
    };
    // available share, some %, full %
    const Step steps[] = {
        {{0.50, 0, 0}, L::normal},   {{0.12, 0, 0}, L::normal},   {{0.09, 0, 0}, L::warning},
        {{0.12, 0, 0}, L::warning},  // not yet clear of the looser threshold
        {{0.04, 0, 0}, L::critical}, {{0.06, 0, 0}, L::critical}, {{0.09, 0, 0}, L::warning},
        {{0.20, 6, 0}, L::warning},  {{0.20, 4, 0}, L::normal},   {{0.50, 0, 12}, L::critical},
        {{0.50, 0, 4}, L::normal},   {{0.50, 11, 0}, L::warning},
    };
    L level = L::normal;
    int i = 0;
    for (const Step& step : steps) {
        level = nextLevel(level, step.sample);
        EXPECT_EQ(level, step.level) << "step " << i++;
    }
}

TEST(PressureMonitor, ReportsARiseFromItsThread) {
    TempFolder folder;
    writeFile(folder / "pressure", "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
    writeFile(folder / "meminfo", "MemTotal: 1000 kB\nMemAvailable: 40 kB\n");
    std::promise<MemoryLevel> first;
    int calls = 0;
    {
        PressureMonitor monitor(folder / "pressure", folder / "meminfo");
        monitor.start([&](MemoryLevel level) {
            if (calls++ == 0) first.set_value(level);
        });
        EXPECT_EQ(first.get_future().get(), MemoryLevel::critical);
    }  // stops without waiting for its next reading
    EXPECT_EQ(calls, 1);
    // A pressure trigger goes only to the kernel's file: this one is left as it was.
    EXPECT_EQ(readFile(folder / "pressure"), "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
}

namespace {

struct QtApp {
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

}  // namespace

TEST(StandardServices, SchedulerPoolAndWorkerDriveAWorkspace) {
    QtApp qt;
    FakeDialogs dialogs;
    StandardServices standard(dialogs, {});
    Services services = standard.services();

    // Posted work runs in order on the main thread; a cancelled timer never fires.
    std::vector<int> order;
    services.scheduler.post([&] { order.push_back(1); });
    services.scheduler.post([&] { order.push_back(2); });
    Scheduler::Timer cancelled = services.scheduler.after(std::chrono::milliseconds(0), [&] { order.push_back(9); });
    bool fired = false;
    services.scheduler.after(std::chrono::milliseconds(0), [&] { fired = true; });
    services.scheduler.cancel(cancelled);
    while (!fired) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    // A pool job posts its result back to the main thread.
    std::thread::id main = std::this_thread::get_id(), ran, back;
    bool done = false;
    services.pool.start([&] {
        ran = std::this_thread::get_id();
        services.scheduler.post([&] {
            back = std::this_thread::get_id();
            done = true;
        });
    }, Priority::userInitiated);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_NE(ran, main);
    EXPECT_EQ(back, main);

    // The real worker behind a workspace: the Customers sample trains and ranks.
    Workspace ws(services, true);
    Demo::Sample sample = Demo::make("Customers");
    ws.activate(sample.table, sample.project);
    ASSERT_FALSE(ws.project().candidates.empty());
    auto finished = [&] {
        return !ws.note().empty() || (ws.report() && !ws.report()->preliminary && !ws.ranked().empty());
    };
    while (!finished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(ws.note(), "");
    EXPECT_FALSE(ws.report()->engine.empty());
    EXPECT_EQ(ws.ranked().size(), ws.project().candidates.size());
}
