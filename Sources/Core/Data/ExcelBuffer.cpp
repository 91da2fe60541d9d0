/*
 * Collects the cells that a C workbook reader pushes through a callback into a TableBuilder, row
 * by row. lorvaneExcelCell passes each cell to receive, which closes the previous row when the
 * next one begins; take closes the last row, so it must come after the reading.
 */
#include "Data/ExcelBuffer.hpp"

#include <cstring>

#include "Base/Cancel.hpp"
#include "Base/Unicode.hpp"

namespace lorvane {

namespace {
constexpr std::size_t byteCap = 200'000'000;
}

int ExcelBuffer::receive(std::int32_t row, std::int32_t column, std::string_view text) {
    if (isCancelled() || bytes_ > byteCap) return 0;
    if (row < 0 || column < 0) return 0;
    const auto r = static_cast<std::size_t>(row);
    const auto c = static_cast<std::size_t>(column);
    if (r == rows_) {
        if (rows_ > 0) table_.endRecord();
        ++rows_;
    }
    // A skipped row or a column already filled stops the reading. A gap is padded: column 3 after
    // one cell first gets two empty cells.
    if (r + 1 != rows_ || c < table_.cellsInRecord()) return 0;
    if (table_.cellsInRecord() == 0) firstCells_.emplace_back(c == 0 ? std::string(text) : std::string());
    while (table_.cellsInRecord() < c) table_.add({});
    // The reader hands over valid UTF-8; cells are kept in canonical composition.
    if (isAscii(text)) table_.add(text);
    else table_.add(nfc(text));
    bytes_ += text.size();
    return 1;
}

TableBuilder ExcelBuffer::take() {
    if (rows_ > 0) table_.endRecord();
    rows_ = 0;
    return std::move(table_);
}

extern "C" std::int32_t lorvaneExcelCell(void* context, std::int32_t row, std::int32_t column, const char* text) {
    auto* sink = static_cast<ExcelBuffer*>(context);
    try {
        return sink->receive(row, column, std::string_view(text, std::strlen(text)));
    } catch (...) {
        sink->error = std::current_exception();
        return 0;
    }
}

extern "C" std::int32_t lorvaneExcelGoing(void*) { return isCancelled() ? 0 : 1; }

}  // namespace lorvane
