#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "Ivrel/Tensor.hpp"

namespace lorvane {

// Tensors of a checkpoint by name.
using TensorMap = std::map<std::string, Tensor>;

// Reads a safetensors file held in memory: an 8-byte little-endian header length, a JSON header
// of {name: {dtype, shape, data_offsets}} (plus an optional "__metadata__"), then the data.
// F32, F16 and BF16 tensors come back as float32. A malformed header, an unknown dtype, a shape
// of rank above 4 or data offsets that do not match the shape or leave the data throw
// Failure("Incompatible checkpoint"); nothing is read past the buffer.
TensorMap readSafetensors(std::string_view bytes);

// The same from a file; an unreadable file throws std::system_error.
TensorMap loadSafetensors(const std::filesystem::path& path);

// IEEE half and bfloat16 bit patterns as float32 (exact).
float halfToFloat(std::uint16_t bits) noexcept;
float bfloat16ToFloat(std::uint16_t bits) noexcept;

}  // namespace lorvane
