/*
 * Turns the choices made in the navigator's panels into record filters. OxHltDocFilter and
 * OxHltHighlightFilter each start an empty filter and pass it through AddDate and AddText, which
 * append conditions only where something was chosen. AddDate takes its two bounds from
 * OxHltDateRange, which works in local calendar days and converts to UTC last. The caller passes
 * the current moment in, so the dates of one filter share the same "today".
 */
#include "OxUHighlightsFilters.h"

#include "OxDateTime.h"

namespace {

QDateTime LocalMidnightUtc(QDate date)
{
    // The offset is the one in force on that date, so bounds on both sides of a clock change are
    // each right.
    return QDateTime(date, QTime(0, 0), Qt::LocalTime).toUTC();
}

QDate Monday(QDate date)
{
    // dayOfWeek runs from 1 for Monday to 7 for Sunday: a Wednesday (3) moves back 2 days, a
    // Monday stays.
    return date.addDays(1 - date.dayOfWeek());
}

QDate FirstOfMonth(QDate date)
{
    return QDate(date.year(), date.month(), 1);
}

// The stored form of a UTC moment: days as the repository keeps them.
QVariant StoredUtc(const QDateTime& utc)
{
    return TOxDateTime::FromDateTime(utc.toUTC()).Value();
}

void AddDate(TOxRecordFilter& filter, const QString& field, int choice, const QDateTime& now)
{
    QDateTime low;
    QDateTime high;
    // "Anytime" and unknown choices leave the filter as it was.
    if (!OxHltDateRange(choice, now, low, high))
        return;
    filter.Add(field, fopGreaterOrEqual, StoredUtc(low));
    filter.Add(field, fopLessOrEqual, StoredUtc(high));
}

void AddText(TOxRecordFilter& filter, const QString& field, int type, const QString& text)
{
    if (text.isEmpty())
        return;
    // htfIsAny ends in the default branch, so a text left over from another type has no effect.
    switch (type) {
    case htfContains:
        filter.Add(field, fopContains, text);
        break;
    case htfBeginsWith:
        filter.Add(field, fopBeginsWith, text);
        break;
    case htfEndsWith:
        filter.Add(field, fopEndsWith, text);
        break;
    case htfIsExactly:
        filter.Add(field, fopEqual, text);
        break;
    default:
        break;
    }
}

} // namespace

QStringList OxHltDateChoiceTexts()
{
    // The order must stay that of TOxHltDateChoice, since the list index is used as the choice.
    return { QStringLiteral("Anytime"), QStringLiteral("Yesterday"), QStringLiteral("Today"),
        QStringLiteral("Last 7 days"), QStringLiteral("Last 30 days"), QStringLiteral("Last 60 days"),
        QStringLiteral("Last 90 days"), QStringLiteral("Last 180 days"), QStringLiteral("Last 365 days"),
        QStringLiteral("Last week"), QStringLiteral("This week"), QStringLiteral("Last month"),
        QStringLiteral("This month") };
}

QStringList OxHltTextFilterTypeTexts()
{
    return { QStringLiteral("Is Any"), QStringLiteral("Contains"), QStringLiteral("Begins With"),
        QStringLiteral("Ends With"), QStringLiteral("Is Exactly") };
}

bool OxHltDateRange(int choice, const QDateTime& now, QDateTime& low, QDateTime& high)
{
    const QDate today = now.toLocalTime().date();
    QDate from;
    QDate to;
    switch (choice) {
    case hdcYesterday:
        from = today.addDays(-1);
        to = today;
        break;
    case hdcToday:
        from = today;
        to = today.addDays(1);
        break;
    case hdcLast7Days:
    case hdcLast30Days:
    case hdcLast60Days:
    case hdcLast90Days:
    case hdcLast180Days:
    case hdcLast365Days: {
        // In the order of the enum from hdcLast7Days on. Today counts as one of the days: on 10
        // March, "Last 7 days" runs from 4 March to the midnight that begins 11 March.
        static const int days[] = { 7, 30, 60, 90, 180, 365 };
        to = today.addDays(1);
        from = to.addDays(-days[choice - hdcLast7Days]);
        break;
    }
    case hdcLastWeek:
        // On Wednesday the 15th this gives Monday the 6th to Monday the 13th.
        to = Monday(today);
        from = to.addDays(-7);
        break;
    case hdcThisWeek:
        from = Monday(today);
        to = from.addDays(7);
        break;
    case hdcLastMonth:
        to = FirstOfMonth(today);
        // Counting from the first of a month avoids clamped day numbers; in January it gives 1
        // December of the year before.
        from = to.addMonths(-1);
        break;
    case hdcThisMonth:
        from = FirstOfMonth(today);
        to = from.addMonths(1);
        break;
    default:
        // low and high are left untouched here.
        return false;
    }
    low = LocalMidnightUtc(from);
    high = LocalMidnightUtc(to);
    return true;
}

TOxRecordFilter OxHltDocFilter(const TOxHltDocFilterChoice& choice, const QDateTime& now)
{
    TOxRecordFilter filter;
    filter.Options = foCaseInsensitive;
    AddDate(filter, QStringLiteral("LastAccessed"), choice.LastAccess, now);
    AddDate(filter, QStringLiteral("LastModified"), choice.LastModified, now);
    AddText(filter, QStringLiteral("URL"), choice.UrlType, choice.UrlText);
    AddText(filter, QStringLiteral("PageTitle"), choice.TitleType, choice.TitleText);
    return filter;
}

TOxRecordFilter OxHltHighlightFilter(const TOxHltHighlightFilterChoice& choice, const QDateTime& now)
{
    TOxRecordFilter filter;
    filter.Options = foCaseInsensitive;
    AddDate(filter, QStringLiteral("CreationDate"), choice.CreationDate, now);
    // Style alone can't tell "none chosen" from style 0, hence the separate flag.
    if (choice.WithStyle)
        filter.Add(QStringLiteral("Style"), fopEqual, choice.Style);
    AddText(filter, QStringLiteral("URL"), choice.UrlType, choice.UrlText);
    AddText(filter, QStringLiteral("HighlightedText"), choice.TextType, choice.Text);
    AddText(filter, QStringLiteral("AnnotText"), choice.AnnotationType, choice.AnnotationText);
    return filter;
}
