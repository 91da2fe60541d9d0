#pragma once
#include <QPainterPath>
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QPalette>

class QLabel;
class QVBoxLayout;

// The look every view shares: the accent and card colours, text tones, font roles, the card,
// the eyebrow caption and the logo. Colours that depend on the appearance are read from the
// palette when painting, so every view follows a light or dark palette without restyling.
//
// Sizes in the views are in device-independent pixels; font roles scale with the
// application's font so that a user's larger font enlarges every role alike.
namespace lorvane::style {

// The colours of one appearance, light or dark. Every text role has one colour, chosen to
// pass 4.5:1 against the backgrounds it is drawn on (the style test computes every pair).
struct Shades {
    QColor window;   // the window's background
    QColor surface;  // cards, lists and fields
    QColor body;     // text
    QColor secondary;  // captions, subtitles, placeholders
    QColor warning;  // error and warning lines, the watched star
    QColor accent;   // text in the accent: links, scores
    QColor accentFill;  // filled buttons, the selected segment, the highlight
    QColor onAccent;    // text on the accent fill
    QColor disabledText;
    QColor disabledFill;  // the face of a disabled filled button or check box
    QColor destructive;   // the text of a destructive button or row
    QColor control;       // the edge of an enabled check box or text field, on any background
};
const Shades& shades(bool dark);
const Shades& shades(const QPalette& palette);
// The application's palette of one appearance, made from its shades.
QPalette palette(bool dark);

// Colour.pine: the accent fill, the window's tint and the highlight of the current project;
// as text, use Tone::pine (its shade follows the appearance).
QColor pine();
// The two other colours of the logo's gradient.
QColor mint();
QColor deepPine();
// The warning colour of a palette's appearance.
QColor orange(const QPalette& palette);
// Colour.surface: the card fill, the palette's control background.
QColor surface(const QPalette& palette);
// The colour of category `index` (0, 1, …) of a chart: eight that are told apart, each at
// 3:1 or more on the palette's surface, repeating only from the ninth.
QColor categoryColour(int index, const QPalette& palette);
// `colour` at `opacity` (0…1) of its own alpha.
QColor faded(QColor colour, double opacity);
// A rounded rectangle path, the outline of cards and the logo.
QPainterPath rounded(const QRectF& rect, qreal radius);
// Whether the palette is dark (its window darker than its text).
bool isDark(const QPalette& palette);

// The application's palette and style: Fusion with the palette of the system's appearance
// (light or dark) made from our shades, and filled (prominent) buttons drawn in the accent.
void applyAppStyle();

// Text colours, each the shade of its role in the palette's appearance: `primary` is body
// text, `secondary` the palette's placeholder text, `pine` the accent text (the palette's
// link colour), `orange` the warning and `white` the text on the accent fill.
enum class Tone { primary, secondary, pine, orange, white };
QColor toneColor(Tone tone, const QPalette& palette);
// Gives a label (or any widget that paints with its foreground role) that tone.
void setTone(QWidget* widget, Tone tone);
// Gives a field or check box that sits on a card the window's colour as its face while
// enabled, and the disabled face while disabled, so that the two states differ.
void setCardFace(QWidget* field);

// The platform's text styles, relative to the body text (the application font).
enum class Role { body, headline, title, title2, title3, callout, caption };
QFont font(Role role);
// A font of `points` at the body's scale (13 is the body size), e.g. the welcome title at 27.
QFont scaled(double points, QFont::Weight weight = QFont::Normal);
void setFont(QWidget* widget, Role role, QFont::Weight weight);
void setFont(QWidget* widget, Role role);

// View.eyebrow(): the small capital caption of sections (callers write the text in capitals).
void eyebrow(QLabel* label);

// A thin line between sections, across (horizontal) or upright (vertical, `length` high).
QFrame* divider(QWidget* parent = nullptr);
QFrame* verticalDivider(int length, QWidget* parent = nullptr);

// A surface in a rounded rectangle (radius 15) with a faint border, around
// content inset by `padding` on every side. Put the content in body() (spacing is the
// caller's) or give the card a layout of your own; padding 0 still draws fill and border.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(int padding, QWidget* parent = nullptr);
    QVBoxLayout* body() const { return body_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QVBoxLayout* body_;
    int padding_;
};

// Gives a top-level window without a title bar (an alert, a confirmation, a sheet) a faint
// edge, so that it stands apart from the window behind it.
void addEdge(QWidget* window);

// Paints the card's fill and border in `rect` (for widgets that are cards and something else).
void paintCard(QPainter& painter, const QRectF& rect, const QPalette& palette);

// A plain-style button whose face is a layout of ordinary widgets: they ignore the mouse, so a
// click anywhere presses the button, and the button is as large as its layout asks.
class ContentButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ContentButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void childEvent(QChildEvent* event) override;
};

// A content button whose whole face is a card: the sample cards of the welcome screen, the
// match cards. Its text() is what screen readers announce; the visible content goes in body().
class CardButton : public ContentButton {
    Q_OBJECT
public:
    CardButton(int padding, const QString& accessibleText, QWidget* parent = nullptr);
    QVBoxLayout* body() const { return body_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* body_;
};

}  // namespace lorvane::style
