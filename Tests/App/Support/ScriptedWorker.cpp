/*
 * Queues worker requests and runs them one at a time, when the test or harness calls for it. Each
 * public request is logged and stored with a closure that later does the work and passes an
 * Outcome to the caller's callback. The closures share the held model and its revision: prepare
 * replaces both, while chooseRule and score answer only for a matching revision. Failures and
 * cancellations travel in the Outcome as exceptions instead of being thrown at the caller.
 */
#include "ScriptedWorker.hpp"

#include "Base/Failure.hpp"
#include "Base/Numbers.hpp"

namespace lorvane::test {

namespace {

// A null handle counts as not cancelled.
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
        a.id = static_cast<int>(i);
        a.row = rows[i];
        // A first cell of "12" gives 12, while "abc" or a row without cells gives 0.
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
    // Copied after the comparison is set, so both reports carry it; only the active flag and the
    // engine name then differ.
    model.rule = model.report;
    model.rule->usingRule = true;
    model.rule->engine = "Top score";
    model.score = firstCell;
    return model;
}

ScriptedWorker::ScriptedWorker() {
    train = [](const Grid&, const Setup&, bool quick, bool) {
        Model model;
        model.report = reportNamed(quick ? "Quick" : "Full", quick);
        model.score = firstCell;
        return model;
    };
}

void ScriptedWorker::enqueue(Request request, std::function<void(const Request&)> run) {
    // The log takes a copy before the request is moved into the queue, so it still lists requests
    // that have already run.
    log_.push_back(request);
    queue_.push_back({std::move(request), std::move(run)});
}

void ScriptedWorker::prepare(Grid grid, Setup setup, Uuid revision, bool quick, bool compact, CancelHandle cancel,
                             Done<Report> done) {
    Request request{Request::prepare, quick, compact, false, {}, revision, std::move(cancel)};
    enqueue(std::move(request), [this, grid = std::move(grid), setup = std::move(setup),
                                 done = std::move(done)](const Request& r) {
        // Cancelled before it starts, a training leaves the model already held in place.
        if (cancelled(r.cancel)) return done(failed<Report>(std::make_exception_ptr(Cancelled())));
        // Dropped before training begins, so a training that throws or is cancelled midway leaves
        // no model, and later scoring is refused even for the old revision.
        model_.reset();
        usingRule_ = false;
        std::optional<Model> built;
        try {
            built = train(grid, setup, r.quick, r.compact);
        } catch (...) {
            return done(failed<Report>(std::current_exception()));
        }
        // Checked again because the sender may cancel while train runs; the model just built is
        // then discarded and revision_ stays as it was.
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
        // Only the revision and the held model decide here; the cancel handle is recorded in the
        // request but not consulted.
        if (r.revision != revision_ || !model_) return done(failed<Report>(std::make_exception_ptr(Cancelled())));
        // Asking for the rule when the model has none falls back to the model's own report.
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
        // Only the scoring sits inside the try, so an exception thrown by the callback is not
        // mistaken for a scoring failure. The same score function answers whether or not the rule
        // is active.
        try {
            outcome.value = model_->score(r.rows);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        done(std::move(outcome));
    });
}

void ScriptedWorker::reset(Done<void> done) {
    enqueue(Request{Request::reset, false, false, false, {}, Uuid(), nullptr}, [this, done = std::move(done)](const Request&) {
        // The revision is left unchanged; the missing model alone makes later score and chooseRule
        // requests end as cancelled.
        model_.reset();
        done(Outcome<void>{});
    });
}

// The queue must not be empty, so callers check pending first.
void ScriptedWorker::step() {
    // Taken off the queue first: the request may queue others while it runs.
    Waiting w = std::move(queue_.front());
    queue_.pop_front();
    w.run(w.request);
}

int ScriptedWorker::runAll() {
    int ran = 0;
    // The queue is tested anew after each step, so requests added by a callback also run and are
    // counted.
    while (!queue_.empty()) {
        step();
        ++ran;
    }
    return ran;
}

}  // namespace lorvane::test
