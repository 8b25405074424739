#pragma once

#include "OxDateTime.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

// Date and time routines. Stored and exchanged times are UTC; local time is
// the system zone's (the TZ variable, else /etc/localtime) and is for display
// and for the dates a user enters.

// The current time in UTC.
TOxDateTime NowUtc();

// Local time of the system zone to UTC and back, from the time-zone database.
// A local time inside a spring-forward gap moves forward by the gap's length
// (02:30 on the day clocks jump from 02:00 to 03:00 becomes 03:30); a local
// time that occurs twice when clocks go back takes its first occurrence (the
// daylight one). Both raise EOSError "Error getting timezone information. ..."
// when the system zone cannot be read.
TOxDateTime LocalToUtc(TOxDateTime localTime);
// As LocalToUtc in the given zone: a loop of conversions reads the zone once.
TOxDateTime LocalToUtcIn(const QTimeZone& zone, TOxDateTime localTime);
TOxDateTime UtcToLocal(TOxDateTime utcTime);
// As UtcToLocal in the given zone, and the system zone those two use (each
// call reads it anew, which costs a file's status): a loop of conversions
// reads it once.
TOxDateTime UtcToLocalIn(const QTimeZone& zone, TOxDateTime utcTime);
QTimeZone LocalTimeZone();
TOxDateTime UtcToLocalTime(TOxDateTime utcTime);

// Whether daylight-saving time is in force in the zone at the given local
// (wall-clock) time of that zone. False for an invalid zone.
bool IsDaylightTime(const QTimeZone& zone, TOxDateTime localTime);

// The date of the occurrence-th weekday (1 Monday ... 7 Sunday) of the month;
// occurrence 5 or more gives the last one of the month, occurrence below 1
// the first. Raises EConvertError for an impossible month, year or weekday.
TOxDateTime NthWeekdayOfMonth(int occurrence, int dayOfWeek, int month, int year);

// The current bias in minutes: UTC minus local time, so positive west of UTC.
int GetCurrentUtcBias();
// The current offset from UTC as "+hhmm" or "-hhmm" (east of UTC is "+").
QString FormatZoneOffset();

// "yyyy-mm-dd hh:nn:ss" and "yyyy-mm-dd", from the value rounded to the millisecond.
QString DateTimeToIsoStr(TOxDateTime dateTime);
QString DateToIsoStr(TOxDateTime dateTime);

// Locale-independent parsing. On failure the answer is false and the value 0.
// TryIsoStrToDateTime: the trimmed text must be exactly "yyyy-mm-dd hh:nn:ss".
// TryIsoStrToDate: "yyyy-m-d" (a four-digit year, one or two digits for month and day).
// TryIsoStrToTime: "h:nn" or "h:nn:ss" (one or two digits each); the value is the fraction of the day.
// TryUsStrToDateTime: "m/d/yy" or "m/d/yyyy" (or "m/d", the current year),
// optionally followed by "h:nn", "h:nn:ss" or "h:nn:ss.zzz" and "am"/"pm";
// or a time alone. A year of one or two digits lies within 50 years before
// and 49 years after the current year.
bool TryIsoStrToDateTime(const QString& text, TOxDateTime& dateTime);
bool TryIsoStrToDate(const QString& text, TOxDateTime& date);
bool TryIsoStrToTime(const QString& text, TOxDateTime& time);
bool TryUsStrToDateTime(const QString& text, TOxDateTime& dateTime);

// "ddd, dd mmm yyyy hh:nn:ss +hhmm" of a local time, with English names
// whatever the locale and the offset in force at that time.
QString DateTimeToRfc822Str(TOxDateTime localTime);

// A mail or HTTP date (RFC 822 / 2822, RFC 850, asctime) as UTC. Never
// raises: unreadable parts take defaults and an impossible date, or a text of
// three characters or fewer, gives NowUtc().
TOxDateTime Rfc822StrToDateTime(const QString& text);

// Reads a leading "+hhmm" or "-hhmm" off the trimmed text as a fraction of a
// day (negative for "-"); the text keeps what follows the first blank.
bool ParseZoneOffset(QString& text, double& offset);

// A file time here is milliseconds since 1970-01-01 00:00 UTC, as QFileInfo
// and QDateTime::toMSecsSinceEpoch give it. The Raw forms change no zone;
// DateTimeToFileTime takes a local time and gives the UTC file time, 0 on
// failure. The convertible range is the years 1 to 9999.
bool FileTimeToDateTime(qint64 fileTime, TOxDateTime& dateTime);
bool DateTimeToFileTimeRaw(qint64& fileTime, TOxDateTime dateTime);
void DateTimeToFileTime(qint64& fileTime, TOxDateTime localTime);

// A millisecond tick count of a monotonic clock, wrapping every 49.7 days.
quint32 GetTickCount32();
// True when at least the interval has passed since the start tick; safe
// across a wrap of the counter.
bool HasTimeElapsed(quint32 startTick, quint32 milliseconds);

// "hh:nn:ss" of a number of seconds, each part at least two digits, hours not
// limited to 24, joined by the locale's time separator (":" when the locale's
// time format shows none). A negative duration gets a leading "-".
QString FormatDurationHMS(qint64 seconds, const QLocale& locale = QLocale::system());

// A date and time by the pattern language of stored date formats (reference
// formats keep theirs in it). Letters count without regard to case:
//   d dd        day of the month without and with a leading zero
//   ddd dddd    the locale's short and long day name
//   ddddd       the locale's short date; dddddd its long date
//   m mm        month number; after h or hh, minutes instead
//   mmm mmmm    the locale's short and long month name
//   yy yyyy     two- and four-digit year (y alone counts as yy)
//   h hh, n nn, s ss, z zzz   hours, minutes, seconds, milliseconds
//   am/pm a/p ampm            a 12-hour clock with that marker
//   c           the short date, then the long time unless it is midnight
//   / and :     the locale's date and time separators
//   "..." '...' text as written
// Every other character stands for itself. The empty pattern is "c".
QString FormatDateTime(const QString& pattern, TOxDateTime dateTime, const QLocale& locale = QLocale::system());
