/*
 * Builds the tab that finds groups of similar records and shows them as a map and as cards. State
 * flows one way: user actions change the workspace or the open group, then refresh() reads the
 * workspace back and decides what shows. It rebuilds the cards only when the groups differ from
 * the copy in shown_, while updateCards() adjusts texts and the opened record list in place.
 * cards_ and shown_.segments run in parallel, so both have to change together.
 */
#include "Browse/SimilarGroups.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "Browse/GroupMap.hpp"
#include "Browse/RecordTitles.hpp"
#include "Browse/SimilarRules.hpp"
#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Kit/Style.hpp"

namespace lorvane {

namespace {

constexpr int mapHeight = 180;
constexpr int listedRows = 10;  // an open group shows this many records before it scrolls

// Records listed with room above and below each.
class RecordRows final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The 8 extra pixels go to the height only: a row of 20 becomes 28.
        return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 8);
    }
};

// Group members are row numbers from when the groups were found, so a number may lie outside the
// present table. It then yields an empty row instead of reading past the end.
Row rowOf(const Grid& grid, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= grid.rowCount()) return {};
    return grid.row(static_cast<std::size_t>(index)).strings();
}

}  // namespace

// Keeps a reference to the workspace, which must outlive the model, but owns its list of row
// numbers, so a later change of the groups doesn't alter it.
MemberTitles::MemberTitles(const Workspace& app, std::vector<int> members, QObject* parent)
    : QAbstractListModel(parent), app_(app), members_(std::move(members)) {}

// A valid parent has no children, as Qt expects of a flat list.
int MemberTitles::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(members_.size()); }

// The title is made anew from the current table on each request and not kept. Screen readers get
// the same text as the display.
QVariant MemberTitles::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    return qs(title(app_, rowOf(app_.grid(), members_[static_cast<std::size_t>(index.row())])));
}

// The controls are children of the given parent, not of this widget, because they sit in the
// page's top bar. Their connections name this widget as context, so Qt drops them when it is
// destroyed.
SimilarGroups::SimilarGroups(Bridge& bridge, QWidget* parent) : QWidget(parent), bridge_(bridge) {
    Workspace& app = bridge_.app();

    // The top bar's controls of this tab.
    controls_ = new QWidget(parent);
    auto* bar = new QHBoxLayout(controls_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(12);
    map_ = new QCheckBox(QStringLiteral("Map"), controls_);
    // refresh() alone decides whether the map shows, since the switch counts only when there are
    // groups and none are being found.
    connect(map_, &QCheckBox::clicked, this, [this] { refresh(); });
    bar->addWidget(map_);
    auto* countLabel = new QLabel(QStringLiteral("Groups"), controls_);
    count_ = new QComboBox(controls_);
    // The item data carries the stored number, with 0 for Auto, so lookups go by value and not by
    // position: 2 sits at index 1.
    count_->addItem(QStringLiteral("Auto"), 0);
    for (int count = 2; count <= 8; ++count) count_->addItem(QString::number(count), count);
    // Label, gap and picker together take 130 pixels; the 6 is the spacing of the row that holds
    // them below.
    count_->setFixedWidth(130 - countLabel->sizeHint().width() - 6);
    countLabel->setBuddy(count_);
    // Choosing a number only stores it; Discover uses it (and saves it).
    connect(count_, &QComboBox::activated, this, [this, &app](int index) {
        // activated is sent for the user's choice only, so refresh() can set the index from the
        // project without writing back to it.
        const int count = count_->itemData(index).toInt();
        app.editProject([count](Project& p) { p.groups = count; });
    });
    auto* countRow = new QHBoxLayout;
    countRow->setSpacing(6);
    countRow->addWidget(countLabel);
    countRow->addWidget(count_);
    bar->addLayout(countRow);
    discover_ = new QPushButton(QStringLiteral("Discover"), controls_);
    makeProminent(discover_);
    connect(discover_, &QPushButton::clicked, this, &SimilarGroups::discover);
    bar->addWidget(discover_);

    // The content.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    progress_ = new QWidget(this);
    auto* working = new QVBoxLayout(progress_);
    working->setContentsMargins(12, 12, 12, 12);
    working->setSpacing(6);
    auto* finding = new QLabel(qs("Finding groups\xE2\x80\xA6"), progress_);
    working->addWidget(finding);
    auto* busy = new Busy(Busy::Size::regular, progress_);
    busy->setAccessibleName(qs("Finding groups\xE2\x80\xA6"));
    working->addWidget(busy);
    column->addWidget(progress_);

    overlap_ = new SymbolLabel("info.circle", QStringLiteral("These groups overlap considerably."), style::Tone::orange, this);
    column->addWidget(overlap_);

    auto* mapCard = new style::Card(18, this);
    chart_ = new GroupMap(mapCard);
    chart_->setFixedHeight(mapHeight);
    mapCard->body()->addWidget(chart_);
    mapCard_ = mapCard;
    column->addWidget(mapCard_);

    auto* cards = new QWidget(this);
    cardList_ = new QVBoxLayout(cards);
    cardList_->setContentsMargins(0, 0, 0, 0);
    cardList_->setSpacing(14);
    column->addWidget(cards);

    hint_ = new QLabel(QStringLiteral("Choose columns and click Discover."), this);
    hint_->setContentsMargins(12, 12, 12, 12);
    column->addWidget(hint_);
    column->addStretch(1);

    // findData gives -1 for a number the picker doesn't offer; the picker then starts at Auto.
    count_->setCurrentIndex(std::max(0, count_->findData(app.project().groups)));
    refresh();
    bridge_.watch(this, {Property::groups, Property::grouping, Property::project, Property::grid}, [this] { refresh(); });
}

void SimilarGroups::discover() {
    Workspace& app = bridge_.app();
    // Group ids are reused from one result to the next, so an id left here could open an unrelated
    // group.
    open_.reset();
    app.cluster();
    app.save();
    refresh();
}

// Since open_ holds a single id, opening one group closes another in the same updateCards() pass.
// No card is rebuilt, so a click costs at most one new list.
void SimilarGroups::toggle(int group) {
    if (open_ == group)
        open_.reset();
    else
        open_ = group;
    updateCards();
}

// Brings the whole tab in line with the workspace, and can be run at any time. While groups are
// being found only the progress shows; afterwards either the hint or the cards do.
void SimilarGroups::refresh() {
    const Workspace& app = bridge_.app();
    const Groups& groups = app.groups();
    const bool finding = app.grouping();
    const bool some = !finding && !groups.segments.empty();
    setShown(progress_, finding);
    setShown(overlap_, some && overlapWarning(groups.separation));
    setShown(mapCard_, some && map_->isChecked());
    setShown(hint_, !finding && groups.segments.empty());
    // Equal groups keep their cards, so a refresh after a mere project edit, such as a typed group
    // name, doesn't destroy the field being typed in.
    if (!(groups == shown_)) {
        shown_ = groups;
        // The map is redrawn here even while its card is hidden, so ticking the switch only has to
        // show it.
        chart_->plot(groups);
        rebuildCards();
    }
    setShown(cardList_->parentWidget(), some);
    const int count = count_->findData(app.project().groups);
    // A stored number that the picker doesn't offer leaves the current choice as it is.
    if (count >= 0 && count != count_->currentIndex()) count_->setCurrentIndex(count);
    updateCards();
}

void SimilarGroups::rebuildCards() {
    for (const Card& card : cards_) {
        // The name field sits in the header and the header in the card's face, so two steps up is
        // the widget to remove. Deleting it takes the whole card along.
        if (QWidget* face = card.name->parentWidget()->parentWidget()) {
            // deleteLater waits for the event loop, so the old face is hidden at once to keep it
            // from showing beside the new ones.
            face->hide();
            face->deleteLater();
        }
    }
    cards_.clear();
    Workspace& app = bridge_.app();
    QWidget* holder = cardList_->parentWidget();
    for (const Segment& segment : shown_.segments) {
        auto* face = new style::Card(18, holder);
        face->body()->setSpacing(10);
        auto* header = new QWidget(face);
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        auto* number = new QLabel(qs(groupNumber(segment)), header);
        style::setFont(number, style::Role::body, QFont::Bold);
        style::setTone(number, style::Tone::pine);
        row->addWidget(number, 0, Qt::AlignVCenter);
        // The typical line and the toggle are filled in below, before the card is stored. The
        // record list stays null until the group is opened.
        Card card{segment.id, new QLineEdit(header), new QLabel(qs(segment.outcome), header), nullptr, nullptr, nullptr};
        card.name->setFrame(false);
        card.name->setPlaceholderText(QStringLiteral("Group"));
        card.name->setAccessibleName(QStringLiteral("Name of group ") + QString::number(segment.id + 1));
        style::setFont(card.name, style::Role::headline);
        card.name->setText(qs(groupName(app.project(), segment)));
        // The handlers take a copy of the id, because segment refers into shown_, which the next
        // result replaces.
        const int id = segment.id;
        // textEdited reports typing only, so the setText calls here and in updateCards() never
        // store a default title as a typed name.
        connect(card.name, &QLineEdit::textEdited, this, [&app, id](const QString& text) {
            const std::string name = str(text);
            app.editProject([&](Project& p) { p.groupNames[id] = name; });
            app.save();
        });
        row->addWidget(card.name, 1, Qt::AlignVCenter);
        row->addWidget(card.outcome, 0, Qt::AlignVCenter);
        face->body()->addWidget(header);

        card.typical = new QLabel(qs("Typical record \xC2\xB7 " + title(app, rowOf(app.grid(), segment.representative))), face);
        card.typical->setWordWrap(true);
        style::setTone(card.typical, style::Tone::secondary);
        face->body()->addWidget(card.typical);

        card.toggle = linkButton(qs(recordsToggle(segment, false)), face);
        connect(card.toggle, &QPushButton::clicked, this, [this, id] { toggle(id); });
        face->body()->addWidget(card.toggle);

        cardList_->addWidget(face);
        cards_.push_back(card);
    }
}

void SimilarGroups::updateCards() {
    Workspace& app = bridge_.app();
    // Cards and segments are paired by position, in the order rebuildCards() made them.
    for (std::size_t i = 0; i < cards_.size() && i < shown_.segments.size(); ++i) {
        Card& card = cards_[i];
        const Segment& segment = shown_.segments[i];
        const bool open = open_ == segment.id;
        // A name field with focus is left alone, so that the text and cursor don't change under
        // the user.
        if (!card.name->hasFocus()) setTextIfChanged(card.name, qs(groupName(app.project(), segment)));
        setTextIfChanged(card.toggle, qs(recordsToggle(segment, open)));
        // The list is made on opening and belongs to the card's face; its model and delegate
        // belong to the list and go with it.
        if (open && !card.records) {
            auto* face = static_cast<style::Card*>(card.toggle->parentWidget());
            card.records = new QListView(face);
            auto* model = new MemberTitles(app, segment.members, card.records);
            card.records->setModel(model);
            card.records->setItemDelegate(new RecordRows(card.records));
            card.records->setUniformItemSizes(true);
            card.records->setFrameShape(QFrame::NoFrame);
            card.records->setEditTriggers(QAbstractItemView::NoEditTriggers);
            card.records->setAccessibleName(QStringLiteral("Records of group ") + QString::number(segment.id + 1));
            card.records->setCursor(Qt::PointingHandCursor);
            // The row height comes from the delegate and the first row, so both model and delegate
            // must already be set.
            const int rowHeight = card.records->sizeHintForRow(0);
            // With rows of 28 pixels, 4 members give 114 and 25 members give 282, the latter
            // scrolling.
            card.records->setFixedHeight(rowHeight * std::min<int>(listedRows, static_cast<int>(segment.members.size())) + 2);
            auto pick = [&app, model](const QModelIndex& index) {
                const int member = model->member(index.row());
                const Grid& grid = app.grid();
                // The table may have shrunk since the list was made; a member beyond its end is
                // ignored.
                if (member < 0 || static_cast<std::size_t>(member) >= grid.rowCount()) return;
                app.use(grid.row(static_cast<std::size_t>(member)).strings(), Page::predict, member);
            };
            connect(card.records, &QListView::clicked, this, pick);
            connect(card.records, &QListView::activated, this, pick);
            face->body()->addWidget(card.records);
        } else if (!open && card.records) {
            card.records->hide();
            card.records->deleteLater();
            // Null marks the group as closed, so the next opening makes a new list.
            card.records = nullptr;
        }
    }
}

}  // namespace lorvane
