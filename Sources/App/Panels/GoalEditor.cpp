/*
 * Edits a goal made of a list of calculations, a threshold, a window in days and an observation
 * cutoff, all held in the shell's working Setup. Controls change that Setup through edit, or
 * through a picker's setter, and the shell then announces the change. refresh carries the state
 * back into the controls and calls rebuildTerms when the number of calculations differs from the
 * number of rows. The calculation rows refer to their entry by position, so the rows and
 * config.terms must have the same length before values are copied.
 */
#include "Panels/GoalEditor.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Base/Today.hpp"
#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Kit/Icons.hpp"
#include "Kit/Style.hpp"
#include "Panels/GroupedForm.hpp"
#include "Panels/Panels.hpp"
#include "Panels/SetupRules.hpp"

namespace lorvane {

// The shell owns this object, while the widgets belong to the form's parent. Apart from the two
// column pickers, the controls have no values until refresh is called, which the constructor does
// not do.
GoalEditor::GoalEditor(Panels& shell, QFormLayout* form) : QObject(&shell), shell_(shell), form_(form) {
    QWidget* parent = form->parentWidget();
    // Both helpers also record the field in rows_, which is what setShown walks. A row added to
    // the form without them stays visible when the goal is hidden.
    auto addRow = [&](QWidget* widget) {
        form_->addRow(widget);
        rows_.push_back(widget);
    };
    auto addField = [&](const QString& label, QWidget* field) {
        form_->addRow(label, field);
        rows_.push_back(field);
    };

    addRow(formNote(QStringLiteral("Starting with the target, calculate from top to bottom. Dates use whole days."),
                    style::Role::caption, false, parent));

    termList_ = new QWidget(parent);
    termRows_ = new QVBoxLayout(termList_);
    termRows_->setContentsMargins(0, 0, 0, 0);
    termRows_->setSpacing(6);
    // Added without the helper, because the visibility of this list depends on whether it has rows
    // as well as on setShown.
    form_->addRow(termList_);

    add_ = new QPushButton(QStringLiteral("Add calculation"), parent);
    add_->setAutoDefault(false);
    add_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Only the Setup gains an entry here. The matching row of controls appears when refresh next
    // finds the counts unequal.
    connect(add_, &QPushButton::clicked, this, [this] { edit([](Setup& s) { s.terms.push_back(newCalculation()); }); });
    addRow(add_);

    comparison_ = new QComboBox(parent);
    // The item data is the text stored in Setup::comparison, and refresh finds the entry by it. A
    // string that differs from both would leave the box without a choice.
    comparison_->addItem(QStringLiteral("At least"), qs("\xE2\x89\xA5"));
    comparison_->addItem(QStringLiteral("At most"), qs("\xE2\x89\xA4"));
    connect(comparison_, &QComboBox::activated, this, [this](int index) {
        const std::string chosen = str(comparison_->itemData(index).toString());
        edit([&](Setup& s) { s.comparison = chosen; });
    });
    addField(QStringLiteral("Goal"), comparison_);

    threshold_ = new NumberField(NumberField::Format::decimal, parent);
    connect(threshold_, &NumberField::numberEdited, this, [this](std::optional<double> value) {
        // An emptied field leaves the last threshold in place, and the window in days below works
        // the same way.
        if (value) edit([&](Setup& s) { s.threshold = *value; });
    });
    addField(QStringLiteral("Threshold"), threshold_);

    horizon_ = new NumberField(NumberField::Format::whole, parent);
    connect(horizon_, &NumberField::numberEdited, this, [this](std::optional<double> value) {
        if (value) edit([&](Setup& s) { s.horizon = static_cast<int>(*value); });
    });
    addField(QStringLiteral("Within days"), horizon_);

    // The picker callbacks live on after the constructor, so they hold a plain pointer to the
    // shell. The setters only store the column, as Panels::picker announces the change. The start
    // column is the same Setup::start that DecisionSettings edits, so its pickers follow a choice
    // made here.
    Panels* shellPointer = &shell_;
    rows_.push_back(shell_.picker(
        QStringLiteral("Start date"), [shellPointer] { return columnOrNone(shellPointer->grid(), shellPointer->state().config.start); },
        [shellPointer](int column) { shellPointer->state().config.start = column; }, true, form_));
    rows_.push_back(shell_.picker(
        QStringLiteral("Event date"), [shellPointer] { return columnOrNone(shellPointer->grid(), shellPointer->state().config.end); },
        [shellPointer](int column) { shellPointer->state().config.end = column; }, true, form_));

    useToday_ = new QCheckBox(QStringLiteral("Use today as observation cutoff"), parent);
    // today() is read at the click, so the date passed on is that of the click and not of the
    // moment the form was built.
    connect(useToday_, &QCheckBox::clicked, this, [this](bool on) { edit([&](Setup& s) { setUseToday(s, on, today()); }); });
    addRow(useToday_);

    cutoff_ = new QLineEdit(parent);
    cutoff_->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    // textEdited follows typing and not setText, so refresh does not feed back into this handler.
    // The text is stored as typed on every keystroke, so a half-written date such as 2024-0 passes
    // through the Setup too.
    connect(cutoff_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const std::string cutoff = str(text);
        edit([&](Setup& s) { s.cutoff = cutoff; });
    });
    addField(QStringLiteral("Observed through"), cutoff_);

    addRow(formNote(QStringLiteral("A blank event means no event occurred by the observation cutoff. Incomplete windows "
                                   "are excluded."),
                    style::Role::caption, true, parent));
}

void GoalEditor::setShown(bool shown) {
    // Remembered because rebuildTerms can run later, while the goal is hidden, and must not bring
    // the list back into view.
    shown_ = shown;
    for (QWidget* row : rows_) form_->setRowVisible(row, shown);
    // Without calculations the list takes no room.
    form_->setRowVisible(termList_, shown && !terms_.empty());
}

// The change must be complete before edited runs, since its listeners read the Setup at once. The
// callback is used only during this call, so it may capture locals by reference.
void GoalEditor::edit(const std::function<void(Setup&)>& change) {
    change(shell_.state().config);
    shell_.edited();
}

// Replaces all calculation rows with one empty set of controls per entry in config.terms; refresh
// then fills in the values. Rebuilding every row renews the positions held by the handlers: after
// removing entry 1 of three, the former entry 2 is handled by the row at position 1.
void GoalEditor::rebuildTerms() {
    for (const Term& term : terms_) {
        // A rebuild may be running inside the click of a Remove button in one of these rows, so
        // deletion waits for the event loop. Hiding comes first, or the old rows would show beside
        // the new ones until then.
        term.row->hide();
        term.row->deleteLater();
    }
    terms_.clear();
    const std::size_t count = shell_.state().config.terms.size();
    QWidget* parent = termRows_->parentWidget();
    for (std::size_t position = 0; position < count; ++position) {
        Term term{};
        term.row = new QWidget(parent);
        auto* line = new QHBoxLayout(term.row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);

        term.op = new QComboBox(term.row);
        for (std::string_view op : formulaOperators) term.op->addItem(qs(op), qs(op));
        term.op->setFixedWidth(65);
        nameControl(term.op, QStringLiteral("Operator"));
        // position and the box are captured by value because both change with each pass of the
        // loop. The range check in the row's handlers covers one that fires after the list has
        // become shorter.
        connect(term.op, &QComboBox::activated, this, [this, position, box = term.op](int index) {
            const std::string op = str(box->itemData(index).toString());
            edit([&](Setup& s) {
                if (position < s.terms.size()) s.terms[position].op = op;
            });
        });
        line->addWidget(term.op, 0, Qt::AlignVCenter);

        term.column = new QComboBox(term.row);
        // -1 stands for a constant, while table columns carry their index from 0. The handler
        // below changes only the column, so a typed amount is still there after switching to a
        // column and back.
        term.column->addItem(QStringLiteral("Constant"), -1);
        const Grid& grid = shell_.grid();
        for (std::size_t i = 0; i < grid.columnCount(); ++i) term.column->addItem(qs(grid.columns[i].name), static_cast<int>(i));
        nameControl(term.column, QStringLiteral("Column"));
        term.column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // With this policy the box asks for room for eight characters whatever the column names
        // are, so a long name does not widen the form.
        term.column->setMinimumContentsLength(8);
        term.column->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        connect(term.column, &QComboBox::activated, this, [this, position, box = term.column](int index) {
            const int column = box->itemData(index).toInt();
            edit([&](Setup& s) {
                if (position < s.terms.size()) s.terms[position].column = column;
            });
        });
        line->addWidget(term.column, 1, Qt::AlignVCenter);

        term.amount = new NumberField(NumberField::Format::decimal, term.row);
        term.amount->setFixedWidth(65);
        term.amount->setPlaceholderText(QStringLiteral("Amount"));
        term.amount->setAccessibleName(QStringLiteral("Amount"));
        connect(term.amount, &NumberField::numberEdited, this, [this, position](std::optional<double> value) {
            if (!value) return;
            edit([&](Setup& s) {
                if (position < s.terms.size()) s.terms[position].literal = *value;
            });
        });
        line->addWidget(term.amount, 0, Qt::AlignVCenter);

        term.remove = new QPushButton(term.row);
        term.remove->setAutoDefault(false);
        term.remove->setAccessibleName(QStringLiteral("Remove calculation"));
        term.remove->setToolTip(QStringLiteral("Remove calculation"));
        setSymbol(term.remove, "minus.circle");
        connect(term.remove, &QPushButton::clicked, this, [this, position] {
            edit([&](Setup& s) {
                if (position < s.terms.size()) s.terms.erase(s.terms.begin() + static_cast<std::ptrdiff_t>(position));
            });
        });
        line->addWidget(term.remove, 0, Qt::AlignVCenter);

        termRows_->addWidget(term.row);
        terms_.push_back(term);
    }
    form_->setRowVisible(termList_, shown_ && count > 0);
}

void GoalEditor::refresh() {
    const Setup& config = shell_.state().config;
    // This has to come before the loop, which indexes config.terms by the number of rows. When the
    // counts already match, the existing rows are reused and only their values change.
    if (terms_.size() != config.terms.size()) rebuildTerms();
    for (std::size_t i = 0; i < terms_.size(); ++i) {
        const Formula& formula = config.terms[i];
        const Term& term = terms_[i];
        term.op->setCurrentIndex(term.op->findData(qs(formula.op)));
        // A column this table does not have shows no choice.
        term.column->setCurrentIndex(term.column->findData(formula.column < 0 ? -1 : formula.column));
        term.amount->setNumber(formula.literal);
        // The amount applies only to a constant, so it is hidden for a table column. The call is
        // qualified because the member setShown(bool) would otherwise hide the free function of
        // the same name.
        lorvane::setShown(term.amount, formula.column < 0);
    }
    comparison_->setCurrentIndex(comparison_->findData(qs(config.comparison)));
    threshold_->setNumber(config.threshold);
    horizon_->setNumber(config.horizon);
    if (useToday_->isChecked() != config.useToday) useToday_->setChecked(config.useToday);
    // While the user is typing, the field is left alone so that a refresh set off by a keystroke
    // cannot replace the text or move the cursor.
    if (!cutoff_->hasFocus()) setTextIfChanged(cutoff_, qs(config.cutoff));
    cutoff_->setEnabled(!config.useToday);
}

}  // namespace lorvane
