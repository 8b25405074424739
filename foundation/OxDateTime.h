#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <compare>

// The system's date-time value: days since 1899-12-30 plus the fraction of
// the day, 0 meaning "not set". It is stored and streamed as this double, so
// it stays a plain value; whether it is UTC or local time is the caller's
// knowledge, never the value's.
//
// Before the epoch the whole part counts days backwards while the fraction
// still counts forwards from that day's midnight (-1.25 is 1899-12-29 06:00),
// the rule every stored value follows.
class TOxDateTime
{
public:
    static constexpr qint64 MSecsPerDay = 86400000;

    constexpr TOxDateTime() = default;
    constexpr explicit TOxDateTime(double days)
        : FValue(days)
    {
    }

    constexpr double Value() const { return FValue; }
    constexpr bool IsNull() const { return FValue == 0.0; }

    // Milliseconds since 1899-12-30 00:00, rounded to the nearest millisecond.
    qint64 ToMSecs() const;
    static TOxDateTime FromMSecs(qint64 msecs);

    // The wall-clock fields, converted without any zone arithmetic.
    static TOxDateTime FromDateTime(const QDateTime& dateTime);
    static TOxDateTime FromDate(QDate date, QTime time = QTime(0, 0));
    QDateTime ToDateTime(Qt::TimeSpec spec = Qt::UTC) const;
    QDate Date() const;
    QTime Time() const;

    friend constexpr auto operator<=>(TOxDateTime a, TOxDateTime b) { return a.FValue <=> b.FValue; }
    friend constexpr bool operator==(TOxDateTime a, TOxDateTime b) { return a.FValue == b.FValue; }
    friend constexpr TOxDateTime operator+(TOxDateTime a, double days) { return TOxDateTime(a.FValue + days); }
    friend constexpr TOxDateTime operator-(TOxDateTime a, double days) { return TOxDateTime(a.FValue - days); }
    friend constexpr double operator-(TOxDateTime a, TOxDateTime b) { return a.FValue - b.FValue; }

private:
    double FValue = 0.0;
};
