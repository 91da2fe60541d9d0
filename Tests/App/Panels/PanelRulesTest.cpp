/*
 * Checks the rules behind the panels without building a widget: the title and size of each kind,
 * and the state a panel starts from. Loading takes a suggestion, the open project, the recent
 * projects and the table, and fills in a setup, some column choices and a summary recipe. Today's
 * date is pinned wherever a recipe may fall back to it, which keeps the expected dates stable.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/Numbers.hpp"
#include "Base/Today.hpp"
#include "Panels/PanelRules.hpp"

using namespace lorvane;

namespace {

// Puts the header in front, so the cases list data rows only and column 2 is always the day.
Grid table(const std::vector<Row>& rows) {
    std::vector<std::vector<std::string>> all = {{"Customer", "Amount", "Day"}};
    all.insert(all.end(), rows.begin(), rows.end());
    return Grid::make(all);
}

const std::vector<std::shared_ptr<const Project>> none;

}  // namespace

TEST(PanelTitles, EachKindHasItsTitleAndSize) {
    struct Case {
        Panel kind;
        std::string title;
        PanelSize size;
    };
    const Case cases[] = {
        {Panel::setup, "Set up your decision", {585, 570}},
        {Panel::map, "Match candidate columns", {585, 570}},
        {Panel::sheet, "Select a sheet or table", {585, 570}},
        {Panel::aggregate, "Summarize transactions", {585, 570}},
        {Panel::settings, "Privacy & storage", {585, 430}},
        {Panel::ask, "Ask about this table", {585, 570}},
        {Panel::extract, "Extract text attributes", {585, 570}},
        {Panel::source, "Select a record", {780, 570}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(panelTitle(c.kind), c.title);
        EXPECT_EQ(panelSize(c.kind), c.size) << c.title;
    }
}

TEST(PanelLoad, TakesTheSuggestionElseTheProjectsSetupAndItsColumns) {
    // Holds today at 4 March 2024 while the pin is in scope; the fallback dates below rely on it.
    const TodayPin pin(daysFromCivil(2024, 3, 4));
    const Grid grid = table({{"a", "1", "2024-01-02"}, {"b", "2", "2024-01-09"}});
    Project project;
    project.setup.target = 1;
    project.setup.key = 0;
    project.setup.start = 2;
    lorvane::Setup suggested = project.setup;
    // Target and start differ from the project's own setup, so the checks can tell which of the
    // two was loaded.
    suggested.target = 0;
    suggested.start = -1;

    PanelState state;
    loadPanelState(state, Panel::setup, suggested, project, none, grid);
    EXPECT_EQ(state.config, suggested);
    // The amount column follows the loaded setup's target and the day column its start, here 0 and
    // -1 from the suggestion. Without a suggestion, the second load gets 1 and 2 from the project.
    EXPECT_EQ(state.amount, 0);
    EXPECT_EQ(state.day, -1);
    EXPECT_TRUE(state.ready);

    PanelState own;
    loadPanelState(own, Panel::setup, std::nullopt, project, none, grid);
    EXPECT_EQ(own.config, project.setup);
    EXPECT_EQ(own.key, 0);
    EXPECT_EQ(own.amount, 1);
    EXPECT_EQ(own.day, 2);
    // Only the summary panel reads the table's dates.
    EXPECT_EQ(own.recipe.through, "2024-03-04");
}

TEST(PanelLoad, ANewSummaryObservesThroughTheLastReadableDay) {
    const TodayPin pin(daysFromCivil(2024, 3, 4));
    Project project;
    project.setup.start = 2;
    struct Case {
        std::vector<Row> rows;
        int start;
        std::string through;
    };
    const Case cases[] = {
        {{{"a", "1", "2024-01-09"}, {"b", "2", "not a date"}, {"c", "3", "2024-01-02"}}, 2, "2024-01-09"},
        // No readable date, no start column, or one the table does not have: today.
        {{{"a", "1", "soon"}, {"b", "2", ""}}, 2, "2024-03-04"},
        {{{"a", "1", "2024-01-09"}}, -1, "2024-03-04"},
        {{{"a", "1", "2024-01-09"}}, 7, "2024-03-04"},
    };
    for (const Case& c : cases) {
        // Start is the one project setting that changes between cases. The value 7 lies beyond the
        // three columns and must be treated like -1 instead of being used as an index.
        project.setup.start = c.start;
        PanelState state;
        loadPanelState(state, Panel::aggregate, std::nullopt, project, none, table(c.rows));
        EXPECT_EQ(state.recipe.through, c.through) << "start " << c.start;
        EXPECT_TRUE(state.ready);
    }
}

TEST(PanelLoad, ARepeatedSummaryStartsFromTheLatestSummaryOfThisProject) {
    const TodayPin pin(daysFromCivil(2024, 3, 4));
    const Grid grid = table({{"a", "1", "2024-01-09"}});
    Project source;
    source.setup.start = 2;
    source.setup.key = 0;

    // Builds a summary that names the source project as its origin. Month and 6 are set so that a
    // copied recipe can be told from a fresh one, which uses weeks.
    auto summary = [&](int entity, std::string through) {
        auto made = std::make_shared<Project>();
        made->originID = source.id;
        Recipe recipe;
        recipe.entity = entity;
        recipe.amount = 1;
        recipe.date = 2;
        recipe.unit = IntervalUnit::month;
        recipe.lookback = 6;
        recipe.measure = "Total";
        recipe.through = std::move(through);
        made->recipe = recipe;
        return std::shared_ptr<const Project>(made);
    };
    auto unrelated = std::make_shared<const Project>();
    // Order matters, with the most recent first. The unrelated project has another origin and is
    // skipped, so the match is the summary through 2023-12-31 and not the later entry that also
    // belongs to this source.
    const std::vector<std::shared_ptr<const Project>> recent = {unrelated, summary(0, "2023-12-31"), summary(1, "2023-06-30")};

    PanelState state;
    loadPanelState(state, Panel::aggregate, std::nullopt, source, recent, grid);
    EXPECT_EQ(state.recipe, *recent[1]->recipe);
    EXPECT_EQ(state.key, 0);
    EXPECT_EQ(state.amount, 1);
    EXPECT_EQ(state.day, 2);
    EXPECT_EQ(state.recipe.through, "2023-12-31") << "the summary's own observation date, not the table's";

    // The latest made from this project without a recipe: a fresh summary.
    auto plain = std::make_shared<Project>();
    plain->originID = source.id;
    PanelState fresh;
    // The first project with the right origin settles the matter even without a recipe; the search
    // does not go on to the older summary behind it. The week unit and the table's own last day,
    // 2024-01-09, show that nothing was copied.
    loadPanelState(fresh, Panel::aggregate, std::nullopt, source, {plain, recent[1]}, grid);
    EXPECT_EQ(fresh.recipe.unit, IntervalUnit::week);
    EXPECT_EQ(fresh.recipe.through, "2024-01-09");
}
