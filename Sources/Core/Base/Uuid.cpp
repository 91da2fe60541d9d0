/*
 * Creates, reads and writes 16-byte identifiers. Bytes are kept in the order of the text, so
 * parsing the written form gives the same value back.
 */
#include "Base/Uuid.hpp"

#include <random>

namespace lorvane {

Uuid Uuid::random() {
    std::random_device device;
    Uuid id;
    for (std::size_t i = 0; i < id.bytes.size(); i += 4) {
        std::uint32_t word = device();
        // Spreads each 32-bit draw over four bytes, lowest first, so four draws fill the array.
        for (std::size_t k = 0; k < 4; ++k) id.bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    // The four version bits and two variant bits overwrite random ones, which leaves 122 random
    // bits.
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return id;
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool dashAt(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid id;
    std::size_t b = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (dashAt(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // The digit groups have even lengths, so i is on the first digit of a pair here and i + 1
        // is at most 35. The 32 digits fill exactly 16 bytes.
        int high = hexValue(text[i]), low = hexValue(text[i + 1]);
        if (high < 0 || low < 0 || dashAt(i + 1)) return std::nullopt;
        id.bytes[b++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return id;
}

std::string Uuid::text() const {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t b = 0; b < bytes.size(); ++b) {
        if (b == 4 || b == 6 || b == 8 || b == 10) out += '-';
        out += digits[bytes[b] >> 4];
        out += digits[bytes[b] & 0x0F];
    }
    return out;
}

}  // namespace lorvane
