#include <xgboost/c_api.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>

#include "Engine/ClassScores.hpp"
#include "Base/Failure.hpp"
#include "Engine/Learner.hpp"
#include "Base/Numbers.hpp"
#include "Base/Threads.hpp"
#include "Base/Workers.hpp"

namespace lorvane {
namespace {

// Encoded values never leave -4 … 4, so this code marks a missing value as an
// ordinary number the trees can split on, in training and prediction alike.
constexpr float missingCode = -10.0f;


// Stateless deleters let unique_ptr own XGBoost's opaque handles. A null handle is never passed to
// them, because unique_ptr skips its deleter then.
struct MatrixFree {
    void operator()(void* handle) const noexcept { XGDMatrixFree(handle); }
};
struct BoosterFree {
    void operator()(void* handle) const noexcept { XGBoosterFree(handle); }
};
using Matrix = std::unique_ptr<void, MatrixFree>;
using Booster = std::unique_ptr<void, BoosterFree>;

// XGBoost's last error without its time stamp, source location and stack trace.
std::string lastError() {
    // The text belongs to the library and may change with its next failing call, so it is copied
    // before anything else happens.
    const char* raw = XGBGetLastError();
    std::string text = raw ? raw : "";
    if (auto stack = text.find("\nStack trace:"); stack != std::string::npos) text.resize(stack);
    if (!text.empty() && text.front() == '[') {
        if (auto close = text.find("] "); close != std::string::npos) text.erase(0, close + 2);
    }
    // "./src/learner.cc:792: message" → "message"
    if (auto space = text.find(' '); space != std::string::npos && space > 1 && text[space - 1] == ':') {
        // The prefix is cut only if it holds a dot and ends in a colon and digits, so a message
        // such as "Error: bad value" stays whole.
        std::string_view location(text.data(), space - 1);
        auto colon = location.rfind(':');
        bool line = colon != std::string_view::npos && colon + 1 < location.size() &&
                    location.find_first_not_of("0123456789", colon + 1) == std::string_view::npos;
        if (line && location.find('.') != std::string_view::npos) text.erase(0, space + 1);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text.empty() ? std::string("The boosted trees failed.") : text;
}

// XGBoost's C functions return 0 on success and anything else on failure, with the reason left for
// lastError.
void check(int code) {
    if (code != 0) throw Failure(lastError());
}

// Row-major floats for XGBoost, non-finite values replaced by the missing code. The block is
// written once, without zero-filling it first; a large one on `threads` threads.
std::unique_ptr<float[]> flatten(const FeatureRows& rows, std::size_t slots, const char* mismatch, int threads = 1) {
    for (const auto& row : rows)
        if (row.size() != slots) throw Failure(mismatch);
    auto flat = std::make_unique_for_overwrite<float[]>(rows.size() * slots);
    auto copy = [&](std::int64_t begin, std::int64_t end) {
        for (auto r = static_cast<std::size_t>(begin); r < static_cast<std::size_t>(end); ++r) {
            float* out = flat.get() + r * slots;
            for (float value : rows[r]) *out++ = std::isfinite(value) ? value : missingCode;
        }
    };
    constexpr std::int64_t grain = 4096;  // rows per part
    const auto count = static_cast<std::int64_t>(rows.size());
    threads = std::min<std::int64_t>(threads, (count + grain - 1) / grain);
    if (threads <= 1) {
        copy(0, count);
    } else {
        Workers pool(threads);
        pool.parallelFor(count, copy, grain);
    }
    return flat;
}

// Describes the buffer by its address, as the array interface protocol does, with true marking it
// read-only. Nothing is copied here, so the floats must stay alive and unmoved until the call that
// receives this text returns.
std::string arrayInterface(const float* data, std::size_t rows, std::size_t slots) {
    return cformat("{\"data\":[%llu,true],\"shape\":[%zu,%zu],\"typestr\":\"<f4\",\"version\":3}",
                   static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(data)), rows, slots);
}

// Type 0 asks for transformed predictions, such as probabilities instead of raw margins, and an
// iteration range of 0 to 0 means all rounds. NaN as the missing marker matches nothing, because
// flatten has replaced every NaN.
const char* const predictConfig =
    "{\"type\":0,\"training\":false,\"iteration_begin\":0,\"iteration_end\":0,"
    "\"strict_shape\":false,\"cache_id\":0,\"missing\":NaN}";

// What prediction needs after training: the booster, the row width it was trained on and the class
// count, which decides how its output is read.
struct Trained {
    Booster booster;
    std::size_t slots = 0;
    std::size_t classCount = 0;  // 0 for a number outcome
};

LearnerOutputs predict(const Trained& model, const FeatureRows& rows) {
    if (rows.empty()) return {};
    auto flat = flatten(rows, model.slots, "The feature rows do not match the model's slots.");
    auto values = arrayInterface(flat.get(), rows.size(), model.slots);
    const bst_ulong* shape = nullptr;
    bst_ulong dimensions = 0;
    const float* result = nullptr;
    check(XGBoosterPredictFromDense(model.booster.get(), values.c_str(), predictConfig, nullptr, &shape,
                                    &dimensions, &result));
    bst_ulong length = 1;
    for (bst_ulong d = 0; d < dimensions; ++d) length *= shape[d];
    // Two classes come back as one probability, of the second class.
    std::size_t width = model.classCount > 2 ? model.classCount : 1;
    if (result == nullptr || length != rows.size() * width) throw Failure("Cannot read model output.");

    LearnerOutputs outputs;
    outputs.reserve(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const float* at = result + r * width;
        if (model.classCount == 0) {
            double estimate = at[0];
            if (!std::isfinite(estimate)) throw Failure("Cannot read model output.");
            outputs.push_back({estimate});
            continue;
        }
        std::vector<double> probabilities;
        if (model.classCount == 2) {
            double second = at[0];
            probabilities = {1.0 - second, second};
        } else {
            probabilities.assign(at, at + width);
        }
        checkClassScores(probabilities);
        outputs.push_back(std::move(probabilities));
    }
    return outputs;
}

void setParameter(void* booster, const char* name, const std::string& value) {
    check(XGBoosterSetParam(booster, name, value.c_str()));
}

}  // namespace

int treeThreads(std::size_t rows, std::size_t slots, int budget) {
    // Measured on 15 cores: a thousand rows of ten slots train fastest on 4 threads, and past 8
    // threads the histograms gain little while a busy machine slows every extra thread's
    // barrier. The trees come out the same on any number of threads.
    constexpr std::int64_t cellsPerThread = 2500;
    constexpr int most = 8;
    // Counting at least one slot keeps rows without slots from multiplying to zero cells.
    auto cells = static_cast<std::int64_t>(rows) * static_cast<std::int64_t>(std::max<std::size_t>(slots, 1));
    return threadsFor(cells, cellsPerThread, std::min(budget, most));
}

// Each score must lie in 0 … 1. The sum is tested against 0.99 rather than 1 to leave room for
// rounding in single precision, and an empty list sums to 0 and is refused.
void checkClassScores(const std::vector<double>& probabilities) {
    double sum = 0;
    for (double p : probabilities) {
        if (!(p >= 0 && p <= 1)) throw Failure("Invalid class scores.");  // NaN fails too
        sum += p;
    }
    if (!(sum > 0.99)) throw Failure("Invalid class scores.");
}

Learner Learner::trees(const FeatureRows& rows, const std::vector<double>& targets,
                       const std::vector<std::string>& classes, bool quick) {
    if (rows.empty()) throw Failure("Cannot train boosted trees without rows.");
    if (rows.size() != targets.size()) throw Failure("Every training row needs one target.");
    for (double target : targets) {
        // XGBoost keeps labels as floats.
        if (!std::isfinite(static_cast<float>(target)))
            throw Failure("A training target is not a finite number.");
        if (!classes.empty() &&
            (target < 0 || target >= static_cast<double>(classes.size()) || target != std::floor(target)))
            throw Failure("A training target is not a position in the class list.");
    }
    Learner learner{treesName, static_cast<int>(targets.size()), {}};

    // One class leaves nothing to learn: it is certain.
    if (classes.size() == 1) {
        learner.evaluate = [](const FeatureRows& input) { return LearnerOutputs(input.size(), {1.0}); };
        return learner;
    }

    auto model = std::make_shared<Trained>();
    model->slots = rows.front().size();
    model->classCount = classes.size();
    const int threads = treeThreads(rows.size(), model->slots, threadBudget());

    DMatrixHandle matrixHandle = nullptr;
    {
        // XGBoost copies the block into its own matrix: ours goes once that is built.
        auto flat = flatten(rows, model->slots, "The training rows differ in their number of slots.", threads);
        check(XGDMatrixCreateFromMat_omp(flat.get(), rows.size(), model->slots, NAN, &matrixHandle, threads));
    }
    Matrix matrix(matrixHandle);
    std::vector<float> labels(targets.begin(), targets.end());
    check(XGDMatrixSetFloatInfo(matrix.get(), "label", labels.data(), labels.size()));

    DMatrixHandle train[] = {matrix.get()};
    BoosterHandle boosterHandle = nullptr;
    check(XGBoosterCreate(train, 1, &boosterHandle));
    model->booster.reset(boosterHandle);
    void* booster = model->booster.get();

    setParameter(booster, "verbosity", "0");
    setParameter(booster, "nthread", std::to_string(threads));
    setParameter(booster, "tree_method", "hist");
    setParameter(booster, "max_depth", "5");
    setParameter(booster, "eta", "0.3");
    setParameter(booster, "gamma", "0");
    setParameter(booster, "min_child_weight", "0.1");
    setParameter(booster, "subsample", "1");
    setParameter(booster, "colsample_bytree", "1");
    setParameter(booster, "seed", "42");
    if (classes.empty()) {
        setParameter(booster, "objective", "reg:squarederror");
        // Short boosting from XGBoost's default start of 0.5 stays far from targets
        // in the thousands; start from their mean instead.
        double mean = std::accumulate(targets.begin(), targets.end(), 0.0) / static_cast<double>(targets.size());
        setParameter(booster, "base_score", doubleText(mean));
    } else if (classes.size() == 2) {
        setParameter(booster, "objective", "binary:logistic");
    } else {
        setParameter(booster, "objective", "multi:softprob");
        setParameter(booster, "num_class", std::to_string(classes.size()));
    }

    int rounds = quick ? 8 : 32;
    for (int round = 0; round < rounds; ++round) check(XGBoosterUpdateOneIter(booster, round, matrix.get()));

    learner.evaluate = [model](const FeatureRows& input) { return predict(*model, input); };
    return learner;
}

}  // namespace lorvane
