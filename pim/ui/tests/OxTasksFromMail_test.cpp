// Tasks from the mail program over real repositories and the real alerter:
// dropped task messages (made by libgsf's own tool), one read on the
// importer's thread, task objects and opening them again, through a fake
// mail program.
#include "OxTasksTestFixture.h"
#include "OxUMSOutlook.h"
#include "OxUMainCmdHDrops.h"
#include "OxUMsgFile.h"
#include "OxUTaskMessages.h"
#include "support/OxMsgTestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <bit>
#include <thread>

namespace {

// The low half of each tag gives the value's type and so decides how its 64 bits are filled below:
// 0040 takes a file time, 000B a 0 or 1, 0005 the bits of a double and 0003 a whole number.
constexpr quint32 TagReminderTime = 0x80060040;
constexpr quint32 TagReminderSet = 0x8000000B;
constexpr quint32 TagPercent = 0x80120005;
constexpr quint32 TagStatus = 0x800F0003;

// Stands in for one task object of the mail program. The getters return public fields, so a test
// can change the object after it was copied, and Display only counts its calls.
class TFakeOutlookTask : public IOxOutlookTask {
public:
    QString EntryID() override { return Entry; }
    QString Subject() override { return SubjectText; }
    TOxDateTime StartDate() override { return Start; }
    TOxDateTime DueDate() override { return Due; }
    TOxDateTime DateCompleted() override { return Completed; }
    qint32 Status() override { return StatusValue; }
    qint32 Importance() override { return ImportanceValue; }
    qint32 PercentComplete() override { return Percent; }
    QString Owner() override { return OwnerName; }
    QString Body() override { return BodyText; }
    void Display() override { ++Displayed; }

    QString Entry = QStringLiteral("00000000A1B2");
    QString SubjectText;
    TOxDateTime Start;
    TOxDateTime Due;
    TOxDateTime Completed;
    qint32 StatusValue = 0;
    qint32 ImportanceValue = 1;
    qint32 Percent = 0;
    QString OwnerName;
    QString BodyText;
    int Displayed = 0;
};

// Finds tasks by entry id and can fail in two ways: an unknown id gives a null pointer, while
// Unreachable makes the call throw.
class TFakeMailTaskClient : public IOxMailTaskClient {
public:
    std::shared_ptr<IOxOutlookTask> GetTaskFromId(const QString& entryId) override
    {
        // Checked before the lookup, so the call throws whether or not the id is known.
        if (Unreachable)
            throw Exception(QStringLiteral("The mail program does not answer."));
        return Tasks.value(entryId);
    }
    QMap<QString, std::shared_ptr<TFakeOutlookTask>> Tasks;
    bool Unreachable = false;
};

// Puts the fake client in place of the mail program for each test, and adds helpers that build
// message bytes and read back the stored task.
class TasksFromMailTest : public TasksHandlerTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TasksHandlerTest::SetUp());
        SetMailTaskClient(&client);
    }
    void TearDown() override
    {
        // The client was handed over by address and is a member of this fixture, so it is
        // withdrawn before the base is torn down and the member destroyed.
        SetMailTaskClient(nullptr);
        TasksHandlerTest::TearDown();
    }

    // Writes a task message with the given fixed-size properties to a new file and returns its
    // bytes. The counter keeps the names apart: m1.msg, then m2.msg. A failed build is recorded as
    // a test failure and gives an empty array.
    QByteArray Message(const QList<QPair<quint32, quint64>>& fixed)
    {
        const QString file = messages.filePath(QStringLiteral("m%1.msg").arg(++made));
        QString error;
        // The message gets two streams: the fixed-size properties, and the text IPM.Task that
        // marks its class as a task.
        if (!OxMakeMsgWithGsf(file,
                { { OxMsgPropertiesStream, OxMsgPropsStream(32, fixed) },
                    { OxMsgSubstg(0x001A001F), OxMsgUnicode(QStringLiteral("IPM.Task")) } },
                &error)) {
            // The ASSERT macros need a function returning void, so the failure is added by hand
            // before returning.
            ADD_FAILURE() << error.toStdString();
            return {};
        }
        QFile read(file);
        read.open(QIODevice::ReadOnly);
        return read.readAll();
    }

    // Goes from the relationship to the task it points to. The result is null when the
    // relationship is not found or the item is not a task.
    TTaskPtr Stored(const TOxRQId& placeId)
    {
        auto place = FindRelship(placeId, true);
        return place ? std::dynamic_pointer_cast<IOxCvTaskItem>(Item(place->GetToItemRQId(), true)) : nullptr;
    }

    QTemporaryDir messages;
    int made = 0;
    TFakeMailTaskClient client;
};

// A drop goes the main handler's way: the least creators hand task messages
// to the tasks handler.
TEST_F(TasksFromMailTest, DroppedTaskMessagesBecomeTasksWithTheirReminders)
{
    // The zone is fixed because the stored alarm time is checked as local time, which would
    // otherwise depend on the machine.
    TOxScopedTimeZone berlin("Europe/Berlin");
    const quint64 winter = OxMsgFileTime(QStringLiteral("2030-01-15 08:00:00"));
    // These lines come with the drag, beside the message. Their 40 percent counts only where the
    // message holds no percentage of its own.
    const QStringList dragged { QStringLiteral("Subject=Plan"), QStringLiteral("% Complete=40%") };
    struct TCase {
        const char* Name;
        QString FileName;
        QList<QPair<quint32, quint64>> Fixed;
        QString Caption;
        qint16 Percent;
        bool Ringing;
    };
    for (const TCase& row :
        {
            // Without its extension this name is only a blank, and the caption becomes Task rather
            // than the dragged subject Plan.
            TCase { "blank name, ringing", QStringLiteral(" .msg"),
                { { TagReminderTime, winter }, { TagReminderSet, 1 } }, QStringLiteral("Task"), 40, true },
            TCase { "switched off", QStringLiteral("Quiet.msg"), { { TagReminderTime, winter }, { TagReminderSet, 0 } },
                QStringLiteral("Quiet"), 40, false },
            TCase { "own percent", QStringLiteral("Own.msg"),
                { { TagPercent, std::bit_cast<quint64>(0.375) }, { TagStatus, 1 } }, QStringLiteral("Own"), 37, false },
        }) {
        // Clears what the row before left in the alerter, so the count of 1 or 0 below belongs to
        // this row alone.
        alerter->RemoveClientReminders(tasks->AlerterClientId());
        const TOxRQId placeId
            = TOxLeastDropCreators().NewTaskFromMessage(Root(DefaultId()), Message(row.Fixed), row.FileName, dragged);
        Commit();
        ASSERT_NE(placeId, NullRQId) << row.Name;
        EXPECT_EQ(FindRelship(placeId)->GetCaption(), row.Caption) << row.Name;
        const TTaskPtr task = Stored(placeId);
        ASSERT_TRUE(task) << row.Name;
        // The first two rows take 40 from the dragged lines. The third has 0.375 in the message,
        // which is 37.5 percent and is stored as 37.
        EXPECT_EQ(task->GetPercentCmpl(), row.Percent) << row.Name;
        EXPECT_EQ(task->GetNativeAppId(), 1) << row.Name;
        EXPECT_EQ(task->GetContentFileExtn(), QStringLiteral("msg")) << row.Name;
        const auto item = std::dynamic_pointer_cast<IOxCvItem>(task);
        const TAlarmPtr reminder = StoredReminder(item);
        // A reminder is expected exactly when the row's first property is the reminder time, so a
        // new row with a reminder must list that tag first. The switched-off row still gets a
        // reminder, but an inactive one.
        EXPECT_EQ(reminder != nullptr, row.Fixed.first().first == TagReminderTime) << row.Name;
        if (reminder) {
            // 08:00 UTC in January is 09:00 in Berlin.
            EXPECT_EQ(reminder->GetAlarmTime(), TOxDateTime::FromDate(QDate(2030, 1, 15), QTime(9, 0))) << row.Name;
            EXPECT_EQ(reminder->GetActive(), row.Ringing) << row.Name;
        }
        const auto ringing = Reminders();
        EXPECT_EQ(ringing.size(), row.Ringing ? 1 : 0) << row.Name;
        // EXPECT_EQ lets the test go on after a wrong count, so the list is checked again before
        // its first entry is read.
        if (row.Ringing && !ringing.isEmpty()) {
            EXPECT_EQ(ringing.first().Title, row.Caption);
            // The alerter's due time is in UTC, 08:00, while the stored alarm time above is the
            // local 09:00.
            EXPECT_EQ(
                ringing.first().DueTime.ToMSecs(), TOxDateTime::FromDate(QDate(2030, 1, 15), QTime(8, 0)).ToMSecs());
        }
    }
}

// The importer reads on its own thread in its own context; the alerter is
// reached on the handler's thread.
TEST_F(TasksFromMailTest, AReminderReadOnAWorkerThreadReachesTheAlerter)
{
    const QByteArray message
        = Message({ { TagReminderTime, OxMsgFileTime(QStringLiteral("2031-05-01 06:30:00")) }, { TagReminderSet, 1 } });
    // Only the id crosses to the worker, which finds the root again in its own context instead of
    // sharing an item of this thread.
    const TOxRQId rootId = Root(DefaultId())->GetRQId();
    TOxRQId placeId;
    std::thread worker([&] {
        TOxAllRepositoriesContext* context = controller->GetThreadContext();
        // An exception leaving a thread's function would end the whole program. Caught here, it
        // becomes a test failure and the context is still closed below.
        try {
            std::unique_ptr<TOxMsgStorage> storage = TOxMsgStorage::OpenBytes(message);
            std::shared_ptr<IOxCvTaskItem> task;
            std::shared_ptr<IOxCvRelationship> place;
            tasks->NewTaskFromMsg(
                FindItemInContext(context, rootId), QStringLiteral("Queued.msg"), task, place, nullptr, *storage);
            CommitContextUpdates(context);
            // Set only after the commit, so an exception before this point leaves the id null and
            // the check after the join stops the test.
            placeId = place->GetRQId();
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        // The task and the relationship were local to the try block, so they are released before
        // the sessions they came from are closed.
        context->CloseAllSessions();
        controller->ReleaseThreadContext();
    });
    // Joining also makes it sound to read placeId here, since the worker has finished writing it.
    worker.join();
    ASSERT_NE(placeId, NullRQId);
    EXPECT_TRUE(Reminders().isEmpty()) << "nothing touched the alerter from the worker";
    // The reminder arrives only while this thread waits, which shows that the worker left the step
    // for it to carry out.
    ASSERT_TRUE(OxWaitUntil([&] { return Reminders().size() == 1; }, 60000));
    const TOxReminderInfoRec reminder = Reminders().first();
    EXPECT_EQ(reminder.Title, QStringLiteral("Queued"));
    EXPECT_EQ(reminder.DueTime.ToMSecs(), TOxDateTime::FromDate(QDate(2031, 5, 1), QTime(6, 30)).ToMSecs());
    const IOxCvItemPtr task = Item(FindRelship(placeId, true)->GetToItemRQId(), true);
    // The two ids name different items: ItemId is the task, while EventId is built from its
    // reminder.
    EXPECT_EQ(reminder.ItemId, RQIdToStr(task->GetRQId()));
    EXPECT_EQ(
        reminder.EventId, TOxTasksCmdH::ReminderEventId(std::dynamic_pointer_cast<IOxCvItem>(StoredReminder(task))));
}

TEST_F(TasksFromMailTest, ATaskObjectIsCopiedAndOpenedAgainInTheMailProgram)
{
    // Shared, because the fake client later holds this same object and must see the changes made
    // to it here.
    auto object = std::make_shared<TFakeOutlookTask>();
    object->SubjectText = QStringLiteral(" Renew passport ");
    object->Start = TOxDateTime::FromDate(QDate(2026, 4, 1));
    object->Due = TOxDateTime::FromDate(QDate(2026, 4, 30));
    object->StatusValue = 3;
    object->ImportanceValue = 0;
    object->Percent = 60;
    object->OwnerName = QStringLiteral("Ann");
    object->BodyText = QStringLiteral("Photos first");

    struct TCase {
        QString Name;
        QString Subject;
        QString Caption;
    };
    // The caption is the trimmed name if anything is left of it, then the trimmed subject, then a
    // fixed text. In the last row the name is one blank and the subject is empty, so Untitled Task
    // is used.
    for (const TCase& row : { TCase { QStringLiteral(" Given "), QStringLiteral("Subject"), QStringLiteral("Given") },
             TCase { QString(), QStringLiteral(" Renew passport "), QStringLiteral("Renew passport") },
             TCase { QStringLiteral(" "), QString(), QStringLiteral("Untitled Task") } }) {
        object->SubjectText = row.Subject;
        std::shared_ptr<IOxCvTaskItem> task;
        std::shared_ptr<IOxCvRelationship> place;
        tasks->NewTaskFromTaskItem(Root(DefaultId()), row.Name, task, place, OxNatureHolding, *object);
        Commit();
        EXPECT_EQ(place->GetCaption(), row.Caption);
    }
    std::shared_ptr<IOxCvTaskItem> task;
    std::shared_ptr<IOxCvRelationship> place;
    tasks->NewTaskFromTaskItem(Root(DefaultId()), QStringLiteral("Passport"), task, place, OxNatureHolding, *object);
    Commit();
    const TOxRQId placeId = place->GetRQId();
    TTaskPtr stored = Stored(placeId);
    EXPECT_EQ(stored->GetNativeAppId(), 1);
    EXPECT_EQ(stored->GetNativeAppItemId(), QStringLiteral("00000000A1B2"));
    // The mail program's numbers are translated, not copied: status 3 becomes blocked and
    // importance 0 becomes priority 1.
    EXPECT_EQ(stored->GetStatus(), OxTaskStatusBlocked);
    EXPECT_EQ(stored->GetPriority(), 1);
    EXPECT_EQ(stored->GetPercentCmpl(), 60);
    EXPECT_EQ(stored->GetStartDate(), object->Start);
    EXPECT_EQ(stored->GetFinishDate(), object->Due);
    EXPECT_EQ(stored->GetTaskOwnerName(), QStringLiteral("Ann"));
    EXPECT_EQ(std::dynamic_pointer_cast<IOxCvItem>(stored)->GetDescrip(), QStringLiteral("Photos first"));

    // Opened again: shown there, and what changed there comes back.
    client.Tasks.insert(object->Entry, object);
    // The stored task still has 60 percent and is blocked, so the completed state read after the
    // restart can only come from OpenInOutlook. The test commits nothing itself in between.
    object->StatusValue = 2;
    object->Percent = 100;
    EXPECT_TRUE(tasks->OpenInOutlook(stored));
    EXPECT_EQ(object->Displayed, 1);
    EXPECT_TRUE(prompter.Messages.isEmpty());
    // Objects of the closed services are not touched after the restart.
    stored.reset();
    task.reset();
    place.reset();
    Reopen();
    // Found again by the relationship's id, a plain value that outlives the restart, unlike the
    // pointers dropped above.
    stored = Stored(placeId);
    EXPECT_EQ(stored->GetStatus(), OxTaskStatusCompleted);
    EXPECT_EQ(stored->GetPercentCmpl(), 100);

    // Deleted there, or the program not answering: the message names it twice.
    const QString message = QStringLiteral(
        "Unable to open in Outlook. Check that Outlook is still available, and the task is not deleted.");
    client.Tasks.clear();
    // One answer for each of the two messages expected below.
    prompter.Answers << mrOk << mrOk;
    EXPECT_FALSE(tasks->OpenInOutlook(stored));
    // The first failure was a null task for a deleted entry; now the client throws, and
    // OpenInOutlook must turn that into the same message and a false result.
    client.Unreachable = true;
    EXPECT_FALSE(tasks->OpenInOutlook(stored));
    EXPECT_EQ(prompter.Messages, (QStringList { message, message }));
}

} // namespace
