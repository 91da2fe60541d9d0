/*
 * Builds a page with two tabs over a stack of scroll areas, beside a panel holding a row of
 * controls for each grid column. User input goes one way: a picker or checkbox edits the project,
 * then settingsChanged drops the groups, asks for a new match search and saves. The display comes
 * back the other way, through bridge watches that run buildColumns, updateColumns and
 * updateMatches, which read the workspace afresh. buildColumns has to run before updateColumns,
 * which fills the rows it made. columnNames_ and shownMatches_ hold what is on screen, so that
 * widgets are remade only when their data differ.
 */
#include "Browse/SimilarView.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "Browse/RecordTitles.hpp"
#include "Browse/SimilarGroups.hpp"
#include "Browse/SimilarRules.hpp"
#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Kit/Icons.hpp"
#include "Kit/Style.hpp"

namespace lorvane {

namespace {

// In pixels. Less the left padding of 13 this leaves 162 for a row; the picker (96) and the
// spacing (2) leave 64 for "Exact" and the scroll bar.
constexpr int panelWidth = 175;

// Wraps content in an area without a horizontal scroll bar, so content has to fit the width it is
// given. setWidget makes the area the owner, which is why callers may create content without a
// parent; Qt asks that its layout be in place by then.
QScrollArea* scroller(QWidget* content, QWidget* parent) {
    auto* scroll = bareScrollArea(parent);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // Has to follow setWidget, which turns autoFillBackground on; set earlier, it would be
    // overwritten.
    content->setAutoFillBackground(false);
    return scroll;
}

QLabel* line(const QString& text, style::Role role, style::Tone tone, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    style::setFont(label, role);
    style::setTone(label, tone);
    return label;
}

}  // namespace

SimilarView::SimilarView(Bridge& bridge, QWidget* parent) : QWidget(parent), bridge_(bridge) {
    Workspace& app = bridge_.app();
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(18, 18, 18, 18);
    page->setSpacing(14);

    // The top bar.
    auto* bar = new QHBoxLayout;
    tabs_ = new Segmented(this);
    tabs_->setOptions({QStringLiteral("Matches"), QStringLiteral("Groups")}, 0);
    tabs_->setFixedWidth(200);
    tabs_->setAccessibleName(QStringLiteral("Similar records"));
    connect(tabs_, &Segmented::chosen, this, &SimilarView::chooseTab);
    bar->addWidget(tabs_, 0, Qt::AlignVCenter);
    bar->addStretch(1);
    matchControls_ = new QWidget(this);
    auto* matchBar = new QHBoxLayout(matchControls_);
    matchBar->setContentsMargins(0, 0, 0, 0);
    selectRecord_ = new QPushButton(qs("Select record\xE2\x80\xA6"), matchControls_);
    // The capture refers to the Workspace itself and not to the local reference, so it outlives
    // the constructor; the Workspace has to outlive this page.
    connect(selectRecord_, &QPushButton::clicked, this, [&app] { app.setPanel(Panel::source); });
    editInputs_ = new QPushButton(QStringLiteral("Edit inputs"), matchControls_);
    connect(editInputs_, &QPushButton::clicked, this, [&app] { app.setPage(Page::predict); });
    matchBar->addWidget(selectRecord_);
    matchBar->addWidget(editInputs_);
    bar->addWidget(matchControls_, 0, Qt::AlignVCenter);

    // The content row: the column panel beside the results.
    auto* content = new QHBoxLayout;
    content->setSpacing(14);
    // Padded 13 but on the right, where the list's scroll bar takes the padding, so that the
    // weight picker and "Exact" keep their room beside it.
    auto* panel = new style::Card(0, this);
    panel->setFixedWidth(panelWidth);
    panel->body()->setContentsMargins(13, 13, 0, 13);
    auto* eyebrow = new QLabel(QStringLiteral("MATCH USING"), panel);
    style::eyebrow(eyebrow);
    eyebrow->setContentsMargins(0, 0, 13, 0);
    panel->body()->addWidget(eyebrow);
    panel->body()->addSpacing(6);
    // Made without a parent; scroller passes it to the scroll area, which then owns it.
    auto* columns = new QWidget;
    columnList_ = new QVBoxLayout(columns);
    columnList_->setContentsMargins(0, 0, 0, 0);
    columnList_->setSpacing(0);
    QScrollArea* columnScroll = scroller(columns, panel);
    panel->body()->addWidget(columnScroll, 1);
    content->addWidget(panel);

    results_ = new QStackedWidget(this);
    // Matches.
    auto* matches = new QWidget;
    auto* matchList = new QVBoxLayout(matches);
    matchList->setContentsMargins(0, 0, 0, 0);
    matchList->setSpacing(12);
    auto* header = new style::Card(14, matches);
    header->body()->setSpacing(6);
    comparedWith_ = line(QString(), style::Role::headline, style::Tone::primary, header);
    range_ = line(QString(), style::Role::body, style::Tone::pine, header);
    header->body()->addWidget(comparedWith_);
    header->body()->addWidget(range_);
    header->body()->addWidget(line(QStringLiteral("Resemblance uses shared inputs. Outcomes appear for reference."),
                                   style::Role::callout, style::Tone::secondary, header));
    busy_ = new Busy(Busy::Size::small, header);
    busy_->setAccessibleName(QStringLiteral("Matching"));
    header->body()->addWidget(busy_);
    matchList->addWidget(header);
    noMatches_ = new QLabel(QStringLiteral("No matches. Check active columns and exact filters."), matches);
    noMatches_->setContentsMargins(12, 12, 12, 12);
    matchList->addWidget(noMatches_);
    auto* cards = new QWidget(matches);
    cardList_ = new QVBoxLayout(cards);
    cardList_->setContentsMargins(0, 0, 0, 0);
    cardList_->setSpacing(10);
    matchList->addWidget(cards);
    matchList->addStretch(1);
    results_->addWidget(scroller(matches, results_));
    // Groups.
    groups_ = new SimilarGroups(bridge_, this);
    results_->addWidget(scroller(groups_, results_));
    content->addWidget(results_, 1);

    // The group controls come from groups_ but sit in this page's top bar, so they are moved under
    // this widget, and chooseTab shows and hides them.
    groupControls_ = groups_->controls();
    groupControls_->setParent(this);
    bar->addWidget(groupControls_, 0, Qt::AlignVCenter);
    // Tab 0 is open at first. The explicit hide keeps the controls hidden when the page itself is
    // shown.
    groupControls_->hide();

    page->addLayout(bar);
    page->addLayout(content, 1);

    // Fills the page once from the current state, since the watches below serve later changes.
    buildColumns();
    updateColumns();
    updateMatches();
    // A project change also passes through buildColumns, which returns at once while the column
    // names are the same, so the pickers survive an edit of a weight.
    bridge_.watch(this, {Property::grid, Property::project}, [this] {
        buildColumns();
        updateColumns();
        updateMatches();
    });
    bridge_.watch(this, {Property::matches, Property::matching}, [this] { updateMatches(); });
}

// Reached from the tab picker and open to other callers, so it also sets the picker. tab_ is
// stored first: a call coming back with the same tab ends at the first check.
void SimilarView::chooseTab(int tab) {
    if (tab == tab_ || tab < 0 || tab > 1) return;
    tab_ = tab;
    tabs_->setCurrent(tab);
    results_->setCurrentIndex(tab);
    setShown(matchControls_, tab == 0);
    setShown(groupControls_, tab == 1);
    // Whether "Exact" is offered depends on the open tab, so the rows are brought up to date here
    // as well.
    updateColumns();
    // Groups are found on the first visit of the tab, and again on a visit after they were emptied.
    Workspace& app = bridge_.app();
    if (tab == 1 && app.groups().segments.empty()) app.cluster();
}

// Expects the project to be edited already, as match and save work from its new settings. Emptying
// the groups is also what makes chooseTab look for them again on a later visit to the Groups tab.
void SimilarView::settingsChanged() {
    Workspace& app = bridge_.app();
    app.setGroups(Groups());
    // A discovery still running was started under the earlier settings, so it is stopped and its
    // progress flag cleared here.
    app.clusterTask().cancel();
    app.setGrouping(false);
    app.match();
    app.save();
}

// Remakes the rows when the list of column names differs in content or order. Order counts because
// a row is tied to its column by index: if "a, b" becomes "b, a", the old rows would edit the
// wrong columns.
void SimilarView::buildColumns() {
    const Grid& grid = bridge_.app().grid();
    const std::vector<std::string> names = grid.names();
    if (names == columnNames_) return;
    columnNames_ = names;
    // takeAt hands the item over, so it is deleted here, and its widget separately. Three columns
    // give four items: three rows and the closing stretch, which has no widget.
    while (QLayoutItem* item = columnList_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater leaves the row alive until control is back in the event loop, so it is
            // hidden now to keep it from showing beside the new rows.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    columns_.clear();
    QWidget* holder = columnList_->parentWidget();
    Workspace& app = bridge_.app();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // This index is the key of the column in the project's weights and exact set. The handlers
        // below capture it by value, as it ends with this pass of the loop.
        const int column = static_cast<int>(i);
        auto* row = new QWidget(holder);
        auto* stack = new QVBoxLayout(row);
        stack->setContentsMargins(0, 5, 0, 5);
        stack->setSpacing(5);
        auto* name = new QLabel(qs(names[i]), row);
        name->setWordWrap(true);
        QFont medium = name->font();
        medium.setWeight(QFont::Medium);
        name->setFont(medium);
        stack->addWidget(name);
        auto* controls = new QHBoxLayout;
        controls->setSpacing(2);
        ColumnRow entry{new QComboBox(row), new CardCheckBox(QStringLiteral("Exact"), row)};
        style::setFont(entry.exact, style::Role::caption);  // beside the 96-wide picker within the panel
        // Each item carries its weight as data; the handler reads it back by index and
        // updateColumns finds the item by it.
        for (const WeightOption& option : weightOptions) entry.weight->addItem(QString::fromUtf8(option.title), option.weight);
        entry.weight->setFixedWidth(96);
        nameControl(entry.weight, QStringLiteral("Weight of ") + qs(names[i]));
        entry.exact->setAccessibleName(QStringLiteral("Exact ") + qs(names[i]));
        // activated is sent for a choice by the user, not for setCurrentIndex, so updateColumns
        // can set the picker without causing another edit.
        connect(entry.weight, &QComboBox::activated, this, [this, &app, column, box = entry.weight](int index) {
            const double weight = box->itemData(index).toDouble();
            // Stored even when it equals the default, so that the column keeps it.
            app.editProject([&](Project& p) { p.weights[column] = weight; });
            settingsChanged();
        });
        // clicked likewise stays silent on setChecked, which updateColumns uses.
        connect(entry.exact, &QCheckBox::clicked, this, [this, &app, column](bool on) {
            app.editProject([&](Project& p) {
                if (on)
                    p.exact.insert(column);
                else
                    p.exact.erase(column);
            });
            settingsChanged();
        });
        controls->addWidget(entry.weight);
        controls->addWidget(entry.exact);
        controls->addStretch(1);
        stack->addLayout(controls);
        columnList_->addWidget(row);
        columns_.push_back(entry);
    }
    // Takes up the spare height, so that the rows stay together at the top.
    columnList_->addStretch(1);
}

// Brings the controls in line with the project, touching a picker or checkbox only when it
// differs. It relies on columns_[i] belonging to column i, as buildColumns leaves it.
void SimilarView::updateColumns() {
    const Project& project = bridge_.app().project();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const int column = static_cast<int>(i);
        const ColumnRow& row = columns_[i];
        const double weight = effectiveWeight(project, column);
        // findData gives -1 for a weight that is not among the options, and the picker then shows
        // no choice.
        const int shown = row.weight->findData(weight);
        if (shown != row.weight->currentIndex()) row.weight->setCurrentIndex(shown);
        setShown(row.exact, offersExact(project, column, tab_ == 0));
        // The checkbox follows the project even while hidden, so it is right as soon as a tab that
        // offers it opens.
        const bool exact = project.exact.count(column) > 0;
        if (row.exact->isChecked() != exact) row.exact->setChecked(exact);
    }
}

void SimilarView::updateMatches() {
    const Workspace& app = bridge_.app();
    setTextIfChanged(comparedWith_, qs("Compared with " + title(app, app.project().scenario)));
    // Qualified because the member observedRange() would otherwise hide the free function of that
    // name.
    const std::optional<std::string> range = lorvane::observedRange(app.grid(), app.project().setup, app.matches());
    setTextIfChanged(range_, range ? qs(*range) : QString());
    setShown(range_, range.has_value());
    setShown(busy_, app.matching());
    // An empty list counts as a result only once the search is over. With no matches yet and a
    // search running, the busy mark shows alone; earlier matches stay visible beside it.
    setShown(noMatches_, app.matches().empty() && !app.matching());
    rebuildCards();
}

// Replaces the cards as a whole when the matches differ from those last shown. One card is made
// per match, in the same order, so cards_ and shownMatches_ stay parallel.
void SimilarView::rebuildCards() {
    Workspace& app = bridge_.app();
    const std::vector<Match>& matches = app.matches();
    if (matches == shownMatches_ && cards_.size() == matches.size()) return;
    // A copy, so that the next call can compare against it after the workspace has replaced its
    // own list.
    shownMatches_ = matches;
    for (style::CardButton* card : cards_) {
        // Hidden cards take no room in the layout, and the layout drops each one when it is
        // destroyed. Deferring the deletion lets a card be replaced even during its own click.
        card->hide();
        card->deleteLater();
    }
    cards_.clear();
    const Grid& grid = app.grid();
    const Setup& setup = app.project().setup;
    QWidget* holder = cardList_->parentWidget();
    for (const Match& match : matches) {
        // The id is a row index. In a grid of 10 rows, 9 is read, while -1 or 10 gives an empty
        // Row; the card is made all the same.
        const Row row = match.id >= 0 && static_cast<std::size_t>(match.id) < grid.rowCount()
                            ? grid.row(static_cast<std::size_t>(match.id)).strings()
                            : Row();
        const std::string name = title(app, row);
        const MatchSide side = matchSide(grid, setup, match.id);
        const std::string percent = similarityText(match.similarity);
        auto* card = new style::CardButton(13, qs(percent + " \xC2\xB7 " + name + " \xC2\xB7 " + side.outcome), holder);
        auto* face = new QWidget(card);
        auto* rowLayout = new QHBoxLayout(face);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(10);
        auto* score = new QLabel(qs(percent), face);
        style::setFont(score, style::Role::title3, QFont::Bold);
        style::setTone(score, style::Tone::pine);
        // One width for all scores, so that the names line up from card to card.
        score->setFixedWidth(50);
        rowLayout->addWidget(score, 0, Qt::AlignVCenter);

        auto* middle = new QVBoxLayout;
        middle->setSpacing(4);
        auto* named = new QLabel(qs(name), face);
        style::setFont(named, style::Role::body, QFont::Bold);
        middle->addWidget(named);
        auto* details = line(qs(match.details), style::Role::caption, style::Tone::secondary, face);
        // Measured after line() has set the caption font. With a line spacing of 15 the limit is
        // 32 pixels, and text beyond it is cut off.
        details->setMaximumHeight(QFontMetrics(details->font()).lineSpacing() * 2 + 2);  // at most two lines
        middle->addWidget(details);
        rowLayout->addLayout(middle, 1);

        // A local layout despite the underscore; side is the match data it displays.
        auto* side_ = new QVBoxLayout;
        side_->setSpacing(2);
        auto* outcome = new QLabel(qs(side.outcome), face);
        style::setFont(outcome, style::Role::body, QFont::Bold);
        side_->addWidget(outcome, 0, Qt::AlignRight);
        if (side.date) {
            auto* date = new QLabel(qs(*side.date), face);
            style::setFont(date, style::Role::caption);
            side_->addWidget(date, 0, Qt::AlignRight);
        }
        if (side.event) {
            auto* event = new QLabel(qs(*side.event), face);
            style::setFont(event, style::Role::caption);
            style::setTone(event, style::Tone::secondary);
            side_->addWidget(event, 0, Qt::AlignRight);
        }
        rowLayout->addLayout(side_);
        auto* chevron = new SymbolView("chevron.right", style::Tone::secondary, face);
        rowLayout->addWidget(chevron, 0, Qt::AlignVCenter);
        card->body()->addWidget(face);

        const int id = match.id;
        // row and id are copied into the handler, because match refers to a list that a later
        // search may replace before the click.
        connect(card, &QAbstractButton::clicked, this, [&app, row, id] { app.use(row, Page::predict, id); });
        cardList_->addWidget(card);
        cards_.push_back(card);
    }
}

}  // namespace lorvane
