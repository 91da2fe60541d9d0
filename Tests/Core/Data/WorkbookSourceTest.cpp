/*
 * Writes small workbooks into a fresh temporary folder, opens them with read and checks the sheet
 * list, the grid or the failure text that comes back. Sheets are put together as raw XML from
 * inlineCell and numberCell, so gaps, odd positions and huge repeats can be produced exactly. A
 * read without a sheet name yields data at once for a single sheet and just the list for several.
 * The cancellation tests pass their token through a CancelScope, which has to be alive while read
 * runs.
 */
#include <sys/stat.h>

#include <thread>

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

// Leaving sheet out means read gets no name, which is how the listing and single-sheet failures
// are reached.
std::string failureOf(const std::filesystem::path& path, const std::optional<std::string>& sheet = std::nullopt) {
    return lorvane::test::failureText([&] { read(path, sheet); });
}

// An inline string keeps its text in the cell itself, so the book needs no shared string table for
// it. The text goes in unescaped: it must already be valid XML, and the marker "@@" passes through
// unchanged for later replacement.
std::string inlineCell(const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// A cell without a type attribute is numeric in this format, so value is the stored number as
// text, such as 7.5.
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
    // Taken after the workbook is written, so the comparison at the end shows only what read
    // itself leaves in the folder.
    auto before = folderState(folder.path());

    auto opened = read(path);
    EXPECT_THAT(opened.tables, ElementsAre("People"));
    ASSERT_TRUE(opened.data);
    // B1 does not exist in the XML, so the second column gets a name made from its position.
    EXPECT_EQ(opened.data->names(), (std::vector<std::string>{"name", "Column 2", "score"}));
    // Row 3 is absent from the XML and gives no record, while absent cells in rows 2 and 4 become
    // empty strings. The e followed by a combining accent comes back as the single composed
    // character.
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
    // With three sheets and no name, read returns the names in book order, the hidden one
    // included, and no grid.
    auto listed = read(path);
    EXPECT_THAT(listed.tables, ElementsAre("First", "Hidden", "People"));
    EXPECT_FALSE(listed.data);

    auto chosen = read(path, "People");
    EXPECT_EQ(chosen.tables, listed.tables);
    ASSERT_TRUE(chosen.data);
    EXPECT_EQ(chosen.data->rowCount(), 2u);
    // An unknown sheet name ends in the same message as a file that cannot be opened.
    EXPECT_EQ(failureOf(path, "Missing"), "Cannot open workbook. Check format and encryption.");
}

TEST(WorkbookSource, FailuresHaveTheirMessages) {
    TempFolder folder;
    // A book with no sheets at all has its own message, unlike the book further down whose one
    // sheet has no rows.
    writeXlsx((folder / "none.xlsx").string(), XlsxBook{{}, {}, "", false});
    EXPECT_EQ(failureOf(folder / "none.xlsx"), "The workbook is empty.");

    // TS is column 20 × 26 + 19 = 539. The row stores just two cells, so it is the position of the
    // second that exceeds the limit, not the number of cells.
    std::string wide = "<row r=\"1\">" + inlineCell("A1", "a") + inlineCell("TS1", "too far") + "</row>";
    writeXlsx((folder / "wide.xlsx").string(), XlsxBook{{XlsxSheet{"W", wide, ""}}, {}, "", false});
    EXPECT_EQ(failureOf(folder / "wide.xlsx"), "Worksheet exceeds the local import limit.");

    writeXlsx((folder / "empty.xlsx").string(), XlsxBook{{XlsxSheet{"E", "", ""}}, {}, "", false});
    EXPECT_EQ(failureOf(folder / "empty.xlsx"), lorvane::tableLimitMessage);

    // The extension picks the workbook path, so plain comma-separated text fails to open here and
    // is not read as text.
    lorvane::test::writeFile(folder / "text.xlsx", "a,b\n1,2\n");
    EXPECT_EQ(failureOf(folder / "text.xlsx"), "Cannot open workbook. Check format and encryption.");
    EXPECT_EQ(failureOf(folder / "missing.xls"), "Cannot open workbook. Check format and encryption.");
    // Opening a pipe for reading normally waits for a writer, and none exists here, so the file
    // type has to be checked before such an open or the test would hang.
    ASSERT_EQ(::mkfifo((folder / "pipe.xlsx").c_str(), 0600), 0);
    EXPECT_EQ(failureOf(folder / "pipe.xlsx"), "Select a regular file, not a pipe or device.");
}

TEST(WorkbookSource, ACancelledReadEndsAsCancellation) {
    TempFolder folder;
    auto path = folder / "people.xlsx";
    writeXlsx(path.string(), XlsxBook{{XlsxSheet{"People", people, ""}}, {}, "", false});
    auto token = std::make_shared<lorvane::CancelToken>();
    lorvane::CancelScope scope(token);
    // Cancelling before the read removes any question of timing. File and sheet name are both
    // valid, so cancellation is the only expected reason to throw.
    token->cancel();
    EXPECT_THROW(read(path, "People"), lorvane::Cancelled);
}

TEST(WorkbookSource, CraftedWorkbooksEndWithTheLimitMessage) {
    TempFolder folder;
    // Builds the parts of a normal one-sheet book, then has the marker "@@" replaced by a chunk
    // repeated a given number of times.
    auto sheet = [](const std::string& name, const std::string& data, const lorvane::testing::Repeat& repeat) {
        return lorvane::testing::inflating(
            lorvane::testing::xlsxEntries(XlsxBook{{XlsxSheet{name, data, ""}}, {}, "", false}), "@@", repeat);
    };
    std::string rows;
    // 8192 rows repeated 129 times make 1,056,768, just above 2^20 = 1,048,576.
    for (int i = 0; i < 8192; ++i) rows += "<row/>";
    const std::string first = "<row r=\"1\">" + inlineCell("A1", "a") + "</row>";
    // A sheet name of 5 MiB stops the listing; a sheet of empty rows and one of a
    // 2 MiB cell stop the read of the sheet.
    const std::pair<const char*, std::vector<lorvane::testing::InflatingEntry>> books[] = {
        {"name.xlsx", sheet("Data@@", first, {std::string(64 << 10, 'n'), 80})},
        {"rows.xlsx", sheet("Data", first + "@@", {rows, 129})},
        {"cell.xlsx", sheet("Data", first + "<row r=\"2\">" + inlineCell("A2", "@@") + "</row>",
                            {"<r><t>" + std::string(64 << 10, 'c') + "</t></r>", 32})},
    };
    for (const auto& [name, entries] : books) {
        lorvane::testing::writeInflatingZip((folder / name).string(), entries);
        // No sheet name is passed: each book has one sheet, so the same call covers both the
        // listing and the read of the cells.
        EXPECT_EQ(failureOf(folder / name), "Worksheet exceeds the local import limit.") << name;
    }
}

TEST(WorkbookSource, ACancelFromAnotherThreadStopsAReadWithoutCells) {
    TempFolder folder;
    auto path = folder / "blank.xlsx";
    std::string cells;
    // Each cell is 10 bytes, so one chunk is 40,960 bytes and 10,000 of them make 409.6 MB.
    for (int i = 0; i < 4096; ++i) cells += "<c s=\"1\"/>";
    // 400 MB of cells that are never reported: without a check between cells the
    // read would run for seconds after the cancel.
    lorvane::testing::writeInflatingZip(
        path.string(), lorvane::testing::inflating(
                           lorvane::testing::xlsxEntries(XlsxBook{{XlsxSheet{"Data", "<row r=\"1\">@@</row>", ""}}, {}, "", false}),
                           "@@", {cells, 10000}));
    auto token = std::make_shared<lorvane::CancelToken>();
    lorvane::CancelScope scope(token);
    // The lambda holds its own shared pointer to the token. The cancel may land before or during
    // the read, and either way the read has to end with Cancelled.
    std::thread canceller([token] { token->cancel(); });
    EXPECT_THROW(read(path, "Data"), lorvane::Cancelled);
    // A std::thread destroyed while joinable terminates the program. EXPECT_THROW carries on after
    // a failure, so this join is still reached.
    canceller.join();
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
    // Values of different kinds arrive as text: the flag as "true" and the date in year-month-day
    // form.
    EXPECT_EQ(opened.data->row(0).strings(), (std::vector<std::string>{"int", "3", "true", "2024-03-05"}));
}
