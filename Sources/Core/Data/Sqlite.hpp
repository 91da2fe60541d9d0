#pragma once
#include <memory>
#include <string>
#include <string_view>

#include <sqlite3.h>

namespace lorvane::sqlite {

// Owning handles: a connection is closed and a statement finalized on every path.
struct CloseDatabase {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Opens a connection; the handle is owned even when opening fails (check the result code).
inline Database open(const char* path, int flags, int& status) {
    sqlite3* raw = nullptr;
    status = sqlite3_open_v2(path, &raw, flags, nullptr);
    return Database(raw);
}

// The prepared statement, or null when it cannot be prepared.
inline Statement prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return nullptr;
    }
    return Statement(raw);
}

// A file name as an SQLite URI path, every byte outside the unreserved set escaped.
inline std::string uriPath(const std::string& path) {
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

}  // namespace lorvane::sqlite
