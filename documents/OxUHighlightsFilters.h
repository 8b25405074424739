#pragma once

#include "OxUCvRepository.h"

#include <QDateTime>
#include <QStringList>

#include <functional>

// The navigator's date choices, by their index in the list.
enum TOxHltDateChoice {
    hdcAnytime,
    hdcYesterday,
    hdcToday,
    hdcLast7Days,
    hdcLast30Days,
    hdcLast60Days,
    hdcLast90Days,
    hdcLast180Days,
    hdcLast365Days,
    hdcLastWeek,
    hdcThisWeek,
    hdcLastMonth,
    hdcThisMonth,
};

// The navigator's text-filter types, by their index in the list.
enum TOxHltTextFilterType {
    htfIsAny,
    htfContains,
    htfBeginsWith,
    htfEndsWith,
    htfIsExactly,
};

QStringList OxHltDateChoiceTexts();
QStringList OxHltTextFilterTypeTexts();

// The bounds of a date choice in UTC, both included. Every bound is a local
// midnight (today being the local date of now) turned into UTC, so a week or
// a month starts where the user's own does. False for "Anytime".
bool OxHltDateRange(int choice, const QDateTime& now, QDateTime& low, QDateTime& high);

// What the document panel of the navigator has chosen.
struct TOxHltDocFilterChoice {
    int LastAccess = hdcAnytime;
    int LastModified = hdcAnytime;
    int UrlType = htfIsAny;
    QString UrlText;
    int TitleType = htfIsAny;
    QString TitleText;
};

// What the highlight panel has chosen.
struct TOxHltHighlightFilterChoice {
    int CreationDate = hdcAnytime;
    bool WithStyle = false;
    int Style = 0;
    int UrlType = htfIsAny;
    QString UrlText;
    int TextType = htfIsAny;
    QString Text;
    int AnnotationType = htfIsAny;
    QString AnnotationText;
};

// The filters the agent applies to its listings and counts: conditions
// joined by AND, text compared without case and literally ("_" and "%" are
// plain characters), an empty text adding nothing.
TOxRecordFilter OxHltDocFilter(const TOxHltDocFilterChoice& choice, const QDateTime& now);
TOxRecordFilter OxHltHighlightFilter(const TOxHltHighlightFilterChoice& choice, const QDateTime& now);
