/*
 * Turns workspace values into the text and flags that the page header, the Predict page, its input
 * rows and the answer card display. The functions keep no state and change none of their
 * arguments, so the order of calls does not matter. Column names go through one bounds-checked
 * lookup, which gives an empty name for an index outside the grid. Missing content is told by an
 * empty string, an empty optional or a default state, which the caller turns into a hidden or
 * disabled widget.
 */
#include "Predict/PredictRules.hpp"

#include <algorithm>

#include "Base/Numbers.hpp"
#include "Project/Demo.hpp"

namespace lorvane {
namespace {

constexpr const char* dot = " \xC2\xB7 ";  // " · "

// The sign is tested before the cast, so a negative "no column" index never reaches the unsigned
// comparison.
bool validColumn(int column, const Grid& grid) {
    return column >= 0 && static_cast<std::size_t>(column) < grid.columns.size();
}

std::string columnName(int column, const Grid& grid) {
    return validColumn(column, grid) ? grid.columns[static_cast<std::size_t>(column)].name : std::string();
}

bool contains(const std::vector<int>& columns, int j) { return std::find(columns.begin(), columns.end(), j) != columns.end(); }

}  // namespace

std::string targetName(const Setup& setup, const Grid& grid) { return columnName(setup.target, grid); }

// Similar, watch and history have fixed titles. Predict and rank leave the switch and share the
// question built from the setup.
std::string headerTitle(const Project& project, const Grid& grid) {
    switch (project.page) {
        case Page::similar: return "Similar records";
        case Page::watch: return "Watched";
        case Page::history: return "History";
        case Page::predict:
        case Page::rank: break;
    }
    const Setup& setup = project.setup;
    if (setup.mode != Mode::goal) return "Predict " + targetName(setup, grid);
    // The std::string around the chosen word makes the following + join strings. A threshold of 25
    // and a horizon of 60 give "Goal ≥ 25 in 60 days" when the comparison is "≥".
    return std::string(Demo::hasSneakersTerms(project) && setup.target == 9 ? "Profit" : "Goal") + " " + setup.comparison + " " +
           fmt(setup.threshold) + " in " + std::to_string(setup.horizon) + " days";
}

std::string formulaText(const Setup& setup, const Grid& grid) {
    std::string text = targetName(setup, grid);
    // A negative column marks a literal term: op "-" with literal 5 appends " - 5", while a column
    // term appends that column's name.
    for (const Formula& term : setup.terms)
        text += " " + term.op + " " + (term.column < 0 ? fmt(term.literal) : columnName(term.column, grid));
    return text;
}

std::string headerSubtitle(const Project& project, const Grid& grid) {
    std::string text = std::to_string(grid.rowCount()) + " records  \xC2\xB7  " +
                       std::to_string(project.setup.features().size()) + " inputs";
    // The example flag wins over a table name, so the two are not shown together.
    if (project.example)
        text += "  \xC2\xB7  Synthetic data";
    else if (project.table)
        text += "  \xC2\xB7  " + *project.table;
    return text;
}

// A preliminary report gets a badge whatever its row count, and that wording wins. Otherwise the
// count decides: 99 tested rows give "Small sample", 100 give no badge. An unreliable report with
// enough rows gets none either, because reliable only sets the badge's tint.
std::optional<ValidationBadge> validationBadge(const std::optional<Report>& report) {
    if (!report || (!report->preliminary && report->tested > 99)) return std::nullopt;
    ValidationBadge badge;
    badge.text = report->preliminary ? "Preliminary" : "Small sample";
    badge.reliable = report->reliable;
    badge.tooltip = report->method + " validation using " + std::to_string(report->tested) + " held-out rows. " +
                    report->summary;
    return badge;
}

// The reference column stays even when it is blocked. With five columns, 1 and 3 blocked and 3 the
// reference, the result is 0, 2, 3, 4.
std::vector<int> inputRowColumns(const Setup& setup, std::size_t columnCount) {
    const std::set<int> blocked = setup.blocked();
    const int reference = setup.plan().reference;
    std::vector<int> columns;
    for (std::size_t j = 0; j < columnCount; ++j) {
        const int column = static_cast<int>(j);
        if (!blocked.contains(column) || column == reference) columns.push_back(column);
    }
    return columns;
}

// Names the pinned row's cells, not the scenario's. Rows that agree on all the model inputs give
// an empty line, which updateCompare() uses to hide the label.
std::string differenceLine(const Setup& setup, const Grid& grid, const Row& pinned, const Row& scenario) {
    std::string line;
    for (int column : setup.features()) {
        const std::string_view cell = RowView(pinned).at(column);
        if (cell == RowView(scenario).at(column)) continue;
        if (!line.empty()) line += dot;
        line += columnName(column, grid) + " " + std::string(cell);
    }
    return line;
}

// A complete answer wins over a note. Without one, an empty note is taken to mean that work is
// still going on.
AnswerArea answerArea(bool hasPrediction, bool hasReport, const std::string& note) {
    if (hasPrediction && hasReport) return AnswerArea::card;
    return note.empty() ? AnswerArea::calculating : AnswerArea::note;
}

RowEditorState rowEditorState(const Grid& grid, const Setup& setup, int j, const std::string& cell, bool hasReport) {
    RowEditorState state;
    // An unknown column keeps the defaults: a plain line with everything disabled.
    if (!validColumn(j, grid)) return state;
    const Column& column = grid.columns[static_cast<std::size_t>(j)];
    const std::vector<int> features = setup.features();
    const bool feature = contains(features, j);
    const bool inFormula =
        std::any_of(setup.terms.begin(), setup.terms.end(), [j](const Formula& term) { return term.column == j; });

    state.input = setup.inputs.contains(j);
    state.inputEnabled = !column.constant && !setup.blocked().contains(j);
    // A column that only feeds the formula can be edited, but it cannot be explored, since
    // exploring needs a model input and a report.
    state.valueEnabled = j == setup.plan().reference || feature || inFormula;
    state.exploreEnabled = hasReport && feature;

    if (column.kind == Kind::date) {
        state.control = ValueControl::date;
        // A category with 40 choices still gets the picker; with 41 it falls through to a single
        // text line.
        state.placeholder = "YYYY-MM-DD";
    } else if (column.kind == Kind::category && column.choices.size() <= 40) {
        state.control = ValueControl::picker;
        state.items.push_back({"Missing", ""});
        for (const std::string& choice : column.choices) state.items.push_back({choice, choice});
        const bool known = std::find(column.choices.begin(), column.choices.end(), cell) != column.choices.end();
        // A cell outside the known choices is added as its own item, so the picker can still
        // represent it. An empty cell is already covered by "Missing".
        if (!cell.empty() && !known) state.items.push_back({cell, cell});
    } else {
        state.control = column.kind == Kind::text ? ValueControl::lines : ValueControl::line;
        state.placeholder = "Value";
    }
    return state;
}

// A report with classes is a classification, and only then does calibration matter: calibrated
// gives a probability, otherwise a score with the uncalibrated note. A report without classes is
// headed "PREDICTION" and never gets that note.
AnswerCardText answerCardText(const Answer& answer, const Report& report, const std::string& target) {
    AnswerCardText text;
    const bool classification = !report.classes.empty();
    text.headline = !classification ? "PREDICTION" : report.calibrated ? "ESTIMATED PROBABILITY" : "MODEL SCORE";
    text.value = answer.display(report);
    if (answer.estimated) {
        text.estimateTitle = "If the event occurs within the period";
        text.estimate = target + "   " + fmt(*answer.estimated);
    }
    if (answer.calculated) text.calculated = "After adjustments   " + fmt(*answer.calculated);
    text.uncalibratedNote = classification && !report.calibrated;
    text.reliabilityWarning = !report.reliable;
    if (!answer.unusual.empty()) {
        std::string names;
        for (std::size_t i = 0; i < answer.unusual.size(); ++i) names += (i ? ", " : "") + answer.unusual[i];
        text.unusual = "Check missing or unfamiliar values in " + names;
    }
    text.validation = report.method + dot + std::to_string(report.train) + " training" + dot +
                      std::to_string(report.tested) + " held out\n" + report.summary;
    text.saveEnabled = !report.preliminary;
    return text;
}

// The test is case-sensitive and looks at the start only: "Saved 3 rows" comes back whole, "Not
// Saved" gives nothing.
std::optional<std::string> savedCaption(const std::string& changes) {
    if (changes.starts_with("Saved")) return changes;
    return std::nullopt;
}

}  // namespace lorvane
