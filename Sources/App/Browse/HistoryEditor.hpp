#pragma once
#include <QDialog>

#include "Kit/Bridge.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lorvane {

// The sheet in which the user records what happened to one saved prediction: the decision
// taken, the actual cost and the observed outcome. Edits stay in the sheet's copy until Save
// (Return); Cancel (Escape) drops them.
class HistoryEditor : public QDialog {
    Q_OBJECT
public:
    HistoryEditor(Bridge& bridge, const Snapshot& snapshot, QWidget* parent = nullptr);
    // The working copy.
    const Snapshot& item() const { return item_; }

    QLabel* title() const { return title_; }
    QLabel* saved() const { return saved_; }
    QLabel* resultText() const { return result_; }
    QLabel* goal() const { return goal_; }
    QLabel* workload() const { return workload_; }
    QLabel* comparison() const { return comparison_; }
    QLabel* margin() const { return margin_; }
    QComboBox* decision() const { return decision_; }
    QLineEdit* cost() const { return cost_; }
    QLineEdit* outcome() const { return outcome_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }

private:
    void store();

    Bridge& bridge_;
    Snapshot item_;
    QLabel* title_;
    QLabel* saved_;
    QLabel* result_;
    QLabel* goal_;
    QLabel* workload_;
    QLabel* comparison_;
    QLabel* margin_;
    QComboBox* decision_;
    QLineEdit* cost_;
    QLineEdit* outcome_;
    QPushButton* cancel_;
    QPushButton* save_;
};

}  // namespace lorvane
