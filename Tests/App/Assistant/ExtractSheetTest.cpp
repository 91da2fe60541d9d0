/*
 * Works the extraction sheet as a user would, with the model played by a local server that answers
 * with the first word of each description. The fixture opens a four-row table with one candidate;
 * tests then pick a column, type an attribute name and click, and compare the values on the sheet
 * with those cached in the project. The onAsk hook runs inside the server's handler, so a test can
 * close the sheet, switch projects or shut the server while a value is under way. Creating a
 * project turns the values into a new column and leaves the cache with the original project.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "../Panels/PanelTest.hpp"
#include "Panels/Panels.hpp"
#include "SheetTest.hpp"

using namespace lorvane;

namespace {

class ExtractSheet : public test::AssistantSheet {
protected:
    // Installs the handler before the table is activated, so every extraction in these tests goes
    // through it. The handler captures this fixture and writes into its members.
    ExtractSheet() {
        // The model answers with the description's first word.
        server.handle("/v1/chat/completions", [this](const test::FakeChatServer::Request& request) {
            // Message 0 holds the instructions and message 1 the attribute with its data.
            const std::string prompt = request.json()["messages"][1]["content"];
            // The marker is 7 characters long, counting its line break and trailing space, so what
            // remains is the description alone.
            const std::string data = prompt.substr(prompt.find("\nData: ") + 7);
            // Recorded before the hook runs, so the count passed to onAsk starts at 1 and includes
            // the current request.
            asked.push_back(data);
            if (onAsk) onAsk(asked.size());
            // The added space and line break must be trimmed away by the application. A
            // description without a space would be returned whole.
            return test::FakeChatServer::Response{200,
                                                  test::FakeChatServer::completion(" " + data.substr(0, data.find(' ')) + "\n")};
        });
        // Two rows share a description and one has none, so the table gives two distinct texts,
        // and the candidate's Yellow knit makes three.
        const Grid grid = test::smallTable({{"1", "5", "Blue suede", "Yes"},
                                            {"2", "7", "Red canvas", "No"},
                                            {"3", "2", "", "Yes"},
                                            {"4", "3", "Blue suede", "No"}});
        lorvane::Project project = test::projectFor(grid);
        project.candidates = {{"9", "1", "Yellow knit", ""}};
        app.activate(grid, project);
        views.advance(1000);
        // Kept because the open project changes in some tests while the cache of this one is still
        // checked.
        original = app.project().id;
    }

    // Returns null when the sheet did not open. ASSERT macros cannot be used in a function that
    // returns a value, so callers check the pointer.
    IntelligenceView* openWith(int column, const QString& name) {
        IntelligenceView* view = open(Panel::extract);
        if (!view) return nullptr;
        choose(view, column);
        name_(view, name);
        return view;
    }
    // Picks by the header text of the open table, so the index must be one of its columns.
    void choose(IntelligenceView* view, int column) {
        test::choose(view->fromPicker(), qs(app.grid().columns[column].name));
        views.settle();
    }
    void name_(IntelligenceView* view, const QString& name) {
        test::typeInto(view->attributeField(), name);
        views.settle();
    }
    // Checks the button first, since clicking a disabled button does nothing and the wait would
    // then prove nothing.
    void extract(IntelligenceView* view) {
        ASSERT_TRUE(view->extractLocallyButton()->isEnabled());
        view->extractLocallyButton()->click();
        waitFor([&] { return !view->busy(); });
    }
    // Looks in the open project first and then among the recent ones, so it still works after a
    // switch. Gives null when the project or the key is missing. The pointer leads into the
    // project's own map, so read it before that project changes.
    const AttributeValues* cached(const Uuid& project, const std::string& key) {
        const Project* found = app.project().id == project ? &app.project() : nullptr;
        for (const auto& saved : app.recent())
            if (!found && saved->id == project) found = saved.get();
        if (!found) return nullptr;
        const auto entry = found->cachedAttributes.find(key);
        return entry == found->cachedAttributes.end() ? nullptr : &entry->second;
    }

    std::vector<std::string> asked;
    // Called with the number of requests so far; tests set it to null to stop reacting.
    std::function<void(std::size_t)> onAsk;
    Uuid original;
    const AttributeValues extracted{
        {"Blue suede", "Blue"}, {"Red canvas", "Red"}, {"Yellow knit", "Yellow"}};
};

}  // namespace

TEST_F(ExtractSheet, AnAttributeNamedLikeAColumnLetterForLetterIsRefused) {
    IntelligenceView* view = open(Panel::extract);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(sheet->panels()->title()->text(), "Extract text attributes");
    EXPECT_EQ(view->attributeField()->placeholderText(), "Attribute, e.g. Color");
    // Both buttons start disabled: there is no name to extract yet and no values to create from.
    EXPECT_FALSE(view->extractLocallyButton()->isEnabled());
    EXPECT_FALSE(view->createButton()->isEnabled());
    // Kind is the header of column 2, and an exact match is refused. The lower-case form below is
    // accepted, so the comparison respects case.
    name_(view, "Kind");
    EXPECT_FALSE(view->extractLocallyButton()->isEnabled());
    name_(view, "kind");
    EXPECT_TRUE(view->extractLocallyButton()->isEnabled());
}

TEST_F(ExtractSheet, EachDistinctDescriptionIsAskedOnceAndCached) {
    IntelligenceView* view = openWith(2, "Color");
    ASSERT_NE(view, nullptr);
    // Runs during each of the three requests, so the controls are checked at every step and not
    // just after the click.
    onAsk = [&](std::size_t) {
        // While it runs, the column and the name cannot change.
        EXPECT_FALSE(view->fromPicker()->isEnabled());
        EXPECT_FALSE(view->attributeField()->isEnabled());
        EXPECT_FALSE(view->extractLocallyButton()->isEnabled());
        EXPECT_FALSE(view->createButton()->isEnabled());
    };
    extract(view);
    EXPECT_EQ(view->explanation(), "");
    // Requests go out in ascending order, and Blue suede is asked once although two rows hold it.
    EXPECT_EQ(asked, (std::vector<std::string>{"Blue suede", "Red canvas", "Yellow knit"})) << "never the empty text";
    // The body is raw JSON, where the line break after the name is written as a backslash and an
    // n.
    for (const auto& chat : server.chats()) EXPECT_NE(chat.body.find("Attribute: Color\\n"), std::string::npos);
    EXPECT_EQ(view->values(), extracted);
    // The key joins the column index and the attribute name.
    ASSERT_NE(cached(original, "2-Color"), nullptr);
    EXPECT_EQ(*cached(original, "2-Color"), extracted);
    ASSERT_NE(view->valueField("Yellow knit"), nullptr);
    EXPECT_EQ(view->valueField("Yellow knit")->text(), "Yellow");
    EXPECT_EQ(view->valueField("Yellow knit")->placeholderText(), "Value");
    EXPECT_TRUE(view->attributeField()->isEnabled());
    EXPECT_TRUE(view->createButton()->isEnabled());

    // Again, from the cache, without asking.
    onAsk = nullptr;
    extract(view);
    // Still the three requests of the first run.
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(view->values(), extracted);

    // Another key starts from its own, empty cache.
    name_(view, "Material");
    // The same three texts are asked again, 3 + 3 = 6, because the cache key includes the
    // attribute name.
    extract(view);
    EXPECT_EQ(asked.size(), 6u);
    EXPECT_NE(cached(original, "2-Material"), nullptr);
}

TEST_F(ExtractSheet, CorrectionsAndTheExtractedKeyMakeTheNewProject) {
    IntelligenceView* view = openWith(2, "Color");
    ASSERT_NE(view, nullptr);
    extract(view);
    QLineEdit* red = view->valueField("Red canvas");
    ASSERT_NE(red, nullptr);
    // A correction changes the sheet's values at once, while the cached Red stays until the
    // project is created.
    test::typeInto(red, "Crimson");
    views.settle();
    EXPECT_EQ(view->values().at("Red canvas"), "Crimson");
    EXPECT_EQ(cached(original, "2-Color")->at("Red canvas"), "Red") << "corrections reach the cache with the project";

    // What the fields show now does not matter: the values are Color's of column 2.
    choose(view, 1);
    name_(view, "Shade");
    const std::string oldName = app.project().name;
    view->createButton()->click();
    views.advance(1000);
    EXPECT_EQ(app.panel(), std::nullopt);
    ASSERT_NE(app.project().id, original);
    EXPECT_EQ(app.project().name, oldName + " \u00B7 Color");
    EXPECT_EQ(app.grid().names(), (std::vector<std::string>{"ID", "Score", "Kind", "Outcome", "Color"}));
    EXPECT_EQ(app.page(), Page::predict);
    // The new column follows the original four, so its index is 4, and it is switched on as an
    // input.
    EXPECT_TRUE(app.project().setup.inputs.contains(4));
    // Matches the rows in order: the correction reaches row 2, the empty description stays empty,
    // and both Blue suede rows share a value.
    const std::vector<std::string> colours{"Blue", "Crimson", "", "Blue"};
    for (std::size_t r = 0; r < colours.size(); ++r) EXPECT_EQ(app.grid().cell(r, 4), colours[r]) << r;
    // Candidates get the new column too, filled from the same values.
    EXPECT_EQ(app.project().candidates, (std::vector<Row>{{"9", "1", "Yellow knit", "", "Yellow"}}));
    // The original is no longer open here, so it is found among the recent projects.
    ASSERT_NE(cached(original, "2-Color"), nullptr);
    EXPECT_EQ(cached(original, "2-Color")->at("Red canvas"), "Crimson") << "the cache stays with its project";
    EXPECT_TRUE(app.project().cachedAttributes.empty());
}

TEST_F(ExtractSheet, ClosingTheSheetStopsTheExtractionAndDropsTheValueUnderWay) {
    IntelligenceView* view = openWith(2, "Color");
    ASSERT_NE(view, nullptr);
    onAsk = [&](std::size_t count) {
        // Closes the sheet while Red canvas is being answered, before its reply is returned.
        if (count == 2) sheet->panels()->closeButton()->click();
    };
    view->extractLocallyButton()->click();
    waitFor([&] { return app.panel() == std::nullopt && !sheet->isVisible(); });
    views.advance(1000);
    EXPECT_EQ(asked.size(), 2u);
    ASSERT_NE(cached(original, "2-Color"), nullptr);
    // Only the value that was complete before closing is cached; the one under way is dropped.
    EXPECT_EQ(*cached(original, "2-Color"), (AttributeValues{{"Blue suede", "Blue"}}));

    // Opening again shows nothing until asked; extracting asks only for what is missing.
    view = openWith(2, "Color");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->values().empty());
    onAsk = nullptr;
    extract(view);
    // Red canvas appears twice, since its first answer was dropped. Blue suede comes from the
    // cache and is not asked again.
    EXPECT_EQ(asked, (std::vector<std::string>{"Blue suede", "Red canvas", "Red canvas", "Yellow knit"}));
    EXPECT_EQ(view->values(), extracted);
}

TEST_F(ExtractSheet, AValueForAProjectNoLongerOpenIsNeverStored) {
    const Grid other = test::smallTable({{"8", "1", "Green mesh", "Yes"}, {"9", "2", "Grey felt", "No"}});
    const lorvane::Project otherProject = test::projectFor(other, "Other");
    IntelligenceView* view = openWith(2, "Color");
    ASSERT_NE(view, nullptr);
    onAsk = [&](std::size_t count) {
        // Switches projects during the second request, so its answer arrives when its own project
        // is no longer open.
        if (count == 2) app.activate(other, otherProject);
    };
    view->extractLocallyButton()->click();
    waitFor([&] { return app.project().id == otherProject.id && !view->busy(); });
    views.advance(1000);
    EXPECT_EQ(asked.size(), 2u);
    // The late value must not land in the project that happens to be open now.
    EXPECT_TRUE(app.project().cachedAttributes.empty());
    ASSERT_NE(cached(original, "2-Color"), nullptr);
    EXPECT_EQ(*cached(original, "2-Color"), (AttributeValues{{"Blue suede", "Blue"}}));
    EXPECT_TRUE(view->values().empty()) << "the sheet started afresh for the new project";
}

TEST_F(ExtractSheet, WhenTheModelGoesAwayTheValuesSoFarStay) {
    IntelligenceView* view = openWith(2, "Color");
    ASSERT_NE(view, nullptr);
    onAsk = [&](std::size_t count) {
        // Closes the server from within its first answer, which still arrives; the next request is
        // the one that fails.
        if (count == 1) server.close();
    };
    extract(view);
    EXPECT_EQ(view->explanation(), "The on-device language model is unavailable.");
    EXPECT_EQ(view->values(), (AttributeValues{{"Blue suede", "Blue"}}));
    EXPECT_EQ(*cached(original, "2-Color"), (AttributeValues{{"Blue suede", "Blue"}}));
    // A partial result is enough to create a project.
    EXPECT_TRUE(view->createButton()->isEnabled());
}
