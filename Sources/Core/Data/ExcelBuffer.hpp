#pragma once
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "Data/Grid.hpp"

namespace lorvane {

// The sink of one workbook read: collects cells row by row as the reader hands
// them over, stored compactly for Grid::make.
class ExcelBuffer {
public:
    // 1 asks for more cells, 0 asks the reader to stop: when the task was
    // cancelled, after the byte cap, or for a cell out of row/column order.
    int receive(std::int32_t row, std::int32_t column, std::string_view text);

    std::size_t rows() const noexcept { return rows_; }
    std::size_t bytes() const noexcept { return bytes_; }
    // The first cell of every row that has one (sheet names when listing).
    const std::vector<std::string>& firstCells() const noexcept { return firstCells_; }
    // The collected rows, for Grid::make; the buffer is spent afterwards.
    TableBuilder take();

    // An error met inside the callback, kept to be thrown once the reader returned
    // (exceptions must not cross the C reader).
    std::exception_ptr error;

private:
    TableBuilder table_;
    std::vector<std::string> firstCells_;
    std::size_t rows_ = 0;
    std::size_t bytes_ = 0;
};

// The C-callable cell callback handed to read_book with an ExcelBuffer as context.
extern "C" std::int32_t lorvaneExcelCell(void* context, std::int32_t row, std::int32_t column, const char* text);

// The reader's question whether to go on between cells: no once the task is cancelled.
extern "C" std::int32_t lorvaneExcelGoing(void* context);

}  // namespace lorvane
