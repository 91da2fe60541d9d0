/*
 * Builds the widgets of the line under the page once, then only changes their text, visibility and
 * layout. The constructor fills them with a first refresh() and subscribes to status, note and
 * report, so a change to one of these runs refresh() again. Which of the three wins is decided by
 * statusLine(); refresh() keeps that result in shown_ and maps its kind onto the widgets.
 */
#include "Main/StatusLine.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Kit/Icons.hpp"
#include "Kit/Style.hpp"

namespace lorvane {

StatusLineView::StatusLineView(Bridge& bridge, QWidget* parent) : QStatusBar(parent), bridge_(bridge) {
    setSizeGripEnabled(false);
    setMinimumHeight(33);
    style::setFont(this, style::Role::caption);

    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(7);
    busy_ = new Busy(Busy::Size::small, line);
    warning_ = new SymbolView("exclamationmark.triangle", style::Tone::secondary, line);
    text_ = new QLabel(line);
    text_->setWordWrap(true);
    separator_ = style::verticalDivider(12, line);
    training_ = new QLabel(line);
    trailing_ = new QLabel(line);
    for (QLabel* label : {text_, training_, trailing_}) style::setTone(label, style::Tone::secondary);
    row->addWidget(busy_);
    row->addWidget(warning_);
    row->addWidget(text_, 1);
    row->addWidget(separator_);
    row->addWidget(training_);
    // For a report text_ has stretch 0, so this gap alone takes the free width and pushes
    // trailing_ to the right edge.
    row->addStretch(1);
    row->addWidget(trailing_);
    addWidget(line, 1);

    refresh();
    bridge_.watch(this, {Property::status, Property::note, Property::report}, [this] { refresh(); });
}

void StatusLineView::refresh() {
    const Workspace& app = bridge_.app();
    shown_ = statusLine(app.status(), app.note(), app.report());
    using Kind = StatusLine::Kind;
    const Kind kind = shown_.kind;
    setShown(busy_, kind == Kind::progress);
    setShown(warning_, kind == Kind::note);
    setShown(separator_, kind == Kind::report);
    setShown(training_, kind == Kind::report);
    setShown(trailing_, kind == Kind::report);
    // text_ is never hidden: with nothing to show it is given an empty string instead.
    setTextIfChanged(text_, qs(shown_.text));
    setTextIfChanged(training_, qs(shown_.training));
    setTextIfChanged(trailing_, qs(shown_.trailing));
    // A note holds at most two lines; the engine and the progress text one.
    text_->setWordWrap(kind == Kind::note);
    // With a line spacing of 16 a note gets at most 2 * 16 + 2 = 34 pixels; other kinds lift the
    // limit again, because the same label serves them all.
    text_->setMaximumHeight(kind == Kind::note ? 2 * text_->fontMetrics().lineSpacing() + 2 : QWIDGETSIZE_MAX);
    // The engine sits before the training rows; progress and notes take the line's width.
    static_cast<QHBoxLayout*>(text_->parentWidget()->layout())->setStretchFactor(text_, kind == Kind::report ? 0 : 1);
}

}  // namespace lorvane
