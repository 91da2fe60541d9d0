#include "Panels/Sheet.hpp"

#include <QTimer>
#include <QVBoxLayout>

#include "Main/Format.hpp"

namespace lorvane {

Sheet::Sheet(Bridge& bridge, QWidget* parent) : QDialog(parent), bridge_(bridge) {
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(false);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    update();
    bridge_.watch(this, {Property::panel}, [this] { update(); });
}

void Sheet::update() {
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
        panels_->deleteLater();
    }
    panels_ = new Panels(bridge_, kind, this);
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

void Sheet::done(int result) {
    QDialog::done(result);
    if (panels_) {
        panels_->deleteLater();
        panels_ = nullptr;
    }
    if (!following_ && bridge_.app().panel()) bridge_.app().setPanel(std::nullopt);
}

}  // namespace lorvane
