// Training runs, scoring the Predict row and ranking the candidates.
#include <algorithm>
#include <unordered_set>

#include "Base/Failure.hpp"
#include "Steps.hpp"

namespace lorvane {

namespace {

constexpr std::size_t quickRows = 3000;        // more data rows than this: a quick model first
constexpr std::size_t quickCandidates = 200;   // candidates the quick model scores
constexpr std::size_t batchRows = 256;         // candidates per scoring request

// The method that won the comparison on held-out rows: "Model", "Rule" or "Tie".
std::string winner(const Comparison& comparison) {
    auto cost = [](const Performance& p) { return p.higher ? -p.value() : p.value(); };
    double model = cost(comparison.ml), rule = cost(comparison.simple);
    if (model == rule) return "Tie";
    if (model < rule) return "Model";
    return "Rule";  // also when either is not a number
}

}  // namespace

void Workspace::train(bool compact) {
    cancel();
    influences_.set(registrar_, {});
    pendingRule_.reset();  // a switch on its way is for the old model: its result is dropped
    const Uuid token = Uuid::random();
    id_.set(registrar_, token);
    std::shared_ptr<const Grid> table = grid_.lend();
    Setup setup = project().setup;
    report_.set(registrar_, std::nullopt);
    prediction_.set(registrar_, std::nullopt);
    ranked_.set(registrar_, {});
    watched_.set(registrar_, {});
    note_.set(registrar_, compact ? "Using a smaller model because memory is low." : "");
    explanation_.set(registrar_, "");
    comparisons_.set(registrar_, {});
    explore_.set(registrar_, {});
    selected_.set(registrar_, std::nullopt);
    matches_.set(registrar_, {});
    groups_.set(registrar_, Groups());
    if (page() == Page::similar) match();
    status_.set(registrar_, "Preparing\xE2\x80\xA6");
    Task task = Task::make();
    modelTask_.set(registrar_, task);

    // Any error that ends the run: shown only while the run is current; a cancellation never.
    auto fail = [this, task, token](const std::exception_ptr& error) {
        if (task.cancelled() || id() != token || isCancellation(error)) return;
        status_.set(registrar_, "");
        report_.set(registrar_, std::nullopt);
        prediction_.set(registrar_, std::nullopt);
        ranked_.set(registrar_, {});
        note_.set(registrar_, describe(error));
    };

    auto full = [this, task, token, table, setup, compact, fail] {
        services_.worker.prepare(
            *table, setup, token, false, compact, task.token(),
            onMain<Outcome<Report>>([this, task, fail](Outcome<Report> outcome) {
                if (task.cancelled()) return;
                if (outcome.error) return fail(outcome.error);
                finishTraining(std::move(*outcome.value));
            }));
    };

    auto quick = [this, task, token, table, setup, fail, full] {
        services_.worker.prepare(
            *table, setup, token, true, false, task.token(),
            onMain<Outcome<Report>>([this, task, token, fail, full](Outcome<Report> outcome) {
                // A run cancelled meanwhile ends here: its full stage would take the worker's
                // predictor away from the run that superseded it.
                if (task.cancelled()) return;
                // The quick model is only a preview: without it the full stage still runs.
                if (outcome.error) return full();
                report_.set(registrar_, std::move(*outcome.value));
                status_.set(registrar_, "Refining on this computer\xE2\x80\xA6");
                const Project& p = project();
                std::vector<Row> rows;
                rows.reserve(1 + std::min(quickCandidates, p.candidates.size()));
                rows.push_back(p.scenario);
                rows.insert(rows.end(), p.candidates.begin(),
                            p.candidates.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(quickCandidates, p.candidates.size())));
                services_.worker.score(
                    std::move(rows), token, task.token(),
                    onMain<Outcome<std::vector<Answer>>>([this, task, fail, full](Outcome<std::vector<Answer>> scored) {
                        if (task.cancelled()) return;
                        if (scored.error) return fail(scored.error);
                        std::vector<Answer>& answers = *scored.value;
                        prediction_.set(registrar_, answers.empty() ? std::nullopt : std::optional<Answer>(answers[0]));
                        std::vector<Answer> rest;
                        if (answers.size() > 1) {
                            rest.assign(std::make_move_iterator(answers.begin() + 1),
                                        std::make_move_iterator(answers.end()));
                            for (std::size_t i = 0; i < rest.size(); ++i) rest[i].id = static_cast<int>(i);
                        }
                        ranked_.set(registrar_, std::move(rest));
                        full();
                    }));
            }));
    };

    const bool staged = !compact && table->rowCount() > quickRows;
    sleep(task, std::chrono::milliseconds(350), [staged, quick, full] {
        if (staged) quick();
        else full();
    });
}

void Workspace::finishTraining(Report full) {
    const bool ruleChanged = full.ruleChanged;
    const std::string engine = full.engine;
    const std::optional<Comparison> comparison = full.comparison;
    report_.set(registrar_, std::move(full));
    if (ruleChanged) setChanges("Saved rule unavailable. Now using " + engine);
    if (comparison) {
        std::string won = winner(*comparison);
        const std::optional<std::string>& last = project().lastMethod;
        if (last && *last != won) setChanges("Comparison changed \xC2\xB7 " + won + "  " + changes());
        editProject([&](Project& p) { p.lastMethod = won; });
    }
    status_.set(registrar_, "");
    ranked_.set(registrar_, {});
    selected_.set(registrar_, std::nullopt);
    rescore();
    rank();
}

void Workspace::rescore() {
    scoreTask_.get().cancel();
    prediction_.set(registrar_, std::nullopt);
    influences_.set(registrar_, {});
    save();
    if (page() == Page::similar) match();
    if (!report()) return;
    Row row = project().scenario;
    const Uuid token = id();
    Task task = Task::make();
    scoreTask_.set(registrar_, task);
    sleep(task, std::chrono::milliseconds(85), [this, task, token, row = std::move(row)] {
        services_.worker.score(
            {row}, token, task.token(), onMain<Outcome<std::vector<Answer>>>([this, task](Outcome<std::vector<Answer>> o) {
                if (task.cancelled()) return;
                if (o.error) {
                    if (!isCancellation(o.error)) note_.set(registrar_, describe(o.error));
                    return;
                }
                std::vector<Answer>& answers = *o.value;
                prediction_.set(registrar_, answers.empty() ? std::nullopt : std::optional<Answer>(std::move(answers[0])));
            }));
    });
}

void Workspace::rank() {
    rankTask_.get().cancel();
    if (!report() || report()->preliminary) return;
    Task task = Task::make();
    rankTask_.set(registrar_, task);
    // The candidates and the watch list as they are now, shared with the steps, not copied.
    auto captured = std::make_shared<Ranking>(Ranking{project_.lend(), id(), task, {}});
    rankBatches(captured);
}

void Workspace::rankBatches(std::shared_ptr<Ranking> run) {
    auto failed = [this, task = run->task](const std::exception_ptr& error) {
        if (task.cancelled() || isCancellation(error)) return;
        note_.set(registrar_, describe(error));
    };
    auto watchList = [this, run, failed] {
        services_.worker.score(
            run->snapshot->watch, run->token, run->task.token(),
            onMain<Outcome<std::vector<Answer>>>([this, run, failed](Outcome<std::vector<Answer>> o) {
                if (run->task.cancelled()) return;
                if (o.error) return failed(o.error);
                finishRanking(run, std::move(*o.value));
            }));
    };
    if (run->snapshot->candidates.empty()) return watchList();
    // The batches go from one to the next on the worker and read the snapshot's rows in place;
    // the main thread hears of them once, at the end.
    std::shared_ptr<const std::vector<Row>> candidates(run->snapshot, &run->snapshot->candidates);
    services_.worker.score(
        std::move(candidates), batchRows, run->token, run->task.token(),
        onMain<Outcome<std::vector<Answer>>>([run, failed, watchList](Outcome<std::vector<Answer>> o) {
            if (run->task.cancelled()) return;
            if (o.error) return failed(o.error);
            run->answers = std::move(*o.value);
            watchList();
        }));
}

namespace {

// What one ranking tells about the candidates' scores against the last ranking.
struct Tally {
    std::map<std::string, double> before;  // the remembered scores as they were
    std::map<std::string, double> next;    // the scores to remember now
    int improved = 0;
    int crossed = 0;
};

Tally tally(const Project& project, const std::vector<Row>& candidates, const std::vector<Row>& watch,
            const std::vector<Answer>& answers) {
    const int k = project.setup.key;
    const auto unique = project.unique(candidates);
    Tally t;
    t.before = project.previous;
    std::unordered_set<std::string_view> watchedIDs;
    for (const Row& row : watch) {
        std::string_view id = RowView(row).at(k);
        if (!id.empty()) watchedIDs.insert(id);
    }
    for (const Answer& answer : answers) {
        std::string_view cell = RowView(answer.row).at(k);
        if (cell.empty()) continue;
        std::string id(cell);
        if (!unique.contains(id)) continue;
        auto old = t.before.find(id);
        if (old != t.before.end() && old->second < answer.value) {
            if (watchedIDs.contains(cell)) ++t.improved;
            if (old->second < project.filter && answer.value >= project.filter) ++t.crossed;
        }
        t.next.emplace_hint(t.next.end(), std::move(id), answer.value);
    }
    return t;
}

}  // namespace

// The tally reads the record-ID column, the remembered scores and the filter as they are now;
// on a large list it takes long, so it runs off the main thread on a snapshot.
void Workspace::finishRanking(std::shared_ptr<Ranking> run, std::vector<Answer> watchAnswers) {
    auto watchList = std::make_shared<std::vector<Answer>>(std::move(watchAnswers));
    detached<Tally>(
        Priority::userInitiated, run->task.token(),
        [run, now = project_.lend()]() mutable {
            // Released before the result goes back, so that applying it edits in place.
            std::shared_ptr<const Project> held = std::move(now);
            return tally(*held, run->snapshot->candidates, run->snapshot->watch, run->answers);
        },
        [this, run, watchList](Outcome<Tally> counted) {
            if (run->task.cancelled() || counted.error) return;
            run->snapshot.reset();  // the last hold on the lent project: the edit below copies nothing
            Tally& t = *counted.value;
            if (t.improved + t.crossed > 0)
                setChanges(changes() + "   " + std::to_string(t.improved) + " watched improved \xC2\xB7 " +
                           std::to_string(t.crossed) + " crossed the filter");
            previousWatch_.set(registrar_, std::move(t.before));
            editProject([&](Project& p) { p.previous = std::move(t.next); });
            ranked_.set(registrar_, std::move(run->answers));
            watched_.set(registrar_, std::move(*watchList));
            save();
        });
}

}  // namespace lorvane
