/*
 * Turns the choices of the tasks pane into filter conditions and splits the pane's text settings
 * into lists. The due choice and the status each add groups to one view filter, which is then
 * either flattened for the task iterators or written out as text. An "all tasks" choice with any
 * status adds no group, so the filter stays empty.
 */
#include "OxUTaskFilters.h"

#include "OxDateTime.h"
#include "OxUToolsDate.h"

namespace {

const QString FinishDateField = QStringLiteral("FinishDate");
const QString StatusField = QStringLiteral("Status");

// Statuses below Cancelled are the open ones.
constexpr int FirstClosedStatus = 4;

QString OperatorText(TOxFilterOperator op)
{
    switch (op) {
    case fopEqual:
        return QStringLiteral("=");
    case fopNotEqual:
        return QStringLiteral("<>");
    case fopLess:
        return QStringLiteral("<");
    case fopLessOrEqual:
        return QStringLiteral("<=");
    case fopGreater:
        return QStringLiteral(">");
    case fopGreaterOrEqual:
        return QStringLiteral(">=");
    default:
        return QStringLiteral("?");
    }
}

QString ValueText(const QVariant& value)
{
    // Dates and strings are put in quotes, other values are written bare.
    if (value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QString) {
        QString text = value.typeId() == QMetaType::QDateTime
            ? DateTimeToIsoStr(TOxDateTime::FromDateTime(value.toDateTime()))
            : value.toString();
        // A quote inside the text is doubled so that it does not end the literal: O'Brien becomes
        // 'O''Brien'.
        text.replace(QLatin1Char('\''), QStringLiteral("''"));
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    }
    return value.toString();
}

QString ConditionText(const TOxFilterCondition& condition)
{
    // All three texts are filled in by one arg call, so a "%1" inside a value is not replaced in
    // turn.
    return QStringLiteral("(%1 %2 %3)")
        .arg(condition.Field, OperatorText(condition.Operator), ValueText(condition.Value));
}

TOxFilterCondition Condition(const QString& field, TOxFilterOperator op, const QVariant& value)
{
    TOxFilterCondition condition;
    condition.Field = field;
    condition.Operator = op;
    condition.Value = value;
    return condition;
}

QList<TOxFilterCondition> FinishRange(const QDateTime& from, const QDateTime& to)
{
    // The upper end is excluded, so a finish date of exactly tomorrow's midnight does not count as
    // due today.
    return { Condition(FinishDateField, fopGreaterOrEqual, from), Condition(FinishDateField, fopLess, to) };
}

} // namespace

TOxRecordFilter TOxTaskViewFilter::ToRecordFilter() const
{
    TOxRecordFilter filter;
    // Flattening keeps the meaning because both the groups and the conditions within them are
    // joined by AND.
    for (const QList<TOxFilterCondition>& group : Groups)
        filter.Conditions << group;
    return filter;
}

QString TOxTaskViewFilter::Describe() const
{
    QStringList parts;
    for (const QList<TOxFilterCondition>& group : Groups) {
        QStringList conditions;
        for (const TOxFilterCondition& condition : group)
            conditions << ConditionText(condition);
        // One condition already has its own parentheses. Due today reads "(Status < 4) AND
        // ((FinishDate >= ...) AND (FinishDate < ...))".
        parts << (conditions.size() == 1
                ? conditions.first()
                : QLatin1Char('(') + conditions.join(QStringLiteral(" AND ")) + QLatin1Char(')'));
    }
    return parts.join(QStringLiteral(" AND "));
}

TOxTaskViewFilter OxTaskViewFilter(int dueChoice, int statusIndex, const QDateTime& now)
{
    const QDateTime today(now.date(), QTime(0, 0));
    // Built from the next calendar date rather than by adding 24 hours, so it is midnight on days
    // when the clock changes too.
    const QDateTime tomorrow(now.date().addDays(1), QTime(0, 0));
    const TOxFilterCondition open = Condition(StatusField, fopLess, FirstClosedStatus);
    TOxTaskViewFilter filter;
    switch (dueChoice) {
    case tdcOverdue:
        filter.Groups << QList<TOxFilterCondition> { open, Condition(FinishDateField, fopLess, today) };
        break;
    case tdcDueToday:
        filter.Groups << QList<TOxFilterCondition> { open } << FinishRange(today, tomorrow);
        break;
    case tdcDue7Days:
    case tdcDue30Days:
        // The end keeps the time of day: a task due in exactly seven days is
        // in only while its time lies before now's.
        filter.Groups << QList<TOxFilterCondition> { open }
                      << FinishRange(today, now.addDays(dueChoice == tdcDue7Days ? 7 : 30));
        break;
    default:
        break;
    }
    // Index 0 adds nothing; index 3 asks for status 2.
    if (statusIndex > 0)
        filter.Groups << QList<TOxFilterCondition> { Condition(StatusField, fopEqual, statusIndex - 1) };
    return filter;
}

QStringList OxTaskKeywordPaths(const QString& text)
{
    QStringList paths;
    for (const QString& entry : text.trimmed().split(QLatin1Char(';'))) {
        // "Work, Home; ,;Garden" gives two paths, "Work" tab "Home" and "Garden"; the entry in
        // between has only empty levels and is dropped.
        QStringList levels;
        for (const QString& level : entry.split(QLatin1Char(',')))
            if (const QString trimmed = level.trimmed(); !trimmed.isEmpty())
                levels << trimmed;
        if (!levels.isEmpty())
            paths << levels.join(QLatin1Char('\t'));
    }
    return paths;
}

bool OxTaskHasCategories(const QStringList& taskCategories, const QStringList& required)
{
    for (const QString& category : required)
        if (!taskCategories.contains(category, Qt::CaseInsensitive))
            return false;
    return true;
}

QString OxReposIdsToCommaText(const QStringList& ids)
{
    return ids.join(QLatin1Char(','));
}

QStringList OxReposIdsFromCommaText(const QString& text)
{
    // Empty parts are dropped, so an empty setting gives an empty list and not a list with one
    // empty id.
    QStringList ids;
    for (const QString& id : text.split(QLatin1Char(',')))
        if (const QString trimmed = id.trimmed(); !trimmed.isEmpty())
            ids << trimmed;
    return ids;
}
