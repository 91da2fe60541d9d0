/*
 * Trains a model on a table, picks the strongest simple rule beside it, measures both on held-out
 * cases and then scores rows with whichever of the two is active. The constructor does all the
 * training: it splits the samples, fits the feature map and trains the trees, and unless the run
 * is quick it goes on to validation, test and the later refits. Validation cases decide which
 * learner and which rule are kept, and test cases then compare those two. `map_` and `learner_`
 * belong together, because rows must be encoded by the map the learner was trained with;
 * `marketMap_` and `sale_` form a second such pair for amounts. `score` reads these members and
 * the active report without changing them, and `display` turns one answer into text.
 */
#include "Engine/Predictor.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <unordered_map>

#include "Base/Cancel.hpp"
#include "Base/Failure.hpp"
#include "Base/Numbers.hpp"
#include "Base/Seeded.hpp"
#include "Base/Threads.hpp"
#include "Base/Workers.hpp"

namespace lorvane {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The number is Predictor::Limits::classes.
const char* const tooManyClasses = "More than 50 categories. Choose a numerical target or fewer classes.";
// Also thrown when a single training target is unusable, such as an unreadable number.
const char* const tooFewOutcomes = "Too few distinct outcomes in the sample.";
const char* const absentClass = "Requested category is absent from training. Check the target or ranking class.";
const char* const unreadableOutput = "Cannot read model output.";
const char* const nonfinite = "Nonfinite prediction";

// Lower is better whatever the metric.
double cost(const Performance& performance) {
    // The sign flip lets every caller compare with a plain less-than: 12 hits against 9 become -12
    // against -9, while an error of 3.5 stays 3.5.
    return performance.higher ? -performance.value() : performance.value();
}

std::vector<RowView> rowsOf(const std::vector<Sample>& samples, std::size_t limit) {
    std::vector<RowView> rows;
    rows.reserve(std::min(limit, samples.size()));
    for (std::size_t i = 0; i < samples.size() && i < limit; ++i) rows.push_back(samples[i].row);
    return rows;
}

// A usable target: finite and below 1e30 in magnitude.
bool sane(double target) { return std::isfinite(target) && std::fabs(target) < 1e30; }

// Enough distinct values to learn from: 2 for numbers, every class for classes.
bool distinctEnough(const std::vector<double>& targets, std::size_t classCount) {
    // A single class yields only target 0 and so fails the two-value test. With three classes,
    // targets 0, 2, 2 hold two distinct values and fail as well, since class 1 has no example.
    std::set<double> distinct(targets.begin(), targets.end());
    return classCount < 2 ? distinct.size() >= 2 : distinct.size() >= classCount;
}

// The first position of the largest element; 0 for a one-element vector.
std::size_t top(const std::vector<double>& p) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < p.size(); ++i)
        if (p[i] > p[best]) best = i;
    return best;
}

// Every output row present, of the expected width and finite: anything else would
// index past a vector or carry NaN into reports and answers.
void checkOutputs(const LearnerOutputs& outputs, std::size_t rows, std::size_t classCount) {
    if (outputs.size() != rows) throw Failure(unreadableOutput);
    for (const auto& p : outputs) {
        // With no classes, extra values in a row are tolerated because only the first is read; an
        // empty row is not.
        if (classCount ? p.size() != classCount : p.empty()) throw Failure(unreadableOutput);
        for (double v : p)
            if (!std::isfinite(v)) throw Failure(nonfinite);
    }
}

// Performances reach saved comparisons: an overflowing sum must not turn into inf.
void keepFinite(Performance& performance) {
    // Infinities are clamped to the largest double of their sign. NaN needs its own case, since
    // clamp cannot order it, and becomes 0.
    constexpr double most = std::numeric_limits<double>::max();
    for (auto& [key, total] : performance.totals)
        if (!std::isfinite(total)) total = std::isnan(total) ? 0 : std::clamp(total, -most, most);
}

// Runs optional work: its errors are dropped, a cancellation is not.
template <class Work>
bool attempt(Work&& work) {
    try {
        work();
        return true;
    } catch (...) {
        if (isCancellation(std::current_exception())) throw;
        return false;
    }
}

// Rows 0 … count − 1 of `rowAt` encoded, in order. Large batches use the training's share of the
// cores, never more threads than parts of `grain` rows, so a scoring batch stays on the caller.
FeatureRows encodeRows(const FeatureMap& map, std::size_t count, const std::function<RowView(std::size_t)>& rowAt) {
    constexpr std::size_t grain = 256;
    FeatureRows rows(count);
    // The second bound rounds the parts up: 600 rows give (600 + 255) / 256 = 3, so at most 3
    // threads, and 256 rows or fewer give 1, which skips the pool. Counting at least one slot
    // keeps the work estimate above zero for a map without fields.
    const int threads =
        std::min(threadsFor(static_cast<std::int64_t>(count * std::max<std::size_t>(map.slots(), 1)), 100'000),
                 static_cast<int>((count + grain - 1) / grain));
    auto encode = [&](std::int64_t begin, std::int64_t end) {
        for (auto i = static_cast<std::size_t>(begin); i < static_cast<std::size_t>(end); ++i) {
            checkCancel();
            // Each index writes its own preallocated element, so the parts need no lock and input
            // order is kept whichever part finishes first.
            rows[i] = map.encode(rowAt(i));
        }
    };
    if (threads <= 1) {
        encode(0, static_cast<std::int64_t>(count));
    } else {
        Workers pool(threads);
        pool.parallelFor(static_cast<std::int64_t>(count), encode, static_cast<std::int64_t>(grain));
    }
    return rows;
}

// The first `count` samples encoded.
FeatureRows encodeAll(const FeatureMap& map, const std::vector<Sample>& samples, std::size_t count) {
    return encodeRows(map, count, [&](std::size_t i) { return samples[i].row; });
}

// The challenger slot's learner, of its kind whatever stands in for it: the refit then trains
// it again through the same slot.
Learner challenge(const Learners& learners, const FeatureRows& rows, const std::vector<double>& targets,
                  const std::vector<std::string>& classes, const std::vector<bool>& categorical) {
    Learner learner = learners.ivrel(rows, targets, classes, categorical);
    learner.kind = Learner::Kind::ivrel;
    return learner;
}

// Reports the seconds between successive laps, the first one counted from construction. It keeps a
// reference to the clock, which must outlive it.
class Stopwatch {
public:
    explicit Stopwatch(const TrainingClock& clock) : clock_(clock) {}
    void lap(const char* stage) {
        if (!clock_.lap) return;
        auto now = std::chrono::steady_clock::now();
        clock_.lap(stage, std::chrono::duration<double>(now - last_).count());
        last_ = now;
    }

private:
    const TrainingClock& clock_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace

void Calibration::add(double probability, bool hit) {
    double b = std::floor(5 * probability);
    auto bin = static_cast<std::size_t>(b >= 0 ? std::min(b, 4.0) : 0.0);  // NaN lands in the first bin
    count_[bin] += 1;
    probability_[bin] += probability;
    hits_[bin] += hit ? 1 : 0;
    ++n_;
}

// Adds up, over the bins, the distance between summed probabilities and hits, and requires it to
// stay below 8% of the cases. For example, 60 cases summing to 54 with 50 hits and 40 cases
// summing to 4 with 6 hits give (4 + 2) / 100 = 0.06, which passes. At least two bins need 10
// cases, so forecasts bunched in one bin never qualify. A NaN probability makes the gap NaN, the
// comparison false and the result uncalibrated.
bool Calibration::calibrated() const {
    if (n_ < 100) return false;
    double gap = 0;
    int filled = 0;
    for (int b = 0; b < 5; ++b) {
        gap += std::fabs(probability_[b] - hits_[b]);
        if (count_[b] >= 10) ++filled;
    }
    return gap / static_cast<double>(n_) < 0.08 && filled >= 2;
}

// Takes (cost, loss) pairs and returns the position of the lowest cost, with loss breaking ties
// and the earlier entry winning a full tie: (-9, 0.4), (-12, 0.6), (-12, 0.5) gives 2. An empty
// list also returns 0, so the caller must check that the position exists.
std::size_t bestCandidate(const std::vector<std::pair<double, double>>& measured) {
    double bestCost = infinity, bestLoss = infinity;
    std::size_t choice = 0;
    for (std::size_t c = 0; c < measured.size(); ++c) {
        auto [cost, loss] = measured[c];
        if (cost < bestCost || (cost == bestCost && loss < bestLoss)) {
            choice = c;
            bestCost = cost;
            bestLoss = loss;
        }
    }
    return choice;
}

// Limits held-out cases to `n`, except when the decision applies: then all of them stay and the
// limit is ignored. Dated samples keep the latest `n` and come back in day order, with the stable
// sort preserving the input order within a day. Undated ones keep the first `n` as given.
std::vector<Sample> subset(const std::vector<Sample>& samples, std::size_t n, bool decisionApplies, bool dated) {
    if (decisionApplies) return samples;
    if (!dated) return {samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(std::min(n, samples.size()))};
    std::vector<Sample> sorted = samples;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Sample& a, const Sample& b) { return a.day < b.day; });
    if (sorted.size() > n) sorted.erase(sorted.begin(), sorted.end() - static_cast<std::ptrdiff_t>(n));
    return sorted;
}

// What the steps of one training run share.
struct Predictor::Training {
    Split split;
    bool classified = false;
    std::vector<std::string> classes;
    // Label to position in `classes`, stored as double because targets are doubles for both kinds
    // of outcome.
    std::unordered_map<std::string, double> classIndex;
    std::string positive;  // the positive label
    bool applies = false;  // the decision applies
    bool dated = false;
    bool compact = false;
    // Starts as the capped front of the training split. A successful `refit` replaces it with the
    // samples it used, and `trainAmount` then reads those; `rows` and `targets` are not updated
    // with it.
    std::vector<Sample> samples;  // the training samples
    FeatureRows rows;
    std::vector<double> targets;

    // Gives -1 for a label unknown to training and NaN for an unreadable number. `sane` rejects
    // the NaN but accepts -1, so code that trains on new samples must test for negative class
    // targets itself.
    double target(const Sample& sample) const {
        if (classified) {
            auto found = classIndex.find(sample.label);
            return found == classIndex.end() ? -1.0 : found->second;
        }
        return number(sample.label).value_or(std::numeric_limits<double>::quiet_NaN());
    }
};

// The steps depend on their order: classes must exist before targets are computed, the map before
// rows are encoded, and `focus_` before anything is evaluated. A failure while training the trees
// ends construction, whereas a failing challenger only leaves the trees in place.
Predictor::Predictor(const Grid& grid, const Setup& setup, bool quick, bool compact, const Learners& learners,
                     const TrainingClock& clock)
    : grid_(grid), setup_(setup) {
    Stopwatch watch(clock);
    const Decision plan = setup.plan();
    Training run;
    run.split = Split::make(grid, setup);
    run.dated = setup.start >= 0;
    run.compact = compact;
    watch.lap("split");

    // Labels are gathered from the whole training split, not just the capped samples. The set
    // sorts them, so No and Yes become targets 0 and 1, and this order is also the order of the
    // probabilities in each output row.
    run.classified = setup.classification(grid);
    if (run.classified) {
        std::set<std::string> labels;
        for (const auto& sample : run.split.train) labels.insert(sample.label);
        if (labels.size() > limits_.classes) throw Failure(tooManyClasses);
        run.classes.assign(labels.begin(), labels.end());
        for (std::size_t i = 0; i < run.classes.size(); ++i) run.classIndex[run.classes[i]] = static_cast<double>(i);
    }

    // Quick takes precedence over compact when both are set.
    const std::size_t cap = quick ? limits_.quickRows : compact ? limits_.compactRows : limits_.fullRows;
    const auto& train = run.split.train;
    run.samples.assign(train.begin(), train.begin() + static_cast<std::ptrdiff_t>(std::min(cap, train.size())));

    const std::vector<int> features = setup.features();
    map_ = FeatureMap::make(grid, features, rowsOf(run.samples, limits_.mapRows));

    run.targets.reserve(run.samples.size());
    for (const auto& sample : run.samples) run.targets.push_back(run.target(sample));
    for (double t : run.targets)
        if (!sane(t)) throw Failure(tooFewOutcomes);
    // Every class found in the full training split must also occur among the capped samples,
    // otherwise training stops here.
    if (!distinctEnough(run.targets, run.classes.size())) throw Failure(tooFewOutcomes);

    run.rows = encodeAll(map_, run.samples, run.samples.size());
    watch.lap("features");

    learner_ = learners.trees(run.rows, run.targets, run.classes, quick);
    watch.lap("trees");

    // In goal mode the positive label is fixed as Yes, whatever the setup names. An empty label
    // leaves `focus_` unset, which later means plain accuracy; a non-empty label missing from the
    // classes is an error.
    run.positive = setup.mode == Mode::goal ? std::string("Yes") : setup.positive;
    if (run.classified) {
        auto found = std::find(run.classes.begin(), run.classes.end(), run.positive);
        if (found != run.classes.end()) focus_ = static_cast<int>(found - run.classes.begin());
        else if (!run.positive.empty()) throw Failure(absentClass);
    }
    // A class outcome needs a focus class here, because cases are ranked by that class's
    // probability.
    run.applies = plan.capacity >= 1 && (!run.classified || focus_);

    Report report;
    report.method = run.split.method;
    report.classes = run.classes;
    report.positive = focus_ ? run.classes[static_cast<std::size_t>(*focus_)] : std::string();
    report.total = static_cast<int>(grid.rowCount());
    report.preliminary = quick;
    report.goal = setup.mode == Mode::goal;

    if (!quick) {
        const auto validation = subset(run.split.validation, limits_.validationRows, run.applies, run.dated);
        Measured trees = evaluate(run, learner_, validation, nullptr);
        checkCancel();
        watch.lap("validation");

        // The challenger is trained on the same encoded rows as the trees, so both can be
        // evaluated through `map_`. It replaces them only with a lower cost, or an equal cost and
        // a lower loss; a full tie keeps the trees.
        if (!compact && validation.size() <= limits_.challengerValidation && learners.ivrel) {
            attempt([&] {
                Learner challenger = challenge(learners, run.rows, run.targets, run.classes, map_.mask);
                Measured measured = evaluate(run, challenger, validation, nullptr);
                double mine = cost(measured.performance), theirs = cost(trees.performance);
                if (mine < theirs || (mine == theirs && measured.loss < trees.loss)) learner_ = std::move(challenger);
            });
            watch.lap("ivrel");
        }

        auto candidates = PracticalRule::candidates(grid, setup, run.samples, run.classes, focus_);
        std::vector<std::pair<double, double>> measured;
        for (const auto& candidate : candidates) {
            // With a rule given, `evaluate` does not use the learner argument.
            Measured m = evaluate(run, learner_, validation, &candidate);
            measured.emplace_back(cost(m.performance), m.loss);
        }
        std::size_t choice = bestCandidate(measured);
        // A pinned rule wins over the measured best. If its name is no longer among the
        // candidates, the best one stands and `ruleChanged` is set further down.
        if (plan.ruleName) {
            auto pinned = std::find_if(candidates.begin(), candidates.end(),
                                       [&](const PracticalRule& rule) { return rule.name == *plan.ruleName; });
            if (pinned != candidates.end()) choice = static_cast<std::size_t>(pinned - candidates.begin());
        }
        // The checked access throws when there are no candidates at all, where `choice` is still
        // 0.
        rule_ = std::move(candidates.at(choice));
        checkCancel();
        watch.lap("rules");

        const auto test = subset(run.split.test, limits_.testRows, run.applies, run.dated);
        Measured model = evaluate(run, learner_, test, nullptr);
        Measured simple = evaluate(run, learner_, test, &*rule_);
        // Must come before the comparison copies these performances and before the costs are
        // derived from them.
        keepFinite(model.performance);
        keepFinite(simple.performance);
        report.tested = static_cast<int>(test.size());

        Comparison comparison;
        comparison.model = learner_.name;
        comparison.rule = rule_->name;
        comparison.ml = model.performance;
        comparison.simple = simple.performance;
        if (!run.dated) {
            comparison.dates = "No time order";
        } else {
            auto [first, last] = std::minmax_element(test.begin(), test.end(),
                                                     [](const Sample& a, const Sample& b) { return a.day < b.day; });
            comparison.dates = dayString(first->day) + " \xE2\x80\x93 " + dayString(last->day);
        }
        comparison.workload = run.applies ? plan.workload() : std::string("All records");
        report.summary = comparison.summary();
        report.comparison = std::move(comparison);

        double mlCost = cost(model.performance), ruleCost = cost(simple.performance);
        // The model has to beat the rule strictly, while the rule's own report below accepts
        // equality. With 9 hits each, -9 < -9 is false and -9 <= -9 is true, so a tie goes to the
        // rule.
        report.reliable = mlCost < ruleCost;
        report.calibrated = run.classified && report.reliable && model.calibrated;

        // Copied once the shared test figures are in place, so both reports carry the same
        // comparison. It has to be stored before `rebuildRule`, which writes to `ruleReport_`.
        Report ruleReport = report;
        ruleReport.engine = rule_->name;
        ruleReport.train = static_cast<int>(run.samples.size());
        ruleReport.calibrated = false;
        ruleReport.usingRule = true;
        ruleReport.reliable = ruleCost <= mlCost;
        ruleReport.ruleChanged = plan.ruleName.has_value() && *plan.ruleName != rule_->name;
        ruleReport_ = std::move(ruleReport);
        watch.lap("test");

        // Refitting follows the test on purpose of order: the reported comparison describes the
        // model and rule as they were measured, before they learn from the wider set of samples.
        if (run.dated) {
            refit(run, learners);
            watch.lap("refit");
            rebuildRule(run);
            watch.lap("rebuild");
        }
        if (setup.mode == Mode::goal) {
            trainAmount(run, learners);
            watch.lap("amount");
        }
    }

    // Read only now because the refit may have replaced `learner_`, changing its row count.
    report.engine = learner_.name;
    report.train = learner_.count;
    mlReport_ = std::move(report);
    // A quick run has no rule report, so it stays on the model even if the plan asks for the rule.
    usingRule_ = plan.useRule && ruleReport_.has_value();
}

// Runs the learner or the rule over the samples in batches and collects trials for the metric, a
// mean loss for tie-breaks and calibration bins. A learner must have been trained on rows encoded
// by the current `map_`. Rules read the raw row and skip the encoding.
Predictor::Measured Predictor::evaluate(const Training& run, const Learner& learner,
                                        const std::vector<Sample>& samples, const PracticalRule* rule) const {
    const std::size_t classCount = run.classes.size();
    const bool focused = focus_.has_value();
    const std::size_t positive = focused ? static_cast<std::size_t>(*focus_) : 0;
    std::vector<Trial> trials;
    trials.reserve(samples.size());
    Calibration calibration;
    double loss = 0;

    for (std::size_t begin = 0; begin < samples.size(); begin += limits_.batchRows) {
        checkCancel();
        std::size_t end = std::min(samples.size(), begin + limits_.batchRows);
        LearnerOutputs outputs;
        if (rule) {
            for (std::size_t i = begin; i < end; ++i) outputs.push_back(rule->predict(samples[i].row));
            // A rule always answers, but its width is still checked before indexing.
            for (const auto& p : outputs)
                if (classCount ? p.size() != classCount : p.empty()) throw Failure(unreadableOutput);
        } else {
            outputs = learner.evaluate(
                encodeRows(map_, end - begin, [&](std::size_t i) { return samples[begin + i].row; }));
            checkOutputs(outputs, end - begin, classCount);
        }
        for (std::size_t i = begin; i < end; ++i) {
            const Sample& sample = samples[i];
            const std::vector<double>& p = outputs[i - begin];
            if (run.classified) {
                double a = run.target(sample);
                std::size_t g = top(p);
                // When ranked, a trial holds 1 or 0 for the focus class and its probability;
                // otherwise it holds the actual and the predicted class position. An unknown label
                // (-1) therefore counts as 0 in the first form and can never match in the second.
                if (run.applies && focused) {
                    trials.push_back({sample.day, a == static_cast<double>(positive) ? 1.0 : 0.0, p[positive]});
                } else {
                    trials.push_back({sample.day, a, static_cast<double>(g)});
                }
                // An unknown label has no probability to look up and counts as 0. The floor of
                // 1e-9 keeps the logarithm finite, so one case adds at most about 20.7; a
                // likelihood of 0.25 adds about 1.39.
                double likelihood = a >= 0 ? p[static_cast<std::size_t>(a)] : 0.0;
                loss += -std::log(std::max(likelihood, 1e-9));
                // Calibration follows the probability that answers show: the focus class if there
                // is one, else the most likely class.
                std::size_t k = focused ? positive : g;
                calibration.add(p[k], a == static_cast<double>(k));
            } else {
                double actual = run.target(sample);
                trials.push_back({sample.day, actual, p[0]});
                loss += std::fabs(actual - p[0]);
            }
        }
    }

    Measured measured;
    measured.performance = measure(setup_.plan(), trials, run.classified, focused);
    // Dividing by at least 1 gives a loss of 0 for an empty sample list instead of NaN.
    measured.loss = loss / static_cast<double>(std::max<std::size_t>(samples.size(), 1));
    measured.calibrated = run.classified && calibration.calibrated();
    return measured;
}

// Trains the winning kind of engine again on samples from the whole split. Each early return, and
// a training error caught by `attempt`, leaves the validated learner, its map and the run's
// samples as they were.
void Predictor::refit(Training& run, const Learners& learners) {
    checkCancel();
    std::vector<Sample> samples = run.split.all;
    Seeded random;
    // Shuffling before the cut makes a capped refit draw from the whole list rather than only its
    // front.
    random.shuffle(samples);
    samples.resize(std::min(samples.size(), run.compact ? limits_.compactRows : limits_.fullRows));

    std::vector<double> targets;
    targets.reserve(samples.size());
    for (const auto& sample : samples) {
        double t = run.target(sample);
        // A label outside the training classes, or an unusable number: keep the validated model.
        if (!sane(t) || (run.classified && t < 0)) return;
        targets.push_back(t);
    }
    if (!distinctEnough(targets, run.classes.size())) return;

    FeatureMap map = FeatureMap::make(grid_, setup_.features(), rowsOf(samples, limits_.mapRows));
    const bool ivrel = learner_.kind == Learner::Kind::ivrel;
    const std::size_t count = ivrel ? std::min(samples.size(), limits_.ivrelRefitRows) : samples.size();
    FeatureRows rows = encodeAll(map, samples, count);

    std::optional<Learner> refitted;
    attempt([&] {
        if (!ivrel) refitted = learners.trees(rows, targets, run.classes, false);
        else if (learners.ivrel) refitted = challenge(learners, rows, targets, run.classes, map.mask);
    });
    if (!refitted) return;
    // Learner and map are replaced together, since `score` encodes with `map_` what it hands to
    // `learner_`. The class list stays the same, so `focus_` and the reports' classes still index
    // the new outputs correctly.
    learner_ = std::move(*refitted);
    map_ = std::move(map);
    run.samples = std::move(samples);
}

// Learns the chosen rule again from all split samples, matching it by name. If no candidate has
// that name any more, the measured rule and its report are kept. Both `rule_` and `ruleReport_`
// must already be set.
void Predictor::rebuildRule(const Training& run) {
    auto candidates = PracticalRule::candidates(grid_, setup_, run.split.all, run.classes, focus_);
    auto same = std::find_if(candidates.begin(), candidates.end(),
                             [&](const PracticalRule& rule) { return rule.name == rule_->name; });
    if (same == candidates.end()) return;
    rule_ = std::move(*same);
    ruleReport_->train = static_cast<int>(run.split.all.size());
}

// Fits a second model that estimates the target amount, using samples whose end date falls within
// the horizon. It is optional: an unsuitable target column, too few rows or a training error
// leaves `sale_` and `marketMap_` unset, and answers then carry no estimate.
void Predictor::trainAmount(const Training& run, const Learners& learners) {
    const int target = setup_.target;
    if (target < 0 || static_cast<std::size_t>(target) >= grid_.columnCount()) return;
    if (grid_.columns[static_cast<std::size_t>(target)].kind != Kind::number) return;

    std::vector<RowView> positives;
    std::vector<double> amounts;
    for (const auto& sample : run.samples) {
        std::string_view end = sample.row.at(setup_.end);
        if (end.empty()) continue;
        auto amount = number(sample.row.at(target));
        auto day = dateDay(end);
        // The limit is inclusive: for a sample on day 100 with a horizon of 30, an end on day 130
        // is kept and one on day 131 is skipped.
        if (!amount || !day || *day > sample.day + setup_.horizon) continue;
        positives.push_back(sample.row);
        amounts.push_back(*amount);
    }

    // Columns that appear in the setup's terms are withheld from the amount model's inputs.
    std::set<int> used;
    for (const auto& term : setup_.terms) used.insert(term.column);
    std::vector<int> inputs;
    for (int column : setup_.features())
        if (!used.count(column)) inputs.push_back(column);
    if (positives.size() < limits_.amountRows || inputs.empty()) return;

    attempt([&] {
        std::vector<RowView> fitted(positives.begin(),
                                    positives.begin() + static_cast<std::ptrdiff_t>(std::min(positives.size(), limits_.mapRows)));
        FeatureMap map = FeatureMap::make(grid_, inputs, fitted);
        FeatureRows rows = encodeRows(map, positives.size(), [&](std::size_t i) { return positives[i]; });
        Learner sale = learners.trees(rows, amounts, {}, false);
        // Both members are assigned after the last step that trains or encodes, so a failure there
        // cannot leave one without the other. The empty class list above makes this a number
        // outcome.
        sale_ = std::move(sale);
        marketMap_ = std::move(map);
    });
}

// A request for a side that has no report is ignored; after a quick run, asking for the rule
// changes nothing. The returned report shows which side is really active.
const Report& Predictor::chooseRule(bool rule) {
    if (rule && ruleReport_) usingRule_ = true;
    if (!rule && mlReport_) usingRule_ = false;
    return report();
}

// Scores rows in batches and returns one answer per row in input order, with the row's position as
// its id. A malformed or nonfinite main output throws, so no partial list is returned.
std::vector<Answer> Predictor::score(std::span<const Row> rows) const {
    const Report& active = report();
    const bool byRule = active.usingRule && rule_;
    const std::size_t classCount = active.classes.size();
    const int target = setup_.target;
    const bool writable = target >= 0 && static_cast<std::size_t>(target) < grid_.columnCount();

    // The rule built on the existing-estimate column falls back where that column is unreadable.
    const int reference = setup_.plan().reference;
    // The rule is recognised by its name, which equals the name of the reference column.
    const bool fallbackNote = byRule && reference >= 0 && static_cast<std::size_t>(reference) < grid_.columnCount() &&
                              active.engine == grid_.columns[static_cast<std::size_t>(reference)].name;

    std::vector<Answer> answers;
    answers.reserve(rows.size());
    for (std::size_t begin = 0; begin < rows.size(); begin += limits_.batchRows) {
        checkCancel();
        const std::size_t end = std::min(rows.size(), begin + limits_.batchRows);
        // The map is a parameter because the main model and the amount model encode the same rows
        // with different maps.
        auto batch = [&](const FeatureMap& map) {
            return encodeRows(map, end - begin, [&](std::size_t i) { return RowView(rows[begin + i]); });
        };
        LearnerOutputs outputs;
        if (byRule) {
            for (std::size_t i = begin; i < end; ++i) outputs.push_back(rule_->predict(rows[i]));
        } else {
            outputs = learner_.evaluate(batch(map_));
        }
        checkOutputs(outputs, end - begin, classCount);

        LearnerOutputs amounts;
        // Amounts are estimated even when the rule is active. Only the row count is enforced here;
        // an empty or nonfinite estimate just leaves that answer without an amount, unlike the
        // main output.
        if (sale_ && marketMap_) {
            amounts = sale_->evaluate(batch(*marketMap_));
            if (amounts.size() != end - begin) throw Failure(unreadableOutput);
        }

        for (std::size_t i = begin; i < end; ++i) {
            const Row& row = rows[i];
            const std::vector<double>& p = outputs[i - begin];
            // For a number outcome there is no focus, and `top` of a single value is 0, the
            // estimate itself.
            std::size_t position = focus_ && static_cast<std::size_t>(*focus_) < p.size()
                                       ? static_cast<std::size_t>(*focus_)
                                       : top(p);
            Answer answer;
            answer.id = static_cast<int>(i);
            answer.row = row;
            answer.value = p[position];
            if (classCount) answer.label = active.classes[position];

            if (!amounts.empty() && !amounts[i - begin].empty() && std::isfinite(amounts[i - begin][0])) {
                double estimate = amounts[i - begin][0];
                answer.estimated = estimate;
                if (writable) {
                    // The estimate goes into a copy so that `answer.row` keeps the original cells.
                    // A short row is widened first, because the target column may lie beyond its
                    // end.
                    Row copy = row;
                    if (copy.size() <= static_cast<std::size_t>(target)) copy.resize(static_cast<std::size_t>(target) + 1);
                    copy[static_cast<std::size_t>(target)] = doubleText(estimate);
                    answer.calculated = setup_.computed(copy);
                }
            }

            RowView view(row);
            if (fallbackNote && !number(view.at(reference)))
                answer.unusual.push_back(grid_.columns[static_cast<std::size_t>(reference)].name +
                                         " (using overall fallback)");
            // Names the columns whose cell is missing, or whose value has no code in the fitted
            // map. These are the model's fields, checked even when the rule gives the answer.
            for (const auto& field : map_.fields) {
                if (field.index < 0 || static_cast<std::size_t>(field.index) >= grid_.columnCount()) continue;
                const Column& column = grid_.columns[static_cast<std::size_t>(field.index)];
                std::string_view cell = view.at(field.index);
                bool unfamiliar = isMissing(cell, column.kind) || (!field.codes.empty() && !field.codes.count(cell));
                if (!unfamiliar && column.kind == Kind::number) {
                    auto value = number(cell);
                    // Bounds are inclusive and each is optional: with a range of 10 to 50, the
                    // value 50 passes and 50.5 is listed, as is text that does not parse.
                    unfamiliar = !value || (column.low && *value < *column.low) || (column.high && *value > *column.high);
                }
                if (unfamiliar) answer.unusual.push_back(column.name);
            }
            answers.push_back(std::move(answer));
        }
    }
    return answers;
}

// Shows a percentage only for calibrated reports: 0.734 reads "73%" there and "0.73 score"
// otherwise. Goal reports show the score alone, a focus class is appended after it, and without a
// focus the predicted label comes first.
std::string Answer::display(const Report& report) const {
    if (report.classes.empty()) return fmt(value);
    std::string score = report.calibrated ? cformat("%.0f%%", value * 100) : cformat("%.2f score", value);
    if (report.goal) return score;
    if (!report.positive.empty()) return score + " for " + label;
    return label + " \xC2\xB7 " + score;
}

}  // namespace lorvane
