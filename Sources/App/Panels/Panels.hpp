#pragma once
#include <QComboBox>
#include <QWidget>
#include <functional>

#include "Kit/Bridge.hpp"
#include "Panels/PanelRules.hpp"

class QFormLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace lorvane {

// A picker of one column of the open table (or "None", −1, when optional). `columnChosen`
// fires only for the user's choice.
class ColumnPicker : public QComboBox {
    Q_OBJECT
public:
    ColumnPicker(const Grid& grid, bool optional, QWidget* parent = nullptr);
    // Shows a column; one that is not offered shows no choice.
    void setColumn(int column);
    int column() const;

Q_SIGNALS:
    void columnChosen(int column);
};

class Panels;
// The content of a panel's kind, made by the shell, which knows every kind; null for none.
using PanelContent = std::function<QWidget*(Panels& panels)>;

// The one view of every sheet: the frame (title, close button, the orange error line), the
// view state the panels share, loaded when the sheet appears, and the content of its kind.
//
// A panel's content is built by the shell's `PanelContent` once the state is loaded (`ready`),
// reads and edits `state()`, and calls `edited()` after each edit so that the controls bound to
// the state (pickers made with `picker`) and the error line show it.
class Panels : public QWidget {
    Q_OBJECT
public:
    Panels(Bridge& bridge, Panel kind, PanelContent content, QWidget* parent = nullptr);

    Panel kind() const { return kind_; }
    Bridge& bridge() const { return bridge_; }
    PanelState& state() { return state_; }
    const PanelState& state() const { return state_; }
    // The open table, as the workspace holds it now.
    const Grid& grid() const { return bridge_.app().grid(); }

    // The on-appear load; the sheet runs it on the turn after it shows this panel. Takes the
    // workspace's suggested setup, then builds the content.
    void load();
    // After an edit of the state: controls bound to it and the error line follow.
    void edited();
    // The dismiss action of the panels' completion steps: the sheet closes.
    void dismiss() { Q_EMIT dismissRequested(); }

    // A column picker labelled `title` as a row of `form`, showing `get()` and calling `set`
    // with the user's choice.
    ColumnPicker* picker(const QString& title, std::function<int()> get, std::function<void(int)> set, bool optional,
                         QFormLayout* form);

    QLabel* title() const { return title_; }
    QToolButton* closeButton() const { return close_; }
    QLabel* errorLine() const { return error_; }
    // The content of the kind; null until loaded, and for kinds that have none yet.
    QWidget* content() const { return content_; }
    // The content of the table-choice panel: one link per sheet or table of the pending file.
    QWidget* sheetChoice();

Q_SIGNALS:
    // The close button: the sheet closes (Escape does the same through the sheet).
    void dismissRequested();
    void stateChanged();

private:
    Bridge& bridge_;
    Panel kind_;
    PanelContent make_;
    PanelState state_;
    QVBoxLayout* column_;
    QLabel* title_;
    QToolButton* close_;
    QWidget* content_ = nullptr;
    QLabel* error_;
};

}  // namespace lorvane
