/*
 * Runs the same SQL expressions on two in-memory connections, one with SQLite's built-in functions
 * and one with the replacements from registerBoundedFunctions, and compares the results. Each
 * expression goes through evaluate, which reduces it to a Result of status, type and bytes, so
 * that errors compare the same way as values. The first test demands equality with the built-ins;
 * the second uses the bounded connection alone, since the built-ins would take seconds on its
 * inputs.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Data/Sqlite.hpp"
#include "Data/SqliteFunctions.hpp"

using namespace lorvane;

namespace {

// The refused expressions are sized around this number of bytes: two runs of 150,000,000 fit one
// by one but not together.
constexpr int lengthLimit = 200'000'000;

// An in-memory connection with the import's length limit, with or without our functions.
sqlite::Database connection(bool bounded) {
    int status = SQLITE_OK;
    // Each call opens a separate database, so functions registered on one connection do not reach
    // the other.
    sqlite::Database db = sqlite::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, status);
    sqlite3_limit(db.get(), SQLITE_LIMIT_LENGTH, lengthLimit);
    if (bounded) {
        EXPECT_EQ(sqlite::registerBoundedFunctions(db.get()), SQLITE_OK);
    }
    return db;
}

// What one expression gives: its type and bytes, or the step's error code.
struct Result {
    int status = SQLITE_ROW;
    int type = SQLITE_NULL;
    std::string bytes;
    bool operator==(const Result&) const = default;
};

Result evaluate(sqlite3* db, const std::string& expression) {
    sqlite::Statement statement = sqlite::prepare(db, "SELECT " + expression);
    // SQLite's result codes are not negative, so -1 marks a failed prepare. The message goes into
    // bytes, which makes two failed prepares equal only if their texts agree.
    if (!statement) return {-1, 0, sqlite3_errmsg(db)};
    Result result;
    result.status = sqlite3_step(statement.get());
    // An error leaves type and bytes at their defaults, so two failing expressions compare by code
    // alone.
    if (result.status != SQLITE_ROW) return result;
    // The type has to be read before the bytes: sqlite3_column_blob may convert a number to text,
    // after which the reported type is undefined.
    result.type = sqlite3_column_type(statement.get(), 0);
    // SQLite returns a null pointer for NULL and for an empty blob. The type still tells those two
    // apart.
    const void* blob = sqlite3_column_blob(statement.get(), 0);
    // The length is asked for after the pointer, once any conversion is done, and passed on
    // explicitly so that NUL bytes inside a value are kept.
    result.bytes.assign(static_cast<const char*>(blob ? blob : ""),
                        static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), 0)));
    return result;
}

std::ostream& operator<<(std::ostream& out, const Result& r) {
    return out << "status " << r.status << " type " << r.type << " " << r.bytes.size() << " bytes: "
               << r.bytes.substr(0, 80);
}

}  // namespace

TEST(BoundedFunctions, GiveWhatTheBuiltInsGive) {
    const char* expressions[] = {
        // printf and format
        "printf('%d items, %5.2f each, %s%%', 3, 2.5, 'tax')", "format('%-8s|%08.3e|%x|%X|%o', 'ab', 12345.678, 255, 255, 8)",
        "printf('%q and %Q and %w', 'it''s', NULL, 'a\"b')", "printf('%*d|%-*d|%.*s', 6, 42, 4, 7, 3, 'abcdef')",
        "printf('%c%.3c%5c', 'xyz', '\u00e9t\u00e9', 'q')", "printf('%!.20g %,d %lld %i %u', 0.1, 1234567, 5, -3, 9)",
        "printf('%.*c', -4, 'x')", "printf('%*s|', -5, 'ab')", "printf('%s', x'6162')", "printf('%z %n%p', 'zed', 255)",
        "printf('%T and after')", "printf('%y unknown')", "printf('ends in %')", "printf('%5', 1)", "printf(NULL, 1)",
        "printf('%d')", "printf('%s %s', 'only one')", "printf(12, 3)", "printf('%.*f', 4294967298, 1.5)",
        // replace
        "replace('banana', 'an', 'AN')", "replace('aaaa', 'aa', 'b')", "replace('abc', '', 'x')", "replace(123, 2, 9)",
        "replace('abc', 'b', '')", "replace('abc', 'abcd', 'x')", "replace(NULL, 'a', 'b')", "replace('a', NULL, 'b')",
        "replace('a', 'a', NULL)", "replace(x'00610062', 'a', 'c')", "replace('ab', x'0061', 'z')",
        "replace('caf\u00e9 caf\u00e9', '\u00e9', 'e')", "replace(2.5, '.', ',')", "replace(x'616263', 'b', 'B')",
        // instr
        "instr('banana', 'nan')", "instr('banana', 'x')", "instr('banana', '')", "instr('', '')", "instr(NULL, 'a')",
        "instr('a', NULL)", "instr('\u00e9t\u00e9 \u00e0 Paris', 'Paris')", "instr('\u00e9\u00e9', x'a9')",
        "instr(x'a9c3', x'c3')", "instr(x'00010203', x'0203')", "instr(x'00010203', '\u0002')", "instr(12345, 34)",
        "instr('abc', 'abcd')", "instr(x'c3a9', x'a9')", "instr('x\u00e9y', 'y')",
        // trim with a set
        "trim('xxhixx', 'x')", "ltrim('xxhixx', 'x')", "rtrim('xxhixx', 'x')", "trim('abcba', 'ab')",
        "trim('\u00e9t\u00e9\u00e9', '\u00e9')", "trim('hi', '')", "trim(NULL, 'x')", "trim('x', NULL)",
        "trim(12300, '0')", "trim(x'616161', 'a')", "trim('aXa', x'61006258')", "ltrim('\u00e9a', x'c3')",
        "trim('  hi  ')", "rtrim('abab', 'ba')",
    };
    // A lead byte with 255 continuation bytes is one character of 256 bytes.
    std::string longCharacter = "CAST(x'c0";
    // With its lead byte the character has 256 bytes, the first length that no longer fits in an
    // unsigned char.
    for (int i = 0; i < 255; ++i) longCharacter += "80";
    longCharacter += "' AS TEXT)";
    std::vector<std::string> all(std::begin(expressions), std::end(expressions));
    all.push_back("hex(ltrim(" + longCharacter + " || 'abc', " + longCharacter + "))");
    all.push_back("hex(rtrim('abc' || " + longCharacter + ", 'x' || " + longCharacter + "))");
    all.push_back("ltrim('abc', " + longCharacter + ")");
    all.push_back("instr('abc' || " + longCharacter + ", " + longCharacter + ")");
    sqlite::Database builtIn = connection(false), bounded = connection(true);
    for (const std::string& expression : all) {
        // The expected value comes from the linked SQLite itself, so the list above needs no
        // hand-written results.
        const Result expected = evaluate(builtIn.get(), expression);
        EXPECT_EQ(evaluate(bounded.get(), expression), expected) << expression;
    }
}

TEST(BoundedFunctions, RefuseACostlyValueBeforeBuildingIt) {
    // Each runs for seconds inside one call of the built-in (printf steps once per unit of
    // width or precision, the searches compare at every place), with no instruction between
    // for a progress handler; ours refuse or finish at once.
    const std::string long_ = "hex(zeroblob(5000000))";
    // Sizes that pass the limit less plainly: 110,000,000 times the two bytes of the first
    // character make 220,000,000, and 200 zeros replaced by 2,200,000 characters each make
    // 440,000,000.
    const char* refused[] = {
        "printf('%.*c', 900000000, 'x')",
        "format('%.*c', 900000000, 'x')",
        "printf('%900000000d', 1)",
        "printf('%.900000000f', 1.5)",
        "printf('%*s', -900000000, 'x')",
        "printf('%.*c%.*c', 150000000, 'x', 150000000, 'y')",
        "printf('%.*c', 110000000, '\u00e9t\u00e9')",
        "replace(hex(zeroblob(100)), '0', hex(zeroblob(1100000)))",
    };
    // A set of 100,000 different characters, every one compared at every step.
    const std::string characters =
        "(SELECT group_concat(char(x), '') FROM (WITH RECURSIVE k(x) AS (SELECT 256 UNION ALL SELECT x + 1 FROM k "
        "WHERE x < 100255) SELECT x FROM k))";
    std::vector<std::string> all(std::begin(refused), std::end(refused));
    // The matching '0' stands last in the set, so a plain scan would make 100,000 failing
    // comparisons for each of 10,000,000 characters. The refusal is for the work, as the trimmed
    // result would be empty.
    all.push_back("trim(hex(zeroblob(5000000)), " + characters + " || '0')");
    sqlite::Database bounded = connection(true);
    for (const std::string& expression : all) EXPECT_EQ(evaluate(bounded.get(), expression).status, SQLITE_TOOBIG) << expression;

    // Worst cases of the searches: a pattern that almost matches everywhere.
    const std::string pattern = "hex(zeroblob(50000)) || '1'";
    // The text is 10,000,000 zeros and the pattern 100,000 zeros and a '1'. Nothing matches, so
    // the length stays the same.
    Result replaced = evaluate(bounded.get(), "length(replace(" + long_ + ", " + pattern + ", 'x'))");
    EXPECT_EQ(replaced, (Result{SQLITE_ROW, SQLITE_INTEGER, "10000000"}));
    // The one match ends at the final '1': 10,000,001 - 100,001 + 1 = 9,900,001, counted from 1.
    EXPECT_EQ(evaluate(bounded.get(), "instr(" + long_ + " || '1', " + pattern + ")"),
              (Result{SQLITE_ROW, SQLITE_INTEGER, "9900001"}));
    // The same text as in the refused trim, but with a set of four characters, is worked through
    // to the end.
    EXPECT_EQ(evaluate(bounded.get(), "length(trim(" + long_ + ", 'abc0'))"), (Result{SQLITE_ROW, SQLITE_INTEGER, "0"}));
}
