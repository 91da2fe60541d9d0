#pragma once
#include <QObject>
#include <QPointer>
#include <vector>

#include "Kit/Bridge.hpp"

class QAction;
class QMainWindow;
class QMenu;
class QMessageBox;

namespace lorvane {

// The menu commands of the window, each a thin call into the workspace: the File menu (New
// Project, Open Data…, Refresh, Export Ranking…, Settings…, Quit) and the Analysis menu (a
// page item per menu page with Ctrl+1…, Import Clipboard as Table). Enablement follows
// commandState().
//
// The Edit menu acts on the focused text field (FocusedField) and is enabled as that field
// allows. Its Paste is also the window's paste command: without an editable field in focus
// it pastes the clipboard's rows as Import Clipboard as Table does, when the clipboard holds
// text. Help holds About Lorvane: the name, the version and the models folder in use.
class Commands : public QObject {
    Q_OBJECT
public:
    Commands(Bridge& bridge, QMainWindow& window);

    QMenu* fileMenu() const { return file_; }
    QMenu* analysisMenu() const { return analysis_; }
    QAction* newProject() const { return newProject_; }
    QAction* openData() const { return openData_; }
    QAction* refresh() const { return refresh_; }
    QAction* exportRanking() const { return export_; }
    QAction* settings() const { return settings_; }
    QAction* quit() const { return quit_; }
    const std::vector<QAction*>& pages() const { return pages_; }
    QAction* importClipboard() const { return import_; }
    QMenu* editMenu() const { return edit_; }
    QAction* undo() const { return undo_; }
    QAction* redo() const { return redo_; }
    QAction* cut() const { return cut_; }
    QAction* copy() const { return copy_; }
    QAction* paste() const { return paste_; }
    QAction* selectAll() const { return selectAll_; }
    QMenu* helpMenu() const { return help_; }
    QAction* about() const { return about_; }
    // The About box while it shows.
    QMessageBox* aboutBox() const { return aboutBox_; }

private:
    void buildEdit(QMainWindow& window);
    void buildHelp(QMainWindow& window);
    void update();
    void updateEdit();
    void pasteCommand();
    void showAbout(QMainWindow& window);

    Bridge& bridge_;
    QMenu* file_;
    QMenu* analysis_;
    QAction* newProject_;
    QAction* openData_;
    QAction* refresh_;
    QAction* export_;
    QAction* settings_;
    QAction* quit_;
    std::vector<QAction*> pages_;
    QAction* import_;
    QMenu* edit_;
    QAction* undo_;
    QAction* redo_;
    QAction* cut_;
    QAction* copy_;
    QAction* paste_;
    QAction* selectAll_;
    QMenu* help_;
    QAction* about_;
    QPointer<QMessageBox> aboutBox_;
};

}  // namespace lorvane
