#pragma once
#include <QWidget>
#include <vector>

#include "Kit/Bridge.hpp"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lorvane {

class ColumnPicker;
class DecisionSettings;
class Disclosure;
class GoalEditor;
class Panels;

// Panels.setup: the form in which the user describes the decision — the outcome and what
// kind of answer is wanted, the goal calculation, the decision and cost settings, and the
// inputs with how each column is read. It edits the shell's working copy of the setup; only
// Apply hands it to the workspace, every other way of closing the sheet drops it.
class SetupPanel : public QWidget {
    Q_OBJECT
public:
    SetupPanel(Panels& shell, Bridge& bridge);

    // Apply: the first problem on the error line, or the setup configured and the sheet closed.
    void apply();

    QComboBox* goalPicker() const { return goal_; }
    QComboBox* modePicker() const { return mode_; }
    QComboBox* rankPicker() const { return rankBy_; }
    Disclosure* typeGroup() const { return typeGroup_; }
    Disclosure* inputsGroup() const { return inputsGroup_; }
    GoalEditor* goalEditor() const { return goalEditor_; }
    DecisionSettings* decisionSettings() const { return decision_; }
    QPushButton* applyButton() const { return apply_; }
    QPushButton* restoreButton() const { return restore_; }

    // One row of the input list (made when the list is first opened).
    struct InputRow {
        QCheckBox* box;
        QLabel* constant;
        QComboBox* kind;
    };
    const std::vector<InputRow>& inputRows() const { return inputRows_; }

private:
    void refresh();
    void buildInputs();
    void edit(const std::function<void(Setup&)>& change);

    Panels& shell_;
    Bridge& bridge_;
    QFormLayout* deciding_;
    QComboBox* goal_;
    Disclosure* typeGroup_;
    QComboBox* mode_;
    GoalEditor* goalEditor_;
    QComboBox* rankBy_;
    std::vector<std::string> rankOptions_;
    DecisionSettings* decision_;
    Disclosure* inputsGroup_;
    QVBoxLayout* inputList_;
    std::vector<InputRow> inputRows_;
    QPushButton* restore_;
    QPushButton* apply_;
};

}  // namespace lorvane
