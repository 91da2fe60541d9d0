#include "Main/PageViews.hpp"

#include "Browse/HistoryView.hpp"
#include "Browse/RankView.hpp"
#include "Browse/SimilarView.hpp"
#include "DecisionViews/DecisionBar.hpp"
#include "Main/Header.hpp"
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
    return nullptr;
}

}  // namespace lorvane
