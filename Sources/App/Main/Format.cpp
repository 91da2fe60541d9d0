#include "Main/Format.hpp"

#include <QLocale>

#include "Base/Numbers.hpp"

namespace lorvane {

std::string count(long long value) { return str(QLocale().toString(value)); }

void useLocaleNumbers() {
    setFormatter([](double value) {
        const QLocale locale;
        return formatNumber(value, str(locale.groupSeparator()), str(locale.decimalPoint()));
    });
}

}  // namespace lorvane
