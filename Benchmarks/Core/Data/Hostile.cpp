// Crafted sources of a few megabytes at most that inflate to gigabytes in the
// reader, or whose table definition computes huge or slow values, read end to
// end through the importer (ods, which the importer takes as text, through
// read_book). Each must end within a second, with peak memory under 300 MB.
// Counters: peak_MB, the resident peak of the process during the read (reset
// before each one); the label is how the read ended.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "Base/Failure.hpp"
#include "Data/Importer.hpp"
#include "PeakMemory.hpp"
#include "ReadBook.h"
#include "Workbooks.hpp"

using namespace lorvane::testing;

namespace {

// As a 64-bit constant it keeps sizes such as 64 * KiB in 64-bit arithmetic; that product, 65,536
// bytes, is the block most of the sources repeat.
constexpr std::uint64_t KiB = 1 << 10;

// Owns one temporary directory for as long as it lives. A copy would hold the same path, and the
// first of the two to be destroyed would delete the files under the other, so it is used through
// the single object in folder().
class Folder {
public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lorvane-bench-XXXXXX").string();
        // mkdtemp writes the final name over the XXXXXX in place, so the pattern has to be a
        // writable string and path_ can be set only afterwards.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~Folder() {
        // The overload taking an error code keeps remove_all from throwing out of the destructor;
        // a failed removal is dropped.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The directory is made on the first call and removed when static objects are destroyed at normal
// exit, so the sources outlast every benchmark that reads them.
const Folder& folder() {
    static const Folder made;
    return made;
}

// Builds the block for one Repeat: times("<row/>", 8192) is 49,152 bytes. Zero or a negative n
// gives an empty string.
std::string times(const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

// Marks the place in a sheet's name or rows where the repeated text goes. xlsx() and ods() hand it
// to inflating(), so their callers must put it in one of the two.
const std::string here = "@@";
const std::string firstCell = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row>";

std::vector<InflatingEntry> xlsx(const std::string& name, const std::string& data, const Repeat& repeat,
                                 std::vector<std::string> strings = {}) {
    return inflating(xlsxEntries(XlsxBook{{{name, data, ""}}, std::move(strings), "", false}), here, repeat);
}

std::vector<InflatingEntry> ods(const std::string& name, const std::string& rows, const Repeat& repeat) {
    return inflating(odsEntries({{name, rows}}), here, repeat);
}

// Runs the statements in order and stops at the first that fails. The handle is closed before the
// status is tested, so the exception does not leak it.
void sql(const std::string& path, const std::string& statements) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const int status = sqlite3_exec(db, statements.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (status != SQLITE_OK) throw std::runtime_error("cannot build " + path);
}

using lorvane::bench::peakMegabytes;
using lorvane::bench::resetPeak;

// Turns the end of a read into label text. A null table asks for none by name, and a result
// without data is reported as a list of tables. A Failure is an expected ending and becomes the
// label; any other exception passes through.
std::string importOutcome(const std::string& path, const char* table) {
    try {
        auto opened = lorvane::Importer::read(path, table ? std::optional<std::string>(table) : std::nullopt);
        return opened.data ? std::to_string(opened.data->rowCount()) + " rows" : "a list of tables";
    } catch (const lorvane::Failure& failure) {
        return failure.what();
    }
}

// Keeps nothing of the cell it is given, so the measured peak holds no cells collected on this
// side.
std::int32_t ignoreCell(void*, std::int32_t, std::int32_t, const char*) { return 1; }
std::int32_t goOn(void*) { return 1; }

// The label carries the number read_book_cancellable returns, unlike importOutcome, which gives a
// row count or a message.
std::string bookOutcome(const std::string& path, const char* sheet) {
    return "read_book " + std::to_string(read_book_cancellable(path.c_str(), sheet, nullptr, ignoreCell, goOn));
}

// Callers make their file before they call this, so building it is neither timed nor counted in
// the peak. The counter is the highest peak of all iterations, while the label is the outcome of
// the last one.
void run(benchmark::State& state, const std::function<std::string()>& read) {
    std::string outcome;
    double peak = 0;
    for (auto _ : state) {
        resetPeak();
        outcome = read();
        peak = std::max(peak, peakMegabytes());
    }
    state.counters["peak_MB"] = peak;
    state.SetLabel(outcome);
}

// A file made once, the first time a benchmark needs it.
template <class Make>
const std::string& made(const std::string& name, Make make) {
    // A static in a template exists once per Make type, and each lambda has its own type. Each
    // benchmark therefore has its own map, and two that chose the same file name would write over
    // one another.
    static std::map<std::string, std::string> files;
    auto found = files.find(name);
    if (found == files.end()) {
        const std::string path = folder() / name;
        make(path);
        // The entry is added only after make returns, so a failed build is tried again on the next
        // call. References into a std::map stay valid as it grows, which lets callers keep the
        // path.
        found = files.emplace(name, path).first;
    }
    return found->second;
}

void LongSheetName(benchmark::State& state) {  // 34 KB, one 32 MB attribute
    const auto& path = made("name.xlsx", [](const std::string& p) {
        // The marker is part of the sheet name, so 512 blocks of 64 KiB make the name itself
        // 33,554,432 bytes long.
        writeInflatingZip(p, xlsx("Data" + here, firstCell, {std::string(64 * KiB, 'n'), 512}));
    });
    run(state, [&] { return importOutcome(path, nullptr); });
}

void LongOdsAttribute(benchmark::State& state) {  // one 16 MB attribute
    const auto& path = made("attribute.ods", [](const std::string& p) {
        writeInflatingZip(p, ods("Data" + here, "<table:table-row/>", {std::string(64 * KiB, 'n'), 256}));
    });
    run(state, [&] { return bookOutcome(path, nullptr); });
}

void HugeSharedString(benchmark::State& state) {  // 1 MB, one shared string of 1000 MiB
    const auto& path = made("shared.xlsx", [](const std::string& p) {
        // Here the marker is the shared string's own text, which the 16,000 blocks replace. Cell
        // A1 refers to string 0, so the reader needs the long string to show the cell.
        writeInflatingZip(p, inflating(xlsxEntries(XlsxBook{{{"Data", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", ""}},
                                                            {"marker"}, "", false}),
                                       "marker", {std::string(64 * KiB, 's'), 16000}));
    });
    run(state, [&] { return importOutcome(path, "Data"); });
}

void HugeInlineCell(benchmark::State& state) {  // 3 MB, one inline cell of 3 GiB
    const auto& path = made("inline.xlsx", [](const std::string& p) {
        // 49,152 blocks of 65,536 bytes are 3,221,225,472 bytes, more than a signed 32-bit length
        // can hold.
        writeInflatingZip(p, xlsx("Data", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + here + "</t></is></c></row>",
                                  {std::string(64 * KiB, 'i'), 49152}));
    });
    run(state, [&] { return importOutcome(path, "Data"); });
}

void EmptyRowsXlsx(benchmark::State& state) {  // 1.5 MB, 1 GiB of empty rows
    const auto& path = made("rows.xlsx", [](const std::string& p) {
        // 21,845 blocks of 8192 rows come to about 179 million empty rows after the one that has a
        // cell.
        writeInflatingZip(p, xlsx("Data", firstCell + here, {times("<row/>", 8192), 21845}));
    });
    run(state, [&] { return importOutcome(path, "Data"); });
}

void EmptyRowsOds(benchmark::State& state) {  // 1 GiB of empty rows
    const auto& path = made("rows.ods", [](const std::string& p) {
        // Each empty row is 18 bytes, so a block is 73,728 bytes and 14,563 of them stay just
        // under 1 GiB, with about 60 million rows.
        writeInflatingZip(p, ods("Data", "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>a</text:p>"
                                         "</table:table-cell></table:table-row>" + here,
                                 {times("<table:table-row/>", 4096), 14563}));
    });
    run(state, [&] { return bookOutcome(path, "Data"); });
}

void WhiteSpace(benchmark::State& state) {  // 4 MB, 4 GiB of white space between rows
    const auto& path = made("space.xlsx", [](const std::string& p) {
        // 65,536 blocks of 65,536 bytes are exactly 2^32, so the inflated size no longer fits in
        // 32 bits.
        writeInflatingZip(p, xlsx("Data", firstCell + here, {std::string(64 * KiB, ' '), 65536}));
    });
    run(state, [&] { return importOutcome(path, "Data"); });
}

void UnusedSharedStrings(benchmark::State& state) {  // 51 million shared strings that no cell uses
    const auto& path = made("strings.xlsx", [](const std::string& p) {
        // An inline text and a plain number: neither cell refers to the shared strings.
        const std::string rows = firstCell + "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>";
        // The marker is the whole element, not just its text, so the repeats become sibling
        // strings: 4096 * 12,500 = 51,200,000. It must match what xlsxEntries writes to the
        // letter.
        writeInflatingZip(p, inflating(xlsxEntries(XlsxBook{{{"Data", rows, ""}}, {"marker"}, "", false}),
                                       "<si><t xml:space=\"preserve\">marker</t></si>",
                                       {times("<si><t>a</t></si>", 4096), 12500}));
    });
    run(state, [&] { return importOutcome(path, "Data"); });
}

void ComputedHugeValues(benchmark::State& state) {  // 8 KB, two generated values of 900 MB
    const auto& path = made("huge.db", [](const std::string& p) {
        // Columns added this way are virtual: SQLite stores only the expression and computes it on
        // reading, which keeps the file small. hex gives two characters a byte, so 450,000,000
        // bytes become 900,000,000, under SQLite's default limit of a billion.
        sql(p, "CREATE TABLE t(a); INSERT INTO t VALUES (1);"
               "ALTER TABLE t ADD COLUMN b AS (hex(zeroblob(450000000)));"
               "ALTER TABLE t ADD COLUMN c AS (hex(zeroblob(450000000)));");
    });
    run(state, [&] { return importOutcome(path, nullptr); });
}

void ComputedSlowColumn(benchmark::State& state) {  // every row computes for a tenth of a second
    const auto& path = made("slow.db", [](const std::string& p) {
        // For a = 1 the blob has 5,000,001 bytes, hex makes 10,000,002 zeros, and replace doubles
        // them, so n is 20,000,004. The value is small and only the work is large. Using a makes
        // the expression differ by row, so it cannot be computed once for all 10,000.
        sql(p, "CREATE TABLE t(a);"
               "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 10000) INSERT INTO t SELECT i FROM k;"
               "ALTER TABLE t ADD COLUMN n AS (length(replace(hex(zeroblob(5000000 + a)), '0', 'ab')));");
    });
    run(state, [&] { return importOutcome(path, nullptr); });
}

// One row, one generated value whose single function call loops inside SQLite.
void computedCall(benchmark::State& state, const std::string& name, const std::string& value) {
    const auto& path = made(name, [&](const std::string& p) {
        sql(p, "CREATE TABLE t(a); INSERT INTO t VALUES (1); ALTER TABLE t ADD COLUMN b AS (" + value + ");");
    });
    run(state, [&] { return importOutcome(path, nullptr); });
}

void ComputedPrintf(benchmark::State& state) {  // 900 M steps of one printf precision
    computedCall(state, "printf.db", "printf('%.*c', 900000000, 'x')");
}
void ComputedPrintfAtTheLimit(benchmark::State& state) {  // the longest printf allowed
    computedCall(state, "printf-limit.db", "printf('%.*c', 199999990, 'x')");
}
void ComputedInstr(benchmark::State& state) {  // an almost matching pattern at every place
    computedCall(state, "instr.db", "instr(hex(zeroblob(10000000)), hex(zeroblob(100000)) || '1')");
}
void ComputedTrim(benchmark::State& state) {  // a set of 200,000 characters at every step
    computedCall(state, "trim.db", "trim(hex(zeroblob(100000)), replace(hex(zeroblob(100000)), '0', 'a') || '0')");
}

}  // namespace

BENCHMARK(LongSheetName)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(LongOdsAttribute)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(HugeSharedString)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(HugeInlineCell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(EmptyRowsXlsx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(EmptyRowsOds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(WhiteSpace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(UnusedSharedStrings)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ComputedHugeValues)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ComputedSlowColumn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ComputedPrintf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ComputedPrintfAtTheLimit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ComputedInstr)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ComputedTrim)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
