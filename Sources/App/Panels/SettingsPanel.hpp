#pragma once
#include <QWidget>

#include "Kit/Bridge.hpp"

class QCheckBox;
class QLabel;
class QPushButton;

namespace lorvane {

class Panels;

// Privacy & storage: where data is processed and kept, clearing the attribute values the
// assistant extracted for the open project, and the one switch for the cloud model.
class SettingsPanel : public QWidget {
    Q_OBJECT
public:
    SettingsPanel(Panels& panels, Bridge& bridge, QWidget* parent = nullptr);

    QPushButton* clearButton() const { return clear_; }
    QCheckBox* cloudSwitch() const { return cloud_; }
    QLabel* cloudNote() const { return note_; }

private:
    void refresh();

    Panels& panels_;
    Bridge& bridge_;
    QPushButton* clear_;
    QCheckBox* cloud_;
    QLabel* note_;
};

}  // namespace lorvane
