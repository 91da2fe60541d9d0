/*
 * Puts a workspace on services that the test controls, so that dialog answers, failures and the
 * moment work runs are set by the test. Fakes wires the worker and pool into the virtual
 * scheduler, and Harness starts, restarts and observes a workspace over them. The helpers at the
 * end make a small table and a project whose setup fits its columns.
 */
#include "Harness.hpp"

#include <stdexcept>
#include <system_error>

namespace lorvane::test {

std::optional<std::filesystem::path> FakeDialogs::openFile(const std::vector<std::string>& extensions) {
    openAsked.push_back(extensions);
    return openAnswer;
}

std::optional<std::filesystem::path> FakeDialogs::saveFile(const std::string& suggestedName) {
    saveAsked.push_back(suggestedName);
    return saveAnswer;
}

std::optional<std::string> FakeDialogs::askText(const std::string& title, const std::string& informative,
                                                const std::string& text, const std::string& accept,
                                                const std::string& reject) {
    textAsked.push_back({title, informative, text, accept, reject});
    return textAnswer;
}

Bookmark TestBookmarks::make(const std::filesystem::path& file) {
    if (failing) throw std::system_error(std::make_error_code(std::errc::permission_denied), file.string());
    return makeBookmark(file);
}

std::filesystem::path TestBookmarks::resolve(std::string_view bookmark) { return resolveBookmark(bookmark); }

Fakes::Fakes() {
    // Runs at most one worker request and one pool job per call, and reports whether anything ran
    // so the caller can tell when work is used up. The lambda holds this, so a Fakes object must
    // stay at its address.
    scheduler.settle = [this] {
        bool moved = false;
        if (worker.automatic && worker.pending()) {
            worker.step();
            moved = true;
        }
        if (pool.automatic && pool.pending()) {
            pool.run(0);
            moved = true;
        }
        return moved;
    };
}

Services Fakes::services() {
    // The wrapper looks up openLibrary when it is called, so a test can replace that function
    // after the services were handed out.
    return Services{scheduler, pool, writer, scheduler, dialogs, bookmarks, memory, worker,
                    [this] { return openLibrary(); }, libraryFile, arguments};
}

Services RealWork::services() {
    return Services{scheduler, pool, writer, scheduler, dialogs, bookmarks, memory, worker, nullptr, {}, {}};
}

Harness::Harness(bool testing) : ws(std::make_unique<Workspace>(fakes.services(), testing)) { settle(); }

Harness::~Harness() {
    subscriptions_.clear();
    ws.reset();
}

void Harness::restart(bool testing) {
    // Subscriptions go first because their callbacks write to the counters through raw pointers.
    // References returned by count before a restart are invalid afterwards.
    subscriptions_.clear();
    counters_.clear();
    counted_.clear();
    // Destroyed before the next one is made, so two workspaces never share the services at the
    // same time.
    ws.reset();
    ws = std::make_unique<Workspace>(fakes.services(), testing);
    settle();
}

int& Harness::count(Property property) {
    for (std::size_t i = 0; i < counted_.size(); ++i)
        if (counted_[i] == property) return *counters_[i];
    // Each counter has its own allocation, so references already returned stay valid when the
    // vector grows. It shares its index with counted_, and a second call for the same property
    // finds it there.
    counters_.push_back(std::make_unique<int>(0));
    counted_.push_back(property);
    int* counter = counters_.back().get();
    subscriptions_.push_back(ws->observe(property, [counter] { ++*counter; }));
    return *counter;
}

Grid smallTable(const std::vector<Row>& rows) {
    std::vector<std::vector<std::string>> all{{"ID", "Score", "Kind", "Outcome"}};
    all.insert(all.end(), rows.begin(), rows.end());
    return Grid::make(all);
}

Project projectFor(const Grid& grid, std::string name) {
    Project project = Project::forTable(std::move(name), grid);
    // Discards the setup that forTable produced. The indexes below follow the column order of
    // smallTable.
    project.setup = Setup();
    project.setup.target = 3;
    project.setup.mode = Mode::category;
    project.setup.inputs = {1, 2};
    project.setup.key = 0;
    project.setup.positive = "Yes";
    project.setup.useToday = false;
    project.scenario = grid.defaults();
    return project;
}

}  // namespace lorvane::test
