// Calls read_book and keeps what the callback received.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "ReadBook.h"

namespace lorvane::testing {

struct BookCell {
  std::int32_t row;
  std::int32_t column;
  std::string text;
  bool operator==(const BookCell&) const = default;
};

struct BookRead {
  std::int32_t code = 0;
  std::vector<BookCell> cells;
  std::size_t calls = 0;
  long stopAfter = -1;  // answer 0 on this call (1 = the first)
};

inline std::int32_t keepCell(void* context, std::int32_t row, std::int32_t column, const char* text) {
  auto* read = static_cast<BookRead*>(context);
  read->cells.push_back({row, column, text});
  ++read->calls;
  return read->stopAfter > 0 && static_cast<long>(read->calls) >= read->stopAfter ? 0 : 1;
}

// Counts into a long; for sheets too large to keep.
inline std::int32_t countCells(void* context, std::int32_t, std::int32_t, const char*) {
  ++*static_cast<long*>(context);
  return 1;
}

// One sheet's cells (sheet null: the listing as (position, 0, name) cells).
inline BookRead readBook(const std::string& path, const char* sheet, long stopAfter = -1) {
  BookRead read;
  read.stopAfter = stopAfter;
  read.code = read_book(path.c_str(), sheet, &read, keepCell);
  return read;
}

inline std::vector<std::string> sheetNames(const std::string& path, std::int32_t* code = nullptr) {
  const BookRead read = readBook(path, nullptr);
  if (code) *code = read.code;
  std::vector<std::string> names;
  for (const auto& cell : read.cells) names.push_back(cell.text);
  return names;
}

// The cells as a dense table of rows (missing cells empty), for comparisons.
inline std::vector<std::vector<std::string>> table(const std::vector<BookCell>& cells) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& cell : cells) {
    if (cell.row < 0 || cell.column < 0) continue;
    if (rows.size() <= static_cast<std::size_t>(cell.row)) rows.resize(static_cast<std::size_t>(cell.row) + 1);
    auto& row = rows[static_cast<std::size_t>(cell.row)];
    if (row.size() <= static_cast<std::size_t>(cell.column)) row.resize(static_cast<std::size_t>(cell.column) + 1);
    row[static_cast<std::size_t>(cell.column)] = cell.text;
  }
  return rows;
}

inline std::ostream& operator<<(std::ostream& out, const BookCell& cell) {
  return out << "(" << cell.row << "," << cell.column << ",\"" << cell.text << "\")";
}

}  // namespace lorvane::testing
