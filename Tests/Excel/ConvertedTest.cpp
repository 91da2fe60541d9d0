// The same workbook written by a spreadsheet program in each format it can
// write reads back as the same table. Runs only where gnumeric's ssconvert is
// installed; the committed xls files cover the same ground without it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "BookReading.hpp"
#include "TempFolder.hpp"
#include "Workbooks.hpp"

using namespace lorvane::testing;
using lorvane::test::TempFolder;

namespace {

bool haveSsconvert() { return access("/usr/bin/ssconvert", X_OK) == 0; }

// Success needs both a zero exit status and a readable output file. The program's own messages are
// discarded, so the caller has to report which format failed.
bool convert(const std::string& from, const std::string& to, const std::string& exporter) {
  const std::string command = "/usr/bin/ssconvert -T " + exporter + " '" + from + "' '" + to + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 && access(to.c_str(), R_OK) == 0;
}

}  // namespace

TEST(Converted, EveryFormatReadsBackAsTheSameTable) {
  if (!haveSsconvert()) GTEST_SKIP() << "ssconvert is not installed";
  TempFolder folder;
  const auto source = (folder / "source.xlsx").string();
  XlsxBook book;
  book.strings = {"id", "amount", "paid", "due", "ok"};
  // The second xf, index 1, carries the date format 164. Cells marked s="1" below are therefore
  // dates, while the same numbers without it would read back as plain numbers.
  book.styles = xlsxStyles("<numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>", "<xf numFmtId=\"0\"/><xf numFmtId=\"164\"/>");
  // Cells with t="s" hold an index into book.strings, so C4 with 4 reads "ok". Date serial
  // 45356.75 is 2024-03-05 at 18:00, and its time part is dropped in the expected text; serial 1
  // is 1900-01-01.
  book.sheets.push_back({"Orders",
                         "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                         "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c></row>"
                         "<row r=\"2\"><c r=\"A2\"><v>3</v></c><c r=\"B2\"><v>0.25</v></c><c r=\"C2\" t=\"b\"><v>1</v></c>"
                         "<c r=\"D2\" s=\"1\"><v>45356.75</v></c></row>"
                         "<row r=\"3\"><c r=\"A3\"><v>4</v></c><c r=\"B3\"><v>-1234.5</v></c><c r=\"C3\" t=\"b\"><v>0</v></c>"
                         "<c r=\"D3\" s=\"1\"><v>45357</v></c></row>"
                         "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>five</t></is></c><c r=\"B4\"><v>1E+20</v></c>"
                         "<c r=\"C4\" t=\"s\"><v>4</v></c><c r=\"D4\" s=\"1\"><v>1</v></c></row>",
                         ""});
  book.sheets.push_back({"Hidden", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "hidden"});
  writeXlsx(source, book);
  const std::vector<std::vector<std::string>> expected = {
      {"id", "amount", "paid", "due"},
      {"3", "0.25", "true", "2024-03-05"},
      {"4", "-1234.5", "false", "2024-03-06"},
      {"five", "100000000000000000000", "ok", "1900-01-01"},
  };
  // The source is read directly first, so that a mismatch further down points to the converted
  // format and not to the workbook built here.
  EXPECT_EQ(table(readBook(source, "Orders").cells), expected);

  const std::vector<std::pair<std::string, std::string>> targets = {
      {"book.xls", "Gnumeric_Excel:excel_biff8"},
      {"book.ods", "Gnumeric_OpenCalc:odf"},
      {"book.xlsx", "Gnumeric_Excel:xlsx2"},
  };
  for (const auto& [name, exporter] : targets) {
    const auto path = (folder / name).string();
    if (!convert(source, path, exporter)) {
      ADD_FAILURE() << "ssconvert could not write " << name;
      // A failed conversion is recorded and the loop goes on, so the other formats are still
      // checked.
      continue;
    }
    EXPECT_EQ(sheetNames(path), (std::vector<std::string>{"Orders", "Hidden"})) << name;
    const auto read = readBook(path, "Orders");
    EXPECT_EQ(read.code, 0) << name;
    // Copied for each format because ods changes one cell: the 0.75 of a day in the serial becomes
    // T18:00:00 there.
    auto wanted = expected;
    // OpenDocument stores dates as ISO text, which comes through as stored.
    if (name == "book.ods") wanted[1][3] = "2024-03-05T18:00:00";
    EXPECT_EQ(table(read.cells), wanted) << name;
  }
}
