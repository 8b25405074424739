/*
 * Converts between the day-count double and calendar fields by way of whole milliseconds. ToMSecs
 * and FromMSecs handle the double's sign rule for values before the epoch, and the date and time
 * functions build on them.
 */
#include "OxDateTime.h"

#include <cmath>

namespace {
const QDate kEpoch(1899, 12, 30);
}

qint64 TOxDateTime::ToMSecs() const
{
    const double wholeDays = std::trunc(FValue);
    qint64 days = qint64(wholeDays);
    // The fraction is taken without its sign: -1.25 gives day -1 plus 21600000 ms, so -64800000 in
    // all.
    qint64 timeOfDay = std::llround(std::fabs(FValue - wholeDays) * double(MSecsPerDay));
    if (timeOfDay >= MSecsPerDay) {
        // A fraction that rounds up to midnight belongs to the next day.
        timeOfDay -= MSecsPerDay;
        ++days;
    }
    return days * MSecsPerDay + timeOfDay;
}

TOxDateTime TOxDateTime::FromMSecs(qint64 msecs)
{
    qint64 days = msecs / MSecsPerDay;
    qint64 timeOfDay = msecs % MSecsPerDay;
    if (timeOfDay < 0) {
        timeOfDay += MSecsPerDay;
        --days;
    }
    const double fraction = double(timeOfDay) / double(MSecsPerDay);
    // Before the epoch the fraction is subtracted, so -64800000 becomes day -1 and 0.25, stored as
    // -1.25.
    return TOxDateTime(days >= 0 ? double(days) + fraction : double(days) - fraction);
}

TOxDateTime TOxDateTime::FromDateTime(const QDateTime& dateTime)
{
    return FromDate(dateTime.date(), dateTime.time());
}

TOxDateTime TOxDateTime::FromDate(QDate date, QTime time)
{
    return FromMSecs(kEpoch.daysTo(date) * MSecsPerDay + time.msecsSinceStartOfDay());
}

QDateTime TOxDateTime::ToDateTime(Qt::TimeSpec spec) const
{
    return QDateTime(Date(), Time(), spec);
}

QDate TOxDateTime::Date() const
{
    const qint64 msecs = ToMSecs();
    qint64 days = msecs / MSecsPerDay;
    // Division truncates toward zero, so a negative remainder means the previous day.
    if (msecs % MSecsPerDay < 0)
        --days;
    return kEpoch.addDays(days);
}

QTime TOxDateTime::Time() const
{
    qint64 timeOfDay = ToMSecs() % MSecsPerDay;
    if (timeOfDay < 0)
        timeOfDay += MSecsPerDay;
    return QTime::fromMSecsSinceStartOfDay(int(timeOfDay));
}
