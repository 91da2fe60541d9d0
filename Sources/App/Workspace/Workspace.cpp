/*
 * Changes the window's state through one registrar, so that observers can be told, and runs
 * delayed and background work on its behalf. Saving is a chain: save() restarts a delay, persist()
 * then updates the recent list, and write() hands a snapshot to the writer thread, whose failure
 * returns as the message. record() feeds that chain, editing the project before it asks for a
 * save. Delayed steps check a weak life marker and their task, so they do nothing once either has
 * ended.
 */
#include "Workspace.hpp"

#include <algorithm>

#include "Base/Failure.hpp"
#include "Project/Library.hpp"
#include "Steps.hpp"
#include "Visible.hpp"

namespace lorvane {

namespace {

// What our test programs carry: GoogleTest's own arguments.
bool testProgram(const std::vector<std::string>& arguments) {
    // One matching argument is enough, and only its beginning counts: "--gtest_filter=A" matches,
    // "x--gtest" does not.
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const std::string& a) { return a.starts_with("--gtest"); });
}

}  // namespace

Workspace::Workspace(Services services, bool testing) : services_(std::move(services)) {
    // The visible ranking is worked out again on the first read after what it reads changed.
    visibleInputs_ = registrar_.observe(std::span<const Property>(visibleReads), [this] { visible_.reset(); });
    // Stands after the subscription, so a workspace under test still drops its cached ranking when
    // an input changes, but skips start-up.
    if (testing || testProgram(services_.arguments)) return;
    startUp();
}

// Unlike cancel(), this also stops the source and save tasks, so a save still waiting out its
// delay does not run.
Workspace::~Workspace() {
    // Background work still running stops at its next check; its results find no workspace.
    for (const Task* task : {&sourceTask_.get(), &modelTask_.get(), &scoreTask_.get(), &rankTask_.get(),
                             &matchTask_.get(), &clusterTask_.get(), &saveTask_.get()})
        task->cancel();
}

Subscription Workspace::observe(Property property, std::function<void()> listener) {
    return registrar_.observe(property, std::move(listener));
}

Subscription Workspace::observe(std::span<const Property> properties, std::function<void()> listener) {
    return registrar_.observe(properties, std::move(listener));
}

// The notification follows the whole change, so listeners see its edits together, and several
// edits in one call notify once.
void Workspace::editProject(const std::function<void(Project&)>& change) {
    change(project_.edit());
    registrar_.changed(Property::project);
}

// Whether writing an equal value notifies is set by each property's Notify argument in the header.
// Notifications for ranked, search and sortBy also discard the cached visible ranking.
void Workspace::setRanked(std::vector<Answer> ranked) { ranked_.set(registrar_, std::move(ranked)); }
void Workspace::setComparisons(std::vector<Answer> comparisons) { comparisons_.set(registrar_, std::move(comparisons)); }
void Workspace::setSelected(std::optional<Answer> selected) { selected_.set(registrar_, std::move(selected)); }
void Workspace::setExplore(std::vector<Answer> explore) { explore_.set(registrar_, std::move(explore)); }
void Workspace::setPanel(std::optional<Panel> panel) { panel_.set(registrar_, panel); }
void Workspace::setMessage(std::optional<std::string> message) { message_.set(registrar_, std::move(message)); }
void Workspace::setChanges(std::string changes) { changes_.set(registrar_, std::move(changes)); }
void Workspace::setSearch(std::string search) { search_.set(registrar_, std::move(search)); }
void Workspace::setExplanation(std::string explanation) { explanation_.set(registrar_, std::move(explanation)); }
void Workspace::setGroups(Groups groups) { groups_.set(registrar_, std::move(groups)); }
void Workspace::setGrouping(bool grouping) { grouping_.set(registrar_, grouping); }
void Workspace::setExcluded(std::optional<int> excluded) { excluded_.set(registrar_, excluded); }
void Workspace::setMapping(std::vector<int> mapping) { mapping_.set(registrar_, std::move(mapping)); }
void Workspace::setAdding(bool adding) { adding_.set(registrar_, adding); }
void Workspace::setSuggested(std::optional<Setup> suggested) { suggested_.set(registrar_, std::move(suggested)); }
void Workspace::setSortBy(std::string sortBy) { sortBy_.set(registrar_, std::move(sortBy)); }

// With three columns, targets 0 to 2 give a name, while -1 and 3 give "".
std::string Workspace::target() const {
    const Grid& table = grid();
    int t = project().setup.target;
    if (t < 0 || static_cast<std::size_t>(t) >= table.columns.size()) return "";
    return table.columns[static_cast<std::size_t>(t)].name;
}

// The timer can outlive the workspace, so it holds only a weak reference to life_ and tests it
// before running a step that may use `this`.
void Workspace::sleep(const Task& task, std::chrono::milliseconds delay, std::function<void()> step) {
    Scheduler& scheduler = services_.scheduler;
    std::weak_ptr<int> life = life_;
    Scheduler::Timer timer = scheduler.after(delay, [life, task, step = std::move(step)] {
        if (life.lock() && !task.cancelled()) step();
    });
    // A cancelled sleep ends at once; what it would have done never runs.
    task.onCancel([&scheduler, timer, life] {
        // The scheduler is captured by reference, so it is touched only while the workspace lives.
        if (life.lock()) scheduler.cancel(timer);
    });
}

// ---- Saving and cancelling ----------------------------------------------------------------

void Workspace::cancel() {
    for (const Task* task :
         {&modelTask_.get(), &scoreTask_.get(), &rankTask_.get(), &matchTask_.get(), &clusterTask_.get()})
        task->cancel();
    // Steps of a cancelled task change nothing, so the flags and the status text are reset here
    // instead of being left to them.
    grouping_.set(registrar_, false);
    matching_.set(registrar_, false);
    status_.set(registrar_, "");
}

void Workspace::persist() {
    if (grid().empty()) return;
    // Erasing comes before inserting, or the new entry would be erased with the old one. With B
    // open, A, B, C becomes B, A, C, and an id never appears twice.
    recent_.change(registrar_, [&](std::vector<std::shared_ptr<const Project>>& list) {
        const Uuid& current = project().id;
        std::erase_if(list, [&](const std::shared_ptr<const Project>& p) { return p->id == current; });
        list.insert(list.begin(), project_.alias());
    });
    write(project_.lend());
}

// Encoding a large project takes far longer than a frame, so the writer thread encodes and
// stores a snapshot; writes keep the order of the calls. A failure comes back as the alert.
// A library that refuses writes said so once at start-up, instead of at every save.
void Workspace::write(std::shared_ptr<const Project> project) {
    // The job shares ownership of the library and the project and does not capture `this`, so it
    // can finish after the workspace has gone.
    std::shared_ptr<Library> library = library_.get();
    if (!library || library->access() != LibraryAccess::write) return;
    // Made here on the main thread but called on the writer's; onMain brings the text back and
    // drops it if the workspace no longer exists.
    auto failed = onMain<std::string>([this](std::string text) { setMessage(std::move(text)); });
    services_.writer.run([library = std::move(library), project = std::move(project), failed = std::move(failed)] {
        try {
            library->save(*project, false);
        } catch (...) {
            failed(describeCurrent());
        }
    });
}

void Workspace::save() {
    if (grid().empty()) return;
    // Only the last call of a burst counts: calls at 0, 100 and 300 ms lead to one write at about
    // 650 ms. persist() reads the project when the delay ends, so edits made meanwhile are
    // included.
    saveTask_.get().cancel();
    Task task = Task::make();
    saveTask_.set(registrar_, task);
    sleep(task, std::chrono::milliseconds(350), [this] { persist(); });
}

// ---- Recording predictions ----------------------------------------------------------------

void Workspace::record(const std::vector<Answer>& answers) {
    // Without a report, or with a preliminary one, nothing is recorded and no message appears. The
    // reference stays valid through the loop because nothing there writes the report.
    const std::optional<Report>& current = report();
    if (!current || current->preliminary) return;
    // Read once, so all predictions of one call carry the same time.
    const Instant now = instantOf(services_.clock.secondsSince1970());
    std::vector<Snapshot> made;
    made.reserve(answers.size());
    for (const Answer& answer : answers) {
        Snapshot snapshot;  // a new random id each
        snapshot.date = now;
        snapshot.row = answer.row;
        snapshot.result = answer.display(*current);
        snapshot.score = answer.value;
        snapshot.model = current->engine;
        snapshot.setup = project().setup;
        snapshot.comparison = current->summary;
        snapshot.margin = answer.calculated;
        made.push_back(std::move(snapshot));
    }
    // The batch goes in front in its own order: answers x, y before a history of h give x, y, h.
    // Inserting them in one edit notifies once.
    editProject([&](Project& p) {
        p.history.insert(p.history.begin(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    });
    setChanges(answers.size() == 1 ? std::string("Saved prediction in History.")
                                   : "Saved " + std::to_string(answers.size()) + " predictions in History.");
    // editProject() only notifies, so the save has to be asked for here.
    save();
}

}  // namespace lorvane
