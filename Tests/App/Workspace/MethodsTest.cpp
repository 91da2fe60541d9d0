// Method choice, pinned comparisons, what-if values and input effects.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Base/Numbers.hpp"
#include "Harness.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

using Request = ScriptedWorker::Request;

// ID, Score (number 0 … 8), Kind (three choices), Outcome.
Grid table() {
    std::vector<Row> rows;
    const char* kinds[] = {"Red", "Blue", "Green"};
    for (int i = 0; i < 9; ++i) rows.push_back({std::to_string(i), std::to_string(i), kinds[i % 3], i % 2 ? "Yes" : "No"});
    // The only row without an Outcome, and therefore the single candidate in the ranking.
    rows.push_back({"9", "4", "Red", ""});
    return smallTable(rows);
}

// A model with a comparison and a rule; a row scores Score / 4, plus `kindBonus` for its kind.
struct Methods : Harness {
    std::map<std::string, double> kindBonus;

    Methods() {
        // The scorer reads kindBonus through this each time it is called, so a test can change the
        // bonuses after training and see them in the next scoring.
        fakes.worker.train = [this](const Grid&, const lorvane::Setup&, bool quick, bool) {
            ScriptedWorker::Model model = ScriptedWorker::compared(quick);
            model.score = [this](const std::vector<Row>& rows) {
                auto answers = ScriptedWorker::firstCell(rows);
                for (Answer& a : answers) {
                    // A Score of 8 gives 2.0; a cell that does not read as a number counts as 0.
                    a.value = number(a.row[1]).value_or(0) / 4;
                    auto bonus = kindBonus.find(a.row[2]);
                    if (bonus != kindBonus.end()) a.value += bonus->second;
                }
                return answers;
            };
            return model;
        };
        ws->activate(table(), projectFor(table()));
        advance(2000);
    }
    std::size_t chooseRequests() const {
        std::size_t n = 0;
        for (const Request& r : fakes.worker.log()) n += r.kind == Request::chooseRule;
        return n;
    }
};

}  // namespace

TEST(MethodChoice, SwitchesAndStoresTheChoice) {
    Methods h;
    ASSERT_FALSE(h.ws->project().setup.decision);
    // Fills the selection and the comparisons first, so that the checks after the switch can see
    // them being cleared.
    h.ws->setSelected(h.ws->ranked()[0]);
    h.ws->compare(h.ws->ranked()[0]);
    h.ws->selectMethod(false);  // the model is in use already
    EXPECT_EQ(h.chooseRequests(), 0u);
    h.ws->selectMethod(true);
    // Cleared as soon as the switch is asked for: these answers were scored by the other method.
    EXPECT_FALSE(h.ws->selected());
    EXPECT_TRUE(h.ws->comparisons().empty() && h.ws->ranked().empty() && h.ws->watched().empty());
    EXPECT_TRUE(h.ws->project().previous.empty());
    h.advance(1000);
    ASSERT_TRUE(h.ws->report()->usingRule);
    ASSERT_TRUE(h.ws->project().setup.decision);
    EXPECT_TRUE(h.ws->project().setup.decision->useRule);
    EXPECT_EQ(h.ws->project().setup.decision->ruleName, "Top score");
    EXPECT_EQ(h.ws->ranked().size(), 1u);  // ranked again
    // The rule is already in use, so no second request goes out.
    h.ws->selectMethod(true);
    EXPECT_EQ(h.chooseRequests(), 1u);
    h.ws->selectMethod(false);
    h.advance(1000);
    EXPECT_FALSE(h.ws->report()->usingRule);
    EXPECT_FALSE(h.ws->project().setup.decision->useRule);
    EXPECT_FALSE(h.ws->project().setup.decision->ruleName);

    // Without a comparison nothing happens.
    h.fakes.worker.train = [](const Grid&, const lorvane::Setup&, bool quick, bool) {
        ScriptedWorker::Model model;
        model.report = ScriptedWorker::reportNamed("Full", quick);
        model.score = ScriptedWorker::firstCell;
        return model;
    };
    h.ws->train(false);
    h.advance(2000);
    h.ws->selectMethod(true);
    // Still the two requests from the switches above; this call added none.
    EXPECT_EQ(h.chooseRequests(), 2u);
}

// A switch back to the model while the switch to the rule is on its way: the last choice wins.
TEST(MethodChoice, TheLastSwitchWins) {
    Methods h;
    // Holds the worker's answers back, so both switches are pending at the same time.
    h.fakes.worker.automatic = false;
    h.ws->selectMethod(true);
    h.ws->selectMethod(false);
    h.ws->selectMethod(false);  // already asked for
    // The third call matches the choice already pending, not the method in use, so it sends
    // nothing.
    EXPECT_EQ(h.chooseRequests(), 2u);
    h.fakes.worker.automatic = true;
    h.advance(1000);
    EXPECT_FALSE(h.ws->report()->usingRule);
    EXPECT_FALSE(h.ws->project().setup.decision->useRule);
    EXPECT_FALSE(h.ws->project().setup.decision->ruleName);
    // The model is in use again and no switch is pending, so this is a real change and makes a
    // third request.
    h.ws->selectMethod(true);
    EXPECT_EQ(h.chooseRequests(), 3u);
}

TEST(MethodChoice, ASwitchOvertakenByATrainingChangesNothing) {
    Methods h;
    h.fakes.worker.automatic = false;
    h.ws->selectMethod(true);
    h.ws->train(false);  // renews the revision before the worker answers
    h.fakes.worker.step();
    h.settle();
    // The late answer belongs to an older revision, so the choice is not stored. The report is
    // empty too, since the new training has not been answered yet.
    EXPECT_FALSE(h.ws->project().setup.decision);
    EXPECT_FALSE(h.ws->report());
}

TEST(Comparisons, KeepTheLastFour) {
    Harness h;
    std::vector<Answer> answers(6);
    for (int i = 0; i < 6; ++i) answers[static_cast<std::size_t>(i)].id = i;
    // Five answers go in and the oldest, 0, falls out, leaving 1, 2, 3, 4.
    for (int i : {0, 1, 2, 3, 4}) h.ws->compare(answers[static_cast<std::size_t>(i)]);
    ASSERT_EQ(h.ws->comparisons().size(), 4u);
    EXPECT_EQ(h.ws->comparisons().front().id, 1);
    // The same answer is not merged with its earlier entry: the list becomes 2, 3, 4, 4.
    h.ws->compare(answers[4]);
    EXPECT_EQ(h.ws->comparisons()[2].id, 4);
    EXPECT_EQ(h.ws->comparisons()[3].id, 4);
}

TEST(WhatIf, TriesValuesOfOneInput) {
    struct Case {
        const char* name;
        // Changes the column's profile before the table is activated, to reach cases that the data
        // alone does not produce.
        std::function<void(Grid&)> profile;
        int column;
        // A numeric column gives nine evenly spaced values from low to high: 0 to 8 in steps of 1.
        // When both bounds are 2.5, the same value comes nine times. Without an upper bound the
        // choices are used as written, hence "0" and not "0.0".
        std::vector<std::string> tried;
    };
    const Case cases[] = {
        {"numbers from low to high", [](Grid&) {}, 1, {"0.0", "1.0", "2.0", "3.0", "4.0", "5.0", "6.0", "7.0", "8.0"}},
        {"low equal to high",
         [](Grid& g) {
             g.columns[1].low = 2.5;
             g.columns[1].high = 2.5;
         },
         1, std::vector<std::string>(9, "2.5")},
        {"no bounds: the choices", [](Grid& g) { g.columns[1].high.reset(); }, 1,
         {"0", "1", "2", "3", "4", "5", "6", "7", "8"}},
        {"a category", [](Grid&) {}, 2, {"Blue", "Green", "Red"}},
        {"at most 12 choices",
         [](Grid& g) {
             g.columns[2].choices.clear();
             for (int i = 10; i < 40; ++i) g.columns[2].choices.push_back("k" + std::to_string(i));
         },
         2, {"k10", "k11", "k12", "k13", "k14", "k15", "k16", "k17", "k18", "k19", "k20", "k21"}},
        {"no choices", [](Grid& g) { g.columns[3].choices.clear(); }, 3, {}},
    };
    for (const Case& c : cases) {
        Harness h;
        Grid grid = table();
        c.profile(grid);
        h.ws->activate(grid, projectFor(grid));
        h.advance(2000);
        h.ws->explore(c.column);
        h.settle();
        std::vector<std::string> tried;
        for (const Answer& a : h.ws->explore()) tried.push_back(a.row[static_cast<std::size_t>(c.column)]);
        EXPECT_EQ(tried, c.tried) << c.name;
        // The column is recorded even when there was nothing to try.
        EXPECT_EQ(h.ws->exploreIndex(), c.column) << c.name;
    }
}

// A what-if asked for one Predict row is not shown next to another.
TEST(WhatIf, ResultsForAnEarlierPredictRowAreDropped) {
    Methods h;
    h.fakes.worker.automatic = false;
    h.ws->explore(1);
    // Changes the Predict row while the answer is still on its way, so the answer no longer
    // describes the row on screen.
    h.ws->editProject([](Project& p) { p.scenario[0] = "edited"; });
    h.fakes.worker.runAll();
    h.settle();
    EXPECT_TRUE(h.ws->explore().empty());
    EXPECT_FALSE(h.ws->exploreIndex());
    // And after a use() of the same row again, the next one applies.
    h.ws->explore(1);
    h.fakes.worker.runAll();
    h.settle();
    EXPECT_EQ(h.ws->explore().size(), 9u);
    // Using a row clears the what-if values even when it equals the row already there.
    h.ws->use(h.ws->project().scenario, Page::predict, std::nullopt);
    EXPECT_TRUE(h.ws->explore().empty());
}

TEST(InputEffects, TheFourLargestChangesFirst) {
    Methods h;
    // The Predict row: Score 8, Kind Blue; typical values: Score 4, Kind Red.
    h.kindBonus = {{"Red", 1.0}, {"Blue", 0.0}};
    h.ws->use({"1", "8", "Blue", ""}, Page::predict, std::nullopt);
    h.advance(100);
    ASSERT_TRUE(h.ws->prediction());
    // 8 / 4 is 2, and Blue adds nothing.
    EXPECT_EQ(h.ws->prediction()->value, 2.0);
    h.ws->explainInputs();
    h.settle();
    // Score → 4 moves it by −1, Kind → Red by +1: equal sizes keep the column order.
    const std::string typicalKind = h.ws->grid().defaults()[2];
    ASSERT_EQ(typicalKind, "Red");
    // Each input is set to its typical value in turn, with the other left as it is. Score 4 gives
    // 1 instead of 2, and Kind Red gives 2 + 1 = 3. The escaped bytes are a right arrow.
    EXPECT_EQ(h.ws->influences(), (std::vector<std::string>{"Score \xE2\x86\x92 4.0   -1", "Kind \xE2\x86\x92 Red   +1"}));

    // No change is written with a plus sign; an empty typical value reads "empty".
    h.kindBonus.clear();
    // Only Kind remains an input, so Score is not listed although 8 still differs from its typical
    // value.
    h.ws->editProject([](Project& p) { p.setup.inputs = {2}; });
    h.ws->use({"1", "8", "", ""}, Page::predict, std::nullopt);
    h.advance(100);
    h.ws->explainInputs();
    h.settle();
    EXPECT_EQ(h.ws->influences(), (std::vector<std::string>{"Kind \xE2\x86\x92 Red   +0"}));

    // Rescoring clears them.
    h.ws->rescore();
    EXPECT_TRUE(h.ws->influences().empty());
}

TEST(InputEffects, AtMostFourAndOnlyForTheCurrentRow) {
    Harness h;
    std::vector<std::vector<std::string>> rows{{"ID", "a", "b", "c", "d", "e", "f", "g", "Outcome"}};
    for (int i = 0; i < 8; ++i) {
        Row row{std::to_string(i)};
        for (int c = 0; c < 7; ++c) row.push_back(std::to_string((i + c) % 5));
        row.push_back(i % 2 ? "Yes" : "No");
        rows.push_back(row);
    }
    Grid grid = Grid::make(rows);
    Project project = Project::forTable("Wide", grid);
    project.setup.target = 8;
    project.setup.inputs = {1, 2, 3, 4, 5, 6, 7};
    h.fakes.worker.train = [](const Grid&, const lorvane::Setup&, bool quick, bool) {
        ScriptedWorker::Model model;
        model.report = ScriptedWorker::reportNamed("Full", quick);
        model.score = [](const std::vector<Row>& list) {
            auto answers = ScriptedWorker::firstCell(list);
            for (Answer& a : answers) {
                a.value = 0;
                // Each input is weighted by its own column number, so the size of a change shows
                // which input caused it.
                for (std::size_t c = 1; c < 8; ++c) a.value += number(a.row[c]).value_or(0) * static_cast<double>(c);
            }
            return answers;
        };
        return model;
    };
    // Must come before activation and before defaults() is read, so that the workspace and the
    // test's row share the empty typical value.
    grid.columns[7].typical = "";
    h.ws->activate(grid, project);
    h.advance(2000);
    // The typical row with g = 3: only g moves the answer, by 3 × 7.
    Row row = grid.defaults();
    row[7] = "3";
    h.ws->use(row, Page::predict, std::nullopt);
    h.advance(100);
    ASSERT_TRUE(h.ws->prediction());
    h.ws->explainInputs();
    h.settle();
    const auto& typical = grid.columns;
    // Emptying g takes away 21. The other six inputs already hold their typical values and change
    // nothing, so the first three of them in column order fill the four places.
    EXPECT_EQ(h.ws->influences(),
              (std::vector<std::string>{"g \xE2\x86\x92 empty   -21", "a \xE2\x86\x92 " + typical[1].typical + "   +0",
                                        "b \xE2\x86\x92 " + typical[2].typical + "   +0",
                                        "c \xE2\x86\x92 " + typical[3].typical + "   +0"}));

    h.fakes.worker.automatic = false;
    h.ws->explainInputs();
    // Edited while the explanation is pending. The answer that arrives later is for the old row
    // and must leave the shown list as it was.
    h.ws->editProject([](Project& p) { p.scenario[1] = "9"; });
    const auto before = h.ws->influences();
    h.fakes.worker.runAll();
    h.settle();
    EXPECT_EQ(h.ws->influences(), before);
    h.ws->setExplore({});
    Harness none;
    none.ws->explainInputs();  // no prediction: nothing asked
    EXPECT_TRUE(none.fakes.worker.log().empty());
}
