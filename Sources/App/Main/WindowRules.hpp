#pragma once
#include <optional>
#include <string>
#include <vector>

#include "Engine/Predictor.hpp"
#include "Project/Project.hpp"

// What the window, its menus, toolbar and status line show, as plain functions of workspace
// values (a table is open when the grid has at least one column).
namespace lorvane {

// Whether the menu commands that depend on the state are enabled. New Project, Open Data…,
// Import Clipboard as Table and Settings… are always enabled.
struct CommandState {
    bool refresh = false;
    bool exportRanking = false;
    bool pages = false;  // Predict, Rank and Similar of the Analysis menu, and Find

    bool operator==(const CommandState&) const = default;
};
CommandState commandState(bool tableOpen, const std::optional<Report>& report, bool rankedEmpty);

// The pages that get a menu item (with Ctrl+1…) and a segment in the page picker: the first
// three pages.
std::vector<Page> menuPages();
// The page picker's options: the menu pages, and the current page after them when it is
// Watched or History.
std::vector<Page> pickerPages(Page current);

// The window's title: the project's name while a table is open, else "Lorvane".
std::string windowTitle(bool tableOpen, const std::string& projectName);

// The method-comparison bar shows on Predict and Rank when the report carries a comparison.
bool showsComparisonBar(Page page, const std::optional<Report>& report);

// Pasted or dropped tables add candidates to the open project (the paste command, Import
// Clipboard as Table: whenever a table is open; a dropped file: only on the Rank page),
// else they open as a new project.
bool pasteAdds(bool tableOpen);
enum class DropAction { refuse, open, add };
DropAction dropAction(bool isFile, bool tableOpen, Page page);

// The status line: the running work, else the last model run's note, else the report.
struct StatusLine {
    enum class Kind { empty, progress, note, report };
    Kind kind = Kind::empty;
    std::string text;      // progress and note: the text; report: the engine
    std::string training;  // report: "1,234 training rows"
    std::string trailing;  // report: "Sample · first 200 candidates" or "321 test records · Chronological"

    bool operator==(const StatusLine&) const = default;
};
StatusLine statusLine(const std::string& status, const std::string& note, const std::optional<Report>& report);

}  // namespace lorvane
