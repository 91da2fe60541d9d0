#pragma once
#include <QString>
#include <string>
#include <string_view>

// Text between the workspace (UTF-8 std::string) and Qt, and the numbers shown to the user in
// the current locale.
namespace lorvane {

inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string str(const QString& text) { return text.toStdString(); }

// A count as a whole number with the locale's grouping ("1,234" in en_US).
std::string count(long long value);

// Makes fmt() format with the current locale's separators; the program calls it once at
// start, after the locale is set.
void useLocaleNumbers();

}  // namespace lorvane
