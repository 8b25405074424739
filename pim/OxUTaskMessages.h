#pragma once

#include "OxDateTime.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class IOxCvTaskItem;
class TOxMapiObject;

// Tasks that come from the mail program: its task message files ("IPM.Task")
// and its live task objects. Nothing here needs a window, so the capture
// queue's importer reads messages on its own thread.

// What a task message holds, each value present only when its property came
// back under its own tag.
struct TOxTaskMsgValues {
    // Local dates, as the format keeps them; its "no date" gives a null date.
    std::optional<TOxDateTime> StartDate;
    std::optional<TOxDateTime> FinishDate;
    // The format keeps it in UTC; here it is local time, as alarms keep theirs.
    std::optional<TOxDateTime> ReminderTime;
    std::optional<bool> ReminderSet;
    QString OwnerName;
    QString Description;
    std::optional<quint8> Priority;
    std::optional<quint8> Status;
    std::optional<qint16> PercentCmpl;
};

// The eleven tags read from a task message, in the order they are applied.
QList<quint32> OxTaskMsgTags();
TOxTaskMsgValues OxReadTaskMsgValues(const TOxMapiObject& message);
// Writes the values other than the reminder into the task.
void OxApplyTaskMsgValues(IOxCvTaskItem& task, const TOxTaskMsgValues& values);

// The mail program's task status (0..4) as ours; other values keep the current one.
quint8 OxTaskStatusFromMailStatus(qint64 mailStatus, quint8 current);
// The message's priority property: -1 Low, 1 High, anything else Normal.
quint8 OxTaskPriorityFromMsg(qint32 priority);
// The task object's importance: 0 Low, 2 High, anything else Normal.
quint8 OxTaskPriorityFromImportance(qint32 importance);
// The fraction complete as a whole percent, truncated; nothing outside 0..100.
std::optional<qint16> OxTaskPercentFromFraction(double fraction);

// The "% Complete" entry (text 1195) of the "name=value" entries the mail
// program's drag offers: only digits before the first "%", 0 to 100.
std::optional<qint16> OxTaskPercentFromDragList(const QStringList& fields);

// The caption of a task message file: its name without the extension,
// trimmed; "Task" when that is blank.
QString OxTaskCaptionFromFileName(const QString& fileName);
// The caption of a task object: the name, else its subject, else text 1770
// "Untitled Task" (each trimmed).
QString OxTaskCaptionFromObject(const QString& name, const QString& subject);

// A task kept in the mail program (its object model's task item).
class IOxOutlookTask {
public:
    virtual ~IOxOutlookTask() = default;
    virtual QString EntryID() = 0;
    virtual QString Subject() = 0;
    virtual TOxDateTime StartDate() = 0;
    virtual TOxDateTime DueDate() = 0;
    virtual TOxDateTime DateCompleted() = 0;
    virtual qint32 Status() = 0;
    virtual qint32 Importance() = 0;
    virtual qint32 PercentComplete() = 0;
    virtual QString Owner() = 0;
    virtual QString Body() = 0;
    // Shows the task in the mail program, not modally.
    virtual void Display() = 0;
};

// The mail program's side for tasks. No program answers on Linux; tests
// install a fake.
class IOxMailTaskClient {
public:
    virtual ~IOxMailTaskClient() = default;
    // The item of the entry id when it is a task; null when it is another
    // item or gone. May raise when the program cannot be reached.
    virtual std::shared_ptr<IOxOutlookTask> GetTaskFromId(const QString& entryId) = 0;
};

class TOxUnavailableMailTaskClient : public IOxMailTaskClient {
public:
    std::shared_ptr<IOxOutlookTask> GetTaskFromId(const QString&) override { return nullptr; }
};

// The installed client; "not available" until one is set. The caller keeps
// ownership; null returns to the default.
IOxMailTaskClient& MailTaskClient();
void SetMailTaskClient(IOxMailTaskClient* client);

// The task object's fields into the task; it then belongs to the mail program (kind 1).
void OxCopyFromOutlookTask(IOxCvTaskItem& task, IOxOutlookTask& object);
