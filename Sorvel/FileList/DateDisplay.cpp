// Dates as the panes show them.
#include "Sorvel/FileList/DateDisplay.h"

#include <chrono>

#include <QCache>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>

#include "Sorvel/State/Localization.h"

namespace sorvel::app::DateDisplay {

// The locale's long date without its weekday and with the short month name: "MMM d, yyyy" in
// English, "d MMM yyyy" in French. Qt has no medium style of its own.
QString mediumDateFormat(const QLocale& locale)
{
    static const QRegularExpression weekday(QStringLiteral("d{4}[^dMy']*"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

// The short time without seconds, which some locales (C among them) put into it.
QString shortTimeFormat(const QLocale& locale)
{
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(seconds);
    return format.trimmed();
}

QString mediumTimeFormat(const QLocale& locale)
{
    static const QRegularExpression zone(QStringLiteral("\\s*t+"));
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(zone);
    return format.trimmed();
}

namespace {

struct Formats {
    QString locale;
    QString date;
    QString time;
};

const Formats& formats()
{
    // Made once per locale: the formats are looked up for every date cell that is drawn.
    static thread_local Formats cached;
    QLocale locale;
    if (cached.locale != locale.name() || cached.date.isEmpty()) {
        cached = {locale.name(), mediumDateFormat(locale), shortTimeFormat(locale)};
    }
    return cached;
}

// The texts made for the day that counts as today, by the date's milliseconds: turning a date into
// local time asks the system for the time zone each time, which is most of what a date cell costs
// while a folder scrolls.
struct Made {
    QString locale;
    QDate today;
    QCache<qint64, QString> texts{4096};
};

QString compose(qint64 milliseconds, const QDate& today)
{
    QDateTime local = QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::LocalTime);
    const auto& f = formats();
    QLocale locale;
    QString time = locale.toString(local.time(), f.time);
    QDate day = local.date();
    if (day == today) {
        return L("Today, %@", time);
    }
    if (day == today.addDays(-1)) {
        return L("Yesterday, %@", time);
    }
    if (day == today.addDays(1)) {
        return L("Tomorrow, %@", time);
    }
    return L("%@, %@", locale.toString(day, f.date), time);
}

} // namespace

QString format(const Date& date)
{
    // Asking for today's date asks the system for the time zone; once a second is enough for a list
    // that shows thousands of dates.
    static thread_local QDate today;
    static thread_local QElapsedTimer asked;
    if (!asked.isValid() || asked.elapsed() >= 1000) {
        today = QDate::currentDate();
        asked.start();
    }
    return format(date, today);
}

QString format(const Date& date, const QDate& today)
{
    const qint64 milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    static thread_local Made made;
    const QString locale = QLocale().name();
    if (made.today != today || made.locale != locale) {
        made.texts.clear();
        made.today = today;
        made.locale = locale;
    }
    if (const QString* hit = made.texts.object(milliseconds)) {
        return *hit;
    }
    QString text = compose(milliseconds, today);
    made.texts.insert(milliseconds, new QString(text));
    return text;
}

} // namespace sorvel::app::DateDisplay
