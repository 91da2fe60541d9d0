/*
 * Builds the setup form for acting on estimates and writes each control's change straight into the
 * shell's working Setup. An edit goes through editPlan, or through a picker's setter, and ends in
 * Panels::edited, which emits stateChanged. Values travel back by two routes: column pickers
 * re-read their field on that signal, while the other controls, the changing titles and the row
 * visibility are set by refresh. No value is kept here outside the widgets, so the shell's state
 * must be loaded before this widget is constructed.
 */
#include "Panels/DecisionSettings.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Kit/Style.hpp"
#include "Panels/GroupedForm.hpp"
#include "Panels/Panels.hpp"
#include "Panels/SetupRules.hpp"

namespace lorvane {

namespace {

// Sets a form row's label text when it differs.
void retitle(QFormLayout* form, QWidget* field, const QString& title) {
    // labelForField gives null for a row added without a label, and the cast passes null through,
    // so such a row is left alone.
    if (auto* label = qobject_cast<QLabel*>(form->labelForField(field))) setTextIfChanged(label, title);
}

}  // namespace

// The number fields, boxes and pickers sit on the widget of the form that holds them, so hiding
// that widget hides the whole group. Titles passed as empty here, and the labels of the two cost
// rows, get their final text from the refresh at the end.
DecisionSettings::DecisionSettings(Panels& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // 1. How many can you act on?
    capacityGroup_ = new Disclosure(QString(), this);
    capacityForm_ = addForm(capacityGroup_->body());
    QWidget* in = capacityForm_->parentWidget();
    capacity_ = new NumberField(NumberField::Format::whole, in);
    // An emptied field carries no value and leaves the stored capacity as it was; the minimum
    // below treats empty as a value of its own. The cast to int drops any fraction, so 12.9 would
    // be stored as 12.
    connect(capacity_, &NumberField::numberEdited, this, [this](std::optional<double> value) {
        if (value) editPlan([&](Decision& d) { d.capacity = static_cast<int>(*value); });
    });
    capacityForm_->addRow(QStringLiteral("Places per period (0 for all)"), capacity_);
    percent_ = new QCheckBox(QStringLiteral("Use a percentage"), in);
    // clicked follows the user's action and is not emitted by setChecked, so refresh can set the
    // box without starting another edit.
    connect(percent_, &QCheckBox::clicked, this, [this](bool on) { editPlan([&](Decision& d) { d.percent = on; }); });
    capacityForm_->addRow(percent_);
    period_ = new QComboBox(in);
    // Each entry carries its unit as item data. The handler and refresh both go by that data and
    // not by the position in the list, so the order of allIntervalUnits can change without
    // changing what is stored.
    for (IntervalUnit unit : allIntervalUnits) period_->addItem(qs(rawValue(unit)), static_cast<int>(unit));
    connect(period_, &QComboBox::activated, this, [this](int index) {
        const auto unit = static_cast<IntervalUnit>(period_->itemData(index).toInt());
        editPlan([&](Decision& d) { d.period = unit; });
    });
    capacityForm_->addRow(QStringLiteral("Review every"), period_);
    // This picker and "Time order" below edit the same field, Setup::start. A choice in either one
    // reaches the other through stateChanged, and refresh decides which of the two rows is
    // visible.
    decisionDate_ = setupPicker(QStringLiteral("Decision date"), &Setup::start, capacityForm_);
    column->addWidget(capacityGroup_);

    // 2. What does a mistake cost?
    costsGroup_ = new Disclosure(QStringLiteral("What does a mistake cost?"), this);
    costsForm_ = addForm(costsGroup_->body());
    in = costsForm_->parentWidget();
    extra_ = new NumberField(NumberField::Format::decimal, in);
    connect(extra_, &NumberField::numberEdited, this, [this](std::optional<double> value) {
        if (value) editPlan([&](Decision& d) { d.extra = *value; });
    });
    costsForm_->addRow(QStringLiteral("Unnecessary review"), extra_);
    missed_ = new NumberField(NumberField::Format::decimal, in);
    connect(missed_, &NumberField::numberEdited, this, [this](std::optional<double> value) {
        if (value) editPlan([&](Decision& d) { d.missed = *value; });
    });
    costsForm_->addRow(QStringLiteral("Missed case"), missed_);
    costsForm_->addRow(formNote(
        QStringLiteral("Use relative costs or the same currency for both. Equal defaults compare raw errors or hits."),
        style::Role::caption, false, in));
    column->addWidget(costsGroup_);

    // 3. The minimum estimate.
    minimumForm_ = addForm(column);
    // The form's own widget is kept so that refresh can hide the checkbox and the number row
    // together.
    minimumRows_ = minimumForm_->parentWidget();
    minimumToggle_ = new QCheckBox(minimumRows_);
    connect(minimumToggle_, &QCheckBox::clicked, this, [this](bool on) {
        // This changes the Setup directly and not a copied plan, so it bypasses editPlan and has
        // to announce the edit itself.
        setMinimumShown(shell_.state().config, on);
        shell_.edited();
    });
    minimumForm_->addRow(minimumToggle_);
    minimum_ = new NumberField(NumberField::Format::decimal, minimumRows_);
    connect(minimum_, &NumberField::numberEdited, this, [this](std::optional<double> value) {
        // Emptying the field is turning the minimum off.
        editPlan([&](Decision& d) { d.minimum = value; });
    });
    minimumForm_->addRow(QStringLiteral("Minimum"), minimum_);

    // 4. Advanced settings.
    advancedGroup_ = new Disclosure(QStringLiteral("Advanced settings"), this);
    advancedForm_ = addForm(advancedGroup_->body());
    // The pickers whose result is dropped here have rows that refresh does not hide. They belong
    // to the form's widget and keep themselves up to date, so no pointer is needed.
    planPicker(QStringLiteral("Compare with existing estimate"), &Decision::reference, advancedForm_);
    planPicker(QStringLiteral("Group comparable records by"), &Decision::segment, advancedForm_);
    available_ = planPicker(QStringLiteral("Outcome known on"), &Decision::available, advancedForm_);
    transit_ = planPicker(QStringLiteral("Historical transit duration"), &Decision::transit, advancedForm_);
    allowance_ = planPicker(QStringLiteral("Allowed duration"), &Decision::allowance, advancedForm_);
    timeOrder_ = setupPicker(QStringLiteral("Time order"), &Setup::start, advancedForm_);
    setupPicker(QStringLiteral("Hold out entire groups"), &Setup::group, advancedForm_);
    setupPicker(QStringLiteral("Stable record ID"), &Setup::key, advancedForm_);
    advancedForm_->addRow(formNote(QStringLiteral("Choose a date to test on later records. A group column keeps the same "
                                                 "entity out of other partitions. Use an ID to reconcile saved outcomes."),
                                   style::Role::caption, true, advancedForm_->parentWidget()));
    column->addWidget(advancedGroup_);

    // Comes last because refresh touches nearly every control made above, and those pointers have
    // no initial value before the constructor sets them.
    refresh();
}

// The change is made on a copy of config.plan(), which then replaces config.decision as a whole,
// so fields that the callback does not touch keep their values. The callback runs before this
// returns, which is why callers may capture locals by reference. edited comes last because its
// listeners read the state again.
void DecisionSettings::editPlan(const std::function<void(Decision&)>& change) {
    Setup& config = shell_.state().config;
    Decision plan = config.plan();
    change(plan);
    config.decision = std::move(plan);
    shell_.edited();
}

// The setter stores the plan but does not announce it, since Panels::picker calls edited after
// every setter. Calling editPlan here would announce each choice twice. Both callbacks capture the
// shell and the member pointer by value, as they outlive this call.
ColumnPicker* DecisionSettings::planPicker(const QString& title, int Decision::*field, QFormLayout* form) {
    Panels* shell = &shell_;
    return shell_.picker(
        title, [shell, field] { return columnOrNone(shell->grid(), shell->state().config.plan().*field); },
        [shell, field](int column) {
            Decision plan = shell->state().config.plan();
            plan.*field = column;
            shell->state().config.decision = std::move(plan);
        },
        true, form);
}

// Works as planPicker does, but for a field of the Setup itself, so there is no plan to copy and
// write back.
ColumnPicker* DecisionSettings::setupPicker(const QString& title, int Setup::*field, QFormLayout* form) {
    Panels* shell = &shell_;
    return shell_.picker(
        title, [shell, field] { return columnOrNone(shell->grid(), shell->state().config.*field); },
        [shell, field](int column) { shell->state().config.*field = column; }, true, form);
}

// Shows the state without changing it. setupShape turns the setup and the grid into titles and
// visibility flags, so the rules on which control suits which outcome stay out of this widget. A
// new control that depends on the outcome needs its flag applied here.
void DecisionSettings::refresh() {
    const Setup& config = shell_.state().config;
    const SetupShape shape = setupShape(config, shell_.grid());
    const Decision plan = config.plan();

    capacityGroup_->setTitle(qs(shape.capacityTitle));
    capacity_->setNumber(plan.capacity);
    if (percent_->isChecked() != plan.percent) percent_->setChecked(plan.percent);
    // findData gives -1 for a unit that is not in the list, and the box then shows no choice.
    period_->setCurrentIndex(period_->findData(static_cast<int>(plan.period)));
    // Only visibility is set for the column pickers, here and in the advanced group; their
    // selection follows stateChanged. Hiding by row takes the label along with the field.
    capacityForm_->setRowVisible(decisionDate_, shape.decisionDate);

    setShown(costsGroup_, shape.costs);
    retitle(costsForm_, extra_, qs(shape.extraTitle));
    retitle(costsForm_, missed_, qs(shape.missedTitle));
    extra_->setNumber(plan.extra);
    missed_->setNumber(plan.missed);

    setShown(minimumRows_, shape.minimumToggle);
    setTextIfChanged(minimumToggle_, qs(shape.minimumTitle));
    if (minimumToggle_->isChecked() != shape.minimumOn) minimumToggle_->setChecked(shape.minimumOn);
    minimumForm_->setRowVisible(minimum_, shape.minimumField);
    minimum_->setNumber(plan.minimum);

    advancedForm_->setRowVisible(available_, shape.outcomeKnownOn);
    advancedForm_->setRowVisible(transit_, shape.durations);
    advancedForm_->setRowVisible(allowance_, shape.durations);
    advancedForm_->setRowVisible(timeOrder_, shape.timeOrder);
}

}  // namespace lorvane
