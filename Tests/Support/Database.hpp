#pragma once
#include <filesystem>
#include <string_view>

#include "Data/Sqlite.hpp"

namespace lorvane::test {

// A read-write SQLite connection for building test databases; failures throw.
class TestDatabase {
public:
    explicit TestDatabase(const std::filesystem::path& path);
    void exec(std::string_view sql);

private:
    sqlite::Database db_;
};

// Creates (or extends) a database file by running the statements, then closes it.
void makeDatabase(const std::filesystem::path& path, std::string_view sql);

}  // namespace lorvane::test
