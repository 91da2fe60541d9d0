#include "Main/PageViews.hpp"

#include "Browse/SimilarView.hpp"

namespace lorvane {

QWidget* makeHeader(Bridge&, QWidget*) { return nullptr; }

QWidget* makeComparisonBar(Bridge&, const Comparison&, QWidget*) { return nullptr; }

QWidget* makePage(Bridge& bridge, Page page, SearchFocus&, QWidget* parent) {
    switch (page) {
        case Page::similar: return new SimilarView(bridge, parent);
        case Page::predict:
        case Page::rank:
        case Page::watch:
        case Page::history: break;
    }
    return nullptr;
}

}  // namespace lorvane
