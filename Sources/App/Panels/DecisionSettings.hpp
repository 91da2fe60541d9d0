#pragma once
#include <QWidget>
#include <functional>

#include "Project/Setup.hpp"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;

namespace lorvane {

class ColumnPicker;
class Disclosure;
class NumberField;
class Panels;

// The setup panel's second section: how many records can be acted on per review period,
// what a mistake costs, the minimum estimate shown, and the advanced columns (time order,
// groups, record ID, an existing estimate, durations). Controls that fit only some kinds of
// outcome show only for them; everything edits the shell's working setup.
class DecisionSettings : public QWidget {
    Q_OBJECT
public:
    DecisionSettings(Panels& shell, QWidget* parent);
    void refresh();

    Disclosure* capacityGroup() const { return capacityGroup_; }
    Disclosure* costsGroup() const { return costsGroup_; }
    Disclosure* advancedGroup() const { return advancedGroup_; }
    QCheckBox* minimumToggle() const { return minimumToggle_; }
    NumberField* minimumField() const { return minimum_; }

private:
    void editPlan(const std::function<void(Decision&)>& change);
    ColumnPicker* planPicker(const QString& title, int Decision::*field, QFormLayout* form);
    ColumnPicker* setupPicker(const QString& title, int Setup::*field, QFormLayout* form);

    Panels& shell_;
    Disclosure* capacityGroup_;
    NumberField* capacity_;
    QCheckBox* percent_;
    QComboBox* period_;
    QFormLayout* capacityForm_;
    ColumnPicker* decisionDate_;
    Disclosure* costsGroup_;
    QFormLayout* costsForm_;
    NumberField* extra_;
    NumberField* missed_;
    QWidget* minimumRows_;
    QFormLayout* minimumForm_;
    QCheckBox* minimumToggle_;
    NumberField* minimum_;
    Disclosure* advancedGroup_;
    QFormLayout* advancedForm_;
    ColumnPicker* available_;
    ColumnPicker* transit_;
    ColumnPicker* allowance_;
    ColumnPicker* timeOrder_;
};

}  // namespace lorvane
