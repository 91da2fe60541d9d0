#pragma once
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

namespace lorvane {

// The text field the Edit menu acts on: the focused line edit (also the one inside an
// editable combo box or spin box) or plain text editor, or none. Each can…() says whether
// the command would do something there now.
class FocusedField {
public:
    // The field of `focus`; current() that of the application's focus widget.
    static FocusedField of(QWidget* focus);
    static FocusedField current();

    bool exists() const { return line_ || text_; }
    // A read-only field takes copies and selections but no edits; pastes then go to the window.
    bool editable() const;

    bool canUndo() const;
    bool canRedo() const;
    bool canCut() const;
    bool canCopy() const;
    bool canPaste() const { return editable(); }
    bool canSelectAll() const;

    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void selectAll();

private:
    // Runs `command` on the field when `allowed`.
    template <typename Command>
    void act(bool allowed, Command command) {
        if (!allowed) return;
        if (line_) command(*line_);
        if (text_) command(*text_);
    }

    QPointer<QLineEdit> line_;
    QPointer<QPlainTextEdit> text_;
};

}  // namespace lorvane
