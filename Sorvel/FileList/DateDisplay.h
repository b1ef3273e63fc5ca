// The one way file dates are shown in the panes and the info window: a medium date with a short time
// in the current locale, with "Today" and "Yesterday" for the two nearest days.
#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

#include "SorvelBase/Model/Coding/DateCoding.h"

namespace sorvel::app::DateDisplay {

QString format(const Date& date);
// The same with the day that counts as today given, so that the relative words can be tested.
QString format(const Date& date, const QDate& today);

// The locale's formats that Qt lacks: a medium date ("MMM d, yyyy" in English), the short time without
// seconds, and the medium time (with seconds, without the time zone).
QString mediumDateFormat(const QLocale& locale);
QString shortTimeFormat(const QLocale& locale);
QString mediumTimeFormat(const QLocale& locale);

} // namespace sorvel::app::DateDisplay
