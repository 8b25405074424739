// The reader window opened from the thread tree of the assembled window, over
// a real repository and the scripted news server on loopback.
#include "OxFormPostReader.h"
#include "OxPaneDiscTree.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDiscCmdH.h"
#include "OxUDiscussionsUi.h"
#include "OxUiTestSupport.h"
#include "support/OxMainWindowTest.h"
#include "support/OxNntpPythonPeer.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>

namespace {

QJsonObject Article(int number, const QString& subject, const QString& refs = {})
{
    QString text = QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: %1\n"
                                  "Date: Mon, 0%2 Jan 2024 11:00:00 +0000\nMessage-ID: <%2@peer.test>\n")
                       .arg(subject)
                       .arg(number);
    if (!refs.isEmpty())
        text += QStringLiteral("References: %1\n").arg(refs);
    return QJsonObject { { "number", number }, { "text", text + QStringLiteral("\nBody of %1\n").arg(subject) } };
}

// Newest first in the tree: Third, Second (with its reply), First.
QJsonObject ThreeThreads()
{
    return QJsonObject { { "articles",
        QJsonArray { Article(1, QStringLiteral("First")), Article(2, QStringLiteral("Second")),
            Article(3, QStringLiteral("Re: Second"), QStringLiteral("<2@peer.test>")),
            Article(4, QStringLiteral("Third")) } } };
}

class FormPostReaderTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        InstallDiscussionsUi();
    }

    void AddGroup(quint16 port)
    {
        server = AddChild(RootItem(), OxItemTypeDiscServer, QStringLiteral("Loopback News"));
        auto& data = dynamic_cast<IOxCvDiscServerItem&>(*server);
        data.SetHost(QStringLiteral("127.0.0.1"));
        data.SetPort(QString::number(port));
        data.SetEnabled(true);
        group = AddChild(server, OxItemTypeDiscGroup, QStringLiteral("misc.test"), &groupPlace);
        CommitUpdates();
    }

    TPaneDiscTree* Open()
    {
        DiscCmdH()->OpenItem(groupPlace, olocDefault, olmDefault, omodDefault);
        return DiscCmdH()->TreePane();
    }

    // Double-clicks the top-level row as a user does.
    void OpenRow(TPaneDiscTree* pane, const QString& subject)
    {
        for (int row = 0; row < pane->Model()->rowCount(); ++row) {
            const QModelIndex index = pane->Model()->index(row, 0);
            if (index.data().toString() != subject)
                continue;
            const QPoint at = pane->Tree()->visualRect(index).center();
            QTest::mouseClick(pane->Tree()->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(pane->Tree()->viewport(), Qt::LeftButton, {}, at);
            return;
        }
        ADD_FAILURE() << "no row " << subject.toStdString();
    }

    QList<TFormPostReader*> Readers()
    {
        QList<TFormPostReader*> readers;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* reader = qobject_cast<TFormPostReader*>(widget); reader && reader->isVisible())
                readers << reader;
        return readers;
    }

    // Read again from the repository, past the cache.
    int NumUnread() { return dynamic_cast<IOxCvDiscGroupItem&>(*FindItem(group->GetRQId(), true)).GetNumUnread(); }

    IOxCvItemPtr server;
    IOxCvItemPtr group;
    std::shared_ptr<IOxCvRelationship> groupPlace;
};

TEST_F(FormPostReaderTest, OpeningAnUnreadPostingMarksItReadOnceAndMovesFollowTheTree)
{
    TOxNntpPythonPeer peer(ThreeThreads());
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    AddGroup(peer.Port());
    TPaneDiscTree* pane = Open();
    ASSERT_TRUE(pane);
    const int before = NumUnread();
    ASSERT_EQ(before, 4);

    OpenRow(pane, QStringLiteral("Second"));
    ASSERT_EQ(Readers().size(), 1);
    TFormPostReader* reader = Readers().first();
    EXPECT_EQ(reader->windowTitle(), QStringLiteral("Second"));
    EXPECT_TRUE(reader->ShownHtml().contains(QLatin1String("Body of Second")));
    EXPECT_EQ(NumUnread(), 3);
    // Opened again: the same window, nothing counted twice.
    OpenRow(pane, QStringLiteral("Second"));
    EXPECT_EQ(Readers().size(), 1);
    EXPECT_EQ(NumUnread(), 3);
    OxSaveScreenshot(reader, QStringLiteral("FormPostReader"));

    const auto enabled = [&] {
        QString marks;
        for (TOxDiscNav move : { TOxDiscNav::PrevConversation, TOxDiscNav::NextConversation, TOxDiscNav::PrevArticle,
                 TOxDiscNav::NextArticle })
            marks += reader->NavAction(move)->isEnabled() ? u'1' : u'0';
        return marks;
    };
    // Each step: the move, the posting it shows, the four commands after it
    // (previous and next conversation, previous and next article).
    const struct {
        TOxDiscNav Move;
        const char* Shows;
        const char* Enabled;
    } steps[] = {
        { TOxDiscNav::NextArticle, "Re: Second", "1111" },
        { TOxDiscNav::NextArticle, "First", "1010" },
        // From a root: the deepest last reply of the thread before.
        { TOxDiscNav::PrevArticle, "Re: Second", "1111" },
        { TOxDiscNav::PrevConversation, "Third", "0101" },
        { TOxDiscNav::NextConversation, "Second", "1111" },
    };
    EXPECT_EQ(enabled(), QStringLiteral("1111"));
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Shows);
        reader->NavAction(step.Move)->trigger();
        EXPECT_EQ(reader->windowTitle(), QString::fromUtf8(step.Shows));
        EXPECT_EQ(enabled(), QString::fromLatin1(step.Enabled));
        EXPECT_EQ(pane->GetFocusedPostingId(), reader->ItemRQId().EntityId);
    }
    // Every posting shown was marked read: Second, its reply, First, Third.
    EXPECT_EQ(NumUnread(), 0);

    // The tree showing no group (or another) disables every move.
    pane->CloseGroup();
    reader->UpdateActions();
    EXPECT_EQ(enabled(), QStringLiteral("0000"));
}

} // namespace
