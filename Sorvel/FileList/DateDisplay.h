// The one way file dates are shown in the panes and the info window: a medium date with a short time
// in the current locale, with "Today" and "Yesterday" for the two nearest days.
#pragma once

#include <QDate>
#include <QString>

#include "SorvelBase/Model/Coding/DateCoding.h"

namespace sorvel::app::DateDisplay {

QString format(const Date& date);
// The same with the day that counts as today given, so that the relative words can be tested.
QString format(const Date& date, const QDate& today);

} // namespace sorvel::app::DateDisplay
