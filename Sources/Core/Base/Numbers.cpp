/*
 * Reads numbers and dates from text and writes them back as text. Number parsing tries from_chars
 * first and then strtod_l in the C locale; number() adds a cleaning stage for currency signs,
 * percent signs and separators, and hands what is left to parseDouble(). Dates travel as a count
 * of days from 1970-01-01, with daysFromCivil() and civilFromDays() as the two directions. fmt()
 * uses a formatter shared by all threads under a lock and falls back to formatNumber() when none
 * is set.
 */
#include "Base/Numbers.hpp"

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace lorvane {

namespace {

locale_t cLocale() {
    // Created once, on first use, even when several threads arrive together, and kept until the
    // process ends.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the C library could read a number from text starting so: a sign, a digit,
// a point, or the first letter of "inf", "infinity" or "nan". Saves a copy and a
// locale-aware call for the many cells that are words.
bool mayStartNumber(std::string_view text) {
    // The text must not be empty, because front() is read at once; both callers have ruled that
    // out.
    std::size_t k = text.front() == '+' || text.front() == '-' ? 1 : 0;
    if (k >= text.size()) return false;
    char c = text[k];
    return isDigit(c) || c == '.' || c == 'i' || c == 'I' || c == 'n' || c == 'N';
}

}  // namespace

std::optional<double> parseDouble(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    // Fast path for plain decimal text; anything else (a leading "+", hex, words)
    // goes through the C library in the C locale.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size()) {
        // from_chars also reads "inf" and "nan", so a result that is not finite has to be refused
        // here.
        if (!std::isfinite(value)) return std::nullopt;
        return value;
    }
    char first = text.front();
    // strtod_l would skip leading white space, so text that starts with it is refused before the
    // call.
    if (first == ' ' || (first >= '\t' && first <= '\r') || !mayStartNumber(text)) return std::nullopt;
    // strtod_l needs a terminated string, which a string_view does not promise.
    std::string copy(text);
    char* stop = nullptr;
    value = strtod_l(copy.c_str(), &stop, cLocale());
    // The whole copy must be consumed: "12abc" stops after two characters and gives nothing, as
    // does text with a NUL inside.
    if (stop == copy.c_str() || stop != copy.c_str() + copy.size()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // A text that starts with a letter other than those of "inf" and "nan" keeps it
    // through every step below, so it never reads as a number.
    if (char c = text.front(); ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && (c | 0x20) != 'i' && (c | 0x20) != 'n')
        return std::nullopt;
    // 1. Plain parse decides when it consumes the whole text.
    {
        double value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // A value out of range consumes the text but sets ec, and so goes on to strtod_l: "1e999"
        // becomes infinity there and is refused, while "1e-400" gives a value at or close to zero.
        if (end == text.data() + text.size()) {
            if (ec == std::errc()) return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
        }
        char first = text.front();
        if (!(first == ' ' || (first >= '\t' && first <= '\r')) && mayStartNumber(text)) {
            std::string copy(text);
            char* stop = nullptr;
            double v = strtod_l(copy.c_str(), &stop, cLocale());
            if (stop != copy.c_str() && stop == copy.c_str() + copy.size())
                return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
        }
    }
    // 2. Trim currency, percent, spaces and tabs from both ends.
    static constexpr std::array<std::string_view, 7> trimmed = {" ", "\t", "$", "\xE2\x82\xAC", "\xC2\xA3", "\xC2\xA5", "%"};
    std::string_view s = text;
    // Passes repeat until one removes nothing, so marks may come in any order: "$ 5 %" loses "$"
    // and "%" in the first pass and the bared spaces in the second. The percent sign is dropped
    // without scaling, so "5%" reads as 5.
    for (bool changed = true; changed && !s.empty();) {
        changed = false;
        for (auto t : trimmed) {
            if (s.starts_with(t)) { s.remove_prefix(t.size()); changed = true; }
            if (s.ends_with(t)) { s.remove_suffix(t.size()); changed = true; }
        }
    }
    // 3. Remove remaining spaces.
    std::string clean;
    clean.reserve(s.size());
    // Spaces between digits go too, so "1 234" becomes "1234".
    for (char c : s)
        if (c != ' ') clean.push_back(c);
    if (clean.find(',') != std::string::npos) {
        bool decided = false;
        // 5. Thousands test.
        if (clean.find('.') == std::string::npos) {
            std::vector<std::string_view> pieces;
            std::string_view rest = clean;
            while (true) {
                auto comma = rest.find(',');
                auto piece = rest.substr(0, comma);
                if (!piece.empty()) pieces.push_back(piece);
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
            // The sign is sought in the original text, since trimming has taken it off the ends of
            // clean.
            bool currency = text.find('$') != std::string_view::npos || text.find("\xC2\xA3") != std::string_view::npos;
            bool grouped = true;
            for (std::size_t i = 1; i < pieces.size(); ++i)
                if (pieces[i].size() != 3) grouped = false;
            // "1,234,567" has three pieces and "$1,234" a currency sign, so their commas are
            // dropped. A bare "1,234" has neither and goes on to the next step, which reads it as
            // 1.234. The first piece may have any length.
            if ((currency || pieces.size() >= 3) && grouped) {
                std::erase(clean, ',');
                decided = true;
            }
        }
        // 6. Last separator decides which mark is the decimal point.
        if (!decided) {
            // "1,234.56" ends with a dot mark, so its commas go; "1.234,56" ends with a comma
            // mark, so its dots go and the comma becomes the point. Both give 1234.56. Several
            // commas turned into points, as from "1,2,3", make parseDouble() refuse the text.
            auto lastComma = clean.rfind(',');
            auto lastDot = clean.rfind('.');
            if (lastDot != std::string::npos && lastComma < lastDot) {
                std::erase(clean, ',');
            } else {
                std::erase(clean, '.');
                for (char& c : clean)
                    if (c == ',') c = '.';
            }
        }
    }
    // 7.
    return parseDouble(clean);
}

// Years are counted from March, which puts the leap day last, and grouped into eras of 400 years
// or 146097 days. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and
// 584388 + 135080 - 719468 is 0.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) noexcept {
    y -= m <= 2;
    // Division truncates toward zero; taking off 399 first rounds negative years down, so that yoe
    // stays within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Undoes daysFromCivil() step by step: era, year of era, day of the March-based year, then month
// and day.
CivilDate civilFromDays(std::int64_t z) noexcept {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Dividing by 365 alone would run ahead as leap days add up. On the last day of an era, doe
    // 146096, the terms give (146096 - 100 + 4 - 1) / 365 = 399; without the last one the result
    // would be 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp is 0 for March and 11 for February. January and February belong to the next civil year,
    // hence the year added in the return.
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {y + (m <= 2), m, d};
}

std::optional<std::int64_t> dateDay(std::string_view text) {
    // The shortest date that can pass is of the form "1/2/24", six bytes.
    if (text.size() < 6) return std::nullopt;
    // The common "YYYY-MM-DD" start, read directly; the same result as the general path.
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
        int digits[8];
        bool plain = true;
        for (int i = 0, k = 0; i < 10; ++i) {
            if (i == 4 || i == 7) continue;
            plain = plain && isDigit(text[static_cast<std::size_t>(i)]);
            digits[k++] = text[static_cast<std::size_t>(i)] - '0';
        }
        int year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
        // Text with a non-digit in these places, or with a year below 1000, is left to the general
        // path.
        if (plain && year >= 1000) {
            int month = digits[4] * 10 + digits[5], day = digits[6] * 10 + digits[7];
            static constexpr int lengths[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            if (month < 1 || month > 12 || day < 1 || day > lengths[month - 1]) return std::nullopt;
            // The table gives February 29 days, so the 29th still needs this leap-year test.
            bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
            if (month == 2 && day == 29 && !leap) return std::nullopt;
            return daysFromCivil(year, month, day);
        }
    }
    // Characters, not bytes: the first 10 scalars.
    std::size_t cut = 0;
    for (int count = 0; cut < text.size() && count < 10; ++count) {
        ++cut;
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    }
    std::string_view part = text.substr(0, cut);
    // Ten characters of "1/2/2024 10:30" still include a space and a digit of the time; cutting at
    // the space leaves the date alone.
    auto stop = part.find_first_of(" T");
    if (stop != std::string_view::npos) part = part.substr(0, stop);
    std::int64_t values[3];
    std::size_t lengths[3];
    int count = 0, pieces = 0;
    std::size_t pos = 0;
    while (pos <= part.size()) {
        auto next = part.find_first_of("-/.", pos);
        auto piece = part.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        if (!piece.empty()) {
            ++pieces;
            std::int64_t v = 0;
            // A base-10 integer: optional sign, then digits only.
            std::string_view digits = piece;
            bool negative = false;
            if (digits.front() == '+' || digits.front() == '-') {
                negative = digits.front() == '-';
                digits.remove_prefix(1);
            }
            // Eighteen digits fit in 64 bits, so building the value cannot overflow.
            bool ok = !digits.empty() && digits.size() <= 18;
            for (char c : digits) ok = ok && isDigit(c);
            if (ok) {
                for (char c : digits) v = v * 10 + (c - '0');
                // Further numbers are counted but not stored, which keeps the arrays within bounds
                // and lets the check after the loop refuse them.
                if (count < 3) {
                    values[count] = negative ? -v : v;
                    lengths[count] = piece.size();
                }
                ++count;
            }
        }
        if (next == std::string_view::npos) break;
        pos = next + 1;
    }
    // Both counts are needed: "1/2/x/2024" holds three numbers but four pieces, and is refused.
    if (pieces != 3 || count != 3) return std::nullopt;
    std::int64_t a = values[0], b = values[1], c = values[2];
    std::int64_t year, month, day;
    if (a > 999) {
        year = a; month = b; day = c;
    } else {
        year = c;
        // Two-digit years split at 70: "69" means 2069 and "70" means 1970.
        if (lengths[2] == 2) year = c < 70 ? 2000 + c : 1900 + c;
        bool slash = text.find('/') != std::string_view::npos;
        // Month first needs slashes, and either a two-digit year or a second number too large for
        // a month. So "3/4/24" is 4 March and "3/14/2024" is 14 March, but "3/4/2024" is 3 April.
        if (slash && a <= 12 && (lengths[2] == 2 || b > 12)) {
            month = a; day = b;
        } else {
            day = a; month = b;
        }
    }
    if (year < 1000 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    std::int64_t result = daysFromCivil(year, static_cast<int>(month), static_cast<int>(day));
    // The range test lets day 31 through for every month. Converting back exposes an impossible
    // date: 2024-02-30 lands on 1 March, and 1 differs from 30.
    if (civilFromDays(result).day != day) return std::nullopt;
    return result;
}

std::string dayString(std::int64_t day) {
    CivilDate date = civilFromDays(day);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", static_cast<long long>(date.year), date.month, date.day);
    return buffer;
}

std::string doubleText(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    char buffer[64];
    double magnitude = std::fabs(value);
    // Zero is set apart because it would otherwise count as smaller than 1e-4 and be written with
    // an exponent.
    bool exponent = magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e16);
    // Without a precision, to_chars writes the shortest digits that read back as the same value;
    // the ranges above keep fixed notation well within the buffer.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                exponent ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (exponent) {
        // "1e-05" and "1e+16": at least two exponent digits and an explicit sign.
        auto e = text.find('e');
        std::string mantissa = text.substr(0, e), power = text.substr(e + 1);
        char sign = '+';
        if (!power.empty() && (power[0] == '-' || power[0] == '+')) {
            sign = power[0];
            power.erase(0, 1);
        }
        if (power.size() < 2) power.insert(0, "0");
        return mantissa + "e" + sign + power;
    }
    // A whole number keeps a fraction, so 5 is written as "5.0".
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string formatNumber(double value, std::string_view grouping, std::string_view decimal, int maxFraction) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "∞" : "-∞");
    // The largest double has 309 digits before the point, which leaves room for about 200 fraction
    // digits; snprintf cuts off what goes beyond.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", maxFraction, value);
    std::string_view digits(buffer);
    bool negative = false;
    if (!digits.empty() && digits.front() == '-') {
        negative = true;
        digits.remove_prefix(1);
    }
    auto point = digits.find('.');
    std::string_view whole = digits.substr(0, point);
    std::string fraction = point == std::string_view::npos ? "" : std::string(digits.substr(point + 1));
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    std::string out;
    // A separator goes in wherever the digits still to come are a multiple of three: in "1234567",
    // before index 1 (six left) and index 4 (three left).
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) out += grouping;
        out += whole[i];
    }
    if (!fraction.empty()) {
        out += decimal;
        out += fraction;
    }
    // Rounding can leave nothing but zero: -0.001 with two fraction digits prints as "-0.00", is
    // trimmed to "0" and must not regain its sign.
    bool zero = out.find_first_not_of("0") == std::string::npos || (whole == "0" && fraction.empty());
    if (negative && !zero) out.insert(0, "-");
    return out;
}

namespace {
std::shared_mutex formatterLock;
Formatter& installedFormatter() {
    static Formatter formatter;
    return formatter;
}
}  // namespace

void setFormatter(Formatter formatter) {
    std::unique_lock lock(formatterLock);
    installedFormatter() = std::move(formatter);
}

std::string fmt(double value) {
    {
        std::shared_lock lock(formatterLock);
        // The lock is held while the formatter runs, so that it cannot be replaced in mid-call. A
        // formatter must therefore not call fmt() or setFormatter(), since a thread may not lock
        // this mutex again while holding it.
        if (installedFormatter()) return installedFormatter()(value);
    }
    return formatNumber(value, ",", ".");
}

std::string cformat(const char* format, ...) {
    // uselocale changes the calling thread only, so numbers get a "." as decimal point without
    // disturbing other threads; the previous locale is put back before returning.
    locale_t previous = uselocale(cLocale());
    va_list args;
    va_start(args, format);
    va_list copy;
    // A vsnprintf call uses up its argument list, so measuring works on a copy and writing on the
    // original.
    va_copy(copy, args);
    int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    // The extra byte is for the terminating NUL, which falls on the string's own terminator. A
    // format error gives a negative size and so an empty string.
    if (size > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    uselocale(previous);
    return out;
}

}  // namespace lorvane
