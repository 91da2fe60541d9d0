#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Base/Uuid.hpp"
#include "Data/Grid.hpp"
#include "Engine/Predictor.hpp"
#include "Engine/Similarity.hpp"
#include "Observation.hpp"
#include "Panel.hpp"
#include "Project/Project.hpp"
#include "Project/Setup.hpp"
#include "Services.hpp"
#include "Shared.hpp"
#include "Task.hpp"

namespace lorvane {

class Library;
class Visible;

// The application's one state object and controller. It holds what the window shows and the
// handles of the work that changes it; the views read its properties, observe the ones they
// read, write the few that are theirs and call its operations for everything else.
//
// Everything runs on the main thread. Long work runs in tasks whose steps hop to the worker
// or to the background pool and come back through the scheduler; a step of a cancelled task,
// or one whose token went stale, changes nothing.
//
// Getters return references that stay valid until the property is next written. Large values
// (the table, the project) are shared with background work, never copied per read or per task.
class Workspace final {
public:
    // init(testing:): every property at its initial value; unless testing (the flag, or an
    // argument of a test program), also the memory monitor, the library, the recent list and
    // the newest project reopened.
    Workspace(Services services, bool testing);
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // ---- Observation ------------------------------------------------------------------
    // `listener` runs after each write of the property that the notification rule lets through.
    Subscription observe(Property property, std::function<void()> listener);
    Subscription observe(std::span<const Property> properties, std::function<void()> listener);
    Subscription observe(std::initializer_list<Property> properties, std::function<void()> listener) {
        return observe(std::span<const Property>(properties.begin(), properties.size()), std::move(listener));
    }
    // What the derived properties read.
    static constexpr Property targetReads[] = {Property::grid, Property::project};
    static constexpr Property pageReads[] = {Property::project};
    static constexpr Property visibleReads[] = {Property::search, Property::project, Property::ranked,
                                                Property::report, Property::sortBy};

    // ---- State, in declaration order ---------------------------------------------------
    const Project& project() const noexcept { return project_.get(); }
    // A change of the open project's fields by the views (bindings); always notifies. The
    // caller saves when the change is to be kept (save()).
    void editProject(const std::function<void(Project&)>& change);
    const std::shared_ptr<Library>& library() const noexcept { return library_.get(); }
    // The saved projects, most recently written first. The entry of the open project shows its
    // current state.
    const std::vector<std::shared_ptr<const Project>>& recent() const noexcept { return recent_.get(); }
    const Grid& grid() const noexcept { return grid_.get(); }
    const std::optional<Report>& report() const noexcept { return report_.get(); }
    const std::optional<Answer>& prediction() const noexcept { return prediction_.get(); }
    const std::vector<Answer>& ranked() const noexcept { return ranked_.get(); }
    void setRanked(std::vector<Answer> ranked);
    const std::vector<Answer>& watched() const noexcept { return watched_.get(); }
    const std::vector<Answer>& comparisons() const noexcept { return comparisons_.get(); }
    void setComparisons(std::vector<Answer> comparisons);
    const std::optional<Answer>& selected() const noexcept { return selected_.get(); }
    void setSelected(std::optional<Answer> selected);
    const std::vector<Answer>& explore() const noexcept { return explore_.get(); }
    void setExplore(std::vector<Answer> explore);
    const std::optional<int>& exploreIndex() const noexcept { return exploreIndex_.get(); }
    const std::optional<Panel>& panel() const noexcept { return panel_.get(); }
    void setPanel(std::optional<Panel> panel);
    const std::optional<std::string>& message() const noexcept { return message_.get(); }
    void setMessage(std::optional<std::string> message);
    const std::string& status() const noexcept { return status_.get(); }
    const std::string& note() const noexcept { return note_.get(); }
    const std::string& changes() const noexcept { return changes_.get(); }
    void setChanges(std::string changes);
    const std::string& search() const noexcept { return search_.get(); }
    void setSearch(std::string search);
    const std::string& explanation() const noexcept { return explanation_.get(); }
    void setExplanation(std::string explanation);
    const std::vector<Match>& matches() const noexcept { return matches_.get(); }
    const Groups& groups() const noexcept { return groups_.get(); }
    void setGroups(Groups groups);
    bool matching() const noexcept { return matching_.get(); }
    bool grouping() const noexcept { return grouping_.get(); }
    void setGrouping(bool grouping);
    const std::optional<int>& excluded() const noexcept { return excluded_.get(); }
    void setExcluded(std::optional<int> excluded);
    const std::vector<std::string>& options() const noexcept { return options_.get(); }
    const std::optional<std::filesystem::path>& pendingURL() const noexcept { return pendingURL_.get(); }
    const std::optional<CandidateSource>& pendingSource() const noexcept { return pendingSource_.get(); }
    const Grid& pendingGrid() const noexcept { return pendingGrid_.get(); }
    const std::vector<int>& mapping() const noexcept { return mapping_.get(); }
    void setMapping(std::vector<int> mapping);
    bool adding() const noexcept { return adding_.get(); }
    void setAdding(bool adding);
    // The memory monitor once start-up started it.
    MemoryMonitor* pressure() const noexcept { return pressure_.get(); }
    const Task& sourceTask() const noexcept { return sourceTask_.get(); }
    const Task& modelTask() const noexcept { return modelTask_.get(); }
    const Task& scoreTask() const noexcept { return scoreTask_.get(); }
    const Task& rankTask() const noexcept { return rankTask_.get(); }
    const Task& matchTask() const noexcept { return matchTask_.get(); }
    const Task& clusterTask() const noexcept { return clusterTask_.get(); }
    const Task& saveTask() const noexcept { return saveTask_.get(); }
    const Uuid& id() const noexcept { return id_.get(); }
    const Uuid& sourceID() const noexcept { return sourceID_.get(); }
    ModelWorker& worker() const noexcept { return services_.worker; }  // not observed
    const std::optional<Setup>& suggested() const noexcept { return suggested_.get(); }
    void setSuggested(std::optional<Setup> suggested);
    const std::map<std::string, double>& previousWatch() const noexcept { return previousWatch_.get(); }
    const std::vector<std::string>& influences() const noexcept { return influences_.get(); }
    const std::string& sortBy() const noexcept { return sortBy_.get(); }
    void setSortBy(std::string sortBy);

    // ---- Derived ------------------------------------------------------------------------
    // The outcome column's name; "" while no table is loaded.
    std::string target() const;
    Page page() const noexcept { return project().page; }
    // Shows a page: clears the selection and the search, saves, and searches for matches on
    // the Similar page.
    void setPage(Page page);
    // The filtered, capacity-cut and sorted ranking; recomputed when what it reads changed.
    const Visible& visible() const;

    // ---- Saving and cancelling ----------------------------------------------------------
    // Cancels the model, score, rank, match and cluster work; an import or a save goes on.
    void cancel();
    // Writes the open project now and puts it first in `recent`.
    void persist();
    // persist() 350 ms after the last call of a burst.
    void save();

    // ---- Start-up and closing -----------------------------------------------------------
    // Ends the open project, writing it or (`deleting`) removing it from the library, and
    // empties the state.
    void close(bool deleting);

    // ---- Sources --------------------------------------------------------------------------
    // The open panel, then load() of the chosen file.
    void choose(bool adding);
    // The clipboard's text as a new project, or (`adding`) as a candidate table.
    void paste(bool adding);
    // Reads a file in the background; `table` names its sheet or table, `reopen` is the saved
    // project it belongs to.
    void load(const std::filesystem::path& file, bool adding, std::optional<std::string> table,
              std::optional<Project> reopen);
    // Rebuilds a saved project's table from its sample, its pasted rows or its file.
    void open(const Project& saved);
    // Reopens or creates the sample project "Sneakers" or "Customers".
    void demo(std::string_view name);
    // Makes a table and its project current: reconciles, picks candidates, saves, trains.
    void activate(Grid grid, Project project);
    // Reads the project's source again, or rebuilds a summary from its origin project.
    void refresh();

    // ---- Candidate tables -----------------------------------------------------------------
    // Proposes a column mapping for a candidate table; applies it or opens the mapping panel.
    void mapCandidates(Grid candidates);
    // Checks `mapping`, builds the candidate rows and installs them.
    void applyMapping();
    // Installs rows as the candidates (`unknown`: they are the open rows), opens Rank and ranks.
    void replace(std::vector<Row> rows, bool unknown);

    // ---- Setup and training -------------------------------------------------------------
    // Applies a changed setup: drops what depended on the old one and trains again.
    void configure(const Setup& setup);
    // Trains after 350 ms: a quick model first on large tables, then the full one.
    void train(bool compact);
    // Scores the Predict row after 85 ms.
    void rescore();
    // Scores every candidate in batches and the watch list.
    void rank();

    // ---- Around one answer ----------------------------------------------------------------
    // Scores and ranks by the baseline rule (true) or the model (false).
    void selectMethod(bool rule);
    // Pins an answer for comparison; at most four are kept.
    void compare(const Answer& answer);
    // What-if: the Predict row scored with one input replaced by a range of values.
    void explore(int column);
    // The inputs that move the current answer most.
    void explainInputs();
    // Saves answers of the final model as predictions in the history.
    void record(const std::vector<Answer>& answers);
    // Writes the visible ranking as a CSV file the user names (`export` is a keyword).
    void exportRanking();

    // ---- Watch list and pages -------------------------------------------------------------
    // Stars a row into the watch list, or removes it.
    void toggleWatch(const Row& row);
    // Makes a row the Predict row and shows a page; `source` is its row index in the table.
    void use(const Row& row, Page page, std::optional<int> source);

    // ---- Similar records and groups -------------------------------------------------------
    void match();
    void cluster();

    // ---- Work off the main thread ---------------------------------------------------------
    // `work` on the background pool under `cancel`; its outcome (a value, or the error it
    // stopped with, Cancelled included) back to `then` on the main thread, unless the workspace
    // is gone by then. Defined in Steps.hpp.
    template <class T>
    void detached(Priority priority, CancelHandle cancel, std::function<T()> work,
                  std::function<void(Outcome<T>)> then);

private:
    // How a memory-pressure rise is met: compact training when a table is loaded.
    void memoryRose(MemoryLevel level);

    // Runs `step` on the main thread unless the workspace is gone by then. The result is
    // callable from any thread.
    template <class... Args>
    std::function<void(Args...)> onMain(std::type_identity_t<std::function<void(Args...)>> step);
    // After `delay`, `step` unless `task` was cancelled meanwhile.
    void sleep(const Task& task, std::chrono::milliseconds delay, std::function<void()> step);
    void write(std::shared_ptr<const Project> project);
    // The end of a training run with its full report.
    void finishTraining(Report full);
    // One ranking: what it scores, its token and task, and the answers so far.
    struct Ranking {
        std::shared_ptr<const Project> snapshot;
        Uuid token;
        Task task;
        std::vector<Answer> answers;
    };
    void rankBatches(std::shared_ptr<Ranking> run);
    void finishRanking(std::shared_ptr<Ranking> run, std::vector<Answer> watchAnswers);
    void startUp();
    void dropPendingCandidates();

    Services services_;
    Registrar registrar_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);  // weakly held by every pending step
    // Advanced by activation and closing: results of the untracked tasks (method switch,
    // what-if, input effects) apply only to the project they were asked for.
    std::uint64_t generation_ = 0;
    // The method last asked for while its switch is on its way, and the number of switches.
    std::optional<bool> pendingRule_;
    std::uint64_t methodRequests_ = 0;

    // Stored properties, in declaration order.
    Shared<Project> project_;
    Observed<std::shared_ptr<Library>, Property::library, Notify::always> library_;
    Observed<std::vector<std::shared_ptr<const Project>>, Property::recent, Notify::always> recent_;
    Shared<Grid> grid_;
    Observed<std::optional<Report>, Property::report, Notify::always> report_;
    Observed<std::optional<Answer>, Property::prediction, Notify::always> prediction_;
    Observed<std::vector<Answer>, Property::ranked, Notify::always> ranked_;
    Observed<std::vector<Answer>, Property::watched, Notify::always> watched_;
    Observed<std::vector<Answer>, Property::comparisons, Notify::always> comparisons_;
    Observed<std::optional<Answer>, Property::selected, Notify::always> selected_;
    Observed<std::vector<Answer>, Property::explore, Notify::always> explore_;
    Observed<std::optional<int>, Property::exploreIndex, Notify::onChange> exploreIndex_;
    Observed<std::optional<Panel>, Property::panel, Notify::onChange> panel_;
    Observed<std::optional<std::string>, Property::message, Notify::onChange> message_;
    Observed<std::string, Property::status, Notify::onChange> status_;
    Observed<std::string, Property::note, Notify::onChange> note_;
    Observed<std::string, Property::changes, Notify::onChange> changes_;
    Observed<std::string, Property::search, Notify::onChange> search_;
    Observed<std::string, Property::explanation, Notify::onChange> explanation_;
    Observed<std::vector<Match>, Property::matches, Notify::always> matches_;
    Observed<Groups, Property::groups, Notify::always> groups_;
    Observed<bool, Property::matching, Notify::onChange> matching_;
    Observed<bool, Property::grouping, Notify::onChange> grouping_;
    Observed<std::optional<int>, Property::excluded, Notify::onChange> excluded_;
    Observed<std::vector<std::string>, Property::options, Notify::onChange> options_;
    Observed<std::optional<std::filesystem::path>, Property::pendingURL, Notify::onChange> pendingURL_;
    Observed<std::optional<CandidateSource>, Property::pendingSource, Notify::always> pendingSource_;
    Observed<Grid, Property::pendingGrid, Notify::always> pendingGrid_;
    Observed<std::vector<int>, Property::mapping, Notify::onChange> mapping_;
    Observed<bool, Property::adding, Notify::onChange> adding_;
    Observed<MemoryMonitor*, Property::pressure, Notify::always> pressure_;
    Observed<Task, Property::sourceTask, Notify::onChange> sourceTask_;
    Observed<Task, Property::modelTask, Notify::onChange> modelTask_;
    Observed<Task, Property::scoreTask, Notify::onChange> scoreTask_;
    Observed<Task, Property::rankTask, Notify::onChange> rankTask_;
    Observed<Task, Property::matchTask, Notify::onChange> matchTask_;
    Observed<Task, Property::clusterTask, Notify::onChange> clusterTask_;
    Observed<Task, Property::saveTask, Notify::onChange> saveTask_;
    Observed<Uuid, Property::id, Notify::onChange> id_{Uuid::random()};
    Observed<Uuid, Property::sourceID, Notify::onChange> sourceID_{Uuid::random()};
    Observed<std::optional<Setup>, Property::suggested, Notify::onChange> suggested_;
    Observed<std::map<std::string, double>, Property::previousWatch, Notify::onChange> previousWatch_;
    Observed<std::vector<std::string>, Property::influences, Notify::onChange> influences_;
    Observed<std::string, Property::sortBy, Notify::onChange> sortBy_{std::string("Prediction")};

    // The visible ranking, computed when first read after one of its inputs changed.
    mutable std::unique_ptr<Visible> visible_;
    mutable std::int64_t visibleDay_ = 0;
    mutable std::unique_ptr<Workers> helpers_;
    Subscription visibleInputs_;
};

}  // namespace lorvane
