/*
 * Checks the welcome screen on its own, without the main window: its texts and symbols, the
 * progress shown during a read, and what its buttons do to the workspace. File dialogs and
 * background work are faked, so a test can cancel a dialog or hold a read halfway.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "Kit/Icons.hpp"
#include "Kit/Style.hpp"
#include "Main/Welcome.hpp"
#include "../Kit/ViewTest.hpp"

using namespace lorvane;

namespace {

class WelcomeScreen : public ::testing::Test {
protected:
    test::Views views;
    Welcome welcome{views.bridge};
    Workspace& app = views.app();

    // Collects the text of the labels at every depth, since `findChildren` searches recursively.
    // Labels without text are left out.
    QStringList labels() const {
        QStringList texts;
        for (const QLabel* label : welcome.findChildren<QLabel*>())
            if (!label->text().isEmpty()) texts << label->text();
        return texts;
    }
};

}  // namespace

TEST_F(WelcomeScreen, AsksTheQuestionAndOffersTheWaysInAndTheTwoSamples) {
    const QStringList texts = labels();
    for (const char* text : {"What decision are you making?", "Open a spreadsheet or database to explore your data privately.",
                             "or drop a CSV, Excel or SQLite file here", "TRY A SAMPLE PROJECT", "Sneakers",
                             "Rank new offers by profit goal", "Customers", "Find patterns in repeat orders"})
        EXPECT_TRUE(texts.contains(text)) << text;
    EXPECT_EQ(welcome.openButton()->text(), "Open file");
    EXPECT_EQ(welcome.openButton()->property(symbolProperty).toString(), "folder");
    EXPECT_EQ(welcome.pasteButton()->text(), "Paste table");
    EXPECT_EQ(welcome.pasteButton()->property(symbolProperty).toString(), "doc.on.clipboard");

    // The samples are indexed below, so a wrong count has to stop the test.
    ASSERT_EQ(welcome.samples().size(), 2u);
    EXPECT_EQ(welcome.samples()[0]->text(), "Sneakers");
    EXPECT_EQ(welcome.samples()[0]->property(symbolProperty).toString(), "shoe.2");
    EXPECT_EQ(welcome.samples()[1]->text(), "Customers");
    EXPECT_EQ(welcome.samples()[1]->property(symbolProperty).toString(), "person.2");
}

TEST_F(WelcomeScreen, ShowsProgressOnlyWhileATableIsRead) {
    EXPECT_TRUE(welcome.progress()->isHidden());
    test::TempFolder folder;
    const std::filesystem::path file = folder / "orders.csv";
    test::writeFile(file, "Customer,Total\nA,1\nB,2\n");
    // Holds the background work back, so that the reading state lasts long enough to be checked.
    // It has to be set before `load` starts the read.
    views.harness.fakes.pool.automatic = false;
    app.load(file, false, std::nullopt, std::nullopt);
    views.settle();
    EXPECT_FALSE(welcome.progress()->isHidden());
    EXPECT_EQ(welcome.progressText()->text(), "Reading orders.csv…");
    // Lets the held read finish, after which the progress must be hidden again.
    views.harness.fakes.pool.automatic = true;
    views.advance(1000);
    EXPECT_TRUE(welcome.progress()->isHidden());
}

TEST_F(WelcomeScreen, CancellingTheOpenPanelChangesNothing) {
    views.harness.fakes.dialogs.openAnswer = std::nullopt;
    welcome.openButton()->click();
    views.settle();
    // Proves that the dialog was asked for once. Without this, a button that did nothing would
    // pass the checks below.
    ASSERT_EQ(views.harness.fakes.dialogs.openAsked.size(), 1u);
    EXPECT_TRUE(app.grid().empty());
    EXPECT_EQ(app.message(), std::nullopt);
}

TEST_F(WelcomeScreen, ASampleOpensWithOneClickAndASecondClickReopensTheSavedOne) {
    welcome.samples()[0]->click();
    views.advance(1000);
    ASSERT_FALSE(app.grid().empty());
    EXPECT_EQ(app.project().example, std::optional<std::string>("Sneakers"));
    const Uuid first = app.project().id;

    // Closing leaves the saved project in place, so the second click finds it and gives the same
    // id, where a fresh sample would have a new one.
    app.close(false);
    views.advance(1000);
    ASSERT_TRUE(app.grid().empty());
    welcome.samples()[0]->click();
    views.advance(1000);
    EXPECT_EQ(app.project().id, first);

    welcome.samples()[1]->click();
    views.advance(1000);
    EXPECT_EQ(app.project().example, std::optional<std::string>("Customers"));
}
