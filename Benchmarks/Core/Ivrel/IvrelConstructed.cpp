// Fit and predict, timed apart, with the constructed checkpoints users get (the float16 files
// the build writes), for both models at the two context shapes the learner allows: 2,048 rows x
// 11 slots and 240 rows x 100 slots. Predict takes 1,024 rows per call. Then the whole training
// run of the Customers sample with and without the model as the trees' challenger, and scoring
// 5,000 rows of a 100-slot table in the predictor's batches.
#include <benchmark/benchmark.h>

#include "BenchmarkMain.hpp"

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Project/Demo.hpp"

#include "Ivrel/Ivrel.hpp"
#include "Ivrel/Safetensors.hpp"
#include "Base/Numbers.hpp"
#include "Engine/Learner.hpp"
#include "Engine/Predictor.hpp"
#include "Ivrel/IvrelLearner.hpp"
#include "Learners/StandardLearners.hpp"
#include "Base/Seeded.hpp"
#include "Base/Today.hpp"

using namespace lorvane;

namespace {

Ivrel installedModel(bool classification) {
    std::string file = classification ? "classifier.safetensors" : "regressor.safetensors";
    return Ivrel(loadSafetensors(std::string(LORVANE_BUILD_DIR) + "/share/lorvane/models/" + file), classification);
}

// Numbers in [-4, 4] with 10% missing, every fourth slot a category code; the target follows
// a smooth rule (two classes, or a standardized-looking number).
struct Table {
    std::vector<float> context, query, targets;
    std::vector<bool> categorical;

    Table(std::int64_t rows, std::int64_t columns, std::int64_t queries, bool classification) {
        Seeded g;
        categorical.assign(std::size_t(columns), false);
        for (std::int64_t c = 0; c < columns; c += 4) categorical[std::size_t(c)] = true;
        auto fill = [&](std::vector<float>& out, std::int64_t n) {
            for (std::int64_t i = 0; i < n * columns; ++i) {
                bool cat = categorical[std::size_t(i % columns)];
                float v = cat ? float(g.draw(0, 4)) * 0.875f - 1.3125f : float(g.draw(-256, 257)) / 64.0f;
                out.push_back(g.draw(0, 10) == 0 ? NAN : v);
            }
        };
        fill(context, rows);
        fill(query, queries);
        for (std::int64_t r = 0; r < rows; ++r) {
            float a = context[std::size_t(r * columns)], b = context[std::size_t(r * columns + columns - 1)];
            double score = std::sin(std::isnan(a) ? 0.0f : a) + 0.25 * (std::isnan(b) ? 0.0f : b);
            targets.push_back(classification ? float(score > 0) : float(score));
        }
    }
};

void fit(benchmark::State& state) {
    bool classification = state.range(0) != 0;
    Ivrel net = installedModel(classification);
    Table t(state.range(1), state.range(2), 0, classification);
    for (auto _ : state) net.fit(t.context, t.targets, t.categorical);
    state.counters["context rows/s"] =
        benchmark::Counter(double(state.range(1)) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void predict(benchmark::State& state) {
    bool classification = state.range(0) != 0;
    const std::int64_t queries = 1024;
    Ivrel net = installedModel(classification);
    Table t(state.range(1), state.range(2), queries, classification);
    net.fit(t.context, t.targets, t.categorical);
    for (auto _ : state) benchmark::DoNotOptimize(net.predict(t.query).data());
    state.counters["rows/s"] = benchmark::Counter(double(queries) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"classifier", "context", "slots"});
    for (int classification : {1, 0}) {
        b->Args({classification, 2048, 11});
        b->Args({classification, 240, 100});
    }
    b->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
}

// Scoring 5,000 rows of a 100-slot table through the learner in the predictor's batches of 128,
// after fitting its 240-row context.
void score5000(benchmark::State& state) {
    ::setenv("LORVANE_MODELS", (std::string(LORVANE_BUILD_DIR) + "/share/lorvane/models").c_str(), 1);
    const std::int64_t slots = 100, rows = 5000;
    Table t(240, slots, rows, true);
    FeatureRows context, scored;
    std::vector<double> targets(t.targets.begin(), t.targets.end());
    for (std::size_t r = 0; r < 240; ++r) context.emplace_back(t.context.begin() + long(r * slots), t.context.begin() + long((r + 1) * slots));
    for (std::size_t r = 0; r < std::size_t(rows); ++r) scored.emplace_back(t.query.begin() + long(r * slots), t.query.begin() + long((r + 1) * slots));
    Learner learner = ivrelLearner(context, targets, {"No", "Yes"}, t.categorical);
    for (auto _ : state)
        for (std::size_t first = 0; first < scored.size(); first += 128) {
            FeatureRows batch(scored.begin() + long(first), scored.begin() + long(std::min(scored.size(), first + 128)));
            benchmark::DoNotOptimize(learner.evaluate(batch));
        }
    state.counters["rows/s"] = benchmark::Counter(double(rows) * double(state.iterations()), benchmark::Counter::kIsRate);
    ::unsetenv("LORVANE_MODELS");
}

void trainCustomers(benchmark::State& state) {
    bool challenger = state.range(0) != 0;
    ::setenv("LORVANE_MODELS", (std::string(LORVANE_BUILD_DIR) + "/share/lorvane/models").c_str(), 1);
    TodayPin pin(daysFromCivil(2025, 6, 1));
    auto sample = Demo::make("Customers");
    Learners learners = standardLearners();
    if (!challenger) learners.ivrel = nullptr;
    std::map<std::string, double> stages;
    TrainingClock clock{[&](const char* stage, double seconds) { stages[stage] += seconds; }};
    std::string engine;
    for (auto _ : state) {
        Predictor predictor(sample.table, sample.project.setup, false, false, learners, clock);
        engine = predictor.report().engine;
    }
    for (const auto& [stage, seconds] : stages)
        state.counters[stage] = benchmark::Counter(seconds / static_cast<double>(state.iterations()));
    state.SetLabel(engine);
    ::unsetenv("LORVANE_MODELS");
}

}  // namespace

BENCHMARK(fit)->Apply(shapes);
BENCHMARK(predict)->Apply(shapes);
BENCHMARK(score5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(trainCustomers)->ArgName("ivrel")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

LORVANE_BENCHMARK_MAIN();
