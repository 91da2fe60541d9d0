/*
 * Checks the reader of the safetensors format: an 8-byte header length, a JSON header and raw
 * tensor data. Well-formed files come from the checkpoint writer, while file() builds small ones
 * by hand around a header the writer would not produce. The same tensors are read in three storage
 * types and compared with the writer's own rounding, whose bit patterns are checked separately
 * against known values. Bad content has to raise a Failure with one fixed message, and a file that
 * cannot be opened a system error.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "CheckpointWriter.hpp"
#include "Base/Failure.hpp"
#include "Ivrel/Safetensors.hpp"
#include "TempFolder.hpp"

using namespace lorvane;
namespace ck = lorvane::checkpoint;

namespace {

// A file with the given header text and `data` bytes of payload.
std::string file(const std::string& header, std::size_t data) {
    std::string out(8, '\0');
    // Stores the header length in little-endian order: a header of 300 bytes (0x12c) begins with
    // 0x2c, 0x01 and six zero bytes.
    for (int i = 0; i < 8; ++i) out[std::size_t(i)] = char((header.size() >> (8 * i)) & 0xff);
    return out + header + std::string(data, '\0');
}

// Covers ranks 1, 2 and 4 and values that strain the narrow types: 65504 is the largest finite
// half, 1e-7 is subnormal as a half, and -0.3333 has to be rounded.
ck::Weights small() {
    ck::Weights w;
    w["a"] = ck::Tensor{{2, 3}, {1.5f, -2.0f, 0.0f, 65504.0f, 1e-7f, -0.3333f}};
    w["b.bias"] = ck::Tensor{{3}, {0.25f, 7.0f, -1.0f}};
    w["c"] = ck::Tensor{{1, 2, 1, 2}, {3, 4, 5, 6}};
    return w;
}

}  // namespace

TEST(Safetensors, ReadsEveryTensorWithItsShape) {
    for (auto storage : {ck::Storage::f32, ck::Storage::f16, ck::Storage::bf16}) {
        TensorMap t = readSafetensors(ck::bytes(small(), storage));
        ASSERT_EQ(t.size(), 3u);
        EXPECT_EQ(t.at("a").shape(), (Shape{2, 3}));
        EXPECT_EQ(t.at("c").shape(), (Shape{1, 2, 1, 2}));
        // The range-for keeps the temporary from small() alive for the whole loop, so the bound
        // names stay valid.
        for (const auto& [name, tensor] : small())
            for (std::size_t i = 0; i < tensor.values.size(); ++i) {
                float v = tensor.values[i];
                // Expected values go through the writer's own rounding, so the comparison can be
                // exact even where the narrow type cannot hold the number.
                float expected = storage == ck::Storage::f32   ? v
                                 : storage == ck::Storage::f16 ? halfToFloat(ck::halfBits(v))
                                                               : bfloat16ToFloat(ck::bfloat16Bits(v));
                EXPECT_EQ(t.at(name)[std::int64_t(i)], expected) << name << " " << i;
            }
    }
}

TEST(Safetensors, ConvertsHalfAndBfloat16BitPatterns) {
    struct Case {
        std::uint16_t bits;
        float value;
    };
    // The edges of the half format: 0x0001 and 0x03ff are the smallest and largest subnormals, and
    // 0x0400 is the smallest normal. 0x3555 has exponent field 13 and fraction 341, so it is (1 +
    // 341/1024) x 2^-2 = 0.333251953125.
    for (const Case& c : {Case{0x3c00, 1.0f}, Case{0xc000, -2.0f}, Case{0x7bff, 65504.0f}, Case{0x0001, 0x1p-24f},
                          Case{0x03ff, 1023 * 0x1p-24f}, Case{0x0400, 0x1p-14f}, Case{0x3555, 0.333251953125f},
                          Case{0x7c00, std::numeric_limits<float>::infinity()},
                          Case{0xfc00, -std::numeric_limits<float>::infinity()}})
        EXPECT_EQ(halfToFloat(c.bits), c.value) << std::hex << c.bits;
    // -0 equals 0 in a comparison, so the sign has to be tested by itself.
    EXPECT_TRUE(std::signbit(halfToFloat(0x8000)) && halfToFloat(0x8000) == 0.0f);
    EXPECT_TRUE(std::isnan(halfToFloat(0x7e00)));
    EXPECT_EQ(bfloat16ToFloat(0x3f80), 1.0f);
    // Sign 1, exponent field 129 and fraction 32/128 give -(1.25 x 2^2) = -5.
    EXPECT_EQ(bfloat16ToFloat(0xc0a0), -5.0f);
    EXPECT_TRUE(std::isnan(bfloat16ToFloat(0x7fc0)));
    // Every finite half survives the writer's rounding and our reading.
    for (std::uint32_t b = 0; b < 0x10000; ++b) {
        float v = halfToFloat(std::uint16_t(b));
        if (std::isfinite(v)) {
            ASSERT_EQ(ck::halfBits(v), b) << b;
        }
    }
}

TEST(Safetensors, RefusesMalformedFiles) {
    const std::string good = ck::bytes(small());
    // The shape 4294967296 x 4294967296 has 2^64 elements, which wraps to 0 in 64-bit arithmetic
    // and would then match its empty range [0,0]. The reader has to notice the overflow, not just
    // compare sizes.
    std::vector<std::string> bad{
        "",
        "\x10\0\0\0",
        ck::withFault(good, ck::FileFault::truncated),
        ck::withFault(good, ck::FileFault::headerTooLong),
        ck::withFault(good, ck::FileFault::sizeMismatch),
        ck::withFault(good, ck::FileFault::unknownDtype),
        file("not json", 0),
        file("[1, 2]", 0),
        file(R"({"x":{"dtype":"F32","shape":[2],"data_offsets":[0,8]}})", 4),      // data ends early
        file(R"({"x":{"dtype":"F32","shape":[2],"data_offsets":[8,0]}})", 8),      // reversed range
        file(R"({"x":{"dtype":"F32","shape":[-2],"data_offsets":[0,8]}})", 8),     // negative size
        file(R"({"x":{"dtype":"F32","shape":[2.5],"data_offsets":[0,8]}})", 8),
        file(R"({"x":{"dtype":"F32","shape":[3],"data_offsets":[0,8]}})", 8),      // shape and range differ
        file(R"({"x":{"dtype":"F32","shape":[1,1,1,1,2],"data_offsets":[0,8]}})", 8),  // rank 5
        file(R"({"x":{"dtype":"I32","shape":[2],"data_offsets":[0,8]}})", 8),
        file(R"({"x":{"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,0]}})", 0),
        file(R"({"x":{"dtype":"F32","shape":[2],"data_offsets":[0]}})", 8),
        file(R"({"x":{"dtype":"F32","shape":[2]}})", 8),
        file(R"({"x":[1]})", 8),
        file(R"({"x":{"dtype":3,"shape":[2],"data_offsets":[0,8]}})", 8),
    };
    // The index is printed with a failure, as the entries have no names of their own.
    for (std::size_t i = 0; i < bad.size(); ++i) {
        try {
            readSafetensors(bad[i]);
            ADD_FAILURE() << "case " << i << " was read";
        } catch (const Failure& e) {
            EXPECT_EQ(e.errorDescription(), "Incompatible checkpoint") << i;
        }
    }
    // Metadata, padding and empty tensors are fine.
    TensorMap t = readSafetensors(file(R"({"__metadata__":{"format":"pt"},"e":{"dtype":"F16","shape":[0,3],"data_offsets":[0,0]}}    )", 0));
    // A dimension of 0 gives 0 x 3 = 0 elements, which agrees with the range [0,0], and the shape
    // must survive although there is no data.
    EXPECT_EQ(t.at("e").shape(), (Shape{0, 3}));
}

TEST(Safetensors, LoadsFilesAndReportsMissingOnes) {
    test::TempFolder folder;
    ck::writeFile(folder / "small.safetensors", small());
    EXPECT_EQ(loadSafetensors(folder / "small.safetensors").at("b.bias")[1], 7.0f);
    // An absent file is a different error type from bad content, so a caller can tell the two
    // apart.
    EXPECT_THROW(loadSafetensors(folder / "absent.safetensors"), std::system_error);
}
