#include "Main/Commands.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <algorithm>

#include "Base/Failure.hpp"
#include "Ivrel/Ivrel.hpp"
#include "Kit/Format.hpp"
#include "Kit/Style.hpp"
#include "Main/FocusedField.hpp"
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

// The folder of the checkpoints the model loads, as the model looks them up.
QString modelsFolder() {
    for (const bool classification : {true, false}) {
        try {
            return QString::fromStdString(Ivrel::checkpointPath(classification).parent_path().string());
        } catch (const Failure&) {
        }
    }
    return QStringLiteral("none found");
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

    buildEdit(window);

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

    buildHelp(window);

    update();
    updateEdit();
    bridge_.watch(this, {Property::grid, Property::report, Property::ranked}, [this] { update(); });
}

void Commands::buildEdit(QMainWindow& window) {
    edit_ = window.menuBar()->addMenu(QStringLiteral("&Edit"));
    undo_ = command(edit_, QStringLiteral("Undo"), QKeySequence::Undo);
    redo_ = command(edit_, QStringLiteral("Redo"), QKeySequence::Redo);
    edit_->addSeparator();
    cut_ = command(edit_, QStringLiteral("Cut"), QKeySequence::Cut);
    copy_ = command(edit_, QStringLiteral("Copy"), QKeySequence::Copy);
    paste_ = command(edit_, QStringLiteral("Paste"), QKeySequence::Paste);
    edit_->addSeparator();
    selectAll_ = command(edit_, QStringLiteral("Select All"), QKeySequence::SelectAll);

    // A focused field takes these keys itself; the shortcuts reach the actions only when
    // none does, and a disabled action leaves the key to the focused widget.
    connect(undo_, &QAction::triggered, this, [] { FocusedField::current().undo(); });
    connect(redo_, &QAction::triggered, this, [] { FocusedField::current().redo(); });
    connect(cut_, &QAction::triggered, this, [] { FocusedField::current().cut(); });
    connect(copy_, &QAction::triggered, this, [] { FocusedField::current().copy(); });
    connect(paste_, &QAction::triggered, this, &Commands::pasteCommand);
    connect(selectAll_, &QAction::triggered, this, [] { FocusedField::current().selectAll(); });
    // A field's undo history and selection change without a signal here; the menu reads
    // them when it opens.
    connect(edit_, &QMenu::aboutToShow, this, &Commands::updateEdit);
    connect(qApp, &QApplication::focusChanged, this, &Commands::updateEdit);
}

void Commands::buildHelp(QMainWindow& window) {
    help_ = window.menuBar()->addMenu(QStringLiteral("&Help"));
    about_ = help_->addAction(QStringLiteral("About Lorvane"));
    about_->setMenuRole(QAction::AboutRole);
    connect(about_, &QAction::triggered, this, [this, &window] { showAbout(window); });
}

void Commands::update() {
    const Workspace& app = bridge_.app();
    const CommandState state = commandState(!app.grid().empty(), app.report(), app.ranked().empty());
    refresh_->setEnabled(state.refresh);
    export_->setEnabled(state.exportRanking);
    // The page items share one state, so they turn on and off together.
    for (QAction* page : pages_) page->setEnabled(state.pages);
}


void Commands::updateEdit() {
    const FocusedField field = FocusedField::current();
    undo_->setEnabled(field.canUndo());
    redo_->setEnabled(field.canRedo());
    cut_->setEnabled(field.canCut());
    copy_->setEnabled(field.canCopy());
    selectAll_->setEnabled(field.canSelectAll());
    // Paste stays enabled: outside an editable field it pastes rows.
}

void Commands::pasteCommand() {
    if (FocusedField field = FocusedField::current(); field.canPaste()) {
        field.paste();
        return;
    }
    const QMimeData* offered = QApplication::clipboard()->mimeData();
    if (!offered || !offered->hasText() || offered->text().isEmpty()) return;
    Workspace& app = bridge_.app();
    app.paste(pasteAdds(!app.grid().empty()));
}

void Commands::showAbout(QMainWindow& window) {
    if (aboutBox_) {
        aboutBox_->raise();
        return;
    }
    aboutBox_ = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Lorvane"), QStringLiteral("Lorvane"),
                                QMessageBox::Ok, &window);
    const QString folder = QStringLiteral("Models folder: %1").arg(modelsFolder());
    aboutBox_->setInformativeText(QStringLiteral("Version %1\n%2").arg(QStringLiteral(LORVANE_VERSION), folder));
    // The box wraps its text narrowly; a folder stays on one line when it fits the screen.
    if (auto* details = aboutBox_->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        details->setMinimumWidth(std::min(details->fontMetrics().horizontalAdvance(folder) + 2, 600));
    aboutBox_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    aboutBox_->setIconPixmap(window.windowIcon().pixmap(48, 48));
    aboutBox_->button(QMessageBox::Ok)->setIcon(QIcon());  // text-only buttons, as in the alerts
    style::addEdge(aboutBox_);
    aboutBox_->setAttribute(Qt::WA_DeleteOnClose);
    aboutBox_->setWindowModality(Qt::WindowModal);
    aboutBox_->open();
}

}  // namespace lorvane
