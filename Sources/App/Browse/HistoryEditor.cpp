/*
 * Shows one saved prediction in a dialog and lets the user edit its decision, cost and outcome.
 * The constructor copies the snapshot into item_, fills the widgets from it and connects each
 * input so that typing or picking changes that copy alone. Save runs store(), which writes the
 * copy back into the project's history by id and saves the workspace, and then closes the dialog.
 * Cancel closes it without touching the project.
 */
#include "Browse/HistoryEditor.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Browse/Attributes.hpp"
#include "Browse/BrowseRules.hpp"
#include "Kit/Controls.hpp"
#include "Browse/RecordTitles.hpp"
#include "DecisionViews/DecisionRules.hpp"
#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Kit/Style.hpp"

namespace lorvane {
namespace {

// Adds a wrapping label to the layout and returns it, so that the caller can style or hide it.
QLabel* line(const QString& text, QWidget* parent, QVBoxLayout* into) {
    auto* label = plainLabel(text, parent);
    label->setWordWrap(true);
    into->addWidget(label);
    return label;
}

}  // namespace

HistoryEditor::HistoryEditor(Bridge& bridge, const Snapshot& snapshot, QWidget* parent)
    : QDialog(parent), bridge_(bridge), item_(snapshot) {
    const Workspace& app = bridge_.app();
    setWindowTitle(QStringLiteral("Review prediction"));
    setFixedSize(475, 520);
    style::addEdge(this);
    auto* items = new QVBoxLayout(this);
    items->setContentsMargins(24, 24, 24, 24);
    items->setSpacing(12);

    title_ = line(qs(lorvane::title(app, item_.row)), this, items);
    style::setFont(title_, style::Role::title2, QFont::Bold);
    saved_ = line(qs(savedLine(item_)), this, items);
    result_ = line(qs(resultLine(item_, app.grid())), this, items);
    QFont bold = result_->font();
    bold.setBold(true);
    result_->setFont(bold);
    // The goal, comparison and margin labels are created even when there is nothing to say and are
    // then hidden, so their accessors have a label to return in every case.
    const std::optional<std::string> goal = goalLine(item_.setup);
    goal_ = line(qs(goal.value_or("")), this, items);
    goal_->setVisible(goal.has_value());
    workload_ = line(qs(item_.setup.plan().workload()), this, items);
    style::setFont(workload_, style::Role::caption);
    comparison_ = line(qs(item_.comparison.value_or("")), this, items);
    style::setTone(comparison_, style::Tone::secondary);
    comparison_->setVisible(item_.comparison.has_value());
    const std::optional<std::string> margin = marginLine(item_);
    margin_ = line(qs(margin.value_or("")), this, items);
    margin_->setVisible(margin.has_value());

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    decision_ = new QComboBox(this);
    for (const char* choice : decisionChoices) decision_->addItem(QString::fromUtf8(choice));
    // Setting the text from code does not emit activated, so the choice shown for an absent
    // decision is not written into item_.
    decision_->setCurrentText(qs(shownDecision(item_.action)));
    form->addRow(QStringLiteral("Decision"), decision_);
    cost_ = new QLineEdit(numberFieldText(item_.actualCost), this);
    form->addRow(QStringLiteral("Actual cost"), cost_);
    outcome_ = new QLineEdit(qs(item_.actual.value_or("")), this);
    form->addRow(QStringLiteral("Observed outcome"), outcome_);
    auto* note = new QLabel(QStringLiteral("Leave the outcome empty until observed. Refresh matches unique record IDs."), this);
    note->setWordWrap(true);
    style::setFont(note, style::Role::caption);
    form->addRow(note);
    items->addLayout(form);

    auto* scroll = new ReadingArea(QStringLiteral("Attributes"), this);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // With no horizontal scrolling and a resizable widget, the card takes the width of the
    // viewport and long values wrap.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(new Attributes(app, item_.row, scroll));
    // The stretch gives the attributes whatever height the texts and the form leave in the
    // fixed-size dialog.
    items->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a dialog are auto-default, so without this Cancel would take over the Return
    // key while it has the focus.
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    save_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(save_);
    items->addLayout(buttons);

    // Only what the user touches changes: an untouched picker leaves the decision absent.
    connect(decision_, &QComboBox::activated, this, [this](int index) { item_.action = str(decision_->itemText(index)); });
    // textEdited reports typing but not setText, so a cost the user leaves alone keeps its stored
    // value and is not read back from its displayed text.
    connect(cost_, &QLineEdit::textEdited, this,
            [this](const QString& text) { item_.actualCost = editedNumber(text, item_.actualCost); });
    connect(outcome_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // An emptied field must clear the optional. An empty string would still count as observed
        // in historyCounts, and actualLabel would no longer say "Pending".
        if (text.isEmpty())
            item_.actual.reset();
        else
            item_.actual = str(text);
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
        // Stores before closing, so the history is already up to date when finished is emitted and
        // HistoryView lets go of the dialog.
        store();
        accept();
    });
}

// Writes item_ over the history entry with the same id. If that entry was removed while the dialog
// was open, nothing is edited or saved and the dialog still closes; the entry does not come back.
void HistoryEditor::store() {
    Workspace& app = bridge_.app();
    const auto& history = app.project().history;
    const bool present =
        std::any_of(history.begin(), history.end(), [this](const Snapshot& s) { return s.id == item_.id; });
    if (!present) return;
    // The result can be ignored because the check above has found the id.
    app.editProject([this](Project& p) { replaceSnapshot(p.history, item_); });
    app.save();
}

}  // namespace lorvane
