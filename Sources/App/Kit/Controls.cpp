/*
 * Builds small widgets and widget helpers on Qt Widgets, painting several of them by hand with
 * colours from the style helpers. Free functions configure buttons, labels, fields and scroll
 * areas; the classes add state or painting of their own. User input travels from a Qt signal
 * through a class's handler to its own signal: a click in the button group becomes chosen, and
 * typed text that reads as a number becomes numberEdited. Text and visibility setters compare
 * first, so an unchanged value leaves the widget alone. Segment buttons also rely on an
 * accessibility factory, installed when the first picker is built.
 */
#include "Kit/Controls.hpp"

#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "Kit/Icons.hpp"

namespace lorvane {

namespace {

// The link style: pine text, underlined under the pointer, no bevel and no side room, so a
// link sits flush with the text around it.
class LinkButton final : public QPushButton {
public:
    LinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the button when the pointer enters or leaves, which the underline in
        // paintEvent depends on.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // The 4 extra pixels are the 2 that paintEvent insets on either side: text 50 wide asks
        // for 54 and is drawn into 50.
        return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 6};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Draws everything itself and calls no base painting, so the disabled, pressed and focused
    // looks exist only as far as they are handled here.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QFont face = font();
        face.setUnderline(underMouse() && isEnabled());
        painter.setFont(face);
        QColor colour = style::toneColor(style::Tone::pine, palette());
        if (!isEnabled()) colour = palette().color(QPalette::Disabled, QPalette::WindowText);
        else if (isDown()) colour = colour.darker(130);
        painter.setPen(colour);
        painter.drawText(rect().adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
        if (hasFocus()) {
            painter.setPen(QPen(style::faded(style::pine(), 0.7), 1));
            painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
};

}  // namespace

QPushButton* linkButton(const QString& text, QWidget* parent) { return new LinkButton(text, parent); }

QToolButton* symbolButton(std::string_view symbol, const QString& name, style::Tone tone, int pixels, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Not drawn in the icon-only style, but the button still carries its name as text.
    button->setText(name);
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setIconSize(QSize(pixels, pixels));
    setSymbol(button, symbol, tone);
    return button;
}

// Works on a copy of the button's palette and sets the disabled group separately, so that a
// disabled button does not keep the accent face. The colours are taken at the time of the call.
void makeProminent(QPushButton* button) {
    // The face is the application style's (prominent property); the palette gives the text.
    QPalette own = button->palette();
    const style::Shades& tones = style::shades(own);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        own.setColor(group, QPalette::Button, tones.accentFill);
        own.setColor(group, QPalette::ButtonText, tones.onAccent);
    }
    own.setColor(QPalette::Disabled, QPalette::Button, tones.disabledFill);
    own.setColor(QPalette::Disabled, QPalette::ButtonText, tones.disabledText);
    button->setPalette(own);
    button->setProperty("prominent", true);
}

void makeDestructive(QPushButton* button) {
    QPalette own = button->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive})
        own.setColor(group, QPalette::ButtonText, style::shades(own).destructive);
    button->setPalette(own);
}

// Cancel is the default button, so pressing Return straight away removes nothing. Dismissing the
// box with Escape counts as Cancel too, and answered receives false.
QMessageBox* confirmRemoval(const QString& question, const QString& action, QWidget* parent,
                            std::function<void(bool confirmed)> answered) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Lorvane"), question, QMessageBox::NoButton, parent);
    QPushButton* confirm = box->addButton(action, QMessageBox::DestructiveRole);
    makeDestructive(confirm);
    box->addButton(QMessageBox::Cancel)->setIcon(QIcon());
    box->setDefaultButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::WindowModal);
    style::addEdge(box);
    // The parent is the connection's context, so once it is destroyed answered is no longer
    // called. The handler ignores the result code, which does not identify a custom button, and
    // compares the clicked button instead; confirm serves only for that comparison and is never
    // dereferenced.
    QObject::connect(box, &QMessageBox::finished, parent, [box = QPointer<QMessageBox>(box), confirm, answered = std::move(answered)] {
        const bool confirmed = box && box->clickedButton() == confirm;
        // Deferred because the box is still emitting finished at this point; deleting it directly
        // would destroy the sender inside its own signal.
        if (box) box->deleteLater();
        answered(confirmed);
    });
    box->open();
    return box;
}

// Compares with isHidden() and not isVisible(): a child whose window is not on screen is invisible
// even when it is marked to be shown, so isVisible() would give the wrong answer for it.
void setShown(QWidget* widget, bool shown) {
    if (widget->isHidden() == shown) widget->setVisible(shown);
}

void nameControl(QWidget* control, const QString& name) {
    control->setAccessibleName(name);
    // The buddy label is created in the combo box's parent, so a combo box needs its parent before
    // this call; without one it gets just the accessible name.
    if (!qobject_cast<QComboBox*>(control) || !control->parentWidget()) return;
    for (auto* sibling : control->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        // A repeated call finds the hidden label made earlier and renames it, so labels do not
        // pile up beside the combo box.
        if (sibling->buddy() == control && sibling->isHidden()) {
            sibling->setText(name);
            return;
        }
    }
    auto* label = new QLabel(name, control->parentWidget());
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(control);
    label->hide();
}

void addClearButton(QLineEdit* field) {
    field->setClearButtonEnabled(true);
    // Qt creates this action when the clear button is enabled, hence the order. The lookup uses
    // Qt's internal object name; if it finds nothing, the button still works but keeps no text or
    // tooltip from here.
    if (auto* clear = field->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"))) {
        clear->setText(QStringLiteral("Clear"));
        clear->setToolTip(QStringLiteral("Clear"));
    }
}

// NoFocus also rules out focus by click and by wheel, not just by Tab.
void noTabStop(QAbstractScrollArea* area) { area->setFocusPolicy(Qt::NoFocus); }

QScrollArea* bareScrollArea(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    noTabStop(scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

ReadingArea::ReadingArea(const QString& name, QWidget* parent) : QScrollArea(parent) {
    setAccessibleName(name);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(2, 2, 2, 2);  // room for the ring
}

// The base class handles the event first, so the ring lands on top of the frame painting. Only
// paint events of the area itself get here, not those of its viewport, and that is why the ring
// needs the margins set in the constructor. A pen 1.5 wide, centred 0.75 inside the edge, covers 0
// to 1.5 pixels and so fits in the margin of 2.
bool ReadingArea::event(QEvent* event) {
    const bool handled = QScrollArea::event(event);
    // Gaining or losing focus has to repaint the area itself, or the ring would appear late or
    // stay behind.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) QWidget::update();
    if (event->type() == QEvent::Paint && hasFocus()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(style::faded(style::pine(), 0.8), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
    return handled;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

namespace {

// One segment: its text on a pine face when selected, on the picker's face otherwise.
constexpr const char* segmentProperty = "segment";

// Has no Q_OBJECT, so qobject_cast cannot tell it from a plain QToolButton; the dynamic property
// marks it for the accessibility factory instead.
class SegmentButton final : public QToolButton {
public:
    explicit SegmentButton(const QString& text, QWidget* parent) : QToolButton(parent) {
        setProperty(segmentProperty, true);  // before anything that asks for its accessible interface
        setText(text);
        setCheckable(true);
        setAutoRaise(true);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 28, metrics.height() + 9};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF face = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        QColor ink = palette().color(QPalette::ButtonText);
        if (isChecked()) {
            QPainterPath path;
            path.addRoundedRect(face, 5, 5);
            painter.fillPath(path, isEnabled() ? style::pine() : style::shades(palette()).disabledFill);
            ink = style::toneColor(style::Tone::white, palette());
        } else if (isDown()) {
            QPainterPath path;
            path.addRoundedRect(face, 5, 5);
            painter.fillPath(path, style::faded(palette().color(QPalette::WindowText), 0.12));
        }
        // Comes after the checked branch so that it replaces the white ink: a segment both checked
        // and disabled shows disabled text on the disabled fill.
        if (!isEnabled()) ink = palette().color(QPalette::Disabled, QPalette::ButtonText);
        if (hasFocus()) {
            painter.setPen(QPen(style::faded(style::pine(), 0.8), 1.5));
            painter.drawRoundedRect(face, 5, 5);
        }
        painter.setPen(ink);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// Screen readers see a segmented picker as one choice: a group of radio buttons, one checked.
class SegmentAccessible final : public QAccessibleWidget {
public:
    explicit SegmentAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? button()->text() : QAccessibleWidget::text(kind);
    }
    // Adds the checked state to what the base reports, since QAccessibleWidget knows nothing of
    // buttons.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        if (action != pressAction()) return QAccessibleWidget::doAction(action);
        // Goes through click(), so a press from a screen reader takes the same path as the mouse:
        // the group changes its checked button and chosen is emitted.
        if (button()->isEnabled()) button()->click();
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// Qt asks this factory for other objects as well, so it answers null for whatever is not a picker
// or a segment and leaves those to the other factories. The cast to QAbstractButton is unchecked,
// which means that no widget other than a button may carry the segment property.
QAccessibleInterface* segmentedAccessible(const QString&, QObject* object) {
    if (object && object->isWidgetType() && object->property(segmentProperty).toBool())
        return new SegmentAccessible(static_cast<QAbstractButton*>(object));
    if (auto* picker = qobject_cast<Segmented*>(object)) return new QAccessibleWidget(picker, QAccessible::Grouping);
    return nullptr;
}

}  // namespace

Segmented::Segmented(QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this)), group_(new QButtonGroup(this)) {
    // A static initialiser, so the factory is installed once per process, and before the first
    // picker has any segments that could be asked for an interface.
    static const bool accessible = (QAccessible::installFactory(segmentedAccessible), true);
    Q_UNUSED(accessible);
    row_->setContentsMargins(1, 1, 1, 1);
    row_->setSpacing(0);
    group_->setExclusive(true);
    // idClicked follows clicks and not changes of the checked state, which keeps setCurrent
    // silent. It also fires when the user clicks the segment that is already selected, so a
    // receiver may get the current index again.
    connect(group_, &QButtonGroup::idClicked, this, [this](int index) { Q_EMIT chosen(index); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Segmented::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(face, 6, 6);
    painter.fillPath(path, style::faded(palette().color(QPalette::WindowText), 0.06));
    painter.setPen(QPen(style::faded(palette().color(QPalette::WindowText), 0.16), 1));
    painter.drawPath(path);
}

// Equal options keep their buttons, and with them the keyboard focus; otherwise all buttons are
// rebuilt. Each button's id in the group is its option's index, which is what chosen, current and
// button work with.
void Segmented::setOptions(const QStringList& options, int current) {
    if (options != options_) {
        options_ = options;
        // buttons() returns a list by value, so removing buttons from the group inside the loop
        // does not disturb the iteration.
        for (QAbstractButton* old : group_->buttons()) {
            group_->removeButton(old);
            delete old;
        }
        for (int i = 0; i < options.size(); ++i) {
            auto* button = new SegmentButton(options[i], this);
            group_->addButton(button, i);
            row_->addWidget(button);
        }
    }
    setCurrent(current);
}

// An index without a button, such as -1, clears the selection, and current() then returns -1.
void Segmented::setCurrent(int index) {
    if (QAbstractButton* button = group_->button(index)) {
        if (!button->isChecked()) button->setChecked(true);
    } else if (QAbstractButton* checked = group_->checkedButton()) {
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for
        // that one step and restored right after.
        group_->setExclusive(false);
        checked->setChecked(false);
        group_->setExclusive(true);
    }
}

int Segmented::current() const { return group_->checkedId(); }

QAbstractButton* Segmented::button(int index) const { return group_->button(index); }

Busy::Busy(Size size, QWidget* parent) : QProgressBar(parent) {
    // An equal minimum and maximum of 0 is how QProgressBar is told to show activity without a
    // known end.
    setRange(0, 0);
    setTextVisible(false);
    if (size == Size::small)
        setFixedSize(44, 8);
    else
        setFixedSize(120, 10);
}

Badge::Badge(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    style::setFont(this, style::Role::caption, QFont::DemiBold);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The width never falls below the height, so short text gets a circle and longer text a capsule.
// With metrics 15 high the badge is 17 high: text 4 wide would need 16 and is raised to 17, while
// text 20 wide gives 32.
QSize Badge::sizeHint() const {
    if (text().isEmpty()) return {0, 0};
    const QFontMetrics metrics(font());
    const int height = metrics.height() + 2;
    return {std::max(height, metrics.horizontalAdvance(text()) + 12), height};
}

void Badge::paintEvent(QPaintEvent*) {
    if (text().isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = face.height() / 2;
    QPainterPath path;
    path.addRoundedRect(face, radius, radius);
    painter.fillPath(path, style::faded(palette().color(QPalette::WindowText), 0.1));
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

TintedBox::TintedBox(double opacity, qreal radius, QWidget* parent)
    : QWidget(parent), opacity_(opacity), radius_(radius) {}

void TintedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(shape, style::faded(style::pine(), opacity_));
}

// The height comes from the layout at the pane's present width, because wrapped text needs more
// lines as the pane narrows. Without a layout, or with one whose height does not depend on width,
// the plain hint stands.
QSize ScrolledPane::minimumSizeHint() const {
    QSize size = QWidget::minimumSizeHint();
    if (layout() && layout()->hasHeightForWidth()) size.setHeight(layout()->totalHeightForWidth(width()));
    return size;
}

// Raised to the minimum, so the preferred size is never smaller than what the wrapped text needs.
QSize ScrolledPane::sizeHint() const { return minimumSizeHint().expandedTo(QWidget::sizeHint()); }

void ScrolledPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The hints depend on the width, so a new width has to be announced for the scroll area to ask
    // again. A change of height alone is ignored, since it does not alter them.
    if (event->oldSize().width() != width()) updateGeometry();
}

SymbolLabel::SymbolLabel(std::string_view symbol, const QString& text, style::Tone tone, QWidget* parent)
    : QWidget(parent), symbol_(new SymbolView(symbol, tone, this)), text_(new QLabel(text, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 1);
    // Copies the symbol's property to the outer widget, so it can be read from either; setSymbol
    // has to repeat this, or the copy would go stale.
    setProperty(symbolProperty, symbol_->property(symbolProperty));
    style::setTone(text_, tone);
}

void SymbolLabel::setText(const QString& text) { setTextIfChanged(text_, text); }

void SymbolLabel::setSymbol(std::string_view symbol) {
    symbol_->setSymbol(symbol);
    setProperty(symbolProperty, symbol_->property(symbolProperty));
}

void SymbolLabel::setTone(style::Tone tone) {
    symbol_->setTone(tone);
    style::setTone(text_, tone);
}

CardCheckBox::CardCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) { refit(); }

void CardCheckBox::changeEvent(QEvent* event) {
    QCheckBox::changeEvent(event);
    // Setting the card face can itself change the palette and bring another PaletteChange here;
    // the flag stops refit from calling itself without end.
    if (event->type() == QEvent::PaletteChange && !refitting_) refit();
}

void CardCheckBox::refit() {
    refitting_ = true;
    style::setCardFace(this);
    refitting_ = false;
}

namespace {

// The disclosure header: a chevron and the title, flat in both states, with a focus ring.
class DisclosureHeader final : public QToolButton {
public:
    explicit DisclosureHeader(QWidget* parent) : QToolButton(parent) {
        setCheckable(true);
        setAutoRaise(true);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.height() + 6 + metrics.horizontalAdvance(text()) + 4, metrics.height() + 8};
    }
    // Narrower than the title on purpose: the title is elided when painted, so the header can
    // shrink to a square that still has room for the chevron.
    QSize minimumSizeHint() const override { return {sizeHint().height(), sizeHint().height()}; }

protected:
    // With metrics 17 high the chevron is 12 on a side and the title starts at 20. The size hint
    // gives the text width plus 27, leaving 7 pixels to spare, so elision sets in only below the
    // preferred width.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetrics metrics(font());
        const int side = std::max(8, metrics.height() - 5);
        const qreal ratio = devicePixelRatioF();
        QColor chevron = style::toneColor(style::Tone::secondary, palette());
        QColor ink = palette().color(QPalette::WindowText);
        if (!isEnabled()) ink = style::faded(ink, 0.45);
        else if (isDown()) ink = style::faded(ink, 0.7);
        // Rendered in device pixels and then tagged with the ratio, so it stays sharp: at ratio 2
        // a side of 12 becomes a 24-pixel image drawn 12 wide.
        QImage image = symbolImage(isChecked() ? "chevron.down" : "chevron.right", QSize(side, side) * ratio, chevron);
        image.setDevicePixelRatio(ratio);
        painter.drawImage(QPoint(2, (height() - side) / 2), image);
        painter.setPen(ink);
        const QRect words = rect().adjusted(side + 8, 0, 0, 0);
        painter.drawText(words, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text(), Qt::ElideRight, words.width()));
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(style::faded(style::pine(), 0.8), 1.5));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        }
    }
};

}  // namespace

// body_ is built on content_, so content_ must stay declared before body_ in the class, as members
// are initialised in declaration order.
Disclosure::Disclosure(const QString& title, QWidget* parent)
    : QWidget(parent), header_(new DisclosureHeader(this)), content_(new QWidget(this)), body_(new QVBoxLayout(content_)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    header_->setText(title);
    column->addWidget(header_);
    body_->setContentsMargins(18, 0, 0, 0);
    body_->setSpacing(6);
    // Matches the unchecked header, which emits nothing until its state changes; a child not
    // hidden explicitly would appear together with its parent.
    content_->hide();
    column->addWidget(content_);
    // The header's checked state is the only record of being expanded. A click and setExpanded
    // both arrive here, so toggled fires for either, but not when setExpanded repeats the present
    // state.
    connect(header_, &QToolButton::toggled, this, [this](bool on) {
        setShown(content_, on);
        Q_EMIT toggled(on);
    });
}

void Disclosure::setTitle(const QString& title) { setTextIfChanged(header_, title); }

QString Disclosure::title() const { return header_->text(); }

bool Disclosure::expanded() const { return header_->isChecked(); }

void Disclosure::setExpanded(bool expanded) { header_->setChecked(expanded); }

NumberField::NumberField(Format format, QWidget* parent) : QLineEdit(parent), format_(format) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // textEdited reports the user's typing only, so setNumber does not echo back. Text that does
    // not read leaves value_ alone: typing 12x sets 1, then 12, and the x changes nothing. Blanks
    // alone count as an emptied field.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& typed) {
        if (typed.trimmed().isEmpty()) {
            value_.reset();
            Q_EMIT numberEdited(std::nullopt);
        } else if (auto value = read(typed, format_)) {
            value_ = value;
            Q_EMIT numberEdited(value);
        }
    });
    // Text that did not read as a number gives way to the bound number.
    connect(this, &QLineEdit::editingFinished, this, [this] {
        // Reformats valid input as well, and shows a number that setNumber stored while the field
        // had the focus.
        setTextIfChanged(this, value_ ? written(*value_, format_) : QString());
    });
}

// The value is stored even when the field has the focus; only the text is held back, so the cursor
// and half-typed input survive an update.
void NumberField::setNumber(std::optional<double> value) {
    value_ = value;
    if (hasFocus()) return;
    setTextIfChanged(this, value ? written(*value, format_) : QString());
}

// Whole format rounds halves away from zero, so 2.5 is shown as 3 while value_ keeps 2.5. Decimal
// format uses as few digits as identify the value and no exponent.
QString NumberField::written(double value, Format format) {
    const QLocale locale;
    if (format == Format::whole) return locale.toString(static_cast<qlonglong>(std::llround(value)));
    return locale.toString(value, 'f', QLocale::FloatingPointShortest);
}

std::optional<double> NumberField::read(const QString& text, Format format) {
    const QLocale locale;
    const QString trimmed = text.trimmed();
    bool ok = false;
    if (format == Format::whole) {
        const qlonglong whole = locale.toLongLong(trimmed, &ok);
        // Parsed in 64 bits and then limited to the range of int, so 3000000000 is a number to the
        // locale but gives nothing here.
        if (!ok || whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max()) return std::nullopt;
        return static_cast<double>(whole);
    }
    const double value = locale.toDouble(trimmed, &ok);
    // Rejects infinities and NaN, so that callers receive finite numbers only.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace lorvane
