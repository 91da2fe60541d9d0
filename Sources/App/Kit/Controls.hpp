#pragma once
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "Kit/Style.hpp"

class QButtonGroup;
class QHBoxLayout;
class QMessageBox;
class QVBoxLayout;

// Controls the design names that Qt Widgets do not have as such: link and prominent buttons,
// a segmented picker, a small busy indicator, a count badge, a label with a symbol, a
// disclosure group and a number field.
namespace lorvane {

// A button in the link style: pine text, no bevel.
QPushButton* linkButton(const QString& text, QWidget* parent = nullptr);
// A borderless button that shows only a symbol (a close cross, the settings gear), named for
// screen readers and tooltips by `name`; the symbol takes `tone` when drawn.
QToolButton* symbolButton(std::string_view symbol, const QString& name, style::Tone tone, int pixels,
                          QWidget* parent = nullptr);
// Gives a push button the bordered-prominent style: pine face, white text.
void makeProminent(QPushButton* button);
// Gives a push button the destructive style: its text in the destructive colour.
void makeDestructive(QPushButton* button);
// The window-modal warning before something is removed for good: `question`, the destructive
// `action` and Cancel, the default. Opens at once and never blocks; once answered it deletes
// itself, after `answered` has learnt whether the user chose `action`.
QMessageBox* confirmRemoval(const QString& question, const QString& action, QWidget* parent,
                            std::function<void(bool confirmed)> answered);
// Sets a widget's text only when it differs, so an update step never disturbs what it shows.
template <class Widget>
void setTextIfChanged(Widget* widget, const QString& text) {
    if (widget->text() != text) widget->setText(text);
}
// Shows or hides a widget only when that changes anything.
void setShown(QWidget* widget, bool shown);

// Names a control for screen readers. On Linux a combo box announces its current text as its
// name and what it sets through the label that has it as buddy, so it also gets a hidden one.
void nameControl(QWidget* control, const QString& name);
// Gives a field its clear button, named for screen readers.
void addClearButton(QLineEdit* field);
// Keeps a scroll area out of the Tab order: the controls it holds take the focus, and the area
// scrolls to show the focused one.
void noTabStop(class QAbstractScrollArea* area);
// A frameless scroll area over its parent's background, resizing its widget, out of the Tab order.
QScrollArea* bareScrollArea(QWidget* parent);

// A scroll area of text to read (attributes, a detail pane): a Tab stop named for screen
// readers, whose arrow keys scroll, with a focus ring in the accent while it has the focus.
class ReadingArea : public QScrollArea {
    Q_OBJECT
public:
    ReadingArea(const QString& name, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
};

// A label that never reads its text as rich text: record values come from the user's files.
QLabel* plainLabel(const QString& text, QWidget* parent);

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

// A checkbox that sits on a card: its box is filled with the window's colour, so it stands
// out from the card's fill (the palette's base) in light and dark palettes alike.
class CardCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CardCheckBox(const QString& text, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refit();
    bool refitting_ = false;
};

// A disclosure group: a header that shows or hides the content below it, collapsed when
// made. The header is a checkable button (checked while expanded) titled with the group's
// title, so screen readers announce both.
class Disclosure : public QWidget {
    Q_OBJECT
public:
    explicit Disclosure(const QString& title, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;
    // The content goes here.
    QVBoxLayout* body() const { return body_; }
    bool expanded() const;
    void setExpanded(bool expanded);
    QToolButton* header() const { return header_; }

Q_SIGNALS:
    void toggled(bool expanded);

private:
    QToolButton* header_;
    QWidget* content_;
    QVBoxLayout* body_;
};

// A field that shows and reads a number in the current locale's format: whole numbers or
// decimals. What the user types reaches `numberEdited` only when it reads as a number, or
// as nothing when the field is emptied; other text changes no value, and leaving the field
// shows the bound number again.
class NumberField : public QLineEdit {
    Q_OBJECT
public:
    enum class Format { whole, decimal };
    explicit NumberField(Format format, QWidget* parent = nullptr);
    // Shows the bound number (nothing: an empty field); never while the user is typing in it.
    void setNumber(std::optional<double> value);
    std::optional<double> number() const { return value_; }
    // The locale's text of a number, and a text read as one (nothing when it is not one).
    static QString written(double value, Format format);
    static std::optional<double> read(const QString& text, Format format);

Q_SIGNALS:
    void numberEdited(std::optional<double> value);

private:
    Format format_;
    std::optional<double> value_;
};

}  // namespace lorvane
