#pragma once
#include <QWidget>

#include "Kit/Bridge.hpp"
#include "Kit/SearchFocus.hpp"

namespace lorvane {

class Panels;

// The views of the project's page stack, made afresh each time they are shown, so that
// page-local state (a selected tab, an open group) starts over. A part not built yet gives
// null and the window leaves its place empty.
QWidget* makeHeader(Bridge& bridge, QWidget* parent);
QWidget* makeComparisonBar(Bridge& bridge, const Comparison& comparison, QWidget* parent);
// Rank and Watched share one view, which tells the two apart itself.
QWidget* makePage(Bridge& bridge, Page page, SearchFocus& searchFocus, QWidget* parent);
// The content of a sheet's panel, by the panel's kind (the PanelContent of the window's sheet).
QWidget* makeContent(Panels& panels);

}  // namespace lorvane
