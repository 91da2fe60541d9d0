/*
 * Exercises the page that compares records with the Predict row and sorts the table into groups. A
 * fixture loads a twelve-row table into the workspace, makes record 0 the current scenario and
 * builds the page on top; each test then works the widgets and reads the effect from the page, the
 * workspace or both. Matching and discovery run through a fake pool and finish during
 * views.settle(). A test that needs to see them under way sets pool.automatic to false first, and
 * back to true to let them end.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QChart>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScatterSeries>
#include <QScrollBar>
#include <QStackedWidget>
#include <QValueAxis>

#include "../Kit/ModelContract.hpp"
#include "../Panels/PanelTest.hpp"
#include "Browse/GroupMap.hpp"
#include "Browse/SimilarGroups.hpp"
#include "Browse/SimilarView.hpp"
#include "Kit/Controls.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

// Twelve shoes: 0 ID, 1 Size, 2 Colour, 3 Price (empty for the open ones), 4 Bought, 5 Note.
Grid shoes() {
    // The header is the first entry, so loop index i is also the record number. Size repeats every
    // six rows and colour every three: records 0 and 6 are both size 38 and Red, and the other
    // pairs six apart agree in the same way, which gives matching and grouping something to find.
    std::vector<std::vector<std::string>> rows{{"ID", "Size", "Colour", "Price", "Bought", "Note"}};
    const char* colours[] = {"Red", "Blue", "Green"};
    // Prices climb by 10 from 60, so record 5 costs 110, while records 3, 7 and 11 have none. The
    // day is 10 + i, from 10 to 21, so it needs no zero padding.
    for (int i = 0; i < 12; ++i)
        rows.push_back({"S-" + std::to_string(i), std::to_string(38 + i % 6), colours[i % 3],
                        i % 4 == 3 ? "" : std::to_string(60 + 10 * i), "2024-01-" + std::to_string(10 + i), "n"});
    return Grid::make(rows);
}

// Members are destroyed in reverse order, so the page goes before the views whose bridge it was
// built on. Keep views first: app is bound to it during construction.
class SimilarPage : public ::testing::Test {
protected:
    PanelViews views;
    Workspace& app = views.app();
    std::unique_ptr<SimilarView> page;

    void SetUp() override {
        const Grid grid = shoes();
        Project project = Project::forTable("Shoes", grid);
        // Qualified because ::testing::Test has a private member named Setup, there to catch
        // misspelt SetUp() overrides, which would hide the type inside the fixture.
        project.setup = lorvane::Setup();
        project.setup.target = 3;
        project.setup.mode = Mode::value;
        // Column numbers, not names. Being an input is what starts Size at Normal in the column
        // panel; Note is not one and starts at Off.
        project.setup.inputs = {1, 2};
        project.setup.key = 0;
        project.setup.useToday = false;
        project.page = Page::similar;
        app.activate(grid, project);
        views.advance(1000);
        // Makes record 0 the scenario that matches are compared with. The last argument is its
        // record number, and the match list is expected to leave that record out.
        app.use(grid.row(0).strings(), Page::similar, 0);
        views.advance(1000);
        show();
    }
    // Builds a new page over the same workspace, so calling it again mid-test replaces the widgets
    // but not the project. Pointers and references into the earlier page are dead afterwards.
    void show() {
        page = std::make_unique<SimilarView>(views.bridge);
        page->resize(925, 650);
        page->show();
        views.settle();
    }
    // Looked up through page at every call, so it stays right after show() has replaced the page.
    SimilarGroups& groups() { return *page->groups(); }
    // Compares the whole text, not a part of it. Visibility is judged relative to root, so a label
    // hidden inside root is passed over even if its text fits; null means none was found.
    QLabel* findLabel(QWidget* root, const QString& text) {
        for (QLabel* label : root->findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(root)) return label;
        return nullptr;
    }
    // Presses no Discover button: opening the Groups tab while there are no groups starts a
    // discovery, and settle() lets it finish.
    void groupsFound() {
        page->chooseTab(1);
        views.settle();
        ASSERT_FALSE(app.groups().segments.empty());
    }
};

}  // namespace

TEST_F(SimilarPage, ColumnPanelShowsEffectiveWeightsAndExactForMatchingColumns) {
    // One entry per table column in table order, so rows[1] is Size, rows[2] Colour and rows[5]
    // Note.
    const auto& rows = page->columnRows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[1].weight->currentText(), "Normal");
    EXPECT_TRUE(shown(rows[1].exact, page.get()));
    EXPECT_EQ(rows[5].weight->currentText(), "Off");
    EXPECT_FALSE(shown(rows[5].exact, page.get()));
    QStringList options;
    for (int i = 0; i < rows[1].weight->count(); ++i) options << rows[1].weight->itemText(i);
    EXPECT_EQ(options, (QStringList{"Off", "Normal", "High"}));

    rows[1].exact->click();
    views.settle();
    EXPECT_EQ(app.project().exact, (std::set<int>{1}));
    // The labels are stored as numbers: Off as 0.0, Normal as 1.0 and High as 3.0. Off hides the
    // exact switch but keeps the column in the exact set.
    choose(rows[1].weight, "Off");
    views.settle();
    EXPECT_EQ(app.project().weights.at(1), 0.0);
    EXPECT_FALSE(shown(rows[1].exact, page.get()));
    EXPECT_EQ(app.project().exact, (std::set<int>{1})) << "Off leaves the exact columns as they are";
    choose(rows[2].weight, "High");
    EXPECT_EQ(app.project().weights.at(2), 3.0);
    choose(rows[5].weight, "Normal");
    EXPECT_EQ(app.project().weights.at(5), 1.0) << "stored even where it equals a default";
}

TEST_F(SimilarPage, MatchCardsNameTheRecordsAndLeadToThePredictPage) {
    ASSERT_FALSE(app.matches().empty());
    EXPECT_EQ(page->comparedWith()->text(), "Compared with S-0 \xC2\xB7 Red");
    EXPECT_TRUE(shown(page->observedRange(), page.get()));
    // The middle dot is written as its two UTF-8 bytes. A space has to follow the escape, since a
    // hex escape swallows any hex digit that comes directly after it.
    EXPECT_TRUE(page->observedRange()->text().contains(" observed \xC2\xB7 Price   "));
    EXPECT_FALSE(shown(page->noMatches(), page.get()));
    EXPECT_FALSE(shown(page->matchingIndicator(), page.get()));
    ASSERT_EQ(page->matchCards().size(), app.matches().size());
    for (const Match& match : app.matches()) EXPECT_NE(match.id, 0) << "the Predict row's own record is left out";

    // Copied, because the click below changes the scenario and the excluded record, and the last
    // checks still need this match's id.
    const Match first = app.matches().front();
    style::CardButton* card = page->matchCards().front();
    // Similarity is a fraction shown as a whole percentage: 0.876 would read 88%.
    const QString percent = qs(std::to_string(static_cast<int>(std::round(first.similarity * 100))) + "%");
    EXPECT_NE(findLabel(card, percent), nullptr);
    EXPECT_NE(findLabel(card, qs(first.details)), nullptr);
    EXPECT_TRUE(card->text().startsWith(percent)) << "what a screen reader announces";
    // A match's id is its row number in the grid. Column 3 is the target, Price; where a record
    // has none, the card shows a dash in its place.
    const Row row = app.grid().row(static_cast<std::size_t>(first.id)).strings();
    EXPECT_NE(findLabel(card, qs(row[3].empty() ? "\xE2\x80\x94" : row[3])), nullptr);

    card->click();
    views.settle();
    EXPECT_EQ(app.page(), Page::predict);
    // Opening a match makes its record the scenario and excludes that same record, just as the
    // fixture did with record 0.
    EXPECT_EQ(app.project().scenario, row);
    EXPECT_EQ(app.excluded(), first.id);
}

TEST_F(SimilarPage, SearchingShowsProgressAndAnEmptyResultItsHint) {
    // With the pool held back, settle() cannot finish the search, so the indicator can be seen. An
    // unfinished search must not yet show the hint for an empty result.
    views.harness.fakes.pool.automatic = false;
    choose(page->columnRows()[1].weight, "Off");
    choose(page->columnRows()[2].weight, "Off");
    views.settle();
    EXPECT_TRUE(app.matching());
    EXPECT_TRUE(shown(page->matchingIndicator(), page.get()));
    EXPECT_FALSE(shown(page->noMatches(), page.get()));
    views.harness.fakes.pool.automatic = true;
    views.settle();
    // No column left to match on: no matches, no alert.
    EXPECT_TRUE(app.matches().empty());
    // Having nothing to match on counts as an ordinary empty result, so the hint appears on the
    // page and no message is raised.
    EXPECT_EQ(app.message(), std::nullopt);
    EXPECT_TRUE(shown(page->noMatches(), page.get()));
    EXPECT_EQ(page->noMatches()->text(), "No matches. Check active columns and exact filters.");
    EXPECT_FALSE(shown(page->observedRange(), page.get()));
}

TEST_F(SimilarPage, TopBarButtons) {
    page->selectRecordButton()->click();
    EXPECT_EQ(app.panel(), Panel::source);
    // Closes the source panel again, so that the second button starts from the plain page.
    app.setPanel(std::nullopt);
    page->editInputsButton()->click();
    EXPECT_EQ(app.page(), Page::predict);
    EXPECT_EQ(app.project().scenario, app.grid().row(0).strings());
}

TEST_F(SimilarPage, TheGroupsTabFindsGroupsOncePerVisitWithoutGroups) {
    EXPECT_EQ(page->tab(), 0);
    EXPECT_TRUE(app.groups().segments.empty());
    views.harness.fakes.pool.automatic = false;
    // First visit with no groups: the tab starts a discovery by itself, and progress takes the
    // place of the hint while it runs.
    page->chooseTab(1);
    views.settle();
    EXPECT_TRUE(app.grouping());
    EXPECT_TRUE(shown(groups().progress(), page.get()));
    EXPECT_FALSE(shown(groups().hint(), page.get()));
    EXPECT_FALSE(shown(page->columnRows()[1].exact, page.get())) << "no exact switches on the Groups tab";
    views.harness.fakes.pool.automatic = true;
    views.settle();
    ASSERT_FALSE(app.groups().segments.empty());
    EXPECT_FALSE(shown(groups().progress(), page.get()));
    ASSERT_EQ(groups().cards().size(), app.groups().segments.size());

    // Back and forth with groups: no new discovery.
    page->chooseTab(0);
    // Held back so that an unwanted discovery would be caught: it would stay pending and leave
    // grouping() true. With the pool automatic, settle() would finish it and the check below would
    // pass either way.
    views.harness.fakes.pool.automatic = false;
    page->chooseTab(1);
    views.settle();
    EXPECT_FALSE(app.grouping());
    views.harness.fakes.pool.automatic = true;
}

TEST_F(SimilarPage, ChoosingACountOnlyStoresItAndDiscoverSavesIt) {
    groupsFound();
    QStringList counts;
    for (int i = 0; i < groups().countPicker()->count(); ++i) counts << groups().countPicker()->itemText(i);
    EXPECT_EQ(counts, (QStringList{"Auto", "2", "3", "4", "5", "6", "7", "8"}));
    // Stands for the save now scheduled. An equal value later means that no new save was asked
    // for, a different one that there was.
    const Task saving = app.saveTask();
    choose(groups().countPicker(), "2");
    EXPECT_EQ(app.project().groups, 2);
    EXPECT_FALSE(app.grouping());
    EXPECT_EQ(app.saveTask(), saving) << "the choice alone is not saved";
    // Keeps the discovery pending after the click, so grouping() can be read while it is still
    // true.
    views.harness.fakes.pool.automatic = false;
    groups().toggle(groups().cards().front().id);
    ASSERT_TRUE(groups().openGroup());
    groups().discoverButton()->click();
    EXPECT_TRUE(app.grouping());
    EXPECT_FALSE(groups().openGroup()) << "Discover closes the open group";
    views.harness.fakes.pool.automatic = true;
    EXPECT_NE(app.saveTask(), saving) << "Discover saves";
    views.settle();
    // The stored choice of 2 takes effect only now, with the discovery that Discover started.
    EXPECT_EQ(app.groups().segments.size(), 2u);
}

TEST_F(SimilarPage, AWeightChangeEmptiesTheGroupsAndShowsTheHint) {
    groupsFound();
    // Holding the pool separates the two kinds of work: matching stays pending after the weight
    // change, while no grouping is started at all.
    views.harness.fakes.pool.automatic = false;
    choose(page->columnRows()[5].weight, "High");
    views.settle();
    EXPECT_TRUE(app.groups().segments.empty());
    EXPECT_FALSE(app.grouping());
    EXPECT_TRUE(app.matching()) << "matching runs again on either tab";
    EXPECT_TRUE(shown(groups().hint(), page.get()));
    EXPECT_EQ(groups().hint()->text(), "Choose columns and click Discover.");
    EXPECT_TRUE(groups().cards().empty());
    // Letting the pending work run shows that finished matching does not bring the groups back;
    // that takes Discover or another visit to the tab.
    views.harness.fakes.pool.automatic = true;
    views.settle();
    EXPECT_TRUE(app.groups().segments.empty()) << "nothing discovers them again by itself";
}

TEST_F(SimilarPage, TheMapShowsOneSeriesPerGroupOnItsAxes) {
    // Switched on before there are groups, to show that the switch keeps its state and the card
    // appears once groups exist.
    groups().mapSwitch()->click();
    views.settle();
    EXPECT_FALSE(shown(groups().mapCard(), page.get())) << "no groups, no map; the switch stays on";
    EXPECT_TRUE(groups().mapSwitch()->isChecked());
    groupsFound();
    EXPECT_TRUE(shown(groups().mapCard(), page.get()));
    QChart* chart = groups().chart()->chart();
    const Groups& found = app.groups();
    // A set drops repeats and sorts, so the walk below also requires the series to come in
    // ascending group number.
    std::set<int> numbers;
    for (const MapPoint& point : found.points) numbers.insert(point.group);
    ASSERT_EQ(chart->series().size(), static_cast<qsizetype>(numbers.size()));
    std::size_t plotted = 0;
    auto number = numbers.begin();
    for (QAbstractSeries* series : chart->series()) {
        auto* scatter = qobject_cast<QScatterSeries*>(series);
        ASSERT_NE(scatter, nullptr);
        EXPECT_EQ(scatter->color(), style::categoryColour(*number, groups().chart()->palette()));
        // Groups count from 0 but are named from 1, so group 0 is "1". The increment moves on to
        // the next group, which is why the colour is checked first.
        EXPECT_EQ(scatter->name(), QString::number(*number++ + 1));
        plotted += static_cast<std::size_t>(scatter->count());
    }
    // The series together must hold as many points as were found, so none is dropped or drawn
    // twice.
    EXPECT_EQ(plotted, found.points.size());
    const auto horizontal = chart->axes(Qt::Horizontal);
    const auto vertical = chart->axes(Qt::Vertical);
    ASSERT_EQ(horizontal.size(), 1);
    ASSERT_EQ(vertical.size(), 1);
    EXPECT_EQ(horizontal.front()->titleText(), "PC 1");
    EXPECT_EQ(vertical.front()->titleText(), "PC 2");
    EXPECT_FALSE(groups().chart()->accessibleName().isEmpty());
    EXPECT_TRUE(groups().chart()->accessibleDescription().startsWith(QString::number(found.points.size()) + " records"));
}

TEST_F(SimilarPage, GroupCardsNameOpenAndLeadToTheirRecords) {
    groupsFound();
    // A copy, so the title, id and members compared below stay fixed while the cards are renamed
    // and opened.
    const Segment segment = app.groups().segments.front();
    const SimilarGroups::Card& card = groups().cards().front();
    EXPECT_EQ(card.name->text(), qs(segment.title));
    EXPECT_EQ(card.name->placeholderText(), "Group");
    EXPECT_EQ(card.outcome->text(), qs(segment.outcome));
    EXPECT_TRUE(card.typical->text().startsWith(qs("Typical record \xC2\xB7 S-")));
    EXPECT_EQ(card.toggle->text(), QString("View %1 records").arg(segment.members.size()));

    typeInto(card.name, "Tall reds");
    EXPECT_EQ(app.project().groupNames.at(segment.id), "Tall reds");
    // Clearing the field stores an empty string under the group's id instead of removing the
    // entry. at() throws when the key is missing, so these lines also prove that it is there.
    typeInto(card.name, "");
    EXPECT_EQ(app.project().groupNames.at(segment.id), "") << "an empty name is stored too";
    EXPECT_TRUE(card.name->text().isEmpty()) << "the placeholder shows, not the default title";

    // One group open at a time.
    card.toggle->click();
    views.settle();
    EXPECT_EQ(card.toggle->text(), "Hide records");
    ASSERT_NE(groups().cards().front().records, nullptr);
    QListView* records = groups().cards().front().records;
    checkContract(records->model());
    ASSERT_EQ(records->model()->rowCount(), static_cast<int>(segment.members.size()));
    // The fixture sets no group count, so there may be just one group; the switch between two
    // cards is tried only when a second exists.
    if (groups().cards().size() > 1) {
        groups().cards()[1].toggle->click();
        views.settle();
        EXPECT_EQ(groups().cards().front().records, nullptr);
        EXPECT_EQ(groups().openGroup(), app.groups().segments[1].id);
        groups().cards().front().toggle->click();
        views.settle();
    }
    // Fetched again, since opening the other group set this card's list to null and the earlier
    // pointer may no longer be valid.
    records = groups().cards().front().records;
    ASSERT_NE(records, nullptr);
    checkContract(records->model());
    const int member = segment.members.front();
    EXPECT_TRUE(records->model()->index(0, 0).data().toString().startsWith(qs("S-" + std::to_string(member))));
    // Emits the view's signal directly, so the test needs no mouse position. Row 0 of the list is
    // the segment's first member.
    Q_EMIT records->clicked(records->model()->index(0, 0));
    views.settle();
    EXPECT_EQ(app.page(), Page::predict);
    EXPECT_EQ(app.project().scenario, app.grid().row(static_cast<std::size_t>(member)).strings());
    EXPECT_EQ(app.excluded(), member);
}

TEST_F(SimilarPage, PageStateStartsAfreshEachTimeThePageIsShown) {
    groupsFound();
    groups().mapSwitch()->click();
    groups().toggle(groups().cards().front().id);
    // The tab, the map switch and the open group belong to the page object, so a new page starts
    // with the first tab, no map and no open group.
    show();
    EXPECT_EQ(page->tab(), 0);
    EXPECT_FALSE(groups().mapSwitch()->isChecked());
    EXPECT_FALSE(groups().openGroup());
    EXPECT_EQ(page->tabPicker()->current(), 0);
}

TEST_F(SimilarPage, ScreenReadersReadWhatEachWeightPickerSetsAndTheTabsAsOneChoice) {
    const auto& rows = page->columnRows();
    ASSERT_EQ(rows.size(), 6u);
    for (std::size_t j = 0; j < rows.size(); ++j) {
        EXPECT_EQ(accessibleRole(rows[j].weight), QAccessible::ComboBox);
        // The label carries the column's name, such as "Weight of Size"; otherwise six pickers
        // would sound alike.
        EXPECT_EQ(accessibleLabels(rows[j].weight), QStringList{"Weight of " + qs(app.grid().columns[j].name)});
    }
    Segmented* tabs = page->findChild<Segmented*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(accessibleRole(tabs), QAccessible::Grouping);
    EXPECT_EQ(accessibleRole(tabs->button(0)), QAccessible::RadioButton);
    EXPECT_EQ(accessibleName(tabs->button(1)), "Groups");
    // Read through the accessibility interface, because the checked state has to reach a screen
    // reader and not just the screen.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(tabs->button(0))->state().checked);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(tabs->button(1))->state().checked);
}

TEST_F(SimilarPage, TheColumnPanelsScrollBarCoversNoExactBox) {
    page->resize(925, 300);  // short enough for the column list to scroll
    views.settle();
    QScrollArea* list = nullptr;
    // Climbs from a box inside the list to the nearest enclosing scroll area; the loop stops as
    // soon as the cast succeeds, or at the top with list still null.
    for (QWidget* up = page->columnRows()[1].exact; up && !list; up = up->parentWidget()) list = qobject_cast<QScrollArea*>(up);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    for (const auto& row : page->columnRows()) {
        // Columns set to Off hide their box, and a hidden box has no position worth checking.
        if (!row.exact->isVisible()) continue;
        EXPECT_GE(row.exact->width(), row.exact->sizeHint().width());
        // Translated to viewport coordinates, which leave out the scroll bar. contains() tests the
        // height too, so each visible box must also lie within the part scrolled into view.
        const QRect box(row.exact->mapTo(list->viewport(), QPoint(0, 0)), row.exact->size());
        EXPECT_TRUE(list->viewport()->rect().contains(box)) << "clear of the scroll bar";
    }
}
