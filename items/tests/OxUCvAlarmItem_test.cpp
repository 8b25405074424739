/*
 * Tests alarm items through their defaults, XML export and import, copying, streaming and storage.
 * Most tests build an alarm on the in-memory repository, send it through one of these paths and
 * compare what arrives in a second alarm. Export and AlarmElement give access to the XML in
 * between, so a test can damage it before the import. Import problems are gathered in FErrors by a
 * handler that lets the import continue, so tests that reuse the handler have to clear the list.
 */
#include "OxUCvAlarmItem.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"
#include "support/OxItemTestSupport.h"

#include <QDomDocument>

#include <functional>

#include <gtest/gtest.h>

namespace {

using TAlarmPtr = std::shared_ptr<TOxCvAlarmItem>;

TOxDateTime D(int year, int month, int day, int hour = 0, int minute = 0)
{
    return TOxDateTime::FromDate(QDate(year, month, day), QTime(hour, minute));
}

// The documents, the import control and the error list are new for each test, but are shared by
// all steps within one.
class AlarmItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterCvAlarmItemClass();
        // Turns each report into "kind node text", for example "3 AlarmItem alarmSeverity", so a
        // test can compare whole lists. The answer lets the import go on, which means a refusal
        // seen by a test is the alarm's own decision.
        FImport.OnError = [this](qint32 kind, const std::exception*, const QDomNode& node, const QString& text, qint32,
                              TOxExpImpControlObject&) {
            FErrors << QStringLiteral("%1 %2 %3").arg(kind).arg(node.nodeName(), text);
            return OxExpImpAnswerGoOn;
        };
    }

    TAlarmPtr NewAlarm() { return std::dynamic_pointer_cast<TOxCvAlarmItem>(FRepo.NewItem(OxItemTypeAlarm)); }

    // Returns the outer CvItem element, which is what ReadXML expects, and not the inner AlarmItem
    // element that WriteXML hands back in out.
    QDomElement Export(TOxCvAlarmItem& alarm)
    {
        TOxExportControlObject control;
        QDomElement element = FDocument.createElement(QStringLiteral("CvItem"));
        FDocument.appendChild(element);
        QDomElement out;
        EXPECT_TRUE(alarm.WriteXML(element, out, &control, false));
        EXPECT_EQ(out.tagName(), QStringLiteral("AlarmItem"));
        return element;
    }

    // QDom elements are handles to shared nodes, so removing or setting an attribute on the result
    // changes the exported item itself.
    static QDomElement AlarmElement(const QDomElement& item)
    {
        return item.firstChildElement(QStringLiteral("Derived")).firstChildElement(QStringLiteral("AlarmItem"));
    }

    TOxMemRepositoryFixture FRepo;
    QDomDocument FDocument;
    TOxImportControlObject FImport;
    QStringList FErrors;
};

// The flags are exported as 1, the active bit alone. An unset alarm time is still written, as the
// zero date 1899-12-30, while an empty sound and an unset snooze time are left out.
TEST_F(AlarmItemTest, ANewAlarmIsActiveAndExportsItsDefaults)
{
    const TAlarmPtr alarm
        = std::dynamic_pointer_cast<TOxCvAlarmItem>(FRepo.Context->CreateItem(FRepo.InfoSvcs.get(), OxItemTypeAlarm));
    ASSERT_TRUE(alarm);
    // Checked before SetLoaded, because this is the state in which the context hands out a new
    // object.
    EXPECT_FALSE(alarm->IsLoaded());
    EXPECT_FALSE(alarm->IsModified());
    EXPECT_EQ(alarm->GetDisplayImageIndex(), 35);
    alarm->SetLoaded(true);
    alarm->SetId(NewGUIDString());
    EXPECT_TRUE(alarm->GetActive());
    EXPECT_TRUE(alarm->GetAlarmTime().IsNull());

    const QDomElement element = AlarmElement(Export(*alarm));
    EXPECT_EQ(element.attribute(QStringLiteral("alarmTime")), QStringLiteral("1899-12-30 00:00:00"));
    EXPECT_EQ(element.attribute(QStringLiteral("alarmFlags")), QStringLiteral("1"));
    EXPECT_EQ(element.attribute(QStringLiteral("alarmSeverity")), QStringLiteral("0"));
    EXPECT_FALSE(element.hasAttribute(QStringLiteral("alarmSound")));
    EXPECT_FALSE(element.hasAttribute(QStringLiteral("alarmSnoozeUntil")));
}

// The snooze time is set before the export, so its absence afterwards shows that it does not
// travel by XML. The other values do.
TEST_F(AlarmItemTest, XmlRoundTripDropsTheSnoozeTime)
{
    const TAlarmPtr alarm = NewAlarm();
    alarm->SetAlarmTime(D(2008, 5, 6, 9, 30));
    alarm->SetAlarmSnoozeUntil(D(2008, 5, 6, 9, 45));
    alarm->SetAlarmSeverity(3);
    alarm->SetAlarmSound(QStringLiteral("chime.wav"));
    alarm->SetAlarmText(QStringLiteral("Call Ann & Bob"));
    QDomElement element = Export(*alarm);

    const TAlarmPtr imported = NewAlarm();
    QDomElement out;
    ASSERT_TRUE(imported->ReadXML(element, out, &FImport));
    EXPECT_EQ(imported->GetAlarmTime(), D(2008, 5, 6, 9, 30));
    EXPECT_TRUE(imported->GetAlarmSnoozeUntil().IsNull());
    EXPECT_TRUE(imported->GetActive());
    EXPECT_EQ(imported->GetAlarmSeverity(), 3);
    EXPECT_EQ(imported->GetAlarmSound(), QStringLiteral("chime.wav"));
    EXPECT_EQ(imported->GetAlarmText(), QStringLiteral("Call Ann & Bob"));
    // The import notes the id of each alarm it reads in the control object. The count is tested
    // first so that item 0 is fetched only if it exists.
    EXPECT_TRUE(
        FImport.TaskAndAlarmRQIds.GetCount() == 1 && *FImport.TaskAndAlarmRQIds.GetItem(0) == imported->GetRQId());
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('|')).toStdString();
}

// A missing attribute does not leave the old value in place. Without alarmFlags the alarm becomes
// inactive, although a new alarm is active, and without alarmSeverity it gets 0.
TEST_F(AlarmItemTest, MissingAttributesOfTheAlarmElement)
{
    struct {
        const char* Name;
        const char* Removed;
        bool Active;
        QStringList Errors;
    } cases[] = {
        { "no alarmFlags: inactive", "alarmFlags", false, {} },
        // Every element written carries the severity: its absence is reported,
        // and the alarm is still imported with severity 0.
        { "no alarmSeverity: 0 and reported", "alarmSeverity", true, { QStringLiteral("3 AlarmItem alarmSeverity") } },
    };
    for (const auto& test : cases) {
        FErrors.clear();
        const TAlarmPtr alarm = NewAlarm();
        alarm->SetAlarmSeverity(4);
        QDomElement element = Export(*alarm);
        AlarmElement(element).removeAttribute(QLatin1String(test.Removed));
        const TAlarmPtr imported = NewAlarm();
        // Differs from both expected results, 4 and 0, so a value that the import failed to set
        // would be noticed.
        imported->SetAlarmSeverity(2);
        QDomElement out;
        EXPECT_TRUE(imported->ReadXML(element, out, &FImport)) << test.Name;
        EXPECT_EQ(imported->GetActive(), test.Active) << test.Name;
        EXPECT_EQ(imported->GetAlarmSeverity(), test.Errors.isEmpty() ? 4 : 0) << test.Name;
        EXPECT_EQ(FErrors, test.Errors) << test.Name;
    }
}

// Unlike a missing severity, a time that cannot be parsed makes ReadXML return false. The text
// stays empty, so the alarm's text is not taken over, and the report names the outer CvItem node.
TEST_F(AlarmItemTest, AnUnreadableAlarmTimeRefusesTheElement)
{
    const TAlarmPtr alarm = NewAlarm();
    alarm->SetAlarmText(QStringLiteral("text"));
    QDomElement element = Export(*alarm);
    AlarmElement(element).setAttribute(QStringLiteral("alarmTime"), QStringLiteral("tomorrow"));
    const TAlarmPtr imported = NewAlarm();
    QDomElement out;
    EXPECT_FALSE(imported->ReadXML(element, out, &FImport));
    EXPECT_EQ(FErrors, QStringList { QStringLiteral("3 CvItem alarmTime") });
    EXPECT_TRUE(imported->GetAlarmText().isEmpty());
}

// Copying drops the other flag bits, so 0x71 becomes 0x01, but keeps the snooze time, which the
// XML export does not.
TEST_F(AlarmItemTest, CopyCarriesOnlyTheActiveBit)
{
    const TAlarmPtr alarm = NewAlarm();
    FRepo.Commit();
    // Writes the record directly to the agent to get flag bits besides the active one into
    // storage. The commit before it stores the item that the record belongs to.
    FRepo.Agent->WriteAlarmRec(FRepo.Session(),
        *std::make_unique<TOxCvAlarmRec>(
            TOxCvAlarmRec { alarm->GetId(), D(2008, 1, 1), D(2008, 1, 2), 0x71, 2, {}, {} }));
    const TAlarmPtr stored = std::dynamic_pointer_cast<TOxCvAlarmItem>(FRepo.GetItem(alarm->GetId(), true));
    ASSERT_TRUE(stored);
    // Makes sure that the extra bits were really loaded, otherwise the check on the clone would
    // prove nothing.
    EXPECT_EQ(stored->GetAlarmFlags(), 0x71);
    const IOxCvItemPtr clone = stored->Clone(NewGUIDString());
    auto* copy = dynamic_cast<IOxCvAlarmItem*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetAlarmFlags(), OxAlarmFlagActive);
    EXPECT_EQ(copy->GetAlarmSnoozeUntil(), D(2008, 1, 2));

    RegisterMemTestItemClass(OxItemTypeFolder);
    const IOxCvItemPtr folder = FRepo.NewItem(OxItemTypeFolder);
    ExpectRepositoryError([&] { stored->CopyFields(*folder, NewGUIDString()); }, reInvalidParameter,
        QStringLiteral("Error copying from item. Source is not an alarm item."));
}

// Follows one alarm through storage, a second context and a stream, and ends with its record
// removed.
TEST_F(AlarmItemTest, StoreLoadStreamAndEqualValues)
{
    const TAlarmPtr alarm = NewAlarm();
    alarm->SetAlarmTime(D(2010, 2, 3, 4, 5));
    alarm->SetActive(false);
    FRepo.Commit();

    // A new context has to load the alarm instead of returning the object that was just edited.
    const TAlarmPtr loaded = std::dynamic_pointer_cast<TOxCvAlarmItem>(
        FRepo.InfoSvcs->GetItem(FRepo.NewContext().GetSessionHandle(FRepo.InfoSvcs.get()), alarm->GetId()));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetAlarmTime(), D(2010, 2, 3, 4, 5));
    EXPECT_FALSE(loaded->GetActive());

    const TOxDateTime stamp = loaded->GetLastModified();
    // Setting values that are already there must not mark the alarm as modified or move its time
    // stamp, or it would be saved again for nothing.
    loaded->SetAlarmTime(D(2010, 2, 3, 4, 5));
    loaded->SetActive(false);
    EXPECT_FALSE(loaded->IsModified());
    EXPECT_EQ(loaded->GetLastModified(), stamp);

    TOxMemoryStream stream;
    loaded->WriteAllToStream(stream);
    stream.SetPosition(0);
    const TAlarmPtr restored = NewAlarm();
    restored->ReadAllFromStream(stream);
    EXPECT_EQ(restored->GetAlarmTime(), D(2010, 2, 3, 4, 5));
    EXPECT_FALSE(restored->GetActive());

    // Only the alarm's own record goes, while the general item stays. The item is therefore still
    // found, and the error appears when the first alarm field is read.
    FRepo.Agent->DeleteAlarmRec(FRepo.Session(), alarm->GetId());
    const IOxCvItemPtr orphan = FRepo.GetItem(alarm->GetId(), true);
    ASSERT_TRUE(orphan);
    ExpectRepositoryError([&] { dynamic_cast<IOxCvAlarmItem&>(*orphan).GetAlarmTime(); }, reNotFound,
        QStringLiteral("Error loading alarm item from repository. Not Found. Id=\"%1\"").arg(alarm->GetId()));
}

} // namespace
