#include "Kit/Style.hpp"

#include <QApplication>
#include <QChildEvent>
#include <QFontInfo>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <cmath>


namespace lorvane::style {

QColor pine() { return QColor::fromRgbF(0.03f, 0.55f, 0.45f); }
QColor mint() { return QColor(0, 199, 190); }
QColor deepPine() { return QColor::fromRgbF(0.03f, 0.28f, 0.27f); }
QColor orange() { return QColor(245, 140, 0); }

QColor surface(const QPalette& palette) { return palette.color(QPalette::Base); }

QColor faded(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void applyAppStyle() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Only the accent roles: every other role keeps following the system's palette.
    QPalette accent;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        accent.setColor(group, QPalette::Highlight, pine());
        accent.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    accent.setColor(QPalette::Link, pine());
    accent.setColor(QPalette::LinkVisited, pine());
    QApplication::setPalette(accent);
}

QColor toneColor(Tone tone, const QPalette& palette) {
    switch (tone) {
        case Tone::primary: return palette.color(QPalette::WindowText);
        case Tone::secondary: return palette.color(QPalette::PlaceholderText);
        case Tone::pine: return pine();
        case Tone::orange: return orange();
        case Tone::white: return Qt::white;
    }
    return palette.color(QPalette::WindowText);
}

void setTone(QWidget* widget, Tone tone) {
    switch (tone) {
        case Tone::primary: widget->setForegroundRole(QPalette::WindowText); return;
        case Tone::secondary: widget->setForegroundRole(QPalette::PlaceholderText); return;
        case Tone::pine: widget->setForegroundRole(QPalette::Link); return;
        case Tone::orange:
        case Tone::white: {
            QPalette own = widget->palette();
            const QColor colour = toneColor(tone, own);
            own.setColor(QPalette::WindowText, colour);
            own.setColor(QPalette::ButtonText, colour);
            own.setColor(QPalette::Text, colour);
            widget->setPalette(own);
            widget->setForegroundRole(QPalette::WindowText);
            return;
        }
    }
}

QFont scaled(double points, QFont::Weight weight) {
    QFont font = QApplication::font();
    const int body = QFontInfo(font).pixelSize();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(body * points / 13.0))));
    font.setWeight(weight);
    return font;
}

QFont font(Role role) {
    switch (role) {
        case Role::body: return QApplication::font();
        case Role::headline: return scaled(13, QFont::DemiBold);
        case Role::title: return scaled(22);
        case Role::title2: return scaled(17);
        case Role::title3: return scaled(15);
        case Role::callout: return scaled(12);
        case Role::caption: return scaled(10);
    }
    return QApplication::font();
}

void setFont(QWidget* widget, Role role, QFont::Weight weight) {
    QFont f = font(role);
    f.setWeight(weight);
    widget->setFont(f);
}

void setFont(QWidget* widget, Role role) { widget->setFont(font(role)); }

void eyebrow(QLabel* label) {
    QFont f = scaled(11, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    label->setFont(f);
    setTone(label, Tone::secondary);
}

namespace {

// A one-pixel line in a faint text colour, which shows in both appearances.
class Hairline final : public QFrame {
public:
    Hairline(Qt::Orientation orientation, int length, QWidget* parent) : QFrame(parent), across_(orientation == Qt::Horizontal) {
        if (across_) {
            setFixedHeight(1);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        } else {
            setFixedSize(1, length);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), faded(palette().color(QPalette::WindowText), 0.14));
    }

private:
    bool across_;
};

}  // namespace

QPainterPath rounded(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QFrame* divider(QWidget* parent) { return new Hairline(Qt::Horizontal, 0, parent); }
QFrame* verticalDivider(int length, QWidget* parent) { return new Hairline(Qt::Vertical, length, parent); }

void paintCard(QPainter& painter, const QRectF& rect, const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = rounded(rect.adjusted(0.5, 0.5, -0.5, -0.5), 15);
    painter.fillPath(shape, surface(palette));
    QPen border(faded(palette.color(QPalette::WindowText), 0.08), 1);
    border.setCapStyle(Qt::FlatCap);
    border.setJoinStyle(Qt::MiterJoin);
    painter.setPen(border);
    painter.drawPath(shape);
    painter.restore();
}

Card::Card(int padding, QWidget* parent) : QFrame(parent), body_(new QVBoxLayout(this)), padding_(padding) {
    setContentsMargins(padding, padding, padding, padding);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
}

bool Card::event(QEvent* event) {
    // Read the type first: a deferred delete destroys the card inside QFrame::event.
    const bool restyled = event->type() == QEvent::Polish || event->type() == QEvent::StyleChange;
    const bool handled = QFrame::event(event);
    // Polishing or restyling makes QFrame set the margins to its frame's width: pad again.
    if (restyled && contentsMargins() != QMargins(padding_, padding_, padding_, padding_))
        setContentsMargins(padding_, padding_, padding_, padding_);
    return handled;
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCard(painter, rect(), palette());
}

ContentButton::ContentButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

QSize ContentButton::sizeHint() const { return layout()->totalSizeHint(); }
QSize ContentButton::minimumSizeHint() const { return layout()->totalMinimumSize(); }

void ContentButton::childEvent(QChildEvent* event) {
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
    QAbstractButton::childEvent(event);
}

CardButton::CardButton(int padding, const QString& accessibleText, QWidget* parent)
    : ContentButton(parent), body_(new QVBoxLayout(this)) {
    setText(accessibleText);
    setContentsMargins(padding, padding, padding, padding);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
}

void CardButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCard(painter, rect(), palette());
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = rounded(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15);
    if (isDown())
        painter.fillPath(shape, faded(palette().color(QPalette::WindowText), 0.08));
    else if (underMouse())
        painter.fillPath(shape, faded(pine(), 0.05));
    if (hasFocus()) {
        painter.setPen(QPen(faded(pine(), 0.8), 2));
        painter.drawPath(rounded(QRectF(rect()).adjusted(1, 1, -1, -1), 14));
    }
}

}  // namespace lorvane::style
