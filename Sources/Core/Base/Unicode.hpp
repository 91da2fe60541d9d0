#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace lorvane {

// Strict UTF-8: no overlongs, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text) noexcept;

// Invalid sequences become U+FFFD (each maximal invalid subpart once).
std::string repairUtf8(std::string_view text);

// Canonical composition; ASCII and already-composed text come back unchanged cheaply.
// The input must be valid UTF-8.
std::string nfc(std::string_view text);

// Unicode simple lower-casing of every scalar (valid UTF-8 in, UTF-8 out).
std::string lower(std::string_view text);

// Full Unicode lower-casing: the simple mapping plus the unconditional expansion
// of U+0130 and the final form of capital sigma at the end of a word.
std::string lowerFull(std::string_view text);

// The first `count` user-perceived characters (extended grapheme clusters).
std::string_view leadingCharacters(std::string_view text, std::size_t count) noexcept;

// Unicode simple upper-casing of every scalar.
std::string upper(std::string_view text);

// Space separators (general category Zs) and tab: what trimming "white space" removes.
bool isSpace(char32_t scalar) noexcept;
// Spaces plus line breaks (LF, VT, FF, CR, NEL, U+2028, U+2029).
bool isSpaceOrNewline(char32_t scalar) noexcept;

// Trim from both ends: white space only, or white space and line breaks.
std::string_view trimSpaces(std::string_view text) noexcept;
std::string_view trimSpacesAndNewlines(std::string_view text) noexcept;

// Decodes the scalar at `pos` of valid UTF-8 and advances `pos`.
char32_t decodeUtf8(std::string_view text, std::size_t& pos) noexcept;
// Appends the UTF-8 form of a scalar.
void appendUtf8(std::string& out, char32_t scalar);

// Number of Unicode scalars (not bytes) in valid UTF-8.
std::size_t scalarCount(std::string_view text) noexcept;

bool isAscii(std::string_view text) noexcept;

}  // namespace lorvane
