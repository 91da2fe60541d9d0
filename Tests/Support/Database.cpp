/*
 * Opens a SQLite file for reading and writing, creating it if absent, and runs SQL text on it,
 * throwing std::runtime_error when either step fails.
 */
#include "Database.hpp"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace lorvane::test {

TestDatabase::TestDatabase(const std::filesystem::path& path) {
    int status = SQLITE_OK;
    db_ = sqlite::open(path.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, status);
    if (status != SQLITE_OK) throw std::runtime_error("cannot open " + path.string());
}

void TestDatabase::exec(std::string_view sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_.get(), std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string text = error ? error : "unknown error";
        // SQLite allocates the message, so it is copied first and then freed before the throw.
        sqlite3_free(error);
        throw std::runtime_error("SQL failed: " + text);
    }
}

void makeDatabase(const std::filesystem::path& path, std::string_view sql) {
    TestDatabase db(path);
    db.exec(sql);
}

}  // namespace lorvane::test
