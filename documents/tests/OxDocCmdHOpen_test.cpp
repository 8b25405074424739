/*
 * Checks how an item gets opened, on two levels. The first tests hand plain fact structs to the
 * rule functions and compare the place, tab decision or extension that comes back. The rest build
 * items in a test store, commit them and drive a TOxDocCmdH whose forms, prompter and mail client
 * are fakes, then count pages, editors, tabs and messages. The last fixture also points the
 * desktop's settings at a temporary folder, so that a program is really started and its log shows
 * which file it got.
 */
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUDocCmdH.h"
#include "OxUDocOpenRules.h"
#include "OxUHighlightsCmdH.h"
#include "OxUToolsPath.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxFakeDocForms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// The place of opening, decided before anything is shown.
TEST(DocOpenRules, ThePlaceFollowsLocationModeContentAndAddress)
{
    // One case: the facts known before opening and the place they must lead to. Name is printed on
    // failure, since the rows share one EXPECT.
    struct TRow {
        const char* Name;
        TOxOpenFacts Facts;
        TOxOpenPlace Place;
    };
    // Starts from default facts and lets the row change a few, so each row shows just what matters
    // to it. A new field in TOxOpenFacts with a neutral default leaves the rows as they are.
    const auto facts = [](auto change) {
        TOxOpenFacts made;
        change(made);
        return made;
    };
    // Neighbouring rows often differ in a single fact, and that fact is what the pair proves. Keep
    // this when adding rows, or a failure no longer points to one rule.
    const TRow rows[] = {
        { "a web address opens in a page", facts([](TOxOpenFacts& f) {
             f.Url = QStringLiteral("https://example.org/");
             f.UrlIsUrlLike = true;
         }),
            opShowUrl },
        { "about:blank is no web address yet opens in a page",
            facts([](TOxOpenFacts& f) { f.Url = QStringLiteral("ABOUT:blank"); }), opShowUrl },
        { "a local file of no browser type opens in its program", facts([](TOxOpenFacts& f) {
             f.Url = QStringLiteral("/home/u/a.docx");
             f.UrlIsExistingFile = true;
         }),
            opWatchLinkedFile },
        { "a local file of a browser type opens in a page", facts([](TOxOpenFacts& f) {
             // Differs from the row above in the browser-type flag (and the name that goes with
             // it), which turns opWatchLinkedFile into opShowUrl.
             f.Url = QStringLiteral("/home/u/a.txt");
             f.UrlIsExistingFile = true;
             f.UrlExtnIsBrowserType = true;
         }),
            opShowUrl },
        { "a new tab asked for shows even a program's file in a page", facts([](TOxOpenFacts& f) {
             f.Url = QStringLiteral("/home/u/a.docx");
             f.NewTab = OxNewTabAsked;
         }),
            opShowUrl },
        { "a stored page read-write goes to the editor", facts([](TOxOpenFacts& f) {
             // The mode alone separates this row from the next: read-write gives the editor, the
             // default mode a copy shown in a page.
             f.ContentStored = f.ContentIsBrowserType = true;
             f.Mode = omodReadWrite;
         }),
            opHtmlEditor },
        { "a stored page is shown from a copy",
            facts([](TOxOpenFacts& f) { f.ContentStored = f.ContentIsBrowserType = true; }), opShowContentCopy },
        { "a stored page checked out is shown from its working file",
            facts([](TOxOpenFacts& f) { f.ContentStored = f.ContentIsBrowserType = f.WorkingFileExists = true; }),
            opShowWorkingFile },
        { "stored content of another type goes to its program", facts([](TOxOpenFacts& f) { f.ContentStored = true; }),
            opExportAndWatch },
        { "a mail client's item without content never shows in a page", facts([](TOxOpenFacts& f) {
             // The address facts are those of the first row, which gives opShowUrl. Here the mail
             // item's id outranks them.
             f.NativeAppItemId = QStringLiteral("0000ABCD");
             f.Url = QStringLiteral("https://example.org/");
             f.UrlIsUrlLike = true;
         }),
            opNativeApp },
        { "a mail client's item with content opens as content", facts([](TOxOpenFacts& f) {
             // With content present the id no longer decides: the result is the same
             // opShowContentCopy as for a stored page without an id.
             f.NativeAppItemId = QStringLiteral("0000ABCD");
             f.ContentSize = 10;
             f.ContentStored = f.ContentIsBrowserType = true;
         }),
            opShowContentCopy },
        { "floating and read-write: a floating editor", facts([](TOxOpenFacts& f) {
             f.Location = olocFloatingWin;
             f.Mode = omodReadWrite;
         }),
            opFloatingEditor },
        { "floating: a floating browser", facts([](TOxOpenFacts& f) { f.Location = olocFloatingWin; }),
            opFloatingBrowser },
        { "outside: a web address in the desktop's browser", facts([](TOxOpenFacts& f) {
             // Again the first row's address, but the location asked for now moves it from a page
             // to the desktop's browser.
             f.Location = olocExternalApp;
             f.Url = QStringLiteral("https://example.org/");
             f.UrlIsUrlLike = true;
         }),
            opSystemBrowser },
        { "outside: a checked-out copy under a watcher", facts([](TOxOpenFacts& f) {
             f.Location = olocExternalApp;
             f.ContentStored = f.WorkingFileExists = true;
         }),
            opWatchWorkingFile },
        { "outside: nothing for an empty address", facts([](TOxOpenFacts& f) { f.Location = olocExternalApp; }),
            opNothing },
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the results of those after it.
    for (const TRow& row : rows)
        EXPECT_EQ(OxOpenPlace(row.Facts), row.Place) << row.Name;
}

TEST(DocOpenRules, TheNewTabDecision)
{
    struct TRow {
        const char* Name;
        TOxNewTabFacts Facts;
        int Decision;
    };
    const auto facts = [](auto change) {
        TOxNewTabFacts made;
        change(made);
        return made;
    };
    // The rows go from the strongest ground to the weakest: the caller's modifier, the item's own
    // flag, then the master setting, which also needs content or an address that a page can show.
    const TRow rows[] = {
        { "asked", facts([](TOxNewTabFacts& f) { f.Modifier = olmNewTab; }), OxNewTabAsked },
        { "an existing tab wins over the item", facts([](TOxNewTabFacts& f) {
             // The flag is set on purpose: alone it gives OxNewTabBySettings, as the next row
             // shows, so this row proves that the modifier wins.
             f.Modifier = olmExistingTab;
             f.ItemOpenInNewTab = true;
         }),
            OxNewTabReuse },
        { "the item's flag", facts([](TOxNewTabFacts& f) { f.ItemOpenInNewTab = true; }), OxNewTabBySettings },
        { "without the setting nothing else counts", facts([](TOxNewTabFacts& f) { f.UrlIsUrlLike = true; }),
            OxNewTabReuse },
        { "the setting with stored gif",
            facts([](TOxNewTabFacts& f) { f.MasterOpenInNewTab = f.ContentStored = f.ContentIsBrowserType = true; }),
            OxNewTabBySettings },
        { "the setting with a web address",
            facts([](TOxNewTabFacts& f) { f.MasterOpenInNewTab = f.UrlIsUrlLike = true; }), OxNewTabBySettings },
        { "the setting with a program's file", facts([](TOxNewTabFacts& f) { f.MasterOpenInNewTab = true; }),
            OxNewTabReuse },
    };
    for (const TRow& row : rows)
        EXPECT_EQ(OxNewTabDecision(row.Facts), row.Decision) << row.Name;
}

TEST(DocOpenRules, TheExtensionOfAnAddressIgnoresQueryAndFolders)
{
    // Three dots could mislead here: the one in the query, the one in the fragment and those of
    // the host. The letter case is kept, so HTM comes back and not htm.
    EXPECT_EQ(OxUrlExtension(QStringLiteral("https://a.org/x/page.HTM?q=1.zip#b.c")), QStringLiteral("HTM"));
    // The dot belongs to the folder u.v, and the last part of the path has none, so the extension
    // is empty.
    EXPECT_EQ(OxUrlExtension(QStringLiteral("/home/u.v/notes")), QString());
    EXPECT_EQ(OxUrlExtension(QStringLiteral("/home/u/a.txt")), QStringLiteral("txt"));
    EXPECT_EQ(OxUrlExtension(QStringLiteral("file:///home/u/a.docx")), QStringLiteral("docx"));
}

// Answers the mail client's item as the test says.
class TFakeNativeApp : public IOxNativeAppOpener {
public:
    // Ignores the application id, notes the item id and hands out Body even when Found is false. A
    // test must set Found for the call to count as a success.
    bool Display(int, const QString& id, QString& body) override
    {
        Asked << id;
        body = Body;
        return Found;
    }
    QStringList Asked;
    bool Found = false;
    QString Body;
};

// Gives each test a handler on fake forms, along with short ways to make committed items and to
// count what was opened.
class DocCmdHOpenTest : public CmdTest {
protected:
    // The base comes first, because the steps below use what it prepares, such as dm. The tmp
    // folder is made before the host receives its path.
    void SetUp() override
    {
        CmdTest::SetUp();
        QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
        host = std::make_unique<TOxDocCmdHTestHost>(dir.filePath(QStringLiteral("tmp")));
        Forms().UseAreas();
        dm->OnSplitPanelVisCtrl = [](QObject*, QObject*, bool, bool) { return true; };
    }
    // Undoes SetUp in reverse. The opener is cleared because a test may have registered a fake
    // living on its own stack, which is gone by now and would leave a dangling pointer for the
    // next test.
    void TearDown() override
    {
        OxSetNativeAppOpener(nullptr);
        host.reset();
        CmdTest::TearDown();
    }
    TOxDocCmdH& Handler() { return host->Handler(); }
    TOxFakeDocForms& Forms() { return host->Forms; }
    // Adds a file item under the root and returns it, with its relationship in place. Nothing is
    // committed here: the caller sets its fields first and then calls Commit.
    std::shared_ptr<IOxCvFileItem> File(const QString& caption, std::shared_ptr<IOxCvRelationship>& place)
    {
        return std::dynamic_pointer_cast<IOxCvFileItem>(NewChild(Root(DefaultId()), OxItemTypeFile, caption, &place));
    }
    // Makes an item that only points to an address, with the address as its caption too. It
    // returns the relationship, which is what OpenItem takes.
    std::shared_ptr<IOxCvRelationship> Referenced(const QString& url)
    {
        std::shared_ptr<IOxCvRelationship> place;
        File(url, place)->SetUrl(url);
        Commit();
        return place;
    }
    // Makes an item that carries its own bytes. Extension, stored flag and content are all set
    // before the one Commit, so the handler meets a complete item.
    std::shared_ptr<IOxCvRelationship> Stored(const QString& caption, const QString& extension, const QByteArray& bytes)
    {
        std::shared_ptr<IOxCvRelationship> place;
        auto file = File(caption, place);
        file->SetContentFileExtn(extension);
        file->SetIsContentStored(true);
        file->SetContentFromString(bytes);
        Commit();
        return place;
    }
    // Every address the fake pages were sent to, page by page.
    QList<QStringList> Visits() const
    {
        QList<QStringList> visits;
        // Empty entries are skipped, so an index into the result matches an index into Pages only
        // while no page has gone.
        for (const auto& page : std::as_const(host->Forms.Pages))
            if (page)
                visits << page->Visited;
        return visits;
    }
    // The tests use area 0 for the default location and area 1 for olocAuxPgCtl.
    int Tabs(int area) { return Forms().Views.Areas->GetItem(area).Tabs.GetCount(); }

    // Declared before host, and members are destroyed in reverse order, so the folder outlives the
    // host that works in it.
    QTemporaryDir dir;
    std::unique_ptr<TOxDocCmdHTestHost> host;
};

} // namespace

TEST_F(DocCmdHOpenTest, ANewTabAskedForNeverReusesThePageShowingTheAddress)
{
    // One item opened three times gives 1, 1 and 2 pages: the second call finds the page already
    // showing it, the third asks for a new tab and must not look for one.
    const auto place = Referenced(QStringLiteral("https://example.invalid/a"));
    Handler().OpenItem(place, olocDefault, olmDefault, omodDefault);
    ASSERT_EQ(Forms().Pages.size(), 1);
    Handler().OpenItem(place, olocDefault, olmDefault, omodDefault);
    EXPECT_EQ(Forms().Pages.size(), 1) << "the page showing it is found again";
    Handler().OpenItem(place, olocDefault, olmNewTab, omodDefault);
    EXPECT_EQ(Forms().Pages.size(), 2);
    EXPECT_EQ(Tabs(0), 2);
    EXPECT_TRUE(prompter.Messages.isEmpty()) << prompter.Messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(DocCmdHOpenTest, ReferencedAddressesOpenInAPageWhereThePlaceSays)
{
    // A real file on disk, because the rules treat an address that is an existing local file
    // differently from others.
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("words");
    file.close();
    Handler().OpenItem(Referenced(QStringLiteral("about:blank")), olocDefault, olmDefault, omodDefault);
    // The new tab keeps the two visits on separate pages. In a reused page both addresses would
    // land in one list and the size check below would fail.
    Handler().OpenItem(Referenced(text), olocDefault, olmNewTab, omodDefault);
    ASSERT_EQ(Visits().size(), 2);
    EXPECT_EQ(Visits().at(0), QStringList { QStringLiteral("about:blank") });
    EXPECT_EQ(Visits().at(1), QStringList { text });
    Handler().OpenItem(
        Referenced(QStringLiteral("https://example.invalid/aux")), olocAuxPgCtl, olmDefault, omodDefault);
    EXPECT_EQ(Tabs(1), 1) << "the second area";
}

TEST_F(DocCmdHOpenTest, AStoredPageReadWriteOpensOneEditorTabAndFindsItAgain)
{
    const auto place = Stored(QStringLiteral("Edited page"), QStringLiteral("mht"), "MIME-Version: 1.0\r\n\r\n");
    EXPECT_TRUE(Handler().CanOpenItem(place, olocDefault, olmDefault, omodReadWrite));
    Handler().OpenItem(place, olocDefault, olmDefault, omodReadWrite);
    ASSERT_EQ(Forms().Editors.size(), 1);
    // The editor is tied to the relationship's id, not to the item's.
    EXPECT_EQ(Forms().Editors[0]->Relship, place->GetRQId());
    // Focused counts calls, so going from 1 to 2 below shows that the second OpenItem brought the
    // open editor forward instead of doing nothing.
    EXPECT_EQ(Forms().Editors[0]->Focused, 1);
    Handler().OpenItem(place, olocDefault, olmDefault, omodReadWrite);
    EXPECT_EQ(Forms().Editors.size(), 1) << "the open editor is reused";
    EXPECT_EQ(Forms().Editors[0]->Focused, 2);
    EXPECT_EQ(Tabs(0), 1);
    EXPECT_TRUE(Forms().Pages.isEmpty());

    // Stored as well, but plain text: read-write is refused while the default mode is still
    // allowed. The refusal therefore comes from type and mode together.
    const auto text = Stored(QStringLiteral("Plain"), QStringLiteral("txt"), "x");
    EXPECT_FALSE(Handler().CanOpenItem(text, olocDefault, olmDefault, omodReadWrite)) << "only stored pages are edited";
    EXPECT_TRUE(Handler().CanOpenItem(text, olocDefault, olmDefault, omodDefault));
}

TEST_F(DocCmdHOpenTest, AMailClientItemWithoutContentNeverOpensInAPage)
{
    std::shared_ptr<IOxCvRelationship> place;
    auto file = File(QStringLiteral("A message"), place);
    // The item gets a usable web address so that the empty page list below means something:
    // falling back to the address would show up as a page.
    file->SetUrl(QStringLiteral("https://example.invalid/message"));
    file->SetNativeAppId(1);
    file->SetNativeAppItemId(QStringLiteral("00000000ABCDEF"));
    Commit();

    // This desktop has no mail client to ask.
    Handler().OpenItem(place, olocDefault, olmDefault, omodDefault);
    EXPECT_TRUE(Forms().Pages.isEmpty());
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_TRUE(
        prompter.Messages[0].startsWith(QStringLiteral("Unable to open in Outlook. Check that Outlook is still")))
        << prompter.Messages[0].toStdString();

    // Lives on the stack and is registered by pointer, so it has to stay in scope for the OpenItem
    // call below.
    TFakeNativeApp client;
    client.Found = true;
    client.Body = QStringLiteral("The message's body");
    OxSetNativeAppOpener(&client);
    Handler().OpenItem(place, olocDefault, olmDefault, omodDefault);
    EXPECT_EQ(client.Asked, QStringList { QStringLiteral("00000000ABCDEF") });
    EXPECT_TRUE(Forms().Pages.isEmpty());
    // Still the one message from the first attempt; the successful one adds none.
    EXPECT_EQ(prompter.Messages.size(), 1);
    // The id is copied before the handles are dropped. After Reopen the item is fetched anew by
    // that id, so the description cannot come from an object this test still held in memory.
    const TOxRQId itemId = place->GetToItemRQId();
    file.reset();
    place.reset();
    Reopen();
    EXPECT_EQ(Item(itemId, true)->GetDescrip(), QStringLiteral("The message's body")) << "committed";
}

TEST_F(DocCmdHOpenTest, TheSettingOpensStoredPicturesInANewTab)
{
    const auto picture = Stored(QStringLiteral("Picture"), QStringLiteral("gif"), "GIF89a");
    // Puts a page on screen first, so that there is something for the picture to reuse or to leave
    // alone.
    Handler().Navigate(QStringLiteral("https://example.invalid/shown"));
    ASSERT_EQ(Forms().Pages.size(), 1);
    Handler().OpenItem(picture, olocDefault, olmDefault, omodDefault);
    EXPECT_EQ(Forms().Pages.size(), 1) << "without the setting the page is reused";

    Handler().Settings.SetValue(QStringLiteral("MasterOpenInNewTab"), QStringLiteral("True"));
    // A fresh item is needed: the first picture is already showing, and its page could simply be
    // found again whatever the setting says.
    const auto second = Stored(QStringLiteral("Second"), QStringLiteral("gif"), "GIF89a");
    Handler().OpenItem(second, olocDefault, olmDefault, omodDefault);
    EXPECT_EQ(Forms().Pages.size(), 2);
}

TEST_F(DocCmdHOpenTest, AStoredPageIsShownFromAFileNamedByItsIdSoARenameKeepsItsHighlights)
{
    const auto place = Stored(QStringLiteral("Before"), QStringLiteral("mht"), "MIME-Version: 1.0\r\n\r\nbody");
    Handler().OpenItem(place, olocDefault, olmDefault, omodDefault);
    ASSERT_EQ(Forms().Pages.size(), 1);
    // Remembered as the reference: the file name, the bytes and the address after the rename are
    // all checked against it.
    const QString shown = Forms().Pages[0]->Location();
    const QString itemId = place->GetToItemRQId().EntityId;
    EXPECT_EQ(QFileInfo(shown).fileName(), itemId + QStringLiteral(".mht"));
    EXPECT_EQ(TOxHighlightsCmdH::TemporaryContentItemId(shown), itemId) << "the highlights pane finds the item";
    QFile file(shown);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("MIME-Version: 1.0\r\n\r\nbody"));
    file.close();

    // Only the caption changes. Had the file been named after it, the second page would get a
    // different address and the highlights tied to the first would be lost.
    place->SetCaption(QStringLiteral("After"));
    Commit();
    Handler().OpenItem(place, olocDefault, olmNewTab, omodDefault);
    ASSERT_EQ(Forms().Pages.size(), 2);
    EXPECT_EQ(Forms().Pages[1]->Location(), shown) << "the same address, so the same highlights";
}

TEST_F(DocCmdHOpenTest, QueryDeleteItemsStopsAtTheFirstNoAndClosesWhatTheUserLetsGo)
{
    const auto place = Stored(QStringLiteral("Edited"), QStringLiteral("mht"), "x");
    const TOxRQId itemId = place->GetToItemRQId();
    // Two editors on the same item, so that stopping after the first answer can be told from
    // asking about both.
    for (int i = 0; i < 2; ++i) {
        auto* editor = new TOxFakeHtmlEditor;
        editor->Item = itemId;
        editor->EditorCaption = QStringLiteral("Editor %1").arg(i + 1);
        Forms().FloatingEditorWindows << editor;
    }
    TOxRQIdList ids;
    ids.Add(itemId);

    // A single answer is supplied, and the message count confirms that it was enough. A refused
    // editor must stay open and keep its right to cancel.
    prompter.Answers = { mrNo };
    EXPECT_FALSE(Handler().QueryDeleteItems(ids, false));
    ASSERT_EQ(prompter.Messages.size(), 1) << "no second question after No";
    EXPECT_TRUE(prompter.Messages[0].contains(QStringLiteral("\"Editor 1\" which is open for editing")));
    EXPECT_FALSE(Forms().FloatingEditorWindows[0]->Closed);
    EXPECT_TRUE(Forms().FloatingEditorWindows[0]->CanCancelClose);

    prompter.Messages.clear();
    // The questions start over from Editor 1, since the earlier No closed nothing. Two editors
    // therefore need two answers.
    prompter.Answers = { mrYes, mrYes };
    EXPECT_TRUE(Handler().QueryDeleteItems(ids, false));
    EXPECT_EQ(prompter.Messages.size(), 2);
    for (const auto& editor : std::as_const(Forms().FloatingEditorWindows)) {
        EXPECT_TRUE(editor->Closed);
        EXPECT_FALSE(editor->CanCancelClose) << "its save question offers no Cancel";
    }

    // The editors do not belong to this item, so the deletion is allowed without a question.
    TOxRQIdList others;
    others.Add(Root(DefaultId())->GetRQId());
    prompter.Messages.clear();
    EXPECT_TRUE(Handler().QueryDeleteItems(others, false));
    EXPECT_TRUE(prompter.Messages.isEmpty());
}

TEST_F(DocCmdHOpenTest, ItemsDeletedLeavesTheirPagesShowingButUnbound)
{
    const auto place = Referenced(QStringLiteral("https://example.invalid/gone"));
    Handler().OpenItem(place, olocDefault, olmDefault, omodDefault);
    ASSERT_EQ(Forms().Pages.size(), 1);
    // Makes sure the page was bound to the item beforehand; otherwise the empty id below would
    // prove nothing.
    ASSERT_EQ(Forms().Pages[0]->ItemId(), place->GetToItemRQId());
    TOxRQIdList ids;
    ids.Add(place->GetToItemRQId());
    // The item itself is not deleted here, the handler is only told so. Page and tab each hold an
    // id of their own, and both must be emptied.
    Handler().ItemsDeleted(ids, false);
    EXPECT_TRUE(Forms().Pages[0]->ItemId().EntityId.isEmpty());
    EXPECT_TRUE(Forms().Views.Areas->GetItem(0).Tabs.GetItem(0)->ItemRQId.EntityId.isEmpty());
    EXPECT_EQ(Forms().ForgetCalls, 1) << "the floating browsers are told";
}

TEST_F(DocCmdHOpenTest, AFailureIsShownWithTheAddressAndTheAdvice)
{
    // Without a relationship there is no address to report, yet the user must still get the full
    // message, with empty quotes where the URL goes.
    Handler().OpenItem(nullptr, olocDefault, olmDefault, omodDefault);
    ASSERT_EQ(prompter.Messages.size(), 1);
    // Only the start and the end are compared, which leaves the reason in between free to vary.
    EXPECT_TRUE(prompter.Messages[0].startsWith(QStringLiteral("Error opening the specified item. URL = \"\". ")))
        << prompter.Messages[0].toStdString();
    EXPECT_TRUE(
        prompter.Messages[0].endsWith(QStringLiteral("\r\nSelect menu View->Properties and verify the URL/filename.")));
}

namespace {

// Word files open in a python3 program the test makes the desktop's choice
// for them; it notes each file it is given and stays a while.
class DocCmdHOpenOutsideTest : public DocCmdHOpenTest {
protected:
    // The desktop files are written before the base SetUp builds the handler. The environment
    // variables already point at these folders, as they are members set during construction.
    void SetUp() override
    {
        for (const char* folder : { "data/applications", "config", "mimeonly", "user" })
            QDir().mkpath(dir.filePath(QLatin1String(folder)));
        // Links in the system's MIME data alone. File types are still recognised, while programs
        // installed on the test machine stay out of sight and cannot change the result.
        QFile::link(QStringLiteral("/usr/share/mime"), dir.filePath(QStringLiteral("mimeonly/mime")));
        // Word documents are the one type given a default program, so other types, such as the log
        // file below, have none.
        Write(dir.filePath(QStringLiteral("config/mimeapps.list")),
            "[Default Applications]\napplication/vnd.openxmlformats-officedocument.wordprocessingml.document="
            "tester.desktop\n");
        // Appends its first argument, the opened file, to the log named by its second. The three
        // seconds of sleep keep the process alive for the watcher to watch.
        Write(dir.filePath(QStringLiteral("program.py")),
            "import sys, time\nwith open(sys.argv[2], 'a') as log:\n    log.write(sys.argv[1] + '\\n')\n"
            "time.sleep(3)\n");
        // The desktop entry rules replace %f with the path of the file being opened, so the script
        // receives that file first and the log second.
        Write(dir.filePath(QStringLiteral("data/applications/tester.desktop")),
            "[Desktop Entry]\nType=Application\nName=Tester\nExec=/usr/bin/python3 -u "
                + dir.filePath(QStringLiteral("program.py")).toUtf8() + " %f "
                + dir.filePath(QStringLiteral("started.log")).toUtf8() + "\n");
        DocCmdHOpenTest::SetUp();
    }
    // ASSERT_TRUE needs a void function and leaves only this one, so a caller carries on after a
    // failed write. The file is closed when it goes out of scope.
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Gives an empty string while no program has written the log yet. Several opened files would
    // come back on separate lines, so comparing with one path also proves that just one was
    // opened.
    QString Started()
    {
        QFile log(dir.filePath(QStringLiteral("started.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).trimmed() : QString();
    }

    // These need dir, which is a base class member and therefore exists before them. They take
    // effect before SetUp runs.
    TOxScopedEnvironment dataHome { "XDG_DATA_HOME", dir.filePath(QStringLiteral("data")) };
    TOxScopedEnvironment dataDirs { "XDG_DATA_DIRS", dir.filePath(QStringLiteral("mimeonly")) };
    TOxScopedEnvironment configHome { "XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")) };
};

} // namespace

TEST_F(DocCmdHOpenOutsideTest, ALocalWordFileOpensInItsProgramUnderAWatcherNeverInAPage)
{
    const QString document = dir.filePath(QStringLiteral("user/letter.docx"));
    Write(document, "PK not really a zip");
    Handler().OpenItem(Referenced(document), olocDefault, olmDefault, omodDefault);
    EXPECT_TRUE(Forms().Pages.isEmpty());
    // The program runs in a process of its own and writes its log some time after OpenItem
    // returns, hence the polling for up to 30 seconds.
    ASSERT_TRUE(OxWaitUntil([&] { return Started() == document; }, 30000)) << Started().toStdString();
    EXPECT_TRUE(QFile::exists(document)) << "the user's file is referred to, never a copy";
    EXPECT_TRUE(prompter.Messages.isEmpty()) << prompter.Messages.join(QLatin1Char('\n')).toStdString();
}

// A type no program of the desktop opens (a log file here) is never handed to
// nowhere in silence: the user hears so, and sees it in a page when he agrees,
// a referenced file and stored content alike.
TEST_F(DocCmdHOpenOutsideTest, ATypeNoProgramOpensIsSaidAndOfferedInAPage)
{
    const QString log = dir.filePath(QStringLiteral("user/harbour.log"));
    Write(log, "Buoy 4 is free.");
    // Both items are made once and shared by the cases, so the pages opened in one case are still
    // there in the next.
    const auto referenced = Referenced(log);
    const auto stored = Stored(QStringLiteral("harbour.log"), QStringLiteral("log"), "Buoy 4 is free.");
    struct TCase {
        const char* Name;
        bool Stored;
        int Answer;
        // Addresses shown in pages so far.
        int PagesAfter;
    };
    // The order matters because the expected counts add up: declining leaves 0 visits, agreeing
    // makes it 1, and the stored item brings it to 2.
    for (const TCase& c : { TCase { "referenced, declined", false, mrNo, 0 },
             TCase { "referenced, agreed", false, mrYes, 1 }, TCase { "stored, agreed", true, mrYes, 2 } }) {
        SCOPED_TRACE(c.Name);
        // Messages are cleared for each case so that exactly one question can be expected; the
        // visits are deliberately kept.
        prompter.Messages.clear();
        prompter.Answers = { c.Answer };
        Handler().OpenItem(c.Stored ? stored : referenced, olocDefault, olmDefault, omodDefault);
        ASSERT_EQ(prompter.Messages.size(), 1);
        EXPECT_TRUE(prompter.Messages[0].startsWith(QStringLiteral("No program on this desktop is set up to open")))
            << prompter.Messages[0].toStdString();
        // Visits are counted instead of pages, as the default modifier may reuse a page and then
        // the number of pages would not grow.
        QStringList visited;
        for (const QStringList& visits : Visits())
            visited += visits;
        ASSERT_EQ(visited.size(), c.PagesAfter) << visited.join(QLatin1Char('|')).toStdString();
        // The stored item has this name as its caption, so one check fits both the user's own path
        // and the address used for stored content.
        if (c.PagesAfter > 0)
            EXPECT_TRUE(visited.last().endsWith(QStringLiteral("harbour.log"))) << visited.last().toStdString();
        // Holds for the agreed cases too: showing the file in a page must not start the Word
        // program as well.
        EXPECT_TRUE(Started().isEmpty()) << "a program was started: " << Started().toStdString();
    }
}
