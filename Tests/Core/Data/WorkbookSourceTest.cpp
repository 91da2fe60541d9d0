#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Base/Cancel.hpp"
#include "FailureText.hpp"
#include "Data/Grid.hpp"
#include "Data/Importer.hpp"
#include "TempFolder.hpp"
#include "Workbooks.hpp"

using lorvane::Grid;
using lorvane::Importer::read;
using lorvane::test::folderState;
using lorvane::test::TempFolder;
using lorvane::testing::writeXlsx;
using lorvane::testing::XlsxBook;
using lorvane::testing::XlsxSheet;
using ::testing::ElementsAre;

namespace {

std::string failureOf(const std::filesystem::path& path, const std::optional<std::string>& sheet = std::nullopt) {
    return lorvane::test::failureText([&] { read(path, sheet); });
}

std::string inlineCell(const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

std::string numberCell(const std::string& ref, const std::string& value) {
    return "<c r=\"" + ref + "\"><v>" + value + "</v></c>";
}

// Header name, (nothing in B), score; then two records, the first without a name.
const std::string people = "<row r=\"1\">" + inlineCell("A1", "name") + inlineCell("C1", "score") + "</row>" +
                           "<row r=\"2\">" + inlineCell("B2", "Cafe\xCC\x81") + numberCell("C2", "7.5") + "</row>" +
                           "<row r=\"4\">" + inlineCell("A4", "Bo") + "</row>";

}  // namespace

TEST(WorkbookSource, ReadsTheOnlySheetAtOnce) {
    TempFolder folder;
    auto path = folder / "people.xlsx";
    writeXlsx(path.string(), XlsxBook{{XlsxSheet{"People", people, ""}}, {}, "", false});
    auto before = folderState(folder.path());

    auto opened = read(path);
    EXPECT_THAT(opened.tables, ElementsAre("People"));
    ASSERT_TRUE(opened.data);
    EXPECT_EQ(opened.data->names(), (std::vector<std::string>{"name", "Column 2", "score"}));
    EXPECT_EQ(opened.data->rows(), (std::vector<std::vector<std::string>>{{"", "Caf\xC3\xA9", "7.5"}, {"Bo", "", ""}}));
    EXPECT_EQ(folderState(folder.path()), before);
}

TEST(WorkbookSource, ListsSeveralSheetsUntilOneIsNamed) {
    TempFolder folder;
    auto path = folder / "Book.XLSX";  // upper case still takes the workbook path
    const std::string small = "<row r=\"1\">" + inlineCell("A1", "x") + "</row><row r=\"2\">" + numberCell("A2", "1") + "</row>";
    writeXlsx(path.string(), XlsxBook{{XlsxSheet{"First", small, ""}, XlsxSheet{"Hidden", small, "hidden"},
                                       XlsxSheet{"People", people, ""}},
                                      {}, "", false});
    auto listed = read(path);
    EXPECT_THAT(listed.tables, ElementsAre("First", "Hidden", "People"));
    EXPECT_FALSE(listed.data);

    auto chosen = read(path, "People");
    EXPECT_EQ(chosen.tables, listed.tables);
    ASSERT_TRUE(chosen.data);
    EXPECT_EQ(chosen.data->rowCount(), 2u);
    EXPECT_EQ(failureOf(path, "Missing"), "Cannot open workbook. Check format and encryption.");
}

TEST(WorkbookSource, FailuresHaveTheirMessages) {
    TempFolder folder;
    writeXlsx((folder / "none.xlsx").string(), XlsxBook{{}, {}, "", false});
    EXPECT_EQ(failureOf(folder / "none.xlsx"), "The workbook is empty.");

    std::string wide = "<row r=\"1\">" + inlineCell("A1", "a") + inlineCell("TS1", "too far") + "</row>";
    writeXlsx((folder / "wide.xlsx").string(), XlsxBook{{XlsxSheet{"W", wide, ""}}, {}, "", false});
    EXPECT_EQ(failureOf(folder / "wide.xlsx"), "Worksheet exceeds the local import limit.");

    writeXlsx((folder / "empty.xlsx").string(), XlsxBook{{XlsxSheet{"E", "", ""}}, {}, "", false});
    EXPECT_EQ(failureOf(folder / "empty.xlsx"), lorvane::tableLimitMessage);

    lorvane::test::writeFile(folder / "text.xlsx", "a,b\n1,2\n");
    EXPECT_EQ(failureOf(folder / "text.xlsx"), "Cannot open workbook. Check format and encryption.");
    EXPECT_EQ(failureOf(folder / "missing.xls"), "Cannot open workbook. Check format and encryption.");
    ASSERT_EQ(::mkfifo((folder / "pipe.xlsx").c_str(), 0600), 0);
    EXPECT_EQ(failureOf(folder / "pipe.xlsx"), "Select a regular file, not a pipe or device.");
}

TEST(WorkbookSource, ACancelledReadEndsAsCancellation) {
    TempFolder folder;
    auto path = folder / "people.xlsx";
    writeXlsx(path.string(), XlsxBook{{XlsxSheet{"People", people, ""}}, {}, "", false});
    auto token = std::make_shared<lorvane::CancelToken>();
    lorvane::CancelScope scope(token);
    token->cancel();
    EXPECT_THROW(read(path, "People"), lorvane::Cancelled);
}

TEST(WorkbookSource, ReadsAnXlsSheetByName) {
    TempFolder folder;
    // The same file under an upper-case name still takes the workbook path.
    auto path = folder / "CELLS.XLS";
    std::filesystem::copy_file(std::string(LORVANE_TEST_DATA) + "/excel/cells.xls", path);
    auto listed = read(path);
    EXPECT_THAT(listed.tables, ElementsAre("Data", "Hidden"));
    EXPECT_FALSE(listed.data);

    auto opened = read(path, "Data");
    ASSERT_TRUE(opened.data);
    EXPECT_EQ(opened.data->names(), (std::vector<std::string>{"name", "value", "flag", "when"}));
    ASSERT_EQ(opened.data->rowCount(), 5u);
    EXPECT_EQ(opened.data->row(0).strings(), (std::vector<std::string>{"int", "3", "true", "2024-03-05"}));
}
