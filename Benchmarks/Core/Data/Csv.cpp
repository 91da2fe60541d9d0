// CSV import end to end (bytes to a profiled Grid) on the two shapes users reach:
// a wide mixed table near the 200 MB limit and a 100,000 x 512 table of short cells.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "Data/Importer.hpp"
#include "Base/Seeded.hpp"

using namespace lorvane;

namespace {

std::string mixedCsv(int rows, int columns) {
    Seeded g;
    std::string text;
    text.reserve(static_cast<std::size_t>(rows) * columns * 7);
    for (int c = 0; c < columns; ++c) text += (c ? ",col" : "col") + std::to_string(c);
    text += '\n';
    static const char* const words[] = {"red", "green", "blue", "north", "south", "retail", "online"};
    char buffer[32];
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (c) text += ',';
            switch (c % 4) {
                case 0: text += std::to_string(g.draw(0, 100000)); break;
                case 1:
                    std::snprintf(buffer, sizeof buffer, "%lld.%02lld", static_cast<long long>(g.draw(0, 1000)),
                                  static_cast<long long>(g.draw(0, 100)));
                    text += buffer;
                    break;
                case 2: text += words[g.draw(0, 7)]; break;
                case 3:
                    std::snprintf(buffer, sizeof buffer, "2024-%02lld-%02lld", static_cast<long long>(g.draw(1, 13)),
                                  static_cast<long long>(g.draw(1, 29)));
                    text += buffer;
                    break;
            }
        }
        text += '\n';
    }
    return text;
}

std::string shortCsv(int rows, int columns) {
    Seeded g;
    std::string text;
    for (int c = 0; c < columns; ++c) text += (c ? ",c" : "c") + std::to_string(c);
    text += '\n';
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (c) text += ',';
            text += static_cast<char>('a' + g.draw(0, 26));
        }
        text += '\n';
    }
    return text;
}

// Resident bytes of the process (touched pages only, unlike the heap's reservations).
std::size_t resident() {
    long pages = 0, residentPages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &residentPages) != 2) residentPages = 0;
        std::fclose(f);
    }
    return static_cast<std::size_t>(residentPages) * 4096;
}

void run(benchmark::State& state, const std::string& text) {
    std::size_t gridBytes = 0;
    for (auto _ : state) {
        malloc_trim(0);
        std::size_t before = resident();
        Grid grid = Importer::csv(text);
        gridBytes = resident() - before;
        benchmark::DoNotOptimize(grid);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["grid_MB"] = static_cast<double>(gridBytes) / 1e6;
    state.counters["grid_per_file"] = static_cast<double>(gridBytes) / static_cast<double>(text.size());
}

void MixedWide(benchmark::State& state) {
    static const std::string text = mixedCsv(100000, 265);
    run(state, text);
}

void ShortCells(benchmark::State& state) {
    static const std::string text = shortCsv(100000, 512);
    run(state, text);
}

}  // namespace

BENCHMARK(MixedWide)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ShortCells)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
