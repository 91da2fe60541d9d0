#pragma once
#include <QWidget>

#include "Base/Cancel.hpp"
#include "Kit/Bridge.hpp"

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lorvane {

class ColumnPicker;
class Panels;

// Panels.aggregate: reads the open table as transactions and makes a separate project of one
// row per entity and period (or per entity), set up to predict each period from the earlier
// ones. The summary is computed in the background; closing the sheet cancels it, and a
// failure stays on the sheet's error line.
class SummaryPanel : public QWidget {
    Q_OBJECT
public:
    SummaryPanel(Panels& shell, Bridge& bridge);
    ~SummaryPanel() override;

    // "Create summary".
    void create();

    QComboBox* unitPicker() const { return unit_; }
    QComboBox* measurePicker() const { return measure_; }
    QLabel* priorPeriods() const { return prior_; }
    QPushButton* fewer() const { return fewer_; }
    QPushButton* more() const { return more_; }
    QLineEdit* through() const { return through_; }
    QPushButton* createButton() const { return create_; }

private:
    void refresh();

    Panels& shell_;
    Bridge& bridge_;
    QFormLayout* form_;
    QComboBox* unit_;
    ColumnPicker* order_;
    QComboBox* measure_;
    QLabel* prior_;
    QWidget* stepper_;
    QPushButton* fewer_;
    QPushButton* more_;
    QLineEdit* through_;
    QLabel* note_;
    QPushButton* create_;
    CancelHandle running_;
};

}  // namespace lorvane
