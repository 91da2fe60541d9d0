#pragma once
#include <QPlainTextEdit>
#include <QWidget>
#include <string>

#include "Kit/Bridge.hpp"
#include "Predict/PredictRules.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace lorvane {

// A text field of up to four lines that grows with its text (text columns).
class GrowingTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit GrowingTextEdit(QWidget* parent = nullptr);
    // Replaces the text without announcing an edit; keeps the cursor when the text is equal.
    void setTextQuietly(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // The user changed the text.
    void edited(const QString& text);

private:
    int heightFor(int lines) const;
    bool quiet_ = false;
};

// One line of the Predict page's inputs: whether column `j` is a model input, its name, the
// Predict row's cell with a control for its kind, and the explore button.
class RowEditor : public QWidget {
    Q_OBJECT
public:
    RowEditor(Bridge& bridge, int j, QWidget* parent = nullptr);
    int column() const { return j_; }
    // Shows the workspace's current state; never disturbs a field being typed in.
    void refresh();

    QCheckBox* input() const { return input_; }
    QLabel* name() const { return name_; }
    // The value editor: a QLineEdit, a QComboBox or a GrowingTextEdit.
    QWidget* value() const { return value_; }
    QToolButton* exploreButton() const { return explore_; }
    ValueControl control() const { return control_; }
    // The name's frame: 108 wide at least; wider when the page has room for longer names,
    // the same for every line so that the fields line up. The name is cut only to its frame.
    static constexpr int nameWidth = 108;
    int nameNeeds() const;
    void setNameWidth(int width);

private:
    void edit(const std::string& text);
    void tick(bool on);

    Bridge& bridge_;
    int j_;
    ValueControl control_;
    QCheckBox* input_;
    QLabel* name_;
    QWidget* value_;
    QLineEdit* line_ = nullptr;
    QComboBox* picker_ = nullptr;
    GrowingTextEdit* lines_ = nullptr;
    QToolButton* explore_;
    std::vector<PickerItem> items_;
};

}  // namespace lorvane
