/*
 * Shows the open table as a searchable list and hands the chosen row to the workspace. The picker
 * works on its own copy of the table, which the model and the background searches share by
 * pointer. Typing stores the query in the panels' shared state and restarts a timer; when it runs
 * out, start() cancels the previous search, sends a new one to the background and shows its rows
 * if no newer one has begun. The model holds table row numbers, not cells, so a click on a model
 * row is translated back to a table row before choose() closes the sheet and passes the cells on.
 */
#include "Panels/RecordPicker.hpp"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "Base/Workers.hpp"
#include "Kit/Background.hpp"
#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Kit/Style.hpp"
#include "Panels/Panels.hpp"
#include "Panels/RecordSearch.hpp"

namespace lorvane {

namespace {

// Used as both the default and the minimum section size of a fixed header, so columns share one
// width and a wide table scrolls sideways.
constexpr int columnWidth = 122;

// One line per cell: line breaks read as spaces.
QString oneLine(std::string_view cell) {
    // Works on a converted copy, so the table keeps its line breaks. A "\r\n" pair becomes two
    // spaces, as each character is replaced on its own.
    QString text = qs(cell);
    for (QChar& c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
    return text;
}

// Cells with a divider under each row.
class RowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem cell = option;
        // Rows are selected as a whole, so the focus mark on a single cell is left out.
        cell.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, cell, index);
        // The view paints its cells with one painter, so the divider's pen must not leak into the
        // next cell.
        painter->save();
        painter->setPen(style::faded(option.palette.color(QPalette::WindowText), 0.12));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

}  // namespace

RecordTable::RecordTable(std::shared_ptr<const Grid> grid, QObject* parent) : QAbstractTableModel(parent), grid_(std::move(grid)) {}

// The position in `rows` is the model row and the value is the table row: after show({4, 9}),
// model row 1 is table row 9. The reset makes views drop indexes and selections that belonged to
// the old rows.
void RecordTable::show(std::vector<std::uint32_t> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Row numbers mean something only for the table they were found in, so both are exchanged inside
// one reset. A view reading between two separate changes could look up old row numbers in the new
// table.
void RecordTable::show(std::shared_ptr<const Grid> grid, std::vector<std::uint32_t> rows) {
    beginResetModel();
    grid_ = std::move(grid);
    rows_ = std::move(rows);
    endResetModel();
}

// A flat table: a valid parent is a cell, and cells have no children.
int RecordTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }

int RecordTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(grid_->columnCount());
}

QVariant RecordTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const std::string_view cell = grid_->cell(rows_[static_cast<std::size_t>(index.row())], static_cast<std::size_t>(index.column()));
    switch (role) {
        case Qt::DisplayRole: return oneLine(cell);
        case Qt::AccessibleTextRole:
        // The tooltip and accessible text keep the line breaks that the displayed text loses; an
        // empty cell gives no value, hence no tooltip.
        case Qt::ToolTipRole: return cell.empty() ? QVariant() : QVariant(qs(cell));
        default: return {};
    }
}

QVariant RecordTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    const std::string& name = grid_->columns[static_cast<std::size_t>(section)].name;
    switch (role) {
        case Qt::DisplayRole: return oneLine(name);
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole: return qs(name);
        case Qt::TextAlignmentRole: return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::FontRole: {
            QFont bold = QApplication::font();
            bold.setBold(true);
            return bold;
        }
        default: return {};
    }
}

// The table is copied, so a search running in the background reads data that the workspace does
// not change under it.
RecordPicker::RecordPicker(Panels& shell, Bridge& bridge)
    : QWidget(&shell),
      shell_(shell),
      bridge_(bridge),
      grid_(std::make_shared<const Grid>(bridge.app().grid())),
      workers_(std::make_shared<Workers>()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Find a record"));
    search_->setAccessibleName(QStringLiteral("Find a record"));
    addClearButton(search_);
    column->addWidget(search_);

    model_ = new RecordTable(grid_, this);
    view_ = new QTableView(this);
    view_->setModel(model_);
    view_->setAccessibleName(QStringLiteral("Records"));
    view_->setItemDelegate(new RowDelegate(view_));
    view_->setShowGrid(false);
    view_->setWordWrap(false);
    view_->setTextElideMode(Qt::ElideRight);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 8);
    QHeaderView* header = view_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setDefaultSectionSize(columnWidth);
    header->setMinimumSectionSize(columnWidth);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setTextElideMode(Qt::ElideRight);
    column->addWidget(view_, 1);

    // An empty query returns all rows without scanning cells, so the list is filled here directly,
    // before the first search.
    model_->show(findRecords(*grid_, {}));

    // Starting a running timer restarts it, so quick typing ends in one search: with keys at 0, 10
    // and 20 ms and a pause of 25 ms, it begins at about 45 ms.
    waiting_.setSingleShot(true);
    waiting_.setInterval(pause);
    connect(&waiting_, &QTimer::timeout, this, &RecordPicker::start);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        shell_.state().query = str(text);
        waiting_.start();
    });
    connect(view_, &QTableView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    connect(view_, &QTableView::activated, this, [this](const QModelIndex& index) { choose(index.row()); });
    // Another table while the sheet is open (a late import): its rows, searched again.
    bridge_.watch(this, {Property::grid}, [this] {
        // Compares contents, so a notice that leaves the table equal keeps the rows shown and any
        // running search.
        if (*grid_ == bridge_.app().grid()) return;
        grid_ = std::make_shared<const Grid>(bridge_.app().grid());
        ++generation_;  // a search of the old table shows nothing
        model_->show(grid_, findRecords(*grid_, {}));
        start();
    });
}

// A running search holds its own shares of the table and the workers, so they outlive this widget;
// cancelling just spares useless work.
RecordPicker::~RecordPicker() {
    if (current_) current_->cancel();
}

void RecordPicker::searchNow() {
    if (!waiting_.isActive()) return;
    waiting_.stop();
    start();
}

// Each search gets its own token and number. If search 3 is still running when search 4 starts,
// its token is cancelled, and should its rows arrive anyway, 3 no longer equals generation_ and
// they are dropped. The background function captures copies of the table pointer, the workers and
// the query, and does not touch the picker.
void RecordPicker::start() {
    if (current_) current_->cancel();
    current_ = std::make_shared<CancelToken>();
    const std::uint64_t generation = ++generation_;
    ++running_;
    inBackground<std::vector<std::uint32_t>>(
        bridge_.app(), this, current_,
        [grid = grid_, workers = workers_, query = shell_.state().query] { return findRecords(*grid, query, workers.get()); },
        [this, generation](Outcome<std::vector<std::uint32_t>> rows) {
            // Counted down before the check, so that a dropped result also stops counting in
            // searching().
            --running_;
            // Only the newest search is shown; a cancelled one brings nothing.
            if (rows.error || generation != generation_) return;
            model_->show(std::move(*rows.value));
            ++shownSearches_;
            Q_EMIT searchShown();
        });
}

// One mouse action can raise both `clicked` and `activated`; chosen_ lets the first through. It is
// set after the range checks, so a bad row does not use up the choice.
void RecordPicker::choose(int row) {
    if (chosen_ || row < 0 || row >= model_->rowCount()) return;
    const std::uint32_t source = model_->source(row);
    Workspace& app = bridge_.app();
    if (source >= grid_->rowCount()) return;
    chosen_ = true;
    const Page page = app.page() == Page::similar ? Page::similar : Page::predict;
    // Page, cells and row number are held in locals before the sheet is told to close, so nothing
    // after dismiss() reads this picker's members.
    const Row cells = grid_->row(source).strings();
    shell_.dismiss();
    app.use(cells, page, static_cast<int>(source));
}

}  // namespace lorvane
