/*
 * Draws a form's sections and makes the widgets that go in and around them. A caller creates a
 * section, hands its body layout to addForm and fills the returned form with rows, as the mapping
 * panel does. The section takes its colours from the palette at each paint and stores none, so a
 * new palette needs no extra step.
 */
#include "Panels/GroupedForm.hpp"

#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lorvane {

FormSection::FormSection(QWidget* parent) : QFrame(parent), body_(new QVBoxLayout(this)) {
    body_->setContentsMargins(12, 10, 12, 10);
    body_->setSpacing(8);
}

void FormSection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset keeps the 1-pixel outline sharp and inside the widget: a box 100 wide
    // is outlined from 0.5 to 99.5, so the pen covers whole pixels at both edges.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const QColor ink = palette().color(QPalette::WindowText);
    painter.fillPath(shape, style::faded(ink, style::isDark(palette()) ? 0.06 : 0.035));
    painter.setPen(QPen(style::faded(ink, 0.1), 1));
    painter.drawPath(shape);
}

QLabel* formHeader(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(style::scaled(12, QFont::DemiBold));
    style::setTone(label, style::Tone::secondary);
    label->setContentsMargins(4, 4, 0, 0);
    return label;
}

QFormLayout* addForm(QVBoxLayout* into) {
    // The holder is what the form's parentWidget() returns, and callers use it as the parent of
    // their field widgets.
    auto* holder = new QWidget(into->parentWidget());
    auto* form = new QFormLayout(holder);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    into->addWidget(holder);
    return form;
}

QLabel* formNote(const QString& text, style::Role role, bool secondary, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    style::setFont(label, role);
    if (secondary) style::setTone(label, style::Tone::secondary);
    return label;
}

}  // namespace lorvane
