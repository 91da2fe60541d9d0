#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "Data/Importer.hpp"

namespace lorvane::Importer {

// The SQLite path of read(): the user tables of a database, sorted by name, and
// the chosen one (or the only one) as a table. The file is untrusted: it is read
// with SQLite's defences for hostile databases, under budgets of time and
// memory, and nothing is ever written beside it. Throws Failure or Cancelled.
Opened readDatabase(const std::filesystem::path& path, const std::optional<std::string>& table);

}  // namespace lorvane::Importer
