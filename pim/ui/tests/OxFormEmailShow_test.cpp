// Showing an e-mail item in the view: the errors its opener gets, and what
// showing the same relationship again does.
#include "OxBrowserHost.h"
#include "OxFormEmail.h"
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxUCaptureServices.h"
#include "OxUCvRelationship.h"
#include "OxUEmailCreators.h"
#include "OxUMCComProcsLookup.h"
#include "OxUToolsPath.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxMsgTestFiles.h"

#include <QFile>
#include <QListWidget>
#include <QUuid>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

class FormEmailShowTest : public CmdTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ownTmp.IsValid());
        CmdTest::SetUp();
        InstallCaptureServices();
    }

    // A plain message with as many attachments.
    std::shared_ptr<IOxCvRelationship> Capture(int attachments = 1)
    {
        QByteArray message = "Subject: Shown\r\nFrom: a@x.org\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n"
                             "Content-Type: text/plain\r\n\r\nthe body\r\n";
        for (int i = 0; i < attachments; ++i)
            message += "--B\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"attachment-"
                + QByteArray::number(i) + ".txt\"\r\n\r\nattached\r\n";
        message += "--B--\r\n";
        TOxMemoryStream stream;
        stream.WriteBuffer(message);
        IOxCvEmailItemPtr item;
        std::shared_ptr<IOxCvRelationship> relationship;
        NewEmailFromEml(Root(DefaultId()), QStringLiteral("shown.eml"), item, relationship, stream);
        Commit();
        return relationship;
    }

    static int CodeOf(const std::function<void()>& step, QString* message = nullptr)
    {
        try {
            step();
        } catch (const EOxCmdHException& error) {
            if (message)
                *message = error.Message();
            return error.ErrorCode();
        }
        return 0;
    }

    // The folders the view makes land in a temporary folder of the test's own.
    TOxOwnTmpDir ownTmp;
};

TEST_F(FormEmailShowTest, ErrorsGoToTheOpenerAndAShownRelationshipIsNotShownAgain)
{
    const auto relationship = Capture();
    std::unique_ptr<TFormEmail> view(TFormOxBase::Create<TFormEmail>());
    view->resize(640, 480);
    view->show();

    // A file where the attachment folder goes: code 10001, nothing shown.
    const QString blocking = JoinPath(GetTmpDir(), QStringLiteral("TempAttFiles"));
    QFile file(blocking);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QString message;
    EXPECT_EQ(CodeOf([&] { view->ShowEmail(relationship->GetRQId()); }, &message), 10001);
    EXPECT_TRUE(message.startsWith(QStringLiteral("OxFormEmail: Error creating directory \"")))
        << message.toStdString();
    EXPECT_EQ(view->GetItem(), nullptr);

    // Once the folder can be made, the same relationship shows after all.
    ASSERT_TRUE(QFile::remove(blocking));
    view->ShowEmail(relationship->GetRQId());
    ASSERT_NE(view->GetItem(), nullptr);
    ASSERT_EQ(view->Attachments()->count(), 1);
    ASSERT_TRUE(OxWaitUntil(
        [&] { return view->IsComplete() && view->Browser()->View()->url() == QUrl::fromLocalFile(view->BodyFile()); },
        60000));

    // Shown again: nothing is read again (the list keeps its selection).
    view->Attachments()->item(0)->setSelected(true);
    view->ShowEmail(relationship->GetRQId());
    ASSERT_EQ(view->Attachments()->count(), 1);
    EXPECT_TRUE(view->Attachments()->item(0)->isSelected());

    // A relationship that is gone.
    TOxRQId gone = relationship->GetRQId();
    gone.EntityId = QUuid::createUuid().toString().toUpper();
    EXPECT_EQ(CodeOf([&] { view->ShowEmail(gone); }), OxCmdErrRelshipNotFound);
    view->close();
}

TEST_F(FormEmailShowTest, TheAttachmentRowFollowsTheListsWidthUpToThreeRows)
{
    const auto relationship = Capture(20);
    std::unique_ptr<TFormEmail> view(TFormOxBase::Create<TFormEmail>());
    view->resize(400, 600);
    view->show();
    view->ShowEmail(relationship->GetRQId());
    ASSERT_EQ(view->Attachments()->count(), 20);
    QWidget* row = view->Row(ehrAttachments);
    // Narrow, the entries wrap into many rows: three count. Wide enough,
    // they take one.
    for (const auto& [width, height] : { std::pair { 400, 62 }, std::pair { 9000, 26 }, std::pair { 400, 62 } }) {
        SCOPED_TRACE(width);
        view->resize(width, 600);
        EXPECT_TRUE(OxWaitUntil([&] { return row->height() == height; }, 10000)) << row->height();
    }
    view->close();
}

} // namespace
