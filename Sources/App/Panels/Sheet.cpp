/*
 * Shows the workspace's panel as a frameless, window-modal dialog over the parent window. Control
 * runs both ways: a change of the panel property reaches refresh(), which opens, refills or closes
 * the sheet, while a closing by the user goes through reject() to done(), which clears the panel
 * in the workspace. following_ tells the two apart.
 */
#include "Panels/Sheet.hpp"

#include <QEvent>
#include <QMainWindow>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "Kit/Format.hpp"
#include "Kit/Style.hpp"

namespace lorvane {

Sheet::Sheet(Bridge& bridge, PanelContent content, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), bridge_(bridge), content_(std::move(content)) {
    setWindowModality(Qt::WindowModal);
    if (parent) parent->window()->installEventFilter(this);
    setSizeGripEnabled(false);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    refresh();
    bridge_.watch(this, {Property::panel}, [this] { refresh(); });
}

void Sheet::refresh() {
    const std::optional<Panel>& panel = bridge_.app().panel();
    if (panel) {
        if (!panels_ || panels_->kind() != *panel) present(*panel);
        if (!isVisible()) open();
    } else if (isVisible()) {
        following_ = true;
        reject();
        following_ = false;
    }
}

void Sheet::present(Panel kind) {
    if (panels_) {
        panels_->hide();
        // Deferred, since the old content may still be on the call stack that led to the new
        // panel; hiding it first keeps the two from showing together until then.
        panels_->deleteLater();
    }
    panels_ = new Panels(bridge_, kind, content_, this);
    layout()->addWidget(panels_);
    connect(panels_, &Panels::dismissRequested, this, &QDialog::reject);
    const PanelSize size = panelSize(kind);
    setFixedSize(size.width, size.height);
    setWindowTitle(qs(panelTitle(kind)));
    // The load runs on the next turn, after whatever else the caller sets in this one.
    QTimer::singleShot(0, panels_.data(), [content = panels_] {
        if (content) content->load();
    });
}

void Sheet::showEvent(QShowEvent* event) {
    place();
    QDialog::showEvent(event);
}

bool Sheet::eventFilter(QObject* watched, QEvent* event) {
    if (isVisible() && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        watched == parentWidget()->window())
        place();
    return QDialog::eventFilter(watched, event);
}

// With the window at y 100 and 800 high, its bottom is 899. A central widget at 150 puts a
// 600-high sheet at 150; a 780-high one rises to 119, and a 900-high one stops at 100.
void Sheet::place() {
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner) return;
    const QRect frame(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    int top = frame.top() + 40;
    if (auto* main = qobject_cast<QMainWindow*>(owner); main && main->centralWidget())
        top = main->centralWidget()->mapToGlobal(QPoint(0, 0)).y();
    // Under the toolbar when it fits, else as high as the window lets it.
    top = std::max(frame.top(), std::min(top, frame.bottom() - height()));
    move(frame.center().x() - width() / 2, top);
}

void Sheet::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(style::faded(palette().color(QPalette::WindowText), 0.25));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void Sheet::done(int result) {
    QDialog::done(result);
    if (panels_) {
        panels_->deleteLater();
        panels_ = nullptr;
    }
    // QDialog::done() has hidden the sheet by now, so a refresh() that follows from clearing the
    // panel finds nothing to close.
    if (!following_ && bridge_.app().panel()) bridge_.app().setPanel(std::nullopt);
}

}  // namespace lorvane
