#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Data/Grid.hpp"

namespace lorvane {

// Free text as 8 numbers: hashed byte trigrams weighted by tf-idf and projected on
// 8 directions found by power iteration over the documents.
struct TextBasis {
    static constexpr int buckets = 2048;
    static constexpr int directions = 8;

    // Bucket counts or a sparse vector: (bucket, value) pairs in ascending bucket order.
    using Sparse = std::vector<std::pair<std::uint16_t, float>>;

    std::vector<float> weights;               // idf per bucket (2048)
    std::vector<std::vector<float>> vectors;  // 8 unit directions of 2048 values

    TextBasis() = default;  // empty: encode gives zeros
    // Fits on the first 1500 texts (may be empty). Deterministic.
    explicit TextBasis(const std::vector<std::string_view>& texts);

    // The first 1024 characters, lower-cased, as counts of hashed byte windows.
    static Sparse tokens(std::string_view text);
    // (ln count + 1) × weight per bucket, divided by the Euclidean norm.
    static Sparse tfidf(const Sparse& counts, const std::vector<float>& weights);
    // 8 values; an empty text gives 8 zeros.
    std::array<float, directions> encode(std::string_view text) const;

    bool operator==(const TextBasis&) const = default;

private:
    static void weigh(Sparse& counts, const std::vector<float>& weights);  // tfidf in place
};

// Category codes, looked up by a cell's text without copying it.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using Codes = std::unordered_map<std::string, int, TextHash, std::equal_to<>>;

// How the input columns become numeric slots; fitted once per training run and used
// unchanged for training, validation and scoring.
struct FeatureMap {
    struct Field {
        int index = 0;                                  // the grid column
        Kind kind = Kind::number;                       // its kind when the map was built
        Codes codes;                                    // category and identifier values: position in text order
        std::optional<TextBasis> basis;                 // text fields only

        // Slots of this field: number 1, date 3, text 8, category and identifier 1.
        int width() const noexcept;
        // One cell to the field's raw slot values; NaN for a missing value.
        std::vector<float> values(std::string_view cell) const;
        // The same into `out`, which holds width() floats.
        void values(std::string_view cell, float* out) const;

        bool operator==(const Field&) const = default;
    };

    std::vector<Field> fields;
    std::vector<bool> mask;  // per slot: true for the slots of category and identifier fields
    std::vector<float> means;
    std::vector<float> scales;  // never below 0.00001

    // Fits on the given rows (full table rows) for the given input columns, in the
    // order given. Columns with fewer than 2 distinct non-empty values, and column
    // indices outside the grid, get no field. Throws Failure or Cancelled.
    static FeatureMap make(const Grid& grid, const std::vector<int>& columns, const std::vector<RowView>& rows);

    std::size_t slots() const noexcept { return mask.size(); }

    // The raw slot values of a full row (cells outside the row read as empty).
    std::vector<float> vector(RowView row) const;
    // Standardized values clipped to −4 … 4; NaN for a missing value.
    std::vector<float> encode(RowView row) const;
    // The same into `out`, which holds slots() floats.
    void encode(RowView row, float* out) const;

    bool operator==(const FeatureMap&) const = default;

private:
    void rawInto(RowView row, float* out) const;
};

}  // namespace lorvane
