/*
 * Checks the tensor operations and kernels by recomputing each result in a slower, plainer way.
 * randomTensor supplies repeatable input, indices walks a shape, offset finds an element, and
 * broadcastAt and referenceProduct give the expected values that expectNear compares. Operations
 * that only move or select values must match exactly, while numeric kernels get a tolerance.
 * Several are run with and without a worker pool, whose own range splitting, cancellation and
 * recovery are tested at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include "Base/Cancel.hpp"
#include "Base/Failure.hpp"
#include "Ivrel/Tensor.hpp"
#include "Base/Workers.hpp"

using namespace lorvane;

namespace {

// Values are uniform between -scale and scale. The fixed seed repeats them on each run, and
// different seeds keep two operands from being equal.
Tensor randomTensor(Shape shape, unsigned seed, float scale = 1.0f) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-scale, scale);
    Tensor t(std::move(shape));
    for (auto& v : t.values()) v = dist(gen);
    return t;
}

// Row-major offset of an index in a shape.
std::int64_t offset(const Shape& shape, const std::vector<std::int64_t>& index) {
    std::int64_t o = 0;
    // For shape {2, 3, 4} and index {1, 2, 3} the offset grows 1, 1 * 3 + 2 = 5, 5 * 4 + 3 = 23,
    // which is the last element.
    for (std::size_t i = 0; i < shape.size(); ++i) o = o * shape[i] + index[i];
    return o;
}

// Every index of a shape, in row-major order.
std::vector<std::vector<std::int64_t>> indices(const Shape& shape) {
    std::vector<std::vector<std::int64_t>> all;
    std::vector<std::int64_t> index(shape.size(), 0);
    std::int64_t n = elementCount(shape);
    for (std::int64_t k = 0; k < n; ++k) {
        all.push_back(index);
        // Counts like an odometer: the last axis advances, and when it reaches its size it returns
        // to 0 and carries to the axis before. In shape {2, 3}, {0, 2} is followed by {1, 0}.
        for (int i = static_cast<int>(shape.size()) - 1; i >= 0; --i) {
            if (++index[static_cast<std::size_t>(i)] < shape[static_cast<std::size_t>(i)]) break;
            index[static_cast<std::size_t>(i)] = 0;
        }
    }
    return all;
}

// The value a broadcast operand contributes at an output index.
float broadcastAt(const Tensor& t, const std::vector<std::int64_t>& outIndex) {
    std::vector<std::int64_t> index;
    // Shapes are aligned at their last axes, so the operand skips the leading output axes it
    // lacks. A {4, 1, 1} operand in a rank 4 output skips one axis, uses the second and reads
    // index 0 on the other two.
    std::size_t lead = outIndex.size() - t.shape().size();
    for (std::size_t i = 0; i < t.shape().size(); ++i) index.push_back(t.shape()[i] == 1 ? 0 : outIndex[lead + i]);
    return t[offset(t.shape(), index)];
}

// The tolerance is absolute up to magnitude 1 and relative beyond it. A tolerance of 0 demands
// equal values.
void expectNear(const Tensor& actual, const Tensor& expected, double tolerance) {
    ASSERT_EQ(actual.shape(), expected.shape());
    for (std::int64_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR(actual[i], expected[i], tolerance * std::max(1.0, std::fabs(double(expected[i])))) << "at " << i;
}

// Plain triple loop, accumulated in double.
Tensor referenceProduct(const Tensor& a, const Tensor& bTransposed) {
    // All leading axes of a are treated as one list of rows: {2, 7, 33} gives m = 14 and k = 33.
    // The second operand is already transposed, so its rows also hold k values.
    std::int64_t m = a.size() / a.dim(-1), k = a.dim(-1), n = bTransposed.dim(0);
    Shape shape = a.shape();
    shape.back() = n;
    Tensor out(shape);
    for (std::int64_t i = 0; i < m; ++i)
        for (std::int64_t j = 0; j < n; ++j) {
            double s = 0;
            for (std::int64_t l = 0; l < k; ++l) s += double(a[i * k + l]) * bTransposed[j * k + l];
            out[i * n + j] = float(s);
        }
    return out;
}

}  // namespace

TEST(Tensor, ShapesAreCheckedAtConstruction) {
    EXPECT_THROW(Tensor({1, 2, 3, 4, 5}), std::invalid_argument);
    EXPECT_THROW(Tensor({2, 2}, std::vector<float>(3)), std::invalid_argument);
    EXPECT_THROW(reshape(Tensor({2, 3}), {4, 2}), std::invalid_argument);
    Tensor t = reshape(randomTensor({2, 3}, 1), {3, 1, 2});
    EXPECT_EQ(t.shape(), (Shape{3, 1, 2}));
    // An empty shape is a scalar: the product of no dimensions is 1, not 0.
    EXPECT_EQ(Tensor(Shape{}).size(), 1);
}

TEST(Tensor, BroadcastingElementwiseMatchesIndexLoops) {
    Workers pool(4);
    struct Case {
        Shape a, b;
    };
    // The pairs cover equal shapes, a missing leading axis, stretching on both sides ({3} with {2,
    // 1} gives {2, 3}) and a scalar.
    for (const Case& c : {Case{{2, 3, 4}, {2, 3, 4}}, Case{{2, 3, 4}, {4}}, Case{{2, 1, 4}, {1, 3, 1}},
                          Case{{5, 1, 3, 2}, {4, 1, 1}}, Case{{3}, {2, 1}}, Case{{}, {2, 2}}}) {
        Tensor a = randomTensor(c.a, 2), b = randomTensor(c.b, 3);
        Shape shape = broadcastShape(c.a, c.b);
        Tensor sum(shape), product(shape), scaled(shape);
        for (const auto& index : indices(shape)) {
            sum[offset(shape, index)] = broadcastAt(a, index) + broadcastAt(b, index);
            product[offset(shape, index)] = broadcastAt(a, index) * broadcastAt(b, index);
            // The factor is applied to a before b, because float products round at each step and
            // the comparison below allows no difference.
            float times = broadcastAt(a, index) * 0.7f;
            scaled[offset(shape, index)] = times * broadcastAt(b, index);
        }
        expectNear(multiply(a, 0.7f, b, &pool), scaled, 0);
        expectNear(add(a, b), sum, 0);
        expectNear(add(a, b, &pool), sum, 0);
        expectNear(multiply(a, b, &pool), product, 0);
        expectNear(broadcastTo(a, shape), [&] {
            Tensor t(shape);
            for (const auto& index : indices(shape)) t[offset(shape, index)] = broadcastAt(a, index);
            return t;
        }(), 0);
    }
    EXPECT_THROW(add(Tensor({2, 3}), Tensor({4})), std::invalid_argument);
    // Broadcasting may add or stretch axes but not drop one, so rank 2 cannot become rank 1.
    EXPECT_THROW(broadcastTo(Tensor({2, 3}), {3}), std::invalid_argument);
}

TEST(Tensor, TransposeMovesEveryElement) {
    Workers pool(3);
    Tensor x = randomTensor({2, 3, 4, 5}, 4);
    for (auto perm : {std::vector<int>{0, 2, 1, 3}, {3, 2, 1, 0}, {1, 0, 3, 2}, {2, 3, 0, 1}}) {
        Tensor t = transpose(x, {perm[0], perm[1], perm[2], perm[3]}, &pool);
        for (const auto& index : indices(x.shape())) {
            std::vector<std::int64_t> moved;
            // Output axis d takes its index from source axis perm[d]. With {2, 3, 0, 1}, the
            // element at {1, 2, 3, 4} moves to {3, 4, 1, 2}.
            for (int p : perm) moved.push_back(index[static_cast<std::size_t>(p)]);
            ASSERT_EQ(t[offset(t.shape(), moved)], x[offset(x.shape(), index)]);
        }
    }
    Tensor m = randomTensor({3, 7}, 5);
    Tensor mt = transpose(m, {1, 0});
    EXPECT_EQ(mt.shape(), (Shape{7, 3}));
    EXPECT_EQ(mt[1 * 3 + 2], m[2 * 7 + 1]);
    // Naming axis 0 twice leaves out axis 1, so this is not a permutation.
    EXPECT_THROW(transpose(m, {0, 0}), std::invalid_argument);
}

TEST(Tensor, SliceConcatenateStackAndTake) {
    Tensor a = randomTensor({2, 3, 4}, 6), b = randomTensor({2, 5, 4}, 7);
    Tensor joined = concatenate({&a, &b}, 1);
    ASSERT_EQ(joined.shape(), (Shape{2, 8, 4}));
    for (const auto& index : indices(joined.shape())) {
        auto i = index;
        // Positions 0 to 2 on the joined axis come from a and 3 to 7 from b. The comma expression
        // subtracts 3 before the offset in b is computed.
        float expected = i[1] < 3 ? a[offset(a.shape(), i)] : (i[1] -= 3, b[offset(b.shape(), i)]);
        ASSERT_EQ(joined[offset(joined.shape(), index)], expected);
    }
    expectNear(slice(joined, 1, 0, 3), a, 0);
    expectNear(slice(joined, 1, 3, 8), b, 0);
    // Axis -1 is the last one, and the end is exclusive, so this keeps elements 1 and 2 of each
    // group of 4.
    expectNear(slice(joined, -1, 1, 3), [&] {
        Tensor t({2, 8, 2});
        for (const auto& index : indices(t.shape())) {
            auto i = index;
            i[2] += 1;
            t[offset(t.shape(), index)] = joined[offset(joined.shape(), i)];
        }
        return t;
    }(), 0);
    EXPECT_THROW(slice(joined, 1, 4, 9), std::invalid_argument);
    // Joining along axis 0 requires the other axes to agree, but axis 1 has 3 elements in one
    // tensor and 8 in the other.
    EXPECT_THROW(concatenate({&a, &joined}, 0), std::invalid_argument);

    Tensor c = randomTensor({2, 3, 4}, 8);
    // Axis 3 is one past the last axis of the inputs. It is valid for a stack because the result
    // has one axis more.
    for (int axis : {0, 1, 2, 3}) {
        Tensor s = stack({&a, &c}, axis);
        for (const auto& index : indices(s.shape())) {
            auto i = index;
            std::int64_t which = i[static_cast<std::size_t>(axis)];
            // Erasing the new axis from the output index leaves the index into the chosen input.
            i.erase(i.begin() + axis);
            ASSERT_EQ(s[offset(s.shape(), index)], (which == 0 ? a : c)[offset(a.shape(), i)]);
        }
    }

    // Picks may repeat and come in any order, and their number becomes the size of the axis.
    std::vector<std::int32_t> picks{3, 0, 3, 1};
    Tensor t = take(a, picks, 2);
    ASSERT_EQ(t.shape(), (Shape{2, 3, 4}));
    for (const auto& index : indices(t.shape()))
        ASSERT_EQ(t[offset(t.shape(), index)], a[offset(a.shape(), {index[0], index[1], picks[std::size_t(index[2])]})]);
    std::vector<std::int32_t> rows{1, 1, 0};
    Tensor r = take(a, rows, 0);
    expectNear(slice(r, 0, 0, 1), slice(a, 0, 1, 2), 0);
    std::vector<std::int32_t> outside{4};
    EXPECT_THROW(take(a, outside, 2), std::out_of_range);
    std::vector<std::int32_t> negative{-1};
    EXPECT_THROW(take(a, negative, 0), std::out_of_range);
}

TEST(Tensor, NanTestAndSelect) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Tensor x({2, 3}, {1, nan, 3, nan, 5, -std::numeric_limits<float>::infinity()});
    Tensor n = isNan(x);
    EXPECT_EQ(std::vector<float>(n.values().begin(), n.values().end()), (std::vector<float>{0, 1, 0, 1, 0, 0}));
    Tensor means({3}, {10, 20, 30});
    // The mask selects the first operand where it is 1. means is stretched over both rows, so the
    // NaN in column 1 becomes 20 and the one in column 0 becomes 10. Infinity is not NaN and
    // stays.
    Tensor filled = select(n, means, x);
    EXPECT_EQ(std::vector<float>(filled.values().begin(), filled.values().end()),
              (std::vector<float>{1, 20, 3, 10, 5, -std::numeric_limits<float>::infinity()}));
}

// Every operand broadcasts on its own axes; large enough to be split over the pool.
TEST(Tensor, SelectBroadcastsEachOperand) {
    Workers pool(4);
    Tensor mask = randomTensor({40, 1, 8}, 32);
    // Reduces the random values to 1 and 0, so both branches of select are taken.
    for (auto& v : mask.values()) v = v > 0 ? 1.0f : 0.0f;
    Tensor a = randomTensor({40, 300, 1}, 33), b = randomTensor({300, 8}, 34);
    Shape shape{40, 300, 8};
    Tensor expected(shape);
    for (const auto& index : indices(shape))
        expected[offset(shape, index)] = broadcastAt(mask, index) != 0 ? broadcastAt(a, index) : broadcastAt(b, index);
    expectNear(select(mask, a, b, &pool), expected, 0);
    expectNear(select(mask, a, b), expected, 0);
    EXPECT_THROW(select(Tensor({2}), Tensor({3}), Tensor({2})), std::invalid_argument);
}

TEST(Tensor, ElementwiseFunctionsAgreeWithTheStandardLibrary) {
    Workers pool(4);
    Tensor x = randomTensor({4, 2500}, 9, 6.0f);
    // Overwrites four random values with zero, a tiny input and two far out where tanh and erf
    // have levelled off.
    x[0] = 0.0f;
    x[1] = 1e-8f;
    x[2] = -30.0f;
    x[3] = 30.0f;
    Tensor s = sin(x), c = cos(x), th = tanh(x, &pool), e = erf(x, &pool), g = gelu(x, &pool);
    for (std::int64_t i = 0; i < x.size(); ++i) {
        double v = x[i];
        ASSERT_NEAR(s[i], std::sin(v), 2e-7) << v;
        ASSERT_NEAR(c[i], std::cos(v), 2e-7) << v;
        ASSERT_NEAR(th[i], std::tanh(v), 2e-7) << v;
        // erf is the double-precision value rounded to float, within an ulp
        ASSERT_NEAR(e[i], std::erf(v), 1.2e-7 * std::fabs(std::erf(v)) + 1e-30) << v;
        // GELU as defined: erf rounded to float32, then float arithmetic; an erf error of an ulp
        // or two moves it by about |x| * 1e-7.
        float rounded = float(std::erf(double(x[i] * 0.70710677f)));
        // At x = -30 the rounded erf is -1, so the result is zero. The tolerance therefore needs
        // its term in |x|, which allows 1.8e-6 there.
        float defined = x[i] * 0.5f * (1.0f + rounded);
        ASSERT_NEAR(g[i], defined, 6e-8 * std::fabs(v) + 2.4e-7 * std::fabs(defined)) << v;
    }
}

TEST(Tensor, ExpAndSoftmaxKernels) {
    std::vector<float> x;
    // Over this range exp stays within the normal floats, from about 1.6e-38 to 1.7e38, so a
    // purely relative error bound makes sense.
    for (float v = -87.0f; v < 88.0f; v += 0.0137f) x.push_back(v);
    std::vector<float> e = x;
    expInPlace(e.data(), std::int64_t(e.size()));
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(e[i], std::exp(double(x[i])), 1.2e-7 * std::exp(double(x[i]))) << x[i];
    // Far below the range the result is tiny but not 0; far above it stays finite.
    float edges[2] = {-1000.0f, 1000.0f};
    expInPlace(edges, 2);
    EXPECT_LT(edges[0], 1e-37f);
    EXPECT_TRUE(std::isfinite(edges[1]));

    // Rows of every length up to 19 cross the 8-lane blocks; the maximum may sit anywhere.
    for (std::int64_t n = 1; n < 20; ++n) {
        Tensor row = randomTensor({n}, unsigned(30 + n), 50.0f);
        // Plants the maximum at n / 2, far above the others, which stay within 50. exp(200)
        // overflows a float, so the kernel has to subtract the maximum first.
        row[n / 2] = 200.0f;
        std::vector<float> s(row.values().begin(), row.values().end());
        softmaxInPlace(s.data(), n);
        double sum = 0;
        // The reference subtracts 200 as well, so the largest term contributes exactly 1 and the
        // sum cannot overflow.
        for (std::int64_t i = 0; i < n; ++i) sum += std::exp(double(row[i]) - 200.0);
        for (std::int64_t i = 0; i < n; ++i)
            ASSERT_NEAR(s[std::size_t(i)], std::exp(double(row[i]) - 200.0) / sum, 3e-7) << n << " " << i;
    }
}

TEST(Tensor, ProductsMatchPlainLoops) {
    Workers pool(4);
    // Shapes that exercise single calls, row splits and output splits.
    for (Shape xs : {Shape{3, 5}, Shape{2, 7, 33}, Shape{300, 64}, Shape{5, 200}}) {
        std::int64_t k = xs.back();
        for (std::int64_t n : {1, 9, 130}) {
            // w has 6 rows more than the outputs wanted, so linear can be asked for a block from
            // its middle, while the bias has just the n entries of that block.
            Tensor x = randomTensor(xs, 10), w = randomTensor({n + 6, k}, 11), bias = randomTensor({n}, 12);
            Tensor plain = referenceProduct(x, w);
            expectNear(matmulTransposed(x, w, &pool), plain, 1e-5);
            // Rows 2 ... n+1 of w with a bias.
            Tensor block = referenceProduct(x, slice(w, 0, 2, n + 2));
            // The last axis of the block has n entries, so i % n is the output column and each row
            // gets the same bias.
            for (std::int64_t i = 0; i < block.size(); ++i) block[i] += bias[i % n];
            expectNear(linear(x, w, &bias, &pool, 2, n), block, 1e-5);
            expectNear(linear(x, w, &bias, nullptr, 2, n), block, 1e-5);
        }
    }
    Tensor x = randomTensor({4, 3}, 13);
    EXPECT_THROW(matmulTransposed(x, randomTensor({2, 4}, 14)), std::invalid_argument);
    Tensor shortBias({3});
    // Two output columns need two bias entries, not three.
    EXPECT_THROW(linear(x, randomTensor({2, 3}, 15), &shortBias), std::invalid_argument);

    for (bool transposed : {false, true}) {
        // With ba = 1 a single left matrix serves all three right matrices; with 3 they are paired
        // one to one.
        for (std::int64_t ba : {1, 3}) {
            Tensor a = randomTensor({ba, 4, 6}, 16);
            Tensor b = transposed ? randomTensor({3, 5, 6}, 17) : randomTensor({3, 6, 5}, 17);
            Tensor r = batchedMatmul(a, b, transposed, &pool);
            ASSERT_EQ(r.shape(), (Shape{3, 4, 5}));
            for (std::int64_t i = 0; i < 3; ++i)
                for (std::int64_t m = 0; m < 4; ++m)
                    for (std::int64_t n = 0; n < 5; ++n) {
                        // The reference reads b at (n, l) when it is stored transposed and at (l,
                        // n) otherwise, so both layouts describe the same kind of product.
                        double s = 0;
                        for (std::int64_t l = 0; l < 6; ++l)
                            s += double(a[((ba == 1 ? 0 : i) * 4 + m) * 6 + l]) *
                                 (transposed ? b[(i * 5 + n) * 6 + l] : b[(i * 6 + l) * 5 + n]);
                        ASSERT_NEAR(r[(i * 4 + m) * 5 + n], s, 1e-5);
                    }
        }
    }
}

TEST(Tensor, RmsNormMatchesTheFormula) {
    Tensor x = randomTensor({3, 4, 16}, 18, 3.0f), w = randomTensor({16}, 19);
    x.values()[16] = 0;  // an all-zero row stays finite through the epsilon
    for (int j = 16; j < 32; ++j) x[j] = 0;
    // A null weight means no scaling. Both variants are compared with x / sqrt(mean(x^2) +
    // epsilon), times the weight if there is one.
    for (const Tensor* weight : {static_cast<const Tensor*>(nullptr), static_cast<const Tensor*>(&w)}) {
        Tensor r = rmsNorm(x, weight, 1e-6f);
        for (std::int64_t row = 0; row < 12; ++row) {
            double ms = 0;
            for (int j = 0; j < 16; ++j) ms += double(x[row * 16 + j]) * x[row * 16 + j];
            ms /= 16;
            for (int j = 0; j < 16; ++j)
                ASSERT_NEAR(r[row * 16 + j], x[row * 16 + j] / std::sqrt(ms + 1e-6) * (weight ? w[j] : 1.0f), 1e-5);
        }
    }
    EXPECT_THROW(rmsNorm(x, &x, 1e-6f), std::invalid_argument);
}

TEST(Tensor, RopeRotatesHalfPairsByPosition) {
    Tensor x = randomTensor({2, 5, 3, 8}, 20);
    Tensor r = rope(x, 100000.0);
    // The last size is 4, half the width of 8, because each index i stands for the pair i and i +
    // 4.
    for (const auto& index : indices({2, 5, 3, 4})) {
        std::int64_t b = index[0], l = index[1], h = index[2], i = index[3];
        // Pair 0 turns by the position l itself and pair 3 by l / 5623, roughly. At position 0 the
        // angles are 0 and the values stay unchanged.
        double angle = double(l) * std::pow(100000.0, -2.0 * double(i) / 8.0);
        double x1 = x[offset(x.shape(), {b, l, h, i})], x2 = x[offset(x.shape(), {b, l, h, i + 4})];
        ASSERT_NEAR(r[offset(x.shape(), {b, l, h, i})], x1 * std::cos(angle) - x2 * std::sin(angle), 1e-6);
        ASSERT_NEAR(r[offset(x.shape(), {b, l, h, i + 4})], x1 * std::sin(angle) + x2 * std::cos(angle), 1e-6);
    }
    // An odd width of 5 cannot be split into two halves.
    EXPECT_THROW(rope(Tensor({1, 2, 3, 5}), 10.0), std::invalid_argument);
}

TEST(Tensor, AttentionMatchesSoftmaxOfScaledProducts) {
    Workers pool(4);
    struct Case {
        std::int64_t bq, b, l, lc, h, d;
    };
    // 300 queries cross the 128-row chunks; large logits check the max subtraction. Head widths
    // of 8, 16 and 24 with short contexts take the blocked kernels (with row and lane remainders),
    // the others and the 300-row context the BLAS path.
    for (const Case& c : {Case{2, 2, 3, 5, 2, 4}, Case{1, 3, 7, 4, 1, 8}, Case{1, 1, 300, 9, 2, 4},
                          Case{2, 2, 6, 19, 3, 16},
                          Case{1, 2, 9, 24, 2, 24}, Case{1, 2, 5, 300, 2, 8}}) {
        // With bq = 1 one set of queries is used for all b batches. The queries are drawn up to
        // 30, which makes the logits large.
        Tensor q = randomTensor({c.bq, c.l, c.h, c.d}, 21, 30.0f), k = randomTensor({c.b, c.lc, c.h, c.d}, 22),
               v = randomTensor({c.b, c.lc, c.h, c.d}, 23);
        float scale = 1.0f / std::sqrt(float(c.d));
        Tensor a = attention(q, k, v, scale, &pool);
        ASSERT_EQ(a.shape(), (Shape{c.b, c.l, c.h, c.d}));
        for (std::int64_t b = 0; b < c.b; ++b)
            for (std::int64_t h = 0; h < c.h; ++h)
                for (std::int64_t i = 0; i < c.l; ++i) {
                    std::vector<double> logits(std::size_t(c.lc));
                    double top = -1e300, sum = 0;
                    for (std::int64_t j = 0; j < c.lc; ++j) {
                        double s = 0;
                        for (std::int64_t e = 0; e < c.d; ++e)
                            s += double(q[offset(q.shape(), {c.bq == 1 ? 0 : b, i, h, e})]) * k[offset(k.shape(), {b, j, h, e})];
                        logits[std::size_t(j)] = s * scale;
                        top = std::max(top, s * scale);
                    }
                    // Stores each exponential back into logits and sums it in the same step.
                    // Subtracting top keeps the largest at 1, so nothing overflows.
                    for (auto& z : logits) sum += (z = std::exp(z - top));
                    for (std::int64_t e = 0; e < c.d; ++e) {
                        double o = 0;
                        for (std::int64_t j = 0; j < c.lc; ++j) o += logits[std::size_t(j)] / sum * v[offset(v.shape(), {b, j, h, e})];
                        ASSERT_NEAR(a[offset(a.shape(), {b, i, h, e})], o, 2e-5);
                    }
                }
    }
    EXPECT_THROW(attention(Tensor({1, 2, 2, 4}), Tensor({1, 3, 2, 5}), Tensor({1, 3, 2, 5}), 1.0f), std::invalid_argument);
}

TEST(Workers, CoversTheRangeOnceAndCarriesTheCancelToken) {
    Workers pool(4);
    // Plain ints suffice while the ranges do not overlap. An index visited twice or not at all
    // would show as a count other than 1.
    std::vector<int> hits(1000, 0);
    auto token = std::make_shared<CancelToken>();
    CancelScope scope(token);
    std::atomic<int> withToken{0};
    pool.parallelFor(1000, [&](std::int64_t s, std::int64_t e) {
        if (currentCancelToken() == token) ++withToken;
        for (std::int64_t i = s; i < e; ++i) ++hits[std::size_t(i)];
    });
    for (int h : hits) ASSERT_EQ(h, 1);
    EXPECT_GT(withToken.load(), 0);
    token->cancel();
    // The body throws while the loop runs, and the exception has to reach the caller of
    // parallelFor.
    EXPECT_THROW(pool.parallelFor(1000, [](std::int64_t, std::int64_t) { checkCancel(); }), Cancelled);
    // The pool is usable after a failed loop.
    std::atomic<std::int64_t> total{0};
    // The cancelled token is still in scope, but this body never tests it. The loop must therefore
    // cover all 100 items and not stop on its own.
    pool.parallelFor(100, [&](std::int64_t s, std::int64_t e) { total += e - s; });
    EXPECT_EQ(total.load(), 100);
}
