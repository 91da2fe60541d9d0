/*
 * Feeds cells one at a time, as zero-based row, column and text, to a sink whose rows then go to
 * Grid::make. A return of 1 asks for the next cell and 0 stops the reading, whether the cause is
 * order, size or a cancelled task. Cells must come row by row and left to right, and columns
 * passed over turn into empty text.
 */
#include <gtest/gtest.h>

#include "Base/Cancel.hpp"
#include "Data/ExcelBuffer.hpp"
#include "Data/Grid.hpp"

using namespace lorvane;

namespace {

std::vector<std::vector<std::string>> collected(ExcelBuffer& sink) {
    return Grid::make(sink.take()).rows();
}

}  // namespace

TEST(ExcelBuffer, CollectsRowsAndFillsSkippedColumns) {
    ExcelBuffer sink;
    EXPECT_EQ(sink.receive(0, 0, "name"), 1);
    EXPECT_EQ(sink.receive(0, 2, "score"), 1);
    EXPECT_EQ(sink.receive(1, 1, "Cafe\xCC\x81"), 1);
    EXPECT_EQ(sink.receive(1, 2, "7"), 1);
    EXPECT_EQ(sink.receive(2, 0, "Bo"), 1);
    EXPECT_EQ(sink.rows(), 3u);
    // Bytes count as received: the decomposed accent makes the third cell 6 bytes, and the filled
    // gaps add nothing.
    EXPECT_EQ(sink.bytes(), 4u + 5 + 6 + 1 + 2);
    // Row 1 began at column 1, so its first cell is the empty filler.
    EXPECT_EQ(sink.firstCells(), (std::vector<std::string>{"name", "", "Bo"}));
    auto grid = Grid::make(sink.take());
    EXPECT_EQ(grid.names(), (std::vector<std::string>{"name", "Column 2", "score"}));
    EXPECT_EQ(grid.rows(), (std::vector<std::vector<std::string>>{{"", "Caf\xC3\xA9", "7"}, {"Bo", "", ""}}));
}

TEST(ExcelBuffer, StopsOnCellsOutOfOrder) {
    struct Cell {
        int row, column;
    };
    const std::vector<std::vector<Cell>> refused = {
        {{1, 0}},                  // a row before row 0
        {{0, 0}, {2, 0}},          // skipping a row
        {{0, 3}, {0, 2}},          // a column going back
        {{0, 1}, {0, 1}},          // the same cell twice
        {{0, 0}, {1, 0}, {0, 1}},  // back to an earlier row
        {{-1, 0}},
        {{0, -1}},
    };
    for (const auto& cells : refused) {
        ExcelBuffer sink;
        for (std::size_t i = 0; i + 1 < cells.size(); ++i) ASSERT_EQ(sink.receive(cells[i].row, cells[i].column, "v"), 1);
        EXPECT_EQ(sink.receive(cells.back().row, cells.back().column, "v"), 0) << cells.back().row << "," << cells.back().column;
    }
}

TEST(ExcelBuffer, StopsAfterTheByteCapAndWhenCancelled) {
    ExcelBuffer sink;
    const std::string half(100'000'000, 'x');
    EXPECT_EQ(sink.receive(0, 0, half), 1);
    EXPECT_EQ(sink.receive(0, 1, half), 1);  // exactly 200,000,000 bytes are still fine
    // The cell that crosses the cap still gets 1; the refusal comes with the next one.
    EXPECT_EQ(sink.receive(0, 2, "y"), 1);
    EXPECT_EQ(sink.receive(0, 3, "z"), 0);

    ExcelBuffer cancelled;
    auto token = std::make_shared<CancelToken>();
    CancelScope scope(token);
    EXPECT_EQ(cancelled.receive(0, 0, "a"), 1);
    token->cancel();
    EXPECT_EQ(cancelled.receive(0, 1, "b"), 0);
}

TEST(ExcelBuffer, CallbackForwardsToTheSink) {
    ExcelBuffer sink;
    EXPECT_EQ(lorvaneExcelCell(&sink, 0, 0, "h"), 1);
    EXPECT_EQ(lorvaneExcelCell(&sink, 1, 0, "r\xC3\xA9"), 1);
    // Besides returning 0, a refused cell must leave the rows already collected unchanged.
    EXPECT_EQ(lorvaneExcelCell(&sink, 0, 0, "late"), 0);
    EXPECT_EQ(collected(sink), (std::vector<std::vector<std::string>>{{"r\xC3\xA9"}}));
}
