// lorvane-checkpoint: writes Ivrel checkpoints.
//   lorvane-checkpoint models DIR                       constructed classifier and regressor (float16), as installed
//   lorvane-checkpoint constructed MODEL FILE [--f32]   one constructed checkpoint (float16 unless --f32)
//   lorvane-checkpoint seeded MODEL FILE [--seed N]     random test weights (float32); never installed
//   lorvane-checkpoint malformed FAULT MODEL FILE [TENSOR]
//       FAULT: head-size, missing TENSOR, shape TENSOR, truncated, header-length, size-mismatch, dtype
// MODEL is "classifier" or "regressor".
#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CheckpointWriter.hpp"

namespace ck = lorvane::checkpoint;

namespace {

constexpr const char* usage =
    "usage: lorvane-checkpoint models DIR\n"
    "       lorvane-checkpoint constructed classifier|regressor FILE [--f32]\n"
    "       lorvane-checkpoint seeded classifier|regressor FILE [--seed N]\n"
    "       lorvane-checkpoint malformed FAULT classifier|regressor FILE [TENSOR]\n"
    "       FAULT: head-size, missing, shape, truncated, header-length, size-mismatch, dtype\n";

// Separates a bad command line from a failed operation: main answers this type with the usage text
// and exit code 2, other exceptions with exit code 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs while the weights are being built, so a misspelt model name throws before an output file is
// opened.
bool classifier(const std::string& model) {
    if (model == "classifier") return true;
    if (model == "regressor") return false;
    throw UsageError("unknown model \"" + model + "\"");
}

// Takes finished bytes rather than Weights, because the byte-level faults are applied after
// serialization. The target name appears only through the rename, so a failed write leaves an
// earlier file there untouched.
void writeBytes(const std::string& path, const std::string& data) {
    auto partial = path + ".partial";
    {
        // The inner scope closes the stream before the file is renamed.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        // Pushes out buffered data first, so the one check below covers a failed open, write or
        // flush.
        out.flush();
        if (!out) {
            std::remove(partial.c_str());
            throw std::runtime_error("Cannot write " + path);
        }
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        throw std::runtime_error("Cannot write " + path);
    }
}

// Expects the arguments without the program name. Each mode tests its argument count before
// indexing, and a mismatch such as "seeded classifier FILE --seed" falls through to the final
// throw.
int run(const std::vector<std::string>& a) {
    if (a.empty()) throw UsageError("no mode given");
    const std::string& mode = a[0];
    if (mode == "models" && a.size() == 2) {
        // Creates missing parents too and accepts a directory that already exists.
        std::filesystem::create_directories(a[1]);
        ck::writeFile(std::filesystem::path(a[1]) / "classifier.safetensors", ck::constructed(true), ck::Storage::f16);
        ck::writeFile(std::filesystem::path(a[1]) / "regressor.safetensors", ck::constructed(false), ck::Storage::f16);
        return 0;
    }
    if (mode == "constructed" && (a.size() == 3 || (a.size() == 4 && a[3] == "--f32"))) {
        ck::writeFile(a[2], ck::constructed(classifier(a[1])), a.size() == 4 ? ck::Storage::f32 : ck::Storage::f16);
        return 0;
    }
    if (mode == "seeded" && (a.size() == 3 || (a.size() == 5 && a[3] == "--seed"))) {
        bool cls = classifier(a[1]);
        if (a.size() == 3) {
            ck::writeFile(a[2], ck::seeded(cls));
        } else {
            std::uint64_t seed = 0;
            auto [end, error] = std::from_chars(a[4].data(), a[4].data() + a[4].size(), seed);
            // Requires the whole text to be consumed: "12x" stops early, while "-1", an empty
            // argument or a number above 64 bits reports an error.
            if (error != std::errc() || end != a[4].data() + a[4].size()) throw UsageError("bad seed \"" + a[4] + "\"");
            ck::writeFile(a[2], ck::seeded(cls, seed));
        }
        return 0;
    }
    if (mode == "malformed" && a.size() >= 4) {
        const std::string& fault = a[1];
        bool needsTensor = fault == "missing" || fault == "shape";
        // Only "missing" and "shape" take a TENSOR, so the count has to match exactly before a[4]
        // is read.
        if (a.size() != (needsTensor ? 5u : 4u)) throw UsageError("wrong arguments for malformed " + fault);
        ck::Weights w = ck::seeded(classifier(a[2]));
        const std::string& path = a[3];
        // These three change the weights and then write a consistent file; the remaining faults
        // damage the serialized bytes instead.
        if (fault == "head-size" || fault == "missing" || fault == "shape") {
            if (fault == "head-size") w = ck::withOtherHeadSize(std::move(w));
            else if (fault == "missing") w = ck::without(std::move(w), a[4]);
            else w = ck::withWrongShape(std::move(w), a[4]);
            ck::writeFile(path, w);
            return 0;
        }
        // Each branch below either assigns f or throws, so it is set before use.
        ck::FileFault f;
        if (fault == "truncated") f = ck::FileFault::truncated;
        else if (fault == "header-length") f = ck::FileFault::headerTooLong;
        else if (fault == "size-mismatch") f = ck::FileFault::sizeMismatch;
        else if (fault == "dtype") f = ck::FileFault::unknownDtype;
        else throw UsageError("unknown fault \"" + fault + "\"");
        writeBytes(path, ck::withFault(ck::bytes(w), f));
        return 0;
    }
    throw UsageError("unknown mode or wrong arguments");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        // This handler must precede the std::exception one, which would also match UsageError.
        std::fprintf(stderr, "lorvane-checkpoint: %s\n%s", e.what(), usage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lorvane-checkpoint: %s\n", e.what());
        return 1;
    }
}
