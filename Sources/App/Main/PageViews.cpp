#include "Main/PageViews.hpp"

#include "DecisionViews/DecisionBar.hpp"
#include "Main/Header.hpp"
#include "Main/PredictView.hpp"

namespace lorvane {

QWidget* makeHeader(Bridge& bridge, QWidget* parent) { return new Header(bridge, parent); }

QWidget* makeComparisonBar(Bridge& bridge, const Comparison& comparison, QWidget* parent) {
    return new DecisionBar(bridge, comparison, parent);
}

QWidget* makePage(Bridge& bridge, Page page, SearchFocus&, QWidget* parent) {
    switch (page) {
        case Page::predict: return new PredictView(bridge, parent);
        case Page::rank:
        case Page::similar:
        case Page::watch:
        case Page::history: break;
    }
    return nullptr;
}

}  // namespace lorvane
