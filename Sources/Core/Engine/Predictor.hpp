#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Engine/FeatureMap.hpp"
#include "Data/Grid.hpp"
#include "Engine/Learner.hpp"
#include "Engine/Measure.hpp"
#include "Engine/PracticalRule.hpp"
#include "Project/Setup.hpp"
#include "Engine/Split.hpp"

namespace lorvane {

// What a training run produced: the active method and how it did on held-out rows.
struct Report {
    std::string engine;  // the learner's name, or the baseline rule's in the rule report
    std::string method;  // how the samples were split
    std::string summary;
    std::vector<std::string> classes;  // empty for a number outcome
    std::string positive;              // the class scores are for, or empty
    int train = 0;                     // rows the method learned from
    int total = 0;                     // data rows of the table
    int tested = 0;                    // test samples measured; 0 when preliminary
    bool reliable = false;
    bool calibrated = false;  // probabilities may be shown as percentages
    bool preliminary = false;
    std::optional<Comparison> comparison;
    bool goal = false;
    bool usingRule = false;
    bool ruleChanged = false;  // the pinned rule no longer exists

    bool operator==(const Report&) const = default;
};

// One scored row.
struct Answer {
    int id = 0;  // position among the rows scored together
    Row row;
    double value = 0;   // probability of `label`, or the estimate
    std::string label;  // empty for a number outcome
    std::optional<double> estimated;
    std::optional<double> calculated;
    std::vector<std::string> unusual;  // inputs with missing or unfamiliar values

    bool operator==(const Answer&) const = default;

    // The short text shown for the answer under the report it was made with.
    std::string display(const Report& report) const;
};

// The factories training calls; stand-ins let tests decide how each engine behaves.
struct Learners {
    using Trees = std::function<Learner(const FeatureRows&, const std::vector<double>& targets,
                                        const std::vector<std::string>& classes, bool quick)>;
    using Ivrel = std::function<Learner(const FeatureRows&, const std::vector<double>& targets,
                                        const std::vector<std::string>& classes, const std::vector<bool>& categorical)>;
    Trees trees;
    Ivrel ivrel;  // empty: no challenger; what it makes is refitted by it, whatever its name
};

// Stage timings of one training run, for benchmarks; every member is optional.
struct TrainingClock {
    std::function<void(const char* stage, double seconds)> lap;
};

// The trained state of one training run: split, encoding, the chosen learner, the
// chosen baseline rule and their reports. Built once; only the active report changes.
class Predictor {
public:
    // How many rows and classes each step of a training run takes.
    struct Limits {
        /// Training rows of the preliminary model.
        std::size_t quickRows = 3000;
        /// Training rows of a compact run, and of its refit.
        std::size_t compactRows = 5000;
        /// Training rows of a full run, and of its refit.
        std::size_t fullRows = 60000;
        /// Rows the feature map is fitted on (the first of the training rows).
        std::size_t mapRows = 5000;
        /// Classes of a class outcome; more fail the training.
        std::size_t classes = 50;
        /// Validation samples measured, unless the decision applies to all of them.
        std::size_t validationRows = 512;
        /// Validation sets larger than this skip the challenger.
        std::size_t challengerValidation = 8192;
        /// Test samples measured, unless the decision applies to all of them.
        std::size_t testRows = 2048;
        /// Rows the in-context transformer is refitted on; it is handed every refit target.
        std::size_t ivrelRefitRows = 2048;
        /// Past sales the amount model needs.
        std::size_t amountRows = 20;
        /// Rows per call of a learner while measuring and scoring.
        std::size_t batchRows = 128;

        static Limits defaults() { return {}; }
    };

    // Trains on the table's past rows. `quick` stops after the trees (the preliminary
    // model); `compact` trains on fewer rows and skips the challenger. Throws Failure
    // with the message the user sees, or Cancelled.
    Predictor(const Grid& grid, const Setup& setup, bool quick, bool compact, const Learners& learners,
              const TrainingClock& clock = {});
    Predictor(const Predictor&) = delete;
    Predictor& operator=(const Predictor&) = delete;

    // One answer per row (one cell per table column), in order. Throws the learners'
    // errors or Cancelled; never a partial result.
    std::vector<Answer> score(std::span<const Row> rows) const;
    std::vector<Answer> score(const std::vector<Row>& rows) const { return score(std::span<const Row>(rows)); }

    // Makes the rule's report (true) or the model's (false) the active one when it
    // exists, and returns the active report.
    const Report& chooseRule(bool rule);

    const Report& report() const noexcept { return usingRule_ ? *ruleReport_ : *mlReport_; }
    const std::optional<Report>& mlReport() const noexcept { return mlReport_; }
    const std::optional<Report>& ruleReport() const noexcept { return ruleReport_; }
    const Learner& learner() const noexcept { return learner_; }
    const FeatureMap& map() const noexcept { return map_; }
    const std::optional<Learner>& sale() const noexcept { return sale_; }
    const std::optional<PracticalRule>& rule() const noexcept { return rule_; }
    std::optional<int> focus() const noexcept { return focus_; }
    const Setup& setup() const noexcept { return setup_; }

private:
    struct Measured {
        Performance performance;
        double loss = 0;
        bool calibrated = false;
    };
    struct Training;

    Measured evaluate(const Training& run, const Learner& learner, const std::vector<Sample>& samples,
                      const PracticalRule* rule) const;
    void refit(Training& run, const Learners& learners);
    void rebuildRule(const Training& run);
    void trainAmount(const Training& run, const Learners& learners);

    Limits limits_ = Limits::defaults();
    Grid grid_;
    Setup setup_;
    FeatureMap map_;
    Learner learner_;
    std::optional<Learner> sale_;
    std::optional<FeatureMap> marketMap_;
    std::optional<PracticalRule> rule_;
    std::optional<Report> mlReport_;
    std::optional<Report> ruleReport_;
    std::optional<int> focus_;
    bool usingRule_ = false;  // the active report is ruleReport_
};

// Reliability bins of the probabilities given to one class.
class Calibration {
public:
    void add(double probability, bool hit);
    // Enough samples (100), spread over at least 2 well-filled bins, with a small gap.
    bool calibrated() const;

private:
    double count_[5] = {}, probability_[5] = {}, hits_[5] = {};
    std::size_t n_ = 0;
};

// The best of the measured (cost, loss) pairs: the lowest cost, then the lowest loss;
// ties keep the earlier one, and a NaN cost never takes the place of another.
std::size_t bestCandidate(const std::vector<std::pair<double, double>>& measured);

// The samples validation and testing use: all of them when the decision applies,
// else the first n, or with dates the newest n oldest first.
std::vector<Sample> subset(const std::vector<Sample>& samples, std::size_t n, bool decisionApplies, bool dated);

}  // namespace lorvane
