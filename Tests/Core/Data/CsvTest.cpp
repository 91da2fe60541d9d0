#include <gtest/gtest.h>

#include <algorithm>

#include "Base/Cancel.hpp"
#include "Base/Failure.hpp"
#include "FailureText.hpp"
#include "Data/CsvBlocks.hpp"
#include "Data/Importer.hpp"
#include "Base/Seeded.hpp"
#include "Base/Unicode.hpp"

using namespace lorvane;
using Strings = std::vector<std::string>;

namespace {
std::string failureOf(std::string_view text) {
    return lorvane::test::failureText([&] { Importer::csv(text); });
}

// What reading gives: the rows, or the message of the failure.
struct Outcome {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> names;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

template <class Read>
Outcome outcomeOf(Read read) {
    Outcome outcome;
    try {
        Grid grid = read();
        outcome.rows = grid.rows();
        outcome.names = grid.names();
    } catch (const Failure& f) {
        outcome.error = f.errorDescription();
    }
    return outcome;
}

// The text read in blocks of every size that puts a boundary somewhere new agrees
// with one pass over it. Tiny blocks run on one thread (on several they would only
// queue for the work list), larger ones on several.
void expectSameInBlocks(const std::string& text, const std::vector<std::size_t>& chunks) {
    Outcome once = outcomeOf([&] { return Importer::csv(text); });
    for (std::size_t chunk : chunks) {
        int threads = chunk < 16 ? 1 : 4;
        EXPECT_EQ(outcomeOf([&] { return csv::readBlocks(text, chunk, threads); }), once)
            << "chunk " << chunk << ", threads " << threads << ": " << text;
    }
}
Strings header(const Grid& g) { return g.names(); }
}  // namespace

TEST(Csv, DelimiterChoice) {
    EXPECT_EQ(header(Importer::csv("a;b;c\n1;2;3")), (Strings{"a", "b", "c"}));
    EXPECT_EQ(header(Importer::csv("a,b;c\n1,2")), (Strings{"a", "b;c"}));
    EXPECT_EQ(header(Importer::csv("a\tb\tc,d\n1\t2\t3")), (Strings{"a", "b", "c,d"}));
    EXPECT_EQ(header(Importer::csv("name\nx")), (Strings{"name"}));
    EXPECT_EQ(header(Importer::csv("\"x,y\";b;c\n1;2;3")), (Strings{"x,y", "b", "c"}));
}

TEST(Csv, NoRecords) {
    const std::string limit = "Use a header and 1\xE2\x80\x93" "100,000 rows, with up to 512 columns.";
    EXPECT_EQ(failureOf("\xEF\xBB\xBF"), limit);
    EXPECT_EQ(failureOf("\n\r\n\n"), limit);
    EXPECT_EQ(failureOf(""), limit);
    EXPECT_EQ(failureOf("a,b\n,,\n"), "Some rows have more fields than the header. Check the delimiter.");
    EXPECT_EQ(failureOf("a,b,c\n,,\n"), "No records in this table.");
}

TEST(Csv, Quotes) {
    Grid g = Importer::csv("h1,h2,h3,h4\n\"a\"\"b\",a\"b,\"abc\"def, \"q\"\n");
    EXPECT_EQ(g.row(0).strings(), (Strings{"a\"b", "a\"b", "abcdef", "\"q\""}));
    Grid multi = Importer::csv("a,b\n\"x,\ny\",\"2\"\n");
    EXPECT_EQ(multi.row(0).strings(), (Strings{"x,\ny", "2"}));
    EXPECT_EQ(failureOf("a\n\"open"), "Unclosed quotation mark in CSV.");
    EXPECT_EQ(failureOf("a\n\"x\"\""), "Unclosed quotation mark in CSV.");
}

TEST(Csv, TrimmingAndLineEnds) {
    Grid g = Importer::csv("a,b\r\n  x \t, \" y \"  \r\n   \n\r\nz,w\r1,2");
    ASSERT_EQ(g.rowCount(), 3u);
    EXPECT_EQ(g.row(0).strings(), (Strings{"x", "\" y \""}));
    EXPECT_EQ(g.row(1).strings(), (Strings{"z", "w"}));
    EXPECT_EQ(g.row(2).strings(), (Strings{"1", "2"}));
    Grid quoted = Importer::csv("a,b\n\" in \"  ,2\n");
    EXPECT_EQ(quoted.cell(0, 0), "in");
    // Unicode spaces go too; a no-break space inside stays.
    Grid unicode = Importer::csv("a\n\xE2\x80\x83x\xC2\xA0y\xE3\x80\x80\n");
    EXPECT_EQ(unicode.cell(0, 0), "x\xC2\xA0y");
}

TEST(Csv, Utf8AndNormalization) {
    EXPECT_EQ(failureOf("a\n\xFF\n"), "Save the file as UTF-8 CSV.");
    EXPECT_EQ(failureOf("a\n\xC0\xAF\n"), "Save the file as UTF-8 CSV.");
    Grid g = Importer::csv("Cafe\xCC\x81\ne\xCC\x81t\xC3\xA9\n");
    EXPECT_EQ(g.names()[0], "Caf\xC3\xA9");
    EXPECT_EQ(g.cell(0, 0), "\xC3\xA9t\xC3\xA9");
    Grid bom = Importer::csv("\xEF\xBB\xBFid,x\n1,2");
    EXPECT_EQ(bom.names()[0], "id");
}

TEST(Csv, RecordLimits) {
    std::string text = "a\n";
    for (int i = 0; i < 100000; ++i) text += "1\n";
    EXPECT_EQ(Importer::csv(text).rowCount(), 100000u);
    const std::string limit = "Use a header and 1\xE2\x80\x93" "100,000 rows, with up to 512 columns.";
    EXPECT_EQ(failureOf(text + "1"), limit);
    EXPECT_EQ(failureOf(text + "1\n"), "Select at most 100,000 records.");

    std::string wide(512, ',');
    EXPECT_EQ(failureOf("a\n" + wide + "\n"), "Too many fields in this record.");
    std::string ok;
    for (int i = 0; i < 512; ++i) ok += (i ? ",c" : "c") + std::to_string(i);
    EXPECT_EQ(Importer::csv(ok + "\n" + ok).columnCount(), 512u);
}

TEST(Csv, CancelledAtALineEnd) {
    auto token = std::make_shared<CancelToken>();
    token->cancel();
    CancelScope scope(token);
    EXPECT_THROW(Importer::csv("a\n1\n"), Cancelled);
}

TEST(Export, QuotesEveryCellAndGuardsFormulas) {
    std::string text = Importer::exportText({{"a", "b\"c"}, {"=1+1", "-5"}});
    EXPECT_EQ(text, "\"a\",\"b\"\"c\"\r\n\"'=1+1\",\"-5\"");
    EXPECT_EQ(Importer::exportText({}), "");
    EXPECT_EQ(Importer::exportText({{"+3", "-x", "@me", " =x", "", "-12.5"}}),
              "\"+3\",\"'-x\",\"'@me\",\"' =x\",\"\",\"-12.5\"");
    Grid back = Importer::csv("h1,h2\n" + Importer::exportText({{"x,\"y\"", "1"}}));
    EXPECT_EQ(back.cell(0, 0), "x,\"y\"");
}

namespace {

// The reader's rules spelled out byte by byte, without any fast path: the reference
// the real reader must agree with on every input.
std::vector<std::vector<std::string>> referenceRecords(std::string_view bytes, std::string& error) {
    std::size_t end = bytes.find_first_of("\r\n");
    std::string_view first = bytes.substr(0, end);
    auto count = [&](char c) { return std::count(first.begin(), first.end(), c); };
    char delimiter = ',';
    if (count(';') > count(',')) delimiter = ';';
    if (count('\t') > count(delimiter)) delimiter = '\t';
    std::size_t i = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    auto close = [&] {
        record.push_back(nfc(trimSpaces(field)));
        field.clear();
    };
    for (; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            if (field.empty()) quoted = true;
            else field += '"';
        } else if (c == delimiter) {
            close();
        } else if (c == '\r' || c == '\n') {
            close();
            if (!(record.size() == 1 && record[0].empty())) records.push_back(record);
            record.clear();
        } else {
            field += c;
        }
    }
    if (quoted) {
        error = "Unclosed quotation mark in CSV.";
        return {};
    }
    if (!field.empty() || !record.empty()) {
        close();
        records.push_back(record);
    }
    return records;
}

}  // namespace

TEST(Csv, AgreesWithTheByteByByteRulesOnRandomText) {
    // Long plain runs cross the 64-byte blocks the reader scans at once; quotes, line
    // ends, spaces and multi-byte characters fall on every position relative to them.
    const std::vector<std::string> pieces = {"a", "bc", "12345678901234567890", "e\xCC\x81", "\xC3\xA9", "x y", ",",
                                             ",", ";", "\n", "\r\n", " ", "\t", "\xE2\x80\x83", "\r", "\"", "\"\""};
    Seeded random;
    int compared = 0;
    for (int round = 0; round < 600; ++round) {
        std::string text = "h1,h2,h3,h4\n";
        // Quotes are rarer than the rest, so that most rounds make a table; every
        // third round has none at all.
        auto choices = static_cast<std::int64_t>(pieces.size()) - (round % 3 == 0 ? 2 : 0);
        auto length = random.draw(0, 400);
        for (std::int64_t k = 0; k < length; ++k) {
            auto pick = static_cast<std::size_t>(random.draw(0, choices));
            if (pick >= pieces.size() - 2 && random.draw(0, 4) != 0) pick = 0;
            text += pieces[pick];
        }
        expectSameInBlocks(text, {1, 2, 3, 5, 16, 63, 64, 200});
        std::string expectedError;
        auto records = referenceRecords(text, expectedError);
        std::string error;
        Grid grid;
        try {
            grid = Importer::csv(text);
        } catch (const Failure& f) {
            error = f.errorDescription();
        }
        if (!expectedError.empty()) {
            EXPECT_EQ(error, expectedError) << text;
            continue;
        }
        bool tooWide = false;
        for (const auto& r : records) tooWide = tooWide || r.size() > 4;
        if (tooWide) {
            EXPECT_EQ(error, "Some rows have more fields than the header. Check the delimiter.") << text;
            continue;
        }
        std::vector<std::vector<std::string>> kept;
        for (std::size_t r = 1; r < records.size(); ++r) {
            auto row = records[r];
            row.resize(4);
            if (std::any_of(row.begin(), row.end(), [](const std::string& c) { return !c.empty(); })) kept.push_back(row);
        }
        if (kept.empty()) {
            EXPECT_EQ(error, records.size() < 2 ? "Use a header and 1\xE2\x80\x93" "100,000 rows, with up to 512 columns."
                                                : "No records in this table.")
                << text;
            continue;
        }
        ASSERT_EQ(error, "") << text;
        EXPECT_EQ(grid.rows(), kept) << text;
        ++compared;
    }
    EXPECT_GT(compared, 150);  // most rounds make a table to compare
}

TEST(Csv, RowsLongerThan64KiB) {
    // Cell ends are kept in two bytes until a row passes 64 KiB; the switch happens
    // in the middle of a row here, after short rows were stored.
    std::string a(30000, 'a'), b(30000, 'b'), c(30000, 'c');
    std::string text = "x,y,z\n1,2,3\n" + a + "," + b + "," + c + "\n4,,6\n" + c + ",q," + a + "\n";
    Grid grid = Importer::csv(text);
    ASSERT_EQ(grid.rowCount(), 4u);
    EXPECT_EQ(grid.row(0).strings(), (Strings{"1", "2", "3"}));
    EXPECT_EQ(grid.row(1).strings(), (Strings{a, b, c}));
    EXPECT_EQ(grid.row(2).strings(), (Strings{"4", "", "6"}));
    EXPECT_EQ(grid.row(3).strings(), (Strings{c, "q", a}));
}

TEST(CsvBlocks, RecordsAndQuotesAcrossBlockBoundaries) {
    const std::vector<std::size_t> everyPlace = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 17, 32};
    const std::string texts[] = {
        // A quoted field with line ends and doubled quotes across many blocks.
        "a,b\n\"x\ny\r\nz\"\"\n\"\"w\",2\n3,4\n",
        // CR LF split between blocks, blank lines and lines of spaces.
        "a,b\r\n1,2\r\n\r\n   \r\n3,4\r\n\r5,6",
        // Literal quotes inside unquoted fields, which do not open quotes.
        "h1,h2\n5\" tall,\"x\"\n a\"b\",\"\"\n\"q\"r\"s,t\n",
        // A first line longer than the blocks, with a byte order mark and semicolons.
        "\xEF\xBB\xBF" "first;second;third\n1;2;3\n4;5;6",
        // Tabs win over commas; decomposed text composes in any block.
        "a\tb\tc,d\n" "e\xCC\x81\t\xC3\xA9\t1,2\n",
        // Ends inside quotes: unclosed, wherever the blocks fall.
        "a,b\n1,\"open\nstill\n",
        "a,b\n1,\"x\"\"",
        // Invalid UTF-8 and too many fields in a later block.
        "a\n1\n2\n\xFF\n",
        "a\n1\n" + std::string(513, ',') + "\n",
        // No line end at all, and only line ends.
        "single", "\n\n\r\n",
    };
    for (const std::string& text : texts) expectSameInBlocks(text, everyPlace);
}

TEST(CsvBlocks, TheFirstProblemInReadingOrderWins) {
    // The record limit counts the records of every block before the one that passes it.
    std::string full = "a\n";
    for (int i = 0; i < 100000; ++i) full += "1\n";
    for (std::size_t chunk : {std::size_t(4096), std::size_t(65536)}) {
        EXPECT_EQ(outcomeOf([&] { return csv::readBlocks(full + "1\n\xFF\n", chunk, 4); }).error,
                  "Select at most 100,000 records.");
        EXPECT_EQ(outcomeOf([&] { return csv::readBlocks(full + "1", chunk, 4); }).error,
                  "Use a header and 1\xE2\x80\x93" "100,000 rows, with up to 512 columns.");
        std::string early = full;
        early.replace(200000, 1, "\xFF");  // before the limit is reached
        EXPECT_EQ(outcomeOf([&] { return csv::readBlocks(early + "1\n", chunk, 4); }).error,
                  "Save the file as UTF-8 CSV.");
        EXPECT_EQ(csv::readBlocks(full, chunk, 4).rowCount(), 100000u);
    }
}

TEST(CsvBlocks, CancelledWhileReadingInBlocks) {
    std::string text = "a,b\n";
    for (int i = 0; i < 1000; ++i) text += "1,2\n";
    auto token = std::make_shared<CancelToken>();
    token->cancel();
    CancelScope scope(token);
    EXPECT_THROW(csv::readBlocks(text, 64, 4), Cancelled);
}
