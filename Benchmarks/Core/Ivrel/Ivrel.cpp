// The in-context model end to end: fit on a context, then predict 8,192 rows, at the context
// shapes the learner allows (2,048 rows x 11 slots, 256 rows x 11 slots, 240 rows x 100 slots),
// with the constructed classifier users get, on 8 and on 15 threads. The machine's sgemm rate
// on a large square product is measured first in the same run on the same thread counts; each
// pass reports its useful GFLOP/s (the multiply-adds of the products and attention the
// checkpoint leaves to compute) and that rate as a fraction of sgemm.
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "BenchmarkMain.hpp"
#include "Ivrel/Ivrel.hpp"
#include "Ivrel/Safetensors.hpp"
#include "Base/Seeded.hpp"

using namespace lorvane;

namespace {

// GFLOP/s of a large square product on each thread count, measured in the same run first.
std::map<int, double> sgemmRates;

// The constructed checkpoints the build writes beside the programs (build/share/lorvane/models).
TensorMap constructedWeights(bool classification) {
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    auto models = self.parent_path().parent_path() / "share/lorvane/models";
    return loadSafetensors(models / (classification ? "classifier.safetensors" : "regressor.safetensors"));
}

// The products a checkpoint leaves to compute: the model skips attention and MLP halves whose
// output weights are zero, and only the rest counts as work.
struct Live {
    bool columnBlocks = true;  // the inducing and output blocks attend
    double mlp = 0;            // hidden width of the MLPs that add something, 0 for none
    double gate = 0;           // hidden width of the row blocks' gates
    double head = 0;           // hidden width of the head
    double outputs = 0;
    double layers = 0;         // in-context layers that attend
};

Live liveWork(const TensorMap& w) {
    auto zero = [&](const std::string& name) {
        auto it = w.find(name);
        return it == w.end() || std::all_of(it->second.values().begin(), it->second.values().end(), [](float v) { return v == 0; });
    };
    Live live;
    live.columnBlocks = !zero("row_embedding.col_blocks.0.output_block.attn.out_lin.weight");
    live.mlp = zero("icl_block.layers.0.mlp.3.weight") ? 0 : double(w.at("icl_block.layers.0.mlp.1.weight").dim(0));
    live.gate = double(w.at("row_embedding.row_blocks.0.attn.sdpa.query_scaling.gate.0.weight").dim(0));
    live.head = double(w.at("icl_block.head.0.weight").dim(0));
    live.outputs = double(w.at("icl_block.head.2.weight").dim(0));
    for (int i = 0; i < 12; ++i) live.layers += zero("icl_block.layers." + std::to_string(i) + ".attn.out_lin.weight") ? 0 : 1;
    return live;
}

void squareSgemm(benchmark::State& state) {
    const int n = 4096, threads = static_cast<int>(state.range(0));
    openblas_set_num_threads(threads);
    std::vector<float> a(std::size_t(n) * n, 0.5f), b(a.size(), 0.25f), c(a.size());
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, n, n, 1.0f, a.data(), n, b.data(), n, 0.0f, c.data(), n);
        benchmark::DoNotOptimize(c.data());
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double flops = 2.0 * n * n * double(n) * double(state.iterations());
    state.counters["GFLOP/s"] = benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsRate);
    sgemmRates[threads] = flops * 1e-9 / seconds;
    openblas_set_num_threads(1);
}

// Multiply-adds x 2 of every product of one pass over `rows` rows against `context` rows with
// C columns; `fitting` adds the inducing blocks and the keys and values of the context.
double passFlops(double rows, double context, double c, bool fitting, const Live& live) {
    const double d128 = 128, d512 = 512, mlp = live.mlp;
    double f = 0;
    f += 3 * rows * c * 4 * d128 * 2 * (fitting ? 2 : 1);  // cells (both projections when fitting's context mixes)
    for (int n = 0; n < 4; ++n) {
        if (fitting && live.columnBlocks) {
            f += 2 * d128 * d128 * d128;                                  // inducing queries
            f += 2 * c * context * d128 * 2 * d128;                       // keys and values of each column
            f += 2 * c * 128 * context * d128 * 2;                        // attention over the column's rows
            f += 2 * c * 128 * d128 * (d128 + 2 * mlp);                   // out_lin, mlp
            f += 2 * c * 128 * d128 * 2 * d128;                           // keys and values of the induced set
        }
        if (live.columnBlocks) {
            f += 2 * c * rows * d128 * (2 * d128 + 2 * mlp);              // output block q, out_lin, mlp
            f += 2 * c * rows * 128 * d128 * 2;                           // attention to the induced set
        }
        double tokens = 4 + c, queries = n == 3 ? 4 : tokens;
        f += 2 * rows * tokens * d128 * 2 * d128;                         // row block keys and values
        f += 2 * rows * queries * d128 * (2 * d128 + 2 * mlp);            // row block q, out_lin, mlp
        f += 2 * rows * queries * tokens * d128 * 2;                      // row attention
        f += 2 * rows * queries * 4 * (32 * live.gate + live.gate * 32);  // gates
    }
    double layers = fitting ? live.layers - 1 : live.layers;
    if (fitting) f += live.layers * 2 * context * d512 * 2 * d512;       // keys and values of every layer
    f += layers * 2 * rows * d512 * (2 * d512 + 2 * mlp);                 // q, out_lin, mlp
    f += layers * 2 * rows * context * d512 * 2;                          // attention to the context
    if (!fitting) f += 2 * rows * (d512 * live.head + live.head * live.outputs);
    return f;
}

void fitAndPredict(benchmark::State& state) {
    const auto context = state.range(0), columns = state.range(1);
    const int threads = static_cast<int>(state.range(2));
    const std::int64_t queries = 8192;
    TensorMap weights = constructedWeights(true);
    const Live live = liveWork(weights);
    Ivrel net(std::move(weights), true, threads);
    Seeded g;
    auto values = [&](std::int64_t rows) {
        std::vector<float> v(std::size_t(rows * columns));
        for (auto& x : v) x = g.draw(0, 10) == 0 ? NAN : float(g.draw(-256, 257)) / 64.0f;
        return v;
    };
    std::vector<float> contextValues = values(context), queryValues = values(queries);
    std::vector<float> targets(static_cast<std::size_t>(context));
    for (auto& t : targets) t = float(g.draw(0, 3));
    std::vector<bool> categorical(std::size_t(columns), false);
    for (std::int64_t c = 0; c < columns; c += 4) categorical[std::size_t(c)] = true;
    for (auto _ : state) {
        net.fit(contextValues, targets, categorical);
        benchmark::DoNotOptimize(net.predict(queryValues).data());
    }
    double flops = (passFlops(double(context), double(context), double(columns), true, live) +
                    passFlops(double(queries), double(context), double(columns), false, live)) *
                   double(state.iterations());
    state.counters["GFLOP/s"] = benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsRate);
    double sgemm = sgemmRates.count(threads) ? sgemmRates[threads] : 0;
    state.counters["of sgemm"] = benchmark::Counter(sgemm > 0 ? flops * 1e-9 / sgemm : 0, benchmark::Counter::kIsRate);
}

void shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"context", "slots", "threads"});
    for (int threads : {8, 15})
        for (auto [context, slots] : {std::pair{2048, 11}, {256, 11}, {240, 100}}) b->Args({context, slots, threads});
    b->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
}

}  // namespace

BENCHMARK(squareSgemm)->ArgName("threads")->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(fitAndPredict)->Apply(shapes);

LORVANE_BENCHMARK_MAIN();
