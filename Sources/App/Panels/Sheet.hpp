#pragma once
#include <QDialog>
#include <QPointer>

#include "Kit/Bridge.hpp"
#include "Panels/Panels.hpp"

namespace lorvane {

// The window's one sheet, following Workspace.panel: it opens when a panel is set, replaces
// its content in place when another one is set, and closes when the panel is cleared.
// Closing it (the close button, Escape) clears the panel. Each content runs its on-appear
// load on the turn after it is shown, so a caller that sets the panel and then the suggested
// setup in one go has its suggestion taken.
//
// Like a sheet it has no title bar of its own (the panel has its title and close button) and
// hangs from the window's top, centred across it, following the window when it moves.
class Sheet : public QDialog {
    Q_OBJECT
public:
    // `content` makes each panel's content.
    Sheet(Bridge& bridge, PanelContent content, QWidget* parent = nullptr);
    // The content on show; null while closed.
    Panels* panels() const { return panels_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void refresh();
    void present(Panel kind);

    Bridge& bridge_;
    PanelContent content_;
    QPointer<Panels> panels_;
    bool following_ = false;  // closing because the workspace cleared the panel
};

}  // namespace lorvane
