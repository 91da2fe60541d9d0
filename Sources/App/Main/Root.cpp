/*
 * Builds the main window and keeps it in step with the workspace. A picker choice, a toolbar
 * action or a dropped file calls a Workspace method and leaves the views alone; the watches set in
 * the constructor then lead back to refresh() or updateAlert(). refresh() sets the title, the
 * toolbar and the picker, and updateStack() compares shownProject_ and shownPage_ with the
 * workspace to rebuild just the parts that differ. These handlers use the member widgets
 * unchecked, so the constructor creates all of them before it first calls the handlers.
 */
#include "Main/Root.hpp"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QGridLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Main/Commands.hpp"
#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Kit/Icons.hpp"
#include "Main/Sidebar.hpp"
#include "Main/StatusLine.hpp"
#include "Kit/Style.hpp"
#include "Main/Welcome.hpp"
#include "Main/WindowRules.hpp"
#include "Panels/Sheet.hpp"

namespace lorvane {
namespace {

// An empty nested layout holds a view's place in the column. It takes no height while empty, and a
// view added later still lands above the parts that follow it.
QVBoxLayout* slot(QVBoxLayout* into) {
    auto* holder = new QVBoxLayout;
    holder->setContentsMargins(0, 0, 0, 0);
    holder->setSpacing(0);
    into->addLayout(holder);
    return holder;
}

// Replaces the view in a slot of the page stack (null leaves it empty).
void place(QVBoxLayout* slot, QWidget*& current, QWidget* next) {
    // The old view is hidden at once but deleted only when control is back in the event loop: the
    // change that replaces it may have started in one of its own signals, whose handler is still
    // running. The pointer is the caller's member, passed by reference, so it moves on to the new
    // view or null here.
    if (current) {
        current->hide();
        current->deleteLater();
    }
    current = next;
    if (current) slot->addWidget(current);
}

const QString deleteQuestion =
    QStringLiteral("Delete this project, its watchlist and history? The source file stays untouched.");

}  // namespace

Root::Root(Bridge& bridge, QWidget* parent) : QMainWindow(parent), bridge_(bridge) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Lorvane"));
    resize(1120, 760);
    setAcceptDrops(true);
    setContextMenuPolicy(Qt::NoContextMenu);

    commands_ = new Commands(bridge_, *this);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    sidebar_ = new Sidebar(bridge_, split);
    auto* detail = new QWidget(split);
    detail->setAutoFillBackground(true);
    detail->setBackgroundRole(QPalette::Window);
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    content_ = new QStackedWidget(detail);
    detailColumn->addWidget(content_);

    welcome_ = new Welcome(bridge_, content_);
    content_->addWidget(welcome_);
    project_ = new QWidget(content_);
    auto* stack = new QVBoxLayout(project_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    headerSlot_ = slot(stack);
    headerDivider_ = style::divider(project_);
    stack->addWidget(headerDivider_);
    barSlot_ = slot(stack);
    barDivider_ = style::divider(project_);
    stack->addWidget(barDivider_);
    // The page takes every pixel between the header and the status line, also while empty.
    auto* pageArea = new QWidget(project_);
    pageArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    pageSlot_ = new QVBoxLayout(pageArea);
    pageSlot_->setContentsMargins(0, 0, 0, 0);
    pageSlot_->setSpacing(0);
    stack->addWidget(pageArea, 1);
    stack->addWidget(style::divider(project_));
    status_ = new StatusLineView(bridge_, project_);
    stack->addWidget(status_);
    content_->addWidget(project_);

    // The order matters: index 0 is the sidebar and index 1 the detail area, as the stretch
    // factors and sizes below assume. Factors 0 and 1 give the extra width of a growing window to
    // the detail area, and 195 + 925 makes up the 1120 of resize().
    split->addWidget(sidebar_);
    split->addWidget(detail);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({195, 925});

    setCentralWidget(split);
    // The whole window, bars included, fits the smallest size.
    setMinimumSize(890, 590);

    buildToolbar();

    find_ = new QAction(QStringLiteral("Find"), this);
    find_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    find_->setShortcutContext(Qt::WindowShortcut);
    connect(find_, &QAction::triggered, this, &Root::find);
    addAction(find_);

    connect(sidebar_, &Sidebar::deleteRequested, this, &Root::confirmDelete);
    // Made before updateAlert() runs below, since that asks whether the sheet is visible.
    sheet_ = new Sheet(bridge_, makeContent, this);

    // Qt sends drag events to the widget under the pointer, so a filter on the application lets
    // the window see them before its children do. It is called for events of other objects too,
    // which is why eventFilter() returns early for all but three types.
    qApp->installEventFilter(this);

    refresh();
    updateAlert();
    bridge_.watch(this, {Property::grid, Property::project, Property::report}, [this] { refresh(); });
    bridge_.watch(this, {Property::message}, [this] { updateAlert(); });
}

// Taken off first, so that no event enters eventFilter() while the members and child widgets are
// being destroyed.
Root::~Root() { qApp->removeEventFilter(this); }

void Root::buildToolbar() {
    Workspace& app = bridge_.app();
    QToolBar* bar = addToolBar(QStringLiteral("Toolbar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->toggleViewAction()->setVisible(false);
    bar->setIconSize(QSize(18, 18));

    // The picker sits in the middle of the window, the buttons at the trailing end.
    auto* strip = new QWidget(bar);
    auto* grid = new QGridLayout(strip);
    grid->setContentsMargins(6, 2, 6, 2);
    // The outer columns stretch alike, which keeps the picker centred although only the right one
    // has content, as long as there is room for the buttons.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    picker_ = new Segmented(strip);
    picker_->setMinimumWidth(240);
    picker_->setAccessibleName(QStringLiteral("Page"));
    connect(picker_, &Segmented::chosen, this, [this, &app](int index) {
        // The index counts within the list that refresh() put into the picker, so the same
        // function is asked again here. The range check drops an index that does not fit, such as
        // -1.
        const std::vector<Page> pages = pickerPages(app.page());
        if (index >= 0 && static_cast<std::size_t>(index) < pages.size()) app.setPage(pages[static_cast<std::size_t>(index)]);
    });
    grid->addWidget(picker_, 0, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    buttons->addStretch(1);
    auto button = [&](QAction* action) {
        auto* tool = new QToolButton(strip);
        tool->setDefaultAction(action);
        tool->setAutoRaise(true);
        tool->setToolButtonStyle(Qt::ToolButtonIconOnly);
        tool->setIconSize(QSize(18, 18));
        tool->setProperty(symbolProperty, action->property(symbolProperty));
        buttons->addWidget(tool);
        return tool;
    };
    ask_ = new QAction(symbol("sparkles"), QStringLiteral("Ask"), this);
    ask_->setProperty(symbolProperty, QStringLiteral("sparkles"));
    ask_->setToolTip(QStringLiteral("Ask about your table"));
    connect(ask_, &QAction::triggered, this, [&app] { app.setPanel(Panel::ask); });
    refresh_ = new QAction(symbol("arrow.clockwise"), QStringLiteral("Refresh"), this);
    refresh_->setProperty(symbolProperty, QStringLiteral("arrow.clockwise"));
    connect(refresh_, &QAction::triggered, this, [&app] { app.refresh(); });
    open_ = new QAction(symbol("folder"), QStringLiteral("Open"), this);
    open_->setProperty(symbolProperty, QStringLiteral("folder"));
    connect(open_, &QAction::triggered, this, [&app] { app.choose(false); });
    // These two buttons are kept as members because refresh() hides them while no table is open.
    // Open needs no member, as it stays in view.
    askButton_ = button(ask_);
    refreshButton_ = button(refresh_);
    buttons->addSpacing(8);
    button(open_);
    grid->addLayout(buttons, 0, 2);

    bar->addWidget(strip);
}

bool Root::showingWelcome() const { return content_->currentWidget() == welcome_; }

void Root::refresh() {
    const Workspace& app = bridge_.app();
    const bool open = !app.grid().empty();
    const QString title = qs(lorvane::windowTitle(open, app.project().name));
    if (windowTitle() != title) setWindowTitle(title);

    setShown(picker_, open);
    setShown(askButton_, open);
    setShown(refreshButton_, open);
    if (open) {
        QStringList options;
        const std::vector<Page> pages = pickerPages(app.page());
        // Stays -1 when the current page is not among the picker's pages.
        int current = -1;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            options << qs(rawValue(pages[i]));
            if (pages[i] == app.page()) current = static_cast<int>(i);
        }
        picker_->setOptions(options, current);
    }
    updateStack(open);
}

void Root::updateStack(bool open) {
    const Workspace& app = bridge_.app();
    QWidget* wanted = open ? project_ : static_cast<QWidget*>(welcome_);
    if (content_->currentWidget() != wanted) content_->setCurrentWidget(wanted);
    if (!open) {
        // With no table open all three places are emptied and both markers reset. Opening the same
        // project again therefore builds its views anew, where an old marker would make it look
        // unchanged.
        place(headerSlot_, header_, nullptr);
        place(barSlot_, bar_, nullptr);
        place(pageSlot_, page_, nullptr);
        shownPage_.reset();
        shownProject_.reset();
        return;
    }

    // A project that is opened or made brings its own page; its views start afresh.
    const bool newProject = shownProject_ != app.project().id;
    if (newProject) {
        place(headerSlot_, header_, makeHeader(bridge_, project_));
        shownProject_ = app.project().id;
    }
    setShown(headerDivider_, header_ != nullptr);

    // A new project gets a new page view even when the page is the same, say from Rank to Rank. A
    // change of the grid or report alone keeps the view, and with it the page's local state.
    if (newProject || shownPage_ != app.page()) {
        place(pageSlot_, page_, makePage(bridge_, app.page(), searchFocus_, project_));
        shownPage_ = app.page();
    }

    const bool barWanted = showsComparisonBar(app.page(), app.report());
    // The bar is made once and kept from page to page while it is wanted. The unchecked
    // dereference relies on showsComparisonBar() being true only for a report that holds a
    // comparison.
    if (barWanted && !bar_) place(barSlot_, bar_, makeComparisonBar(bridge_, *app.report()->comparison, project_));
    if (!barWanted && bar_) place(barSlot_, bar_, nullptr);
    setShown(barDivider_, bar_ != nullptr);
}

// Brings the alert in line with the workspace's message: no message closes an open box, a new text
// relabels it, and otherwise a box is made. open() returns at once, so whatever follows the user's
// answer happens in the finished handler.
void Root::updateAlert() {
    const std::optional<std::string>& message = bridge_.app().message();
    if (!message) {
        // done() emits finished, so the handler below runs in this case too; the message is
        // already empty then and is not set again.
        if (alert_) alert_->done(QMessageBox::Ok);
        return;
    }
    if (alert_) {
        setTextIfChanged(alert_.data(), qs(*message));
        return;
    }
    // Over an open sheet the alert belongs to the sheet, which takes the focus back after it,
    // so Escape still closes the sheet.
    QWidget* over = sheet_->isVisible() ? static_cast<QWidget*>(sheet_) : this;
    alert_ = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Lorvane"), qs(*message), QMessageBox::Ok, over);
    alert_->setIconPixmap(windowIcon().pixmap(48, 48));
    alert_->button(QMessageBox::Ok)->setIcon(QIcon());  // text-only buttons, as in every other view
    alert_->setWindowModality(Qt::WindowModal);
    style::addEdge(alert_);
    // The captured box is a guarded pointer and turns null if the box is destroyed early. alert_
    // is cleared before the message is, because clearing the message notifies the watch, and
    // updateAlert() should then find no box left to close. The comparison keeps a newer box from
    // being forgotten.
    connect(alert_, &QMessageBox::finished, this, [this, box = alert_] {
        if (box) box->deleteLater();
        if (alert_ == box) alert_ = nullptr;
        if (sheet_->isVisible()) sheet_->activateWindow();
        // However it was dismissed, the message is gone with it.
        Workspace& app = bridge_.app();
        if (app.message()) app.setMessage(std::nullopt);
    });
    alert_->open();
}

void Root::confirmDelete() {
    // A second request while the question is on screen is ignored. The answer arrives later
    // through the callback, which frees confirmation_ first so that the next request can ask
    // again.
    if (confirmation_) return;
    confirmation_ = confirmRemoval(deleteQuestion, QStringLiteral("Delete project"), this, [this](bool confirmed) {
        confirmation_ = nullptr;
        if (confirmed) bridge_.app().close(true);
    });
}

void Root::find() {
    Workspace& app = bridge_.app();
    if (app.grid().empty()) return;
    // Find works from every page of an open table: it goes to Rank first and then asks for the
    // search focus. When Rank is already shown, its view stays and the request alone does the
    // work.
    app.setPage(Page::rank);
    searchFocus_.request();
}

bool Root::drop(const QMimeData& data) {
    const QList<QUrl> urls = data.urls();
    Workspace& app = bridge_.app();
    const bool isFile = !urls.isEmpty() && urls.first().isLocalFile();
    const DropAction action = dropAction(isFile, !app.grid().empty(), app.page());
    // This return has to come before the load: urls.first() needs a non-empty list, and that rests
    // on dropAction() refusing whenever isFile is false.
    if (action == DropAction::refuse) return false;
    app.load(std::filesystem::path(urls.first().toLocalFile().toStdString()), action == DropAction::add, std::nullopt,
             std::nullopt);
    return true;
}

// Returning true ends the event here, and false lets it travel on to the object it was meant for.
bool Root::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A separate top-level window, such as the alert, is its own window(), so drags over it pass
    // through unchanged.
    if (!widget || widget->window() != this) return false;
    auto* drag = static_cast<QDropEvent*>(event);
    const QMimeData* data = drag->mimeData();
    const bool file = data && data->hasUrls() && !data->urls().isEmpty() && data->urls().first().isLocalFile();
    if (!file) {
        // Not a file: refused by the window; a text field may still take it as text.
        if (widget != this) return false;
        drag->ignore();
        return true;
    }
    // A file is the window's wherever it is dropped, also over a field that takes drops.
    if (type == QEvent::Drop) {
        if (drop(*data))
            drag->acceptProposedAction();
        else
            drag->ignore();
    } else {
        // A drag must be accepted for a drop event to follow at all. Whether the file is then
        // loaded is settled by drop().
        drag->acceptProposedAction();
    }
    return true;
}

}  // namespace lorvane
