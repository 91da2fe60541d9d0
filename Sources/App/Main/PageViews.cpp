#include "Main/PageViews.hpp"

namespace lorvane {

QWidget* makeHeader(Bridge&, QWidget*) { return nullptr; }

QWidget* makeComparisonBar(Bridge&, const Comparison&, QWidget*) { return nullptr; }

QWidget* makePage(Bridge&, Page page, SearchFocus&, QWidget*) {
    switch (page) {
        case Page::predict:
        case Page::rank:
        case Page::similar:
        case Page::watch:
        case Page::history: break;
    }
    return nullptr;
}

}  // namespace lorvane
