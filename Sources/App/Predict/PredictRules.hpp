#pragma once
#include <optional>
#include <string>
#include <vector>

#include "Data/Grid.hpp"
#include "Engine/Predictor.hpp"
#include "Project/Project.hpp"

// What the page header, the Predict page, its input rows and the answer card show, as plain
// functions of workspace values.
namespace lorvane {

// ---- Page header ------------------------------------------------------------------------
// The outcome column's name; "" when the setup names no column of the table.
std::string targetName(const Setup& setup, const Grid& grid);
// "Similar records", "Watched", "History", or on Predict and Rank the question: "Predict
// Price", or in goal mode "Goal ≥ 25 in 60 days" ("Profit" for the Sneakers sample's preset).
std::string headerTitle(const Project& project, const Grid& grid);
// The outcome and the formula's terms: "Sale price - Cost - Expenses".
std::string formulaText(const Setup& setup, const Grid& grid);
// "1200 records  ·  5 inputs", then "  ·  Synthetic data" or "  ·  " and the sheet or table.
std::string headerSubtitle(const Project& project, const Grid& grid);

// The warning badge about the validation behind the answers.
struct ValidationBadge {
    std::string text;  // "Preliminary" or "Small sample"
    bool reliable = false;  // pine tint, else orange
    std::string tooltip;
    bool operator==(const ValidationBadge&) const = default;
};
std::optional<ValidationBadge> validationBadge(const std::optional<Report>& report);

// ---- Predict page -----------------------------------------------------------------------
// The columns that get an input row, in column order: every column not blocked, and the
// existing-estimate column.
std::vector<int> inputRowColumns(const Setup& setup, std::size_t columnCount);
// What a pinned answer's row differs in from the Predict row, over the model inputs:
// "Color Red · Size 9".
std::string differenceLine(const Setup& setup, const Grid& grid, const Row& pinned, const Row& scenario);

// What stands in the answer area.
enum class AnswerArea { card, note, calculating };
AnswerArea answerArea(bool hasPrediction, bool hasReport, const std::string& note);

// ---- Input row editor -------------------------------------------------------------------
enum class ValueControl { date, picker, line, lines };
// One choice of a category picker: what it shows and the cell it writes.
struct PickerItem {
    std::string title;
    std::string value;
    bool operator==(const PickerItem&) const = default;
};
struct RowEditorState {
    bool input = false;          // the checkbox is ticked
    bool inputEnabled = false;   // the checkbox can be changed
    ValueControl control = ValueControl::line;
    std::string placeholder;     // of the text fields
    std::vector<PickerItem> items;  // of the picker
    bool valueEnabled = false;
    bool exploreEnabled = false;
};
// Column `j` of the table under the setup, with the Predict row's cell `cell`.
RowEditorState rowEditorState(const Grid& grid, const Setup& setup, int j, const std::string& cell, bool hasReport);

// ---- Answer card ------------------------------------------------------------------------
struct AnswerCardText {
    std::string headline;  // "ESTIMATED PROBABILITY", "MODEL SCORE" or "PREDICTION"
    std::string value;
    std::optional<std::string> estimateTitle;  // "If the event occurs within the period"
    std::optional<std::string> estimate;       // target, three spaces, the estimate
    std::optional<std::string> calculated;     // "After adjustments   12.5"
    bool uncalibratedNote = false;
    bool reliabilityWarning = false;
    std::optional<std::string> unusual;  // "Check missing or unfamiliar values in A, B"
    std::string validation;              // method · training · held out, a line break, summary
    bool saveEnabled = false;
};
AnswerCardText answerCardText(const Answer& answer, const Report& report, const std::string& target);
// The saved-predictions caption of the input-effects section: `changes` when it begins with
// "Saved", else nothing.
std::optional<std::string> savedCaption(const std::string& changes);

}  // namespace lorvane
