/*
 * Edits the setup of the open table in the panels' shared state and gives it to the workspace when
 * the user applies it. User choices in this file's own controls go through edit(), which changes
 * the state and tells the shell; the shell's stateChanged signal then leads to refresh(), which
 * sets the controls from the state. Controls therefore hold no setup of their own, and one choice
 * can change what the others show. The list of inputs is built when its group is first opened.
 * Until apply() succeeds, the workspace keeps its previous setup.
 */
#include "Panels/SetupPanel.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Kit/Style.hpp"
#include "Panels/DecisionSettings.hpp"
#include "Panels/GoalEditor.hpp"
#include "Panels/GroupedForm.hpp"
#include "Panels/Panels.hpp"
#include "Panels/SetupRules.hpp"

namespace lorvane {

namespace {

FormSection* section(QVBoxLayout* into, QWidget* parent) {
    auto* frame = new FormSection(parent);
    into->addWidget(frame);
    return frame;
}

// Column names are shown as written: an ampersand is not a shortcut mark.
QString plain(const std::string& name) { return qs(name).replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

SetupPanel::SetupPanel(Panels& shell, Bridge& bridge) : QWidget(&shell), shell_(shell), bridge_(bridge) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The sections scroll while the buttons, added to the outer layout further down, stay in view.
    // The page follows the width of the scroll area, so no horizontal bar is needed.
    auto* scroll = new QScrollArea(this);

    noTabStop(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(scroll);
    page->setBackgroundRole(QPalette::Window);
    auto* sections = new QVBoxLayout(page);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(8);

    // 1. What are you deciding?
    sections->addWidget(formHeader(QStringLiteral("What are you deciding?"), page));
    FormSection* first = section(sections, page);
    deciding_ = addForm(first->body());
    QWidget* formHolder = deciding_->parentWidget();

    // The shell's picker keeps these callbacks beyond this constructor, so they capture a pointer
    // to the shell by value and nothing of this panel.
    Panels* shellPointer = &shell_;
    shell_.picker(
        QStringLiteral("Outcome"), [shellPointer] { return shellPointer->state().config.target; },
        [shellPointer](int column) { chooseOutcome(shellPointer->state().config, shellPointer->grid(), column); }, false,
        deciding_);

    goal_ = new QComboBox(formHolder);
    // The type is stored as item data as well as text; the handler and refresh() work with the
    // data, so the shown text could change without affecting them.
    for (std::string_view type : goalTypes) goal_->addItem(qs(type), qs(type));
    // `activated` is raised by the user's choice and not by setCurrentIndex. This matters for the
    // combo boxes here: refresh() sets their index, and a signal that also fired for that would
    // start another edit from within the refresh.
    connect(goal_, &QComboBox::activated, this, [this](int index) {
        const std::string type = str(goal_->itemData(index).toString());
        edit([&](Setup& s) { chooseGoalType(s, type); });
    });
    deciding_->addRow(QStringLiteral("Goal"), goal_);

    typeGroup_ = new Disclosure(QStringLiteral("Outcome type"), formHolder);
    QFormLayout* typeForm = addForm(typeGroup_->body());
    mode_ = new QComboBox(typeForm->parentWidget());
    // The enum value travels as an int in the item data, so the order of the entries need not
    // match the enum.
    for (Mode mode : allModes) mode_->addItem(qs(rawValue(mode)), static_cast<int>(mode));
    connect(mode_, &QComboBox::activated, this, [this](int index) {
        const auto mode = static_cast<Mode>(mode_->itemData(index).toInt());
        edit([&](Setup& s) { s.mode = mode; });
    });
    typeForm->addRow(QStringLiteral("Type"), mode_);
    deciding_->addRow(typeGroup_);

    goalEditor_ = new GoalEditor(shell_, deciding_);

    // Left without entries here, because the choices depend on the setup and the table; refresh()
    // fills them in.
    rankBy_ = new QComboBox(formHolder);
    connect(rankBy_, &QComboBox::activated, this, [this](int index) {
        const std::string positive = str(rankBy_->itemData(index).toString());
        edit([&](Setup& s) { s.positive = positive; });
    });
    deciding_->addRow(QStringLiteral("Rank by"), rankBy_);

    // 2. Decision, costs and advanced settings.
    FormSection* second = section(sections, page);
    decision_ = new DecisionSettings(shell_, second);
    second->body()->addWidget(decision_);

    // 3. The inputs, listed once the group is first opened.
    FormSection* third = section(sections, page);
    inputsGroup_ = new Disclosure(QStringLiteral("Inputs available at decision time"), third);
    inputsGroup_->body()->addWidget(formNote(
        QStringLiteral("Exclude future information, including final costs and outcomes. Checked inputs are used for "
                       "prediction."),
        style::Role::callout, true, inputsGroup_));
    auto* listHolder = new QWidget(inputsGroup_);
    inputList_ = new QVBoxLayout(listHolder);
    inputList_->setContentsMargins(0, 0, 0, 0);
    inputList_->setSpacing(2);
    inputsGroup_->body()->addWidget(listHolder);
    connect(inputsGroup_, &Disclosure::toggled, this, [this](bool open) {
        // A wide table means many widgets, so they wait for the first opening; later openings find
        // the rows in place. New rows carry no check marks or kinds yet, so refresh() must follow
        // at once, as no state change will trigger it.
        if (open && inputRows_.empty()) {
            buildInputs();
            refresh();
        }
    });
    third->body()->addWidget(inputsGroup_);

    sections->addStretch(1);
    scroll->setWidget(page);
    column->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    restore_ = new QPushButton(QStringLiteral("Restore suggestions"), this);
    // An auto-default button in a dialog becomes the one Return presses when it has the focus,
    // which would compete with Apply.
    restore_->setAutoDefault(false);
    // Replaces values in the edited state only; like other edits, it needs Apply to reach the
    // workspace.
    connect(restore_, &QPushButton::clicked, this, [this] { edit([this](Setup& s) { restoreSuggestions(s, shell_.grid()); }); });
    buttons->addWidget(restore_);
    buttons->addStretch(1);
    apply_ = new QPushButton(QStringLiteral("Apply"), this);
    makeProminent(apply_);
    apply_->setDefault(true);  // Return applies
    connect(apply_, &QPushButton::clicked, this, &SetupPanel::apply);
    buttons->addWidget(apply_);
    column->addLayout(buttons);

    connect(&shell_, &Panels::stateChanged, this, &SetupPanel::refresh);
    // The signal reports later changes, so the first display needs a direct call, made once all
    // controls exist.
    refresh();
}

// The one path for this panel's own edits. The change is made in place on the shared setup, and
// edited() must come after it, or the controls and the error line would be brought up to date with
// the old values.
void SetupPanel::edit(const std::function<void(Setup&)>& change) {
    change(shell_.state().config);
    shell_.edited();
}

// Adds one line per table column, in column order: inputRows_[i] belongs to column i, and
// refresh() relies on that. Nothing may be skipped or sorted here without also storing the column
// number in the row.
void SetupPanel::buildInputs() {
    const Grid& grid = shell_.grid();
    QWidget* parent = inputList_->parentWidget();
    inputRows_.reserve(grid.columnCount());
    for (std::size_t i = 0; i < grid.columnCount(); ++i) {
        const int index = static_cast<int>(i);
        const Column& profile = grid.columns[i];
        auto* line = new QWidget(parent);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        InputRow input{};
        input.box = new QCheckBox(plain(profile.name), line);
        // `clicked` reports the user's action, unlike `toggled`, which would also fire when
        // refresh() sets the box. The column number is captured by value, since the loop variable
        // is gone when the box is used.
        connect(input.box, &QCheckBox::clicked, this, [this, index](bool on) { edit([&](Setup& s) { setInput(s, index, on); }); });
        row->addWidget(input.box, 0, Qt::AlignVCenter);
        row->addStretch(1);
        input.constant = new QLabel(QStringLiteral("Constant"), line);
        style::setTone(input.constant, style::Tone::secondary);
        // Read from the column's profile once, when the line is built; refresh() does not revisit
        // it.
        input.constant->setVisible(profile.constant);
        row->addWidget(input.constant, 0, Qt::AlignVCenter);
        input.kind = new QComboBox(line);
        for (Kind kind : allKinds) input.kind->addItem(qs(kindTitle(kind)), static_cast<int>(kind));
        input.kind->setFixedWidth(125);
        nameControl(input.kind, QStringLiteral("Kind of ") + qs(profile.name));
        // The combo box pointer is copied into the handler because `input` is a local that ends
        // with this pass of the loop.
        connect(input.kind, &QComboBox::activated, this, [this, index, box = input.kind](int chosen) {
            const auto kind = static_cast<Kind>(box->itemData(chosen).toInt());
            edit([&](Setup& s) { s.kinds[index] = kind; });
        });
        row->addWidget(input.kind, 0, Qt::AlignVCenter);
        inputList_->addWidget(line);
        inputRows_.push_back(input);
    }
}

// Runs after each state change and only moves state into controls; it must not call edit(), which
// would lead back here. The shape computed at the top decides which optional rows are shown.
void SetupPanel::refresh() {
    const Setup& config = shell_.state().config;
    const Grid& grid = shell_.grid();
    const SetupShape shape = setupShape(config, grid);

    // findData gives −1 for a value that is not listed, and the box then shows no choice instead
    // of a wrong one.
    goal_->setCurrentIndex(goal_->findData(qs(goalType(config, grid))));
    mode_->setCurrentIndex(mode_->findData(static_cast<int>(config.mode)));
    goalEditor_->setShown(shape.goalEditor);
    if (shape.goalEditor) goalEditor_->refresh();

    std::vector<std::string> options = rankChoices(config, grid);
    // The entries are rebuilt only when the choices differ from those last shown, so an unrelated
    // edit leaves the list alone. The selection is set afterwards in either case, because clear()
    // drops it and the setup may have changed without the choices changing.
    if (options != rankOptions_) {
        rankOptions_ = std::move(options);
        rankBy_->clear();
        rankBy_->addItem(QStringLiteral("Most likely class"), QString());
        for (const std::string& choice : rankOptions_) rankBy_->addItem(qs(choice), qs(choice));
    }
    rankBy_->setCurrentIndex(rankBy_->findData(qs(config.positive)));
    deciding_->setRowVisible(rankBy_, shape.rankBy);

    decision_->refresh();

    // Empty until the group has been opened; there is nothing to update before that.
    if (!inputRows_.empty()) {
        const std::vector<int> features = config.features();
        for (std::size_t i = 0; i < inputRows_.size(); ++i) {
            const int index = static_cast<int>(i);
            const InputRow& input = inputRows_[i];
            // Binary search needs `features` in ascending order. With features {0, 2, 5}, column 2
            // is checked and column 3 is not.
            const bool checked = std::binary_search(features.begin(), features.end(), index);
            if (input.box->isChecked() != checked) input.box->setChecked(checked);
            input.box->setEnabled(inputEnabled(config, grid, index));
            input.kind->setCurrentIndex(input.kind->findData(static_cast<int>(shownKind(config, grid, index))));
        }
    }
}

// A setup that fails the check stays in the panel: the message goes into the shared state,
// edited() brings up the error line, and neither the workspace nor the sheet is touched. Otherwise
// the workspace receives the setup first and the sheet closes after it.
void SetupPanel::apply() {
    PanelState& state = shell_.state();
    if (auto problem = checkSetup(state.config, shell_.grid())) {
        state.error = *problem;
        shell_.edited();
        return;
    }
    bridge_.app().configure(state.config);
    shell_.dismiss();
}

}  // namespace lorvane
