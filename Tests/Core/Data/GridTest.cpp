/*
 * Builds small literal tables and larger generated ones, passes them through Grid::make and checks
 * the limits, the cleaned rows, the column names and the profile kept for a column. That profile
 * holds the kind, typical value, choices, bounds and constancy. Most tests go through the two
 * helpers below: one turns a refused table into its message, the other wraps a list of values as a
 * one-column table. Later tests feed a TableBuilder instead, with and without Workers, and expect
 * equal grids. Random tables come from fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Base/Cancel.hpp"
#include "Base/Failure.hpp"
#include "Base/Seeded.hpp"
#include "Base/Workers.hpp"
#include "FailureText.hpp"
#include "Data/Grid.hpp"

using namespace lorvane;
using Rows = std::vector<std::vector<std::string>>;

namespace {
// The bytes E2 80 93 are an en dash in UTF-8. The literal is split after them because a hex escape
// takes in as many hex digits as follow, so the "100" would otherwise become part of the escape.
const std::string limitMessage = "Use a header and 1\xE2\x80\x93" "100,000 rows, with up to 512 columns.";

// The grid itself is thrown away; this suits tables that are expected to be refused.
std::string failureOf(const Rows& rows) {
    return lorvane::test::failureText([&] { Grid::make(rows); });
}

// One header row, then one row per value. An empty value makes a row with nothing in it, which
// Grid::make drops, so the grid can have fewer rows than `values` has entries.
Rows column(const std::string& name, const std::vector<std::string>& values) {
    Rows rows{{name}};
    for (const auto& v : values) rows.push_back({v});
    return rows;
}
}  // namespace

// Probes both sides of each limit: no record after the header, no columns, 513 against 512
// columns, and 100,001 against 100,000 records.
TEST(Grid, Limits) {
    EXPECT_EQ(failureOf({{"a"}}), limitMessage);
    EXPECT_EQ(failureOf({{}, {}}), limitMessage);
    Rows wide{std::vector<std::string>(513, "h"), std::vector<std::string>(513, "v")};
    EXPECT_EQ(failureOf(wide), limitMessage);
    wide = {std::vector<std::string>(512, "h"), std::vector<std::string>(512, "v")};
    EXPECT_EQ(Grid::make(wide).columnCount(), 512u);

    // The header takes one of the 100,001 rows, which leaves exactly 100,000 records. The row
    // pushed below is the first one too many.
    Rows tall(100001, {"1"});
    tall[0] = {"n"};
    EXPECT_EQ(Grid::make(tall).rowCount(), 100000u);
    tall.push_back({"1"});
    EXPECT_EQ(failureOf(tall), limitMessage);
}

TEST(Grid, WidthAndEmptyRows) {
    // The third field is empty and still counts: the width is judged by the number of fields, not
    // by their content.
    EXPECT_EQ(failureOf({{"a", "b"}, {"1", "2", ""}}), "Some rows have more fields than the header. Check the delimiter.");
    // Both records are dropped as empty, which leaves a table without rows. That has its own
    // message, apart from the one for a header with nothing below it.
    EXPECT_EQ(failureOf({{"a", "b"}, {"", ""}, {""}}), "No records in this table.");
    // The width check comes before the empty-row check.
    EXPECT_EQ(failureOf({{"a"}, {"", ""}}), "Some rows have more fields than the header. Check the delimiter.");

    // Five records go in and three stay: the two made up of empty fields are dropped, {"1"} and
    // {"", "z"} are padded to three cells, and a single filled cell is enough to keep a row. Row
    // numbers count the kept rows only.
    Grid g = Grid::make({{"a", "b", "c"}, {"", "", ""}, {"1"}, {"", ""}, {"2", "x", "y"}, {"", "z"}});
    ASSERT_EQ(g.rowCount(), 3u);
    EXPECT_EQ(g.row(0).strings(), (std::vector<std::string>{"1", "", ""}));
    EXPECT_EQ(g.row(1).strings(), (std::vector<std::string>{"2", "x", "y"}));
    EXPECT_EQ(g.row(2).strings(), (std::vector<std::string>{"", "z", ""}));
    EXPECT_EQ(g.cell(1, 2), "y");
    // An index past the last column or below zero reads as an empty cell instead of failing.
    EXPECT_EQ(g.row(2).at(7), "");
    EXPECT_EQ(g.row(2).at(-1), "");
}

// A blank header is named after its position, counted from 1. Names are compared without regard to
// case, and a later duplicate gets its own position as a suffix, not a running count: "name" in
// column 3 becomes "name (3)" because "Name" came first.
TEST(Grid, NamesAreFilledAndMadeUnique) {
    Grid g = Grid::make({{"", "Name", "name", "Name"}, {"1", "2", "3", "4"}});
    EXPECT_EQ(g.names(), (std::vector<std::string>{"Column 1", "Name", "name (3)", "Name (4)"}));
    Grid clash = Grid::make({{"a", "a (2)", "a"}, {"1", "2", "3"}});
    EXPECT_EQ(clash.names()[1], "a (2)");
    EXPECT_EQ(clash.names()[2], "a (3)");
    // A suffix is added only on a real clash: "x" differs from "x (3)", so it stays as it is.
    Grid twice = Grid::make({{"x (3)", "b", "x"}, {"1", "2", "3"}});
    EXPECT_EQ(twice.names()[2], "x");
    // Names made on the way count as taken too. "X" clashes with "x" and becomes "X (3)"; the
    // given "x (3)" then clashes with that and gets a second suffix.
    Grid again = Grid::make({{"x", "b", "X", "x (3)"}, {"1", "2", "3", "4"}});
    EXPECT_EQ(again.names()[2], "X (3)");
    EXPECT_EQ(again.names()[3], "x (3) (4)");
}

// The header can decide the kind: Description and Tag hold the same values, yet one is text and
// the other a category. Amount and When show the accepted spellings, since "$1,200" reads as 1200
// and "1,5" as 1.5, and three date formats share one column.
TEST(Grid, KindsByNameAndValues) {
    Grid g = Grid::make({{"Customer_ID", "ID", "Order code", "id", "Amount", "When", "Description", "Tag"},
                         {"a", "b", "c", "d", "$1,200", "2024-03-05", "ab", "ab"},
                         {"e", "f", "g", "h", "950", "05.03.2024", "cd", "cd"},
                         {"i", "j", "k", "l", "1,5", "2024/3/6", "ef", "ef"}});
    EXPECT_EQ(g.columns[0].kind, Kind::identifier);
    EXPECT_EQ(g.columns[1].kind, Kind::identifier);
    EXPECT_EQ(g.columns[2].kind, Kind::category);
    // The fourth header repeats "ID" apart from case, so it is renamed, and the column comes out
    // as a category while "ID" itself is an identifier.
    EXPECT_EQ(g.names()[3], "id (4)");
    EXPECT_EQ(g.columns[3].kind, Kind::category);
    EXPECT_EQ(g.columns[4].kind, Kind::number);
    EXPECT_EQ(g.columns[4].typical, "950.0");
    EXPECT_EQ(g.columns[4].low, 1.5);
    EXPECT_EQ(g.columns[4].high, 1200.0);
    EXPECT_EQ(g.columns[5].kind, Kind::date);
    EXPECT_EQ(g.columns[5].typical, "2024-03-05");  // middle of the values in text order
    EXPECT_EQ(g.columns[6].kind, Kind::text);
    EXPECT_EQ(g.columns[7].kind, Kind::category);
    // Identifiers get no typical value.
    EXPECT_EQ(g.columns[1].typical, "");
}

TEST(Grid, TypicalValues) {
    // With an even count the upper of the two middle values is taken: of 1, 2, 3, 4 that is 3,
    // written with one decimal.
    EXPECT_EQ(Grid::make(column("n", {"1", "2", "3", "4"})).columns[0].typical, "3.0");
    // Both values occur twice; a tie goes to the one that comes first in text order.
    EXPECT_EQ(Grid::make(column("c", {"a", "b", "b", "a"})).columns[0].typical, "a");
    std::string longText(40, 'x');
    Grid text = Grid::make(column("notes", {longText, longText}));
    EXPECT_EQ(text.columns[0].kind, Kind::text);
    EXPECT_EQ(text.columns[0].typical, "");
}

TEST(Grid, EmptyColumnAndConstants) {
    // The "x" in the last column keeps both rows from being dropped, so the first two columns
    // really are profiled without a single value. Such a column counts as constant, and its header
    // can still make it text.
    Grid g = Grid::make({{"e", "d description", "k"}, {"", "", "x"}, {"", "", "x"}});
    EXPECT_EQ(g.columns[0].kind, Kind::category);
    EXPECT_EQ(g.columns[1].kind, Kind::text);
    EXPECT_TRUE(g.columns[0].constant);
    EXPECT_TRUE(g.columns[0].choices.empty());
    EXPECT_FALSE(g.columns[0].low.has_value());
    EXPECT_EQ(g.columns[0].typical, "");
    EXPECT_TRUE(g.columns[2].constant);

    // The first 3000 values agree but a later one differs: not constant.
    std::vector<std::string> values(3500, "same");
    values.back() = "other";
    EXPECT_FALSE(Grid::make(column("c", values)).columns[0].constant);
    // The empty value makes an empty row, which is dropped, so the 3,499 rows left agree.
    values.back() = "";
    EXPECT_TRUE(Grid::make(column("c", values)).columns[0].constant);
    // Only the sample decides the kind and the numbers.
    std::vector<std::string> numbers(3001, "5");
    // The word is value 3,001, the first one outside the sample of 3,000, so the column stays a
    // number and its highest value stays 5.
    numbers.back() = "word";
    Grid late = Grid::make(column("n", numbers));
    EXPECT_EQ(late.columns[0].kind, Kind::number);
    EXPECT_EQ(late.columns[0].high, 5.0);
}

// The values run from v1000 to v1249 and are handed over in reverse, so keeping the first 200 as
// they arrive would start at v1249. Equal digit counts make text order match number order, hence
// v1199 as the last choice.
TEST(Grid, ChoicesAreTheFirst200InTextOrder) {
    std::vector<std::string> values;
    for (int i = 0; i < 250; ++i) values.push_back("v" + std::to_string(1000 + i));
    std::reverse(values.begin(), values.end());
    Grid g = Grid::make(column("c", values));
    ASSERT_EQ(g.columns[0].choices.size(), 200u);
    EXPECT_EQ(g.columns[0].choices.front(), "v1000");
    EXPECT_EQ(g.columns[0].choices.back(), "v1199");
}

TEST(Grid, MissingMarkersInNumberAndDateColumns) {
    // `name` is printed when a case fails; `typical` is compared as text, so numbers are written
    // with their decimal.
    struct Case {
        const char* name;
        std::vector<std::string> values;
        Kind kind;
        std::string typical;
    };
    // Markers are set aside when numbers or dates are looked for. "1000" and "25" remain in the
    // first case, and the upper middle one is 1000. If no number or date remains, or the two are
    // mixed, the column is a category and markers count as ordinary values, so "None" wins among
    // the words by occurring twice. In the last case three values tie and "2024-03-05" is first in
    // text order.
    const Case cases[] = {
        {"numbers with markers", {"1000", "NA", "25", " N/A ", "#N/A", "NaN", "-nan", "NULL", "None", "1.#IND", "-1.#QNAN"},
         Kind::number, "1000.0"},
        {"every marker", {"3", "NA", "N/A", "n/a", "#N/A", "#N/A N/A", "#NA", "<NA>", "NaN", "nan", "-NaN", "-nan",
                          "NULL", "null", "None", "1.#IND", "-1.#IND", "1.#QNAN", "-1.#QNAN", "?", "-", "--", ".",
                          "missing"},
         Kind::number, "3.0"},
        {"dates with markers", {"2024-03-05", "NA", "2024-03-07", "null", "NA", "2024-03-06"}, Kind::date, "2024-03-06"},
        {"one date and a marker", {"2024-03-05", "NA"}, Kind::date, "2024-03-05"},
        {"markers only", {"NA", "NA", "NULL"}, Kind::category, "NA"},
        {"words with None", {"Gold", "None", "Silver", "None"}, Kind::category, "None"},
        // Inner text makes a value: "N/A!" is no marker.
        {"near markers", {"1", "na", "N/A!"}, Kind::category, "1"},
        {"numbers and dates", {"5", "2024-03-05", "NA"}, Kind::category, "2024-03-05"},
    };
    for (const auto& c : cases) {
        Grid g = Grid::make(column("c", c.values));
        EXPECT_EQ(g.columns[0].kind, c.kind) << c.name;
        EXPECT_EQ(g.columns[0].typical, c.typical) << c.name;
    }
}

// Each spelling beside numbers, dates and words: a marker leaves a number or date column its
// kind and is none of its values; a category keeps it as a value; cells keep their text.
TEST(Grid, MarkerSpellingsByColumnKind) {
    const std::string markers[] = {"NA",      "na",       "Na",      " N/A ",   "n/a",  "#N/A", "#n/a n/a", "#NA",
                                   "<NA>",    "<na>",     "NaN",     "nan",     "-NaN", "NULL", "Null",     "null",
                                   "None",    "none",     "1.#IND",  "-1.#ind", "1.#QNAN", "-1.#QNAN", "?", "-",
                                   "--",      ".",        "missing", "MISSING", "Missing", "\tNA\t", " ? "};
    for (const std::string& marker : markers) {
        // The marker fills two whole rows. They are not empty, so four rows stay and the marker
        // occurs twice in each column, against once for the other values.
        Grid g = Grid::make(Rows{{"Amount", "When", "Region"},
                                 {"12", "2024-03-07", "South"},
                                 {marker, marker, marker},
                                 {"3", "2024-03-05", "North"},
                                 {marker, marker, marker}});
        const Column &amount = g.columns[0], &when = g.columns[1], &region = g.columns[2];
        EXPECT_EQ(amount.kind, Kind::number) << marker;
        // Choices are in text order, so "12" comes before "3", while the typical value uses number
        // order: of 3 and 12 the upper middle is 12.
        EXPECT_EQ(amount.choices, (std::vector<std::string>{"12", "3"})) << marker;
        EXPECT_EQ(amount.typical, "12.0") << marker;
        EXPECT_EQ(when.kind, Kind::date) << marker;
        EXPECT_EQ(when.choices, (std::vector<std::string>{"2024-03-05", "2024-03-07"})) << marker;
        EXPECT_EQ(when.typical, "2024-03-07") << marker;
        EXPECT_EQ(region.kind, Kind::category) << marker;
        EXPECT_EQ(region.choices.size(), 3u) << marker;
        // Searched with its exact spelling: a category must keep the spaces of " N/A " and the
        // tabs of "\tNA\t".
        EXPECT_NE(std::find(region.choices.begin(), region.choices.end(), marker), region.choices.end()) << marker;
        EXPECT_EQ(region.typical, marker) << marker;  // twice, the most frequent value
        EXPECT_EQ(g.defaults(), (std::vector<std::string>{"12.0", "2024-03-07", marker})) << marker;
        EXPECT_EQ(g.cell(1, 0), marker);
    }

    // Near spellings are values, so the column is a category holding them.
    for (const std::string value : {"N/A!", "n.a.", "???", "---", "..", "NA NA", "nil", "unknown", " "}) {
        // The single space belongs here as well: it is not empty, so its row is kept, and it is
        // not a marker, so it counts as the third choice.
        Grid g = Grid::make(column("Amount", {"12", value, "3"}));
        EXPECT_EQ(g.columns[0].kind, Kind::category) << value;
        EXPECT_EQ(g.columns[0].choices.size(), 3u) << value;
    }
}

TEST(Grid, MarkersAreNoValuesForBoundsAndConstancy) {
    Grid g = Grid::make(column("Income", {"1000", "NA", "25"}));
    EXPECT_EQ(g.columns[0].low, 25.0);
    EXPECT_EQ(g.columns[0].high, 1000.0);

    struct Case {
        const char* name;
        std::vector<std::string> values;
        bool constant;
    };
    // Fills the sample of 3,000 exactly, so what is added below lies past it. Constancy is judged
    // over the whole column: the late "?" is skipped as a marker, but the "6" in the copy ends it.
    std::vector<std::string> late(3000, "5");
    late.push_back("?");
    late.push_back("5");
    std::vector<std::string> lateValue = late;
    lateValue.push_back("6");
    const Case cases[] = {
        {"one number and markers", {"5", "NA", "5", "?"}, true},
        {"a marker first", {"NA", "5"}, true},
        {"two numbers", {"5", "NA", "6"}, false},
        {"one date and markers", {"2024-03-05", "null", "2024-03-05"}, true},
        {"a marker after the sample", late, true},
        {"a value after the sample", lateValue, false},
        {"a category keeps the marker", {"x", "NA", "x"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Grid::make(column("c", c.values)).columns[0].constant, c.constant) << c.name;
}

// Bounds come from the values that read as numbers, even when a word makes the column a category.
TEST(Grid, LowAndHighForAnyKind) {
    Grid g = Grid::make(column("c", {"7", "x", "-2"}));
    EXPECT_EQ(g.columns[0].kind, Kind::category);
    EXPECT_EQ(g.columns[0].low, -2.0);
    EXPECT_EQ(g.columns[0].high, 7.0);
}

TEST(Grid, CancelledDuringProfiling) {
    auto token = std::make_shared<CancelToken>();
    // Grid::make is given no token. The scope is what makes the cancelled one count, so it has to
    // be alive during the call; a single record is enough for the check to be reached.
    token->cancel();
    CancelScope scope(token);
    EXPECT_THROW(Grid::make({{"a"}, {"1"}}), Cancelled);
}

// Columns profiled on several threads come out as on one, in their order, whatever their
// kind; a cancelled read stops there too.
TEST(Grid, ProfilesOnWorkersAsOnOneThread) {
    const std::vector<std::string> names = {"ID",   "Amount", "Amount", "",      "Day",   "Kind",  "Notes",
                                            "code", "Late",   "Empty",  "Marks", "Descr", "Wide"};
    Seeded g(31);
    Rows rows{names};
    // 3,400 rows reach past the sample of 3,000, and the Late column changes only at row 3,200.
    // The fields in the braces are evaluated from left to right, so the same seed draws the same
    // table. The "R" field is filled in each row, so none is dropped.
    for (int r = 0; r < 3400; ++r) {
        const std::string n = std::to_string(g.draw(0, 1000));
        rows.push_back({"R" + std::to_string(r),
                        n + "." + std::to_string(g.draw(0, 100)),
                        g.draw(0, 20) ? n : "NA",
                        g.draw(0, 3) ? "x" : "",
                        "2024-0" + std::to_string(g.draw(1, 10)) + "-1" + std::to_string(g.draw(0, 10)),
                        std::string(1, static_cast<char>('a' + g.draw(0, 26))),
                        std::string(static_cast<std::size_t>(g.draw(20, 60)), 'w'),
                        std::to_string(r),
                        r < 3200 ? "same" : "different",  // differs only past the sample
                        "",
                        g.draw(0, 2) ? "n/a" : "2024-01-01",
                        "word " + n,
                        g.draw(0, 2) ? "Ã©tÃ©" : "summer"});
    }
    // Makes a fresh builder for each grid, since Grid::make takes it as a temporary.
    auto builder = [&] {
        TableBuilder table;
        for (const auto& row : rows) table.addRecord(row);
        return table;
    };
    const Grid serial = Grid::make(builder());
    // Fewer threads than columns twice, then one thread for each of the 13 columns.
    for (int threads : {2, 4, 13}) {
        Workers workers(threads);
        EXPECT_EQ(Grid::make(builder(), &workers), serial) << threads << " threads";
    }
    EXPECT_FALSE(serial.columns[8].constant);

    // Cancelled only now, because the grids above had to be finished first. The exception must
    // reach the calling thread even though workers take part.
    Workers workers(4);
    auto token = std::make_shared<CancelToken>();
    token->cancel();
    CancelScope scope(token);
    EXPECT_THROW(Grid::make(builder(), &workers), Cancelled);
}

// Cells are stored grouped, one byte a cell, while no group of 16 cells in a row holds more
// than 255 bytes, and two bytes a cell otherwise; either way every cell reads back as it was
// given, around group edges, in padded rows and after dropped empty rows.
TEST(Grid, CellsReadBackWhateverTheGroupsHold) {
    struct Case {
        std::size_t width;
        std::size_t cell;    // the cell that fills its group up to `bytes`
        std::size_t bytes;
    };
    // Groups start at cells 0, 16 and 32. The pairs of 255 and 256 bytes sit on either side of
    // what one byte can count, in a lone cell, in the last cell of a full group and in a group of
    // one cell (width 17, cell 16).
    const Case cases[] = {{1, 0, 255}, {1, 0, 256},   {15, 14, 255}, {16, 15, 255}, {16, 15, 256},
                          {17, 16, 255}, {17, 16, 256}, {33, 20, 255}, {33, 31, 256}, {40, 39, 1000}};
    Seeded g(5);
    for (const Case& c : cases) {
        Rows rows{std::vector<std::string>(c.width, "h")};
        for (std::size_t r = 0; r < 300; ++r) {
            std::vector<std::string> row;
            // Never wider than the header, which would be refused: width 1 gives 1, 33 gives 17
            // and 40 gives 21.
            const std::size_t width = r % 7 == 3 ? c.width / 2 + 1 : c.width;  // some short rows
            for (std::size_t i = 0; i < width; ++i)
                row.push_back(std::string(static_cast<std::size_t>(g.draw(0, 16)), static_cast<char>('a' + i % 26)));
            if (r % 50 == 7) row.assign(width, "");  // dropped
            rows.push_back(row);
        }
        // One row whose group of `cell` holds exactly `bytes` bytes.
        std::vector<std::string>& full = rows[120];
        full.resize(c.width);
        // Integer division finds the first cell of the group: cell 31 gives 16, cell 39 gives 32.
        const std::size_t first = c.cell / 16 * 16;
        std::size_t held = 0;
        for (std::size_t i = first; i < c.cell; ++i) held += full[i].size();
        // The subtraction cannot wrap: at most 15 cells come before this one in its group, each of
        // at most 16 bytes, so `held` is no more than 240.
        full[c.cell] = std::string(c.bytes - held, 'z');

        // Works out the expected rows from the content, not from the row number: in a table one
        // column wide a random cell of length zero also makes an empty row. Starting at 1 skips
        // the header, and the resize adds the padding.
        std::vector<std::vector<std::string>> expected;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            bool any = false;
            for (const auto& cell : rows[r]) any = any || !cell.empty();
            if (!any) continue;
            expected.push_back(rows[r]);
            expected.back().resize(c.width);
        }
        Workers workers(3);
        // A null pointer builds without workers. The cast is needed because the elements of a
        // braced list must share one type.
        for (Workers* on : {static_cast<Workers*>(nullptr), &workers}) {
            TableBuilder table;
            for (const auto& row : rows) table.addRecord(row);
            const Grid grid = Grid::make(std::move(table), on);
            ASSERT_EQ(grid.rowCount(), expected.size());
            EXPECT_EQ(grid.rows(), expected) << c.width << " columns, " << c.bytes << " bytes";
        }
    }
}

// Equal data addresses show that the copy uses the same cell text. The column profiles are
// separate: changing one in `b` leaves `a` alone, and equality takes them into account.
TEST(Grid, CopiesShareStorage) {
    Grid a = Grid::make({{"a", "b"}, {"1", "2"}});
    Grid b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.cell(0, 1).data(), b.cell(0, 1).data());
    b.columns[0].kind = Kind::text;
    EXPECT_NE(a, b);
}

TEST(Kind, RawValues) {
    for (Kind k : allKinds) EXPECT_EQ(fromRaw<Kind>(rawValue(k)), k);
    // Text that matches no kind, even if only by its capital letter, gives no value instead of an
    // error.
    EXPECT_EQ(fromRaw<Kind>("Number"), std::nullopt);
}
