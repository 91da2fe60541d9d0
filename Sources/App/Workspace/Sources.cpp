// Loading sources and activating projects.
#include <algorithm>

#include "Base/Failure.hpp"
#include "Base/Numbers.hpp"
#include "Data/Importer.hpp"
#include "Project/Demo.hpp"
#include "Steps.hpp"

namespace lorvane {

namespace {

constexpr const char* columnsChanged =
    "Column names or order changed. Open this file as a new project to protect your mappings.";

// The file types the open panel offers, in this order.
const std::vector<std::string> sourceExtensions = {"csv", "tsv", "xls", "xlsx", "sqlite", "db", "db3", "sqlite3"};

}  // namespace

// A dismissed panel changes nothing. A chosen file goes on without a table name, so load either
// takes the first listed table or opens the sheet panel.
void Workspace::choose(bool adding) {
    std::optional<std::filesystem::path> file = services_.dialogs.openFile(sourceExtensions);
    if (file) load(*file, adding, std::nullopt, std::nullopt);
}

void Workspace::paste(bool adding) {
    std::optional<std::string> text = services_.dialogs.clipboardText();
    if (!text) {
        setMessage("Copy a table including column names.");
        return;
    }
    // Parsed at once on the calling thread, unlike a file. The open project is untouched until
    // parsing has succeeded.
    Grid table;
    try {
        table = Importer::csv(*text);
    } catch (...) {
        setMessage(describeCurrent());
        return;
    }
    if (adding) {
        pendingSource_.set(registrar_, std::nullopt);  // pasted candidates have no file
        mapCandidates(std::move(table));
        return;
    }
    Project project = Project::forTable("Pasted table", table);
    // The header becomes the first stored row, the form from which open rebuilds the table: 2
    // columns with 3 data rows are kept as 4 rows of 2 cells. The rows are moved out of a copy, so
    // the table stays whole for activate.
    std::vector<Row> pasted{table.names()};
    std::vector<Row> data = table.rows();
    pasted.insert(pasted.end(), std::make_move_iterator(data.begin()), std::make_move_iterator(data.end()));
    project.pasted = std::move(pasted);
    activate(std::move(table), std::move(project));
}

void Workspace::load(const std::filesystem::path& file, bool adding, std::optional<std::string> table,
                     std::optional<Project> reopen) {
    // The earlier import must be cancelled before the new text is set. When the same file is
    // loaded twice both texts are equal, and a later cancel would blank the new one.
    sourceTask_.get().cancel();
    // A second check beside the task: activate and close replace sourceID_, so a result that
    // arrives after either no longer matches and is dropped, even if its task was not cancelled.
    const Uuid token = Uuid::random();
    sourceID_.set(registrar_, token);
    adding_.set(registrar_, adding);
    pendingURL_.set(registrar_, file);
    const std::string reading = "Reading " + file.filename().string() + "\xE2\x80\xA6";
    status_.set(registrar_, reading);
    Task task = Task::make();
    sourceTask_.set(registrar_, task);
    // The reading text belongs to this import: whoever stops it takes the text away too.
    task.onCancel([this, reading] {
        // Training or another step may have written its own status since; only this import's text
        // is cleared.
        if (status() == reading) status_.set(registrar_, "");
    });
    detached<Importer::Opened>(
        Priority::userInitiated, task.token(), [file, table] { return Importer::read(file, table); },
        [this, task, token, file, adding, table, reopen = std::move(reopen)](Outcome<Importer::Opened> read) mutable {
            // Stopped or superseded: its result and its error alike are dropped.
            if (task.cancelled() || sourceID() != token) return;
            status_.set(registrar_, "");
            if (read.error) return setMessage(describe(read.error));
            Importer::Opened& opened = *read.value;
            // Without data the file needs a choice of table first. The table names go to the sheet
            // panel, while pendingURL_ and adding_ still hold the file and the mode.
            if (!opened.data) {
                options_.set(registrar_, std::move(opened.tables));
                setPanel(Panel::sheet);
                return;
            }
            // The table that was read, remembered for reopening. With none requested and "May" and
            // "June" listed it is "May"; with no listed tables it stays empty.
            std::optional<std::string> name = table;
            if (!name && !opened.tables.empty()) name = opened.tables.front();
            Bookmark bookmark;
            try {
                SourceAccess access(file);
                bookmark = services_.bookmarks.make(file);
            } catch (...) {
                return setMessage(describeCurrent());
            }
            Grid data = std::move(*opened.data);
            if (adding) {
                // The column names are read here, before the next line moves the table away.
                pendingSource_.set(registrar_, CandidateSource{std::move(bookmark), name, data.names(), {}});
                mapCandidates(std::move(data));
                return;
            }
            // A reopened project keeps its own setup, candidates and history; only its bookmark
            // and table name are renewed from this read.
            Project project = reopen ? std::move(*reopen) : Project::forTable(file.stem().string(), data);
            project.bookmark = std::move(bookmark);
            project.table = name;
            activate(std::move(data), std::move(project));
        });
}

// Rebuilds the table from the first origin the project has: example, pasted rows, then bookmark.
// The first two activate before returning, while a file is read in the background and activated
// later from the copy given to load. A project with no origin does nothing.
void Workspace::open(const Project& saved) {
    if (saved.example) {
        try {
            Demo::Sample sample = Demo::make(*saved.example);
            activate(std::move(sample.table), saved);
        } catch (...) {
            setMessage(describeCurrent());
        }
    } else if (saved.pasted) {
        try {
            activate(Grid::make(*saved.pasted), saved);
        } catch (...) {
            setMessage(describeCurrent());
        }
    } else if (saved.bookmark) {
        std::filesystem::path file;
        try {
            file = services_.bookmarks.resolve(*saved.bookmark);
        } catch (...) {
            setMessage("Open the original file again to renew access.");
            return;
        }
        load(file, false, saved.table, saved);
    }
}

// An example already among the recent projects is reopened with its saved state instead of being
// made afresh.
void Workspace::demo(std::string_view name) {
    for (const auto& project : recent())
        if (project->example == name) {
            // The entry may be replaced while the project opens.
            std::shared_ptr<const Project> keep = project;
            open(*keep);
            return;
        }
    try {
        Demo::Sample sample = Demo::make(name);
        activate(std::move(sample.table), std::move(sample.project));
    } catch (...) {
        setMessage(describeCurrent());
    }
}

// The common end of every way to open a project. The outgoing project is stored first, then table
// and project are replaced, and training starts last, on the finished state.
void Workspace::activate(Grid table, Project incoming) {
    // Checked before anything changes, so a refusal leaves the open project intact. Order counts
    // because the setup refers to columns by position: with saved headers A, B and a table B, A, a
    // record ID at column 0 would read the wrong cells.
    if (incoming.headers != table.names()) {
        setMessage(columnsChanged);
        return;
    }
    // The open project reopened from an older copy (the sidebar's saved entry, up to one
    // debounce behind): its edits in memory stay; only what reopening renews comes along.
    if (!grid().empty() && project().id == incoming.id) {
        Project current = project();
        current.bookmark = std::move(incoming.bookmark);
        current.table = std::move(incoming.table);
        current.pasted = std::move(incoming.pasted);
        current.recipe = std::move(incoming.recipe);
        incoming = std::move(current);
    }
    // An import still being read now fails its token check in load and cannot replace this
    // project.
    sourceID_.set(registrar_, Uuid::random());
    ++generation_;
    // Must run while grid_ and project_ still hold the outgoing project. The same project reopened
    // needs no save here, since its edits were carried into incoming and are stored below.
    if (!grid().empty() && project().id != incoming.id) persist();
    cancel();
    saveTask_.get().cancel();
    dropPendingCandidates();

    // A cutoff that follows today is set anew at each activation, before the setup is used to pick
    // open rows or to train.
    if (incoming.setup.useToday) incoming.setup.cutoff = dayString(dayOf(services_.clock.secondsSince1970()));
    applyKinds(table, incoming.setup);  // overrides of columns the table lacks are skipped
    // A Predict row must have one cell per column: 4 saved cells for 5 columns are replaced by the
    // table's defaults.
    if (incoming.scenario.size() != table.columnCount()) incoming.scenario = table.defaults();
    // Assigning makes a new value rather than editing the old one, so background work that
    // borrowed the previous table keeps reading it unchanged.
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

    // Reconciling reads the record ID of every row; without a snapshot it could fill (one
    // still open, saved under the same record ID column) it would only cost time.
    const Project& current = project();
    // A negative key means no record ID column. With key 2, a snapshot without an outcome counts
    // if it was also saved under key 2, but not under key 3.
    const bool pending = current.setup.key >= 0 &&
                         std::any_of(current.history.begin(), current.history.end(), [&](const Snapshot& s) {
                             return !s.actual && s.setup.key == current.setup.key;
                         });
    int filled = 0;
    if (pending) editProject([&](Project& p) { filled = p.reconcile(grid()); });
    if (filled > 0) setChanges(std::to_string(filled) + " past predictions now have outcomes.");
    // Candidates taken from the table's open rows are collected again, as the table may have
    // changed since the save. An empty list switches to this mode too.
    if (project().useUnknown || project().candidates.empty()) {
        editProject([&](Project& p) {
            p.useUnknown = true;
            p.candidates = openRows(grid(), p.setup);
        });
    }
    // Stored only now, so that the filled outcomes and the collected candidates are included.
    persist();
    train(false);
}

// A candidate table waiting to be mapped belongs to the project it was loaded for.
void Workspace::dropPendingCandidates() {
    pendingGrid_.set(registrar_, Grid());
    pendingSource_.set(registrar_, std::nullopt);
    mapping_.set(registrar_, {});
    // Another panel, such as the table choice, stays open.
    if (panel() == Panel::map) setPanel(std::nullopt);
}

}  // namespace lorvane
