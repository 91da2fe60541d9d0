// Similar-record search and group discovery over a 100,000 x 50 table, beside two plain scans
// that read every cell once: the cells' texts, and one 32-bit code per cell (the form the search
// reads), each on one thread. The search runs on the thread budget (LORVANE_THREADS=1 for one
// thread).
#include <benchmark/benchmark.h>

#include "BenchmarkMain.hpp"

#include "Base/Seeded.hpp"
#include "Engine/Similarity.hpp"

using namespace lorvane;

namespace {

// Built once, on the first call, and shared by all five benchmarks. Each calls it before its loop,
// so generation is never timed.
const Grid& table() {
    static const Grid grid = [] {
        Seeded g;
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> header;
        for (int c = 0; c < 50; ++c) header.push_back("c" + std::to_string(c));
        rows.push_back(header);
        static const char* const words[] = {"red", "green", "blue", "north", "south", "retail", "online"};
        for (int r = 0; r < 100000; ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < 50; ++c) {
                // Columns rotate through numbers, words and dates. The upper bound of draw is
                // exclusive, so months run from 1 to 9 and days from 10 to 19, which keeps every
                // date valid with its fixed leading digits.
                switch (c % 3) {
                    case 0: row.push_back(std::to_string(g.draw(0, 1000))); break;
                    case 1: row.push_back(words[g.draw(0, 7)]); break;
                    default: row.push_back("2024-0" + std::to_string(g.draw(1, 10)) + "-1" + std::to_string(g.draw(0, 10)));
                }
            }
            rows.push_back(std::move(row));
        }
        return Grid::make(rows);
    }();
    return grid;
}

// Gives all 50 columns the same weight, so that none is left out of the comparison.
Project everyColumn() {
    Project project;
    for (int c = 0; c < 50; ++c) project.weights[c] = 1;
    return project;
}

// Adds up every byte so that each cell's text is really read; without DoNotOptimize the compiler
// could drop the unused sum and the loops with it.
void PlainScan(benchmark::State& state) {
    const Grid& grid = table();
    for (auto _ : state) {
        std::size_t sum = 0;
        for (std::size_t r = 0; r < grid.rowCount(); ++r) {
            RowView row = grid.row(r);
            for (std::size_t c = 0; c < row.size(); ++c)
                for (char ch : row[c]) sum += static_cast<unsigned char>(ch);
        }
        benchmark::DoNotOptimize(sum);
    }
}

void CodeScan(benchmark::State& state) {
    const Grid& grid = table();
    std::vector<std::int32_t> codes(grid.rowCount() * 50);
    // Uses each cell's length as its code, since the scan needs only some 32-bit value per cell.
    // The layout is row by row: entry 123 is row 2, column 23. Filling the 5,000,000 entries, 20
    // MB, is done before timing.
    for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<std::int32_t>(grid.cell(i / 50, i % 50).size());
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int32_t code : codes) sum += code;
        benchmark::DoNotOptimize(sum);
    }
}

// Times the construction of Neighbors alone, which Search and Cluster do ahead of their loops.
void Prepare(benchmark::State& state) {
    const Grid& grid = table();
    Project project = everyColumn();
    for (auto _ : state) benchmark::DoNotOptimize(Neighbors(grid, project, false));
}

void Search(benchmark::State& state) {
    const Grid& grid = table();
    Neighbors neighbors(grid, everyColumn(), false);
    // The query is row 17's own texts, taken out once so that the loop times only the matching.
    auto record = grid.row(17).strings();
    for (auto _ : state) benchmark::DoNotOptimize(neighbors.matches(record, 17));
}

void Cluster(benchmark::State& state) {
    const Grid& grid = table();
    // Built with true, where Prepare and Search pass false, so Prepare does not measure this
    // set-up.
    Neighbors neighbors(grid, everyColumn(), true);
    for (auto _ : state) benchmark::DoNotOptimize(neighbors.cluster(0, lorvane::Setup()));
}

}  // namespace

BENCHMARK(PlainScan)->Unit(benchmark::kMillisecond);
BENCHMARK(CodeScan)->Unit(benchmark::kMillisecond);
BENCHMARK(Prepare)->Unit(benchmark::kMillisecond);
// The search spreads over several threads, so elapsed time is what counts, not the calling
// thread's CPU time.
BENCHMARK(Search)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Cluster)->Unit(benchmark::kMillisecond)->Iterations(2);
LORVANE_BENCHMARK_MAIN();
