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
    rankBatch(captured, 0);
}

void Workspace::rankBatch(std::shared_ptr<Ranking> run, std::size_t start) {
    if (run->task.cancelled()) return;
    const std::vector<Row>& candidates = run->snapshot->candidates;
    auto failed = [this, task = run->task](const std::exception_ptr& error) {
        if (task.cancelled() || isCancellation(error)) return;
        note_.set(registrar_, describe(error));
    };
    if (start < candidates.size()) {
        std::size_t end = std::min(start + batchRows, candidates.size());
        std::vector<Row> batch(candidates.begin() + static_cast<std::ptrdiff_t>(start),
                               candidates.begin() + static_cast<std::ptrdiff_t>(end));
        services_.worker.score(
            std::move(batch), run->token, run->task.token(),
            onMain<Outcome<std::vector<Answer>>>([this, run, start, end, failed](Outcome<std::vector<Answer>> o) {
                if (run->task.cancelled()) return;
                if (o.error) return failed(o.error);
                for (Answer& answer : *o.value) {
                    answer.id += static_cast<int>(start);
                    run->answers.push_back(std::move(answer));
                }
                rankBatch(run, end);
            }));
        return;
    }
    services_.worker.score(
        run->snapshot->watch, run->token, run->task.token(),
        onMain<Outcome<std::vector<Answer>>>([this, run, failed](Outcome<std::vector<Answer>> o) {
            if (run->task.cancelled()) return;
            if (o.error) return failed(o.error);
            finishRanking(*run, std::move(*o.value));
        }));
}

void Workspace::finishRanking(Ranking& run, std::vector<Answer> watchAnswers) {
    const Project& p = project();
    const int k = p.setup.key;
    const auto unique = p.unique(run.snapshot->candidates);
    const std::map<std::string, double>& old = p.previous;
    const double filter = p.filter;
    std::unordered_set<std::string> watchedIDs;
    for (const Row& row : run.snapshot->watch) {
        std::string_view id = RowView(row).at(k);
        if (!id.empty()) watchedIDs.emplace(id);
    }
    std::map<std::string, double> next;
    int improved = 0, crossed = 0;
    for (const Answer& answer : run.answers) {
        std::string_view cell = RowView(answer.row).at(k);
        if (cell.empty()) continue;
        std::string id(cell);
        if (!unique.contains(id)) continue;
        next[id] = answer.value;
        auto before = old.find(id);
        if (before == old.end() || !(before->second < answer.value)) continue;
        if (watchedIDs.contains(id)) ++improved;
        if (before->second < filter && answer.value >= filter) ++crossed;
    }
    if (improved + crossed > 0)
        setChanges(changes() + "   " + std::to_string(improved) + " watched improved \xC2\xB7 " +
                   std::to_string(crossed) + " crossed the filter");
    std::map<std::string, double> before;
    editProject([&](Project& edited) {
        before = std::move(edited.previous);
        edited.previous = std::move(next);
    });
    previousWatch_.set(registrar_, std::move(before));
    ranked_.set(registrar_, std::move(run.answers));
    watched_.set(registrar_, std::move(watchAnswers));
    save();
}

}  // namespace lorvane
