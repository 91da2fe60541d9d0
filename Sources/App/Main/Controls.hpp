#pragma once
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <string_view>
#include <vector>

#include "Main/Style.hpp"

class QButtonGroup;
class QHBoxLayout;

// Controls the design names that Qt Widgets do not have as such: link and prominent buttons,
// a segmented picker, a small busy indicator, a count badge and a label with a symbol.
namespace lorvane {

// A button in the link style: pine text, no bevel.
QPushButton* linkButton(const QString& text, QWidget* parent = nullptr);
// A borderless button that shows only a symbol (a close cross, the settings gear), named for
// screen readers and tooltips by `name`; the symbol takes `tone` when drawn.
QToolButton* symbolButton(std::string_view symbol, const QString& name, style::Tone tone, int pixels,
                          QWidget* parent = nullptr);
// Gives a push button the bordered-prominent style: pine face, white text.
void makeProminent(QPushButton* button);
// Sets a widget's text only when it differs, so an update step never disturbs what it shows.
template <class Widget>
void setTextIfChanged(Widget* widget, const QString& text) {
    if (widget->text() != text) widget->setText(text);
}
// Shows or hides a widget only when that changes anything.
void setShown(QWidget* widget, bool shown);

// A segmented picker: one button per option, exactly one selected. `chosen` fires only for
// the user's choice, never for setOptions or setCurrent.
class Segmented : public QWidget {
    Q_OBJECT
public:
    explicit Segmented(QWidget* parent = nullptr);
    // Replaces the options (kept as they are when equal); `current` is selected.
    void setOptions(const QStringList& options, int current);
    void setCurrent(int index);
    int current() const;
    QStringList options() const { return options_; }
    QAbstractButton* button(int index) const;

Q_SIGNALS:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* row_;
    QButtonGroup* group_;
    QStringList options_;
};

// An indeterminate progress indicator; small for status lines, regular under a label.
class Busy : public QProgressBar {
    Q_OBJECT
public:
    enum class Size { small, regular };
    explicit Busy(Size size, QWidget* parent = nullptr);
};

// A count in a capsule; empty text draws nothing (a count of 0 is not shown).
class Badge : public QLabel {
    Q_OBJECT
public:
    explicit Badge(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A faint pine field in a rounded rectangle behind its content (banners, summary boxes).
class TintedBox : public QWidget {
    Q_OBJECT
public:
    TintedBox(double opacity, qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double opacity_;
    qreal radius_;
};

// The content of a scroll area that holds wrapped text: at least as tall as its layout needs at
// its width, so the area scrolls it instead of squeezing what it holds.
class ScrolledPane : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// A label with a symbol before its text, both in one tone.
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(std::string_view symbol, const QString& text, style::Tone tone, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_->text(); }
    void setSymbol(std::string_view symbol);
    void setTone(style::Tone tone);
    QLabel* label() const { return text_; }
    class SymbolView* symbolView() const { return symbol_; }

private:
    class SymbolView* symbol_;
    QLabel* text_;
};

}  // namespace lorvane
