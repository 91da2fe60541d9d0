/*
 * Checks the rules behind the extraction sheet without a window or a server. Descriptions are
 * gathered from a table and its candidates, sorted, made distinct and limited to 500;
 * attributeProject then joins a map of values back to those texts and builds a new project with
 * one more column. The last test covers the conditions that enable the sheets' buttons and the
 * wording they show.
 */
#include <gtest/gtest.h>

#include "Assistant/Extraction.hpp"
#include "Assistant/IntelligenceRules.hpp"
#include "Base/Failure.hpp"
#include "FailureText.hpp"

using namespace lorvane;

namespace {

// Holds one repeated and one empty description, so both kinds go through the gathering and the
// joining of values.
Grid shoes() {
    return Grid::make({{"ID", "Price", "Description", "Sold"},
                       {"1", "10", "Blue suede", "Yes"},
                       {"2", "12", "Red canvas", "No"},
                       {"3", "9", "", "Yes"},
                       {"4", "11", "Blue suede", ""}});
}

}  // namespace

TEST(ExtractionTexts, DistinctNonEmptyDescriptionsOfTableAndCandidatesAscending) {
    // The last candidate has two cells and so no cell at index 2; it has to be skipped, not read
    // past its end.
    const std::vector<Row> candidates{{"5", "8", "Green mesh", ""}, {"6", "7", "Red canvas", ""}, {"7", "6"}};
    EXPECT_EQ(descriptions(shoes(), candidates, 2), (std::vector<std::string>{"Blue suede", "Green mesh", "Red canvas"}));
    EXPECT_EQ(descriptions(shoes(), {}, 9), std::vector<std::string>{}) << "a column the table no longer has";
    EXPECT_EQ(cacheKey(3, "Color"), "3-Color");
    // The name goes into the key exactly as given, trailing space and dash included. The index
    // comes before the first dash, so such a name stays unambiguous.
    EXPECT_EQ(cacheKey(0, "a-b "), "0-a-b ");
}

TEST(ExtractionTexts, FiveHundredDescriptionsAreAcceptedAndOneMoreIsNot) {
    std::vector<std::vector<std::string>> rows{{"Description"}};
    for (int i = 0; i < 500; ++i) rows.push_back({"item " + std::to_string(i)});
    const Grid five = Grid::make(rows);
    // The candidate repeats a text of the table, so the distinct count stays at 500.
    EXPECT_EQ(descriptions(five, {{"item 7"}}, 0).size(), 500u);
    // A new text makes 501, which shows that candidates count towards the limit as well.
    EXPECT_EQ(test::failureText([&] { descriptions(five, {{"one more"}}, 0); }),
              "Choose a column with up to 500 unique descriptions.");
}

TEST(AttributeProjectMaking, TheNewTableCarriesTheAttributeAsAnInput) {
    const Grid grid = shoes();
    Project current = Project::forTable("Shoes", grid);
    current.setup.inputs = {1};
    current.setup.target = 3;
    current.candidates = {{"5", "8", "Green mesh", ""}, {"6", "7"}};
    // From here on the project gets state that belongs to the old table: cache, history, page,
    // weights and a flag. The new project must start without it.
    current.cachedAttributes["2-Color"] = {{"Blue suede", "Blue"}};
    current.history.push_back(Snapshot{});
    current.useUnknown = true;
    current.page = Page::rank;
    current.weights = {{1, 2.0}};
    // Values are looked up by description, so the entry for a text found nowhere has no effect and
    // a text without an entry gives an empty cell.
    const AttributeValues values{{"Blue suede", "Blue"}, {"Green mesh", "Green"}, {"Gone from the table", "Grey"}};

    const AttributeProject made = attributeProject(grid, current, 2, "Color", values);
    EXPECT_EQ(made.grid.names(), (std::vector<std::string>{"ID", "Price", "Description", "Sold", "Color"}));
    ASSERT_EQ(made.grid.rowCount(), 4u);
    // Red canvas has no value yet, the empty description none at all.
    const std::vector<std::string> colours{"Blue", "", "", "Blue"};
    for (std::size_t r = 0; r < 4; ++r) EXPECT_EQ(made.grid.cell(r, 4), colours[r]) << r;

    const Project& project = made.project;
    EXPECT_NE(project.id, current.id);
    EXPECT_EQ(project.name, "Shoes \u00B7 Color");
    EXPECT_EQ(project.headers, made.grid.names());
    ASSERT_TRUE(project.pasted);
    // The header and four rows. The pasted copy has to include the new column, or it would not
    // match the new headers.
    EXPECT_EQ(project.pasted->size(), 5u);
    EXPECT_EQ(project.pasted->front(), made.grid.names());
    EXPECT_EQ((*project.pasted)[1], (Row{"1", "10", "Blue suede", "Yes", "Blue"}));
    // The chosen input 1 is kept and the new column 4 is added; the target keeps its index because
    // the column goes at the end.
    EXPECT_EQ(project.setup.inputs, (std::set<int>{1, 4}));
    EXPECT_EQ(project.setup.target, 3);
    // The second candidate had just two cells. It is padded to the old four before the attribute
    // is added, so its value lands in column 4.
    EXPECT_EQ(project.candidates, (std::vector<Row>{{"5", "8", "Green mesh", "", "Green"}, {"6", "7", "", "", ""}}));
    EXPECT_EQ(project.page, Page::predict);
    EXPECT_TRUE(project.descending);
    EXPECT_FALSE(project.useUnknown);
    EXPECT_EQ(project.groups, 0);
    EXPECT_EQ(project.filter, 0);
    EXPECT_TRUE(project.history.empty());
    EXPECT_TRUE(project.weights.empty());
    EXPECT_TRUE(project.cachedAttributes.empty());
    // The project owns its table through the pasted rows, so no link to another source may be
    // carried over.
    EXPECT_FALSE(project.bookmark || project.table || project.example || project.recipe || project.originID ||
                 project.candidateSource || project.lastMethod);
}

TEST(AttributeProjectMaking, ATableThatCannotGrowSaysSo) {
    std::vector<std::string> header, row;
    // Builds the widest table allowed; the attribute would be column 513.
    for (int c = 0; c < 512; ++c) {
        header.push_back("c" + std::to_string(c));
        row.push_back("x");
    }
    const Grid wide = Grid::make({header, row});
    const Project current = Project::forTable("Wide", wide);
    EXPECT_EQ(test::failureText([&] { attributeProject(wide, current, 0, "Color", {{"x", "Blue"}}); }),
              "Use a header and 1\u2013100,000 rows, with up to 512 columns.");
}

TEST(IntelligenceRules, WhatTheSheetsAllowAndSay) {
    // Spaces alone are enough to enable the suggestion, as the question is not trimmed; the empty
    // one below is refused.
    EXPECT_TRUE(canSuggest(Availability::available, false, "   "));
    EXPECT_FALSE(canSuggest(Availability::available, false, ""));
    EXPECT_FALSE(canSuggest(Availability::available, true, "Which?"));
    EXPECT_FALSE(canSuggest(Availability::unavailable, false, "Which?"));
    EXPECT_FALSE(canSuggest(Availability::checking, false, "Which?"));

    const std::vector<std::string> names{"ID", "Price", "Description", "Color"};
    EXPECT_FALSE(canExtract(false, "Color", names));
    // Differs from the existing Color in case alone, which is allowed, as on the sheet.
    EXPECT_TRUE(canExtract(false, "color", names));
    EXPECT_FALSE(canExtract(false, "", names));
    EXPECT_FALSE(canExtract(true, "Shade", names));
    // One entry is enough, even with an empty value. An empty map or the flag being set blocks
    // creation.
    EXPECT_TRUE(canCreate(false, {{"a", ""}}));
    EXPECT_FALSE(canCreate(false, {}));
    EXPECT_FALSE(canCreate(true, {{"a", "b"}}));

    // The cloud wording needs both flags; one alone gives the on-device title.
    EXPECT_EQ(explainTitle(true, true), "Explain aggregate results with the cloud model");
    EXPECT_EQ(explainTitle(true, false), "Explain validation on device");
    EXPECT_EQ(explainTitle(false, true), "Explain validation on device");

    lorvane::Setup proposed;
    proposed.target = 1;
    // All four columns are listed, but the target 1 and the key 0 do not count as inputs, which
    // leaves 2.
    proposed.inputs = {0, 1, 2, 3};
    proposed.key = 0;
    EXPECT_EQ(proposalLine(proposed, names), "Predict Price \u00B7 2 inputs");
}
