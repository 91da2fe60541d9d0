#pragma once
#include <QObject>
#include <functional>
#include <vector>

#include "Kit/Bridge.hpp"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace lorvane {

class ColumnPicker;
class NumberField;
class Panels;

// Panels.goal: the rows of a goal reached by a date, in the form of the setup panel's first
// section: the calculation from the target down, the threshold and its direction, the window
// in days, the two dates and the observation cutoff. It edits the shell's working setup.
class GoalEditor : public QObject {
    Q_OBJECT
public:
    // Adds its rows to `form` at the end.
    GoalEditor(Panels& shell, QFormLayout* form);

    // Shows or hides all its rows.
    void setShown(bool shown);
    // Shows the working setup.
    void refresh();

    // One calculation row's controls.
    struct Term {
        QWidget* row;
        QComboBox* op;
        QComboBox* column;
        NumberField* amount;
        QPushButton* remove;
    };
    const std::vector<Term>& terms() const { return terms_; }
    QPushButton* addButton() const { return add_; }

private:
    void rebuildTerms();
    void edit(const std::function<void(Setup&)>& change);

    Panels& shell_;
    QFormLayout* form_;
    std::vector<QWidget*> rows_;  // the rows it shows and hides together
    bool shown_ = true;
    QWidget* termList_;
    QVBoxLayout* termRows_;
    std::vector<Term> terms_;
    QPushButton* add_;
    QComboBox* comparison_;
    NumberField* threshold_;
    NumberField* horizon_;
    QCheckBox* useToday_;
    QLineEdit* cutoff_;
};

}  // namespace lorvane
