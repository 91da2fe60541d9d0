#include "Data/SqliteSource.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "Base/Cancel.hpp"
#include "Base/Failure.hpp"
#include "Base/Files.hpp"
#include "Base/Unicode.hpp"
#include "Data/Sqlite.hpp"
#include "Data/SqliteFunctions.hpp"

namespace lorvane::Importer {

namespace {

using sqlite::Database;
using Clock = std::chrono::steady_clock;

constexpr std::size_t byteLimit = 199'999'999;
constexpr std::size_t rowLimit = 100'000;
const char* const tooLarge = "Use a smaller table (up to 100,000 rows).";
// When a single row is too much (one huge or costly value), fewer rows would not help.
const char* const valueTooLarge = "Use a table with smaller values (up to 200 MB in a row).";
const char* const unopenable = "Unable to read database.";

// What one read may cost. A table's definition (generated columns) can make any
// value slow or huge, so besides the table's own limits: the longest string or
// blob SQLite may make (the import's byte cap), the memory SQLite may take
// beyond its use at the start, and for the rows of each statement time in
// proportion to what they delivered: a short grace, then an allowance per row
// and per byte read, far above what reading stored values costs even from a
// slow disk. (Preparing, which reads the schema, costs in proportion to the
// file and is only cancellable.)
constexpr int valueLimit = 200'000'000;
constexpr std::int64_t memoryBudget = std::int64_t{512} << 20;
constexpr std::chrono::milliseconds grace{500};
constexpr std::chrono::milliseconds perRow{5};
constexpr std::chrono::nanoseconds perByte{100};  // 10 MB a second
constexpr int checkEvery = 10;  // virtual machine instructions between two checks

// Stops the connection's statements, from SQLite's progress handler, once the
// task is cancelled or a budget is spent; rethrow() then tells which.
class Guard {
public:
    explicit Guard(sqlite3* db) : db_(db), memory_(sqlite3_memory_used()) {
        sqlite3_progress_handler(db_, checkEvery, &Guard::check, this);
    }
    ~Guard() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    // A statement starts to deliver rows: its time runs from here.
    void startRows() {
        started_ = Clock::now();
        allowance_ = grace;
        timed_ = true;
    }

    // A row of `bytes` bytes of text was read, the first when `first`. Checked here
    // too, as a narrow row runs few instructions.
    void delivered(std::size_t bytes, bool first) {
        allowance_ += perRow + perByte * static_cast<std::int64_t>(bytes);
        if (Clock::now() - started_ > allowance_) throw Failure(first ? valueTooLarge : tooLarge);
    }

    // After a statement failed, on its first row when `first`: throws Cancelled or the
    // limit when the guard stopped it.
    void rethrow(bool first = false) const {
        if (reason_ == Reason::cancelled) throw Cancelled();
        if (reason_ == Reason::budget) throw Failure(first ? valueTooLarge : tooLarge);
    }

private:
    enum class Reason { none, cancelled, budget };

    static int check(void* context) {
        auto* self = static_cast<Guard*>(context);
        if (isCancelled()) {
            self->reason_ = Reason::cancelled;
            return 1;
        }
        if ((self->timed_ && Clock::now() - self->started_ > self->allowance_) ||
            sqlite3_memory_used() - self->memory_ > memoryBudget) {
            self->reason_ = Reason::budget;
            return 1;
        }
        return 0;
    }

    sqlite3* db_;
    Clock::time_point started_;
    Clock::duration allowance_ = grace;
    bool timed_ = false;
    std::int64_t memory_;
    Reason reason_ = Reason::none;
};

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// How a database must be opened so that nothing appears beside it. SQLite opens
// a WAL database, even read-only, with its log and the log's shared-memory
// index beside it, and creates whichever is missing.
enum class Journal {
    plain,          // a rollback journal, or a WAL database with both files present
    withoutLog,     // WAL without a log: opened immutable, read as it stands
    withoutIndex,   // WAL with a log but no index: read from a private copy, log included
};

Journal journalOf(const std::string& path) {
    FileHandle file;
    try {
        file = openRegularFile(path);
    } catch (const std::system_error&) {
        throw Failure(unopenable);
    }
    std::array<unsigned char, 20> header{};
    ssize_t got;
    do got = ::pread(file.get(), header.data(), header.size(), 0);
    while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(header.size())) return Journal::plain;
    if (std::memcmp(header.data(), "SQLite format 3", 16) != 0) return Journal::plain;
    if (header[18] != 2 && header[19] != 2) return Journal::plain;
    if (!exists(path + "-wal")) return Journal::withoutLog;
    if (!exists(path + "-shm")) return Journal::withoutIndex;
    return Journal::plain;
}

// A private folder (0700) in the temporary folder, removed with what it holds.
class PrivateFolder {
public:
    PrivateFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lorvane-db-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw Failure(unopenable);
        path_ = pattern;
    }
    ~PrivateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

void copyFile(const std::string& from, const std::filesystem::path& to) {
    FileHandle in;
    try {
        in = openRegularFile(from);
    } catch (const std::system_error&) {
        throw Failure(unopenable);
    }
    FileHandle out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out) throw Failure(unopenable);
    std::vector<char> buffer(1 << 20);
    while (true) {
        checkCancel();
        ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Failure(unopenable);
        if (got == 0) return;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) throw Failure(unopenable);
            done += put;
        }
    }
}

// An open connection, with the private copy it may read from (closed first).
struct Connection {
    explicit Connection(const std::filesystem::path& path);
    std::optional<PrivateFolder> copy;
    Database db;
};

Connection::Connection(const std::filesystem::path& path) {
    // An absolute path never reads as a URI, whatever the library's URI setting.
    const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    std::string name = absolute;
    int flags = SQLITE_OPEN_READONLY;
    switch (journalOf(absolute)) {
        case Journal::plain: break;
        case Journal::withoutLog:
            name = sqlite::uriPath(absolute) + "?mode=ro&immutable=1";
            flags |= SQLITE_OPEN_URI;
            break;
        case Journal::withoutIndex: {
            // SQLite builds the index from the log, in the private folder.
            copy.emplace();
            const auto copied = copy->path() / "database";
            copyFile(absolute, copied);
            copyFile(absolute + "-wal", copied.string() + "-wal");
            name = copied.string();
            break;
        }
    }
    // One thread uses the connection, so it needs no locking of its own.
    int status = SQLITE_OK;
    db = sqlite::open(name.c_str(), flags | SQLITE_OPEN_NOMUTEX, status);
    if (status != SQLITE_OK) throw Failure(unopenable);
}

// The library's own defences for an untrusted database: nothing in its schema
// runs with more trust than plain SQL, no writes, checked cells, no mapping, no
// string or blob past the import's byte cap, and no function call in a computed
// column that loops on past it.
void defend(sqlite3* db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, valueLimit);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 50);
    if (sqlite::registerBoundedFunctions(db) != SQLITE_OK) throw Failure(unopenable);
    sqlite3_exec(db, "PRAGMA trusted_schema=OFF; PRAGMA query_only=ON; PRAGMA cell_size_check=ON; PRAGMA mmap_size=0",
                 nullptr, nullptr, nullptr);
}

// Cell text as it enters a table: repaired when it is not UTF-8, in canonical composition.
std::string cleanText(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    return isValidUtf8(text) ? nfc(text) : nfc(repairUtf8(text));
}

void addText(TableBuilder& table, std::string_view text) {
    if (isAscii(text)) table.add(text);
    else table.add(cleanText(text));
}

// Runs one statement. The sink receives the column names as the first record,
// then one record per result row, each cell as SQLite's text of it (BLOB and
// NULL as empty text).
template <class Sink>
void query(sqlite3* db, Guard& guard, const std::string& sql, Sink& sink) {
    sqlite::Statement statement = sqlite::prepare(db, sql);
    if (!statement) {
        guard.rethrow();
        throw Failure("Unreadable SQLite table.");
    }
    sqlite3_stmt* raw = statement.get();
    const int width = sqlite3_column_count(raw);
    // Refused before any row is read, not after collecting a whole table.
    if (width > 512) throw Failure(tableLimitMessage);
    for (int c = 0; c < width; ++c) {
        const char* name = sqlite3_column_name(raw, c);
        if (!name) throw std::bad_alloc();
        sink.add(std::string_view(name));
    }
    sink.endRecord();
    checkCancel();
    guard.startRows();
    std::size_t rows = 1, bytes = 0;
    while (true) {
        const std::size_t before = bytes;
        int status = sqlite3_step(raw);
        if (status == SQLITE_DONE) break;
        const bool first = rows == 1;
        if (status != SQLITE_ROW) {
            guard.rethrow(first);
            if (status == SQLITE_TOOBIG) throw Failure(valueTooLarge);
            throw Failure("SQLite could not finish reading.");
        }
        if (rows > rowLimit) throw Failure(tooLarge);
        for (int c = 0; c < width; ++c) {
            int type = sqlite3_column_type(raw, c);
            const char* text = nullptr;
            if (type != SQLITE_BLOB && type != SQLITE_NULL) text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
            std::string_view cell = text ? std::string_view(text, std::strlen(text)) : std::string_view();
            // Counted before it is copied: a huge value fails without a second copy.
            bytes += cell.size();
            if (bytes > byteLimit) throw Failure(first ? valueTooLarge : tooLarge);
            sink.add(cell);
        }
        sink.endRecord();
        ++rows;
        guard.delivered(bytes - before, first);
        checkCancel();
    }
}

struct TableSink {
    TableBuilder table;
    void add(std::string_view text) { addText(table, text); }
    void endRecord() { table.endRecord(); }
};

// The listed tables: the name shown (clean text) and the name as stored, which
// the query needs even when it is not clean.
struct NameSink {
    std::vector<std::pair<std::string, std::string>> names;
    bool header = true;
    bool first = true;
    void add(std::string_view text) {
        if (!header && first) names.emplace_back(cleanText(text), std::string(text));
        first = false;
    }
    void endRecord() { header = false; first = true; }
};

std::string quotedIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

Opened readDatabase(const std::filesystem::path& path, const std::optional<std::string>& table) {
    Connection connection(path);
    sqlite3* db = connection.db.get();
    Guard guard(db);
    defend(db);

    // Only names that SQLite itself reserves are hidden: "_" is a wildcard for LIKE
    // and LIKE ignores case, so the pattern escapes it.
    NameSink listing;
    query(db, guard,
          "SELECT name FROM pragma_table_list WHERE schema='main' AND type='table' "
          "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
          listing);
    Opened opened;
    for (const auto& name : listing.names) opened.tables.push_back(name.first);

    std::size_t chosen = 0;
    if (table) {
        auto found = std::find(opened.tables.begin(), opened.tables.end(), *table);
        if (found == opened.tables.end()) throw Failure("No readable tables.");
        chosen = static_cast<std::size_t>(found - opened.tables.begin());
    } else if (opened.tables.empty()) {
        throw Failure("No readable tables.");
    } else if (opened.tables.size() >= 2) {
        return opened;
    }

    TableSink rows;
    query(db, guard, "SELECT * FROM " + quotedIdentifier(listing.names[chosen].second) + " LIMIT 100001", rows);
    opened.data = Grid::make(std::move(rows.table));
    return opened;
}

}  // namespace lorvane::Importer
