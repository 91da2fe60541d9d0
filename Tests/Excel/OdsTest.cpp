/*
 * Writes small OpenDocument spreadsheets from XML fragments, reads them back and compares cells,
 * call counts and result codes. The helpers build up from cell to row, and writeOds packs the rows
 * of each named table into a file in a TempFolder. Repeat counts in the attributes let one short
 * row stand for a million, which is how the range and limit tests stay small on disk. The codes
 * expected are 0 for a finished read, -1 for a missing table or an unsuitable file, -2 for a limit
 * and -3 for a stop by the callback.
 */
#include <gtest/gtest.h>

#include "Book.hpp"
#include "BookReading.hpp"
#include "TempFolder.hpp"
#include "Workbooks.hpp"

using namespace lorvane::testing;
using lorvane::test::TempFolder;

namespace {

std::string cell(const std::string& attributes, const std::string& content = "") {
  return "<table:table-cell " + attributes + ">" + content + "</table:table-cell>";
}
std::string text(const std::string& s) { return cell("office:value-type=\"string\"", "<text:p>" + s + "</text:p>"); }
// The value is passed on as text, so spellings such as "3.0" and "1e20" reach the reader
// unchanged.
std::string number(const std::string& v) { return cell("office:value-type=\"float\" office:value=\"" + v + "\""); }
// Covers a run of blank cells with a single element. The repeat attribute is written even for 1,
// so that case goes through the same path.
std::string empty(int repeat = 1) {
  return "<table:table-cell table:number-columns-repeated=\"" + std::to_string(repeat) + "\"/>";
}
std::string row(const std::string& cells, long repeat = 1) {
  return "<table:table-row table:number-rows-repeated=\"" + std::to_string(repeat) + "\">" + cells + "</table:table-row>";
}

}  // namespace

TEST(Ods, ListsTablesInOrderAndRefusesMissingOnes) {
  TempFolder folder;
  const auto path = (folder / "book.ods").string();
  writeOds(path, {{"First", ""}, {"Hidden & kept", ""}, {"Third", ""}});
  EXPECT_EQ(sheetNames(path), (std::vector<std::string>{"First", "Hidden & kept", "Third"}));
  // A missing table is an error, whereas the existing but empty "Third" reads with code 0.
  EXPECT_EQ(readBook(path, "Fourth").code, -1);
  EXPECT_EQ(readBook(path, "Third").code, 0);
}

TEST(Ods, UsedRangeDropsLeadingEmptyRowsAndColumnsAndCountsRepeats) {
  TempFolder folder;
  const auto path = (folder / "book.ods").string();
  // Two blank rows, then values from column C; a row of two equal cells; the
  // million-row tail that spreadsheet programs write.
  const std::string rows = row(empty(1024), 2) + row(empty(2) + text("a") + empty(1) + number("1")) +
                           row(empty(3) + cell("office:value-type=\"float\" office:value=\"7\" "
                                               "table:number-columns-repeated=\"2\"")) +
                           row(empty(1024), 2) + row(empty(2) + text("z") + empty(16381)) +
                           row(empty(16384), 1048000);
  // The range found is C3 to E7. The two blank rows on top, columns A and B and the long tail fall
  // away, while the two blank rows before "z" stay because they lie between values. Five rows of
  // three columns give the 15 cells below.
  writeOds(path, {{"Data", rows}});
  const auto read = readBook(path, "Data");
  ASSERT_EQ(read.code, 0);
  EXPECT_EQ(table(read.cells), (std::vector<std::vector<std::string>>{
                                   {"a", "", "1"}, {"", "7", "7"}, {"", "", ""}, {"", "", ""}, {"z", "", ""}}));
  // Every cell of the range is reported, in order.
  EXPECT_EQ(read.cells.size(), 15u);
  // Positions count from the corner of the range and not of the sheet: this cell is C4 there, but
  // row 1, column 0 here.
  EXPECT_EQ(read.cells[3], (BookCell{1, 0, ""}));
}

TEST(Ods, RepeatedValueRowsAreExpandedInTheOutput) {
  TempFolder folder;
  const auto path = (folder / "book.ods").string();
  // The blank second cell is kept in all three copies, because "h2" makes column B part of the
  // range.
  writeOds(path, {{"Data", row(text("h1") + text("h2")) + row(number("5") + empty(), 3)}});
  const auto read = readBook(path, "Data");
  ASSERT_EQ(read.code, 0);
  EXPECT_EQ(table(read.cells),
            (std::vector<std::vector<std::string>>{{"h1", "h2"}, {"5", ""}, {"5", ""}, {"5", ""}}));
}

TEST(Ods, CellTexts) {
  TempFolder folder;
  const auto path = (folder / "book.ods").string();
  struct Case {
    std::string cell;
    std::string text;
  };
  // The typed value in the attributes wins over the text shown, so "12.5%" reads as 0.125, and an
  // error cell with an empty string-value reads as empty despite its "#DIV/0!". Without such a
  // value the paragraphs are used: runs of white space collapse to one space, paragraphs are
  // joined by a newline, and comments are left out.
  const std::vector<Case> cases = {
      {number("3"), "3"},
      {number("3.0"), "3"},
      {number("0.25"), "0.25"},
      {number("1e20"), "100000000000000000000"},
      {cell("office:value-type=\"percentage\" office:value=\"0.125\"", "<text:p>12.5%</text:p>"), "0.125"},
      {cell("office:value-type=\"currency\" office:currency=\"EUR\" office:value=\"-1234.5\"", "<text:p>-1.234,50 €</text:p>"),
       "-1234.5"},
      {cell("office:value-type=\"date\" office:date-value=\"2024-03-05\"", "<text:p>05/03/24</text:p>"), "2024-03-05"},
      {cell("office:value-type=\"date\" office:date-value=\"2024-03-05T18:00:00\""), "2024-03-05T18:00:00"},
      {cell("office:value-type=\"time\" office:time-value=\"PT36H30M00S\"", "<text:p>36:30</text:p>"), "PT36H30M00S"},
      {cell("office:value-type=\"boolean\" office:boolean-value=\"true\"", "<text:p>TRUE</text:p>"), "true"},
      {cell("office:value-type=\"boolean\" office:boolean-value=\"false\"", "<text:p>FALSE</text:p>"), "false"},
      {cell("office:value-type=\"string\"", "<text:p>two<text:s text:c=\"2\"/>spaces, <text:span>a span</text:span></text:p>"
                                            "<text:p>second<text:tab/>line<text:line-break/>end</text:p>"),
       "two  spaces, a span\nsecond\tline\nend"},
      {cell("office:value-type=\"string\"", "<office:annotation><text:p>a comment</text:p></office:annotation>"
                                            "<text:p>\n   shown   text\n  </text:p>"),
       "shown text"},
      {cell("office:value-type=\"string\" office:string-value=\"attribute wins\"", "<text:p>shown</text:p>"),
       "attribute wins"},
      {cell("table:formula=\"of:=1/0\" office:value-type=\"string\" office:string-value=\"\" calcext:value-type=\"error\"",
            "<text:p>#DIV/0!</text:p>"),
       ""},
      {cell("", "<text:p>untyped</text:p>"), "untyped"},
      {"<table:covered-table-cell/>", ""},
  };
  // The "x" in column A keeps each row in the range even when the tested cell is empty. Without it
  // the last case, a covered cell, would be cut off as a blank row at the end. The "first" row
  // shifts case i to row i + 1.
  std::string rows = row(text("first"));
  for (const auto& c : cases) rows += row(text("x") + c.cell);
  writeOds(path, {{"Data", rows}});
  const auto read = readBook(path, "Data");
  ASSERT_EQ(read.code, 0);
  const auto cells = table(read.cells);
  // Has to stop the test on a mismatch, because the loop below indexes cells by the number of
  // cases.
  ASSERT_EQ(cells.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_EQ(cells[i + 1].size(), 2u) << i;
    EXPECT_EQ(cells[i + 1][1], cases[i].text) << cases[i].cell;
  }
}

TEST(Ods, RangeLimitsAreTestedBeforeAnyCell) {
  TempFolder folder;
  const auto wide = (folder / "wide.ods").string();
  // 1 + 511 + 1 is 513 columns, one over the limit of 512. The blank cells between the two values
  // count, as they lie inside the range.
  writeOds(wide, {{"Data", row(text("a") + empty(511) + text("b"))}});
  auto read = readBook(wide, "Data");
  EXPECT_EQ(read.code, -2);
  EXPECT_EQ(read.calls, 0u);

  const auto tall = (folder / "tall.ods").string();
  // 1 + 100,001 rows is 100,002, one over the limit.
  writeOds(tall, {{"Data", row(text("a")) + row(text("b"), 100001)}});
  read = readBook(tall, "Data");
  EXPECT_EQ(read.code, -2);
  EXPECT_EQ(read.calls, 0u);

  // Exactly 512 columns and 100,001 rows is reported whole.
  const auto full = (folder / "full.ods").string();
  // 1 + 510 + 1 columns and 1 + 99,999 + 1 rows meet both limits exactly.
  writeOds(full, {{"Data", row(text("a") + empty(510) + text("b")) + row(empty(1024), 99999) +
                                row(text("c") + empty(510) + text("d"))}});
  // Only a count is kept, as the range holds 51,200,512 cells.
  long count = 0;
  EXPECT_EQ(read_book(full.c_str(), "Data", &count, countCells), 0);
  EXPECT_EQ(count, 512L * 100001L);
}

TEST(Ods, CallbackStoppingOnTheFirstCell) {
  TempFolder folder;
  const auto path = (folder / "book.ods").string();
  writeOds(path, {{"Data", row(text("a") + text("b"))}});
  // The last argument makes the callback refuse at its first call. The second cell must then never
  // be reported, and the code tells this stop apart from a finished read.
  const auto read = readBook(path, "Data", 1);
  EXPECT_EQ(read.code, -3);
  EXPECT_EQ(read.calls, 1u);
}

TEST(Ods, EmptyTableAndDetection) {
  TempFolder folder;
  const auto path = (folder / "book.ods").string();
  // Over a million repeated blank rows are no limit error, because without a value there is no
  // used range to measure.
  writeOds(path, {{"Empty", row(empty(1024), 1048576)}, {"Data", row(number("2"))}});
  auto read = readBook(path, "Empty");
  EXPECT_EQ(read.code, 0);
  EXPECT_EQ(read.calls, 0u);

  // The extension in capitals must not keep the file from being recognised.
  const auto unusual = (folder / "book.ODS").string();
  writeOds(unusual, {{"Data", row(number("2"))}});
  read = readBook(unusual, "Data");
  EXPECT_EQ(read.code, 0);
  EXPECT_EQ(read.cells, (std::vector<BookCell>{{0, 0, "2"}}));

  // A zip of another OpenDocument kind is not a spreadsheet.
  const auto textDocument = (folder / "letter.ods").string();
  writeZip(textDocument, {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "<a/>"}});
  EXPECT_EQ(readBook(textDocument, nullptr).code, -1);
}

TEST(Ods, HostileRepeatsAndInflationEndWithTheLimitCode) {
  TempFolder folder;
  // A value repeated across a billion columns or rows is refused without expanding it.
  for (const std::string& rows :
       {row(cell("office:value-type=\"float\" office:value=\"1\" table:number-columns-repeated=\"1073741824\"")),
        row(number("1"), 1073741824L), row(text("a")) + row(empty(1024), 2000000000L) + row(text("b"))}) {
    const auto path = (folder / "repeat.ods").string();
    writeOds(path, {{"Data", rows}});
    const auto read = readBook(path, "Data");
    EXPECT_EQ(read.code, -2);
    EXPECT_EQ(read.calls, 0u);
  }
  // content.xml that inflates past its cap, when listing and when reading.
  const auto bomb = (folder / "bomb.ods").string();
  // The 3 MiB of spaces are harmless as content but exceed the cap of 1 MiB set in small.
  writeOds(bomb, {{"Data", row(text("a")) + std::string(3 << 20, ' ')}});
  lorvane::excel::Limits small;
  small.sheetBytes = 1 << 20;
  BookRead read;
  EXPECT_EQ(lorvane::excel::readBook(bomb.c_str(), nullptr, &read, keepCell, small), -2);
  EXPECT_EQ(lorvane::excel::readBook(bomb.c_str(), "Data", &read, keepCell, small), -2);
  // The same file reads normally under the default limits, which shows that the lowered cap alone
  // caused the two refusals above.
  EXPECT_EQ(readBook(bomb, "Data").code, 0);
}

