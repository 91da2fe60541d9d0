#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "Data/Grid.hpp"

namespace lorvane {

// One usable past row: its cells, its observed outcome and its start day.
// `row` views the cells of the grid it came from; the Split that made the sample
// keeps that grid's storage alive, so keep the Split (or the Grid) while using it.
struct Sample {
    std::size_t index = 0;  // the data row in the grid
    RowView row;            // one cell per column
    std::string label;      // the outcome text exactly as the setup reads it
    std::int64_t day = 0;   // start date in days since 1970-01-01; 0 without a start column
};

}  // namespace lorvane
