/*
 * Builds the form that turns the open table into a summary project, and runs the computation in
 * the background. The controls write into the shell's PanelState and call edited(); refresh(), run
 * on the shell's stateChanged, copies that state back into the widgets. create() completes the
 * recipe with the picked columns and starts the job, whose callback reports a failure, drops an
 * outdated result, or closes the sheet and activates the new project.
 */
#include "Panels/SummaryPanel.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Base/Failure.hpp"
#include "Kit/Background.hpp"
#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Panels/GroupedForm.hpp"
#include "Panels/Panels.hpp"
#include "Panels/SummaryRules.hpp"

namespace lorvane {

namespace {

QPushButton* stepButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // Push buttons in a dialog are auto-default, so without this Enter would press a focused
    // stepper button instead of the default button, "Create summary".
    button->setAutoDefault(false);
    button->setFixedWidth(30);
    button->setAccessibleName(name);
    button->setToolTip(name);
    return button;
}

}  // namespace

SummaryPanel::SummaryPanel(Panels& shell, Bridge& bridge) : QWidget(&shell), shell_(shell), bridge_(bridge) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(formNote(QStringLiteral("Create a separate local project. Each period uses only earlier transactions as "
                                              "inputs."),
                               style::Role::body, false, this));

    auto* section = new FormSection(this);
    form_ = addForm(section->body());
    QWidget* in = form_->parentWidget();
    // The pickers' lambdas outlive this constructor and go on using the object behind this
    // reference, so shell_.state() must keep returning the same one.
    PanelState& state = shell_.state();
    shell_.picker(
        QStringLiteral("Product or customer"), [&state] { return state.key; }, [&state](int c) { state.key = c; }, true, form_);
    shell_.picker(
        QStringLiteral("Value"), [&state] { return state.amount; }, [&state](int c) { state.amount = c; }, true, form_);
    shell_.picker(
        QStringLiteral("Transaction date"), [&state] { return state.day; }, [&state](int c) { state.day = c; }, true, form_);

    unit_ = new QComboBox(in);
    for (IntervalUnit unit : allIntervalUnits) unit_->addItem(qs(rawValue(unit)), static_cast<int>(unit));
    // activated fires on the user's choice but not on setCurrentIndex(), so refresh() can set the
    // picker without writing the state again. The measure picker relies on the same.
    connect(unit_, &QComboBox::activated, this, [this](int index) {
        shell_.state().recipe.unit = static_cast<IntervalUnit>(unit_->itemData(index).toInt());
        shell_.edited();
    });
    form_->addRow(QStringLiteral("Summarize by"), unit_);

    order_ = shell_.picker(
        QStringLiteral("Order ID"), [&state] { return state.recipe.orderField; },
        [&state](int c) { state.recipe.orderField = c; }, true, form_);

    measure_ = new QComboBox(in);
    for (std::string_view measure : summaryMeasures) measure_->addItem(qs(measure), qs(measure));
    connect(measure_, &QComboBox::activated, this, [this](int index) {
        shell_.state().recipe.measure = str(measure_->itemData(index).toString());
        shell_.edited();
    });
    form_->addRow(QStringLiteral("Outcome"), measure_);

    // The stepper: its label tells the count, the buttons move it within 1 … 52.
    stepper_ = new QWidget(in);
    auto* steps = new QHBoxLayout(stepper_);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(4);
    fewer_ = stepButton(qs("\xE2\x88\x92"), QStringLiteral("Fewer prior periods"), stepper_);
    more_ = stepButton(QStringLiteral("+"), QStringLiteral("More prior periods"), stepper_);
    steps->addStretch(1);
    steps->addWidget(fewer_);
    steps->addWidget(more_);
    auto step = [this](int by) {
        int& lookback = shell_.state().recipe.lookback;
        // At 52, a step up gives 53 and is clamped back to 52. A stored count outside the range is
        // pulled in by the first step: 60 less 1 is 59, which becomes 52.
        lookback = std::clamp(lookback + by, fewestPriorPeriods, mostPriorPeriods);
        shell_.edited();
    };
    connect(fewer_, &QPushButton::clicked, this, [step] { step(-1); });
    connect(more_, &QPushButton::clicked, this, [step] { step(+1); });
    prior_ = new QLabel(in);
    prior_->setBuddy(fewer_);
    form_->addRow(prior_, stepper_);

    through_ = new QLineEdit(in);
    through_->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    // textEdited leaves out changes made by setText(), so the text refresh() puts in does not come
    // back as an edit. The date is stored as typed, complete or not.
    connect(through_, &QLineEdit::textEdited, this, [this](const QString& text) {
        shell_.state().recipe.through = str(text);
        shell_.edited();
    });
    form_->addRow(QStringLiteral("Observed through"), through_);

    note_ = formNote(QStringLiteral("Include periods after a first transaction while active in the lookback. Missing orders "
                                    "count as zero. The open period becomes your candidate list."),
                     style::Role::caption, false, in);
    form_->addRow(note_);
    column->addWidget(section);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    create_ = new QPushButton(this);
    makeProminent(create_);
    create_->setDefault(true);
    connect(create_, &QPushButton::clicked, this, &SummaryPanel::create);
    buttons->addWidget(create_);
    column->addLayout(buttons);

    connect(&shell_, &Panels::stateChanged, this, &SummaryPanel::refresh);
    // Comes last because refresh() touches widgets made throughout the constructor, up to create_.
    refresh();
}

SummaryPanel::~SummaryPanel() {
    // The sheet closed: a summary still being made is not wanted any more.
    if (running_) running_->cancel();
}

void SummaryPanel::refresh() {
    const PanelState& state = shell_.state();
    const Recipe& recipe = state.recipe;
    // findData() gives -1 for a value the list lacks, which leaves the picker blank and the recipe
    // as it is.
    unit_->setCurrentIndex(unit_->findData(static_cast<int>(recipe.unit)));
    measure_->setCurrentIndex(measure_->findData(qs(recipe.measure)));
    setTextIfChanged(prior_, qs(priorPeriodsTitle(recipe.lookback)));
    fewer_->setEnabled(recipe.lookback > fewestPriorPeriods);
    more_->setEnabled(recipe.lookback < mostPriorPeriods);
    // Skipped while the user is typing, so that the cursor and a half-written date are left alone.
    if (!through_->hasFocus()) setTextIfChanged(through_, qs(recipe.through));
    // Summarizing by batch has no periods, so these five rows are hidden. Their values stay in the
    // recipe and show again when another unit is chosen.
    const bool rows = periodic(recipe);
    for (QWidget* field : {static_cast<QWidget*>(order_), static_cast<QWidget*>(measure_), stepper_,
                           static_cast<QWidget*>(through_), static_cast<QWidget*>(note_)})
        form_->setRowVisible(field, rows);
    setTextIfChanged(create_, state.working ? qs("Preparing\xE2\x80\xA6") : QStringLiteral("Create summary"));
    create_->setEnabled(!state.working);
}

void SummaryPanel::create() {
    PanelState& state = shell_.state();
    if (state.working) return;
    // The three column pickers write to the panel state, not to the recipe, so their choices are
    // joined to it before the copy below is taken.
    state.recipe.entity = state.key;
    state.recipe.amount = state.amount;
    state.recipe.date = state.day;
    // One copy serves both the computation and the project made from it; edits to the form during
    // the work affect neither.
    const Recipe recipe = state.recipe;
    Workspace& app = bridge_.app();
    const Uuid source = app.project().id;
    state.working = true;
    shell_.edited();

    if (running_) running_->cancel();
    running_ = std::make_shared<CancelToken>();
    // The table is captured here, before the job starts, so the work itself does not go through
    // the workspace.
    inBackground<Grid>(
        app, this, running_, [recipe, table = app.grid()] { return recipe.make(table); },
        [this, recipe, source](Outcome<Grid> made) {
            PanelState& now = shell_.state();
            Workspace& workspace = bridge_.app();
            // Cleared ahead of the three ways out below; otherwise the button would stay disabled
            // at "Preparing…" after a failure.
            now.working = false;
            if (made.error) {
                // The failure stays in the sheet; the settings are kept for another try. (Only
                // closing the sheet cancels the work, and then this panel is gone.)
                now.error = describe(made.error);
                shell_.edited();
                return;
            }
            // A summary for a project that is no longer open, or a sheet that is closed, is dropped.
            if (workspace.project().id != source || workspace.panel() != Panel::aggregate) {
                shell_.edited();
                return;
            }
            // Built before activate() takes the table by move, because the new project gets its
            // pasted rows, headers and suggested setup from it.
            Project summary = summaryProject(workspace.project(), recipe, *made.value);
            // From here on the code uses locals, not the panel, since dismissing ends the sheet it
            // belongs to.
            shell_.dismiss();
            workspace.activate(std::move(*made.value), std::move(summary));
        });
}

}  // namespace lorvane
