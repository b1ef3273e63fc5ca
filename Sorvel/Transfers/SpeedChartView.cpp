#include "Sorvel/Transfers/SpeedChartView.h"

#include <algorithm>
#include <cmath>

#include <QLocale>

#include "Sorvel/State/Localization.h"
#include "SorvelBase/Format/Format.h"

namespace sorvel::app {

namespace {

// Below 10 one fraction digit at most ("0.5", "3", "9.9"); from 10 on a grouped whole number.
QString itemCountText(double x)
{
    QLocale locale;
    if (x < 10) {
        QString text = locale.toString(x, 'f', 1);
        const QString zeroFraction = locale.decimalPoint() + locale.zeroDigit();
        if (text.endsWith(zeroFraction)) {
            text.chop(zeroFraction.size());
        }
        return text;
    }
    // Far beyond any real rate, but kept inside the integer range so the conversion is defined.
    const double rounded = std::min(std::round(x), 9.0e18);
    return locale.toString(static_cast<qlonglong>(rounded));
}

} // namespace

QString SpeedChartView::format(double rate, Unit unit)
{
    if (unit == Unit::bytes) {
        return QString::fromStdString(Format::rate(std::isfinite(rate) ? rate : 0));
    }
    const double x = std::isfinite(rate) && rate >= 0 ? rate : 0;
    const QString number = itemCountText(x);
    // French takes the singular below two ("1,5 élément/s"); elsewhere only the number one is singular.
    const bool singular = LanguageOverride::interfaceLanguage() == "fr" ? x < 2 : number == QStringLiteral("1");
    return singular ? L("%@ item/s", number) : L("%@ items/s", number);
}

} // namespace sorvel::app
