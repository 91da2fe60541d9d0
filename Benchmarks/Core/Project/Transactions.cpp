#include <benchmark/benchmark.h>

#include "Base/Numbers.hpp"
#include "Base/Seeded.hpp"
#include "Project/Transactions.hpp"

using namespace lorvane;

namespace {

// 100,000 sales of 5,000 customers over two years. Each customer buys in a burst
// of four weeks somewhere in the two years, so the weekly summary stays within
// the 100,000-row limit (spread evenly, it would not).
Grid transactions() {
    constexpr std::int64_t first = 19359;  // 2023-01-02
    Seeded random;
    TableBuilder table;
    table.addRecord({"Customer", "Date", "Amount", "Order"});
    for (int i = 0; i < 100000; ++i) {
        int customer = i % 5000;
        Seeded burst;
        burst.state = static_cast<std::uint64_t>(customer) + 1;
        std::int64_t start = first + 7 * burst.draw(0, 100);
        std::int64_t day = start + random.draw(0, 28);
        table.addRecord({cformat("C-%04d", customer), dayString(day), cformat("%.2f", random.draw(100, 20000) / 100.0),
                         cformat("O-%06d", i / 2)});
    }
    return Grid::make(std::move(table));
}

void BM_WeeklySummary(benchmark::State& state) {
    Grid grid = transactions();
    Recipe recipe;
    recipe.entity = 0;
    recipe.date = 1;
    recipe.amount = 2;
    recipe.orderField = 3;
    recipe.unit = IntervalUnit::week;
    recipe.lookback = 4;
    recipe.measure = "Total";
    recipe.through = "2024-12-31";
    std::size_t rows = 0;
    for (auto _ : state) {
        Grid summary = recipe.make(grid);
        rows = summary.rowCount();
        benchmark::DoNotOptimize(summary);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_WeeklySummary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
