#pragma once
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Workspace/Services.hpp"

namespace lorvane::test {

// A stand-in of the worker whose requests wait until the test runs them. It keeps the core
// Worker's rules: one request at a time in arrival order; a training drops the predictor it
// holds (unless its sender was cancelled before it ran) and stores the new one with its token
// only when its sender is still live after it; scoring and the rule choice serve only the
// stored token while a predictor is held. What a predictor answers is the test's to say.
class ScriptedWorker final : public ModelWorker {
public:
    // A trained stand-in predictor.
    struct Model {
        Report report;
        std::optional<Report> rule;  // the report chooseRule(true) makes active
        // One answer per row; may throw (a scoring failure).
        std::function<std::vector<Answer>(const std::vector<Row>&)> score;
    };
    // Trains a stand-in; may throw (a failure of the training). The default makes a
    // model whose answer for a row is the number in its first cell.
    std::function<Model(const Grid&, const Setup&, bool quick, bool compact)> train;

    // One request as it arrived.
    struct Request {
        enum Kind { prepare, chooseRule, score, reset } kind;
        bool quick = false;
        bool compact = false;
        bool rule = false;
        std::vector<Row> rows;
        Uuid revision;
        CancelHandle cancel;
    };

    ScriptedWorker();

    void prepare(Grid grid, Setup setup, Uuid revision, bool quick, bool compact, CancelHandle cancel,
                 Done<Report> done) override;
    void chooseRule(bool rule, Uuid revision, CancelHandle cancel, Done<Report> done) override;
    void score(std::vector<Row> rows, Uuid revision, CancelHandle cancel, Done<std::vector<Answer>> done) override;
    // Logged and run as one score request per batch, each queued when the one before it ran.
    void score(std::shared_ptr<const std::vector<Row>> rows, std::size_t batch, Uuid revision, CancelHandle cancel,
               Done<std::vector<Answer>> done) override;
    void reset(Done<void> done) override;

    // Every request received, in order.
    const std::vector<Request>& log() const noexcept { return log_; }
    std::size_t pending() const noexcept { return queue_.size(); }
    const Request& next() const { return queue_.front().request; }
    // Runs the oldest waiting request; its outcome goes to its caller.
    void step();
    int runAll();
    bool automatic = true;  // the harness runs requests whenever the main thread is idle

    bool holding() const noexcept { return model_.has_value(); }
    const Uuid& revision() const noexcept { return revision_; }

    // The default answer: the first cell read as a number (0 when it is none), label "Yes".
    static std::vector<Answer> firstCell(const std::vector<Row>& rows);
    static Report reportNamed(std::string engine, bool preliminary);
    // A model whose report compares it with the rule "Top score", which chooseRule(true) makes
    // the active one; it answers with firstCell.
    static Model compared(bool preliminary);

private:
    struct Waiting {
        Request request;
        std::function<void(const Request&)> run;
    };
    void enqueue(Request request, std::function<void(const Request&)> run);

    std::deque<Waiting> queue_;
    std::vector<Request> log_;
    std::optional<Model> model_;
    bool usingRule_ = false;
    Uuid revision_ = Uuid::random();
};

}  // namespace lorvane::test
