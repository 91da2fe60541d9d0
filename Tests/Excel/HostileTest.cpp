// Crafted workbooks of a few kilobytes that inflate in the reader: each ends
// fast with a result code, and a read that runs long without cells stops when
// the caller says so.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Book.hpp"
#include "BookReading.hpp"
#include "TempFolder.hpp"
#include "Workbooks.hpp"

using namespace lorvane::testing;
using lorvane::test::TempFolder;

namespace {

const std::string here = "@@";  // where a crafted part repeats
// The shift multiplies by 1024, so kib(64) is 65,536 characters.
const std::string kib(std::size_t n, char c = 'a') { return std::string(n << 10, c); }

// Builds a workbook of one sheet whose row XML is data. The marker may stand in data or in name,
// and inflating() is handed the repeat that belongs there, so the big part need not be built in
// memory here.
std::vector<InflatingEntry> xlsx(const std::string& data, const Repeat& repeat, std::vector<std::string> strings = {},
                                 const std::string& name = "Data") {
  return inflating(xlsxEntries(XlsxBook{{{name, data, ""}}, std::move(strings), "", false}), here, repeat);
}
std::vector<InflatingEntry> ods(const std::string& name, const std::string& rows, const Repeat& repeat) {
  return inflating(odsEntries({{name, rows}}), here, repeat);
}

// A first cell that is valid. In the xlsx cases it shows that cells ahead of the oversized part
// are still reported.
const std::string firstCell = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
const std::string odsFirstCell = "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/></table:table-row>";

// Context shared by the two callbacks below. Only stop is atomic, because another thread may set
// it during a read; the counters are changed by the callbacks and looked at after the read has
// returned.
struct Asking {
  std::atomic<bool> stop{false};
  long asked = 0;
  long askedAfterStop = 0;
  long cells = 0;
};

std::int32_t countCell(void* context, std::int32_t, std::int32_t, const char*) {
  ++static_cast<Asking*>(context)->cells;
  return 1;
}

// Answers 1 to go on and 0 to stop. Since each refusal is counted, askedAfterStop shows whether
// the reader kept asking after it had been told to stop.
std::int32_t going(void* context) {
  auto* asking = static_cast<Asking*>(context);
  ++asking->asked;
  if (!asking->stop) return 1;
  ++asking->askedAfterStop;
  return 0;
}

}  // namespace

TEST(Hostile, CraftedPartsEndWithTheLimitCode) {
  struct Case {
    const char* what;
    const char* file;
    std::vector<InflatingEntry> entries;
    // A null sheet asks for the list of sheet names, so the two cases with an oversized name fail
    // while listing.
    const char* sheet;
    std::vector<BookCell> cells;  // reported before the end
  };
  const std::string blank(64 << 10, ' ');
  auto times = [](const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  // 8192 rows repeated 128 times are 1,048,576. With the row of firstCell that makes 1,048,577,
  // one more than the count JustInsideTheCapsIsRead expects to pass.
  const std::string rows = times("<row/>", 8192);
  const std::string odsRows = times("<table:table-row/>", 8192);
  // Expected where the sheet is read as it streams: A1 arrives before the limit is hit. The ods
  // cases expect no cell, because their range is measured before anything is reported.
  const std::vector<BookCell> one{{0, 0, "1"}};
  // A repeat is a text and its count: 80 times 64 KiB is 5 MiB. The cases with 20 runs reach 1,280
  // KiB, over the 1 MiB allowed for one cell although each run alone is far below it, so the limit
  // has to apply to the joined text.
  const Case cases[] = {
      {"a sheet name of 5 MiB", "name.xlsx", xlsx(firstCell, {kib(64), 80}, {}, "Data" + here), nullptr, {}},
      {"one text run of 5 MiB", "run.xlsx",
       xlsx(firstCell + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>" + here + "</t></is></c></row>", {kib(64), 80}),
       "Data", one},
      {"an inline cell of 1.3 MiB in short runs", "rich.xlsx",
       xlsx(firstCell + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is>" + here + "</is></c></row>",
            {"<r><t>" + kib(64) + "</t></r>", 20}),
       "Data", one},
      {"a used shared string of 1.3 MiB", "shared.xlsx",
       inflating(xlsxEntries(XlsxBook{{{"Data", firstCell + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c></row>", ""}},
                                      {"marker"}, "", false}),
                 "<t xml:space=\"preserve\">marker</t>", {"<t>" + kib(64) + "</t>", 20}),
       "Data", one},
      {"1,048,577 empty rows", "rows.xlsx", xlsx(firstCell + here, {rows, 128}), "Data", one},
      {"5 MiB of white space", "space.xlsx", xlsx(firstCell + here, {blank, 80}), "Data", one},
      {"a table name of 5 MiB", "name.ods", ods("Data" + here, odsFirstCell, {kib(64), 80}), nullptr, {}},
      {"a cell of 2,000,000 spaces", "spaces.ods",
       ods("Data", odsFirstCell + "<table:table-row><table:table-cell><text:p><text:s text:c=\"2000000\"/></text:p>"
                                  "</table:table-cell></table:table-row>",
           {}),
       "Data", {}},
      {"1,048,577 empty rows", "rows.ods", ods("Data", odsFirstCell + here + "<table:table-row/>", {odsRows, 128}),
       "Data", {}},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    const auto path = (folder / c.file).string();
    writeInflatingZip(path, c.entries);
    // Makes sure the file itself is under 64 KiB, so that a refusal can only come from what it
    // inflates to and not from its size on disk.
    ASSERT_LT(std::filesystem::file_size(path), 64u << 10) << c.what;
    const auto read = readBook(path, c.sheet);
    EXPECT_EQ(read.code, -2) << c.what;
    ASSERT_EQ(read.cells.size(), c.cells.size()) << c.what;  // (cells too long to print)
    EXPECT_EQ(read.cells, c.cells) << c.what;
  }
}

TEST(Hostile, JustInsideTheCapsIsRead) {
  TempFolder folder;
  std::string rows8192;
  for (int i = 0; i < 8192; ++i) rows8192 += "<row/>";
  // 1,048,576 row elements in all; a cell of exactly 1 MiB.
  const auto rows = (folder / "rows.xlsx").string();
  // substr(6) cuts one "<row/>" of six characters, leaving 8191. Together with the first row and
  // 127 times 8192 that is 1 + 8191 + 1,040,384 = 1,048,576.
  writeInflatingZip(rows, xlsx(firstCell + here + rows8192.substr(6), {rows8192, 127}));
  EXPECT_EQ(readBook(rows, "Data").code, 0);
  const auto big = (folder / "big.xlsx").string();
  // 16 times 65,536 characters is 1,048,576, the largest cell text that is still accepted.
  writeInflatingZip(big, xlsx(firstCell + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>" + here + "</t></is></c></row>",
                              {kib(64), 16}));
  const auto read = readBook(big, "Data");
  EXPECT_EQ(read.code, 0);
  ASSERT_EQ(read.cells.size(), 2u);
  EXPECT_EQ(read.cells[1].text.size(), 1u << 20);
}

TEST(Hostile, SharedStringsNoCellUsesAreNotParsed) {
  TempFolder folder;
  std::string strings;
  for (int i = 0; i < 4096; ++i) strings += "<si><t>a</t></si>";
  // Swaps the single marker string for 64 copies of the 4096 entries, leaving the one cell of the
  // sheet to the caller.
  auto book = [&](const std::string& cell) {
    return inflating(xlsxEntries(XlsxBook{{{"Data", "<row r=\"1\">" + cell + "</row>", ""}}, {"marker"}, "", false}),
                     "<si><t xml:space=\"preserve\">marker</t></si>", {strings, 64});  // 262,144 strings, 4.5 MB
  };
  const auto unused = (folder / "unused.xlsx").string();
  writeInflatingZip(unused, book("<c r=\"A1\"><v>7</v></c>"));
  Asking asking;
  EXPECT_EQ(read_book_cancellable(unused.c_str(), "Data", &asking, countCell, going), 0);
  EXPECT_EQ(asking.cells, 1);
  // The number of questions stands in for the work done: fewer than five is taken to show that the
  // string table was not walked.
  EXPECT_LT(asking.asked, 5);

  // The last string is found by reading the whole table.
  const auto last = (folder / "last.xlsx").string();
  // Indexes start at zero, so 262143 names the last of 262,144 strings.
  writeInflatingZip(last, book("<c r=\"A1\" t=\"s\"><v>262143</v></c>"));
  BookRead read = readBook(last, "Data");
  EXPECT_EQ(read.code, 0);
  EXPECT_EQ(read.cells, (std::vector<BookCell>{{0, 0, "a"}}));
}

// The sheets hold only empty cells, so the cell callback never gets a chance to stop the read. The
// separate question callback has to do it, and the result is then -3.
TEST(Hostile, ReadsWithoutCellsStopWhenTheCallerSaysSo) {
  TempFolder folder;
  std::string emptyCells;
  // Ten bytes of XML per cell, times 4096, times 1000 repeats, is 40,960,000 bytes.
  for (int i = 0; i < 4096; ++i) emptyCells += "<c s=\"1\"/>";
  std::string odsEmpty;
  for (int i = 0; i < 1024; ++i) odsEmpty += "<table:table-cell/>";
  std::string blanks;
  for (int i = 0; i < 4096; ++i) blanks += xlsb::cell(1, 3, 0, "");
  const std::string xlsbSheet = xlsb::row(0) + here;
  struct Case {
    const char* file;
    std::vector<InflatingEntry> entries;
  };
  const Case cases[] = {
      // About 40 MB of cells that are never reported.
      {"cells.xlsx", xlsx("<row r=\"1\">" + here + "</row>", {emptyCells, 1000})},
      {"cells.ods", ods("Data", "<table:table-row>" + here + "</table:table-row>", {odsEmpty, 2000})},
      {"cells.xlsb", inflating(xlsbEntries(XlsbBook{{{"Data", xlsbSheet}}, {}, {}, {}, false}), here, {blanks, 1000})},
  };
  for (const auto& c : cases) {
    const auto path = (folder / c.file).string();
    writeInflatingZip(path, c.entries);
    // Asked now and then, and stopped at once when the answer is no.
    Asking asking;
    // Set before the read starts, so the very first question is refused and asked must end at
    // exactly 1.
    asking.stop = true;
    EXPECT_EQ(read_book_cancellable(path.c_str(), "Data", &asking, countCell, going), -3) << c.file;
    EXPECT_EQ(asking.asked, 1) << c.file;
    EXPECT_EQ(asking.cells, 0) << c.file;

    // A stop from another thread ends the read at the next question.
    Asking racing;
    // The flag may land before the first question or in the middle of the read. Either way exactly
    // one question is refused, and the length of the sheet gives the thread time to run before the
    // read ends by itself.
    std::thread stopper([&racing] { racing.stop = true; });
    const std::int32_t code = read_book_cancellable(path.c_str(), "Data", &racing, countCell, going);
    // Joined before racing goes out of scope, since the thread holds a reference to it; destroying
    // a thread that is still joinable would end the program.
    stopper.join();
    EXPECT_EQ(code, -3) << c.file;
    EXPECT_EQ(racing.askedAfterStop, 1) << c.file;
  }
}

TEST(Hostile, OnlyRegularFilesAreOpened) {
  TempFolder folder;
  // A FIFO would block the reader for ever; a folder or a device is no workbook.
  for (const char* name : {"pipe.xls", "pipe", "pipe.xlsx"}) {
    const auto path = (folder / name).string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(readBook(path, nullptr).code, -1) << name;
    EXPECT_EQ(readBook(path, "Data").code, -1) << name;
  }
  std::filesystem::create_directory(folder / "folder.xlsx");
  EXPECT_EQ(readBook((folder / "folder.xlsx").string(), nullptr).code, -1);
  // This device never reaches an end, so reading it to the end would not return.
  EXPECT_EQ(readBook("/dev/zero", nullptr).code, -1);
}
