/*
 * Converts between the raw text and numbers of workbook files and the UTF-8 handed to callers. The
 * functions keep no state and depend only on their arguments. Input that cannot be converted is
 * reported by an empty string or an empty optional, while broken characters turn into U+FFFD and
 * the text goes on. Dates take two steps: the format tests tell whether a number is shown as a
 * date, and serialDate writes it as year, month and day.
 */
#include "Text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace lorvane::excel {

namespace {

// Writes one to four bytes by size: U+20AC takes the third branch and gives E2 82 AC. Surrogates
// are not checked here, so callers replace them first.
void appendScalar(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr char32_t replacement = 0xFFFD;

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last and does not
  // disturb the month arithmetic.
  z += 719468;
  // An era is 400 years or 146,097 days. The adjustment makes the division round down for negative
  // days too.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March = 0. Day 0 (1970-01-01) gives doy 306 and mp 10, hence day 1 and month
  // 1.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next calendar year:
  // 1969 becomes 1970 for day 0.
  if (m <= 2) ++y;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string repairUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t len = 0;
    // Bounds for the second byte only. The four special lead bytes narrow them to shut out
    // overlong forms (E0, F0), surrogates (ED) and values past U+10FFFF (F4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      appendScalar(out, replacement);
      ++i;
      continue;
    }
    // Consume the longest valid prefix; a broken sequence becomes one U+FFFD.
    std::size_t j = 1;
    for (; j < len && i + j < n; ++j) {
      const unsigned char t = s[i + j];
      if (t < (j == 1 ? lo : 0x80) || t > (j == 1 ? hi : 0xBF)) break;
    }
    if (j == len) {
      out.append(text.substr(i, len));
    } else {
      appendScalar(out, replacement);
    }
    // Steps over the accepted prefix only: in E2 82 41 the first two bytes become one U+FFFD and
    // the 41 is read again as "A". j is at least 1, so the loop moves forward.
    i += j;
  }
  return out;
}

// Takes count little-endian units, that is 2 * count bytes, with no alignment needed. The pair
// D83D DE00 joins to U+1F600; a surrogate without its partner becomes U+FFFD.
void appendUtf16(std::string& out, const unsigned char* units, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    char32_t c = static_cast<char32_t>(units[2 * i] | (units[2 * i + 1] << 8));
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
      const char32_t next = static_cast<char32_t>(units[2 * i + 2] | (units[2 * i + 3] << 8));
      if (next >= 0xDC00 && next <= 0xDFFF) {
        appendScalar(out, 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = replacement;
    appendScalar(out, c);
  }
}

// Gives the shortest digits that read back as the same double, without an exponent: 0.1 stays
// "0.1" and 1e21 is a 1 with 21 zeros. Infinity and NaN give an empty string.
std::string numberText(double value) {
  if (!std::isfinite(value)) return {};
  if (value == 0) return "0";  // also -0
  // Room for the longest fixed forms: over 300 digits before the point, or over 300 zeros after
  // it.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return {};
  return std::string(buffer, result.ptr);
}

// True when the text is already what numberText would give for its value, so no conversion is
// needed. Up to 15 significant digits survive a double unchanged: "12.5" passes with 3, while
// "007", "1.50" and "1e5" fail.
bool isShortestDecimal(std::string_view text) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  const std::size_t integerStart = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  const std::size_t integerDigits = i - integerStart;
  if (integerDigits == 0 || (integerDigits > 1 && text[integerStart] == '0')) return false;
  // A lone leading zero is not significant, so 0 here marks a number below one.
  std::size_t digits = integerDigits == 1 && text[integerStart] == '0' ? 0 : integerDigits;
  if (i == text.size()) return digits > 0 && digits <= 15;  // "0" and "-0" take the long way
  if (text[i] != '.') return false;
  const std::size_t fractionStart = ++i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i != text.size() || i == fractionStart || text.back() == '0') return false;
  std::size_t significant = text.size() - fractionStart;
  if (digits == 0) {  // 0.000123: leading zeros of the fraction do not count
    // Ends inside the text, because a fraction whose last digit is 0 was refused above.
    std::size_t k = fractionStart;
    while (text[k] == '0') ++k;
    significant = text.size() - k;
  }
  return digits + significant <= 15;
}

// The two low bits are flags: bit 1 chooses a signed 30-bit integer over the top 30 bits of a
// double, and bit 0 divides by 100. 49383 is 12345 shifted left by two with both flags set, and
// gives 123.45.
double rkValue(std::uint32_t rk) {
  double value;
  if (rk & 2) {
    value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFC) << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  return rk & 1 ? value / 100 : value;
}

// The whole text must be one number once the outer white space is gone: " 1.5E3 " gives 1500,
// while "12abc" and the out-of-range "1e400" give nothing.
std::optional<double> parseNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  // from_chars does not accept a leading plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Only plain decimal syntax: from_chars would also take "inf" and "nan".
  const char first = text.front() == '-' && text.size() > 1 ? text[1] : text.front();
  if (!((first >= '0' && first <= '9') || first == '.')) return std::nullopt;
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Digits only, with no sign or space, and the cap itself is allowed: with a cap of 100, "100"
// passes and "101" does not.
std::optional<std::uint64_t> parseIndex(std::string_view text, std::uint64_t cap) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > cap) return std::nullopt;
  }
  return value;
}

// Drops the time of day: 45000 and 45000.75 both give 2023-03-15 in the 1900 system. Serials that
// name no day give an empty string.
std::string serialDate(double serial, bool date1904) {
  if (!std::isfinite(serial) || serial < 0 || serial > 1e7) return {};
  const auto whole = static_cast<std::int64_t>(std::floor(serial));
  std::int64_t day;  // days since 1970-01-01
  if (date1904) {
    day = whole - 24107;  // serial 0 is 1904-01-01
  } else {
    // Serial 1 is 1900-01-01; serial 60 is the 29 February 1900 that the
    // 1900 system counts but the calendar never had.
    if (whole < 1 || whole == 60) return {};
    // The offset changes by one after the missing day: 59 gives 1900-02-28 and 61 gives
    // 1900-03-01.
    day = whole < 60 ? whole - 25568 : whole - 25569;
  }
  std::int64_t y;
  unsigned m, d;
  civil(day, y, m, d);
  if (y > 9999) return {};
  if (y < 0) return {};
  // Exactly ten characters without a terminator, so the string is built with an explicit length.
  // The year has to fit four digits, hence the checks above.
  char out[10];
  const auto year = static_cast<unsigned>(y);
  out[0] = static_cast<char>('0' + year / 1000);
  out[1] = static_cast<char>('0' + year / 100 % 10);
  out[2] = static_cast<char>('0' + year / 10 % 10);
  out[3] = static_cast<char>('0' + year % 10);
  out[4] = '-';
  out[5] = static_cast<char>('0' + m / 10);
  out[6] = static_cast<char>('0' + m % 10);
  out[7] = '-';
  out[8] = static_cast<char>('0' + d / 10);
  out[9] = static_cast<char>('0' + d % 10);
  return std::string(out, sizeof out);
}

bool isBuiltinDateFormat(std::uint32_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// Looks for the first date or time letter that is not literal text: "yyyy-mm-dd" is a date at
// once, while 0.00" days" is not, because its letters are quoted. An unclosed quote or bracket
// ends the search with false.
bool isDateFormat(std::string_view code) {
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    switch (c) {
      case '"': {  // literal text
        const std::size_t end = code.find('"', i + 1);
        if (end == std::string_view::npos) return false;
        i = end;
        break;
      }
      case '\\':  // escaped character
      case '_':   // space as wide as the next character
      case '*':   // fill with the next character
        // Jumps over the next character, so the d in "\d0" is not taken for a day.
        ++i;
        break;
      case '[': {  // colour, condition or locale, or an elapsed-time field
        const std::size_t end = code.find(']', i + 1);
        if (end == std::string_view::npos) return false;
        const std::string_view inside = code.substr(i + 1, end - i - 1);
        // One letter repeated is elapsed time, as in [h] or [mm]; [Red] mixes letters and is
        // stepped over.
        if (!inside.empty() && inside.find_first_not_of(inside.front()) == std::string_view::npos &&
            (inside.front() == 'h' || inside.front() == 'H' || inside.front() == 'm' || inside.front() == 'M' ||
             inside.front() == 's' || inside.front() == 'S'))
          return true;
        i = end;
        break;
      }
      case 'd': case 'D': case 'm': case 'M': case 'y': case 'Y':
      case 'h': case 'H': case 's': case 'S':
        return true;
      case 'g': case 'G':
        if (code.substr(i).size() >= 7) {
          std::string word(code.substr(i, 7));
          for (auto& ch : word) ch = static_cast<char>(ch | 0x20);
          if (word == "general") {
            i += 6;
            break;
          }
        }
        break;
      default:
        break;
    }
  }
  return false;
}

// Decodes _xHHHH_ escapes and copies anything that only resembles one. The result is not scanned
// again: "_x005F_x000D_" gives the literal text "_x000D_", as the first escape yields the
// underscore and the rest is copied.
std::string unescapeOoxml(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      int value = 0;
      bool hex = true;
      for (std::size_t k = 2; k < 6; ++k) {
        const int h = hexValue(text[i + k]);
        if (h < 0) {
          hex = false;
          break;
        }
        value = value * 16 + h;
      }
      if (hex) {
        char32_t c = static_cast<char32_t>(value);
        if (c >= 0xD800 && c <= 0xDFFF) c = replacement;
        appendScalar(out, c);
        // Six here and one from the loop step over the seven characters of the escape.
        i += 6;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Turns a reference into zero-based positions: in "AB12" the letters count 1 * 26 + 2 = 28, so the
// column is 27 and the row 11. Letters alone are accepted and leave the row at its default; a
// reference without leading letters is refused.
std::optional<CellRef> parseCellRef(std::string_view ref) {
  CellRef out;
  std::size_t i = 0;
  std::int64_t column = 0;
  for (; i < ref.size(); ++i) {
    char c = ref[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + (c - 'A' + 1);
    // Holding the value here keeps a long run of letters from overflowing.
    if (column > (1 << 24)) column = 1 << 24;  // far past any limit
  }
  if (i == 0) return std::nullopt;
  out.column = column - 1;
  if (i == ref.size()) return out;
  const auto row = parseIndex(ref.substr(i), 1ull << 31);
  // Rows are numbered from 1 in the text, so 0 names none.
  if (!row || *row == 0) return std::nullopt;
  out.row = static_cast<std::int64_t>(*row) - 1;
  return out;
}

}  // namespace lorvane::excel
