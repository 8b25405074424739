// Task messages of the mail program, made by libgsf's own tool and checked by
// python3's olefile, read into the values a task takes.
#include "OxTestSupport.h"
#include "OxUCvTaskItem.h"
#include "OxUMsgFile.h"
#include "OxUTaskMessages.h"
#include "OxUToolsDate.h"
#include "support/OxMsgTestFiles.h"

#include <QTemporaryDir>

#include <bit>

#include <gtest/gtest.h>

namespace {

// The low 16 bits of a MAPI tag give the type of the value: 0x0040 is a time, 0x000B a boolean,
// 0x0003 a 32-bit integer and 0x0005 a double. A value passed with a tag has to be encoded to
// match.
constexpr quint32 TagStart = 0x800C0040;
constexpr quint32 TagDue = 0x800D0040;
constexpr quint32 TagReminderTime = 0x80060040;
constexpr quint32 TagReminderSet = 0x8000000B;
constexpr quint32 TagPriority = 0x00260003;
constexpr quint32 TagStatus = 0x800F0003;
constexpr quint32 TagPercent = 0x80120005;

// Fixed values are passed as 64 raw bits whatever their type, so a double goes in by its bit
// pattern; a plain conversion to an integer would turn 0.375 into 0.
quint64 Percent(double fraction)
{
    return std::bit_cast<quint64>(fraction);
}

// Sends values through a real file: Read writes a message into the temporary folder, opens it
// again and returns what the task reader made of it. GoogleTest builds a new fixture for each
// test, so the folder and the file counter start afresh.
class TaskMessagesTest : public ::testing::Test {
protected:
    // A task message with the fixed values and texts (tag, bytes) given.
    TOxTaskMsgValues Read(
        const QList<QPair<quint32, quint64>>& fixed, const QList<QPair<quint32, QByteArray>>& texts = {})
    {
        QList<TOxMsgTestEntry> entries { { OxMsgPropertiesStream, OxMsgPropsStream(32, fixed) },
            { OxMsgSubstg(0x001A001F), OxMsgUnicode(QStringLiteral("IPM.Task")) } };
        for (const auto& [tag, bytes] : texts)
            entries.append({ OxMsgSubstg(tag), bytes });
        // The counter gives every call its own file, so a test that reads several messages does
        // not write over an earlier one.
        const QString file = temp.filePath(QStringLiteral("task%1.msg").arg(++made));
        QString error;
        if (!OxMakeMsgWithGsf(file, entries, &error)) {
            // The ASSERT macros return without a value and so cannot be used in a function with a
            // result. The failure is recorded here and the caller goes on with empty values.
            ADD_FAILURE() << error.toStdString();
            return {};
        }
        LastFile = file;
        return OxReadTaskMsgValues(TOxMapiObject(OxReadMsgFile(file), TOxMapiObject::okMessage));
    }

    QTemporaryDir temp;
    QString LastFile;
    int made = 0;
};

TEST_F(TaskMessagesTest, StatusPriorityAndPercentAreMapped)
{
    // An empty optional means that the message gave no usable value for the field, which differs
    // from a value of zero.
    struct TCase {
        quint32 Tag;
        quint64 Value;
        std::optional<quint8> Status;
        std::optional<quint8> Priority;
        std::optional<qint16> Percent;
    };
    // Unknown values are treated differently by field: status 7 leaves the status unset, while
    // priority 2 falls back to the middle value 2. The priority 0xFFFFFFFF is -1 as a signed
    // 32-bit number and maps to 1. A percentage is stored as a fraction and cut, not rounded:
    // 0.375 is 37.5 percent and gives 37. Fractions above 1 or below 0 are dropped rather than
    // limited to the range.
    for (const TCase& row : {
             TCase { TagStatus, 2, OxTaskStatusCompleted, {}, {} },
             TCase { TagStatus, 3, OxTaskStatusBlocked, {}, {} },
             TCase { TagStatus, 4, OxTaskStatusDeferred, {}, {} },
             TCase { TagStatus, 7, {}, {}, {} },
             TCase { TagPriority, 0xFFFFFFFF, {}, 1, {} },
             TCase { TagPriority, 0, {}, 2, {} },
             TCase { TagPriority, 1, {}, 3, {} },
             TCase { TagPriority, 2, {}, 2, {} },
             TCase { TagPercent, Percent(0.375), {}, {}, 37 },
             TCase { TagPercent, Percent(1.5), {}, {}, {} },
             TCase { TagPercent, Percent(-0.25), {}, {}, {} },
         }) {
        // The message holds a single fixed property, and all three fields are compared, so a value
        // that leaks into another field fails too.
        const TOxTaskMsgValues values = Read({ { row.Tag, row.Value } });
        EXPECT_EQ(values.Status, row.Status) << std::hex << row.Tag << " " << row.Value;
        EXPECT_EQ(values.Priority, row.Priority) << std::hex << row.Tag << " " << row.Value;
        EXPECT_EQ(values.PercentCmpl, row.Percent) << std::hex << row.Tag << " " << row.Value;
    }
    // The file is a compound file to another reader too.
    const std::optional<QByteArray> listing = OxOlefileListing(LastFile);
    ASSERT_TRUE(listing);
    EXPECT_TRUE(listing->contains("__properties_version1.0 ")) << listing->constData();
}

TEST_F(TaskMessagesTest, TheEightBitOwnerWinsAndTheUnicodeOneStandsIn)
{
    // The byte FC is a u with two dots in the Western code pages. The escape ends before the "l"
    // because that is no hexadecimal digit.
    const QByteArray eightBit = "Ann M\xFCller";
    // The two owner tags differ just in their type, 001E for eight-bit text and 001F for Unicode.
    // They carry different names so that the result shows which was taken.
    TOxTaskMsgValues both = Read({},
        { { 0x801C001E, eightBit }, { 0x801C001F, OxMsgUnicode(QStringLiteral("Bo")) },
            { 0x1000001F, OxMsgUnicode(QStringLiteral("Call \u00c5sa back")) } });
    EXPECT_EQ(both.OwnerName, QStringLiteral("Ann M\u00fcller"));
    EXPECT_EQ(both.Description, QStringLiteral("Call \u00c5sa back"));
    // With no eight-bit text present the Unicode name is used, and fields without a property stay
    // unset.
    TOxTaskMsgValues unicodeOnly = Read({}, { { 0x801C001F, OxMsgUnicode(QStringLiteral("\u674e\u96f7")) } });
    EXPECT_EQ(unicodeOnly.OwnerName, QStringLiteral("\u674e\u96f7"));
    EXPECT_FALSE(unicodeOnly.Status);
    EXPECT_FALSE(unicodeOnly.StartDate);
}

// The format keeps every time in UTC; the reminder rings at the local time it
// stands for, while start and due dates are dates and stay as they are.
TEST_F(TaskMessagesTest, TheReminderBecomesLocalTimeAndDatesStayAsRead)
{
    TOxScopedTimeZone berlin("Europe/Berlin");
    struct TCase {
        const char* Utc;
        QDateTime Local;
    };
    // Berlin is one hour ahead of UTC in January and two in July, so 8:00 becomes 9:00 and 10:00.
    // The offset has to be the one valid on the day of the reminder, not the one valid when the
    // test runs.
    for (const TCase& row : { TCase { "2026-01-15 08:00:00", QDateTime(QDate(2026, 1, 15), QTime(9, 0)) },
             TCase { "2026-07-15 08:00:00", QDateTime(QDate(2026, 7, 15), QTime(10, 0)) } }) {
        const TOxTaskMsgValues values = Read({ { TagReminderTime, OxMsgFileTime(QString::fromLatin1(row.Utc)) },
            { TagReminderSet, 1 }, { TagStart, OxMsgFileTime(QStringLiteral("2026-07-14 00:00:00")) },
            { TagDue, OxMsgFileTime(QStringLiteral("2026-07-16 00:00:00")) } });
        ASSERT_TRUE(values.ReminderTime) << row.Utc;
        EXPECT_EQ(values.ReminderTime->Date(), row.Local.date()) << row.Utc;
        EXPECT_EQ(values.ReminderTime->Time(), row.Local.time()) << row.Utc;
        EXPECT_EQ(values.ReminderSet, true);
        // Converted like the reminder, midnight UTC would become 2:00 in Berlin and this
        // comparison would fail.
        EXPECT_EQ(values.StartDate, TOxDateTime::FromDate(QDate(2026, 7, 14)));
        EXPECT_EQ(values.FinishDate, TOxDateTime::FromDate(QDate(2026, 7, 16)));
    }
}

TEST_F(TaskMessagesTest, TheFormatsNoDateIsNoDateAndASwitchedOffReminderStaysOff)
{
    // The format writes this far date where no date is set. For start and due it gives a value
    // that is present but null, which differs from a message without the property; for the
    // reminder it gives no value at all.
    const quint64 none = OxMsgFileTime(QStringLiteral("4501-01-01 00:00:00"));
    const TOxTaskMsgValues values = Read({ { TagStart, none }, { TagDue, none }, { TagReminderTime, none } });
    ASSERT_TRUE(values.StartDate);
    EXPECT_TRUE(values.StartDate->IsNull());
    EXPECT_TRUE(values.FinishDate->IsNull());
    EXPECT_FALSE(values.ReminderTime);

    const TOxTaskMsgValues off
        = Read({ { TagReminderTime, OxMsgFileTime(QStringLiteral("2026-01-15 08:00:00")) }, { TagReminderSet, 0 } });
    EXPECT_TRUE(off.ReminderTime);
    // An empty optional does not equal false, so this also proves that the switch was read. The
    // time is still delivered, and a caller has to look at both.
    EXPECT_EQ(off.ReminderSet, false);
}

TEST(TaskDragList, OnlyDigitsBeforeThePercentSignFromZeroToAHundred)
{
    struct TCase {
        QString Field;
        std::optional<qint16> Expected;
    };
    // A general number parser would accept "1e2" as 100 and "-5" as a number, so those rows hold
    // the reader to digits. The value with eleven digits does not fit the result type and must be
    // refused, not wrapped. The last row lacks the leading percent sign of the field name.
    for (const TCase& row : { TCase { QStringLiteral("% Complete=40%"), 40 },
             TCase { QStringLiteral("% Complete=100%"), 100 }, TCase { QStringLiteral("% Complete=0%"), 0 },
             TCase { QStringLiteral("% Complete=101%"), {} }, TCase { QStringLiteral("% Complete=40"), {} },
             TCase { QStringLiteral("% Complete=-5%"), {} }, TCase { QStringLiteral("% Complete=4a%"), {} },
             TCase { QStringLiteral("% Complete=1e2%"), {} }, TCase { QStringLiteral("% Complete=%"), {} },
             TCase { QStringLiteral("% Complete=99999999999%"), {} }, TCase { QStringLiteral("Complete=40%"), {} } })
        EXPECT_EQ(OxTaskPercentFromDragList({ QStringLiteral("Subject=Plan"), row.Field }), row.Expected)
            << row.Field.toStdString();
}

TEST(TaskCaptions, ABlankNameGivesTaskAndAnObjectFallsBackToItsSubject)
{
    // The extension goes first and the rest is trimmed, which leaves nothing here. In the next
    // line just the last extension is cut, so the dot in "v1.2" stays.
    EXPECT_EQ(OxTaskCaptionFromFileName(QStringLiteral("  .msg")), QStringLiteral("Task"));
    EXPECT_EQ(OxTaskCaptionFromFileName(QStringLiteral(" Plan v1.2 .msg")), QStringLiteral("Plan v1.2"));
    // A name of blanks counts as missing, and the subject that replaces it is trimmed as well.
    EXPECT_EQ(OxTaskCaptionFromObject(QStringLiteral(" "), QStringLiteral(" Call ")), QStringLiteral("Call"));
    EXPECT_EQ(OxTaskCaptionFromObject({}, {}), QStringLiteral("Untitled Task"));
}

} // namespace
