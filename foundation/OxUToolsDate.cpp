/*
 * Converts date-times between local time and UTC, reads and writes them as ISO, US, RFC 822 and
 * file-stamp values, and formats them by pattern and locale. A TOxDateTime carries no zone, so the
 * caller must know which one it holds; for zone work it is turned into milliseconds since the Unix
 * epoch, shifted by the offset QTimeZone gives, and turned back. The date parsers gather plain
 * integers and let EncodeDateTime check them before a value is built. The Try functions answer
 * false for text they cannot read, while Rfc822StrToDateTime answers the current UTC time instead.
 */
#include "OxUToolsDate.h"

#include "OxUExceptions.h"
#include "OxUToolsText.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr qint64 kMSecsPerDay = TOxDateTime::MSecsPerDay;
constexpr qint64 kMSecsPerHour = 3600000;
// 1970-01-01 is day 25569 after 1899-12-30.
constexpr qint64 kUnixEpochMSecs = 25569 * kMSecsPerDay;
// IsValidYear refuses years outside this range; within it four digits are enough for every year.
constexpr int kMinYear = 1;
constexpr int kMaxYear = 9999;

// Indexed by dayOfWeek() - 1, where Monday is 1. The names stay English whatever the locale, as
// RFC 822 dates require.
const char* const kDayNames[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
const char* const kMonthNames[]
    = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

// QTimeZone::systemTimeZone() reads TZ on every call (Qt caches only the
// parsed zone files, keyed by name), so a TZ changed at run time is honoured;
// an unset or empty TZ means /etc/localtime.
QTimeZone SystemZone()
{
    return QTimeZone::systemTimeZone();
}

// For callers that cannot go on without a zone: an invalid one becomes an EOSError.
// GetCurrentUtcBias and DateTimeToRfc822Str call SystemZone instead and fall back to offset zero.
QTimeZone CheckedSystemZone()
{
    const QTimeZone zone = SystemZone();
    if (!zone.isValid()) {
        // An invalid QTimeZone carries no error number, so the code is fixed here; on Linux the
        // message then reads "2 (0x00000002)", followed by the TZ value.
        const int code = ENOENT;
        const QString systemText = QString::fromLocal8Bit(std::strerror(code)) + QStringLiteral(": TZ=\"")
            + QString::fromLocal8Bit(qgetenv("TZ")) + QLatin1Char('"');
        throw EOSError(QStringLiteral("Error getting timezone information. Errorcode = %1 (0x%2). %3")
                           .arg(code)
                           .arg(code, 8, 16, QLatin1Char('0'))
                           .arg(systemText),
            code);
    }
    return zone;
}

// Offsets are in seconds east of UTC; instants are milliseconds since the Unix epoch.
int OffsetAtUtc(const QTimeZone& zone, qint64 utcMSecs)
{
    return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utcMSecs, Qt::UTC));
}

// The instant of a wall-clock time of the zone (milliseconds since the Unix
// epoch as if the wall clock were UTC). Offsets a day either side give the
// offsets before and after any change near that time.
qint64 WallToUtcMSecs(const QTimeZone& zone, qint64 wallMSecs)
{
    const int before = OffsetAtUtc(zone, wallMSecs - kMSecsPerDay);
    const int after = OffsetAtUtc(zone, wallMSecs + kMSecsPerDay);
    // Reads the wall time as if it were UTC; this catches an offset that was in force only between
    // the two samples a day away.
    const int middle = OffsetAtUtc(zone, wallMSecs);
    // The larger offset first: where the wall clock repeats an hour, its
    // first occurrence is the earlier instant.
    const int candidates[] = { std::max(before, after), middle, std::min(before, after) };
    // A candidate is right when the zone really has that offset at the instant it leads to. Say
    // the clocks go back from +2 h to +1 h at 01:00 UTC: 02:30 tried with +2 h gives 00:30 UTC,
    // where +2 h still holds, so the first 02:30 wins. If they go forward from +1 h to +2 h at
    // 01:00 UTC, 02:30 fits neither offset; the fallback subtracts 1 h and gives 01:30 UTC, which
    // is 03:30 on the new clock.
    for (int offset : candidates) {
        const qint64 utc = wallMSecs - qint64(offset) * 1000;
        if (OffsetAtUtc(zone, utc) == offset)
            return utc;
    }
    // A time the clocks skipped: keeping the offset in force before the jump
    // moves it forward by the length of the gap.
    return wallMSecs - qint64(before) * 1000;
}

// The value's fields read as milliseconds since 1970-01-01 00:00, no zone applied.
qint64 ToEpochMSecs(TOxDateTime dateTime)
{
    return dateTime.ToMSecs() - kUnixEpochMSecs;
}

// The inverse of ToEpochMSecs; it applies no zone either, so the result is local or UTC just as
// the milliseconds were.
TOxDateTime FromEpochMSecs(qint64 msecs)
{
    return TOxDateTime::FromMSecs(msecs + kUnixEpochMSecs);
}

} // namespace

TOxDateTime LocalToUtcIn(const QTimeZone& zone, TOxDateTime localTime)
{
    return FromEpochMSecs(WallToUtcMSecs(zone, ToEpochMSecs(localTime)));
}

// An instant has exactly one offset, so no search is needed here. The way back is not always
// exact: in a repeated hour two instants give the same local time, and LocalToUtcIn answers the
// earlier.
TOxDateTime UtcToLocalIn(const QTimeZone& zone, TOxDateTime utcTime)
{
    const qint64 utc = ToEpochMSecs(utcTime);
    return FromEpochMSecs(utc + qint64(OffsetAtUtc(zone, utc)) * 1000);
}

QTimeZone LocalTimeZone()
{
    return CheckedSystemZone();
}

namespace {

QString FormatOffset(int offsetSeconds)
{
    // The sign is handled apart from the digits, or -1800 seconds would lose it in the zero hours;
    // it comes out as "-0030". Odd seconds of an offset are dropped.
    const int minutes = std::abs(offsetSeconds) / 60;
    const QChar sign = offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    return QString::asprintf("%c%2.2d%2.2d", sign.toLatin1(), minutes / 60, minutes % 60);
}

bool IsValidYear(int year)
{
    return year >= kMinYear && year <= kMaxYear;
}

// A cursor over a text for the fixed-format parsers.
class TextScanner {
public:
    explicit TextScanner(const QString& text)
        : FText(text)
    {
    }

    bool AtEnd() const { return FIndex >= FText.size(); }

    void SkipBlanks()
    {
        while (!AtEnd() && (FText[FIndex] == QLatin1Char(' ') || FText[FIndex] == QLatin1Char('\t')))
            ++FIndex;
    }

    // Moves only on a match, so it also serves as the test for an optional part, such as the ":"
    // before the seconds.
    bool SkipChar(QChar c)
    {
        if (AtEnd() || FText[FIndex] != c)
            return false;
        ++FIndex;
        return true;
    }

    // Reads 1 to maxDigits digits; more digits in a row are a failure.
    bool ReadNumber(int maxDigits, int& value, int& digitCount)
    {
        // The digit limit also keeps value far from overflow. After a failure the cursor stays
        // behind the digits already read, so a caller that wants another attempt must set the
        // index back.
        value = 0;
        digitCount = 0;
        while (!AtEnd() && IsDigitChar(FText[FIndex])) {
            if (++digitCount > maxDigits)
                return false;
            value = value * 10 + (FText[FIndex].unicode() - '0');
            ++FIndex;
        }
        return digitCount > 0;
    }

    bool ReadNumber(int maxDigits, int& value)
    {
        int digitCount = 0;
        return ReadNumber(maxDigits, value, digitCount);
    }

    bool SkipWord(QLatin1StringView word)
    {
        // mid() stops at the end of the text, so a rest shorter than the word simply fails to
        // match and the cursor stays.
        if (FText.mid(FIndex, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        FIndex += word.size();
        return true;
    }

    // Lets TryUsStrToDateTime start again at 0 when the text turns out not to begin with a date.
    void SetIndex(qsizetype index) { FIndex = index; }

private:
    // A reference, not a copy: the text must outlive the scanner, so a temporary must not be
    // passed in.
    const QString& FText;
    qsizetype FIndex = 0;
};

// The common range check of the date parsers: 30 February or hour 24 fails here. The result is
// written only on success.
bool EncodeDateTime(int year, int month, int day, QTime time, TOxDateTime& result)
{
    if (!IsValidYear(year) || !QDate::isValid(year, month, day) || !time.isValid())
        return false;
    result = TOxDateTime::FromDate(QDate(year, month, day), time);
    return true;
}

// A one- or two-digit year within 50 years before and 49 after the current year.
int ExpandTwoDigitYear(int year, int currentYear)
{
    const int windowStart = currentYear - 50;
    // Places the year in the century where the window starts, then moves it on if it falls before
    // the window. With 2024 as the current year the window starts at 1974: 80 becomes 1980, while
    // 73 becomes 1973 and then 2073.
    year += windowStart / 100 * 100;
    if (year < windowStart)
        year += 100;
    return year;
}

// "h:nn", "h:nn:ss" or "h:nn:ss.zzz", then optionally "am" or "pm".
bool ScanUsTime(TextScanner& scanner, QTime& time)
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    if (!scanner.ReadNumber(2, hour) || !scanner.SkipChar(QLatin1Char(':')) || !scanner.ReadNumber(2, minute))
        return false;
    if (scanner.SkipChar(QLatin1Char(':'))) {
        if (!scanner.ReadNumber(2, second))
            return false;
        if (scanner.SkipChar(QLatin1Char('.'))) {
            int digitCount = 0;
            if (!scanner.ReadNumber(3, msec, digitCount))
                return false;
            // A decimal fraction of the second: ".5" is 500 ms.
            for (; digitCount < 3; ++digitCount)
                msec *= 10;
        }
    }
    scanner.SkipBlanks();
    // -1 means that no marker was found and the hour is on the 24-hour clock.
    int baseHour = -1;
    if (scanner.SkipWord(QLatin1StringView("am")))
        baseHour = 0;
    else if (scanner.SkipWord(QLatin1StringView("pm")))
        baseHour = 12;
    if (baseHour >= 0) {
        // With a marker the hour must be 1 to 12, so "13:00 pm" and "0:15 am" are refused. The
        // remainder turns 12 into 0 before the base is added: 12 am is hour 0, 12 pm is hour 12
        // and 3 pm is hour 15.
        if (hour == 0 || hour > 12)
            return false;
        hour = hour % 12 + baseHour;
    }
    if (!QTime::isValid(hour, minute, second, msec))
        return false;
    time = QTime(hour, minute, second, msec);
    return true;
}

// "m/d/yy", "m/d/yyyy" or "m/d" (the current year).
bool ScanUsDate(TextScanner& scanner, int& year, int& month, int& day)
{
    // May fail after the cursor has moved, for instance past the "2" of "2:30 pm"; the caller sets
    // it back.
    if (!scanner.ReadNumber(2, month) || !scanner.SkipChar(QLatin1Char('/')) || !scanner.ReadNumber(2, day))
        return false;
    const int currentYear = QDate::currentDate().year();
    if (!scanner.SkipChar(QLatin1Char('/'))) {
        year = currentYear;
        return true;
    }
    int digitCount = 0;
    if (!scanner.ReadNumber(4, year, digitCount))
        return false;
    // The number of digits decides, not the value: "45" is placed near the current year, while
    // "0045" stays year 45.
    if (digitCount <= 2)
        year = ExpandTwoDigitYear(year, currentYear);
    return true;
}

int ToIntDef(const QString& text, int defaultValue)
{
    // Text that is empty, not a number or too large for an int gives the default.
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

// Digits only: a sign inside "+-130" must not turn the offset round.
int DigitsToIntDef(const QString& text, int defaultValue)
{
    // The empty test is needed because all_of is true for an empty range.
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), IsDigitChar))
        return defaultValue;
    return text.toInt();
}

// The token up to the delimiter, trimmed; the rest is trimmed too, so runs
// of blanks between the fields ("Nov  6") do no harm.
QString CutField(QString& text, const QString& delimiter)
{
    const QString token = TrimText(CutToken(text, delimiter, false));
    text = TrimText(text);
    return token;
}

// Answers 0 for an unknown name; no date has month 0, so the callers then reject the whole value.
int MonthFromName(const QString& name)
{
    // The whole name must match: "AN" or "NFE" are no month.
    for (int i = 0; i < 12; ++i) {
        if (name.compare(QLatin1StringView(kMonthNames[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    }
    return 0;
}

// Minutes and seconds are the two characters after each ":".
void ReadMinutesAndSeconds(QString& text, int& minutes, int& seconds)
{
    // Expects the hour and its ":" to be cut off already. "49:37 +0100" gives 49 and leaves ":37
    // +0100"; then 37 is read and "+0100" stays for the zone. Missing or unreadable digits count
    // as 0.
    minutes = ToIntDef(TrimText(text.left(2)), 0);
    text.remove(0, 2);
    seconds = 0;
    if (text.startsWith(QLatin1Char(':'))) {
        seconds = ToIntDef(TrimText(text.mid(1, 2)), 0);
        text.remove(0, 3);
    }
    text = TrimText(text);
}

// A numeric zone, or one of the zone names of RFC 822 (upper case); anything
// else counts as UTC.
qint64 ReadZoneOffsetMSecs(QString text)
{
    double offset = 0.0;
    // The offset arrives as a fraction of a day, and 1/24 has no exact double. Rounding brings
    // back whole milliseconds, where plain truncation could lose one. The text is this function's
    // own copy, so cutting the zone from it does not touch the caller's.
    if (ParseZoneOffset(text, offset))
        return std::llround(offset * double(kMSecsPerDay));
    struct NamedZone {
        const char* Name;
        int Hours;
    };
    static const NamedZone kNamedZones[] = { { "EST", -5 }, { "EDT", -4 }, { "CST", -6 }, { "CDT", -5 }, { "MST", -7 },
        { "MDT", -6 }, { "PST", -8 }, { "PDT", -7 } };
    // The comparison below is case-sensitive and relies on the caller having turned the text to
    // upper case. "GMT" is not in the table and ends at the 0 that stands for UTC.
    const QString name = CutField(text, QStringLiteral(" "));
    for (const NamedZone& zone : kNamedZones) {
        if (name == QLatin1StringView(zone.Name))
            return zone.Hours * kMSecsPerHour;
    }
    return 0;
}

// The time separator of the locale's short time format, when it is one plain character.
QChar TimeSeparator(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    qsizetype index = format.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
    if (index < 0)
        return QLatin1Char(':');
    // Steps over the whole run of hour letters, so that index stands on the character after "h" or
    // "HH".
    while (index < format.size() && format[index].toLower() == QLatin1Char('h'))
        ++index;
    const qsizetype minuteIndex = format.indexOf(QLatin1Char('m'), index);
    // The minutes must follow after exactly one character: "HH.mm" gives ".", while a longer text
    // between them gives ":". Passing this test also proves that format[index] exists.
    if (minuteIndex != index + 1)
        return QLatin1Char(':');
    const QChar separator = format[index];
    if (separator.isLetterOrNumber() || separator.isSpace() || separator == QLatin1Char('\''))
        return QLatin1Char(':');
    return separator;
}


// The date separator of the locale's short date format: its first character
// that is neither a letter nor a quote ("/" when there is none).
QChar DateSeparator(const QLocale& locale)
{
    for (const QChar c : locale.dateFormat(QLocale::ShortFormat)) {
        if (!c.isLetterOrNumber() && !c.isSpace() && c != QLatin1Char('\''))
            return c;
    }
    return QLatin1Char('/');
}

// The locale's long time without its zone name, which a stored time has none of.
QString LongTimeText(const QLocale& locale, QTime time)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString withoutZone;
    bool quoted = false;
    for (const QChar c : format) {
        // The quotes themselves are copied as well, so that toString still treats the text between
        // them as literal. A "t" outside quotes is Qt's zone marker: "HH:mm:ss t" becomes
        // "HH:mm:ss " and is trimmed before use.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        withoutZone += c;
    }
    return locale.toString(time, withoutZone.trimmed());
}

bool StartsWithNoCase(const QString& text, qsizetype at, QLatin1StringView word)
{
    // Near the end mid() yields a shorter view, which cannot equal the word, so callers need no
    // length check of their own.
    return QStringView(text).mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// Whether the pattern holds an am/pm marker outside quoted text.
bool HasAmPmMarker(const QString& pattern)
{
    // Null outside quotes, otherwise the character that opened them; only the same character
    // closes them, so an apostrophe inside double quotes is plain text. A quote left open runs to
    // the end, just as FormatDateTime reads it.
    QChar quote;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (StartsWithNoCase(pattern, i, QLatin1StringView("am/pm"))
                   || StartsWithNoCase(pattern, i, QLatin1StringView("a/p"))
                   || StartsWithNoCase(pattern, i, QLatin1StringView("ampm"))) {
            return true;
        }
    }
    return false;
}

} // namespace

TOxDateTime NowUtc()
{
    return FromEpochMSecs(QDateTime::currentMSecsSinceEpoch());
}

// Looks the zone up on each call and throws EOSError when it is not valid. Local times that are
// repeated or skipped are settled by WallToUtcMSecs.
TOxDateTime LocalToUtc(TOxDateTime localTime)
{
    return LocalToUtcIn(CheckedSystemZone(), localTime);
}

TOxDateTime UtcToLocal(TOxDateTime utcTime)
{
    return UtcToLocalIn(CheckedSystemZone(), utcTime);
}

TOxDateTime UtcToLocalTime(TOxDateTime utcTime)
{
    return UtcToLocal(utcTime);
}

bool IsDaylightTime(const QTimeZone& zone, TOxDateTime localTime)
{
    if (!zone.isValid())
        return false;
    // The local time must become an instant first. A time in a repeated hour counts as its first
    // occurrence, so it gets the daylight state in force before the change.
    const qint64 utc = WallToUtcMSecs(zone, ToEpochMSecs(localTime));
    return zone.isDaylightTime(QDateTime::fromMSecsSinceEpoch(utc, Qt::UTC));
}

// Days of the week run from 1 for Monday to 7 for Sunday, as in QDate. An occurrence of 5 or more
// means the last such weekday of the month, and anything below 1 counts as the first.
TOxDateTime NthWeekdayOfMonth(int occurrence, int dayOfWeek, int month, int year)
{
    if (!IsValidYear(year) || month < 1 || month > 12 || dayOfWeek < 1 || dayOfWeek > 7)
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    QDate date;
    if (occurrence >= 5) {
        // The day before the first of the next month is the last of this one, whatever its length
        // and in leap years too.
        date = QDate(year, month, 1).addMonths(1).addDays(-1);
        while (date.dayOfWeek() != dayOfWeek)
            date = date.addDays(-1);
    } else {
        date = QDate(year, month, 1);
        while (date.dayOfWeek() != dayOfWeek)
            date = date.addDays(1);
        // At most the fourth occurrence arrives here: the first falls on day 7 at the latest, and
        // 7 + 21 = 28 exists in every month.
        date = date.addDays(7 * (std::max(occurrence, 1) - 1));
    }
    return TOxDateTime::FromDate(date);
}

// Minutes to add to local time to get UTC, so the sign is opposite to the usual offset: one hour
// east of UTC gives -60. It holds for the present moment, daylight time included, and is 0 without
// a valid zone.
int GetCurrentUtcBias()
{
    const QTimeZone zone = SystemZone();
    if (!zone.isValid())
        return 0;
    return -(OffsetAtUtc(zone, QDateTime::currentMSecsSinceEpoch()) / 60);
}

QString FormatZoneOffset()
{
    // Turns the sign back: a bias of -60 becomes 3600 seconds and is written "+0100".
    return FormatOffset(-GetCurrentUtcBias() * 60);
}

QString DateTimeToIsoStr(TOxDateTime dateTime)
{
    const QDate date = dateTime.Date();
    const QTime time = dateTime.Time();
    // Milliseconds are cut off, not rounded, and no zone is written, so a reader must know whether
    // the value was local or UTC.
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", date.year(), date.month(), date.day(), time.hour(),
        time.minute(), time.second());
}

QString DateToIsoStr(TOxDateTime dateTime)
{
    const QDate date = dateTime.Date();
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

bool TryIsoStrToDateTime(const QString& text, TOxDateTime& dateTime)
{
    dateTime = TOxDateTime();
    const QString trimmed = TrimText(text);
    // "2007-03-05 14:30:00" has 19 characters; the fixed length lets the fields below be read by
    // position.
    if (trimmed.size() != 19)
        return false;
    // Every field has its full width: "2007-3-5 14:30:00" is not this form.
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        // Picks what must stand at this position, where '0' stands for a digit. Once the loop has
        // passed, toInt in the lambda below meets nothing but digits.
        const char expected = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
        if (expected == '0' ? !IsDigitChar(trimmed[i]) : trimmed[i] != QLatin1Char(expected))
            return false;
    }
    auto field = [&trimmed](int index, int length) { return trimmed.mid(index, length).toInt(); };
    const int hour = field(11, 2);
    const int minute = field(14, 2);
    const int second = field(17, 2);
    if (!QTime::isValid(hour, minute, second, 0))
        return false;
    return EncodeDateTime(field(0, 4), field(5, 2), field(8, 2), QTime(hour, minute, second), dateTime);
}

bool TryIsoStrToDate(const QString& text, TOxDateTime& date)
{
    date = TOxDateTime();
    const QString trimmed = TrimText(text);
    TextScanner scanner(trimmed);
    int year = 0;
    int month = 0;
    int day = 0;
    int yearDigits = 0;
    // The year needs four digits, but month and day may have one: "2007-3-5" is accepted here and
    // refused by TryIsoStrToDateTime. AtEnd turns away a time or other text after the date.
    if (!scanner.ReadNumber(4, year, yearDigits) || yearDigits != 4 || !scanner.SkipChar(QLatin1Char('-'))
        || !scanner.ReadNumber(2, month) || !scanner.SkipChar(QLatin1Char('-')) || !scanner.ReadNumber(2, day)
        || !scanner.AtEnd())
        return false;
    return EncodeDateTime(year, month, day, QTime(0, 0), date);
}

bool TryIsoStrToTime(const QString& text, TOxDateTime& time)
{
    time = TOxDateTime();
    const QString trimmed = TrimText(text);
    TextScanner scanner(trimmed);
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!scanner.ReadNumber(2, hour) || !scanner.SkipChar(QLatin1Char(':')) || !scanner.ReadNumber(2, minute))
        return false;
    // Seconds may be missing, but not after a second colon: "14:30" passes and "14:30:" fails.
    if (scanner.SkipChar(QLatin1Char(':')) && !scanner.ReadNumber(2, second))
        return false;
    if (!scanner.AtEnd() || !QTime::isValid(hour, minute, second, 0))
        return false;
    // A bare time is stored as milliseconds on day 0, so it can be added to a date.
    time = TOxDateTime::FromMSecs(QTime(hour, minute, second).msecsSinceStartOfDay());
    return true;
}

bool TryUsStrToDateTime(const QString& text, TOxDateTime& dateTime)
{
    dateTime = TOxDateTime();
    const QString trimmed = TrimText(text);
    TextScanner scanner(trimmed);
    int year = 0;
    int month = 0;
    int day = 0;
    QTime time(0, 0);
    // Once a date has been read, the rest must be a time or nothing: "3/5" is midnight of that
    // day, while "3/5 x" fails without being tried as a time alone.
    if (ScanUsDate(scanner, year, month, day)) {
        scanner.SkipBlanks();
        if (!scanner.AtEnd() && !ScanUsTime(scanner, time))
            return false;
        if (!scanner.AtEnd())
            return false;
        return EncodeDateTime(year, month, day, time, dateTime);
    }
    // A time alone is a time on day 0, as the platform's parser gave it.
    scanner.SetIndex(0);
    if (!ScanUsTime(scanner, time) || !scanner.AtEnd())
        return false;
    dateTime = TOxDateTime::FromMSecs(time.msecsSinceStartOfDay());
    return true;
}

QString DateTimeToRfc822Str(TOxDateTime localTime)
{
    const QDate date = localTime.Date();
    const QTime time = localTime.Time();
    // Must come before the day name is looked up: an invalid QDate has weekday 0, which would
    // index the table at -1.
    if (!date.isValid())
        throw EConvertError(QStringLiteral("Invalid date-time value: %1").arg(localTime.Value()));
    // The offset in force at that time, not today's: a winter date written in
    // summer still carries the winter offset.
    const QTimeZone zone = SystemZone();
    // Without a valid zone the offset stays 0 and the text ends in "+0000"; nothing is thrown for
    // that.
    int offsetSeconds = 0;
    if (zone.isValid()) {
        const qint64 utc = WallToUtcMSecs(zone, ToEpochMSecs(localTime));
        offsetSeconds = OffsetAtUtc(zone, utc);
    }
    return QString::asprintf("%s, %02d %s %04d %02d:%02d:%02d ", kDayNames[date.dayOfWeek() - 1], date.day(),
               kMonthNames[date.month() - 1], date.year(), time.hour(), time.minute(), time.second())
        + FormatOffset(offsetSeconds);
}

// Reads a zone such as "+0530" from the front of the text and cuts it off, so the caller goes on
// with what follows. The offset is a fraction of a day, here 5/24 + 30/1440, positive east of UTC.
// When it answers false, the text has only been trimmed.
bool ParseZoneOffset(QString& text, double& offset)
{
    offset = 0.0;
    text = TrimText(text);
    if (text.size() < 5 || (text[0] != QLatin1Char('+') && text[0] != QLatin1Char('-')))
        return false;
    const bool negative = text[0] == QLatin1Char('-');
    const QString token = CutToken(text, QStringLiteral(" "), false);
    // Hours and minutes are taken by position. In "+-130" the hours would be "-1", which is not
    // all digits and counts as 0, and the minutes are 30.
    const int hours = DigitsToIntDef(token.mid(1, 2), 0);
    const int minutes = DigitsToIntDef(token.mid(3, 2), 0);
    offset = double(hours) / 24.0 + double(minutes) / 1440.0;
    if (negative)
        offset = -offset;
    return true;
}

namespace {

// "Sun, 06 Nov 1994 08:49:37 +0100" as nearly every news server and mailer
// writes it, read in place: a header download reads one a header. False for
// any other shape or a value out of range, which the general reading settles.
bool ReadCanonicalRfc822(QStringView text, TOxDateTime& result)
{
    const qsizetype size = text.size();
    // The shape has 29 characters besides the day number, which has one or two digits. This test
    // is also the bounds check for all the reads below: they advance by exactly size characters in
    // total.
    if (size != 30 && size != 31)
        return false;
    const qsizetype dayDigits = size - 29;
    int at = 0;
    const auto digits = [&text, &at](int count, int& value) {
        value = 0;
        for (int i = 0; i < count; ++i, ++at) {
            if (!IsDigitChar(text[at]))
                return false;
            value = value * 10 + (text[at].unicode() - '0');
        }
        return true;
    };
    // Moves on even when the character differs, which does no harm as the caller then gives up at
    // once.
    const auto skip = [&text, &at](char c) { return text[at++] == QLatin1Char(c); };
    int day = 0;
    int year = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int zoneHours = 0;
    int zoneMinutes = 0;
    // The weekday must be three letters, but it is not compared with the date.
    for (int i = 0; i < 3; ++i)
        if (!text[i].isLetter())
            return false;
    at = 3;
    if (!skip(',') || !skip(' ') || !digits(int(dayDigits), day) || !skip(' '))
        return false;
    const QStringView monthName = text.mid(at, 3);
    at += 3;
    if (!skip(' ') || !digits(4, year) || !skip(' ') || !digits(2, hours) || !skip(':') || !digits(2, minutes)
        || !skip(':') || !digits(2, seconds) || !skip(' '))
        return false;
    const QChar sign = text[at++];
    if ((sign != QLatin1Char('+') && sign != QLatin1Char('-')) || !digits(2, zoneHours) || !digits(2, zoneMinutes))
        return false;
    // The same rule as in the general reading, so both give the same year: 0007 becomes 2007 and
    // 0094 becomes 1994.
    if (year < 50)
        year += 2000;
    else if (year < 100)
        year += 1900;
    int month = 0;
    for (int i = 0; i < 12 && month == 0; ++i)
        if (monthName.compare(QLatin1StringView(kMonthNames[i]), Qt::CaseInsensitive) == 0)
            month = i + 1;
    if (month == 0 || !QTime::isValid(hours, minutes, seconds, 0)
        || !EncodeDateTime(year, month, day, QTime(hours, minutes, seconds), result))
        return false;
    // The offset is taken off because the text holds the local time of its zone: 08:49:37 +0100 is
    // 07:49:37 UTC. With "-" the zone is negated, so the subtraction adds it.
    const qint64 zone = zoneHours * kMSecsPerHour + zoneMinutes * 60000LL;
    result = TOxDateTime::FromMSecs(result.ToMSecs() - (sign == QLatin1Char('-') ? -zone : zone));
    return true;
}

} // namespace

// Never reports a failure: text that gives no valid date yields the current time, so a caller
// cannot tell this from a message dated now. The result is UTC.
TOxDateTime Rfc822StrToDateTime(const QString& text)
{
    // The quick reading takes the text as it is; one with blanks around it has another length and
    // goes through the general reading, which trims.
    TOxDateTime canonical;
    if (ReadCanonicalRfc822(text, canonical))
        return canonical;
    QString rest = TrimText(text);
    // Cuts off what follows a semicolon, so it cannot be mistaken for a year or zone.
    const qsizetype semicolon = rest.indexOf(QLatin1Char(';'));
    if (semicolon >= 0)
        rest.truncate(semicolon);
    // The fourth character, read next, must exist.
    if (rest.size() <= 3)
        return NowUtc();

    // This character tells the forms apart: a blank follows the weekday in asctime, a comma in RFC
    // 822, and "Sunday," or "06 Nov" has a letter there.
    const QChar fourth = rest[3];
    rest = UpperCaseAscii(rest);
    const QString blank = QStringLiteral(" ");
    QString dayText;
    QString monthText;
    QString yearText;
    QString hourText;
    int minutes = 0;
    int seconds = 0;
    qint64 zoneOffset = 0;

    if (fourth == QLatin1Char(' ')) {
        // asctime: "Sun Nov  6 08:49:37 1994" or "Sun Nov 6 1994 08:49:37".
        rest = TrimText(rest.mid(4));
        monthText = CutField(rest, blank);
        dayText = CutField(rest, blank);
        // The year may come before or after the time. A colon in third place, as in "08:49:37
        // 1994", shows that the time is next, and the year is then read behind it. No zone is read
        // in this form, so the time counts as UTC.
        if (rest.size() < 3 || rest[2] != QLatin1Char(':'))
            yearText = CutField(rest, blank);
        hourText = CutField(rest, QStringLiteral(":"));
        ReadMinutesAndSeconds(rest, minutes, seconds);
        if (!rest.isEmpty() && IsDigitChar(rest[0]))
            yearText = CutField(rest, blank);
    } else if (fourth == QLatin1Char(',')) {
        // RFC 822: "Sun, 06 Nov 1994 08:49:37 +0100".
        CutField(rest, blank);
        dayText = CutField(rest, blank);
        monthText = CutField(rest, blank);
        yearText = CutField(rest, blank);
        hourText = CutField(rest, QStringLiteral(":"));
        ReadMinutesAndSeconds(rest, minutes, seconds);
        zoneOffset = ReadZoneOffsetMSecs(rest);
    } else {
        // RFC 850 "Sunday, 06-Nov-94 08:49:37 GMT", or a date that begins with the day.
        if (!IsDigitChar(rest[0]))
            CutField(rest, blank);
        // The weekday is gone by now, so the first four characters show the separator: "06-N" has
        // a hyphen, "6 No" does not.
        const QString separator = rest.left(4).contains(QLatin1Char('-')) ? QStringLiteral("-") : blank;
        dayText = CutField(rest, separator);
        monthText = CutField(rest, separator);
        yearText = CutField(rest, blank);
        hourText = CutField(rest, QStringLiteral(":"));
        ReadMinutesAndSeconds(rest, minutes, seconds);
        // A zone after the time counts here too ("6 Nov 1994 08:49:37 +0100").
        zoneOffset = ReadZoneOffsetMSecs(rest);
    }

    // A missing hour counts as 0, a missing day as 1 and a missing year as the current one. The
    // month has no such default: without a known name the date is invalid and the current time is
    // returned.
    const int hours = ToIntDef(hourText, 0);
    const int day = ToIntDef(dayText, 1);
    const int month = MonthFromName(monthText);
    int year = ToIntDef(yearText, QDateTime::currentDateTimeUtc().date().year());
    // Short years are placed by fixed halves: 00 to 49 become 2000 to 2049, and 50 to 99 become
    // 1950 to 1999.
    if (year >= 0 && year < 50)
        year += 2000;
    else if (year >= 50 && year < 100)
        year += 1900;

    TOxDateTime result;
    if (!QTime::isValid(hours, minutes, seconds, 0)
        || !EncodeDateTime(year, month, day, QTime(hours, minutes, seconds), result))
        return NowUtc();
    return TOxDateTime::FromMSecs(result.ToMSecs() - zoneOffset);
}

bool FileTimeToDateTime(qint64 fileTime, TOxDateTime& dateTime)
{
    dateTime = TOxDateTime();
    // An import converts two stamps a file: the bounds are worked out once.
    static const qint64 minMSecs = QDate(kMinYear, 1, 1).startOfDay(Qt::UTC).toMSecsSinceEpoch();
    static const qint64 maxMSecs = QDate(kMaxYear + 1, 1, 1).startOfDay(Qt::UTC).toMSecsSinceEpoch();
    // The value is in milliseconds since the Unix epoch, UTC. The upper bound is the start of the
    // year after the last valid one and is itself excluded, so the last millisecond of year 9999
    // still converts.
    if (fileTime < minMSecs || fileTime >= maxMSecs)
        return false;
    dateTime = FromEpochMSecs(fileTime);
    return true;
}

bool DateTimeToFileTimeRaw(qint64& fileTime, TOxDateTime dateTime)
{
    fileTime = 0;
    // The order matters: NaN would pass the size comparison, and only a finite value of limited
    // size may be turned into a date. 1e7 days are 8.64e14 milliseconds, well within a qint64.
    if (!std::isfinite(dateTime.Value()) || std::fabs(dateTime.Value()) > 1e7 || !IsValidYear(dateTime.Date().year()))
        return false;
    fileTime = ToEpochMSecs(dateTime);
    return true;
}

// Answers 0 for a value out of range and also when the system zone is unusable; the EOSError of
// LocalToUtc stops here.
void DateTimeToFileTime(qint64& fileTime, TOxDateTime localTime)
{
    fileTime = 0;
    try {
        if (!DateTimeToFileTimeRaw(fileTime, LocalToUtc(localTime)))
            fileTime = 0;
    } catch (const EOSError&) {
        fileTime = 0;
    }
}

quint32 GetTickCount32()
{
    // The steady clock does not jump when the system time is set. Cut to 32 bits, it wraps after
    // 2^32 ms, about 49.7 days, so only differences between two ticks mean anything.
    const auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
    return quint32(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

bool HasTimeElapsed(quint32 startTick, quint32 milliseconds)
{
    // Unsigned subtraction stays right across a wrap of the counter.
    return quint32(GetTickCount32() - startTick) >= milliseconds;
}

QString FormatDurationHMS(qint64 seconds, const QLocale& locale)
{
    const QChar separator = TimeSeparator(locale);
    // Negated as an unsigned number, because the smallest qint64 has no positive counterpart and
    // negating it directly would overflow.
    const quint64 total = seconds < 0 ? quint64(0) - quint64(seconds) : quint64(seconds);
    // Hours are not folded into days: 90061 seconds give 25:01:01. The sign is put in front
    // afterwards, so -5 becomes "-00:00:05".
    const QString text = QString::asprintf("%02llu", total / 3600) + separator
        + QString::asprintf("%02llu", total / 60 % 60) + separator + QString::asprintf("%02llu", total % 60);
    return seconds < 0 ? QLatin1Char('-') + text : text;
}

QString FormatDateTime(const QString& pattern, TOxDateTime dateTime, const QLocale& locale)
{
    const QDate date = dateTime.Date();
    const QTime time = dateTime.Time();
    const QString format = pattern.isEmpty() ? QStringLiteral("c") : pattern;
    // Worked out before the loop, because the hour usually stands before its marker and must
    // already be on the right clock.
    const bool twelveHour = HasAmPmMarker(format);
    const auto twoDigits = [](int value) { return QString::asprintf("%02d", value); };

    QString result;
    // The last date or time letter handled. Separators, quoted text and am/pm markers leave it
    // alone, so in "hh:mm" the "m" still follows "h" and means minutes.
    QChar previousLetter;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        const QChar letter = c.toLower();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // Text in quotes is copied without them; with the closing quote missing, everything up
            // to the end is literal.
            const qsizetype end = format.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? format.size() : end;
            result += QStringView(format).mid(i + 1, stop - i - 1);
            i = end < 0 ? format.size() : end + 1;
            continue;
        }
        if (letter == QLatin1Char('a')) {
            // The case of the first letter sets the case of "am/pm" and "a/p", while "ampm" takes
            // the locale's own words. Any other "a" is copied as it is.
            const bool upper = c.isUpper();
            if (StartsWithNoCase(format, i, QLatin1StringView("am/pm"))) {
                const QString marker = time.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
                result += upper ? marker.toUpper() : marker;
                i += 5;
            } else if (StartsWithNoCase(format, i, QLatin1StringView("a/p"))) {
                const QString marker = time.hour() < 12 ? QStringLiteral("a") : QStringLiteral("p");
                result += upper ? marker.toUpper() : marker;
                i += 3;
            } else if (StartsWithNoCase(format, i, QLatin1StringView("ampm"))) {
                result += time.hour() < 12 ? locale.amText() : locale.pmText();
                i += 4;
            } else {
                result += c;
                ++i;
            }
            continue;
        }
        const bool token = letter == QLatin1Char('d') || letter == QLatin1Char('m') || letter == QLatin1Char('y')
            || letter == QLatin1Char('h') || letter == QLatin1Char('n') || letter == QLatin1Char('s')
            || letter == QLatin1Char('z') || letter == QLatin1Char('c');
        if (!token) {
            // "/" and ":" stand for the locale's separators; to get the plain characters, a
            // pattern must quote them.
            if (c == QLatin1Char('/'))
                result += DateSeparator(locale);
            else if (c == QLatin1Char(':'))
                result += TimeSeparator(locale);
            else
                result += c;
            ++i;
            continue;
        }
        qsizetype count = 1;
        // The length of the run selects the form, and case plays no part, so "Yyyy" equals "yyyy".
        while (i + count < format.size() && format[i + count].toLower() == letter)
            ++count;
        // The whole run is stepped over here, so the cases below need not move i.
        i += count;
        switch (letter.unicode()) {
        case 'd':
            // One or two letters give the number, three or four the day's name, and five or more a
            // complete date of the locale, which goes beyond the day itself.
            if (count == 1)
                result += QString::number(date.day());
            else if (count == 2)
                result += twoDigits(date.day());
            else if (count == 3)
                result += locale.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else if (count == 4)
                result += locale.dayName(date.dayOfWeek(), QLocale::LongFormat);
            else if (count == 5)
                result += locale.toString(date, QLocale::ShortFormat);
            else
                result += locale.toString(date, QLocale::LongFormat);
            break;
        case 'm':
            // Only "m" directly after an hour token means minutes: "hh:mm" has minutes, but in
            // "hh:nn mm" the "m" follows "n" and is the month.
            if (previousLetter == QLatin1Char('h'))
                result += count == 1 ? QString::number(time.minute()) : twoDigits(time.minute());
            else if (count == 1)
                result += QString::number(date.month());
            else if (count == 2)
                result += twoDigits(date.month());
            else if (count == 3)
                result += locale.monthName(date.month(), QLocale::ShortFormat);
            else
                result += locale.monthName(date.month(), QLocale::LongFormat);
            break;
        case 'y':
            // The remainder of a negative year is negative in C++; adding 100 and reducing again
            // keeps two digits, so -5 gives 95 and 1994 gives 94.
            result += count <= 2 ? twoDigits(((date.year() % 100) + 100) % 100) : QString::asprintf("%04d", date.year());
            break;
        case 'h': {
            int hour = time.hour();
            if (twelveHour) {
                // On the 12-hour clock, hour 0 and hour 12 are both shown as 12, and 13 as 1.
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            result += count == 1 ? QString::number(hour) : twoDigits(hour);
            break;
        }
        case 'n':
            result += count == 1 ? QString::number(time.minute()) : twoDigits(time.minute());
            break;
        case 's':
            result += count == 1 ? QString::number(time.second()) : twoDigits(time.second());
            break;
        case 'z':
            // A single "z" gives the bare number and longer runs three digits: 7 ms is "7" or
            // "007".
            result += count == 1 ? QString::number(time.msec()) : QString::asprintf("%03d", time.msec());
            break;
        case 'c':
            result += locale.toString(date, QLocale::ShortFormat);
            // Exactly midnight is taken as a date without a time, so only the date is shown.
            if (time != QTime(0, 0))
                result += QLatin1Char(' ') + LongTimeText(locale, time);
            break;
        }
        previousLetter = letter;
    }
    return result;
}
