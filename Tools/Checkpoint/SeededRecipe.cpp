/*
 * Fills a complete set of weights with reproducible pseudo-random values. seededShapes lists each
 * tensor name with its shape, ruleFor picks a value range from the end of the name, and seeded()
 * draws one number per element from a single generator. The draws follow the map's name order, so
 * adding, renaming or resizing a tensor changes the values of those after it.
 */
#include "CheckpointWriter.hpp"

#include <cmath>
#include <stdexcept>
#include <string_view>

#include "Base/Seeded.hpp"

namespace lorvane::checkpoint {

namespace {

// Sizes of the test weights: frequencies, MLP hidden units, gate hidden units, head hidden units.
constexpr std::int64_t F = 4, M = 8, G = 4, E = 8;

using Shapes = std::map<std::string, std::vector<std::int64_t>>;

// Adds the shapes of one attention block under prefix p. A rotary block must pass gateWidth, since
// the default of 0 would give empty gate tensors; other blocks ignore it.
void blockShapes(Shapes& s, const std::string& p, std::int64_t D, bool rotary, std::int64_t gateWidth = 0) {
    std::int64_t H = D == 128 ? 4 : 8;
    std::int64_t d = D / H;
    s[p + ".query_norm.weight"] = {D};
    s[p + ".key_value_norm.weight"] = {D};
    s[p + ".attn.qkv_lin.weight"] = {3 * D, D};
    s[p + ".attn.qkv_lin.bias"] = {3 * D};
    s[p + ".attn.out_lin.weight"] = {D, D};
    s[p + ".attn.out_lin.bias"] = {D};
    s[p + ".attn.sdpa.query_scaling.head_scale"] = {H};
    if (rotary) {
        s[p + ".attn.sdpa.query_scaling.gate.0.weight"] = {G, d};
        s[p + ".attn.sdpa.query_scaling.gate.0.bias"] = {G};
        s[p + ".attn.sdpa.query_scaling.gate.2.weight"] = {gateWidth, G};
        s[p + ".attn.sdpa.query_scaling.gate.2.bias"] = {gateWidth};
    }
    s[p + ".mlp.0.weight"] = {D};
    s[p + ".mlp.1.weight"] = {M, D};
    s[p + ".mlp.1.bias"] = {M};
    s[p + ".mlp.3.weight"] = {D, M};
    s[p + ".mlp.3.bias"] = {D};
}

// The classification flag decides only the label inputs (a 10-row table or a one-column linear
// map) and the output count; the blocks are the same for both models.
Shapes seededShapes(bool classification) {
    Shapes s;
    const std::string ce = "row_embedding.cell_embedding.";
    s[ce + "num_freq"] = {3, F};
    s[ce + "cat_freq"] = {3, F};
    for (const char* lin : {"num_lin", "cat_lin"}) {
        s[ce + lin + ".weight"] = {128, 2 * F};
        s[ce + lin + ".bias"] = {128};
    }
    s[ce + "nan_lin.weight"] = {128, 3};
    s[ce + "nan_lin.bias"] = {128};
    for (auto [prefix, D] : {std::pair<std::string, std::int64_t>{"row_embedding", 128}, {"icl_block", 512}}) {
        if (classification) {
            s[prefix + ".y_emb.weight"] = {10, D};
        } else {
            s[prefix + ".y_lin.weight"] = {D, 1};
            s[prefix + ".y_lin.bias"] = {D};
        }
    }
    s["row_embedding.readout_token"] = {4, 128};
    for (int n = 0; n < 4; ++n) {
        auto col = "row_embedding.col_blocks." + std::to_string(n);
        s[col + ".inducing_points"] = {128, 128};
        blockShapes(s, col + ".inducing_block", 128, false);
        blockShapes(s, col + ".output_block", 128, false);
        // One gate per head dimension in stages 0 and 2, one per head in stages 1 and 3.
        blockShapes(s, "row_embedding.row_blocks." + std::to_string(n), 128, true, n % 2 == 0 ? 32 : 1);
    }
    s["row_embedding.norm.weight"] = {128};
    for (int i = 0; i < 12; ++i) blockShapes(s, "icl_block.layers." + std::to_string(i), 512, false);
    s["icl_block.norm.weight"] = {512};
    s["icl_block.head.0.weight"] = {E, 512};
    s["icl_block.head.0.bias"] = {E};
    std::int64_t outputs = classification ? 10 : 999;
    s["icl_block.head.2.weight"] = {outputs, E};
    s["icl_block.head.2.bias"] = {outputs};
    return s;
}

enum class Rule { headScale, norm, bias, table, residual, linear };

// The order matters: norms and tables also end in ".weight", so they have to match before the
// general linear case. A norm has one dimension, and treating it as linear would make shape.at(1)
// throw. An unmatched name throws, so a new kind of tensor needs a rule.
Rule ruleFor(std::string_view name) {
    auto ends = [&](std::string_view tail) { return name.ends_with(tail); };
    if (ends(".query_scaling.head_scale")) return Rule::headScale;
    if (ends("norm.weight") || ends(".mlp.0.weight")) return Rule::norm;
    if (ends(".bias")) return Rule::bias;
    if (ends("_freq") || ends("readout_token") || ends("inducing_points") || ends("y_emb.weight")) return Rule::table;
    if (ends(".attn.out_lin.weight") || ends(".mlp.3.weight")) return Rule::residual;
    if (ends(".weight")) return Rule::linear;
    throw std::logic_error("no seeded rule for " + std::string(name));
}

}  // namespace

Weights seeded(bool classification) { return seeded(classification, classification ? 724 : 725); }

Weights seeded(bool classification, std::uint64_t seed) {
    Seeded generator{seed};
    Weights weights;
    for (auto& [name, shape] : seededShapes(classification)) {
        Rule rule = ruleFor(name);
        // Scale first, as a correctly rounded division of a correctly rounded root.
        double scale = 1.0;
        // Divides by the root of the input width: a residual matrix with 512 columns gets 0.5 /
        // 22.63 = 0.0221, a linear one with 128 columns 1 / 11.31 = 0.0884.
        if (rule == Rule::residual) scale = 0.5 / std::sqrt(static_cast<double>(shape.at(1)));
        if (rule == Rule::linear) scale = 1.0 / std::sqrt(static_cast<double>(shape.at(1)));
        Tensor t = Tensor::zeros(shape);
        for (float& value : t.values) {
            // Keeps 24 bits of a 64-bit draw, so u is a multiple of 2^-24 in [0, 1). For example
            // 12582912 / 16777216 = 0.75, so centred is 0.5, a norm becomes 1.0625 and a bias
            // 0.05.
            double u = static_cast<double>(generator.next() >> 40) / 16777216.0;
            double centred = 2.0 * u - 1.0;  // exact
            double v = 0;
            switch (rule) {
            // Stays within [0.5, 1), so a head scale is never zero or negative.
            case Rule::headScale: v = 0.5 + 0.5 * u; break;
            case Rule::norm: v = 1.0 + 0.125 * centred; break;
            case Rule::bias: v = 0.1 * centred; break;
            // centred is a multiple of 2^-23 no larger than 1 in size, so it converts to float32
            // without rounding.
            case Rule::table: v = centred; break;
            case Rule::residual:
            case Rule::linear: v = scale * centred; break;
            }
            value = static_cast<float>(v);
        }
        weights.emplace(name, std::move(t));
    }
    return weights;
}

}  // namespace lorvane::checkpoint
