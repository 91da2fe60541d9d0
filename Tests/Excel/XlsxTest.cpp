/*
 * Writes workbooks into a temporary folder and checks which cells and which result code the Excel
 * reader gives for them. Most tests put raw row and cell markup into an XlsxBook and let writeXlsx
 * pack it; the ones that need a broken or foreign part edit the zip entries and use writeZip
 * instead. A null sheet name asks for the list of sheets, any other for that sheet's cells. The
 * codes checked are 0 for a finished read, -1 for a file or sheet that can't be read, -2 for a
 * limit and -3 for a stop by the caller.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Book.hpp"
#include "BookReading.hpp"
#include "TempFolder.hpp"
#include "Workbooks.hpp"

using namespace lorvane::testing;
using lorvane::test::TempFolder;
using lorvane::excel::Limits;

namespace {

// The cells go in as ready markup, unescaped, so callers can also pass an empty string or
// deliberately broken XML.
std::string row(int r, const std::string& cells) { return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>"; }
// The style is a zero-based index into the workbook's xf list, and a negative one leaves the
// attribute out. For example, num("A1", "5", 1) gives <c r="A1" s="1"><v>5</v></c>.
std::string num(const std::string& ref, const std::string& v, int style = -1) {
  return "<c r=\"" + ref + "\"" + (style >= 0 ? " s=\"" + std::to_string(style) + "\"" : "") + "><v>" + v + "</v></c>";
}

// The fields after the sheets are the shared strings, the styles markup and the flag for the 1904
// date system.
XlsxBook oneSheet(const std::string& data) { return XlsxBook{{{"Data", data, ""}}, {}, "", false}; }

// Goes straight to the library's readBook, with keepCell filling the BookRead, because the limits
// must be passed in. The callers here give each read a fresh BookRead, so cells of an earlier read
// can't mix in.
std::int32_t readWithLimits(const std::string& path, const char* sheet, const Limits& limits, BookRead& read) {
  read.code = lorvane::excel::readBook(path.c_str(), sheet, &read, keepCell, limits);
  return read.code;
}

}  // namespace

TEST(Xlsx, ListsEverySheetInWorkbookOrderHiddenOnesIncluded) {
  TempFolder folder;
  const auto path = (folder / "book.xlsx").string();
  writeXlsx(path, XlsxBook{{{"Zeta", "", ""}, {"Secret", "", "hidden"}, {"Alpha & Co", "", "veryHidden"}}, {}, "", false});
  // 99 is none of the reader's codes, so the check for 0 below fails if sheetNames leaves the code
  // unset.
  std::int32_t code = 99;
  EXPECT_EQ(sheetNames(path, &code), (std::vector<std::string>{"Zeta", "Secret", "Alpha & Co"}));
  EXPECT_EQ(code, 0);
  const auto listing = readBook(path, nullptr);
  ASSERT_EQ(listing.cells.size(), 3u);
  // A listing comes through the cell callback too: the row is the sheet's position, the column is
  // 0 and the text is the name, with its ampersand unescaped.
  EXPECT_EQ(listing.cells[2], (BookCell{2, 0, "Alpha & Co"}));
}

TEST(Xlsx, ListingIgnoresTheCallbacksAnswers) {
  TempFolder folder;
  const auto path = (folder / "book.xlsx").string();
  writeXlsx(path, XlsxBook{{{"A", "", ""}, {"B", "", ""}}, {}, "", false});
  // The same stop after one call ends a sheet read with -3; in a listing both names still arrive
  // and the code stays 0.
  const auto listing = readBook(path, nullptr, 1);
  EXPECT_EQ(listing.code, 0);
  EXPECT_EQ(listing.calls, 2u);
}

TEST(Xlsx, MissingSheetAndUnreadableFilesGiveMinusOne) {
  TempFolder folder;
  const auto path = (folder / "book.xlsx").string();
  writeXlsx(path, oneSheet(row(1, num("A1", "1"))));
  EXPECT_EQ(readBook(path, "Other").code, -1);
  EXPECT_EQ(readBook(path, "data").code, -1);  // names compare exactly
  EXPECT_EQ(readBook((folder / "absent.xlsx").string(), nullptr).code, -1);

  const auto text = (folder / "text.xlsx").string();
  // The extension promises a zip, but the content is plain text.
  lorvane::test::writeFile(text, "a,b\n1,2\n");
  EXPECT_EQ(readBook(text, nullptr).code, -1);

  // A zip without a workbook part.
  const auto other = (folder / "other.xlsx").string();
  writeZip(other, {{"readme.txt", "hello"}});
  EXPECT_EQ(readBook(other, nullptr).code, -1);
}

TEST(Xlsx, RowsAreCompactedAndColumnsStayAbsolute) {
  TempFolder folder;
  const auto path = (folder / "book.xlsx").string();
  // Sheet rows 1, 3 and 4 (row 2 blank), the first value in column C.
  writeXlsx(path, oneSheet(row(1, num("C1", "1")) + row(2, "<c r=\"A2\"/>") + row(3, num("A3", "2") + num("B3", "3")) +
                           row(4, num("B4", "4"))));
  // Row 2 has only an empty cell and gets no number, so sheet rows 1, 3 and 4 are reported as 0, 1
  // and 2. Column C stays 2 although nothing stands to its left in that row.
  const auto read = readBook(path, "Data");
  EXPECT_EQ(read.code, 0);
  EXPECT_EQ(read.cells, (std::vector<BookCell>{{0, 2, "1"}, {1, 0, "2"}, {1, 1, "3"}, {2, 1, "4"}}));
}

TEST(Xlsx, BlankLeadingRowsVanishAndCellsWithoutReferencesFollowTheirNeighbours) {
  TempFolder folder;
  const auto path = (folder / "book.xlsx").string();
  // A cell without a reference takes the column after the one before it: the first two get 0 and
  // 1, E5 jumps to 4 and the next gets 5. The second row has no number of its own and follows row
  // 5, which makes it reported row 1.
  writeXlsx(path, oneSheet("<row r=\"5\"><c><v>1</v></c><c><v>2</v></c><c r=\"E5\"><v>3</v></c><c><v>4</v></c></row>"
                           "<row><c><v>5</v></c></row>"));
  const auto read = readBook(path, "Data");
  EXPECT_EQ(read.code, 0);
  EXPECT_EQ(read.cells, (std::vector<BookCell>{{0, 0, "1"}, {0, 1, "2"}, {0, 4, "3"}, {0, 5, "4"}, {1, 0, "5"}}));
}

TEST(Xlsx, CellTexts) {
  TempFolder folder;
  const auto path = (folder / "book.xlsx").string();
  // Styles: 0 general, 1 built-in date (14), 2 custom date-time, 3 percent, 4 elapsed hours, 5 literal text only.
  const std::string styles = xlsxStyles(
      "<numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd hh:mm\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm\"/>"
      "<numFmt numFmtId=\"166\" formatCode=\"0.00&quot; days&quot;;[Red]\\-0.00\"/>",
      "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"10\"/><xf numFmtId=\"165\"/>"
      "<xf numFmtId=\"166\"/>");
  struct Case {
    std::string cell;
    std::string text;  // "" = not reported
  };
  // Numbers are written out without exponent or needless zeros. A date keeps its whole day only,
  // so 45356.999 is not rounded up to the next one. Days 59 and 61 are neighbours in the real
  // calendar, because the 1900 system counts a 29 February that never was. Style 99 lies past the
  // six defined and leaves a plain number. In the escaped text _x005F_ is an underscore, so what
  // follows it stays the literal _x0041_ and does not become an A.
  const std::vector<Case> cases = {
      {"<c t=\"s\"><v>0</v></c>", "shared"},
      {"<c t=\"s\"><v>7</v></c>", ""},  // index past the table
      {"<c t=\"inlineStr\"><is><r><t>in</t></r><r><t xml:space=\"preserve\">line </t></r><rPh><t>ph</t></rPh></is></c>",
       "inline "},
      {"<c t=\"str\"><f>A1&amp;\"x\"</f><v>formula text</v></c>", "formula text"},
      {"<c t=\"b\"><v>1</v></c>", "true"},
      {"<c t=\"b\"><v>0</v></c>", "false"},
      {"<c t=\"e\"><v>#DIV/0!</v></c>", ""},
      {"<c t=\"d\"><v>2024-03-05T10:30:00</v></c>", "2024-03-05T10:30:00"},
      {"<c><v>3</v></c>", "3"},
      {"<c><v>3.0</v></c>", "3"},
      {"<c><v>0.25</v></c>", "0.25"},
      {"<c><v>1234.5</v></c>", "1234.5"},
      {"<c><v>-7</v></c>", "-7"},
      {"<c><v>1E+20</v></c>", "100000000000000000000"},
      {"<c><v>1.5E-7</v></c>", "0.00000015"},
      {"<c><v>0.1</v></c>", "0.1"},
      {"<c><v>-0</v></c>", "0"},
      {"<c s=\"1\"><v>45356.75</v></c>", "2024-03-05"},
      {"<c s=\"2\"><v>45356.999</v></c>", "2024-03-05"},
      {"<c s=\"4\"><v>1.5</v></c>", "1900-01-01"},
      {"<c s=\"1\"><v>1</v></c>", "1900-01-01"},
      {"<c s=\"1\"><v>59</v></c>", "1900-02-28"},
      {"<c s=\"1\"><v>60</v></c>", ""},  // the 1900 system's 29 February
      {"<c s=\"1\"><v>61</v></c>", "1900-03-01"},
      {"<c s=\"1\"><v>0.5</v></c>", ""},  // a time of day has no date
      {"<c s=\"1\"><v>-3</v></c>", ""},
      {"<c s=\"1\"><v>2958465</v></c>", "9999-12-31"},
      {"<c s=\"1\"><v>2958466</v></c>", ""},
      {"<c s=\"3\"><v>0.25</v></c>", "0.25"},
      {"<c s=\"5\"><v>2.5</v></c>", "2.5"},  // "days" is literal text, not a date
      {"<c s=\"99\"><v>2.5</v></c>", "2.5"},
      {"<c t=\"inlineStr\"><is><t>a_x0000_b_x000D__x005F_x0041_</t></is></c>", "ab\r_x0041_"},
      {"<c t=\"inlineStr\"><is><t></t></is></c>", ""},
      {"<c><f>1+1</f></c>", ""},
      {"<c><v>n/a</v></c>", "n/a"},
  };
  std::string data;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string cell = cases[i].cell;
    // Position 2 is just after "<c", so the reference lands before any other attribute: the first
    // case becomes <c r="A1" t="s">. Every case must therefore begin with "<c".
    cell.insert(2, " r=\"A" + std::to_string(i + 1) + "\"");
    data += row(static_cast<int>(i + 1), cell);
  }
  writeXlsx(path, XlsxBook{{{"Data", data, ""}}, {"shared"}, styles, false});
  const auto read = readBook(path, "Data");
  ASSERT_EQ(read.code, 0);
  // Each case has a row to itself, and a case without text leaves that row blank, so it takes no
  // number. The first case is row 0, the second is not reported and the third is row 1. One cell
  // wrongly reported or dropped shifts all the rows after it.
  std::vector<BookCell> expected;
  for (const auto& c : cases)
    if (!c.text.empty()) expected.push_back({static_cast<std::int32_t>(expected.size()), 0, c.text});
  EXPECT_EQ(read.cells, expected);
}

TEST(Xlsx, DatesIn1904System) {
  TempFolder folder;
  const auto path = (folder / "book.xlsx").string();
  // The 1904 system starts 1462 days later, so 43894.75 here is the day that 45356.75 is in the
  // 1900 system. Day 0 is a real date here, 1904-01-01. C1 has no date style and stays a number.
  writeXlsx(path, XlsxBook{{{"Data", row(1, num("A1", "43894.75", 1) + num("B1", "0", 1) + num("C1", "43894.75")), ""}},
                           {},
                           xlsxStyles("", "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>"),
                           true});
  const auto read = readBook(path, "Data");
  EXPECT_EQ(read.code, 0);
  EXPECT_EQ(read.cells, (std::vector<BookCell>{{0, 0, "2024-03-05"}, {0, 1, "1904-01-01"}, {0, 2, "43894.75"}}));
}

TEST(Xlsx, ColumnPastTheLimitStopsWhenReached) {
  TempFolder folder;
  const auto path = (folder / "book.xlsx").string();
  // SR is index 511, SS index 512; empty cells far right are not reported and do not count.
  writeXlsx(path, oneSheet(row(1, num("SR1", "1") + "<c r=\"XFD1\"/>") + row(2, num("A2", "2") + num("SS2", "3"))));
  // SR is 19 * 26 + 18 = 512 counted from one, so index 511 is the last that passes. The cells
  // before SS2 have already been reported when the read ends, A2 of the same row included.
  const auto read = readBook(path, "Data");
  EXPECT_EQ(read.code, -2);
  EXPECT_EQ(read.cells, (std::vector<BookCell>{{0, 511, "1"}, {1, 0, "2"}}));
}

TEST(Xlsx, RowLimitCountsReportedRows) {
  TempFolder folder;
  for (const int rows : {100001, 100002}) {
    std::string data;
    data.reserve(static_cast<std::size_t>(rows) * 48);
    data += row(1, "<c r=\"A1\"/>");  // a blank row first does not count
    for (int r = 0; r < rows; ++r) {
      // Data starts at sheet row 3, after a blank row 1 and an absent row 2. With 100001 data rows
      // the last is sheet row 100003, yet the read passes, since reported rows 0 to 100000 are
      // what count.
      const std::string n = std::to_string(r + 3);
      data += row(r + 3, num("A" + n, "1") + num("B" + n, "2"));
    }
    const auto path = (folder / ("rows" + std::to_string(rows) + ".xlsx")).string();
    writeXlsx(path, oneSheet(data));
    const auto read = readBook(path, "Data");
    if (rows == 100001) {
      EXPECT_EQ(read.code, 0);
      EXPECT_EQ(read.cells.size(), 200002u);
    } else {
      EXPECT_EQ(read.code, -2);
      ASSERT_EQ(read.cells.size(), 200002u);  // stopped at the first cell of the last row
      EXPECT_EQ(read.cells.back(), (BookCell{100000, 1, "2"}));
    }
  }
}

TEST(Xlsx, CallbackStoppingOnTheFirstCell) {
  TempFolder folder;
  const auto path = (folder / "book.xlsx").string();
  writeXlsx(path, oneSheet(row(1, num("A1", "1") + num("B1", "2")) + row(2, num("A2", "3"))));
  const auto read = readBook(path, "Data", 1);
  EXPECT_EQ(read.code, -3);
  EXPECT_EQ(read.calls, 1u);
}

TEST(Xlsx, EmptySheetIsDoneWithoutCalls) {
  TempFolder folder;
  const auto path = (folder / "book.xlsx").string();
  // The sheet has a styled cell without a value and a row without cells. Neither is reported, but
  // the sheet exists, so the code is 0 and not -1.
  writeXlsx(path, oneSheet(row(1, "<c r=\"A1\" s=\"3\"/>") + row(7, "")));
  const auto read = readBook(path, "Data");
  EXPECT_EQ(read.code, 0);
  EXPECT_EQ(read.calls, 0u);
}

TEST(Xlsx, ExtensionDecidesAndOthersAreDetected) {
  TempFolder folder;
  const auto book = oneSheet(row(1, num("A1", "42")));
  // In the last name the dot belongs to the folder, so the file itself has no extension and its
  // format must be detected.
  for (const std::string name : {"upper.XLSX", "data.bin", "noextension", "book.xlsm", "book.xlam", "dir.x/plain"}) {
    std::filesystem::create_directories(folder.path() / "dir.x");
    const auto path = (folder / name).string();
    writeXlsx(path, book);
    const auto read = readBook(path, "Data");
    EXPECT_EQ(read.code, 0) << name;
    EXPECT_EQ(read.cells, (std::vector<BookCell>{{0, 0, "42"}})) << name;
  }
  // An extension that names another format is not second-guessed.
  for (const std::string name : {"wrong.xls", "wrong.xlsb", "wrong.ods", "wrong.xla"}) {
    const auto path = (folder / name).string();
    writeXlsx(path, book);
    EXPECT_EQ(readBook(path, "Data").code, -1) << name;
    EXPECT_EQ(readBook(path, nullptr).code, -1) << name;
  }
}

TEST(Xlsx, DocumentTypesAreRefused) {
  TempFolder folder;
  const auto path = (folder / "book.xlsx").string();
  // Takes the package apart into its entries, so that the sheet can be replaced while all the
  // other parts stay valid.
  auto entries = xlsxEntries(oneSheet(row(1, num("A1", "1"))));
  for (auto& e : entries)
    if (e.name == "xl/worksheets/sheet1.xml")
      e.data = "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">"
               "<!ENTITY x SYSTEM \"file:///etc/passwd\">]><worksheet><sheetData><row r=\"1\"><c r=\"A1\" "
               "t=\"inlineStr\"><is><t>&b;&x;</t></is></c></row></sheetData></worksheet>";
  writeZip(path, entries);
  const auto read = readBook(path, "Data");
  EXPECT_EQ(read.code, -1);
  EXPECT_TRUE(read.cells.empty());
}

TEST(Xlsx, MalformedSheetAfterSomeCells) {
  TempFolder folder;
  const auto path = (folder / "book.xlsx").string();
  // The row and cell opened at the end are never closed, so the XML breaks only after two good
  // rows. Only the code is checked, not how many cells came before the error.
  auto entries = xlsxEntries(oneSheet(row(1, num("A1", "1")) + row(2, num("A2", "2")) + "<row><c>"));
  writeZip(path, entries);
  const auto read = readBook(path, "Data");
  EXPECT_EQ(read.code, -1);
}

TEST(Xlsx, InflationCapsEndWithTheLimitCode) {
  TempFolder folder;
  Limits small;
  small.sheetBytes = 1 << 20;
  small.sharedStringBytes = 1 << 20;

  // A sheet that inflates past its cap (whitespace compresses extremely well).
  const auto bomb = (folder / "bomb.xlsx").string();
  // The cell stands before 3 MiB of spaces and is reported before the 1 MiB cap is reached. The
  // same file read with the default limits ends with 0, which shows that the cap alone makes the
  // difference.
  writeXlsx(bomb, oneSheet(row(1, num("A1", "1")) + std::string(3 << 20, ' ')));
  BookRead read;
  EXPECT_EQ(readWithLimits(bomb, "Data", small, read), -2);
  EXPECT_EQ(read.cells, (std::vector<BookCell>{{0, 0, "1"}}));
  BookRead fits;
  EXPECT_EQ(readWithLimits(bomb, "Data", Limits(), fits), 0);

  // A shared-string table past its cap is refused before the cell that needs it.
  const auto strings = (folder / "strings.xlsx").string();
  // Three strings of 512 KiB make 1.5 MiB, over the 1 MiB cap. The cell asks for index 2, the last
  // of them.
  const std::string half(512 << 10, 'x');
  writeXlsx(strings, XlsxBook{{{"Data", row(1, "<c r=\"A1\" t=\"s\"><v>2</v></c>"), ""}}, {half, half, half}, "", false});
  BookRead refused;
  EXPECT_EQ(readWithLimits(strings, "Data", small, refused), -2);
  EXPECT_TRUE(refused.cells.empty());
  // With the table's own cap raised to 8 MiB, the 1.5 MiB of strings now run into heldBytes
  // instead.
  small.sharedStringBytes = 8 << 20;
  small.heldBytes = 1 << 20;
  BookRead held;
  EXPECT_EQ(readWithLimits(strings, "Data", small, held), -2);
  BookRead whole;
  EXPECT_EQ(readWithLimits(strings, "Data", Limits(), whole), 0);
  EXPECT_EQ(whole.cells.size(), 1u);
}

TEST(Xlsx, MillionsOfEmptyCellsAreSkipped) {
  TempFolder folder;
  const auto path = (folder / "empty.xlsx").string();
  std::string data = row(1, num("A1", "1"));
  std::string cells;
  // These cells have a style but neither value nor reference, so 6000 rows of them add nothing to
  // the one cell in A1.
  for (int c = 0; c < 500; ++c) cells += "<c s=\"1\"/>";
  for (int r = 2; r < 6002; ++r) data += "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>";  // 3,000,000 cells
  writeXlsx(path, oneSheet(data));
  const auto read = readBook(path, "Data");
  EXPECT_EQ(read.code, 0);
  EXPECT_EQ(read.cells.size(), 1u);
}

// With a second thread inflating the sheet, a read ends as on one: the same cells and code
// for a whole sheet, a callback that stops, a sheet past its cap, damaged compressed data
// and a caller who says stop, and the caller is asked as often.
TEST(Xlsx, TwoThreadsReadAsOne) {
  TempFolder folder;
  XlsxBook book;
  for (int i = 0; i < 50; ++i) book.strings.push_back("word " + std::to_string(i));
  book.styles = xlsxStyles("", "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>");
  std::string data;
  // Grows the sheet to at least 5 MiB, well over the 3 MiB cap used below. Each row mixes a whole
  // number, a fraction, a shared string, a date and an inline string with an entity, so the
  // comparison covers the different ways a cell gets its text.
  for (int r = 1; data.size() < (5u << 20); ++r) {
    const std::string n = std::to_string(r);
    data += "<row r=\"" + n + "\">" + num("A" + n, n) + num("B" + n, std::to_string(r % 977) + ".25") +
            "<c r=\"C" + n + "\" t=\"s\"><v>" + std::to_string(r % 50) + "</v></c>" + num("D" + n, std::to_string(40000 + r % 900), 1) +
            "<c r=\"E" + n + "\" t=\"inlineStr\"><is><t>t&amp;" + n + "</t></is></c></row>";
  }
  book.sheets.push_back({"Data", data, ""});
  const auto path = (folder / "book.xlsx").string();
  writeXlsx(path, book);
  // The same workbook with bytes of the sheet's compressed data changed halfway.
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Flipping all the bits changes each of the 32 bytes, whatever it held.
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 32; ++i) bytes[i] = static_cast<char>(~bytes[i]);
  const auto damaged = (folder / "damaged.xlsx").string();
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is read.
  std::ofstream(damaged, std::ios::binary) << bytes;

  // The reader hands one context pointer to both callbacks, so the cells and the count of
  // questions share this struct. Questions count from 1, so a stopAt of -1 never matches.
  struct Asked {
    BookRead read;
    long questions = 0;
    long stopAt = -1;
  };
  // keepCell expects a BookRead as its context, so it is given the member and not the whole
  // struct.
  const auto cell = [](void* context, std::int32_t row, std::int32_t column, const char* text) {
    return keepCell(&static_cast<Asked*>(context)->read, row, column, text);
  };
  const auto going = [](void* context) -> std::int32_t {
    auto* asked = static_cast<Asked*>(context);
    // Counts first and compares after: with stopAt 20 the first 19 questions get 1 and the
    // twentieth gets 0.
    return ++asked->questions == asked->stopAt ? 0 : 1;
  };
  Limits capped;
  capped.sheetBytes = 3u << 20;
  struct Case {
    const char* what;
    // Refers to path or damaged, which both outlive the table of cases.
    const std::string& file;
    Limits limits;
    long stopAfter;  // cells
    long stopAt;     // questions
    std::int32_t code;
  };
  const Case cases[] = {
      {"whole", path, Limits(), -1, -1, 0},      {"callback stops", path, Limits(), 30000, -1, -3},
      {"past the cap", path, capped, -1, -1, -2}, {"damaged", damaged, Limits(), -1, -1, -1},
      {"caller stops", path, Limits(), -1, 20, -3},
  };
  for (const Case& c : cases) {
    Asked one, two;
    for (Asked* asked : {&one, &two}) {
      asked->read.stopAfter = c.stopAfter;
      asked->stopAt = c.stopAt;
      // The last argument is the number of threads; all else is the same for both reads.
      asked->read.code = lorvane::excel::readBook(c.file.c_str(), "Data", asked, cell, c.limits, going, asked == &one ? 1 : 2);
    }
    // The read on one thread is checked against the expected code first and then serves as the
    // measure for the read on two.
    EXPECT_EQ(one.read.code, c.code) << c.what;
    EXPECT_EQ(two.read.code, one.read.code) << c.what;
    EXPECT_EQ(two.read.cells, one.read.cells) << c.what;
    EXPECT_EQ(two.questions, one.questions) << c.what;
    // Makes sure that the reads cut short had reported cells by then, so the equality above
    // doesn't just compare two empty lists.
    EXPECT_GT(one.read.cells.size(), 100u) << c.what;
  }
}
