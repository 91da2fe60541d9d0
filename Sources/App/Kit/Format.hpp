#pragma once
#include <QString>
#include <optional>
#include <string>
#include <string_view>

// Text between the workspace (UTF-8 std::string) and Qt, and the numbers shown to the user in
// the current locale.
namespace lorvane {

inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string str(const QString& text) { return text.toStdString(); }

// A count as a whole number with the locale's grouping ("1,234" in en_US).
std::string count(long long value);

// A number field's text in the current locale: decimals with up to 15 significant digits,
// whole numbers without grouping; none gives the empty field.
QString numberFieldText(std::optional<double> value);
// What an edit of a number field sets: the number it reads in the current locale, none for
// an empty field, and `current` unchanged for text that is not a number.
std::optional<double> editedNumber(const QString& text, std::optional<double> current);

// An instant (seconds since 2001-01-01 UTC) as the locale's numeric date with a short time,
// in local time.
std::string dateAndTime(double secondsSince2001);

// Makes fmt() format with the current locale's separators; the program calls it once at
// start, after the locale is set.
void useLocaleNumbers();

}  // namespace lorvane
