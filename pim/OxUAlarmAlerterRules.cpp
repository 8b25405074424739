/*
 * Builds the rows and texts of a reminder list from the alerter's activated queue and carries out
 * the commands given on a row. Commands that name an event go through OxResolveReminder first,
 * then call the client's handler, and only then change the alerter. Snooze labels and lengths come
 * from one table, addressed by the same index.
 */
#include "OxUAlarmAlerterRules.h"

#include "OxLocalize.h"
#include "OxUAlarmAlerter.h"
#include "OxUMCComProcsTexts.h"
#include "OxUPrompt.h"
#include "OxUToolsDate.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

QList<TOxAlarmAlerterRow> OxAlarmAlerterRows(TOxAlarmAlerter& alerter)
{
    QList<TOxAlarmAlerterRow> rows;
    // Read once, so that all rows are measured against the same moment.
    const TOxDateTime now = alerter.Now();
    TOxTimedEventQueue& activated = alerter.Activated();
    {
        // The queue is its own lock. Rows copy what they need from the records, so the sort and
        // the caller work without it.
        std::lock_guard<TOxTimedEventQueue> lock(activated);
        for (int i = 0; i < activated.Count(); ++i) {
            const auto* reminder = static_cast<const TOxReminderInfoRec*>(activated.Items(i).Data);
            if (!reminder)
                continue;
            TOxAlarmAlerterRow row;
            row.EventId = activated.Items(i).EventId;
            row.ImageIndex = reminder->ImageIndex;
            row.Title = reminder->Title;
            row.DueTime = reminder->DueTime;
            row.DueIn = OxAlarmDueInText(reminder->DueTime - now);
            row.DueDelta = std::fabs(reminder->DueTime - now);
            rows.append(row);
        }
    }
    // DueDelta has no sign: 5 minutes overdue comes before due in 10 minutes. Equal distances keep
    // their queue order.
    std::stable_sort(rows.begin(), rows.end(),
        [](const TOxAlarmAlerterRow& a, const TOxAlarmAlerterRow& b) { return a.DueDelta < b.DueDelta; });
    return rows;
}

QString OxAlarmDueInText(double daysFromNow)
{
    // Days times 1440 gives minutes. Half a minute either way is 0.5 and reads "Now"; exactly one
    // minute still does.
    if (std::fabs(daysFromNow) * 1440 <= 1)
        return GetLocalizedText(1282, QStringLiteral("Now"));
    qint64 count = 0;
    QString unit;
    FormatDurationUnit(daysFromNow, count, unit);
    QString text = QString::number(count) + QLatin1Char(' ') + unit;
    if (daysFromNow < 0)
        text += QLatin1Char(' ') + GetLocalizedText(1281, QStringLiteral("ago"));
    return text;
}

QString OxAlarmAlerterCaption(int rows)
{
    // Zero takes the plural, "0 Reminders".
    return QString::number(rows) + QLatin1Char(' ')
        + (rows == 1 ? GetLocalizedText(1274, QStringLiteral("Reminder"))
                     : GetLocalizedText(1273, QStringLiteral("Reminders")));
}

QString OxAlarmDueLabelText(TOxDateTime dueTimeUtc)
{
    const TOxDateTime local = UtcToLocal(dueTimeUtc);
    const QLocale locale;
    return GetLocalizedText(1278, QStringLiteral("Due:")) + QLatin1Char(' ')
        + locale.toString(local.Date(), QLocale::LongFormat) + QLatin1Char(' ')
        + locale.toString(local.Time(), QLocale::LongFormat);
}

namespace {

struct TOxSnoozeInterval {
    const char* Text;
    double Days;
};

// The position is the key: entry i takes its translation from text id 1289 + i, so inserting or
// reordering entries shifts the translations. Lengths are fractions of a day, the unit
// alerter.Snooze is given.
const TOxSnoozeInterval GSnoozeIntervals[OxSnoozeIntervalCount] = {
    { "5 minutes", 5.0 / 1440 },
    { "10 minutes", 10.0 / 1440 },
    { "15 minutes", 15.0 / 1440 },
    { "20 minutes", 20.0 / 1440 },
    { "30 minutes", 30.0 / 1440 },
    { "1 hour", 1.0 / 24 },
    { "2 hours", 2.0 / 24 },
    { "3 hours", 3.0 / 24 },
    { "4 hours", 4.0 / 24 },
    { "8 hours", 8.0 / 24 },
    { "12 hours", 0.5 },
    { "24 hours", 1 },
    { "2 days", 2 },
    { "3 days", 3 },
    { "4 days", 4 },
    { "5 days", 5 },
    { "6 days", 6 },
    { "7 days", 7 },
};

} // namespace

QString OxSnoozeIntervalText(int index)
{
    if (index < 0 || index >= OxSnoozeIntervalCount)
        return {};
    // Index 5 asks for text 1294 and passes "1 hour" along as the English text.
    return GetLocalizedText(quint16(1289 + index), QString::fromLatin1(GSnoozeIntervals[index].Text));
}

double OxSnoozeDays(int index)
{
    return index < 0 || index >= OxSnoozeIntervalCount ? 0 : GSnoozeIntervals[index].Days;
}

int OxAlarmFadeLevel(qint64 elapsedMs)
{
    if (elapsedMs < 0)
        return 0;
    // Whole percent first, then scaled to 255: 500 ms gives 25 percent and level 63, 2000 ms gives
    // 255. Later times stay at 255.
    return int(std::min<qint64>(255, ((elapsedMs * 100) / OxFadeDurationMs) * 255 / 100));
}

TOxResolvedReminder OxResolveReminder(TOxAlarmAlerter& alerter, const QString& eventId)
{
    TOxResolvedReminder resolved;
    // A reminder that exists but has not been activated resolves to nothing, so commands cannot
    // act on it early.
    if (eventId.isEmpty() || alerter.Activated().IndexOf(eventId) < 0)
        return resolved;
    TOxReminderInfoRec* reminder = alerter.FindReminder(eventId);
    if (!reminder)
        return resolved;
    TOxAAClientRec* client = alerter.FindClient(reminder->ClientId);
    if (!client)
        return resolved;
    resolved.Reminder = reminder;
    resolved.Client = client;
    return resolved;
}

bool OxAlarmOpenItem(TOxAlarmAlerter& alerter, const QString& eventId)
{
    const TOxResolvedReminder resolved = OxResolveReminder(alerter, eventId);
    if (!resolved)
        return false;
    if (resolved.Client->OnOpen)
        resolved.Client->OnOpen(&alerter, eventId, resolved.Reminder->ItemId);
    // True also when the client has no OnOpen handler; the reminder stays in place.
    return true;
}

bool OxAlarmDismiss(TOxAlarmAlerter& alerter, const QString& eventId)
{
    const TOxResolvedReminder resolved = OxResolveReminder(alerter, eventId);
    if (!resolved)
        return false;
    // The handler comes before the removal because it still needs the reminder's ItemId.
    if (resolved.Client->OnDismiss)
        resolved.Client->OnDismiss(&alerter, eventId, resolved.Reminder->ItemId);
    alerter.RemoveReminder(eventId);
    return true;
}

bool OxAlarmSnooze(TOxAlarmAlerter& alerter, const QString& eventId, int intervalIndex)
{
    const TOxResolvedReminder resolved = OxResolveReminder(alerter, eventId);
    if (!resolved)
        return false;
    // An index outside the table gives 0 days, passed to the client and the alerter alike.
    const double days = OxSnoozeDays(intervalIndex);
    if (resolved.Client->OnSnooze)
        resolved.Client->OnSnooze(&alerter, eventId, resolved.Reminder->ItemId, days);
    alerter.Snooze(eventId, days);
    return true;
}

bool OxAlarmConfirmDismissAll(TOxAlarmAlerter& alerter)
{
    if (!alerter.AskConfOnDismissAll())
        return true;
    bool dontAsk = false;
    const int answer = OxMessageDlgWithCheckBox(
        GetLocalizedText(1287, QStringLiteral("Are you sure you want to dismiss all of the reminders?")), mtWarning,
        mbYes | mbNo, GetLocalizedText(1288, QStringLiteral("Do not ask me about this again")), dontAsk);
    // The ticked box is stored whichever button was pressed.
    if (dontAsk)
        alerter.SetAskConfOnDismissAll(false);
    return answer == mrYes;
}

void OxAlarmDismissAll(TOxAlarmAlerter& alerter, const QStringList& eventIds)
{
    for (const QString& eventId : eventIds) {
        const TOxResolvedReminder resolved = OxResolveReminder(alerter, eventId);
        if (resolved && resolved.Client->OnDismiss)
            resolved.Client->OnDismiss(&alerter, eventId, resolved.Reminder->ItemId);
        // Outside the check on purpose of order: an event without a registered client is removed
        // too, just without a handler call.
        alerter.RemoveReminder(eventId);
    }
}
