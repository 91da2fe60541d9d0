/*
 * Passes each request on to the core worker with its arguments moved along, and hands the
 * completion callback over untouched. The four calls that carry a cancel handle open a scope for
 * it first; reset has no handle and goes straight through.
 */
#include "WorkerModel.hpp"

namespace lorvane {

void WorkerModel::prepare(Grid grid, Setup setup, Uuid revision, bool quick, bool compact, CancelHandle cancel,
                          Done<Report> done) {
    CancelScope scope(std::move(cancel));  // the worker takes the sender's token with the request
    worker_.prepare(std::move(grid), std::move(setup), revision, quick, compact, std::move(done));
}

void WorkerModel::chooseRule(bool rule, Uuid revision, CancelHandle cancel, Done<Report> done) {
    // A named local, so the scope lasts until the worker's call has returned; an unnamed temporary
    // would end before it.
    CancelScope scope(std::move(cancel));
    worker_.chooseRule(rule, revision, std::move(done));
}

void WorkerModel::score(std::vector<Row> rows, Uuid revision, CancelHandle cancel, Done<std::vector<Answer>> done) {
    CancelScope scope(std::move(cancel));
    worker_.score(std::move(rows), revision, std::move(done));
}

void WorkerModel::score(std::shared_ptr<const std::vector<Row>> rows, std::size_t batch, Uuid revision,
                        CancelHandle cancel, Done<std::vector<Answer>> done) {
    CancelScope scope(std::move(cancel));
    worker_.score(std::move(rows), batch, revision, std::move(done));
}

void WorkerModel::reset(Done<void> done) { worker_.reset(std::move(done)); }

}  // namespace lorvane
