#pragma once
#include "Engine/Worker.hpp"
#include "Learners/StandardLearners.hpp"
#include "Services.hpp"

namespace lorvane {

// The core Worker behind the workspace's model interface: each request is sent under the
// caller's cancellation token.
class WorkerModel final : public ModelWorker {
public:
    explicit WorkerModel(Learners learners = standardLearners()) : worker_(std::move(learners)) {}

    void prepare(Grid grid, Setup setup, Uuid revision, bool quick, bool compact, CancelHandle cancel,
                 Done<Report> done) override;
    void chooseRule(bool rule, Uuid revision, CancelHandle cancel, Done<Report> done) override;
    void score(std::vector<Row> rows, Uuid revision, CancelHandle cancel, Done<std::vector<Answer>> done) override;
    void score(std::shared_ptr<const std::vector<Row>> rows, std::size_t batch, Uuid revision, CancelHandle cancel,
               Done<std::vector<Answer>> done) override;
    void reset(Done<void> done) override;

private:
    Worker worker_;
};

}  // namespace lorvane
