#pragma once

#include "OxUCvRepository.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The due-date choices of the tasks navigation pane, by their radio buttons.
enum TOxTaskDueChoice {
    tdcAllTasks,
    tdcOverdue,
    tdcDueToday,
    tdcDue7Days,
    tdcDue30Days,
};

// The tasks pane's view filter: groups of conditions, every condition of
// every group joined by AND. It reaches the repositories' task iterators as
// values (ToRecordFilter); Describe writes it as the text the log and the
// tests read, a group of several conditions in its own parentheses.
class TOxTaskViewFilter {
public:
    QList<QList<TOxFilterCondition>> Groups;

    bool IsEmpty() const { return Groups.isEmpty(); }
    TOxRecordFilter ToRecordFilter() const;
    QString Describe() const;

    friend bool operator==(const TOxTaskViewFilter&, const TOxTaskViewFilter&) = default;
};

// The filter of a due-date choice and a status (the status combo's index:
// 0 any status, i the status i - 1), now being the local date and time.
// Dates are local wall-clock values, as the tasks store them.
TOxTaskViewFilter OxTaskViewFilter(int dueChoice, int statusIndex, const QDateTime& now);

// The keyword paths of the keywords box: entries split at ";", the levels of
// an entry at ",", every level trimmed, empty levels and entries dropped, the
// levels of a path joined by a tab (top level first).
QStringList OxTaskKeywordPaths(const QString& text);

// Whether the task's categories include every required one (compared
// without case); true when none is required.
bool OxTaskHasCategories(const QStringList& taskCategories, const QStringList& required);

// Repository ids as the setting "CheckedReposIds" keeps them: comma text.
QString OxReposIdsToCommaText(const QStringList& ids);
QStringList OxReposIdsFromCommaText(const QString& text);
