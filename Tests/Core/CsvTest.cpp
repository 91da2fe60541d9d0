/*
 * Exercises CSV import from raw bytes to a Grid, and the export back to text. Import picks a
 * delimiter from the first line, splits records, trims and composes each cell, then drops empty
 * rows and enforces the size limits. Failures are compared by their exact message, so the wording
 * is part of what these tests hold fixed.
 */
#include <gtest/gtest.h>

#include "Cancel.hpp"
#include "Failure.hpp"
#include "Importer.hpp"

using namespace lorvane;
using Strings = std::vector<std::string>;

namespace {
// Gives the message of a Failure, or an empty string when the import succeeds; other exceptions,
// such as Cancelled, pass through.
std::string failureOf(std::string_view text) {
    try {
        Importer::csv(text);
    } catch (const Failure& f) {
        return f.errorDescription();
    }
    return "";
}
Strings header(const Grid& g) { return g.names(); }
}  // namespace

TEST(Csv, DelimiterChoice) {
    EXPECT_EQ(header(Importer::csv("a;b;c\n1;2;3")), (Strings{"a", "b", "c"}));
    // One comma against one semicolon is a tie, which the comma wins; another delimiter needs a
    // strictly higher count.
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
    // Two commas make three fields under a two-column header, and that is reported even though all
    // of them are empty. With three columns the same line is merely an empty row.
    EXPECT_EQ(failureOf("a,b\n,,\n"), "Some rows have more fields than the header. Check the delimiter.");
    EXPECT_EQ(failureOf("a,b,c\n,,\n"), "No records in this table.");
}

TEST(Csv, Quotes) {
    // A quote opens quoting only as the first character of a field. The last field starts with a
    // space, so its quotes are literal and stay after trimming.
    Grid g = Importer::csv("h1,h2,h3,h4\n\"a\"\"b\",a\"b,\"abc\"def, \"q\"\n");
    EXPECT_EQ(g.row(0).strings(), (Strings{"a\"b", "a\"b", "abcdef", "\"q\""}));
    Grid multi = Importer::csv("a,b\n\"x,\ny\",\"2\"\n");
    EXPECT_EQ(multi.row(0).strings(), (Strings{"x,\ny", "2"}));
    EXPECT_EQ(failureOf("a\n\"open"), "Unclosed quotation mark in CSV.");
    // The two final quotes read as one escaped quote, so the field is still open at the end.
    EXPECT_EQ(failureOf("a\n\"x\"\""), "Unclosed quotation mark in CSV.");
}

TEST(Csv, TrimmingAndLineEnds) {
    // Mixes CR LF, LF and CR alone as line ends; the line of spaces and the blank line yield no
    // rows.
    Grid g = Importer::csv("a,b\r\n  x \t, \" y \"  \r\n   \n\r\nz,w\r1,2");
    ASSERT_EQ(g.rowCount(), 3u);
    EXPECT_EQ(g.row(0).strings(), (Strings{"x", "\" y \""}));
    EXPECT_EQ(g.row(1).strings(), (Strings{"z", "w"}));
    EXPECT_EQ(g.row(2).strings(), (Strings{"1", "2"}));
    // Trimming comes after unquoting, so spaces inside the quotes go as well.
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
    // Record 100,001 gets a different message depending on whether a line end closes it or the
    // text just stops.
    EXPECT_EQ(failureOf(text + "1"), limit);
    EXPECT_EQ(failureOf(text + "1\n"), "Select at most 100,000 records.");

    // 512 commas separate 513 fields, one above the limit.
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
    // A cell starting with a formula character gets an apostrophe unless it reads as a number:
    // "+3" and "-12.5" stay, "-x" does not. A leading space does not hide the equals sign.
    EXPECT_EQ(Importer::exportText({{"+3", "-x", "@me", " =x", "", "-12.5"}}),
              "\"+3\",\"'-x\",\"'@me\",\"' =x\",\"\",\"-12.5\"");
    Grid back = Importer::csv("h1,h2\n" + Importer::exportText({{"x,\"y\"", "1"}}));
    EXPECT_EQ(back.cell(0, 0), "x,\"y\"");
}
