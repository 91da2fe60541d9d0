// Loading sources and activating projects.
#include "Base/Failure.hpp"
#include "Base/Numbers.hpp"
#include "Steps.hpp"

namespace lorvane {

void Workspace::activate(Grid table, Project incoming) {
    if (incoming.headers != table.names()) {
        setMessage("Column names or order changed. Open this file as a new project to protect your mappings.");
        return;
    }
    sourceID_.set(registrar_, Uuid::random());
    if (!grid().empty() && project().id != incoming.id) persist();
    cancel();
    saveTask_.get().cancel();

    if (incoming.setup.useToday) incoming.setup.cutoff = dayString(dayOf(services_.clock.secondsSince1970()));
    applyKinds(table, incoming.setup);  // overrides of columns the table lacks are skipped
    if (incoming.scenario.size() != table.columnCount()) incoming.scenario = table.defaults();
    grid_.assign(std::move(table));
    registrar_.changed(Property::grid);
    project_.assign(std::move(incoming));
    registrar_.changed(Property::project);

    setChanges("");
    setExplanation("");
    setSearch("");
    setSelected(std::nullopt);
    setExcluded(std::nullopt);
    setSortBy("Prediction");
    previousWatch_.set(registrar_, {});

    int filled = 0;
    editProject([&](Project& p) { filled = p.reconcile(grid()); });
    if (filled > 0) setChanges(std::to_string(filled) + " past predictions now have outcomes.");
    if (project().useUnknown || project().candidates.empty()) {
        editProject([&](Project& p) {
            p.useUnknown = true;
            p.candidates = openRows(grid(), p.setup);
        });
    }
    persist();
    train(false);
}

}  // namespace lorvane
