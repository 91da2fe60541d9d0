// Similar records and groups, found off the main thread on snapshots of the table and project.
#include "Steps.hpp"

namespace lorvane {

namespace {

// What the search and the grouping read of the project: its setup, similarity settings,
// group count and Predict row. A copy of these alone, so that the views' edits while a
// search runs never copy the project's lists (candidates, history, pasted rows).
std::shared_ptr<const Project> similaritySettings(const Project& project) {
    auto copy = std::make_shared<Project>();
    copy->setup = project.setup;
    copy->weights = project.weights;
    copy->exact = project.exact;
    copy->groups = project.groups;
    copy->scenario = project.scenario;
    return copy;
}

}  // namespace

void Workspace::match() {
    matchTask_.get().cancel();
    std::shared_ptr<const Grid> table = grid_.lend();
    std::shared_ptr<const Project> copy = similaritySettings(project());
    std::optional<int> skip = excluded();
    matching_.set(registrar_, true);
    Task task = Task::make();
    matchTask_.set(registrar_, task);
    detached<std::vector<Match>>(
        Priority::normal, task.token(),
        [table, copy, skip] {
            Neighbors neighbors(*table, *copy, false);
            return neighbors.matches(RowView(copy->scenario), skip);
        },
        [this, task](Outcome<std::vector<Match>> found) {
            if (task.cancelled()) return;
            matching_.set(registrar_, false);
            // A search that cannot run shows no matches, and no message.
            matches_.set(registrar_, found.error ? std::vector<Match>() : std::move(*found.value));
        });
}

void Workspace::cluster() {
    clusterTask_.get().cancel();
    std::shared_ptr<const Grid> table = grid_.lend();
    std::shared_ptr<const Project> copy = similaritySettings(project());
    grouping_.set(registrar_, true);
    Task task = Task::make();
    clusterTask_.set(registrar_, task);
    detached<Groups>(
        Priority::normal, task.token(),
        [table, copy] {
            Neighbors neighbors(*table, *copy, true);
            return neighbors.cluster(copy->groups, copy->setup);
        },
        [this, task](Outcome<Groups> found) {
            if (task.cancelled()) return;
            if (found.error) {
                grouping_.set(registrar_, false);
                if (!isCancellation(found.error)) setMessage(describe(found.error));
                return;
            }
            groups_.set(registrar_, std::move(*found.value));
            grouping_.set(registrar_, false);
        });
}

}  // namespace lorvane
