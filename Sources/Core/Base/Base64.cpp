/*
 * Converts bytes to padded Base64 text and back. Both directions rest on one alphabet: the encoder
 * indexes it by six-bit value, and the decoder uses its inverse, a table built at compile time.
 * Three bytes and four characters meet in a 24-bit value, and padding marks a short last group.
 */
#include "Base/Base64.hpp"

#include <array>
#include <cstdint>

namespace lorvane {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes outside the alphabet map to -1, which makes the decoder refuse the text.
constexpr std::array<std::int8_t, 256> decodeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto sextets = decodeTable();

}  // namespace

std::string base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Without the casts, a byte above 0x7F could sign-extend and overwrite the rest of the
        // group.
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                          static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One byte left gives two digits and "==", two give three digits and "=": "M" (0x4D)
        // becomes "TQ==".
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += rest == 2 ? alphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // A text that got this far and is not empty has at least four characters, so looking two back
    // stays inside it.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::size_t digits = last ? 4 - padding : 4;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Padding counts as zero bits: "TQ==" has two digits, so only the top byte, 0x4D, is
            // written.
            std::int8_t s = k < digits ? sextets[static_cast<unsigned char>(text[i + k])] : 0;
            if (s < 0) return std::nullopt;  // also catches '=' anywhere but the end
            v = v << 6 | static_cast<std::uint32_t>(s);
        }
        out += static_cast<char>(v >> 16 & 0xFF);
        if (digits > 2) out += static_cast<char>(v >> 8 & 0xFF);
        if (digits > 3) out += static_cast<char>(v & 0xFF);
    }
    return out;
}

}  // namespace lorvane
