/*
 * Predicts the outcomes of new rows from labelled context rows with a pretrained transformer whose
 * weights stay fixed. Construction checks the checkpoint's tensors and then records which blocks
 * add nothing. Fitting sends the labelled rows through the row embedding and the in-context layers
 * and stores the keys and values that later queries need. Prediction sends new rows through the
 * same blocks, but they attend to the stored context and not to one another across rows, so they
 * can be divided among threads. A successful fit must come before the first prediction, and a new
 * fit replaces the stored context.
 */
#include "Ivrel/Ivrel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Base/Cancel.hpp"
#include "Base/Failure.hpp"
#include "Base/Workers.hpp"

#ifndef LORVANE_MODELS_DIR
// Used when the build defines no folder of its own; checkpointPath tries the LORVANE_MODELS
// environment variable before it.
#define LORVANE_MODELS_DIR "/usr/local/share/lorvane/models"
#endif

namespace lorvane {

namespace {

constexpr float normEpsilon = 0x1p-23f;  // single-precision machine epsilon
constexpr float headEpsilon = 1e-6f;
constexpr double ropeBase = 100000.0;
constexpr int stages = 4;
constexpr int layers = 12;
// rowWidth must stay readouts × cellWidth, here 4 · 128 = 512, because embedRows joins a row's
// readout tokens into one vector by reshaping.
constexpr std::int64_t cellWidth = 128, rowWidth = 512, readouts = 4, inducingPoints = 128;
// Predicted rows go through the pass in parts of minimumPart to rowsPerGroup rows, one thread
// each, and through the row embedding in groups of at most tokensPerGroup tokens, which keeps a
// group's tensors near its core. A part keeps enough rows to pay for reading the 512-wide
// weights of the in-context layers.
constexpr std::int64_t tokensPerGroup = 2048;
constexpr std::int64_t rowsPerGroup = 128;
constexpr std::int64_t minimumPart = 8;

[[noreturn]] void incompatible() { throw Failure("Incompatible checkpoint"); }

// Rows per part when `rows` rows are shared by `threads` threads: whole rounds of one part per
// thread, each part at most rowsPerGroup rows and at least minimumPart.
std::int64_t partRows(std::int64_t rows, std::int64_t threads) {
    threads = std::max<std::int64_t>(threads, 1);
    // Both divisions round up. For 1000 rows and 4 threads, rounds = 1511 / 512 = 2 and part =
    // 1007 / 8 = 125, so each thread has two parts of 125 rows. For 128 rows, one round gives
    // parts of 32.
    std::int64_t rounds = (rows + threads * rowsPerGroup - 1) / (threads * rowsPerGroup);
    std::int64_t part = (rows + threads * rounds - 1) / (threads * rounds);
    // Ten rows on 4 threads would give parts of 3; the minimum raises that to 8, so two threads
    // get work and the others none.
    return std::clamp<std::int64_t>(part, minimumPart, rowsPerGroup);
}

std::string stage(const char* kind, int n) { return "row_embedding." + std::string(kind) + "." + std::to_string(n); }

}  // namespace

Ivrel::Ivrel(TensorMap weights, bool classification, int threads)
    : w_(std::move(weights)), classification_(classification), pool_(std::make_unique<Workers>(threads)) {
    // Must come first: the search for inert blocks reads tensors by name and relies on their
    // having been checked.
    validate();
    findInertBlocks();
}

// Defined here, where Workers is a complete type, as destroying the pool's unique_ptr requires.
Ivrel::~Ivrel() = default;
Ivrel::Ivrel(Ivrel&&) noexcept = default;
Ivrel& Ivrel::operator=(Ivrel&&) noexcept = default;

std::filesystem::path Ivrel::checkpointPath(bool classification) {
    std::string file = classification ? "classifier.safetensors" : "regressor.safetensors";
    std::error_code ec;
    // A folder from the environment that lacks the file is no error; the search goes on to the
    // built-in folder. The error code keeps an unreadable path from throwing a filesystem
    // exception.
    if (const char* folder = std::getenv("LORVANE_MODELS"); folder && *folder) {
        auto path = std::filesystem::path(folder) / file;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    auto path = std::filesystem::path(LORVANE_MODELS_DIR) / file;
    if (std::filesystem::is_regular_file(path, ec)) return path;
    throw Failure("Model unavailable");
}

Ivrel Ivrel::load(bool classification) { return Ivrel(loadSafetensors(checkpointPath(classification)), classification); }

// Looks up a tensor that must exist. The reference points into the weight map, so it holds as long
// as the map is left alone.
const Tensor& Ivrel::w(const std::string& name) const {
    auto it = w_.find(name);
    if (it == w_.end()) incompatible();
    return it->second;
}

const Tensor* Ivrel::optional(const std::string& name) const {
    auto it = w_.find(name);
    return it == w_.end() ? nullptr : &it->second;
}

// Every tensor the pass reads, with the shapes it relies on; sizes the file chooses (F, M, G,
// E, the label table's rows) must be at least 1 and agree wherever they meet.
void Ivrel::validate() const {
    // A negative size accepts any length of that dimension, and the tensor is returned so that the
    // caller can hold later tensors to the size found. The test for no elements refuses a free
    // dimension of 0.
    auto matrix = [&](const std::string& name, std::int64_t rows, std::int64_t cols) -> const Tensor& {
        const Tensor& t = w(name);
        if (t.rank() != 2 || (rows >= 0 && t.dim(0) != rows) || (cols >= 0 && t.dim(1) != cols) || t.size() == 0)
            incompatible();
        return t;
    };
    auto vector = [&](const std::string& name, std::int64_t n, bool required) {
        const Tensor* t = required ? &w(name) : optional(name);
        // Only the number of elements counts here, not the rank.
        if (t && t->size() != n) incompatible();
    };
    auto linear = [&](const std::string& prefix, std::int64_t in, std::int64_t out) -> const Tensor& {
        // Weights are stored as output × input, the reverse of this function's arguments. A bias
        // may be absent, but one that is present must match the output size.
        const Tensor& weight = matrix(prefix + ".weight", out, in);
        vector(prefix + ".bias", weight.dim(0), false);
        return weight;
    };
    auto broadcasts = [&](const std::string& name, const Shape& target) {
        const Tensor& t = w(name);
        if (t.rank() > static_cast<int>(target.size())) incompatible();
        try {
            // The result must be the target itself, not merely compatible: for a target of {1, 4,
            // 128} the shapes {128} and {4, 128} pass, while {2, 4, 128} would widen the result
            // and is refused.
            if (broadcastShape(t.shape(), target) != target) incompatible();
        } catch (const std::invalid_argument&) {
            incompatible();
        }
    };
    // Checks one block with its attention and its MLP. The width decides the heads: 128 gives 4
    // heads of 32 and 512 gives 8 heads of 64, a rule that keysValues and attended repeat and that
    // must change in all three places.
    auto block = [&](const std::string& p, std::int64_t width, bool rotary) {
        std::int64_t heads = width == cellWidth ? 4 : 8, d = width / heads;
        vector(p + ".query_norm.weight", width, true);
        vector(p + ".key_value_norm.weight", width, true);
        // Queries, keys and values share one matrix, stacked in that order, hence the three times
        // width rows.
        matrix(p + ".attn.qkv_lin.weight", 3 * width, width);
        vector(p + ".attn.qkv_lin.bias", 3 * width, true);
        linear(p + ".attn.out_lin", width, width);
        std::string scaling = p + ".attn.sdpa.query_scaling.";
        vector(scaling + "head_scale", heads, false);
        // The gate is read by attended under just these two conditions, so it is not demanded
        // elsewhere.
        if (rotary && optional(scaling + "head_scale")) {
            const Tensor& first = linear(scaling + "gate.0", d, -1);
            const Tensor& second = linear(scaling + "gate.2", first.dim(0), -1);
            // The gate's output multiplies the queries: one value serves a whole head, d values
            // serve each of its components.
            if (second.dim(0) != 1 && second.dim(0) != d) incompatible();
        }
        vector(p + ".mlp.0.weight", width, true);
        const Tensor& hidden = linear(p + ".mlp.1", width, -1);
        linear(p + ".mlp.3", hidden.dim(0), width);
    };

    // The head's size decides which model the file is, so it is tested first.
    vector("icl_block.head.2.bias", outputsPerRow(), true);

    const std::string ce = "row_embedding.cell_embedding.";
    // One row of frequencies for each of the three column offsets in cells. Each frequency yields
    // a sine and a cosine, so the layers below take twice as many inputs.
    const Tensor& frequencies = matrix(ce + "num_freq", 3, -1);
    matrix(ce + "cat_freq", 3, frequencies.dim(1));
    linear(ce + "num_lin", 2 * frequencies.dim(1), cellWidth);
    linear(ce + "cat_lin", 2 * frequencies.dim(1), cellWidth);
    linear(ce + "nan_lin", 3, cellWidth);
    for (auto [prefix, width] : {std::pair{std::string("row_embedding"), cellWidth}, {std::string("icl_block"), rowWidth}}) {
        if (classification_)
            matrix(prefix + ".y_emb.weight", -1, width);
        else
            linear(prefix + ".y_lin", 1, width);
    }
    broadcasts("row_embedding.readout_token", {1, readouts, cellWidth});
    for (int n = 0; n < stages; ++n) {
        broadcasts(stage("col_blocks", n) + ".inducing_points", {1, inducingPoints, cellWidth});
        block(stage("col_blocks", n) + ".inducing_block", cellWidth, false);
        block(stage("col_blocks", n) + ".output_block", cellWidth, false);
        block(stage("row_blocks", n), cellWidth, true);
    }
    vector("row_embedding.norm.weight", cellWidth, true);
    for (int i = 0; i < layers; ++i) block("icl_block.layers." + std::to_string(i), rowWidth, false);
    vector("icl_block.norm.weight", rowWidth, true);
    const Tensor& head = linear("icl_block.head.0", rowWidth, -1);
    linear("icl_block.head.2", head.dim(0), outputsPerRow());
}

// Called before each stage and layer, numbered 0 … 3 for the embedding stages and 4 … 15 for the
// in-context layers. Unobserved calls still test for cancellation, which leaves the pass by an
// exception.
void Ivrel::step(int n, bool observed) const {
    if (observed && observer_) observer_(n);
    checkCancel();
}

// An empty context fails these tests, so a fit that was refused or cancelled counts as not fitted.
bool Ivrel::fitted() const noexcept {
    return context_.history.size() == layers && context_.induced.size() == stages &&
           context_.historyKeys.size() == layers && context_.inducedKeys.size() == stages && !context_.categories.empty();
}

Tensor Ivrel::linear(const Tensor& x, const std::string& prefix, Workers* pool) const {
    return lorvane::linear(x, w(prefix + ".weight"), optional(prefix + ".bias"), pool);
}

Tensor Ivrel::norm(const Tensor& x, const std::string& prefix, Workers* pool) const {
    return rmsNorm(x, &w(prefix + ".weight"), normEpsilon, pool);
}

// Prepares a context [B, L, D] for attention. The result depends on the context alone, so fit
// computes it once and predict reuses it for any number of queries. For a block with inert
// attention the tensors stay empty and just the batch size is kept, which attend needs to shape
// its result.
Ivrel::KeysValues Ivrel::keysValues(const std::string& p, const Tensor& c, bool rotary, Workers* pool) const {
    if (inert(p).attention) return {Tensor(), Tensor(), c.dim(0)};
    std::int64_t width = c.dim(-1), heads = width == cellWidth ? 4 : 8, d = width / heads;
    Tensor cn = rmsNorm(c, &w(p + ".key_value_norm.weight"), normEpsilon, pool);
    const Tensor& weight = w(p + ".attn.qkv_lin.weight");
    const Tensor& bias = w(p + ".attn.qkv_lin.bias");
    Tensor keyBias = slice(bias, 0, width, 2 * width), valueBias = slice(bias, 0, 2 * width, 3 * width);
    Shape heads4{c.dim(0), c.dim(1), heads, d};
    // The last two arguments pick rows of the stacked matrix and must match the bias slices: at
    // width 512, keys use rows 512 … 1023 and values 1024 … 1535.
    Tensor k = reshape(lorvane::linear(cn, weight, &keyBias, pool, width, width), heads4);
    Tensor v = reshape(lorvane::linear(cn, weight, &valueBias, pool, 2 * width, width), heads4);
    // Positions are rotated into the keys but not the values, and before the normalization;
    // attended treats queries in the same order, as their products with the keys require.
    if (rotary) k = rope(std::move(k), ropeBase, pool);
    return {rmsNorm(k, nullptr, headEpsilon, pool), std::move(v), c.dim(0)};
}

const Ivrel::Inert& Ivrel::inert(const std::string& prefix) const {
    static const Inert none;
    auto it = inert_.find(prefix);
    return it == inert_.end() ? none : it->second;
}

// A block whose output projection, or whose MLP's last layer, is zero with a zero bias adds
// exactly nothing to finite inputs; the constructed checkpoints are mostly such blocks, and
// skipping them changes no result.
void Ivrel::findInertBlocks() {
    auto zero = [&](const std::string& layer) {
        // An absent bias counts as zero, since the layer then adds none.
        auto isZero = [](const Tensor* t) {
            return !t || std::all_of(t->values().begin(), t->values().end(), [](float v) { return v == 0.0f; });
        };
        return isZero(&w(layer + ".weight")) && isZero(optional(layer + ".bias"));
    };
    auto add = [&](const std::string& p) { inert_[p] = {zero(p + ".attn.out_lin"), zero(p + ".mlp.3")}; };
    for (int n = 0; n < stages; ++n) {
        add(stage("col_blocks", n) + ".inducing_block");
        add(stage("col_blocks", n) + ".output_block");
        add(stage("row_blocks", n));
    }
    for (int i = 0; i < layers; ++i) add("icl_block.layers." + std::to_string(i));
}

// One attention block: queries x [B or 1, L, D] against a context already turned into keys and
// values; returns [B, L, D].
Tensor Ivrel::attend(const std::string& p, const Tensor& x, const KeysValues& context, bool rotary, Workers* pool) const {
    // Skipped attention leaves x as it is, but the result must still have the context's batch
    // size: inducing points arrive with batch 1 and leave with one copy per column.
    const Inert& skip = inert(p);
    Tensor h = skip.attention ? (x.dim(0) == context.batch ? x : broadcastTo(x, {context.batch, x.dim(1), x.dim(2)}))
                              : attended(p, x, context, rotary, pool);
    if (skip.mlp) return h;
    Tensor m = linear(gelu(linear(norm(h, p + ".mlp.0", pool), p + ".mlp.1", pool), pool), p + ".mlp.3", pool);
    return add(h, m, pool);
}

// The attention half of a block: x plus the projected attention.
Tensor Ivrel::attended(const std::string& p, const Tensor& x, const KeysValues& context, bool rotary, Workers* pool) const {
    std::int64_t width = x.dim(-1), heads = width == cellWidth ? 4 : 8, d = width / heads;
    std::int64_t contextLength = context.keys.dim(1);
    Tensor xn = norm(x, p + ".query_norm", pool);
    const Tensor& weight = w(p + ".attn.qkv_lin.weight");
    Tensor queryBias = slice(w(p + ".attn.qkv_lin.bias"), 0, 0, width);
    Tensor q = reshape(lorvane::linear(xn, weight, &queryBias, pool, 0, width), {x.dim(0), x.dim(1), heads, d});
    if (rotary) q = rope(std::move(q), ropeBase, pool);
    q = rmsNorm(q, nullptr, headEpsilon, pool);

    const std::string scaling = p + ".attn.sdpa.query_scaling.";
    Tensor scaled;
    if (const Tensor* headScale = optional(scaling + "head_scale")) {
        Tensor perHead({1, 1, heads, 1}, headScale->values());
        // Queries grow with the logarithm of the context length, times a learned scale per head:
        // ln 1000 ≈ 6.9. This counters the flattening of attention over a longer context.
        scaled = multiply(q, std::log(static_cast<float>(contextLength)), perHead, pool);
        if (rotary) {
            // The gate reads the normalized, unscaled queries.
            Tensor g = linear(gelu(linear(q, scaling + "gate.0", pool), pool), scaling + "gate.2", pool);
            g = tanh(std::move(g), pool);
            // With tanh in −1 … 1 the factor lies in 0 … 2, and a gate output of 0 leaves the
            // query unchanged.
            for (float& v : g.values()) v = 1.0f + v;
            scaled = multiply(scaled, g, pool);
        }
    } else {
        scaled = std::move(q);
    }
    Tensor a = attention(scaled, context.keys, context.values, 1.0f / std::sqrt(static_cast<float>(d)), pool);
    // Joins the heads again, for example 8 · 64 = 512, before the output projection.
    a.reshapeInPlace({a.dim(0), a.dim(1), width});
    // The residuals are added after the products: added into them, a large residual would absorb
    // the partial sums one at a time and lose precision.
    return add(x, linear(a, p + ".attn.out_lin", pool), pool);
}

// Turns row-major values into cell vectors [rows, columns, 128]. Each cell sums an embedding of
// its own value and of the values 1 and 3 columns further on, then adds one for which of the three
// were missing.
Tensor Ivrel::cells(const Context& ctx, std::span<const float> values, std::int64_t rows, Workers* pool) const {
    const std::string ce = "row_embedding.cell_embedding.";
    auto columns = static_cast<std::int64_t>(ctx.categories.size());
    Tensor x({rows, columns}, values);
    Tensor missing = isNan(x);
    // Missing cells take the column's mean from the context rows, for predicted rows too; the mask
    // was taken first and still tells them apart below.
    Tensor filled = select(missing, Tensor({columns}, ctx.means), x, pool);
    const Tensor& numFreq = w(ce + "num_freq");
    const Tensor& catFreq = w(ce + "cat_freq");
    std::int64_t f = numFreq.dim(1);

    Tensor total;  // the sum over the three offsets
    Tensor flags[3];
    const int offsets[3] = {0, 1, 3};
    for (int o = 0; o < 3; ++o) {
        std::vector<std::int32_t> shifted(static_cast<std::size_t>(columns));
        Tensor categorical({1, columns, 1});
        Tensor frequency({1, columns, f});
        bool anyCategory = false, anyNumber = false;
        for (std::int64_t c = 0; c < columns; ++c) {
            // Columns wrap around: with five columns, column 4 reads columns 4, 0 and 2. A table
            // with one column reads itself three times.
            auto s = static_cast<std::int32_t>((c + offsets[o]) % columns);
            shifted[static_cast<std::size_t>(c)] = s;
            // The kind follows the column being read, not the column the cell belongs to, because
            // the value comes from there.
            bool cat = ctx.categories[static_cast<std::size_t>(s)];
            (cat ? anyCategory : anyNumber) = true;
            categorical[c] = cat ? 1.0f : 0.0f;
            const Tensor& table = cat ? catFreq : numFreq;
            std::copy_n(table.data() + o * f, f, frequency.data() + c * f);
        }
        Tensor gathered = reshape(take(filled, shifted, 1), {rows, columns, 1});
        Tensor products = multiply(gathered, frequency, pool);
        Tensor sines = sin(products), cosines = cos(std::move(products));
        Tensor features = concatenate({&sines, &cosines}, 2);
        Tensor embedded;
        // Mixed columns run both layers and choose per column by the mask; a uniform table needs
        // just one of them.
        if (anyCategory && anyNumber)
            embedded = select(categorical, linear(features, ce + "cat_lin", pool), linear(features, ce + "num_lin", pool), pool);
        else
            embedded = linear(features, anyCategory ? ce + "cat_lin" : ce + "num_lin", pool);
        total = o == 0 ? std::move(embedded) : add(total, embedded, pool);
        flags[o] = take(missing, shifted, 1);
    }
    Tensor stacked = stack({&flags[0], &flags[1], &flags[2]}, -1);
    return add(total, linear(stacked, ce + "nan_lin", pool), pool);
}

Tensor Ivrel::embed(const std::string& prefix, std::span<const float> labels, Workers* pool) const {
    if (classification_) {
        // The conversion to whole positions loses nothing, as fit has refused fractions, negative
        // labels and labels beyond the table.
        std::vector<std::int32_t> positions(labels.begin(), labels.end());
        return take(w(prefix + ".y_emb.weight"), positions, 0);
    }
    Tensor column({static_cast<std::int64_t>(labels.size()), 1}, labels);
    return linear(column, prefix + ".y_lin", pool);
}

// Condenses each row into one vector of 512. A non-null fill means the rows are the labelled
// context: fit passes the same object as ctx and fill, so the keys pushed in a stage are the ones
// read a few lines later in that stage. Predicted rows have no labels and read the stored keys.
Tensor Ivrel::embedRows(const Context& ctx, std::span<const float> values, std::span<const float> labels, Context* fill,
                        Workers* pool, bool observed) const {
    auto columns = static_cast<std::int64_t>(ctx.categories.size());
    auto rows = static_cast<std::int64_t>(values.size()) / columns;
    Tensor p = cells(ctx, values, rows, pool);
    // The label vector has a column dimension of 1, so it is added to every cell of its row.
    if (fill) p = add(p, reshape(embed("row_embedding", labels, pool), {rows, 1, cellWidth}), pool);
    Tensor readout = broadcastTo(w("row_embedding.readout_token"), {rows, readouts, cellWidth});
    for (int n = 0; n < stages; ++n) {
        step(n, observed);
        Tensor columnsFirst = transpose(p, {1, 0, 2}, pool);  // [C, R, 128]: one sequence per column
        if (fill) {
            // The 128 inducing points read a whole column of context rows and stand for it from
            // here on, so the rows' attention in the output block costs 128 entries per query
            // instead of one per context row.
            Tensor points = broadcastTo(w(stage("col_blocks", n) + ".inducing_points"), {1, inducingPoints, cellWidth});
            std::string inducing = stage("col_blocks", n) + ".inducing_block";
            fill->induced.push_back(attend(inducing, points, keysValues(inducing, columnsFirst, false, pool), false, pool));
            fill->inducedKeys.push_back(keysValues(stage("col_blocks", n) + ".output_block", fill->induced.back(), false, pool));
        }
        Tensor o = attend(stage("col_blocks", n) + ".output_block", columnsFirst,
                          ctx.inducedKeys[static_cast<std::size_t>(n)], false, pool);
        o = transpose(o, {1, 0, 2}, pool);
        Tensor tokens = concatenate({&readout, &o}, 1, pool);  // [R, 4 + C, 128], readout tokens first
        std::string rowBlock = stage("row_blocks", n);
        // In the last stage only the readout tokens ask, since the cells are not used again; they
        // still serve as keys and values.
        Tensor out = attend(rowBlock, n == stages - 1 ? readout : tokens, keysValues(rowBlock, tokens, true, pool), true, pool);
        readout = slice(out, 1, 0, readouts, pool);
        if (n < stages - 1) p = slice(out, 1, readouts, readouts + columns, pool);
    }
    // The rows become one sequence, [1, rows, 512], so that the in-context layers can attend from
    // row to row.
    Tensor x = reshape(norm(readout, "row_embedding.norm", pool), {1, rows, rowWidth});
    if (fill) x = add(x, embed("icl_block", labels, pool), pool);
    return x;
}

// Runs the twelve layers over row vectors. During fit each layer's input is stored along with its
// keys and values, and the layer then attends to those; predicted rows attend to the stored ones,
// and the head turns the final vectors into outputs.
Tensor Ivrel::inContext(const Context& ctx, Tensor x, Context* fill, Workers* pool, bool observed) const {
    for (int i = 0; i < layers; ++i) {
        step(stages + i, observed);
        std::string layer = "icl_block.layers." + std::to_string(i);
        if (fill) {
            fill->history.push_back(x);
            fill->historyKeys.push_back(keysValues(layer, x, false, pool));
            // No later step reads the context rows' own output, so fit stops once the last layer's
            // keys are stored and skips its attention and the head.
            if (i == layers - 1) return Tensor();
        }
        x = attend(layer, x, ctx.historyKeys[static_cast<std::size_t>(i)], false, pool);
    }
    return linear(gelu(linear(norm(x, "icl_block.norm", pool), "icl_block.head.0", pool), pool), "icl_block.head.2", pool);
}

// Stores labelled rows as context. Values are row-major with one entry in categorical per column;
// targets hold one finite label per row.
void Ivrel::fit(std::span<const float> values, std::span<const float> targets, const std::vector<bool>& categorical) {
    auto columns = categorical.size();
    if (columns == 0 || targets.empty() || values.size() != columns * targets.size()) throw Failure("Invalid context");
    for (float t : targets) {
        if (!std::isfinite(t)) throw Failure("Invalid context");
        if (classification_) {
            // A class position must name a row of both label tables.
            auto limit = std::min(w("row_embedding.y_emb.weight").dim(0), w("icl_block.y_emb.weight").dim(0));
            if (t < 0 || t != std::floor(t) || t >= static_cast<float>(limit)) throw Failure("Invalid context");
        }
    }
    context_ = Context();  // a failed fit leaves nothing behind
    Context ctx;
    ctx.categories = categorical;
    std::vector<float> fsums(columns, 0.0f);
    std::vector<std::int64_t> counts(columns, 0);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (std::isfinite(values[i])) {
            // In row-major order i % columns is the column: with three columns, value 7 belongs to
            // column 1. Missing values count neither in the sum nor in the count.
            fsums[i % columns] += values[i];
            ++counts[i % columns];
        }
    // Dividing by at least 1 gives a column without finite values the mean 0.
    ctx.means.resize(columns);
    for (std::size_t c = 0; c < columns; ++c)
        ctx.means[c] = fsums[c] / static_cast<float>(std::max<std::int64_t>(counts[c], 1));
    useSingleThreadedBlas();
    inContext(ctx, embedRows(ctx, values, targets, &ctx, pool_.get(), true), &ctx, pool_.get(), true);
    // Reached after the whole pass has succeeded, so a cancelled fit never exposes a half-filled
    // context.
    context_ = std::move(ctx);
}

std::vector<float> Ivrel::predict(std::span<const float> values) const {
    std::size_t columns = context_.categories.size();
    // The order matters: a fitted context has at least one column, so the remainder is never taken
    // by zero.
    if (!fitted() || values.empty() || values.size() % columns != 0) throw Failure("Context unavailable");
    useSingleThreadedBlas();
    const auto rows = static_cast<std::int64_t>(values.size() / columns);
    const std::int64_t per = outputsPerRow(), threads = pool_->size();
    // Rows never see one another, so each part of the rows goes through the whole pass on one
    // thread, and a thread that finishes takes the next part: no thread waits for the others
    // between steps (a busy core delays only its own part), and a part's tensors stay in its
    // core's cache. A short call (the predictor's 128 rows) still gives every thread a part.
    // Inside a part, the row embedding runs on groups of about tokensPerGroup tokens.
    const auto tokens = static_cast<std::int64_t>(columns) + readouts;
    const std::int64_t part = partRows(rows, threads);
    // With 20 columns a row has 24 tokens and a group 2048 / 24 = 85 rows, if the part is that
    // large. Beyond 2048 tokens the quotient is 0 and is raised to one row.
    const std::int64_t group = std::clamp<std::int64_t>(tokensPerGroup / tokens, 1, part);
    const std::int64_t parts = (rows + part - 1) / part;
    std::vector<float> out(static_cast<std::size_t>(rows * per));
    // Each part writes its own range of out, so the threads need no lock.
    pool_->parallelFor(parts, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t p = begin; p < end; ++p) {
            // The last part may be shorter: 130 rows in parts of 33 end with one of 31.
            const std::int64_t first = p * part, count = std::min(part, rows - first);
            // Every part tests for cancellation at every step; only the first reports its steps.
            const bool observed = p == 0;
            // May start uninitialized because the groups below fill all of its rows.
            Tensor x = Tensor::uninitialized({1, count, rowWidth});
            for (std::int64_t at = first; at < first + count; at += group) {
                std::int64_t n = std::min(group, first + count - at);
                auto cells = values.subspan(static_cast<std::size_t>(at) * columns, static_cast<std::size_t>(n) * columns);
                // The null pool keeps the work on this thread. Only the part's first group can be
                // observed, otherwise the stage numbers would be reported again for each group.
                Tensor e = embedRows(context_, cells, {}, nullptr, nullptr, observed && at == first);
                std::copy_n(e.data(), e.size(), x.data() + (at - first) * rowWidth);
            }
            Tensor h = inContext(context_, std::move(x), nullptr, nullptr, observed);
            std::copy_n(h.data(), h.size(), out.data() + first * per);
        }
    });
    // One nonfinite output refuses the whole call, so no partial result is returned.
    for (float v : out)
        if (!std::isfinite(v)) throw Failure("Nonfinite prediction");
    return out;
}

}  // namespace lorvane
