// Reading a 100,000 x 50 SQLite table into a Grid, against the sqlite3 shell's
// own CSV export of the same table (output discarded) in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Data/Importer.hpp"

// POSIX leaves this declaration to the program. It has to stay outside the unnamed namespace,
// where it would name a different variable that nothing defines.
extern char** environ;

namespace {

// Builds the table in a temporary directory and removes both at the end. The values follow from
// the row number alone, so every run reads the same data.
class Fixture {
public:
    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lorvane-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        folder_ = pattern;
        path_ = folder_ / "wide.sqlite";
        std::string columns, values;
        for (int c = 0; c < 50; ++c) {
            std::string name = "c" + std::to_string(c);
            columns += (c ? ", " : "") + name;
            values += c ? ", " : "";
            // Column kinds take turns: integers, reals, text. For row i, c0 is (i * 7) % 100003,
            // c1 is (i % 12) * 0.25 + 1 and c2 is 'label ' followed by i % 11.
            switch (c % 3) {
                case 0: values += "(i * " + std::to_string(c + 7) + ") % 100003"; break;
                case 1: values += "(i % " + std::to_string(c + 11) + ") * 0.25 + " + std::to_string(c); break;
                default: values += "'label ' || (i % " + std::to_string(c * 3 + 5) + ")"; break;
            }
        }
        std::string sql = "CREATE TABLE t(" + columns + ");"
                          "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 100000) "
                          "INSERT INTO t SELECT " + values + " FROM k;";
        sqlite3* db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        char* error = nullptr;
        int status = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        // The message is not used but belongs to the caller, so it is freed; on success it is
        // null, which sqlite3_free accepts.
        sqlite3_free(error);
        sqlite3_close(db);
        if (status != SQLITE_OK) throw std::runtime_error("cannot build the benchmark table");
    }
    ~Fixture() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path folder_, path_;
};

// Both benchmarks get the same file, built by whichever runs first and before its timed loop.
const Fixture& fixture() {
    static const Fixture table;
    return table;
}

void readIntoGrid(benchmark::State& state) {
    const auto& path = fixture().path();
    for (auto _ : state) {
        auto opened = lorvane::Importer::read(path);
        if (!opened.data || opened.data->rowCount() != 100000) state.SkipWithError("unexpected table");
        benchmark::DoNotOptimize(opened);
    }
}
BENCHMARK(readIntoGrid)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void shellCsvExport(benchmark::State& state) {
    // Kept in a named string because argv holds a pointer into it.
    const std::string path = fixture().path().string();
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Puts /dev/null on descriptor 1 of the child, so the shell still formats every row but
        // nothing reaches a disk or terminal.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"sqlite3", "-readonly", "-cmd", ".mode csv", path.c_str(), "SELECT * FROM t;", nullptr};
        pid_t pid = 0;
        // Looks the shell up in PATH and returns an error number, with 0 for success.
        int failed = posix_spawnp(&pid, "sqlite3", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // The order matters: pid is usable only if the spawn succeeded, and status only after
        // waitpid. Waiting also keeps the child's whole run inside the timed iteration.
        if (failed || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("sqlite3 shell failed");
            break;
        }
    }
}
// The work happens in another process, which this one's CPU time would not show, hence real time.
BENCHMARK(shellCsvExport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
