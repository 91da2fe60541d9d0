/*
 * Builds small SQLite files in a temporary folder, reads them through Importer::read and checks
 * the tables listed, the cells returned or the text of the failure. The fixtures cover table
 * names, cell conversion, row and column limits, write-ahead logs, costly generated columns and
 * cancellation. Most follow one path: makeDatabase writes the file, read opens it, and failureOf
 * turns a refusal into a string. The log tests also compare the state of the folder before and
 * after, because a read must leave nothing beside the source.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Base/Cancel.hpp"
#include "Database.hpp"
#include "FailureText.hpp"
#include "Base/Failure.hpp"
#include "Data/Grid.hpp"
#include "Data/Importer.hpp"
#include "Data/Sqlite.hpp"
#include "TempFolder.hpp"

using namespace lorvane;
using namespace lorvane::test;
using testing::ElementsAre;

namespace {

// Discards the grid and keeps only the failure's text. An empty string stands for a read that
// succeeded, which the test of costly values relies on.
std::string failureOf(const std::filesystem::path& path, const std::optional<std::string>& table = std::nullopt) {
    return failureText([&] { Importer::read(path, table); });
}

// Rows 1...n of (id, label, amount) through a recursive query, fast even for 100,001 rows.
std::string numberedRows(const std::string& table, int n) {
    // For n = 3 the rows are (1, 'row 1', 0.5), (2, 'row 2', 1.0) and (3, 'row 3', 1.5). The
    // statements end in a semicolon, so callers can append further SQL.
    return "CREATE TABLE \"" + table + "\"(id INTEGER, label TEXT, amount REAL);"
           "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(n) + ") "
           "INSERT INTO \"" + table + "\" SELECT i, 'row ' || i, i * 0.5 FROM k;";
}

}  // namespace

TEST(SqliteSource, ListsOnlyUserTablesSortedByName) {
    TempFolder folder;
    auto path = folder / "shop.sqlite";
    // SQLite reserves the prefix "sqlite_" with its underscore, so sqlite3data and SQLiteUsers are
    // ordinary tables. AUTOINCREMENT adds sqlite_sequence, ANALYZE adds sqlite_stat1, and the fts5
    // table brings shadow tables such as notes_data.
    makeDatabase(path,
                 "CREATE TABLE b(x); CREATE TABLE a(x); INSERT INTO a VALUES (1);"
                 "CREATE TABLE sqlite3data(x); CREATE TABLE SQLiteUsers(x);"
                 "CREATE TABLE counted(id INTEGER PRIMARY KEY AUTOINCREMENT, x); INSERT INTO counted(x) VALUES (1);"
                 "CREATE VIEW v AS SELECT * FROM a;"
                 "CREATE VIRTUAL TABLE notes USING fts5(body);"
                 "ANALYZE;");
    auto opened = Importer::read(path);
    // The order is by byte, which puts the capital S before the lower-case names.
    EXPECT_THAT(opened.tables, ElementsAre("SQLiteUsers", "a", "b", "counted", "sqlite3data"));
    // With several tables and no choice made, the read returns the list without data.
    EXPECT_FALSE(opened.data);

    // The name has to match a listed one in case as well: "A" is refused below, although SQLite
    // itself would resolve it to table a.
    auto chosen = Importer::read(path, "a");
    EXPECT_EQ(chosen.tables, opened.tables);
    ASSERT_TRUE(chosen.data);
    EXPECT_EQ(chosen.data->names(), std::vector<std::string>{"x"});
    EXPECT_EQ(chosen.data->cell(0, 0), "1");

    // Views, internal, virtual and shadow tables are not readable by name either.
    for (const char* hidden : {"v", "sqlite_sequence", "sqlite_stat1", "sqlite_schema", "notes", "notes_data", "A", "missing"})
        EXPECT_EQ(failureOf(path, std::string(hidden)), "No readable tables.") << hidden;
}

TEST(SqliteSource, ReadsCellsAsSqliteText) {
    TempFolder folder;
    auto path = folder / "cells.db";
    // The casts put bytes into TEXT values that a string literal could not hold: an invalid UTF-8
    // byte in the second row and a NUL in the third. char(769) is the combining acute accent,
    // U+0301.
    makeDatabase(path,
                 "CREATE TABLE t(i INTEGER, r REAL, n, b BLOB, s TEXT);"
                 "INSERT INTO t VALUES (7, 2.5, NULL, x'00ff41', 'plain');"
                 "INSERT INTO t VALUES (-12, 1e20, 'z', x'', CAST(x'41ff42' AS TEXT));"
                 "INSERT INTO t VALUES (0, 0.1, 3, NULL, CAST(x'610062' AS TEXT));"
                 "INSERT INTO t VALUES (1, -0.0, NULL, NULL, 'Cafe' || char(769));");
    auto opened = Importer::read(path);
    EXPECT_THAT(opened.tables, ElementsAre("t"));
    ASSERT_TRUE(opened.data);
    const Grid& grid = *opened.data;
    EXPECT_EQ(grid.names(), (std::vector<std::string>{"i", "r", "n", "b", "s"}));
    ASSERT_EQ(grid.rowCount(), 4u);
    // NULL and a blob both read as empty cells, even though this blob has three bytes.
    EXPECT_EQ(grid.row(0).strings(), (std::vector<std::string>{"7", "2.5", "", "", "plain"}));
    // The invalid byte FF becomes U+FFFD, whose UTF-8 form is EF BF BD. The literal is split
    // before "B" because B is a hex digit and would otherwise be taken into the escape.
    EXPECT_EQ(grid.row(1).strings(), (std::vector<std::string>{"-12", "1.0e+20", "z", "", "A\xEF\xBF\xBD" "B"}));
    EXPECT_EQ(grid.cell(2, 4), "a");  // text ends at its first NUL
    EXPECT_EQ(grid.cell(3, 4), "Caf\xC3\xA9");  // composed at import
}

TEST(SqliteSource, QuotesTheTableName) {
    TempFolder folder;
    auto path = folder / "quote.sqlite3";
    // Inside a quoted SQL identifier a doubled quote stands for one, so the stored name is say
    // "hi".
    makeDatabase(path,
                 "CREATE TABLE \"say \"\"hi\"\"\"(word); INSERT INTO \"say \"\"hi\"\"\" VALUES ('hello');"
                 "CREATE TABLE other(x); INSERT INTO other VALUES (1);");
    // The caller passes the plain name. The reader has to double the quotes again when it puts the
    // name into its query.
    auto opened = Importer::read(path, "say \"hi\"");
    EXPECT_THAT(opened.tables, ElementsAre("other", "say \"hi\""));
    ASSERT_TRUE(opened.data);
    EXPECT_EQ(opened.data->cell(0, 0), "hello");
}

TEST(SqliteSource, ReadsAnNfdTableNameByItsComposedForm) {
    TempFolder folder;
    auto path = folder / "names.db";
    // The name is stored as "e" followed by U+0301 (CC 81) and asked for as the single character
    // U+00E9 (C3 A9). SQLite does not normalize names, so a query with the composed spelling would
    // find no table.
    makeDatabase(path, "CREATE TABLE \"Cafe\xCC\x81\"(x); INSERT INTO \"Cafe\xCC\x81\" VALUES (5); CREATE TABLE z(x);");
    auto opened = Importer::read(path, "Caf\xC3\xA9");
    ASSERT_TRUE(opened.data);
    EXPECT_EQ(opened.data->cell(0, 0), "5");
}

TEST(SqliteSource, ReadsAHundredThousandRowsAndRefusesOneMore) {
    TempFolder folder;
    auto full = folder / "full.db";
    auto over = folder / "over.db";
    makeDatabase(full, numberedRows("t", 100000));
    makeDatabase(over, numberedRows("t", 100001));

    auto opened = Importer::read(full);
    ASSERT_TRUE(opened.data);
    EXPECT_EQ(opened.data->rowCount(), 100000u);
    // Index 99999 is the last allowed row. Its amount, 100000 * 0.5, keeps the ".0" that SQLite
    // writes for a REAL.
    EXPECT_EQ(opened.data->row(99999).strings(), (std::vector<std::string>{"100000", "row 100000", "50000.0"}));

    EXPECT_EQ(failureOf(over), "Use a smaller table (up to 100,000 rows).");
}

TEST(SqliteSource, RefusesTooManyColumnsBeforeReadingRows) {
    TempFolder folder;
    auto path = folder / "wide.db";
    std::string columns;
    // Gives c0 to c512, with a comma before every name but the first.
    for (int c = 0; c < 513; ++c) columns += (c ? ", c" : "c") + std::to_string(c);
    // Far more rows than allowed: refusing at the columns means the row limit is never met.
    makeDatabase(path, "CREATE TABLE w(" + columns + ");"
                       "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 100001) "
                       "INSERT INTO w(c0) SELECT i FROM k;");
    // The message differs from the one about rows, so it tells which check refused the file.
    EXPECT_EQ(failureOf(path), tableLimitMessage);
}

TEST(SqliteSource, FailuresHaveTheirMessages) {
    TempFolder folder;
    writeFile(folder / "text.db", "this is not a database, only some text that is long enough\n");
    // A valid database whose one object is a view, so there is nothing to list.
    makeDatabase(folder / "empty.db", "CREATE VIEW v AS SELECT 1 AS x;");
    makeDatabase(folder / "blank.db", "CREATE TABLE t(x);");
    EXPECT_EQ(failureOf(folder / "missing.db"), "Unable to read database.");
    EXPECT_EQ(failureOf(folder / "text.db"), "Unreadable SQLite table.");
    EXPECT_EQ(failureOf(folder / "empty.db"), "No readable tables.");
    EXPECT_EQ(failureOf(folder / "blank.db"), tableLimitMessage);  // a header without rows
    // A plain blocking open of a pipe without a writer would wait, so a reader that did not check
    // the kind of file first would hang here instead of failing.
    ASSERT_EQ(::mkfifo((folder / "pipe.db").c_str(), 0600), 0);
    EXPECT_EQ(failureOf(folder / "pipe.db"), "Select a regular file, not a pipe or device.");
}

TEST(SqliteSource, LeavesTheSourceAndItsFolderUntouched) {
    TempFolder folder;
    // The two files cover both journal modes, since a database in WAL mode can make even a reader
    // create files beside it.
    auto rollback = folder / "rollback.db";
    // Characters that mean something in a URI must reach SQLite as a plain name.
    auto wal = folder / "w%41l?mode=rwc#x.sqlite";
    makeDatabase(rollback, "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    makeDatabase(wal, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (2); CREATE TABLE u(y);");
    // The last connection to close folds the log into the database and removes it. The test starts
    // from that state, so a log found later would come from the read.
    ASSERT_FALSE(std::filesystem::exists(wal.string() + "-wal"));
    // Taken after both fixtures are written, so that a difference at the end can come only from
    // the reads.
    auto before = folderState(folder.path());

    EXPECT_EQ(Importer::read(rollback).data->cell(0, 0), "1");
    // The file has two tables, so data comes back only when one is named; the call without a name
    // checks the list.
    auto opened = Importer::read(wal, "t");
    ASSERT_TRUE(opened.data);
    EXPECT_EQ(opened.data->cell(0, 0), "2");
    EXPECT_THAT(Importer::read(wal).tables, ElementsAre("t", "u"));

    EXPECT_EQ(folderState(folder.path()), before);
}

TEST(SqliteSource, ReadsCommittedRowsStillInTheLog) {
    TempFolder folder;
    auto path = folder / "live.db";
    // The writer stays open to the end of the test. Closing it, as the last connection, would move
    // the rows from the log into the database and leave nothing to prove.
    TestDatabase writer(path);
    // Without automatic checkpoints the table and its rows stay in the log, so a reader that
    // looked at the main file alone would miss them.
    writer.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t(x); INSERT INTO t VALUES (1), (2);");
    ASSERT_TRUE(std::filesystem::exists(path.string() + "-wal"));
    auto opened = Importer::read(path);
    ASSERT_TRUE(opened.data);
    EXPECT_EQ(opened.data->rowCount(), 2u);
}

TEST(SqliteSource, ReadsTheLogOfACopyWithoutItsIndexAndWritesNothingBeside) {
    TempFolder folder;
    auto path = folder / "copied.db";
    // A writer that ends without closing leaves its rows in the log, as a copy
    // taken while the database was in use does.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit without sqlite3_close, so no checkpoint runs, and without
    // destructors, so its copy of folder cannot clean up files the parent still needs. Its exit
    // code reports whether the SQL succeeded.
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        int status = sqlite3_exec(db,
                                  "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t(x);"
                                  "INSERT INTO t VALUES (1), (2), (3);",
                                  nullptr, nullptr, nullptr);
        ::_exit(status == SQLITE_OK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The -shm file is the index of the log. SQLite can rebuild it from the log, but by default
    // writes it next to the database, which is what the read has to avoid.
    std::filesystem::remove(path.string() + "-shm");
    // An empty log would make the row checks below meaningless.
    ASSERT_GT(std::filesystem::file_size(path.string() + "-wal"), 0u);

    // The private copy goes to a temporary folder of the test's own.
    TempFolder temporary;
    const char* previous = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer from getenv. From here on,
    // previous serves only to tell whether the variable was set.
    const std::string restore = previous ? previous : "";
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    // The snapshot follows the removal of the index, so an index rebuilt beside the source would
    // show up as a change.
    auto before = folderState(folder.path());
    auto opened = Importer::read(path);
    if (previous) ::setenv("TMPDIR", restore.c_str(), 1);
    else ::unsetenv("TMPDIR");

    // The variable is restored above this line because a failing ASSERT returns from the test at
    // once and would leave the setting to later tests.
    ASSERT_TRUE(opened.data);
    EXPECT_EQ(opened.data->rowCount(), 3u);
    EXPECT_EQ(opened.data->cell(2, 0), "3");
    EXPECT_EQ(folderState(folder.path()), before);
    // The result is still alive here, so the grid does not depend on the private copy, which is
    // already gone.
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

TEST(SqliteSource, ValuesComputedByTheTableDefinitionAreBounded) {
    TempFolder folder;
    // Two values far past the longest the import takes, from a few bytes of schema
    // (columns added after the rows, so that writing the fixture computes nothing).
    auto huge = folder / "huge.db";
    // Each column expands to 900,000,000 hex digits. Columns added this way are virtual: they are
    // not stored but computed whenever a row is read.
    makeDatabase(huge, "CREATE TABLE t(a); INSERT INTO t VALUES (1);"
                       "ALTER TABLE t ADD COLUMN b AS (hex(zeroblob(450000000)));"
                       "ALTER TABLE t ADD COLUMN c AS (hex(zeroblob(450000000)));");
    EXPECT_EQ(failureOf(huge), "Use a table with smaller values (up to 200 MB in a row).");

    // Every row computes a long text to count it: the read would run for minutes.
    auto slow = folder / "slow.db";
    // For id 1 this makes 8,000,002 zeros, then 16,000,004 letters, and keeps just the number
    // 16000004. No size limit on the result is reached, so the work itself has to be bounded.
    // Using id makes the value differ from row to row.
    makeDatabase(slow, numberedRows("t", 5000) +
                           "ALTER TABLE t ADD COLUMN n AS (length(replace(hex(zeroblob(4000000 + id)), '0', 'ab')));");
    // The table has only 5,000 rows, but the cost is spread over them, so the message speaks of
    // rows.
    EXPECT_EQ(failureOf(slow), "Use a smaller table (up to 100,000 rows).");
}

TEST(SqliteSource, OneCostlyComputedValueIsRefusedForItsSize) {
    // Each a single call that loops inside SQLite's built-in for seconds, where no progress
    // handler can stop it; the table has one row, so the message speaks of its values.
    TempFolder folder;
    // The joined value passes the limit through its parts: substr leaves 179,999,999 characters
    // and the second part adds 40,000,000, together 219,999,999. The last entry is a blob, which
    // is refused for its size although blobs read as empty cells.
    const std::string computed[] = {
        "printf('%.*c', 900000000, 'x')",
        "format('%900000000d', a)",
        "instr(hex(zeroblob(10000000)), hex(zeroblob(100000)) || '1')",
        "replace(hex(zeroblob(5000000)), hex(zeroblob(50000)) || '1', 'x')",
        "trim(hex(zeroblob(30000)), replace(hex(zeroblob(30000)), '0', 'a') || '0')",
        "hex(zeroblob(450000000))",
        "substr(hex(zeroblob(90000000)), 2, 2000000000) || hex(zeroblob(20000000))",
        "zeroblob(900000000)",
    };
    int n = 0;
    for (const std::string& value : computed) {
        const auto path = folder / ("value" + std::to_string(n++) + ".db");
        makeDatabase(path, "CREATE TABLE t(a); INSERT INTO t VALUES (1); ALTER TABLE t ADD COLUMN b AS (" + value + ");");
        const std::string message = failureOf(path);
        // rfind with position 0 can match only at the start, so these are prefix tests. They pick
        // out the searches, whose results are small and whose cost alone was the problem.
        if (value.rfind("instr", 0) == 0 || value.rfind("replace", 0) == 0 || value.rfind("trim", 0) == 0) {
            EXPECT_EQ(message, "") << value << ": linear now, and read";
        } else {
            EXPECT_EQ(message, "Use a table with smaller values (up to 200 MB in a row).") << value;
        }
    }

    // Over the byte cap in its one row, though no value is: about the values too; the same
    // bytes over many rows: about the rows.
    const auto wide = folder / "wide.db";
    // Three columns of 80,000,000 characters make 240,000,000 bytes in the single row.
    makeDatabase(wide, "CREATE TABLE t(a); INSERT INTO t VALUES (1); ALTER TABLE t ADD COLUMN b AS (hex(zeroblob(40000000)));"
                       "ALTER TABLE t ADD COLUMN c AS (hex(zeroblob(40000000))); ALTER TABLE t ADD COLUMN d AS (hex(zeroblob(40000000)));");
    EXPECT_EQ(failureOf(wide), "Use a table with smaller values (up to 200 MB in a row).");
    const auto tall = folder / "tall.db";
    // 120 rows of 2,000,000 characters give the same 240,000,000 bytes, now as a matter of rows.
    makeDatabase(tall, numberedRows("t", 120) + "ALTER TABLE t ADD COLUMN b AS (hex(zeroblob(1000000)));");
    EXPECT_EQ(failureOf(tall), "Use a smaller table (up to 100,000 rows).");
}

TEST(SqliteSource, ComputedColumnsThatUseTheBoundedFunctionsStillRead) {
    TempFolder folder;
    const auto path = folder / "computed.db";
    // For row 2, trim('row 2', 'r') gives 'ow 2', replace makes it 'ow_2', and instr finds 'w' at
    // 3, hence "ow_23". The added columns follow id, label and amount, at indices 3 and 4.
    makeDatabase(path, numberedRows("t", 3) +
                           "ALTER TABLE t ADD COLUMN code AS (printf('%05d-%s', id, upper(label)));"
                           "ALTER TABLE t ADD COLUMN fixed AS (replace(trim(label, 'r'), ' ', '_') || instr(label, 'w'));");
    const auto opened = Importer::read(path);
    ASSERT_TRUE(opened.data);
    EXPECT_EQ(opened.data->cell(1, 3), "00002-ROW 2");
    EXPECT_EQ(opened.data->cell(1, 4), "ow_23");
}

TEST(SqliteSource, ACancelFromAnotherThreadStopsAComputingRead) {
    TempFolder folder;
    auto path = folder / "slow.db";
    makeDatabase(path, numberedRows("t", 5000) +
                           "ALTER TABLE t ADD COLUMN n AS (length(replace(hex(zeroblob(4000000 + id)), '0', 'ab')));");
    auto token = std::make_shared<CancelToken>();
    CancelScope scope(token);
    // The cancel may arrive before the read starts or while it computes; both must end in
    // Cancelled. The lambda holds its own shared pointer to the token.
    std::thread canceller([token] { token->cancel(); });
    // Left alone, this table ends in the message about rows, so the type of the exception shows
    // that the cancel was what stopped it.
    EXPECT_THROW(Importer::read(path), Cancelled);
    // A std::thread that is still joinable when destroyed ends the program. EXPECT_THROW does not
    // return on failure, so the join is reached.
    canceller.join();
}

TEST(SqliteSource, StopsWhenCancelled) {
    TempFolder folder;
    auto path = folder / "t.db";
    makeDatabase(path, numberedRows("t", 10));
    auto token = std::make_shared<CancelToken>();
    CancelScope scope(token);
    // Cancelled before the read begins: even ten rows, which take no time, must not be returned.
    token->cancel();
    EXPECT_THROW(Importer::read(path), Cancelled);
}
