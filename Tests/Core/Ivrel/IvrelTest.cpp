/*
 * Checks an in-context network on generated weights: outputs against stored reference vectors,
 * indifference to row order and batching, refusals, cancellation and checkpoint loading. The
 * weights are built once by recipe, turned into tensors by direct and cached by loaded, and model
 * makes a fresh network from them. Fitted joins such a network to one JSON vector and calls fit,
 * which has to succeed before predict can answer. Many tests save the predictions of that first
 * fit and compare them after a refusal, a reordering or a cancellation, so what they examine is
 * the state the network keeps between calls.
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
#include "Base/Seeded.hpp"
#include "Ivrel/Ivrel.hpp"
#include "Ivrel/Safetensors.hpp"
#include "TempFolder.hpp"

using namespace lorvane;
namespace ck = lorvane::checkpoint;
using nlohmann::json;

namespace {

// The value that stands for an absent cell. JSON has no NaN, so the vectors write null and
// floats() turns it into this.
const float missing = std::numeric_limits<float>::quiet_NaN();

// Rebuilding 13 million weights takes a moment, so each set is made once per program.
const ck::Weights& recipe(bool seeded, bool classification) {
    // A std::map never moves its nodes, so a reference returned earlier stays valid when another
    // set is added. Tests rely on this when they hold the classifier and regressor weights at the
    // same time.
    static std::map<std::pair<bool, bool>, ck::Weights> made;
    auto key = std::pair{seeded, classification};
    auto it = made.find(key);
    if (it == made.end())
        it = made.emplace(key, seeded ? ck::seeded(classification) : ck::constructed(classification)).first;
    return it->second;
}

// Writes the weights to the checkpoint format and parses them back, so the result carries the
// rounding of the chosen storage type.
TensorMap tensors(const ck::Weights& weights, ck::Storage storage = ck::Storage::f32) {
    return readSafetensors(ck::bytes(weights, storage));
}

// The same without a trip through the file format, for the many variants of one checkpoint.
TensorMap direct(const ck::Weights& weights) {
    TensorMap out;
    for (const auto& [name, t] : weights) out.emplace(name, Tensor(t.shape, t.values));
    return out;
}

// Caches the converted tensors under the same (seeded, classification) key as recipe, so building
// many networks converts each set only once.
const TensorMap& loaded(bool seeded, bool classification) {
    static std::map<std::pair<bool, bool>, TensorMap> read;
    auto key = std::pair{seeded, classification};
    auto it = read.find(key);
    if (it == read.end()) it = read.emplace(key, direct(recipe(seeded, classification))).first;
    return it->second;
}

Ivrel model(bool seeded, bool classification) { return Ivrel(loaded(seeded, classification), classification, 4); }

// An absent file leaves the stream unreadable and json::parse throws, so a wrong vector name ends
// the test instead of yielding empty data.
json vector(const std::string& name) {
    std::ifstream in(std::string(LORVANE_TEST_DATA) + "/ivrel/" + name + ".json");
    return json::parse(in);
}

std::vector<float> floats(const json& values) {
    std::vector<float> out;
    // null has to be tested first, because get<float>() throws on it.
    for (const auto& v : values) out.push_back(v.is_null() ? missing : v.get<float>());
    return out;
}

std::vector<bool> flags(const json& values) {
    std::vector<bool> out;
    for (const auto& v : values) out.push_back(v.get<bool>());
    return out;
}

// |actual - expected| <= relative * max(floor, |expected|) for every element.
void expectWithin(const std::vector<float>& actual, const std::vector<float>& expected, double relative, double floor,
                  const std::string& what) {
    // The sizes must match before the loop indexes both vectors. ASSERT returns from this helper
    // only, so the calling test goes on after a mismatch.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_LE(std::fabs(double(actual[i]) - expected[i]), relative * std::max(floor, std::fabs(double(expected[i]))))
            << what << " at " << i << ": " << actual[i] << " vs " << expected[i];
}

// Copies the first n values in storage order; the tensor must hold at least n.
std::vector<float> head(const Tensor& t, std::size_t n) { return {t.values().begin(), t.values().begin() + long(n)}; }

// A fitted seeded model with the inputs of one vector.
struct Fitted {
    // Has to stay the first member: members are initialised in declaration order, and the
    // initialisers of all the others read from v.
    json v;
    Ivrel net;
    std::vector<float> context, targets, query;
    std::vector<bool> categorical;

    explicit Fitted(const std::string& name)
        : v(vector(name)), net(model(v["weights"] == "seeded", v["model"] == "classifier")),
          context(floats(v["context"]["values"])), targets(floats(v["context"]["targets"])),
          query(floats(v["query"]["values"])), categorical(flags(v["categorical"])) {
        // The query is left out, so a test decides itself when and how to predict. A test that
        // needs another context calls fit again on the same network.
        net.fit(context, targets, categorical);
    }
    // There is one categorical flag per column, so their number is the row width of both context
    // and query.
    std::size_t columns() const { return categorical.size(); }
};

}  // namespace

class IvrelVector : public testing::TestWithParam<const char*> {};

// The independent reference's outputs and intermediates for every path of the network.
TEST_P(IvrelVector, ReproducesTheReference) {
    Fitted f(GetParam());
    // Each vector brings its own tolerance, which applies to the outputs and to the intermediates
    // below.
    double relative = f.v["tolerance"]["relative"], floor = f.v["tolerance"]["floor"];
    expectWithin(f.net.predict(f.query), floats(f.v["outputs"]), relative, floor, "outputs");
    const json& debug = f.v["debug"];
    // Compared exactly, unlike the other results. This also means that no mean may be NaN, because
    // NaN is unequal to itself.
    EXPECT_EQ(f.net.means(), floats(debug["means"]));
    // ASSERT rather than EXPECT, since elements 0 and 11 are indexed below and a shorter list
    // would be read past its end.
    ASSERT_EQ(f.net.induced().size(), 4u);
    ASSERT_EQ(f.net.history().size(), 12u);
    EXPECT_EQ(f.net.induced()[0].shape(), (Shape{std::int64_t(f.columns()), 128, 128}));
    // The middle dimension is the number of context rows, so every vector in the suite has to hold
    // 37 of them.
    EXPECT_EQ(f.net.history()[11].shape(), (Shape{1, 37, 512}));
    // The vectors store only the first 16 values of these large tensors. Comparing the first and
    // the last layer helps to tell where a deviation begins.
    expectWithin(head(f.net.induced()[0], 16), floats(debug["induced0_head"]), relative, floor, "induced[0]");
    expectWithin(head(f.net.history()[0], 16), floats(debug["history0_head"]), relative, floor, "history[0]");
    expectWithin(head(f.net.history()[11], 16), floats(debug["history11_head"]), relative, floor, "history[11]");
}

INSTANTIATE_TEST_SUITE_P(Vectors, IvrelVector,
                         testing::Values("seeded-classifier-c1", "seeded-classifier-c3", "seeded-classifier-c13",
                                         "seeded-regressor-c2", "seeded-regressor-c5", "constructed-classifier-c1",
                                         "constructed-classifier-c3", "constructed-classifier-c13",
                                         "constructed-regressor-c2", "constructed-regressor-c5"),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in a
                             // parameter name, so "seeded-classifier-c1" becomes
                             // "seeded_classifier_c1".
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST(Ivrel, ContextRowOrderDoesNotMatter) {
    Fitted f("seeded-classifier-c3");
    std::vector<float> expected = f.net.predict(f.query);
    // Reverse the context rows, then rotate them: a different order each time.
    std::size_t rows = f.targets.size(), c = f.columns();
    std::vector<std::size_t> order(rows);
    // With 37 rows the order becomes 36 ... 0 after the reversal and 25, 24 ... 0, 36 ... 26 after
    // the rotation. The rotation by 11 needs at least 11 rows.
    std::iota(order.begin(), order.end(), 0);
    std::reverse(order.begin(), order.end());
    std::rotate(order.begin(), order.begin() + 11, order.end());
    std::vector<float> context, targets;
    for (std::size_t r : order) {
        // Row r takes the c values from r * c on. Its target is appended in the same pass, so each
        // row keeps its own target and only the order changes.
        context.insert(context.end(), f.context.begin() + long(r * c), f.context.begin() + long((r + 1) * c));
        targets.push_back(f.targets[r]);
    }
    f.net.fit(context, targets, f.categorical);
    // A tolerance is needed because float sums depend on the order of their terms, so a permuted
    // context can change the last bits.
    expectWithin(f.net.predict(f.query), expected, 1e-5, 1, "permuted context");
}

TEST(Ivrel, RowsPredictedTogetherOrAloneAgree) {
    for (const char* name : {"seeded-classifier-c13", "seeded-regressor-c5"}) {
        Fitted f(name);
        std::vector<float> together = f.net.predict(f.query);
        // The outputs lie row after row, so row r owns the range from r * per to (r + 1) * per,
        // whether per counts class logits or regression outputs.
        std::size_t c = f.columns(), per = std::size_t(f.net.outputsPerRow());
        for (std::size_t r = 0; r < f.query.size() / c; ++r) {
            std::vector<float> alone =
                f.net.predict(std::vector<float>(f.query.begin() + long(r * c), f.query.begin() + long((r + 1) * c)));
            expectWithin(alone, std::vector<float>(together.begin() + long(r * per), together.begin() + long((r + 1) * per)),
                         1e-5, 1, name);
        }
    }
}

// Large calls run the row embedding in several groups; the rows come out as if predicted alone.
TEST(Ivrel, LargeCallsAgreeWithTheirParts) {
    struct Case {
        std::size_t columns, contextRows, queryRows, parts;
    };
    // 130 rows of 60 columns need two row groups; the parts split them elsewhere.
    for (const Case& c : {Case{60, 12, 130, 3}}) {
        Ivrel net = model(true, true);
        Seeded g;
        auto values = [&](std::size_t rows) {
            std::vector<float> v(rows * c.columns);
            // A draw of 0 makes the cell missing. Other cells are multiples of 1/64, which float
            // holds exactly.
            for (auto& x : v) x = g.draw(0, 10) == 0 ? missing : float(g.draw(-256, 257)) / 64.0f;
            return v;
        };
        std::vector<float> context = values(c.contextRows), targets(c.contextRows), query = values(c.queryRows);
        // The targets cycle through classes 0, 1 and 2, which gives 4 rows of each among the 12
        // context rows.
        for (std::size_t i = 0; i < targets.size(); ++i) targets[i] = float(i % 3);
        net.fit(context, targets, std::vector<bool>(c.columns, false));
        std::vector<float> whole = net.predict(query), pieces;
        // Rounds the rows per part up and then converts to values: (130 + 3 - 1) / 3 = 44 rows,
        // times 60 columns = 2640 values. The calls then take 44, 44 and 42 rows, and a step
        // always ends on a row boundary.
        std::size_t step = (c.queryRows + c.parts - 1) / c.parts * c.columns;
        for (std::size_t first = 0; first < query.size(); first += step) {
            std::vector<float> part(query.begin() + long(first), query.begin() + long(std::min(query.size(), first + step)));
            std::vector<float> out = net.predict(part);
            pieces.insert(pieces.end(), out.begin(), out.end());
        }
        expectWithin(whole, pieces, 1e-5, 1, std::to_string(c.columns) + " columns");
    }
}

TEST(Ivrel, FitRefusesBadContextsWithoutLosingTheLastFit) {
    Fitted f("seeded-classifier-c3");
    std::vector<float> expected = f.net.predict(f.query);
    std::vector<float> seven(7, 0.0f);
    struct Case {
        std::vector<float> values, targets;
        std::vector<bool> categorical;
    };
    // In the third case 0 values do fit 0 rows of 1 column, so the lack of targets itself must be
    // refused. The last four have matching sizes too, which leaves the class value as the only
    // reason: it must be a whole number from 0 to 9.
    const std::vector<Case> cases{
        {std::vector<float>(20, 0.5f), seven, {false, false, false}},  // 3 x 7 needs 21 values
        {std::vector<float>(22, 0.5f), seven, {false, false, false}},
        {{}, {}, {false}},                                               // no targets
        {std::vector<float>(7, 0.5f), seven, {}},                        // no columns
        {std::vector<float>(2, 0.5f), {0, 10}, {false}},                 // class outside the label table
        {std::vector<float>(2, 0.5f), {0, -1}, {false}},
        {std::vector<float>(2, 0.5f), {0, 1.5f}, {false}},
        {std::vector<float>(2, 0.5f), {0, missing}, {false}},
    };
    for (const Case& c : cases) {
        try {
            f.net.fit(c.values, c.targets, c.categorical);
            ADD_FAILURE() << "fit accepted " << c.values.size() << " values";
        } catch (const Failure& e) {
            EXPECT_EQ(e.errorDescription(), "Invalid context");
        }
        // Refused before anything changed: the earlier context still answers.
        EXPECT_EQ(f.net.predict(f.query), expected);
    }
    // The boundary that the first two cases miss by one on either side: 3 columns x 7 targets = 21
    // values.
    std::vector<float> exactly(21, 0.25f);
    EXPECT_NO_THROW(f.net.fit(exactly, seven, {false, true, false}));
}

TEST(Ivrel, PredictRefusals) {
    // Never fitted, so even a plausible row has no context to be compared with.
    Ivrel fresh = model(true, false);
    auto expectFailure = [](const Ivrel& net, const std::vector<float>& values, const std::string& message) {
        try {
            net.predict(values);
            ADD_FAILURE() << "predict accepted " << values.size() << " values";
        } catch (const Failure& e) {
            EXPECT_EQ(e.errorDescription(), message);
        }
    };
    expectFailure(fresh, {1, 2, 3}, "Context unavailable");
    Fitted f("seeded-regressor-c5");
    // 12 values are two rows of 5 with 2 left over. The empty query after it is a multiple of 5,
    // so it needs a refusal of its own.
    expectFailure(f.net, std::vector<float>(12, 0.5f), "Context unavailable");  // not a multiple of 5 columns
    expectFailure(f.net, {}, "Context unavailable");
    // An infinite input cannot be embedded: the whole call fails.
    std::vector<float> rows = f.query;
    // Index 7 is row 1, column 2 of the 5 columns. NaN would not serve here, because it means a
    // missing cell and is a legal input.
    rows[7] = std::numeric_limits<float>::infinity();
    expectFailure(f.net, rows, "Nonfinite prediction");
}

TEST(Ivrel, ReturnsTenLogitsWhateverTheClassCount) {
    Fitted f("seeded-classifier-c1");  // two classes
    // 10 logits for each of the 5 query rows, though the context has only two classes. A caller
    // has to pick out the classes it uses.
    EXPECT_EQ(f.net.predict(f.query).size(), 10u * 5u);
}

// Cancellation is tested before each of the 4 row-embedding stages and 12 in-context layers; a
// cancelled fit leaves no context behind, a cancelled predict keeps the fitted one.
TEST(Ivrel, StopsAtEveryStageAndLayerWhenCancelled) {
    Fitted f("seeded-regressor-c2");
    std::vector<float> expected = f.net.predict(f.query);
    // Fitting goes first and ends with no context, so a full fit follows its 16 rounds before the
    // predict rounds can start.
    for (bool fitting : {true, false}) {
        for (int at = 0; at < 16; ++at) {
            // A new token for each round, so that the cancellation of one round does not reach the
            // next.
            auto token = std::make_shared<CancelToken>();
            CancelScope scope(token);
            std::vector<int> seen;
            // The observer cancels from inside step `at`, and that step must still be the last one
            // seen. The token is therefore tested after the observer has run, even for step 15,
            // which no further step follows.
            f.net.setStepObserver([&](int step) {
                seen.push_back(step);
                if (step == at) token->cancel();
            });
            if (fitting)
                EXPECT_THROW(f.net.fit(f.context, f.targets, f.categorical), Cancelled) << at;
            else
                EXPECT_THROW(f.net.predict(f.query), Cancelled) << at;
            // For at = 2 the observer must have seen exactly 0, 1, 2: no step skipped, repeated or
            // begun after the cancellation.
            std::vector<int> steps(std::size_t(at + 1));
            std::iota(steps.begin(), steps.end(), 0);
            EXPECT_EQ(seen, steps);
            // The observer holds references to seen and token, which end with this round, so it
            // must be removed before they do.
            f.net.setStepObserver(nullptr);
            if (fitting) {
                EXPECT_FALSE(f.net.fitted());
                EXPECT_TRUE(f.net.means().empty() && f.net.history().empty() && f.net.induced().empty());
            }
        }
        if (fitting) f.net.fit(f.context, f.targets, f.categorical);
    }
    // Sixteen cancelled predictions must leave the fitted context bit for bit as it was.
    EXPECT_EQ(f.net.predict(f.query), expected);
}

TEST(Ivrel, AFailedFitNeverLeavesAnotherColumnCountBehind) {
    Fitted f("seeded-classifier-c3");
    auto token = std::make_shared<CancelToken>();
    // Cancelled before the fit starts, so the fit is stopped at its first test of the token.
    token->cancel();
    {
        CancelScope scope(token);
        // 2 columns x 37 targets is a valid size, so the fit gets past its input checks and is
        // ended by the cancellation, not by a refusal.
        std::vector<float> two(2 * 37, 0.5f);
        EXPECT_THROW(f.net.fit(two, f.targets, {false, false}), Cancelled);
    }
    // Neither the old 3-column context nor a partial 2-column one answers.
    EXPECT_THROW(f.net.predict(f.query), Failure);
    // 4 values are two whole rows of 2 columns, so a leftover 2-column context would accept them.
    // The 3-column query above probes the old context in the same way.
    EXPECT_THROW(f.net.predict(std::vector<float>(4, 0.5f)), Failure);
}

TEST(IvrelCheckpoint, RefusesCheckpointsItCannotRun) {
    // Returns the failure text, or "accepted" when construction succeeds, so one comparison covers
    // both outcomes.
    auto refused = [](const ck::Weights& weights, bool classification) {
        try {
            Ivrel net(direct(weights), classification, 1);
            return std::string("accepted");
        } catch (const Failure& e) {
            return e.errorDescription();
        }
    };
    const ck::Weights& classifier = recipe(true, true);
    const ck::Weights& regressor = recipe(true, false);
    EXPECT_EQ(refused(ck::withOtherHeadSize(classifier), true), "Incompatible checkpoint");
    EXPECT_EQ(refused(ck::withOtherHeadSize(regressor), false), "Incompatible checkpoint");
    EXPECT_EQ(refused(classifier, false), "Incompatible checkpoint");  // a classifier file as the regressor
    // Each tensor is tried twice, once absent and once with another shape. The gate weight in the
    // list is removed on its own, and a block that keeps its head_scale cannot do without it.
    for (const char* name : {"icl_block.layers.7.mlp.3.weight", "row_embedding.row_blocks.2.attn.qkv_lin.bias",
                             "row_embedding.col_blocks.3.inducing_points", "icl_block.head.0.weight",
                             "row_embedding.row_blocks.1.attn.sdpa.query_scaling.gate.2.weight", "icl_block.norm.weight",
                             "row_embedding.cell_embedding.cat_freq"}) {
        EXPECT_EQ(refused(ck::without(classifier, name), true), "Incompatible checkpoint") << name;
        EXPECT_EQ(refused(ck::withWrongShape(classifier, name), true), "Incompatible checkpoint") << name;
    }
    // Optional tensors: a missing bias adds nothing; a block without head_scale needs no gate.
    ck::Weights lean = ck::without(classifier, "icl_block.layers.3.mlp.1.bias");
    const std::string scaling = "row_embedding.row_blocks.0.attn.sdpa.query_scaling.";
    // The removals add up in lean, which ends without the bias and without the whole query scaling
    // of block 0.
    for (const char* part : {"head_scale", "gate.0.weight", "gate.0.bias", "gate.2.weight", "gate.2.bias"})
        lean = ck::without(lean, scaling + part);
    EXPECT_EQ(refused(lean, true), "accepted");
    EXPECT_EQ(refused(regressor, false), "accepted");
    EXPECT_EQ(refused(ck::without(classifier, "row_embedding.y_emb.weight"), true), "Incompatible checkpoint");

    // A shorter label table runs, but a class position past its end is an invalid context.
    Ivrel nine(direct(ck::withWrongShape(classifier, "row_embedding.y_emb.weight")), true, 2);
    std::vector<float> values{0.5f, -0.5f, 1.0f};
    EXPECT_NO_THROW(nine.fit(values, std::vector<float>{0, 8, 1}, {false}));
    try {
        nine.fit(values, std::vector<float>{0, 9, 1}, {false});
        ADD_FAILURE() << "class 9 accepted";
    } catch (const Failure& e) {
        EXPECT_EQ(e.errorDescription(), "Invalid context");
    }
}

TEST(IvrelCheckpoint, AMissingBiasActsAsZero) {
    json v = vector("seeded-regressor-c2");
    std::vector<float> context = floats(v["context"]["values"]), targets = floats(v["context"]["targets"]),
                       query = floats(v["query"]["values"]);
    std::vector<bool> categorical = flags(v["categorical"]);
    auto predictions = [&](const ck::Weights& weights) {
        Ivrel net(direct(weights), false, 2);
        net.fit(context, targets, categorical);
        return net.predict(query);
    };
    const std::string name = "row_embedding.row_blocks.1.mlp.3.bias";
    // A copy, so zeroing the bias leaves the cached weights untouched for the other tests.
    ck::Weights zeroed = recipe(true, false);
    std::fill(zeroed.at(name).values.begin(), zeroed.at(name).values.end(), 0.0f);
    std::vector<float> without = predictions(ck::without(recipe(true, false), name));
    EXPECT_EQ(without, predictions(zeroed));
    // Shows that this bias does affect the output. Without it, the equality above would hold even
    // if the bias were ignored altogether.
    EXPECT_NE(without, predictions(recipe(true, false)));
}

TEST(IvrelCheckpoint, HalfPrecisionFilesLoadAsTheirRoundedValues) {
    ck::Weights weights;
    // Three tensors are enough, because this test only reads the file format and never builds a
    // network.
    for (const char* name : {"icl_block.head.0.weight", "icl_block.head.2.bias", "row_embedding.readout_token"})
        weights[name] = recipe(true, true).at(name);
    for (auto storage : {ck::Storage::f16, ck::Storage::bf16}) {
        TensorMap read = tensors(weights, storage);
        ASSERT_EQ(read.size(), weights.size());
        const auto& original = weights.at("icl_block.head.0.weight").values;
        const Tensor& loaded = read.at("icl_block.head.0.weight");
        for (std::size_t i = 0; i < original.size(); ++i) {
            float expected = storage == ck::Storage::f16 ? halfToFloat(ck::halfBits(original[i]))
                                                         : bfloat16ToFloat(ck::bfloat16Bits(original[i]));
            ASSERT_EQ(loaded[std::int64_t(i)], expected);
            // A half keeps 11 significant bits, so its spacing is at most 2^-10 (about 9.8e-4) of
            // the value; the 6e-8 covers subnormals, which are 2^-24 apart. bfloat16 keeps 8 bits,
            // hence 2^-7, or about 7.8e-3.
            ASSERT_NEAR(loaded[std::int64_t(i)], original[i],
                        storage == ck::Storage::f16 ? std::fabs(original[i]) * 1e-3 + 6e-8 : std::fabs(original[i]) * 8e-3);
        }
    }
}

TEST(IvrelCheckpoint, LoadsTheInstalledModelFromTheModelsFolder) {
    test::TempFolder folder;
    // Only the regressor is written, and in half precision, so loading has to choose the right
    // file and widen its values.
    ck::writeFile(folder / "regressor.safetensors", recipe(false, false), ck::Storage::f16);
    ::setenv("LORVANE_MODELS", folder.path().c_str(), 1);
    EXPECT_EQ(Ivrel::checkpointPath(false), folder / "regressor.safetensors");
    Ivrel net = Ivrel::load(false);
    EXPECT_FALSE(net.classification());
    EXPECT_FALSE(net.fitted());
    ::unsetenv("LORVANE_MODELS");
}
