/*
 * Draws the strip above the page and the capsule badge in it. refresh() reads the project, the
 * grid and the report from the workspace, passes them through the formatting functions and writes
 * the results to the labels. It runs once at the end of the constructor and again on each watched
 * change. The badge keeps its text as a QLabel but paints itself, so its size hint and its
 * painting depend on the same font and text.
 */
#include "Main/Header.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Kit/Icons.hpp"
#include "Predict/PredictRules.hpp"
#include "Kit/Style.hpp"

namespace lorvane {

CapsuleBadge::CapsuleBadge(QWidget* parent) : QLabel(parent) {
    style::setFont(this, style::Role::callout, QFont::Medium);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleBadge::setReliable(bool reliable) {
    if (reliable_ == reliable) return;
    reliable_ = reliable;
    // The tint is read only in paintEvent(), so a changed flag asks for its own repaint; the text
    // may well be the same as before.
    QWidget::update();
}

QSize CapsuleBadge::sizeHint() const {
    // Leaves 10 pixels on each side of the text and 6 above and below: text 80 wide and 16 high
    // gives 100 by 28. The Fixed policy makes the layout keep to this size.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 20, metrics.height() + 12};
}

void CapsuleBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps the smoothed edge inside the widget. At height 28 the
    // face is 27 high and the radius 13.5, which rounds the ends to half circles.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(face, face.height() / 2, face.height() / 2);
    painter.fillPath(capsule, style::faded(reliable_ ? style::pine() : style::orange(palette()), 0.13));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

Header::Header(Bridge& bridge, QWidget* parent) : QWidget(parent), bridge_(bridge) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(22, 15, 22, 15);
    row->setSpacing(14);

    auto* block = new QVBoxLayout;
    block->setSpacing(5);
    title_ = plainLabel({}, this);
    style::setFont(title_, style::Role::title2, QFont::Bold);
    subtitle_ = plainLabel({}, this);
    style::setTone(subtitle_, style::Tone::secondary);
    block->addWidget(title_);
    block->addWidget(subtitle_);
    row->addLayout(block);
    row->addStretch(1);

    badge_ = new CapsuleBadge(this);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    configure_ = new QPushButton(QStringLiteral("Configure"), this);
    setSymbol(configure_, "slider.horizontal.3");
    row->addWidget(configure_, 0, Qt::AlignVCenter);

    Workspace& app = bridge_.app();
    connect(configure_, &QPushButton::clicked, this, [&app] { app.setPanel(Panel::setup); });

    refresh();
    bridge_.watch(this, {Property::grid, Property::project, Property::report}, [this] { refresh(); });
}

void Header::refresh() {
    const Workspace& app = bridge_.app();
    const Project& project = app.project();
    const Grid& grid = app.grid();
    setTextIfChanged(title_, qs(headerTitle(project, grid)));
    const QString formula = qs(formulaText(project.setup, grid));
    if (title_->toolTip() != formula) title_->setToolTip(formula);
    title_->setAccessibleDescription(formula);
    setTextIfChanged(subtitle_, qs(headerSubtitle(project, grid)));

    const std::optional<ValidationBadge> badge = validationBadge(app.report());
    setShown(badge_, badge.has_value());
    if (badge) {
        setTextIfChanged(badge_, qs(badge->text));
        badge_->setReliable(badge->reliable);
        if (badge_->toolTip() != qs(badge->tooltip)) badge_->setToolTip(qs(badge->tooltip));
        // The size hint is computed from the text, so the layout is told to ask for it again.
        badge_->updateGeometry();
    }
}

}  // namespace lorvane
