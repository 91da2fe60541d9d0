// Boosted-tree training and scoring. Training is timed against the same XGBoost
// training called directly, so the counters show what our wrapper adds.
// On a busy machine run with OMP_WAIT_POLICY=PASSIVE: spinning OpenMP workers
// of other programs otherwise dominate the times.
#include <benchmark/benchmark.h>

#include "BenchmarkMain.hpp"
#include <xgboost/c_api.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>

#include "Engine/Learner.hpp"
#include "Base/Seeded.hpp"

using namespace lorvane;

namespace {

constexpr int trainRows = 60000;  // what the predictor trains on at most
constexpr int allRows = 100000;
constexpr int slots = 50;

// Parallel arrays: entry i of each target belongs to row i. All three targets come from one
// signal, so the outcomes differ in kind but not in the underlying rule.
struct Data {
    FeatureRows rows;
    std::vector<double> binary, tenClasses, number;
};

FeatureRows makeRows(Seeded& random, int count) {
    FeatureRows rows(count, std::vector<float>(slots));
    // About one value in twenty is missing; the rest lie between -4 and 4 in steps of 0.001.
    for (auto& row : rows)
        for (auto& value : row)
            value = random.draw(0, 20) == 0 ? NAN : static_cast<float>(random.draw(-4000, 4001)) / 1000.0f;
    return rows;
}

// Made on the first call and kept, so every benchmark takes its rows from the front of the same
// 100,000.
const Data& data() {
    static const Data made = [] {
        Seeded random;
        Data d;
        d.rows = makeRows(random, allRows);
        for (const auto& row : d.rows) {
            // A missing value counts as 0 here, since a NaN would spread through the signal into
            // every target.
            auto at = [&](int i) { return std::isnan(row[i]) ? 0.0 : static_cast<double>(row[i]); };
            // The product of slots 1 and 2 is an interaction that no single split can capture, and
            // the last term adds noise between -1 and 1.
            double signal = at(0) * 2 + at(1) * at(2) - at(3) + static_cast<double>(random.draw(-100, 101)) / 100;
            d.binary.push_back(signal > 0 ? 1 : 0);
            // Each class covers a signal range of width 2: a signal of 3 gives 6.5 and so class 6.
            // The clamp keeps extremes inside the ten names of classesFor(), so -11, which floors
            // to -1, becomes class 0.
            d.tenClasses.push_back(std::clamp(std::floor(signal / 2 + 5), 0.0, 9.0));
            d.number.push_back(10000 + 50 * signal);
        }
        return d;
    }();
    return made;
}

// A target value is an index into this list, so 1 means "yes" for outcome 0. The numeric outcome
// has no classes and gets an empty list.
std::vector<std::string> classesFor(int outcome) {
    if (outcome == 0) return {"no", "yes"};
    if (outcome == 1) {
        std::vector<std::string> ten;
        for (int c = 0; c < 10; ++c) ten.push_back("c" + std::to_string(c));
        return ten;
    }
    return {};
}

// Returns a reference into the static data, so callers may take begin() from separate calls and
// still have iterators of one vector.
const std::vector<double>& targetsFor(int outcome) {
    const auto& d = data();
    return outcome == 0 ? d.binary : outcome == 1 ? d.tenClasses : d.number;
}

// The C API signals failure through a nonzero return and keeps the message for XGBGetLastError().
void check(int code) {
    if (code != 0) throw std::runtime_error(XGBGetLastError());
}

// The same training straight through the C API, from data already in XGBoost's layout.
void trainDirectly(const std::vector<float>& flat, const std::vector<float>& labels, int outcome, double mean) {
    DMatrixHandle matrix = nullptr;
    // flat is row by row and must hold labels.size() × slots values. The caller has already
    // replaced missing values with -10, so the NAN marker matches nothing here.
    check(XGDMatrixCreateFromMat_omp(flat.data(), labels.size(), slots, NAN, &matrix, 8));
    check(XGDMatrixSetFloatInfo(matrix, "label", labels.data(), labels.size()));
    BoosterHandle booster = nullptr;
    check(XGBoosterCreate(&matrix, 1, &booster));
    const char* params[][2] = {{"verbosity", "0"}, {"nthread", "8"},     {"tree_method", "hist"},
                               {"max_depth", "5"}, {"eta", "0.3"},      {"gamma", "0"},
                               {"min_child_weight", "0.1"}, {"subsample", "1"}, {"colsample_bytree", "1"},
                               {"seed", "42"}};
    // Settings go in before the first update. For a fair comparison they have to match what
    // Learner::trees trains with.
    for (auto& p : params) check(XGBoosterSetParam(booster, p[0], p[1]));
    if (outcome == 0) check(XGBoosterSetParam(booster, "objective", "binary:logistic"));
    if (outcome == 1) {
        check(XGBoosterSetParam(booster, "objective", "multi:softprob"));
        // Must equal the number of names classesFor(1) returns.
        check(XGBoosterSetParam(booster, "num_class", "10"));
    }
    if (outcome == 2) {
        check(XGBoosterSetParam(booster, "objective", "reg:squarederror"));
        // Boosting starts from the mean target, near 10000, so the rounds need not spend
        // themselves climbing there from a small default.
        check(XGBoosterSetParam(booster, "base_score", std::to_string(mean).c_str()));
    }
    // With ten classes each round grows one tree per class, 320 in all.
    for (int round = 0; round < 32; ++round) check(XGBoosterUpdateOneIter(booster, round, matrix));
    XGBoosterFree(booster);
    XGDMatrixFree(matrix);
}

struct Took {
    // Infinity lets the first run replace both values through std::min.
    double wall = INFINITY, cpu = INFINITY;  // seconds: elapsed, and CPU time of the whole process
};

// Adds up the CPU time of all threads, so eight busy threads use about 8 seconds for each second
// elapsed.
double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Keeps the fastest of the runs: on a shared machine the slow ones measure the neighbours.
double timeInto(Took& best, const std::function<void()>& run) {
    // Wall and CPU minima are kept separately and may come from different runs. The return value
    // is this run's own wall time, which the benchmark needs for each iteration.
    auto begin = std::chrono::steady_clock::now();
    double cpu = processSeconds();
    run();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    best.wall = std::min(best.wall, wall);
    best.cpu = std::min(best.cpu, processSeconds() - cpu);
    return wall;
}

// Arguments: 0 binary, 1 ten classes, 2 number; the number of rows.
void BM_FullTraining(benchmark::State& state) {
    int outcome = static_cast<int>(state.range(0));
    const auto count = static_cast<std::size_t>(state.range(1));
    // Copies the leading rows so that the learner sees exactly count of them; count may not exceed
    // allRows.
    const FeatureRows rows(data().rows.begin(), data().rows.begin() + static_cast<std::ptrdiff_t>(count));
    const std::vector<double> targets(targetsFor(outcome).begin(),
                                      targetsFor(outcome).begin() + static_cast<std::ptrdiff_t>(count));
    auto classes = classesFor(outcome);
    std::vector<float> flat;
    // Real values never go below -4, so -10 puts all missing ones together at the low end of every
    // slot.
    for (const auto& row : rows)
        for (float v : row) flat.push_back(std::isfinite(v) ? v : -10.0f);
    std::vector<float> labels(targets.begin(), targets.end());
    double mean = 0;
    // Only the numeric outcome uses the mean, as its base_score.
    for (double t : targets) mean += t / targets.size();

    // Alternate which runs first so that neither always follows the other.
    Took ours, direct;
    bool directFirst = true;
    // Timed into its own record only; the direct run never enters the iteration time that the
    // benchmark reports.
    auto runDirect = [&] { timeInto(direct, [&] { trainDirectly(flat, labels, outcome, mean); }); };
    for (auto _ : state) {
        if (directFirst) runDirect();
        // Works with UseManualTime() below: only the learner's run counts as the iteration.
        state.SetIterationTime(
            timeInto(ours, [&] { benchmark::DoNotOptimize(Learner::trees(rows, targets, classes, false)); }));
        if (!directFirst) runDirect();
        directFirst = !directFirst;
    }
    state.counters["ours_s"] = ours.wall;
    state.counters["direct_s"] = direct.wall;
    // Compares the fastest runs: 2.2 s against 2.0 s gives 10. A negative figure means the
    // wrapper's best run was the quicker one.
    state.counters["overhead_pct"] = (ours.wall - direct.wall) / direct.wall * 100;
    state.counters["ours_cpu_s"] = ours.cpu;
    state.counters["direct_cpu_s"] = direct.cpu;
    state.counters["cpu_overhead_pct"] = (ours.cpu - direct.cpu) / direct.cpu * 100;
}
// An even number of iterations lets each side go first equally often, twice with four.
BENCHMARK(BM_FullTraining)
    ->ArgsProduct({{0, 1, 2}, {trainRows, allRows}})
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Scoring 100,000 rows with a full binary model, in the callers' batches of 128
// (argument 128) or in one call (argument 0).
void BM_Scoring(benchmark::State& state) {
    const auto& d = data();
    const FeatureRows train(d.rows.begin(), d.rows.begin() + trainRows);
    const std::vector<double> binary(d.binary.begin(), d.binary.begin() + trainRows);
    auto learner = Learner::trees(train, binary, classesFor(0), false);
    // Another seed than the training data's, so the model scores rows it was not fitted on.
    Seeded random(99);
    auto rows = makeRows(random, 100000);
    // For 128 this makes 782 batches, the last with the remaining 32 rows; for 0 a single batch
    // holds everything.
    std::size_t batch = state.range(0) == 0 ? rows.size() : static_cast<std::size_t>(state.range(0));
    std::vector<FeatureRows> batches;
    // Cut before the timed loop, so copying rows into batches is not measured.
    for (std::size_t at = 0; at < rows.size(); at += batch)
        batches.emplace_back(rows.begin() + at, rows.begin() + std::min(rows.size(), at + batch));
    for (auto _ : state)
        for (const auto& part : batches) benchmark::DoNotOptimize(learner.evaluate(part));
    // Counts rows rather than batches, which makes the rates of the two arguments comparable.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_Scoring)->Arg(128)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

LORVANE_BENCHMARK_MAIN();
