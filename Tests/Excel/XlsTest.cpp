#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Book.hpp"
#include "BookReading.hpp"
#include "TempFolder.hpp"

using namespace lorvane::testing;
using lorvane::test::TempFolder;

namespace {

// Both files were written by gnumeric from workbooks of known content: the
// first has its values from B2 on, booleans, error cells and formulas; the
// second uses the 1904 date system.
const std::string cells = std::string(LORVANE_TEST_DATA) + "/excel/cells.xls";
const std::string dates1904 = std::string(LORVANE_TEST_DATA) + "/excel/dates1904.xls";
// Time formats (h:mm and [h]:mm) over 45356.75, 0.25 and 45357.5, then a plain 2.5.
const std::string times = std::string(LORVANE_TEST_DATA) + "/excel/times.xls";

using Table = std::vector<std::vector<std::string>>;

const Table cellsTable = {
    {"name", "value", "flag", "when"},
    {"int", "3", "true", "2024-03-05"},       // a date-formatted 45356.75
    {"fraction", "0.25", "false", "2024-03-05"},  // the same value with a date-time format
    {"big", "100000000000000000000", "true", ""},  // =1>0; a time of day has no date
    {"formulas", "3", "", "abc"},                  // =1+2, =1/0, ="ab"&"c"
    {"negative", "-1234.5", "", ""},               // a #N/A error cell
};

}  // namespace

TEST(Xls, ListsWorksheetsHiddenOnesIncluded) {
  EXPECT_EQ(sheetNames(cells), (std::vector<std::string>{"Data", "Hidden"}));
  EXPECT_EQ(readBook(cells, "Missing").code, -1);
}

TEST(Xls, WholeUsedRangeWithBooleansErrorsAndFormulaResults) {
  const auto read = readBook(cells, "Data");
  ASSERT_EQ(read.code, 0);
  EXPECT_EQ(table(read.cells), cellsTable);
  // Every cell of the range, row by row, from the range's top-left corner.
  ASSERT_EQ(read.cells.size(), 24u);
  for (std::size_t i = 0; i < read.cells.size(); ++i) {
    EXPECT_EQ(read.cells[i].row, static_cast<std::int32_t>(i / 4));
    EXPECT_EQ(read.cells[i].column, static_cast<std::int32_t>(i % 4));
  }
  EXPECT_EQ(table(readBook(cells, "Hidden").cells), (Table{{"secret"}}));
}

TEST(Xls, DatesIn1904System) {
  const auto read = readBook(dates1904, "Data");
  ASSERT_EQ(read.code, 0);
  EXPECT_EQ(table(read.cells), (Table{{"2024-03-05", "43894.75"}}));
}

TEST(Xls, TimeFormattedValuesKeepTheirDate) {
  // FreeXL reports these cells as times of day only; the date comes from the value.
  const auto read = readBook(times, "Data");
  ASSERT_EQ(read.code, 0);
  EXPECT_EQ(table(read.cells), (Table{{"2024-03-05", "", "2024-03-06", "2.5"}}));
}

TEST(Xls, CallbackStoppingOnTheFirstCell) {
  const auto read = readBook(cells, "Data", 1);
  EXPECT_EQ(read.code, -3);
  EXPECT_EQ(read.calls, 1u);
}

TEST(Xls, DetectedUnderOtherNamesButNotUnderAnotherFormatsExtension) {
  TempFolder folder;
  for (const std::string name : {"book.bin", "book.XLS", "book", "book.xla"}) {
    std::filesystem::copy_file(cells, folder / name);
    const auto read = readBook((folder / name).string(), "Data");
    EXPECT_EQ(read.code, 0) << name;
    EXPECT_EQ(table(read.cells), cellsTable) << name;
  }
  for (const std::string name : {"book.xlsx", "book.ods", "book.xlsb"}) {
    std::filesystem::copy_file(cells, folder / name);
    EXPECT_EQ(readBook((folder / name).string(), nullptr).code, -1) << name;
  }
}

TEST(Xls, BrokenFilesAreRefused) {
  TempFolder folder;
  const std::string bytes = [] {
    std::ifstream in(cells, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  const auto cut = (folder / "cut.xls").string();
  for (const std::size_t keep : {std::size_t{8}, std::size_t{600}}) {
    lorvane::test::writeFile(cut, bytes.substr(0, keep));
    EXPECT_EQ(readBook(cut, nullptr).code, -1) << keep;
  }
  // Without its tail the file may or may not still hold the sheet; it must not break the reader.
  for (const std::size_t keep : {bytes.size() / 2, bytes.size() - 1}) {
    lorvane::test::writeFile(cut, bytes.substr(0, keep));
    const auto read = readBook(cut, "Data");
    EXPECT_TRUE(read.code == -1 || read.code == 0) << keep;
  }
  // A compound file whose sector tables point nowhere.
  std::string garbage = bytes.substr(0, 512) + std::string(4096, '\xFF');
  const auto path = (folder / "garbage.xls").string();
  lorvane::test::writeFile(path, garbage);
  EXPECT_EQ(readBook(path, nullptr).code, -1);
}

TEST(Xls, CellGridCapEndsWithTheLimitCode) {
  lorvane::excel::Limits limits;
  limits.xlsCells = 10;  // the sheets claim 7 x 5 and 1 x 1 cells
  BookRead read;
  EXPECT_EQ(lorvane::excel::readBook(cells.c_str(), nullptr, &read, keepCell, limits), -2);
  limits.xlsCells = 36;
  EXPECT_EQ(lorvane::excel::readBook(cells.c_str(), nullptr, &read, keepCell, limits), 0);
}
