/*
 * Displays the saved predictions of the project with their counts, a box about completed actions
 * and buttons to review, retry or delete each one. The constructor builds the fixed parts, and
 * refresh() brings them in line with the project whenever the project or the grid changes. The
 * rows are rebuilt when history or setup differs from the copies in shown_ and shownSetup_.
 * Buttons do not alter rows themselves: they edit the project through the workspace and save it,
 * and the list follows through the watch. Reviewing goes through a HistoryEditor, one at a time.
 */
#include "Browse/HistoryView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Browse/BrowseRules.hpp"
#include "Browse/RecordTitles.hpp"
#include "DecisionViews/DecisionRules.hpp"
#include "Browse/HistoryEditor.hpp"
#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Kit/Icons.hpp"
#include "Kit/Style.hpp"
#include "Kit/Unavailable.hpp"

namespace lorvane {

HistoryView::HistoryView(Bridge& bridge, QWidget* parent) : QWidget(parent), bridge_(bridge) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 20, 20, 20);

    auto* summary = new QHBoxLayout;
    counts_ = plainLabel({}, this);
    style::setTone(counts_, style::Tone::secondary);
    summary->addWidget(counts_);
    summary->addStretch(1);
    clear_ = new QPushButton(QStringLiteral("Clear history"), this);
    makeDestructive(clear_);
    summary->addWidget(clear_);
    page->addLayout(summary);

    completed_ = new TintedBox(0.08, 10, this);
    auto* box = new QHBoxLayout(completed_);
    box->setContentsMargins(10, 10, 10, 10);
    // Three labels, because lorvane::completedTexts returns at most three texts; refresh() would
    // silently drop a further one.
    for (int i = 0; i < 3; ++i) {
        QLabel* label = plainLabel({}, completed_);
        style::setFont(label, style::Role::callout);
        box->addWidget(label);
        completedLabels_.push_back(label);
    }
    box->addStretch(1);
    page->addWidget(completed_);

    empty_ = new Unavailable(this);
    empty_->show("clock", QStringLiteral("No saved predictions"),
                 QStringLiteral("Use Save in Rank or Predict to review outcomes later."));
    page->addWidget(empty_, 1);

    // The card and the empty view both take the stretch of the page; refresh() shows exactly one
    // of them, depending on whether the history is empty.
    auto* card = new style::Card(0, this);
    card_ = card;
    auto* scroll = bareScrollArea(card);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(14, 4, 14, 4);
    rows_->setSpacing(0);
    rows_->setAlignment(Qt::AlignTop);
    scroll->setWidget(list);
    list->setAutoFillBackground(false);  // setWidget turned it on; the card's surface shows through
    card->body()->addWidget(scroll);
    page->addWidget(card_, 1);

    connect(clear_, &QPushButton::clicked, this, &HistoryView::confirmClear);

    // Fills the page the first time, after all the widgets it touches exist; later updates come
    // through the watch.
    refresh();
    bridge_.watch(this, {Property::project, Property::grid}, [this] { refresh(); });
}

std::vector<QString> HistoryView::completedTexts() const {
    std::vector<QString> texts;
    for (QLabel* label : completedLabels_)
        if (!label->isHidden()) texts.push_back(label->text());
    return texts;
}

void HistoryView::refresh() {
    const Workspace& app = bridge_.app();
    const Project& project = app.project();
    setTextIfChanged(counts_, qs(historyCounts(project.history)));
    const std::vector<std::string> texts = lorvane::completedTexts(project, app.grid());
    setShown(completed_, !texts.empty());
    // Walks the labels rather than the texts, so that leftovers are hidden and emptied. With two
    // texts, the third label loses what it showed before.
    for (std::size_t i = 0; i < completedLabels_.size(); ++i) {
        setShown(completedLabels_[i], i < texts.size());
        setTextIfChanged(completedLabels_[i], i < texts.size() ? qs(texts[i]) : QString());
    }
    setShown(empty_, project.history.empty());
    setShown(card_, !project.history.empty());
    // A rebuild deletes and recreates every row widget, so it is left out when neither the history
    // nor the setup has changed since the last one.
    if (project.history != shown_ || project.setup != shownSetup_) rebuildRows();
}

// Replaces all rows with new ones, in the order of the history. Call it through refresh(), which
// decides whether it is needed and also updates the counts and the box.
void HistoryView::rebuildRows() {
    const Workspace& app = bridge_.app();
    // The labels and buttons are children of the row widget and go with it, so the pointers kept
    // in lines_ are useless from here and are cleared next.
    for (const Line& line : lines_) delete line.row;
    lines_.clear();
    // The copies are taken before the loop, which reads from shown_, and they are what refresh()
    // compares with next time.
    shown_ = app.project().history;
    shownSetup_ = app.project().setup;
    QWidget* owner = rows_->parentWidget();
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        const Snapshot& snapshot = shown_[i];
        Line line{};
        line.row = new QWidget(owner);
        auto* row = new QHBoxLayout(line.row);
        row->setContentsMargins(0, 6, 0, 6);
        auto* block = new QVBoxLayout;
        block->setSpacing(4);
        line.title = plainLabel(qs(title(app, snapshot.row)), line.row);
        QFont bold = line.title->font();
        bold.setBold(true);
        line.title->setFont(bold);
        line.saved = plainLabel(qs(savedLine(snapshot)), line.row);
        style::setFont(line.saved, style::Role::caption);
        style::setTone(line.saved, style::Tone::secondary);
        block->addWidget(line.title);
        block->addWidget(line.saved);
        row->addLayout(block);
        row->addStretch(1);
        line.result = plainLabel(qs(snapshot.result), line.row);
        row->addWidget(line.result);
        line.actual = plainLabel(qs(actualLabel(snapshot)), line.row);
        // The same width for "Pending" and for an outcome, so the column does not change size from
        // row to row.
        line.actual->setFixedWidth(130);
        line.actual->setAlignment(Qt::AlignCenter);
        row->addWidget(line.actual);
        line.review = new QPushButton(qs(actionLabel(snapshot)), line.row);
        // The label can be the stored action, such as "Acted"; the description still tells screen
        // readers what the button opens.
        line.review->setAccessibleDescription(QStringLiteral("Review"));
        row->addWidget(line.review);
        line.retry = new QPushButton(QStringLiteral("Try again"), line.row);
        row->addWidget(line.retry);
        line.remove = new QPushButton(line.row);
        line.remove->setFlat(true);
        setSymbol(line.remove, "trash", style::Tone::secondary);
        // The button has a symbol and no text, so screen readers depend on this name.
        line.remove->setAccessibleName(QStringLiteral("Delete"));
        line.remove->setToolTip(QStringLiteral("Delete"));
        row->addWidget(line.remove);
        rows_->addWidget(line.row);
        // No divider after the last row: three rows get two.
        if (i + 1 < shown_.size()) {
            auto* rule = style::divider(line.row);
            // Moves the divider out of the row and into the list, where it takes its own place in
            // the layout below the row.
            rule->setParent(owner);
            rows_->addWidget(rule);
            // The divider goes with its row.
            connect(line.row, &QObject::destroyed, rule, &QObject::deleteLater);
        }

        // The handlers outlive this loop and shown_ is overwritten by the next rebuild, so they
        // hold copies instead of references into it.
        const Uuid id = snapshot.id;
        const Row record = snapshot.row;
        // The reference captured below binds to the workspace itself, not to this local name, so
        // it stays usable after the function returns.
        Workspace& workspace = bridge_.app();
        connect(line.review, &QPushButton::clicked, this, [this, snapshot] { review(snapshot); });
        connect(line.retry, &QPushButton::clicked, this,
                [&workspace, record] { workspace.use(record, Page::predict, std::nullopt); });
        connect(line.remove, &QPushButton::clicked, this, [&workspace, id] {
            // Removal goes by id and not by row number, so it does not depend on the entry's place
            // in the history. Unlike clearing everything, it asks no question first.
            workspace.editProject([&](Project& p) { p.history = withoutSnapshot(p.history, id); });
            workspace.save();
        });
        lines_.push_back(line);
    }
}

// Asks before emptying the history. While a question is open, confirmation_ is set and further
// clicks do nothing.
void HistoryView::confirmClear() {
    if (confirmation_) return;
    confirmation_ = confirmRemoval(QStringLiteral("Clear all saved predictions in this project?"),
                                   QStringLiteral("Clear history"), this, [this](bool confirmed) {
                                       // Reset before the answer is looked at, so that after a
                                       // refusal the button can ask again.
                                       confirmation_ = nullptr;
                                       if (!confirmed) return;
                                       Workspace& app = bridge_.app();
                                       app.editProject([](Project& p) { p.history.clear(); });
                                       app.save();
                                   });
}

// Opens the editor for the snapshot as the row showed it. A second request is ignored while one
// editor is open.
void HistoryView::review(const Snapshot& snapshot) {
    if (editor_) return;
    editor_ = new HistoryEditor(bridge_, snapshot, this);
    editor_->setWindowModality(Qt::WindowModal);
    // finished is emitted for Save and Cancel alike, so both end here and free editor_ for the
    // next review. The dialog is the sender of the signal, hence deleteLater() instead of delete.
    connect(editor_, &QDialog::finished, this, [this, dialog = editor_] {
        if (dialog) dialog->deleteLater();
        editor_ = nullptr;
    });
    // open() returns at once, so nothing after this call could rely on the outcome; the editor
    // stores its changes itself.
    editor_->open();
}

}  // namespace lorvane
