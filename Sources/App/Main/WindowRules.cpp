/*
 * Decides what the window offers and shows from plain values passed in. The functions hold no
 * state and touch no widgets, so callers ask again whenever a value changes.
 */
#include "Main/WindowRules.hpp"

#include "Kit/Format.hpp"

namespace lorvane {

CommandState commandState(bool tableOpen, const std::optional<Report>& report, bool rankedEmpty) {
    CommandState state;
    state.refresh = tableOpen;
    state.pages = tableOpen;
    // A ranking of the quick preliminary model is never exported, nor an empty one.
    state.exportRanking = !rankedEmpty && report && !report->preliminary;
    return state;
}

// Relies on allPages starting with the three menu pages, in menu order.
std::vector<Page> menuPages() { return {allPages[0], allPages[1], allPages[2]}; }

std::vector<Page> pickerPages(Page current) {
    std::vector<Page> pages = menuPages();
    if (current == Page::watch || current == Page::history) pages.push_back(current);
    return pages;
}

std::string windowTitle(bool tableOpen, const std::string& projectName) {
    return tableOpen ? projectName : std::string("Lorvane");
}

bool showsComparisonBar(Page page, const std::optional<Report>& report) {
    return (page == Page::predict || page == Page::rank) && report && report->comparison;
}

bool pasteAdds(bool tableOpen) { return tableOpen; }

DropAction dropAction(bool isFile, bool tableOpen, Page page) {
    if (!isFile) return DropAction::refuse;
    // Adding needs both conditions: a file dropped on the Rank page with no table open still opens
    // as a new project.
    return tableOpen && page == Page::rank ? DropAction::add : DropAction::open;
}

// The first non-empty source wins, so a status hides a note and a report. With none of them the
// kind stays empty, as do all three strings.
StatusLine statusLine(const std::string& status, const std::string& note, const std::optional<Report>& report) {
    StatusLine line;
    if (!status.empty()) {
        line.kind = StatusLine::Kind::progress;
        line.text = status;
    } else if (!note.empty()) {
        line.kind = StatusLine::Kind::note;
        line.text = note;
    } else if (report) {
        line.kind = StatusLine::Kind::report;
        line.text = report->engine;
        line.training = count(report->train) + " training rows";
        // The escapes are the UTF-8 bytes of a middle dot; the space after them also ends the hex
        // escape.
        line.trailing = report->preliminary ? std::string("Sample \xC2\xB7 first 200 candidates")
                                            : count(report->tested) + " test records \xC2\xB7 " + report->method;
    }
    return line;
}

}  // namespace lorvane
