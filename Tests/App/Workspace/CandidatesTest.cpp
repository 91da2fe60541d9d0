// Candidate tables: mapping, replacement and its change summary; applying a changed setup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Harness.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

// The open table: ID, Score (number), Kind, Outcome, and Fee, a constant number column.
Grid base() {
    // Column positions matter to the whole file: mappings and setups refer to them as 0 to 4. Only
    // row 3 lacks an Outcome, so it is the one open row.
    return Grid::make({{"ID", "Score", "Kind", "Outcome", "Fee"},
                       {"1", "5", "Red", "Yes", "2.5"},
                       {"2", "7", "Blue", "No", "2.5"},
                       {"3", "2", "Red", "", "2.5"}});
}

// A harness whose workspace already has the table and project active, so each test starts after
// the first training and not in the middle of it.
struct Open : Harness {
    Open() {
        Grid grid = base();
        Project project = projectFor(grid);
        project.setup.terms = {{"+", 4, 0}};  // the formula reads Fee
        ws->activate(grid, project);
        advance(2000);
    }
};

Grid candidates(std::vector<std::vector<std::string>> rows) { return Grid::make(rows); }

// Takes the headers from the given table, since a later file is compared with them. The mapping
// starts empty and is left to the caller.
CandidateSource fileSource(const Grid& grid) { return CandidateSource{"LVB1:/nowhere/c.csv", std::nullopt, grid.names(), {}}; }

}  // namespace

TEST(Mapping, ColumnsAreMatchedByNameWithoutRegardToCase) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> rows;
        // One entry per table column, holding the candidate column that feeds it, or -1 for none.
        // {2, 1, 0, -1, -1} reads ID from the third candidate column and leaves Outcome and Fee
        // unmapped.
        std::vector<int> mapping;
        // True when the names alone settle every input, so the rows replace the candidates without
        // the map panel.
        bool applied;
    };
    const Case cases[] = {
        {"same names in another case", {{"kind", "SCORE", "id"}, {"Red", "4", "8"}}, {2, 1, 0, -1, -1}, true},
        {"two columns differing only in case: the first",
         {{"Score", "score", "Kind", "ID"}, {"4", "9", "Red", "8"}}, {3, 0, 2, -1, -1}, true},
        {"an input missing", {{"ID", "Kind"}, {"8", "Red"}}, {0, -1, 1, -1, -1}, false},
    };
    for (const Case& c : cases) {
        // A new workspace for each case, because an applied mapping changes the project's
        // candidates.
        Open h;
        h.ws->mapCandidates(candidates(c.rows));
        EXPECT_EQ(h.ws->mapping(), c.mapping) << c.name;
        EXPECT_EQ(h.ws->panel(), c.applied ? std::nullopt : std::optional<Panel>(Panel::map)) << c.name;
        if (c.applied) {
            ASSERT_EQ(h.ws->project().candidates.size(), 1u) << c.name;
            // In the case with two matching columns the other one holds "9", so "4" shows that the
            // first was taken.
            EXPECT_EQ(h.ws->project().candidates[0][1], "4") << c.name;
            EXPECT_EQ(h.ws->page(), Page::rank) << c.name;
            // The candidates now come from the mapped table and no longer from the open rows.
            EXPECT_FALSE(h.ws->project().useUnknown) << c.name;
        }
    }
}

TEST(Mapping, AFileForAProjectWithAStoredSourceIsConfirmed) {
    Open h;
    Grid file = candidates({{"ID", "Score", "Kind"}, {"8", "4", "Red"}});
    h.ws->editProject([&](Project& p) {
        p.candidateSource = fileSource(file);
        p.candidateSource->mapping = {0, 1, 2, -1, -1};
    });
    // The file's columns are those stored: the stored mapping comes back for the user to confirm.
    writeFile(h.fakes.folder / "next.csv", "ID,Score,Kind\n8,4,Red\n");
    // Leaves Score unmapped on purpose. Matching by name would give {0, 1, 2, -1, -1}, so getting
    // the -1 back proves that the stored mapping was used.
    h.ws->editProject([&](Project& p) { p.candidateSource->mapping = {0, -1, 2, -1, -1}; });
    h.ws->load(h.fakes.folder / "next.csv", true, std::nullopt, std::nullopt);
    h.advance(100);
    EXPECT_EQ(h.ws->panel(), Panel::map);
    EXPECT_EQ(h.ws->mapping(), (std::vector<int>{0, -1, 2, -1, -1}));
    EXPECT_TRUE(h.ws->pendingSource());

    // Other headers: the proposal, still confirmed in the sheet.
    writeFile(h.fakes.folder / "other.csv", "Kind,ID,Score\nRed,8,4\n");
    h.ws->load(h.fakes.folder / "other.csv", true, std::nullopt, std::nullopt);
    h.advance(100);
    EXPECT_EQ(h.ws->panel(), Panel::map);
    // In "Kind,ID,Score" the ID is column 1, Score 2 and Kind 0, so the stored mapping, made for
    // another column order, is not reused.
    EXPECT_EQ(h.ws->mapping(), (std::vector<int>{1, 2, 0, -1, -1}));
    h.ws->applyMapping();
    EXPECT_FALSE(h.ws->panel());
    ASSERT_TRUE(h.ws->project().candidateSource);
    // Applying stores the headers together with the mapping made for them; both must change at
    // once, or a later file would be matched against the wrong columns.
    EXPECT_EQ(h.ws->project().candidateSource->headers, (std::vector<std::string>{"Kind", "ID", "Score"}));
    EXPECT_EQ(h.ws->project().candidateSource->mapping, (std::vector<int>{1, 2, 0, -1, -1}));
    EXPECT_FALSE(h.ws->pendingSource());
    EXPECT_TRUE(h.ws->pendingGrid().empty());
}

TEST(Mapping, PastedCandidatesRemoveAStoredSource) {
    Open h;
    h.ws->editProject([](Project& p) { p.candidateSource = CandidateSource{"x", std::nullopt, {"ID"}, {0}}; });
    h.fakes.dialogs.clipboard = "ID,Score,Kind\n8,4,Red\n";
    h.ws->paste(true);
    // All inputs are found by name, so the paste is applied without asking, unlike a file loaded
    // while a source is stored.
    EXPECT_FALSE(h.ws->panel());
    EXPECT_FALSE(h.ws->project().candidateSource);
    EXPECT_EQ(h.ws->project().candidates.size(), 1u);
}

TEST(Mapping, ChecksBeforeReplacing) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> rows;
        std::vector<int> mapping;
        // The message of a refused mapping; nothing when the mapping is applied.
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"an input unmapped", {{"A", "B"}, {"8", "Red"}}, {0, -1, 1, -1, -1}, "Map all enabled inputs first."},
        {"a number input that does not read", {{"A", "B", "C"}, {"8", "four", "Red"}}, {0, 1, 2, -1, -1},
         "Incompatible values in Score. Correct the values or change its type."},
        {"an empty number cell passes", {{"A", "B", "C"}, {"8", "", "Red"}}, {0, 1, 2, -1, -1}, std::nullopt},
        {"an index past the candidate table is unmapped", {{"A", "B"}, {"8", "Red"}}, {0, 7, 1, -1, -1},
         "Map all enabled inputs first."},
    };
    for (const Case& c : cases) {
        Open h;
        const auto before = h.ws->project().candidates;
        h.ws->mapCandidates(candidates(c.rows));
        // Headers such as A and B match no table column, so the panel opens in each case and the
        // test can set its own mapping.
        ASSERT_EQ(h.ws->panel(), Panel::map) << c.name;
        h.ws->setMapping(c.mapping);
        h.ws->applyMapping();
        EXPECT_EQ(h.ws->message(), c.message) << c.name;
        if (c.message) {
            // A refusal must leave everything as it was: the old candidates, the open panel, the
            // waiting table and the mapping, so the user can correct it and try again.
            EXPECT_EQ(h.ws->project().candidates, before) << c.name;
            EXPECT_EQ(h.ws->panel(), Panel::map) << c.name;
            EXPECT_FALSE(h.ws->pendingGrid().empty()) << c.name;
            // An index past the candidate table, such as 7 for two columns, is treated as unmapped
            // when applied but is not rewritten in the mapping.
            EXPECT_EQ(h.ws->mapping(), c.mapping) << c.name;
        } else {
            // The empty Score stays empty and does not become 0. Fee is unmapped, yet gets the
            // table's constant 2.5.
            EXPECT_EQ(h.ws->project().candidates, (std::vector<Row>{{"8", "", "Red", "", "2.5"}})) << c.name;
        }
    }
    // A mapping that no longer fits the table does nothing.
    Open h;
    h.ws->mapCandidates(candidates({{"A"}, {"1"}}));
    // Two entries for a table of five columns: applying is ignored without a message, and the
    // panel stays open.
    h.ws->setMapping({0, 0});
    h.ws->applyMapping();
    EXPECT_FALSE(h.ws->message());
    EXPECT_EQ(h.ws->panel(), Panel::map);
}

// Candidate files spell missing inputs as the table does: markers in number and date inputs are
// missing values, other texts that read as neither are still refused.
TEST(Mapping, MissingMarkersInNumberAndDateInputsAreAccepted) {
    struct Case {
        const char* name;
        const char* file;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"markers", "ID,Score,Kind,Since\n8,NA,Red,2024-02-01\n9,?,NA,null\n10,n/a,Blue,-\n11,4,Red,\n",
         std::nullopt},
        {"a word in a number input", "ID,Score,Kind,Since\n8,NA,Red,2024-02-01\n9,abc,Red,2024-02-02\n",
         "Incompatible values in Score. Correct the values or change its type."},
        {"a word in a date input", "ID,Score,Kind,Since\n8,?,Red,NA\n9,4,Red,soon\n",
         "Incompatible values in Since. Correct the values or change its type."},
    };
    for (const Case& c : cases) {
        Harness h;
        Grid grid = Grid::make({{"ID", "Score", "Kind", "Outcome", "Since"},
                                {"1", "5", "Red", "Yes", "2024-01-01"},
                                {"2", "NA", "Blue", "No", "NA"},
                                {"3", "2", "Red", "", "2024-01-03"}});
        // The markers in the table's own Score and Since columns must not turn them into
        // categories; the cases below depend on a real number and a real date input.
        ASSERT_EQ(grid.columns[1].kind, Kind::number);
        ASSERT_EQ(grid.columns[4].kind, Kind::date);
        Project project = projectFor(grid);
        // The usual project uses only Score and Kind, so Since is added here to have its values
        // checked as well.
        project.setup.inputs = {1, 2, 4};
        h.ws->activate(grid, project);
        h.advance(2000);
        const auto before = h.ws->project().candidates;

        writeFile(h.fakes.folder / "candidates.csv", c.file);
        // No source is stored and the headers match the inputs, so a readable file is applied at
        // once, without the map panel.
        h.ws->load(h.fakes.folder / "candidates.csv", true, std::nullopt, std::nullopt);
        h.advance(100);
        EXPECT_EQ(h.ws->message(), c.message) << c.name;
        if (c.message) {
            EXPECT_EQ(h.ws->project().candidates, before) << c.name;
            EXPECT_FALSE(h.ws->pendingGrid().empty()) << c.name;
        } else {
            EXPECT_TRUE(h.ws->pendingGrid().empty()) << c.name;
            // Markers keep the text they had in the file, "?" and "null" included; they are read
            // as missing but not rewritten to empty cells.
            EXPECT_EQ(h.ws->project().candidates,
                      (std::vector<Row>{{"8", "NA", "Red", "", "2024-02-01"},
                                        {"9", "?", "NA", "", "null"},
                                        {"10", "n/a", "Blue", "", "-"},
                                        {"11", "4", "Red", "", ""}}))
                << c.name;
        }
    }
}

TEST(Mapping, AConstantNumberOfTheFormulaKeepsItsValue) {
    Open h;
    h.ws->mapCandidates(candidates({{"ID", "Score", "Kind"}, {"8", "4", "Red"}}));
    ASSERT_EQ(h.ws->project().candidates.size(), 1u);
    // Outcome and Fee are both absent from the file. Outcome stays empty, but Fee takes the 2.5
    // that each table row holds, because the formula reads it.
    EXPECT_EQ(h.ws->project().candidates[0], (Row{"8", "4", "Red", "", "2.5"}));
}

TEST(Replacing, SummarizesTheChangeAndCarriesItIntoTheWatchList) {
    Open h;
    auto row = [](int id, const char* score = "1") { return Row{std::to_string(id), score, "Red", "", "2.5"}; };
    std::vector<Row> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back(row(i));
    h.ws->replace(ten, false);
    // Three watched rows for three outcomes: ID 5 will change, ID 1 will disappear, and the last
    // has no ID to be found by.
    h.ws->editProject([&](Project& p) { p.watch = {row(5), row(1), Row{"", "3", "Blue", "", ""}}; });
    std::vector<Row> next;
    // IDs 2 to 11 against 1 to 10: 11 is new, 5 has another score and 1 is gone. The row without
    // an ID added below is the unmatched one.
    for (int i = 2; i <= 11; ++i) next.push_back(row(i, i == 5 ? "9" : "1"));
    next.push_back(Row{"", "4", "Blue", "", "2.5"});
    // Starts on another page so that the switch to the ranking can be seen.
    h.ws->setPage(Page::history);
    h.ws->replace(next, false);
    EXPECT_EQ(h.ws->changes(), "1 new \xC2\xB7 1 changed \xC2\xB7 1 removed \xC2\xB7 1 unmatched");
    EXPECT_EQ(h.ws->project().candidates, next);
    // The watched row 5 takes its new score, while row 1 keeps its last values although it left
    // the table. The row without an ID stays as it was: the new row that also lacks one is not
    // taken for it.
    EXPECT_EQ(h.ws->project().watch, (std::vector<Row>{row(5, "9"), row(1), Row{"", "3", "Blue", "", ""}}));
    EXPECT_EQ(h.ws->page(), Page::rank);
    // The old ranking is dropped at once; the new one appears only when time moves on.
    EXPECT_TRUE(h.ws->ranked().empty());
    h.advance(1000);
    // Ten rows with IDs 2 to 11 and the one without an ID.
    EXPECT_EQ(h.ws->ranked().size(), 11u);

    // Without a record ID column the summary stays as it was.
    h.ws->editProject([](Project& p) { p.setup.key = -1; });
    // A text that replace would never produce, so it shows that the summary is neither computed
    // again nor cleared.
    h.ws->setChanges("Earlier");
    h.ws->replace(ten, false);
    EXPECT_EQ(h.ws->changes(), "Earlier");
    EXPECT_EQ(h.ws->project().candidates, ten);
}

TEST(Replacing, TheOpenRowsAgainForgetTheCandidateSource) {
    Open h;
    h.ws->editProject([](Project& p) {
        p.candidateSource = CandidateSource{"x", std::nullopt, {"ID"}, {0}};
        p.useUnknown = false;
    });
    // The last argument says that these are the table's own open rows, which brings useUnknown
    // back and drops the source.
    h.ws->replace(openRows(h.ws->grid(), h.ws->project().setup), true);
    EXPECT_TRUE(h.ws->project().useUnknown);
    EXPECT_FALSE(h.ws->project().candidateSource);
}

TEST(Configuring, AnUnchangedSetupDoesNothing) {
    Open h;
    // Counting starts after the first training has settled, so notifications from opening the
    // project are not included.
    int& project = h.count(Property::project);
    const Uuid id = h.ws->id();
    const std::size_t written = static_cast<std::size_t>(h.fakes.writer.finished);
    h.ws->configure(h.ws->project().setup);
    // Leaves time for a delayed save or training to show itself before the checks.
    h.advance(1000);
    EXPECT_EQ(project, 0);
    EXPECT_EQ(h.ws->id(), id);
    EXPECT_EQ(static_cast<std::size_t>(h.fakes.writer.finished), written);
}

TEST(Configuring, AChangedSetupDropsWhatDependedOnTheOldOneAndRetrains) {
    Open h;
    // Gives each setting a value other than its default, so that a reset can be told from one left
    // alone.
    h.ws->editProject([](Project& p) {
        p.filter = 0.5;
        p.weights = {{1, 2.0}};
        p.exact = {2};
        p.groupNames = {{0, "Big"}};
        p.groups = 3;
        p.previous = {{"1", 0.2}};
        p.lastMethod = "Rule";
        p.scenario = {"x", "1", "Red", "", "2.5"};
        p.descending = false;
        p.setup.decision = Decision();
        p.setup.decision->ruleName = "Top score";
        p.setup.decision->capacity = 7;
    });
    h.ws->setExcluded(1);
    const Uuid before = h.ws->id();
    lorvane::Setup setup = h.ws->project().setup;
    setup.target = 2;  // Kind: no row lacks it
    // Kind becomes the outcome and so leaves the inputs; only Score remains.
    setup.inputs = {1};
    setup.kinds = {{1, Kind::category}};
    h.ws->configure(setup);
    const Project& p = h.ws->project();
    EXPECT_EQ(p.setup.target, 2);
    ASSERT_TRUE(p.setup.decision);
    // The rule name belonged to the old setup and is dropped, while the other decision settings,
    // such as the capacity, carry over.
    EXPECT_FALSE(p.setup.decision->ruleName);
    EXPECT_EQ(p.setup.decision->capacity, 7);
    EXPECT_FALSE(p.lastMethod);
    // The candidates follow the open rows, and no row lacks a Kind, so none are left.
    EXPECT_TRUE(p.candidates.empty());
    EXPECT_EQ(p.filter, 0);
    EXPECT_TRUE(p.weights.empty() && p.exact.empty() && p.groupNames.empty() && p.previous.empty());
    // The number of groups and the sort direction refer to no column or result, so they outlive
    // the change, unlike the settings above.
    EXPECT_EQ(p.groups, 3);
    EXPECT_FALSE(p.descending);
    EXPECT_EQ(p.scenario, h.ws->grid().defaults());
    EXPECT_EQ(h.ws->grid().columns[1].kind, Kind::category);
    EXPECT_FALSE(h.ws->excluded());
    // The new id marks results for the old setup as stale; the report exists only after the
    // retraining has run.
    EXPECT_NE(h.ws->id(), before);
    h.advance(1000);
    EXPECT_TRUE(h.ws->report());

    // A setup without decision settings gets the defaults, without a rule name.
    setup = h.ws->project().setup;
    setup.decision.reset();
    setup.target = 3;
    h.ws->configure(setup);
    EXPECT_EQ(h.ws->project().setup.decision, Decision());
    // A column whose override is removed keeps its kind until the table is read again.
    setup = h.ws->project().setup;
    setup.kinds.clear();
    h.ws->configure(setup);
    EXPECT_EQ(h.ws->grid().columns[1].kind, Kind::category);
}

// The open rows follow the outcome's kind as the new setup overrides it.
TEST(Configuring, OpenRowsReadTheOverriddenKinds) {
    Harness h;
    Grid grid = Grid::make({{"ID", "Score", "Kind", "Result"},
                            {"1", "5", "Red", "10"},
                            {"2", "7", "Blue", "NA"},
                            {"3", "2", "Red", ""},
                            {"4", "3", "Blue", "n/a?"}});
    // The text "n/a?" makes the column a category when the table is read. The override below
    // matters because of it.
    ASSERT_EQ(grid.columns[3].kind, Kind::category);
    h.ws->activate(grid, projectFor(grid));
    h.advance(1000);
    auto ids = [&] {
        std::string out;
        for (const Row& row : h.ws->project().candidates) out += row[0];
        return out;
    };
    // As a category only the empty cell counts as open, so "NA" in row 2 is still a value.
    EXPECT_EQ(ids(), "3");
    lorvane::Setup setup = h.ws->project().setup;
    setup.mode = Mode::value;
    setup.kinds = {{3, Kind::number}};
    h.ws->configure(setup);
    // Read as a number, "NA" is a missing value and row 2 becomes open too. "n/a?" is no marker,
    // so row 4 stays out.
    EXPECT_EQ(ids(), "23");
}

TEST(Configuring, KeepsAMappedCandidateTable) {
    Open h;
    std::vector<Row> mapped = {{"8", "4", "Red", "", "2.5"}};
    // The false marks the rows as a candidate table of their own. A new setup then leaves them
    // alone, where open rows would be read from the table again.
    h.ws->replace(mapped, false);
    lorvane::Setup setup = h.ws->project().setup;
    setup.inputs = {1};
    h.ws->configure(setup);
    EXPECT_EQ(h.ws->project().candidates, mapped);
}
