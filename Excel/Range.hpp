// Whole-range reading: the non-empty cells of a sheet are gathered (as runs of
// equal cells, so repeats cost nothing), the used range is checked against the
// limits, and then every cell of the range is handed over row by row.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Book.hpp"

namespace lorvane::excel {

class RangeCollector {
 public:
  explicit RangeCollector(const Limits& limits) : limits_(limits) {}

  // A block of `rows` x `columns` cells that all hold `text` (non-empty).
  // Gives limit as soon as the used range or the held text is too large.
  Status add(std::int64_t row, std::int64_t rows, std::int64_t column, std::int64_t columns, std::string_view text);

  // Reports the used range; done, or stopped when the sink asked to stop.
  Status emit(Sink& sink);

 private:
  struct Run {
    std::int64_t row, column;
    std::int32_t rows, columns;  // repeats are capped far below 2^31
    std::uint64_t offset;
    std::uint32_t length;
  };
  const Limits& limits_;
  std::vector<Run> runs_;
  std::string text_;
  std::int64_t top_ = INT64_MAX, bottom_ = -1, left_ = INT64_MAX, right_ = -1;
};

}  // namespace lorvane::excel
