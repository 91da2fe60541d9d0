#pragma once
#include <optional>
#include <string>
#include <vector>

#include "Data/Grid.hpp"
#include "Engine/Similarity.hpp"
#include "Project/Project.hpp"

// The Similar page's rules as plain functions of the project, the table and the results:
// the column panel's weights, the texts of a match card and of a group card, and when the
// overlap warning shows.
namespace lorvane {

// The weights the column panel offers, with their titles: 3, not 2, is High.
struct WeightOption {
    const char* title;
    double weight;
};
inline constexpr WeightOption weightOptions[] = {{"Off", 0}, {"Normal", 1}, {"High", 3}};

// A column's weight as the panel shows it: the stored weight, else 1 for a model input and 0
// for any other column.
double effectiveWeight(const Project& project, int column);
// "Exact" is offered only on the Matches tab and for a column that takes part.
bool offersExact(const Project& project, int column, bool matchesTab);

// The similarity as a whole percentage, halves away from zero: 0.125 → "13%".
std::string similarityText(double similarity);

// "3 observed · Price   80 – 150": the matched rows' outcome cells that read as numbers;
// nothing when none does.
std::optional<std::string> observedRange(const Grid& grid, const Setup& setup, const std::vector<Match>& matches);

// The right-hand lines of a match card: the observed outcome (or "—"), the start date when
// the setup has one, and in goal mode the event cell (or "No event").
struct MatchSide {
    std::string outcome;
    std::optional<std::string> date;
    std::optional<std::string> event;
    bool operator==(const MatchSide&) const = default;
};
MatchSide matchSide(const Grid& grid, const Setup& setup, int row);

// The group's name: the one typed for its number (also when empty), else its default title.
std::string groupName(const Project& project, const Segment& segment);
// "#1" for group 0.
std::string groupNumber(const Segment& segment);
// "View 12 records", or "Hide records" while open.
std::string recordsToggle(const Segment& segment, bool open);
// Shown when the groups overlap considerably: a separation below 0.25.
bool overlapWarning(double separation);
// The map's category of a point: its group's number as on the cards ("1" for group 0).
std::string pointCategory(int group);

}  // namespace lorvane
