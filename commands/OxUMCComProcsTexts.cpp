/*
 * Turns item kinds, states, attribute values, recurrences and durations into text, and converts
 * attribute values to and from their stored form. The label lookups mostly index a small table by
 * the code and pass the entry's id and text to GetLocalizedText. CAttribValueToString writes an
 * attribute value and CAttribValueFromString reads it back, both the same in every locale. The
 * display routines first parse the stored text and then format the typed value in the given
 * locale, so text that fails to parse raises there too.
 */
#include "OxUMCComProcsTexts.h"

#include "OxDateTime.h"
#include "OxLocalize.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvRecurrenceExtn.h"
#include "OxUExceptions.h"
#include "OxUToolsDate.h"

#include <QDate>
#include <QRegularExpression>

#include <cmath>

namespace {

// One table row: a text id and the Latin-1 text passed along with it. The tables are indexed
// directly by the code, so the order of their rows is part of the data.
struct TOxIdText {
    quint16 Id;
    const char* Text;
};

QString Localized(const TOxIdText& entry)
{
    return GetLocalizedText(entry.Id, QString::fromLatin1(entry.Text));
}

// Clears the top bit of a code before it is looked up: 0x85 becomes 5. The status, priority and
// grid type lookups apply it; the value conversions compare the whole byte.
constexpr quint8 ValueTypeMask = 0x7F;

// Two-digit years lie within 50 years before and 49 after this year.
int WindowYear(int year, int digits)
{
    // The number of digits decides, not the value: "0080" is the year 80, while "80" is windowed.
    if (digits > 2)
        return year;
    const int current = QDate::currentDate().year();
    // In 2025, 80 first becomes 2080, which is past 2074, and so drops to 1980; 74 stays 2074. In
    // 2060, 05 gives 2005, which is before 2010, and so rises to 2105.
    int full = current - current % 100 + year;
    if (full < current - 50)
        full += 100;
    else if (full > current + 49)
        full -= 100;
    return full;
}

// Months and days may have one digit, so "2024-3-5" parses. Matching the pattern is not enough:
// "2024-02-30" fits it but gives an invalid QDate and raises, as does text without a match, which
// leaves the date null.
TOxDateTime ParseStoredDate(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,4})-(\\d{1,2})-(\\d{1,2})$"));
    const auto match = pattern.match(text.trimmed());
    QDate date;
    if (match.hasMatch())
        date = QDate(WindowYear(match.captured(1).toInt(), int(match.captured(1).size())), match.captured(2).toInt(),
            match.captured(3).toInt());
    if (!date.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return TOxDateTime::FromDate(date);
}

TOxDateTime ParseStoredTime(const QString& text)
{
    TOxDateTime time;
    if (!TryIsoStrToTime(text.trimmed(), time))
        throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(text));
    return time;
}

double ParseStoredNumber(const QString& text)
{
    bool ok = false;
    // The C locale keeps "." as the decimal point whatever the user's locale is, which matches
    // what CAttribValueToString writes.
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

// Takes a TOxDateTime as it is and converts the Qt date types. Other variants are read as a
// number, which is 0 when the variant does not convert.
TOxDateTime DateOf(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<TOxDateTime>())
        return value.value<TOxDateTime>();
    if (value.metaType().id() == QMetaType::QDateTime)
        return TOxDateTime::FromDateTime(value.toDateTime());
    if (value.metaType().id() == QMetaType::QDate)
        return TOxDateTime::FromDate(value.toDate());
    return TOxDateTime(value.toDouble());
}

// Money keeps 15 significant digits and then exactly two decimals.
double RoundToSignificant(double value, int digits)
{
    if (value == 0 || !std::isfinite(value))
        return value;
    // Rounds in decimal by going through text: with 15 digits, 0.1 + 0.2, held as
    // 0.30000000000000004, becomes 0.3.
    return QLocale::c().toDouble(QLocale::c().toString(value, 'g', digits));
}

} // namespace

QString GetItemTypeAsText(quint8 itemType)
{
    static const TOxIdText texts[]
        = { { 461, "Folder" }, { 463, "File" }, { 464, "Note" }, { 468, "Task" }, { 465, "Discussion Server" },
              { 466, "Discussion Group" }, { 467, "Discussion Posting" }, { 469, "Alarm" }, { 470, "Reference Format" },
              { 472, "Attachment" }, { 471, "Email" }, { 473, "Custom Attribute" }, { 474, "Custom Attribute Set" },
              { 475, "Local Repository" }, { 476, "Server Repository" }, { 477, "Folder Watch" }, { 478, "Search" } };
    // The codes 0 to 16 are the row numbers, so a row inserted in the middle would rename each
    // kind after it.
    if (itemType >= std::size(texts))
        throw Exception(QStringLiteral("GetItemTypeAsText: Unexpected item type %1").arg(itemType));
    return Localized(texts[itemType]);
}

QString GetTaskStatusText(quint8 status)
{
    static const TOxIdText texts[] = { { 1189, "Not started" }, { 1190, "In progress" }, { 1191, "Blocked" },
        { 1192, "Deferred" }, { 1193, "Cancelled" }, { 1194, "Completed" } };
    // The mask comes before the range check: 0x82 is looked up as 2, "Blocked", while 6 lies past
    // the six rows and gives an empty text.
    const quint8 code = status & ValueTypeMask;
    return code < std::size(texts) ? Localized(texts[code]) : QString();
}

QString GetTaskPriorityText(quint8 priority)
{
    static const TOxIdText texts[]
        = { { 1174, "Very low" }, { 1175, "Low" }, { 1176, "Normal" }, { 1177, "High" }, { 1178, "Very high" } };
    const quint8 code = priority & ValueTypeMask;
    return code < std::size(texts) ? Localized(texts[code]) : QString();
}

QString GetImportanceText(quint8 importance)
{
    if (importance == 0)
        return GetLocalizedText(1495, QStringLiteral("Low"));
    if (importance == 2)
        return GetLocalizedText(1497, QStringLiteral("High"));
    // A code other than 0 and 2 shows as "Normal" rather than as an empty text, unlike in the
    // table lookups.
    return GetLocalizedText(1496, QStringLiteral("Normal"));
}

QString GetCAttribValueTypeText(quint8 valueType)
{
    static const TOxIdText texts[]
        = { { 501, "Boolean (yes/no)" }, { 502, "Integer" }, { 503, "Text" }, { 504, "Date and Time" }, { 505, "Date" },
              { 506, "Time" }, { 507, "Floating point number" }, { 508, "Money" } };
    // The byte is used whole here, so a value type with the top bit set gives an empty text,
    // although GetCAttribGridValueType accepts it.
    return valueType < std::size(texts) ? Localized(texts[valueType]) : QString();
}

QString GetMailClientName(int kind)
{
    if (kind == 1)
        return QStringLiteral("Outlook");
    return QLatin1Char('<') + GetLocalizedText(163, QStringLiteral("unknown")) + QLatin1Char('>');
}

TOxGridValueType GetCAttribGridValueType(quint8 valueType)
{
    // Date-time, date and time share one grid type. Type 2, text, has no case of its own and
    // reaches the string default together with the unknown codes.
    switch (valueType & ValueTypeMask) {
    case 0:
        return gvtBoolean;
    case 1:
        return gvtInteger;
    case 3:
    case 4:
    case 5:
        return gvtDateTime;
    case 6:
        return gvtFloat;
    case 7:
        return gvtCurrency;
    default:
        return gvtString;
    }
}

QString CAttribValueToString(quint8 valueType, const QVariant& value)
{
    // The codes are the row numbers of the table in GetCAttribValueTypeText. What a case writes
    // must stay readable for the same case of CAttribValueFromString.
    switch (valueType) {
    case 0:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case 1:
        return QString::number(value.toLongLong());
    case 2:
        return value.toString();
    case 3:
        return DateTimeToIsoStr(DateOf(value));
    case 4:
        return DateToIsoStr(DateOf(value));
    case 5:
        // Skips the eleven characters of "yyyy-mm-dd " and leaves "hh:nn:ss".
        return DateTimeToIsoStr(DateOf(value)).mid(11);
    case 6:
        return QLocale::c().toString(value.toDouble(), 'g', 15);
    case 7:
        return QString::number(RoundToSignificant(value.toDouble(), 15), 'f', 2);
    default:
        return {};
    }
}

QVariant CAttribValueFromString(quint8 valueType, const QString& text)
{
    switch (valueType) {
    case 0:
        return text != QLatin1String("0");
    case 1: {
        bool ok = false;
        const qint64 number = text.trimmed().toLongLong(&ok);
        // Text that is not a whole number, or does not fit into 64 bits, gives 0 instead of an
        // error, unlike the floating point and money types.
        return ok ? number : qint64(0);
    }
    case 2:
        return text;
    case 3: {
        TOxDateTime dateTime;
        if (!TryIsoStrToDateTime(text, dateTime))
            throw Exception(QStringLiteral("String (%1) is not a valid ISO date time string").arg(text));
        return QVariant::fromValue(dateTime);
    }
    case 4:
        return QVariant::fromValue(ParseStoredDate(text));
    case 5:
        return QVariant::fromValue(ParseStoredTime(text));
    case 6:
    case 7:
        // Money is read as a plain number; its rounding to two decimals happens when it is written
        // or shown.
        return ParseStoredNumber(text);
    default:
        return {};
    }
}

QString CAttribValueStringToDisplayText(quint8 valueType, const QString& stored, const QLocale& locale)
{
    // Parsing comes before the choice of format, so a malformed date or number raises whatever the
    // locale. An unknown type gives an invalid value here and an empty text below.
    const QVariant value = CAttribValueFromString(valueType, stored);
    switch (valueType) {
    case 0:
        return value.toBool() ? GetLocalizedText(1730, QStringLiteral("Yes (True)"))
                              : GetLocalizedText(1729, QStringLiteral("No (False)"));
    case 1:
        return QString::number(value.toLongLong());
    case 2:
        return value.toString();
    case 3:
        return locale.toString(DateOf(value).ToDateTime(Qt::LocalTime), QLocale::ShortFormat);
    case 4:
        return locale.toString(DateOf(value).Date(), QLocale::ShortFormat);
    case 5:
        // Short time formats usually leave out the seconds, which the stored text carries.
        return locale.toString(DateOf(value).Time(), QLocale::LongFormat);
    case 6: {
        // The option is changed on a copy, so only this type loses its group separators: 1234567.5
        // shows without them, while money keeps those of the given locale.
        QLocale plain = locale;
        plain.setNumberOptions(QLocale::OmitGroupSeparator);
        return plain.toString(value.toDouble(), 'g', 15);
    }
    case 7:
        return locale.toString(RoundToSignificant(value.toDouble(), 15), 'f', 2);
    default:
        return {};
    }
}

void CAttribValueListToDisplay(quint8 valueType, const QString& commaText, QStringList& list, const QLocale& locale)
{
    // Results are appended, so earlier entries of the list stay, as do those added before a value
    // that raises. An empty text splits into one empty value, not into none.
    for (const QString& value : commaText.split(QLatin1Char(','))) {
        const QString shown = CAttribValueStringToDisplayText(valueType, value, locale);
        if (!shown.isEmpty())
            list << shown;
    }
}

std::shared_ptr<IOxCvExtension> GetRecurrenceExtn(const std::shared_ptr<IOxCvItem>& item)
{
    if (!item)
        return nullptr;
    // The filter is a bit mask, so the type code serves as a bit position.
    auto extensions = item->GetExtensionsIterator(1u << OxExtnTypeRecurrence);
    extensions->First();
    return extensions->IsDone() ? nullptr : extensions->GetCurrent();
}

QString GetRecurrenceDescription(const std::shared_ptr<IOxCvExtension>& extension, const QLocale& locale)
{
    // A null extension and one of another kind both fail the cast and give an empty text.
    auto* recurrence = dynamic_cast<IOxCvRecurrenceExtn*>(extension.get());
    if (!recurrence)
        return {};
    const quint8 type = recurrence->GetRecurrenceType();
    // Turning away other types here lets the default case below stand for yearly.
    if (type < OxRecurrenceDaily || type > OxRecurrenceYearly)
        return {};
    static const char* const weekdays[]
        = { "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday", "Weekday", "Weekend day" };
    static const char* const weeks[] = { "First", "Second", "Third", "Fourth", "Last" };
    // The words are joined with blanks at the end, so the order of adding them is the order of the
    // sentence. A monthly rule for row 4 of the weeks and day 5 reads "Due on the Last Friday of
    // each month" with interval 1 and "of every 3 months" with interval 3.
    QStringList words { GetLocalizedText(479, QStringLiteral("Due")) };
    const int every = recurrence->GetInterval();
    auto repeat = [&](quint16 eachId, const char* eachText, quint16 unitId, const char* unitText) {
        if (every == 1)
            words << GetLocalizedText(eachId, QString::fromLatin1(eachText));
        else
            words << GetLocalizedText(481, QStringLiteral("every")) << QString::number(every)
                  << GetLocalizedText(unitId, QString::fromLatin1(unitText));
    };
    auto dayPart = [&] {
        if (recurrence->GetRecurrenceSubtype() == OxRecurrenceSubtypeNthWeekday) {
            const int week = qMin<int>(recurrence->GetWeekOfMonth(), OxRecurrenceLastWeek);
            // Days count from 1, Monday, to 9, "Weekend day", and are bounded to that range to
            // stay inside the table: 5 reads row 4, "Friday", and 12 would read the last row.
            const int day = qBound(1, int(recurrence->GetDayOfWeek()), 9);
            words << GetLocalizedText(489, QStringLiteral("on the")) << QString::fromLatin1(weeks[week])
                  << QString::fromLatin1(weekdays[day - 1]) << GetLocalizedText(490, QStringLiteral("of"));
        } else {
            words << GetLocalizedText(488, QStringLiteral("on day")) << QString::number(recurrence->GetDayOfMonth())
                  << GetLocalizedText(490, QStringLiteral("of"));
        }
    };
    switch (type) {
    case OxRecurrenceDaily:
        if (recurrence->GetRecurrenceSubtype() != OxRecurrenceSubtypeEveryNDays)
            words << GetLocalizedText(482, QStringLiteral("each weekday"));
        else
            repeat(480, "each day", 457, "days");
        break;
    case OxRecurrenceWeekly: {
        QStringList days;
        // Bit 1 is Monday and bit 7 is Sunday; bit 0 is not read. A mask of 0x2A gives "Monday,
        // Wednesday, Friday".
        for (int day = 1; day <= 7; ++day)
            if (recurrence->GetDaysOfWeek() & (1u << day))
                days << QString::fromLatin1(weekdays[day - 1]);
        words << GetLocalizedText(485, QStringLiteral("on")) << days.join(QStringLiteral(", "));
        repeat(483, "each week", 484, "weeks");
        break;
    }
    case OxRecurrenceMonthly:
        dayPart();
        repeat(486, "each month", 487, "months");
        break;
    default:
        dayPart();
        // The month goes between the day and the interval, as in "on day 5 of March each year".
        words << QLocale(QLocale::English).standaloneMonthName(qBound(1, int(recurrence->GetMonth()), 12));
        repeat(491, "each year", 492, "years");
        break;
    }
    words << GetLocalizedText(499, QStringLiteral("effective from"))
          << locale.toString(recurrence->GetStartDate().Date(), QLocale::ShortFormat);
    switch (recurrence->GetFinishType()) {
    case OxRecurrenceFinishAfter: {
        const int count = recurrence->GetNumOccurrences();
        words << GetLocalizedText(494, QStringLiteral("with")) << QString::number(count)
              << (count == 1 ? GetLocalizedText(495, QStringLiteral("occurrence"))
                             : GetLocalizedText(496, QStringLiteral("occurrences")))
              << GetLocalizedText(497, QStringLiteral("remaining"));
        break;
    }
    case OxRecurrenceFinishBy:
        words << GetLocalizedText(498, QStringLiteral("until"))
              << locale.toString(recurrence->GetFinishDate().Date(), QLocale::ShortFormat);
        break;
    default:
        words << GetLocalizedText(493, QStringLiteral("without end"));
        break;
    }
    return words.join(QLatin1Char(' '));
}

void FormatDurationUnit(double days, qint64& count, QString& unitText)
{
    // The sign is dropped, so a negative duration gives the same count as a positive one.
    const double d = std::fabs(days);
    auto rounded = [](double value) { return qint64(value + 0.5); };
    // The test comes before the rounding: 2.9 days shows as 70 hours, not as 3 days, and 0.1 day,
    // being 2.4 hours, shows as 144 minutes. Seconds take whatever is left, including zero.
    if (d >= 3) {
        count = rounded(d);
        unitText = GetLocalizedText(457, QStringLiteral("days"));
    } else if (d * 24 >= 3) {
        count = rounded(d * 24);
        unitText = GetLocalizedText(458, QStringLiteral("hours"));
    } else if (d * 1440 >= 3) {
        count = rounded(d * 1440);
        unitText = GetLocalizedText(459, QStringLiteral("minutes"));
    } else {
        count = rounded(d * 86400);
        unitText = GetLocalizedText(460, QStringLiteral("seconds"));
    }
}

int GetProgressUpdateStep(int done, int total)
{
    if (total <= 0)
        return 1;
    // Widened before the multiplication, since done times 100 overflows an int from about 21.5
    // million records on.
    const qint64 percent = qint64(done) * 100 / total;
    static const struct {
        int Below;
        int Step;
    } steps[] = { { 2, 1 }, { 5, 2 }, { 10, 5 }, { 20, 10 }, { 40, 20 }, { 50, 50 }, { 75, 100 }, { 87, 200 },
        { 93, 500 }, { 96, 1000 }, { 98, 2000 }, { 99, 5000 } };
    int step = 10000;
    // The first row whose bound lies above the percentage applies, so the rows must stay in
    // ascending order: 12 percent takes step 10, and 99 percent or more keeps 10000.
    for (const auto& entry : steps)
        if (percent < entry.Below) {
            step = entry.Step;
            break;
        }
    if (total == 100)
        return step;
    // A large total can scale the step down to nothing: 100 / 1000 * 1 rounds to 0, which qMax
    // lifts to 1.
    return qMax(1, int(std::lround(100.0 / total * step)));
}
