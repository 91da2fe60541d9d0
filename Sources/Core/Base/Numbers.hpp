#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane {

// Lenient reading of a cell as a finite number (currency and percent signs,
// spaces, thousands separators and decimal commas allowed).
std::optional<double> number(std::string_view text);

// Strict C-locale floating-point syntax over the whole text (no leading white
// space, nothing after); finite values only. Independent of the process locale.
std::optional<double> parseDouble(std::string_view text);

// A date cell as whole days since 1970-01-01 UTC.
std::optional<std::int64_t> dateDay(std::string_view text);

// A day number as "YYYY-MM-DD".
std::string dayString(std::int64_t day);

// Proleptic Gregorian calendar in UTC.
struct CivilDate {
    std::int64_t year;
    int month;  // 1...12
    int day;    // 1...31
};
std::int64_t daysFromCivil(std::int64_t year, int month, int day) noexcept;
CivilDate civilFromDays(std::int64_t day) noexcept;

// The shortest text that reads back as the same double, with ".0" after whole
// numbers ("12.0", "0.5"); exponent form outside 1e-4 ... 1e16 ("1e-05", "1e+16").
std::string doubleText(double value);

// A double for the user: at most 2 fraction digits, trailing zeros dropped, in
// the formatting the application installs (grouping "," and point "." until then).
std::string fmt(double value);

// Replaces the formatter behind fmt (the application sets one from its locale).
using Formatter = std::function<std::string(double)>;
void setFormatter(Formatter formatter);

// fmt with explicit separators; the building block of locale formatters.
std::string formatNumber(double value, std::string_view grouping, std::string_view decimal, int maxFraction = 2);

// printf-style formatting in the C locale, whatever the process locale is.
std::string cformat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace lorvane
