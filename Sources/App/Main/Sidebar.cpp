/*
 * Builds the project list and the actions beside the page. projectRows() turns the recent projects
 * into plain rows, and refresh() copies these onto SidebarRow buttons; projects_ and projectIDs_
 * end each refresh with the same length and order, so one index means one project in both. Clicks
 * act on the workspace and the highlight comes back through the watch, except that deleting is
 * only signalled, for the window to confirm. A row paints its own face, symbol and text, while its
 * badge is a child widget placed by hand.
 */
#include "Main/Sidebar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>

#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Kit/Icons.hpp"
#include "Kit/Style.hpp"

namespace lorvane {

std::vector<ProjectRow> projectRows(const std::vector<std::shared_ptr<const Project>>& recent, const Uuid& current) {
    std::vector<ProjectRow> rows;
    rows.reserve(recent.size());
    for (const auto& project : recent) {
        // Null entries are skipped, so a row's index can differ from the project's place in the
        // recent list. That is why rows carry the id.
        if (!project) continue;
        rows.push_back({project->id, project->name, project->example ? "square.stack.3d.up" : "tablecells",
                        project->id == current});
    }
    return rows;
}

// Zero gives an empty text, which setBadge() takes as the sign to hide the badge.
std::string watchBadge(std::size_t watched) { return watched == 0 ? std::string() : count(static_cast<long long>(watched)); }

QColor sidebarForeground(bool dark) { return dark ? style::faded(Qt::white, 0.9) : style::faded(Qt::black, 0.85); }

namespace {

constexpr int rowHeight = 28;
constexpr int inset = 8;  // the list's side inset of each row's face

QLabel* sectionHeader(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(style::scaled(11, QFont::DemiBold));
    style::setTone(label, style::Tone::secondary);
    // The left margin of 8 + 10 = 18 is where paintEvent() draws a row's symbol, so headings and
    // symbols line up.
    label->setContentsMargins(inset + 10, 12, 0, 3);
    return label;
}

// A section of rows under its header (no header for an empty title).
QVBoxLayout* section(QWidget* box, const QString& title) {
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    if (!title.isEmpty()) rows->addWidget(sectionHeader(title, box));
    return rows;
}

}  // namespace

SidebarRow::SidebarRow(std::string_view symbol, const QString& text, QWidget* parent)
    : QPushButton(text, parent), symbol_(qs(symbol)), badge_(new Badge(this)) {
    setProperty(symbolProperty, symbol_);
    setFlat(true);
    // Has Qt repaint the row when the pointer enters or leaves, which the underMouse() shade in
    // paintEvent() depends on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Hidden explicitly, so it does not appear along with the row before setBadge() gives it a
    // text.
    badge_->hide();
    setToolTip(text);
}

void SidebarRow::setSymbol(std::string_view symbol) {
    const QString next = qs(symbol);
    if (next == symbol_) return;
    symbol_ = next;
    setProperty(symbolProperty, symbol_);
    update();
}

void SidebarRow::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    update();
}

void SidebarRow::setDestructive(bool destructive) {
    destructive_ = destructive;
    update();
}

void SidebarRow::setBadge(const QString& text) {
    if (badge_->text() != text) badge_->setText(text);
    setShown(badge_, !text.isEmpty());
    badge_->adjustSize();
    // The badge's width follows its text while the row keeps its size, so no resize event would
    // come to move it. Null will do because resizeEvent() ignores its argument.
    resizeEvent(nullptr);
}

QSize SidebarRow::sizeHint() const { return {120, rowHeight}; }
QSize SidebarRow::minimumSizeHint() const { return {60, rowHeight}; }

void SidebarRow::resizeEvent(QResizeEvent*) {
    const QSize size = badge_->sizeHint();
    // The badge ends 16 pixels before the row's right edge and is centred in height: in a row of
    // 200 by 28, a badge of 24 by 16 goes to x = 160, y = 6.
    badge_->setGeometry(width() - inset - 8 - size.width(), (height() - size.height()) / 2, size.width(), size.height());
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor foreground = destructive_ ? style::shades(palette()).destructive : sidebarForeground(style::isDark(palette()));
    const QRectF face = QRectF(rect()).adjusted(inset, 1, -inset, -1);
    QPainterPath shape;
    shape.addRoundedRect(face, 6, 6);
    // The shades are translucent and lie on top of each other: the highlight first, then the
    // pressed or hover shade, so that a current row still reacts to the pointer.
    if (highlighted_) painter.fillPath(shape, style::faded(style::pine(), 0.17));
    if (isDown())
        painter.fillPath(shape, style::faded(foreground, 0.12));
    else if (underMouse())
        painter.fillPath(shape, style::faded(foreground, 0.06));
    if (hasFocus()) {
        painter.setPen(QPen(style::faded(style::pine(), 0.8), 1.5));
        painter.drawPath(shape);
    }

    const int side = 16;
    const qreal ratio = devicePixelRatioF();
    const int left = inset + 10;
    QColor ink = foreground;
    // A disabled row dims its symbol and its text together, as both use this ink.
    if (!isEnabled()) ink = style::faded(ink, 0.45);
    QImage image = symbolImage(str(symbol_), QSize(side, side) * ratio, ink);
    image.setDevicePixelRatio(ratio);
    painter.drawImage(QPoint(left, (height() - side) / 2), image);

    const int textLeft = left + side + 8;
    // The text stops 6 pixels before a visible badge, or else at the face's inner margin. Without
    // a badge a row 200 wide runs from 18 + 16 + 8 = 42 to 184, which leaves 142 pixels before the
    // name is elided. The max() calls below keep a very narrow row from giving a negative width.
    const int textRight = badge_->isVisible() ? badge_->x() - 6 : width() - inset - 8;
    painter.setPen(ink);
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, textRight - textLeft));
    painter.drawText(QRect(textLeft, 0, std::max(0, textRight - textLeft), height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

Sidebar::Sidebar(Bridge& bridge, QWidget* parent) : QWidget(parent), bridge_(bridge) {
    setMinimumWidth(170);
    setMaximumWidth(255);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* scroll = bareScrollArea(this);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 10, 0, 10);
    rows->setSpacing(0);

    Workspace& app = bridge_.app();
    newProject_ = new SidebarRow("plus.circle", QStringLiteral("New project"), list);
    connect(newProject_, &QPushButton::clicked, this, [&app] { app.close(false); });
    rows->addWidget(newProject_);

    rows->addWidget(sectionHeader(QStringLiteral("Projects"), list));
    // The rows' own widget keeps them in place for screen readers, before the later sections.
    projectBox_ = new QWidget(list);
    projectList_ = section(projectBox_, QString());
    rows->addWidget(projectBox_);

    saved_ = new QWidget(list);
    QVBoxLayout* savedRows = section(saved_, QStringLiteral("Saved"));
    watched_ = new SidebarRow("star", QStringLiteral("Watched"), saved_);
    history_ = new SidebarRow("clock.arrow.circlepath", QStringLiteral("History"), saved_);
    savedRows->addWidget(watched_);
    savedRows->addWidget(history_);
    connect(watched_, &QPushButton::clicked, this, [&app] { app.setPage(Page::watch); });
    connect(history_, &QPushButton::clicked, this, [&app] { app.setPage(Page::history); });
    rows->addWidget(saved_);

    data_ = new QWidget(list);
    QVBoxLayout* dataRows = section(data_, QStringLiteral("Data"));
    viewTable_ = new SidebarRow("tablecells", QStringLiteral("View table"), data_);
    summarize_ = new SidebarRow("rectangle.stack", QStringLiteral("Summarize…"), data_);
    delete_ = new SidebarRow("trash", QStringLiteral("Delete project"), data_);
    delete_->setDestructive(true);
    dataRows->addWidget(viewTable_);
    dataRows->addWidget(summarize_);
    dataRows->addWidget(delete_);
    connect(viewTable_, &QPushButton::clicked, this, [&app] { app.setPanel(Panel::source); });
    connect(summarize_, &QPushButton::clicked, this, [&app] { app.setPanel(Panel::aggregate); });
    connect(delete_, &QPushButton::clicked, this, [this] { Q_EMIT deleteRequested(); });
    rows->addWidget(data_);
    rows->addStretch(1);

    // setWidget() turns on the list's background fill, so the line that turns it off has to come
    // after it.
    scroll->setWidget(list);
    list->setAutoFillBackground(false);  // the sidebar's shade shows through
    column->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 8, 12, 10);
    auto* local = new SymbolLabel("lock.shield.fill", QStringLiteral("On device"), style::Tone::pine, this);
    style::setFont(local->label(), style::Role::callout);
    local->symbolView()->setPixels(15);
    footer->addWidget(local);
    footer->addStretch(1);
    settings_ = symbolButton("gearshape", QStringLiteral("Settings"), style::Tone::primary, 17, this);
    connect(settings_, &QToolButton::clicked, this, [&app] { app.setPanel(Panel::settings); });
    footer->addWidget(settings_);
    column->addLayout(footer);

    refresh();
    bridge_.watch(this, {Property::recent, Property::project, Property::grid}, [this] { refresh(); });
}

void Sidebar::refresh() {
    const Workspace& app = bridge_.app();
    const std::vector<ProjectRow> rows = projectRows(app.recent(), app.project().id);
    // Rows are kept and relabelled, so the keyboard focus stays where it was.
    while (projects_.size() > rows.size()) {
        // Surplus rows go from the end, so the remaining ones keep the index their click handler
        // captured: from five rows to three, rows 4 and 3 are deleted.
        delete projects_.back();
        projects_.pop_back();
    }
    projectIDs_.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i == projects_.size()) {
            auto* row = new SidebarRow(rows[i].symbol, qs(rows[i].name), projectBox_);
            // The index is captured and not the id, because a kept row can stand for another
            // project after a later refresh. The id is looked up at the moment of the click.
            connect(row, &QPushButton::clicked, this, [this, i] { openProject(projectIDs_[i]); });
            projectList_->addWidget(row);
            // The keyboard goes down the list in the order shown.
            QWidget::setTabOrder(i == 0 ? static_cast<QWidget*>(newProject_) : projects_.back(), row);
            // Each new row goes after the one before it and ahead of Watched, which gives New
            // project, row 0, row 1, then Watched. The row joins projects_ only afterwards, since
            // back() above has to mean the previous row.
            QWidget::setTabOrder(row, watched_);
            projects_.push_back(row);
        }
        // New and kept rows both pass through here, so a kept row takes on the name, symbol and
        // highlight of the project now at its index.
        SidebarRow* row = projects_[i];
        setTextIfChanged(row, qs(rows[i].name));
        if (row->toolTip() != row->text()) row->setToolTip(row->text());
        row->setSymbol(rows[i].symbol);
        row->setHighlighted(rows[i].current);
        projectIDs_[i] = rows[i].id;
    }

    const bool open = !app.grid().empty();
    setShown(saved_, open);
    setShown(data_, open);
    watched_->setBadge(qs(watchBadge(app.project().watch.size())));
}

void Sidebar::openProject(const Uuid& id) {
    Workspace& app = bridge_.app();
    if (id == app.project().id) return;  // the open project is not read again
    // The id is looked up in the present list; if it is no longer there, the click does nothing.
    for (const auto& project : app.recent()) {
        if (project && project->id == id) {
            const Project chosen = *project;  // open() may replace the recent list
            app.open(chosen);
            return;
        }
    }
}

void Sidebar::paintEvent(QPaintEvent*) {
    // A shade apart from the detail area's window colour, in either appearance.
    QPainter painter(this);
    // The factors are percentages: 112 multiplies the brightness by 1.12 in a dark appearance, and
    // 104 divides it by 1.04 in a light one.
    const QColor window = palette().color(QPalette::Window);
    painter.fillRect(rect(), style::isDark(palette()) ? window.lighter(112) : window.darker(104));
}

}  // namespace lorvane
