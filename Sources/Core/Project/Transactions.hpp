#pragma once
#include <string>

#include "Project/Decision.hpp"
#include "Data/Grid.hpp"

namespace lorvane {

// The settings of a transaction summary: one row per entity and period.
// The defaults are those of a new recipe in the summary panel.
struct Recipe {
    int entity = -1;
    int amount = -1;
    int date = -1;
    int orderField = -1;
    IntervalUnit unit = IntervalUnit::week;
    int lookback = 4;                 // 1 ... 52
    std::string measure = "Count";    // "Count", "Distinct orders", "Total", "Average", "Returned"
    std::string through;              // "YYYY-MM-DD"; today when the recipe is made

    Recipe();
    bool operator==(const Recipe&) const = default;

    // The summary table of a transaction table. Throws Failure or Cancelled; a
    // required column outside the table fails like an unset one, an optional one
    // (amount, order) outside it reads as empty cells.
    Grid make(const Grid& transactions) const;
};

// The whole-list summary: one row per identifier ("ID", "Transactions", "Total",
// "Average", and "Days since last" when a date column is given). `day` is -1
// for none, and so is a day column outside the table. Throws Failure.
Grid aggregate(const Grid& transactions, int key, int amount, int day);

}  // namespace lorvane
