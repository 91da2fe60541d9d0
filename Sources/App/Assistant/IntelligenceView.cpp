/*
 * Builds the controls of a sheet that talks to the language model, and keeps them in step with the
 * sheet's state. Edits, clicks and answers change fields such as `question_` and `proposed_`, and
 * `refresh()` then derives texts, visibility and enabled states from those fields and the
 * workspace. `suggest()` and `explainReport()` hand their work to `run()`, which marks the sheet
 * busy and gives them a numbered `finish`. A separate polling probe keeps `availability_` current
 * from the time the sheet is shown until `stop()`. `stop()` must run before the view goes away,
 * because the pending callbacks hold `this`.
 */
#include "Assistant/IntelligenceView.hpp"

#include <QAbstractTextDocumentLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include "Base/Failure.hpp"
#include "Base/Unicode.hpp"
#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Kit/Settings.hpp"
#include "Kit/Style.hpp"
#include "Panels/Panels.hpp"

namespace lorvane {
namespace {

// How often an open sheet asks again whether the server is there, so that starting or
// stopping it shows without reopening the sheet.
constexpr int recheckMilliseconds = 5000;

// The most characters of an explanation shown: about eight lines, what the Ask sheet has
// room for below its rows with all of them shown, laid out in a moment. A model's answer can
// be megabytes, and the label lays its whole text out on the main thread.
constexpr std::size_t shownExplanation = 600;

// Equal sizes mean that nothing was cut, so the ellipsis marks shortened text only: 1000
// characters show as the first 600 and "…", while 600 show unchanged. Only the label's text is
// shortened; `explanation_` keeps the whole answer.
QString explanationShown(const std::string& explanation) {
    const std::string_view shown = leadingCharacters(explanation, shownExplanation);
    return shown.size() == explanation.size() ? qs(explanation) : qs(std::string(shown) + "\u2026");
}

// A text field that grows with its text from `fewest` to `most` lines, then scrolls.
class GrowingField final : public QPlainTextEdit {
public:
    GrowingField(int fewest, int most, QWidget* parent) : QPlainTextEdit(parent), fewest_(fewest), most_(most) {
        setTabChangesFocus(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Typing changes the line count without resizing the field, so the text has to trigger a
        // fit as well as `resizeEvent()`.
        connect(document(), &QTextDocument::contentsChanged, this, [this] { fit(); });
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        fit();  // the wrapping changed
    }

private:
    // Sets the height to the clamped line count times the line spacing, plus document margin,
    // frame and contents margins. With bounds 2 and 4, one line of text still gets the height of
    // two, and seven lines get the height of four and scroll.
    void fit() {
        // The plain-text layout measures its document in lines.
        const int lines = static_cast<int>(document()->documentLayout()->documentSize().height());
        const int shown = std::clamp(lines, fewest_, most_);
        const int margins = static_cast<int>(2 * document()->documentMargin()) + 2 * frameWidth() +
                            contentsMargins().top() + contentsMargins().bottom();
        const int height = shown * fontMetrics().lineSpacing() + margins;
        // Setting the height can cause a resize event, which calls `fit()` again; the second pass
        // finds the height already in place and stops there. The minimum is compared too, since a
        // layout may have given the right height before it was ever fixed.
        if (height != this->height() || minimumHeight() != height) setFixedHeight(height);
    }
    int fewest_;
    int most_;
};

QLabel* wrapped(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// The order matters here: the busy indicator and the explanation label must exist before
// `build()`, whose `refresh()` writes to both. The timer is only configured; it starts when the
// sheet is shown. `project_` records the open project, so that the watch can tell a change inside
// that project from a switch to another one.
IntelligenceView::IntelligenceView(Panels& panels, Bridge& bridge, bool extract, QWidget* parent)
    : QWidget(parent), panels_(panels), bridge_(bridge), extract_(extract),
      assistant_(new Assistant(ServerConfig::configured(), this)), recheck_(new QTimer(this)),
      cloud_(cloudSummaries()), project_(bridge.app().project().id) {
    frame_ = new QVBoxLayout(this);
    frame_->setContentsMargins(0, 0, 0, 0);
    frame_->setSpacing(14);
    busyIndicator_ = new Busy(Busy::Size::small, this);
    busyIndicator_->setAccessibleName(QStringLiteral("Working"));
    explanationText_ = wrapped(QString(), this);
    explanationText_->setTextFormat(Qt::PlainText);  // the model's text, never markup
    explanationText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    frame_->addWidget(busyIndicator_, 0, Qt::AlignLeft);
    frame_->addWidget(explanationText_);
    // The Extract list takes the room below its rows; the Ask rows keep to the top.
    if (!extract_) frame_->addStretch(1);
    build();

    recheck_->setInterval(recheckMilliseconds);
    connect(recheck_, &QTimer::timeout, this, [this] { probe(); });
    bridge_.watch(this, {Property::project, Property::grid, Property::report}, [this] {
        if (bridge_.app().project().id != project_)
            restart();
        else
            refresh();
    });
}

// The callbacks of the job and the probe capture `this`, so both calls are cancelled while the
// members are still alive.
IntelligenceView::~IntelligenceView() { stop(); }

// Puts the content at index 0, above the busy indicator and the explanation. Those two belong to
// the frame and not to the content, so they survive when `restart()` deletes and rebuilds it. The
// content function has to run before `refresh()`, which uses the control pointers it sets.
void IntelligenceView::build() {
    content_ = extract_ ? extractContent() : askContent();
    frame_->insertWidget(0, content_, extract_ ? 1 : 0);
    refresh();
}

void IntelligenceView::restart() {
    stop();
    // Makes any `finish` of an earlier run stale: one made as run 4 finds `runs_` at 5 and returns
    // without touching the new state.
    ++runs_;
    question_.clear();
    explanation_.clear();
    column_ = 0;
    busy_ = false;
    proposed_.reset();
    values_.clear();
    valuesFor_.reset();
    rows_.clear();
    project_ = bridge_.app().project().id;
    // The control pointers into the old content dangle from here until `build()` assigns new ones,
    // so nothing may call `refresh()` in between.
    delete content_;
    build();
    // `stop()` above also ended the polling. A hidden sheet leaves it off, as `showEvent()` starts
    // it again.
    if (isVisible()) {
        probe();
        recheck_->start();
    }
}

void IntelligenceView::stop() {
    job_.cancel();
    probe_.cancel();
    recheck_->stop();
}

// Probes at once because the timer's first tick comes only after a full interval.
void IntelligenceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    probe();
    recheck_->start();
}

void IntelligenceView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The sheet closes or gives way to another panel; a minimised window is not that.
    if (!event->spontaneous()) stop();
}

void IntelligenceView::probe() {
    // Only the newest probe may answer, so an older result cannot replace a later one. It also
    // means that a probe still waiting after 5000 ms is cancelled by the next tick; `probeLimit`
    // in `ServerConfig`, 3000 ms by default, lies below that.
    probe_.cancel();
    probe_ = assistant_->available([this](Outcome<bool> up) {
        // A probe that ends in an error carries no value and counts as unavailable, just like an
        // answer of false.
        const Availability now = up.value.value_or(false) ? Availability::available : Availability::unavailable;
        // Most ticks of the timer bring no news; returning here spares a refresh for each.
        if (now == availability_) return;
        availability_ = now;
        refresh();
    });
}

// Starts a numbered run and repaints before calling `work`, so the controls are already disabled
// when the request goes out. An exception thrown by `work` itself ends the run through the same
// `finish` as a late error, so the sheet does not stay busy.
void IntelligenceView::run(std::function<void(Finish)> work) {
    busy_ = true;
    explanation_.clear();
    const std::uint64_t run = ++runs_;
    Finish finish = [this, run](std::exception_ptr error) {
        if (run != runs_) return;
        busy_ = false;
        // Errors share the label of the explanation, so a failed suggestion shows its message
        // there too.
        if (error) explanation_ = describe(error);
        refresh();
        // A request learns whether the server is there as well.
        probe();
    };
    refresh();
    try {
        work(finish);
    } catch (...) {
        finish(std::current_exception());
    }
}

QWidget* IntelligenceView::askContent() {
    auto* content = new QWidget(this);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(14);

    auto* intro = wrapped(QStringLiteral("Use a question to suggest settings. Only column names and your question are "
                                         "used on this computer."),
                          content);
    style::setTone(intro, style::Tone::secondary);
    rows->addWidget(intro);

    questionField_ = new GrowingField(2, 4, content);
    questionField_->setPlaceholderText(QStringLiteral("Which items could earn 25 in 60 days?"));
    questionField_->setAccessibleName(QStringLiteral("Question"));
    intro->setBuddy(questionField_);
    connect(questionField_, &QPlainTextEdit::textChanged, this, [this] {
        question_ = str(questionField_->toPlainText());
        refresh();
    });
    rows->addWidget(questionField_);

    suggest_ = new QPushButton(QStringLiteral("Suggest settings"), content);
    makeProminent(suggest_);
    connect(suggest_, &QPushButton::clicked, this, [this] { suggest(); });
    rows->addWidget(suggest_, 0, Qt::AlignLeft);

    proposal_ = new QLabel(content);
    rows->addWidget(proposal_);
    review_ = new QPushButton(QStringLiteral("Review in Configure"), content);
    connect(review_, &QPushButton::clicked, this, [this] {
        Workspace& app = bridge_.app();
        // Copied before the panel changes, so what is handed over does not depend on this view's
        // state during the switch.
        const std::optional<Setup> proposal = proposed_;
        // The setup panel opens on the next turn and takes the suggestion then.
        app.setPanel(Panel::setup);
        app.setSuggested(proposal);
    });
    rows->addWidget(review_, 0, Qt::AlignLeft);

    rows->addWidget(style::divider(content));

    unavailable_ = wrapped(QStringLiteral("The on-device language model is unavailable. Configure your analysis "
                                          "manually or use the suggested columns."),
                           content);
    style::setTone(unavailable_, style::Tone::secondary);
    rows->addWidget(unavailable_);

    configure_ = new QPushButton(QStringLiteral("Configure columns and goal"), content);
    connect(configure_, &QPushButton::clicked, this, [this] { bridge_.app().setPanel(Panel::setup); });
    rows->addWidget(configure_, 0, Qt::AlignLeft);

    summary_ = wrapped(QString(), content);
    rows->addWidget(summary_);
    explain_ = new QPushButton(content);
    connect(explain_, &QPushButton::clicked, this, [this] { explainReport(); });
    rows->addWidget(explain_, 0, Qt::AlignLeft);

    toExtract_ = new QPushButton(QStringLiteral("Extract an attribute from descriptions\u2026"), content);
    connect(toExtract_, &QPushButton::clicked, this, [this] { bridge_.app().setPanel(Panel::extract); });
    rows->addWidget(toExtract_, 0, Qt::AlignLeft);
    return content;
}

// Safe to call after any change of state, since it computes each control from current values and
// starts no request. The early return for Extract is needed: the Ask controls below it are null in
// that sheet, as the Extract controls are in the Ask sheet.
void IntelligenceView::refresh() {
    const Workspace& app = bridge_.app();
    const std::vector<std::string> names = app.grid().names();
    setShown(busyIndicator_, busy_);
    setTextIfChanged(explanationText_, explanationShown(explanation_));
    setShown(explanationText_, !explanation_.empty());
    if (extract_) {
        from_->setEnabled(!busy_);
        attribute_->setEnabled(!busy_);
        // In the Extract sheet `question_` holds the attribute's name. The column test covers an
        // empty grid: column 0 of 0 names leaves the button disabled.
        extractLocally_->setEnabled(canExtract(busy_, question_, names) &&
                                    static_cast<std::size_t>(column_) < names.size());
        create_->setEnabled(canCreate(busy_, values_));
        return;
    }
    suggest_->setEnabled(canSuggest(availability_, busy_, question_));
    setShown(proposal_, proposed_.has_value());
    setShown(review_, proposed_.has_value());
    if (proposed_) setTextIfChanged(proposal_, qs(proposalLine(*proposed_, names)));
    // While the state is still `checking`, the notice stays hidden and the extract button below
    // stays disabled, so the sheet does not claim that the model is missing before the first probe
    // has answered.
    setShown(unavailable_, availability_ == Availability::unavailable);
    const std::optional<Report>& report = app.report();
    setShown(summary_, report.has_value());
    setShown(explain_, report.has_value());
    if (report) setTextIfChanged(summary_, qs(report->summary));
    setTextIfChanged(explain_, qs(explainTitle(cloud_, cloudAvailable())));
    // Depends on `busy_` alone, not on the local model's availability, unlike the extract button.
    explain_->setEnabled(!busy_);
    toExtract_->setEnabled(availability_ == Availability::available);
}

// Notes the project's id when asking and compares it when the answer comes. The comparison does
// not rely on the bridge's watch having restarted the view by then.
void IntelligenceView::suggest() {
    run([this](Finish finish) {
        const Workspace& app = bridge_.app();
        const Uuid asked = app.project().id;
        job_ = assistant_->propose(question_, app.grid().names(), app.project().setup,
                                   [this, asked, finish](Outcome<Setup> answer) {
                                       // An answer about another project's table is dropped.
                                       if (bridge_.app().project().id != asked) return finish(nullptr);
                                       // An earlier suggestion stays in `proposed_` when a new
                                       // request fails, so it can still be reviewed.
                                       if (answer.error) return finish(answer.error);
                                       proposed_ = std::move(answer.value);
                                       finish(nullptr);
                                   });
    });
}

void IntelligenceView::explainReport() {
    const std::optional<Report>& shown = bridge_.app().report();
    if (!shown) return;
    // The work keeps its own copy of the report, because the workspace's report may be replaced or
    // cleared while the request is prepared.
    run([this, report = *shown](Finish finish) {
        const Uuid asked = bridge_.app().project().id;
        job_ = assistant_->explain(report, cloud_, [this, asked, finish](Outcome<std::string> answer) {
            if (bridge_.app().project().id != asked) return finish(nullptr);
            if (answer.error) return finish(answer.error);
            explanation_ = std::move(*answer.value);
            finish(nullptr);
        });
    });
}

}  // namespace lorvane
