/*
 * Implements dense float32 tensors of rank 0 to 4 in row-major order and the numeric kernels that
 * run on them. An operation checks shapes first, takes an output buffer with unspecified contents,
 * then fills it through raw pointers, often split into disjoint ranges that forRanges hands to an
 * optional worker pool. Broadcasting comes down to strides: an axis that repeats gets stride 0.
 * Element-wise functions that take their tensor by value overwrite that copy, so moving a tensor
 * in reuses its storage. Matrix products go to CBLAS, except in attention over short contexts,
 * which uses register-blocked kernels picked at run time. State outside the tensors is limited to
 * two lazily built statics and the BLAS thread count.
 */
#include "Ivrel/Tensor.hpp"

#include <cblas.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <Eigen/Core>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "Base/Workers.hpp"

namespace lorvane {

namespace {

using Array = Eigen::Map<Eigen::ArrayXf>;
using ConstArray = Eigen::Map<const Eigen::ArrayXf>;

// Shape errors surface as std::invalid_argument; take reports a bad index as std::out_of_range
// instead.
[[noreturn]] void shapeError(const std::string& what) { throw std::invalid_argument("tensor: " + what); }

// Negative axes count from the end, so -1 with rank 4 gives 3. With rank 0 no axis is valid and
// the call throws.
int axisIndex(int axis, int rank) {
    int a = axis < 0 ? axis + rank : axis;
    if (a < 0 || a >= rank) shapeError("axis out of range");
    return a;
}

// Runs body over [0, count) on the pool when there is one and the work is worth splitting.
void forRanges(Workers* pool, std::int64_t count, std::int64_t grain, const std::function<void(std::int64_t, std::int64_t)>& body) {
    // A count equal to the grain still runs inline. Because body may be called on several partial
    // ranges at once, it must write only to the part of the output that its own range covers, and
    // a count of 0 never calls it.
    if (pool && count > grain)
        pool->parallelFor(count, body, grain);
    else if (count > 0)
        body(0, count);
}

// The shape padded with leading 1s to rank 4, and its row-major strides (0 on broadcast axes).
struct Layout4 {
    // These are the source's own sizes, not the broadcast result's; loops take their bounds from
    // the padded target shape.
    std::array<std::int64_t, 4> dims{1, 1, 1, 1};
    // Missing leading axes keep stride 0, so the source repeats along them.
    std::array<std::int64_t, 4> strides{0, 0, 0, 0};
};

// Lines shape up with target from the right. Shape [3, 1] against target [2, 3, 5] gives strides
// {0, 0, 1, 0}: the last axis repeats one value, the middle one steps by 1 and the front one
// repeats the whole source. The caller must have checked that shape broadcasts to target and that
// both have rank at most 4.
Layout4 layoutFor(const Shape& shape, const Shape& target) {
    Layout4 l;
    std::int64_t stride = 1;
    int offset = 4 - static_cast<int>(shape.size());
    for (int i = static_cast<int>(shape.size()) - 1; i >= 0; --i) {
        l.dims[static_cast<std::size_t>(i + offset)] = shape[static_cast<std::size_t>(i)];
        // Converts the rank-4 position back to an index into target, which may itself have fewer
        // than 4 axes.
        std::int64_t t = target[static_cast<std::size_t>(i + offset - (4 - static_cast<int>(target.size())))];
        l.strides[static_cast<std::size_t>(i + offset)] = (shape[static_cast<std::size_t>(i)] == 1 && t != 1) ? 0 : stride;
        // The running stride uses the source's real sizes. A broadcast axis has size 1 and so
        // leaves it unchanged for the axes further out.
        stride *= shape[static_cast<std::size_t>(i)];
    }
    return l;
}

// Needs rank at most 4, since the offset is unsigned and would wrap; callers check the rank
// beforehand.
std::array<std::int64_t, 4> padded(const Shape& shape) {
    std::array<std::int64_t, 4> d{1, 1, 1, 1};
    std::size_t offset = 4 - shape.size();
    for (std::size_t i = 0; i < shape.size(); ++i) d[i + offset] = shape[i];
    return d;
}

// out[i] = op(a[i], b[i]) under broadcasting; the innermost axis runs as a plain loop.
template <class Op>
Tensor binary(const Tensor& a, const Tensor& b, Op op, Workers* pool) {
    // Equal shapes need no index arithmetic, so both buffers are walked as flat arrays and the
    // range can be cut at any element.
    if (a.shape() == b.shape()) {
        Tensor out = Tensor::uninitialized(a.shape());
        const float* pa = a.data();
        const float* pb = b.data();
        float* po = out.data();
        forRanges(pool, out.size(), 1 << 16, [&](std::int64_t s, std::int64_t e) {
            for (std::int64_t i = s; i < e; ++i) po[i] = op(pa[i], pb[i]);
        });
        return out;
    }
    Shape shape = broadcastShape(a.shape(), b.shape());
    if (shape.size() > 4) shapeError("rank above 4");
    Tensor out = Tensor::uninitialized(shape);
    auto dims = padded(shape);
    Layout4 la = layoutFor(a.shape(), shape), lb = layoutFor(b.shape(), shape);
    const float* pa = a.data();
    const float* pb = b.data();
    float* po = out.data();
    std::int64_t inner = dims[3], sa = la.strides[3], sb = lb.strides[3];
    std::int64_t outer = dims[0] * dims[1] * dims[2];
    // The grain is counted in rows here: with inner = 1000 it is 65 rows, about 2^16 elements. The
    // inner max avoids dividing by an empty axis and the outer one keeps the grain at 1 or more
    // for very long rows.
    forRanges(pool, outer, std::max<std::int64_t>(1, (1 << 16) / std::max<std::int64_t>(inner, 1)), [&](std::int64_t s, std::int64_t e) {
        for (std::int64_t r = s; r < e; ++r) {
            // Splits the flat row number into three outer indices. With dims {1, 2, 3, n}, row 4
            // gives i2 = 1, i1 = 1, i0 = 0. A zero among these sizes makes outer 0, so the
            // divisions are never reached.
            std::int64_t i2 = r % dims[2], i1 = (r / dims[2]) % dims[1], i0 = r / (dims[2] * dims[1]);
            const float* ra = pa + i0 * la.strides[0] + i1 * la.strides[1] + i2 * la.strides[2];
            const float* rb = pb + i0 * lb.strides[0] + i1 * lb.strides[1] + i2 * lb.strides[2];
            float* ro = po + r * inner;
            // A stride of 0 rereads the same element across the row, which is how a size-1 last
            // axis is broadcast.
            for (std::int64_t j = 0; j < inner; ++j) ro[j] = op(ra[j * sa], rb[j * sb]);
        }
    });
    return out;
}

// f receives a pointer and a length for one piece of the buffer. Pieces may be cut anywhere and
// run concurrently, so f must treat each element independently of its neighbours.
template <class F>
Tensor mapInPlace(Tensor x, Workers* pool, F f) {
    float* p = x.data();
    forRanges(pool, x.size(), 1 << 15, [&](std::int64_t s, std::int64_t e) { f(p + s, e - s); });
    return x;
}

// Computes c = alpha * a * op(b) + beta * c on row-major data. With beta 0 BLAS does not read c,
// so uninitialized output is allowed. The leading dimensions may exceed the row widths, which lets
// callers address sub-blocks and interleaved heads without copying. Sizes are narrowed to blasint
// and must fit it.
void sgemm(bool transB, std::int64_t m, std::int64_t n, std::int64_t k, float alpha, const float* a, std::int64_t lda,
           const float* b, std::int64_t ldb, float* c, std::int64_t ldc, float beta = 0.0f) {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, transB ? CblasTrans : CblasNoTrans, static_cast<blasint>(m),
                static_cast<blasint>(n), static_cast<blasint>(k), alpha, a, static_cast<blasint>(lda), b,
                static_cast<blasint>(ldb), beta, c, static_cast<blasint>(ldc));
}

}  // namespace

// The rank limit matters to the rest of the code, which keeps axes in fixed arrays of 4. An empty
// shape is a scalar and holds one element.
Tensor::Tensor(Shape shape, float fill) : shape_(std::move(shape)) {
    if (shape_.size() > 4) shapeError("rank above 4");
    values_.assign(static_cast<std::size_t>(elementCount(shape_)), fill);
}

// The values are to be treated as unspecified until written, so whoever asks for such a tensor
// must fill each element before reading it.
Tensor::Tensor(Shape shape, Unset) : shape_(std::move(shape)) {
    if (shape_.size() > 4) shapeError("rank above 4");
    values_.resize(static_cast<std::size_t>(elementCount(shape_)));
}

Tensor Tensor::uninitialized(Shape shape) { return Tensor(std::move(shape), Unset{}); }

Tensor::~Tensor() = default;
Tensor::Tensor(const Tensor&) = default;
Tensor::Tensor(Tensor&&) noexcept = default;
Tensor& Tensor::operator=(const Tensor&) = default;
Tensor& Tensor::operator=(Tensor&&) noexcept = default;

// The values are copied in row-major order, and their number must equal the product of the
// dimensions; an empty shape therefore needs exactly one value.
Tensor::Tensor(Shape shape, std::span<const float> values) : shape_(std::move(shape)), values_(values.begin(), values.end()) {
    if (shape_.size() > 4) shapeError("rank above 4");
    if (elementCount(shape_) != static_cast<std::int64_t>(values_.size())) shapeError("value count does not match the shape");
}

// Accepts negative axes, so dim(-1) is the size of the last axis; a scalar has no axis and throws.
std::int64_t Tensor::dim(int i) const { return shape_[static_cast<std::size_t>(axisIndex(i, rank()))]; }

// The empty product makes a rank-0 shape count 1, and a zero in the shape makes the count 0.
// Negative sizes are refused here, before a constructor could turn them into a huge unsigned
// allocation.
std::int64_t elementCount(const Shape& shape) {
    std::int64_t n = 1;
    for (auto d : shape) {
        if (d < 0) shapeError("negative dimension");
        n *= d;
    }
    return n;
}

// Aligns the shapes from the right and treats missing leading axes as 1: [3, 1] with [2, 3, 5]
// gives [2, 3, 5], while [2] with [3] throws. The rank is not limited here, so callers check for 4
// themselves.
Shape broadcastShape(const Shape& a, const Shape& b) {
    std::size_t rank = std::max(a.size(), b.size());
    Shape out(rank, 1);
    for (std::size_t i = 0; i < rank; ++i) {
        std::int64_t da = i < rank - a.size() ? 1 : a[i - (rank - a.size())];
        std::int64_t db = i < rank - b.size() ? 1 : b[i - (rank - b.size())];
        if (da != db && da != 1 && db != 1) shapeError("shapes do not broadcast");
        // Taking the side that is not 1, rather than the larger one, makes 1 against 0 give 0, so
        // an empty operand yields an empty result.
        out[i] = da == 1 ? db : da;
    }
    return out;
}

// Relabels the same row-major values without moving them. Both checks come before the assignment,
// so a failed call leaves the tensor as it was.
void Tensor::reshapeInPlace(Shape shape) {
    if (shape.size() > 4) shapeError("rank above 4");
    if (elementCount(shape) != size()) shapeError("reshape changes the element count");
    shape_ = std::move(shape);
}

Tensor reshape(Tensor x, Shape shape) {
    x.reshapeInPlace(std::move(shape));
    return x;
}

// Gathers from the input with permuted strides while writing the output in order. For x [2, 3] and
// axes {1, 0} the output is [3, 2], and its row 1 starts at input element 1 and steps by 3,
// reading elements 1 and 4.
Tensor transpose(const Tensor& x, std::initializer_list<int> axes, Workers* pool) {
    int rank = x.rank();
    if (static_cast<int>(axes.size()) != rank) shapeError("transpose needs one axis per dimension");
    std::array<int, 4> perm{};
    std::array<bool, 4> used{};
    int i = 0;
    for (int a : axes) {
        int ax = axisIndex(a, rank);
        // With the count check above, refusing repeats guarantees that perm is a full permutation,
        // so no input axis is dropped.
        if (used[static_cast<std::size_t>(ax)]) shapeError("transpose repeats an axis");
        used[static_cast<std::size_t>(ax)] = true;
        perm[static_cast<std::size_t>(i++)] = ax;
    }
    Shape shape(static_cast<std::size_t>(rank));
    // Strides of the input in its own axis order, built from the last axis outwards; they are
    // permuted together with the sizes further down.
    std::array<std::int64_t, 4> inStride{};
    std::int64_t s = 1;
    for (int a = rank - 1; a >= 0; --a) {
        inStride[static_cast<std::size_t>(a)] = s;
        s *= x.shape()[static_cast<std::size_t>(a)];
    }
    // Output axis j reads input axis perm[j]; pad to rank 4 in front.
    std::array<std::int64_t, 4> dims{1, 1, 1, 1}, strides{0, 0, 0, 0};
    for (int j = 0; j < rank; ++j) {
        shape[static_cast<std::size_t>(j)] = x.shape()[static_cast<std::size_t>(perm[static_cast<std::size_t>(j)])];
        dims[static_cast<std::size_t>(j + 4 - rank)] = shape[static_cast<std::size_t>(j)];
        strides[static_cast<std::size_t>(j + 4 - rank)] = inStride[static_cast<std::size_t>(perm[static_cast<std::size_t>(j)])];
    }
    Tensor out = Tensor::uninitialized(shape);
    const float* in = x.data();
    float* o = out.data();
    std::int64_t outer = dims[0] * dims[1] * dims[2], inner = dims[3];
    forRanges(pool, outer, std::max<std::int64_t>(1, (1 << 15) / std::max<std::int64_t>(inner, 1)), [&](std::int64_t b, std::int64_t e) {
        for (std::int64_t r = b; r < e; ++r) {
            std::int64_t i2 = r % dims[2], i1 = (r / dims[2]) % dims[1], i0 = r / (dims[2] * dims[1]);
            const float* src = in + i0 * strides[0] + i1 * strides[1] + i2 * strides[2];
            float* dst = o + r * inner;
            for (std::int64_t j = 0; j < inner; ++j) dst[j] = src[j * strides[3]];
        }
    });
    return out;
}

// Comparing the joint shape with the target makes this one-directional: [3] to [2, 3] passes, but
// [3] to [1] throws because the joint shape would be [3]. It also refuses an x of higher rank than
// the target.
Tensor broadcastTo(const Tensor& x, const Shape& shape) {
    if (broadcastShape(x.shape(), shape) != shape) shapeError("cannot broadcast to the shape");
    if (shape.size() > 4) shapeError("rank above 4");
    Tensor out = Tensor::uninitialized(shape);
    auto dims = padded(shape);
    Layout4 l = layoutFor(x.shape(), shape);
    std::int64_t inner = dims[3], outer = dims[0] * dims[1] * dims[2];
    for (std::int64_t r = 0; r < outer; ++r) {
        std::int64_t i2 = r % dims[2], i1 = (r / dims[2]) % dims[1], i0 = r / (dims[2] * dims[1]);
        const float* src = x.data() + i0 * l.strides[0] + i1 * l.strides[1] + i2 * l.strides[2];
        float* dst = out.data() + r * inner;
        for (std::int64_t j = 0; j < inner; ++j) dst[j] = src[j * l.strides[3]];
    }
    return out;
}

// Sees x as outer blocks of n * inner values and copies one contiguous run from each. For x [2, 5,
// 3], axis 1, range 1 to 3, inner is 3 and width 6, and the second block's run starts at (1 * 5 +
// 1) * 3 = 18.
Tensor slice(const Tensor& x, int axis, std::int64_t begin, std::int64_t end, Workers* pool) {
    int a = axisIndex(axis, x.rank());
    std::int64_t n = x.shape()[static_cast<std::size_t>(a)];
    // begin equal to end is allowed and yields an axis of size 0. Negative bounds are not counted
    // from the end, unlike the axis argument.
    if (begin < 0 || end < begin || end > n) shapeError("slice out of range");
    std::int64_t outer = 1, inner = 1;
    for (int i = 0; i < a; ++i) outer *= x.shape()[static_cast<std::size_t>(i)];
    for (int i = a + 1; i < x.rank(); ++i) inner *= x.shape()[static_cast<std::size_t>(i)];
    Shape shape = x.shape();
    shape[static_cast<std::size_t>(a)] = end - begin;
    Tensor out = Tensor::uninitialized(shape);
    std::int64_t width = (end - begin) * inner;
    forRanges(pool, outer, std::max<std::int64_t>(1, (1 << 15) / std::max<std::int64_t>(width, 1)), [&](std::int64_t s, std::int64_t e) {
        for (std::int64_t o = s; o < e; ++o) std::copy_n(x.data() + (o * n + begin) * inner, width, out.data() + o * width);
    });
    return out;
}

// Lays one run from each part side by side for each outer index. Joining [2, 3] and [2, 1] on axis
// 1 gives [2, 4], whose row 1 takes 3 values from offset 3 of the first part and 1 value from
// offset 1 of the second. The pointers must be non-null and stay valid during the call.
Tensor concatenate(const std::vector<const Tensor*>& parts, int axis, Workers* pool) {
    if (parts.empty()) shapeError("nothing to concatenate");
    const Shape& first = parts.front()->shape();
    int a = axisIndex(axis, static_cast<int>(first.size()));
    Shape shape = first;
    // The joined axis starts at 0 and collects the sizes of the parts in the loop, the first part
    // included.
    shape[static_cast<std::size_t>(a)] = 0;
    for (const Tensor* p : parts) {
        if (p->rank() != static_cast<int>(first.size())) shapeError("concatenate needs equal ranks");
        for (int i = 0; i < p->rank(); ++i)
            if (i != a && p->shape()[static_cast<std::size_t>(i)] != first[static_cast<std::size_t>(i)])
                shapeError("concatenate needs equal shapes off the axis");
        shape[static_cast<std::size_t>(a)] += p->shape()[static_cast<std::size_t>(a)];
    }
    std::int64_t outer = 1, inner = 1;
    for (int i = 0; i < a; ++i) outer *= first[static_cast<std::size_t>(i)];
    for (std::size_t i = static_cast<std::size_t>(a) + 1; i < first.size(); ++i) inner *= first[i];
    Tensor out = Tensor::uninitialized(shape);
    std::int64_t total = shape[static_cast<std::size_t>(a)] * inner;
    forRanges(pool, outer, std::max<std::int64_t>(1, (1 << 15) / std::max<std::int64_t>(total, 1)), [&](std::int64_t s, std::int64_t e) {
        for (std::int64_t o = s; o < e; ++o) {
            float* dst = out.data() + o * total;
            for (const Tensor* p : parts) {
                std::int64_t width = p->shape()[static_cast<std::size_t>(a)] * inner;
                // copy_n returns the end of what it wrote, so the next part continues there; the
                // order of the parts is therefore the order in the result.
                dst = std::copy_n(p->data() + o * width, width, dst);
            }
        }
    });
    return out;
}

// Gives each part a new axis of size 1 and concatenates along it: two tensors of shape [3] on axis
// 0 become [1, 3] each and then [2, 3]. Parts are copied in the process, and parts of rank 4 fail
// in reshape because the result would have rank 5.
Tensor stack(const std::vector<const Tensor*>& parts, int axis) {
    if (parts.empty()) shapeError("nothing to stack");
    int rank = parts.front()->rank() + 1;
    // The axis is resolved against the result's rank, so -1 adds the new axis after the existing
    // ones.
    int a = axisIndex(axis, rank);
    std::vector<Tensor> lifted;
    lifted.reserve(parts.size());
    for (const Tensor* p : parts) {
        if (p->shape() != parts.front()->shape()) shapeError("stack needs equal shapes");
        Shape s = p->shape();
        s.insert(s.begin() + a, 1);
        lifted.push_back(reshape(*p, s));
    }
    std::vector<const Tensor*> pointers;
    // Addresses are taken once lifted is complete, so no later push_back can move the tensors they
    // point to.
    for (const auto& t : lifted) pointers.push_back(&t);
    return concatenate(pointers, a);
}

// Picks entries along one axis in the order given; repeats are allowed. For x [2, 4, 3] and
// indices {3, 3} on axis 1 the result is [2, 2, 3], with entry 3 of each block twice. Indices are
// checked before anything is allocated, and negative ones are refused.
Tensor take(const Tensor& x, std::span<const std::int32_t> indices, int axis) {
    int a = axisIndex(axis, x.rank());
    std::int64_t n = x.shape()[static_cast<std::size_t>(a)];
    for (auto i : indices)
        if (i < 0 || i >= n) throw std::out_of_range("tensor: take index outside the axis");
    std::int64_t outer = 1, inner = 1;
    for (int i = 0; i < a; ++i) outer *= x.shape()[static_cast<std::size_t>(i)];
    for (int i = a + 1; i < x.rank(); ++i) inner *= x.shape()[static_cast<std::size_t>(i)];
    Shape shape = x.shape();
    shape[static_cast<std::size_t>(a)] = static_cast<std::int64_t>(indices.size());
    Tensor out = Tensor::uninitialized(shape);
    float* dst = out.data();
    for (std::int64_t o = 0; o < outer; ++o)
        for (auto i : indices) dst = std::copy_n(x.data() + (o * n + i) * inner, inner, dst);
    return out;
}

Tensor add(const Tensor& a, const Tensor& b, Workers* pool) {
    return binary(a, b, [](float x, float y) { return x + y; }, pool);
}

Tensor multiply(const Tensor& a, const Tensor& b, Workers* pool) {
    return binary(a, b, [](float x, float y) { return x * y; }, pool);
}

// Forms the scaled product in a single pass, with no temporary for the scaled a. The grouping
// fixes the rounding: a is scaled first, then multiplied by b.
Tensor multiply(const Tensor& a, float factor, const Tensor& b, Workers* pool) {
    return binary(a, b, [factor](float x, float y) { return (x * factor) * y; }, pool);
}

Tensor multiply(Tensor a, float factor, Workers* pool) {
    return mapInPlace(std::move(a), pool, [factor](float* p, std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i) p[i] *= factor;
    });
}

// The result is 1 where x is NaN and 0 elsewhere, a form that select accepts as a mask.
Tensor isNan(const Tensor& x) {
    Tensor out = Tensor::uninitialized(x.shape());
    for (std::int64_t i = 0; i < x.size(); ++i) out[i] = std::isnan(x[i]) ? 1.0f : 0.0f;
    return out;
}

// Takes a where the mask is not 0 and b where it is. Both zeros select b, while a NaN in the mask
// compares unequal to 0 and selects a. The three operands broadcast against one another.
Tensor select(const Tensor& mask, const Tensor& a, const Tensor& b, Workers* pool) {
    Shape shape = broadcastShape(broadcastShape(mask.shape(), a.shape()), b.shape());
    if (shape.size() > 4) shapeError("rank above 4");
    Tensor out = Tensor::uninitialized(shape);
    auto dims = padded(shape);
    // The order mask, a, b is shared by layouts, sources and row, and the last loop relies on it.
    const Layout4 layouts[3] = {layoutFor(mask.shape(), shape), layoutFor(a.shape(), shape), layoutFor(b.shape(), shape)};
    const float* sources[3] = {mask.data(), a.data(), b.data()};
    std::int64_t inner = dims[3], outer = dims[0] * dims[1] * dims[2];
    float* po = out.data();
    forRanges(pool, outer, std::max<std::int64_t>(1, (1 << 15) / std::max<std::int64_t>(inner, 1)), [&](std::int64_t s, std::int64_t e) {
        for (std::int64_t r = s; r < e; ++r) {
            std::int64_t i2 = r % dims[2], i1 = (r / dims[2]) % dims[1], i0 = r / (dims[2] * dims[1]);
            const float* row[3];
            for (int t = 0; t < 3; ++t) {
                const Layout4& l = layouts[t];
                row[t] = sources[t] + i0 * l.strides[0] + i1 * l.strides[1] + i2 * l.strides[2];
            }
            std::int64_t sm = layouts[0].strides[3], sa = layouts[1].strides[3], sb = layouts[2].strides[3];
            float* ro = po + r * inner;
            for (std::int64_t j = 0; j < inner; ++j) ro[j] = row[0][j * sm] != 0.0f ? row[1][j * sa] : row[2][j * sb];
        }
    });
    return out;
}

// Cephes' single-precision exp: x = n ln2 + r with |r| <= ln2 / 2, a degree-7 polynomial for
// e^r and 2^n through the exponent bits. Within 2 ulp of the exact value; inputs are clamped
// to [-87, 88], so results never overflow and the smallest come out near 1e-38 instead of 0.
namespace {

// For v = 1, k becomes 1, z about 0.30685 and the polynomial about 1.35914, which times 2^1 gives
// 2.71828.
inline float expOne(float v) {
    v = v < -87.0f ? -87.0f : v;  // plain selects, which vectorize where std::min does not
    v = v > 88.0f ? 88.0f : v;
    const float round = 12582912.0f;  // 1.5 * 2^23: adding and subtracting it rounds to an integer
    // Between 2^23 and 2^24 floats are 1 apart, so the sum drops the fraction: 1.4427 becomes
    // 12582913 and then k = 1. The two operations must stay in this order; a build that lets the
    // compiler reassociate floats could cancel them and leave k unrounded.
    float k = (v * 1.44269504088896341f + round) - round;
    // ln 2 is subtracted in two parts. The first is 355/512, with so few bits that its product
    // with k is exact; the second restores the remainder. A single rounded constant would lose
    // accuracy in z when k is large.
    float z = v - k * 0.693359375f;
    z = z - k * -2.12194440e-4f;
    float p = 1.9875691500e-4f;
    p = p * z + 1.3981999507e-3f;
    p = p * z + 8.3334519073e-3f;
    p = p * z + 4.1665795894e-2f;
    p = p * z + 1.6666665459e-1f;
    p = p * z + 5.0000001201e-1f;
    float y = p * z * z + z + 1.0f;
    // Builds 2^k by writing the exponent field directly. The clamps keep k between -126 and 127,
    // so the field stays between 1 and 254, the range of normal floats; wider clamps would produce
    // zero, infinity or a wrong sign.
    auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(k) + 127) << 23;
    return y * std::bit_cast<float>(bits);
}

// The row's maximum, in 8 lanes.
inline float rowMaximum(const float* x, std::int64_t n) {
    // Starting the lanes from x[0] needs n of at least 1, so callers rule out empty rows. Rows
    // shorter than 8 skip the lane loop and are handled by the last one.
    float lanes[8];
    for (int l = 0; l < 8; ++l) lanes[l] = x[0];
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int l = 0; l < 8; ++l) lanes[l] = x[i + l] > lanes[l] ? x[i + l] : lanes[l];
    float top = x[0];
    for (int l = 0; l < 8; ++l) top = std::max(top, lanes[l]);
    for (; i < n; ++i) top = std::max(top, x[i]);
    return top;
}

// x[i] = exp(x[i] - top) in one pass, returning their sum (in 8 lanes, then the rest).
LORVANE_VECTOR_CLONES float expShiftedSum(float* x, std::int64_t n, float top) {
    // Separate lane sums let the compiler keep one vector accumulator. With n = 19 the first loop
    // takes 16 elements and the last one the remaining 3.
    float sums[8] = {};
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int l = 0; l < 8; ++l) sums[l] += x[i + l] = expOne(x[i + l] - top);
    float sum = 0;
    for (int l = 0; l < 8; ++l) sum += sums[l];
    for (; i < n; ++i) sum += x[i] = expOne(x[i] - top);
    return sum;
}

}  // namespace

// Shares the clamping of expOne, so large inputs level off near exp(88) instead of reaching
// infinity.
LORVANE_VECTOR_CLONES void expInPlace(float* x, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) x[i] = expOne(x[i]);
}

// Softmax of one row in place: subtract the maximum, exponentiate, divide by the sum.
void softmaxInPlace(float* x, std::int64_t n) {
    if (n <= 0) return;
    // With the maximum subtracted, finite rows have no positive exponents, and the largest element
    // contributes exactly 1, so the sum is at least 1 and the division is well defined. A row {5,
    // 5} becomes {1, 1} with sum 2, then {0.5, 0.5}.
    float sum = expShiftedSum(x, n, rowMaximum(x, n));
    for (std::int64_t j = 0; j < n; ++j) x[j] /= sum;
}

// Source and destination are the same buffer, which is fine because each element depends only on
// itself. This one and cos run on the calling thread.
Tensor sin(Tensor x) {
    Array(x.data(), x.size()) = Array(x.data(), x.size()).sin();
    return x;
}

Tensor cos(Tensor x) {
    Array(x.data(), x.size()) = Array(x.data(), x.size()).cos();
    return x;
}

Tensor tanh(Tensor x, Workers* pool) {
    return mapInPlace(std::move(x), pool, [](float* p, std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i) p[i] = std::tanh(p[i]);
    });
}

namespace {

// Taylor coefficients of erf(x) / x in powers of x^2: (-1)^n 2 / (sqrt(pi) n! (2n + 1)), highest
// first. In double precision 76 terms reach float accuracy up to |x| = 4, where the cancellation
// of the alternating terms still leaves about 1e-10; beyond 4 erf rounds to +-1 in float.
constexpr int erfTerms = 76;
// Built on the first call and shared afterwards; initialization of a local static is thread-safe,
// so pool workers may race to be first.
const std::array<double, erfTerms>& erfCoefficients() {
    static const std::array<double, erfTerms> table = [] {
        std::array<double, erfTerms> c{};
        double factorial = 1.0;
        for (int n = 0; n < erfTerms; ++n) {
            if (n > 0) factorial *= n;
            // Storing term n at the mirrored index puts the highest power first, as Horner's
            // scheme reads it; the last entry is the n = 0 term, 2 / sqrt(pi), about 1.128.
            c[static_cast<std::size_t>(erfTerms - 1 - n)] = (n % 2 ? -2.0 : 2.0) / (std::sqrt(M_PI) * factorial * (2 * n + 1));
        }
        return c;
    }();
    return table;
}

}  // namespace

// Blocks of 32 lanes in double so the polynomial runs on vector registers; the result is the
// double erf rounded to float.
void erfInPlace(float* x, std::int64_t n) {
    using Lanes = Eigen::Array<double, 32, 1>;
    const auto& c = erfCoefficients();
    for (std::int64_t s = 0; s < n; s += 32) {
        std::int64_t m = std::min<std::int64_t>(32, n - s);
        // Lanes beyond m stay 0 in a short last block. They are computed along with the others but
        // not written back: n = 40 gives one block of 32 and one of 8.
        Lanes v = Lanes::Zero();
        for (std::int64_t i = 0; i < m; ++i) v[i] = x[s + i];
        // Keeps the series inside the range it is accurate in. Lanes at or above 4 still run
        // through the polynomial, but their result is replaced by 1 below.
        Lanes a = v.abs().min(4.0);
        Lanes y = a * a;
        Lanes acc = Lanes::Constant(c[0]);
        for (int k = 1; k < erfTerms; ++k) acc = acc * y + c[static_cast<std::size_t>(k)];
        // The polynomial is erf(x) / x, so it is multiplied by |x| here; the min stops rounding
        // from carrying the result above 1.
        Lanes r = (v.abs() >= 4.0).select(Lanes::Ones(), (acc * a).min(1.0));
        // erf is odd, so the sign is put back at the end. Using signbit rather than a comparison
        // also preserves negative zero.
        for (std::int64_t i = 0; i < m; ++i) x[s + i] = static_cast<float>(std::signbit(v[i]) ? -r[i] : r[i]);
    }
}

Tensor erf(Tensor x, Workers* pool) {
    return mapInPlace(std::move(x), pool, [](float* p, std::int64_t n) { erfInPlace(p, n); });
}

// Computes x / 2 * (1 + erf(x / sqrt 2)), the exact form rather than the tanh approximation. Once
// x / sqrt 2 reaches 4, at about 5.66, erf is 1 and x comes back unchanged.
Tensor gelu(Tensor x, Workers* pool) {
    return mapInPlace(std::move(x), pool, [](float* p, std::int64_t n) {
        // A stack buffer of 256 floats holds the erf values, since the original x is still needed
        // for the final product. As a multiple of the 32 lanes in erfInPlace, it leaves at most
        // the last block partly filled.
        constexpr std::int64_t block = 256;
        float t[block];
        for (std::int64_t s = 0; s < n; s += block) {
            std::int64_t m = std::min(block, n - s);
            for (std::int64_t i = 0; i < m; ++i) t[i] = p[s + i] * 0.70710677f;
            erfInPlace(t, m);
            for (std::int64_t i = 0; i < m; ++i) p[s + i] = p[s + i] * 0.5f * (1.0f + t[i]);
        }
    });
}

Tensor matmulTransposed(const Tensor& x, const Tensor& w, Workers* pool) { return linear(x, w, nullptr, pool); }

// Computes x times the transpose of rows firstRow to firstRow + rows of w, plus the bias. The
// leading axes of x are flattened into m rows, so x [2, 5, K] gives m = 10 and an output of [2, 5,
// rows]. The bias belongs to the chosen block: it has rows entries and is not offset by firstRow.
Tensor linear(const Tensor& x, const Tensor& w, const Tensor* bias, Workers* pool, std::int64_t firstRow, std::int64_t rows) {
    if (x.rank() < 1 || w.rank() != 2) shapeError("linear needs x [..., K] and w [N, K]");
    std::int64_t k = x.dim(-1);
    if (w.dim(1) != k) shapeError("linear: inner sizes differ");
    // A negative count means the rest of the weight from firstRow on.
    if (rows < 0) rows = w.dim(0) - firstRow;
    if (firstRow < 0 || firstRow + rows > w.dim(0)) shapeError("linear: row block outside the weight");
    if (bias && bias->size() != rows) shapeError("linear: bias size differs from the output size");
    std::int64_t m = 1;
    for (int i = 0; i + 1 < x.rank(); ++i) m *= x.dim(i);
    Shape shape = x.shape();
    shape.back() = rows;
    Tensor out = Tensor::uninitialized(shape);
    const float* wp = w.data() + firstRow * k;
    // With a bias the output starts as the bias and the product is added to it (sgemm with
    // beta 1), which saves a pass over the result.
    bool prefilled = bias || k == 0;
    // Used just for k = 0, where the result is the bias or zero. Otherwise each tile prefills its
    // own part right before its product.
    auto fill = [&](std::int64_t s, std::int64_t e) {
        for (std::int64_t r = s; r < e; ++r) {
            float* o = out.data() + r * rows;
            if (bias)
                std::copy_n(bias->data(), rows, o);
            else
                std::fill_n(o, rows, 0.0f);
        }
    };
    float beta = prefilled ? 1.0f : 0.0f;
    // Must come before the tiling, where an empty side would give a tile size of 0 and a division
    // by it.
    if (m == 0 || rows == 0) return out;
    // BLAS requires positive leading dimensions, and k serves as one for x and w, so an empty
    // inner axis is settled without calling it.
    if (k == 0) {
        forRanges(pool, m, 256, fill);
        return out;
    }
    // Tiles of rows by outputs: each sgemm call packs its block of the weight once, so a tile
    // keeps enough rows to pay for that, and a short product splits its outputs instead.
    const std::int64_t threads = pool ? pool->size() : 1;
    // Without a pool of several threads the whole product is one tile and one sgemm call.
    std::int64_t rowTile = m, columnTile = rows;
    if (threads > 1) {
        // Packing a tile's weight block costs about 1 / (its rows) of its products, so tiles take
        // as many rows as two per thread allow (the pool balances shrinking parts); a tile is
        // worth a thread's wake-up only past about 2^16 multiply-adds.
        const std::int64_t most = std::max<std::int64_t>(1, m * rows * k >> 16);
        // For m = 1, rows = 4096, k = 1024 and 8 threads, most is 64, there is 1 row part and 16
        // column parts, so tiles are 1 by 256. For m = rows = k = 1024 there are 16 row parts and
        // 1 column part, so tiles are 64 by 1024.
        std::int64_t rowParts = std::clamp<std::int64_t>(std::min(m / 32, most), 1, 2 * threads);
        std::int64_t columnParts = std::clamp<std::int64_t>((2 * threads + rowParts - 1) / rowParts, 1, std::max<std::int64_t>(1, rows / 64));
        // Limits the total number of tiles so that each keeps enough work to justify a thread.
        columnParts = std::max<std::int64_t>(1, std::min(columnParts, most / rowParts));
        rowTile = (m + rowParts - 1) / rowParts;
        columnTile = (rows + columnParts - 1) / columnParts;
        // Rounding the width up to a multiple of 16 can reduce the tile count: 200 outputs in 3
        // parts give 67, then 80, and so tiles of 80, 80 and 40.
        columnTile = std::min(rows, (columnTile + 15) / 16 * 16);
    }
    const std::int64_t rowTiles = (m + rowTile - 1) / rowTile, columnTiles = (rows + columnTile - 1) / columnTile;
    forRanges(pool, rowTiles * columnTiles, 1, [&](std::int64_t s, std::int64_t e) {
        for (std::int64_t t = s; t < e; ++t) {
            // Tiles are numbered along the outputs first. They cover disjoint rectangles of the
            // result, so workers need no locking although they may write to the same output rows.
            std::int64_t r0 = (t / columnTiles) * rowTile, c0 = (t % columnTiles) * columnTile;
            std::int64_t nr = std::min(rowTile, m - r0), nc = std::min(columnTile, rows - c0);
            float* o = out.data() + r0 * rows + c0;
            if (prefilled)
                for (std::int64_t r = 0; r < nr; ++r) {
                    if (bias)
                        std::copy_n(bias->data() + c0, nc, o + r * rows);
                    else
                        std::fill_n(o + r * rows, nc, 0.0f);
                }
            // w is stored as [N, K], hence the transpose flag and the offset c0 * k for the tile's
            // outputs. The output stride is the full row length, because a tile can be narrower
            // than its row.
            sgemm(true, nr, nc, k, 1.0f, x.data() + r0 * k, k, wp + c0 * k, k, o, rows, beta);
        }
    });
    return out;
}

// Multiplies matching pairs of matrices from two stacks. With transposeB, b is [B, n, k] instead
// of [B, k, n], which changes the leading dimension passed to BLAS but not the size k * n of one
// matrix.
Tensor batchedMatmul(const Tensor& a, const Tensor& b, bool transposeB, Workers* pool) {
    if (a.rank() != 3 || b.rank() != 3) shapeError("batchedMatmul needs rank-3 operands");
    std::int64_t ba = a.dim(0), bb = b.dim(0);
    if (ba != bb && ba != 1 && bb != 1) shapeError("batchedMatmul: batches do not broadcast");
    std::int64_t batch = std::max(ba, bb), m = a.dim(1), k = a.dim(2);
    std::int64_t n = transposeB ? b.dim(1) : b.dim(2);
    if ((transposeB ? b.dim(2) : b.dim(1)) != k) shapeError("batchedMatmul: inner sizes differ");
    Tensor out({batch, m, n});
    if (m == 0 || n == 0) return out;
    forRanges(pool, batch, 1, [&](std::int64_t s, std::int64_t e) {
        for (std::int64_t i = s; i < e; ++i) {
            // An operand with batch 1 keeps offset 0, so its single matrix is used for each entry
            // of the other stack.
            const float* pa = a.data() + (ba == 1 ? 0 : i) * m * k;
            const float* pb = b.data() + (bb == 1 ? 0 : i) * k * n;
            float* po = out.data() + i * m * n;
            // An empty inner axis makes each sum empty, so the product is zero; BLAS would reject
            // a leading dimension of 0.
            if (k == 0)
                std::fill_n(po, m * n, 0.0f);
            else
                sgemm(transposeB, m, n, k, 1.0f, pa, k, pb, transposeB ? k : n, po, n);
        }
    });
    return out;
}

namespace {

// One row of rmsNorm; the squares are summed in double, in four lanes.
LORVANE_VECTOR_CLONES void normalizeRow(const float* row, float* dst, std::int64_t d, const float* w, float eps) {
    double sums[4] = {};
    std::int64_t j = 0;
    for (; j + 4 <= d; j += 4)
        for (int l = 0; l < 4; ++l) sums[l] += static_cast<double>(row[j + l]) * row[j + l];
    double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    for (; j < d; ++j) sum += static_cast<double>(row[j]) * row[j];
    float mean = static_cast<float>(sum / static_cast<double>(d));
    // eps is added under the root, so a positive eps keeps the factor finite for a row of zeros.
    // For the row {3, 4} and a negligible eps the mean square is 12.5, the factor about 0.2828 and
    // the result about {0.849, 1.131}.
    float inv = 1.0f / std::sqrt(mean + eps);
    for (std::int64_t i = 0; i < d; ++i) dst[i] = row[i] * inv;
    if (w)
        for (std::int64_t i = 0; i < d; ++i) dst[i] *= w[i];
}

}  // namespace

// Scales each row along the last axis to a root mean square near 1, then applies the optional
// weight, which has one factor per element of that axis. The mean is not subtracted.
Tensor rmsNorm(const Tensor& x, const Tensor* weight, float eps, Workers* pool) {
    if (x.rank() < 1) shapeError("rmsNorm needs an axis");
    std::int64_t d = x.dim(-1);
    if (weight && weight->size() != d) shapeError("rmsNorm: weight size differs from the axis");
    Tensor out = Tensor::uninitialized(x.shape());
    // An empty last axis gives 0 rows and avoids dividing by it.
    std::int64_t rows = d == 0 ? 0 : x.size() / d;
    const float* in = x.data();
    float* o = out.data();
    const float* w = weight ? weight->data() : nullptr;
    // Aims at about 8192 elements per range: 16 rows for d = 512, and never fewer than one row.
    forRanges(pool, rows, std::max<std::int64_t>(1, 8192 / std::max<std::int64_t>(d, 1)), [&](std::int64_t s, std::int64_t e) {
        for (std::int64_t r = s; r < e; ++r) normalizeRow(in + r * d, o + r * d, d, w, eps);
    });
    return out;
}

// Rotates the pairs (v[i], v[i + half]) of each vector by the angle l * base^(-2i / d), where l is
// the index on axis 1. For d = 4 and base 10000 the frequencies are 1 and 0.01, so position 3
// turns its two pairs by 3 and 0.03 radians. Position 0 is left unchanged.
Tensor rope(Tensor x, double base, Workers* pool) {
    if (x.rank() != 4 || x.dim(3) % 2 != 0) shapeError("rope needs x [B, L, H, d] with even d");
    std::int64_t batch = x.dim(0), length = x.dim(1), heads = x.dim(2), d = x.dim(3), half = d / 2;
    // The tables depend on position and pair but not on batch or head, so they are computed once,
    // in double, and then read by the workers without synchronization.
    std::vector<float> cosines(static_cast<std::size_t>(length * half)), sines(cosines.size());
    for (std::int64_t i = 0; i < half; ++i) {
        double frequency = std::exp(-(static_cast<double>(2 * i) / static_cast<double>(d)) * std::log(base));
        for (std::int64_t l = 0; l < length; ++l) {
            double angle = static_cast<double>(l) * frequency;
            cosines[static_cast<std::size_t>(l * half + i)] = static_cast<float>(std::cos(angle));
            sines[static_cast<std::size_t>(l * half + i)] = static_cast<float>(std::sin(angle));
        }
    }
    float* p = x.data();
    // Work is split by batch entry and position together, so a single long sequence can also use
    // several threads.
    forRanges(pool, batch * length, std::max<std::int64_t>(1, 4096 / std::max<std::int64_t>(heads * d, 1)), [&](std::int64_t first, std::int64_t last) {
        for (std::int64_t t = first; t < last; ++t) {
            std::int64_t b = t / length, l = t % length;
            const float* c = cosines.data() + l * half;
            const float* s = sines.data() + l * half;
            for (std::int64_t h = 0; h < heads; ++h) {
                float* v = p + ((b * length + l) * heads + h) * d;
                for (std::int64_t i = 0; i < half; ++i) {
                    // Both halves are read before either is written; the second formula needs the
                    // old x1.
                    float x1 = v[i], x2 = v[i + half];
                    v[i] = x1 * c[i] - x2 * s[i];
                    v[i + half] = x1 * s[i] + x2 * c[i];
                }
            }
        }
    });
    return x;
}

namespace {

// Register-blocked products for attention over short contexts, where a BLAS call per head
// costs more in packing and locking than the arithmetic. Blocks of 4 rows by 8 lanes; the
// accumulators stay in vector registers.

using Lanes8 = float __attribute__((vector_size(32)));

// w[r][j] = scale * (q row r . key j) for r < rows, j < lc; kT is the keys transposed, d rows of
// `padded` (>= lc, a multiple of 8, zero beyond lc).
LORVANE_VECTOR_CLONES void shortScores(const float* q, std::int64_t qStride, std::int64_t rows, const float* kT,
                                       std::int64_t padded, std::int64_t lc, std::int64_t d, float scale, float* w) {
    // A last block with fewer than 4 rows repeats its final row so that four valid pointers
    // remain: with rows = 6 the second block has ni = 2 and reads rows 4, 5, 5, 5. The duplicates
    // are computed but not stored.
    for (std::int64_t i0 = 0; i0 < rows; i0 += 4) {
        std::int64_t ni = std::min<std::int64_t>(4, rows - i0);
        const float* q0 = q + i0 * qStride;
        const float* q1 = q + (i0 + std::min<std::int64_t>(1, ni - 1)) * qStride;
        const float* q2 = q + (i0 + std::min<std::int64_t>(2, ni - 1)) * qStride;
        const float* q3 = q + (i0 + std::min<std::int64_t>(3, ni - 1)) * qStride;
        for (std::int64_t j0 = 0; j0 < padded; j0 += 8) {
            Lanes8 a0{}, a1{}, a2{}, a3{};
            for (std::int64_t e = 0; e < d; ++e) {
                Lanes8 kv;
                // memcpy is an unaligned load: the float buffer is not known to have the 32-byte
                // alignment that the vector type would assume.
                std::memcpy(&kv, kT + e * padded + j0, sizeof kv);
                a0 += q0[e] * kv;
                a1 += q1[e] * kv;
                a2 += q2[e] * kv;
                a3 += q3[e] * kv;
            }
            const Lanes8 acc[4] = {a0 * scale, a1 * scale, a2 * scale, a3 * scale};
            // Drops the padding lanes. With lc = 5 and padded = 16 the second block gives -3, so
            // its loop stores nothing.
            std::int64_t nj = std::min<std::int64_t>(8, lc - j0);
            for (std::int64_t r = 0; r < ni; ++r)
                for (std::int64_t l = 0; l < nj; ++l) w[(i0 + r) * lc + j0 + l] = acc[r][l];
        }
    }
}

// out[r][:] = sum_j p[r][j] * v[j][:] for r < rows; d a multiple of 8.
LORVANE_VECTOR_CLONES void shortMix(const float* p, std::int64_t rows, std::int64_t lc, const float* v, std::int64_t vStride,
                                    std::int64_t d, float* out, std::int64_t outStride) {
    // Rows are blocked and the last one repeated as in shortScores. Here the weights are the
    // broadcast scalars and the rows of v the vectors, so v needs no transposing.
    for (std::int64_t i0 = 0; i0 < rows; i0 += 4) {
        std::int64_t ni = std::min<std::int64_t>(4, rows - i0);
        const float* p0 = p + i0 * lc;
        const float* p1 = p + (i0 + std::min<std::int64_t>(1, ni - 1)) * lc;
        const float* p2 = p + (i0 + std::min<std::int64_t>(2, ni - 1)) * lc;
        const float* p3 = p + (i0 + std::min<std::int64_t>(3, ni - 1)) * lc;
        // Loads and stores move 8 whole lanes, so a d that is not a multiple of 8 would touch the
        // neighbouring head or run past the buffer; attention checks this before choosing the
        // short path.
        for (std::int64_t e0 = 0; e0 < d; e0 += 8) {
            Lanes8 a0{}, a1{}, a2{}, a3{};
            for (std::int64_t j = 0; j < lc; ++j) {
                Lanes8 vv;
                std::memcpy(&vv, v + j * vStride + e0, sizeof vv);
                a0 += p0[j] * vv;
                a1 += p1[j] * vv;
                a2 += p2[j] * vv;
                a3 += p3[j] * vv;
            }
            const Lanes8 acc[4] = {a0, a1, a2, a3};
            for (std::int64_t r = 0; r < ni; ++r) std::memcpy(out + (i0 + r) * outStride + e0, &acc[r], sizeof(Lanes8));
        }
    }
}

#if defined(__x86_64__)
// Compiles the run-time choice in blockedScores and blockedMix on x86-64 alone; other processors
// use the portable kernels.
#define LORVANE_FMA_KERNELS 1
// The same two products with fused multiply-adds and twice the accumulators per block (4 rows
// by 16 lanes), which keeps both FMA units busy instead of waiting on each add's latency.
// Chosen at run time for processors with AVX2 and FMA.

// sums[r][0..15] = sum over t < n of a[r][t] * b[t * bStride + 0..15] for four rows a[r]. The
// accumulators are named one by one: held in an array, they are kept in memory across the loop.
__attribute__((target("avx2,fma"))) inline void block4x16(const float* const* a, const float* b, std::int64_t bStride,
                                                           std::int64_t n, float (*sums)[16]) {
    // The eight accumulators, two loaded vectors and one broadcast value take 11 of the 16 vector
    // registers, so nothing has to spill inside the loop.
    const float *a0 = a[0], *a1 = a[1], *a2 = a[2], *a3 = a[3];
    __m256 s00 = _mm256_setzero_ps(), s01 = s00, s10 = s00, s11 = s00, s20 = s00, s21 = s00, s30 = s00, s31 = s00;
    for (std::int64_t t = 0; t < n; ++t, b += bStride) {
        // Reads 16 floats from each row of b, so callers must provide at least that many; the
        // loads accept any alignment.
        __m256 b0 = _mm256_loadu_ps(b), b1 = _mm256_loadu_ps(b + 8);
        __m256 x = _mm256_broadcast_ss(a0 + t);
        s00 = _mm256_fmadd_ps(x, b0, s00);
        s01 = _mm256_fmadd_ps(x, b1, s01);
        x = _mm256_broadcast_ss(a1 + t);
        s10 = _mm256_fmadd_ps(x, b0, s10);
        s11 = _mm256_fmadd_ps(x, b1, s11);
        x = _mm256_broadcast_ss(a2 + t);
        s20 = _mm256_fmadd_ps(x, b0, s20);
        s21 = _mm256_fmadd_ps(x, b1, s21);
        x = _mm256_broadcast_ss(a3 + t);
        s30 = _mm256_fmadd_ps(x, b0, s30);
        s31 = _mm256_fmadd_ps(x, b1, s31);
    }
    // The stores overwrite sums, so callers need not clear it.
    _mm256_storeu_ps(sums[0], s00);
    _mm256_storeu_ps(sums[0] + 8, s01);
    _mm256_storeu_ps(sums[1], s10);
    _mm256_storeu_ps(sums[1] + 8, s11);
    _mm256_storeu_ps(sums[2], s20);
    _mm256_storeu_ps(sums[2] + 8, s21);
    _mm256_storeu_ps(sums[3], s30);
    _mm256_storeu_ps(sums[3] + 8, s31);
}

// Same contract as shortScores, but padded must be a multiple of 16, since each step reads 16 keys
// at once. Step t of block4x16 multiplies component t of four queries by component t of 16 keys,
// so n is d and the stride is padded.
__attribute__((target("avx2,fma"))) void shortScoresFma(const float* q, std::int64_t qStride, std::int64_t rows,
                                                         const float* kT, std::int64_t padded, std::int64_t lc,
                                                         std::int64_t d, float scale, float* w) {
    for (std::int64_t i0 = 0; i0 < rows; i0 += 4) {
        std::int64_t ni = std::min<std::int64_t>(4, rows - i0);
        const float* qr[4];
        for (std::int64_t r = 0; r < 4; ++r) qr[r] = q + (i0 + std::min<std::int64_t>(r, ni - 1)) * qStride;
        for (std::int64_t j0 = 0; j0 < padded; j0 += 16) {
            float sums[4][16];
            block4x16(qr, kT + j0, padded, d, sums);
            std::int64_t nj = std::min<std::int64_t>(16, lc - j0);
            for (std::int64_t r = 0; r < ni; ++r)
                for (std::int64_t l = 0; l < nj; ++l) w[(i0 + r) * lc + j0 + l] = sums[r][l] * scale;
        }
    }
}

// Here block4x16 sums over the context: the weights are the scalars, and the rows of v, vStride
// apart, are the vectors. d = 24 runs as one block of 16 and one of 8.
__attribute__((target("avx2,fma"))) void shortMixFma(const float* p, std::int64_t rows, std::int64_t lc, const float* v,
                                                      std::int64_t vStride, std::int64_t d, float* out,
                                                      std::int64_t outStride) {
    for (std::int64_t i0 = 0; i0 < rows; i0 += 4) {
        std::int64_t ni = std::min<std::int64_t>(4, rows - i0);
        const float* pr[4];
        for (std::int64_t r = 0; r < 4; ++r) pr[r] = p + (i0 + std::min<std::int64_t>(r, ni - 1)) * lc;
        const float *p0 = pr[0], *p1 = pr[1], *p2 = pr[2], *p3 = pr[3];
        std::int64_t e0 = 0;
        for (; e0 + 16 <= d; e0 += 16) {
            float sums[4][16];
            block4x16(pr, v + e0, vStride, lc, sums);
            for (std::int64_t r = 0; r < ni; ++r) std::copy_n(sums[r], 16, out + (i0 + r) * outStride + e0);
        }
        // block4x16 cannot serve the tail, as it would read 8 floats beyond this head's vector. d
        // being a multiple of 8 guarantees that exactly 8 lanes are left.
        if (e0 < d) {  // the last 8 lanes
            __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
            const float* vr = v + e0;
            for (std::int64_t j = 0; j < lc; ++j, vr += vStride) {
                __m256 v0 = _mm256_loadu_ps(vr);
                a0 = _mm256_fmadd_ps(_mm256_broadcast_ss(p0 + j), v0, a0);
                a1 = _mm256_fmadd_ps(_mm256_broadcast_ss(p1 + j), v0, a1);
                a2 = _mm256_fmadd_ps(_mm256_broadcast_ss(p2 + j), v0, a2);
                a3 = _mm256_fmadd_ps(_mm256_broadcast_ss(p3 + j), v0, a3);
            }
            const __m256 acc[4] = {a0, a1, a2, a3};
            for (std::int64_t r = 0; r < ni; ++r) _mm256_storeu_ps(out + (i0 + r) * outStride + e0, acc[r]);
        }
    }
}

// Asks the processor once and caches the answer. It must be consulted before calling a kernel
// compiled for AVX2 and FMA, which would stop with an illegal instruction elsewhere.
bool fmaAvailable() {
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available;
}
#endif

// Both kernels take the same arguments and fill the same layout, but fused operations round once
// where separate ones round twice, so the last bits can differ between machines.
void blockedScores(const float* q, std::int64_t qStride, std::int64_t rows, const float* kT, std::int64_t padded,
                   std::int64_t lc, std::int64_t d, float scale, float* w) {
#ifdef LORVANE_FMA_KERNELS
    if (fmaAvailable()) return shortScoresFma(q, qStride, rows, kT, padded, lc, d, scale, w);
#endif
    shortScores(q, qStride, rows, kT, padded, lc, d, scale, w);
}

void blockedMix(const float* p, std::int64_t rows, std::int64_t lc, const float* v, std::int64_t vStride, std::int64_t d,
                float* out, std::int64_t outStride) {
#ifdef LORVANE_FMA_KERNELS
    if (fmaAvailable()) return shortMixFma(p, rows, lc, v, vStride, d, out, outStride);
#endif
    shortMix(p, rows, lc, v, vStride, d, out, outStride);
}

// The longest context, in keys, that still takes the register-blocked path; longer ones go through
// BLAS.
constexpr std::int64_t shortContext = 256;

}  // namespace

// For each batch entry and head, computes softmax(scale * q k^T) v over operands laid out as [B,
// L, H, d]. A query batch of 1 is shared by the batch entries of the context. No mask is applied,
// so each query sees the whole context.
Tensor attention(const Tensor& q, const Tensor& k, const Tensor& v, float scale, Workers* pool) {
    if (q.rank() != 4 || k.rank() != 4 || v.shape() != k.shape()) shapeError("attention needs [B, L, H, d] operands");
    std::int64_t batch = k.dim(0), length = q.dim(1), heads = q.dim(2), d = q.dim(3), context = k.dim(1);
    if ((q.dim(0) != batch && q.dim(0) != 1) || k.dim(2) != heads || k.dim(3) != d)
        shapeError("attention: query and context shapes differ");
    // An empty context has no maximum and no weights to normalize by, and the chunk size below
    // divides by it.
    if (context == 0) shapeError("attention needs a context");
    if (length == 0 || d == 0) return Tensor({batch, length, heads, d});
    Tensor out = Tensor::uninitialized({batch, length, heads, d});
    // Chunks of query rows: their scores stay within about 256 KB (a core's cache), and a short
    // call still gives every thread a few.
    const std::int64_t threads = pool ? pool->size() : 1;
    // 65536 floats are 256 KB of scores: a context of 1024 gives 64 rows, one of 100 is capped at
    // 128 and one of 10000 is raised to 16.
    std::int64_t chunk = std::clamp<std::int64_t>(65536 / context, 16, 128);
    // The number of chunks per head that yields about two tasks per thread. With 8 threads, batch
    // 1 and 2 heads it is 8, so 200 queries over a context of 100 shrink the chunk from 128 to 25,
    // rounded up to 28 below.
    const std::int64_t wanted = (2 * threads + batch * heads - 1) / (batch * heads);
    if (wanted > 1) chunk = std::min(chunk, std::max<std::int64_t>(16, (length + wanted - 1) / wanted));
    // The kernels work on 4 rows at a time, so a multiple of 4 leaves a partial block in the last
    // chunk at most.
    chunk = (chunk + 3) / 4 * 4;
    std::int64_t chunks = (length + chunk - 1) / chunk;
    // Heads are interleaved within a position, so consecutive rows of one head lie heads * d
    // floats apart. This serves as the row stride for q, k, v and the output.
    std::int64_t stride = heads * d;
    bool sharedQueries = q.dim(0) == 1;
    bool shortPath = context <= shortContext && d % 8 == 0;
    // Keys are padded to whole blocks of 16 lanes (zeros beyond the context).
    std::int64_t padded = (context + 15) / 16 * 16;
    forRanges(pool, batch * heads * chunks, 1, [&](std::int64_t s, std::int64_t e) {
        // Scratch buffers belong to one range and are reused by its tasks, so threads share
        // nothing but the inputs and their disjoint parts of the output.
        std::vector<float> weights(static_cast<std::size_t>(std::min(chunk, length) * context));
        std::vector<float> sums(static_cast<std::size_t>(chunk));
        // Cleared once per range. Tasks rewrite just the first context columns of each row, so the
        // padding stays 0 from one task to the next.
        std::vector<float> keys(shortPath ? static_cast<std::size_t>(d * padded) : 0, 0.0f);
        for (std::int64_t t = s; t < e; ++t) {
            // Chunks vary fastest, then heads, then batch entries: with 8 chunks and 2 heads, task
            // 11 is chunk 3 of head 1 in batch entry 0.
            std::int64_t c = t % chunks, h = (t / chunks) % heads, b = t / (chunks * heads);
            std::int64_t first = c * chunk, rows = std::min(chunk, length - first);
            const float* qp = q.data() + ((sharedQueries ? 0 : b) * length + first) * stride + h * d;
            const float* kp = k.data() + b * context * stride + h * d;
            const float* vp = v.data() + b * context * stride + h * d;
            float* op = out.data() + (b * length + first) * stride + h * d;
            float* w = weights.data();
            if (shortPath) {
                // Transposes this head's keys so that one component of many keys lies side by
                // side, as the kernels read them. The copy also closes the gaps that the other
                // heads leave between keys.
                for (std::int64_t j = 0; j < context; ++j)
                    for (std::int64_t x = 0; x < d; ++x) keys[static_cast<std::size_t>(x * padded + j)] = kp[j * stride + x];
                blockedScores(qp, stride, rows, keys.data(), padded, context, d, scale, w);
            } else {
                // Passing stride as the leading dimension lets BLAS pick this head's rows out of
                // the interleaved layout without a copy.
                sgemm(true, rows, context, d, scale, qp, stride, kp, stride, w, context);
            }
            // The weights stay unnormalized; each output row is divided by its sum instead, d
            // divisions in place of one per context row.
            for (std::int64_t r = 0; r < rows; ++r) sums[static_cast<std::size_t>(r)] = expShiftedSum(w + r * context, context, rowMaximum(w + r * context, context));
            // Each of the two branches writes d values per row and steps over the other heads, so
            // tasks for different heads can fill the same output rows at once.
            if (shortPath)
                blockedMix(w, rows, context, vp, stride, d, op, stride);
            else
                sgemm(false, rows, d, context, 1.0f, w, context, vp, stride, op, stride);
            // Dividing the mixed row gives the same result as mixing with normalized weights, up
            // to rounding. For finite scores the largest weight is exactly 1, so the sum is at
            // least 1.
            for (std::int64_t r = 0; r < rows; ++r)
                for (std::int64_t x = 0; x < d; ++x) op[r * stride + x] /= sums[static_cast<std::size_t>(r)];
        }
    });
    return out;
}

// Parallelism comes from the worker pool, whose tasks each call sgemm; BLAS threads on top of that
// would compete for the same cores. The setting applies to the whole process, including other
// users of OpenBLAS.
void useSingleThreadedBlas() { openblas_set_num_threads(1); }

}  // namespace lorvane
