// Full training runs of the predictor, broken down by stage through the training
// clock, and scoring of 100,000 rows. On a busy machine run with
// OMP_WAIT_POLICY=PASSIVE: spinning OpenMP workers of other programs otherwise
// dominate the times.
#include <benchmark/benchmark.h>

#include "BenchmarkMain.hpp"

#include <map>
#include <string>

#include "Project/Demo.hpp"
#include "Base/Numbers.hpp"
#include "Engine/Predictor.hpp"
#include "Base/Seeded.hpp"
#include "Base/Today.hpp"

using namespace lorvane;

namespace {

constexpr int tableRows = 100000;
constexpr int numberColumns = 45;
constexpr int categoryColumns = 3;
const char* const categories[] = {"North", "South", "East", "West", "Central"};

// 100,000 × 50: a start date, 45 numbers, 3 categories, an outcome class and an amount.
struct Generated {
    Grid table;
    std::vector<Row> rows;
};

const Generated& generated() {
    static const Generated made = [] {
        Seeded random;
        const std::int64_t base = daysFromCivil(2022, 1, 1);
        std::vector<std::vector<std::string>> cells;
        cells.reserve(tableRows + 1);
        Row header{"Start"};
        for (int c = 0; c < numberColumns; ++c) header.push_back("n" + std::to_string(c));
        for (int c = 0; c < categoryColumns; ++c) header.push_back("c" + std::to_string(c));
        header.push_back("Class");
        header.push_back("Amount");
        cells.push_back(header);
        for (int i = 0; i < tableRows; ++i) {
            Row row{dayString(base + i / 100)};
            double signal = 0;
            for (int c = 0; c < numberColumns; ++c) {
                auto v = random.draw(-1000, 1001);
                if (c < 4) signal += static_cast<double>(v) / 1000 * (c % 2 ? -1 : 1);
                row.push_back(random.draw(0, 30) == 0 ? std::string() : std::to_string(v));
            }
            for (int c = 0; c < categoryColumns; ++c) {
                auto k = random.draw(0, 5);
                if (c == 0) signal += static_cast<double>(k) / 4;
                row.push_back(categories[k]);
            }
            signal += static_cast<double>(random.draw(-500, 501)) / 1000;
            row.push_back(signal > 0.5 ? "Yes" : "No");
            row.push_back(std::to_string(static_cast<int>(1000 + 300 * signal)));
            cells.push_back(std::move(row));
        }
        Generated g;
        g.table = Grid::make(cells);
        g.rows.assign(cells.begin() + 1, cells.end());
        return g;
    }();
    return made;
}

Setup generatedSetup(bool classes) {
    Setup setup;
    setup.start = 0;
    setup.target = classes ? numberColumns + categoryColumns + 1 : numberColumns + categoryColumns + 2;
    setup.mode = classes ? Mode::category : Mode::value;
    for (int c = 1; c <= numberColumns + categoryColumns; ++c) setup.inputs.insert(c);
    setup.cutoff = "2030-01-01";
    if (classes) setup.positive = "Yes";
    return setup;
}

// Trains under the benchmark loop and reports each stage's mean seconds as a counter.
void train(benchmark::State& state, const Grid& table, const Setup& setup) {
    std::map<std::string, double> stages;
    TrainingClock clock{[&](const char* stage, double seconds) { stages[stage] += seconds; }};
    for (auto _ : state) {
        Predictor predictor(table, setup, false, false, Learners::standard(), clock);
        benchmark::DoNotOptimize(predictor.report().train);
    }
    for (const auto& [stage, seconds] : stages)
        state.counters[stage] = benchmark::Counter(seconds / static_cast<double>(state.iterations()));
}

void BM_TrainCustomers(benchmark::State& state) {
    TodayPin pin(daysFromCivil(2025, 6, 1));
    auto sample = Demo::make("Customers");
    train(state, sample.table, sample.project.setup);
}
BENCHMARK(BM_TrainCustomers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrainSneakers(benchmark::State& state) {
    TodayPin pin(daysFromCivil(2025, 6, 1));
    auto sample = Demo::make("Sneakers");
    train(state, sample.table, sample.project.setup);
}
BENCHMARK(BM_TrainSneakers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrainGenerated(benchmark::State& state) {
    train(state, generated().table, generatedSetup(state.range(0) == 1));
}
BENCHMARK(BM_TrainGenerated)->ArgName("classes")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(2);

void BM_Score(benchmark::State& state) {
    const auto& g = generated();
    Predictor predictor(g.table, generatedSetup(state.range(0) == 1), false, false);
    for (auto _ : state) benchmark::DoNotOptimize(predictor.score(g.rows).size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(g.rows.size()));
}
BENCHMARK(BM_Score)->ArgName("classes")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

LORVANE_BENCHMARK_MAIN();
