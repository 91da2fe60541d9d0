#pragma once
#include <filesystem>
#include <memory>
#include <string_view>

struct sqlite3;

namespace lorvane::test {

// A read-write SQLite connection for building test databases; failures throw.
class TestDatabase {
public:
    explicit TestDatabase(const std::filesystem::path& path);
    void exec(std::string_view sql);

private:
    struct Close {
        void operator()(sqlite3* db) const noexcept;
    };
    std::unique_ptr<sqlite3, Close> db_;
};

// Creates (or extends) a database file by running the statements, then closes it.
void makeDatabase(const std::filesystem::path& path, std::string_view sql);

}  // namespace lorvane::test
