/*
 * Builds small binary workbooks out of hand-made records, writes them to a temporary folder and
 * reads them back through the book reader. A sheet's content is one string of row and cell records
 * joined in stream order, which becomes a zip part when the book is written. The tests then
 * compare the result code, the reported cells and the number of callback calls. The codes seen
 * here are 0 for a finished read, -1 for a missing sheet or broken file, -2 for a limit and -3 for
 * a stop by the callback.
 */
#include <gtest/gtest.h>

#include "Book.hpp"
#include "BookReading.hpp"
#include "TempFolder.hpp"
#include "Workbooks.hpp"

using namespace lorvane::testing;
using namespace lorvane::testing::xlsb;
using lorvane::test::TempFolder;
using Table = std::vector<std::vector<std::string>>;

namespace {

// Record numbers given to cell() and shortCell(). The enum is unscoped so that they convert to the
// integer parameter without a cast. The short kinds carry no column of their own and land one
// column after the previous cell.
enum : std::uint32_t {
  blank = 1, rk = 2, error = 3, boolean = 4, real = 5, string = 6, shared = 7,
  formulaString = 8, formulaNumber = 9, formulaBool = 10, formulaError = 11,
  shortRk = 13, shortReal = 16, shortString = 17, richString = 62,
};

// The low two bits are flags: 2 marks an integer and 1 asks for a division by 100. So 1234 with
// times100 becomes 1234 * 4 + 3 = 4939 and reads as 12.34. The cast to unsigned comes before the
// shift so that negative values shift cleanly; v has to fit in 30 bits.
std::string rkInteger(std::int32_t v, bool times100 = false) {
  return u32((static_cast<std::uint32_t>(v) << 2) | 2 | (times100 ? 1 : 0));
}
// Both flag bits end up clear, which marks a double that is not divided. The low 34 bits of v are
// lost, so only values such as 0.25, whose low bits are zero, come back exactly.
std::string rkDouble(double v) {  // the top 30 bits of the double
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return u32(static_cast<std::uint32_t>(bits >> 32) & 0xFFFFFFFC);
}

}  // namespace

TEST(Xlsb, ListsSheetsAndRefusesMissingOnes) {
  TempFolder folder;
  const auto path = (folder / "book.xlsb").string();
  writeXlsb(path, XlsbBook{{{"One", ""}, {"Two (hidden)", ""}, {"Three", ""}}, {}, {}, {}, false});
  EXPECT_EQ(sheetNames(path), (std::vector<std::string>{"One", "Two (hidden)", "Three"}));
  EXPECT_EQ(readBook(path, "Four").code, -1);
  // A sheet without cells is a successful read with no calls, unlike a missing sheet, which is an
  // error.
  const auto empty = readBook(path, "Two (hidden)");
  EXPECT_EQ(empty.code, 0);
  EXPECT_EQ(empty.calls, 0u);
}

TEST(Xlsb, CellTexts) {
  TempFolder folder;
  const auto path = (folder / "book.xlsb").string();
  // Styles: 0 general, 1 built-in date, 2 custom date-time, 3 custom number.
  XlsbBook book{{}, {"shared text"}, {{164, "dd/mm/yyyy hh:mm"}, {165, "#,##0.00"}}, {0, 14, 164, 165}, false};
  struct Case {
    std::string record;
    std::string text;
  };
  // The arguments of cell() are the record kind, the column, the index into the book's style list
  // and the payload. Style 1 selects format 14, so 45356.75 reads as a date, while 0.5 under the
  // same style has no day and gives an empty text. The string with a NUL is built with an explicit
  // length of 8, since the literal would otherwise end at the NUL. Shared index 9 lies past the
  // one-entry table and yields an empty text instead of an error.
  const std::vector<Case> cases = {
      {cell(rk, 1, 0, rkInteger(3)), "3"},
      {cell(rk, 1, 0, rkInteger(-7)), "-7"},
      {cell(rk, 1, 0, rkInteger(1234, true)), "12.34"},
      {cell(rk, 1, 0, rkDouble(0.25)), "0.25"},
      {cell(real, 1, 0, f64(1234.5)), "1234.5"},
      {cell(real, 1, 0, f64(1e20)), "100000000000000000000"},
      {cell(real, 1, 3, f64(3.0)), "3"},
      {cell(real, 1, 1, f64(45356.75)), "2024-03-05"},
      {cell(rk, 1, 2, rkInteger(45356)), "2024-03-05"},
      {cell(real, 1, 1, f64(0.5)), ""},
      {cell(boolean, 1, 0, "\x01"), "true"},
      {cell(boolean, 1, 0, std::string(1, '\0')), "false"},
      {cell(error, 1, 0, "\x07"), ""},
      {cell(blank, 1, 3, ""), ""},
      {cell(string, 1, 0, wide("inline")), "inline"},
      {cell(string, 1, 0, wide(std::string("nul\0gone", 8))), "nulgone"},
      {cell(shared, 1, 0, u32(0)), "shared text"},
      {cell(shared, 1, 0, u32(9)), ""},
      {cell(richString, 1, 0, std::string(1, '\0') + wide("rich")), "rich"},
      {cell(formulaString, 1, 0, wide("result") + std::string(6, '\0')), "result"},
      {cell(formulaNumber, 1, 0, f64(2.5) + std::string(6, '\0')), "2.5"},
      {cell(formulaBool, 1, 0, std::string("\x01") + std::string(6, '\0')), "true"},
      {cell(formulaError, 1, 0, std::string("\x2A") + std::string(6, '\0')), ""},
  };
  std::string records;
  // Each case gets its own row with an "x" in column 0. That keeps the row inside the used range
  // even when the tested cell is empty, so row i of the result always belongs to case i.
  for (std::size_t i = 0; i < cases.size(); ++i)
    records += row(static_cast<std::uint32_t>(i)) + cell(string, 0, 0, wide("x")) + cases[i].record;
  book.sheets.push_back({"Data", records});
  writeXlsb(path, book);
  const auto read = readBook(path, "Data");
  ASSERT_EQ(read.code, 0);
  const auto cells = table(read.cells);
  // The loop below indexes by case number, so a differing row count has to end the test here.
  ASSERT_EQ(cells.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_EQ(cells[i].size(), 2u) << i;
    EXPECT_EQ(cells[i][1], cases[i].text) << i;
  }
}

TEST(Xlsb, DatesIn1904System) {
  TempFolder folder;
  const auto path = (folder / "book.xlsb").string();
  // The final true selects the 1904 system, whose day numbers are 1462 lower: 43894.75 here is the
  // same day as 45356.75 in the 1900 system. The second cell has style 0 and stays a number.
  writeXlsb(path, XlsbBook{{{"Data", row(0) + cell(real, 0, 1, f64(43894.75)) + cell(real, 1, 0, f64(43894.75))}},
                           {}, {}, {0, 14}, true});
  EXPECT_EQ(table(readBook(path, "Data").cells), (Table{{"2024-03-05", "43894.75"}}));
}

// The blank cell in row 0 does not widen the range. The values span rows 2 to 5 and columns 2 to
// 5, so 4 x 4 = 16 cells are reported, the gaps among them as empty texts.
TEST(Xlsb, UsedRangeFromNonEmptyCellsWhateverTheirOrder) {
  TempFolder folder;
  const auto path = (folder / "book.xlsb").string();
  // Values from row 3, column C; short cells follow the previous column; rows
  // out of order; a later value for the same cell replaces the earlier one.
  const std::string records = row(0) + cell(blank, 0, 0, "") + row(5) + cell(rk, 4, 0, rkInteger(9)) + row(2) +
                              cell(string, 2, 0, wide("a")) + shortCell(shortRk, 0, rkInteger(1)) +
                              shortCell(shortString, 0, wide("b")) + row(5) + cell(rk, 4, 0, rkInteger(10)) +
                              shortCell(shortReal, 0, f64(0.5));
  writeXlsb(path, XlsbBook{{{"Data", records}}, {}, {}, {}, false});
  const auto read = readBook(path, "Data");
  ASSERT_EQ(read.code, 0);
  EXPECT_EQ(table(read.cells), (Table{{"a", "1", "b", ""}, {"", "", "", ""}, {"", "", "", ""}, {"", "", "10", "0.5"}}));
  EXPECT_EQ(read.cells.size(), 16u);
}

// The limits apply to the size of the used range, not to absolute positions. Columns 3 to 515 make
// 513, one too many, and rows 4 to 100005 make 100002, also one too many. No calls are made in
// either case, because the range is known before cells are reported.
TEST(Xlsb, RangeLimitsAreTestedBeforeAnyCell) {
  TempFolder folder;
  const auto wide = (folder / "wide.xlsb").string();
  writeXlsb(wide, XlsbBook{{{"Data", row(0) + cell(rk, 3, 0, rkInteger(1)) + cell(rk, 515, 0, rkInteger(2))}}, {}, {}, {}, false});
  auto read = readBook(wide, "Data");
  EXPECT_EQ(read.code, -2);
  EXPECT_EQ(read.calls, 0u);

  const auto tall = (folder / "tall.xlsb").string();
  writeXlsb(tall, XlsbBook{{{"Data", row(4) + cell(rk, 0, 0, rkInteger(1)) + row(100005) + cell(rk, 0, 0, rkInteger(2))}},
                           {}, {}, {}, false});
  read = readBook(tall, "Data");
  EXPECT_EQ(read.code, -2);
  EXPECT_EQ(read.calls, 0u);

  const auto full = (folder / "full.xlsb").string();
  writeXlsb(full, XlsbBook{{{"Data", row(4) + cell(rk, 3, 0, rkInteger(1)) + row(100004) + cell(rk, 514, 0, rkInteger(2))}},
                           {}, {}, {}, false});
  // The largest accepted range has 512 columns and 100001 rows, over 51 million cells, so they are
  // counted rather than kept.
  long count = 0;
  EXPECT_EQ(read_book(full.c_str(), "Data", &count, countCells), 0);
  EXPECT_EQ(count, 512L * 100001L);
}

TEST(Xlsb, CallbackStoppingOnTheFirstCell) {
  TempFolder folder;
  const auto path = (folder / "book.xlsb").string();
  writeXlsb(path, XlsbBook{{{"Data", row(0) + cell(rk, 0, 0, rkInteger(1)) + cell(rk, 1, 0, rkInteger(2))}}, {}, {}, {}, false});
  const auto read = readBook(path, "Data", 1);
  EXPECT_EQ(read.code, -3);
  EXPECT_EQ(read.calls, 1u);
}

TEST(Xlsb, DetectionAndBrokenParts) {
  TempFolder folder;
  const XlsbBook book{{{"Data", row(0) + cell(rk, 0, 0, rkInteger(5))}}, {}, {}, {}, false};
  writeXlsb((folder / "book.bin").string(), book);
  EXPECT_EQ(table(readBook((folder / "book.bin").string(), "Data").cells), (Table{{"5"}}));
  writeXlsb((folder / "book.xlsx").string(), book);
  EXPECT_EQ(readBook((folder / "book.xlsx").string(), nullptr).code, -1);

  // A record cut short, and a cell record too small for its fields.
  for (const std::string& records : {row(0) + cell(rk, 0, 0, rkInteger(5)).substr(0, 6), row(0) + record(5, u32(0))}) {
    writeXlsb((folder / "cut.xlsb").string(), XlsbBook{{{"Data", ""}}, {}, {}, {}, false});
    auto entries = xlsbEntries(XlsbBook{{{"Data", ""}}, {}, {}, {}, false});
    // Replaces the sheet part as a whole so that the stream ends right after the damaged record,
    // with no closing records behind it.
    for (auto& e : entries)
      if (e.name == "xl/worksheets/sheet1.bin") e.data = record(129) + record(145) + records;
    writeZip((folder / "cut.xlsb").string(), entries);
    EXPECT_EQ(readBook((folder / "cut.xlsb").string(), "Data").code, -1);
  }
}

// This file is not rebuilt during the run, so a change made alike to the writer and the reader
// would still show up here.
TEST(Xlsb, CommittedFile) {
  // Written by the fixture writer above (no Debian tool writes this format).
  const auto read = readBook(std::string(LORVANE_TEST_DATA) + "/excel/cells.xlsb", "Data");
  ASSERT_EQ(read.code, 0);
  EXPECT_EQ(table(read.cells), (Table{{"name", "value"}, {"three", "3"}, {"when", "2024-03-05"}, {"flag", "true"}}));
}

TEST(Xlsb, InflationCapsEndWithTheLimitCode) {
  TempFolder folder;
  lorvane::excel::Limits small;
  small.sheetBytes = 1 << 20;
  small.sharedStringBytes = 1 << 20;
  // Blank cells compress to almost nothing.
  std::string blanks;
  for (int i = 0; i < 200000; ++i) blanks += cell(blank, 3, 0, "");
  const auto sheet = (folder / "sheet.xlsb").string();
  writeXlsb(sheet, XlsbBook{{{"Data", row(0) + cell(rk, 0, 0, rkInteger(1)) + blanks}}, {}, {}, {}, false});
  BookRead read;
  EXPECT_EQ(lorvane::excel::readBook(sheet.c_str(), "Data", &read, keepCell, small), -2);
  // The value comes before the blanks in the stream, yet it is not reported: the cap is hit while
  // the range is still being worked out.
  EXPECT_EQ(read.calls, 0u);
  EXPECT_EQ(readBook(sheet, "Data").code, 0);

  const auto strings = (folder / "strings.xlsb").string();
  // The string alone has as many characters as the cap has bytes, so its framing is enough to push
  // the part over.
  writeXlsb(strings, XlsbBook{{{"Data", row(0) + cell(shared, 0, 0, u32(0))}}, {std::string(1 << 20, 'x')}, {}, {}, false});
  EXPECT_EQ(lorvane::excel::readBook(strings.c_str(), "Data", &read, keepCell, small), -2);
  EXPECT_EQ(table(readBook(strings, "Data").cells), (Table{{std::string(1 << 20, 'x')}}));
}

