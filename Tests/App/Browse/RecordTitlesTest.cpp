/*
 * Checks how one row becomes the title, labels and subtitle of a record. A small grid supplies the
 * headers and column kinds, a project supplies the inputs and the record ID column, and each test
 * passes a row of its own, which need not occur in the grid. The expected text follows from the
 * setup and the row's cells, including empty cells and a row with no cells.
 */
#include <gtest/gtest.h>

#include "Browse/RecordTitles.hpp"

namespace lorvane {
namespace {

// Columns: 0 ID, 1 Color (category), 2 Fit (category), 3 Size (category), 4..9 numbers.
Grid table() {
    std::vector<std::vector<std::string>> rows{{"ID", "Color", "Fit", "Size", "N1", "N2", "N3", "N4", "N5", "N6"}};
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i);
        rows.push_back({"A-" + n, i % 2 ? "Red" : "Blue", i % 2 ? "Wide" : "", i % 2 ? "Large" : "Small", n, n, n, n,
                        n, n + ".5"});
    }
    Grid grid = Grid::make(rows);
    // Kinds are set by hand, so the title tests do not hang on what Grid::make derives from the
    // cells.
    for (int c : {1, 2, 3}) grid.columns[static_cast<std::size_t>(c)].kind = Kind::category;
    return grid;
}

Project projectWith(std::set<int> inputs, int key) {
    Project project;
    project.setup.target = 9;
    project.setup.inputs = std::move(inputs);
    project.setup.key = key;
    return project;
}

TEST(RecordTitles, TitleIsTheIdAndTheFirstTwoCategoryValues) {
    const Grid grid = table();
    const Project project = projectWith({1, 2, 3}, 0);
    const Row base{"A-17", "Red", "", "Large", "1", "2", "3", "4", "5", "6"};
    // Fit is empty and gives up its place, so Size supplies the second value.
    EXPECT_EQ(title(project, grid, base), "A-17 \u00b7 Red \u00b7 Large");
    Row small = base;
    small[2] = "Small";
    // With Fit filled, Red and Small take both places and Large drops out; setupLabels has no such
    // limit of two.
    EXPECT_EQ(title(project, grid, small), "A-17 \u00b7 Red \u00b7 Small");
    EXPECT_EQ(setupLabels(project, grid, small), (std::vector<std::string>{"Red", "Small", "Large"}));
}

TEST(RecordTitles, TitleFallsBackToTheFirstCellCutByCharacters) {
    const Grid grid = table();
    // No record ID column and numeric inputs only.
    const Project project = projectWith({5, 6}, -1);
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += static_cast<char>('a' + i % 26);
    Row row(10, "");
    row[0] = sixty;
    EXPECT_EQ(title(project, grid, row), sixty.substr(0, 44));
    // Characters are user-perceived: "é" written as e and a combining accent is one.
    std::string accents;
    for (int i = 0; i < 50; ++i) accents += "e\u0301";
    row[0] = accents;
    // Each accented pair takes 3 bytes in UTF-8, so 44 characters are 132 of the 150 bytes;
    // counting bytes or code points would cut too early.
    EXPECT_EQ(title(project, grid, row), accents.substr(0, 44 * 3));
    EXPECT_EQ(title(project, grid, Row{}), "");
}

TEST(RecordTitles, EmptyIdAndEmptyCategoriesFallBackToTheFirstCell) {
    const Grid grid = table();
    const Project keyed = projectWith({1, 2}, 3);  // record ID in column 3
    Row row(10, "");
    row[0] = "first";
    EXPECT_EQ(title(keyed, grid, row), "first");
    row[3] = "S-9";
    EXPECT_EQ(title(keyed, grid, row), "S-9");
}

TEST(RecordTitles, SubtitleShowsTheFirstFourOtherInputsCutToFifteen) {
    const Grid grid = table();
    const Project project = projectWith({1, 4, 5, 6, 7, 8, 9}, 0);
    Row row{"A", "Red", "", "", "12345678901234567890", "", "3", "4", "5", "6"};
    // The empty N2 keeps its label, and N5 and N6 fall beyond the first four.
    EXPECT_EQ(subtitle(project, grid, row), "N1 123456789012345 \u00b7 N2  \u00b7 N3 3 \u00b7 N4 4");
    EXPECT_EQ(subtitle(projectWith({1, 2, 3}, 0), grid, row), "");
    // A short row reads as empty cells.
    EXPECT_EQ(subtitle(projectWith({4}, 0), grid, Row{"A"}), "N1 ");
}

}  // namespace
}  // namespace lorvane
