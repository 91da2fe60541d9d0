// What the assistant's sheet tests share: the window's sheet over a workspace on virtual
// time, and the fake chat server the sheets are pointed at.
#pragma once
#include <QWidget>
#include <cstdlib>

#include "../Kit/ViewTest.hpp"
#include "Assistant/IntelligenceView.hpp"
#include "FakeChatServer.hpp"
#include "Main/PageViews.hpp"
#include "Panels/Sheet.hpp"

namespace lorvane::test {

class AssistantSheet : public ::testing::Test {
protected:
    Views views;  // first: the application the server's socket needs
    FakeChatServer server;
    QWidget window;
    Sheet* sheet = new Sheet(views.bridge, makeContent, &window);
    Workspace& app = views.app();

    AssistantSheet() {
        ::setenv("LORVANE_ASSISTANT_URL", server.address().c_str(), 1);
        window.resize(1120, 760);
        window.show();
        views.settle();
    }
    ~AssistantSheet() override { ::unsetenv("LORVANE_ASSISTANT_URL"); }

    // Opens a panel and returns the assistant's content once it knows whether the model is there.
    IntelligenceView* open(Panel panel) {
        app.setPanel(panel);
        views.settle();
        auto* view = sheet->panels() ? qobject_cast<IntelligenceView*>(sheet->panels()->content()) : nullptr;
        if (view) waitFor([&] { return view->availability() != Availability::checking; });
        return view;
    }
    // Lets the workspace, the views and the network run until `done` holds.
    void waitFor(const std::function<bool()>& done) {
        ASSERT_TRUE(runUntil([&] {
            views.settle();
            return done();
        }));
    }
};

}  // namespace lorvane::test
