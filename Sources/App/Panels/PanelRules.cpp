/*
 * Decides a panel's title, size and starting state without touching a widget. Title and size
 * follow from the kind alone, while loadPanelState fills a state owned by the caller and marks it
 * ready on both of its ways out.
 */
#include "Panels/PanelRules.hpp"

#include "Base/Numbers.hpp"

namespace lorvane {

std::string panelTitle(Panel kind) {
    switch (kind) {
        case Panel::setup: return "Set up your decision";
        case Panel::map: return "Match candidate columns";
        case Panel::sheet: return "Select a sheet or table";
        case Panel::aggregate: return "Summarize transactions";
        case Panel::settings: return "Privacy & storage";
        case Panel::ask: return "Ask about this table";
        case Panel::extract: return "Extract text attributes";
        case Panel::source: return "Select a record";
    }
    // Reached by a value that has no case above. Leaving out a default label lets the compiler
    // warn about an enumerator without a case.
    return {};
}

PanelSize panelSize(Panel kind) {
    return {kind == Panel::source ? 780 : 585, kind == Panel::settings ? 430 : 570};
}

void loadPanelState(PanelState& state, Panel kind, const std::optional<Setup>& suggested, const Project& project,
                    const std::vector<std::shared_ptr<const Project>>& recent, const Grid& grid) {
    state.config = suggested ? *suggested : project.setup;
    state.key = state.config.key;
    state.day = state.config.start;
    state.amount = state.config.target;

    // The first entry that came from this project decides, so "latest" holds as long as the list
    // runs from newest to oldest.
    for (const auto& other : recent) {
        if (!other || other->originID != project.id) continue;
        // The latest summary of this project: repeat it as it was made.
        if (other->recipe) {
            state.recipe = *other->recipe;
            state.key = other->recipe->entity;
            state.amount = other->recipe->amount;
            state.day = other->recipe->date;
            state.ready = true;
            return;
        }
        // When that first entry has no recipe the search still ends; older ones are not tried.
        break;
    }

    // A new summary observes through the last transaction day; a start column from a stored
    // setup that this table does not have counts as none.
    if (kind == Panel::aggregate && state.day >= 0 && static_cast<std::size_t>(state.day) < grid.columnCount()) {
        // Stays empty when no cell yields a day, and the recipe then keeps its own end date. Row
        // order does not matter: days 100, 130 and 110 give 130.
        std::optional<std::int64_t> last;
        for (std::size_t r = 0; r < grid.rowCount(); ++r)
            if (auto day = dateDay(grid.cell(r, static_cast<std::size_t>(state.day)))) last = last ? std::max(*last, *day) : *day;
        if (last) state.recipe.through = dayString(*last);
    }
    state.ready = true;
}

}  // namespace lorvane
