// Start-up with a heavy user's library, and a large file from the open panel to a model.
//
// BM_StartUp: 200 saved projects, each a pasted table of 5,000 rows and 20 columns with 1,000
// saved predictions; the time from creating the workspace until the newest project is open
// (its table built, activated, training queued), which is when the window can draw it.
//
// BM_ImportToPreliminaryModel: a 100,000 x 50 CSV file loaded on the background pool, activated,
// and trained by the real worker up to the quick model's report (the 350 ms debounce passes on
// virtual time); also the longest stretch the main thread was busy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

#include "Base/Numbers.hpp"
#include "Base/Seeded.hpp"
#include "Base/Threads.hpp"
#include "Harness.hpp"
#include "Workspace/SerialThread.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<Row> table(Seeded& g, int rows, int columns) {
    static const char* const words[] = {"red", "green", "blue", "north", "south", "retail", "online"};
    std::vector<Row> out;
    Row header{"ID"};
    for (int c = 1; c < columns - 1; ++c) header.push_back("Column " + std::to_string(c));
    header.push_back("Outcome");
    out.push_back(header);
    for (int r = 0; r < rows; ++r) {
        Row row{"R" + std::to_string(r)};
        for (int c = 1; c < columns - 1; ++c) {
            switch (c % 3) {
                case 0: row.push_back(std::to_string(g.draw(0, 100000))); break;
                case 1: row.push_back(cformat("%lld.%02lld", static_cast<long long>(g.draw(0, 1000)),
                                              static_cast<long long>(g.draw(0, 100)))); break;
                default: row.push_back(words[g.draw(0, 7)]); break;
            }
        }
        row.push_back(g.draw(0, 10) == 0 ? "" : (g.draw(0, 2) ? "Yes" : "No"));
        out.push_back(std::move(row));
    }
    return out;
}

void BM_StartUp(benchmark::State& state) {
    TempFolder folder;
    const auto file = folder / "lorvane.sqlite";
    {
        Library library(file);
        Seeded g(724);
        for (int p = 0; p < 200; ++p) {
            std::vector<Row> rows = table(g, 5000, 20);
            Grid grid = Grid::make(rows);
            Project project = Project::forTable("Project " + std::to_string(p), grid);
            project.setup.key = 0;
            project.setup.target = 19;
            project.pasted = rows;
            for (int i = 0; i < 1000; ++i) {
                Snapshot s;
                s.row = rows[static_cast<std::size_t>(i) + 1];
                s.result = "Yes 60%";
                s.score = 0.6;
                s.setup = project.setup;
                project.history.push_back(std::move(s));
            }
            library.save(project);
        }
    }
    for (auto _ : state) {
        VirtualScheduler scheduler;
        ManualPool pool;
        SerialThread writer;
        FakeDialogs dialogs;
        TestBookmarks bookmarks;
        TestMonitor memory;
        ScriptedWorker worker;
        worker.automatic = false;
        Services services{scheduler, pool,   writer, scheduler, dialogs, bookmarks, memory, worker,
                          [&] { return std::make_shared<Library>(file); }, file, {}};
        auto start = Clock::now();
        std::optional<Workspace> ws(std::in_place, services, false);
        state.counters["open_ms"] = millisecondsSince(start);
        // The first start in the process is the one a user waits for: later ones find the
        // allocator's heaps grown by the earlier ones.
        if (!state.counters.count("first_open_ms")) state.counters["first_open_ms"] = state.counters["open_ms"];
        if (ws->grid().empty() || ws->recent().size() != 200) state.SkipWithError("the newest project did not open");
        state.PauseTiming();  // closing is not part of starting
        writer.drain();
        ws.reset();
        auto listing = Clock::now();
        std::vector<Project> listed = Library(file).projects();
        state.counters["library_listing_ms"] = millisecondsSince(listing);  // the core's part, after a close
        benchmark::DoNotOptimize(listed.data());
        auto freeing = Clock::now();
        listed = {};
        state.counters["list_freeing_ms"] = millisecondsSince(freeing);  // the caller's, on its thread
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ImportToPreliminaryModel(benchmark::State& state) {
    TempFolder folder;
    const auto file = folder / "large.csv";
    {
        Seeded g(724);
        std::string text;
        for (const Row& row : table(g, 100000, 50)) {
            for (std::size_t c = 0; c < row.size(); ++c) {
                if (c) text += ',';
                text += row[c];
            }
            text += '\n';
        }
        writeFile(file, text);
    }
    for (auto _ : state) {
        RealWork real;
        VirtualScheduler& scheduler = real.scheduler;
        Workspace ws(real.services(), true);
        auto start = Clock::now();
        ws.load(file, false, std::nullopt, std::nullopt);
        while (ws.grid().empty() && !ws.message()) scheduler.waitForPost();
        state.counters["activated_ms"] = millisecondsSince(start);
        scheduler.advance(std::chrono::milliseconds(350));
        while (!ws.report() && ws.note().empty() && !ws.message()) scheduler.waitForPost();
        state.counters["preliminary_ms"] = millisecondsSince(start);
        state.counters["longest_main_ms"] = scheduler.longestMilliseconds;
        if (ws.message()) state.SkipWithError(ws.message()->c_str());
        else if (!ws.report() || !ws.report()->preliminary) state.SkipWithError("no preliminary model");
        ws.cancel();
    }
}
BENCHMARK(BM_ImportToPreliminaryModel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    applyThreadPolicy(argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
