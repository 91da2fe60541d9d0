/*
 * Builds each tensor of the constructed model by formula. constructed() fills one Weights map, and
 * identityBlock must write a block's zero projections before rowBlocks or inContextLayers
 * overwrite a few of them. Cell values become sine and cosine pairs, row blocks gather these into
 * four readout tokens, in-context layers compare rows by them to average labels, and the head
 * turns that average into outputs. The stages meet at agreed dimensions (featureDim, labelDim,
 * predictionDim), so a layout change has to reach both the writing and the reading stage.
 */
#include "CheckpointWriter.hpp"

#include <array>
#include <cmath>
#include <string_view>

namespace lorvane::checkpoint {

// Every value is computed in double and rounded once to float32; whatever is not set stays 0.
namespace {

constexpr double omega = 0.5;        // cell frequency, radians per standard deviation
constexpr double rowHeadScale = 30;  // sharpness of the row-block routing
constexpr double kernelHeadScale = 0.5;
constexpr double additive = 0.25;    // weight of the one-column smoothers (classifier)
constexpr double logFloor = 0.005;   // logits are ln(p + logFloor)
constexpr double featureGain = 1e-3;  // size of the copied features in the readout tokens
// Dominates the length of the row vector, so normalizing divides rows by nearly the same number
// and head() can undo it with one constant.
constexpr double constantWeight = 100;
constexpr double projectionGain = 1e4;
constexpr double labelScale = 2.5;
// Stays below 65504, the largest finite half-precision value, because these weights are also
// written as f16.
constexpr double headSharpness = 3e4;

constexpr int constantDim = 120;  // readout 0's marker in the row vector
// With 10 classes, labels take dims 490 to 499 and predictions 470 to 479. Features end at
// featureDim(127) + 1 = 455, so the ranges don't overlap.
constexpr int labelDim = 490;
constexpr int predictionDim = 470;
// 12 layers of 8 heads give 96; layer 0 spends head 0 on the full kernel and head 1 on the class
// prior, leaving 94.
constexpr int oneColumnHeads = 94;
// Pair 15 turns by about 2.05e-5 radians per position, under 0.003 over 131 positions, so a match
// on it hardly depends on distance.
constexpr int sinkPair = 15;

// Nonnegative weights over rotary pairs 0..5 that minimize the largest off-target routing
// response t over position differences 1..131 (the result of a small linear program).
constexpr std::array<double, 6> routeWeights{0.5963119916974623, 0.09402402817679806, 0.05909034391086614,
                                             0.09612598690114658, 0.07777665274651614, 0.07667099656721092};
// The response at the wanted difference is 1, the sum of the weights. rowBlocks derives its query
// scaling from this bound, so weights and bound must change together.
constexpr double routeT = 0.7125014363014939;

// Signs of the virtual columns folded into 32 slots of the full-kernel head.
constexpr std::string_view foldSigns =
    "++++++++++++++++++++++++++++++++"
    "-++--++-++---+----++++-+-+---++-"
    "--++-++-+++-+-+-++++++++-+++-+++"
    "++++-+--++++-+--++++-+----+-+++-";

// Denser near 0, where the logarithm bends most. The first knot has to be 0, because head() gives
// its ramp no bias.
constexpr std::array<double, 19> logKnots{0,   0.002, 0.005, 0.01, 0.02, 0.035, 0.05, 0.075, 0.1, 0.15,
                                          0.2, 0.3,   0.4,   0.5,  0.6,  0.7,   0.8,  0.9,   1};

using Shape = std::vector<std::int64_t>;

void put(Tensor& t, std::int64_t r, std::int64_t c, double value) { t.at(r, c) = static_cast<float>(value); }

// A block that returns its input: norms 1, every projection 0.
void identityBlock(Weights& w, const std::string& p, std::int64_t D, const std::vector<double>* headScale,
                   bool rotary) {
    std::int64_t H = D == 128 ? 4 : 8;
    std::int64_t d = D / H;
    w[p + ".query_norm.weight"] = Tensor::filled({D}, 1.0f);
    w[p + ".key_value_norm.weight"] = Tensor::filled({D}, 1.0f);
    // Rows 0 to D - 1 make queries, the next D keys, the last D values; callers index by these
    // offsets, such as 512 and 1024 for D = 512.
    w[p + ".attn.qkv_lin.weight"] = Tensor::zeros({3 * D, D});
    w[p + ".attn.qkv_lin.bias"] = Tensor::zeros({3 * D});
    w[p + ".attn.out_lin.weight"] = Tensor::zeros({D, D});
    w[p + ".attn.out_lin.bias"] = Tensor::zeros({D});
    // A null headScale leaves the head_scale and gate names out of the map altogether, even when
    // rotary is true.
    if (headScale) {
        Tensor hs = Tensor::zeros({H});
        for (std::size_t h = 0; h < hs.values.size(); ++h) hs.values[h] = static_cast<float>(headScale->at(h));
        w[p + ".attn.sdpa.query_scaling.head_scale"] = std::move(hs);
        if (rotary) {  // all zero, so the gate is exactly 1
            w[p + ".attn.sdpa.query_scaling.gate.0.weight"] = Tensor::zeros({1, d});
            w[p + ".attn.sdpa.query_scaling.gate.0.bias"] = Tensor::zeros({1});
            w[p + ".attn.sdpa.query_scaling.gate.2.weight"] = Tensor::zeros({1, 1});
            w[p + ".attn.sdpa.query_scaling.gate.2.bias"] = Tensor::zeros({1});
        }
    }
    w[p + ".mlp.0.weight"] = Tensor::filled({D}, 1.0f);
    w[p + ".mlp.1.weight"] = Tensor::zeros({1, D});
    w[p + ".mlp.1.bias"] = Tensor::zeros({1});
    w[p + ".mlp.3.weight"] = Tensor::zeros({D, 1});
    w[p + ".mlp.3.bias"] = Tensor::zeros({D});
}

// Row-vector dims (sin, sin + 1 = cos) of virtual column v.
int featureDim(int v) {
    // Two virtual columns share a cell. For v = 77: rho = 38, o = 1, n = 2, r = 1, h = 2, giving
    // 128 + 8 + 40 + 2 = 178 for the sine and 179 for the cosine.
    int rho = v / 2, o = v % 2;
    int n = rho / 16, r = (rho % 16) / 4, h = rho % 4;
    return 128 * r + 8 + 4 * (4 * n + h) + 2 * o;
}

double theta(int pair) { return std::pow(100000.0, -static_cast<double>(2 * pair) / 32.0); }

void cellEmbedding(Weights& w) {
    const std::string ce = "row_embedding.cell_embedding.";
    Tensor freq = Tensor::zeros({3, 2});
    put(freq, 0, 0, omega);
    put(freq, 1, 1, omega);
    w[ce + "num_freq"] = freq;
    w[ce + "cat_freq"] = freq;
    // Features arrive as sin0, sin1, cos0, cos1; the token becomes [sin, cos, sin', cos', 0..., 1].
    Tensor lin = Tensor::zeros({128, 4});
    put(lin, 0, 0, 1);
    put(lin, 1, 2, 1);
    put(lin, 2, 1, 1);
    put(lin, 3, 3, 1);
    // The bias is added once per offset; the unused slots' cos(0) = 1 reaches dims 1 and 3 twice.
    Tensor bias = Tensor::zeros({128});
    // Over three offsets dim 1 sums to cos(x) + 1 + 1, and 3 * (-2/3) = -2 removes the surplus. In
    // dim 127, 3 * 1/3 = 1 marks a cell token, which rowBlocks reads.
    bias.values[1] = static_cast<float>(-2.0 / 3.0);
    bias.values[3] = static_cast<float>(-2.0 / 3.0);
    bias.values[127] = static_cast<float>(1.0 / 3.0);
    for (const char* name : {"num_lin", "cat_lin"}) {
        w[ce + name + ".weight"] = lin;
        w[ce + name + ".bias"] = bias;
    }
    w[ce + "nan_lin.weight"] = Tensor::zeros({128, 3});
    w[ce + "nan_lin.bias"] = Tensor::zeros({128});
}

// Readout r, head h, stage n copies the features of cell 2(16n + 4r + h) by rotary position alone.
void rowBlocks(Weights& w) {
    // Gives the readout query unit length. With routeT = 0.7125, s is about 0.760 for the wanted
    // cell, other cells reach at most s * routeT = 0.541, and alpha = 0.650 is the midpoint.
    double s = 1.0 / std::sqrt(1.0 + std::pow((1.0 + routeT) / 2.0, 2));
    double alpha = s * (1.0 + routeT) / 2.0;
    // A cell token has squared length 1 + 1 + 1 = 3, so sqrt(3 / 128) is its root mean square and
    // cancels the normalization, leaving featureGain.
    double valueGain = featureGain * std::sqrt(3.0 / 128.0);
    std::vector<double> headScale(4, rowHeadScale);
    for (int n = 0; n < 4; ++n) {
        auto p = "row_embedding.row_blocks." + std::to_string(n);
        identityBlock(w, p, 128, &headScale, true);
        Tensor& qkv = w[p + ".attn.qkv_lin.weight"];
        for (int h = 0; h < 4; ++h) {
            for (int r = 0; r < 4; ++r) {
                // For n = 1, r = 3, h = 2: rho = 30, so the target is cell 60, and delta = 4 + 60
                // - 3 = 61 because the four readouts precede the cells.
                int rho = 16 * n + 4 * r + h;
                int delta = 4 + 2 * rho - r;  // key position minus query position
                for (int i = 0; i < 6; ++i) {
                    double a = std::sqrt(routeWeights[static_cast<std::size_t>(i)]);
                    put(qkv, 32 * h + i, 120 + r, s * a * std::cos(delta * theta(i)));
                    put(qkv, 32 * h + 16 + i, 120 + r, s * a * std::sin(delta * theta(i)));
                }
                // Readout keys carry the sink entry, so when the wanted cell doesn't exist they
                // outscore the other cells. Their value dims 0 to 3 are zero, so nothing is
                // copied.
                put(qkv, 32 * h + sinkPair, 120 + r, alpha);
                put(qkv, 128 + 32 * h + sinkPair, 120 + r, 1);
            }
            // Cells query the sink as well and receive zeros, which leaves their tokens unchanged
            // for later stages.
            put(qkv, 32 * h + sinkPair, 127, 1);
            for (int i = 0; i < 6; ++i)
                put(qkv, 128 + 32 * h + i, 127, std::sqrt(routeWeights[static_cast<std::size_t>(i)]));
            for (int j = 0; j < 4; ++j) put(qkv, 256 + 32 * h + j, j, valueGain);
        }
        // Each stage and head owns four dims of its own, so the residual sums of the four stages
        // never collide.
        Tensor& out = w[p + ".attn.out_lin.weight"];
        for (int h = 0; h < 4; ++h)
            for (int j = 0; j < 4; ++j) put(out, 8 + 4 * (4 * n + h) + j, 32 * h + j, 1);
    }
    Tensor norm = Tensor::zeros({128});
    // Keeps the 16 feature groups of 4 dims and the constant; the zero weights elsewhere clear the
    // markers and leave the label and prediction dims empty.
    for (int i = 8; i < 72; ++i) norm.values[static_cast<std::size_t>(i)] = 1;
    norm.values[constantDim] = static_cast<float>(constantWeight);
    w["row_embedding.norm.weight"] = std::move(norm);
}

void inContextLayers(Weights& w, bool classification, int labels) {
    double lambda = classification ? additive : 0.0;
    int smoothers = lambda > 0 ? oneColumnHeads : 0;
    for (int i = 0; i < 12; ++i) {
        std::vector<double> headScale(8, kernelHeadScale);
        if (i == 0) headScale[1] = 1;  // the prior head
        // Without smoothers, layers 1 to 11 stay plain identities and carry no head_scale tensor.
        bool scaled = i == 0 || smoothers > 0;
        identityBlock(w, "icl_block.layers." + std::to_string(i), 512, scaled ? &headScale : nullptr, false);
    }
    // Layer 0, head 0: the full kernel over the virtual columns folded into 32 slots.
    Tensor& qkv0 = w["icl_block.layers.0.attn.qkv_lin.weight"];
    Tensor& out0 = w["icl_block.layers.0.attn.out_lin.weight"];
    for (int v = 0; v < 128; ++v) {
        int dim = featureDim(v), slot = v % 32;
        double sign = foldSigns[static_cast<std::size_t>(v)] == '+' ? 1.0 : -1.0;
        for (int offset : {0, 512}) {
            // Query and key share coefficients, so a column's own term is cos(a - a') whatever its
            // sign. The sign only changes the cross terms between the four columns in a slot, such
            // as 5, 37, 69 and 101.
            put(qkv0, offset + 2 * slot, dim, projectionGain * sign);
            put(qkv0, offset + 2 * slot + 1, dim + 1, projectionGain);
        }
    }
    for (int k = 0; k < labels; ++k) {
        put(qkv0, 1024 + k, labelDim + k, labelScale);
        put(out0, predictionDim + k, k, 1);
    }
    if (smoothers > 0) {
        // Layer 0, head 1: the class prior (a zero query attends uniformly).
        for (int k = 0; k < labels; ++k) {
            put(qkv0, 1024 + 64 + k, labelDim + k, labelScale);
            // Each smoother adds lambda times its estimate, so subtracting 0.25 * 94 = 23.5 priors
            // leaves lambda times the sum of (estimate - prior). Smoothers that learn nothing
            // cancel out.
            put(out0, predictionDim + k, 64 + k, -lambda * smoothers);
        }
        for (int j = 0; j < smoothers; ++j) {
            // The shift by 2 skips the two reserved heads: j = 0 lands on layer 0, head 2, and j =
            // 93 on layer 11, head 7.
            int layer = (j + 2) / 8, h = (j + 2) % 8;
            auto p = "icl_block.layers." + std::to_string(layer);
            Tensor& qkv = w[p + ".attn.qkv_lin.weight"];
            Tensor& out = w[p + ".attn.out_lin.weight"];
            int dim = featureDim(j);
            for (int offset : {0, 512}) {
                put(qkv, offset + 64 * h, dim, projectionGain);
                put(qkv, offset + 64 * h + 1, dim + 1, projectionGain);
            }
            for (int k = 0; k < labels; ++k) {
                put(qkv, 1024 + 64 * h + k, labelDim + k, labelScale);
                put(out, predictionDim + k, 64 * h + k, lambda);
            }
        }
    }
}

void head(Weights& w, bool classification, int labels, double labelSize) {
    double b0 = std::sqrt(128.0) * constantWeight;  // the constant dim of the row vector
    // A label is scaled by sqrt(512) / b0 in its layer's norm and again in the final norm. For the
    // classifier kappa = 2.5 * 512 / 1.28e6 = 0.001, so the final weight is 1000.
    double kappa = labelScale * labelSize * 512.0 / (b0 * b0);
    Tensor norm = Tensor::zeros({512});
    for (int k = 0; k < labels; ++k)
        norm.values[static_cast<std::size_t>(predictionDim + k)] = static_cast<float>(1.0 / kappa);
    w["icl_block.norm.weight"] = std::move(norm);
    if (classification) {
        // gelu(sigma (p - knot)) / sigma is a sharp ramp: the sum of ramps is the piecewise-linear
        // ln(p + floor) through the knots.
        constexpr int segments = static_cast<int>(logKnots.size()) - 1;
        std::array<double, logKnots.size()> f{};
        for (std::size_t j = 0; j < logKnots.size(); ++j) f[j] = std::log(logKnots[j] + logFloor);
        std::array<double, segments> slope{};
        for (std::size_t j = 0; j < segments; ++j) slope[j] = (f[j + 1] - f[j]) / (logKnots[j + 1] - logKnots[j]);
        std::int64_t units = 10 * segments;
        Tensor h0 = Tensor::zeros({units, 512}), b0t = Tensor::zeros({units}), h2 = Tensor::zeros({10, units});
        for (int c = 0; c < 10; ++c) {
            for (int j = 0; j < segments; ++j) {
                int u = segments * c + j;
                put(h0, u, predictionDim + c, headSharpness);
                auto at = static_cast<std::size_t>(j);
                // The first knot is 0, and the product would store a negative zero.
                b0t.values[static_cast<std::size_t>(u)] = static_cast<float>(j == 0 ? 0.0 : -headSharpness * logKnots[at]);
                // Each ramp adds the change of slope at its knot. At p = 0.005: -5.298 + 168.2 *
                // 0.005 - 49.3 * 0.003 = -4.605, which is ln(0.01).
                put(h2, c, u, (j == 0 ? slope[0] : slope[at] - slope[at - 1]) / headSharpness);
            }
        }
        w["icl_block.head.0.weight"] = std::move(h0);
        w["icl_block.head.0.bias"] = std::move(b0t);
        w["icl_block.head.2.weight"] = std::move(h2);
        // Below p = 0 the ramps are flat, so the output rests at ln(0.005), about -5.298.
        w["icl_block.head.2.bias"] = Tensor::filled({10}, static_cast<float>(f[0]));
    } else {
        // gelu(z) - gelu(-z) = z: every output passes the estimate through.
        Tensor h0 = Tensor::zeros({2, 512});
        put(h0, 0, predictionDim, 1);
        put(h0, 1, predictionDim, -1);
        Tensor h2 = Tensor::zeros({999, 2});
        for (int i = 0; i < 999; ++i) {
            put(h2, i, 0, 1);
            put(h2, i, 1, -1);
        }
        w["icl_block.head.0.weight"] = std::move(h0);
        w["icl_block.head.0.bias"] = Tensor::zeros({2});
        w["icl_block.head.2.weight"] = std::move(h2);
        w["icl_block.head.2.bias"] = Tensor::zeros({999});
    }
}

}  // namespace

Weights constructed(bool classification) {
    Weights w;
    cellEmbedding(w);
    if (classification) {
        // Zero here, so labels enter only through the icl_block embedding below.
        w["row_embedding.y_emb.weight"] = Tensor::zeros({10, 128});
    } else {
        w["row_embedding.y_lin.weight"] = Tensor::zeros({128, 1});
        w["row_embedding.y_lin.bias"] = Tensor::zeros({128});
    }
    Tensor readout = Tensor::zeros({4, 128});
    // One marker per readout, at the dims from which rowBlocks builds its queries.
    for (int r = 0; r < 4; ++r) put(readout, r, 120 + r, 1);
    w["row_embedding.readout_token"] = std::move(readout);
    for (int n = 0; n < 4; ++n) {
        auto p = "row_embedding.col_blocks." + std::to_string(n);
        w[p + ".inducing_points"] = Tensor::zeros({128, 128});
        identityBlock(w, p + ".inducing_block", 128, nullptr, false);
        identityBlock(w, p + ".output_block", 128, nullptr, false);
    }
    rowBlocks(w);
    double labelSize = 1;
    if (classification) {
        Tensor embedding = Tensor::zeros({10, 512});
        for (int k = 0; k < 10; ++k) put(embedding, k, labelDim + k, 1);
        w["icl_block.y_emb.weight"] = std::move(embedding);
    } else {
        // Shrinks targets so that they hardly affect the row's length; head() receives the same
        // factor and divides it out.
        labelSize = 0.1;
        Tensor lin = Tensor::zeros({512, 1});
        put(lin, labelDim, 0, labelSize);
        w["icl_block.y_lin.weight"] = std::move(lin);
        w["icl_block.y_lin.bias"] = Tensor::zeros({512});
    }
    int labels = classification ? 10 : 1;
    inContextLayers(w, classification, labels);
    head(w, classification, labels, labelSize);
    return w;
}

}  // namespace lorvane::checkpoint
