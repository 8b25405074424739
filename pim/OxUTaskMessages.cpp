/*
 * Brings tasks over from the mail program by two routes. A task message is first read into a set
 * of optional values and then applied to a task, so that a property the message lacks leaves the
 * task's own value alone. A live task object is copied field by field straight into the task. Both
 * routes share the status mapping, while priority has a separate mapping for each because the two
 * sources number it differently.
 */
#include "OxUTaskMessages.h"

#include "OxLocalize.h"
#include "OxUCvItem.h"
#include "OxUCvTaskItem.h"
#include "OxUEmailCreators.h"
#include "OxUMsgFile.h"
#include "OxUToolsDate.h"

#include <QFileInfo>

#include <cmath>
#include <cstring>

namespace {

constexpr quint32 TagStartDate = 0x800C0040;
constexpr quint32 TagDueDate = 0x800D0040;
constexpr quint32 TagReminderTime = 0x80060040;
constexpr quint32 TagReminderSet = 0x8000000B;
constexpr quint32 TagOwner8 = 0x801C001E;
constexpr quint32 TagOwnerW = 0x801C001F;
constexpr quint32 TagBody8 = 0x1000001E;
constexpr quint32 TagBodyW = 0x1000001F;
constexpr quint32 TagPriority = 0x00260003;
constexpr quint32 TagStatus = 0x800F0003;
constexpr quint32 TagPercent = 0x80120005;

// Not owned: the client must outlive its installation, or be replaced by null before it is
// destroyed.
IOxMailTaskClient* gMailTaskClient = nullptr;

// The format writes 4501-01-01 where a time is not set.
TOxDateTime MsgTime(quint64 fileTime)
{
    const TOxDateTime time = OxFileTimeToDateTime(fileTime);
    if (time.IsNull() || time.Date() >= QDate(4501, 1, 1))
        return {};
    return time;
}

} // namespace

QList<quint32> OxTaskMsgTags()
{
    return { TagStartDate, TagDueDate, TagReminderTime, TagReminderSet, TagOwner8, TagOwnerW, TagBody8, TagBodyW,
        TagPriority, TagStatus, TagPercent };
}

TOxTaskMsgValues OxReadTaskMsgValues(const TOxMapiObject& message)
{
    TOxTaskMsgValues values;
    QList<TOxMapiValue> props;
    message.GetProps(OxTaskMsgTags(), props);
    for (const TOxMapiValue& prop : props) {
        // A property that came back as an error leaves its value absent, so applying the values
        // does not touch that field.
        if (prop.IsError())
            continue;
        switch (prop.Tag) {
        case TagStartDate:
            values.StartDate = MsgTime(prop.Fixed);
            break;
        case TagDueDate:
            values.FinishDate = MsgTime(prop.Fixed);
            break;
        case TagReminderTime:
            // An unset reminder stays absent and is not converted to local time. The start and due
            // dates differ: an unset one is stored as a present null date, which is later written
            // to the task.
            if (const TOxDateTime utc = MsgTime(prop.Fixed); !utc.IsNull())
                values.ReminderTime = UtcToLocal(utc);
            break;
        case TagReminderSet:
            values.ReminderSet = prop.Fixed != 0;
            break;
        case TagOwner8:
        case TagOwnerW:
            // The owner can arrive under an 8-bit and a Unicode tag; the first text that is not
            // empty wins.
            if (values.OwnerName.isEmpty())
                values.OwnerName = prop.Text();
            break;
        case TagBody8:
        case TagBodyW:
            if (values.Description.isEmpty())
                values.Description = prop.Text();
            break;
        case TagPriority:
            // Only the low 32 bits count, and they are read as signed: 0xFFFFFFFF becomes -1,
            // which is Low.
            values.Priority = OxTaskPriorityFromMsg(qint32(quint32(prop.Fixed)));
            break;
        case TagStatus: {
            const qint64 status = qint32(quint32(prop.Fixed));
            // The range test comes first, so an unknown status stays absent and the 0 passed as
            // the current status is never returned.
            if (status >= 0 && status <= 4)
                values.Status = OxTaskStatusFromMailStatus(status, 0);
            break;
        }
        case TagPercent: {
            double fraction = 0;
            static_assert(sizeof(fraction) == sizeof(prop.Fixed));
            // Fixed holds the bits of a double here. They are copied as they are; a cast would
            // convert the integer's value instead.
            std::memcpy(&fraction, &prop.Fixed, sizeof(fraction));
            values.PercentCmpl = OxTaskPercentFromFraction(fraction);
            break;
        }
        default:
            break;
        }
    }
    return values;
}

void OxApplyTaskMsgValues(IOxCvTaskItem& task, const TOxTaskMsgValues& values)
{
    if (values.StartDate)
        task.SetStartDate(*values.StartDate);
    if (values.FinishDate)
        task.SetFinishDate(*values.FinishDate);
    if (!values.OwnerName.isEmpty())
        task.SetTaskOwnerName(values.OwnerName);
    // The description belongs to the item interface, so the task object must implement both; the
    // reference cast throws if it does not.
    if (!values.Description.isEmpty())
        dynamic_cast<IOxCvItem&>(task).SetDescrip(values.Description);
    if (values.Priority)
        task.SetPriority(*values.Priority);
    if (values.Status)
        task.SetStatus(*values.Status);
    if (values.PercentCmpl)
        task.SetPercentCmpl(*values.PercentCmpl);
}

quint8 OxTaskStatusFromMailStatus(qint64 mailStatus, quint8 current)
{
    switch (mailStatus) {
    case 0:
        return OxTaskStatusNotStarted;
    case 1:
        return OxTaskStatusInProgress;
    case 2:
        return OxTaskStatusCompleted;
    case 3:
        return OxTaskStatusBlocked;
    case 4:
        return OxTaskStatusDeferred;
    default:
        return current;
    }
}

quint8 OxTaskPriorityFromMsg(qint32 priority)
{
    return priority == -1 ? 1 : priority == 1 ? 3 : OxTaskPriorityNormal;
}

quint8 OxTaskPriorityFromImportance(qint32 importance)
{
    return importance == 0 ? 1 : importance == 2 ? 3 : OxTaskPriorityNormal;
}

std::optional<qint16> OxTaskPercentFromFraction(double fraction)
{
    // Truncation keeps an unfinished task below 100: 0.999 gives 99.
    const double percent = std::trunc(fraction * 100);
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(percent >= 0 && percent <= 100))
        return std::nullopt;
    return qint16(percent);
}

std::optional<qint16> OxTaskPercentFromDragList(const QStringList& fields)
{
    const QString name = GetLocalizedText(1195, QStringLiteral("% Complete"));
    for (const QString& field : fields) {
        const qsizetype equals = field.indexOf(QLatin1Char('='));
        // The name is compared with the localized text, so the entry is found only when both use
        // the same wording.
        if (equals < 0 || field.left(equals).trimmed() != name)
            continue;
        const QString value = field.mid(equals + 1);
        const qsizetype percent = value.indexOf(QLatin1Char('%'));
        // The first entry with the right name decides: if its value is malformed, later entries
        // are not tried.
        if (percent < 0)
            return std::nullopt;
        const QString digits = value.left(percent).trimmed();
        // At most three digits, which also keeps toInt from overflowing; "050%" still gives 50.
        if (digits.isEmpty() || digits.size() > 3)
            return std::nullopt;
        for (QChar c : digits)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        const int number = digits.toInt();
        if (number > 100)
            return std::nullopt;
        return qint16(number);
    }
    return std::nullopt;
}

QString OxTaskCaptionFromFileName(const QString& fileName)
{
    // Only the last extension is cut: "Plan.v2.msg" gives "Plan.v2".
    const QString caption = QFileInfo(fileName).completeBaseName().trimmed();
    return caption.isEmpty() ? QStringLiteral("Task") : caption;
}

QString OxTaskCaptionFromObject(const QString& name, const QString& subject)
{
    QString caption = name.trimmed();
    if (caption.isEmpty())
        caption = subject.trimmed();
    if (caption.isEmpty())
        caption = GetLocalizedText(1770, QStringLiteral("Untitled Task"));
    return caption;
}

IOxMailTaskClient& MailTaskClient()
{
    static TOxUnavailableMailTaskClient unavailable;
    return gMailTaskClient ? *gMailTaskClient : unavailable;
}

void SetMailTaskClient(IOxMailTaskClient* client)
{
    gMailTaskClient = client;
}

void OxCopyFromOutlookTask(IOxCvTaskItem& task, IOxOutlookTask& object)
{
    task.SetNativeAppId(1);
    task.SetNativeAppItemId(object.EntryID());
    task.SetStartDate(object.StartDate());
    task.SetFinishDate(object.DueDate());
    task.SetActualFinishDate(object.DateCompleted());
    // The task's present status is passed along and stays when the mail program's number is not
    // one of the five known ones.
    task.SetStatus(OxTaskStatusFromMailStatus(object.Status(), task.GetStatus()));
    task.SetPriority(OxTaskPriorityFromImportance(object.Importance()));
    task.SetPercentCmpl(qint16(object.PercentComplete()));
    task.SetTaskOwnerName(object.Owner());
    dynamic_cast<IOxCvItem&>(task).SetDescrip(object.Body());
}
