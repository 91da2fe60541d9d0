/*
 * Translates panels to their stored texts and back, using one switch for both directions so they
 * cannot disagree.
 */
#include "Panel.hpp"

namespace lorvane {

std::string_view rawValue(Panel panel) noexcept {
    switch (panel) {
        case Panel::setup: return "setup";
        case Panel::map: return "map";
        case Panel::sheet: return "sheet";
        case Panel::aggregate: return "aggregate";
        case Panel::settings: return "settings";
        case Panel::ask: return "ask";
        case Panel::extract: return "extract";
        case Panel::source: return "source";
    }
    // Reached only by a value outside the enumerators.
    return "setup";
}

std::optional<Panel> panelFromRaw(std::string_view raw) noexcept {
    // A panel left out of `allPanels` would be written but not recognised when read.
    for (Panel panel : allPanels)
        if (rawValue(panel) == raw) return panel;
    return std::nullopt;
}

}  // namespace lorvane
