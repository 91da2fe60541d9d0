#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Data/Grid.hpp"

namespace lorvane::Importer {

// Delimited text (a file's bytes or pasted text) into a typed table.
// Throws Failure with the reader's message, or Cancelled.
Grid csv(std::string_view bytes);

// What opening a source gives: the sheet or table names found (always none for
// CSV) and the table, absent while the user still has to choose among the names.
struct Opened {
    std::vector<std::string> tables;
    std::optional<Grid> data;
};

// Opens a source file read-only, choosing the reader by the extension (compared
// in lower case): "xlsx" and "xls" as workbooks, "sqlite", "sqlite3", "db" and
// "db3" as SQLite databases, everything else as CSV. `table` names the sheet or
// database table to read. Throws Failure, std::system_error for platform file
// errors on the CSV path, or Cancelled. Nothing is ever written beside the file.
Opened read(const std::filesystem::path& path, const std::optional<std::string>& table = std::nullopt);

// Rows (header first) as the CSV text of a ranking export: every cell quoted,
// formula-looking cells guarded with an apostrophe, CR LF between rows.
std::string exportText(const std::vector<std::vector<std::string>>& rows);

}  // namespace lorvane::Importer
