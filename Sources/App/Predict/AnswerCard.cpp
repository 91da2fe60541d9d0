/*
 * Shows one answer with its report: the headline value, estimates, notes, actions, input effects
 * and a collapsible validation text. The constructor builds the fixed rows once; after that
 * refresh() changes just their text and visibility, and adds or removes the effect lines. It takes
 * the wording from answerCardText() and the watched state, page, changes and influences from the
 * workspace. It runs when show() brings a different answer or report and when a watched property
 * changes, while the buttons pass the current answer on to the workspace.
 */
#include "Predict/AnswerCard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Kit/Icons.hpp"
#include "Predict/PredictRules.hpp"

namespace lorvane {
namespace {

QLabel* wrapped(QWidget* parent, style::Role role, style::Tone tone = style::Tone::primary) {
    auto* label = plainLabel({}, parent);
    label->setWordWrap(true);
    style::setFont(label, role);
    style::setTone(label, tone);
    return label;
}

// Groups rows in one container, so that hiding it takes the rows and their spacing away together.
// The layout comes back through the reference for the caller to fill; the zero margins keep the
// rows flush with the rest of the card.
QWidget* block(QWidget* parent, int spacing, QVBoxLayout*& layout) {
    auto* widget = new QWidget(parent);
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

}  // namespace

AnswerCard::AnswerCard(Bridge& bridge, const Answer& a, const Report& r, QWidget* parent)
    : style::Card(18, parent), bridge_(bridge), a_(a), r_(r) {
    QVBoxLayout* items = body();
    items->setSpacing(14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    headline_ = new QLabel(this);
    style::eyebrow(headline_);
    items->addWidget(headline_);

    value_ = plainLabel({}, this);
    value_->setFont(style::scaled(29, QFont::DemiBold));
    style::setTone(value_, style::Tone::pine);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value_->setWordWrap(true);
    items->addWidget(value_);

    QVBoxLayout* estimateItems = nullptr;
    estimateBlock_ = block(this, 4, estimateItems);
    estimateTitle_ = wrapped(estimateBlock_, style::Role::caption);
    estimate_ = wrapped(estimateBlock_, style::Role::body);
    estimate_->setFont(style::font(style::Role::headline));
    estimateItems->addWidget(estimateTitle_);
    estimateItems->addWidget(estimate_);
    items->addWidget(estimateBlock_);

    QVBoxLayout* calculatedItems = nullptr;
    calculatedBlock_ = block(this, 4, calculatedItems);
    calculated_ = wrapped(calculatedBlock_, style::Role::headline);
    calculatedNote_ = wrapped(calculatedBlock_, style::Role::caption, style::Tone::secondary);
    calculatedNote_->setText(QStringLiteral(
        "Changing costs adjusts the margin. The goal score reflects past patterns, not the effect of negotiating."));
    calculatedItems->addWidget(calculated_);
    calculatedItems->addWidget(calculatedNote_);
    items->addWidget(calculatedBlock_);

    uncalibrated_ = wrapped(this, style::Role::callout, style::Tone::secondary);
    uncalibrated_->setText(QStringLiteral("Scores rank records. They are not calibrated probabilities."));
    items->addWidget(uncalibrated_);

    warning_ = new SymbolLabel("exclamationmark.triangle",
                               QStringLiteral("The alternative matched or beat this method in testing."),
                               style::Tone::orange, this);
    warning_->label()->setWordWrap(true);
    items->addWidget(warning_);

    unusual_ = wrapped(this, style::Role::body, style::Tone::orange);
    items->addWidget(unusual_);

    items->addWidget(style::divider(this));

    auto* buttons = new QHBoxLayout;
    watch_ = new QPushButton(this);
    compare_ = new QPushButton(QStringLiteral("Compare"), this);
    buttons->addWidget(watch_);
    buttons->addWidget(compare_);
    buttons->addStretch(1);
    items->addLayout(buttons);

    similar_ = linkButton(QStringLiteral("Find similar records \u2192"), this);
    items->addWidget(similar_);
    save_ = new QPushButton(QStringLiteral("Save prediction"), this);
    items->addWidget(save_, 0, Qt::AlignLeft);

    QVBoxLayout* effectItems = nullptr;
    effects_ = block(this, 6, effectItems);
    saved_ = wrapped(effects_, style::Role::caption);
    effectItems->addWidget(saved_);
    explain_ = linkButton(QStringLiteral("Check input effects"), effects_);
    effectItems->addWidget(explain_);
    effectsTitle_ = wrapped(effects_, style::Role::caption, style::Tone::secondary);
    effectsTitle_->setText(QStringLiteral("Change in score or estimate when resetting one input at a time"));
    effectItems->addWidget(effectsTitle_);
    // Starts empty: refresh() keeps one label here for each influence.
    effectLines_ = new QVBoxLayout;
    effectLines_->setSpacing(3);
    effectItems->addLayout(effectLines_);
    items->addWidget(effects_);

    // The disclosure group: collapsed when the card first shows.
    toggle_ = new QToolButton(this);
    toggle_->setText(QStringLiteral("Validation"));
    toggle_->setCheckable(true);
    toggle_->setAutoRaise(true);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setSymbol(toggle_, "chevron.right", style::Tone::secondary);
    items->addWidget(toggle_, 0, Qt::AlignLeft);
    validation_ = wrapped(this, style::Role::caption, style::Tone::secondary);
    validation_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // toggled fires when the state changes, not for the initial one, so the text has to be hidden
    // here to match the unchecked button. refresh() leaves the toggle alone, so an opened section
    // stays open when show() brings another answer.
    validation_->hide();
    items->addWidget(validation_);
    connect(toggle_, &QToolButton::toggled, this, [this](bool open) {
        setSymbol(toggle_, open ? "chevron.down" : "chevron.right", style::Tone::secondary);
        validation_->setVisible(open);
    });

    Workspace& app = bridge_.app();
    // a_ is read at the click, not when connecting, so after show() the button acts on the answer
    // then on the card.
    connect(watch_, &QPushButton::clicked, this, [this, &app] { app.toggleWatch(a_.row); });
    connect(compare_, &QPushButton::clicked, this, [this, &app] {
        const Answer pinned = a_;  // the card may be rebuilt by what follows
        app.compare(pinned);
        // From another page, Compare also moves to Predict with the same row, so the pinned answer
        // starts beside its own inputs. On Predict the inputs are left as they are.
        if (app.page() != Page::predict) app.use(pinned.row, Page::predict, std::nullopt);
    });
    connect(similar_, &QPushButton::clicked, this, [this, &app] {
        // The excluded row is passed along when the card stands on the Predict page; from any
        // other page the search starts without one.
        const std::optional<int> source = app.page() == Page::predict ? app.excluded() : std::nullopt;
        // Copied for the same reason as in Compare: the page change may rebuild the card while
        // use() still needs the row.
        const Row row = a_.row;
        app.use(row, Page::similar, source);
    });
    connect(save_, &QPushButton::clicked, this, [this, &app] { app.record({a_}); });
    connect(explain_, &QPushButton::clicked, this, [&app] { app.explainInputs(); });

    refresh();
    // These feed parts of the card that can change while the answer stays the same: the project
    // holds the watched state, the changes give the saved caption and the influences the effect
    // lines.
    bridge_.watch(this, {Property::project, Property::grid, Property::changes, Property::influences},
                  [this] { refresh(); });
}

void AnswerCard::show(const Answer& a, const Report& r) {
    // Both must match to skip the work: the same answer with a new report still refreshes, since
    // the text is made from the two together.
    if (a == a_ && r == r_) return;
    a_ = a;
    r_ = r;
    refresh();
}

void AnswerCard::refresh() {
    const Workspace& app = bridge_.app();
    const AnswerCardText text = answerCardText(a_, r_, app.target());
    setTextIfChanged(headline_, qs(text.headline));
    setTextIfChanged(value_, qs(text.value));
    // Joins the two labels for screen readers, which would otherwise announce the value without
    // saying what it is.
    value_->setAccessibleName(qs(text.headline + " " + text.value));

    // A missing optional hides its row and also empties the label through value_or(""), so no text
    // of an earlier answer stays behind in a hidden row.
    setShown(estimateBlock_, text.estimate.has_value());
    setTextIfChanged(estimateTitle_, qs(text.estimateTitle.value_or("")));
    setTextIfChanged(estimate_, qs(text.estimate.value_or("")));
    setShown(calculatedBlock_, text.calculated.has_value());
    setTextIfChanged(calculated_, qs(text.calculated.value_or("")));
    setShown(uncalibrated_, text.uncalibratedNote);
    setShown(warning_, text.reliabilityWarning);
    setShown(unusual_, text.unusual.has_value());
    setTextIfChanged(unusual_, qs(text.unusual.value_or("")));

    const bool watched = app.project().isWatched(a_.row);
    setTextIfChanged(watch_, watched ? QStringLiteral("Watched") : QStringLiteral("Watch"));
    setSymbol(watch_, watched ? "star.fill" : "star");
    if (save_->isEnabled() != text.saveEnabled) save_->setEnabled(text.saveEnabled);

    const bool predict = app.page() == Page::predict;
    // Hides the whole group away from the Predict page. The rows inside are still brought up to
    // date below, each with its own visibility, which takes effect when the group shows.
    setShown(effects_, predict);
    const std::optional<std::string> saved = lorvane::savedCaption(app.changes());
    setShown(saved_, saved.has_value());
    setTextIfChanged(saved_, qs(saved.value_or("")));
    const std::vector<std::string>& influences = app.influences();
    setShown(effectsTitle_, !influences.empty());
    // Labels are reused and just the difference is made or deleted: going from 5 influences to 3
    // deletes the last two, and from 0 to 4 adds four. Deleting a label also takes it out of the
    // layout, and the pop keeps lines_ free of dangling pointers.
    while (lines_.size() > influences.size()) {
        delete lines_.back();
        lines_.pop_back();
    }
    while (lines_.size() < influences.size()) {
        QLabel* line = wrapped(effects_, style::Role::caption);
        effectLines_->addWidget(line);
        lines_.push_back(line);
    }
    // The two loops above have made the sizes equal, so the index is valid in both lists.
    for (std::size_t i = 0; i < influences.size(); ++i) setTextIfChanged(lines_[i], qs(influences[i]));

    // Set even while the section is collapsed, so that opening it needs no refresh.
    setTextIfChanged(validation_, qs(text.validation));
}

}  // namespace lorvane
