/*
 * Gathers runs of equal cells and replays them as a full rectangle. add() widens the used range
 * and stores the text in one shared block, and emit() sorts the runs and fills each gap with empty
 * cells. Positions reach the sink relative to the top left corner of the used range, so all add()
 * calls must come before emit().
 */
#include "Range.hpp"

#include <algorithm>

namespace lorvane::excel {

Status RangeCollector::add(std::int64_t row, std::int64_t rows, std::int64_t column, std::int64_t columns,
                           std::string_view text) {
  if (text.empty() || rows <= 0 || columns <= 0) return Status::done;
  // Checked before the counts and the length are narrowed to 32 bits below.
  if (rows > maxRows || columns > maxColumns || text.size() > maxCellBytes) return Status::limit;
  top_ = std::min(top_, row);
  bottom_ = std::max(bottom_, row + rows - 1);
  left_ = std::min(left_, column);
  right_ = std::max(right_, column + columns - 1);
  // The span counts, not the position: text in rows 0 and 100001 makes 102 more than 99,900 rows,
  // that is 100,002, and is refused.
  if (bottom_ - top_ + 1 > maxRows || right_ - left_ + 1 > maxColumns) return Status::limit;
  // Holds an offset rather than a view, because text_ may move as it grows.
  runs_.push_back({row, column, static_cast<std::int32_t>(rows), static_cast<std::int32_t>(columns), text_.size(),
                   static_cast<std::uint32_t>(text.size())});
  text_.append(text);
  if (text_.size() + runs_.size() * sizeof(Run) > limits_.heldBytes) return Status::limit;
  return Status::done;
}

Status RangeCollector::emit(Sink& sink) {
  // The sort must be stable: runs at the same place keep the order in which they were added.
  if (runs_.empty()) return Status::done;
  // Row blocks in order, cells left to right; of two values for one cell the later wins.
  std::stable_sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  const std::int64_t width = right_ - left_ + 1;
  auto emptyRow = [&](std::int64_t r) {
    for (std::int64_t c = 0; c < width; ++c)
      if (!sink.cell(r - top_, c, {})) return false;
    return true;
  };
  std::int64_t next = top_;  // first sheet row not yet reported
  std::size_t i = 0;
  while (i < runs_.size()) {
    const std::int64_t row = runs_[i].row;
    std::size_t j = i;
    // The block is as tall as its tallest run; shorter runs leave empty cells in its lower rows.
    std::int64_t rows = 1;
    while (j < runs_.size() && runs_[j].row == row) rows = std::max<std::int64_t>(rows, runs_[j++].rows);
    if (row < next) {  // overlaps rows already reported (only from broken files): drop
      i = j;
      continue;
    }
    for (; next < row; ++next)
      if (!emptyRow(next)) return Status::stopped;
    for (std::int64_t r = row; r < row + rows; ++r) {
      std::int64_t column = left_;
      for (std::size_t k = i; k < j; ++k) {
        const Run& run = runs_[k];
        if (r >= run.row + run.rows) continue;
        // The next run starts in the same column, was sorted behind this one and covers this row
        // as well, so this one gives way.
        if (k + 1 < j && runs_[k + 1].column == run.column && r < runs_[k + 1].row + runs_[k + 1].rows) continue;
        if (run.column < column) continue;  // overlapping run
        for (; column < run.column; ++column)
          if (!sink.cell(r - top_, column - left_, {})) return Status::stopped;
        const std::string_view text = std::string_view(text_).substr(run.offset, run.length);
        for (; column < run.column + run.columns; ++column)
          if (!sink.cell(r - top_, column - left_, text)) return Status::stopped;
      }
      for (; column <= right_; ++column)
        if (!sink.cell(r - top_, column - left_, {})) return Status::stopped;
    }
    next = row + rows;
    i = j;
  }
  return Status::done;
}

}  // namespace lorvane::excel
