// CSV import end to end (bytes to a profiled Grid) on the two shapes users reach:
// a wide mixed table of 100,000 x 250 cells (185 MB) and a 100,000 x 512 table of
// one-letter cells. In memory, in blocks on the threads and in one pass; and from a
// file as a whole process (start, read, table, exit), beside pandas' read_csv of the
// same file when python3 has pandas. The whole-process runs also give the resident
// peak of the reading process while it reads (peak_MiB, peak_per_file) and the
// table's resident bytes once read (table_MB, table_per_file).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Base/Seeded.hpp"
#include "Base/Threads.hpp"
#include "Data/CsvBlocks.hpp"
#include "Data/Importer.hpp"
#include "PeakMemory.hpp"

// Two generated CSV texts are read along two routes. In memory, `run` hands the text to a reader
// and measures its time and the growth of resident memory. As a whole process, the text goes to a
// temporary file and a child reads it: this program again with --read-csv, or python3 with pandas.
// Our own child prints its table's size to standard output, which the parent collects through a
// pipe. Texts and files are made on first use and shared by the benchmarks after it.
extern char** environ;

using namespace lorvane;

namespace {

std::string mixedCsv(int rows, int columns) {
    Seeded g;
    std::string text;
    // Seven characters a cell is an estimate, 175,000,000 for 100,000 x 250, that spares most of
    // the regrowing; a longer text still fits.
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
                    // The padding keeps two decimals: draws of 7 and 5 give "7.05", not "7.5".
                    std::snprintf(buffer, sizeof buffer, "%lld.%02lld", static_cast<long long>(g.draw(0, 1000)),
                                  static_cast<long long>(g.draw(0, 100)));
                    text += buffer;
                    break;
                case 2: text += words[g.draw(0, 7)]; break;
                case 3:
                    // Upper bounds are excluded, so months run from 1 to 12 and days from 1 to 28,
                    // which exist in every month.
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

// Each cell takes two bytes, its letter and a comma or line end, so 100,000 rows of 512 cells make
// 102,400,000 bytes plus the header. Separators weigh as much as data here, the opposite of the
// wide mixed table.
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
        // The first number is the whole address space, the second the resident pages. If the file
        // can't be opened or parsed, the result is 0.
        if (std::fscanf(f, "%ld %ld", &pages, &residentPages) != 2) residentPages = 0;
        std::fclose(f);
    }
    return static_cast<std::size_t>(residentPages) * 4096;
}

// Takes the grid's size as the difference between two resident counts. The grid dies at the end of
// each iteration, so the next starts without it, and the counters show the last iteration's size.
template <class Read>
void run(benchmark::State& state, const std::string& text, Read read) {
    std::size_t gridBytes = 0;
    for (auto _ : state) {
        // Gives freed heap pages back to the system. Otherwise pages left from the previous grid
        // would count as present before the read, and the new grid, reusing them, would look too
        // small.
        malloc_trim(0);
        std::size_t before = resident();
        Grid grid = read(text);
        gridBytes = resident() - before;
        benchmark::DoNotOptimize(grid);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["grid_MB"] = static_cast<double>(gridBytes) / 1e6;
    state.counters["grid_per_file"] = static_cast<double>(gridBytes) / static_cast<double>(text.size());
}

// Called as an argument of `run` or `wholeProcess`, so the text is complete before any timing
// begins.
const std::string& mixedText() {
    static const std::string text = mixedCsv(100000, 250);
    return text;
}

const std::string& shortText() {
    static const std::string text = shortCsv(100000, 512);
    return text;
}

Grid inBlocks(const std::string& text) { return Importer::csv(text); }
// A block as long as the text, on one thread, leaves nothing to divide.
Grid inOnePass(const std::string& text) { return csv::readBlocks(text, text.size(), 1); }

void MixedWide(benchmark::State& state) { run(state, mixedText(), inBlocks); }
void MixedWideOnePass(benchmark::State& state) { run(state, mixedText(), inOnePass); }
void ShortCells(benchmark::State& state) { run(state, shortText(), inBlocks); }
void ShortCellsOnePass(benchmark::State& state) { run(state, shortText(), inOnePass); }

// ---- whole processes

// The files, written once into a folder of their own and removed at exit.
struct Files {
    std::filesystem::path folder;
    Files() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lorvane-csv-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        folder = pattern;
    }
    ~Files() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path write(const char* name, const std::string& text) const {
        std::filesystem::path path = folder / name;
        if (!std::filesystem::exists(path)) {
            std::ofstream out(path, std::ios::binary);
            out << text;
            out.close();
            // A full disk would leave a shorter file, and figures of another table.
            if (!out) throw std::runtime_error("cannot write " + path.string());
        }
        return path;
    }
};

const Files& files() {
    static const Files made;
    return made;
}

// Runs a program to its end and gives what it printed; wall seconds in `seconds`.
std::string runProgram(const std::vector<std::string>& arguments, double& seconds, bool& succeeded,
                       bool quiet = false) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // The pointers lead into the caller's strings, which outlive the spawn; the cast only meets
    // the C signature.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // Started before the spawn, so that the process's start counts as well.
    auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to close its own write end, or the read loop would never see the end of the
    // pipe and would hang.
    close(out[1]);
    std::string printed;
    char buffer[4096];
    // Read to the end before waiting: a child that fills the pipe blocks until someone reads, and
    // a parent already in waitpid would then wait forever.
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    int status = 0;
    if (spawned == 0) waitpid(child, &status, 0);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A program that could not be started, was killed by a signal or returned a nonzero status
    // counts as failed.
    succeeded = spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return printed;
}

// The link names the running executable whatever the working directory or argv[0].
std::string self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

void wholeProcess(benchmark::State& state, const char* name, const std::string& text) {
    std::string path = files().write(name, text).string();
    double tableBytes = 0, peakBytes = 0;
    for (auto _ : state) {
        double seconds = 0;
        bool succeeded = false;
        std::string printed = runProgram({self(), "--read-csv", path}, seconds, succeeded);
        if (!succeeded) state.SkipWithError(("the reading process failed: " + printed).c_str());
        double table = 0, peak = 0;
        if (std::sscanf(printed.c_str(), "%lf %lf", &table, &peak) != 2) state.SkipWithError("no figures printed");
        tableBytes = table;
        peakBytes = std::max(peakBytes, peak);
        state.SetIterationTime(seconds);
    }
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["table_MB"] = tableBytes / 1e6;
    state.counters["table_per_file"] = tableBytes / static_cast<double>(text.size());
    state.counters["peak_MiB"] = peakBytes / (1 << 20);
    state.counters["peak_per_file"] = peakBytes / static_cast<double>(text.size());
}

// The first python3 that has pandas (Debian's python3-pandas is for /usr/bin/python3).
std::string pythonWithPandas() {
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        double seconds = 0;
        bool available = false;
        // The exit status alone tells: a missing python3 and a failed import both leave
        // `available` false. Quiet drops the import's error text.
        runProgram({python, "-c", "import pandas"}, seconds, available, true);
        if (available) return python;
    }
    return "";
}

void pandas(benchmark::State& state, const char* name, const std::string& text) {
    std::string path = files().write(name, text).string();
    // Static, so the search, which may start two processes, runs once for both pandas benchmarks.
    static const std::string python = pythonWithPandas();
    if (python.empty()) {
        state.SkipWithError("no python3 with pandas here (Debian: python3-pandas)");
        for (auto _ : state) {
        }
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        bool succeeded = false;
        // The path travels as an argument and not inside the script, so it needs no quoting; after
        // -c it is sys.argv[1].
        runProgram({python, "-c", "import sys, pandas; pandas.read_csv(sys.argv[1])", path}, seconds, succeeded);
        if (!succeeded) state.SkipWithError("pandas failed");
        state.SetIterationTime(seconds);
    }
}

void MixedWideFile(benchmark::State& state) { wholeProcess(state, "mixed.csv", mixedText()); }
void ShortCellsFile(benchmark::State& state) { wholeProcess(state, "short.csv", shortText()); }
void MixedWidePandas(benchmark::State& state) { pandas(state, "mixed.csv", mixedText()); }
void ShortCellsPandas(benchmark::State& state) { pandas(state, "short.csv", shortText()); }

// The reading process: the program's start as the application has it, the file read
// into a table, and the table's resident bytes and the peak above the start printed.
int readCsv(char** argv) {
    applyThreadPolicy(argv);
    bench::resetPeak();  // to what is resident now
    std::size_t before = resident();
    auto opened = Importer::read(argv[2]);
    double peak = bench::peakMegabytes() * (1 << 20) - static_cast<double>(before);
    malloc_trim(0);  // what the reading freed is not the table's
    std::printf("%zu %.0f\n", resident() - before, peak);
    return opened.data ? 0 : 1;
}

}  // namespace

// Wall time, because the blocks are read on several threads and the main thread's processor time
// would miss their work.
BENCHMARK(MixedWide)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(MixedWideOnePass)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ShortCells)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ShortCellsOnePass)->Unit(benchmark::kMillisecond)->Iterations(3);
// The time is the one given to SetIterationTime; a child's work does not show in this process's
// own processor time.
BENCHMARK(MixedWideFile)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(MixedWidePandas)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(ShortCellsFile)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(ShortCellsPandas)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char** argv) {
    // Checked before the library sees the arguments, since it would report --read-csv as
    // unrecognized and the child would exit with 1.
    if (argc == 3 && std::strcmp(argv[1], "--read-csv") == 0) return readCsv(argv);
    applyThreadPolicy(argv);  // as the application starts
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
