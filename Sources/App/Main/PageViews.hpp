#pragma once
#include <QObject>
#include <QWidget>

#include "Main/Bridge.hpp"

namespace lorvane {

// A focus binding: the window asks for the Rank page's search field to take the keyboard
// focus (Find); the view holding the field takes it when asked, and at once when the request
// was made before the view existed (pending()).
class SearchFocus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void request() {
        pending_ = true;
        Q_EMIT requested();
    }
    // Called by the view that took the focus.
    void taken() { pending_ = false; }
    bool pending() const { return pending_; }

Q_SIGNALS:
    void requested();

private:
    bool pending_ = false;
};

// The views of the project's page stack, made afresh each time they are shown, so that
// page-local state (a selected tab, an open group) starts over. A part not built yet gives
// null and the window leaves its place empty.
QWidget* makeHeader(Bridge& bridge, QWidget* parent);
QWidget* makeComparisonBar(Bridge& bridge, const Comparison& comparison, QWidget* parent);
// Rank and Watched share one view, which tells the two apart itself.
QWidget* makePage(Bridge& bridge, Page page, SearchFocus& searchFocus, QWidget* parent);

}  // namespace lorvane
