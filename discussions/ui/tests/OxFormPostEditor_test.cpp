// The post editor reached from the assembled window's discussion commands,
// sending to the scripted news server on loopback.
#include "OxBrowserHost.h"
#include "OxDataModule.h"
#include "OxFormPostEditor.h"
#include "OxMainActions.h"
#include "OxPaneDiscTree.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvServices.h"
#include "OxUDataObject.h"
#include "OxUDiscCmdH.h"
#include "OxUDiscussionsUi.h"
#include "OxUToolsPath.h"
#include "OxUiTestSupport.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxMainWindowTest.h"
#include "support/OxNntpPythonPeer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWebEngineFindTextResult>
#include <QWebEngineView>

namespace {

// Drives the newsgroup post editor as a user would and checks what it posts, saves, prints and
// leaves on disk. Tests that need articles build them with the text helpers, hand them to a
// scripted peer and read back what it received; the later ones store a server and a group and need
// no peer. The free functions type, drop files and pick menu entries on the real widgets. Two
// fixtures share the stored server, the group and the group's place, whose id tells the editor
// where it posts. Answers to questions are queued on the prompter before the step that asks,
// because the question comes up inside that step.
QJsonObject Article(int number, const QString& subject)
{
    return QJsonObject { { "number", number },
        { "text",
            QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: %1\n"
                           "Date: Mon, 0%2 Jan 2024 11:00:00 +0000\nMessage-ID: <%2@peer.test>\n"
                           "References: <root@peer.test>\n\n<b>&amp; Body of %1\n")
                .arg(subject)
                .arg(number) } };
}

// Returns the value of the first line that starts with the name, a colon and a space, or a null
// string when there is none. The match is case-sensitive, the search does not stop at the blank
// line before the body, and a folded header gives just its first line.
QString Header(const QString& article, const QString& name)
{
    for (const QString& line : article.split(QStringLiteral("\r\n")))
        if (line.startsWith(name + QStringLiteral(": ")))
            return line.mid(name.size() + 2);
    return {};
}

// Types at the end of the body, as a user does, and waits until the page has it.
bool TypeIntoBody(TFormPostEditor* editor, const QString& text)
{
    if (!editor->WaitBodyReady(15000))
        return false;
    // Key events have to go to the view's focus proxy, the widget through which the web engine
    // takes input; sent to the view itself they would not reach the page.
    QWidget* input = editor->Body()->View()->focusProxy();
    editor->Body()->View()->setFocus();
    // A reply's body already holds the quote, so the caret goes to the very end before typing.
    QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(input, text);
    // The page handles keys in its own time, so the text is polled for rather than read right
    // after the last key.
    return QTest::qWaitFor([&] { return editor->BodyText().contains(text); }, 10000);
}

// A drop shaped as a file manager makes it: a list of file addresses.
bool DropFiles(QWidget* target, const QStringList& files)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files)
        urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    // A real drag delivers the enter event first, and a target that refuses it gets no drop;
    // returning early keeps that order. The mime data can live on the stack because sendEvent
    // returns after the event has been handled.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Creates the missing folders on the way and hands the path back, so that a call can stand
// directly as an argument.
QString WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// The editor's menu bar menu with the title (no "&"), its entry clicked.
void ChooseMenuEntry(QWidget* window, const QString& title, const QString& entry)
{
    QMenu* menu = nullptr;
    if (auto* bar = window->findChild<QMenuBar*>())
        for (QAction* action : bar->actions())
            if (action->text().remove(u'&') == title)
                menu = action->menu();
    // A failed ASSERT leaves this helper but not the test that called it; callers that must stop
    // wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(menu) << title.toStdString();
    OxClickMenuEntry(window, menu, entry);
}

// Answers the next page setup dialog: the paper whose name starts with the
// text, then the button. What the dialog offered is kept.
class TPageSetupAnswer {
public:
    // Has to be constructed before the menu entry is clicked. The timer runs from the event loop,
    // so it finds the dialog even while the call that opened it has not returned.
    TPageSetupAnswer(const QString& paper, QDialogButtonBox::StandardButton button)
    {
        QObject::connect(&FPoll, &QTimer::timeout, [this, paper, button] {
            // The cast gives null for another modal widget, and the poll then simply waits for its
            // next tick.
            auto* dialog = qobject_cast<QPageSetupDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped before the click below, so that no further tick acts on a dialog that is
            // already closing.
            FPoll.stop();
            for (QComboBox* box : dialog->findChildren<QComboBox*>()) {
                // No box is known by name: the first enabled one with a matching entry is taken to
                // be the paper list. Without a case flag the match ignores case.
                const int at = box->findText(paper, Qt::MatchStartsWith);
                if (at >= 0 && box->isEnabled()) {
                    box->setCurrentIndex(at);
                    Chosen = true;
                    break;
                }
            }
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            if (buttons && buttons->button(button))
                QTest::mouseClick(buttons->button(button), Qt::LeftButton);
            else
                dialog->reject();
        });
        FPoll.start(50);
    }

    // Says that the paper was found and selected, whichever button followed. It is therefore true
    // after a cancelled dialog as well.
    bool Chosen = false;

private:
    // The connection ends with this timer, so the captured "this" cannot outlive the object.
    QTimer FPoll;
};

// Adds a server and group of its own to the main window fixture. Tests call Start() themselves,
// then OpenGroup() with the peer's port.
class FormPostEditorTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        InstallDiscussionsUi();
    }

    // Stores an enabled server for the loopback port and a group below it, commits both and then
    // opens the group as the discussion commands would. Fills server, group and groupPlace, which
    // the tests use afterwards, and returns the tree pane of the command handler.
    TPaneDiscTree* OpenGroup(quint16 port)
    {
        server = AddChild(RootItem(), OxItemTypeDiscServer, QStringLiteral("Loopback News"));
        // The cast to a reference throws if the item is of another kind, so a wrong item fails the
        // test here instead of being used as null.
        auto& data = dynamic_cast<IOxCvDiscServerItem&>(*server);
        data.SetHost(QStringLiteral("127.0.0.1"));
        data.SetPort(QString::number(port));
        data.SetEnabled(true);
        data.SetFullName(QStringLiteral("Ann Lee"));
        data.SetEmailAddr(QStringLiteral("ann@example.org"));
        group = AddChild(server, OxItemTypeDiscGroup, QStringLiteral("misc.test"), &groupPlace);
        CommitUpdates();
        DiscCmdH()->OpenItem(groupPlace, olocDefault, olmDefault, omodDefault);
        return DiscCmdH()->TreePane();
    }

    // Refreshes the action before reading it, so that the answer fits the focus and selection of
    // this moment and not those of an earlier update.
    bool Enabled(const QString& name)
    {
        QAction* action = window->Actions()->Action(name);
        window->Actions()->UpdateAction(action);
        return action->isEnabled();
    }

    // Looks among the application's top-level windows because the command that opens an editor
    // hands nothing back. Hidden editors are passed over; null means none is showing.
    TFormPostEditor* OpenEditor()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* editor = qobject_cast<TFormPostEditor*>(widget); editor && editor->isVisible())
                return editor;
        return nullptr;
    }

    IOxCvItemPtr server;
    IOxCvItemPtr group;
    // Where the group stands under its server. SetGroup and SetReplyTo take the id of such a
    // relationship, not of the item.
    std::shared_ptr<IOxCvRelationship> groupPlace;
};

TEST_F(FormPostEditorTest, AReplyQuotesThePostingAsTextAndReachesTheServerWithItsReferences)
{
    // The group entry is written as in an NNTP active list: name, highest number 2, lowest number
    // 1, and "y" for posting allowed.
    TOxNntpPythonPeer peer(QJsonObject { { "groups", QJsonArray { "misc.test 2 1 y" } },
        { "articles", QJsonArray { Article(1, QStringLiteral("First")), Article(2, QStringLiteral("Second")) } } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    TPaneDiscTree* pane = OpenGroup(peer.Port());
    ASSERT_TRUE(pane);
    pane->Tree()->setFocus();
    // With no posting current there is nothing to answer, while a new message needs just the
    // group; the two checks below tell these conditions apart.
    pane->Tree()->setCurrentIndex(QModelIndex());
    EXPECT_TRUE(Enabled(QStringLiteral("actDiscNewPost")));
    EXPECT_FALSE(Enabled(QStringLiteral("actDiscReply")));
    // The posting is looked up by its subject, so the test does not depend on the order of the
    // rows.
    for (int row = 0; row < pane->Model()->rowCount(); ++row)
        if (pane->Model()->index(row, 0).data().toString() == QLatin1String("Second"))
            pane->Tree()->setCurrentIndex(pane->Model()->index(row, 0));
    ASSERT_TRUE(Enabled(QStringLiteral("actDiscReply")));

    Trigger(QStringLiteral("actDiscReply"));
    TFormPostEditor* editor = OpenEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->Subject()->text(), QStringLiteral("Re: Second"));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Re: Second"));
    EXPECT_EQ(editor->Newsgroups()->text(), QStringLiteral("misc.test"));
    EXPECT_EQ(editor->Servers()->currentText(), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(editor->WaitBodyReady(15000));
    const QString quoted = editor->BodyText();
    EXPECT_TRUE(quoted.contains(QStringLiteral("Bo [bo@peer.test] wrote:"))) << quoted.toStdString();
    // Had the quote been taken as markup, "<b>" would be gone and "&amp;" would read "&". Seeing
    // both unchanged shows that the posting went in as plain text.
    EXPECT_TRUE(quoted.contains(QStringLiteral("> <b>&amp; Body of Second"))) << quoted.toStdString();

    // Two files of one name: the second is refused with the copy error.
    QTemporaryDir files;
    QDir().mkpath(files.filePath("a"));
    QDir().mkpath(files.filePath("b"));
    for (const char* path : { "a/tides.txt", "b/tides.txt" }) {
        QFile file(files.filePath(QString::fromLatin1(path)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(path);
    }
    EXPECT_TRUE(editor->AddAttachment(files.filePath("a/tides.txt")));
    prompter.Answer(mrOk);
    EXPECT_FALSE(editor->AddAttachment(files.filePath("b/tides.txt")));
    EXPECT_EQ(editor->Attachments()->count(), 1);
    // Read now, because the editor is gone by the time the folders are checked.
    const QStringList folders = editor->AttachmentFolders();
    ASSERT_EQ(folders.size(), 1);
    // The page paints the quote after it has it.
    QTest::qWait(300);
    OxSaveScreenshot(editor, QStringLiteral("FormPostEditor"));

    ASSERT_TRUE(TypeIntoBody(editor, QStringLiteral("Agreed.")));
    // Becomes null when the editor is destroyed, which is how the end of the test notices that it
    // closed.
    QPointer<TFormPostEditor> alive(editor);
    // Sent, then the close question: Yes.
    prompter.Answer(mrYes);
    editor->SendAction()->trigger();
    QTest::qWait(50);
    ASSERT_EQ(peer.Posted().size(), 1);
    const QString article = peer.Article(peer.Posted().first());
    EXPECT_EQ(Header(article, QStringLiteral("Newsgroups")), QStringLiteral("misc.test"));
    EXPECT_EQ(Header(article, QStringLiteral("Subject")), QStringLiteral("Re: Second"));
    EXPECT_TRUE(Header(article, QStringLiteral("References")).endsWith(QStringLiteral("<2@peer.test>")));
    EXPECT_TRUE(article.contains(QStringLiteral("> <b>&amp; Body of Second"))) << article.toStdString();
    // The attachment travels inside the article as uuencoded text, whose first line carries the
    // mode and the file name.
    EXPECT_TRUE(article.contains(QStringLiteral("begin 666 tides.txt")));
    // The editor closed after sending, and took its attachment folders along.
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 2000));
    for (const QString& folder : folders)
        EXPECT_FALSE(QDir(folder).exists()) << folder.toStdString();
}

TEST_F(FormPostEditorTest, ANewMessageGoesToTheShownGroupAndAnUnknownGroupSendsNothing)
{
    TOxNntpPythonPeer peer(QJsonObject { { "groups", QJsonArray { "misc.test 2 1 y" } },
        { "articles", QJsonArray { Article(1, QStringLiteral("First")) } } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    TPaneDiscTree* pane = OpenGroup(peer.Port());
    ASSERT_TRUE(pane);
    // The command follows the focus into the thread tree.
    pane->Tree()->setFocus();
    Trigger(QStringLiteral("actDiscNewPost"));
    TFormPostEditor* editor = OpenEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("New Message"));
    EXPECT_EQ(editor->Newsgroups()->text(), QStringLiteral("misc.test"));
    // Counted once by the exit question.
    EXPECT_EQ(DiscCmdH()->PostEditorCount(), 1);
    editor->Subject()->setText(QStringLiteral("Tides"));
    ASSERT_TRUE(TypeIntoBody(editor, QStringLiteral("High water at six.")));
    // One known group and one unknown: the post is held back as a whole, so misc.test does not get
    // it either.
    editor->Newsgroups()->setText(QStringLiteral("misc.test, nowhere.x"));
    prompter.Answer(mrOk);
    editor->SendAction()->trigger();
    EXPECT_TRUE(peer.Posted().isEmpty());
    ASSERT_FALSE(prompter.Asked.isEmpty());
    EXPECT_TRUE(prompter.Asked.last().Text.contains(QStringLiteral("nowhere.x")))
        << prompter.Asked.last().Text.toStdString();
    editor->Newsgroups()->setText(QStringLiteral("misc.test"));
    // The corrected post goes out, and the Yes is for the question about closing the editor
    // afterwards.
    prompter.Answer(mrYes);
    editor->SendAction()->trigger();
    ASSERT_EQ(peer.Posted().size(), 1);
    const QString article = peer.Article(peer.Posted().first());
    EXPECT_TRUE(article.contains(QStringLiteral("High water at six."))) << article.toStdString();
}

// Text of the server reaches the one-line boxes without line breaks, and
// an item of the wrong kind is refused.
TEST_F(FormPostEditorTest, ServerTextLosesLineBreaksAndWrongItemsAreRefused)
{
    TOxNntpPythonPeer peer(QJsonObject { { "groups", QJsonArray { "misc.test 2 1 y" } } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    ASSERT_TRUE(OpenGroup(peer.Port()));
    std::shared_ptr<IOxCvRelationship> place;
    // The posting is stored by hand under the group, with a message id that the peer, scripted
    // without articles, cannot deliver.
    auto posting = AddChild(group, OxItemTypeDiscPosting, QStringLiteral("Tides"), &place);
    dynamic_cast<IOxCvDiscPostingItem&>(*posting).SetSubject(QStringLiteral("Tides\r\nBcc: all@example.org"));
    dynamic_cast<IOxCvDiscPostingItem&>(*posting).SetMsgId(QStringLiteral("9@peer.test"));
    CommitUpdates();
    // Made directly and not shown, so the test owns it and can destroy it at a chosen moment.
    std::unique_ptr<TFormPostEditor> editor(TFormOxBase::Create<TFormPostEditor>());
    // The server has no such article: said, and the reply quotes nothing.
    prompter.Answer(mrOk);
    editor->SetReplyTo(place->GetRQId());
    // The breaks are removed and nothing is put in their place, hence "TidesBcc". What was a
    // second line can no longer stand as a header of its own.
    EXPECT_EQ(editor->Subject()->text(), QStringLiteral("Re: TidesBcc: all@example.org"));
    EXPECT_FALSE(editor->windowTitle().contains(u'\n'));

    // Turns a refusal into its error code and a call that goes through into 0. Exceptions of
    // another type pass on and fail the test.
    const auto code = [&](const std::function<void()>& call) {
        try {
            call();
        } catch (const EOxCvException& error) {
            return error.ErrorCode();
        }
        return 0;
    };
    // A posting is no group and a group is no posting: both come back with the same code, while
    // the right kind gives 0.
    EXPECT_EQ(code([&] { editor->SetGroup(place->GetRQId()); }), 301);
    EXPECT_EQ(code([&] { editor->SetReplyTo(groupPlace->GetRQId()); }), 301);
    EXPECT_EQ(code([&] { editor->SetGroup(groupPlace->GetRQId()); }), 0);
    // Each set-up made a folder of its own; all go with the editor.
    const QStringList folders = editor->AttachmentFolders();
    // Four set-up calls came before, two of them refused. The count of 2 shows that a refused call
    // leaves no folder behind.
    EXPECT_EQ(folders.size(), 2);
    // Destroys the editor at this point, so that the loop below sees the disk after its clean-up.
    editor.reset();
    for (const QString& folder : folders)
        EXPECT_FALSE(QDir(folder).exists()) << folder.toStdString();
}

// A group under a server of the host and port, no peer needed.
class FormPostEditorItemsTest : public FormPostEditorTest {
protected:
    // Takes the port as text and stores it as given, so that a test can also store one that is not
    // a number. Commits before returning.
    IOxCvItemPtr Server(const IOxCvItemPtr& parent, const QString& host, const QString& port)
    {
        auto item = AddChild(parent, OxItemTypeDiscServer, host);
        auto& data = dynamic_cast<IOxCvDiscServerItem&>(*item);
        data.SetHost(host);
        data.SetPort(port);
        data.SetFullName(QStringLiteral("Ann Lee"));
        data.SetEmailAddr(QStringLiteral("ann@example.org"));
        CommitUpdates();
        return item;
    }

    // Builds the server and group, then shows an editor set to that group. The caller has to take
    // care of the returned object: hold it in a unique_ptr, or in a QPointer where closing the
    // window destroys it.
    TFormPostEditor* Editor()
    {
        server = Server(RootItem(), QStringLiteral("a.test"), QStringLiteral("abc"));
        group = AddChild(server, OxItemTypeDiscGroup, QStringLiteral("misc.test"), &groupPlace);
        CommitUpdates();
        auto* editor = TFormOxBase::Create<TFormPostEditor>();
        editor->show();
        editor->activateWindow();
        // Tests that set the focus need an active window. EXPECT is used because ASSERT cannot
        // stand in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(editor));
        editor->SetGroup(groupPlace->GetRQId());
        return editor;
    }

    // Holds source files and output of one test and is removed together with the fixture.
    QTemporaryDir files;
};

TEST_F(FormPostEditorItemsTest, ServersAreTheReadableOnesOutsideDeletedItemsAndThePortFallsBackTo119)
{
    Start();
    const QString reposId = RootItem()->GetRQId().ReposId;
    auto trash = FindItem({ reposId, QString(OxDeletedItemsFolderId) });
    ASSERT_TRUE(trash);
    // Differs from the other servers by its place alone, so its absence from the list is due to
    // the folder it lies in.
    Server(trash, QStringLiteral("deleted.test"), QStringLiteral("119"));
    auto other = Server(RootItem(), QStringLiteral("c.test"), QStringLiteral("563"));
    std::unique_ptr<TFormPostEditor> editor(Editor());
    // The two are c.test from above and a.test, which Editor() stores; a.test is current because
    // the group belongs to it.
    EXPECT_EQ(editor->Servers()->count(), 2);
    EXPECT_EQ(editor->Servers()->findText(QStringLiteral("deleted.test")), -1);
    EXPECT_EQ(editor->Servers()->currentText(), QStringLiteral("a.test"));
    EXPECT_EQ(editor->NewsReader().Host(), QStringLiteral("a.test"));
    EXPECT_EQ(editor->NewsReader().ActiveGroup(), QStringLiteral("misc.test"));

    const struct {
        const char* port;
        // Spaces around a number are ignored, so " 563 " gives 563. Text, an empty port, 0 and
        // 70000, which is beyond 65535, give 119.
        quint16 used;
    } ports[] = { { "abc", 119 }, { "", 119 }, { " 563 ", 563 }, { "70000", 119 }, { "0", 119 } };
    for (const auto& p : ports) {
        // The changed item itself is passed to ConfigureReader, so no commit is needed between the
        // rounds.
        dynamic_cast<IOxCvDiscServerItem&>(*other).SetPort(QString::fromLatin1(p.port));
        editor->ConfigureReader(other, QStringLiteral("g"));
        EXPECT_EQ(editor->NewsReader().Port(), p.used) << p.port;
    }

    // Another server chosen: the groups typed were the other server's.
    editor->Servers()->setFocus();
    // The order of the two entries is not assumed: from index 0 Down leads to the other, from
    // index 1 Up does. A key counts as a choice by the user, which Qt signals differently from
    // setCurrentIndex.
    QTest::keyClick(editor->Servers(), editor->Servers()->currentIndex() == 0 ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(editor->Servers()->currentText(), QStringLiteral("c.test"));
    EXPECT_TRUE(editor->Newsgroups()->text().isEmpty());
}

TEST_F(FormPostEditorItemsTest, AttachmentsComeByDropAndPasteAndGoByDeleteAfterTheQuestion)
{
    Start();
    std::unique_ptr<TFormPostEditor> editor(Editor());
    ASSERT_TRUE(editor->WaitBodyReady(15000));
    const QString one = WriteFile(files.filePath("a/one.txt"), "one");
    const QString two = WriteFile(files.filePath("b/two.pdf"), "two");
    // Shares its name with the first file but not its folder or content, so the later refusal
    // depends on the name.
    const QString again = WriteFile(files.filePath("c/one.txt"), "another one");
    const QString three = WriteFile(files.filePath("d/three.txt"), "three");
    QListWidget* list = editor->Attachments();
    EXPECT_FALSE(editor->AttachmentStrip()->isVisible());

    // Dropped on the strip, and on the body.
    EXPECT_TRUE(DropFiles(list->viewport(), { one }));
    EXPECT_TRUE(editor->AttachmentStrip()->isVisible());
    EXPECT_TRUE(DropFiles(editor->Body()->View()->focusProxy(), { two }));
    EXPECT_EQ(list->count(), 2);
    // Text is no file; a second file of a name attached is refused.
    {
        QMimeData text;
        text.setText(QStringLiteral("words"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        EXPECT_FALSE(enter.isAccepted());
    }
    prompter.Answer(mrOk);
    // The result of the drop is left unchecked; the unchanged count and the error message show the
    // refusal.
    DropFiles(list->viewport(), { again });
    EXPECT_EQ(list->count(), 2);
    ASSERT_FALSE(prompter.Asked.isEmpty());
    EXPECT_EQ(prompter.Asked.last().Type, mtError);

    // Paste while the list has the focus attaches the clipboard's files.
    auto* data = new QMimeData;
    data->setUrls({ QUrl::fromLocalFile(three) });
    // The clipboard takes ownership of the object, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(list->count(), 3);
    const QString folder = editor->AttachmentFolder();
    // The attachments lie side by side in one folder, which is why a name can occur once. QDir
    // sorts by name, so the order differs from that of the list: one, two, three.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList { "one.txt", "three.txt", "two.pdf" }));
    // Dragged out, the selected entries are offered as their files.
    list->clearSelection();
    list->item(0)->setSelected(true);
    std::unique_ptr<TOxDataObject> dragged = editor->AttachmentDragData();
    ASSERT_TRUE(dragged);
    // The address is that of the copy in the editor's folder, not of the file that was dropped.
    EXPECT_EQ(dragged->urls(), (QList<QUrl> { QUrl::fromLocalFile(QDir(folder).filePath("one.txt")) }));

    // Delete asks by count; No keeps the entries.
    list->clearSelection();
    list->item(1)->setSelected(true);
    prompter.Answer(mrNo);
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_FALSE(prompter.Asked.isEmpty());
    EXPECT_EQ(prompter.Asked.last().Text,
        QStringLiteral("Are you sure you want to delete the selected attachment \"two.pdf\"?"));
    EXPECT_EQ(list->count(), 3);
    prompter.Answer(mrYes);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(list->count(), 2);
    // Deleting an entry removes the editor's copy. The source stays where it was, which lets "one"
    // be attached again further down.
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("two.pdf")));
    list->selectAll();
    prompter.Answer(mrYes);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(
        prompter.Asked.last().Text, QStringLiteral("Are you sure you want to delete the 2 selected attachments?"));
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(editor->AttachmentStrip()->isVisible());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());

    // An attachment the desktop cannot open.
    ASSERT_TRUE(editor->AddAttachment(one));
    list->item(0)->setSelected(true);
    // Stands in for the desktop and reports failure, so that no program is started.
    SetShellOpenHook([](const QString&) { return false; });
    prompter.Answer(mrOk);
    editor->findChild<QAction*>(QStringLiteral("actOpenAttachment"))->trigger();
    // The hook lies outside the editor and would otherwise stay in force for later tests.
    SetShellOpenHook(nullptr);
    EXPECT_EQ(prompter.Asked.last().Text, QStringLiteral("Could not find event handler for this file"));
}

// Cut, Copy, Paste and Select All follow the focus: the boxes' text, the
// attachments as files, the body's selection.
TEST_F(FormPostEditorItemsTest, TheEditCommandsActOnTheFocusedControl)
{
    Start();
    std::unique_ptr<TFormPostEditor> editor(Editor());
    ASSERT_TRUE(TypeIntoBody(editor.get(), QStringLiteral("High water at six.")));
    ASSERT_TRUE(editor->AddAttachment(WriteFile(files.filePath("chart.txt"), "chart")));
    const auto action = [&](const char* name) { return editor->findChild<QAction*>(QString::fromLatin1(name)); };
    // Lets pending events run first, so that the actions have caught up with the latest change of
    // focus, selection or clipboard.
    const auto enabled = [&](const char* name) {
        QCoreApplication::processEvents();
        return action(name)->isEnabled();
    };

    // The subject: copy needs selected text.
    editor->Subject()->setFocus();
    editor->Subject()->setText(QStringLiteral("Tides"));
    editor->Subject()->deselect();
    EXPECT_FALSE(enabled("actCopy"));
    action("actSelectAll")->trigger();
    EXPECT_TRUE(enabled("actCopy"));
    action("actCopy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Tides"));
    // Text is still selected at this point; Delete stays off in the subject box and belongs to the
    // attachments.
    EXPECT_FALSE(enabled("actDelete"));

    // The list: copy needs a selection and puts the files on the clipboard.
    QListWidget* list = editor->Attachments();
    list->setFocus();
    list->clearSelection();
    EXPECT_FALSE(enabled("actCopy"));
    EXPECT_FALSE(enabled("actDelete"));
    action("actSelectAll")->trigger();
    EXPECT_EQ(list->selectedItems().size(), 1);
    EXPECT_TRUE(enabled("actCopy"));
    EXPECT_TRUE(enabled("actDelete"));
    action("actCopy")->trigger();
    // The object belongs to the clipboard and has to be read before the next setText replaces it.
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(
        copied->urls(), (QList<QUrl> { QUrl::fromLocalFile(QDir(editor->AttachmentFolder()).filePath("chart.txt")) }));
    // Text on the clipboard is no file for the list.
    QApplication::clipboard()->setText(QStringLiteral("words"));
    EXPECT_FALSE(enabled("actPaste"));

    // The body: select all and copy take the page's text.
    editor->Body()->View()->setFocus();
    // The clipboard holds the same words that the list could not take; the changed focus alone
    // turns Paste on.
    EXPECT_TRUE(enabled("actPaste"));
    action("actSelectAll")->trigger();
    // The page reports its selection with a delay, so the state of Copy is polled, and the copied
    // text below likewise.
    ASSERT_TRUE(QTest::qWaitFor([&] { return enabled("actCopy"); }, 5000));
    action("actCopy")->trigger();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::clipboard()->text().contains(QStringLiteral("High water at six.")); }, 5000))
        << QApplication::clipboard()->text().toStdString();
}

// A link in the body asking for a window of its own, clicked or Ctrl-clicked:
// the body stays as typed and nothing opens.
TEST_F(FormPostEditorItemsTest, ALinkAskingForANewWindowInTheBodyOpensNothing)
{
    Start();
    std::unique_ptr<TFormPostEditor> editor(Editor());
    ASSERT_TRUE(TypeIntoBody(editor.get(), QStringLiteral("High water at six.")));
    // The link is put first in the body as a block of 200 by 40 pixels, so that the click at (20,
    // 15) below falls on it.
    OxRunInAgentWorld(*editor->Body(),
        QStringLiteral("var a = document.createElement('a'); a.id = 'away'; a.target = '_blank'; "
                       "a.href = 'http://127.0.0.1:9/tides'; a.textContent = 'Tide tables'; "
                       "a.style = 'display:block;width:200px;height:40px'; document.body.prepend(a); true"));
    QStringList requested;
    auto opens = DM1()->OnNavigateReq;
    // Records a request and does not pass it on, so even a failing run opens nothing through this
    // handler.
    DM1()->OnNavigateReq = [&](const QString& url, TOxOpenLocation, TOxOpenLocationModifier, TOxOpenMode) {
        requested << url;
    };
    // Windows that exist beforehand are remembered, so that just new ones count as opened.
    const QWidgetList before = QApplication::topLevelWidgets();
    const QUrl page = editor->Body()->LocationUrl();
    for (const Qt::KeyboardModifiers modifiers : { Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier) }) {
        QTest::mouseClick(editor->Body()->View()->focusProxy(), Qt::LeftButton, modifiers, QPoint(20, 15));
        // That nothing happens cannot be polled for; the wait gives a window or request time to
        // show up.
        QTest::qWait(500);
    }
    // The recorder refers to local variables and must be replaced before they go out of scope.
    DM1()->OnNavigateReq = opens;
    EXPECT_TRUE(requested.isEmpty()) << requested.join(u' ').toStdString();
    int opened = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        opened += widget->isVisible() && !before.contains(widget) && !widget->inherits("QMenu") ? 1 : 0;
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(editor->Body()->LocationUrl(), page);
    EXPECT_TRUE(editor->BodyText().contains(QStringLiteral("High water at six.")));
}

TEST_F(FormPostEditorItemsTest, TheCloseQuestionKeepsTheEditorAndItsPlacementComesBack)
{
    Start();
    // Closing destroys this editor, so a unique_ptr would delete it a second time.
    QPointer<TFormPostEditor> editor(Editor());
    editor->setGeometry(QRect(140, 110, 720, 560));
    QTest::qWait(50);
    // The window system may adjust the geometry asked for, so the comparison uses what the window
    // really got.
    const QRect placed = editor->geometry();
    prompter.Answer(mrNo);
    editor->close();
    ASSERT_FALSE(editor.isNull());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(prompter.Asked.last().Text,
        QStringLiteral("Are you sure you want to close this form and discard its content?"));
    prompter.Answer(mrYes);
    editor->close();
    // The editor is destroyed some time after close() returns, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); }, 2000));

    std::unique_ptr<TFormPostEditor> next(TFormOxBase::Create<TFormPostEditor>());
    next->show();
    QTest::qWait(50);
    EXPECT_EQ(next->geometry().size(), placed.size());
    EXPECT_EQ(next->geometry().topLeft(), placed.topLeft());
}

TEST_F(FormPostEditorItemsTest, SaveAsWritesThePostAsTypedAndPrintingShowsTheHeaderTable)
{
    Start();
    std::unique_ptr<TFormPostEditor> editor(Editor());
    // No peer runs in this test and "other.x" is stored nowhere: saving writes the groups as typed
    // without asking a server.
    editor->Newsgroups()->setText(QStringLiteral("misc.test, other.x"));
    editor->Subject()->setText(QStringLiteral("Tides & <times>"));
    ASSERT_TRUE(TypeIntoBody(editor.get(), QStringLiteral("High water at six.")));
    ASSERT_TRUE(editor->AddAttachment(WriteFile(files.filePath("chart.txt"), "chart")));

    // Through the menu's command; a name without an extension becomes ".nws".
    editor->OnChooseSaveFile = [&](const QString& suggested) {
        EXPECT_TRUE(suggested.endsWith(QStringLiteral(".nws"))) << suggested.toStdString();
        // Returned without an extension; the file opened next has to be "saved.nws".
        return files.filePath("saved");
    };
    editor->findChild<QAction*>(QStringLiteral("actSaveAs"))->trigger();
    QFile saved(files.filePath("saved.nws"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Newsgroups: misc.test, other.x\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Subject: Tides & <times>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ann Lee"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("High water at six.")));
    EXPECT_TRUE(text.contains(QStringLiteral("begin 666 chart.txt")));
    // A line with a single dot ends an article on its way to a news server. It is no part of the
    // post and must not end up in the file.
    EXPECT_FALSE(text.endsWith(QStringLiteral("\r\n.\r\n")));

    // The header: the server's sender with the address, the groups, the
    // subject as text, the attachments.
    const QString header = editor->BuildPrintHeader();
    EXPECT_TRUE(header.contains(QStringLiteral("Ann Lee (ann@example.org)"))) << header.toStdString();
    EXPECT_TRUE(header.contains(QStringLiteral("misc.test, other.x")));
    // The header is HTML, so the same subject that the file holds unchanged appears here with its
    // special characters escaped.
    EXPECT_TRUE(header.contains(QStringLiteral("Tides &amp; &lt;times&gt;")));
    EXPECT_TRUE(header.contains(QStringLiteral("chart.txt")));
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(files.filePath("post.pdf"));
    bool printed = false;
    bool done = false;
    // The callback writes to local variables, so the test has to wait for it. "done" is separate
    // from "printed" so that a failed print can be told from one that did not finish.
    editor->PrintPostTo(&printer, [&](bool ok) {
        printed = ok;
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    EXPECT_TRUE(printed);
    // A lower bound that an empty or barely started file does not reach.
    EXPECT_GT(QFileInfo(files.filePath("post.pdf")).size(), 1000);

    // File > Print Preview shows the pages.
    int pages = 0;
    // Set up before the command, because trigger() does not return until the preview is closed;
    // the timer looks at it and closes it meanwhile.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QPrintPreviewDialog*>(widget); dialog && dialog->isVisible()) {
                auto* preview = dialog->findChild<QPrintPreviewWidget*>();
                // The dialog can be visible before its pages are laid out. Returning without
                // stopping the timer tries again 100 ms later.
                if (!preview || preview->pageCount() < 1)
                    return;
                poll.stop();
                pages = preview->pageCount();
                dialog->reject();
            }
    });
    poll.start(100);
    editor->findChild<QAction*>(QStringLiteral("actPrintPreview"))->trigger();
    poll.stop();
    EXPECT_GE(pages, 1);
}

// File > Page Setup answered and Edit > Find, as the editor's menus reach
// them: the paper chosen is the one the preview prints on, a cancelled setup
// changes nothing; Find finds the word, Find again offers it and moves on to
// the next match, and words the body lacks are told.
TEST_F(FormPostEditorItemsTest, PageSetupAndFindAreReachedFromTheMenus)
{
    Start();
    std::unique_ptr<TFormPostEditor> editor(Editor());
    ASSERT_TRUE(TypeIntoBody(editor.get(), QStringLiteral("Tide at six, tide at noon.")));

    // A5 is accepted first, then A3 is selected and cancelled. If the cancelled choice stuck, the
    // preview below would report A3.
    for (const auto& [paper, button] :
        { std::pair { "A5", QDialogButtonBox::Ok }, std::pair { "A3", QDialogButtonBox::Cancel } }) {
        SCOPED_TRACE(paper);
        TPageSetupAnswer answer(QString::fromLatin1(paper), button);
        ASSERT_NO_FATAL_FAILURE(ChooseMenuEntry(editor.get(), QStringLiteral("File"), QStringLiteral("Page Setup...")));
        // Chosen is also set on the Cancel round, which proves that A3 really was selected before
        // it was discarded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.Chosen; }, 5000)) << "no page setup dialog";
    }
    // Starts with a value other than A5, so a preview that did not come up cannot pass for the
    // right one.
    QPageSize::PageSizeId previewed = QPageSize::Custom;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget())) {
            poll.stop();
            previewed = dialog->printer()->pageLayout().pageSize().id();
            dialog->reject();
        }
    });
    poll.start(50);
    ASSERT_NO_FATAL_FAILURE(ChooseMenuEntry(editor.get(), QStringLiteral("File"), QStringLiteral("Print Preview...")));
    poll.stop();
    EXPECT_EQ(previewed, QPageSize::A5);

    // The page reports a finished search through this signal, with the result as its first
    // argument.
    QSignalSpy found(editor->Body()->Page(), &QWebEnginePage::findTextFinished);
    // Queues the words for the input question, opens Find and waits for a signal beyond those
    // already counted. On a time-out it returns an empty result with 0 matches.
    const auto find = [&](const QString& words) {
        const qsizetype before = found.size();
        prompter.AnswerInput(words);
        ChooseMenuEntry(editor.get(), QStringLiteral("Edit"), QStringLiteral("Find..."));
        return QTest::qWaitFor([&] { return found.size() > before; }, 10000)
            ? found.last().at(0).value<QWebEngineFindTextResult>()
            : QWebEngineFindTextResult();
    };
    QWebEngineFindTextResult result = find(QStringLiteral("tide"));
    // "Tide at six, tide at noon." counts as two matches for "tide", so the search ignores case.
    EXPECT_EQ(result.numberOfMatches(), 2);
    EXPECT_EQ(result.activeMatch(), 1);
    EXPECT_EQ(prompter.InputOffered.last(), QString());
    result = find(QStringLiteral("tide"));
    EXPECT_EQ(prompter.InputOffered.last(), QStringLiteral("tide"));
    // The same words again do not start over: the active match goes from 1 to 2.
    EXPECT_EQ(result.activeMatch(), 2);

    // The message may come after the search signal, so its arrival is recognised by the count
    // growing past this value. It also tells a real miss from a timed-out search, which gives 0
    // matches too.
    const qsizetype asked = prompter.Asked.size();
    prompter.Answer(mrOk);
    result = find(QStringLiteral("ebb"));
    EXPECT_EQ(result.numberOfMatches(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompter.Asked.size() > asked; }, 5000)) << "not told";
    EXPECT_EQ(prompter.Asked.last().Text, QStringLiteral("The search text \"ebb\" was not found."));
}

} // namespace

// Text on the clipboard goes into the body by Ctrl+V and by the toolbar's
// Paste, where the caret is.
TEST_F(FormPostEditorItemsTest, TextPastesIntoTheBodyByKeyAndByTheToolbar)
{
    Start();
    std::unique_ptr<TFormPostEditor> editor(Editor());
    ASSERT_TRUE(TypeIntoBody(editor.get(), QStringLiteral("High water at six.")));
    QApplication::clipboard()->setText(QStringLiteral("Low water at noon."));
    QWidget* page = editor->Body()->View()->focusProxy();
    ASSERT_TRUE(page);
    page->setFocus();
    // Puts the caret behind the typed sentence and drops a selection, so that pasting adds to the
    // text instead of replacing it.
    QTest::keyClick(page, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(page, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return editor->BodyText().contains(QStringLiteral("Low water at noon.")); }, 10000))
        << editor->BodyText().toStdString();
    // New words for the second round, so that finding them cannot be owed to the paste by key.
    QApplication::clipboard()->setText(QStringLiteral("Spring tides."));
    page->setFocus();
    auto* paste = editor->findChild<QAction*>(QStringLiteral("actPaste"));
    ASSERT_TRUE(paste);
    // Gives the Paste action the chance to follow the new clipboard and focus; triggering a
    // disabled action would do nothing.
    QCoreApplication::processEvents();
    ASSERT_TRUE(paste->isEnabled());
    paste->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->BodyText().contains(QStringLiteral("Spring tides.")); }, 10000))
        << editor->BodyText().toStdString();
}
