// The project library at the size of a heavy user: 200 projects, each holding
// 5,000 candidate rows of 20 columns and 1,000 saved predictions. Saving writes
// one project; listing reads and decodes all 200.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Project/Library.hpp"
#include "Base/Numbers.hpp"
#include "Project/ProjectJson.hpp"
#include "Base/Seeded.hpp"
#include "Base/Threads.hpp"

using namespace lorvane;

namespace {

constexpr int projectCount = 200;
constexpr int candidateRows = 5000;
// The setup in heavyProject refers to columns up to index 8, so this must stay above that.
constexpr int columns = 20;
constexpr int historyEntries = 1000;

// Column 0 holds the key, "R" and the id; the rest repeat decimal, word, day and whole number by c
// % 4. The same id gives the same key but freshly drawn cells.
Row randomRow(Seeded& g, std::int64_t id) {
    static const char* const words[] = {"red", "green", "blue", "north", "south", "retail", "online"};
    Row row;
    row.reserve(columns);
    row.push_back("R" + std::to_string(id));
    for (int c = 1; c < columns; ++c) {
        switch (c % 4) {
            case 0: row.push_back(std::to_string(g.draw(0, 100000))); break;
            // The hundredths are padded to two digits, so 417 and 5 give "417.05" and not "417.5".
            case 1: row.push_back(cformat("%lld.%02lld", static_cast<long long>(g.draw(0, 1000)),
                                          static_cast<long long>(g.draw(0, 100)))); break;
            // The upper bound is exclusive and must match the number of words.
            case 2: row.push_back(words[g.draw(0, 7)]); break;
            default: row.push_back(dayString(19000 + g.draw(0, 900))); break;
        }
    }
    return row;
}

Project heavyProject() {
    Seeded g;
    Project p;
    p.name = "Heavy";
    for (int c = 0; c < columns; ++c) p.headers.push_back("Column " + std::to_string(c));
    p.setup.target = 5;
    p.setup.key = 0;
    p.setup.inputs = {1, 2, 3, 4, 6, 7, 8};
    p.setup.decision = Decision();
    p.setup.kinds = {{3, Kind::category}};
    for (int r = 0; r < candidateRows; ++r) p.candidates.push_back(randomRow(g, r));
    // Ids 0 to 999 repeat the keys of the first 1,000 candidates, as predictions saved for those
    // rows would.
    for (int h = 0; h < historyEntries; ++h) {
        Snapshot s;
        // The half second makes every other date fractional, so the number encoding is exercised
        // beyond whole values.
        s.date = 7e8 + h * 3600.5;
        s.row = randomRow(g, h);
        s.result = "63% likely";
        s.score = static_cast<double>(g.draw(0, 1000)) / 1000;
        // The escaped bytes are a middle dot in UTF-8, which puts non-ASCII text in every history
        // entry.
        s.model = "XGBoost \xC2\xB7 boosted trees";
        s.setup = p.setup;
        // Half of the entries have a known outcome; the others leave the field unset.
        if (h % 2) s.actual = "Yes";
        p.history.push_back(std::move(s));
    }
    // Keyed by the candidates' first cell, with values from 0 up to 0.9998: "R2500" maps to 0.5.
    for (int r = 0; r < candidateRows; ++r) p.previous["R" + std::to_string(r)] = r / 5000.0;
    // Needs the candidates filled first, since front() on an empty vector is undefined.
    p.scenario = p.candidates.front();
    return p;
}

// A library folder of its own, removed afterwards.
struct Scratch {
    std::filesystem::path folder;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lorvane-bench-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so it needs the string's own
        // writable buffer, and it returns null on failure.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        folder = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        // The error_code overload reports failure instead of throwing, which a destructor must not
        // do.
        std::filesystem::remove_all(folder, ignored);
    }
    // A copy would delete the folder while the first object still uses it.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// One project body under 200 identities, so that memory holds one copy.
std::vector<Uuid> identities() {
    std::vector<Uuid> ids;
    for (int i = 0; i < projectCount; ++i) ids.push_back(Uuid::random());
    return ids;
}

void BM_Encode(benchmark::State& state) {
    Project project = heavyProject();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string document = encodeProject(project);
        bytes = document.size();
        benchmark::DoNotOptimize(document);
    }
    // Every iteration encodes the same project, so the size of the last document stands for all of
    // them.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["document_MB"] = static_cast<double>(bytes) / 1e6;
}

// A fresh reader per document, as decodeProject(bytes) makes.
void BM_Decode(benchmark::State& state) {
    // Encoded once outside the loop, so only decoding is timed.
    std::string document = encodeProject(heavyProject());
    for (auto _ : state) benchmark::DoNotOptimize(decodeProject(document));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

// One reader for every document, as a listing uses it.
void BM_DecodeReusedReader(benchmark::State& state) {
    std::string document = encodeProject(heavyProject());
    json::Reader reader;
    for (auto _ : state) benchmark::DoNotOptimize(decodeProject(document, reader));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

void BM_Save(benchmark::State& state) {
    // Declared before the library so that it is destroyed after it: the database is closed before
    // its folder is removed.
    Scratch scratch;
    Library library(scratch.folder / "lorvane.sqlite");
    Project project = heavyProject();
    std::vector<Uuid> ids = identities();
    for (const Uuid& id : ids) {  // a full library, so that every save replaces a row
        project.id = id;
        library.save(project);
    }
    std::size_t n = 0;
    for (auto _ : state) {
        // Walks through the identities in turn and wraps around. The 200 registered iterations
        // replace each stored project exactly once.
        project.id = ids[n++ % ids.size()];
        library.save(project);
    }
}

void BM_List(benchmark::State& state) {
    Scratch scratch;
    Library library(scratch.folder / "lorvane.sqlite");
    {
        // The block frees the project before timing starts, leaving the listing to read everything
        // from the database.
        Project project = heavyProject();
        for (const Uuid& id : identities()) {
            project.id = id;
            library.save(project);
        }
    }
    for (auto _ : state) {
        std::vector<Project> projects = library.projects();
        // A short listing would look fast, so a wrong count marks the run as failed.
        if (projects.size() != projectCount) state.SkipWithError("wrong project count");
        benchmark::DoNotOptimize(projects);
        state.PauseTiming();  // freeing the list is the caller's business
        projects = {};
        state.ResumeTiming();
    }
    // Seconds per listed project.
    state.counters["per_project"] = benchmark::Counter(
        projectCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// As at start-up: the library was closed (its log copied into the file), and a new
// connection with an empty cache lists it.
void BM_ListAfterClose(benchmark::State& state) {
    Scratch scratch;
    const std::filesystem::path file = scratch.folder / "lorvane.sqlite";
    {
        Library library(file);
        Project project = heavyProject();
        for (const Uuid& id : identities()) {
            project.id = id;
            library.save(project);
        }
    }
    for (auto _ : state) {
        std::vector<Project> projects = Library(file).projects();
        if (projects.size() != projectCount) state.SkipWithError("wrong project count");
        benchmark::DoNotOptimize(projects);
        state.PauseTiming();
        projects = {};
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeReusedReader)->Unit(benchmark::kMillisecond);
// Wall time: a save waits for the disk and a listing decodes on helper threads.
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();
BENCHMARK(BM_List)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ListAfterClose)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Written out instead of using the library's macro because the thread policy has to be applied
// first. It also gets argv before Initialize removes the flags it recognises.
int main(int argc, char** argv) {
    applyThreadPolicy(argv);  // as the application starts
    benchmark::Initialize(&argc, argv);
    // Arguments left over after Initialize, such as a misspelled flag, end the program with status
    // 1 before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
