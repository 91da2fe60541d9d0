/*
 * Turns a training table into a learner backed by the in-context model. ivrelLearner picks the
 * context size and refuses unsuitable tables before the costly load, then fits the model on the
 * leading rows. The evaluate function it returns keeps the model along with the numbers needed to
 * decode its raw outputs into class probabilities or an estimate.
 */
#include "Ivrel/IvrelLearner.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "Base/Failure.hpp"

namespace lorvane {

namespace {

constexpr std::int64_t maximumSlots = 100;
// The classifier returns 10 outputs per row, so further classes would have no logit.
constexpr std::size_t maximumClasses = 10;

[[noreturn]] void compact() { throw Failure("Use the compact engine for this table."); }

}  // namespace

std::int64_t ivrelContextSize(std::int64_t slots, std::int64_t rows) {
    // 11 slots give 2048 rows, 12 give 2000 and 100 give 240, so wider tables get a shorter
    // context; a table of 500 rows gives at most 500.
    std::int64_t n = slots < 12 ? 2048 : 24000 / std::max<std::int64_t>(slots, 1);
    return std::min(n, rows);
}

std::uint64_t physicalMemory() {
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    // An unknown size counts as 0, which ivrelLearner treats as too little memory.
    return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
}

std::vector<double> decodeClasses(std::span<const float> logits, std::size_t classes) {
    classes = std::min(classes, logits.size());
    if (classes == 0) return {};
    // Subtracting the top logit keeps exp at or below 1 and the sum at or above 1: logits 2 and 0
    // give 1 and 0.135, hence 0.88 and 0.12.
    float top = *std::max_element(logits.begin(), logits.begin() + static_cast<long>(classes));
    std::vector<double> p(classes);
    double sum = 0;
    for (std::size_t i = 0; i < classes; ++i) sum += p[i] = std::exp(static_cast<double>(logits[i] - top));
    for (double& v : p) v /= sum;
    return p;
}

double decodeEstimate(std::span<const float> outputs, double mean, double std) {
    std::vector<float> sorted(outputs.begin(), outputs.end());
    // Index 499 has 499 values on each side of 999, and at least 500 outputs are required. A
    // median of 0.5 with mean 10 and std 2 decodes to 11.
    auto middle = sorted.begin() + 499;
    std::nth_element(sorted.begin(), middle, sorted.end());
    return mean + std * static_cast<double>(*middle);
}

Learner ivrelLearner(const FeatureRows& rows, const std::vector<double>& targets, const std::vector<std::string>& classes,
                     const std::vector<bool>& categorical, std::uint64_t memory,
                     const std::function<Ivrel(bool classification)>& load) {
    // Rows pair with targets by position: a refit encodes fewer rows than it has targets.
    if (rows.size() > targets.size()) throw Failure("Invalid context");
    auto slots = static_cast<std::int64_t>(categorical.size());
    std::size_t k = classes.size();
    auto n = static_cast<std::size_t>(ivrelContextSize(slots, static_cast<std::int64_t>(rows.size())));
    std::vector<double> context(targets.begin(), targets.begin() + static_cast<long>(n));

    if (slots > maximumSlots || k > maximumClasses) compact();
    std::size_t distinct = std::set<double>(context.begin(), context.end()).size();
    // Three classes need all three in the context, not just in the table; regression needs two
    // different values. That also ensures n is at least 2, so n - 1 below is not 0.
    if (distinct < (k >= 2 ? k : 2)) compact();
    if (memory < ivrelMinimumMemory) compact();

    double mean = 0;
    for (double t : context) mean += t;
    mean /= static_cast<double>(n);
    double squares = 0;
    for (double t : context) squares += (t - mean) * (t - mean);
    double std = std::sqrt(squares / static_cast<double>(n - 1));
    // Written negated so a NaN deviation is refused too.
    if (!(std > 1e-8)) throw Failure("Insufficient variation.");

    std::vector<float> labels(n), values;
    values.reserve(n * static_cast<std::size_t>(slots));
    for (std::size_t i = 0; i < n; ++i) {
        // Targets 1, 2, 3 have mean 2 and std 1 and become -1, 0, 1; class codes keep their value.
        labels[i] = static_cast<float>(k != 0 ? context[i] : (context[i] - mean) / std);
        if (rows[i].size() != categorical.size()) throw Failure("Invalid context");
        values.insert(values.end(), rows[i].begin(), rows[i].end());
    }
    auto model = std::make_shared<Ivrel>(load(k != 0));
    model->fit(values, labels, categorical);

    Learner learner;
    learner.name = ivrelName;
    learner.kind = Learner::Kind::ivrel;
    learner.count = static_cast<int>(n);
    // Shared ownership keeps the fitted model alive while a copy of evaluate exists.
    learner.evaluate = [model = std::shared_ptr<const Ivrel>(model), k, mean, std,
                        width = categorical.size()](const FeatureRows& batch) {
        if (batch.empty()) return LearnerOutputs();  // nothing to predict is no failure
        std::vector<float> flat;
        flat.reserve(batch.size() * width);
        for (const auto& row : batch) {
            if (row.size() != width) throw Failure("Context unavailable");
            flat.insert(flat.end(), row.begin(), row.end());
        }
        std::vector<float> out = model->predict(flat);
        auto per = static_cast<std::size_t>(model->outputsPerRow());
        LearnerOutputs result;
        result.reserve(batch.size());
        for (std::size_t r = 0; r < batch.size(); ++r) {
            std::span<const float> row(out.data() + r * per, per);
            result.push_back(k != 0 ? decodeClasses(row, k) : std::vector<double>{decodeEstimate(row, mean, std)});
        }
        return result;
    };
    return learner;
}

Learner ivrelLearner(const FeatureRows& rows, const std::vector<double>& targets, const std::vector<std::string>& classes,
                     const std::vector<bool>& categorical) {
    return ivrelLearner(rows, targets, classes, categorical, physicalMemory(), [](bool classification) { return Ivrel::load(classification); });
}

}  // namespace lorvane
