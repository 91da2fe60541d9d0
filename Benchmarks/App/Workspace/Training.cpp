// From a training run to the ranked list, with the real worker and predictor: a generated
// table of 100,000 rows with 5,000 open candidates, and the Customers sample. The debounce
// waits on virtual time (so 350 ms more pass for a user); everything else is real. Reported:
// the time to the preliminary ranking (the quick model's first 200 candidates), the time to
// the final one, the main thread's time in the activation, and the longest single stretch
// the main thread was busy with the workspace's work; and for the final ranking alone (from
// the full report to the published list) its time and the main thread's longest stretch.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

#include "Base/Numbers.hpp"
#include "Base/Seeded.hpp"
#include "Base/Threads.hpp"
#include "Harness.hpp"
#include "Project/Demo.hpp"
#include "Workspace/SerialThread.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

using Clock = std::chrono::steady_clock;

struct Table {
    Grid grid;
    Project project;
};

// 100,000 rows: an ID, a start date, 14 numbers, 3 categories and a yes/no outcome that is
// empty for every 20th row (5,000 candidates).
Table generated() {
    Seeded random;
    const char* const regions[] = {"North", "South", "East", "West", "Central"};
    const std::int64_t base = daysFromCivil(2022, 1, 1);
    std::vector<std::vector<std::string>> cells;
    Row header{"ID", "Start"};
    for (int c = 0; c < 14; ++c) header.push_back("n" + std::to_string(c));
    for (int c = 0; c < 3; ++c) header.push_back("c" + std::to_string(c));
    header.push_back("Outcome");
    cells.push_back(header);
    for (int i = 0; i < 100000; ++i) {
        Row row{"R" + std::to_string(i), dayString(base + i / 100)};
        double signal = 0;
        for (int c = 0; c < 14; ++c) {
            auto v = random.draw(-1000, 1001);
            if (c < 3) signal += static_cast<double>(v) / 1000;
            row.push_back(std::to_string(v));
        }
        for (int c = 0; c < 3; ++c) {
            auto k = random.draw(0, 5);
            if (c == 0) signal += static_cast<double>(k) / 4;
            row.push_back(regions[k]);
        }
        row.push_back(i % 20 == 19 ? "" : (signal + static_cast<double>(random.draw(-500, 501)) / 1000 > 0.5 ? "Yes" : "No"));
        cells.push_back(std::move(row));
    }
    Table t;
    t.grid = Grid::make(cells);
    t.project = Project::forTable("Generated", t.grid);
    Setup& s = t.project.setup;
    s = Setup();
    s.key = 0;
    s.start = 1;
    s.target = 19;
    s.mode = Mode::category;
    s.positive = "Yes";
    for (int c = 2; c < 19; ++c) s.inputs.insert(c);
    s.useToday = false;
    s.cutoff = "2030-01-01";
    return t;
}

struct Figures {
    double activate = 0, preliminary = -1, final = -1, longest = 0;
    double reported = -1, rankLongest = 0;  // when the full report came; the ranking's longest stretch
    std::size_t ranked = 0;
    std::string note;
};

Figures trainToRanking(const Table& table) {
    RealWork real;
    VirtualScheduler& scheduler = real.scheduler;
    Workspace ws(real.services(), true);
    Figures f;
    Clock::time_point start;
    Subscription ranked = ws.observe(Property::ranked, [&] {
        if (ws.ranked().empty() || !ws.report()) return;
        if (ws.report()->preliminary && f.preliminary < 0) f.preliminary = millisecondsSince(start);
        if (!ws.report()->preliminary) {
            f.final = millisecondsSince(start);
            f.ranked = ws.ranked().size();
        }
    });
    Subscription reported = ws.observe(Property::report, [&] {
        if (!ws.report() || ws.report()->preliminary || f.reported >= 0) return;
        f.reported = millisecondsSince(start);
        f.longest = scheduler.longestMilliseconds;
        scheduler.longestMilliseconds = 0;  // from here on: the step that starts the ranking, and the ranking
    });
    Grid grid = table.grid;
    Project project = table.project;  // copied before the clock starts: callers hand theirs over
    start = Clock::now();
    ws.activate(std::move(grid), std::move(project));
    f.activate = millisecondsSince(start);
    scheduler.advance(std::chrono::milliseconds(350));
    while (f.final < 0 && ws.note().empty()) scheduler.waitForPost();
    f.rankLongest = scheduler.longestMilliseconds;
    f.longest = std::max({f.activate, f.longest, scheduler.longestMilliseconds});
    f.note = ws.note();
    return f;
}

void report(benchmark::State& state, const Table& table) {
    Figures f;
    for (auto _ : state) f = trainToRanking(table);
    if (!f.note.empty()) state.SkipWithError(f.note.c_str());
    state.counters["activate_ms"] = f.activate;
    state.counters["preliminary_ms"] = f.preliminary;
    state.counters["final_ms"] = f.final;
    state.counters["longest_main_ms"] = f.longest;
    state.counters["ranked"] = static_cast<double>(f.ranked);
    state.counters["rank_ms"] = f.final - f.reported;
    state.counters["rank_longest_main_ms"] = f.rankLongest;
}

void BM_TrainToRankingGenerated(benchmark::State& state) {
    static const Table table = generated();
    report(state, table);
}
BENCHMARK(BM_TrainToRankingGenerated)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The same table with a mapped candidate table of 100,000 rows: ranking takes 391 batches.
void BM_TrainToRankingManyCandidates(benchmark::State& state) {
    static const Table table = [] {
        Table t = generated();
        t.project.useUnknown = false;
        for (std::size_t r = 0; r < t.grid.rowCount(); ++r) t.project.candidates.push_back(t.grid.row(r).strings());
        return t;
    }();
    report(state, table);
}
BENCHMARK(BM_TrainToRankingManyCandidates)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_TrainToRankingCustomers(benchmark::State& state) {
    Demo::Sample sample = Demo::make("Customers");
    report(state, Table{sample.table, sample.project});
}
BENCHMARK(BM_TrainToRankingCustomers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // The program's waiting policy and thread budget, and its model files.
    applyThreadPolicy(argv);
    setenv("LORVANE_MODELS", LORVANE_BUILD_DIR "/share/lorvane/models", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
