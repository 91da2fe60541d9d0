// Full training runs of the predictor with the in-context challenger (the constructed models
// the build writes), broken down by stage through the training clock, and scoring of
// 100,000 rows.
#include <benchmark/benchmark.h>

#include "BenchmarkMain.hpp"

#include <cstdlib>
#include <map>
#include <string>

#include "Project/Demo.hpp"
#include "Base/Numbers.hpp"
#include "Engine/Predictor.hpp"
#include "Learners/StandardLearners.hpp"
#include "Base/Seeded.hpp"
#include "Base/Today.hpp"

using namespace lorvane;

namespace {

// Column positions follow from this count: the date sits at 0, the numbers from 1, the categories
// after them, then the class and the amount. generated() and generatedSetup() both rely on that
// order and must change together.
constexpr int categoryColumns = 3;
// generated() indexes this list with a draw bounded by 5, so that bound must follow the list's
// length.
const char* const categories[] = {"North", "South", "East", "West", "Central"};

// rows × (numberColumns + 5): a start date, the numbers, 3 categories, an outcome class and an
// amount; 100,000 × 50 and 10,000 × 20.
struct Generated {
    // Built from the header and the data rows, while rows below holds the data rows alone, ready
    // for scoring.
    Grid table;
    std::vector<Row> rows;
    // Zero marks a slot of the cache that has not been filled yet.
    int numberColumns = 0;
};

// Builds each size once and keeps it for the life of the process, so benchmarks of the same size
// share one table. The returned reference stays valid because a std::map does not move its
// elements when others are added.
const Generated& generated(int tableRows = 100000, int numberColumns = 45) {
    static std::map<std::pair<int, int>, Generated> made;
    auto& slot = made[{tableRows, numberColumns}];
    if (slot.numberColumns) return slot;
    slot = [&] {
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
            // A hundred rows share each day, so 100,000 rows run from 2022-01-01 to 2024-09-26.
            Row row{dayString(base + i / 100)};
            double signal = 0;
            for (int c = 0; c < numberColumns; ++c) {
                auto v = random.draw(-1000, 1001);
                // Only the first four numbers carry signal, with alternating signs: 500 adds 0.5
                // in n0 and takes 0.5 away in n1. The value counts even when the next line leaves
                // its cell empty, so gaps hide part of the signal.
                if (c < 4) signal += static_cast<double>(v) / 1000 * (c % 2 ? -1 : 1);
                row.push_back(random.draw(0, 30) == 0 ? std::string() : std::to_string(v));
            }
            for (int c = 0; c < categoryColumns; ++c) {
                auto k = random.draw(0, 5);
                // Only c0 matters to the outcomes, from 0 for North to 1 for Central; the other
                // two categories are noise columns.
                if (c == 0) signal += static_cast<double>(k) / 4;
                row.push_back(categories[k]);
            }
            signal += static_cast<double>(random.draw(-500, 501)) / 1000;
            // The category term averages 0.5 and the other terms centre on 0, so this threshold
            // splits the classes about evenly.
            row.push_back(signal > 0.5 ? "Yes" : "No");
            // A signal of 0.5 gives 1150; the cast drops the fraction.
            row.push_back(std::to_string(static_cast<int>(1000 + 300 * signal)));
            cells.push_back(std::move(row));
        }
        Generated g;
        g.table = Grid::make(cells);
        g.rows.assign(cells.begin() + 1, cells.end());
        g.numberColumns = numberColumns;
        return g;
    }();
    return slot;
}

// numberColumns must be the one the table was generated with, or the target and inputs point at
// the wrong columns.
Setup generatedSetup(bool classes, int numberColumns = 45) {
    Setup setup;
    setup.start = 0;
    // With 45 numbers the class is column 49 and the amount column 50.
    setup.target = classes ? numberColumns + categoryColumns + 1 : numberColumns + categoryColumns + 2;
    setup.mode = classes ? Mode::category : Mode::value;
    // Leaves out the date and both outcomes. Class and amount come from the same signal, so either
    // one as an input would give the other away.
    for (int c = 1; c <= numberColumns + categoryColumns; ++c) setup.inputs.insert(c);
    // Later than every generated start date.
    setup.cutoff = "2030-01-01";
    if (classes) setup.positive = "Yes";
    return setup;
}

// Trains under the benchmark loop and reports each stage's mean seconds as a counter, and the
// engine that won as the label.
void train(benchmark::State& state, const Grid& table, const Setup& setup) {
    ::setenv("LORVANE_MODELS", (std::string(LORVANE_BUILD_DIR) + "/share/lorvane/models").c_str(), 1);
    std::map<std::string, double> stages;
    // The callback adds to stages by reference, summing over all iterations; the division after
    // the loop turns the sums into means.
    TrainingClock clock{[&](const char* stage, double seconds) { stages[stage] += seconds; }};
    std::string engine;
    for (auto _ : state) {
        // Building the predictor is the training run, so the report can be read straight after it.
        // The label ends up with the engine of the last iteration.
        Predictor predictor(table, setup, false, false, standardLearners(), clock);
        engine = predictor.report().engine;
    }
    for (const auto& [stage, seconds] : stages)
        state.counters[stage] = benchmark::Counter(seconds / static_cast<double>(state.iterations()));
    state.SetLabel(engine);
}

void BM_TrainCustomers(benchmark::State& state) {
    // Declared before the sample and alive until the function returns, so the sample is made and
    // trained under the same pinned day.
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
    // The table is made before the timed loop starts, and the second argument reuses it from the
    // cache.
    train(state, generated().table, generatedSetup(state.range(0) == 1));
}
BENCHMARK(BM_TrainGenerated)->ArgName("classes")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(2);

// A 10,000 × 20 class table (14 numbers), where the in-context model is the trees' challenger.
void BM_TrainTenThousand(benchmark::State& state) {
    const Generated& g = generated(10000, 14);
    train(state, g.table, generatedSetup(true, 14));
}
BENCHMARK(BM_TrainTenThousand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Score(benchmark::State& state) {
    const auto& g = generated();
    // Trained once, outside the loop, so only scoring is timed.
    Predictor predictor(g.table, generatedSetup(state.range(0) == 1), false, false, standardLearners());
    for (auto _ : state) benchmark::DoNotOptimize(predictor.score(g.rows).size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(g.rows.size()));
}
BENCHMARK(BM_Score)->ArgName("classes")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

LORVANE_BENCHMARK_MAIN();
