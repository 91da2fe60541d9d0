/*
 * Writes files into a temporary folder and reads them back through Importer::read, then checks
 * either the grid or the way the read was refused. Large files are compared with a single pass
 * over the same text, which serves as the reference. Refusals come in two forms, each with its own
 * helper: a failure with a message for the user, and a system error with a code. The last tests
 * save a path as a bookmark and resolve it again.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <system_error>

#include "Base/Cancel.hpp"
#include "Data/Bookmark.hpp"
#include "Data/CsvBlocks.hpp"
#include "Base/Failure.hpp"
#include "FailureText.hpp"
#include "Base/Files.hpp"
#include "Data/Grid.hpp"
#include "Data/Importer.hpp"
#include "TempFolder.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

// Keeps only the message; what was read is dropped.
std::string readFailure(const std::filesystem::path& path) {
    return failureText([&] { Importer::read(path); });
}

// Returns the code of the system error the call throws. A call that succeeds gives an empty code,
// which equals none of the expected errors, so the comparison fails as it should. Other exceptions
// pass through.
template <class Call>
std::error_code systemErrorOf(Call&& call) {
    try {
        call();
    } catch (const std::system_error& error) {
        // Has to run inside the handler, since std::current_exception is null outside it.
        EXPECT_FALSE(describe(std::current_exception()).empty());
        return error.code();
    }
    return {};
}

// A header "name" and rows of one quoted cell each, filling the file to exactly
// `size` bytes. Quoted zero bytes cost the reader almost nothing per byte.
void writeLargeCsv(const std::filesystem::path& path, std::size_t size) {
    // One row is 2,000 bytes: a quote, an x, 1,996 zero bytes, a quote and the line end.
    std::string row(2000, '\0');
    row[0] = '"';
    row[1] = 'x';
    row[1998] = '"';
    row[1999] = '\n';
    std::string block;
    for (int r = 0; r < 1000; ++r) block += row;
    std::ofstream out(path, std::ios::binary);
    out << "name\n";
    for (int b = 0; b < 99; ++b) out << block;  // 99,000 rows
    for (int r = 0; r < 998; ++r) out << row;
    // The last row takes up what is left. For 199,999,999 bytes, 5 of header, 198,000,000 of
    // blocks and 1,996,000 of single rows are already written, which leaves 3,994. A `size` below
    // what is already written would wrap around here. It is row 99,999 and has no line end.
    std::string last(size - static_cast<std::size_t>(out.tellp()), '\0');
    last.front() = '"';
    last[1] = 'y';
    last.back() = '"';
    out << last;
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(out.good());
}

}  // namespace

TEST(CsvFile, ReadsAFileAtTheSizeLimitAndRefusesOneByteMore) {
    TempFolder folder;
    writeLargeCsv(folder / "at.csv", 199'999'999);
    auto opened = Importer::read(folder / "at.csv");
    EXPECT_TRUE(opened.tables.empty());
    ASSERT_TRUE(opened.data);
    EXPECT_EQ(opened.data->rowCount(), 99'999u);
    EXPECT_EQ(opened.data->cell(99'998, 0).front(), 'y');

    // Here truncate makes the file longer, by one zero byte, which saves writing 200 MB again.
    ASSERT_EQ(::truncate((folder / "at.csv").c_str(), 200'000'000), 0);
    EXPECT_EQ(readFailure(folder / "at.csv"), "Select a CSV under 200 MB.");
}

TEST(CsvFile, ALargeFileReadInPiecesReadsLikeItsText) {
    // Over 8 MB, so the file is scanned while it is read; quoted line ends and
    // multi-byte characters fall across the pieces.
    std::string text = "id,note,amount,filler\n";
    // The rows mix both line ends, quoted notes and two-byte characters. Their lengths vary, so
    // piece borders fall at different places within a row.
    const std::string filler(100, 'x');
    for (int r = 0; text.size() < 9'500'000; ++r)
        text += std::to_string(r) + (r % 7 ? ",plain," : ",\"two\nlines, \"\"q\"\"\",") +
                (r % 5 ? "12.5," : "\xC3\xA9t\xC3\xA9,") + filler + (r % 3 ? "\n" : "\r\n");
    TempFolder folder;
    writeFile(folder / "large.csv", text);
    auto opened = Importer::read(folder / "large.csv");
    ASSERT_TRUE(opened.data);
    Grid once = csv::readBlocks(text, text.size(), 1);  // one block: a single pass
    EXPECT_EQ(*opened.data, once);
    EXPECT_EQ(opened.data->rowCount(), once.rowCount());
    // Row 7 has a quoted note, as 7 divides its number: the line end stays and the doubled quotes
    // become single ones.
    EXPECT_EQ(opened.data->cell(7, 1), "two\nlines, \"q\"");

    // A problem near the end is found as in one pass.
    text.replace(text.size() - 3, 1, "\xFF");
    // The replaced byte is in the filler of the last row, past 9 MB, so it turns up only in a late
    // piece. FF never occurs in valid UTF-8.
    writeFile(folder / "broken.csv", text);
    EXPECT_EQ(readFailure(folder / "broken.csv"), "Save the file as UTF-8 CSV.");

    // A limit below the file's size refuses it before reading; a cancelled task stops.
    EXPECT_EQ(failureText([&] { csv::readFile(folder / "large.csv", 9'000'000, "too large"); }), "too large");
    // The file was read without trouble above, so only the cancelled token can stop it here.
    auto token = std::make_shared<CancelToken>();
    token->cancel();
    CancelScope scope(token);
    EXPECT_THROW(Importer::read(folder / "large.csv"), Cancelled);
}

TEST(CsvFile, AFieldAcrossSeveralPiecesReadsLikeItsText) {
    // The text goes as its blocks are scanned: a quoted field of several pieces, whose
    // block is scanned long after the ones around it, must still find all its bytes.
    std::string text = "id,note,amount\n";
    const std::string filler(150, 'f');
    // Appends rows until the whole text, not just the new part, reaches `until` bytes. Row numbers
    // start again at 0 on the second call, which does no harm as both sides read the same text.
    auto rows = [&](std::size_t until) {
        for (int r = 0; text.size() < until; ++r)
            text += std::to_string(r) + ",n" + std::to_string(r * 7) + filler + (r % 3 ? ",1.5\n" : ",\"\xC3\xA9\"\r\n");
    };
    rows(3'000'000);
    // Opens a quoted field that runs from about 3 MB to 13 MB. The line ends, commas and doubled
    // quotes inside look like the ends of rows and fields to a scan that starts in the middle, so
    // the state of the quotes must carry over from what came before.
    text += "long,\"";
    for (int r = 0; text.size() < 13'000'000; ++r)
        text += "line " + std::to_string(r) + (r % 5 ? ", more\n" : " \"\"q\"\" \xE2\x82\xAC\r\n");
    text += "\",2\n";
    rows(19'000'000);
    TempFolder folder;
    writeFile(folder / "long.csv", text);
    auto opened = Importer::read(folder / "long.csv");
    ASSERT_TRUE(opened.data);
    EXPECT_EQ(*opened.data, csv::readBlocks(text, text.size(), 1));
}

TEST(CsvFile, StopsAtTheLimitWhateverSizeWasReported) {
    // Files under /proc report a size of 0 but have content.
    std::string status = readRegularFile("/proc/self/status", 1 << 20, "too large");
    EXPECT_NE(status.find("Name:"), std::string::npos);
    // The reported size of 0 is below the limit, so only counting the bytes as they arrive can
    // refuse this.
    EXPECT_EQ(failureText([] { readRegularFile("/proc/self/status", 16, "too large"); }), "too large");
}

TEST(CsvFile, RefusesWhatIsNotARegularFile) {
    TempFolder folder;
    auto pipe = folder / "pipe.csv";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Would block for a writer if it were opened like a file.
    EXPECT_EQ(readFailure(pipe), "Select a regular file, not a pipe or device.");
    // A device that never ends: reading it until the end would not finish.
    EXPECT_EQ(readFailure("/dev/zero"), "Select a regular file, not a pipe or device.");

    // A missing file and a folder are told apart by the system's own codes, not by a failure
    // message.
    EXPECT_EQ(systemErrorOf([&] { Importer::read(folder / "missing.csv"); }), std::errc::no_such_file_or_directory);
    EXPECT_EQ(systemErrorOf([&] { Importer::read(folder.path()); }), std::errc::is_a_directory);
    EXPECT_EQ(describe(std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::no_such_file_or_directory)))),
              "No such file or directory.");
}

TEST(CsvFile, ReadsTheFileAsCsv) {
    TempFolder folder;
    writeFile(folder / "people.csv", "name;age\r\nAda;36\r\nAlan;41\r\n");
    // The delimiter is found from the text, here a semicolon. The second argument has no effect on
    // a CSV file.
    auto opened = Importer::read(folder / "people.csv", "ignored");
    EXPECT_TRUE(opened.tables.empty());
    ASSERT_TRUE(opened.data);
    EXPECT_EQ(opened.data->names(), (std::vector<std::string>{"name", "age"}));
    EXPECT_EQ(opened.data->row(1).strings(), (std::vector<std::string>{"Alan", "41"}));

    // E9 is é in Latin-1. In UTF-8 it opens a three-byte character, and the line end after it
    // cannot continue one.
    writeFile(folder / "latin.csv", "name\ncaf\xE9\n");
    EXPECT_EQ(readFailure(folder / "latin.csv"), "Save the file as UTF-8 CSV.");
}

// Each file holds the same CSV text, so the outcome tells which reader was picked: the CSV reader
// succeeds, while the workbook and SQLite readers refuse it with their own messages. Extensions
// without a reader of their own, such as .xlsm and .ods here, are read as CSV.
TEST(Source, ChoosesTheReaderByTheExtensionInLowerCase) {
    TempFolder folder;
    const std::string text = "a,b\n1,2\n";
    struct Case {
        const char* name;
        const char* failure;  // null: read as CSV
    } cases[] = {
        {"data.csv", nullptr},
        {"data.tsv", nullptr},
        {"data.xlsm", nullptr},
        {"data.ods", nullptr},
        {"data.TXT", nullptr},
        {"data", nullptr},
        {".xlsx", nullptr},  // a hidden file without an extension
        {"Book.XLSX", "Cannot open workbook. Check format and encryption."},
        {"old.xls", "Cannot open workbook. Check format and encryption."},
        {"a.sqlite", "Unreadable SQLite table."},
        {"a.SQLite3", "Unreadable SQLite table."},
        {"a.db", "Unreadable SQLite table."},
        {"a.DB3", "Unreadable SQLite table."},
    };
    for (const auto& c : cases) {
        writeFile(folder / c.name, text);
        if (c.failure) {
            EXPECT_EQ(readFailure(folder / c.name), c.failure) << c.name;
        } else {
            auto opened = Importer::read(folder / c.name);
            ASSERT_TRUE(opened.data) << c.name;
            EXPECT_EQ(opened.data->names(), (std::vector<std::string>{"a", "b"})) << c.name;
        }
    }
}

TEST(Bookmark, ResolvesToTheAbsolutePathWhileTheFileExists) {
    TempFolder folder;
    auto path = folder / "caf\xE9 \xFF.csv";  // path bytes need not be UTF-8
    writeFile(path, "a\n1\n");
    // The "." in the middle must be gone from the resolved path, which is compared with the plain
    // one below.
    Bookmark bookmark = makeBookmark(folder.path() / "." / path.filename());
    EXPECT_EQ(bookmark.substr(0, 5), "LVB1:");
    EXPECT_EQ(resolveBookmark(bookmark), path);

    {
        // The access object lives until the end of the block, so the read happens while it is
        // held.
        SourceAccess access(resolveBookmark(bookmark));
        EXPECT_TRUE(access.granted());
        EXPECT_TRUE(Importer::read(resolveBookmark(bookmark)).data);
    }

    // The bookmark itself is unchanged; resolving looks for the file again each time, and making a
    // new bookmark needs the file as well.
    std::filesystem::remove(path);
    EXPECT_EQ(systemErrorOf([&] { resolveBookmark(bookmark); }), std::errc::no_such_file_or_directory);
    EXPECT_EQ(systemErrorOf([&] { makeBookmark(path); }), std::errc::no_such_file_or_directory);
}

TEST(Bookmark, RelativePathsBecomeAbsolute) {
    TempFolder folder;
    writeFile(folder / "a.csv", "a\n1\n");
    // Relative to the working directory, so it may climb through "..". The resolved path must come
    // out without such steps.
    auto relative = std::filesystem::relative(folder / "a.csv");
    ASSERT_TRUE(relative.is_relative());
    EXPECT_EQ(resolveBookmark(makeBookmark(relative)), folder / "a.csv");
}

TEST(Bookmark, RefusesBytesThatAreNotABookmark) {
    // In order: nothing at all, a prefix without a path, a relative path, another prefix, a zero
    // byte inside the path and a path without a prefix. The explicit length of 11 keeps the zero
    // byte and the x after it, where a plain literal would end at the zero.
    const std::string damaged[] = {"", "LVB1:", "LVB1:relative/path", "LVB2:/tmp", std::string("LVB1:/tmp\0x", 11), "/tmp"};
    for (const auto& text : damaged) {
        EXPECT_EQ(failureText([&] { resolveBookmark(text); }), "The saved file reference is damaged.") << text;
    }
}
