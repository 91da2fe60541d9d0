#pragma once
#include <QFrame>
#include <QString>

#include "Kit/Style.hpp"

class QFormLayout;
class QLabel;
class QVBoxLayout;

// The grouped style of the panels' forms: sections on a faint tint of the window, so that
// fields, pickers and checkboxes keep a fill of their own in light and dark palettes, each
// section optionally under a small header.
namespace lorvane {

class FormSection : public QFrame {
    Q_OBJECT
public:
    explicit FormSection(QWidget* parent = nullptr);
    QVBoxLayout* body() const { return body_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* body_;
};

// A section's header above it.
QLabel* formHeader(const QString& text, QWidget* parent);
// A form of label and field rows on a widget of its own, added to `into`.
QFormLayout* addForm(QVBoxLayout* into);
// A wrapped note in a font role, secondary when asked.
QLabel* formNote(const QString& text, style::Role role, bool secondary, QWidget* parent);

}  // namespace lorvane
