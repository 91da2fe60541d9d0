#pragma once
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Writes safetensors checkpoints for the Ivrel model: the format itself, the two weight recipes
// (seeded test weights, constructed user weights) and deliberately broken files for tests.
namespace lorvane::checkpoint {

struct Tensor {
    std::vector<std::int64_t> shape;
    std::vector<float> values;  // row-major

    static Tensor zeros(std::vector<std::int64_t> shape);
    static Tensor filled(std::vector<std::int64_t> shape, float value);
    std::size_t size() const noexcept { return values.size(); }
    // Element (r, c) of a 2-D tensor.
    float& at(std::int64_t r, std::int64_t c) { return values.at(static_cast<std::size_t>(r * shape.at(1) + c)); }
};

// Tensors by name; the map's order is the ascending byte order the files use.
using Weights = std::map<std::string, Tensor>;
using Metadata = std::vector<std::pair<std::string, std::string>>;

enum class Storage { f32, f16, bf16 };

// float32 to IEEE half / bfloat16 bits, rounding to nearest even (overflow gives infinity).
std::uint16_t halfBits(float value) noexcept;
std::uint16_t bfloat16Bits(float value) noexcept;

// The safetensors layout: 8-byte little-endian header length, a compact JSON header (tensors in
// name order, then "__metadata__"), padded with spaces to a multiple of 8, then the packed data.
void write(std::ostream& out, const Weights& weights, Storage storage = Storage::f32,
           const Metadata& metadata = {{"format", "pt"}});
std::string bytes(const Weights& weights, Storage storage = Storage::f32,
                  const Metadata& metadata = {{"format", "pt"}});
// Writes beside the target and renames, so a failed write never leaves a partial file.
// Throws std::runtime_error naming the path.
void writeFile(const std::filesystem::path& path, const Weights& weights, Storage storage = Storage::f32);

// h = h * 0x100000001b3 + bits(value) mod 2^64 over the float32 patterns, in order.
std::uint64_t valueHash(const Tensor& tensor, std::uint64_t h = 0) noexcept;
std::uint64_t valueHash(const Weights& weights) noexcept;
// FNV-1a, 64 bits, over raw bytes.
std::uint64_t fnv1a(std::string_view data) noexcept;

// Random weights from the seeded generator (seed 724 classifier, 725 regressor). Tests only.
Weights seeded(bool classification);
Weights seeded(bool classification, std::uint64_t seed);
// The weights that make the network an in-context kernel smoother: what users get.
Weights constructed(bool classification);

// Faults a loader must refuse.
Weights withOtherHeadSize(Weights weights);  // the head's output count of the other model
Weights without(Weights weights, const std::string& name);
Weights withWrongShape(Weights weights, const std::string& name);  // one row (or element) short

enum class FileFault {
    truncated,       // data ends before the last tensor's offsets
    headerTooLong,   // the header length points past the end of the file
    sizeMismatch,    // the first tensor's shape does not match its byte range
    unknownDtype,    // the first tensor claims an unsupported dtype
};
std::string withFault(std::string fileBytes, FileFault fault);

}  // namespace lorvane::checkpoint
