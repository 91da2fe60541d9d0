/*
 * Decodes a safetensors checkpoint into float tensors: an 8-byte header length, a JSON header
 * describing each tensor, then the raw data. loadSafetensors reads the whole file into memory and
 * hands it to readSafetensors, which checks each entry's type, shape and byte range against the
 * data before allocating or reading its tensor. F32, F16 and BF16 are widened or copied to float,
 * and malformed input ends in the same Failure. The F16 path picks a vectorized loop when the
 * processor offers one.
 */
#include "Ivrel/Safetensors.hpp"

#include <nlohmann/json.hpp>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <limits>
#include <system_error>

#include "Base/Failure.hpp"

namespace lorvane {

namespace {

[[noreturn]] void incompatible() { throw Failure("Incompatible checkpoint"); }

std::uint64_t littleEndian64(const unsigned char* p) {
    std::uint64_t v = 0;
    // Starts at the highest byte, so p[0] ends up lowest whatever the host's byte order.
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// A non-negative JSON integer no larger than `limit`.
std::uint64_t count(const nlohmann::json& value, std::uint64_t limit) {
    // The parser may hold an integer as signed or unsigned, so both are accepted; 2.0 is a float
    // and is refused, as is -1.
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0)) incompatible();
    auto v = value.get<std::uint64_t>();
    if (v > limit) incompatible();
    return v;
}

}  // namespace

float halfToFloat(std::uint16_t bits) noexcept {
    std::uint32_t sign = static_cast<std::uint32_t>(bits & 0x8000u) << 16;
    std::uint32_t exponent = (bits >> 10) & 0x1fu;
    std::uint32_t mantissa = bits & 0x3ffu;
    std::uint32_t out;
    if (exponent == 0x1f) {
        out = sign | 0x7f800000u | (mantissa << 13);  // infinity or NaN
    } else if (exponent != 0) {
        // The exponent bias goes from 15 to 127, hence 112, and the 10 mantissa bits move to the
        // top of 23. For example 0x3c00 has exponent 15, which becomes 127, giving 1.0.
        out = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        out = sign;
    } else {  // subnormal: value = mantissa * 2^-24, exact in float
        float v = static_cast<float>(mantissa) * 0x1p-24f;
        return sign ? -v : v;
    }
    return std::bit_cast<float>(out);
}

namespace {

#if defined(__x86_64__)
// Eight at a time with the processor's half-precision conversion, exact like halfToFloat.
__attribute__((target("f16c,avx"))) void halvesToFloatsF16c(const unsigned char* p, float* out, std::uint64_t n) {
    std::uint64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(h));
    }
    // Handles the last n % 8 values, since a full vector load would run past the input.
    for (; i < n; ++i) out[i] = halfToFloat(static_cast<std::uint16_t>(p[2 * i] | p[2 * i + 1] << 8));
}
#endif

// Little-endian half-precision values to floats.
void halvesToFloats(const unsigned char* p, float* out, std::uint64_t n) {
#if defined(__x86_64__)
    // The processor is queried once, on first use; the vector loop needs both features, as its
    // target attribute states.
    static const bool f16c = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_F16C) && (c & bit_AVX);
    }();
    if (f16c) return halvesToFloatsF16c(p, out, n);
#endif
    for (std::uint64_t i = 0; i < n; ++i) out[i] = halfToFloat(static_cast<std::uint16_t>(p[2 * i] | p[2 * i + 1] << 8));
}

}  // namespace

// A bfloat16 is the upper half of a float, so the shift is exact: 0x3f80 becomes 0x3f800000, which
// is 1.0.
float bfloat16ToFloat(std::uint16_t bits) noexcept { return std::bit_cast<float>(static_cast<std::uint32_t>(bits) << 16); }

TensorMap readSafetensors(std::string_view bytes) {
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 8) incompatible();
    std::uint64_t headerLength = littleEndian64(raw);
    // Comparing with size - 8, already known not to wrap, avoids the overflow that adding 8 to a
    // huge header length could cause.
    if (headerLength > bytes.size() - 8) incompatible();
    // With exceptions turned off, a syntax error yields a discarded value, which the next line
    // turns into the usual Failure.
    nlohmann::json header = nlohmann::json::parse(bytes.substr(8, headerLength), nullptr, false);
    if (header.is_discarded() || !header.is_object()) incompatible();
    const unsigned char* data = raw + 8 + headerLength;
    std::uint64_t dataSize = bytes.size() - 8 - headerLength;

    TensorMap tensors;
    for (const auto& [name, info] : header.items()) {
        if (name == "__metadata__") continue;
        if (!info.is_object() || !info.contains("dtype") || !info.contains("shape") || !info.contains("data_offsets"))
            incompatible();
        const auto& dtype = info["dtype"];
        const auto& shapeJson = info["shape"];
        const auto& offsets = info["data_offsets"];
        if (!dtype.is_string() || !shapeJson.is_array() || !offsets.is_array() || offsets.size() != 2) incompatible();
        std::string type = dtype.get<std::string>();
        std::uint64_t width = type == "F32" ? 4 : (type == "F16" || type == "BF16") ? 2 : 0;
        if (width == 0 || shapeJson.size() > 4) incompatible();
        Shape shape;
        // The 2^62 limit keeps each dimension within int64_t.
        for (const auto& d : shapeJson) shape.push_back(static_cast<std::int64_t>(count(d, std::uint64_t(1) << 62)));
        // A non-empty tensor's element count must fit the data, so it cannot overflow here.
        std::uint64_t elements = std::find(shape.begin(), shape.end(), 0) == shape.end() ? 1 : 0;
        for (auto n : shape) {
            if (elements == 0) break;
            if (elements > dataSize / static_cast<std::uint64_t>(n)) incompatible();
            elements *= static_cast<std::uint64_t>(n);
        }
        std::uint64_t begin = count(offsets[0], dataSize), end = count(offsets[1], dataSize);
        // Offsets count from the start of the data section. An F16 tensor of shape [2, 3] has 6
        // elements and must span exactly 12 bytes; an empty shape counts as one element, and a
        // zero dimension requires begin == end.
        if (begin > end || end - begin != elements * width) incompatible();
        Tensor t = Tensor::uninitialized(shape);
        const unsigned char* p = data + begin;
        float* out = t.data();
        if (width == 4) {
            for (std::uint64_t i = 0; i < elements; ++i, p += 4) {
                // Built byte by byte because the header length can leave the data unaligned, and
                // to fix little-endian order on any host.
                std::uint32_t b = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                  static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
                out[i] = std::bit_cast<float>(b);
            }
        } else if (type == "F16") {
            halvesToFloats(p, out, elements);
        } else {
            for (std::uint64_t i = 0; i < elements; ++i, p += 2) out[i] = bfloat16ToFloat(static_cast<std::uint16_t>(p[0] | p[1] << 8));
        }
        tensors.emplace(name, std::move(t));
    }
    return tensors;
}

TensorMap loadSafetensors(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A failed open need not set errno, so ENOENT stands in when it is 0.
    if (!in) throw std::system_error(errno ? errno : ENOENT, std::generic_category(), path.string());
    std::ostringstream whole;  // one buffered copy, not a character at a time
    whole << in.rdbuf();
    if (in.bad()) throw std::system_error(EIO, std::generic_category(), path.string());
    // Calling str() on an rvalue can move the buffer out rather than copy it. An empty file gives
    // an empty string, which readSafetensors rejects as shorter than 8 bytes.
    std::string bytes = std::move(whole).str();
    return readSafetensors(bytes);
}

}  // namespace lorvane
