#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Data/Grid.hpp"

namespace lorvane {

class Workers;

// Whether a cell contains a text, ignoring letter case; `folded` is that text lower-cased
// (foldForSearch).
bool containsFolded(std::string_view cell, std::string_view folded);
std::string foldForSearch(std::string_view query);

// The rows of the table, in table order, of which at least one cell contains `query` ignoring
// letter case; every row for an empty query. Spreads the rows over `workers` when given and
// stops with Cancelled when the running task is cancelled.
std::vector<std::uint32_t> findRecords(const Grid& grid, std::string_view query, Workers* workers = nullptr);

}  // namespace lorvane
