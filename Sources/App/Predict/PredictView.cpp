/*
 * Builds the Predict page, with the input rows on the left and the answer, comparison and
 * exploration cards on the right, and keeps it in step with the workspace. The constructor makes
 * the fixed widgets, then refresh() reads the workspace and fills them, once directly and again
 * through the bridge's watch. Clicks write to the workspace and do not touch the cards themselves.
 * Widgets are reused where possible: input rows are remade only for a new grid or column list, and
 * the chart only for new exploration data. What is shown where is decided by the functions in
 * PredictRules.
 */
#include "Predict/PredictView.hpp"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QChildEvent>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>

#include "Base/Numbers.hpp"
#include "Predict/AnswerCard.hpp"
#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Predict/PredictRules.hpp"
#include "Predict/RowEditor.hpp"
#include "Kit/Style.hpp"

namespace lorvane {

RowButton::RowButton(QWidget* parent) : style::ContentButton(parent), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(0, 2, 0, 2);
}

// Paints nothing at rest. Hover or focus gives a light pine fill, pressing gives an ink fill
// instead, and focus adds an outline so keyboard users can find the row.
void RowButton::paintEvent(QPaintEvent*) {
    if (!isDown() && !underMouse() && !hasFocus()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(-4, 0, 4, 0).intersected(QRectF(rect())), 5, 5);
    const QColor ink = palette().color(QPalette::WindowText);
    painter.fillPath(shape, style::faded(isDown() ? ink : style::pine(), isDown() ? 0.08 : 0.06));
    if (hasFocus()) {
        painter.setPen(QPen(style::faded(style::pine(), 0.7), 1));
        painter.drawPath(shape);
    }
}

// All the cards have to exist before the refresh() near the end, because it shows, hides and fills
// them. The answer card is the exception: updateAnswer() makes it once there is an answer to show.
PredictView::PredictView(Bridge& bridge, QWidget* parent) : QWidget(parent), bridge_(bridge) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = bareScrollArea(this);
    // With the bar always present, the viewport width does not jump as the content grows, and the
    // margin worked out below stays right.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);
    auto* page = new ScrolledPane(scroll);
    page->setAutoFillBackground(false);
    scroll->setWidget(page);
    // QScrollArea::setWidget() turns the widget's background filling on, so it has to be switched
    // off again after that call.
    page->setAutoFillBackground(false);
    auto* columns = new QHBoxLayout(page);
    // The scroll bar stands in the right padding, as an overlaid scroll indicator would.
    const int bar = scroll->verticalScrollBar()->sizeHint().width();
    // A bar 14 wide leaves a margin of 6, 20 in all. A bar wider than 20 leaves none, as a
    // negative margin is not wanted.
    columns->setContentsMargins(20, 20, std::max(0, 20 - bar), 20);
    columns->setSpacing(18);

    // Inputs card.
    auto* inputsCard = new style::Card(18, page);
    inputsCard->setMinimumWidth(350);
    // The Maximum policy keeps the card at its content's height instead of letting it stretch down
    // the page.
    inputsCard->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    QVBoxLayout* inputItems = inputsCard->body();
    inputItems->setSpacing(12);
    auto* head = new QHBoxLayout;
    auto* inputsTitle = plainLabel(QStringLiteral("Inputs"), inputsCard);
    style::setFont(inputsTitle, style::Role::headline);
    head->addWidget(inputsTitle);
    head->addStretch(1);
    reset_ = linkButton(QStringLiteral("Reset"), inputsCard);
    head->addWidget(reset_);
    inputItems->addLayout(head);
    inputItems->addWidget(style::divider(inputsCard));
    // This layout holds nothing but the row editors, so rebuildEditors() can replace them without
    // disturbing the heading above or the link below.
    inputs_ = new QVBoxLayout;
    inputs_->setSpacing(12);
    inputItems->addLayout(inputs_);
    start_ = linkButton(QStringLiteral("Start from a record\u2026"), inputsCard);
    inputItems->addWidget(start_, 0, Qt::AlignLeft);
    // The stretch of 1 gives the inputs the width left over by the result column, which is fixed
    // at 300.
    columns->addWidget(inputsCard, 1, Qt::AlignTop);

    // Result column.
    auto* resultColumn = new QWidget(page);
    resultColumn->setFixedWidth(300);
    results_ = new QVBoxLayout(resultColumn);
    results_->setContentsMargins(0, 0, 0, 0);
    results_->setSpacing(14);
    columns->addWidget(resultColumn, 0, Qt::AlignTop);

    auto* noteCard = new style::Card(18, resultColumn);
    note_ = plainLabel({}, noteCard);
    note_->setWordWrap(true);
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    noteCard->body()->addWidget(note_);
    noteCard_ = noteCard;
    // The order of adding is the order on the page: note, calculating, compare, explore. The
    // answer card is later inserted at index 0, above them.
    results_->addWidget(noteCard_);

    calculating_ = new QWidget(resultColumn);
    auto* busyRow = new QHBoxLayout(calculating_);
    busyRow->setContentsMargins(8, 8, 8, 8);
    busyRow->setSpacing(8);
    busyRow->addWidget(new Busy(Busy::Size::small, calculating_), 0, Qt::AlignVCenter);
    auto* busyText = plainLabel(QStringLiteral("Calculating\u2026"), calculating_);
    style::setTone(busyText, style::Tone::secondary);
    busyRow->addWidget(busyText);
    busyRow->addStretch(1);
    calculating_->setAccessibleName(QStringLiteral("Calculating\u2026"));
    results_->addWidget(calculating_);

    compareCard_ = new style::Card(18, resultColumn);
    QVBoxLayout* compareItems = compareCard_->body();
    compareItems->setSpacing(10);
    auto* compareHead = new QHBoxLayout;
    auto* compareTitle = plainLabel(QStringLiteral("Compare"), compareCard_);
    style::setFont(compareTitle, style::Role::headline);
    compareHead->addWidget(compareTitle);
    compareHead->addStretch(1);
    clear_ = linkButton(QStringLiteral("Clear"), compareCard_);
    compareHead->addWidget(clear_);
    compareItems->addLayout(compareHead);
    caseRows_ = new QVBoxLayout;
    caseRows_->setSpacing(10);
    compareItems->addLayout(caseRows_);
    results_->addWidget(compareCard_);

    exploreCard_ = new style::Card(18, resultColumn);
    QVBoxLayout* exploreItems = exploreCard_->body();
    exploreItems->setSpacing(12);
    exploreTitle_ = plainLabel({}, exploreCard_);
    style::setFont(exploreTitle_, style::Role::headline);
    exploreItems->addWidget(exploreTitle_);
    chart_ = new QChartView(exploreCard_);
    chart_->setFixedHeight(180);
    chart_->setRenderHint(QPainter::Antialiasing);
    chart_->setFrameShape(QFrame::NoFrame);
    // The view and its viewport both leave their background unpainted, so the card shows through
    // behind the bars.
    chart_->setBackgroundBrush(Qt::NoBrush);
    chart_->viewport()->setAutoFillBackground(false);
    exploreItems->addWidget(chart_);
    auto* association = plainLabel(QStringLiteral("Other inputs stay fixed. These estimates show associations."), exploreCard_);
    association->setWordWrap(true);
    style::setFont(association, style::Role::caption);
    style::setTone(association, style::Tone::secondary);
    exploreItems->addWidget(association);
    results_->addWidget(exploreCard_);
    // A stretch rather than aligning the layout: an aligned layout would take its plain size
    // hint and squeeze the card's wrapped texts.
    results_->addStretch(1);
    // Never narrower than the two columns: in the smallest window the sidebar gives way rather
    // than the result column being cut at the right edge.
    setMinimumWidth(page->minimumSizeHint().width() + bar);

    // The lambdas below capture this reference, which binds them to the workspace itself, so the
    // workspace has to outlive the view's buttons.
    Workspace& app = bridge_.app();
    connect(reset_, &QPushButton::clicked, this, [&app] { app.use(app.grid().defaults(), Page::predict, std::nullopt); });
    connect(start_, &QPushButton::clicked, this, [&app] { app.setPanel(Panel::source); });
    connect(clear_, &QPushButton::clicked, this, [&app] { app.setComparisons({}); });
    // A new table (or new column kinds) needs new controls, not just new values.
    connect(&bridge_, &Bridge::changed, this, [this](Property property) {
        // Two tables can yield the same column indexes, say 0 to 4, so comparing the lists is not
        // enough to notice a new one. The flag stays set until rebuildEditors() clears it.
        if (property == Property::grid) gridChanged_ = true;
    });

    refresh();
    // These are the properties read by refresh() and the functions it calls. A new dependency in
    // one of them has to be added here, or the page will not follow its changes.
    bridge_.watch(this,
                  {Property::grid, Property::project, Property::report, Property::prediction, Property::note,
                   Property::comparisons, Property::explore, Property::exploreIndex},
                  [this] { refresh(); });
}

// Gives null for a column without an input row. The pointer is good only until the next
// rebuildEditors(), which deletes the editors.
RowEditor* PredictView::editor(int column) const {
    for (RowEditor* editor : editors_)
        if (editor->column() == column) return editor;
    return nullptr;
}

void PredictView::refresh() {
    const Workspace& app = bridge_.app();
    const std::vector<int> columns = inputRowColumns(app.project().setup, app.grid().columnCount());
    // While the table and the column list stay the same, the existing editors are refreshed in
    // place, so the field being typed in keeps its focus.
    if (gridChanged_ || columns != columns_) {
        rebuildEditors(columns);
    } else {
        for (RowEditor* editor : editors_) editor->refresh();
    }
    updateAnswer();
    updateCompare();
    updateExplore();
}

void PredictView::rebuildEditors(const std::vector<int>& columns) {
    // Keep the focus on the same column's field when its line is made again.
    QWidget* focused = QApplication::focusWidget();
    int focusedColumn = -1;
    // This has to run before the deletion, since afterwards no editor is left to say which column
    // held the focus.
    for (RowEditor* editor : editors_)
        if (focused && editor->isAncestorOf(focused)) focusedColumn = editor->column();
    // Deleting a widget also takes it out of its layout, so inputs_ is empty when the new editors
    // are added.
    for (RowEditor* editor : editors_) delete editor;
    editors_.clear();
    QWidget* owner = inputs_->parentWidget();
    for (int j : columns) {
        auto* editor = new RowEditor(bridge_, j, owner);
        inputs_->addWidget(editor);
        editors_.push_back(editor);
        // The focus goes to the value field even if another control of the row had it. If the
        // column no longer has a row, the focus is not restored.
        if (j == focusedColumn) editor->value()->setFocus();
    }
    columns_ = columns;
    gridChanged_ = false;
    fitNames();
}

void PredictView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitNames();
}

// Gives all rows one name width so that their fields line up. On a page 900 wide the cap is 150: a
// need of 130 gives 130, a need of 200 gives 150. On a page 600 wide a sixth is only 100, so the
// cap is 108. It has to run again when the editors or the page width change.
void PredictView::fitNames() {
    // Longer names take up to a sixth of the page, never less than the frame of 108.
    int widest = RowEditor::nameWidth;
    for (RowEditor* editor : editors_) widest = std::max(widest, editor->nameNeeds());
    const int width = std::min(widest, std::max(RowEditor::nameWidth, this->width() / 6));
    for (RowEditor* editor : editors_) editor->setNameWidth(width);
}

void PredictView::updateAnswer() {
    const Workspace& app = bridge_.app();
    // The card area is returned only when both the prediction and the report hold a value, which
    // the dereferences below rely on.
    const AnswerArea area = answerArea(app.prediction().has_value(), app.report().has_value(), app.note());
    if (area == AnswerArea::card) {
        // The card needs an answer and a report to be constructed, so it is made on first use.
        // After that it is hidden rather than deleted, and show() gives it new contents.
        if (!card_) {
            card_ = new AnswerCard(bridge_, *app.prediction(), *app.report(), noteCard_->parentWidget());
            results_->insertWidget(0, card_);
        } else {
            card_->show(*app.prediction(), *app.report());
        }
    }
    if (card_) setShown(card_, area == AnswerArea::card);
    setShown(noteCard_, area == AnswerArea::note);
    setTextIfChanged(note_, qs(app.note()));
    setShown(calculating_, area == AnswerArea::calculating);
}

// Keeps one button and one difference label per pinned answer, adding or removing pairs at the end
// and then rewriting the texts of all of them. When the card is hidden it returns early; leftover
// rows are put right the next time the card is shown.
void PredictView::updateCompare() {
    const Workspace& app = bridge_.app();
    const std::vector<Answer>& pinned = app.comparisons();
    const bool shown = !pinned.empty() && app.report().has_value();
    setShown(compareCard_, shown);
    if (!shown) return;
    const Report& report = *app.report();
    // The two vectors run in parallel and must shrink together. Removing from the back keeps each
    // remaining row at the position its click handler has captured.
    while (cases_.size() > pinned.size()) {
        delete cases_.back();
        delete differences_.back();
        cases_.pop_back();
        differences_.pop_back();
    }
    while (cases_.size() < pinned.size()) {
        const std::size_t i = cases_.size();
        auto* button = new RowButton(compareCard_);
        auto* name = plainLabel(QStringLiteral("Case %1").arg(i + 1), button);
        auto* value = plainLabel({}, button);
        // The object names are how the update loop below finds the two labels again, so both
        // places have to use the same strings.
        value->setObjectName(QStringLiteral("value"));
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
        auto* net = plainLabel({}, button);
        net->setObjectName(QStringLiteral("net"));
        button->row()->addWidget(name);
        button->row()->addStretch(1);
        button->row()->addWidget(value);
        button->row()->addWidget(net);
        auto* difference = plainLabel({}, compareCard_);
        difference->setWordWrap(true);
        style::setFont(difference, style::Role::caption);
        // Caps the text at two lines, with 2 pixels to spare, so that a case differing in many
        // inputs does not push the others down.
        difference->setMaximumHeight(QFontMetrics(difference->font()).lineSpacing() * 2 + 2);
        caseRows_->addWidget(button);
        caseRows_->addWidget(difference);
        cases_.push_back(button);
        differences_.push_back(difference);
        // Captures the position, not the answer, so a click uses whatever is pinned there at that
        // moment.
        connect(button, &QAbstractButton::clicked, this, [this, i] {
            Workspace& workspace = bridge_.app();
            // The list may have become shorter since the button was made, so the position is
            // checked again.
            if (i < workspace.comparisons().size()) {
                // The row is copied first, so that it stays valid whatever use() does to the list
                // of comparisons.
                const Row row = workspace.comparisons()[i].row;
                workspace.use(row, Page::predict, std::nullopt);
            }
        });
    }
    for (std::size_t i = 0; i < pinned.size(); ++i) {
        const Answer& answer = pinned[i];
        const QString display = qs(answer.display(report));
        const QString net = answer.calculated ? qs("Net " + fmt(*answer.calculated)) : QString();
        setTextIfChanged(cases_[i]->findChild<QLabel*>(QStringLiteral("value")), display);
        auto* netLabel = cases_[i]->findChild<QLabel*>(QStringLiteral("net"));
        setTextIfChanged(netLabel, net);
        setShown(netLabel, answer.calculated.has_value());
        // The two-argument arg() fills both places in one pass, so a percent sign in the display
        // text is not read as a placeholder. Trimming removes the trailing space left when there
        // is no net amount.
        const QString accessible = QStringLiteral("Case %1 %2 %3").arg(i + 1).arg(display, net).trimmed();
        // RowButton's paintEvent() draws no text, so this string does not appear on top of the
        // labels.
        setTextIfChanged(cases_[i], accessible);
        const QString difference = qs(differenceLine(app.project().setup, app.grid(), answer.row, app.project().scenario));
        setTextIfChanged(differences_[i], difference);
        setShown(differences_[i], !difference.isEmpty());
    }
}

// Shows the card only when there are answers and the index names a column of the current grid; a
// stale index from a wider table hides it.
void PredictView::updateExplore() {
    const Workspace& app = bridge_.app();
    const std::optional<int>& index = app.exploreIndex();
    const bool shown = index && !app.explore().empty() && *index >= 0 &&
                       static_cast<std::size_t>(*index) < app.grid().columnCount();
    setShown(exploreCard_, shown);
    if (!shown) return;
    // Refreshes also come from changes that have nothing to do with exploring, so the chart is
    // kept unless its answers or its column differ.
    if (app.explore() == charted_ && index == chartedIndex_) return;
    charted_ = app.explore();
    chartedIndex_ = index;
    const std::string name = app.grid().columns[static_cast<std::size_t>(*index)].name;
    setTextIfChanged(exploreTitle_, qs("Explore " + name));

    // One horizontal bar per answer, the first at the top.
    auto* set = new QBarSet(QStringLiteral("Estimate"));
    set->setColor(style::pine());
    set->setBorderColor(style::pine());
    QStringList categories;
    QString description = qs("Explore " + name + ":");
    // Starting both ends at 0 keeps zero on the axis: values 12 and 30 give 0 to 30, values -5 and
    // 8 give -5 to 8.
    double low = 0, high = 0;
    // A horizontal bar chart puts its first category at the bottom, so the answers are added in
    // reverse to get the first one on top. Each pass adds one category and one value, which keeps
    // bars and labels matched.
    for (auto it = charted_.rbegin(); it != charted_.rend(); ++it) {
        QString input = qs(RowView(it->row).at(*index));
        // Categories must be distinct; an equal value tried twice gets a trailing space.
        while (categories.contains(input)) input += QLatin1Char(' ');
        categories << input;
        *set << it->value;
        low = std::min(low, it->value);
        high = std::max(high, it->value);
    }
    // Runs forward, so the spoken description follows the bars from top to bottom, as in "Explore
    // Size: 8 → 21.5; 9 → 24;".
    for (const Answer& answer : charted_)
        description += qs(" " + std::string(RowView(answer.row).at(*index)) + " \u2192 " + fmt(answer.value) + ";");
    auto* series = new QHorizontalBarSeries;
    series->setName(QStringLiteral("Estimate"));
    series->append(set);
    series->setBarWidth(0.7);

    auto* chart = new QChart;
    chart->addSeries(series);
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    const QColor ink = palette().color(QPalette::WindowText);
    auto* inputAxis = new QBarCategoryAxis;
    inputAxis->append(categories);
    inputAxis->setTitleText(QStringLiteral("Input"));
    inputAxis->setTitleVisible(false);
    inputAxis->setLabelsColor(ink);
    inputAxis->setGridLineVisible(false);
    inputAxis->setTruncateLabels(false);
    auto* valueAxis = new QValueAxis;
    // If all values are 0, low and high are equal and the range would be empty, so the axis runs
    // from 0 to 1 instead.
    valueAxis->setRange(low, high > low ? high : low + 1);
    valueAxis->setTitleText(QStringLiteral("Estimate"));
    valueAxis->setTitleVisible(false);
    valueAxis->setLabelsColor(ink);
    valueAxis->setGridLineColor(style::faded(ink, 0.12));
    valueAxis->setLabelFormat(QStringLiteral("%g"));
    // Four ticks include both ends: a range of 0 to 30 is labelled 0, 10, 20 and 30.
    valueAxis->setTickCount(4);
    QFont small = style::font(style::Role::caption);
    inputAxis->setLabelsFont(small);
    valueAxis->setLabelsFont(small);
    // The series and both axes have to belong to the chart before the axes can be attached to the
    // series.
    chart->addAxis(inputAxis, Qt::AlignLeft);
    chart->addAxis(valueAxis, Qt::AlignBottom);
    series->attachAxis(inputAxis);
    series->attachAxis(valueAxis);
    // setChart() takes ownership of the new chart and releases the old one without deleting it, so
    // the old one is fetched first and deleted once it has been replaced. On the first run that is
    // the empty chart the view was created with.
    QChart* old = chart_->chart();
    chart_->setChart(chart);
    delete old;
    chart_->setAccessibleName(description);
}

}  // namespace lorvane
