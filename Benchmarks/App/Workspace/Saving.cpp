// Saving the largest project a user can make: a pasted table of 100,000 rows and 50 columns
// with 1,000 saved predictions. The main thread only hands a snapshot to the writer thread,
// which encodes and stores it; an edit while that write runs copies the project first.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/Numbers.hpp"
#include "Base/Seeded.hpp"
#include "Harness.hpp"
#include "Workspace/SerialThread.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

constexpr int rowCount = 100000;
constexpr int columnCount = 50;
constexpr int historyEntries = 1000;

std::vector<std::vector<std::string>> pastedRows() {
    Seeded g(724);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header{"ID"};
    for (int c = 1; c < columnCount - 1; ++c) header.push_back("Column " + std::to_string(c));
    header.push_back("Outcome");
    rows.push_back(header);
    for (int r = 0; r < rowCount; ++r) {
        std::vector<std::string> row{"R" + std::to_string(r)};
        for (int c = 1; c < columnCount - 1; ++c) {
            switch (c % 3) {
                case 0: row.push_back(std::to_string(g.draw(0, 100000))); break;
                case 1: row.push_back(cformat("%lld.%02lld", static_cast<long long>(g.draw(0, 1000)),
                                              static_cast<long long>(g.draw(0, 100)))); break;
                default: row.push_back("word" + std::to_string(g.draw(0, 40))); break;
            }
        }
        row.push_back(g.draw(0, 10) == 0 ? "" : (g.draw(0, 2) ? "Yes" : "No"));
        rows.push_back(std::move(row));
    }
    return rows;
}

// A workspace with the pasted project open, on virtual time, with a real writer thread.
struct Bench {
    Fakes fakes;
    SerialThread writer;
    std::unique_ptr<Workspace> ws;

    Bench() {
        fakes.worker.automatic = false;  // training plays no part here
        Services services = fakes.services();
        Services real{services.scheduler, services.pool, writer, services.clock, services.dialogs,
                      services.bookmarks, services.memory, services.worker, services.openLibrary, services.libraryFile, {}};
        ws = std::make_unique<Workspace>(real, false);
        auto rows = pastedRows();
        Grid grid = Grid::make(rows);
        Project project = Project::forTable("Pasted table", grid);
        project.setup.target = columnCount - 1;
        project.setup.key = 0;
        project.pasted = rows;
        for (int i = 0; i < historyEntries; ++i) {
            Snapshot s;
            s.row = rows[static_cast<std::size_t>(i) + 1];
            s.result = "Yes 60%";
            s.score = 0.6;
            s.model = "XGBoost \xC2\xB7 boosted trees";
            s.setup = project.setup;
            project.history.push_back(std::move(s));
        }
        ws->activate(std::move(grid), std::move(project));
        writer.drain();
    }
};

Bench& bench() {
    static Bench b;
    return b;
}

// What the main thread spends on one save.
void BM_SaveMainThread(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        b.ws->persist();
        state.PauseTiming();
        b.writer.drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveMainThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One save from the call until the library holds it.
void BM_SaveTotal(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        b.ws->persist();
        b.writer.drain();
    }
}
BENCHMARK(BM_SaveTotal)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The first edit while a save is being written: the project is copied for it.
void BM_EditDuringSave(benchmark::State& state) {
    Bench& b = bench();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.writer.drain();
        b.ws->persist();
        state.ResumeTiming();
        b.ws->editProject([&](Project& p) { p.filter = (++n % 2) * 0.5; });
    }
    b.writer.drain();
}
BENCHMARK(BM_EditDuringSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The views read the table and the project on every redraw: references, never copies.
void BM_ReadGridAndProjectMillionTimes(benchmark::State& state) {
    Bench& b = bench();
    const Workspace& ws = *b.ws;
    for (auto _ : state) {
        std::size_t sum = 0;
        for (int i = 0; i < 1000000; ++i) {
            const Grid& grid = ws.grid();
            const Project& project = ws.project();
            benchmark::DoNotOptimize(&grid);
            benchmark::DoNotOptimize(&project);
            sum += grid.rowCount() + project.history.size();
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadGridAndProjectMillionTimes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
