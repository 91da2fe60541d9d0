// The visible ranking: the minimum, the score filter, the search, the capacity per review
// period and the sort.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Base/Numbers.hpp"
#include "Harness.hpp"
#include "Workspace/Visible.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

constexpr double notNumber = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t today = 19800;  // a Thursday

// Shorthand for an Answer: a case gives a name and value and adds only the trailing fields it
// needs, with {} standing for an absent calculated or estimated value.
struct A {
    std::string name;
    double value;
    std::optional<double> calculated = std::nullopt;
    std::optional<double> estimated = std::nullopt;
    std::string start = "";
};

std::vector<Answer> answers(const std::vector<A>& list) {
    std::vector<Answer> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        Answer a;
        a.id = static_cast<int>(i);
        a.row = {list[i].name, list[i].start, "note"};
        a.value = list[i].value;
        a.calculated = list[i].calculated;
        a.estimated = list[i].estimated;
        out.push_back(std::move(a));
    }
    return out;
}

// The names in visible order.
std::vector<std::string> shown(const std::vector<A>& list, const std::function<void(Project&)>& set,
                               bool classes = true, std::string search = "", std::string sortBy = "Prediction") {
    Project project;
    // Set before the case's own changes run, so a case can override it, as the capacity test does
    // with -1.
    project.setup.start = 1;
    set(project);
    Report report;
    // A report with classes stands for a class outcome and one without for a number, which decides
    // whether the score filter applies.
    if (classes) report.classes = {"No", "Yes"};
    auto ranked = answers(list);
    std::vector<std::string> names;
    // The function returns indexes into ranked, not answers, and takes the day as an argument, so
    // the periods do not depend on the clock.
    for (std::size_t i : visiblePositions(ranked, project, &report, search, sortBy, today)) names.push_back(ranked[i].row[0]);
    return names;
}

using Names = std::vector<std::string>;

std::string day(std::int64_t offset) { return dayString(today + offset); }

void none(Project&) {}

}  // namespace

TEST(Visible, FiltersAndSorts) {
    struct Case {
        const char* name;
        std::vector<A> answers;
        std::function<void(Project&)> set;
        bool classes;
        std::string search;
        std::string sortBy;
        Names expected;
    };
    auto minimum = [](double m, Mode mode, const char* comparison) {
        // The setter runs after minimum() has returned, so it captures by value. decision is
        // optional and is filled before its minimum is written.
        return [=](Project& p) {
            p.setup.mode = mode;
            p.setup.comparison = comparison;
            p.setup.decision = Decision();
            p.setup.decision->minimum = m;
        };
    };
    const char* ge = "\xE2\x89\xA5";
    const char* le = "\xE2\x89\xA4";
    // Against 100, "at least" keeps b and d and "at most" keeps a and b: a calculated value equal
    // to the limit passes both ways. c has no calculated value and drops out of both. The values
    // 0.9 to 0.6 set the order.
    const std::vector<A> goal = {{"a", 0.9, 99.5}, {"b", 0.8, 100.0}, {"c", 0.7}, {"d", 0.6, 100.5}};
    // Missing and NaN differ when sorting. A missing estimate ranks below the numbers, so it comes
    // last when descending and first when ascending, while a NaN prediction comes last in both
    // directions. With calculated values 4.0, missing and NaN, the descending order is just that.
    const Case cases[] = {
        {"everything, highest first", {{"a", 0.2}, {"b", 0.9}, {"c", 0.5}}, none, false, "", "", {"b", "c", "a"}},
        {"ascending", {{"a", 0.2}, {"b", 0.9}, {"c", 0.5}}, [](Project& p) { p.descending = false; }, false, "", "",
         {"a", "c", "b"}},
        {"the filter drops low scores of classes", {{"a", 0.4}, {"b", 0.6}}, [](Project& p) { p.filter = 0.5; }, true,
         "", "", {"b"}},
        {"the filter does not apply to numbers", {{"a", 0.4}, {"b", 0.6}}, [](Project& p) { p.filter = 0.5; }, false,
         "", "", {"b", "a"}},
        {"goal minimum, at least", goal, minimum(100, Mode::goal, ge), false, "", "", {"b", "d"}},
        {"goal minimum, at most", goal, minimum(100, Mode::goal, le), false, "", "", {"a", "b"}},
        {"minimum of the value", {{"a", 0.4}, {"b", 0.6}}, minimum(0.5, Mode::category, ge), false, "", "", {"b"}},
        {"search, trimmed and without case", {{"LAB", 0.2}, {"cab", 0.3}, {"xyz", 0.9}}, none, false, " \tab  ", "",
         {"cab", "LAB"}},
        {"search of spaces only", {{"a", 0.2}, {"b", 0.3}}, none, false, "   ", "", {"b", "a"}},
        {"search beyond ASCII", {{"\xC3\x89t\xC3\xA9", 0.2}, {"ete", 0.3}}, none, false, "\xC3\xA9T\xC3\x89", "",
         {"\xC3\x89t\xC3\xA9"}},
        {"search keeps line breaks", {{"a b", 0.2}}, none, false, "a\n", "", {}},
        {"estimate: missing ones last", {{"a", 0.1, {}, 5.0}, {"b", 0.2}, {"c", 0.3, {}, 7.0}, {"d", 0.4}}, none, false,
         "", "Estimate", {"c", "a", "b", "d"}},
        {"estimate ascending: missing ones first",
         {{"a", 0.1, {}, 5.0}, {"b", 0.2}, {"c", 0.3, {}, 7.0}, {"d", 0.4}},
         [](Project& p) { p.descending = false; }, false, "", "Estimate", {"b", "d", "a", "c"}},
        {"calculated", {{"a", 0.1, 3.0}, {"b", 0.2, 9.0}}, none, false, "", "Calculated", {"b", "a"}},
        {"an unknown key sorts by the prediction", {{"a", 0.1, 3.0}, {"b", 0.2, 1.0}}, none, false, "", "Other",
         {"b", "a"}},
        {"equal values keep their order", {{"a", 0.5}, {"b", 0.5}, {"c", 0.5}}, none, false, "", "", {"a", "b", "c"}},
        {"NaN after every number", {{"a", notNumber}, {"b", 0.1}, {"c", -1e300}, {"d", notNumber}}, none, false, "", "",
         {"b", "c", "a", "d"}},
        {"NaN after every number, ascending", {{"a", notNumber}, {"b", 0.1}, {"c", -1e300}},
         [](Project& p) { p.descending = false; }, false, "", "", {"c", "b", "a"}},
        {"NaN calculated values", {{"a", 0.1, notNumber}, {"b", 0.2, 4.0}, {"c", 0.3}}, none, false, "", "Calculated",
         {"b", "c", "a"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(c.answers, c.set, c.classes, c.search, c.sortBy), c.expected) << c.name;
}

TEST(Visible, CapacityPerReviewPeriod) {
    auto capacity = [](int n, IntervalUnit period, bool percent = false) {
        return [=](Project& p) {
            p.setup.decision = Decision();
            p.setup.decision->capacity = n;
            p.setup.decision->period = period;
            p.setup.decision->percent = percent;
        };
    };
    // Week one (days -10 …) holds ten answers, the week of today two.
    std::vector<A> weeks;
    for (int i = 0; i < 10; ++i)
        weeks.push_back({"w" + std::to_string(i), 0.1 * i, {}, {}, day(-10 + (i % 3))});
    weeks.push_back({"t1", 0.05, {}, {}, day(0)});
    weeks.push_back({"t2", 0.01, {}, {}, "not a date"});  // the period of today
    EXPECT_EQ(shown(weeks, capacity(3, IntervalUnit::week), false), (Names{"w9", "w8", "w7", "t1", "t2"}));
    // Without a start column everything is one period.
    EXPECT_EQ(shown(weeks,
                    [&](Project& p) {
                        // With one period for all twelve answers, the limit of three applies once,
                        // and t1 and t2 lose to the higher scores.
                        capacity(3, IntervalUnit::week)(p);
                        p.setup.start = -1;
                    },
                    false),
              (Names{"w9", "w8", "w7"}));
    // Percent: ceil(10 × 25 / 100) = 3 of 25, ceil(0.5) = 1 of 5; 250 percent keeps all.
    std::vector<A> percent;
    for (int i = 0; i < 25; ++i) percent.push_back({"a" + std::to_string(i), i / 100.0, {}, {}, day(-40)});
    for (int i = 0; i < 5; ++i) percent.push_back({"b" + std::to_string(i), i / 100.0, {}, {}, day(0)});
    // The value order places b4 last: its 0.04 is below a22's 0.22 although it is the best of its
    // period.
    EXPECT_EQ(shown(percent, capacity(10, IntervalUnit::month, true), false), (Names{"a24", "a23", "a22", "b4"}));
    // 250 percent of 25 comes to 63, more than the period holds, so the cut must stop at what is
    // there; all 25 + 5 answers remain.
    EXPECT_EQ(shown(percent, capacity(250, IntervalUnit::month, true), false).size(), 30u);
    // A capacity of 0 shows everything; the cut comes before the final sort.
    EXPECT_EQ(shown(weeks, capacity(0, IntervalUnit::week), false).size(), 12u);
    EXPECT_EQ(shown(weeks,
                    [&](Project& p) {
                        // Days -10, -9 and -8 hold w0 w3 w6 w9, w1 w4 w7 and w2 w5 w8, and one
                        // answer stays per day: w9, w7, w8, plus t1 for today. The cut picks the
                        // highest even though the list is shown ascending; cutting in display
                        // order would leave w0, w1, w2 and t2.
                        capacity(1, IntervalUnit::day)(p);
                        p.descending = false;
                    },
                    false),
              (Names{"t1", "w7", "w8", "w9"}));
}

TEST(Visible, IsWorkedOutWhenWhatItReadsChanges) {
    Harness h;
    Grid grid = smallTable({{"1", "5", "Red", "Yes"}, {"2", "7", "Blue", ""}, {"3", "2", "Red", ""}});
    h.ws->activate(grid, projectFor(grid));
    h.advance(2000);
    ASSERT_EQ(h.ws->visible().size(), 2u);
    const Visible* first = &h.ws->visible();
    // Kept as the reference order: two open rows give two positions, and after descending is
    // flipped the second of them must come first.
    const auto positions = first->positions();
    EXPECT_EQ(h.ws->visible().positions(), positions);
    h.ws->setSearch("blue");
    ASSERT_EQ(h.ws->visible().size(), 1u);
    EXPECT_EQ(h.ws->visible()[0].row[0], "2");
    h.ws->setSearch("");
    // The search was cleared first, since with one match left a reversed order would not show.
    h.ws->editProject([](Project& p) { p.descending = !p.descending; });
    EXPECT_EQ(h.ws->visible()[0].row[0], h.ws->ranked()[positions[1]].row[0]);
    // No call asks for a new ranking after the answers are replaced; visible() has to notice by
    // itself.
    h.ws->setRanked({});
    EXPECT_TRUE(h.ws->visible().empty());
}
