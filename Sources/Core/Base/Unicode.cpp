/*
 * Checks, repairs, case-maps, trims and measures UTF-8 text. One byte-pattern test, validSequence,
 * decides what is well-formed for validation, repair and decoding alike. The case mappings and
 * trims read non-ASCII scalars through decodeUtf8, and rewritten scalars go back out through
 * appendUtf8. Categories, case pairs, composition and cluster breaks come from utf8proc. The
 * trimming and prefix functions return views into the caller's buffer, which must outlive them.
 */
#include "Base/Unicode.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <utf8proc.h>

namespace lorvane {

namespace {

// Length of the valid sequence starting at p (0 when invalid).
std::size_t validSequence(const unsigned char* p, std::size_t left) noexcept {
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    if (c < 0xC2) return 0;
    if (c < 0xE0) {
        // The length is tested first, so a sequence cut off by the end of the text is invalid and
        // is not read past.
        if (left < 2 || (p[1] & 0xC0) != 0x80) return 0;
        return 2;
    }
    if (c < 0xF0) {
        if (left < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
        // E0 followed by less than A0 would encode a value below U+0800, which has a shorter form;
        // ED followed by A0 or more would give a surrogate, U+D800 to U+DFFF.
        if (c == 0xE0 && p[1] < 0xA0) return 0;
        if (c == 0xED && p[1] >= 0xA0) return 0;
        return 3;
    }
    if (c < 0xF5) {
        if (left < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
        // The same limits for four bytes: F0 8F would fall below U+10000, and F4 90 would start at
        // U+110000, past the last code point.
        if (c == 0xF0 && p[1] < 0x90) return 0;
        if (c == 0xF4 && p[1] >= 0x90) return 0;
        return 4;
    }
    return 0;
}

// Bytes of the maximal invalid prefix to replace by one U+FFFD.
std::size_t invalidPrefix(const unsigned char* p, std::size_t left) noexcept {
    unsigned char c = p[0];
    std::size_t need = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
    if (need == 1) return 1;
    std::size_t i = 1;
    for (; i < need && i < left; ++i) {
        // The second byte has the same narrowed ranges as in validSequence. For E0 80 the loop
        // stops at i = 1, so 80 gets a replacement of its own, while a cut-off E2 82 is taken as
        // one unit of two bytes.
        unsigned char lo = 0x80, hi = 0xBF;
        if (i == 1) {
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        if (p[i] < lo || p[i] > hi) break;
    }
    return i;
}

template <class Map>
std::string mapScalars(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[pos]);
        // The result for an ASCII character is pushed as a single byte, so map must keep ASCII
        // input within ASCII.
        if (c < 0x80) {
            out.push_back(static_cast<char>(map(c)));
            ++pos;
            continue;
        }
        appendUtf8(out, static_cast<char32_t>(map(static_cast<utf8proc_int32_t>(decodeUtf8(text, pos)))));
    }
    return out;
}

}  // namespace

bool isValidUtf8(std::string_view text) noexcept {
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size(), i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = validSequence(p + i, n - i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string repairUtf8(std::string_view text) {
    if (isValidUtf8(text)) return std::string(text);
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size(), i = 0;
    std::string out;
    out.reserve(n + 8);
    while (i < n) {
        std::size_t len = validSequence(p + i, n - i);
        if (len) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            i += invalidPrefix(p + i, n - i);
        }
    }
    return out;
}

bool isAscii(std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t n = text.size(), i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        // The copy avoids an unaligned read. The mask picks the top bit of each byte, so byte
        // order does not matter.
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
    return true;
}

std::string nfc(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    utf8proc_uint8_t* out = nullptr;
    auto len = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                            static_cast<utf8proc_ssize_t>(text.size()), &out,
                            static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // A negative length is utf8proc's error code, for instance for invalid UTF-8; the text then
    // comes back unnormalized.
    if (len < 0) return std::string(text);
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(len));
}

std::string lower(std::string_view text) {
    return mapScalars(text, [](utf8proc_int32_t c) {
        if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
        return utf8proc_tolower(c);
    });
}

namespace {

bool isCased(char32_t c) noexcept {
    auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL || category == UTF8PROC_CATEGORY_LT;
}

// True for characters the final-sigma test looks through, such as apostrophes, full stops and
// combining marks: they neither end a word nor continue it.
bool isCaseIgnorable(char32_t c) noexcept {
    switch (c) {
        case 0x27: case 0x2E: case 0x3A: case 0xB7: case 0x387: case 0x5F4: case 0x2018: case 0x2019:
        case 0x2024: case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55: case 0xFF07: case 0xFF0E: case 0xFF1A:
            return true;
        default: break;
    }
    auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_ME || category == UTF8PROC_CATEGORY_CF ||
           category == UTF8PROC_CATEGORY_LM || category == UTF8PROC_CATEGORY_SK;
}

}  // namespace

std::string lowerFull(std::string_view text) {
    if (isAscii(text)) return lower(text);
    std::vector<char32_t> scalars;
    for (std::size_t pos = 0; pos < text.size();) scalars.push_back(decodeUtf8(text, pos));
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        char32_t c = scalars[i];
        if (c == 0x130) {
            out.append("i\xCC\x87");  // i + combining dot above
            continue;
        }
        // Sigma is final when a cased letter comes before it and none after it, skipping ignorable
        // characters both ways. In ΟΔΟΣ the last letter becomes ς; a lone Σ has no letter before
        // it and becomes σ.
        if (c == 0x3A3) {
            std::size_t j = i;
            while (j > 0 && isCaseIgnorable(scalars[j - 1])) --j;
            bool precededByCased = j > 0 && isCased(scalars[j - 1]);
            std::size_t k = i + 1;
            while (k < scalars.size() && isCaseIgnorable(scalars[k])) ++k;
            bool followedByCased = k < scalars.size() && isCased(scalars[k]);
            appendUtf8(out, precededByCased && !followedByCased ? 0x3C2 : 0x3C3);  // final or medial sigma
            continue;
        }
        appendUtf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
    return out;
}

std::string_view leadingCharacters(std::string_view text, std::size_t count) noexcept {
    if (text.size() <= count) return text;  // never more characters than bytes
    std::size_t pos = 0, clusters = 0;
    utf8proc_int32_t state = 0;
    char32_t previous = 0;
    while (pos < text.size()) {
        std::size_t begin = pos;
        char32_t c = decodeUtf8(text, pos);
        // The first scalar has no predecessor, so it opens a cluster outright. The state remembers
        // what the break rules need beyond two scalars, such as the pairing of flag letters, so
        // neighbours must be passed in order. With count 1, the text e, U+0301, x stops at x and
        // returns the three bytes before it.
        bool breaks = begin == 0 ||
                      utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                                       static_cast<utf8proc_int32_t>(c), &state);
        if (breaks && ++clusters > count) return text.substr(0, begin);
        previous = c;
    }
    return text;
}

std::string upper(std::string_view text) {
    return mapScalars(text, [](utf8proc_int32_t c) {
        if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
        return utf8proc_toupper(c);
    });
}

bool isSpace(char32_t c) noexcept {
    if (c == U' ' || c == U'\t') return true;
    if (c < 0x80) return false;
    return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isSpaceOrNewline(char32_t c) noexcept {
    return isSpace(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

char32_t decodeUtf8(std::string_view text, std::size_t& pos) noexcept {
    auto p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    unsigned char c = p[0];
    if (c < 0x80) {
        pos += 1;
        return c;
    }
    std::size_t len = validSequence(p, text.size() - pos);
    // Only one byte is skipped, unlike in repairUtf8: a cut-off E2 82 gives U+FFFD twice here and
    // once there.
    if (len == 0) {
        pos += 1;
        return 0xFFFD;
    }
    // The lead byte holds 5, 4 or 3 payload bits, and each continuation byte adds 6. E2 82 AC
    // gives 2, then 0x82, then 0x20AC, the euro sign.
    char32_t value = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t i = 1; i < len; ++i) value = (value << 6) | (p[i] & 0x3F);
    pos += len;
    return value;
}

// The thresholds are the smallest scalars that need two, three and four bytes. U+00E9 takes the
// second branch: C0 | 03 and 80 | 29 give C3 A9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// A valid sequence has exactly one byte that is not a continuation, so counting those needs no
// decoding.
std::size_t scalarCount(std::string_view text) noexcept {
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

namespace {
template <class Pred>
std::string_view trimWith(std::string_view text, Pred pred) noexcept {
    std::size_t begin = 0, end = text.size();
    while (begin < end) {
        std::size_t pos = begin;
        char32_t c = decodeUtf8(text, pos);
        if (!pred(c)) break;
        begin = pos;
    }
    while (end > begin) {
        // Steps back over continuation bytes to the lead byte, but not past begin. For the letter
        // a followed by E3 80 80 (U+3000), start goes from 3 to 1, the space is decoded and end
        // becomes 1.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t pos = start;
        char32_t c = decodeUtf8(text, pos);
        if (!pred(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}
}  // namespace

std::string_view trimSpaces(std::string_view text) noexcept { return trimWith(text, isSpace); }

std::string_view trimSpacesAndNewlines(std::string_view text) noexcept { return trimWith(text, isSpaceOrNewline); }

}  // namespace lorvane
