#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <span>
#include <vector>

namespace lorvane {

class Workers;

using Shape = std::vector<std::int64_t>;

// An allocator that leaves new floats uninitialized: results are written whole by the
// operation that makes them, and zeroing large temporaries first would cost a pass of its own.
template <class T>
struct Uninitialized : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = Uninitialized<U>;
    };
    Uninitialized() = default;
    template <class U>
    Uninitialized(const Uninitialized<U>&) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(p)) U;
        else
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// A dense float32 array of rank 0 to 4, row-major, owning its values.
class Tensor {
public:
    Tensor() : shape_{0}, values_() {}
    explicit Tensor(Shape shape, float fill = 0.0f);
    Tensor(Shape shape, std::span<const float> values);
    Tensor(Shape shape, std::initializer_list<float> values) : Tensor(std::move(shape), std::span<const float>(values.begin(), values.size())) {}
    // Values left unset, for results that are then written whole.
    static Tensor uninitialized(Shape shape);
    // Out of line, so every program frees values with the optimized code of the library.
    ~Tensor();
    Tensor(const Tensor&);
    Tensor(Tensor&&) noexcept;
    Tensor& operator=(const Tensor&);
    Tensor& operator=(Tensor&&) noexcept;

    const Shape& shape() const noexcept { return shape_; }
    int rank() const noexcept { return static_cast<int>(shape_.size()); }
    // Size of axis i; negative i counts from the end.
    std::int64_t dim(int i) const;
    std::int64_t size() const noexcept { return static_cast<std::int64_t>(values_.size()); }

    float* data() noexcept { return values_.data(); }
    const float* data() const noexcept { return values_.data(); }
    std::span<float> values() noexcept { return values_; }
    // Same values under another shape with the same element count.
    void reshapeInPlace(Shape shape);
    std::span<const float> values() const noexcept { return values_; }
    float& operator[](std::int64_t i) { return values_[static_cast<std::size_t>(i)]; }
    float operator[](std::int64_t i) const { return values_[static_cast<std::size_t>(i)]; }

private:
    Shape shape_;
    struct Unset {};
    Tensor(Shape shape, Unset);
    std::vector<float, Uninitialized<float>> values_;
};

std::int64_t elementCount(const Shape& shape);

// The shape two operands broadcast to (axes aligned at the end, each 1 or equal); throws
// std::invalid_argument when they do not.
Shape broadcastShape(const Shape& a, const Shape& b);

// Every operation takes an optional pool; without one it runs on the calling thread.

// Shape changes and copies.
Tensor reshape(Tensor x, Shape shape);
Tensor transpose(const Tensor& x, std::initializer_list<int> axes, Workers* pool = nullptr);
Tensor broadcastTo(const Tensor& x, const Shape& shape);
Tensor slice(const Tensor& x, int axis, std::int64_t begin, std::int64_t end, Workers* pool = nullptr);
Tensor concatenate(const std::vector<const Tensor*>& parts, int axis, Workers* pool = nullptr);
Tensor stack(const std::vector<const Tensor*>& parts, int axis);
// Entries of x at the given indices along an axis (indices must lie inside that axis).
Tensor take(const Tensor& x, std::span<const std::int32_t> indices, int axis);

// Elementwise with broadcasting.
Tensor add(const Tensor& a, const Tensor& b, Workers* pool = nullptr);
Tensor multiply(const Tensor& a, const Tensor& b, Workers* pool = nullptr);
Tensor multiply(Tensor a, float factor, Workers* pool = nullptr);
// (a * factor) * b in one pass, rounded like the two products.
Tensor multiply(const Tensor& a, float factor, const Tensor& b, Workers* pool = nullptr);
// 1 where x is NaN, else 0.
Tensor isNan(const Tensor& x);
// mask != 0 ? a : b, all three broadcast together.
Tensor select(const Tensor& mask, const Tensor& a, const Tensor& b, Workers* pool = nullptr);
Tensor sin(Tensor x);
Tensor cos(Tensor x);
Tensor tanh(Tensor x, Workers* pool = nullptr);
Tensor erf(Tensor x, Workers* pool = nullptr);
// Exact GELU: x * 0.5 * (1 + erf(x * 0.70710677)).
Tensor gelu(Tensor x, Workers* pool = nullptr);

// Kernels compiled for AVX2 as well as the baseline, chosen when the program starts.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define LORVANE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define LORVANE_VECTOR_CLONES
#endif

// Vectorized erf of n floats in place.
void erfInPlace(float* x, std::int64_t n);
// exp of n floats in place, within 2 ulp for inputs in [-87, 88].
void expInPlace(float* x, std::int64_t n);
// Softmax of n floats in place, the maximum subtracted first.
void softmaxInPlace(float* x, std::int64_t n);

// x [..., K] times w [N, K] transposed: [..., N], through sgemm.
Tensor matmulTransposed(const Tensor& x, const Tensor& w, Workers* pool = nullptr);
// The same plus bias [rows] when given; `firstRow` and `rows` select a block of w's rows, so
// a fused weight can be used in parts.
Tensor linear(const Tensor& x, const Tensor& w, const Tensor* bias, Workers* pool = nullptr,
              std::int64_t firstRow = 0, std::int64_t rows = -1);

// Batched products of rank-3 arrays: a [B, M, K] times b [B, K, N] (or b [B, N, K] transposed).
// A batch of 1 broadcasts.
Tensor batchedMatmul(const Tensor& a, const Tensor& b, bool transposeB, Workers* pool = nullptr);

// x / sqrt(mean(x^2) + eps) * weight over the last axis; no weight when null.
Tensor rmsNorm(const Tensor& x, const Tensor* weight, float eps, Workers* pool = nullptr);

// Rotary encoding of x [B, L, H, d] with token positions 0 ... L-1 along axis 1, in the
// non-traditional layout: pair i is (dim i, dim i + d/2), angle = position * base^(-2i/d).
Tensor rope(Tensor x, double base, Workers* pool = nullptr);

// Scaled dot-product attention without mask, heads interleaved: q [Bq, L, H, d],
// k and v [B, Lc, H, d] with Bq = B or 1 (broadcast); result [B, L, H, d]. The softmax
// subtracts each row's maximum.
Tensor attention(const Tensor& q, const Tensor& k, const Tensor& v, float scale, Workers* pool = nullptr);

// Single-threaded BLAS inside our own threads, so the two never oversubscribe the cores.
void useSingleThreadedBlas();

}  // namespace lorvane
