/*
 * Converts advanced search criteria between the text a user types, the form that is stored and the
 * text that is shown, and keeps them as an editable list of rows. A table gives each field its
 * value kind, condition set and default condition, and checking, encoding and display all branch
 * on that kind. Brackets are rows of their own in the flat list, so nesting exists only through
 * their order. InsertCriteria flattens an expression into such rows, the editing methods keep the
 * join operators consistent, and BuildCriteriaList folds the rows back into groups.
 */
#include "OxUAdvSearchCriteria.h"

#include "OxLocalize.h"
#include "OxUCvServices.h"
#include "OxUSearchCriteria.h"
#include "OxUSearchExpParser.h"
#include "OxUToolsIndexWords.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>

namespace {

// Fields 18 to 25 are shown under the attribute caption passed in, not under a fixed field name.
// The entries of Fields at these positions and the map in AdvSearchFieldOfCAttribValueType have to
// agree with this range.
constexpr int FirstCAttribField = 18;
constexpr int LastCAttribField = 25;
constexpr int CondIsEmpty = 4;
constexpr int CondNotEmpty = 5;
constexpr int CondNo = 11;

// Names a list of condition numbers that ConditionsOf spells out. Several fields share one set, so
// a change to a set reaches all of them.
enum TConditionSet : quint8 { csT0, csT1, csT2, csD, csN, csS, csP, csB, csK };

// One entry of Fields, which is indexed by field number. The order of the entries therefore
// carries meaning: inserting one in the middle would shift the kind and conditions of every later
// field.
struct TFieldInfo {
    TOxAdvSearchValueKind Kind;
    TConditionSet Set;
    quint8 Default;
};

// clang-format off
constexpr TFieldInfo Fields[OxAdvFieldMax + 1] = {
    { avkText, csT0, 2 }, { avkText, csT1, 2 }, { avkText, csT2, 0 }, { avkText, csT1, 2 },
    { avkDateTimeUtc, csD, 14 }, { avkDateTimeUtc, csD, 14 }, { avkDateTimeUtc, csD, 14 },
    { avkDateTimeUtc, csD, 14 }, { avkDateTimeUtc, csD, 14 },
    { avkText, csT2, 2 }, { avkText, csT2, 2 }, { avkText, csT2, 2 },
    { avkDateTimeLocal, csD, 0 }, { avkDateTimeLocal, csD, 0 }, { avkText, csT2, 2 },
    { avkPercent, csN, 0 }, { avkStatus, csS, 0 }, { avkPriority, csP, 0 },
    { avkBoolean, csB, 12 }, { avkInteger, csN, 0 }, { avkDate, csD, 0 }, { avkDateTimeLocal, csD, 0 },
    { avkFloat, csN, 0 }, { avkMoney, csN, 0 }, { avkText, csT1, 2 }, { avkTime, csN, 0 },
    { avkDateTimeUtc, csD, 14 }, { avkDateTimeUtc, csD, 14 },
    { avkText, csT2, 2 }, { avkText, csT2, 2 }, { avkText, csT2, 2 }, { avkText, csT2, 2 },
    { avkImportance, csP, 0 }, { avkText, csK, 0 },
};
// clang-format on

QList<quint8> ConditionsOf(TConditionSet set)
{
    const QList<quint8> t0 { 2, 3, 4, 5 };
    const QList<quint8> numbers { 4, 5, 0, 1, 6, 7, 8, 9, 10 };
    switch (set) {
    case csT0:
        return t0;
    case csT1:
        return t0 + QList<quint8> { 0, 1 };
    case csT2:
        return { 2, 3, 4, 5, 0, 1 };
    case csD: {
        QList<quint8> dates = numbers;
        // Dates take the nine number conditions and then 13 to 27, which makes 24 in all; 11 and
        // 12 are left to the boolean set.
        for (quint8 c = 13; c <= 27; ++c)
            dates << c;
        return dates;
    }
    case csN:
        return numbers;
    case csS:
        return { 4, 5, 0, 1 };
    case csP:
        return { 0, 1 };
    case csB:
        return { 4, 5, 11, 12 };
    case csK:
        return { 0 };
    }
    return {};
}

// Never returns, so the callers can use it as a range guard and go on to index or look up without
// a further branch.
[[noreturn]] void RaiseCode1(const QString& text)
{
    throw EOxCmdHException(text, 1);
}

QString NotInFormat(const QString& text)
{
    return GetLocalizedText(1670, QStringLiteral("Value (%s) is not in correct format."))
        .replace(QStringLiteral("%s"), text);
}

// The year in full: a two-digit year would not come back as typed.
QString DateFormat(const QLocale& locale)
{
    // For example "M/d/yy" becomes "M/d/yyyy". A format that already has "yyyy" must be left
    // alone, because replacing each "yy" in it would double the year to eight letters.
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return format;
}

QStringList TimeFormats(const QLocale& locale)
{
    // Builds a variant with seconds when the locale's short format has none: "h:mm AP" becomes
    // "h:mm:ss AP", with the seconds put right behind the minutes so that the AM/PM mark stays
    // last.
    const QString shortFormat = locale.timeFormat(QLocale::ShortFormat);
    QString withSeconds = shortFormat;
    if (!withSeconds.contains(u's')) {
        const qsizetype minutes = withSeconds.lastIndexOf(QStringLiteral("mm"));
        if (minutes >= 0)
            withSeconds.insert(minutes + 2, QStringLiteral(":ss"));
    }
    // The order matters: parsing takes the first format that fits, and DisplayOne writes times
    // with the first entry, so that stored seconds are shown. The two fixed formats accept 24-hour
    // input in any locale.
    return { withSeconds, shortFormat, QStringLiteral("H:mm:ss"), QStringLiteral("H:mm") };
}

QTime ParseTime(const QString& text, const QLocale& locale)
{
    for (const QString& format : TimeFormats(locale)) {
        const QTime time = locale.toTime(text, format);
        if (time.isValid())
            return time;
    }
    return {};
}

QDate ParseDate(const QString& text, const QLocale& locale)
{
    // Text that does not fit the format with the full year gets a second try with the locale's own
    // short format. An invalid date is returned when both fail.
    QDate date = locale.toDate(text, DateFormat(locale));
    if (!date.isValid())
        date = locale.toDate(text, QLocale::ShortFormat);
    return date;
}

// A date alone is midnight of that day.
bool ParseDateTime(const QString& text, const QLocale& locale, QDateTime& value)
{
    const QString dateFormat = DateFormat(locale);
    for (const QString& timeFormat : TimeFormats(locale)) {
        // Date and time must be separated by one space, as DisplayOne writes them, so a displayed
        // value can be read back.
        const QDateTime parsed = locale.toDateTime(text, dateFormat + u' ' + timeFormat);
        if (parsed.isValid()) {
            value = parsed;
            return true;
        }
    }
    const QDate date = ParseDate(text, locale);
    if (!date.isValid())
        return false;
    // The result is in local time, like the values parsed above, which the later conversion to UTC
    // relies on.
    value = QDateTime(date, QTime(0, 0));
    return true;
}

QString WithoutGroupSeparators(const QString& text, const QLocale& locale, bool money)
{
    // With "," as group separator "1,234.50" becomes "1234.50"; the decimal separator stays as
    // typed.
    QString result = text.trimmed();
    const QString group = locale.groupSeparator();
    if (!group.isEmpty())
        result.remove(group);
    if (money) {
        for (const QString& symbol : { locale.currencySymbol(QLocale::CurrencySymbol),
                 locale.currencySymbol(QLocale::CurrencyIsoCode), locale.currencySymbol(QLocale::CurrencyDisplayName) })
            if (!symbol.isEmpty())
                result.remove(symbol);
        // Trimmed again because taking the currency out of text such as "12 USD" leaves a blank at
        // the end.
        result = result.trimmed();
    }
    return result;
}

QString NamedValuesMessage(int field)
{
    const QStringList names = AdvSearchNamedValues(field);
    QString text;
    switch (AdvSearchValueKind(field)) {
    case avkImportance:
        text = GetLocalizedText(1673, QStringLiteral("The value for Importance must be one of \"%s\", \"%s\", \"%s\""));
        break;
    case avkStatus:
        text = GetLocalizedText(
            1675, QStringLiteral("The value for Status must be one of \"%s\", \"%s\", \"%s\", \"%s\", \"%s\", \"%s\""));
        break;
    default:
        text = GetLocalizedText(
            1676, QStringLiteral("The value for Priority must be one of \"%s\", \"%s\", \"%s\", \"%s\", \"%s\""));
        break;
    }
    // Each name replaces the leftmost "%s" still present, so names appear in their list order. A
    // localized text with fewer placeholders ends the loop early instead of failing.
    for (const QString& name : names) {
        const qsizetype at = text.indexOf(QStringLiteral("%s"));
        if (at < 0)
            break;
        text.replace(at, 2, name);
    }
    return text;
}

bool IsNamedKind(TOxAdvSearchValueKind kind)
{
    return kind == avkImportance || kind == avkStatus || kind == avkPriority;
}

bool NeedsCheck(TOxAdvSearchValueKind kind)
{
    // Named kinds are left out because ValidateCriterium has already dealt with them by the time
    // it asks this.
    return kind != avkText && kind != avkBoolean && !IsNamedKind(kind);
}

// " and " in a copy with the ASCII letters in lower case.
qsizetype BetweenSplit(const QString& text)
{
    // The copy has the same length as the text, so the position found is valid in the original,
    // whose own letter case is kept. In "5 AND 10" the result is 1, and the second value starts
    // five characters later, at 6. Without a match it is -1.
    QString lower = text;
    for (QChar& c : lower)
        if (c.unicode() < 128)
            c = c.toLower();
    return lower.indexOf(QStringLiteral(" and "));
}

QString TrimControls(const QString& text)
{
    // Cuts only characters up to code 32, so a no-break space, which trimmed() would remove,
    // stays. For text made up of such characters alone, first runs past last and the length comes
    // to 0, giving an empty string.
    qsizetype first = 0;
    qsizetype last = text.size() - 1;
    while (first <= last && text[first].unicode() <= 32)
        ++first;
    while (last >= first && text[last].unicode() <= 32)
        --last;
    return text.mid(first, last - first + 1);
}

bool EncodeOne(int field, const QString& text, const QLocale& locale, QString& stored, QString& message)
{
    // Gives the stored form of a single value. On failure it fills message, returns false and
    // leaves stored untouched. It calls CheckValue for the number kinds while CheckValue calls it
    // for the date and time kinds; this split must stay disjoint, or the two would call each other
    // without end.
    const TOxAdvSearchValueKind kind = AdvSearchValueKind(field);
    switch (kind) {
    case avkText:
    case avkBoolean:
        stored = TrimControls(text);
        return true;
    case avkImportance:
    case avkStatus:
    case avkPriority: {
        const QStringList names = AdvSearchNamedValues(field);
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(text.trimmed(), Qt::CaseInsensitive) == 0) {
                // The position is stored rather than the name, so the value does not depend on the
                // display language: "normal" for importance is stored as "1". Reordering the names
                // would change the meaning of criteria already stored.
                stored = QString::number(i);
                return true;
            }
        message = NamedValuesMessage(field);
        return false;
    }
    case avkDateTimeUtc:
    case avkDateTimeLocal: {
        QDateTime value;
        if (!ParseDateTime(text.trimmed(), locale, value)) {
            message = NotInFormat(text);
            return false;
        }
        // The typed value is local time. At two hours ahead of UTC, 1 May 01:00 is stored as 30
        // April 23:00, so the date may change as well.
        if (kind == avkDateTimeUtc)
            value = value.toUTC();
        stored = value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return true;
    }
    case avkDate: {
        const QDate date = ParseDate(text.trimmed(), locale);
        if (!date.isValid()) {
            message = NotInFormat(text);
            return false;
        }
        stored = date.toString(QStringLiteral("yyyy-MM-dd"));
        return true;
    }
    case avkTime: {
        const QTime time = ParseTime(text.trimmed(), locale);
        if (!time.isValid()) {
            message = NotInFormat(text);
            return false;
        }
        stored = time.toString(QStringLiteral("HH:mm:ss"));
        return true;
    }
    case avkInteger:
    case avkPercent:
    case avkFloat:
    case avkMoney:
        // The check reads the number but does not hand it back; what is stored is the typed text
        // without separators and currency.
        if (!CheckValue(field, text, locale, message))
            return false;
        stored = WithoutGroupSeparators(text, locale, kind == avkMoney);
        return true;
    }
    return false;
}

QString DisplayOne(int field, const QString& stored, const QLocale& locale)
{
    // Reverses EncodeOne for showing. A stored value that cannot be read, such as an index outside
    // the names or a malformed date, is shown as it is instead of being hidden.
    const TOxAdvSearchValueKind kind = AdvSearchValueKind(field);
    switch (kind) {
    case avkImportance:
    case avkStatus:
    case avkPriority: {
        bool ok = false;
        const int index = stored.toInt(&ok);
        const QStringList names = AdvSearchNamedValues(field);
        return ok && index >= 0 && index < names.size() ? names[index] : stored;
    }
    case avkDateTimeUtc:
    case avkDateTimeLocal: {
        QDateTime value = QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!value.isValid())
            return stored;
        if (kind == avkDateTimeUtc) {
            // The parsed value counts as local time at first. Setting the zone keeps the clock
            // reading and only declares it to be UTC; the next step then does the actual shift to
            // local time.
            value.setTimeZone(QTimeZone::utc());
            value = value.toLocalTime();
        }
        return locale.toString(value, DateFormat(locale) + u' ' + TimeFormats(locale).first());
    }
    case avkDate: {
        const QDate date = QDate::fromString(stored, QStringLiteral("yyyy-MM-dd"));
        return date.isValid() ? locale.toString(date, DateFormat(locale)) : stored;
    }
    case avkTime: {
        const QTime time = QTime::fromString(stored, QStringLiteral("HH:mm:ss"));
        return time.isValid() ? locale.toString(time, TimeFormats(locale).first()) : stored;
    }
    default:
        return stored;
    }
}

} // namespace

bool IsCAttribSearchField(int field)
{
    return field >= FirstCAttribField && field <= LastCAttribField;
}

TOxAdvSearchValueKind AdvSearchValueKind(int field)
{
    // A field outside the table counts as text, the kind that CheckValue accepts without a look.
    return field >= 0 && field <= OxAdvFieldMax ? Fields[field].Kind : avkText;
}

QList<quint8> AdvSearchConditionSet(int field)
{
    return field >= 0 && field <= OxAdvFieldMax ? ConditionsOf(Fields[field].Set) : QList<quint8>();
}

quint8 AdvSearchDefaultCondition(int field)
{
    return field >= 0 && field <= OxAdvFieldMax ? Fields[field].Default : OxAdvCondEquals;
}

bool AdvSearchConditionTakesValue(int condition)
{
    // Conditions 4 and 5 fall in the gap between the two ranges: they test for emptiness and need
    // nothing typed. Conditions above OxAdvCondBetween take no value either.
    return condition >= 0 && (condition < CondIsEmpty || (condition >= 6 && condition <= OxAdvCondBetween));
}

QString AdvSearchDefaultValue(int field)
{
    // Importance starts with the second name, "Normal" by default. Other fields start empty.
    return field == OxAdvFieldImportance ? AdvSearchNamedValues(field).value(1) : QString();
}

QStringList AdvSearchNamedValues(int field)
{
    QStringList names;
    // Text ids are taken in sequence from firstId, so Low, Normal and High use 1495, 1496 and
    // 1497. The order of the defaults thus fixes both the text ids and the indexes that EncodeOne
    // stores.
    auto add = [&](quint16 firstId, std::initializer_list<const char*> defaults) {
        quint16 id = firstId;
        for (const char* text : defaults)
            names << GetLocalizedText(id++, QString::fromLatin1(text));
    };
    switch (AdvSearchValueKind(field)) {
    case avkImportance:
        add(1495, { "Low", "Normal", "High" });
        break;
    case avkStatus:
        add(1189, { "Not started", "In progress", "Blocked", "Deferred", "Cancelled", "Completed" });
        break;
    case avkPriority:
        add(1174, { "Very low", "Low", "Normal", "High", "Very high" });
        break;
    default:
        break;
    }
    return names;
}

QString FieldNameToStr(int field, const QString& attributeCaption)
{
    if (field < 0 || field > OxAdvFieldMax)
        RaiseCode1(QStringLiteral("FieldNameToStr: Invalid field type (%1).").arg(field));
    return IsCAttribSearchField(field) ? attributeCaption : OxSearchFieldName(field);
}

QString ConditionToStr(int condition)
{
    if (condition < 0 || condition > OxAdvCondMax)
        RaiseCode1(QStringLiteral("ConditionToStr: Invalid condition specified (%1)").arg(condition));
    return OxSearchConditionName(condition);
}

QString ConditionMenuText(int condition)
{
    const QString text = ConditionToStr(condition);
    // Only condition 9 is shortened, and only if its name begins with "is "; a localized name
    // without that prefix is kept whole.
    return condition == 9 && text.startsWith(QStringLiteral("is ")) ? text.mid(3) : text;
}

quint8 AdvSearchFieldOfCAttribValueType(int valueType)
{
    // Indexed by value type and not in field order: type 2 leads to field 24, which holds text,
    // and type 7 to field 23, which holds money. The guard below keeps the index within the eight
    // entries.
    static constexpr quint8 Map[] = { 18, 19, 24, 21, 20, 25, 22, 23 };
    if (valueType < 0 || valueType > 7)
        RaiseCode1(
            QStringLiteral("Error deriving search field type from custom attribute value type (%1).").arg(valueType));
    return Map[valueType];
}

bool CheckValue(int field, const QString& text, const QLocale& locale, QString& message)
{
    const TOxAdvSearchValueKind kind = AdvSearchValueKind(field);
    switch (kind) {
    case avkInteger:
    case avkPercent:
    case avkFloat:
    case avkMoney: {
        const QString plain = WithoutGroupSeparators(text, locale, kind == avkMoney);
        bool ok = false;
        QLocale reader = locale;
        // Group separators have been stripped by now, so one that the reader still recognises
        // makes the number invalid.
        reader.setNumberOptions(QLocale::RejectGroupSeparator);
        if (kind == avkInteger || kind == avkPercent) {
            const qlonglong value = reader.toLongLong(plain, &ok);
            // Both limits are allowed, so 0 and 100 pass. This returns early to keep its own
            // message; a percentage that is not a whole number gets the general format message
            // instead.
            if (ok && kind == avkPercent && (value < 0 || value > 100)) {
                message = GetLocalizedText(1674, QStringLiteral("The value must be a number between 0 and 100"));
                return false;
            }
        } else
            reader.toDouble(plain, &ok);
        if (!ok)
            message = NotInFormat(text);
        return ok;
    }
    case avkDateTimeUtc:
    case avkDateTimeLocal:
    case avkDate:
    case avkTime: {
        QString stored;
        // Checking is done by encoding and dropping the result, so both accept exactly the same
        // dates and times.
        return EncodeOne(field, text, locale, stored, message);
    }
    default:
        return true;
    }
}

bool ValidateCriterium(int field, int condition, QString& value, const QLocale& locale, QString& message)
{
    if (field < 0 || field > OxAdvFieldMax) {
        message = GetLocalizedText(1665, QStringLiteral("Error determining search field."));
        return false;
    }
    if (condition < 0 || condition > OxAdvCondMax) {
        message = GetLocalizedText(1666, QStringLiteral("Error determining search condition."));
        return false;
    }
    // Field and condition are checked before this point even when no value is needed; the value
    // itself is then neither checked nor changed.
    if (!AdvSearchConditionTakesValue(condition))
        return true;
    // Trims the caller's own string, so the caller goes on with the trimmed value even if a later
    // check fails.
    value = value.trimmed();
    if (value.isEmpty()) {
        message = GetLocalizedText(1672, QStringLiteral("You must enter a value to search for."));
        return false;
    }
    const TOxAdvSearchValueKind kind = AdvSearchValueKind(field);
    if (condition == OxAdvCondBetween) {
        const qsizetype at = BetweenSplit(value);
        if (at < 0) {
            message = GetLocalizedText(
                1756, QStringLiteral("The value specified must be in the form: <value1> and <value2>"));
            return false;
        }
        // The 5 is the length of " and ". Checking stops at the first half that fails, and message
        // then speaks of that half.
        for (const QString& half : { value.left(at).trimmed(), value.mid(at + 5).trimmed() })
            if (!CheckValue(field, half, locale, message))
                return false;
        return true;
    }
    // CheckValue accepts named kinds without looking, so the value is encoded on trial to see
    // whether it matches a name.
    if (IsNamedKind(kind)) {
        QString stored;
        return EncodeOne(field, value, locale, stored, message);
    }
    return !NeedsCheck(kind) || CheckValue(field, value, locale, message);
}

bool EncodeValue(
    int field, int condition, const QString& text, const QLocale& locale, QString& stored, QString& message)
{
    if (!AdvSearchConditionTakesValue(condition)) {
        // Drops whatever was typed under an earlier condition, so that no leftover value is stored
        // with one that takes none.
        stored.clear();
        return true;
    }
    if (condition == OxAdvCondBetween) {
        const qsizetype at = BetweenSplit(text);
        if (at < 0) {
            message = GetLocalizedText(
                1756, QStringLiteral("The value specified must be in the form: <value1> and <value2>"));
            return false;
        }
        QString first;
        QString second;
        // Both halves are encoded into locals, so stored changes only when both succeed.
        if (!EncodeOne(field, text.left(at).trimmed(), locale, first, message)
            || !EncodeOne(field, text.mid(at + 5).trimmed(), locale, second, message))
            return false;
        // The separator is written in lower case however it was typed, which is why DisplayValue
        // can split on it with a plain search.
        stored = first + QStringLiteral(" and ") + second;
        return true;
    }
    return EncodeOne(field, text, locale, stored, message);
}

QString DisplayValue(int field, int condition, const QString& stored, const QLocale& locale)
{
    // A stored value without the separator falls through and is shown as a single value.
    if (condition == OxAdvCondBetween) {
        const qsizetype at = stored.indexOf(QStringLiteral(" and "));
        if (at >= 0)
            return DisplayOne(field, stored.left(at), locale) + QStringLiteral(" and ")
                + DisplayOne(field, stored.mid(at + 5), locale);
    }
    return DisplayOne(field, stored, locale);
}

QString GetSearchErrorText(int code)
{
    switch (code) {
    case 1:
        return GetLocalizedText(1399, QStringLiteral("Invalid Search Pattern"));
    case 2:
        return GetLocalizedText(1400, QStringLiteral("Missing Closing Parenthesis"));
    case 3:
        return GetLocalizedText(1401, QStringLiteral("Incomplete search expression"));
    case 4:
        return GetLocalizedText(1402, QStringLiteral("Unexpected Closing Parenthesis"));
    case 5:
    case 11:
        return GetLocalizedText(
            1403, QStringLiteral("Pattern is either not specified or consisted entirely of excluded words"));
    case 12:
        return GetLocalizedText(1752, QStringLiteral("An unexpected exception occurred"));
    case 13:
        return GetLocalizedText(1753, QStringLiteral("Invalid search condition"));
    // An unknown code gives an empty text, so a caller can tell that there is no message for it.
    default:
        return {};
    }
}

// ---- Rows ----

TOxAdvSearchRows::TOxAdvSearchRows()
    : AndText(GetLocalizedText(1682, QStringLiteral("AND")))
    , OrText(GetLocalizedText(1683, QStringLiteral("OR")))
{
}

bool TOxAdvSearchRows::IsAnd(const QString& joinOp) const
{
    // Compares with the localized word, ignoring case. Anything else, an empty operator included,
    // counts as not AND and so ends a term group in BuildLevel.
    return !joinOp.isEmpty() && joinOp.compare(AndText, Qt::CaseInsensitive) == 0;
}

int TOxAdvSearchRows::InsertLevel(int position, const TOxCvReposSearchExpression& list)
{
    for (int a = 0; a < list.GetCount(); ++a) {
        const TOxCvReposSearchTermGroup* group = list.GetItem(a);
        for (int c = 0; c < group->GetCount(); ++c) {
            const TOxCvReposSearchCriterium* criterium = group->GetItem(c);
            // Terms within a group are joined by AND, the last term of a group by OR to the next
            // group, and the last term of the level by nothing. The groups {a, b} and {c} become
            // the rows a AND, b OR, c.
            const QString join = c + 1 < group->GetCount() ? AndText : a + 1 < list.GetCount() ? OrText : QString();
            if (!criterium->IsNested) {
                Rows.insert(position++, { arkCriterium, criterium->Simple, join });
                continue;
            }
            // An empty nested expression leaves no rows, not even a pair of brackets.
            if (criterium->Nested.GetCount() == 0)
                continue;
            Rows.insert(position++, { arkOpen, {}, QString() });
            position = InsertLevel(position, criterium->Nested);
            // The closing row carries the join, as the whole bracket acts as one term towards what
            // follows. The opening row never has one.
            Rows.insert(position++, { arkClose, {}, join });
        }
    }
    return position;
}

int TOxAdvSearchRows::InsertCriteria(int position, const TOxCvReposSearchExpression& list)
{
    // A negative position means the front here, whereas InsertCriterium and InsertSubExpr append
    // in that case. The result is the position after the last inserted row.
    return InsertLevel(std::clamp(position, 0, Count()), list);
}

void TOxAdvSearchRows::InsertCriterium(
    int position, const TOxCvReposSearchSimpleCriterium& criterium, const QString& joinOp)
{
    Rows.insert(position < 0 || position > Count() ? Count() : position, { arkCriterium, criterium, joinOp });
    NormalizeJoinOps();
}

void TOxAdvSearchRows::InsertSubExpr(int position)
{
    if (position < 0 || position > Count())
        position = Count();
    // The pair starts out empty; a row inserted at position + 1 lands inside it.
    Rows.insert(position, { arkOpen, {}, QString() });
    Rows.insert(position + 1, { arkClose, {}, QString() });
    NormalizeJoinOps();
}

void TOxAdvSearchRows::NormalizeJoinOps()
{
    // Keeps the rule that a row has a join exactly when a term ends there and another follows on
    // the same level. Opening rows, rows right before a ")" and the last row have none; elsewhere
    // a missing join becomes AND and an existing one is kept.
    for (int i = 0; i + 1 < Count(); ++i) {
        TOxAdvSearchRow& row = Rows[i];
        if (row.Kind == arkOpen || Rows[i + 1].Kind == arkClose)
            row.JoinOp.clear();
        else if (row.JoinOp.isEmpty())
            row.JoinOp = AndText;
    }
    if (!Rows.isEmpty())
        Rows.last().JoinOp.clear();
}

void TOxAdvSearchRows::BuildLevel(int& row, TOxCvReposSearchExpression& list, QString& closingJoin) const
{
    bool joinsAnd = false;
    TOxCvReposSearchTermGroup* group = nullptr;
    while (row < Count()) {
        // The index is shared by all recursion levels and moves on before the row is handled, so a
        // nested call starts with the first row inside the bracket and the caller resumes after
        // the ")".
        const TOxAdvSearchRow& current = Rows[row++];
        if (current.Kind == arkClose) {
            // The join behind the bracket belongs to the outer level, so it is handed up instead
            // of being used here.
            closingJoin = current.JoinOp;
            return;
        }
        // A new group starts at the first term and after each join that is not AND. For a AND b OR
        // c this gives the groups {a, b} and {c}.
        if (!joinsAnd || !group) {
            group = new TOxCvReposSearchTermGroup;
            list.Add(group);
        }
        auto* criterium = new TOxCvReposSearchCriterium;
        group->Add(criterium);
        if (current.Kind == arkCriterium) {
            criterium->Simple = current.Criterium;
            joinsAnd = IsAnd(current.JoinOp);
        } else {
            criterium->IsNested = true;
            QString join;
            BuildLevel(row, criterium->Nested, join);
            joinsAnd = IsAnd(join);
        }
    }
}

void TOxAdvSearchRows::BuildCriteriaList(TOxCvReposSearchExpression& list) const
{
    // The previous content is dropped first, since BuildLevel only adds.
    list.Clear();
    // Each BuildLevel call takes at least one row, so the loop below comes to an end.
    int row = 0;
    QString ignored;
    // A stray ")" at the top ends its level; what follows still counts.
    while (row < Count())
        BuildLevel(row, list, ignored);
}

int TOxAdvSearchRows::MatchingBracket(int row) const
{
    if (row < 0 || row >= Count() || Rows[row].Kind == arkCriterium)
        return -1;
    // Walks down from "(" and up from ")". Multiplying by the direction makes the starting bracket
    // count 1 both ways, and its partner brings the depth back to 0. In the rows ( a ( b ) ) row 0
    // finds row 5. An unmatched bracket gives -1.
    const int step = Rows[row].Kind == arkOpen ? 1 : -1;
    int depth = 0;
    for (int i = row; i >= 0 && i < Count(); i += step) {
        if (Rows[i].Kind == arkOpen)
            depth += step;
        else if (Rows[i].Kind == arkClose)
            depth -= step;
        if (depth == 0)
            return i;
    }
    return -1;
}

QList<int> TOxAdvSearchRows::DeletionRows(const QList<int>& selected) const
{
    QList<int> rows;
    for (const int row : selected) {
        if (row < 0 || row >= Count())
            continue;
        rows << row;
        // Brackets go in pairs, so deleting one takes its partner along while the rows between
        // them stay and move up a level.
        const int match = MatchingBracket(row);
        if (match >= 0)
            rows << match;
    }
    std::sort(rows.begin(), rows.end());
    // Selecting both brackets of a pair lists each of them twice; removing a position twice would
    // take out an unrelated row.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void TOxAdvSearchRows::DeleteRows(const QList<int>& selected)
{
    const QList<int> rows = DeletionRows(selected);
    // Removal runs from the bottom up, so the positions still to be removed stay valid.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        Rows.removeAt(*it);
    if (!Rows.isEmpty())
        Rows.last().JoinOp.clear();
    NormalizeJoinOps();
}

bool TOxAdvSearchRows::CanMoveUp(const QList<int>& selected) const
{
    if (selected.isEmpty())
        return false;
    QList<int> rows = selected;
    std::sort(rows.begin(), rows.end());
    if (rows.first() <= 0)
        return false;
    // A ")" right below its "(" has to stay, as moving it would put it above its partner. With the
    // pair at 2 and 3 the test is 2 < 2, so the move is refused.
    for (const int row : rows)
        if (row < Count() && Rows[row].Kind == arkClose)
            return MatchingBracket(row) < row - 1;
    return true;
}

bool TOxAdvSearchRows::CanMoveDown(const QList<int>& selected) const
{
    if (selected.isEmpty())
        return false;
    QList<int> rows = selected;
    std::sort(rows.begin(), rows.end());
    if (rows.last() >= Count() - 1)
        return false;
    // Mirrors CanMoveUp: a "(" right above its ")" must not pass it, so there has to be at least
    // one row between them.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        if (Rows[*it].Kind == arkOpen)
            return MatchingBracket(*it) > *it + 1;
    return true;
}

QList<int> TOxAdvSearchRows::MoveUp(const QList<int>& selected)
{
    if (!CanMoveUp(selected))
        return selected;
    QList<int> rows = selected;
    std::sort(rows.begin(), rows.end());
    // Goes from the top down, so each row steps into the place the one before it has left. Moving
    // rows 2 and 3 puts them at 1 and 2, and the row from 1 ends up at 3.
    for (int& row : rows) {
        Rows.swapItemsAt(row, row - 1);
        --row;
    }
    // Joins travel with their rows, so a former last row may now lack one and a new last row may
    // have one too many.
    NormalizeJoinOps();
    return rows;
}

QList<int> TOxAdvSearchRows::MoveDown(const QList<int>& selected)
{
    if (!CanMoveDown(selected))
        return selected;
    QList<int> rows = selected;
    std::sort(rows.begin(), rows.end());
    // Goes from the bottom up; in the other direction the second swap would pick up the row just
    // moved, and the block would not move as a whole.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        Rows.swapItemsAt(*it, *it + 1);
        ++*it;
    }
    NormalizeJoinOps();
    return rows;
}

bool TOxAdvSearchRows::CanSetJoinOp(int row) const
{
    // Matches the rule in NormalizeJoinOps: for any other row, a join set by the user would be
    // cleared at the next edit.
    return row >= 0 && row + 1 < Count() && Rows[row].Kind != arkOpen && Rows[row + 1].Kind != arkClose;
}

void TOxAdvSearchRows::SetJoinOp(int row, bool isAnd)
{
    if (row >= 0 && row + 1 < Count())
        Rows[row].JoinOp = isAnd ? AndText : OrText;
}

QString TOxAdvSearchRows::FieldText(int row) const
{
    if (row < 0 || row >= Count())
        return {};
    const TOxAdvSearchRow& current = Rows[row];
    if (current.Kind != arkCriterium)
        return current.Kind == arkOpen ? QStringLiteral("(") : QStringLiteral(")");
    return FieldNameToStr(current.Criterium.Field, current.Criterium.CAField);
}

QString TOxAdvSearchRows::ConditionText(int row) const
{
    if (row < 0 || row >= Count() || Rows[row].Kind != arkCriterium)
        return {};
    const TOxCvReposSearchSimpleCriterium& c = Rows[row].Criterium;
    // Raises the exception of ConditionToStr for a condition number out of range.
    return ConditionToStr(c.Condition) + u' ' + DisplayValue(c.Field, c.Condition, c.Value, Locale);
}

QStringList TOxAdvSearchRows::CollectHighlightTerms() const
{
    // These are the fields whose kind in Fields is text, so a text field added there has to be
    // listed here as well to be highlighted.
    static const QList<int> textFields { 0, 1, 2, 3, 9, 10, 11, 14, 24, 28, 29, 30, 31, 33 };
    QStringList terms;
    for (const TOxAdvSearchRow& row : Rows) {
        if (row.Kind != arkCriterium || !textFields.contains(row.Criterium.Field)
            || (row.Criterium.Condition != OxAdvCondEquals && row.Criterium.Condition != OxAdvCondContains))
            continue;
        TOxSearchExpParser parser;
        parser.Expression = NormalizeSearchTerms(row.Criterium.Value, false);
        int error = 0;
        // A value that does not parse adds no terms, and the remaining rows are still collected.
        if (!parser.Parse(error))
            continue;
        const TOxExpTokenList& tokens = parser.Tokens();
        for (int i = 0; i < tokens.size(); ++i) {
            const TOxExpToken& token = tokens[i];
            if (token.Type != ettWord && token.Type != ettPhrase)
                continue;
            // A word or phrase directly followed by a NOT token is left out, as it names what
            // should not be found.
            if (i + 1 < tokens.size() && tokens[i + 1].Type == ettNot)
                continue;
            const QString text = UnquoteWord(token.Text);
            // Terms keep the order of their first appearance, and repeats from other rows are
            // dropped; the comparison is case-sensitive.
            if (!text.isEmpty() && !terms.contains(text))
                terms << text;
        }
    }
    return terms;
}
