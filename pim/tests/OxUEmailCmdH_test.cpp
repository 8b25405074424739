/*
 * Tests the command handler for e-mail items: which modes it accepts, where a message opens, how
 * it is made from a drop, and what deleting it does to open views. The fixture builds one handler
 * per test and turns its callbacks and the desktop's open call into string lists, so a test drives
 * the handler and then compares the lists. The mail program is played by two fakes, an item with
 * fixed answers and a client that hands out such items. E-mails are made with the creator
 * functions and committed before the handler opens them.
 */
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxUCvEmailItem.h"
#include "OxUCvRelationship.h"
#include "OxUEmailCmdH.h"
#include "OxUEmailCreators.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxMsgTestFiles.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// A message of the mail program with fixed answers. The fields are public so that a test or the
// fake client can change one before the item is read.
class FakeMailItem : public IOxMailItem {
public:
    TOxOutlookVersion Version { 16, 0, 0, 0 };
    QString Sender = QStringLiteral("Ann");
    QString Address = QStringLiteral("ann@example.org");
    QString ToText;
    // A plain name, one with a space, one with quotes and an empty one. As ToText is empty, the
    // e-mail's To list has to come from these: it is expected as Bo,"Cy Dee","say ""hi""", so
    // inner quotes are doubled and the empty name leaves no entry.
    QStringList Recipients { QStringLiteral("Bo"), QStringLiteral("Cy Dee"), QStringLiteral("say \"hi\""), {} };
    QString SubjectText = QStringLiteral("From the mail program");
    QString BodyText;
    QString Html = QStringLiteral("<p>html body</p>");
    int ImportanceValue = 2;

    TOxOutlookVersion OutlookVersion() override { return Version; }
    QString SenderName() override { return Sender; }
    QString SenderEmailAddress() override { return Address; }
    QString To() override { return ToText; }
    int RecipientCount() override { return int(Recipients.size()); }
    // Recipients count from 1, as in Outlook's own collections, so index 1 reads element 0 and the
    // highest valid index equals RecipientCount().
    QString RecipientName(int index) override { return Recipients.at(index - 1); }
    QString CC() override { return QStringLiteral("cc@example.org"); }
    QString BCC() override { return {}; }
    TOxDateTime SentOn() override { return TOxDateTime(46000.5); }
    TOxDateTime ReceivedTime() override { return TOxDateTime(46000.75); }
    int Importance() override { return ImportanceValue; }
    QString Subject() override { return SubjectText; }
    QString EntryID() override { return QStringLiteral("00000000ABCDEF"); }
    QString Body() override { return BodyText; }
    QString HTMLBody() override { return Html; }
};

// Stands in for a running mail program: it notes which entry id was asked for and hands the caller
// an item of its own to keep.
class FakeMailItemClient : public IOxMailItemClient {
public:
    QStringList Shown;
    std::unique_ptr<IOxMailItem> DisplayMailItem(const QString& entryId) override
    {
        Shown.append(entryId);
        auto item = std::make_unique<FakeMailItem>();
        // Differs from the subject the e-mail was made with, so finding it in the repository later
        // proves that the handler copied it from the displayed item.
        item->SubjectText = QStringLiteral("Renamed in the mail program");
        return item;
    }
};

class EmailCmdHTest : public CmdTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ownTmp.IsValid());
        CmdTest::SetUp();
        // A second living handler makes the constructor raise, so the one of the test before must
        // be gone by now; TearDown sees to that.
        handler = std::make_unique<TOxEmailCmdH>();
        handler->OnShowError = [this](const QString& text) { errors.append(text); };
        handler->OnShowView = [this](const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation) {
            views.append(relationship->GetCaption());
        };
        // Answering true reports the open as done, while no desktop program is started.
        SetShellOpenHook([this](const QString& target) {
            opened.append(target);
            return true;
        });
    }
    // The hook captures this fixture and the client is a local of a test's body, so both are taken
    // out first. The handler then goes before the base fixture, in the reverse of SetUp's order.
    void TearDown() override
    {
        SetShellOpenHook({});
        SetMailItemClient(nullptr);
        handler.reset();
        CmdTest::TearDown();
    }

    QString ownTmpFile(const QString& name) const { return temp.filePath(name); }

    // Stores a small message under the default repository's root and commits it. The caption comes
    // from the file name, giving "stored", and the relationship goes back through the parameter
    // because OpenItem takes that and not the item.
    IOxCvEmailItemPtr NewEml(const QString& extension, std::shared_ptr<IOxCvRelationship>& relationship)
    {
        TOxMemoryStream stream;
        stream.WriteBuffer(QByteArray("Subject: Stored\r\n\r\nbody\r\n"));
        IOxCvEmailItemPtr item;
        NewEmailFromEml(Root(DefaultId()), QStringLiteral("stored.eml"), item, relationship, stream);
        // Replaces the extension given at creation, so a test can store one that no real message
        // file would bring. It has to come before the commit.
        item->SetContentFileExtn(extension);
        Commit();
        return item;
    }

    // The test lists the per-user temporary folder: one of its own.
    TOxOwnTmpDir ownTmp;
    std::unique_ptr<TOxEmailCmdH> handler;
    QStringList errors;
    QStringList views;
    QStringList opened;
};

TEST_F(EmailCmdHTest, OneInstanceOnlyAndNeverForEditing)
{
    EXPECT_EQ(handler->GetCmdHName(), QStringLiteral("EmailCmdH"));
    try {
        // The constructor itself has to raise; the next line is reached only if it did not.
        TOxEmailCmdH second;
        ADD_FAILURE() << "a second handler was made";
    } catch (const EOxCmdHException& error) {
        EXPECT_EQ(error.ErrorCode(), 3);
        EXPECT_EQ(error.Message(), QStringLiteral("There can only be one instance of the TOxEmailCmdH."));
    }
    EXPECT_EQ(TOxEmailCmdH::Instance(), handler.get());
    // Three modes by four locations, twelve calls in all: the answer follows the mode alone, and
    // only omodReadWrite is refused.
    for (const auto& [mode, expected] :
        QList<QPair<TOxOpenMode, bool>> { { omodDefault, true }, { omodReadOnly, true }, { omodReadWrite, false } })
        for (TOxOpenLocation location : { olocDefault, olocFloatingWin, olocExternalApp, olocAuxPgCtl })
            EXPECT_EQ(handler->CanOpenItem(nullptr, location, olmDefault, mode), expected) << int(mode);
}

TEST_F(EmailCmdHTest, AMailProgramItemOpensOnlyThereAndSaysWhenItCannot)
{
    FakeMailItem mailItem;
    IOxCvEmailItemPtr email;
    std::shared_ptr<IOxCvRelationship> relationship;
    NewEmailFromMailItem(Root(DefaultId()), {}, email, relationship, mailItem);
    ASSERT_NE(email, nullptr);
    EXPECT_EQ(email->GetFromRaw(), QStringLiteral("Ann [ann@example.org]"));
    EXPECT_EQ(email->GetToRaw(), QStringLiteral("Bo,\"Cy Dee\",\"say \"\"hi\"\"\""));
    EXPECT_EQ(email->GetImportance(), OxEmailImportanceHigh);
    EXPECT_EQ(email->GetNativeAppItemId(), QStringLiteral("00000000ABCDEF"));
    // The content stays with the mail program; what ties the stored item to it is the entry id
    // checked above.
    EXPECT_EQ(email->GetContentSize(), 0);
    Commit();
    EXPECT_TRUE(ChildCaptions(Root(DefaultId())->GetRQId()).contains(QStringLiteral("From the mail program")));

    // On Linux no mail program answers: text 162, whatever the location.
    for (TOxOpenLocation location : { olocDefault, olocFloatingWin, olocExternalApp }) {
        errors.clear();
        handler->OpenItem(relationship, location, olmDefault, omodDefault);
        EXPECT_EQ(errors,
            QStringList { QStringLiteral(
                "Unable to open in Outlook. Check that Outlook is still available, and the email is not deleted.") });
        EXPECT_TRUE(views.isEmpty());
        EXPECT_TRUE(opened.isEmpty());
    }

    FakeMailItemClient client;
    // With a client in place the same call succeeds: no error text, and the entry id saved at
    // creation is the one asked for.
    SetMailItemClient(&client);
    errors.clear();
    handler->OpenItem(relationship, olocDefault, olmDefault, omodDefault);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(client.Shown, QStringList { QStringLiteral("00000000ABCDEF") });
    Reopen();
    // Reads the item afresh after the reopen, so the new subject is checked in the repository and
    // not in the object the test already held.
    const auto stored = std::dynamic_pointer_cast<IOxCvEmailItem>(Item(relationship->GetToItemRQId(), true));
    EXPECT_EQ(stored->GetSubject(), QStringLiteral("Renamed in the mail program"));
}

TEST_F(EmailCmdHTest, OpeningWithTheDesktopWritesTheMessageUnderItsIdAndNeverAnExtensionThatClimbs)
{
    // Confirm is the answer given to the handler's question, Opens the expected result of
    // OpenExternal, and Raises marks the row that must end in an exception.
    struct TCase {
        const char* Name;
        QString Extension;
        bool Confirm;
        bool Opens;
        bool Raises;
    };
    const QList<TCase> cases {
        { "message", QStringLiteral("eml"), false, true, false },
        { "a file the desktop would run, declined", QStringLiteral("desktop"), false, false, false },
        { "a file the desktop would run, confirmed", QStringLiteral("desktop"), true, true, false },
        { "an extension that climbs", QStringLiteral("x/../../evil"), true, false, true },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        opened.clear();
        std::shared_ptr<IOxCvRelationship> relationship;
        const IOxCvEmailItemPtr email = NewEml(row.Extension, relationship);
        QStringList questions;
        // Set anew for each row, since it refers to that round's own question list and row.
        handler->OnConfirmRun = [&](const QString& question) {
            questions.append(question);
            return row.Confirm;
        };
        if (row.Raises) {
            EXPECT_EQ(OxMessageOf<EOxCmdHException>([&] { handler->OpenExternal(email); }),
                QStringLiteral("The content extension \"x/../../evil\" cannot name a file."));
            EXPECT_TRUE(opened.isEmpty());
            continue;
        }
        EXPECT_EQ(handler->OpenExternal(email), row.Opens);
        const QString path = handler->GetTempContentPath(email);
        EXPECT_EQ(
            QFileInfo(path).fileName(), std::dynamic_pointer_cast<IOxCvItem>(email)->GetId() + u'.' + row.Extension);
        EXPECT_TRUE(IsPathInDir(JoinPath(GetTmpDir(), QStringLiteral("TempTopicFiles")), path));
        QFile file(path);
        // The declined row comes through here too: its file is expected on disk although nothing
        // was opened.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("Subject: Stored\r\n\r\nbody\r\n"));
        // No execute bit for owner, group or others, even after the user confirmed.
        EXPECT_FALSE(file.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
        // The desktop extension is asked about exactly once, an ordinary message not at all.
        EXPECT_EQ(questions.size(), row.Extension == QStringLiteral("desktop") ? 1 : 0);
        EXPECT_EQ(opened, row.Opens ? QStringList { path } : QStringList {});
    }
}

TEST_F(EmailCmdHTest, DropsReachTheCreatorsThroughTheHandler)
{
    // Goes through the base class first, so the cast finds the creator interface at run time, as
    // for a caller that knows just a TOxBaseCmdH.
    auto* creators = dynamic_cast<IOxEmailFromMessage*>(static_cast<TOxBaseCmdH*>(handler.get()));
    ASSERT_NE(creators, nullptr);
    const TOxRQId pasted = creators->NewEmailFromEmlBytes(Root(DefaultId()), {}, "Subject: Pasted\r\n\r\nbody\r\n");
    const QString file = ownTmpFile(QStringLiteral("dropped.msg"));
    QString error;
    ASSERT_TRUE(
        OxMakeMsgWithGsf(file, { { OxMsgSubstg(0x0037001F), OxMsgUnicode(QStringLiteral("Dropped")) } }, &error))
        << error.toStdString();
    const TOxRQId dropped = creators->NewEmailFromMsgFile(Root(DefaultId()), QStringLiteral("Dropped.msg"), file, {});
    EXPECT_NE(pasted, NullRQId);
    EXPECT_NE(dropped, NullRQId);
    Commit();
    const QStringList captions = ChildCaptions(Root(DefaultId())->GetRQId());
    EXPECT_TRUE(captions.contains(QStringLiteral("Pasted")));
    EXPECT_TRUE(captions.contains(QStringLiteral("Dropped")));
}

TEST_F(EmailCmdHTest, StoredMessagesOpenInTheViewsAndDeletingClosesThem)
{
    std::shared_ptr<IOxCvRelationship> relationship;
    NewEml(QStringLiteral("eml"), relationship);
    handler->OpenItem(relationship, olocFloatingWin, olmDefault, omodDefault);
    // The caption "stored" from the file name, not the subject "Stored".
    EXPECT_EQ(views, QStringList { QStringLiteral("stored") });
    EXPECT_TRUE(errors.isEmpty());

    // Starts at -1 so that a callback that never ran differs from one called with an empty list.
    int closed = -1;
    handler->OnCloseViews = [&closed](const TOxRQIdList& ids) { closed = ids.GetCount(); };
    TOxRQIdList ids;
    // Deletion is asked by the id of the item, not of the relationship that leads to it.
    ids.Add(relationship->GetToItemRQId());
    EXPECT_TRUE(handler->QueryDeleteItems(ids, false));
    EXPECT_EQ(closed, 1);
}

} // namespace
