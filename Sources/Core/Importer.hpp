#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "Grid.hpp"

namespace lorvane::Importer {

// Delimited text (a file's bytes or pasted text) into a typed table.
// Throws Failure with the reader's message, or Cancelled.
Grid csv(std::string_view bytes);

// Rows (header first) as the CSV text of a ranking export: every cell quoted,
// formula-looking cells guarded with an apostrophe, CR LF between rows.
std::string exportText(const std::vector<std::vector<std::string>>& rows);

}  // namespace lorvane::Importer
