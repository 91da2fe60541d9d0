#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Data/Grid.hpp"
#include "Engine/Predictor.hpp"
#include "Project/Project.hpp"

// What the Rank, Watched and History pages show and do, as plain functions of workspace
// values.
namespace lorvane {

// ---- Rank and Watched -----------------------------------------------------------------------
// "12 of 200 candidates".
std::string candidateCount(std::size_t listed, std::size_t candidates);
// The sort picker's options: "Prediction", and in goal mode "Estimate" and "Calculated".
std::vector<std::string> sortOptions(const Setup& setup);
// The Import menu's missing-outcome item; it ranks the open rows (openRows) again.
std::string missingOutcomeTitle(const Setup& setup, const std::string& target);
// Save and Export of the Rank page: a final report and a list that is not empty.
bool listActionsEnabled(bool listEmpty, const std::optional<Report>& report);

// The notices above the list.
struct RankNotices {
    bool estimateFilter = false;  // "No candidate clears the estimate filter. …"
    bool reliability = false;     // "The alternative matched or beat this method. …"
    bool calibration = false;     // "Scores are uncalibrated. Use them for ranking."
};
RankNotices rankNotices(bool rankPage, bool listEmpty, bool rankedEmpty, const Setup& setup,
                        const std::optional<Report>& report);

// The list's column header.
struct RankColumns {
    bool amounts = false;    // the estimate and calculated columns are shown
    std::string target;      // the outcome's name in capitals
    std::string calculated;  // "PROFIT" or "CALCULATED"
    std::string score;       // "CHANCE", "SCORE" or "PREDICTION"
};
RankColumns rankColumns(const Project& project, const std::string& target, const std::optional<Report>& report,
                        const Answer* first, bool selected);

// What one row of the list shows beside its title.
struct RankRow {
    std::string title;
    std::string subtitle;
    std::optional<std::string> unusual;  // the warning's help text
    bool watched = false;
    std::optional<std::string> estimate;    // with the amount columns
    std::optional<std::string> calculated;  // "—" when the answer has none
    std::string score;                      // Answer.display
    std::optional<std::string> previous;    // "Previous 0.4" on the Watched page
    std::optional<double> progress;         // 0…1 for a classification
};
RankRow rankRow(const Project& project, const Grid& grid, const Answer& answer, const std::optional<Report>& report,
                bool watchPage, bool amounts, const std::map<std::string, double>& previousWatch);

// The empty list's view: its title, symbol and description.
struct EmptyList {
    std::string title;
    std::string symbol;
    std::string description;
};
EmptyList emptyList(bool watchPage, const std::string& note);

// "Ranked by Trees · Top 20 · week".
std::string rankedBy(const Report& report, const Setup& setup);

// Whether the candidate at the answer's position still is the answer's row, so that Dismiss
// removes the record the user saw.
bool dismissible(const Project& project, const Answer& answer);

// ---- History ----------------------------------------------------------------------------------
// "3 saved · 1 observed · 1 acted · 0 passed".
std::string historyCounts(const std::vector<Snapshot>& history);
// The texts of the completed-actions box (empty when there are no completed actions).
std::vector<std::string> completedTexts(const Project& project, const Grid& grid);
// The action button's label: the stored action, or "Review".
std::string actionLabel(const Snapshot& snapshot);
// "Actual  Yes", or "Pending".
std::string actualLabel(const Snapshot& snapshot);
// The history without the snapshot `id`.
std::vector<Snapshot> withoutSnapshot(const std::vector<Snapshot>& history, const Uuid& id);
// Puts `item` in place of the snapshot with its id; false when there is none any more.
bool replaceSnapshot(std::vector<Snapshot>& history, const Snapshot& item);

}  // namespace lorvane
