// Any bytes read as a checkpoint end in tensors that match their shapes or a Failure, never a
// crash or a read past the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Base/Failure.hpp"
#include "Ivrel/Safetensors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        lorvane::TensorMap tensors = lorvane::readSafetensors(bytes);
        for (const auto& [name, t] : tensors)
            if (t.size() != lorvane::elementCount(t.shape()) || t.rank() > 4) __builtin_trap();
    } catch (const lorvane::Failure&) {
    }
    return 0;
}
