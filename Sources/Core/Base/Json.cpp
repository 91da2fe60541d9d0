#include "Base/Json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Base64.hpp"
#include "Base/Numbers.hpp"
#include "Base/Unicode.hpp"

namespace lorvane::json {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// The text itself is not JSON.
[[noreturn]] void unreadable(std::string problem) { throw Error(std::nullopt, std::move(problem)); }

const char* typeName(element value) {
    switch (value.type()) {
        case element_type::NULL_VALUE: return "null";
        case element_type::BOOL: return "true or false";
        case element_type::STRING: return "a text";
        case element_type::ARRAY: return "an array";
        case element_type::OBJECT: return "an object";
        default: return "a number";
    }
}

// ---- numbers the parser refuses

// What stands behind the first number the parser refuses: a token outside the
// JSON grammar, a value beyond the range of a double, or an integer too long for
// 64 bits (a JSON number like any other, read as the nearest double).
enum class Refused { invalid, outOfRange, wide, none };

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the token is exactly a JSON number; `whole` tells whether it has
// neither fraction nor exponent.
bool isNumber(std::string_view s, bool& whole) {
    std::size_t i = 0, n = s.size();
    if (i < n && s[i] == '-') ++i;
    if (i >= n || !isDigit(s[i])) return false;
    if (s[i] == '0') ++i;
    else while (i < n && isDigit(s[i])) ++i;
    whole = true;
    if (i < n && s[i] == '.') {
        whole = false;
        if (++i >= n || !isDigit(s[i])) return false;
        while (i < n && isDigit(s[i])) ++i;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        whole = false;
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        if (i >= n || !isDigit(s[i])) return false;
        while (i < n && isDigit(s[i])) ++i;
    }
    return i == n;
}

bool fitsInteger(std::string_view token) {
    auto fits = [&](auto value) {
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        return ec == std::errc() && end == token.data() + token.size();
    };
    return token.front() == '-' ? fits(std::int64_t()) : fits(std::uint64_t());
}

Refused judge(std::string_view token) {
    bool whole = false;
    if (!isNumber(token, whole)) return Refused::invalid;
    if (!parseDouble(token)) return Refused::outOfRange;
    return whole && !fitsInteger(token) ? Refused::wide : Refused::none;
}

// The parser stops at the first number it refuses, in document order, and says
// only that it was a number: this finds that number, taking tokens as the
// parser does (runs between white space, structure and strings). For wide
// integers before any other refused number, `widened` gets the document with
// ".0" after each, which the parser reads as the same value.
Refused firstRefused(std::string_view bytes, std::string& widened) {
    auto ends = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == ',' || c == ':' || c == '[' ||
               c == ']' || c == '{' || c == '}';
    };
    widened.clear();
    std::size_t copied = 0;
    Refused found = Refused::none;
    for (std::size_t i = 0; i < bytes.size();) {
        char c = bytes[i];
        if (c == '"') {
            for (++i; i < bytes.size() && bytes[i] != '"'; ++i)
                if (bytes[i] == '\\') ++i;
            ++i;
            continue;
        }
        if (ends(c)) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < bytes.size() && !ends(bytes[end])) ++end;
        std::string_view token = bytes.substr(i, end - i);
        if (c == '-' || isDigit(c)) {
            Refused judged = judge(token);
            if (judged == Refused::invalid || judged == Refused::outOfRange) {
                if (found == Refused::none) return judged;
                break;  // the widened document is parsed again and meets this one
            }
            if (judged == Refused::wide) {
                widened.append(bytes.substr(copied, end - copied));
                widened.append(".0");
                copied = end;
                found = Refused::wide;
            }
        }
        i = end;
    }
    if (found == Refused::wide) widened.append(bytes.substr(copied));
    return found;
}

// ---- where a text stops being JSON

// The parser says that a document is not JSON but not where; for the message,
// this walks the grammar to the first byte that breaks it.
class Walk {
public:
    explicit Walk(std::string_view s) : s_(s) {}

    // The place (from 1) of the first byte that is not JSON, the length + 1 when the
    // text ends too soon, 0 when it is JSON after all.
    std::size_t firstProblem() {
        enum class Next { value, valueOrClose, key, keyOrClose, after };
        std::vector<char> open;  // the brackets of the containers around
        Next next = Next::value;
        for (;;) {
            while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
            if (next == Next::after && open.empty()) return i_ == s_.size() ? 0 : unexpected();
            if (i_ == s_.size()) return i_ + 1;
            char c = s_[i_];
            switch (next) {
                case Next::valueOrClose:
                case Next::keyOrClose:
                    if (c == (next == Next::keyOrClose ? '}' : ']')) {
                        open.pop_back();
                        ++i_;
                        next = Next::after;
                        continue;
                    }
                    if (next == Next::valueOrClose) break;
                    [[fallthrough]];
                case Next::key:
                    if (c != '"') return unexpected();
                    if (!text()) return problem();
                    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
                    if (i_ == s_.size()) return problem();
                    if (s_[i_] != ':') return unexpected();
                    ++i_;
                    next = Next::value;
                    continue;
                case Next::after:
                    if (c == ',') {
                        ++i_;
                        next = open.back() == '{' ? Next::key : Next::value;
                    } else if (c == (open.back() == '{' ? '}' : ']')) {
                        open.pop_back();
                        ++i_;
                    } else {
                        return unexpected();
                    }
                    continue;
                case Next::value: break;
            }
            // A value.
            if (c == '{' || c == '[') {
                open.push_back(c);
                ++i_;
                next = c == '{' ? Next::keyOrClose : Next::valueOrClose;
                continue;
            }
            bool fine = c == '"' ? text() : c == '-' || isDigit(c) ? number() : word();
            if (!fine) return problem();
            next = Next::after;
        }
    }

private:
    std::size_t problem() const { return i_ + 1; }
    // A token where another one was due is named by its last byte.
    std::size_t unexpected() {
        char c = s_[i_];
        bool lexed = c == '"' ? text() : c == '-' || isDigit(c) ? number() : c == 't' || c == 'f' || c == 'n' ? word() : (++i_, true);
        return lexed ? i_ : problem();
    }

    bool literal(std::string_view word) {
        for (char c : word) {
            if (i_ == s_.size() || s_[i_] != c) return false;
            ++i_;
        }
        return true;
    }
    bool word() {
        char c = s_[i_];
        return c == 't' ? literal("true") : c == 'f' ? literal("false") : c == 'n' && literal("null");
    }

    // A number ends where its grammar cannot go on: after a complete one that is
    // the next token's business, inside an incomplete one it is this byte's.
    bool number() {
        auto digits = [&] {
            std::size_t from = i_;
            while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
            return i_ > from;
        };
        if (s_[i_] == '-') ++i_;
        if (i_ < s_.size() && s_[i_] == '0') ++i_;
        else if (!digits()) return false;
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            if (!digits()) return false;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (!digits()) return false;
        }
        return true;
    }

    int hex4() {
        int value = 0;
        for (int k = 0; k < 4; ++k, ++i_) {
            if (i_ == s_.size()) return -1;
            char c = s_[i_];
            int digit = isDigit(c) ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
            if (digit < 0) return -1;
            value = value * 16 + digit;
        }
        return value;
    }

    bool text() {
        ++i_;  // the opening quote
        while (i_ < s_.size()) {
            auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++i_ == s_.size()) return false;
                char e = s_[i_];
                if (e != 'u') {
                    if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return false;
                    ++i_;
                    continue;
                }
                ++i_;
                int unit = hex4();
                if (unit < 0) return false;
                // A surrogate half out of place is found at its last digit.
                if (unit >= 0xDC00 && unit < 0xE000) return --i_, false;
                if (unit >= 0xD800 && unit < 0xDC00) {  // the low half must follow
                    if (!literal("\\u")) return false;
                    int low = hex4();
                    if (low < 0) return false;
                    if (low < 0xDC00 || low >= 0xE000) return --i_, false;
                }
                continue;
            }
            if (c < 0x80) {
                ++i_;
                continue;
            }
            if (!utf8()) return false;
        }
        return false;
    }

    // One UTF-8 sequence, stopping at the first byte that does not fit it.
    bool utf8() {
        auto c = static_cast<unsigned char>(s_[i_]);
        int more;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (c >= 0xC2 && c <= 0xDF) more = 1;
        else if (c >= 0xE0 && c <= 0xEF) more = 2, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4) more = 3, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
        else return false;
        ++i_;
        for (int k = 0; k < more; ++k, ++i_) {
            if (i_ == s_.size()) return false;
            auto b = static_cast<unsigned char>(s_[i_]);
            if (b < (k ? 0x80 : low) || b > (k ? 0xBF : high)) return false;
        }
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

Error::Error(std::optional<std::string> path, std::string problem)
    : path_(std::move(path)), problem_(std::move(problem)) {
    described_ = !path_ ? "it " + problem_ : path_->empty() ? "the document " + problem_ : "\"" + *path_ + "\" " + problem_;
}

// ---- reading

In Reader::parse(std::string_view bytes, std::size_t readableAfter) {
    auto result = parser_.parse(bytes.data(), bytes.size(), readableAfter < padding);
    if (result.error() == simdjson::NUMBER_ERROR) {
        std::string widened;
        switch (firstRefused(bytes, widened)) {
            case Refused::outOfRange: unreadable("holds a number out of range");
            case Refused::wide: {
                // The values go to the parser's own buffers; the text is not needed after.
                std::string again;
                result = parser_.parse(widened);
                // A number refused after the widened ones.
                if (result.error() == simdjson::NUMBER_ERROR && firstRefused(widened, again) == Refused::outOfRange)
                    unreadable("holds a number out of range");
                break;
            }
            case Refused::invalid:
            case Refused::none: break;
        }
    }
    if (result.error()) {
        std::size_t at = Walk(bytes).firstProblem();
        unreadable(at ? "is not valid JSON (at byte " + std::to_string(at) + ")" : "is not valid JSON");
    }
    return In(result.value_unsafe());
}

std::string In::path() const {
    if (!parent_) return {};
    std::string above = parent_->path();
    if (!keyed_) return above + "[" + std::to_string(index_) + "]";
    return above.empty() ? std::string(key_) : above + "." + std::string(key_);
}

void In::fail(std::string_view problem) const { throw Error(path(), std::string(problem)); }

void In::wrongType(const char* wanted) const { fail(std::string("is ") + typeName(value_) + ", not " + wanted); }

simdjson::dom::array In::array() const {
    if (value_.type() != element_type::ARRAY) wrongType("an array");
    return value_.get_array().value_unsafe();
}

simdjson::dom::object In::object() const {
    if (value_.type() != element_type::OBJECT) wrongType("an object");
    return value_.get_object().value_unsafe();
}

namespace {

// Two bits of a 128-bit filter for a key, from its length and its first and last bytes.
std::pair<std::uint64_t, std::uint64_t> keyBits(std::string_view key) {
    std::uint64_t ends = key.empty() ? 0
                                     : static_cast<unsigned char>(key.front()) << 8 | static_cast<unsigned char>(key.back());
    std::uint64_t h = (key.size() << 16 | ends) * 0x9E3779B97F4A7C15ULL;
    return {std::uint64_t(1) << (h >> 58), std::uint64_t(1) << ((h >> 52) & 63)};
}

// Keys are short: a byte loop beats a call to memcmp.
bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

std::optional<element> In::lookup(std::string_view key) const {
    simdjson::dom::object members = object();
    const auto begin = members.begin(), end = members.end();
    if (!looked_) {
        cursor_ = begin;
        looked_ = true;
    }
    // Every key passed goes into a filter, so that a key found forward from the
    // cursor is known to be the first of its name unless the filter says a twin
    // may stand before the cursor.
    const std::pair<std::uint64_t, std::uint64_t> wanted = keyBits(key);
    auto take = [&](auto it) {
        element value = it.value();
        passed_[0] |= wanted.first;
        passed_[1] |= wanted.second;
        cursor_ = ++it;
        return std::optional<element>(value);
    };
    const bool twinBefore = (passed_[0] & wanted.first) && (passed_[1] & wanted.second);
    for (auto it = cursor_; it != end; ++it) {
        std::string_view name = it.key();
        if (sameKey(name, key)) {
            if (!twinBefore) return take(it);
            break;
        }
        auto [bit0, bit1] = keyBits(name);
        passed_[0] |= bit0;
        passed_[1] |= bit1;
    }
    // From the start, where the first one is found.
    for (auto it = begin; it != end; ++it)
        if (sameKey(it.key(), key)) return take(it);
    return std::nullopt;
}

In In::operator[](std::string_view key) const& {
    auto found = lookup(key);
    if (!found || found->is_null()) child(value_, key).fail("is missing");
    return child(*found, key);
}

std::optional<In> In::find(std::string_view key) const& {
    auto found = lookup(key);
    if (!found || found->is_null()) return std::nullopt;
    return child(*found, key);
}

std::int64_t In::wholeNumber() const {
    switch (value_.type()) {
        case element_type::INT64: return value_.get_int64().value_unsafe();
        case element_type::DOUBLE: {
            double d = value_.get_double().value_unsafe();
            if (d != std::trunc(d)) fail("is not an integer");
            if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<std::int64_t>(d);
            fail("is out of range");
        }
        default: wrongType("an integer");
    }
}

double In::number() const {
    switch (value_.type()) {
        case element_type::INT64: return static_cast<double>(value_.get_int64().value_unsafe());
        case element_type::UINT64: return static_cast<double>(value_.get_uint64().value_unsafe());
        case element_type::DOUBLE: return value_.get_double().value_unsafe();
        default: wrongType("a number");
    }
}

bool In::truth() const {
    if (value_.type() != element_type::BOOL) wrongType("true or false");
    return value_.get_bool().value_unsafe();
}

std::string_view In::textView() const {
    if (value_.type() != element_type::STRING) wrongType("a text");
    return value_.get_string().value_unsafe();
}

std::string In::text() const { return std::string(textView()); }

std::size_t In::size() const { return array().size(); }

void In::notAText(std::size_t index) const {
    child(array().at(index).value_unsafe(), index).wrongType("a text");
}

std::vector<std::string> In::strings() const {
    simdjson::dom::array items = array();
    std::vector<std::string> out;
    out.reserve(items.size());
    for (element item : items) {
        if (item.type() != element_type::STRING) notAText(out.size());  // fails with the place
        out.emplace_back(item.get_string().value_unsafe());
    }
    return out;
}

std::vector<std::vector<std::string>> In::rows() const {
    std::vector<std::vector<std::string>> out;
    out.reserve(size());
    eachElement([&](const In& row) { out.push_back(row.strings()); });
    return out;
}

std::string In::bytes() const {
    auto decoded = base64Decode(textView());
    if (!decoded) fail("is not Base64 data");
    return std::move(*decoded);
}

int In::mapKey(std::string_view key) const {
    int value = 0;
    const char* first = key.data();
    const char* last = key.data() + key.size();
    auto [end, error] = std::from_chars(first, last, value);
    if (key.empty() || error != std::errc() || end != last)
        fail("has the key \"" + std::string(key) + "\", which is not an integer");
    return value;
}

// ---- writing

namespace {

// 0: copied as it is; 1: escaped; 2: outside ASCII (copied once the text is known to be UTF-8).
constexpr std::array<unsigned char, 256> escapeClass = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 1;
    table['"'] = table['\\'] = 1;
    for (int c = 0x80; c < 256; ++c) table[c] = 2;
    return table;
}();

}  // namespace

void Writer::grow(std::size_t n) {
    out_.resize(std::max(size_ + n, std::max<std::size_t>(2 * out_.size(), 4096)));
}

void Writer::reserve(std::size_t bytes) {
    if (out_.size() < bytes) out_.resize(bytes);
}

void Writer::putRaw(std::string_view bytes) {
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    size_ += bytes.size();
}

void Writer::separate() {
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (!level.array) return;  // key() wrote the comma
    if (!level.empty) put(',');
    level.empty = false;
    ++level.count;
}

void Writer::open(char bracket, bool array) {
    separate();
    put(bracket);
    levels_.push_back(Level{array, true, 0, {}});
}

void Writer::close(char bracket) {
    levels_.pop_back();
    put(bracket);
}

void Writer::key(std::string_view name) {
    Level& level = levels_.back();
    if (!level.empty) put(',');
    level.empty = false;
    level.key = name;
    quoted(name);
    put(':');
}

namespace {

template <class T>
T load(const char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T>
void store(char* p, T value) {
    std::memcpy(p, &value, sizeof value);
}

// Whether any of the 8 bytes needs more than a copy: a control character, a
// quote, a backslash or a byte outside ASCII.
bool special8(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    auto zeroByte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    std::uint64_t control = (w - 0x20 * ones) & ~w & highs;
    return ((w & highs) | control | zeroByte(w ^ (0x22 * ones)) | zeroByte(w ^ (0x5C * ones))) != 0;
}

// Whether a text needs escapes or a UTF-8 check. Short texts are read as two
// overlapping loads, which beats a byte loop on the many short cells of a table.
bool special(const char* s, std::size_t n) {
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8)
            if (special8(load<std::uint64_t>(s + i))) return true;
        return special8(load<std::uint64_t>(s + n - 8));
    }
    std::uint64_t w = 0x6161616161616161ULL;  // plain letters around what is there
    if (n >= 4)
        w = load<std::uint32_t>(s) | std::uint64_t(load<std::uint32_t>(s + n - 4)) << 32;
    else if (n >= 2)
        w = (w & ~0xFFFFFFFFULL) | load<std::uint16_t>(s) | std::uint64_t(load<std::uint16_t>(s + n - 2)) << 16;
    else if (n == 1)
        w = (w & ~0xFFULL) | static_cast<unsigned char>(*s);
    return special8(w);
}

// memcpy for short texts without the call, by overlapping moves.
void copy(char* to, const char* from, std::size_t n) {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        store(to, load<std::uint64_t>(from));
        store(to + n - 8, load<std::uint64_t>(from + n - 8));
    } else if (n >= 4) {
        store(to, load<std::uint32_t>(from));
        store(to + n - 4, load<std::uint32_t>(from + n - 4));
    } else if (n >= 2) {
        store(to, load<std::uint16_t>(from));
        store(to + n - 2, load<std::uint16_t>(from + n - 2));
    } else if (n == 1) {
        *to = *from;
    }
}

}  // namespace

void Writer::quoted(std::string_view value) {
    const std::size_t n = value.size();
    if (special(value.data(), n)) return escaped(value);
    // Most texts: copied between quotes.
    char* p = room(n + 2);
    p[0] = '"';
    copy(p + 1, value.data(), n);
    p[n + 1] = '"';
    size_ += n + 2;
}

void Writer::escaped(std::string_view value) {
    // Every byte escaped as \u00XX is the worst case.
    char* const start = room(6 * value.size() + 2);
    char* p = start;
    *p++ = '"';
    bool checked = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto c = static_cast<unsigned char>(value[i]);
        switch (escapeClass[c]) {
            case 0: *p++ = static_cast<char>(c); continue;
            case 2:
                if (!checked) {
                    // Invalid UTF-8 cannot come from our readers; if it ever does, the
                    // project stays savable (and readable) with replacement characters.
                    if (!isValidUtf8(value)) return quoted(repairUtf8(value));
                    checked = true;
                }
                *p++ = static_cast<char>(c);
                continue;
            default: break;
        }
        *p++ = '\\';
        switch (c) {
            case '"': *p++ = '"'; break;
            case '\\': *p++ = '\\'; break;
            case '\b': *p++ = 'b'; break;
            case '\f': *p++ = 'f'; break;
            case '\n': *p++ = 'n'; break;
            case '\r': *p++ = 'r'; break;
            case '\t': *p++ = 't'; break;
            default: {
                static const char hex[] = "0123456789abcdef";
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = hex[c >> 4];
                *p++ = hex[c & 15];
            }
        }
    }
    *p++ = '"';
    size_ += static_cast<std::size_t>(p - start);
}

void Writer::text(std::string_view value) {
    separate();
    quoted(value);
}

std::string Writer::path() const {
    std::string out;
    for (const Level& level : levels_) {
        if (level.array) {
            out += "[" + std::to_string(level.count ? level.count - 1 : 0) + "]";
        } else {
            if (!out.empty()) out += '.';
            out += level.key;
        }
    }
    return out;
}

void Writer::number(double value) {
    separate();  // first, so that the place counts this element
    if (!std::isfinite(value)) throw Error(path(), "is not a finite number");
    char* start = room(32);
    char* end = std::to_chars(start, start + 32, value).ptr;
    // Whole numbers keep a fraction, so that they read back as doubles: "-0.0"
    // keeps its sign and a long whole number never reads as an integer.
    if (std::find_if(start, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
        *end++ = '.';
        *end++ = '0';
    }
    size_ += static_cast<std::size_t>(end - start);
}

void Writer::integer(std::int64_t value) {
    separate();
    char* start = room(24);
    size_ += static_cast<std::size_t>(std::to_chars(start, start + 24, value).ptr - start);
}

void Writer::truth(bool value) {
    separate();
    putRaw(value ? "true" : "false");
}

void Writer::bytes(std::string_view raw) { text(base64Encode(raw)); }

// Texts cannot fail, so their elements need no places of their own.
void Writer::textArray(const std::vector<std::string>& values) {
    put('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) put(',');
        quoted(values[i]);
    }
    put(']');
}

void Writer::strings(const std::vector<std::string>& values) {
    separate();
    textArray(values);
}

void Writer::rows(const std::vector<std::vector<std::string>>& rows) {
    separate();
    put('[');
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) put(',');
        textArray(rows[i]);
    }
    put(']');
}

std::string Writer::finish() {
    out_.resize(size_);
    size_ = 0;
    levels_.clear();
    return std::exchange(out_, std::string());
}

}  // namespace lorvane::json
