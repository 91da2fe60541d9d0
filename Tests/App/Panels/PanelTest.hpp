// What the panel tests share: a workspace on virtual time with its bridge, and ways to find
// and work the controls of a panel as a user does.
#pragma once
#include <QAbstractButton>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <string>

#include "../Kit/ViewTest.hpp"
#include "Main/PageViews.hpp"
#include "Panels/Panels.hpp"

namespace lorvane::test {

// The views' workspace and bridge (Views), with a panel opened as the sheet opens it.
struct PanelViews : Views {
    // A panel of this kind over the open table, loaded as the sheet loads it.
    std::unique_ptr<Panels> open(Panel kind) {
        app().setPanel(kind);
        auto panels = std::make_unique<Panels>(bridge, kind, makeContent);
        panels->resize(panelSize(kind).width, panelSize(kind).height);
        panels->load();
        panels->show();
        settle();
        return panels;
    }
};

// The field a form label names (its buddy), by the label's text.
template <class Field>
Field* field(QWidget* root, const QString& label, int index = 0) {
    for (QLabel* candidate : root->findChildren<QLabel*>()) {
        if (candidate->text() != label) continue;
        if (auto* found = qobject_cast<Field*>(candidate->buddy()); found && index-- == 0) return found;
    }
    return nullptr;
}

// A button (push, tool, check box) by its text.
template <class Button = QAbstractButton>
Button* button(QWidget* root, const QString& text) {
    for (Button* candidate : root->findChildren<Button*>())
        if (candidate->text() == text) return candidate;
    return nullptr;
}

// A widget by its accessible name.
template <class Widget>
Widget* named(QWidget* root, const QString& name, int index = 0) {
    for (Widget* candidate : root->findChildren<Widget*>())
        if (candidate->accessibleName() == name && index-- == 0) return candidate;
    return nullptr;
}

// A user's choice of an option in a picker.
inline void choose(QComboBox* box, const QString& option) {
    const int index = box->findText(option);
    ASSERT_GE(index, 0) << option.toStdString();
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

// Typing into a field that held other text.
inline void typeInto(QLineEdit* field, const QString& text) {
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

// Shown within its panel: neither it nor a container up to `root` is hidden.
inline bool shown(const QWidget* widget, const QWidget* root) { return widget && widget->isVisibleTo(root); }

}  // namespace lorvane::test
