/*
 * Turns numbers and instants into text in the default QLocale, and reads an edited number back
 * through that same locale, so what numberFieldText shows is what editedNumber can parse.
 */
#include "Kit/Format.hpp"

#include <QDateTime>
#include <QLocale>
#include <cmath>

#include "Base/Numbers.hpp"

namespace lorvane {

std::string count(long long value) { return str(QLocale().toString(value)); }

QString numberFieldText(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return {};
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 reads as 0.3.
    return locale.toString(*value, 'g', 15);
}

std::optional<double> editedNumber(const QString& text, std::optional<double> current) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    bool ok = false;
    const double value = QLocale().toDouble(trimmed, &ok);
    // Parsing can accept "inf" and "nan", so the finite test turns those away along with plain
    // text.
    if (!ok || !std::isfinite(value)) return current;
    return value;
}

std::string dateAndTime(double secondsSince2001) {
    constexpr qint64 referenceEpoch = 978307200;  // 2001-01-01 in Unix seconds
    // Rounded to whole milliseconds first, so 0.0015 s counts as 2 ms and the sum stays in
    // integers.
    const auto milliseconds = static_cast<qint64>(std::llround(secondsSince2001 * 1000.0));
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(referenceEpoch * 1000 + milliseconds).toLocalTime();
    const QLocale locale;
    // The C locale's short date spells the month; numbers it is, as everywhere else.
    if (locale.language() == QLocale::C) return str(when.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    return str(locale.toString(when, QLocale::ShortFormat));
}

void useLocaleNumbers() {
    setFormatter([](double value) {
        const QLocale locale;
        return formatNumber(value, str(locale.groupSeparator()), str(locale.decimalPoint()));
    });
}

}  // namespace lorvane
