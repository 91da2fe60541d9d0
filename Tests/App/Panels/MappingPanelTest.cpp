/*
 * Covers matching the columns of a candidate table to those of the main table, first as plain
 * functions and then through the panel. A mapping has one entry per main column, holding a
 * candidate column index or -1 for unmapped. In the panel tests, choices made in the pickers
 * change the workspace's mapping, and the button that uses the rows either refuses with a message
 * or turns the candidates into rows in the main table's column order.
 */
#include <gtest/gtest.h>

#include <QPushButton>

#include "Panels/MappingPanel.hpp"
#include "PanelTest.hpp"

using namespace lorvane;
using namespace lorvane::test;

TEST(MappingRules, InputsAreMarkedAndEntriesOutsideEitherTableAreUnmapped) {
    const Grid main = smallTable({{"1", "5", "Red", "Yes"}});
    const Grid candidates = Grid::make({{"score", "Extra"}, {"4", "x"}});
    const std::vector<int> features = {1, 2};
    EXPECT_EQ(mappingLabel(main, features, 0), "ID");
    EXPECT_EQ(mappingLabel(main, features, 1), "Score *");
    EXPECT_EQ(mappingLabel(main, features, 3), "Outcome");

    const std::vector<int> mapping = {-1, 0, 5};  // one entry short, one past the candidates
    EXPECT_EQ(mappedColumn(mapping, candidates, 1), 0);
    EXPECT_EQ(mappedColumn(mapping, candidates, 2), -1);
    EXPECT_EQ(mappedColumn(mapping, candidates, 3), -1);
    // The result is sized to the four main columns and only the chosen entry is replaced: the
    // missing fourth entry becomes 1, while the out-of-range 5 stays as it was. In the next call
    // the surplus fifth entry is cut off and the repeated 1 is kept.
    EXPECT_EQ(remapped(mapping, 4, 3, 1), (std::vector<int>{-1, 0, 5, 1}));
    EXPECT_EQ(remapped({0, 1, 1, 0, 7}, 4, 0, -1), (std::vector<int>{-1, 1, 1, 0}));
}

namespace {

class MappingSheet : public ::testing::Test {
protected:
    PanelViews views;
    Workspace& app = views.app();
    std::unique_ptr<Panels> panels;
    // Borrowed from the panel's content, so it is usable only while panels is alive.
    MappingPanel* mapping = nullptr;

    // The main table's inputs are Score and Kind; the candidates lack Kind.
    void SetUp() override {
        const Grid table = smallTable({{"1", "5", "Red", "Yes"}, {"2", "7", "Blue", "No"}});
        Project project = projectFor(table);
        project.setup.hidden = {0};
        app.activate(table, project);
        views.advance(1000);
        // Mapping is what raises the map panel, as the ASSERT below confirms. Score is matched to
        // score despite the capital, and Kind finds no partner.
        app.mapCandidates(Grid::make({{"score", "Colour"}, {"4", "Red"}, {"9", "Green"}}));
        views.settle();
        ASSERT_EQ(app.panel(), Panel::map);
        panels = views.open(Panel::map);
        mapping = qobject_cast<MappingPanel*>(panels->content());
        ASSERT_NE(mapping, nullptr);
    }
    QStringList options(int column) const {
        QStringList all;
        for (int i = 0; i < mapping->pickers()[column]->count(); ++i) all << mapping->pickers()[column]->itemText(i);
        return all;
    }
};

}  // namespace

TEST_F(MappingSheet, OnePickerPerMainColumnOfferingEveryCandidateColumn) {
    ASSERT_EQ(mapping->pickers().size(), 4u);
    EXPECT_NE(field<QComboBox>(panels.get(), "Score *"), nullptr);
    EXPECT_NE(field<QComboBox>(panels.get(), "Kind *"), nullptr);
    EXPECT_NE(field<QComboBox>(panels.get(), "ID"), nullptr);
    EXPECT_NE(field<QComboBox>(panels.get(), "Outcome"), nullptr);
    for (int column = 0; column < 4; ++column) EXPECT_EQ(options(column), (QStringList{"Unmapped", "score", "Colour"}));
    EXPECT_EQ(mapping->pickers()[1]->currentText(), "score");
    EXPECT_EQ(mapping->pickers()[2]->currentText(), "Unmapped");

    // The same candidate column may supply several main columns.
    choose(mapping->pickers()[2], "score");
    choose(mapping->pickers()[0], "score");
    // Picker entries sit one above the column index because Unmapped comes first, so picking
    // score, entry 1, stores 0. Outcome was left alone and stays -1.
    EXPECT_EQ(app.mapping(), (std::vector<int>{0, 0, 0, -1}));
}

TEST_F(MappingSheet, UseRowsRefusesAnUnmappedInputAndKeepsTheChoices) {
    // ID is not an input, so mapping it does not help: Kind is still unmapped and the rows are
    // refused.
    choose(mapping->pickers()[0], "Colour");
    mapping->useRows()->click();
    views.settle();
    EXPECT_EQ(app.message(), "Map all enabled inputs first.");
    EXPECT_EQ(app.panel(), Panel::map);
    EXPECT_EQ(app.mapping(), (std::vector<int>{1, 0, -1, -1}));
    EXPECT_EQ(mapping->pickers()[0]->currentText(), "Colour");

    // Clears the refusal, so that the empty message checked below belongs to the second attempt.
    app.setMessage(std::nullopt);
    choose(mapping->pickers()[2], "Colour");
    mapping->useRows()->click();
    views.settle();
    EXPECT_EQ(app.message(), std::nullopt);
    EXPECT_EQ(app.panel(), std::nullopt);
    ASSERT_EQ(app.project().candidates.size(), 2u);
    // The second candidate, 9 and Green, read through the mapping {1, 0, 1, -1}: Colour fills both
    // ID and Kind, score fills Score, and the unmapped Outcome becomes an empty cell.
    EXPECT_EQ(app.project().candidates[1], (Row{"Green", "9", "Green", ""}));
}
