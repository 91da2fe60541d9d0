// The record picker's search over a table of 100,000 rows and 50 columns: the time from the
// last keystroke in the search field to the rows shown, pause included, as the user waits for
// it. The search runs in the background, so the GUI thread stays free meanwhile.
#include <benchmark/benchmark.h>

#include <QLineEdit>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Base/Numbers.hpp"
#include "Base/Seeded.hpp"
#include "Base/Workers.hpp"
#include "BenchmarkMain.hpp"
#include "Harness.hpp"
#include "Kit/ViewTest.hpp"
#include "Main/PageViews.hpp"
#include "Panels/Panels.hpp"
#include "Panels/RecordPicker.hpp"
#include "Panels/RecordSearch.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

constexpr int rowCount = 100000;
constexpr int columnCount = 50;

Grid largeTable() {
    Seeded g(915);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header{"ID"};
    for (int c = 1; c < columnCount - 1; ++c) header.push_back("Column " + std::to_string(c));
    header.push_back("Outcome");
    rows.push_back(header);
    for (int r = 0; r < rowCount; ++r) {
        std::vector<std::string> row{"R" + std::to_string(r)};
        for (int c = 1; c < columnCount - 1; ++c) {
            switch (c % 4) {
                case 0: row.push_back(std::to_string(g.draw(0, 100000))); break;
                case 1: row.push_back(cformat("%lld.%02lld", static_cast<long long>(g.draw(0, 1000)),
                                              static_cast<long long>(g.draw(0, 100)))); break;
                case 2: row.push_back("Word" + std::to_string(g.draw(0, 400))); break;
                default: row.push_back(g.draw(0, 20) == 0 ? "Zürich Straße" : "plain text cell"); break;
            }
        }
        row.push_back(g.draw(0, 2) ? "Yes" : "No");
        rows.push_back(std::move(row));
    }
    return Grid::make(rows);
}

struct Bench {
    Harness harness;
    Bridge bridge{*harness.ws};
    std::unique_ptr<Panels> panels;
    RecordPicker* picker = nullptr;

    Bench() {
        viewApplication();
        harness.fakes.worker.automatic = false;  // training plays no part here
        Grid grid = largeTable();
        Project project = Project::forTable("Large", grid);
        harness.ws->activate(std::move(grid), std::move(project));
        harness.settle();
        panels = std::make_unique<Panels>(bridge, Panel::source, makeContent);
        panels->load();
        picker = qobject_cast<RecordPicker*>(panels->content());
    }
    // Until the rows are on screen: the pause after the keystroke passes on Qt's timer, the
    // search runs on the harness's pool.
    void finish() {
        for (;;) {
            harness.settle();
            if (!picker->searching()) return;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
};

Bench& bench() {
    static Bench made;
    return made;
}

// Types the last character of a query into the field, then waits for its rows on screen.
void BM_LastKeystrokeToShownRows(benchmark::State& state) {
    Bench& b = bench();
    const char* queries[] = {"word12", "zür", "r4711", "no such text", "7.5", "straße"};
    std::size_t n = 0;
    std::size_t shown = 0;
    for (auto _ : state) {
        const QString query = QString::fromUtf8(queries[n++ % std::size(queries)]);
        b.picker->searchField()->setText(query.left(query.size() - 1));
        b.picker->searchNow();
        b.finish();
        const auto start = std::chrono::steady_clock::now();
        b.picker->searchField()->setText(query);
        b.finish();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        shown += b.picker->records()->shown().size();
    }
    state.counters["rows shown"] = benchmark::Counter(static_cast<double>(shown), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LastKeystrokeToShownRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(24);

// The search alone, on the picker's workers and on one thread.
void BM_SearchOnly(benchmark::State& state) {
    Bench& b = bench();
    Workers workers(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(findRecords(b.bridge.app().grid(), "word12", &workers));
}
BENCHMARK(BM_SearchOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

LORVANE_BENCHMARK_MAIN();
