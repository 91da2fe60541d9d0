/*
 * Works the setup panel's pickers, switches and fields as a user does and compares the result with
 * the panel's working setup. Edits go to that copy at once, and the controls then show, hide or
 * rename themselves to fit it. The project's setup changes only when Apply finds no problem;
 * otherwise the first problem appears in the shell's error line and the edits stay. Groups may
 * make their controls when first opened, so tests expand a group and settle before using what is
 * inside.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include "Base/Numbers.hpp"
#include "Base/Today.hpp"
#include "Kit/Controls.hpp"
#include "Kit/Style.hpp"
#include "Panels/DecisionSettings.hpp"
#include "Panels/GoalEditor.hpp"
#include "Panels/SetupPanel.hpp"
#include "Panels/SetupRules.hpp"
#include "Main/PageViews.hpp"
#include "Panels/Sheet.hpp"
#include "DealsTable.hpp"
#include "PanelTest.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

using Config = lorvane::Setup;

class SetupSheet : public ::testing::Test {
protected:
    PanelViews views;
    Workspace& app = views.app();
    std::unique_ptr<Panels> panels;
    SetupPanel* setup = nullptr;

    // Opens the panel over the table with a number outcome (Price) and three inputs.
    void open(const std::function<void(Config&)>& change = {}) {
        // The setup starts from an empty one instead of the suggestion for the table, so the tests
        // know what it holds. The caller's change runs last and can override anything set here.
        const Grid grid = deals();
        Project project = Project::forTable("Deals", grid);
        project.setup = Config();
        project.setup.target = 1;
        project.setup.key = 0;
        project.setup.inputs = {3, 7, 8};
        // A fixed cutoff keeps the tests from depending on the day they run.
        project.setup.useToday = false;
        project.setup.cutoff = "2024-03-01";
        if (change) change(project.setup);
        app.activate(grid, project);
        views.advance(1000);
        panels = views.open(Panel::setup);
        setup = qobject_cast<SetupPanel*>(panels->content());
        ASSERT_NE(setup, nullptr);
    }
    // The panel's working copy. It differs from the project's setup as soon as something is edited
    // and until Apply succeeds.
    Config& config() { return panels->state().config; }
    // Finds a control through the form label that names it. The index counts only labels with this
    // text whose control is of the asked type, and the result is null when there is none.
    template <class Field>
    Field* row(const QString& label, int index = 0) {
        return field<Field>(panels.get(), label, index);
    }
    // Opens a group; what it makes shows on the next turn.
    void expand(Disclosure* group) {
        // Clicks only a closed group, because a click on an open one would close it again.
        if (!group->expanded()) group->header()->click();
        views.settle();
    }
    void click(QAbstractButton* button) {
        button->click();
        views.settle();
    }
};

}  // namespace

TEST_F(SetupSheet, OpensOnTheProjectsSetupWithEveryGroupCollapsed) {
    open();
    EXPECT_EQ(config(), app.project().setup);
    EXPECT_EQ(row<ColumnPicker>("Outcome")->currentText(), "Price");
    EXPECT_EQ(setup->goalPicker()->currentText(), "Estimate a value or quantity");
    EXPECT_EQ(setup->modePicker()->currentText(), "Automatic");
    // The class to rank by and the threshold belong to category and goal outcomes; Price opens as
    // a plain number.
    EXPECT_FALSE(shown(setup->rankPicker(), panels.get()));
    EXPECT_FALSE(shown(row<NumberField>("Threshold"), panels.get()));
    for (Disclosure* group : {setup->typeGroup(), setup->inputsGroup(), setup->decisionSettings()->capacityGroup(),
                              setup->decisionSettings()->costsGroup(), setup->decisionSettings()->advancedGroup()})
        EXPECT_FALSE(group->expanded()) << group->title().toStdString();
    EXPECT_EQ(setup->decisionSettings()->capacityGroup()->title(), "How many can you act on?");
    expand(setup->decisionSettings()->costsGroup());
    EXPECT_EQ(row<NumberField>("Per unit over")->text(), "1");
    EXPECT_EQ(row<NumberField>("Per unit under")->text(), "1");
    expand(setup->decisionSettings()->advancedGroup());
    for (const char* picker : {"Compare with existing estimate", "Group comparable records by", "Outcome known on",
                               "Time order", "Hold out entire groups"})
        EXPECT_EQ(row<ColumnPicker>(picker)->currentText(), "None") << picker;
    // The one column picker in this group that starts with a value, since the helper sets the key
    // to column 0.
    EXPECT_EQ(row<ColumnPicker>("Stable record ID")->currentText(), "ID");
    EXPECT_TRUE(panels->errorLine()->isHidden());
}

TEST_F(SetupSheet, GoalTypesSetTheModeAndTheCapacity) {
    open();
    choose(setup->goalPicker(), "Rank opportunities");
    EXPECT_EQ(config().mode, Mode::value);
    // Ranking needs at least one place, so the capacity goes from 0 to 1; going back to an
    // estimate below sets it to 0 again.
    EXPECT_EQ(config().plan().capacity, 1);
    EXPECT_EQ(setup->modePicker()->currentText(), "Number");
    EXPECT_EQ(setup->decisionSettings()->capacityGroup()->title(), "Top 1 \xC2\xB7 whole list");
    choose(setup->goalPicker(), "Estimate a value or quantity");
    EXPECT_EQ(config().plan().capacity, 0);
    EXPECT_EQ(setup->decisionSettings()->capacityGroup()->title(), "How many can you act on?");

    // A category keeps the capacity and asks for the class to rank by.
    choose(setup->goalPicker(), "Rank opportunities");
    choose(setup->goalPicker(), "Identify a category or risk");
    EXPECT_EQ(setup->goalPicker()->currentText(), "Identify a category or risk");
    EXPECT_EQ(config().plan().capacity, 1);
    ASSERT_TRUE(shown(setup->rankPicker(), panels.get()));
    // Price has no class chosen yet. With a capacity of 1 the list needs one to be ordered by, so
    // Apply refuses.
    EXPECT_EQ(setup->rankPicker()->currentText(), "Most likely class");
    setup->applyButton()->click();
    EXPECT_EQ(panels->errorLine()->text(), "Choose the category to rank by.");
}

TEST_F(SetupSheet, ANewOutcomeResetsTheModeClassAndDecision) {
    open([](Config& s) {
        // Gives the mode and the decision values that the new outcome has to clear.
        s.mode = Mode::value;
        s.decision = Decision();
        s.decision->capacity = 3;
        s.decision->reference = 7;
    });
    choose(row<ColumnPicker>("Outcome"), "Churn");
    EXPECT_EQ(config().target, 2);
    EXPECT_EQ(config().mode, Mode::automatic);
    // Churn holds "No", "Yes" and "yes"; the class to rank by is picked without asking the user.
    EXPECT_EQ(config().positive, "Yes");
    EXPECT_FALSE(config().decision);
    EXPECT_EQ(setup->goalPicker()->currentText(), "Identify a category or risk");
    EXPECT_EQ(setup->rankPicker()->currentText(), "Yes");
    QStringList offered;
    for (int i = 0; i < setup->rankPicker()->count(); ++i) offered << setup->rankPicker()->itemText(i);
    // Classes differ by case, so "Yes" and "yes" are offered separately after the entry for no
    // fixed class.
    EXPECT_EQ(offered, (QStringList{"Most likely class", "No", "Yes", "yes"}));
    choose(setup->rankPicker(), "No");
    EXPECT_EQ(config().positive, "No");
    // The number column of 0 and 1 is read as classes too.
    choose(row<ColumnPicker>("Outcome"), "Flag");
    EXPECT_EQ(config().positive, "1");
    EXPECT_EQ(setup->goalPicker()->currentText(), "Identify a category or risk");
}

TEST_F(SetupSheet, InputCheckboxesKindsAndTheColumnsThatBlockThem) {
    open();
    EXPECT_TRUE(setup->inputRows().empty()) << "the list is made when first opened";
    expand(setup->inputsGroup());
    // Kept as a reference and indexed by column number, so the checks further down see the same
    // rows after later choices.
    const auto& rows = setup->inputRows();
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[8].box->text(), "R&&D");  // shown as written, not as a shortcut
    EXPECT_TRUE(rows[8].box->isChecked());
    EXPECT_FALSE(rows[0].box->isChecked()) << "the record ID";
    EXPECT_FALSE(rows[0].box->isEnabled());
    EXPECT_FALSE(rows[1].box->isEnabled()) << "the outcome";
    EXPECT_FALSE(rows[6].box->isEnabled()) << "constant";
    EXPECT_TRUE(shown(rows[6].constant, panels.get()));
    EXPECT_FALSE(shown(rows[7].constant, panels.get()));
    EXPECT_EQ(rows[1].kind->currentText(), "Number");
    // Only the checkbox is blocked for a constant column; its kind can still be changed.
    EXPECT_TRUE(rows[6].kind->isEnabled());

    // Unticking Cost takes it out of the inputs and also records it as hidden. Bought, below, is
    // not an input at first and ticking adds it.
    rows[7].box->click();
    EXPECT_FALSE(config().inputs.count(7));
    EXPECT_TRUE(config().hidden.count(7));
    rows[4].box->click();
    EXPECT_TRUE(config().inputs.count(4));
    choose(rows[1].kind, "Category");
    EXPECT_EQ(config().kinds.at(1), Kind::category);
    choose(rows[2].kind, "Category");  // the detected kind is stored as well
    EXPECT_EQ(config().kinds.at(2), Kind::category);

    // Decision columns that are never inputs disable their checkbox; others do not.
    expand(setup->decisionSettings()->advancedGroup());
    // The picker's item is plain "R&D", while the checkbox needs a doubled ampersand to show the
    // same text.
    choose(row<ColumnPicker>("Hold out entire groups"), "R&D");
    EXPECT_FALSE(rows[8].box->isEnabled());
    // R&D was ticked when the panel opened, so becoming the held-out group unticks it as well as
    // disabling it.
    EXPECT_FALSE(rows[8].box->isChecked());
    choose(row<ColumnPicker>("Group comparable records by"), "Flag");
    EXPECT_TRUE(rows[3].box->isEnabled());
    choose(row<ColumnPicker>("Stable record ID"), "None");
    // With no record ID chosen, column 0 is free to be an input again.
    EXPECT_TRUE(rows[0].box->isEnabled());
}

TEST_F(SetupSheet, GoalEditorBuildsTheCalculationTheCoreEvaluates) {
    // Pins today for the whole test, which the cutoff switch near the end writes as 2024-03-09.
    const TodayPin pin(daysFromCivil(2024, 3, 9));
    open();
    choose(setup->goalPicker(), "Goal by date");
    EXPECT_EQ(config().mode, Mode::goal);
    EXPECT_FALSE(shown(setup->rankPicker(), panels.get()));
    GoalEditor* goal = setup->goalEditor();
    ASSERT_TRUE(shown(goal->addButton(), panels.get()));
    // The working setup starts with a threshold of 25 and 60 days, although the helper sets
    // neither.
    EXPECT_EQ(row<NumberField>("Threshold")->text(), "25");
    EXPECT_EQ(row<NumberField>("Within days")->text(), "60");

    click(goal->addButton());
    ASSERT_EQ(goal->terms().size(), 1u);
    // A new term subtracts the constant 0, so adding one leaves the calculation's result as it
    // was. Column -1 stands for the constant.
    EXPECT_EQ(config().terms[0], (Formula{"-", -1, 0}));
    EXPECT_EQ(goal->terms()[0].op->currentText(), "-");
    EXPECT_EQ(goal->terms()[0].column->currentText(), "Constant");
    EXPECT_EQ(goal->terms()[0].amount->text(), "0");
    choose(goal->terms()[0].column, "Cost");
    // The literal matters only for a constant, so choosing a column hides its field.
    EXPECT_FALSE(shown(goal->terms()[0].amount, panels.get()));
    click(goal->addButton());
    choose(goal->terms()[1].op, "\xC3\x97");
    typeInto(goal->terms()[1].amount, "2");
    // Price 120 − Cost 80, then × 2.
    EXPECT_EQ(config().computed(deals().row(0)), 80.0);

    // A third row, then the first removed: the others move up in order.
    click(goal->addButton());
    typeInto(goal->terms()[2].amount, "7");
    // Before the removal the terms are "- Cost", "× 2" and "- 7"; afterwards "× 2" is term 0 and
    // "- 7" is term 1, in the setup and in the rows alike.
    click(goal->terms()[0].remove);
    ASSERT_EQ(config().terms.size(), 2u);
    EXPECT_EQ(config().terms[0], (Formula{"\xC3\x97", -1, 2}));
    EXPECT_EQ(config().terms[1], (Formula{"-", -1, 7}));
    ASSERT_EQ(goal->terms().size(), 2u);
    EXPECT_EQ(goal->terms()[0].amount->text(), "2");

    // A column and back to the constant shows the literal kept meanwhile.
    choose(goal->terms()[1].column, "Cost");
    choose(goal->terms()[1].column, "Constant");
    EXPECT_TRUE(shown(goal->terms()[1].amount, panels.get()));
    EXPECT_EQ(goal->terms()[1].amount->text(), "7");

    // Two form rows are labelled "Goal", so index 1 passes over the first. The choice is stored as
    // the sign ≤ and not as the words shown.
    choose(row<QComboBox>("Goal", 1), "At most");
    EXPECT_EQ(config().comparison, "\xE2\x89\xA4");
    typeInto(row<NumberField>("Within days"), "soon");
    EXPECT_EQ(config().horizon, 60) << "text that is no number keeps the days";
    typeInto(row<NumberField>("Within days"), "30");
    EXPECT_EQ(config().horizon, 30);

    // The observation cutoff follows today while the switch is on.
    QCheckBox* today = button<QCheckBox>(panels.get(), "Use today as observation cutoff");
    QLineEdit* cutoff = row<QLineEdit>("Observed through");
    EXPECT_EQ(cutoff->placeholderText(), "YYYY-MM-DD");
    EXPECT_TRUE(cutoff->isEnabled());
    // The switch starts off because the helper sets useToday to false, so this click turns it on
    // and replaces the fixed cutoff.
    today->click();
    EXPECT_EQ(config().cutoff, "2024-03-09");
    EXPECT_EQ(cutoff->text(), "2024-03-09");
    EXPECT_FALSE(cutoff->isEnabled());
    // Turning the switch off keeps the date it filled in and only makes the field editable again.
    today->click();
    EXPECT_EQ(cutoff->text(), "2024-03-09");
    EXPECT_TRUE(cutoff->isEnabled());
}

TEST_F(SetupSheet, CapacityCostsAndTheMinimum) {
    open();
    DecisionSettings* decision = setup->decisionSettings();
    expand(decision->capacityGroup());
    typeInto(row<NumberField>("Places per period (0 for all)"), "10");
    choose(row<QComboBox>("Review every"), "Week");
    EXPECT_EQ(decision->capacityGroup()->title(), "Top 10 \xC2\xB7 week");
    // The same 10 now counts as a share of the list instead of a number of places, and the period
    // stays.
    button<QCheckBox>(panels.get(), "Use a percentage")->click();
    EXPECT_EQ(decision->capacityGroup()->title(), "Top 10% \xC2\xB7 week");
    // A number outcome with places: no costs.
    EXPECT_FALSE(shown(decision->costsGroup(), panels.get()));
    // With 0 places nothing is cut off, so the costs of estimating over or under apply again.
    typeInto(row<NumberField>("Places per period (0 for all)"), "0");
    EXPECT_TRUE(shown(decision->costsGroup(), panels.get()));

    QCheckBox* minimum = decision->minimumToggle();
    EXPECT_EQ(minimum->text(), "Set a minimum estimate");
    EXPECT_FALSE(shown(decision->minimumField(), panels.get()));
    minimum->click();
    // Ticking the box starts from 25 rather than from an empty value.
    EXPECT_EQ(config().plan().minimum, 25.0);
    ASSERT_TRUE(shown(decision->minimumField(), panels.get()));
    EXPECT_EQ(decision->minimumField()->text(), "25");
    // Emptying the field removes the minimum altogether instead of storing 0, which also unticks
    // the box and hides the field.
    typeInto(decision->minimumField(), "");
    EXPECT_FALSE(config().plan().minimum);
    EXPECT_FALSE(minimum->isChecked());
    EXPECT_FALSE(shown(decision->minimumField(), panels.get()));

    // In goal mode the minimum is a switch only, and the decision date is the goal's.
    choose(setup->goalPicker(), "Goal by date");
    EXPECT_EQ(minimum->text(), "Only show estimates meeting the goal");
    // The same checkbox serves goal mode under another text. It was left unticked above, so this
    // click turns it on.
    minimum->click();
    EXPECT_FALSE(shown(decision->minimumField(), panels.get()));
    EXPECT_FALSE(shown(row<ColumnPicker>("Decision date"), panels.get()));
    // Classes outside goal mode have no minimum at all.
    choose(setup->goalPicker(), "Identify a category or risk");
    EXPECT_FALSE(shown(minimum, panels.get()));
    expand(decision->costsGroup());
    // Unlike a number outcome, classes keep their costs when there are places; the fields are then
    // for a needless review and a missed case.
    typeInto(row<NumberField>("Places per period (0 for all)"), "5");
    EXPECT_TRUE(shown(row<NumberField>("Unnecessary review"), panels.get()));
    EXPECT_TRUE(shown(row<NumberField>("Missed case"), panels.get()));
}

TEST_F(SetupSheet, ApplyShowsTheFirstProblemAndKeepsTheEdits) {
    open();
    QSignalSpy closed(panels.get(), &Panels::dismissRequested);
    // A copy, so the comparison after the failed Apply does not follow the project.
    const Config stored = app.project().setup;
    expand(setup->decisionSettings()->capacityGroup());
    // A weekly review needs a date to tell the weeks apart, and none has been chosen yet.
    choose(row<QComboBox>("Review every"), "Week");
    setup->applyButton()->click();
    EXPECT_EQ(panels->errorLine()->text(), "Check capacity, costs and the date for each review period.");
    EXPECT_FALSE(panels->errorLine()->isHidden());
    EXPECT_EQ(panels->errorLine()->palette().color(QPalette::WindowText), style::orange(panels->palette()));
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(config().plan().period, IntervalUnit::week);
    EXPECT_EQ(app.project().setup, stored);

    // Mended, it applies: the workspace gets the setup and the sheet closes.
    choose(row<ColumnPicker>("Decision date"), "Bought");
    EXPECT_EQ(row<ColumnPicker>("Time order")->currentText(), "Bought") << "one field, offered twice";
    setup->applyButton()->click();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(app.project().setup.start, 4);
    EXPECT_EQ(app.project().setup.plan().period, IntervalUnit::week);
}

TEST_F(SetupSheet, ClosingWithoutApplyDropsTheEdits) {
    open();
    const Config stored = app.project().setup;
    choose(row<ColumnPicker>("Outcome"), "Churn");
    // Destroys the shell together with its working setup, so neither config() nor the setup
    // pointer may be used after this.
    panels.reset();  // the sheet closes
    views.settle();
    EXPECT_EQ(app.project().setup, stored);
}

TEST_F(SetupSheet, RestoreSuggestionsReplacesTheWorkingSetup) {
    // An override of Price's kind gives Restore something to discard.
    open([](Config& s) { s.kinds = {{1, Kind::category}}; });
    setup->restoreButton()->click();
    Config expected = Config::suggested(app.grid());
    // Follows the same rule as the panel: the mode and class are reset only if the suggestion
    // moves the outcome away from column 1.
    if (expected.target != 1) resetForOutcome(expected, app.grid());
    EXPECT_EQ(config(), expected);
    // The outcome cannot be "None", so the picker's index equals the column number.
    EXPECT_EQ(row<ColumnPicker>("Outcome")->currentIndex(), expected.target);
}

TEST_F(SetupSheet, ColumnsOutsideTheTableShowAsNone) {
    open([](Config& s) {
        // The table has columns 0 to 8, so 40 and 41 point at nothing.
        s.start = 40;
        s.group = 41;
        s.decision = Decision();
        s.decision->period = IntervalUnit::week;
    });
    expand(setup->decisionSettings()->advancedGroup());
    EXPECT_EQ(row<ColumnPicker>("Time order")->currentText(), "None");
    EXPECT_EQ(row<ColumnPicker>("Hold out entire groups")->currentText(), "None");
    setup->applyButton()->click();
    // A start column outside the table counts as no date at all, so the weekly review is refused
    // just as if none had been chosen.
    EXPECT_EQ(panels->errorLine()->text(), "Check capacity, costs and the date for each review period.");
}

TEST_F(SetupSheet, ReturnInTheSheetApplies) {
    open();
    // Only the shell is dropped. The workspace still has the setup panel set, so the sheet made
    // below opens on it without another call to setPanel.
    panels.reset();
    QWidget window;
    window.resize(1120, 760);
    window.show();
    auto* sheet = new Sheet(views.bridge, makeContent, &window);
    views.settle();
    ASSERT_TRUE(sheet->isVisible());
    // Looked up again, because the fixture's pointer went with the shell that was reset.
    auto* content = qobject_cast<SetupPanel*>(sheet->panels()->content());
    ASSERT_NE(content, nullptr);
    choose(content->goalPicker(), "Rank opportunities");
    // Sent to the sheet and not to the Apply button, so the key has to find its own way to it.
    QTest::keyClick(sheet, Qt::Key_Return);
    views.settle();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(app.panel(), std::nullopt);
    // The project started with no places; the 1 comes from choosing to rank and shows that the
    // edit was applied and not just dismissed.
    EXPECT_EQ(app.project().setup.plan().capacity, 1);
}

TEST_F(SetupSheet, ScreenReadersReadWhatEveryPickerSets) {
    open();
    choose(setup->goalPicker(), "Goal by date");
    // Term pickers exist only once there is a term, and the groups below may make theirs on
    // opening, so all this comes before the loop over every picker.
    click(setup->goalEditor()->addButton());
    expand(setup->inputsGroup());
    expand(setup->decisionSettings()->advancedGroup());
    const auto& rows = setup->inputRows();
    ASSERT_EQ(rows.size(), 9u);
    // Each kind picker names its column, since nine equal labels would not tell a listener which
    // one is meant.
    EXPECT_EQ(accessibleLabels(rows[1].kind), QStringList{"Kind of Price"});
    const auto& term = setup->goalEditor()->terms().at(0);
    EXPECT_EQ(accessibleLabels(term.op), QStringList{"Operator"});
    EXPECT_EQ(accessibleLabels(term.column), QStringList{"Column"});
    // Every picker of the sheet says what it sets, and is a combo box to screen readers.
    for (QComboBox* picker : panels->findChildren<QComboBox*>()) {
        // The loop also reaches pickers that are hidden at the moment, so these need a label and
        // the combo box role too.
        EXPECT_EQ(accessibleRole(picker), QAccessible::ComboBox);
        EXPECT_FALSE(accessibleLabels(picker).isEmpty()) << picker->currentText().toStdString();
    }
}
