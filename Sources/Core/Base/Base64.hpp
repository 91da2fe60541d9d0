#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace lorvane {

// Standard Base64 (RFC 4648 alphabet) with '=' padding.
std::string base64Encode(std::string_view bytes);

// The bytes of padded standard Base64; nothing for any other text.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace lorvane
