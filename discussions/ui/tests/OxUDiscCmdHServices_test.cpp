// The discussion handler's services: identity, post windows, the close
// question and the header block.
#include "OxFormPostReader.h"
#include "OxMainActions.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUAppServices.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDiscCmdH.h"
#include "OxPageCtrls.h"
#include "OxPanePageCtrls.h"
#include "OxUDiscPreviewLink.h"
#include "OxPanePostPreview.h"
#include "OxUDiscPostHtml.h"
#include "OxUDiscussionsUi.h"
#include "OxPaneDiscTree.h"
#include "OxUToolsDate.h"
#include "OxUUserProfile.h"
#include "support/OxMainWindowTest.h"

#include "OxDiscussionsLib.h"
#include "OxUAppFolders.h"
#include "OxUCvDiscServerItem.h"
#include "OxUToolsPath.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>

namespace {

// Start() is part of SetUp() here, so each test begins with a running main window. The discussions
// part is installed before it, because the handler comes up with the window.
class DiscCmdHServices : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        InstallDiscussionsUi();
        Start();
    }
};

TEST_F(DiscCmdHServices, TheIdentityFallsBackToTheProfile)
{
    // The blanks around "Ada" show that the profile's names are trimmed before they are joined to
    // "Ada Lovelace".
    StoreUserProfile(window->Core().Settings(),
        { QStringLiteral(" Ada "), QStringLiteral("Lovelace"), QStringLiteral("ada@example.org") });
    // Each value falls back on its own: "name only" keeps "A. L." but takes the address from the
    // profile. The third and fourth values have no fallback and stay empty.
    const struct {
        const char* Name;
        QStringList Stored;
        QStringList Expected;
    } cases[] = {
        { "empty settings", { "", "", "", "" }, { "Ada Lovelace", "ada@example.org", "", "" } },
        { "own identity", { "A. L.", "al@example.org", "re@example.org", "Engines" },
            { "A. L.", "al@example.org", "re@example.org", "Engines" } },
        { "name only", { "A. L.", "", "", "" }, { "A. L.", "ada@example.org", "", "" } },
    };
    TOxDiscCmdH* handler = DiscCmdH();
    for (const auto& c : cases) {
        handler->SetUserIdentity(c.Stored[0], c.Stored[1], c.Stored[2], c.Stored[3]);
        QStringList got(4);
        handler->GetUserIdentity(got[0], got[1], got[2], got[3]);
        EXPECT_EQ(got, c.Expected) << c.Name;
    }
}

// A form that counts its caption look-ups.
class TCountingForm : public TFormOxBase {
public:
    // One pass has to give exactly 1, which also shows that neither construction nor registration
    // runs the look-up.
    int Lookups = 0;

protected:
    void InitializeForm() override { ++Lookups; }
};

// A change of language looks up the captions of the pane and of every open
// reader and editor window again, through the main window's pass over the handlers.
TEST_F(DiscCmdHServices, ALanguagePassLooksUpThePanesAndOpenPostWindowsCaptions)
{
    TOxDiscCmdH* handler = DiscCmdH();
    TPaneDiscTree* pane = handler->ShowDiscTreePane();
    ASSERT_TRUE(pane);
    pane->setWindowTitle(QStringLiteral("stale"));
    TCountingForm reader;
    TCountingForm editor;
    handler->RegisterPostReader(&reader);
    handler->RegisterPostEditor(&editor);
    {
        // This form is destroyed before the pass. The handler has to forget it by then, or the
        // pass would call into a dead object.
        TCountingForm closed;
        handler->RegisterPostEditor(&closed);
    }
    window->Core().ApplyLocalization();
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("Discussions"));
    EXPECT_EQ(reader.Lookups, 1);
    EXPECT_EQ(editor.Lookups, 1);
}

TEST_F(DiscCmdHServices, ClosingWithOpenEditorsAsksWithTheirCount)
{
    TOxDiscCmdH* handler = DiscCmdH();
    // Without open editors no question is needed; the single entry in Asked further down confirms
    // that this call asked nothing.
    EXPECT_TRUE(handler->CloseQuery());
    QWidget first;
    QWidget second;
    handler->RegisterPostEditor(&first);
    handler->RegisterPostEditor(&second);
    {
        // Registered third but destroyed at the end of the block, so the question has to say 2,
        // not 3.
        QWidget gone;
        handler->RegisterPostEditor(&gone);
    }
    prompter.Answer(mrNo);
    EXPECT_FALSE(handler->CloseQuery());
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_TRUE(prompter.Asked[0].Text.startsWith(QStringLiteral("You have 2 open discussion editor(s).")))
        << prompter.Asked[0].Text.toStdString();
    prompter.Answer(mrYes);
    EXPECT_TRUE(handler->CloseQuery());
}

TEST_F(DiscCmdHServices, WithoutThePaneAPostingOpensOneReaderWindow)
{
    auto server = AddChild(RootItem(), OxItemTypeDiscServer, QStringLiteral("News"));
    dynamic_cast<IOxCvDiscServerItem&>(*server).SetHost(QStringLiteral("127.0.0.1"));
    dynamic_cast<IOxCvDiscServerItem&>(*server).SetPort(QStringLiteral("119"));
    auto group = AddChild(server, OxItemTypeDiscGroup, QStringLiteral("misc.test"));
    std::shared_ptr<IOxCvRelationship> place;
    auto item = AddChild(group, OxItemTypeDiscPosting, QStringLiteral("<b>Tides</b>"), &place);
    auto& posting = dynamic_cast<IOxCvDiscPostingItem&>(*item);
    posting.SetSubject(QStringLiteral("<b>Tides</b>"));
    posting.SetFromName(QStringLiteral("Bo"));
    posting.SetFromEmail(QStringLiteral("bo@peer.test"));
    posting.SetMsgId(QStringLiteral("<stored@peer.test>"));
    CommitUpdates();
    // The article as the body store holds it: nothing is fetched.
    QString folder;
    ASSERT_TRUE(GetAppFolder(afkDiscussions, folder, true));
    QDir().mkpath(JoinPath(folder, QStringLiteral("newsmsgs")));
    // The file name is built from the id as the item hands it back, not from the literal above, so
    // it fits whatever form the item keeps the id in.
    QFile stored(
        JoinPath(JoinPath(folder, QStringLiteral("newsmsgs")), OxMessageIdFileName(posting.GetPost()->MessageId)));
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
    stored.write("From: Bo <bo@peer.test>\r\nSubject: <b>Tides</b>\r\nMessage-ID: <stored@peer.test>\r\n\r\n"
                 "Tide tables\r\n");
    // Closed here so that the bytes are on disk before the reader looks for them.
    stored.close();

    TOxDiscCmdH* handler = DiscCmdH();
    // The thread pane was not shown, so the default place has no preview to go to and a reader
    // window opens.
    handler->OpenItem(place, olocDefault, olmDefault, omodDefault);
    TFormPostReader* reader = handler->FindOpenPostReader(place->GetRQId());
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->isVisible());
    EXPECT_EQ(reader->HeaderBox(prbSubject)->text(), QStringLiteral("<b>Tides</b>"));
    EXPECT_EQ(reader->HeaderBox(prbFrom)->text(), QStringLiteral("Bo"));
    // No separate reply address was set, so the box shows the sender's. The group name below has
    // to come from the group item, since the stored article has no Newsgroups line.
    EXPECT_EQ(reader->HeaderBox(prbReplyTo)->text(), QStringLiteral("bo@peer.test"));
    EXPECT_EQ(reader->HeaderBox(prbNewsgroup)->text(), QStringLiteral("misc.test"));
    EXPECT_TRUE(reader->ShownHtml().contains(QStringLiteral("Tide tables"))) << reader->ShownHtml().toStdString();
    // The second opening has to find the reader by the relationship's id and use it again.
    handler->OpenItem(place, olocFloatingWin, olmDefault, omodDefault);
    EXPECT_EQ(handler->FindOpenPostReader(place->GetRQId()), reader);
    // findChildren() sees just what the main window owns. A reader without a parent is not among
    // them and is added by hand: 0 + 1, or 1 + 0 when the main window owns it. Another sum means a
    // second reader.
    EXPECT_EQ(window->findChildren<TFormPostReader*>().size() + (reader->parent() ? 0 : 1), 1);
    reader->close();
    EXPECT_EQ(prompter.Asked.size(), 0);

    EXPECT_THROW(handler->GetAndParsePostingBody(item, nullptr), EOxCmdHException);
}

TEST_F(DiscCmdHServices, WithTheThreadTreeOpenAPostingOpenedInPlaceShowsInThePreview)
{
    auto server = AddChild(RootItem(), OxItemTypeDiscServer, QStringLiteral("News"));
    dynamic_cast<IOxCvDiscServerItem&>(*server).SetHost(QStringLiteral("127.0.0.1"));
    dynamic_cast<IOxCvDiscServerItem&>(*server).SetPort(QStringLiteral("119"));
    auto group = AddChild(server, OxItemTypeDiscGroup, QStringLiteral("misc.test"));
    std::shared_ptr<IOxCvRelationship> place;
    auto item = AddChild(group, OxItemTypeDiscPosting, QStringLiteral("Salt & tides"), &place);
    auto& posting = dynamic_cast<IOxCvDiscPostingItem&>(*item);
    posting.SetSubject(QStringLiteral("Salt & tides"));
    posting.SetFromName(QStringLiteral("Bo"));
    posting.SetMsgId(QStringLiteral("<salt@peer.test>"));
    CommitUpdates();
    QString folder;
    ASSERT_TRUE(GetAppFolder(afkDiscussions, folder, true));
    QDir().mkpath(JoinPath(folder, QStringLiteral("newsmsgs")));
    QFile stored(
        JoinPath(JoinPath(folder, QStringLiteral("newsmsgs")), OxMessageIdFileName(posting.GetPost()->MessageId)));
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
    stored.write("From: Bo <bo@peer.test>\r\nSubject: Salt & tides\r\nMessage-ID: <salt@peer.test>\r\n\r\n"
                 "High water\r\n");
    stored.close();

    TOxDiscCmdH* handler = DiscCmdH();
    // Showing the pane first is what turns the default place from a reader window into the
    // preview.
    TPaneDiscTree* pane = handler->ShowDiscTreePane();
    ASSERT_NE(pane, nullptr);
    handler->OpenItem(place, olocDefault, olmDefault, omodDefault);
    EXPECT_EQ(handler->FindOpenPostReader(place->GetRQId()), nullptr);
    TPanePostPreview* preview = OxPostPreviewOf(pane);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->PostingRelshipRQId(), place->GetRQId());
    EXPECT_EQ(preview->SubjectLabel()->text(), QStringLiteral("Salt & tides"));
    // The -1 stands for not found; FindTabByForm() fills in which page control holds the preview
    // and which of its tabs.
    int control = -1;
    int tab = -1;
    ASSERT_TRUE(window->PanePageCtrls()->PageControlInfoList().FindTabByForm(preview, control, tab));
    TOxPageControlInfo& holder = window->PanePageCtrls()->PageControlInfoList().GetItem(control);
    QObject* sheet = holder.Tabs.GetItem(tab)->Sheet;
    // The page control itself is asked for the sheet's index, so the check does not lean on the
    // info list and the control having the same order.
    EXPECT_EQ(holder.PageControl->ActivePageIndex(), holder.PageControl->IndexOfPage(sheet));
    // In a tab caption a single "&" marks a shortcut letter, so it is doubled there, while the
    // label above shows it once.
    EXPECT_EQ(holder.PageControl->PageCaption(sheet), QStringLiteral("Salt && tides"));

    // The base's commands reach the preview's own when aimed at it.
    EXPECT_EQ(handler->CanSelectAll(preview->Browser()), preview->CanRunCommand(ppcSelectAll, preview->Browser()));
    EXPECT_EQ(handler->CanCopy(preview->Attachments()), preview->CanRunCommand(ppcCopy, preview->Attachments()));
    EXPECT_EQ(handler->CanFindOnPage(preview->Browser()), preview->CanRunCommand(ppcFindOnPage, preview->Browser()));
    // The tree is not part of the preview and null is no target at all; both have to be answered
    // with false.
    EXPECT_FALSE(handler->CanCopy(pane->Tree()));
    EXPECT_FALSE(handler->CanSaveAttachments(nullptr));

    // A floating window is asked for: the reader opens.
    handler->OpenItem(place, olocFloatingWin, olmDefault, omodDefault);
    TFormPostReader* reader = handler->FindOpenPostReader(place->GetRQId());
    ASSERT_NE(reader, nullptr);
    reader->close();
    EXPECT_EQ(prompter.Asked.size(), 0);
}

// The captions of the item's holding children, read again from the repository.
QStringList Children(const TOxRQId& itemId)
{
    QStringList captions;
    const auto item = FindItem(itemId, true);
    const auto places = item->GetChildRelationships().GetIterator(OxNaturesHolding);
    for (places->First(); !places->IsDone(); places->Next())
        captions << places->GetCurrent()->GetCaption();
    return captions;
}

TEST_F(DiscCmdHServices, ANewServerIsMadeUnderTheSelectedNodeAndItsUndoTakesItAway)
{
    std::shared_ptr<IOxCvRelationship> folderPlace;
    const auto folder = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("News"), &folderPlace);
    const TOxRQId folderId = folder->GetRQId();
    EXPECT_FALSE(window->Actions()->Action(QStringLiteral("actDiscNewServer"))->isEnabled());
    // The server page stands in: it makes the server under the parent it is given.
    TOxRQId given;
    // The function holds references to locals of the test, so it is taken out again at the end,
    // before they go out of scope. It returns true for an accepted dialog and hands back the id of
    // the new server's place.
    SetNewDiscServerDialog([&](const TOxRQId& parentId, TOxRQId& relshipId) {
        given = parentId;
        std::shared_ptr<IOxCvItem> server;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItem(OxItemTypeDiscServer, FindItem(parentId), QStringLiteral("Loopback News"), server, place);
        relshipId = place->GetRQId();
        return true;
    });

    // Not under "Deleted Items".
    const auto root = RootItem();
    const auto places = root->GetChildRelationships().GetIterator(OxNaturesHolding);
    // The loop checks nothing if the trash folder is not among the children; this flag turns that
    // into a failure.
    bool trashSeen = false;
    for (places->First(); !places->IsDone(); places->Next())
        if (places->GetCurrent()->GetToItemRQId().EntityId == OxDeletedItemsFolderId) {
            trashSeen = true;
            TOxNavNode* trash = WaitForNode(places->GetCurrent()->GetRQId());
            ASSERT_NE(trash, nullptr);
            SelectNode(trash);
            QAction* action = window->Actions()->Action(QStringLiteral("actDiscNewServer"));
            window->Actions()->UpdateAction(action);
            EXPECT_FALSE(action->isEnabled());
        }
    EXPECT_TRUE(trashSeen);

    TOxNavNode* node = WaitForNode(folderPlace->GetRQId());
    ASSERT_NE(node, nullptr);
    SelectNode(node);
    Trigger(QStringLiteral("actDiscNewServer"));
    // The command passes the id of the folder item, not the id of the relationship its node was
    // found by.
    EXPECT_EQ(given, folderId);
    EXPECT_EQ(Children(folderId), QStringList { "Loopback News" });

    TOxUndoController& undo = AppServices()->UndoCtlr();
    undo.Undo();
    EXPECT_TRUE(Children(folderId).isEmpty());
    undo.Redo();
    EXPECT_EQ(Children(folderId), QStringList { "Loopback News" });
    SetNewDiscServerDialog(nullptr);
}

TEST_F(DiscCmdHServices, SubscriptionChangesAreUndoneAndRedoneAsOneExchange)
{
    std::shared_ptr<IOxCvRelationship> serverPlace;
    const auto server = AddChild(RootItem(), OxItemTypeDiscServer, QStringLiteral("Loopback News"), &serverPlace);
    std::shared_ptr<IOxCvRelationship> oldPlace;
    AddChild(server, OxItemTypeDiscGroup, QStringLiteral("misc.old"), &oldPlace);
    const TOxRQId serverId = server->GetRQId();
    // The subscription dialog stands in: it subscribes one group and drops the other.
    TOxRQId given;
    // The function reports both halves of the exchange: the new group's place in added, and in
    // removed what MoveItemsToTrash() puts there for the dropped one. It refers to locals, so it
    // too is taken out at the end.
    SetEditDiscGroupsDialog([&](const TOxRQId& relshipId, TOxRQIdList& added, TOxRQIdList& removed) {
        given = relshipId;
        std::shared_ptr<IOxCvItem> group;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItem(OxItemTypeDiscGroup, FindItem(serverId), QStringLiteral("misc.new"), group, place);
        added.Add(place->GetRQId());
        TOxRQIdList dropped;
        dropped.Add(oldPlace->GetRQId());
        // The old group is moved, not deleted, so an undo has something to bring back.
        DiscCmdH()->MoveItemsToTrash(dropped, &removed);
        CommitUpdates();
        return true;
    });
    TOxNavNode* node = WaitForNode(serverPlace->GetRQId());
    ASSERT_NE(node, nullptr);
    SelectNode(node);
    Trigger(QStringLiteral("actDiscNewsgroups"));
    // Unlike the new-server command, this one passes the relationship's id.
    EXPECT_EQ(given, serverPlace->GetRQId());
    EXPECT_EQ(Children(serverId), QStringList { "misc.new" });

    TOxUndoController& undo = AppServices()->UndoCtlr();
    // A single undo has to swap both groups. Were the adding and the dropping separate steps, the
    // server would hold two groups or none after one of them. The rounds are undo, redo and undo
    // again.
    const QStringList rounds[] = { { "misc.old" }, { "misc.new" }, { "misc.old" } };
    for (int i = 0; i < 3; ++i) {
        if (i % 2 == 0)
            undo.Undo();
        else
            undo.Redo();
        EXPECT_EQ(Children(serverId), rounds[i]) << i;
    }
    SetEditDiscGroupsDialog(nullptr);
}

TEST(DiscPostHeaderHtml, ValuesAreEncodedAndTheAttachmentRowOnlyWithAttachments)
{
    // Sender and subject come in as plain text, so their angle brackets and the ampersand have to
    // come out as entities.
    const QString plain = BuildPostHeaderHtml(QStringLiteral("Bo <bo@x>"), QStringLiteral("misc.test"),
        TOxDateTime(45000.5), {}, QStringLiteral("Fish & <chips>"));
    EXPECT_TRUE(plain.startsWith(QStringLiteral("<div width=\"600\"")));
    EXPECT_TRUE(plain.contains(QStringLiteral("<td width=\"120\" align=\"left\" valign=\"top\"><b>From</b></td>"
                                              "<td align=\"left\">Bo &lt;bo@x&gt;</td>")));
    EXPECT_TRUE(plain.contains(QStringLiteral("Fish &amp; &lt;chips&gt;")));
    EXPECT_FALSE(plain.contains(QStringLiteral("Attachments")));
    EXPECT_TRUE(plain.endsWith(QStringLiteral("</table></div>")));
    // The attachment value is finished HTML and goes in unchanged, so the caller has to encode the
    // file names in it.
    const QString with = BuildPostHeaderHtml({}, {}, TOxDateTime(45000.5), QStringLiteral("<a href=\"x\">a.txt</a>"), {});
    EXPECT_TRUE(with.contains(QStringLiteral("<b>Attachments</b></td><td align=\"left\"><a href=\"x\">a.txt</a>")));
}

} // namespace
