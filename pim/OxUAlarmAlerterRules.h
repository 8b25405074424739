#pragma once

#include "OxDateTime.h"

#include <QList>
#include <QString>

class TOxAlarmAlerter;
struct TOxAAClientRec;
struct TOxReminderInfoRec;
struct TOxTimedEventRec;

// What the "Reminders" window decides, without a widget.

// One row per activated reminder.
struct TOxAlarmAlerterRow {
    QString EventId;
    int ImageIndex = -1;
    QString Title;
    QString DueIn;
    // |due - now| in days.
    double DueDelta = 0;
    TOxDateTime DueTime; // UTC
};

// The activated reminders, nearest to now (past or future) first.
QList<TOxAlarmAlerterRow> OxAlarmAlerterRows(TOxAlarmAlerter& alerter);
// "Now" within a minute; else "<count> <unit>", with " ago" when past.
QString OxAlarmDueInText(double daysFromNow);
// "1 Reminder", "3 Reminders".
QString OxAlarmAlerterCaption(int rows);
QString OxAlarmDueLabelText(TOxDateTime dueTimeUtc);

constexpr int OxSnoozeIntervalCount = 18;
QString OxSnoozeIntervalText(int index);
// 0 for an index outside the list.
double OxSnoozeDays(int index);

constexpr int OxFadeDurationMs = 2000;
// The window's opacity 0..255 after so many milliseconds of the fade-in.
int OxAlarmFadeLevel(qint64 elapsedMs);

// A row's reminder when it is activated and its client registered.
struct TOxResolvedReminder {
    TOxReminderInfoRec* Reminder = nullptr;
    TOxAAClientRec* Client = nullptr;
    explicit operator bool() const { return Reminder && Client; }
};
TOxResolvedReminder OxResolveReminder(TOxAlarmAlerter& alerter, const QString& eventId);

// The window's buttons; false where the window beeps.
bool OxAlarmOpenItem(TOxAlarmAlerter& alerter, const QString& eventId);
bool OxAlarmDismiss(TOxAlarmAlerter& alerter, const QString& eventId);
bool OxAlarmSnooze(TOxAlarmAlerter& alerter, const QString& eventId, int intervalIndex);
// Asks first while the alerter says so (a ticked box stops further
// questions); false when the user said No.
bool OxAlarmConfirmDismissAll(TOxAlarmAlerter& alerter);
void OxAlarmDismissAll(TOxAlarmAlerter& alerter, const QStringList& eventIds);
