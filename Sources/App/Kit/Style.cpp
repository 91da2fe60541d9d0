/*
 * Defines a light and a dark colour set and carries them to the views through a QPalette, a proxy
 * style over Fusion, fonts and a few painted widgets. applyAppStyle starts it: it reads the
 * system's appearance, installs AppStyle, then the palette made from the matching Shades. After
 * that isDark recovers the appearance from whatever palette a caller holds, and the shade and
 * category lookups choose by it, so no separate flag is kept. Card and CardButton share paintCard
 * and hold their padding as widget margins around a body layout that has none.
 */
#include "Kit/Style.hpp"

#include <QApplication>
#include <QChildEvent>
#include <QFontInfo>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOption>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <cmath>


namespace lorvane::style {

namespace {

// Our accent and warning hues at shades that pass 4.5:1: darker for light backgrounds,
// lighter for dark ones. The accent fill stays dark in both, so white on it passes too.
const Shades light{
    QColor(0xEF, 0xEF, 0xEF), QColor(0xFF, 0xFF, 0xFF), QColor(0x00, 0x00, 0x00), QColor(0x5E, 0x5E, 0x5E),
    QColor(0x8C, 0x50, 0x00), QColor(0x06, 0x70, 0x5C), QColor(0x06, 0x70, 0x5C), QColor(0xFF, 0xFF, 0xFF),
    QColor(0x9A, 0x9A, 0x9A), QColor(0xDC, 0xDC, 0xDC), QColor(0xB8, 0x26, 0x22), QColor(0x76, 0x76, 0x76)};
// Filled by position in the order of the fields of Shades, so a colour added to the struct has to
// go in at the same place in both sets.
const Shades dark{
    QColor(0x2B, 0x2B, 0x2D), QColor(0x1F, 0x1F, 0x21), QColor(0xEB, 0xEB, 0xEB), QColor(0xA0, 0xA0, 0xA0),
    QColor(0xF5, 0x8C, 0x00), QColor(0x0B, 0xBF, 0x9D), QColor(0x06, 0x70, 0x5C), QColor(0xFF, 0xFF, 0xFF),
    QColor(0x70, 0x70, 0x72), QColor(0x3C, 0x3C, 0x3E), QColor(0xFF, 0x7A, 0x70), QColor(0x80, 0x80, 0x80)};

// Fusion, except that a prominent push button is a flat face in the accent fill, which keeps
// white text legible (Fusion's gradient lightens the fill) and turns neutral while disabled,
// and that an enabled check box or text field has an edge that stands out (Fusion's is a
// shade of the window, lost on a dark card).
class AppStyle final : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style it wraps.
    AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_IndicatorCheckBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            if (!(option->state & State_Enabled)) return;
            painter->save();
            painter->setPen(shades(option->palette).control);
            painter->setBrush(Qt::NoBrush);
            // A one-pixel outline covers one pixel more than its rectangle each way, so a 14 by 14
            // box is outlined with 13 by 13.
            painter->drawRect(QRect(option->rect).adjusted(0, 0, -1, -1));
            painter->restore();
            return;
        }
        if (element == PE_FrameLineEdit) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            // Over Fusion's outline, on its own geometry; a focused field keeps its highlight.
            if (!(option->state & State_Enabled) || (option->state & State_HasFocus)) return;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, true);
            // Half a pixel puts the line on pixel centres; without it antialiasing would smear the
            // line over two rows at half strength.
            painter->translate(0.5, 0.5);
            painter->setPen(shades(option->palette).control);
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0, 0, -1, -1), 2, 2);
            painter->restore();
            return;
        }
        // Only a push button whose "prominent" property is true gets the flat face. An unset
        // property reads as false, and without a widget there is nothing to ask, so both go to
        // Fusion.
        if (element != PE_PanelButtonCommand || !widget || !widget->property("prominent").toBool()) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const Shades& tones = shades(option->palette);
        QColor face = tones.accentFill;
        // The order matters: disabled comes before the rest, and pressed before hover, because a
        // button being pressed is usually under the mouse as well. Hover darkens the fill less
        // than a press does.
        if (!(option->state & State_Enabled))
            face = tones.disabledFill;
        else if (option->state & (State_Sunken | State_On))
            face = face.darker(125);
        else if (option->state & State_MouseOver)
            face = face.darker(110);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF outer = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->fillPath(rounded(outer, 4), face);
        // The focus ring lies 2 pixels inside the face in the text colour, so it contrasts with
        // the accent and not with whatever is behind the button.
        if (option->state & State_HasFocus) {
            painter->setPen(QPen(tones.onAccent, 1));
            painter->drawPath(rounded(outer.adjusted(2, 2, -2, -2), 2.5));
        }
        painter->restore();
    }
};

}  // namespace

const Shades& shades(bool isDark) { return isDark ? dark : light; }
const Shades& shades(const QPalette& palette) { return shades(isDark(palette)); }

// Starts from the two-colour constructor, which derives the bevel shades such as Light, Mid and
// Dark, and then overwrites the roles for text, fills and links. In the dark set the button is
// lightened so that it stands out from the window.
QPalette palette(bool isDark) {
    const Shades& tones = shades(isDark);
    const QColor button = isDark ? tones.window.lighter(125) : tones.window;
    QPalette made(button, tones.window);
    // Inactive gets the same colours as Active, so text and selection do not change when the
    // window loses focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        made.setColor(group, QPalette::WindowText, tones.body);
        made.setColor(group, QPalette::Text, tones.body);
        made.setColor(group, QPalette::ButtonText, tones.body);
        made.setColor(group, QPalette::PlaceholderText, tones.secondary);
        made.setColor(group, QPalette::Highlight, tones.accentFill);
        made.setColor(group, QPalette::HighlightedText, tones.onAccent);
    }
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        made.setColor(group, QPalette::Window, tones.window);
        made.setColor(group, QPalette::Base, tones.surface);
        made.setColor(group, QPalette::AlternateBase, isDark ? tones.surface.lighter(115) : tones.window);
        made.setColor(group, QPalette::Link, tones.accent);
        made.setColor(group, QPalette::LinkVisited, tones.accent);
        made.setColor(group, QPalette::ToolTipBase, tones.surface);
        made.setColor(group, QPalette::ToolTipText, tones.body);
    }
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText,
                      QPalette::HighlightedText})
        made.setColor(QPalette::Disabled, role, tones.disabledText);
    // Goes with the disabled HighlightedText set just above: a selection in a disabled view turns
    // neutral as a whole.
    made.setColor(QPalette::Disabled, QPalette::Highlight, tones.disabledFill);
    return made;
}

// Both sets hold the same accentFill, so no palette is needed to choose one.
QColor pine() { return light.accentFill; }
QColor mint() { return QColor(0, 199, 190); }
QColor deepPine() { return QColor::fromRgbF(0.03f, 0.28f, 0.27f); }
QColor orange(const QPalette& palette) { return shades(palette).warning; }

QColor surface(const QPalette& palette) { return palette.color(QPalette::Base); }

QColor categoryColour(int index, const QPalette& palette) {
    static const QColor onLight[] = {QColor(0x1F, 0x6F, 0xB5), QColor(0xC2, 0x5A, 0x00), QColor(0x2E, 0x8B, 0x3E),
                                     QColor(0xB8, 0x32, 0x2F), QColor(0x7B, 0x4F, 0xB8), QColor(0x00, 0x80, 0x7A),
                                     QColor(0x8F, 0x6A, 0x00), QColor(0xC2, 0x38, 0x7A)};
    static const QColor onDark[] = {QColor(0x5A, 0xA9, 0xE6), QColor(0xF5, 0xA0, 0x40), QColor(0x6C, 0xCB, 0x6C),
                                    QColor(0xF0, 0x70, 0x70), QColor(0xB4, 0x8C, 0xE8), QColor(0x3C, 0xC8, 0xC0),
                                    QColor(0xE0, 0xC0, 0x50), QColor(0xF0, 0x80, 0xB8)};
    // The remainder keeps the sign in C++, so 8 is added before the second one: 9 gives 1, and -1
    // gives (-1 + 8) % 8 = 7.
    const int at = ((index % 8) + 8) % 8;
    return isDark(palette) ? onDark[at] : onLight[at];
}

// Multiplies the alpha the colour already has, so fading twice by 0.5 leaves a quarter.
QColor faded(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

// Reads the palette's current group and holds for the disabled one too: in the dark set the
// window's lightness is 44 against 113 for disabled text, in the light set 239 against 154. A tie
// counts as light.
bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void applyAppStyle() {
    // The system's palette says which appearance it is in; the shades are ours.
    const bool dark = isDark(QApplication::palette());
    // The appearance is read before this and the palette set after it, because a change of style
    // can put the palette back to a default. The application owns the style.
    QApplication::setStyle(new AppStyle);
    QApplication::setPalette(palette(dark));
}

// Primary, secondary and pine come from palette roles, so they follow a widget's own palette and
// its disabled group. Orange and white have no role and come from the shades, which do not vary
// with the group.
QColor toneColor(Tone tone, const QPalette& palette) {
    switch (tone) {
        case Tone::primary: return palette.color(QPalette::WindowText);
        case Tone::secondary: return palette.color(QPalette::PlaceholderText);
        case Tone::pine: return palette.color(QPalette::Link);
        case Tone::orange: return shades(palette).warning;
        case Tone::white: return shades(palette).onAccent;
    }
    return palette.color(QPalette::WindowText);
}

// A tone with a palette role only points the widget at that role and goes on following the
// palette. The other two are written into the widget's own palette, with the colour that fits it
// at the time of the call.
void setTone(QWidget* widget, Tone tone) {
    switch (tone) {
        case Tone::primary: widget->setForegroundRole(QPalette::WindowText); return;
        case Tone::secondary: widget->setForegroundRole(QPalette::PlaceholderText); return;
        case Tone::pine: widget->setForegroundRole(QPalette::Link); return;
        case Tone::orange:
        case Tone::white: {
            QPalette own = widget->palette();
            const QColor colour = toneColor(tone, own);
            // The disabled group is left out, so a disabled widget still greys.
            for (auto group : {QPalette::Active, QPalette::Inactive}) {
                own.setColor(group, QPalette::WindowText, colour);
                own.setColor(group, QPalette::ButtonText, colour);
                own.setColor(group, QPalette::Text, colour);
            }
            widget->setPalette(own);
            widget->setForegroundRole(QPalette::WindowText);
            return;
        }
    }
}

// Must know the field's appearance after Base has changed, which works because isDark looks only
// at Window and WindowText.
void setCardFace(QWidget* field) {
    QPalette own = field->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive})
        own.setColor(group, QPalette::Base, own.color(group, QPalette::Window));
    own.setColor(QPalette::Disabled, QPalette::Base, shades(own).disabledFill);
    field->setPalette(own);
}

QFont scaled(double points, QFont::Weight weight) {
    QFont font = QApplication::font();
    // QFontInfo gives the resolved pixel size; the font's own pixelSize() is -1 when it was set in
    // points.
    const int body = QFontInfo(font).pixelSize();
    // With a 16 pixel body, 22 points give 16 * 22 / 13 = 27.08, so 27 pixels, and 10 points give
    // 12. The floor of 1 is there because a pixel size has to be positive.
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

// The given weight replaces the role's own, so a headline set with Normal loses its semi-bold.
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
    // The length counts only for an upright line; one that runs across takes its width from the
    // layout.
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

namespace {

// The edge: a line around its window, drawn over the content and passing every click through.
class Edge final : public QWidget {
public:
    // A child of the window it frames, so it is deleted with it, and it watches the window through
    // an event filter to stay on top and in size.
    explicit Edge(QWidget* window) : QWidget(window) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        window->installEventFilter(this);
        setGeometry(window->rect());
        raise();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // A child added later is stacked above this one, hence the raise. Moving or raising the
        // edge sends no event to the window that would bring the filter back here.
        if (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        // False lets the window handle the event as usual.
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(faded(palette().color(QPalette::WindowText), 0.3));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

}  // namespace

void addEdge(QWidget* window) { new Edge(window); }

// Insets by half a pixel to centre the border on pixels, and restores the painter, so the caller's
// pen and render hints come back unchanged.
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

// The padding sits on the widget and not on the layout, so the layout's margins have to be cleared
// or the content would be inset twice.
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
    // After a deferred delete `restyled` is false, so the test above stops before it touches a
    // member, and only a local is read here.
    return handled;
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCard(painter, rect(), palette());
}

// WA_Hover makes the button repaint when the mouse enters or leaves, which the hover tint of
// CardButton depends on.
ContentButton::ContentButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

// Needs a layout to be installed already. The total sizes include the widget's own margins, where
// CardButton keeps its padding; the layout's plain size hint leaves them out.
QSize ContentButton::sizeHint() const { return layout()->totalSizeHint(); }
QSize ContentButton::minimumSizeHint() const { return layout()->totalMinimumSize(); }

void ContentButton::childEvent(QChildEvent* event) {
    // The child's constructor may still be running when this event arrives, so only its QWidget
    // part is used. The attribute covers the child's own children as well.
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
    QAbstractButton::childEvent(event);
}

// The text is stored but not painted, as paintEvent draws only the card and its states.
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
    // Set again because paintCard restored the painter. The path below repeats the card's inset
    // and radius so that a tint fills exactly the card's shape.
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = rounded(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15);
    // Pressed is tested first, since the mouse is normally over the button then too.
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
