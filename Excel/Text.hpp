// Cell-text conversions shared by the workbook formats.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::excel {

// Invalid UTF-8 sequences become U+FFFD.
std::string repairUtf8(std::string_view text);

// Appends little-endian UTF-16 code units as UTF-8; unpaired surrogates become U+FFFD.
void appendUtf16(std::string& out, const unsigned char* units, std::size_t count);

// The shortest decimal that reads back as the same double, never in exponent
// form, without a fraction when whole. Empty for non-finite values.
std::string numberText(double value);

// Whether a stored decimal is already the text numberText would give for it:
// plain digits, no exponent, no redundant zeros, at most 15 significant digits
// (which a double always tells apart).
bool isShortestDecimal(std::string_view text);

// The compressed number of the binary formats: a 30-bit integer or the top
// 30 bits of a double, optionally to be divided by 100.
double rkValue(std::uint32_t rk);

// A decimal number in C syntax (surrounding spaces allowed), finite only.
std::optional<double> parseNumber(std::string_view text);

// A non-negative decimal integer; nothing for anything else or overflow past the cap.
std::optional<std::uint64_t> parseIndex(std::string_view text, std::uint64_t cap = UINT32_MAX);

// The calendar date of a serial date-time as "YYYY-MM-DD", or empty when the
// value has no calendar date in that date system.
std::string serialDate(double serial, bool date1904);

// Whether a number format shows a date or a time.
bool isDateFormat(std::string_view code);
bool isBuiltinDateFormat(std::uint32_t id);

// Decodes the _xHHHH_ escapes of Office Open XML strings.
std::string unescapeOoxml(std::string_view text);

// Parses an A1-style reference into zero-based column and row; columns past
// the sheet limit saturate so that they still read as too wide.
struct CellRef {
  std::int64_t column = -1;
  std::int64_t row = -1;  // -1 when the reference has no row part
};
std::optional<CellRef> parseCellRef(std::string_view ref);

}  // namespace lorvane::excel
