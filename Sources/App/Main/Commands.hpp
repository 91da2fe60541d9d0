#pragma once
#include <QObject>
#include <vector>

#include "Kit/Bridge.hpp"

class QAction;
class QMainWindow;
class QMenu;

namespace lorvane {

// The menu commands of the window, each a thin call into the workspace: the File menu (New
// Project, Open Data…, Refresh, Export Ranking…, Settings…, Quit) and the Analysis menu (a
// page item per menu page with Ctrl+1…, Import Clipboard as Table). Enablement follows
// commandState().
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

private:
    void update();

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
};

}  // namespace lorvane
