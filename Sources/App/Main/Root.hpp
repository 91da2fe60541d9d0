#pragma once
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <optional>

#include "Kit/Bridge.hpp"
#include "Main/PageViews.hpp"

class QAction;
class QMimeData;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;

namespace lorvane {

class Commands;
class Segmented;
class Sheet;
class Sidebar;
class StatusLineView;
class Welcome;

// The window's whole content: the project sidebar beside the detail area, which shows the
// welcome screen while no table is open and else the project's header, comparison bar, page
// and status line; the toolbar with the page picker; the menus (the paste command is Edit's
// Paste); Find (Ctrl+F); file drops anywhere in the window; the sheet; the alert of
// Workspace.message and the confirmation before a project is deleted. Alerts never block the event loop.
class Root : public QMainWindow {
    Q_OBJECT
public:
    explicit Root(Bridge& bridge, QWidget* parent = nullptr);
    ~Root() override;

    Commands& commands() const { return *commands_; }
    Sidebar* sidebar() const { return sidebar_; }
    Welcome* welcome() const { return welcome_; }
    Sheet* sheet() const { return sheet_; }
    StatusLineView* statusLine() const { return status_; }
    Segmented* pagePicker() const { return picker_; }
    QAction* askAction() const { return ask_; }
    QAction* refreshAction() const { return refresh_; }
    QAction* openAction() const { return open_; }
    QAction* findAction() const { return find_; }
    // The alert while Workspace.message is set, and the delete confirmation while it shows.
    QMessageBox* alert() const { return alert_; }
    QMessageBox* confirmation() const { return confirmation_; }
    SearchFocus& searchFocus() { return searchFocus_; }
    // Whether the detail area shows the welcome screen (no table open).
    bool showingWelcome() const;
    // The current page's view, when it has one.
    QWidget* pageView() const { return page_; }

    // The drop handler: the first URL of a drop, a file, opens as a new project or, on the
    // Rank page, as candidates; anything else is refused. Returns whether it was taken.
    bool drop(const QMimeData& data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    void refresh();
    void updateStack(bool open);
    void updateAlert();
    void confirmDelete();
    void find();

    Bridge& bridge_;
    Commands* commands_;
    Sidebar* sidebar_;
    QStackedWidget* content_;
    Welcome* welcome_;
    QWidget* project_;
    QVBoxLayout* headerSlot_;
    QWidget* headerDivider_;
    QVBoxLayout* barSlot_;
    QWidget* barDivider_;
    QVBoxLayout* pageSlot_;
    StatusLineView* status_;
    Sheet* sheet_;
    Segmented* picker_;
    QWidget* askButton_;
    QWidget* refreshButton_;
    QAction* ask_;
    QAction* refresh_;
    QAction* open_;
    QAction* find_;
    SearchFocus searchFocus_;

    // What the page stack shows, so that a view is made only when its place changes.
    QWidget* header_ = nullptr;
    QWidget* bar_ = nullptr;
    QWidget* page_ = nullptr;
    std::optional<Page> shownPage_;
    std::optional<Uuid> shownProject_;

    QPointer<QMessageBox> alert_;
    QPointer<QMessageBox> confirmation_;
};

}  // namespace lorvane
