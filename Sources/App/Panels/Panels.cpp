/*
 * Provides the frame of a sheet, with title, close button and error line, around content made by a
 * callback, and holds the state that this content edits. load fills the state, builds the content
 * and then calls edited, which emits stateChanged. Pickers made through picker write to the state,
 * call edited, and read their value again on the signal, so several controls on one field stay in
 * step.
 */
#include "Panels/Panels.hpp"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Kit/Icons.hpp"
#include "Kit/Settings.hpp"
#include "Kit/Style.hpp"

namespace lorvane {

// The column index is kept as item data because list positions shift: with "None" in front, column
// 0 sits at position 1.
ColumnPicker::ColumnPicker(const Grid& grid, bool optional, QWidget* parent) : QComboBox(parent) {
    if (optional) addItem(QStringLiteral("None"), -1);
    for (std::size_t i = 0; i < grid.columnCount(); ++i) addItem(qs(grid.columns[i].name), static_cast<int>(i));
    connect(this, &QComboBox::activated, this, [this](int index) { Q_EMIT columnChosen(itemData(index).toInt()); });
}

// A column that is not in the list clears the selection. Setting the index in code does not emit
// activated, so columnChosen is not sent and no edit loop starts.
void ColumnPicker::setColumn(int column) {
    const int index = findData(column);
    if (index != currentIndex()) setCurrentIndex(index);
}

// "None" and an empty selection both give -1, so callers cannot tell them apart.
int ColumnPicker::column() const { return currentIndex() < 0 ? -1 : currentData().toInt(); }

// Builds only the frame. The content waits for load, because it reads the state while it is being
// constructed.
Panels::Panels(Bridge& bridge, Panel kind, PanelContent content, QWidget* parent)
    : QWidget(parent), bridge_(bridge), kind_(kind), make_(std::move(content)) {
    state_.cloud = cloudSummaries();

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(15);

    auto* header = new QHBoxLayout;
    title_ = new QLabel(qs(panelTitle(kind)), this);
    style::setFont(title_, style::Role::title2, QFont::Bold);
    header->addWidget(title_);
    header->addStretch(1);
    // The close symbol in the title's size.
    const int side = QFontMetrics(style::font(style::Role::title2)).height();
    close_ = symbolButton("xmark.circle.fill", QStringLiteral("Close"), style::Tone::secondary, side, this);
    connect(close_, &QToolButton::clicked, this, &Panels::dismissRequested);
    header->addWidget(close_);
    column_->addLayout(header);

    error_ = new QLabel(this);
    error_->setWordWrap(true);
    style::setTone(error_, style::Tone::orange);
    error_->hide();
    column_->addWidget(error_);
    column_->addStretch(1);
}

void Panels::load() {
    // ready is set by loadPanelState, so a second call neither builds the content again nor
    // overwrites edits.
    if (state_.ready) return;
    Workspace& app = bridge_.app();
    loadPanelState(state_, kind_, app.suggested(), app.project(), app.recent(), app.grid());
    // A proposal is taken by the first panel that opens after it.
    app.setSuggested(std::nullopt);
    // The callback may be empty or return null, and the sheet then keeps just its frame.
    content_ = make_ ? make_(*this) : nullptr;
    if (content_) {
        // The content takes the room below the header, the trailing filler none.
        column_->insertWidget(1, content_, 1);
        column_->setStretch(column_->count() - 1, 0);
    }
    edited();
}

// Whoever changes the state must call this afterwards, or the error line and the controls keep
// showing old values.
void Panels::edited() {
    setTextIfChanged(error_, qs(state_.error));
    setShown(error_, !state_.error.empty());
    Q_EMIT stateChanged();
}

ColumnPicker* Panels::picker(const QString& title, std::function<int()> get, std::function<void(int)> set, bool optional,
                             QFormLayout* form) {
    auto* picker = new ColumnPicker(bridge_.app().grid(), optional, form->parentWidget());
    // get runs at once, so the state must already be loaded when a picker is made.
    picker->setColumn(get());
    connect(picker, &ColumnPicker::columnChosen, this, [this, set = std::move(set)](int column) {
        set(column);
        // Follows the setter, so that every picker reading the same field finds the new value.
        edited();
    });
    // The picker is the connection's context, so the link ends when the picker is deleted, even if
    // the panel lives on.
    connect(this, &Panels::stateChanged, picker, [picker, get = std::move(get)] { picker->setColumn(get()); });
    form->addRow(title, picker);  // the row's label is the picker's buddy
    return picker;
}

QWidget* Panels::sheetChoice() {
    auto* scroll = new QScrollArea(this);
    noTabStop(scroll);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(10, 8, 10, 8);
    rows->setSpacing(4);
    Workspace& app = bridge_.app();
    for (const std::string& name : app.options()) {
        QPushButton* choice = linkButton(qs(name), list);
        // The name is captured as a copy, since the handler runs long after the loop has ended.
        connect(choice, &QPushButton::clicked, this, [&app, name] {
            if (app.panel()) app.setPanel(std::nullopt);
            // Without a pending file the choice only closes the sheet.
            if (const auto& file = app.pendingURL()) {
                // A copy of the path, so that load does not work from a reference into the
                // workspace's own pending value.
                const std::filesystem::path chosenFile = *file;
                app.load(chosenFile, app.adding(), name, std::nullopt);
            }
        });
        rows->addWidget(choice);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

}  // namespace lorvane
