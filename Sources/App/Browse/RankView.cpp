/*
 * Shows scored records as a list with a detail pane, for either the ranked candidates or the
 * watched records, a choice fixed when the page is built. The model reads answers from the
 * workspace on demand and caches each row's texts until its next reload. The delegate paints the
 * rows and turns clicks into signals, using geometry that tooltips and the column header must
 * match. User actions change the workspace, not the widgets; the bridge then calls refresh(),
 * which reloads the model first, restores the place in the list, and then updates the surrounding
 * widgets.
 */
#include "Browse/RankView.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "Base/Numbers.hpp"
#include "Browse/Attributes.hpp"
#include "Browse/RecordTitles.hpp"
#include "Data/Bookmark.hpp"
#include "Predict/AnswerCard.hpp"
#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Kit/Icons.hpp"
#include "Kit/Style.hpp"
#include "Kit/Unavailable.hpp"
#include "Workspace/Visible.hpp"

namespace lorvane {
namespace {

// The row's geometry, shared by the delegate and the column header.
constexpr int rowHeight = 55;
constexpr int padX = 15;
constexpr int spacing = 10;
constexpr int star = 18;
// The three column widths are used by the header, the paint and titleBlock(), so a change to how
// one of them lays out its columns must be made in all of them.
constexpr int estimateWidth = 85;
constexpr int calculatedWidth = 88;
// A minimum: the model widens the score column when the scores need more room.
constexpr int scoreWidth = 104;
constexpr int barWidth = 86;

// A static object, so that answer() can return a reference that stays valid for a row that does
// not exist.
const Answer& noAnswer() {
    static const Answer none;
    return none;
}

QFont columnFont() {
    QFont f = style::scaled(11, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return f;
}

// The list: the mouse and keys never change its selection, which only mirrors the selected
// answer; a screen reader's select action on a row opens it (RankView::syncSelection).
class RankList final : public QListView {
public:
    using QListView::QListView;

protected:
    // With no update for any index or event, clicks and arrow keys can move the current row but
    // leave the selection alone. Calls made directly on the selection model do not pass through
    // here, which is how syncSelection() and assistive tools still change it.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex&, const QEvent*) const override {
        return QItemSelectionModel::NoUpdate;
    }
    // The menu key opens the current row's menu, at that row.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ContextMenu &&
            static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard && currentIndex().isValid()) {
            // visualRect() is in viewport coordinates, as the receiving slot expects when it calls
            // indexAt() and maps the point from the viewport.
            Q_EMIT customContextMenuRequested(visualRect(currentIndex()).center());
            return true;
        }
        return QListView::event(event);
    }
};

// A width of 0 leaves the label at its natural size; a positive one fixes it to match a painted
// column.
QLabel* heading(const QString& text, QWidget* parent, int width, Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setFont(columnFont());
    style::setTone(label, style::Tone::secondary);
    if (width > 0) label->setFixedWidth(width);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

}  // namespace

// ---- Model ---------------------------------------------------------------------------------

RankModel::RankModel(const Workspace& app, bool watchPage, QObject* parent)
    : QAbstractListModel(parent), app_(app), watchPage_(watchPage) {
    reload();
}

// The order matters: the text cache is dropped and count_ set before answer() is called, because
// answer() refuses rows outside count_. The texts made later depend on amounts_, so a change to it
// without clearing the cache would leave rows in the old form.
void RankModel::reload() {
    beginResetModel();
    texts_.clear();
    count_ = static_cast<int>(watchPage_ ? app_.watched().size() : app_.visible().size());
    selectedId_ = app_.selected() ? std::optional<int>(app_.selected()->id) : std::nullopt;
    const Answer* first = count_ > 0 ? &answer(0) : nullptr;
    // The first row stands for the whole list here. The flag is off while an answer is selected,
    // which is when the detail pane takes width from the list; refresh() gives rankColumns() the
    // same first row and selection state for the headings.
    amounts_ = first && first->estimated && !app_.selected();
    // Wide enough for the scores of every class and of the first rows (numbers vary in length).
    QFont semibold = QApplication::font();
    // The paint draws scores in this weight too; measuring in the regular weight would give too
    // narrow a column.
    semibold.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(semibold);
    // Qualified, because inside the class the plain name finds the member function scoreWidth()
    // and not the constant.
    int widest = lorvane::scoreWidth;
    if (const std::optional<Report>& report = app_.report()) {
        Answer probe;
        probe.value = 0.99;
        // A sample answer of 0.99 is formatted once per class, so a long class name widens the
        // column even when no row measured below carries it.
        for (const std::string& label : report->classes) {
            probe.label = label;
            widest = std::max(widest, metrics.horizontalAdvance(qs(probe.display(*report))) + 2);
        }
        // The limit of 200 rows keeps a reload cheap on a long list. A wider score further down
        // does not widen the column; the paint elides it.
        for (int row = 0; row < std::min(count_, 200); ++row)
            widest = std::max(widest, metrics.horizontalAdvance(qs(answer(row).display(*report))) + 2);
    }
    // The result lies between 104 and 240 pixels: a widest score of 90 still gives 104, and one of
    // 300 gives 240 and is elided when drawn.
    scoreWidth_ = std::min(widest, 240);
    endResetModel();
}

// A flat list: a valid parent is itself a row, and rows have no children.
int RankModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

// The row is checked against count_ and again against the live container, which may have shrunk
// since the last reload. With count_ at 10 and 8 answers left, row 9 passes the first test and
// gets the empty answer from the second.
const Answer& RankModel::answer(int row) const {
    if (row < 0 || row >= count_) return noAnswer();
    const auto at = static_cast<std::size_t>(row);
    if (watchPage_) return at < app_.watched().size() ? app_.watched()[at] : noAnswer();
    const Visible& visible = app_.visible();
    return at < visible.size() ? visible[at] : noAnswer();
}

// Texts are built when a row is first asked for, so rows that are never shown or queried cost
// nothing. The returned reference points into the cache, so it must not be kept across reload().
const RankRow& RankModel::text(int row) const {
    auto found = texts_.find(row);
    if (found != texts_.end()) return found->second;
    RankRow made = rankRow(app_.project(), app_.grid(), answer(row), app_.report(), watchPage_, amounts_,
                           app_.previousWatch());
    return texts_.emplace(row, std::move(made)).first->second;
}

QVariant RankModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count_) return {};
    if (role == Qt::DisplayRole) return qs(text(index.row()).title);
    // The star is exposed as a check state for assistive tools; on screen the delegate draws it as
    // a symbol.
    if (role == Qt::CheckStateRole) return text(index.row()).watched ? Qt::Checked : Qt::Unchecked;
    // Joins the row's visible parts into one phrase in a fixed order. A title of Oak, a subtitle
    // of Lot 3 and a score of 0.82 on a watched row are read as "Oak, Lot 3, 0.82, watched".
    if (role == Qt::AccessibleTextRole) {
        const RankRow& row = text(index.row());
        std::string spoken = row.title;
        if (!row.subtitle.empty()) spoken += ", " + row.subtitle;
        if (row.estimate) spoken += ", " + *row.estimate + ", " + row.calculated.value_or("");
        spoken += ", " + row.score;
        if (row.previous) spoken += ", " + *row.previous;
        if (row.watched) spoken += ", watched";
        if (row.unusual) spoken += ", check " + *row.unusual;
        return qs(spoken);
    }
    return {};
}

// The checkable flag goes with the check state that data() reports. A click on the star does not
// go through the model; it reaches the workspace by way of the delegate's signal.
Qt::ItemFlags RankModel::flags(const QModelIndex& index) const {
    return QAbstractListModel::flags(index) | (index.isValid() ? Qt::ItemIsUserCheckable : Qt::NoItemFlags);
}

// A linear search that gives -1 when the id is not among the rows, for example when the selected
// answer has been filtered out of the list.
int RankModel::rowOf(int id) const {
    for (int row = 0; row < count_; ++row)
        if (answer(row).id == id) return row;
    return -1;
}

// ---- Delegate ------------------------------------------------------------------------------

RankDelegate::RankDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The same height for each row, as the list's uniform item sizes require. The width is nominal,
// since the paint uses the rectangle the view gives it.
QSize RankDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {400, rowHeight}; }

// The click area extends 4 pixels beyond the drawn star on each side. In a row starting at x = 0
// the star covers 15 to 32 and the click area 11 to 36.
QRect RankDelegate::starRect(const QRect& row) {
    return QRect(row.left() + padX - 4, row.center().y() - star / 2 - 4, star + 8, star + 8);
}

// Works out where the title, its warning and the subtitle go. The paint and the tooltips both call
// it, so a tooltip's hit area cannot drift from what is drawn.
RankDelegate::TitleBlock RankDelegate::titleBlock(const QStyleOptionViewItem& option, const RankModel& model, int index) {
    const RankRow& row = model.text(index);
    const QRect r = option.rect;
    // What the score and amount columns leave, as the paint lays them out from the right.
    int right = r.right() - padX - model.scoreWidth() + 1 - spacing;
    // QRect's right edge is inclusive, hence the ones. With the row's right edge at 599 and a
    // score column of 104, right starts at 471, and the amounts take 87 + 10 + 84 + 10 = 191 more,
    // leaving 280. The paint reaches the same 280 by stepping through its cells.
    if (row.estimate) right -= calculatedWidth - 1 + spacing + estimateWidth - 1 + spacing;
    TitleBlock block;
    block.font = option.font;
    block.font.setWeight(QFont::Medium);
    const QFontMetrics metrics(block.font);
    const QFontMetrics captionMetrics(style::font(style::Role::caption));
    const int left = r.left() + padX + star + spacing;
    const int height = metrics.height();
    const int top = r.top() + (r.height() - height - 3 - captionMetrics.height()) / 2;
    // Clamped, because in a very narrow row the columns on the right can use up more than the
    // whole width.
    const int room = std::max(0, right - left);
    // Room for the warning is taken before the title is elided, so the symbol stays beside a long
    // title. With a text height of 16 and 200 pixels of room, the title gets at most 180, and the
    // 12 pixel symbol covers 184 to 196.
    const int warning = row.unusual ? height : 0;
    block.shown = metrics.elidedText(qs(row.title), Qt::ElideRight, std::max(0, room - warning - 4));
    // The rectangle is only as wide as the drawn text, so the title's tooltip does not appear over
    // the blank space after it.
    block.title = QRect(left, top, std::min(room, metrics.horizontalAdvance(block.shown)), height);
    if (row.unusual) block.warning = QRect(block.title.right() + 5, top + 2, height - 4, height - 4);
    block.subtitle = QRect(left, top + height + 3, room, captionMetrics.height());
    return block;
}

// Lays the row out from the right: the score, then the two amounts if there are any, then the
// title in what is left. The local variable right carries the last free pixel from one cell to the
// next.
void RankDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const RankModel*>(index.model());
    // The cast needs the model itself; with a proxy model between it and the view, the rows would
    // stay blank.
    if (!model) return;
    const RankRow& row = model->text(index.row());
    const Answer& answer = model->answer(index.row());
    const QRect r = option.rect;
    const QPalette& palette = option.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The tint follows the model's selected id and not the view's selection state. The row test
    // leaves out the empty answer returned for a row past the end, whose id means nothing.
    if (model->selectedId() == answer.id && index.row() < model->rowCount())
        painter->fillRect(r, style::faded(style::pine(), 0.12));
    else if (option.state & QStyle::State_MouseOver)
        painter->fillRect(r, style::faded(style::pine(), 0.04));
    // The line starts 40 pixels in, so it runs below the text and leaves the star's column open.
    painter->fillRect(QRect(r.left() + 40, r.bottom(), r.width() - 40, 1),
                      style::faded(palette.color(QPalette::WindowText), 0.1));
    // The keyboard's current row, while the list has the focus.
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(style::faded(style::pine(), 0.8), 1.5));
        painter->drawRoundedRect(QRectF(r).adjusted(2, 2, -2, -2), 4, 4);
    }

    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Symbols are rendered in device pixels and then marked with the ratio, so they keep their
    // logical size and stay sharp: at a ratio of 2 an 18 pixel star is a 36 pixel image. Without
    // the mark it would be drawn at twice its size.
    auto drawSymbol = [&](const char* name, QRect where, const QColor& colour) {
        QImage image = symbolImage(name, where.size() * ratio, colour);
        image.setDevicePixelRatio(ratio);
        painter->drawImage(where.topLeft(), image);
    };
    const QColor secondary = style::toneColor(style::Tone::secondary, palette);
    drawSymbol(row.watched ? "star.fill" : "star", QRect(r.left() + padX, r.center().y() - star / 2, star, star),
               row.watched ? style::orange(palette) : secondary);

    int right = r.right() - padX;
    // Score cell.
    const QRect score(right - model->scoreWidth() + 1, r.top(), model->scoreWidth(), r.height());
    QFont semibold = option.font;
    semibold.setWeight(QFont::DemiBold);
    const QFontMetrics semiMetrics(semibold);
    const QFont caption = style::font(style::Role::caption);
    const QFontMetrics captionMetrics(caption);
    const bool second = row.previous || row.progress;
    // The score and its second line are centred as one block. The bar's slot is 6 pixels after a
    // gap of 4, so a font height of 17 makes a block of 27, which starts 14 pixels down in a 55
    // pixel row. A previous value takes the slot ahead of a bar.
    const int blockHeight = semiMetrics.height() + (second ? 4 + (row.previous ? captionMetrics.height() : 6) : 0);
    int y = r.top() + (r.height() - blockHeight) / 2;
    painter->setFont(semibold);
    painter->setPen(style::toneColor(style::Tone::pine, palette));
    painter->drawText(QRect(score.left(), y, score.width(), semiMetrics.height()), Qt::AlignRight | Qt::AlignVCenter,
                      semiMetrics.elidedText(qs(row.score), Qt::ElideRight, score.width()));
    y += semiMetrics.height() + 4;
    if (row.previous) {
        painter->setFont(caption);
        painter->setPen(secondary);
        painter->drawText(QRect(score.left(), y, score.width(), captionMetrics.height()),
                          Qt::AlignRight | Qt::AlignVCenter, qs(*row.previous));
    } else if (row.progress) {
        const QRectF track(score.right() - barWidth + 1, y + 1, barWidth, 4);
        QPainterPath trackPath;
        trackPath.addRoundedRect(track, 2, 2);
        painter->fillPath(trackPath, style::faded(palette.color(QPalette::WindowText), 0.12));
        QPainterPath fill;
        // The progress is a fraction of the track and must lie between 0 and 1; 0.5 fills 43 of
        // the 86 pixels.
        fill.addRoundedRect(QRectF(track.left(), track.top(), track.width() * *row.progress, track.height()), 2, 2);
        painter->fillPath(fill, style::toneColor(style::Tone::pine, palette));
    }
    right = score.left() - spacing;

    painter->setFont(option.font);
    const QFontMetrics body(option.font);
    if (row.estimate) {
        painter->setPen(palette.color(QPalette::WindowText));
        const QRect calculated(right - calculatedWidth + 1, r.top(), calculatedWidth, r.height());
        // A missing calculated value draws as empty text but keeps its column, so the estimates
        // stay aligned from row to row.
        painter->drawText(calculated, Qt::AlignLeft | Qt::AlignVCenter, qs(row.calculated.value_or("")));
        right = calculated.left() - spacing;
        const QRect estimate(right - estimateWidth + 1, r.top(), estimateWidth, r.height());
        painter->drawText(estimate, Qt::AlignLeft | Qt::AlignVCenter, qs(*row.estimate));
        right = estimate.left() - spacing;
    }

    // Title block.
    const TitleBlock block = titleBlock(option, *model, index.row());
    painter->setFont(block.font);
    painter->setPen(palette.color(QPalette::WindowText));
    painter->drawText(block.title, Qt::AlignLeft | Qt::AlignVCenter, block.shown);
    if (row.unusual) drawSymbol("exclamationmark.triangle", block.warning, style::orange(palette));
    painter->setFont(caption);
    painter->setPen(secondary);
    painter->drawText(block.subtitle, Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(qs(row.subtitle), Qt::ElideRight, block.subtitle.width()));
    painter->restore();
}

// Acts on the release of the left button inside the row and never calls the base class, so the
// base's own check box handling does not run as well. For other events false tells the view that
// the delegate did not use them.
bool RankDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint())) return false;
    // The star is tested first because it lies inside the row; a click on it must not open the row
    // too.
    if (starRect(option.rect).contains(mouse->position().toPoint()))
        Q_EMIT starClicked(index.row());
    else
        Q_EMIT rowClicked(index.row());
    return true;
}

bool RankDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                             const QModelIndex& index) {
    const auto* model = qobject_cast<const RankModel*>(index.model());
    if (!model || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const RankRow& row = model->text(index.row());
    // The same geometry as the paint: the title as drawn, and its warning beside it.
    const TitleBlock block = titleBlock(option, *model, index.row());
    QString tip;
    // The test of row.unusual is needed and not just a shortcut: without a warning the rectangle
    // is empty, and growing an empty one by 3 pixels would make it cover a few pixels at the
    // viewport's top left corner.
    if (row.unusual && block.warning.adjusted(-3, -3, 3, 3).contains(event->pos()))
        tip = qs(*row.unusual);
    else if (block.title.contains(event->pos()))
        tip = qs(row.title);
    if (tip.isEmpty()) {
        // Takes down a tooltip still showing from the title or warning once the pointer rests
        // elsewhere in the row.
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

// ---- Page ----------------------------------------------------------------------------------

RankView::RankView(Bridge& bridge, SearchFocus& searchFocus, QWidget* parent)
    : QWidget(parent), bridge_(bridge), searchFocus_(searchFocus), watchPage_(bridge.app().page() == Page::watch) {
    // The lambdas below capture this reference and so refer to the workspace itself, not to a
    // local variable. The workspace must therefore outlive the page's connections.
    Workspace& app = bridge_.app();
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(18, 18, 18, 18);
    page->setSpacing(12);
    // The watch page has no header or filter row. Code that touches their widgets must test
    // watchPage_ or the pointer first, as refresh() and takeSearchFocus() do.
    if (!watchPage_) {
        buildHeader(page);
        buildFilter(page);
    }

    estimateNotice_ = new QLabel(
        QStringLiteral("No candidate clears the estimate filter. Check the calculation inputs or pass this round."), this);
    estimateNotice_->setWordWrap(true);
    style::setTone(estimateNotice_, style::Tone::secondary);
    page->addWidget(estimateNotice_);

    banner_ = new TintedBox(0.1, 9, this);
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(9, 9, 9, 9);
    bannerText_ = plainLabel({}, banner_);
    bannerText_->setWordWrap(true);
    bannerRow->addWidget(bannerText_, 1);
    bannerClose_ = new QToolButton(banner_);
    bannerClose_->setAutoRaise(true);
    setSymbol(bannerClose_, "xmark", style::Tone::secondary);
    bannerClose_->setAccessibleName(QStringLiteral("Close"));
    bannerRow->addWidget(bannerClose_);
    page->addWidget(banner_);
    connect(bannerClose_, &QToolButton::clicked, this, [&app] { app.setChanges(""); });

    reliability_ = new SymbolLabel("exclamationmark.triangle",
                                   QStringLiteral("The alternative matched or beat this method. Review before acting."),
                                   style::Tone::orange, this);
    page->addWidget(reliability_);
    calibration_ = new QLabel(QStringLiteral("Scores are uncalibrated. Use them for ranking."), this);
    style::setFont(calibration_, style::Role::caption);
    style::setTone(calibration_, style::Tone::secondary);
    page->addWidget(calibration_);

    empty_ = new Unavailable(this);
    page->addWidget(empty_, 1);

    main_ = new QWidget(this);
    auto* mainRow = new QHBoxLayout(main_);
    mainRow->setContentsMargins(0, 0, 0, 0);
    mainRow->setSpacing(12);
    page->addWidget(main_, 1);

    // The list card: column header, divider, the rows.
    auto* card = new style::Card(0, main_);
    listCard_ = card;
    auto* header = new QWidget(card);
    auto* headerRow = new QHBoxLayout(header);
    // The rows are narrower by the list's scroll bar; the headings line up with their columns.
    headerRow->setContentsMargins(padX, 11, padX + style()->pixelMetric(QStyle::PM_ScrollBarExtent), 11);
    headerRow->setSpacing(spacing);
    headerRow->addWidget(heading(QStringLiteral("RECORD"), header, 0, Qt::AlignLeft));
    headerRow->addStretch(1);
    targetHeading_ = heading({}, header, estimateWidth, Qt::AlignLeft);
    calculatedHeading_ = heading({}, header, calculatedWidth, Qt::AlignLeft);
    // This width is only a start; refresh() sets the heading to the width the model measured.
    scoreHeading_ = heading({}, header, scoreWidth, Qt::AlignRight);
    headerRow->addWidget(targetHeading_);
    headerRow->addWidget(calculatedHeading_);
    headerRow->addWidget(scoreHeading_);
    card->body()->addWidget(header);
    card->body()->addWidget(style::divider(card));

    model_ = new RankModel(app, watchPage_, this);
    list_ = new RankList(card);
    list_->setModel(model_);
    // A view does not take ownership of its delegate, so the list is made its parent to have it
    // deleted with the list.
    auto* delegate = new RankDelegate(list_);
    list_->setItemDelegate(delegate);
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The header's right margin reserves the scroll bar's width at all times, so a bar that came
    // and went would shift the columns away from their headings.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setMouseTracking(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAccessibleName(watchPage_ ? QStringLiteral("Watched records") : QStringLiteral("Ranked candidates"));
    card->body()->addWidget(list_, 1);
    mainRow->addWidget(card, 1);

    connect(delegate, &RankDelegate::starClicked, this, &RankView::toggleStar);
    connect(delegate, &RankDelegate::rowClicked, this, &RankView::select);
    // Reached when something other than syncSelection() changes the selection, since that method
    // blocks the signal. The id test stops a row that is already open from being opened again.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = list_->selectionModel()->selectedRows();
        if (!rows.isEmpty() && model_->answer(rows.first().row()).id != model_->selectedId()) select(rows.first().row());
    });
    // The filter sees the list's key presses before the list does, which lets eventFilter() claim
    // Space and Return.
    list_->installEventFilter(this);
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = list_->indexAt(at);
        // The blank area below the last row has no index and gets no menu.
        if (!index.isValid()) return;
        QMenu* menu = rowMenu(index.row());
        menu->popup(list_->viewport()->mapToGlobal(at));
    });

    // The detail pane.
    detail_ = new ReadingArea(QStringLiteral("Details"), main_);
    detail_->setFixedWidth(266);
    detail_->setWidgetResizable(true);
    detail_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detail_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    detail_->viewport()->setAutoFillBackground(false);
    auto* pane = new ScrolledPane(detail_);
    pane->setAutoFillBackground(false);
    detailItems_ = new QVBoxLayout(pane);
    detailItems_->setContentsMargins(0, 0, 4, 0);
    detailItems_->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    detailTitle_ = plainLabel({}, pane);
    detailTitle_->setWordWrap(true);
    style::setFont(detailTitle_, style::Role::headline);
    titleRow->addWidget(detailTitle_, 1);
    detailClose_ = new QToolButton(pane);
    detailClose_->setAutoRaise(true);
    setSymbol(detailClose_, "xmark.circle", style::Tone::secondary);
    detailClose_->setAccessibleName(QStringLiteral("Close"));
    titleRow->addWidget(detailClose_, 0, Qt::AlignTop);
    detailItems_->addLayout(titleRow);
    rankedBy_ = plainLabel({}, pane);
    rankedBy_->setWordWrap(true);
    style::setFont(rankedBy_, style::Role::callout);
    detailItems_->addWidget(rankedBy_);
    similar_ = new QPushButton(QStringLiteral("See similar records"), pane);
    edit_ = new QPushButton(QStringLiteral("Edit in Predict"), pane);
    makeProminent(edit_);
    detailItems_->addWidget(similar_, 0, Qt::AlignHCenter);
    detailItems_->addWidget(edit_, 0, Qt::AlignHCenter);
    // The stretch must stay last and the first two items in place: updateDetail() inserts the
    // answer card at index 2, after the title row and the line below it, and the attributes at
    // count() - 1, just before the stretch.
    detailItems_->addStretch(1);
    detail_->setWidget(pane);
    mainRow->addWidget(detail_, 0);

    connect(detailClose_, &QToolButton::clicked, this, [&app] { app.setSelected(std::nullopt); });
    connect(similar_, &QPushButton::clicked, this, [&app] {
        if (app.selected()) {
            // A copy, so that the row handed to use() does not refer into the selection, which may
            // change during the call.
            const Row row = app.selected()->row;
            app.use(row, Page::similar, std::nullopt);
        }
    });
    connect(edit_, &QPushButton::clicked, this, [&app] {
        if (app.selected()) {
            const Row row = app.selected()->row;
            app.use(row, Page::predict, std::nullopt);
        }
    });

    // Comes after the last widget is built, because refresh() uses nearly all of them without
    // testing the pointers.
    refresh();
    // Lists the properties whose changes rebuild the page. If refresh() comes to depend on another
    // one, it has to be added here, or the page goes stale when that property alone changes.
    bridge_.watch(this,
                  {Property::project, Property::grid, Property::report, Property::ranked, Property::watched,
                   Property::search, Property::sortBy, Property::selected, Property::changes, Property::note,
                   Property::previousWatch},
                  [this] { refresh(); });
}

void RankView::buildHeader(QVBoxLayout* page) {
    Workspace& app = bridge_.app();
    headerRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(headerRow_);
    row->setContentsMargins(0, 0, 0, 0);
    candidates_ = new QPushButton(QStringLiteral("Candidates"), headerRow_);
    makeProminent(candidates_);
    setSymbol(candidates_, "plus", Qt::white);
    row->addWidget(candidates_);
    auto* import = new QPushButton(QStringLiteral("Import"), headerRow_);
    importMenu_ = new QMenu(QStringLiteral("Import"), import);
    import->setMenu(importMenu_);
    import->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(import);
    search_ = new QLineEdit(headerRow_);
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setAccessibleName(QStringLiteral("Search"));
    addClearButton(search_);
    row->addWidget(search_, 1);
    save_ = new QPushButton(QStringLiteral("Save"), headerRow_);
    setSymbol(save_, "clock.arrow.circlepath");
    row->addWidget(save_);
    export_ = new QPushButton(QStringLiteral("Export"), headerRow_);
    setSymbol(export_, "square.and.arrow.up");
    row->addWidget(export_);
    page->addWidget(headerRow_);

    connect(candidates_, &QPushButton::clicked, this, [&app] { app.choose(true); });
    // textEdited is sent for the user's typing but not for setText(), so the text that refresh()
    // writes into the field does not come back as a new search.
    connect(search_, &QLineEdit::textEdited, this, [&app](const QString& text) { app.setSearch(str(text)); });
    connect(save_, &QPushButton::clicked, this, [&app] {
        // Takes what the list shows, after search and filter and in the displayed order, and
        // copies it before record() runs.
        const Visible& visible = app.visible();
        std::vector<Answer> answers;
        answers.reserve(visible.size());
        for (std::size_t i = 0; i < visible.size(); ++i) answers.push_back(visible[i]);
        app.record(answers);
    });
    connect(export_, &QPushButton::clicked, this, [&app] { app.exportRanking(); });

    // Serves a request made while the page is already on screen; showEvent() serves one made
    // before.
    connect(&searchFocus_, &SearchFocus::requested, this, &RankView::takeSearchFocus);
}

void RankView::takeSearchFocus() {
    // A hidden field cannot hold the focus: a page made by Find is shown on a later turn, and
    // takes the request from showEvent then.
    if (!search_ || !searchFocus_.pending() || !search_->isVisible()) return;
    search_->setFocus(Qt::ShortcutFocusReason);
    search_->selectAll();
    // Marked as taken only once the field has the focus, so a request that returned early above
    // stays pending for the next try.
    searchFocus_.taken();
}

void RankView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    takeSearchFocus();
}

void RankView::buildFilter(QVBoxLayout* page) {
    Workspace& app = bridge_.app();
    filterRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(filterRow_);
    row->setContentsMargins(0, 0, 0, 0);
    count_ = new QLabel(filterRow_);
    style::setTone(count_, style::Tone::secondary);
    row->addWidget(count_);
    row->addStretch(1);
    minimum_ = new QLabel(filterRow_);
    row->addWidget(minimum_);
    slider_ = new QSlider(Qt::Horizontal, filterRow_);
    // Steps 0 to 20 stand for scores from 0 to 1, and a page step of 2 moves by 0.1.
    slider_->setRange(0, 20);  // steps of 0.05
    slider_->setPageStep(2);
    slider_->setFixedWidth(90);
    slider_->setAccessibleName(QStringLiteral("Min. score"));
    minimum_->setBuddy(slider_);
    row->addWidget(slider_);
    sort_ = new QComboBox(filterRow_);
    sort_->setFixedWidth(130);
    nameControl(sort_, QStringLiteral("Sort"));
    row->addWidget(sort_);
    direction_ = new QToolButton(filterRow_);
    direction_->setAutoRaise(true);
    direction_->setAccessibleName(QStringLiteral("Sort direction"));
    row->addWidget(direction_);
    page->addWidget(filterRow_);

    // valueChanged is also sent for setValue(), so refresh() blocks the slider's signals when it
    // moves the handle. Without that, a refresh would write the filter back into the project.
    connect(slider_, &QSlider::valueChanged, this, [this, &app](int step) {
        // Divided, not multiplied: 7 / 20.0 is the double nearest 0.35, 7 * 0.05 lies above it.
        app.editProject([step](Project& p) { p.filter = step / 20.0; });
        if (!slider_->isSliderDown()) app.save();  // a key step; drags save when they begin and end
    });
    connect(slider_, &QSlider::sliderPressed, this, [&app] { app.save(); });
    connect(slider_, &QSlider::sliderReleased, this, [&app] { app.save(); });
    // activated is sent only for a choice by the user, so refresh() can refill the box and set its
    // index without changing the sort.
    connect(sort_, &QComboBox::activated, this, [this, &app](int index) { app.setSortBy(str(sort_->itemText(index))); });
    connect(direction_, &QToolButton::clicked, this, [&app] {
        app.editProject([](Project& p) { p.descending = !p.descending; });
        app.save();
    });
}

void RankView::updateImportMenu() {
    const Workspace& app = bridge_.app();
    // The titles act as a key for the menu's state: there are two or three, depending on whether a
    // candidate file is known. The menu is rebuilt only when they differ, so a refresh does not
    // clear it while it is open. They must stay in step with the actions added below.
    std::vector<std::string> titles;
    if (app.project().candidateSource) titles.push_back("Refresh candidate file\u2026");
    titles.push_back("Paste rows with headers");
    titles.push_back(missingOutcomeTitle(app.project().setup, app.target()));
    if (titles == importTitles_) return;
    importTitles_ = titles;
    importMenu_->clear();
    Workspace& workspace = bridge_.app();
    if (app.project().candidateSource)
        importMenu_->addAction(QStringLiteral("Refresh candidate file\u2026"), this, [this] { refreshCandidateFile(); });
    importMenu_->addAction(QStringLiteral("Paste rows with headers"), this, [&workspace] { workspace.paste(true); });
    // Relies on the outcome title being pushed last. The grid and setup are read when the action
    // is chosen, not when the menu is built, so the action works on the rows as they are then.
    importMenu_->addAction(qs(titles.back()), this, [&workspace] {
        workspace.replace(openRows(workspace.grid(), workspace.project().setup), true);
    });
}

void RankView::refreshCandidateFile() {
    Workspace& app = bridge_.app();
    const std::optional<CandidateSource>& source = app.project().candidateSource;
    if (!source) return;
    std::filesystem::path file;
    try {
        file = resolveBookmark(source->bookmark);
    } catch (const std::exception&) {
        // A bookmark that cannot be resolved leaves the candidates as they are and asks the user
        // to open the file again.
        app.setMessage("Reopen the candidate file to renew access.");
        return;
    }
    // Copied out first, because source refers into the project, which load() may replace while it
    // still needs the table name.
    const std::optional<std::string> table = source->table;
    app.load(file, true, table, std::nullopt);
}

QMenu* RankView::rowMenu(int row) {
    Workspace& app = bridge_.app();
    // The actions capture this copy and not the row number. The list can be ranked again while the
    // menu is open, and the number could then mean another record.
    const Answer answer = model_->answer(row);
    auto* menu = new QMenu(list_);
    // A new menu is made for each request, so it has to delete itself when it closes or they would
    // pile up under the list.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Open in Predict"), this,
                    [&app, answer] { app.use(answer.row, Page::predict, std::nullopt); });
    menu->addAction(QStringLiteral("Find similar"), this,
                    [&app, answer] { app.use(answer.row, Page::similar, std::nullopt); });
    menu->addAction(QStringLiteral("Save prediction"), this, [&app, answer] { app.record({answer}); });
    if (!watchPage_ && app.report() && !app.report()->preliminary)
        menu->addAction(QStringLiteral("Dismiss"), this, [this, answer] { dismiss(answer); });
    // The star, for the keyboard and screen readers as for the mouse.
    menu->addSeparator();
    QAction* watch = menu->addAction(QStringLiteral("Watch"), this, [&app, answer] {
        if (!answer.row.empty()) app.toggleWatch(answer.row);
    });
    watch->setCheckable(true);
    // Setting the check sends toggled but not triggered, and the action is connected to triggered,
    // so preparing the menu does not change the watch.
    watch->setChecked(model_->text(row).watched);
    return menu;
}

void RankView::toggleStar(int row) {
    // Copied, because on the watch page the answer lives in the very list that toggleWatch()
    // changes. The empty answer for a missing row has an empty record and is ignored.
    const Row record = model_->answer(row).row;
    if (!record.empty()) bridge_.app().toggleWatch(record);
}

void RankView::select(int row) {
    // The range test keeps the placeholder answer for a missing row from becoming the selection.
    if (row >= 0 && row < model_->rowCount()) bridge_.app().setSelected(model_->answer(row));
}

// Brings the list back in line after a reload, which clears both the current row and the
// selection. The current row returns by position, and only if that position still exists; the
// selected row is found by id, so it follows its record to a new position.
void RankView::syncSelection(int current) {
    QItemSelectionModel* selection = list_->selectionModel();
    // Without the block, select() would be called for changes that come from the workspace in the
    // first place. The view misses the signals as well, which is why the viewport is repainted by
    // hand at the end.
    const QSignalBlocker quiet(selection);
    if (current >= 0 && current < model_->rowCount())
        selection->setCurrentIndex(model_->index(current), QItemSelectionModel::NoUpdate);
    const int selected = model_->selectedId() ? model_->rowOf(*model_->selectedId()) : -1;
    if (selected >= 0)
        selection->select(model_->index(selected), QItemSelectionModel::ClearAndSelect);
    else
        selection->clearSelection();
    list_->viewport()->update();
}

bool RankView::eventFilter(QObject* watched, QEvent* event) {
    // Space stars the current row as its star does; Return opens it as a click does.
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The row is -1 when there is no current index; the key then goes on to the list as usual.
        const int row = list_->currentIndex().row();
        if (row >= 0 && key == Qt::Key_Space) {
            toggleStar(row);
            return true;
        }
        if (row >= 0 && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            select(row);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RankView::dismiss(const Answer& answer) {
    Workspace& app = bridge_.app();
    // The list may have been refreshed since the menu opened: remove the record the user saw,
    // never another one that took its position.
    if (!dismissible(app.project(), answer)) return;
    // The id serves as the record's position among the candidates, so it is valid here only
    // because dismissible() has just accepted the answer.
    app.editProject([&](Project& p) { p.candidates.erase(p.candidates.begin() + answer.id); });
    // Removing a candidate moves the later ones down: without number 3, the old number 4 becomes
    // 3. The old ranking and selection still hold the old numbers, so both are cleared before
    // rank() makes new ones.
    app.setRanked({});
    app.setSelected(std::nullopt);
    app.rank();
    app.save();
}

void RankView::refresh() {
    const Workspace& app = bridge_.app();
    const Project& project = app.project();
    const std::optional<Report>& report = app.report();
    const bool classification = report && !report->classes.empty();

    // Keep the user's place in the list across a new ranking.
    const int scrolled = list_->verticalScrollBar()->value();
    // The scroll position and current row are read before reload(), because the model reset
    // discards them.
    const int current = list_->currentIndex().row();
    model_->reload();
    syncSelection(current);
    list_->verticalScrollBar()->setValue(scrolled);
    const bool listEmpty = model_->rowCount() == 0;

    if (!watchPage_) {
        updateImportMenu();
        setTextIfChanged(search_, qs(app.search()));
        const bool actions = listActionsEnabled(listEmpty, report);
        save_->setEnabled(actions);
        export_->setEnabled(actions);
        setTextIfChanged(count_, qs(candidateCount(static_cast<std::size_t>(model_->rowCount()), project.candidates.size())));
        setShown(minimum_, classification);
        setShown(slider_, classification);
        setTextIfChanged(minimum_, qs("Min. score " + fmt(project.filter)));
        // Rounded, because the division can land just below a whole step: 0.35 / 0.05 gives
        // 6.999..., which a plain cast would cut to 6 instead of 7.
        const int step = static_cast<int>(std::lround(project.filter / 0.05));
        // A handle the user is dragging is left alone. The block also protects filters that fall
        // between steps: 0.33 shows at step 7, and without the block the handler would store it as
        // 0.35.
        if (slider_->value() != step && !slider_->isSliderDown()) {
            const QSignalBlocker quiet(slider_);
            slider_->setValue(step);
        }
        QStringList options;
        for (const std::string& option : sortOptions(project.setup)) options << qs(option);
        QStringList current;
        for (int i = 0; i < sort_->count(); ++i) current << sort_->itemText(i);
        // The box is refilled only when its options differ, so an ordinary refresh does not
        // disturb it while it is open.
        if (current != options) {
            sort_->clear();
            sort_->addItems(options);
        }
        // Gives -1 when the current sort is not among the options, and the box then shows no
        // choice.
        const int chosen = sort_->findText(qs(app.sortBy()));
        if (sort_->currentIndex() != chosen) sort_->setCurrentIndex(chosen);
        setSymbol(direction_, project.descending ? "arrow.down" : "arrow.up", style::Tone::primary);
        direction_->setToolTip(project.descending ? QStringLiteral("Largest first") : QStringLiteral("Smallest first"));
    }

    const RankNotices notices = rankNotices(!watchPage_, listEmpty, app.ranked().empty(), project.setup, report);
    setShown(estimateNotice_, notices.estimateFilter);
    setShown(banner_, !app.changes().empty());
    setTextIfChanged(bannerText_, qs(app.changes()));
    setShown(reliability_, notices.reliability);
    setShown(calibration_, notices.calibration);

    const EmptyList empty = emptyList(watchPage_, app.note());
    empty_->show(empty.symbol, qs(empty.title), qs(empty.description));
    setShown(empty_, listEmpty);
    // The list and its detail pane need a report as well as rows, while the empty state depends on
    // the rows alone.
    setShown(main_, !listEmpty && report.has_value());

    const Answer* first = listEmpty ? nullptr : &model_->answer(0);
    // Uses the first row and the selection just as the model's reload() does, so that the headings
    // and the painted amounts appear and vanish together.
    const RankColumns columns = rankColumns(project, app.target(), report, first, app.selected().has_value());
    setTextIfChanged(targetHeading_, qs(columns.target));
    setTextIfChanged(calculatedHeading_, qs(columns.calculated));
    setTextIfChanged(scoreHeading_, qs(columns.score));
    if (scoreHeading_->width() != model_->scoreWidth()) scoreHeading_->setFixedWidth(model_->scoreWidth());
    setShown(targetHeading_, columns.amounts);
    setShown(calculatedHeading_, columns.amounts);
    list_->viewport()->update();
    updateDetail();
}

void RankView::updateDetail() {
    const Workspace& app = bridge_.app();
    const bool shown = app.selected() && app.report();
    setShown(detail_, shown);
    if (!shown) {
        // Forgetting the answer makes the next opening build its attributes afresh, even for the
        // same record.
        detailShown_.reset();
        return;
    }
    const Answer& selected = *app.selected();
    setTextIfChanged(detailTitle_, qs(title(app, selected.row)));
    setTextIfChanged(rankedBy_, qs(lorvane::rankedBy(*app.report(), app.project().setup)));
    // The card is made on the first selection and then reused; later answers are shown in the same
    // widget.
    if (!card_) {
        card_ = new AnswerCard(bridge_, selected, *app.report(), detail_->widget());
        detailItems_->insertWidget(2, card_);
    } else {
        card_->show(selected, *app.report());
    }
    // Compared by value, and an empty optional differs from any answer, so the first opening
    // always builds the attributes. A refresh that leaves the selected answer unchanged keeps the
    // existing widget.
    if (detailShown_ != selected) {
        // Deleting the widget also takes it out of the layout, so count() is right again when the
        // new one is inserted before the stretch.
        delete attributes_;
        attributes_ = new Attributes(app, selected.row, detail_->widget());
        detailItems_->insertWidget(detailItems_->count() - 1, attributes_);
        detailShown_ = selected;
    }
}

}  // namespace lorvane
