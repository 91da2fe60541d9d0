#include "Main/Commands.hpp"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "Kit/Format.hpp"
#include "Main/WindowRules.hpp"

namespace lorvane {
namespace {

QAction* command(QMenu* menu, const QString& title, const QKeySequence& shortcut) {
    QAction* action = menu->addAction(title);
    action->setShortcut(shortcut);
    // Shortcuts work from anywhere in the window, also while its menus are closed.
    action->setShortcutContext(Qt::WindowShortcut);
    return action;
}

}  // namespace

Commands::Commands(Bridge& bridge, QMainWindow& window) : QObject(&window), bridge_(bridge) {
    Workspace& app = bridge_.app();
    file_ = window.menuBar()->addMenu(QStringLiteral("&File"));
    newProject_ = command(file_, QStringLiteral("New Project"), QKeySequence(Qt::CTRL | Qt::Key_N));
    openData_ = command(file_, QStringLiteral("Open Data…"), QKeySequence(Qt::CTRL | Qt::Key_O));
    refresh_ = command(file_, QStringLiteral("Refresh"), QKeySequence(Qt::CTRL | Qt::Key_R));
    export_ = command(file_, QStringLiteral("Export Ranking…"), QKeySequence(Qt::CTRL | Qt::Key_E));
    file_->addSeparator();
    settings_ = command(file_, QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings_->setMenuRole(QAction::PreferencesRole);
    file_->addSeparator();
    quit_ = command(file_, QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit_->setMenuRole(QAction::QuitRole);

    connect(newProject_, &QAction::triggered, this, [&app] { app.close(false); });
    connect(openData_, &QAction::triggered, this, [&app] { app.choose(false); });
    connect(refresh_, &QAction::triggered, this, [&app] { app.refresh(); });
    connect(export_, &QAction::triggered, this, [&app] { app.exportRanking(); });
    connect(settings_, &QAction::triggered, this, [&app] { app.setPanel(Panel::settings); });
    // Closing the window ends the program; the window writes the project on the way out.
    connect(quit_, &QAction::triggered, &window, &QMainWindow::close);

    analysis_ = window.menuBar()->addMenu(QStringLiteral("&Analysis"));
    const std::vector<Page> pages = menuPages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const Page page = pages[i];
        QAction* item = command(analysis_, qs(rawValue(page)), QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + static_cast<int>(i))));
        connect(item, &QAction::triggered, this, [&app, page] {
            if (!app.grid().empty()) app.setPage(page);
        });
        pages_.push_back(item);
    }
    analysis_->addSeparator();
    import_ = command(analysis_, QStringLiteral("Import Clipboard as Table"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    // Decided when it runs: the rows are candidates of the open table, or a new project.
    connect(import_, &QAction::triggered, this, [&app] { app.paste(pasteAdds(!app.grid().empty())); });

    update();
    bridge_.watch(this, {Property::grid, Property::report, Property::ranked}, [this] { update(); });
}

void Commands::update() {
    const Workspace& app = bridge_.app();
    const CommandState state = commandState(!app.grid().empty(), app.report(), app.ranked().empty());
    refresh_->setEnabled(state.refresh);
    export_->setEnabled(state.exportRanking);
    for (QAction* page : pages_) page->setEnabled(state.pages);
}

}  // namespace lorvane
