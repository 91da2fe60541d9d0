// The table the setup panel's tests decide on.
#pragma once
#include "Data/Grid.hpp"

namespace lorvane::test {

// 0 ID, 1 Price (number), 2 Churn (No, Yes, yes), 3 Flag (0/1), 4 Bought (date), 5 Sold (date),
// 6 Region (one value), 7 Cost (number), 8 R&D (category).
inline Grid deals() {
    return Grid::make({
        {"ID", "Price", "Churn", "Flag", "Bought", "Sold", "Region", "Cost", "R&D"},
        {"A-1", "120", "No", "0", "2024-01-02", "2024-01-20", "North", "80", "small"},
        {"A-2", "95", "Yes", "1", "2024-01-05", "", "North", "70", "large"},
        {"A-3", "150", "No", "1", "2024-01-09", "2024-02-01", "North", "90", "small"},
        {"A-4", "80", "yes", "0", "2024-01-12", "2024-01-30", "North", "60", "large"},
    });
}

}  // namespace lorvane::test
