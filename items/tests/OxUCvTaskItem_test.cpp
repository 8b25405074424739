/*
 * Tests the task item against an in-memory repository: its defaults, XML export and import,
 * storing and loading, cloning, and the binary stream form. The fixture registers the item
 * classes, points the global temp directory at a folder of its own and collects import errors as
 * text. A typical test fills a task through its setters, sends it through one of these paths and
 * compares the copy that comes out. Tasks that must be read from the store are committed first,
 * since setters alone do not write there.
 */
#include "OxCvInclude.h"
#include "OxUCvRecurrenceExtn.h"
#include "OxUCvTaskItem.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"
#include "support/OxItemTestSupport.h"

#include <QDomDocument>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

namespace {

using TTaskPtr = std::shared_ptr<TOxCvTaskItem>;

// Without hour and minute the result is midnight, so it can be compared with a plain date.
TOxDateTime D(int year, int month, int day, int hour = 0, int minute = 0)
{
    return TOxDateTime::FromDate(QDate(year, month, day), QTime(hour, minute));
}

class TaskItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factories create objects by type code, so both classes are registered before a test
        // asks for one.
        RegisterCvTaskItemClass();
        RegisterCvRecurrenceExtnClass();
        ASSERT_TRUE(FTempDir.isValid());
        // The directory is a global shared with other tests, so the old path is kept here and put
        // back in TearDown.
        FOldTempDirectory = gTempDirectory;
        gTempDirectory = FTempDir.path();
        FImport.ContentFolder = FTempDir.path();
        // Records an error as kind, node name and text, for example "3 CvItem finishDate", and
        // tells the import to go on. Tests compare these entries or expect none.
        FImport.OnError = [this](qint32 kind, const std::exception*, const QDomNode& node, const QString& text, qint32,
                              TOxExpImpControlObject&) {
            FErrors << QStringLiteral("%1 %2 %3").arg(kind).arg(node.nodeName(), text);
            return OxExpImpAnswerGoOn;
        };
    }
    void TearDown() override { gTempDirectory = FOldTempDirectory; }

    TTaskPtr NewTask() { return std::dynamic_pointer_cast<TOxCvTaskItem>(FRepo.NewItem(OxItemTypeTask)); }

    // Returns the outer CvItem element, which is what ReadXML takes, while WriteXML hands back the
    // nested TaskItem element in out. The element becomes the root of FDocument, and a DOM
    // document has one root, so a test exports once.
    QDomElement Export(TOxCvTaskItem& task)
    {
        TOxExportControlObject control;
        QDomElement element = FDocument.createElement(QStringLiteral("CvItem"));
        FDocument.appendChild(element);
        QDomElement out;
        EXPECT_TRUE(task.WriteXML(element, out, &control, false));
        EXPECT_EQ(out.tagName(), QStringLiteral("TaskItem"));
        return element;
    }

    // Walks down one nesting level per class. A missing level gives a null element, whose
    // attributes read as empty. The returned element shares its node with the exported tree, so
    // changing its attributes changes what a later ReadXML sees.
    static QDomElement TaskElement(const QDomElement& item)
    {
        return item.firstChildElement(QStringLiteral("Derived"))
            .firstChildElement(QStringLiteral("DocBaseItem"))
            .firstChildElement(QStringLiteral("Derived"))
            .firstChildElement(QStringLiteral("TaskItem"));
    }

    QTemporaryDir FTempDir;
    QString FOldTempDirectory;
    TOxMemRepositoryFixture FRepo;
    QDomDocument FDocument;
    TOxImportControlObject FImport;
    QStringList FErrors;
};

TEST_F(TaskItemTest, ANewTaskIsDueTodayAndExportsItsDefaults)
{
    // The floor cuts off the time of day: 45123.6 becomes 45123, the start of that day. The local
    // day counts, not the UTC one.
    const TOxDateTime today(std::floor(UtcToLocal(NowUtc()).Value()));
    // Made by the context's factory rather than by NewTask, so that the state before loading can
    // be seen.
    const TTaskPtr task
        = std::dynamic_pointer_cast<TOxCvTaskItem>(FRepo.Context->CreateItem(FRepo.InfoSvcs.get(), OxItemTypeTask));
    ASSERT_TRUE(task);
    EXPECT_FALSE(task->IsLoaded());
    EXPECT_EQ(task->GetDisplayImageIndex(), 34);
    // Marks the task as loaded, so that the getters below return the constructor's values instead
    // of looking for a stored record.
    task->SetLoaded(true);
    task->SetId(NewGUIDString());
    EXPECT_EQ(task->GetStartDate(), today);
    EXPECT_EQ(task->GetFinishDate(), today);
    EXPECT_EQ(task->GetStatus(), OxTaskStatusNotStarted);
    EXPECT_EQ(task->GetPriority(), OxTaskPriorityNormal);
    EXPECT_EQ(task->GetChildrenSortStyle(), 1);

    const QDomElement element = TaskElement(Export(*task));
    EXPECT_EQ(element.attribute(QStringLiteral("startDate")), DateTimeToIsoStr(today));
    EXPECT_EQ(element.attribute(QStringLiteral("status")), QStringLiteral("0"));
    EXPECT_EQ(element.attribute(QStringLiteral("priority")), QStringLiteral("2"));
    EXPECT_EQ(element.attribute(QStringLiteral("percentCmpl")), QStringLiteral("0"));
    EXPECT_EQ(element.attribute(QStringLiteral("taskFlags")), QStringLiteral("0"));
    // Values that were never set are left out of the XML instead of being written as empty
    // attributes.
    EXPECT_FALSE(element.hasAttribute(QStringLiteral("actualStartDate")));
    EXPECT_FALSE(element.hasAttribute(QStringLiteral("ownerName")));
}

TEST_F(TaskItemTest, XmlRoundTripAndMissingValues)
{
    const TTaskPtr task = NewTask();
    task->SetStartDate(D(2008, 1, 2, 8, 0));
    task->SetFinishDate(D(2008, 1, 9));
    task->SetActualStartDate(D(2008, 1, 3, 10, 15));
    task->SetStatus(OxTaskStatusBlocked);
    task->SetPriority(4);
    task->SetPercentCmpl(40);
    task->SetReminderSuspended(true);
    task->SetTaskOwnerName(QStringLiteral("Jörg"));
    task->SetTaskOwnerId(QStringLiteral("u-17"));
    QDomElement element = Export(*task);

    TTaskPtr imported = NewTask();
    QDomElement out;
    ASSERT_TRUE(imported->ReadXML(element, out, &FImport));
    EXPECT_EQ(imported->GetStartDate(), D(2008, 1, 2, 8, 0));
    EXPECT_EQ(imported->GetFinishDate(), D(2008, 1, 9));
    EXPECT_EQ(imported->GetActualStartDate(), D(2008, 1, 3, 10, 15));
    // This date was not set on the source, so it must come back as null.
    EXPECT_TRUE(imported->GetActualFinishDate().IsNull());
    EXPECT_EQ(imported->GetStatus(), OxTaskStatusBlocked);
    EXPECT_EQ(imported->GetPriority(), 4);
    EXPECT_EQ(imported->GetPercentCmpl(), 40);
    EXPECT_TRUE(imported->GetReminderSuspended());
    EXPECT_EQ(imported->GetTaskOwnerName(), QStringLiteral("Jörg"));
    EXPECT_EQ(imported->GetTaskOwnerId(), QStringLiteral("u-17"));
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('|')).toStdString();

    // Absent values read as 0, not as the constructor's defaults.
    TaskElement(element).removeAttribute(QStringLiteral("priority"));
    TaskElement(element).removeAttribute(QStringLiteral("startDate"));
    // A fresh task starts with normal priority and today's date, so the 0 and the null date below
    // can only come from the reading.
    imported = NewTask();
    ASSERT_TRUE(imported->ReadXML(element, out, &FImport));
    EXPECT_EQ(imported->GetPriority(), 0);
    EXPECT_TRUE(imported->GetStartDate().IsNull());
}

TEST_F(TaskItemTest, AnUnreadableDateStopsTheReading)
{
    const TTaskPtr task = NewTask();
    task->SetStartDate(D(2008, 1, 2));
    task->SetStatus(OxTaskStatusDeferred);
    QDomElement element = Export(*task);
    // January has no 32nd day, so the date cannot be read.
    TaskElement(element).setAttribute(QStringLiteral("finishDate"), QStringLiteral("2008-01-32 00:00:00"));
    const TTaskPtr imported = NewTask();
    QDomElement out;
    EXPECT_FALSE(imported->ReadXML(element, out, &FImport));
    // The handler answered to go on, yet ReadXML returns false after this single error.
    EXPECT_EQ(FErrors, QStringList { QStringLiteral("3 CvItem finishDate") });
    // The start date was read before the bad finish date and is kept; the status comes after it
    // and still has its default. A task whose reading failed is therefore partly filled.
    EXPECT_EQ(imported->GetStartDate(), D(2008, 1, 2));
    EXPECT_EQ(imported->GetStatus(), OxTaskStatusNotStarted);
}

TEST_F(TaskItemTest, StoreLoadAndEqualValues)
{
    const TTaskPtr task = NewTask();
    task->SetFinishDate(D(2009, 6, 30));
    task->SetStatus(OxTaskStatusInProgress);
    FRepo.Commit();

    // Loads through a second context with a session of its own, so the check does not lean on the
    // object the first one still holds.
    const auto loaded = std::dynamic_pointer_cast<IOxCvTaskItem>(
        FRepo.InfoSvcs->GetItem(FRepo.NewContext().GetSessionHandle(FRepo.InfoSvcs.get()), task->GetId()));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetFinishDate(), D(2009, 6, 30));
    EXPECT_EQ(loaded->GetStatus(), OxTaskStatusInProgress);

    const TOxDateTime stamp = task->GetLastModified();
    // Sets the value the task already has. That must leave both the modified mark and the time
    // stamp alone, or an unchanged task would be written again.
    task->SetStatus(OxTaskStatusInProgress);
    EXPECT_FALSE(task->IsModified());
    EXPECT_EQ(task->GetLastModified(), stamp);

    // Removes the task record but leaves the item. The item can still be fetched, and the error
    // appears when the first getter needs the task's own fields.
    FRepo.Agent->DeleteTaskRec(FRepo.Session(), task->GetId());
    const IOxCvItemPtr orphan = FRepo.GetItem(task->GetId(), true);
    ExpectRepositoryError([&] { dynamic_cast<IOxCvTaskItem&>(*orphan).GetStatus(); }, reNotFound,
        QStringLiteral("Error loading task item from repository. Not Found. Id=\"%1\"").arg(task->GetId()));
}

TEST_F(TaskItemTest, ACopyKeepsOnlyTheReminderBitAndTheRecurrence)
{
    const TTaskPtr task = NewTask();
    task->SetFinishDate(D(2008, 3, 31));
    auto recurrence = std::dynamic_pointer_cast<TOxCvRecurrenceExtn>(
        FRepo.Context->CreateExtension(FRepo.InfoSvcs.get(), OxExtnTypeRecurrence));
    // The extension comes straight from the factory, so its loaded state and id are set by hand.
    recurrence->SetLoaded(true);
    recurrence->SetId(NewGUIDString());
    recurrence->SetRecurrenceType(OxRecurrenceMonthly);
    recurrence->SetRecurrenceSubtype(OxRecurrenceSubtypeDayOfMonth);
    recurrence->SetInterval(1);
    // Day 31 is chosen because the month after March is shorter.
    recurrence->SetDayOfMonth(31);
    task->GetExtensions().Add(recurrence);
    FRepo.Commit();
    // Writes the record directly through the agent, which puts flag bits into the store without
    // going through the setters. The values are matched to the fields by position, so their order
    // must follow the struct's declaration.
    FRepo.Agent->WriteTaskRec(FRepo.Session(),
        *std::make_unique<TOxCvTaskRec>(
            TOxCvTaskRec { task->GetId(), D(2008, 3, 1), D(2008, 3, 31), {}, {}, 1, 2, 50, 0x0F, {}, {} }));
    const auto stored = std::dynamic_pointer_cast<TOxCvTaskItem>(FRepo.GetItem(task->GetId(), true));
    ASSERT_TRUE(stored);
    // Makes sure all four low bits are set in the source; otherwise the check on the clone would
    // prove nothing.
    EXPECT_EQ(stored->GetTaskFlags(), 0x0F);

    const auto clone = std::dynamic_pointer_cast<IOxCvTaskItem>(stored->Clone(NewGUIDString()));
    ASSERT_TRUE(clone);
    // Of the four bits in 0x0F just the reminder bit survives, while ordinary fields such as the
    // percentage are copied.
    EXPECT_EQ(clone->GetTaskFlags(), OxTaskFlagReminderSuspended);
    EXPECT_EQ(clone->GetPercentCmpl(), 50);
    FRepo.Commit();

    // The clone's own recurrence gives the next due date; the 31st of April
    // falls on its last day.
    const auto extensions
        = std::dynamic_pointer_cast<IOxCvItem>(clone)->GetExtensionsIterator(1u << OxExtnTypeRecurrence);
    // The iterator has to be placed on its first element before IsDone and GetCurrent are asked.
    extensions->First();
    ASSERT_FALSE(extensions->IsDone());
    // The clone owns a recurrence with an id of its own rather than sharing the one of the source.
    EXPECT_NE(extensions->GetCurrent()->GetId(), recurrence->GetId());
    auto* cloneRecurrence = dynamic_cast<IOxCvRecurrenceExtn*>(extensions->GetCurrent().get());
    ASSERT_NE(cloneRecurrence, nullptr);
    TOxDateTime next;
    // Counting on from 31 March 2008, the next due date would be 31 April, which is moved back to
    // the 30th.
    ASSERT_TRUE(cloneRecurrence->GetNextOccurrence(clone->GetFinishDate(), next));
    EXPECT_EQ(next, D(2008, 4, 30));

    RegisterMemTestItemClass(OxItemTypeFolder);
    // A folder is a valid item of the wrong type, so CopyFields must refuse it by its class.
    const IOxCvItemPtr folder = FRepo.NewItem(OxItemTypeFolder);
    ExpectRepositoryError([&] { stored->CopyFields(*folder, NewGUIDString()); }, reInvalidParameter,
        QStringLiteral("Error copying from item. Source is not a task item"));
}

TEST_F(TaskItemTest, StreamRoundTrip)
{
    const TTaskPtr task = NewTask();
    task->SetActualFinishDate(D(2011, 11, 11, 11, 11));
    task->SetPercentCmpl(100);
    task->SetStatus(OxTaskStatusCompleted);
    TOxMemoryStream stream;
    task->WriteAllToStream(stream);
    // Writing leaves the position at the end, so it is set back before the second task reads.
    stream.SetPosition(0);
    const TTaskPtr restored = NewTask();
    restored->ReadAllFromStream(stream);
    EXPECT_EQ(restored->GetActualFinishDate(), D(2011, 11, 11, 11, 11));
    EXPECT_EQ(restored->GetPercentCmpl(), 100);
    EXPECT_EQ(restored->GetStatus(), OxTaskStatusCompleted);
    // Reading from a stream counts as a change, so the restored task is marked as modified.
    EXPECT_TRUE(restored->IsModified());
}

} // namespace
