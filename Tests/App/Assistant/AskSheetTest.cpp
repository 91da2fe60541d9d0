/*
 * Drives the ask sheet through its real widgets while a fake chat server plays the language model.
 * The tests type a question, click, and wait until the view is no longer busy before they read the
 * result, because answers arrive asynchronously. Together they check that a proposal reaches the
 * project only by way of the setup panel, and that answers are dropped or cancelled when their
 * project or sheet is gone. server.reply or a handler has to be set before the click that sends
 * the request.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "Kit/Controls.hpp"
#include "Kit/Settings.hpp"
#include "SheetTest.hpp"
#include "StreamingServer.hpp"

using namespace lorvane;

namespace {

class AskSheet : public test::AssistantSheet {
protected:
    // Sends key events rather than setting the text, so the buttons react as they would to a user.
    void type(IntelligenceView* view, const QString& text) {
        view->questionField()->setFocus();
        QTest::keyClicks(view->questionField(), text);
        views.settle();
    }
    // Asks whether the widget would be visible within the sheet, which does not depend on the
    // sheet's window being on screen.
    bool shown(QWidget* widget) { return widget->isVisibleTo(sheet); }
};

// The JSON a model would answer with. Only the target and the one future column vary; the
// remaining fields are empty or zero.
std::string proposal(const std::string& target, const std::string& future) {
    return nlohmann::json{{"target", target}, {"future", {future}}, {"subtract", nlohmann::json::array()},
                          {"start", ""},      {"end", ""},          {"days", 0},
                          {"threshold", 0}}
        .dump();
}

}  // namespace

TEST_F(AskSheet, WithoutAModelOnlyConfigureAndTheFallbackExplanationWork) {
    // The server goes away before the sheet opens, so the view finds no model from the start.
    server.close();
    views.openTable();
    ASSERT_TRUE(app.report());
    IntelligenceView* view = open(Panel::ask);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(sheet->panels()->title()->text(), "Ask about this table");
    EXPECT_EQ(view->availability(), Availability::unavailable);
    EXPECT_TRUE(shown(view->unavailableNotice()));
    EXPECT_EQ(view->unavailableNotice()->text(),
              "The on-device language model is unavailable. Configure your analysis manually or use the suggested "
              "columns.");
    // With a question typed, the disabled buttons below can only be due to the missing model.
    type(view, "Which items could earn 25 in 60 days?");
    EXPECT_FALSE(view->suggestButton()->isEnabled());
    EXPECT_FALSE(view->extractButton()->isEnabled());
    EXPECT_FALSE(shown(view->proposalText()));

    ASSERT_TRUE(shown(view->explainButton()));
    EXPECT_EQ(view->summaryText()->text().toStdString(), app.report()->summary);
    EXPECT_EQ(view->explainButton()->text(), "Explain validation on device");
    view->explainButton()->click();
    waitFor([&] { return !view->busy(); });
    // Without a model the explanation is built from the report alone, and this counts as a normal
    // result: no message is raised.
    EXPECT_EQ(view->explanation(), fallbackExplanation(*app.report()));
    EXPECT_EQ(view->explanationText()->text().toStdString(), view->explanation());
    EXPECT_EQ(app.message(), std::nullopt);

    view->configureButton()->click();
    views.settle();
    ASSERT_NE(sheet->panels(), nullptr);
    EXPECT_EQ(sheet->panels()->kind(), Panel::setup);
}

// No table is opened here, so there is no report. The model is available, which leaves the missing
// report as the only reason for the hidden explanation. Extracting needs neither a report nor a
// question.
TEST_F(AskSheet, WithoutAReportThereIsNothingToExplain) {
    IntelligenceView* view = open(Panel::ask);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->availability(), Availability::available);
    EXPECT_FALSE(shown(view->unavailableNotice()));
    EXPECT_FALSE(shown(view->summaryText()));
    EXPECT_FALSE(shown(view->explainButton()));
    EXPECT_TRUE(view->extractButton()->isEnabled());
    view->extractButton()->click();
    views.settle();
    EXPECT_EQ(sheet->panels()->kind(), Panel::extract);
}

TEST_F(AskSheet, ASuggestionIsReviewedInConfigureAndNeverApplied) {
    views.openTable();
    const lorvane::Setup before = app.project().setup;
    // The name is in lower case although the column is "Score", so the match has to ignore case.
    server.reply = proposal("score", "Kind");
    IntelligenceView* view = open(Panel::ask);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->suggestButton()->isEnabled()) << "no question yet";
    type(view, "   ");
    EXPECT_TRUE(view->suggestButton()->isEnabled()) << "spaces are a question";
    EXPECT_TRUE(view->suggestButton()->property("prominent").toBool());

    view->suggestButton()->click();
    // Checked before any waiting, while the answer is still outstanding.
    EXPECT_TRUE(view->busy());
    EXPECT_TRUE(shown(view->busyIndicator()));
    EXPECT_FALSE(view->suggestButton()->isEnabled());
    waitFor([&] { return !view->busy(); });
    ASSERT_TRUE(view->proposed()) << view->explanation();
    // Indices into ID, Score, Kind, Outcome: the target Score is 1 and the future column Kind,
    // which becomes hidden, is 2.
    EXPECT_EQ(view->proposed()->target, 1);
    EXPECT_EQ(view->proposed()->hidden, (std::set<int>{2}));
    EXPECT_FALSE(shown(view->busyIndicator()));
    ASSERT_TRUE(shown(view->proposalText()));
    EXPECT_EQ(view->proposalText()->text(), "Predict Score \u00B7 0 inputs");
    EXPECT_TRUE(shown(view->reviewButton()));
    const std::string prompt = server.chats().back().json()["messages"][1]["content"];
    // rfind with position 0 tests the beginning only. The four spaces after "Question" are the
    // separator and the three typed ones, so the question is sent untrimmed.
    EXPECT_EQ(prompt.rfind("Columns [\"ID\", \"Score\", \"Kind\", \"Outcome\"]\nQuestion    ", 0), 0u) << prompt;
    EXPECT_EQ(app.project().setup, before);

    // A failed second proposal keeps the first one and says why.
    server.reply = proposal("Revenue", "Kind");
    // A copy, because the next request could replace the view's proposal. "Revenue" is not a
    // column of this table, so matching it must fail.
    const lorvane::Setup first = *view->proposed();
    view->suggestButton()->click();
    EXPECT_EQ(view->explanation(), "");
    waitFor([&] { return !view->busy(); });
    EXPECT_EQ(view->explanation(), "Couldn\u2019t match the proposed target. Choose it in Configure.");
    EXPECT_EQ(view->proposed(), std::optional<lorvane::Setup>(first));
    EXPECT_TRUE(shown(view->reviewButton()));

    view->reviewButton()->click();
    views.settle();
    ASSERT_NE(sheet->panels(), nullptr);
    EXPECT_EQ(sheet->panels()->kind(), Panel::setup);
    // The proposal now lives in the setup panel's own state. The project keeps its old setup until
    // the user applies the new one there.
    EXPECT_EQ(sheet->panels()->state().config, first);
    EXPECT_EQ(app.suggested(), std::nullopt);
    EXPECT_EQ(app.project().setup, before);
}

// Even with cloud summaries switched on, the button keeps its on-device label and the request
// reaches the same local server.
TEST_F(AskSheet, TheExplanationComesFromTheModelWhateverTheCloudSetting) {
    setCloudSummaries(true);
    views.openTable();
    server.reply = "It holds up. The sample is small.";
    IntelligenceView* view = open(Panel::ask);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->explainButton()->text(), "Explain validation on device") << "no cloud model in this build";
    view->explainButton()->click();
    EXPECT_FALSE(view->explainButton()->isEnabled());
    waitFor([&] { return !view->busy(); });
    EXPECT_EQ(view->explanation(), "It holds up. The sample is small.");
    ASSERT_EQ(server.chats().size(), 1u);
    const std::string prompt = server.chats()[0].json()["messages"][0]["content"];
    EXPECT_NE(prompt.find("Test count "), std::string::npos);
    setCloudSummaries(false);
}

TEST_F(AskSheet, AnAnswerForAProjectNoLongerOpenIsDropped) {
    views.openTable();
    const Grid other = test::smallTable({{"8", "1", "Green", "Yes"}, {"9", "2", "Grey", "No"}});
    const lorvane::Project otherProject = test::projectFor(other, "Other");
    // Switching projects inside the handler guarantees the order: the answer is sent only after
    // the other project is open. It is a valid proposal, so it would show up if it were not
    // dropped.
    server.handle("/v1/chat/completions", [&](const auto&) {
        app.activate(other, otherProject);  // another project opens while the model answers
        return test::FakeChatServer::Response{200, test::FakeChatServer::completion(proposal("Score", "Kind"))};
    });
    IntelligenceView* view = open(Panel::ask);
    ASSERT_NE(view, nullptr);
    type(view, "Which?");
    view->suggestButton()->click();
    // The project id proves that the handler has run; busy() alone would not tell why the view is
    // idle.
    waitFor([&] { return app.project().id == otherProject.id && !view->busy(); });
    // Gives a late answer the chance to appear before the checks that nothing did.
    views.advance(1000);
    EXPECT_EQ(view->proposed(), std::nullopt);
    EXPECT_EQ(view->explanation(), "");
    EXPECT_TRUE(view->questionField()->toPlainText().isEmpty()) << "the sheet started afresh";
    EXPECT_EQ(app.suggested(), std::nullopt);
    EXPECT_EQ(app.project().setup, otherProject.setup);
}

TEST_F(AskSheet, ClosingTheSheetCancelsTheRequestUnderWay) {
    server.handle("/v1/chat/completions", [](const auto&) { return test::FakeChatServer::Response{200, "", true}; });
    views.openTable();
    IntelligenceView* view = open(Panel::ask);
    ASSERT_NE(view, nullptr);
    type(view, "Which?");
    view->suggestButton()->click();
    // The request must have reached the server before the sheet closes, or there would be no
    // connection to break off.
    waitFor([&] { return server.chats().size() == 1; });
    sheet->panels()->closeButton()->click();
    // A hang-up seen by the server shows that the connection was really dropped, not just that its
    // answer was ignored.
    waitFor([&] { return server.hangUps == 1; });
    EXPECT_EQ(app.panel(), std::nullopt);
    EXPECT_EQ(app.suggested(), std::nullopt);
}

TEST_F(AskSheet, ClosingTheSheetDuringAFloodOfHeadersEndsTheConnectionAtOnce) {
    // A server that sends header lines as fast as they are read, never the end of its head.
    std::string lines;
    // Each line is 9 + 1000 + 2 = 1011 bytes, so the block holds 64,704 bytes.
    for (int i = 0; i < 64; ++i) lines += "X-Flood: " + std::string(1000, 'h') + "\r\n";
    test::StreamingServer flood("HTTP/1.1 200 OK\r\n", lines, std::size_t{24} << 20);
    ::setenv("LORVANE_ASSISTANT_URL", flood.address().c_str(), 1);
    // The address is already in the environment when the sheet opens, so the view talks to the
    // flood and not to the fixture's server.
    views.openTable();
    IntelligenceView* view = open(Panel::ask);
    ASSERT_NE(view, nullptr);
    view->explainButton()->click();
    // Makes sure the close happens in the middle of the response head.
    waitFor([&] { return flood.sent() > 0; });
    sheet->panels()->closeButton()->click();
    EXPECT_EQ(app.panel(), std::nullopt);
    // Nothing goes on reading the flood once the sheet is closed.
    waitFor([&] { return flood.hungUp() || flood.finished(); });
    EXPECT_TRUE(flood.hungUp());
    EXPECT_FALSE(flood.finished());
    // The bound is 16 MiB, below the 24 MiB given to the server, and leaves room for what was
    // buffered before the close.
    EXPECT_LT(flood.sent(), std::size_t{16} << 20);
}

TEST_F(AskSheet, ALongExplanationIsShownCutToWhatTheSheetLaysOutAtOnce) {
    views.openTable();
    // The last character is an "e" with a combining accent: 600 characters as read, but 601 code
    // points and 602 bytes. A cut counted in either of those would separate the accent from its
    // letter.
    const std::string asShown = std::string(599, 'a') + "e\u0301";  // 600 characters, the last a cluster
    struct Case {
        const char* what;
        std::string answer;
        std::string shown;
    };
    // The middle two cases pin the limit: exactly 600 characters appear without an ellipsis, and
    // one more is replaced by it.
    const Case cases[] = {
        {"short", "It holds up. <b>The sample is small.</b>", "It holds up. <b>The sample is small.</b>"},
        {"as long as is shown", asShown, asShown},
        {"one character more", asShown + "z", asShown + "\u2026"},
        {"four megabytes", asShown + std::string(4'000'000, 'z'), asShown + "\u2026"},
    };
    IntelligenceView* view = open(Panel::ask);
    ASSERT_NE(view, nullptr);
    for (const Case& c : cases) {
        server.reply = c.answer;
        view->explainButton()->click();
        waitFor([&] { return !view->busy(); });
        // Compared whole but not printed: the texts run to megabytes.
        EXPECT_TRUE(view->explanation() == c.answer) << c.what;
        // Only the label is cut; explanation() still holds the full answer.
        EXPECT_TRUE(view->explanationText()->text().toStdString() == c.shown)
            << c.what << ": " << view->explanationText()->text().size() << " characters shown";
        // Plain text keeps the "<b>" of the first case visible as typed. A label left to detect
        // the format could render it as bold.
        EXPECT_EQ(view->explanationText()->textFormat(), Qt::PlainText) << c.what;
    }
}
