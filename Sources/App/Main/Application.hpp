#pragma once
#include <QObject>
#include <string>
#include <vector>

#include "Kit/Bridge.hpp"
#include "Main/QtDialogs.hpp"
#include "Main/Root.hpp"
#include "Main/WindowHandoff.hpp"
#include "Workspace/StandardServices.hpp"
#include "Workspace/Workspace.hpp"

class QSocketNotifier;

namespace lorvane {

// Before the Qt application: lets the program find the models installed beside it,
// <prefix>/share/lorvane/models for <prefix>/bin/lorvane (in the build tree as when
// installed), unless LORVANE_MODELS already names a folder.
void useModelsBesideProgram();

// The application (LorvaneApp): the one workspace for the life of the process, its services
// with the window's dialogs, the bridge of the views and the one window. Made after the Qt
// application object; writes the open project when the application is about to quit, which
// also happens on SIGTERM and SIGINT. While it writes the library, a later start of the
// program on that library brings its window forward.
class Application final : public QObject {
    Q_OBJECT
public:
    explicit Application(std::vector<std::string> arguments);
    ~Application() override;

    void show();
    Workspace& workspace() { return app_; }
    Root& window() { return root_; }

private:
    void quitOnSignals();
    void aboutToQuit();
    void bringForward();

    // The application's name, style, icon and number format, set before anything is made.
    struct Identity {
        Identity();
    };

    Identity identity_;
    QtDialogs dialogs_;
    StandardServices services_;
    Workspace app_;
    Bridge bridge_;
    Root root_;
    WindowHandoff handoff_;
    bool persisted_ = false;
    QSocketNotifier* signals_ = nullptr;
};

}  // namespace lorvane
