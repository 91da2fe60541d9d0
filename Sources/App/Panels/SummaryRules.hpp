#pragma once
#include <string_view>

#include "Data/Grid.hpp"
#include "Project/Project.hpp"
#include "Project/Transactions.hpp"

// The transaction summary's rules as plain functions: what it offers and the project a
// summary table becomes.
namespace lorvane {

// The outcomes a summary can count, as stored.
inline constexpr std::string_view summaryMeasures[] = {"Count", "Distinct orders", "Total", "Average", "Returned"};
inline constexpr int fewestPriorPeriods = 1;
inline constexpr int mostPriorPeriods = 52;

// Whether the rows of a periodic summary show (order, outcome, prior periods, observed through).
bool periodic(const Recipe& recipe);

// "Prior periods · 4".
std::string priorPeriodsTitle(int lookback);

// The new project around a summary table made from `source` with `recipe`: a project of its
// own that keeps its table as pasted rows, opens on the Rank page, and for a periodic summary
// predicts each period's outcome from the entity's earlier periods.
Project summaryProject(const Project& source, const Recipe& recipe, const Grid& summary);

}  // namespace lorvane
