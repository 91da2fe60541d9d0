#pragma once
#include <QDialog>
#include <QPointer>

#include "Main/Bridge.hpp"
#include "Panels/Panels.hpp"

namespace lorvane {

// The window's one sheet, following Workspace.panel: it opens when a panel is set, replaces
// its content in place when another one is set, and closes when the panel is cleared.
// Closing it (the close button, Escape) clears the panel. Each content runs its on-appear
// load on the turn after it is shown, so a caller that sets the panel and then the suggested
// setup in one go has its suggestion taken.
class Sheet : public QDialog {
    Q_OBJECT
public:
    explicit Sheet(Bridge& bridge, QWidget* parent = nullptr);
    // The content on show; null while closed.
    Panels* panels() const { return panels_; }

    void done(int result) override;

private:
    void update();
    void present(Panel kind);

    Bridge& bridge_;
    QPointer<Panels> panels_;
    bool following_ = false;  // closing because the workspace cleared the panel
};

}  // namespace lorvane
