/*
 * Paints the logo: a rounded square with a diagonal gradient of three colours and a white chart
 * symbol centred on it. The constructor stores the name of that same symbol as a property.
 */
#include "Main/Mark.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "Kit/Icons.hpp"
#include "Kit/Style.hpp"

namespace lorvane::style {

Mark::Mark(QWidget* parent) : QWidget(parent) {
    setFixedSize(62, 62);
    setAccessibleName(QStringLiteral("Lorvane"));
    setProperty(symbolProperty, QStringLiteral("chart.line.uptrend.xyaxis"));
}

void Mark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
    gradient.setColorAt(0, mint());
    gradient.setColorAt(0.5, pine());
    gradient.setColorAt(1, deepPine());
    painter.fillPath(rounded(QRectF(rect()), 16), gradient);
    // The symbol at the size of a 30-point glyph, which is about its cap height and a half.
    const int side = 30;
    // The image is made in device pixels and then marked with the ratio, so it covers 30 logical
    // pixels on any screen: at ratio 2 it is 60 by 60. The offset is (62 - 30) / 2 = 16.
    const qreal ratio = devicePixelRatioF();
    QImage chart = symbolImage("chart.line.uptrend.xyaxis", QSize(side, side) * ratio, Qt::white);
    chart.setDevicePixelRatio(ratio);
    painter.drawImage(QPoint((width() - side) / 2, (height() - side) / 2), chart);
}

}  // namespace lorvane::style
