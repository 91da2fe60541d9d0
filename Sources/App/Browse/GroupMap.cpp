#include "Browse/GroupMap.hpp"

#include <QEvent>
#include <QGraphicsLayout>
#include <QLegend>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <map>

#include "Browse/SimilarRules.hpp"
#include "Kit/Format.hpp"
#include "Kit/Style.hpp"

namespace lorvane {

GroupMap::GroupMap(QWidget* parent) : QChartView(parent) {
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    // The card shows through: no fill of the view or of the chart.
    setBackgroundBrush(Qt::NoBrush);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("background: transparent;"));
    chart()->setBackgroundVisible(false);
    chart()->setPlotAreaBackgroundVisible(false);
    chart()->setMargins(QMargins(0, 0, 0, 0));
    chart()->layout()->setContentsMargins(0, 0, 0, 0);
    setAccessibleName(QStringLiteral("Groups map"));
    follow();
}

void GroupMap::plot(const Groups& groups) {
    QChart* map = chart();
    map->removeAllSeries();
    for (QAbstractAxis* axis : map->axes()) {
        map->removeAxis(axis);
        delete axis;
    }
    // One series per group, in the order of the group numbers, so that the legend reads
    // 1, 2, 3 … like the cards and each group keeps its colour from one grouping to the next.
    std::map<int, QScatterSeries*> series;
    double left = 0, right = 0, bottom = 0, top = 0;
    bool any = false;
    for (const MapPoint& point : groups.points) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) continue;
        left = any ? std::min(left, point.x) : point.x;
        right = any ? std::max(right, point.x) : point.x;
        bottom = any ? std::min(bottom, point.y) : point.y;
        top = any ? std::max(top, point.y) : point.y;
        any = true;
        QScatterSeries*& group = series[point.group];
        if (!group) {
            group = new QScatterSeries(map);
            group->setName(qs(pointCategory(point.group)));
            group->setMarkerSize(8);
            group->setBorderColor(Qt::transparent);
        }
        group->append(point.x, point.y);
    }
    std::vector<QScatterSeries*> order;
    for (const auto& [group, points] : series) order.push_back(points);
    auto* x = new QValueAxis(map);
    x->setTitleText(QStringLiteral("PC 1"));
    auto* y = new QValueAxis(map);
    y->setTitleText(QStringLiteral("PC 2"));
    map->addAxis(x, Qt::AlignBottom);
    map->addAxis(y, Qt::AlignLeft);
    for (QScatterSeries* group : order) {
        map->addSeries(group);
        group->attachAxis(x);
        group->attachAxis(y);
    }
    // Colours by group number: the chart's own theme repeats from the sixth.
    for (const auto& [number, points] : series) points->setColor(style::categoryColour(number, palette()));
    // The axes span the points, on round numbers.
    if (any) {
        auto span = [](QValueAxis* axis, double low, double high) {
            if (low == high) {
                low -= 1;
                high += 1;
            }
            axis->setRange(low, high);
            axis->applyNiceNumbers();
        };
        span(x, left, right);
        span(y, bottom, top);
    }
    follow();
    setAccessibleDescription(QStringLiteral("%1 records in %2 groups, by PC 1 and PC 2")
                                 .arg(groups.points.size())
                                 .arg(order.size()));
}

void GroupMap::changeEvent(QEvent* event) {
    QChartView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) follow();
}

// Texts and lines in the palette's colours, so the map reads in light and dark appearance.
void GroupMap::follow() {
    const QColor text = palette().color(QPalette::WindowText);
    const QColor soft = style::toneColor(style::Tone::secondary, palette());
    chart()->legend()->setLabelColor(text);
    for (QAbstractAxis* axis : chart()->axes()) {
        axis->setLabelsColor(soft);
        axis->setTitleBrush(text);
        axis->setGridLineColor(style::faded(text, 0.12));
        axis->setLinePenColor(style::faded(text, 0.25));
    }
}

}  // namespace lorvane
