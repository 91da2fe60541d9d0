/*
 * Checks checkpoint generation from tensor recipes down to the installed models and the
 * command-line tool. Results are compared with JSON manifests and file hashes from a reference
 * writer, with literal header text, and with hand-picked rounding cases. The helpers decode the
 * length prefix and JSON header on their own, so the layout is checked without relying on the
 * writer's private functions. Data flows from a recipe to a weight map, then to serialized bytes,
 * which are hashed, parsed or deliberately damaged. The last two tests also need the build tree to
 * hold the installed models and the tool.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/wait.h>

#include "CheckpointWriter.hpp"
#include "TempFolder.hpp"

namespace ck = lorvane::checkpoint;
using lorvane::test::readFile;
using lorvane::test::TempFolder;
using nlohmann::json;

namespace {

// Loads the reference description of one recipe. If the file cannot be opened, the parser sees
// empty input and throws, so the calling test fails instead of comparing against nothing.
json manifest(const std::string& name) {
    std::ifstream in(std::string(LORVANE_TEST_DATA) + "/ivrel/" + name + "-tensors.json");
    return json::parse(in);
}

// Pads to 16 lower-case digits, because the manifests store hashes as text and a dropped leading
// zero would make equal hashes compare unequal. The 17th char holds the terminator.
std::string hex(std::uint64_t h) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// Builds the little-endian length prefix from the highest byte down: bytes 48 01 followed by six
// zeros (in hex) give 0x148, or 328. The file must have at least eight bytes.
std::uint64_t headerLength(const std::string& file) {
    std::uint64_t n = 0;
    for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(file[static_cast<std::size_t>(i)]);
    return n;
}

// Cuts out exactly the announced header. The padding spaces at its end are JSON whitespace, so
// they need no trimming.
json header(const std::string& file) {
    return json::parse(file.substr(8, static_cast<std::size_t>(headerLength(file))));
}

// Every tensor in the recipe's order, with the reference writer's shape and value hash.
void expectManifest(const ck::Weights& w, const json& m) {
    // A fatal check, because the loop below indexes the manifest's list by position. It leaves
    // only this helper; the calling test carries on with its file checks.
    ASSERT_EQ(w.size(), m["tensors_count"].get<std::size_t>());
    std::size_t values = 0, i = 0;
    for (const auto& [name, tensor] : w) {
        const json& t = m["tensors"][i++];
        // Also fatal: once the names diverge, each later comparison would pair unrelated tensors.
        ASSERT_EQ(name, t["name"].get<std::string>());
        EXPECT_EQ(tensor.shape, t["shape"].get<std::vector<std::int64_t>>()) << name;
        EXPECT_EQ(hex(ck::valueHash(tensor)), t["hash"].get<std::string>()) << name;
        // Present only for some tensors. Negative zero compares equal to zero here, although the
        // value hash tells the two apart.
        if (t.contains("nonzero")) {
            EXPECT_EQ(std::count_if(tensor.values.begin(), tensor.values.end(), [](float v) { return v != 0; }),
                      t["nonzero"].get<std::ptrdiff_t>())
                << name;
        }
        // Exact float comparison of up to four leading values, which shows where a tensor starts
        // to differ when its hash does not match. Tensors with fewer than four values are compared
        // in full.
        if (t.contains("first")) {
            for (std::size_t k = 0; k < 4 && k < tensor.size(); ++k)
                EXPECT_EQ(tensor.values[k], t["first"][k].get<float>()) << name;
        }
        values += tensor.size();
    }
    EXPECT_EQ(values, m["values"].get<std::size_t>());
    // The combined hash runs over the tensors in map order, so it also depends on their sequence.
    EXPECT_EQ(hex(ck::valueHash(w)), m["hash_all"].get<std::string>());
}

// Sizes and FNV-1a hashes of the files the reference writer produced from the same recipes.
struct ReferenceFile {
    std::size_t size;
    std::uint64_t fnv;
};

// One recipe run: which generator to call, for which model kind, and what its output must look
// like.
struct ReferenceSet {
    const char* manifest;
    bool seeded;
    bool classification;
    ReferenceFile f32, f16;  // f16.size == 0: no reference
};

// The empty braces leave the f16 size at zero, which makes the recipe test skip the half-precision
// comparison for the seeded sets.
const ReferenceSet referenceSets[] = {
    {"seeded-classifier", true, true, {54576712, 0x6f79bf3fc23c0655ULL}, {}},
    {"seeded-regressor", true, false, {54592012, 0x15ed18e0c70353a5ULL}, {}},
    {"constructed-classifier", false, true, {54497520, 0xd92778ac81c7015cULL}, {27266548, 0x20dc3f7e104cbf62ULL}},
    {"constructed-regressor", false, false, {54115028, 0x7312c8daa1a9c0bbULL}, {27074726, 0x63de95abf30a12c2ULL}},
};

// The size is checked apart from the hash, so a failure shows whether the layout or just the
// content changed.
void expectFile(const std::string& file, const ReferenceFile& ref) {
    EXPECT_EQ(file.size(), ref.size);
    EXPECT_EQ(hex(ck::fnv1a(file)), hex(ref.fnv));
}

}  // namespace

TEST(CheckpointWriter, RecipesReproduceTheReferenceTensorsAndFiles) {
    for (const auto& ref : referenceSets) {
        // Adds the set's name to failure messages, since all sets share the same checks.
        SCOPED_TRACE(ref.manifest);
        ck::Weights w = ref.seeded ? ck::seeded(ref.classification) : ck::constructed(ref.classification);
        expectManifest(w, manifest(ref.manifest));
        expectFile(ck::bytes(w), ref.f32);
        if (ref.f16.size) expectFile(ck::bytes(w, ck::Storage::f16), ref.f16);
    }
}

TEST(CheckpointWriter, SeededValuesFollowTheirRules) {
    ck::Weights w = ck::seeded(true);
    EXPECT_EQ(w.begin()->first, "icl_block.head.0.bias");
    EXPECT_EQ(w.begin()->second.values[0], 0.07171644f);
    EXPECT_EQ(std::prev(w.end())->first, "row_embedding.y_emb.weight");
    // Each rule's range; a linear's bound is 1 / sqrt(fan_in).
    auto range = [&](const std::string& name) {
        auto [lo, hi] = std::minmax_element(w.at(name).values.begin(), w.at(name).values.end());
        return std::pair<float, float>{*lo, *hi};
    };
    auto hs = range("icl_block.layers.3.attn.sdpa.query_scaling.head_scale");
    EXPECT_GE(hs.first, 0.5f);
    EXPECT_LT(hs.second, 1.0f);
    auto qkv = range("icl_block.layers.3.attn.qkv_lin.weight");
    EXPECT_GE(qkv.first, -1 / std::sqrt(512.0f));
    EXPECT_LE(qkv.second, 1 / std::sqrt(512.0f));
    // With a fan-in of 512 the bound is about 0.0442. Demanding a maximum above 90% of it catches
    // a generator that stays inside the range but uses too little of it.
    EXPECT_GT(qkv.second, 0.9f / std::sqrt(512.0f));
    // A different seed gives different weights of the same layout.
    ck::Weights other = ck::seeded(true, 1);
    ASSERT_EQ(other.size(), w.size());
    EXPECT_NE(ck::valueHash(other), ck::valueHash(w));
    // The gate's output width differs between blocks: one value in row block 1, 32 in row block 2.
    EXPECT_EQ(w.at("row_embedding.row_blocks.1.attn.sdpa.query_scaling.gate.2.bias").shape, std::vector<std::int64_t>{1});
    EXPECT_EQ(w.at("row_embedding.row_blocks.2.attn.sdpa.query_scaling.gate.2.bias").shape, std::vector<std::int64_t>{32});
}

TEST(CheckpointWriter, HalfPrecisionRoundsToNearestEven) {
    struct Case {
        float value;
        std::uint16_t half;
        std::uint16_t bfloat;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Each input is paired with its expected binary16 and bfloat16 bits. A half keeps 10 mantissa
    // bits, so adding 2^-11 to 1 lands exactly between two halves; bfloat16 keeps 7, so the same
    // input simply rounds down to 1.
    const Case cases[] = {
        {0.0f, 0x0000, 0x0000},
        {-0.0f, 0x8000, 0x8000},
        {1.0f, 0x3c00, 0x3f80},
        {-2.0f, 0xc000, 0xc000},
        {65504.0f, 0x7bff, 0x4780},            // largest half
        {65519.0f, 0x7bff, 0x4780},            // below the halfway point to 65536
        {65520.0f, 0x7c00, 0x4780},            // halfway rounds to even: infinity
        {1e6f, 0x7c00, 0x4974},
        {inf, 0x7c00, 0x7f80},
        {-inf, 0xfc00, 0xff80},
        {1.0f + 0x1p-11f, 0x3c00, 0x3f80},     // tie, even stays
        {1.0f + 3 * 0x1p-11f, 0x3c02, 0x3f80}, // tie, odd rounds up
        {1.0f + 0x1p-11f + 0x1p-20f, 0x3c01, 0x3f80},
        {0x1p-14f, 0x0400, 0x3880},            // smallest normal half
        {0x1p-24f, 0x0001, 0x3380},            // smallest subnormal half
        {0x1p-25f, 0x0000, 0x3300},            // half of it: tie to even zero
        {0x1.8p-25f, 0x0001, 0x3340},          // above the tie
        {3 * 0x1p-25f, 0x0002, 0x33c0},        // 1.5 units: tie to even 2
        {0x1.ffcp-15f, 0x0400, 0x3880},        // subnormal rounding up into the normal range
        {1e-30f, 0x0000, 0x0da2},
        {30000.0f, 0x7753, 0x46ea},
        {static_cast<float>(-2.0 / 3.0), 0xb955, 0xbf2b},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ck::halfBits(c.value), c.half) << c.value;
        EXPECT_EQ(ck::bfloat16Bits(c.value), c.bfloat) << c.value;
    }
    auto nan = std::numeric_limits<float>::quiet_NaN();
    // Only the class of the result is tested: exponent bits all set and a nonzero mantissa. The
    // exact NaN payload is left open.
    EXPECT_EQ(ck::halfBits(nan) & 0x7c00, 0x7c00);
    EXPECT_NE(ck::halfBits(nan) & 0x3ff, 0);
    // This NaN has its single mantissa bit in the lower 16 bits. A plain shift would drop it and
    // leave 0x7f80, which is infinity.
    EXPECT_NE(ck::bfloat16Bits(std::bit_cast<float>(0x7f800001u)) & 0x7f, 0);  // a NaN stays a NaN
}

TEST(CheckpointWriter, HeaderListsTensorsInByteOrderWithPackedOffsets) {
    ck::Weights w;
    // Inserted out of order on purpose: the header must list B, a"quote, b.weight, following byte
    // values 0x42, 0x61, 0x62. The quote in a name exercises JSON escaping.
    w["b.weight"] = ck::Tensor::filled({2, 3}, 1.5f);
    w["B"] = ck::Tensor::filled({1}, -1.0f);
    w["a\"quote"] = ck::Tensor::filled({}, 2.0f);  // a scalar
    for (auto storage : {ck::Storage::f32, ck::Storage::f16, ck::Storage::bf16}) {
        std::string file = ck::bytes(w, storage);
        std::uint64_t n = headerLength(file);
        // Length prefix and padded header together end on a multiple of 8, where the tensor data
        // starts.
        EXPECT_EQ((8 + n) % 8, 0u);
        std::size_t item = storage == ck::Storage::f32 ? 4 : 2;
        const char* dtype = storage == ck::Storage::f32 ? "F32" : storage == ck::Storage::f16 ? "F16" : "BF16";
        // The tensors hold 1, 1 and 6 values, so the offsets in items are 0-1, 1-2 and 2-8. With
        // f32 that is bytes 0-4, 4-8 and 8-32.
        std::string expected = std::string("{\"B\":{\"dtype\":\"") + dtype + "\",\"shape\":[1],\"data_offsets\":[0," +
                               std::to_string(item) + "]},\"a\\\"quote\":{\"dtype\":\"" + dtype +
                               "\",\"shape\":[],\"data_offsets\":[" + std::to_string(item) + "," +
                               std::to_string(2 * item) + "]},\"b.weight\":{\"dtype\":\"" + dtype +
                               "\",\"shape\":[2,3],\"data_offsets\":[" + std::to_string(2 * item) + "," +
                               std::to_string(8 * item) + "]},\"__metadata__\":{\"format\":\"pt\"}}";
        EXPECT_EQ(file.substr(8, expected.size()), expected);
        // Whatever the announced length covers beyond the JSON text must be spaces.
        EXPECT_EQ(file.substr(8 + expected.size(), n - expected.size()), std::string(n - expected.size(), ' '));
        // The first 8 is the length prefix, the second the total number of values.
        EXPECT_EQ(file.size(), 8 + n + 8 * item);
        EXPECT_EQ(header(file)["a\"quote"]["shape"].size(), 0u);
        // The final four bytes belong to b.weight, the last tensor in order, which shows that data
        // follows the header's order. Copying them out avoids a misaligned float read.
        if (storage == ck::Storage::f32) {
            float last;
            std::memcpy(&last, file.data() + file.size() - 4, 4);
            EXPECT_EQ(last, 1.5f);
        }
    }
    ck::Weights bad;
    // The shape asks for four values but three are stored, which the header builder rejects.
    bad["x"].shape = {2, 2};
    bad["x"].values = {1, 2, 3};
    EXPECT_THROW(ck::bytes(bad), std::invalid_argument);
}

TEST(CheckpointWriter, WritesWholeFilesOrNone) {
    TempFolder folder;
    ck::Weights w;
    w["x"] = ck::Tensor::filled({3}, 0.25f);
    ck::writeFile(folder / "x.safetensors", w, ck::Storage::f16);
    EXPECT_EQ(readFile(folder / "x.safetensors"), ck::bytes(w, ck::Storage::f16));
    // A single entry means the temporary file was renamed and not left beside the result.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

    // The parent folder does not exist, so opening the temporary file fails. The writer must
    // report that without creating the folder.
    EXPECT_THROW(ck::writeFile(folder / "missing" / "x.safetensors", w), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(CheckpointWriter, MalformedWeightsBreakOneThing) {
    for (bool classification : {true, false}) {
        ck::Weights w = ck::seeded(classification);
        // Classifiers have 10 outputs and regressors 999. The altered head takes the size of the
        // other kind.
        std::size_t outputs = classification ? 10 : 999, other = classification ? 999 : 10;
        ck::Weights head = ck::withOtherHeadSize(w);
        EXPECT_EQ(head.at("icl_block.head.2.bias").size(), other);
        EXPECT_EQ(head.at("icl_block.head.2.weight").shape, (std::vector<std::int64_t>{static_cast<std::int64_t>(other), 8}));
        // The altering functions work on a copy, so the original map keeps its head.
        EXPECT_EQ(w.at("icl_block.head.2.bias").size(), outputs);
        EXPECT_EQ(head.size(), w.size());

        const std::string name = "row_embedding.col_blocks.2.inducing_points";
        ck::Weights missing = ck::without(w, name);
        EXPECT_EQ(missing.size(), w.size() - 1);
        EXPECT_FALSE(missing.contains(name));
        ck::Weights shape = ck::withWrongShape(w, name);
        EXPECT_EQ(shape.at(name).shape, (std::vector<std::int64_t>{127, 128}));
        EXPECT_EQ(shape.at(name).size(), 127u * 128u);
        // The values shrink along with the shape (127 * 128), so the file stays consistent in
        // itself and only disagrees with the expected model.
        EXPECT_NO_THROW(ck::bytes(shape));
    }
    EXPECT_THROW(ck::without(ck::seeded(true), "no.such.tensor"), std::invalid_argument);
    EXPECT_THROW(ck::withWrongShape(ck::seeded(true), "no.such.tensor"), std::invalid_argument);
}

TEST(CheckpointWriter, FileFaultsAreTheClaimedDefects) {
    ck::Weights w;
    w["a"] = ck::Tensor::filled({8}, 1.0f);
    w["b"] = ck::Tensor::filled({2, 2}, 2.0f);
    for (auto storage : {ck::Storage::f32, ck::Storage::bf16}) {
        const std::string good = ck::bytes(w, storage);
        const std::uint64_t n = headerLength(good);

        std::string truncated = ck::withFault(good, ck::FileFault::truncated);
        EXPECT_LT(truncated.size(), good.size());
        // The header still promises data up to the end offset of b, the last tensor, which now
        // lies past the end of the file.
        EXPECT_GT(8 + n + header(truncated)["b"]["data_offsets"][1].get<std::uint64_t>(), truncated.size());

        std::string tooLong = ck::withFault(good, ck::FileFault::headerTooLong);
        EXPECT_EQ(tooLong.size(), good.size());
        // Eight bytes are taken by the prefix, so a header can be at most size - 8 long.
        EXPECT_GT(headerLength(tooLong), tooLong.size() - 8);

        std::string mismatch = ck::withFault(good, ck::FileFault::sizeMismatch);
        json a = header(mismatch)["a"];
        // The dimension goes from 8 to 9 while the byte range stays put. In f32 the range is 32
        // bytes but nine values need 36.
        EXPECT_EQ(a["shape"], json::array({9}));
        EXPECT_EQ(a["data_offsets"], header(good)["a"]["data_offsets"]);

        std::string dtype = ck::withFault(good, ck::FileFault::unknownDtype);
        EXPECT_EQ(header(dtype)["a"]["dtype"], "I64");
        EXPECT_EQ(header(dtype)["b"]["dtype"], header(good)["b"]["dtype"]);
        // The replacement must not move anything: an unchanged header length keeps the data
        // offsets valid, leaving the dtype as the one defect.
        EXPECT_EQ(headerLength(dtype), n);
    }
    EXPECT_THROW(ck::withFault("short", ck::FileFault::truncated), std::invalid_argument);
}

TEST(CheckpointWriter, BuildInstallsTheConstructedFloat16Models) {
    const std::filesystem::path models = std::string(LORVANE_BUILD_DIR) + "/share/lorvane/models";
    for (const auto& ref : referenceSets) {
        // The installed models are compared as f16, and seeded sets carry no f16 reference.
        if (ref.seeded) continue;
        expectFile(readFile(models / (ref.classification ? "classifier.safetensors" : "regressor.safetensors")), ref.f16);
    }
}

TEST(CheckpointWriter, ProgramRefusesBadArgumentsWithoutWriting) {
    TempFolder folder;
    const std::string tool = std::string(LORVANE_BUILD_DIR) + "/Tools/Checkpoint/lorvane-checkpoint";
    // Runs the tool through the shell and returns its exit code, or -1 if it did not exit
    // normally. Each run overwrites the err file, so it holds the messages of the latest run.
    auto run = [&](const std::string& arguments) {
        int status = std::system((tool + " " + arguments + " 2>" + (folder / "err").string()).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const auto out = (folder / "out.safetensors").string();
    EXPECT_EQ(run(""), 2);
    EXPECT_EQ(run("seeded tree " + out), 2);
    EXPECT_EQ(run("seeded classifier " + out + " --seed 12x"), 2);
    // Leaving out the tensor name is a usage error (2), whereas naming an unknown tensor is a
    // failure while doing the work (1).
    EXPECT_EQ(run("malformed missing classifier " + out), 2);
    EXPECT_EQ(run("malformed missing classifier " + out + " no.such.tensor"), 1);
    EXPECT_EQ(run("malformed sideways classifier " + out), 2);
    EXPECT_NE(readFile(folder / "err").find("lorvane-checkpoint: "), std::string::npos);
    // Checked after all the refused runs, so none of them may have created the output.
    EXPECT_FALSE(std::filesystem::exists(out));

    EXPECT_EQ(run("malformed head-size regressor " + out), 0);
    // A regressor has 999 outputs, so its altered head has 10.
    EXPECT_EQ(header(readFile(out))["icl_block.head.2.bias"]["shape"], json::array({10}));
    EXPECT_EQ(run("malformed dtype classifier " + out), 0);
    // The dtype fault hits the first tensor in order, which is this one in a classifier.
    EXPECT_EQ(header(readFile(out))["icl_block.head.0.bias"]["dtype"], "I64");
}
