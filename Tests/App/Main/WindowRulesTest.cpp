/*
 * Checks the window's decisions as plain functions of their inputs: which commands are enabled,
 * which pages are offered, and what the title, the comparison bar, a drop and the status line
 * should be. No window is built, so whole tables of cases can be run through them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Main/WindowRules.hpp"
#include "../Kit/ViewTest.hpp"

using namespace lorvane;

namespace {

// The comparison is left at its defaults, because the rules tested here depend only on whether
// there is one.
Report report(bool preliminary, bool withComparison = false) {
    Report made;
    made.engine = "XGBoost · boosted trees";
    made.method = "Chronological";
    made.train = 1234;
    made.tested = 321;
    made.preliminary = preliminary;
    if (withComparison) made.comparison = Comparison{};
    return made;
}

}  // namespace

TEST(CommandState, FollowsTheTableTheReportAndTheRanking) {
    struct Case {
        bool table;
        std::optional<Report> report;
        bool rankedEmpty;
        CommandState expected;
    };
    // The first and third expected flags follow the table alone. The middle one needs a table, a
    // report that is not preliminary and a ranking with rows, so only one case sets it.
    const std::vector<Case> cases = {
        {false, std::nullopt, true, {false, false, false}},
        {true, std::nullopt, true, {true, false, true}},
        {true, std::nullopt, false, {true, false, true}},
        // The quick model's ranking is never exported, although it has rows.
        {true, report(true), false, {true, false, true}},
        {true, report(false), false, {true, true, true}},
        {true, report(false), true, {true, false, true}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(commandState(c.table, c.report, c.rankedEmpty), c.expected) << "case " << i;
    }
}

TEST(Pages, TheMenuTakesTheFirstThreeAndThePickerAddsWatchedOrHistory) {
    const std::vector<Page> three = {Page::predict, Page::rank, Page::similar};
    EXPECT_EQ(menuPages(), three);
    for (Page page : three) EXPECT_EQ(pickerPages(page), three);
    for (Page page : {Page::watch, Page::history}) {
        std::vector<Page> four = three;
        four.push_back(page);
        EXPECT_EQ(pickerPages(page), four);
    }
}

TEST(WindowTitle, IsTheProjectWhileATableIsOpen) {
    EXPECT_EQ(windowTitle(true, "Sneakers"), "Sneakers");
    EXPECT_EQ(windowTitle(false, "Sneakers"), "Lorvane");
}

TEST(ComparisonBar, ShowsOnPredictAndRankWithAComparisonOnly) {
    for (Page page : allPages) {
        const bool pageAllows = page == Page::predict || page == Page::rank;
        EXPECT_EQ(showsComparisonBar(page, report(false, true)), pageAllows) << rawValue(page);
        EXPECT_FALSE(showsComparisonBar(page, report(false, false))) << rawValue(page);
        EXPECT_FALSE(showsComparisonBar(page, std::nullopt)) << rawValue(page);
    }
}

TEST(Drops, AFileOnTheRankPageAddsCandidatesAndOpensAProjectElsewhere) {
    for (Page page : allPages) {
        // The arguments are whether a file was dropped, whether a table is open, and the page.
        // Only a file on Rank with a table open adds candidates; without a table the same page
        // opens a project.
        EXPECT_EQ(dropAction(true, true, page), page == Page::rank ? DropAction::add : DropAction::open) << rawValue(page);
        EXPECT_EQ(dropAction(true, false, page), DropAction::open) << rawValue(page);
        EXPECT_EQ(dropAction(false, true, page), DropAction::refuse) << rawValue(page);
    }
    EXPECT_TRUE(pasteAdds(true));
    EXPECT_FALSE(pasteAdds(false));
}

TEST(StatusLine, ShowsProgressThenTheNoteThenTheReport) {
    test::viewApplication();  // en_US counts
    using Kind = StatusLine::Kind;
    // Passed along with the progress text and the note as well, to show that each of them wins
    // over a finished report.
    const std::optional<Report> final = report(false);

    EXPECT_EQ(statusLine("Reading sales.csv…", "Select inputs to begin.", final),
              (StatusLine{Kind::progress, "Reading sales.csv…", "", ""}));
    EXPECT_EQ(statusLine("", "Select inputs to begin.", final), (StatusLine{Kind::note, "Select inputs to begin.", "", ""}));
    EXPECT_EQ(statusLine("", "", final), (StatusLine{Kind::report, "XGBoost · boosted trees", "1,234 training rows",
                                                     "321 test records · Chronological"}));
    // A preliminary report puts the sample notice where a final one shows the test count and
    // method.
    EXPECT_EQ(statusLine("", "", report(true)).trailing, "Sample · first 200 candidates");
    // With no text and no report the line equals a default-constructed one.
    EXPECT_EQ(statusLine("", "", std::nullopt), StatusLine{});
}
