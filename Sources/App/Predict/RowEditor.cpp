/*
 * Builds one input line of the Predict page and carries values both ways between its widgets and
 * the workspace. The constructor lets rowEditorState choose one value control, wires it to edit
 * and ends in refresh, which pulls the workspace's state into the widgets. User actions go out
 * through edit (rescoring) and tick (training). Each connected signal must fire for the user's
 * actions only: otherwise a refresh would write back what it had just read and start work again.
 */
#include "Predict/RowEditor.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextBlock>
#include <QToolButton>

#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Kit/Icons.hpp"

namespace lorvane {

GrowingTextEdit::GrowingTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height follows every change, quiet ones too, because the fixed vertical policy takes it
    // from sizeHint. QPlainTextEdit has no signal for user edits alone, so quiet_ makes that
    // distinction.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        updateGeometry();
        if (!quiet_) Q_EMIT edited(toPlainText());
    });
}

void GrowingTextEdit::setTextQuietly(const QString& text) {
    // setPlainText resets the cursor and the undo history, so equal text must not reach it.
    if (toPlainText() == text) return;
    quiet_ = true;
    setPlainText(text);
    quiet_ = false;
}

int GrowingTextEdit::heightFor(int lines) const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // The document margin lies above and below the text, hence twice.
    return lines * metrics.lineSpacing() + static_cast<int>(2 * document()->documentMargin()) + margins.top() +
           margins.bottom();
}

QSize GrowingTextEdit::sizeHint() const {
    // Visual lines, wrapped ones included, from one to four.
    int lines = 0;
    // A block that is not laid out yet reports no lines and counts as one. Three paragraphs, one
    // of them wrapped onto two lines, give 4; ten lines are clamped to 4 and the scroll bar takes
    // over.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    return {QPlainTextEdit::sizeHint().width(), heightFor(std::clamp(lines, 1, 4))};
}

RowEditor::RowEditor(Bridge& bridge, int j, QWidget* parent) : QWidget(parent), bridge_(bridge), j_(j) {
    const Workspace& app = bridge_.app();
    const Column& column = app.grid().columns.at(static_cast<std::size_t>(j));
    const QString columnName = qs(column.name);
    // Only the control and the placeholder are used from this state, so an empty cell and no
    // report will do. The control is fixed here: refresh never swaps it, so a column that needs
    // another kind of control needs a new editor.
    const RowEditorState state = rowEditorState(app.grid(), app.project().setup, j, {}, false);
    control_ = state.control;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    setMinimumHeight(28);

    input_ = new QCheckBox(this);
    input_->setAccessibleName(QStringLiteral("Use %1 as input").arg(columnName));
    row->addWidget(input_, 0, Qt::AlignVCenter);

    name_ = plainLabel({}, this);
    // The tooltip holds the full name, which setNameWidth and nameNeeds read back; it must be set
    // before the width.
    name_->setToolTip(columnName);
    setNameWidth(nameWidth);
    name_->setAccessibleName(columnName);
    row->addWidget(name_, 0, Qt::AlignVCenter);

    switch (control_) {
        case ValueControl::picker:
            picker_ = new QComboBox(this);
            picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            picker_->setMinimumContentsLength(6);
            value_ = picker_;
            // activated comes from the user's choice only, not from setCurrentIndex in refresh.
            // The index leads to the value through items_, as the shown title may differ from it.
            connect(picker_, &QComboBox::activated, this, [this](int index) {
                if (index >= 0 && static_cast<std::size_t>(index) < items_.size())
                    edit(items_[static_cast<std::size_t>(index)].value);
            });
            break;
        case ValueControl::lines:
            lines_ = new GrowingTextEdit(this);
            lines_->setPlaceholderText(qs(state.placeholder));
            value_ = lines_;
            connect(lines_, &GrowingTextEdit::edited, this, [this](const QString& text) { edit(str(text)); });
            break;
        case ValueControl::date:
        case ValueControl::line:
            line_ = new QLineEdit(this);
            line_->setPlaceholderText(qs(state.placeholder));
            line_->setClearButtonEnabled(false);
            value_ = line_;
            // textEdited, unlike textChanged, stays silent when refresh sets the text.
            connect(line_, &QLineEdit::textEdited, this, [this](const QString& text) { edit(str(text)); });
            break;
    }
    // Fields and boxes take the page's colour, so that they stand out on the card's surface in
    // both appearances.
    for (QWidget* field : {static_cast<QWidget*>(input_), value_}) style::setCardFace(field);
    value_->setAccessibleName(columnName);
    // Only the horizontal policy changes; GrowingTextEdit keeps its fixed vertical one.
    value_->setSizePolicy(QSizePolicy::Expanding, value_->sizePolicy().verticalPolicy());
    name_->setBuddy(value_);
    row->addWidget(value_, 1, Qt::AlignVCenter);

    explore_ = new QToolButton(this);
    explore_->setAutoRaise(true);
    setSymbol(explore_, "chart.bar", style::Tone::pine);
    explore_->setToolTip(QStringLiteral("Explore values"));
    explore_->setAccessibleName(QStringLiteral("Explore values"));
    row->addWidget(explore_, 0, Qt::AlignVCenter);

    // clicked, not toggled: setChecked in refresh would emit toggled and start training.
    connect(input_, &QCheckBox::clicked, this, [this](bool on) { tick(on); });
    connect(explore_, &QToolButton::clicked, this, [this] { bridge_.app().explore(j_); });
    refresh();
}

// Measures the full name, since the label's own text may already be cut.
int RowEditor::nameNeeds() const { return QFontMetrics(name_->font()).horizontalAdvance(name_->toolTip()) + 2; }

void RowEditor::setNameWidth(int width) {
    name_->setFixedWidth(width);
    setTextIfChanged(name_, QFontMetrics(name_->font()).elidedText(name_->toolTip(), Qt::ElideRight, width));
}

// Writes to a widget only where it differs from the workspace, so a refresh caused by typing finds
// the field equal and leaves its cursor alone.
void RowEditor::refresh() {
    const Workspace& app = bridge_.app();
    const Row& scenario = app.project().scenario;
    // A scenario shorter than the column index reads as an empty cell.
    const std::string cell = static_cast<std::size_t>(j_) < scenario.size() ? scenario[static_cast<std::size_t>(j_)] : "";
    const RowEditorState state = rowEditorState(app.grid(), app.project().setup, j_, cell, app.report().has_value());

    if (input_->isChecked() != state.input) input_->setChecked(state.input);
    if (input_->isEnabled() != state.inputEnabled) input_->setEnabled(state.inputEnabled);
    // The name is the check box's label: greyed with it.
    if (name_->isEnabled() != state.inputEnabled) name_->setEnabled(state.inputEnabled);
    if (value_->isEnabled() != state.valueEnabled) value_->setEnabled(state.valueEnabled);
    if (explore_->isEnabled() != state.exploreEnabled) explore_->setEnabled(state.exploreEnabled);

    if (line_) setTextIfChanged(line_, qs(cell));
    if (lines_) lines_->setTextQuietly(qs(cell));
    if (picker_) {
        // Refilling clears the current index, so it is done only when the items changed, and the
        // selection is set again below.
        if (state.items != items_) {
            items_ = state.items;
            picker_->clear();
            for (const PickerItem& item : items_) picker_->addItem(qs(item.title));
        }
        // A cell that matches no item shows the first one. With values x, y and z, the cell z
        // selects 2 and the cell q selects 0; the cell itself is not changed.
        int current = 0;
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i].value == cell) current = static_cast<int>(i);
        if (picker_->currentIndex() != current) picker_->setCurrentIndex(current);
    }
}

// Stores the cell, then drops the exclusion and the explored values before rescoring. No training
// is started here.
void RowEditor::edit(const std::string& text) {
    Workspace& app = bridge_.app();
    const std::size_t j = static_cast<std::size_t>(j_);
    app.editProject([&](Project& project) {
        if (j < project.scenario.size()) project.scenario[j] = text;
    });
    app.setExcluded(std::nullopt);
    app.setExplore({});
    app.rescore();
}

// Changes the set of model inputs, so the project is saved and the model trained, not just
// rescored.
void RowEditor::tick(bool on) {
    Workspace& app = bridge_.app();
    app.editProject([&](Project& project) {
        if (on)
            project.setup.inputs.insert(j_);
        else
            project.setup.inputs.erase(j_);
    });
    app.save();
    app.train(false);
}

}  // namespace lorvane
