/*
 * Turns the workspace's page and panel values into concrete widgets, so the window code works with
 * plain QWidget pointers and needs no header of a single page or panel. The functions build a new
 * widget on every call, except that the content of the sheet choice comes from the panels object
 * itself.
 */
#include "Main/PageViews.hpp"

#include "Assistant/IntelligenceView.hpp"
#include "Browse/HistoryView.hpp"
#include "Browse/RankView.hpp"
#include "Browse/SimilarView.hpp"
#include "DecisionViews/DecisionBar.hpp"
#include "Main/Header.hpp"
#include "Panels/MappingPanel.hpp"
#include "Panels/Panels.hpp"
#include "Panels/RecordPicker.hpp"
#include "Panels/SettingsPanel.hpp"
#include "Panels/SetupPanel.hpp"
#include "Panels/SummaryPanel.hpp"
#include "Predict/PredictView.hpp"

namespace lorvane {

QWidget* makeHeader(Bridge& bridge, QWidget* parent) { return new Header(bridge, parent); }

QWidget* makeComparisonBar(Bridge& bridge, const Comparison& comparison, QWidget* parent) {
    return new DecisionBar(bridge, comparison, parent);
}

QWidget* makePage(Bridge& bridge, Page page, SearchFocus& searchFocus, QWidget* parent) {
    switch (page) {
        case Page::predict: return new PredictView(bridge, parent);
        case Page::rank:
        case Page::watch: return new RankView(bridge, searchFocus, parent);
        case Page::similar: return new SimilarView(bridge, parent);
        case Page::history: return new HistoryView(bridge, parent);
    }
    // Reached only by a value outside the cases. The switch has no default label, so the compiler
    // can warn when a Page is added and not handled here.
    return nullptr;
}

QWidget* makeContent(Panels& panels) {
    Bridge& bridge = panels.bridge();
    switch (panels.kind()) {
        case Panel::sheet: return panels.sheetChoice();
        case Panel::setup: return new SetupPanel(panels, bridge);
        case Panel::map: return new MappingPanel(panels, bridge);
        case Panel::settings: return new SettingsPanel(panels, bridge);
        // One view serves both kinds, told apart by the flag: false for ask, true for extract.
        case Panel::ask: return new IntelligenceView(panels, bridge, false, &panels);
        case Panel::extract: return new IntelligenceView(panels, bridge, true, &panels);
        case Panel::aggregate: return new SummaryPanel(panels, bridge);
        case Panel::source: return new RecordPicker(panels, bridge);
    }
    return nullptr;
}

}  // namespace lorvane
