// Refreshing a project from its source, or rebuilding a summary from its origin project.
#include "Base/Failure.hpp"
#include "Base/Numbers.hpp"
#include "Data/Importer.hpp"
#include "Project/Demo.hpp"
#include "Steps.hpp"

namespace lorvane {

namespace {

// The origin project's table, read again from whatever source it remembers.
Grid originTable(const Project& origin, Bookmarks& bookmarks) {
    if (origin.bookmark) {
        std::filesystem::path file = bookmarks.resolve(*origin.bookmark);
        Importer::Opened opened = Importer::read(file, origin.table);
        if (!opened.data) throw Failure("Choose the original table again.");
        return std::move(*opened.data);
    }
    if (origin.pasted) return Grid::make(*origin.pasted);
    if (origin.example) return Demo::make(*origin.example).table;
    throw Failure("Reopen the original table.");
}

}  // namespace

void Workspace::refresh() {
    if (!project().recipe) {
        // A mapped candidate table is not read again: activation keeps its rows.
        Project saved = project();
        open(saved);
        return;
    }
    std::shared_ptr<const Project> origin;
    for (const auto& p : recent())
        if (project().originID && p->id == *project().originID) {
            origin = p;
            break;
        }
    if (!origin) {
        setMessage("Original project unavailable. Reopen the source to create a fresh summary.");
        return;
    }
    Recipe recipe = *project().recipe;
    if (recipe.unit != IntervalUnit::batch) {
        std::optional<std::string> entered = services_.dialogs.askText(
            "Refresh summary", "Last complete observation date (YYYY-MM-DD)", recipe.through, "Refresh", "Cancel");
        if (!entered) return;
        if (!dateDay(*entered)) {
            setMessage("Use a valid date.");
            return;
        }
        recipe.through = *entered;
    }
    sourceTask_.get().cancel();
    Task task = Task::make();
    sourceTask_.set(registrar_, task);
    const Uuid projectID = project().id;
    Bookmarks& bookmarks = services_.bookmarks;
    // The rebuild runs to its end whatever happens to the task; only its result is dropped.
    detached<Grid>(
        Priority::normal, nullptr,
        [origin, recipe, &bookmarks] {
            Grid table = originTable(*origin, bookmarks);
            if (table.names() != origin->headers) throw Failure("Source columns changed. Create a new summary.");
            return recipe.make(table);
        },
        [this, task, projectID, recipe](Outcome<Grid> rebuilt) {
            // Like a result, an error about the old summary means nothing to another project.
            if (task.cancelled() || project().id != projectID) return;
            if (rebuilt.error) return setMessage(describe(rebuilt.error));
            Grid summary = std::move(*rebuilt.value);
            Project copy = project();
            copy.recipe = recipe;
            std::vector<Row> pasted{summary.names()};
            std::vector<Row> rows = summary.rows();
            pasted.insert(pasted.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
            copy.pasted = std::move(pasted);
            activate(std::move(summary), std::move(copy));
        });
}

}  // namespace lorvane
