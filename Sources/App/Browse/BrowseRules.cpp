/*
 * Turns workspace values into the labels, flags and row contents that the list and history pages
 * display. The functions keep no state between calls; replaceSnapshot alone changes an argument,
 * the history it is given. For the ranked list, rankColumns decides from the first answer whether
 * amounts appear, and rankRow then fills one row per answer. For the history, completedTexts
 * condenses the completed actions, while withoutSnapshot and replaceSnapshot find entries by id,
 * so a changed order does not matter to them.
 */
#include "Browse/BrowseRules.hpp"

#include <algorithm>
#include <cmath>

#include "Base/Numbers.hpp"
#include "Base/Unicode.hpp"
#include "Browse/RecordTitles.hpp"
#include "Project/Demo.hpp"
#include "Predict/PredictRules.hpp"

namespace lorvane {
namespace {

// False without a report, so a caller may dereference the report once this has returned true.
bool classification(const std::optional<Report>& report) { return report && !report->classes.empty(); }

}  // namespace

std::string candidateCount(std::size_t listed, std::size_t candidates) {
    return std::to_string(listed) + " of " + std::to_string(candidates) + " candidates";
}

std::vector<std::string> sortOptions(const Setup& setup) {
    if (setup.mode == Mode::goal) return {"Prediction", "Estimate", "Calculated"};
    return {"Prediction"};
}

std::string missingOutcomeTitle(const Setup& setup, const std::string& target) {
    if (setup.mode == Mode::goal) return "Rows with blank start, event and target";
    return "Rows missing " + target;
}

bool listActionsEnabled(bool listEmpty, const std::optional<Report>& report) {
    // A preliminary report keeps the actions off even when the list already has rows.
    return !listEmpty && report && !report->preliminary;
}

RankNotices rankNotices(bool rankPage, bool listEmpty, bool rankedEmpty, const Setup& setup,
                        const std::optional<Report>& report) {
    RankNotices notices;
    // Needs a ranking that had answers and a list that ended up empty while the plan sets a
    // minimum. If nothing was ranked at all, the filter is not to blame and the notice stays off.
    notices.estimateFilter = rankPage && listEmpty && !rankedEmpty && setup.plan().minimum.has_value();
    notices.reliability = report && !report->reliable && !report->preliminary;
    // Unlike the reliability notice, this one also appears for a preliminary report.
    notices.calibration = classification(report) && !report->calibrated;
    return notices;
}

RankColumns rankColumns(const Project& project, const std::string& target, const std::optional<Report>& report,
                        const Answer* first, bool selected) {
    RankColumns columns;
    // The first answer stands for the whole list here; rankRow checks each answer again, so a row
    // without an estimate leaves its amounts unset.
    columns.amounts = first && first->estimated && !selected;
    columns.target = upper(target);
    columns.calculated = Demo::hasSneakersTerms(project) ? "PROFIT" : "CALCULATED";
    // The order of the tests matters: calibrated is read only after classification() has shown
    // that there is a report.
    columns.score = !classification(report) ? "PREDICTION" : report->calibrated ? "CHANCE" : "SCORE";
    return columns;
}

RankRow rankRow(const Project& project, const Grid& grid, const Answer& answer, const std::optional<Report>& report,
                bool watchPage, bool amounts, const std::map<std::string, double>& previousWatch) {
    RankRow row;
    row.title = title(project, grid, answer.row);
    row.subtitle = subtitle(project, grid, answer.row);
    if (!answer.unusual.empty()) {
        std::string help;
        // Puts the separator before every entry but the first: "a" and "b" become "a, b".
        for (std::size_t i = 0; i < answer.unusual.size(); ++i) help += (i ? ", " : "") + answer.unusual[i];
        row.unusual = help;
    }
    row.watched = project.isWatched(answer.row);
    // The calculated amount depends on the estimate: an answer without an estimate gets neither,
    // not even the dash.
    if (amounts && answer.estimated) {
        row.estimate = fmt(*answer.estimated);
        row.calculated = answer.calculated ? fmt(*answer.calculated) : "\xE2\x80\x94";
    }
    if (report) row.score = answer.display(*report);
    // Outside the Watched page the id stays empty, so the lookup below yields end() and no
    // previous value is shown. A record without an identifier ends the same way.
    std::optional<std::string> id = watchPage ? project.identifier(answer.row) : std::nullopt;
    auto previous = id ? previousWatch.find(*id) : previousWatch.end();
    // A row gets a previous value or a progress bar, not both; the previous value wins.
    if (previous != previousWatch.end()) {
        row.previous = "Previous " + fmt(previous->second);
    } else if (classification(report)) {
        // NaN is caught first because std::clamp would pass it through. Other values are cut to
        // the bar's range: 1.2 becomes 1.0 and -0.1 becomes 0.0.
        row.progress = std::isnan(answer.value) ? 0.0 : std::clamp(answer.value, 0.0, 1.0);
    }
    return row;
}

EmptyList emptyList(bool watchPage, const std::string& note) {
    EmptyList empty;
    empty.title = watchPage ? "No watched predictions" : "No matching candidates";
    empty.symbol = watchPage ? "star" : "tablecells";
    // A note replaces the standard description on either page; title and symbol stay those of the
    // page.
    if (!note.empty())
        empty.description = note;
    else
        empty.description = watchPage ? "Star a prediction to follow it here."
                                      : "Import candidates, adjust the filter or check prediction progress.";
    return empty;
}

std::string rankedBy(const Report& report, const Setup& setup) {
    return "Ranked by " + report.engine + " \xC2\xB7 " + setup.plan().workload();
}

bool dismissible(const Project& project, const Answer& answer) {
    // The id is used as an index into the candidates, so its sign and range are tested before the
    // access. Comparing the row then catches a list that has shifted: if candidate 3 was removed,
    // the answer with id 4 now points at its former neighbour and is refused, unless the two rows
    // are equal.
    return answer.id >= 0 && static_cast<std::size_t>(answer.id) < project.candidates.size() &&
           project.candidates[static_cast<std::size_t>(answer.id)] == answer.row;
}

std::string historyCounts(const std::vector<Snapshot>& history) {
    // The counts overlap and need not add up to the total: a single snapshot marked "Acted" with
    // an actual gives 1 saved, 1 observed, 1 acted, 0 passed.
    std::size_t observed = 0, acted = 0, passed = 0;
    for (const Snapshot& snapshot : history) {
        if (snapshot.actual) ++observed;
        if (snapshot.action == std::optional<std::string>("Acted")) ++acted;
        if (snapshot.action == std::optional<std::string>("Passed")) ++passed;
    }
    return std::to_string(history.size()) + " saved \xC2\xB7 " + std::to_string(observed) + " observed \xC2\xB7 " +
           std::to_string(acted) + " acted \xC2\xB7 " + std::to_string(passed) + " passed";
}

// Returns no text or one to three: the heading, then at most one of goal count and mean error,
// then the costs. HistoryView has three labels for them, so a fourth text would need another label
// there.
std::vector<std::string> completedTexts(const Project& project, const Grid& grid) {
    const std::vector<Snapshot> completed = project.completedActions();
    if (completed.empty()) return {};
    std::vector<std::string> texts{"Current setup \xC2\xB7 " + std::to_string(completed.size()) + " completed actions"};
    const Setup& setup = project.setup;
    const bool validTarget = setup.target >= 0 && static_cast<std::size_t>(setup.target) < grid.columns.size();
    if (setup.mode == Mode::goal) {
        // Only the exact text "Yes" counts as reached; "yes" does not.
        const auto reached = std::count_if(completed.begin(), completed.end(),
                                           [](const Snapshot& s) { return s.actual == std::optional<std::string>("Yes"); });
        texts.push_back("\xC2\xB7 " + std::to_string(reached) + " reached goal");
    } else if (validTarget && !setup.classification(grid)) {
        double sum = 0;
        std::size_t counted = 0;
        for (const Snapshot& snapshot : completed) {
            // An outcome that does not read as a number is left out of both the sum and the count.
            // Scores 10 and 14 with outcomes 12 and 13 give (2 + 1) / 2, a mean error of 1.5.
            if (std::optional<double> actual = number(*snapshot.actual)) {
                sum += std::abs(snapshot.score - *actual);
                ++counted;
            }
        }
        // Without a single numeric outcome the text is dropped, which also avoids dividing by
        // zero.
        if (counted > 0) texts.push_back("\xC2\xB7 Mean error " + fmt(sum / static_cast<double>(counted)));
    }
    double costs = 0;
    std::size_t logged = 0;
    for (const Snapshot& snapshot : completed) {
        // A missing cost is skipped, but a stored cost of 0 counts as logged. Costs 5, none and 0
        // give a total of 5 with 2 logged.
        if (!snapshot.actualCost) continue;
        costs += *snapshot.actualCost;
        ++logged;
    }
    if (logged > 0) texts.push_back("\xC2\xB7 Costs " + fmt(costs) + " (" + std::to_string(logged) + " logged)");
    return texts;
}

std::string actionLabel(const Snapshot& snapshot) { return snapshot.action ? *snapshot.action : "Review"; }

std::string actualLabel(const Snapshot& snapshot) { return snapshot.actual ? "Actual  " + *snapshot.actual : "Pending"; }

// Works on a copy and keeps the order of the rest; an unknown id returns the history unchanged.
std::vector<Snapshot> withoutSnapshot(const std::vector<Snapshot>& history, const Uuid& id) {
    std::vector<Snapshot> kept;
    kept.reserve(history.size());
    for (const Snapshot& snapshot : history)
        if (snapshot.id != id) kept.push_back(snapshot);
    return kept;
}

// Overwrites the entry where it stands, so its position in the history is kept, and stops at the
// first match.
bool replaceSnapshot(std::vector<Snapshot>& history, const Snapshot& item) {
    for (Snapshot& snapshot : history) {
        if (snapshot.id != item.id) continue;
        snapshot = item;
        return true;
    }
    return false;
}

}  // namespace lorvane
