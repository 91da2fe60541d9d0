/*
 * Draws a strip that compares two methods, each as a custom-painted button, with a part that opens
 * for details. Its wording and its choice of visible lines come from decisionBarText, and refresh
 * copies that result into the widgets. A click on a method goes to the workspace, and the marks
 * follow the report when refresh next reads it. The details toggle is state of the bar alone, so
 * its handler calls refresh directly.
 */
#include "DecisionViews/DecisionBar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "DecisionViews/DecisionRules.hpp"
#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Kit/Icons.hpp"
#include "Kit/Style.hpp"

namespace lorvane {
namespace {

constexpr int padX = 12, padY = 9, gap = 6;
constexpr int longestName = 180;  // longer names are cut in the middle when the bar is short of room


// Keeps the family and size of the base font. sizeFor and paintEvent both measure with it, so the
// room reserved for the value matches what is drawn.
QFont valueFont(const QFont& base) {
    QFont bold = base;
    bold.setBold(true);
    return bold;
}

}  // namespace

// StrongFocus takes focus by Tab and by click, and paintEvent draws the outline for it. The
// Preferred width lets a layout shrink the button down to minimumSizeHint, while the height stays
// fixed.
MethodButton::MethodButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Hides QWidget::show(), so code that wants to make a button visible has to use setVisible or the
// qualified name. A call with unchanged values ends early and causes no new layout or repaint.
void MethodButton::show(const QString& name, const QString& value, bool selected) {
    if (name == name_ && value == value_ && selected == selected_) return;
    name_ = name;
    value_ = value;
    selected_ = selected;
    // Not what is painted: paintEvent draws name_ and value_ separately, in two fonts.
    setText(name + QLatin1Char(' ') + value);
    setAccessibleName(name);
    setAccessibleDescription(value + (selected ? QStringLiteral(", in use") : QString()));
    setCheckable(true);
    setChecked(selected);
    setCheckable(false);
    // A new name or value changes the size hints, so the layout has to ask for them again; the
    // repaint below is also needed when only the selection changes.
    updateGeometry();
    QWidget::update();
}

// The mark is a square as high as the text. With a text height of 16, a name of 40 and a value of
// 30, the width is 12 + 16 + 6 + 40 + 2 + 6 + 30 + 12 = 124 and the height 9 + 16 + 9 = 34.
// paintEvent uses the same paddings and gaps, so a change here has to be made there too.
QSize MethodButton::sizeFor(int nameWidth) const {
    const QFontMetrics metrics(font());
    const QFontMetrics bold(valueFont(font()));
    const int mark = metrics.height();
    // A little slack, so that a name that fits is never cut by rounding.
    return {padX + mark + gap + nameWidth + 2 + gap + bold.horizontalAdvance(value_) + padX,
            padY + metrics.height() + padY};
}

// The whole name where the bar has room; cut to longestName where it has not.
QSize MethodButton::sizeHint() const { return sizeFor(QFontMetrics(font()).horizontalAdvance(name_)); }
// A name 300 wide asks for 180 at least; one 40 wide still asks for its full 40.
QSize MethodButton::minimumSizeHint() const {
    return sizeFor(std::min(QFontMetrics(font()).horizontalAdvance(name_), longestName));
}

// Paints from back to front: the fill, the pressed tint, the focus outline, then the mark, name
// and value. The value keeps its full width at the right and the name gets what remains.
void MethodButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Drawn half a pixel inside the edge, so that the focus outline is not cut off at the widget's
    // border.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape, selected_ ? style::pine() : style::surface(palette()));
    if (isDown()) painter.fillPath(shape, style::faded(palette().color(QPalette::WindowText), 0.1));
    if (hasFocus()) {
        painter.setPen(QPen(style::faded(style::pine(), 0.8), 1.5));
        painter.drawPath(shape);
    }
    const QColor ink = selected_ ? style::toneColor(style::Tone::white, palette()) : palette().color(QPalette::WindowText);
    const QFontMetrics metrics(font());
    const int mark = metrics.height();
    int x = padX;
    const int top = (height() - mark) / 2;
    const qreal ratio = devicePixelRatioF();
    // Rendered in device pixels and then tagged with the ratio. At a ratio of 2, a mark of 16
    // becomes a 32 by 32 image drawn at 16 by 16, which keeps it sharp.
    QImage image = symbolImage(selected_ ? "checkmark.circle.fill" : "circle", QSize(mark, mark) * ratio, ink);
    image.setDevicePixelRatio(ratio);
    painter.drawImage(QPoint(x, top), image);
    x += mark + gap;

    const QFontMetrics bold(valueFont(font()));
    const int valueWidth = bold.horizontalAdvance(value_);
    // At the example width of 124 this is 124 - 34 - 6 - 30 - 12 = 42, the name plus its slack.
    // The lower bound of 0 covers a button too narrow for its value.
    const int nameRoom = std::max(0, width() - x - gap - valueWidth - padX);
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRect(x, 0, nameRoom, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(name_, Qt::ElideMiddle, nameRoom));
    painter.setFont(valueFont(font()));
    painter.drawText(QRect(width() - padX - valueWidth, 0, valueWidth, height()), Qt::AlignRight | Qt::AlignVCenter,
                     value_);
}

// Takes a copy of the comparison, which serves until refresh finds one in the current report.
DecisionBar::DecisionBar(Bridge& bridge, const Comparison& card, QWidget* parent)
    : QWidget(parent), bridge_(bridge), card_(card) {
    setFont(style::font(style::Role::callout));
    setAccessibleName(QStringLiteral("Method comparison"));
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(18, 10, 18, 10);
    rows->setSpacing(9);

    auto* head = new QHBoxLayout;
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    metric_ = plainLabel({}, this);
    style::setFont(metric_, style::Role::headline);
    workload_ = plainLabel({}, this);
    style::setFont(workload_, style::Role::callout);
    style::setTone(workload_, style::Tone::secondary);
    lines->addWidget(metric_);
    lines->addWidget(workload_);
    head->addLayout(lines);
    head->addStretch(1);
    model_ = new MethodButton(this);
    rule_ = new MethodButton(this);
    head->addWidget(model_);
    head->addWidget(rule_);
    toggle_ = new QToolButton(this);
    toggle_->setAutoRaise(true);
    toggle_->setToolTip(QStringLiteral("How did these methods compare?"));
    toggle_->setAccessibleName(QStringLiteral("How did these methods compare?"));
    head->addWidget(toggle_);
    rows->addLayout(head);

    single_ = plainLabel({}, this);
    style::setFont(single_, style::Role::caption);
    style::setTone(single_, style::Tone::secondary);
    rows->addWidget(single_);

    details_ = new QWidget(this);
    auto* detailRows = new QVBoxLayout(details_);
    detailRows->setContentsMargins(0, 0, 0, 0);
    detailRows->setSpacing(9);
    detailRows->addWidget(style::divider(details_));
    // Adds a wrapped label to the details. Its captures by reference are fine because it is called
    // only within this constructor.
    auto line = [&](style::Tone tone) {
        auto* label = plainLabel({}, details_);
        label->setWordWrap(true);
        style::setTone(label, tone);
        detailRows->addWidget(label);
        return label;
    };
    heldOut_ = line(style::Tone::primary);
    outcomes_ = line(style::Tone::primary);
    latest_ = line(style::Tone::primary);
    closing_ = line(style::Tone::secondary);
    // Fixed text, set once; refresh shows or hides it together with the whole details widget.
    closing_->setText(QStringLiteral("Choose either method above. Both used the same held-out cases before current "
                                     "filters. A small sample or a single period gives limited evidence."));
    rows->addWidget(details_);

    Workspace& app = bridge_.app();
    // false selects the model and true the rule.
    connect(model_, &QAbstractButton::clicked, this, [&app] { app.selectMethod(false); });
    connect(rule_, &QAbstractButton::clicked, this, [&app] { app.selectMethod(true); });
    connect(toggle_, &QToolButton::clicked, this, [this] {
        detailsOpen_ = !detailsOpen_;
        refresh();
    });

    refresh();
    bridge_.watch(this, {Property::report}, [this] { refresh(); });
}

void DecisionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), style::faded(style::pine(), 0.055));
}

// Safe to repeat, as it derives everything from card_, the report and detailsOpen_. Missing
// optional texts both hide their label and empty it, so no stale line remains.
void DecisionBar::refresh() {
    const Workspace& app = bridge_.app();
    // The bar always shows the current report's comparison.
    if (app.report() && app.report()->comparison) card_ = *app.report()->comparison;
    const DecisionBarText text = decisionBarText(card_, app.report(), detailsOpen_);
    setTextIfChanged(metric_, qs(text.metric));
    setTextIfChanged(workload_, qs(text.workload));
    model_->show(QStringLiteral("Model"), qs(text.modelValue), text.modelSelected);
    rule_->show(qs(card_.rule), qs(text.ruleValue), text.ruleSelected);
    if (model_->toolTip() != qs(text.modelTooltip)) model_->setToolTip(qs(text.modelTooltip));
    if (rule_->toolTip() != qs(text.ruleTooltip)) rule_->setToolTip(qs(text.ruleTooltip));
    setSymbol(toggle_, detailsOpen_ ? "chevron.up" : "chevron.down", style::Tone::secondary);

    setShown(single_, text.singlePeriod.has_value());
    setTextIfChanged(single_, qs(text.singlePeriod.value_or("")));
    // heldOut stands for the whole section, as it is set only when the details are open and a
    // report exists. With a single period the section shows that line and the closing one, while
    // outcomes_ and latest_ stay hidden.
    setShown(details_, text.heldOut.has_value());
    setTextIfChanged(heldOut_, qs(text.heldOut.value_or("")));
    setShown(outcomes_, text.outcomes.has_value());
    setTextIfChanged(outcomes_, qs(text.outcomes.value_or("")));
    setShown(latest_, text.latest.has_value());
    setTextIfChanged(latest_, qs(text.latest.value_or("")));
}

}  // namespace lorvane
