/*
 * Turns a map of named tensors into a safetensors file: an 8-byte little-endian header length, a
 * JSON header padded with spaces, then the raw values. The header builder and the data loop walk
 * the same map in the same order, which is what makes the recorded offsets match the data. Values
 * are stored as f32 or rounded to one of two 16-bit formats. Hashes over values and bytes allow
 * comparison with references. The remaining functions produce defective models, either by changing
 * the tensor map before serialization or by editing finished bytes without shifting them.
 */
#include "CheckpointWriter.hpp"

#include <bit>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace lorvane::checkpoint {

namespace {

// An empty shape yields 1, because a scalar holds one value, and a zero dimension yields 0.
// Negative dimensions are rejected before the cast, which would turn them into huge counts.
std::size_t elementCount(const std::vector<std::int64_t>& shape) {
    std::size_t n = 1;
    for (auto d : shape) {
        if (d < 0) throw std::invalid_argument("negative tensor dimension");
        n *= static_cast<std::size_t>(d);
    }
    return n;
}

std::size_t itemSize(Storage storage) { return storage == Storage::f32 ? 4 : 2; }

const char* dtypeName(Storage storage) {
    switch (storage) {
    case Storage::f32: return "F32";
    case Storage::f16: return "F16";
    case Storage::bf16: return "BF16";
    }
    // Reached only for a value outside the enumerators; each named storage returns above.
    return "F32";
}

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (char ch : text) {
        auto u = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += ch;
        }
    }
    out += '"';
}

void putLittle(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Builds the JSON text, checking each tensor's value count against its shape on the way. Offsets
// count from the start of the data section, not of the file, and each tensor begins where the
// previous one ends.
std::string header(const Weights& weights, Storage storage, const Metadata& metadata) {
    std::string text = "{";
    std::size_t offset = 0;
    bool first = true;
    for (const auto& [name, tensor] : weights) {
        if (tensor.values.size() != elementCount(tensor.shape))
            throw std::invalid_argument("tensor " + name + " holds a different number of values than its shape");
        std::size_t end = offset + tensor.values.size() * itemSize(storage);
        if (!first) text += ',';
        first = false;
        appendJsonString(text, name);
        text += ":{\"dtype\":\"";
        text += dtypeName(storage);
        text += "\",\"shape\":[";
        for (std::size_t i = 0; i < tensor.shape.size(); ++i) {
            if (i) text += ',';
            text += std::to_string(tensor.shape[i]);
        }
        text += "],\"data_offsets\":[" + std::to_string(offset) + ',' + std::to_string(end) + "]}";
        offset = end;
    }
    // Metadata goes after the tensors, and the comma is needed only if at least one tensor came
    // before it.
    if (!metadata.empty()) {
        if (!first) text += ',';
        text += "\"__metadata__\":{";
        for (std::size_t i = 0; i < metadata.size(); ++i) {
            if (i) text += ',';
            appendJsonString(text, metadata[i].first);
            text += ':';
            appendJsonString(text, metadata[i].second);
        }
        text += '}';
    }
    text += '}';
    // Pads to a multiple of 8, so that with the 8-byte prefix the data starts aligned: 61
    // characters get 3 spaces, 64 get none thanks to the outer modulo.
    text.append((8 - text.size() % 8) % 8, ' ');
    return text;
}

}  // namespace

Tensor Tensor::zeros(std::vector<std::int64_t> shape) { return filled(std::move(shape), 0.0f); }

Tensor Tensor::filled(std::vector<std::int64_t> shape, float value) {
    Tensor t;
    // The count must be taken before the shape is moved away on the next line.
    t.values.assign(elementCount(shape), value);
    t.shape = std::move(shape);
    return t;
}

// Rounds a float to binary16, ties to even, working on the bits. The exponent is rebased from bias
// 127 to 15; results from 31 up become infinity, 1 to 30 are normal halves, and anything lower is
// handled as a subnormal.
std::uint16_t halfBits(float value) noexcept {
    auto x = std::bit_cast<std::uint32_t>(value);
    auto sign = static_cast<std::uint16_t>((x >> 16) & 0x8000);
    std::uint32_t exponent = (x >> 23) & 0xff;
    std::uint32_t mantissa = x & 0x7fffff;
    if (exponent == 0xff)  // infinity, or a NaN kept quiet
        return static_cast<std::uint16_t>(sign | 0x7c00 | (mantissa ? 0x200 | (mantissa >> 13) : 0));
    int e = static_cast<int>(exponent) - 127 + 15;
    if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7c00);
    if (e >= 1) {
        std::uint32_t result = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
        std::uint32_t rest = mantissa & 0x1fff;
        // 65520 gives result 0x7bff and rest 0x1000, an exact tie on an odd value, so it becomes
        // 0x7c00, infinity.
        if (rest > 0x1000 || (rest == 0x1000 && (result & 1))) ++result;  // a carry may reach infinity, as it should
        return static_cast<std::uint16_t>(sign | result);
    }
    // Below the smallest normal half: count units of 2^-24.
    if (exponent == 0) return sign;  // float subnormals are far below half a unit
    // The shift that turns the 24-bit significand into units of 2^-24. It is at least 14 here;
    // above 24 the value is below half a unit and rounds to a signed zero.
    int shift = 126 - static_cast<int>(exponent);
    if (shift > 24) return sign;
    // Restores the implicit leading one, which the stored mantissa leaves out.
    std::uint32_t m = mantissa | 0x800000;
    std::uint32_t units = m >> shift;
    std::uint32_t rest = m & ((1u << shift) - 1);
    std::uint32_t halfway = 1u << (shift - 1);
    // For 1.5 units (3 * 2^-25) the shift is 23, units is 1 and rest equals halfway, so the odd 1
    // goes up to 2. Reaching 0x400 needs no special case, as that is the encoding of the smallest
    // normal half.
    if (rest > halfway || (rest == halfway && (units & 1))) ++units;
    return static_cast<std::uint16_t>(sign | units);
}

std::uint16_t bfloat16Bits(float value) noexcept {
    auto x = std::bit_cast<std::uint32_t>(value);
    // NaNs bypass the rounding, since the addition below could carry out of the mantissa. Bit 0x40
    // keeps the mantissa nonzero after the low half is dropped.
    if ((x & 0x7f800000) == 0x7f800000 && (x & 0x7fffff)) return static_cast<std::uint16_t>((x >> 16) | 0x40);
    // Adds just under half, plus one if the kept part is odd, so ties go to even. 65504 is
    // 0x477fe000; its kept part 0x477f is odd, the sum is 0x47806000 and the result 0x4780.
    x += 0x7fff + ((x >> 16) & 1);
    return static_cast<std::uint16_t>(x >> 16);
}

void write(std::ostream& out, const Weights& weights, Storage storage, const Metadata& metadata) {
    // Values are copied to the stream straight from memory, which yields the right byte order only
    // on a little-endian machine.
    static_assert(std::endian::native == std::endian::little, "the files are little-endian");
    // Built before any output, so a tensor whose values do not fit its shape throws while the
    // stream is still untouched.
    std::string text = header(weights, storage, metadata);
    std::string length;
    putLittle(length, text.size(), 8);
    out.write(length.data(), static_cast<std::streamsize>(length.size()));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::vector<std::uint16_t> narrow;
    for (const auto& entry : weights) {
        const auto& values = entry.second.values;
        if (storage == Storage::f32) {
            out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
            continue;
        }
        // The buffer is reused between tensors and resized to each one's exact count.
        narrow.resize(values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            narrow[i] = storage == Storage::f16 ? halfBits(values[i]) : bfloat16Bits(values[i]);
        out.write(reinterpret_cast<const char*>(narrow.data()), static_cast<std::streamsize>(narrow.size() * 2));
    }
}

std::string bytes(const Weights& weights, Storage storage, const Metadata& metadata) {
    std::ostringstream out(std::ios::binary);
    write(out, weights, storage, metadata);
    return std::move(out).str();
}

// Writes to a temporary name in the same folder and renames it at the end, so readers of the final
// path never see a half-written file. The process id keeps concurrent processes from sharing a
// temporary file.
void writeFile(const std::filesystem::path& path, const Weights& weights, Storage storage) {
    auto temporary = path;
    temporary += ".partial-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) write(out, weights, storage);
        // Pushes buffered bytes out before the state is tested; otherwise a full disk might go
        // unnoticed until the stream closes.
        out.flush();
        if (!out) {
            // A separate error code keeps a failed removal from throwing in place of the error
            // being reported.
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw std::runtime_error("Cannot write " + path.string());
        }
    }
    // The inner block has ended, so the stream is closed before the rename.
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error("Cannot write " + path.string() + ": " + error.message());
    }
}

// Hashes the bit patterns, so 0.0 and -0.0 differ. Names and shapes do not enter the hash, and
// passing in h lets a caller chain several tensors.
std::uint64_t valueHash(const Tensor& tensor, std::uint64_t h) noexcept {
    for (float v : tensor.values) h = h * 0x100000001b3ULL + std::bit_cast<std::uint32_t>(v);
    return h;
}

std::uint64_t valueHash(const Weights& weights) noexcept {
    std::uint64_t h = 0;
    for (const auto& entry : weights) h = valueHash(entry.second, h);
    return h;
}

std::uint64_t fnv1a(std::string_view data) noexcept {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // The unsigned cast matters: a sign-extended byte such as 0xff would flip the upper bits of h
    // as well.
    for (char ch : data) h = (h ^ static_cast<unsigned char>(ch)) * 0x100000001b3ULL;
    return h;
}

namespace {

// Returns a reference into the map, so callers change the tensor in place.
Tensor& find(Weights& weights, const std::string& name) {
    auto it = weights.find(name);
    if (it == weights.end()) throw std::invalid_argument("no tensor " + name);
    return it->second;
}

std::size_t headerLength(const std::string& file) {
    if (file.size() < 8) throw std::invalid_argument("not a checkpoint");
    std::uint64_t n = 0;
    for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(file[static_cast<std::size_t>(i)]);
    // Compares with size - 8 instead of adding 8 to n, which could wrap for a huge claimed length.
    // Callers may therefore index anywhere within the header.
    if (n > file.size() - 8) throw std::invalid_argument("not a checkpoint");
    return static_cast<std::size_t>(n);
}

// Replaces the first occurrence of `from` inside the header by a text of the same length.
void replaceInHeader(std::string& file, std::string_view from, std::string_view to) {
    std::size_t n = headerLength(file);
    auto at = std::string_view(file).substr(8, n).find(from);
    // Equal lengths are required because growth or shrinkage would invalidate the length prefix
    // and shift the data.
    if (at == std::string_view::npos || from.size() != to.size()) throw std::invalid_argument("header not as expected");
    file.replace(8 + at, from.size(), to);
}

}  // namespace

// Swaps the output count between 10 and 999 in both the bias and the weight, so the two still
// agree with each other. The weight's second dimension is kept, giving for example {999, 8}. The
// argument is a copy, so the caller's map is unaffected.
Weights withOtherHeadSize(Weights weights) {
    auto& bias = find(weights, "icl_block.head.2.bias");
    auto& weight = find(weights, "icl_block.head.2.weight");
    std::int64_t outputs = bias.size() == 10 ? 999 : 10;
    std::int64_t hidden = weight.shape.size() == 2 ? weight.shape[1] : 1;
    bias = Tensor::filled({outputs}, 0.01f);
    weight = Tensor::filled({outputs, hidden}, 0.01f);
    return weights;
}

Weights without(Weights weights, const std::string& name) {
    if (weights.erase(name) == 0) throw std::invalid_argument("no tensor " + name);
    return weights;
}

Weights withWrongShape(Weights weights, const std::string& name) {
    auto& t = find(weights, name);
    if (t.shape.empty() || t.shape[0] < 1) throw std::invalid_argument("tensor " + name + " cannot shrink");
    --t.shape[0];
    // Drops the surplus values so that the count matches the shape again; otherwise serialization
    // would refuse the tensor.
    t.values.resize(elementCount(t.shape));
    return weights;
}

// Damages a finished file in one way and returns it. The file must begin with a valid length
// prefix, or the first line throws.
std::string withFault(std::string file, FileFault fault) {
    std::size_t n = headerLength(file);
    switch (fault) {
    case FileFault::truncated:
        // Requires at least four data bytes, so that the cut cannot reach into the header.
        if (file.size() < 8 + n + 4) throw std::invalid_argument("checkpoint has no data to cut");
        file.resize(file.size() - 4);
        break;
    case FileFault::headerTooLong: {
        std::uint64_t claimed = file.size();  // 8 more than what follows the length field
        for (int i = 0; i < 8; ++i) file[static_cast<std::size_t>(i)] = static_cast<char>((claimed >> (8 * i)) & 0xff);
        break;
    }
    case FileFault::sizeMismatch: {
        // Add one to the first dimension of the first tensor: its bytes no longer fit the shape.
        auto at = file.find("\"shape\":[", 8);
        // The search runs over the entire file, so a match past the header would be tensor data
        // and is refused.
        if (at == std::string::npos || at >= 8 + n) throw std::invalid_argument("header not as expected");
        std::size_t digit = at + 9;
        std::size_t end = digit;
        while (end < file.size() && file[end] >= '0' && file[end] <= '9') ++end;
        std::string old = file.substr(digit, end - digit);
        std::string grown = std::to_string(std::stoull(old) + 1);
        // Keeps the digit count unchanged so nothing moves: 8 becomes 9, but 9 would become 10 and
        // turns into 8 instead.
        if (grown.size() != old.size()) grown = std::to_string(std::stoull(old) - 1);
        file.replace(digit, old.size(), grown);
        break;
    }
    case FileFault::unknownDtype: {
        auto at = file.find("\"dtype\":\"", 8);
        if (at == std::string::npos || at >= 8 + n) throw std::invalid_argument("header not as expected");
        std::string_view rest = std::string_view(file).substr(at + 9, 4);
        // BF16 is one character longer than I64. Matching the quotes too lets a space follow the
        // closing quote, where JSON ignores it; inside the quotes it would become part of the
        // name.
        if (rest.starts_with("BF16")) replaceInHeader(file, "\"BF16\"", "\"I64\" ");
        else replaceInHeader(file, rest.substr(0, 3), "I64");
        break;
    }
    }
    return file;
}

}  // namespace lorvane::checkpoint
