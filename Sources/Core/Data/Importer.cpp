#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "Data/Bookmark.hpp"
#include "Data/CsvBlocks.hpp"
#include "Base/Cancel.hpp"
#include "Data/ExcelBuffer.hpp"
#include "Base/Failure.hpp"
#include "Base/Files.hpp"
#include "Data/Importer.hpp"
#include "ReadBook.h"
#include "Data/Sqlite.hpp"
#include "Base/Unicode.hpp"

namespace lorvane::Importer {

namespace {

constexpr std::size_t fileLimit = 199'999'999;
constexpr std::size_t rowLimit = 100'000;

// Refuses what cannot be a source before a library opens it (a FIFO would block
// it); a missing or unreadable file gets the reader's own message.
void requireReadable(const std::filesystem::path& path, const char* message) {
    try {
        openRegularFile(path);
    } catch (const std::system_error&) {
        throw Failure(message);
    }
}

// ---- Workbooks

ExcelBuffer excel(const std::optional<std::string>& sheet, const std::filesystem::path& path) {
    const char* unreadable = "Cannot open workbook. Check format and encryption.";
    if (sheet && sheet->find('\0') != std::string::npos) throw Failure(unreadable);
    ExcelBuffer sink;
    std::int32_t code = read_book(path.c_str(), sheet ? sheet->c_str() : nullptr, &sink, lorvaneExcelCell);
    if (sink.error) std::rethrow_exception(sink.error);
    // A cancelled read stops the reader like a limit; it must end as a cancellation.
    checkCancel();
    if (code == READ_BOOK_DONE) return sink;
    if (code == READ_BOOK_UNREADABLE) throw Failure(unreadable);
    throw Failure("Worksheet exceeds the local import limit.");
}

Opened readWorkbook(const std::filesystem::path& path, const std::optional<std::string>& table) {
    requireReadable(path, "Cannot open workbook. Check format and encryption.");
    Opened opened;
    opened.tables = excel(std::nullopt, path).firstCells();
    std::string sheet;
    if (table) {
        sheet = *table;
    } else if (opened.tables.empty()) {
        throw Failure("The workbook is empty.");
    } else if (opened.tables.size() >= 2) {
        return opened;
    } else {
        sheet = opened.tables.front();
    }
    opened.data = Grid::make(excel(sheet, path).take());
    return opened;
}

// ---- SQLite

using sqlite::Database;

// A file name as an SQLite URI path, every byte outside the unreserved set escaped.
std::string uriPath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file:";
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// True when the database is in WAL mode and has no log beside it. Opening such a
// file even read-only creates -wal and -shm files next to it; opened immutable it
// is read as it stands.
bool walWithoutLog(const std::string& path) {
    FileHandle file;
    try {
        file = openRegularFile(path);
    } catch (const std::system_error&) {
        throw Failure("Unable to read database.");
    }
    std::array<unsigned char, 20> header{};
    ssize_t got;
    do got = ::pread(file.get(), header.data(), header.size(), 0);
    while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(header.size())) return false;
    if (std::memcmp(header.data(), "SQLite format 3", 16) != 0) return false;
    if (header[18] != 2 && header[19] != 2) return false;
    struct stat info {};
    return ::lstat((path + "-wal").c_str(), &info) != 0 && errno == ENOENT;
}

Database openDatabase(const std::filesystem::path& path) {
    // An absolute path never reads as a URI, whatever the library's URI setting.
    const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    const bool immutable = walWithoutLog(absolute);
    const std::string name = immutable ? uriPath(absolute) + "?mode=ro&immutable=1" : absolute;
    // One thread uses the connection, so it needs no locking of its own.
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | (immutable ? SQLITE_OPEN_URI : 0);
    int status = SQLITE_OK;
    Database db = sqlite::open(name.c_str(), flags, status);
    if (status != SQLITE_OK) throw Failure("Unable to read database.");
    return db;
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
void query(sqlite3* db, const std::string& sql, Sink& sink) {
    sqlite::Statement statement = sqlite::prepare(db, sql);
    if (!statement) throw Failure("Unreadable SQLite table.");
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
    std::size_t rows = 1, bytes = 0;
    while (true) {
        int status = sqlite3_step(raw);
        if (status == SQLITE_DONE) break;
        if (status != SQLITE_ROW) throw Failure("SQLite could not finish reading.");
        if (rows > rowLimit) throw Failure("Use a smaller table (up to 100,000 rows).");
        for (int c = 0; c < width; ++c) {
            int type = sqlite3_column_type(raw, c);
            const char* text = nullptr;
            if (type != SQLITE_BLOB && type != SQLITE_NULL) text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
            std::string_view cell = text ? std::string_view(text, std::strlen(text)) : std::string_view();
            bytes += cell.size();
            sink.add(cell);
        }
        if (bytes > fileLimit) throw Failure("Use a smaller table (up to 100,000 rows).");
        sink.endRecord();
        ++rows;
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

Opened readDatabase(const std::filesystem::path& path, const std::optional<std::string>& table) {
    Database db = openDatabase(path);
    sqlite3_exec(db.get(), "PRAGMA trusted_schema=OFF; PRAGMA query_only=ON", nullptr, nullptr, nullptr);

    // Only names that SQLite itself reserves are hidden: "_" is a wildcard for LIKE
    // and LIKE ignores case, so the pattern escapes it.
    NameSink listing;
    query(db.get(),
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
    query(db.get(), "SELECT * FROM " + quotedIdentifier(listing.names[chosen].second) + " LIMIT 100001", rows);
    db.reset();
    opened.data = Grid::make(std::move(rows.table));
    return opened;
}

std::string lowerExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

}  // namespace

Opened read(const std::filesystem::path& path, const std::optional<std::string>& table) {
    SourceAccess access(path);
    const std::string extension = lowerExtension(path);
    if (extension == "xlsx" || extension == "xls") return readWorkbook(path, table);
    if (extension == "sqlite" || extension == "sqlite3" || extension == "db" || extension == "db3")
        return readDatabase(path, table);
    return Opened{{}, csv::readFile(path, fileLimit, "Select a CSV under 200 MB.")};
}

}  // namespace lorvane::Importer
