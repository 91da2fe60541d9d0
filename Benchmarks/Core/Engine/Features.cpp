// Split, feature map and encoding of every usable row, as a training run does them,
// on a 100,000 × 50 table of numbers, dates, categories and one text column.
#include <benchmark/benchmark.h>

#include "BenchmarkMain.hpp"

#include <string>

#include "Engine/FeatureMap.hpp"
#include "Base/Numbers.hpp"
#include "Base/Seeded.hpp"
#include "Engine/Split.hpp"

using namespace lorvane;

namespace {

constexpr int rows = 100000;
constexpr int numbers = 20, dates = 10, categories = 17;  // plus start, outcome and text: 50 columns

Grid table() {
    Seeded g;
    static const char* const words[] = {"late", "delivery", "customer", "asked", "refund", "quick", "repeat",
                                        "order", "damaged", "box", "called", "twice", "happy", "new", "address"};
    TableBuilder b;
    b.add("start");
    b.add("outcome");
    for (int c = 0; c < numbers; ++c) b.add("n" + std::to_string(c));
    for (int c = 0; c < dates; ++c) b.add("d" + std::to_string(c));
    for (int c = 0; c < categories; ++c) b.add("c" + std::to_string(c));
    b.add("note");
    b.endRecord();
    std::int64_t first = daysFromCivil(2022, 1, 1);
    for (int r = 0; r < rows; ++r) {
        b.add(dayString(first + r * 730 / rows));
        b.add(g.draw(0, 3) ? "No" : "Yes");
        for (int c = 0; c < numbers; ++c)
            b.add(c % 2 ? cformat("%lld.%02lld", static_cast<long long>(g.draw(0, 5000)),
                                  static_cast<long long>(g.draw(0, 100)))
                        : std::to_string(g.draw(-100, 100000)));
        for (int c = 0; c < dates; ++c) b.add(dayString(first + g.draw(0, 1500)));
        for (int c = 0; c < categories; ++c) b.add("v" + std::to_string(g.draw(0, 3 + 4 * c)));
        std::string note;
        for (auto n = g.draw(2, 10); n > 0; --n) note += std::string(note.empty() ? "" : " ") + words[g.draw(0, 15)];
        b.add(note);
        b.endRecord();
    }
    return Grid::make(std::move(b));
}

// A class outcome by start date, reviewed weekly, every other column an input.
lorvane::Setup weeklyClasses() {
    lorvane::Setup setup;
    setup.target = 1;
    setup.start = 0;
    setup.mode = Mode::category;
    for (int c = 2; c < 50; ++c) setup.inputs.insert(c);
    Decision decision;
    decision.period = IntervalUnit::week;
    setup.decision = decision;
    return setup;
}

// The map is fitted on at most the first 5000 training rows, as a training run does.
FeatureMap fit(const Grid& grid, const lorvane::Setup& setup, const Split& split) {
    std::vector<RowView> fitting;
    for (std::size_t i = 0; i < split.train.size() && i < 5000; ++i) fitting.push_back(split.train[i].row);
    return FeatureMap::make(grid, setup.features(), fitting);
}

void encodeAll(const Split& split, const FeatureMap& map, std::vector<float>& encoded) {
    encoded.resize(split.all.size() * map.slots());
    float* out = encoded.data();
    for (const Sample& s : split.all) {
        map.encode(s.row, out);
        out += map.slots();
    }
    benchmark::DoNotOptimize(encoded.data());
}

void FeaturesEndToEnd(benchmark::State& state) {
    Grid grid = table();
    lorvane::Setup setup = weeklyClasses();
    std::vector<float> encoded;
    for (auto _ : state) {
        Split split = Split::make(grid, setup);
        encodeAll(split, fit(grid, setup, split), encoded);
    }
}
BENCHMARK(FeaturesEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(3);

// The three stages alone (0 split, 1 map, 2 encoding), to see where the time goes.
void FeaturesStages(benchmark::State& state) {
    Grid grid = table();
    lorvane::Setup setup = weeklyClasses();
    Split split = Split::make(grid, setup);
    FeatureMap map = fit(grid, setup, split);
    std::vector<float> encoded;
    for (auto _ : state) {
        if (state.range(0) == 0) benchmark::DoNotOptimize(Split::make(grid, setup));
        if (state.range(0) == 1) benchmark::DoNotOptimize(fit(grid, setup, split));
        if (state.range(0) == 2) encodeAll(split, map, encoded);
    }
}
BENCHMARK(FeaturesStages)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

LORVANE_BENCHMARK_MAIN();
