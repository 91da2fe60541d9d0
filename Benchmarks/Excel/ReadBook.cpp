// Streaming an xlsx sheet of 100,000 rows x 20 columns through read_book into
// a callback that does nothing; the rate is in bytes of sheet XML per CPU second on one
// thread, per second on two. The same sheet imported into a table through Importer::read.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Data/Importer.hpp"
#include "ReadBook.h"
#include "Workbooks.hpp"

using namespace lorvane::testing;

namespace {

// Writes the workbook when constructed and deletes it when destroyed. sheetBytes is the size of
// the sheet's XML before zipping, the basis of both rates.
struct Fixture {
  std::string folder;
  std::string path;
  std::size_t sheetBytes = 0;

  Fixture() {
    char pattern[] = "/tmp/lorvane-bench-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    folder = pattern;
    path = folder + "/big.xlsx";
    // Typical records: an id, amounts, category codes as shared strings, dates.
    XlsxBook book;
    // The count must match the % 500 below, or cells would point past the shared strings.
    for (int i = 0; i < 500; ++i) book.strings.push_back("category " + std::to_string(i));
    // Two cell formats: index 0 is general and index 1 the built-in date format, which the date
    // cells choose with s="1".
    book.styles = xlsxStyles("", "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>");
    std::string data;
    // Reserves 120 MiB up front so that appending two million cells does not keep reallocating and
    // copying.
    data.reserve(120u << 20);
    const char* letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J",
                             "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T"};
    unsigned seed = 7;
    for (int r = 1; r <= 100000; ++r) {
      const std::string n = std::to_string(r);
      data += "<row r=\"" + n + "\" spans=\"1:20\">";
      for (int c = 0; c < 20; ++c) {
        // A fixed start and unsigned arithmetic, which wraps by definition, give the same sheet on
        // every run. It steps once per cell, the id column included.
        seed = seed * 1103515245u + 12345u;
        const std::string ref = std::string(letters[c]) + n;
        if (c == 0) {
          data += "<c r=\"" + ref + "\"><v>" + n + "</v></c>";
        } else if (c < 10) {
          data += "<c r=\"" + ref + "\"><v>" + std::to_string(seed % 100000) + "." + std::to_string(seed % 97) + "</v></c>";
        } else if (c < 15) {
          // With t="s" the value is an index into the shared strings, not the text itself.
          data += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(seed % 500) + "</v></c>";
        } else if (c < 17) {
          // Dates are stored as day serials, here 40000 to 47999; only the style marks them as
          // dates.
          data += "<c r=\"" + ref + "\" s=\"1\"><v>" + std::to_string(40000 + seed % 8000) + "</v></c>";
        } else {
          data += "<c r=\"" + ref + "\"><v>" + std::to_string(seed % 1000) + "</v></c>";
        }
      }
      data += "</row>";
    }
    book.sheets.push_back({"Data", data, ""});
    const auto entries = xlsxEntries(book);
    for (const auto& e : entries)
      if (e.name == "xl/worksheets/sheet1.xml") sheetBytes = e.data.size();
    writeZip(path, entries);
  }
  ~Fixture() {
    // The file goes first because rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(folder.c_str());
  }
};

// The context is the caller's cell counter, which shows afterwards that the whole sheet was
// delivered.
std::int32_t ignoreCell(void* context, std::int32_t, std::int32_t, const char* text) {
  benchmark::DoNotOptimize(text);
  ++*static_cast<long*>(context);
  return 1;
}

void ReadXlsxSheet(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the workbook is built once.
  static const Fixture fixture;
  long cells = 0;
  for (auto _ : state) {
    // Reset for each pass, so the check below compares a single pass with 100,000 x 20 = 2,000,000
    // cells.
    cells = 0;
    if (read_book(fixture.path.c_str(), "Data", &cells, ignoreCell) != 0 || cells != 2000000) {
      state.SkipWithError("read_book failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.sheetBytes));
  state.counters["sheet_MB"] = static_cast<double>(fixture.sheetBytes) / 1e6;
}
// The rate is per CPU second: the target is for one core, whatever else the machine runs.
BENCHMARK(ReadXlsxSheet)->Unit(benchmark::kMillisecond);

// The same on two threads (inflating beside parsing), in wall time.
void ReadXlsxSheetTwoThreads(benchmark::State& state) {
  static const Fixture fixture;
  long cells = 0;
  for (auto _ : state) {
    cells = 0;
    if (read_book_threads(fixture.path.c_str(), "Data", &cells, ignoreCell, nullptr, 2) != 0 || cells != 2000000) {
      state.SkipWithError("read_book_threads failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.sheetBytes));
  state.counters["sheet_MB"] = static_cast<double>(fixture.sheetBytes) / 1e6;
}
BENCHMARK(ReadXlsxSheetTwoThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

void ImportXlsxSheet(benchmark::State& state) {
  static const Fixture fixture;
  for (auto _ : state) {
    const auto opened = lorvane::Importer::read(fixture.path, "Data");
    if (!opened.data || opened.data->rowCount() != 99999) {
      state.SkipWithError("unexpected table");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.sheetBytes));
}
// On as many threads as the importer takes (two at most), in wall time.
BENCHMARK(ImportXlsxSheet)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
