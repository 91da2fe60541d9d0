/*
 * Turns text into a short vector of floats. Windows of up to three lower-cased bytes are hashed
 * into buckets, their counts are weighted by how rare each bucket is among the training texts, and
 * the unit-length result is projected on a set of directions. The constructor needs the bucket
 * weights before it can learn the directions, which it finds by power iteration over the weighted
 * documents. Encoding a new text repeats the same token and weighting steps, so a change to either
 * alters training and encoding together.
 */
#include <algorithm>
#include <bit>
#include <cmath>

#include "Engine/FeatureMap.hpp"
#include "Base/Seeded.hpp"
#include "Base/Unicode.hpp"

namespace lorvane {

namespace {

constexpr std::size_t maxDocuments = 1500;
constexpr std::size_t maxCharacters = 1024;
constexpr int iterations = 6;

// Uniform on −1 … 1 from 32 bits of the generator: r in 0 … 2^24 by the
// multiply-high draw with rejection, then 2·r/2^24 − 1 (exact in floats).
float uniform(Seeded& generator) {
    constexpr std::uint64_t bound = (1u << 24) + 1;
    // Redrawing products whose low half is below this gives each of the 2^24 + 1 results exactly
    // 255 values of x: 255 · 16777217 = 4278190335, and 2^32 − 4278190335 = 16776961.
    constexpr std::uint32_t threshold = 16776961;  // 2^32 mod bound
    std::uint64_t product;
    do {
        auto x = static_cast<std::uint32_t>(generator.next());
        product = static_cast<std::uint64_t>(x) * bound;
    } while (static_cast<std::uint32_t>(product) < threshold);
    auto r = static_cast<std::uint32_t>(product >> 32);
    if (r == (1u << 24)) return 1.0f;
    return 2.0f * (static_cast<float>(r) / 16777216.0f) - 1.0f;
}

float dot(const TextBasis::Sparse& x, const std::vector<float>& dense) noexcept {
    float s = 0;
    for (auto [bucket, value] : x) s += value * dense[bucket];
    return s;
}

float dot(const std::vector<float>& a, const std::vector<float>& b) noexcept {
    float s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

}  // namespace

TextBasis::Sparse TextBasis::tokens(std::string_view text) {
    std::string bytes = lowerFull(leadingCharacters(text, maxCharacters));
    std::size_t n = bytes.size();
    // A presence bitmap keeps the buckets in ascending order without sorting, and
    // only the counts of buckets present are ever read.
    std::uint64_t present[buckets / 64] = {};
    std::uint32_t counts[buckets];
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t h = 0;
        // Every byte starts a window and the last two are cut short: "abcd" gives "abc", "bcd",
        // "cd" and "d".
        for (std::size_t j = i; j < i + 3 && j < n; ++j) h = (h * 131 + static_cast<unsigned char>(bytes[j])) % buckets;
        std::uint64_t bit = std::uint64_t{1} << (h % 64);
        if (present[h / 64] & bit) {
            ++counts[h];
        } else {
            present[h / 64] |= bit;
            counts[h] = 1;
        }
    }
    Sparse out;
    out.reserve(n);
    for (int word = 0; word < buckets / 64; ++word)
        for (std::uint64_t bits = present[word]; bits; bits &= bits - 1) {
            auto h = static_cast<std::uint16_t>(word * 64 + std::countr_zero(bits));
            out.emplace_back(h, static_cast<float>(counts[h]));
        }
    return out;
}

void TextBasis::weigh(Sparse& counts, const std::vector<float>& weights) {
    float squares = 0;
    for (auto& [bucket, value] : counts) {
        // A bucket beyond the weights gets 0 and so adds nothing to the length.
        float weight = bucket < weights.size() ? weights[bucket] : 0.0f;
        // ln 1 is exactly 0, and most windows occur once.
        value = (value == 1.0f ? 1.0f : std::log(value) + 1.0f) * weight;
        squares += value * value;
    }
    // The floor avoids dividing by zero for an empty text, whose list stays empty.
    float norm = std::max(std::sqrt(squares), 0.00001f);
    for (auto& pair : counts) pair.second /= norm;
}

TextBasis::Sparse TextBasis::tfidf(const Sparse& counts, const std::vector<float>& weights) {
    Sparse out = counts;
    weigh(out, weights);
    return out;
}

TextBasis::TextBasis(const std::vector<std::string_view>& texts) {
    std::size_t n = std::min(texts.size(), maxDocuments);
    std::vector<Sparse> documents;
    documents.reserve(n);
    for (std::size_t i = 0; i < n; ++i) documents.push_back(tokens(texts[i]));

    // Starting at 1 keeps the quotient below finite for buckets no document has. With three
    // documents, an unseen bucket weighs ln(4/1) + 1 ≈ 2.39 and one found in all three ln(4/4) + 1
    // = 1.
    std::vector<std::uint32_t> frequency(buckets, 1);
    for (const Sparse& document : documents)
        for (auto [bucket, count] : document) ++frequency[bucket];
    weights.resize(buckets);
    for (int b = 0; b < buckets; ++b)
        weights[b] = std::log(static_cast<float>(n + 1) / static_cast<float>(frequency[b])) + 1.0f;

    for (Sparse& document : documents) weigh(document, weights);

    Seeded generator;
    for (int d = 0; d < directions; ++d) {
        std::vector<float> current(buckets);
        for (float& v : current) v = uniform(generator);
        for (int step = 0; step < iterations; ++step) {
            std::vector<float> y(buckets, 0.0f);
            // One power step: y becomes XᵀX · current, summed document by document so that the
            // buckets × buckets matrix is never built.
            for (const Sparse& x : documents) {
                float s = dot(x, current);
                for (auto [bucket, value] : x) y[bucket] += s * value;
            }
            // Removing the earlier directions at every step, not just at the start, stops rounding
            // errors from growing back towards the strongest one.
            for (const std::vector<float>& found : vectors) {
                float p = dot(found, y);
                for (int b = 0; b < buckets; ++b) y[b] -= p * found[b];
            }
            float norm = std::sqrt(dot(y, y));
            // With fewer independent documents than directions, y can shrink to nearly nothing;
            // the capped factor avoids a division by zero.
            float scale = norm < 0.000001f ? 1000000.0f : 1.0f / norm;
            for (float& v : y) v *= scale;
            current = std::move(y);
        }
        vectors.push_back(std::move(current));
    }
}

std::array<float, TextBasis::directions> TextBasis::encode(std::string_view text) const {
    std::array<float, directions> out{};
    // Without a full set of directions the result is all zeros.
    if (vectors.size() != directions) return out;
    Sparse x = tokens(text);
    weigh(x, weights);
    for (int d = 0; d < directions; ++d) out[d] = dot(x, vectors[d]);
    return out;
}

}  // namespace lorvane
