// Any bytes read as a stored project end in a project or a Failure, never a crash;
// a project that reads is written again and reads back the same, and text that is
// not JSON is named by a byte inside it (or just after its end).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Base/Failure.hpp"
#include "Project/ProjectJson.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    lorvane::Project project;
    try {
        project = lorvane::decodeProject(bytes);
    } catch (const lorvane::Failure& failure) {
        const std::string message = failure.errorDescription();
        const std::string marker = "(at byte ";
        if (auto at = message.find(marker); at != std::string::npos) {
            unsigned long place = std::strtoul(message.c_str() + at + marker.size(), nullptr, 10);
            if (place == 0 || place > size + 1) __builtin_trap();
        }
        return 0;
    }
    // What reads is finite and writable.
    std::string again = lorvane::encodeProject(project);
    if (!(lorvane::decodeProject(again) == project)) __builtin_trap();
    return 0;
}
