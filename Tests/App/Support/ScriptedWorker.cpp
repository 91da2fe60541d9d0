/*
 * Turns each call into a logged request paired with a closure that waits in a queue, so no caller
 * hears back until step or runAll reaches its request. The closures share the held model, its
 * revision and the rule flag: a training replaces them, while scoring and the rule choice answer
 * with Cancelled when their revision is not the stored one or no model is held. Exceptions from
 * the test's train and score functions travel to the caller as the outcome's error. The batched
 * score is built on the single one, queuing its next batch from the completion of the last.
 */
#include "ScriptedWorker.hpp"

#include "Base/Failure.hpp"
#include "Base/Numbers.hpp"

namespace lorvane::test {

namespace {

// A null handle means the sender cannot cancel, so its request counts as live.
bool cancelled(const CancelHandle& token) { return token && token->cancelled(); }

template <class T>
Outcome<T> failed(std::exception_ptr error) {
    Outcome<T> outcome;
    outcome.error = std::move(error);
    return outcome;
}

}  // namespace

std::vector<Answer> ScriptedWorker::firstCell(const std::vector<Row>& rows) {
    std::vector<Answer> answers;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Answer a;
        // Ids are positions within the rows of this call and start at 0 each time, which is why
        // the batched score has to shift them.
        a.id = static_cast<int>(i);
        a.row = rows[i];
        a.value = rows[i].empty() ? 0 : number(rows[i][0]).value_or(0);
        a.label = "Yes";
        answers.push_back(std::move(a));
    }
    return answers;
}

Report ScriptedWorker::reportNamed(std::string engine, bool preliminary) {
    Report report;
    report.engine = std::move(engine);
    report.summary = "Summary";
    report.classes = {"No", "Yes"};
    report.positive = "Yes";
    report.preliminary = preliminary;
    return report;
}

ScriptedWorker::Model ScriptedWorker::compared(bool preliminary) {
    Model model;
    model.report = reportNamed("Full", preliminary);
    model.report.comparison = Comparison{"Model", "Top score", {}, {}, "", ""};
    // Copied after the comparison is set, so both reports carry it; only the flag and the engine
    // name differ.
    model.rule = model.report;
    model.rule->usingRule = true;
    model.rule->engine = "Top score";
    model.score = firstCell;
    return model;
}

ScriptedWorker::ScriptedWorker() {
    // The default ignores the table and the setup and gives no rule report, so chooseRule(true) on
    // such a model still answers with the model's own report.
    train = [](const Grid&, const Setup&, bool quick, bool) {
        Model model;
        model.report = reportNamed(quick ? "Quick" : "Full", quick);
        model.score = firstCell;
        return model;
    };
}

void ScriptedWorker::enqueue(Request request, std::function<void(const Request&)> run) {
    // The log takes its copy before the request is moved into the queue, so its rows and flags can
    // still be read after the request has run.
    log_.push_back(request);
    queue_.push_back({std::move(request), std::move(run)});
}

void ScriptedWorker::prepare(Grid grid, Setup setup, Uuid revision, bool quick, bool compact, CancelHandle cancel,
                             Done<Report> done) {
    Request request{Request::prepare, quick, compact, false, {}, revision, std::move(cancel)};
    enqueue(std::move(request), [this, grid = std::move(grid), setup = std::move(setup),
                                 done = std::move(done)](const Request& r) {
        // Checked before the reset: a training cancelled while it waited leaves the earlier model
        // in service.
        if (cancelled(r.cancel)) return done(failed<Report>(std::make_exception_ptr(Cancelled())));
        // From here the earlier model is gone even if the training throws or is cancelled. The old
        // revision stays stored, but without a model requests for it get Cancelled.
        model_.reset();
        usingRule_ = false;
        std::optional<Model> built;
        try {
            built = train(grid, setup, r.quick, r.compact);
        } catch (...) {
            return done(failed<Report>(std::current_exception()));
        }
        // The train function may itself cancel the token. The new model is then dropped and none
        // is held.
        if (cancelled(r.cancel)) return done(failed<Report>(std::make_exception_ptr(Cancelled())));
        revision_ = r.revision;
        model_ = std::move(built);
        Outcome<Report> outcome;
        outcome.value = model_->report;
        done(std::move(outcome));
    });
}

void ScriptedWorker::chooseRule(bool rule, Uuid revision, CancelHandle cancel, Done<Report> done) {
    Request request{Request::chooseRule, false, false, rule, {}, revision, std::move(cancel)};
    enqueue(std::move(request), [this, done = std::move(done)](const Request& r) {
        if (r.revision != revision_ || !model_) return done(failed<Report>(std::make_exception_ptr(Cancelled())));
        // Asking for a rule the model does not have is no error: the flag stays false and the
        // model's own report comes back.
        usingRule_ = r.rule && model_->rule.has_value();
        Outcome<Report> outcome;
        outcome.value = usingRule_ ? *model_->rule : model_->report;
        done(std::move(outcome));
    });
}

void ScriptedWorker::score(std::vector<Row> rows, Uuid revision, CancelHandle cancel,
                           Done<std::vector<Answer>> done) {
    Request request{Request::score, false, false, false, std::move(rows), revision, std::move(cancel)};
    enqueue(std::move(request), [this, done = std::move(done)](const Request& r) {
        // Stale token or no predictor first; a cancelled sender stops at the scoring's first check.
        if (r.revision != revision_ || !model_ || cancelled(r.cancel))
            return done(failed<std::vector<Answer>>(std::make_exception_ptr(Cancelled())));
        Outcome<std::vector<Answer>> outcome;
        try {
            outcome.value = model_->score(r.rows);
        } catch (...) {
            // A scoring failure reaches only this caller; the model stays held and later requests
            // can still use it.
            outcome.error = std::current_exception();
        }
        done(std::move(outcome));
    });
}

// Splits the rows into consecutive ranges: 5 rows with a batch of 2 are scored as rows 0-1, 2-3
// and 4.
void ScriptedWorker::score(std::shared_ptr<const std::vector<Row>> rows, std::size_t batch, Uuid revision,
                           CancelHandle cancel, Done<std::vector<Answer>> done) {
    struct Run {
        std::shared_ptr<const std::vector<Row>> rows;
        std::size_t batch;
        Uuid revision;
        CancelHandle cancel;
        std::vector<Answer> answers;
        Done<std::vector<Answer>> done;
    };
    // A batch of 0 is raised to 1, because with 0 the start would never move and the run would not
    // end.
    auto run = std::make_shared<Run>(Run{std::move(rows), std::max<std::size_t>(batch, 1), revision,
                                         std::move(cancel), {}, std::move(done)});
    if (run->rows->empty()) {
        // Nothing to score: the outcome still comes from the queue, as the real worker's does.
        enqueue(Request{Request::score, false, false, false, {}, revision, run->cancel}, [run](const Request&) {
            Outcome<std::vector<Answer>> none;
            // Gives the outcome a value that is an empty list, so the caller sees a success and
            // not an outcome without a value.
            none.value.emplace();
            run->done(std::move(none));
        });
        return;
    }
    // The function refers to itself only weakly, since a strong reference would keep it alive for
    // good. Each waiting completion holds a strong one, so it lives exactly as long as a batch is
    // outstanding.
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    *next = [this, run, weak = std::weak_ptr<std::function<void(std::size_t)>>(next)](std::size_t start) {
        const std::size_t end = std::min(run->rows->size(), start + run->batch);
        std::vector<Row> part(run->rows->begin() + static_cast<std::ptrdiff_t>(start),
                              run->rows->begin() + static_cast<std::ptrdiff_t>(end));
        score(std::move(part), run->revision, run->cancel,
              [run, start, end, again = weak.lock()](Outcome<std::vector<Answer>> o) {
                  // The first failed or cancelled batch ends the run: answers gathered so far are
                  // not delivered and no further batch is queued.
                  if (o.error) return run->done(std::move(o));
                  for (Answer& a : *o.value) {
                      // With a batch of 2 the second batch starts at 2, so its ids 0 and 1 become
                      // 2 and 3 in the whole table.
                      a.id += static_cast<int>(start);
                      run->answers.push_back(std::move(a));
                  }
                  // The next batch joins the end of the queue, so requests that arrived meanwhile
                  // run first; a training among them makes the remaining batches stale.
                  if (end < run->rows->size()) return (*again)(end);
                  Outcome<std::vector<Answer>> all;
                  all.value = std::move(run->answers);
                  run->done(std::move(all));
              });
    };
    (*next)(0);
}

void ScriptedWorker::reset(Done<void> done) {
    // Carries no cancel handle and checks no revision, so it takes effect whenever its turn comes.
    enqueue(Request{Request::reset, false, false, false, {}, Uuid(), nullptr}, [this, done = std::move(done)](const Request&) {
        model_.reset();
        done(Outcome<void>{});
    });
}

// The queue must not be empty; check pending() before calling.
void ScriptedWorker::step() {
    // Taken off the queue first: the request may queue others while it runs.
    Waiting w = std::move(queue_.front());
    queue_.pop_front();
    w.run(w.request);
}

// Also runs requests queued by the ones it runs, so a batched score of 5 rows with a batch of 2
// adds 3 to the count.
int ScriptedWorker::runAll() {
    int ran = 0;
    while (!queue_.empty()) {
        step();
        ++ran;
    }
    return ran;
}

}  // namespace lorvane::test
