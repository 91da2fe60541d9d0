// The Rank page's list over 100,000 answers of 20 cells: the visible ranking with a search
// text and a weekly capacity, and the export of 100,000 ranked rows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Base/Numbers.hpp"
#include "Base/Seeded.hpp"
#include "Harness.hpp"
#include "Workspace/Visible.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

// The benchmarks share one workspace, ranked on first use under virtual time, and differ in what
// they change before asking for the visible list: the search text, the sort key or nothing. Their
// changes stay in that workspace, so each sets the search it needs, save the one that measures an
// unchanged list. The export also removes the weekly capacity for good, and it is registered last.
constexpr int rows = 100000;
constexpr std::int64_t firstDay = 19723;  // 2024-01-01

// A workspace ranking 100,000 open rows with the scripted worker (each scores the number in
// its first cell).
struct Ranked {
    // Declared before the workspace, which uses its services and so has to be destroyed first.
    Fakes fakes;
    std::unique_ptr<Workspace> ws;

    Ranked() {
        Seeded g(724);
        static const char* const words[] = {"red", "green", "blue", "north", "south", "retail", "online"};
        std::vector<std::vector<std::string>> cells{{"Score", "Start"}};
        for (int c = 2; c < 19; ++c) cells[0].push_back("Column " + std::to_string(c));
        cells[0].push_back("Outcome");
        for (int r = 0; r < rows; ++r) {
            // Five digits with leading zeros keep the score below 1: a draw of 42 gives "0.00042".
            // The upper bound of a draw is excluded, so the days run from 2024-01-01 to
            // 2024-12-30.
            std::vector<std::string> row{cformat("0.%05lld", static_cast<long long>(g.draw(0, 100000))),
                                         dayString(firstDay + g.draw(0, 365))};
            // Odd columns hold plain numbers, even ones a word and a number such as "north 17",
            // the kind of text the search looks for.
            for (int c = 2; c < 19; ++c)
                row.push_back(c % 2 ? std::to_string(g.draw(0, 100000)) : std::string(words[g.draw(0, 7)]) + " " +
                                                                              std::to_string(g.draw(0, 50)));
            // With no outcome in any row, all of them are open and get ranked.
            row.push_back("");
            cells.push_back(std::move(row));
        }
        Grid grid = Grid::make(cells);
        Project project = Project::forTable("Large", grid);
        project.setup = Setup();
        // Column 19 is the outcome: score and start take 0 and 1, the generated columns 2 to 18.
        project.setup.target = 19;
        project.setup.start = 1;
        project.setup.inputs = {2, 3, 4};
        project.setup.useToday = false;
        Decision decision;
        decision.capacity = 50;
        decision.period = IntervalUnit::week;
        project.setup.decision = decision;
        fakes.arguments = {"--gtest"};  // no start-up: no library
        ws = std::make_unique<Workspace>(fakes.services(), false);
        ws->activate(std::move(grid), std::move(project));
        // Training and ranking wait on the virtual clock, so the ranking is there only after this
        // step.
        fakes.scheduler.advance(std::chrono::milliseconds(2000));
    }
};

Ranked& ranked() {
    static Ranked r;
    return r;
}

void BM_VisibleWithSearchAndWeeklyCapacity(benchmark::State& state) {
    Workspace& ws = *ranked().ws;
    // After an error the loop below runs no iteration.
    if (ws.ranked().size() != rows) state.SkipWithError("not ranked");
    int n = 0;
    for (auto _ : state) {
        ws.setSearch(n++ % 2 ? "north 1" : "NORTH 1");  // a change: worked out again
        benchmark::DoNotOptimize(ws.visible().size());
    }
    state.counters["shown"] = static_cast<double>(ws.visible().size());
}
BENCHMARK(BM_VisibleWithSearchAndWeeklyCapacity)->Unit(benchmark::kMillisecond);

void BM_VisibleNoSearch(benchmark::State& state) {
    Workspace& ws = *ranked().ws;
    ws.setSearch("");
    int n = 0;
    for (auto _ : state) {
        // The key flips each time, beginning with "Other", so that no iteration asks for the order
        // it already has.
        ws.setSortBy(n++ % 2 ? "Prediction" : "Other");
        benchmark::DoNotOptimize(ws.visible().size());
    }
}
BENCHMARK(BM_VisibleNoSearch)->Unit(benchmark::kMillisecond);

void BM_VisibleUnchanged(benchmark::State& state) {
    Workspace& ws = *ranked().ws;
    for (auto _ : state) benchmark::DoNotOptimize(ws.visible().size());
}
BENCHMARK(BM_VisibleUnchanged);

void BM_Export100000Rows(benchmark::State& state) {
    Ranked& r = ranked();
    r.ws->setSearch("");
    // With neither a capacity nor a search text, nothing of either kind narrows the exported list.
    r.ws->editProject([](Project& p) { p.setup.decision.reset(); });
    // The fake save dialog answers with this path, so the export runs without a user.
    r.fakes.dialogs.saveAnswer = r.fakes.folder / "Large Ranking.csv";
    for (auto _ : state) {
        r.ws->exportRanking();
        if (r.ws->message()) state.SkipWithError(r.ws->message()->c_str());
    }
    state.counters["rows"] = static_cast<double>(r.ws->visible().size());
}
BENCHMARK(BM_Export100000Rows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
