// Any bytes read as a stored project end in a project or a Failure, never a crash;
// a project that reads is written again and reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Base/Failure.hpp"
#include "Project/ProjectJson.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    lorvane::Project project;
    try {
        project = lorvane::decodeProject(bytes);
    } catch (const lorvane::Failure&) {
        return 0;
    }
    // What reads is finite and writable.
    std::string again = lorvane::encodeProject(project);
    if (!(lorvane::decodeProject(again) == project)) __builtin_trap();
    return 0;
}
