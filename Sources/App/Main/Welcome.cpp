/*
 * Lays out the welcome page as one centred, scrollable column: mark, question, import zone and
 * sample cards. The constructor builds everything once, with demo() making one card per entry of
 * welcomeSamples(). Clicks go straight to the workspace, which is asked to choose a file, paste or
 * open a sample. What comes back is the workspace's status: refresh() reads it once at the start
 * and again on each change, and shows it as the progress row inside the import zone.
 */
#include "Main/Welcome.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Kit/Icons.hpp"
#include "Kit/Style.hpp"
#include "Main/Mark.hpp"

namespace lorvane {

const std::vector<WelcomeSample>& welcomeSamples() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<WelcomeSample> samples = {
        {"Sneakers", "shoe.2", "Rank new offers by profit goal"},
        {"Customers", "person.2", "Find patterns in repeat orders"},
    };
    return samples;
}

namespace {

// The import zone: a faint pine field with a dashed pine border that invites a drop.
class ImportZone final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The pen is 1 wide and centred on the path, so half a pixel of inset on each side keeps
        // the border inside the widget instead of cutting off its outer half.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
        painter.fillPath(shape, style::faded(style::pine(), 0.045));
        QPen dashes(style::faded(style::pine(), 0.5), 1);
        // Dash lengths count in pen widths; at width 1 that is 5 pixels drawn, 5 left open.
        dashes.setDashPattern({5, 5});
        painter.setPen(dashes);
        painter.drawPath(shape);
    }
};

// A button of the import row: large, its label 124 wide.
QPushButton* importButton(std::string_view symbol, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    setSymbol(button, symbol);
    button->setIconSize(QSize(16, 16));
    // The minimum is 148 wide: 124 for the label and 24 for what surrounds it. A longer text can
    // still widen the button.
    button->setMinimumSize(124 + 24, 34);
    return button;
}

}  // namespace

Welcome::Welcome(Bridge& bridge, QWidget* parent) : QWidget(parent), bridge_(bridge) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = bareScrollArea(this);
    outer->addWidget(scroll);

    auto* page = new QWidget(scroll);
    auto* centre = new QGridLayout(page);
    centre->setContentsMargins(20, 20, 20, 20);
    auto* column = new QWidget(page);
    column->setFixedWidth(530);
    centre->addWidget(column, 0, 0, Qt::AlignCenter);
    scroll->setWidget(page);
    // Must follow setWidget(), which turns the page's background filling on; set earlier, this
    // would be undone and the page would paint over what lies behind it.
    page->setAutoFillBackground(false);

    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(22);

    items->addWidget(new style::Mark(column), 0, Qt::AlignHCenter);

    auto* question = new QVBoxLayout;
    question->setSpacing(7);
    auto* title = new QLabel(QStringLiteral("What decision are you making?"), column);
    title->setFont(style::scaled(27, QFont::DemiBold));
    title->setAlignment(Qt::AlignHCenter);
    auto* subtitle = new QLabel(QStringLiteral("Open a spreadsheet or database to explore your data privately."), column);
    style::setTone(subtitle, style::Tone::secondary);
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);
    question->addWidget(title);
    question->addWidget(subtitle);
    items->addLayout(question);

    auto* zone = new ImportZone(column);
    auto* zoneItems = new QVBoxLayout(zone);
    zoneItems->setContentsMargins(16, 20, 16, 20);
    zoneItems->setSpacing(13);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    open_ = importButton("folder", QStringLiteral("Open file"), zone);
    makeProminent(open_);
    // Replaces the symbol that importButton() set with a white one, to go with the prominent
    // style.
    setSymbol(open_, "folder", Qt::white);
    paste_ = importButton("doc.on.clipboard", QStringLiteral("Paste table"), zone);
    buttons->addStretch(1);
    buttons->addWidget(open_);
    buttons->addWidget(paste_);
    buttons->addStretch(1);
    zoneItems->addLayout(buttons);
    auto* hint = new QLabel(QStringLiteral("or drop a CSV, Excel or SQLite file here"), zone);
    style::setFont(hint, style::Role::callout);
    style::setTone(hint, style::Tone::secondary);
    hint->setAlignment(Qt::AlignHCenter);
    zoneItems->addWidget(hint);
    progress_ = new QWidget(zone);
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(8);
    progressRow->addStretch(1);
    progressRow->addWidget(new Busy(Busy::Size::regular, progress_));
    progressText_ = new QLabel(progress_);
    progressRow->addWidget(progressText_);
    progressRow->addStretch(1);
    zoneItems->addWidget(progress_);
    items->addWidget(zone);

    auto* samplesTitle = new QLabel(QStringLiteral("TRY A SAMPLE PROJECT"), column);
    style::eyebrow(samplesTitle);
    samplesTitle->setContentsMargins(0, 12, 0, 0);
    items->addWidget(samplesTitle);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(14);
    for (const WelcomeSample& sample : welcomeSamples()) {
        style::CardButton* card = demo(sample);
        // demo() gives the card no parent; from here on the column owns it and deletes it with the
        // page.
        card->setParent(column);
        // Equal stretch shares the column evenly: two cards get (530 - 14) / 2 = 258 pixels each,
        // as long as their contents fit.
        cards->addWidget(card, 1);
        samples_.push_back(card);
    }
    items->addLayout(cards);

    Workspace& app = bridge_.app();
    // The capture refers to the workspace itself, not to the local name app, so it stays valid
    // after the constructor returns. The workspace has to outlive these connections, which end
    // with this widget.
    connect(open_, &QPushButton::clicked, this, [&app] { app.choose(false); });
    connect(paste_, &QPushButton::clicked, this, [&app] { app.paste(false); });

    // Needs progress_ and progressText_ to exist already. This first call hides the progress row
    // when no work is running, without waiting for a change of status.
    refresh();
    bridge_.watch(this, {Property::status}, [this] { refresh(); });
}

style::CardButton* Welcome::demo(const WelcomeSample& sample) {
    auto* card = new style::CardButton(18, qs(sample.name));
    card->setProperty(symbolProperty, qs(sample.symbol));
    card->setToolTip(qs(sample.caption));
    card->setAccessibleDescription(qs(sample.caption));
    QVBoxLayout* body = card->body();
    body->setSpacing(9);

    auto* top = new QHBoxLayout;
    auto* image = new SymbolView(sample.symbol, style::Tone::pine, card);
    image->setPixels(22);  // a symbol in the title-2 font
    top->addWidget(image);
    top->addStretch(1);
    top->addWidget(new SymbolView("arrow.up.right", style::Tone::secondary, card));
    body->addLayout(top);

    auto* name = new QLabel(qs(sample.name), card);
    style::setFont(name, style::Role::headline);
    body->addWidget(name);
    auto* caption = new QLabel(qs(sample.caption), card);
    style::setFont(caption, style::Role::callout);
    style::setTone(caption, style::Tone::secondary);
    caption->setWordWrap(true);
    body->addWidget(caption);

    // The click handler keeps its own copy of the name, so it doesn't depend on how long the
    // caller's sample lives.
    const std::string chosen = sample.name;
    Workspace& app = bridge_.app();
    connect(card, &QAbstractButton::clicked, this, [&app, chosen] { app.demo(chosen); });
    return card;
}

void Welcome::refresh() {
    const std::string& status = bridge_.app().status();
    // An empty status means no work is running. Hiding the whole row takes the busy indicator away
    // together with its text, and the zone closes up.
    setShown(progress_, !status.empty());
    setTextIfChanged(progressText_, qs(status));
}

}  // namespace lorvane
