#pragma once
#include <QStatusBar>

#include "Kit/Bridge.hpp"
#include "Main/WindowRules.hpp"

class QLabel;

namespace lorvane {

class Busy;
class SymbolView;

// The line under the page: progress of running work, else the last model run's note, else
// the report's engine, training rows and test records (statusLine()).
class StatusLineView : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusLineView(Bridge& bridge, QWidget* parent = nullptr);
    const StatusLine& shown() const { return shown_; }

private:
    void refresh();

    Bridge& bridge_;
    StatusLine shown_;
    Busy* busy_;
    SymbolView* warning_;
    QLabel* text_;
    QWidget* separator_;
    QLabel* training_;
    QLabel* trailing_;
};

}  // namespace lorvane
