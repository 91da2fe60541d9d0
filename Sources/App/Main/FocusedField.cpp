#include "Main/FocusedField.hpp"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace lorvane {

FocusedField FocusedField::of(QWidget* focus) {
    FocusedField field;
    if (!focus) return field;
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        field.line_ = line;
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(focus)) {
        field.text_ = text;
    } else if (auto* combo = qobject_cast<QComboBox*>(focus); combo && combo->isEditable()) {
        field.line_ = combo->lineEdit();
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus)) {
        // The spin box keeps its line edit to itself; it is its one QLineEdit child.
        field.line_ = spin->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    }
    return field;
}

FocusedField FocusedField::current() { return of(QApplication::focusWidget()); }

bool FocusedField::editable() const {
    if (line_) return line_->isEnabled() && !line_->isReadOnly();
    if (text_) return text_->isEnabled() && !text_->isReadOnly();
    return false;
}

bool FocusedField::canUndo() const {
    if (line_) return editable() && line_->isUndoAvailable();
    if (text_) return editable() && text_->document()->isUndoAvailable();
    return false;
}

bool FocusedField::canRedo() const {
    if (line_) return editable() && line_->isRedoAvailable();
    if (text_) return editable() && text_->document()->isRedoAvailable();
    return false;
}

bool FocusedField::canCopy() const {
    // A password field never gives its text away.
    if (line_) return line_->hasSelectedText() && line_->echoMode() == QLineEdit::Normal;
    if (text_) return text_->textCursor().hasSelection();
    return false;
}

bool FocusedField::canCut() const { return canCopy() && editable(); }

bool FocusedField::canSelectAll() const {
    if (line_) return !line_->text().isEmpty();
    if (text_) return !text_->document()->isEmpty();
    return false;
}

void FocusedField::undo() { act(canUndo(), [](auto& field) { field.undo(); }); }
void FocusedField::redo() { act(canRedo(), [](auto& field) { field.redo(); }); }
void FocusedField::cut() { act(canCut(), [](auto& field) { field.cut(); }); }
void FocusedField::copy() { act(canCopy(), [](auto& field) { field.copy(); }); }
void FocusedField::paste() { act(canPaste(), [](auto& field) { field.paste(); }); }
void FocusedField::selectAll() { act(true, [](auto& field) { field.selectAll(); }); }

}  // namespace lorvane
