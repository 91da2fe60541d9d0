/*
 * Checks the learner wrapped around the network from three sides: its outputs against stored
 * reference vectors, the tables it refuses, and the decoding of raw outputs. Most tests pass the
 * memory size and a model-making function into ivrelLearner, so results don't depend on the
 * machine and no model file is read. Weights are built once per kind and shared by those tests.
 * The last test leaves both arguments out and goes through a model file on disk, found through
 * LORVANE_MODELS.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <numeric>

#include "Base/Cancel.hpp"
#include "CheckpointWriter.hpp"
#include "Base/Failure.hpp"
#include "Ivrel/IvrelLearner.hpp"
#include "Ivrel/Safetensors.hpp"
#include "TempFolder.hpp"

using namespace lorvane;
namespace ck = lorvane::checkpoint;
using nlohmann::json;

namespace {

// Passed as the machine's memory, well above the refusal limit tested below, so memory doesn't
// decide the outcome.
const std::uint64_t plenty = 16'000'000'000ULL;

// Makes tensors straight from the values in memory, without the round trip through safetensors
// bytes.
TensorMap direct(const ck::Weights& weights) {
    TensorMap out;
    for (const auto& [name, t] : weights) out.emplace(name, Tensor(t.shape, t.values));
    return out;
}

// Built on first use and kept for the whole program. The returned reference stays valid when other
// kinds are added, because a std::map doesn't move its elements.
const TensorMap& weights(bool seeded, bool classification) {
    static std::map<std::pair<bool, bool>, TensorMap> made;
    auto key = std::pair{seeded, classification};
    auto it = made.find(key);
    if (it == made.end())
        it = made.emplace(key, direct(seeded ? ck::seeded(classification) : ck::constructed(classification))).first;
    return it->second;
}

// A loader of the seeded weights that counts its calls.
struct Loader {
    int calls = 0;
    // The returned function holds a pointer to this Loader, so the Loader must outlive it.
    std::function<Ivrel(bool)> function() {
        return [this](bool classification) {
            ++calls;
            return Ivrel(weights(true, classification), classification, 2);
        };
    }
};

// Cuts a flat row-major list into rows, with null read as NaN for a missing cell. A row is kept
// only once full: 7 values in 3 columns give two rows and the seventh is dropped.
FeatureRows rowsOf(const json& values, std::size_t columns) {
    FeatureRows rows;
    std::vector<float> row;
    for (const auto& v : values) {
        row.push_back(v.is_null() ? std::numeric_limits<float>::quiet_NaN() : v.get<float>());
        if (row.size() == columns) rows.push_back(std::exchange(row, {}));
    }
    return rows;
}

// Turns the outcome into text: the failure's message, or "accepted". Zero classes leaves the names
// empty, which means a number target. The slot count is given apart from the rows so that an empty
// table still has one.
std::string refusal(const FeatureRows& rows, const std::vector<double>& targets, std::size_t classes, std::size_t slots,
                    std::uint64_t memory, Loader& loader) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < classes; ++i) names.push_back("c" + std::to_string(i));
    try {
        ivrelLearner(rows, targets, names, std::vector<bool>(slots, false), memory, loader.function());
        return "accepted";
    } catch (const Failure& e) {
        return e.errorDescription();
    }
}

// Only the first column varies, cycling through 0, 0.125 up to 0.75, which floats hold exactly.
// Needs at least one slot.
FeatureRows constantRows(std::size_t count, std::size_t slots) {
    FeatureRows rows(count, std::vector<float>(slots, 0.0f));
    for (std::size_t i = 0; i < count; ++i) rows[i][0] = float(i % 7) / 8.0f;
    return rows;
}

}  // namespace

class IvrelLearnerVector : public testing::TestWithParam<const char*> {};

// Context statistics and decoded outputs of the reference learner.
TEST_P(IvrelLearnerVector, ReproducesTheReference) {
    std::ifstream in(std::string(LORVANE_TEST_DATA) + "/ivrel/" + GetParam() + ".json");
    json v = json::parse(in);
    bool seeded = v["weights"] == "seeded", classifier = v["model"] == "classifier";
    std::size_t columns = v["columns"];
    std::vector<bool> categorical;
    for (const auto& b : v["categorical"]) categorical.push_back(b.get<bool>());
    std::vector<std::string> classes = v["classes"];
    Learner learner = ivrelLearner(rowsOf(v["context"]["values"], columns), v["context"]["targets"], classes, categorical, plenty,
                                   [&](bool classification) {
                                       // The learner must choose the model kind itself, from
                                       // whether class names were given.
                                       EXPECT_EQ(classification, classifier);
                                       return Ivrel(weights(seeded, classification), classification, 2);
                                   });
    EXPECT_EQ(learner.name, "Ivrel Small · 1.0.1");
    EXPECT_EQ(learner.kind, Learner::Kind::ivrel);
    EXPECT_EQ(learner.count, v["count"].get<int>());
    LearnerOutputs result = learner.evaluate(rowsOf(v["query"]["values"], columns));
    double relative = v["tolerance"]["relative"], floor = v["tolerance"]["floor"];
    ASSERT_EQ(result.size(), v["result"].size());
    for (std::size_t r = 0; r < result.size(); ++r) {
        // The regressor's expected result is a bare number per row; wrapping it lets both kinds
        // share the comparison.
        std::vector<double> expected = classifier ? v["result"][r].get<std::vector<double>>()
                                                  : std::vector<double>{v["result"][r].get<double>()};
        ASSERT_EQ(result[r].size(), expected.size());
        // The tolerance is relative for large values and turns absolute below the floor: with
        // relative 0.001 and floor 0.1, an expected 0.02 may be off by 0.0001.
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_LE(std::fabs(result[r][i] - expected[i]), relative * std::max(floor, std::fabs(expected[i])))
                << "row " << r << " item " << i << ": " << result[r][i] << " vs " << expected[i];
        if (classifier) {
            EXPECT_NEAR(std::accumulate(result[r].begin(), result[r].end(), 0.0), 1.0, 1e-12);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, IvrelLearnerVector,
                         testing::Values("seeded-learner-classifier", "seeded-learner-regressor",
                                         "constructed-learner-classifier", "constructed-learner-regressor"),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the hyphens of the file names must go.
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST(IvrelLearner, ContextSizeFollowsTheSlotCount) {
    struct Case {
        std::int64_t slots, rows, expected;
    };
    // The expected values equal the smallest of the row count, 2048 and 24000 / slots: 11 slots
    // give 2181, capped to 2048, while 12 give 2000.
    for (const Case& c : {Case{11, 5000, 2048}, Case{12, 5000, 2000}, Case{100, 5000, 240}, Case{5, 300, 300},
                          Case{1, 2048, 2048}, Case{30, 100, 100}})
        EXPECT_EQ(ivrelContextSize(c.slots, c.rows), c.expected) << c.slots << " slots";
}

// Refusals in their order; none of them loads the model.
TEST(IvrelLearner, RefusesTablesTheModelDoesNotFit) {
    const std::string compact = "Use the compact engine for this table.";
    Loader loader;
    std::vector<double> threeClasses(40);
    for (std::size_t i = 0; i < 40; ++i) threeClasses[i] = double(i % 3);
    // One slot over the limit; 100 slots are accepted below.
    EXPECT_EQ(refusal(constantRows(40, 101), threeClasses, 3, 101, plenty, loader), compact);
    std::vector<double> elevenClasses(44);
    for (std::size_t i = 0; i < 44; ++i) elevenClasses[i] = double(i % 11);
    EXPECT_EQ(refusal(constantRows(44, 2), elevenClasses, 11, 2, plenty, loader), compact);
    // Class 2 occurs only after the first 2048 rows.
    std::vector<double> late(2100, 0.0);
    for (std::size_t i = 0; i < late.size(); i += 2) late[i] = 1;
    // With 5 slots the context holds 2048 rows, so row 2090 falls outside it and class 2 would
    // have no example.
    late[2090] = 2;
    EXPECT_EQ(refusal(constantRows(2100, 5), late, 3, 5, plenty, loader), compact);
    EXPECT_EQ(refusal(constantRows(30, 3), std::vector<double>(30, 4.5), 0, 3, plenty, loader), compact);
    EXPECT_EQ(refusal({}, {}, 0, 3, plenty, loader), compact);
    // Several values, but a spread of about 5e-10: the memory test comes first.
    std::vector<double> close(30);
    // The step of 1e-9 survives in double but would vanish in float, where all targets would
    // become equal.
    for (std::size_t i = 0; i < 30; ++i) close[i] = 1.0 + 1e-9 * double(i % 2);
    EXPECT_EQ(refusal(constantRows(30, 3), close, 0, 3, 7'999'999'999ULL, loader), compact);
    EXPECT_EQ(refusal(constantRows(30, 3), close, 0, 3, plenty, loader), "Insufficient variation.");
    // These targets are fine as numbers, so one byte too little memory is the sole reason for
    // refusal.
    EXPECT_EQ(refusal(constantRows(40, 3), threeClasses, 0, 3, 7'999'999'999ULL, loader), compact);
    // The targets are also all equal, which alone gives the compact message, so this shows that
    // the row counts are compared first.
    EXPECT_EQ(refusal(constantRows(30, 3), std::vector<double>(29, 1.0), 0, 3, plenty, loader), "Invalid context");
    // Has to stay ahead of the accepted tables, which use the same counter.
    EXPECT_EQ(loader.calls, 0);

    // Accepted at the edges: 10 classes, 100 slots, a machine of 8 GiB.
    std::vector<double> tenClasses(40);
    for (std::size_t i = 0; i < 40; ++i) tenClasses[i] = double(i % 10);
    EXPECT_EQ(refusal(constantRows(40, 2), tenClasses, 10, 2, 8'589'934'592ULL, loader), "accepted");
    EXPECT_EQ(refusal(constantRows(6, 100), {0, 1, 2, 0, 1, 2}, 0, 100, plenty, loader), "accepted");
    EXPECT_EQ(loader.calls, 2);
}

TEST(IvrelLearner, PassesTheModelsErrorsOn) {
    std::vector<double> targets{1, 2, 3, 4};
    try {
        // The empty class list asks for a number target, and the loader's own message must come
        // through unchanged.
        ivrelLearner(constantRows(4, 2), targets, {}, {false, false}, plenty, [](bool) -> Ivrel { throw Failure("Model unavailable"); });
        ADD_FAILURE() << "accepted without a model";
    } catch (const Failure& e) {
        EXPECT_EQ(e.errorDescription(), "Model unavailable");
    }
    auto token = std::make_shared<CancelToken>();
    token->cancel();
    // The token is cancelled before the scope opens, so building the learner must end in
    // Cancelled. The scope lasts to the end of the test and would affect anything added after it.
    CancelScope scope(token);
    Loader loader;
    EXPECT_THROW(ivrelLearner(constantRows(4, 2), targets, {}, {false, false}, plenty, loader.function()), Cancelled);
}

TEST(IvrelLearner, DecodesLogitsAndQuantiles) {
    // Only the first 3 of 10 logits count; the rest are large enough to dominate otherwise.
    std::vector<float> logits{1.0f, 2.0f, 0.5f, 40, 40, 40, 40, 40, 40, 40};
    std::vector<double> p = decodeClasses(logits, 3);
    ASSERT_EQ(p.size(), 3u);
    // The largest counted logit, 2, is subtracted first, leaving exponents -1, 0 and -1.5.
    double sum = std::exp(-1.0) + 1 + std::exp(-1.5);
    EXPECT_NEAR(p[0], std::exp(-1.0) / sum, 1e-15);
    EXPECT_NEAR(p[1], 1 / sum, 1e-15);
    EXPECT_NEAR(p[2], std::exp(-1.5) / sum, 1e-15);
    EXPECT_NEAR(p[0] + p[1] + p[2], 1.0, 1e-15);
    // Huge logits do not overflow: the maximum is subtracted.
    std::vector<float> huge{1000, 999, -1000, 0, 0, 0, 0, 0, 0, 0};
    // exp(1000) exceeds the range of double; after the subtraction the exponents are 0 and -1, so
    // the first probability is about 0.731.
    p = decodeClasses(huge, 2);
    EXPECT_NEAR(p[0], 1 / (1 + std::exp(-1.0)), 1e-15);

    // 999 outputs whose 500th smallest is 0.5, in scrambled order.
    std::vector<float> outputs(999);
    // 7 and 999 share no factor, so each slot is written exactly once. The values run from 0.001
    // to 0.999, and i = 499 puts the middle one, 0.5, in slot 496.
    for (int i = 0; i < 999; ++i) outputs[std::size_t((i * 7) % 999)] = float(i - 499) / 1000.0f + 0.5f;
    // The middle output is scaled by the spread and shifted by the mean: 10 + 4 * 0.5 = 12.
    EXPECT_DOUBLE_EQ(decodeEstimate(outputs, 10, 4), 12.0);
}

TEST(IvrelLearner, TheInstalledModelServesTheFactory) {
    test::TempFolder folder;
    // Only the regressor is written, since the targets below are numbers. The file and the
    // variable must both be in place before the learner is built.
    ck::writeFile(folder / "regressor.safetensors", ck::seeded(false), ck::Storage::f16);
    ::setenv("LORVANE_MODELS", folder.path().c_str(), 1);
    FeatureRows rows = constantRows(20, 3);
    std::vector<double> targets(20);
    for (std::size_t i = 0; i < 20; ++i) targets[i] = double(i);
    // With no memory argument the real machine's size counts, so a small machine must refuse the
    // same table.
    if (physicalMemory() < ivrelMinimumMemory) {
        EXPECT_THROW(ivrelLearner(rows, targets, {}, {false, true, false}), Failure);
    } else {
        Learner learner = ivrelLearner(rows, targets, {}, {false, true, false});
        EXPECT_EQ(learner.count, 20);
        LearnerOutputs out = learner.evaluate({rows[3], rows[4]});
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].size(), 1u);
        EXPECT_TRUE(std::isfinite(out[0][0]) && std::isfinite(out[1][0]));
        // A query row must have as many values as the context rows, here 3; an empty query is
        // valid and gives no outputs.
        EXPECT_THROW(learner.evaluate({{1.0f, 2.0f}}), Failure);
        EXPECT_TRUE(learner.evaluate({}).empty());
    }
    ::unsetenv("LORVANE_MODELS");
}
