/*
 * Runs the document actions against real browser pages, with files the tests write served over
 * loopback. The tests turn a shown page into an archived item, undo and redo that, compare back,
 * forward and stop with the page's own actions, and open new tabs under different keys. Each test
 * writes the site and shows a page, then updates an action for a target before executing it. The
 * actions work through the handler the fixture registers, and the modifier keys come from a
 * fixture field through a hook, so a test sets them without a keyboard.
 */
#include "OxBrowserView.h"
#include "OxDocForms.h"
#include "OxFormBrowser.h"
#include "OxMainActionTable.h"
#include "OxTestSupport.h"
#include "OxUAppServices.h"
#include "OxUCmdHooks.h"
#include "OxUCvFileItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUDocCmdH.h"
#include "OxUDocCmdHActions.h"
#include "OxUMainCmdH.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxHttpTestServer.h"
#include "support/OxPythonMimeReader.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

namespace {

// The document handler with its browser pages over two real repositories,
// pages served by the loopback server from a folder of the test's own.
class DocActionsTest : public CmdTest {
protected:
    void SetUp() override
    {
        // The engine refuses to start as root with its sandbox.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        CmdTest::SetUp();
        // The hooks are shared beyond this fixture, and the one set below captures this. TearDown
        // puts the saved copy back so that no later caller reaches a fixture that is gone.
        savedHooks = CmdUiHooks();
        CmdUiHooks().KeyboardModifiers = [this] { return modifiers; };
        OxInstallDocForms();
        handler = std::make_unique<TOxDocCmdH>();
        SetCmdHandler(chkDocument, handler.get());
    }
    void TearDown() override
    {
        // Unregistered before it is destroyed, so the registry doesn't keep a pointer to a dead
        // handler.
        SetCmdHandler(chkDocument, nullptr);
        handler.reset();
        CmdUiHooks() = savedHooks;
        CmdTest::TearDown();
    }

    void WriteSite()
    {
        site = std::make_unique<QTemporaryDir>();
        // The file is closed when the lambda returns, so its bytes are on disk before the server
        // starts.
        const auto write = [this](const QString& name, const QByteArray& bytes) {
            QFile file(site->filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        // The first page has an image, which becomes the second part of its archive, and a link,
        // which adds no part. The second page has neither.
        write(QStringLiteral("first.html"),
            "<html><head><title>First Page</title></head><body><p>Served first</p>"
            "<img src=\"dot.gif\"><a href=\"second.html\">on</a></body></html>");
        write(QStringLiteral("second.html"),
            "<html><head><title>Second Page</title></head><body><p>Served second</p></body></html>");
        // The archive test compares the stored image with this same literal, so the two must be
        // changed together.
        write(QStringLiteral("dot.gif"), QByteArray::fromBase64("R0lGODlhAQABAAAAACw="));
        server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), site->path() });
        ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
    }
    // Shows the address in the page and waits until it is loaded.
    TFormBrowser* Show(const QString& url, TFormBrowser* page = nullptr)
    {
        // A given page is navigated in place and so gains a history entry; without one the handler
        // supplies the page.
        if (page)
            page->NavigateTo(url);
        else
            page = OxFormOf(handler->Navigate(url));
        // Both conditions are needed: right after the call the page may not have begun to load and
        // may still carry its old address. The failure is recorded with EXPECT because ASSERT
        // can't be used in a function that returns a value.
        const bool loaded
            = OxWaitUntil([&] { return !page->BrowserView()->IsLoading() && page->PageUrl() == url; }, 60000);
        EXPECT_TRUE(loaded) << url.toStdString();
        return page;
    }
    int UndoCount() { return AppServices()->UndoCtlr().GetUndoCount(); }
    // The reference-or-content form, answered "copy" whenever it is the modal one.
    void AnswerCopy()
    {
        // The form is modal and holds up ExecuteTarget, so the test can't answer it after the
        // call. The timer fires inside the form's own event loop every 50 ms, leaves any other
        // modal widget alone, and picks the option before it clicks OK.
        answerer = std::make_unique<QTimer>();
        QObject::connect(answerer.get(), &QTimer::timeout, [] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->objectName() != QLatin1String("FormRefOrContent"))
                return;
            if (auto* copy = modal->findChild<QRadioButton*>(QStringLiteral("rbContent")))
                copy->setChecked(true);
            if (auto* ok = modal->findChild<QPushButton*>(QStringLiteral("btnOK")))
                ok->click();
        });
        answerer->start(50);
    }
    // The caption under the parent that starts with the text; empty when none.
    QString CaptionStarting(const TOxRQId& parentId, const QString& start)
    {
        // The prefix is all a test knows beforehand, as the caption carries more text after
        // "snapshot ". The first match in child order is taken.
        for (const QString& caption : ChildCaptions(parentId))
            if (caption.startsWith(start))
                return caption;
        return QString();
    }
    // Keeps running after the first answer, until the fixture is destroyed or AnswerCopy replaces
    // it, so one call serves the whole test.
    std::unique_ptr<QTimer> answerer;

    TOxCmdUiHooks savedHooks;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    std::unique_ptr<TOxDocCmdH> handler;
    // Declared before the server and therefore destroyed after it, so the folder exists as long as
    // it is being served.
    std::unique_ptr<QTemporaryDir> site;
    std::unique_ptr<TOxHttpTestServer> server;
};

} // namespace

TEST_F(DocActionsTest, TheShownPageBecomesAnItemHoldingItsArchive)
{
    WriteSite();
    const QString url = server->Url(QStringLiteral("/files/first.html"));
    TFormBrowser* page = Show(url);
    // The title may arrive after the load has ended. The new item's caption starts with it, so it
    // is awaited separately.
    ASSERT_TRUE(OxWaitUntil([&] { return page->PageTitle() == QStringLiteral("First Page"); }, 10000));

    TOxDocCmdHUndoableAction add(docuaNewTopicFromCurBwsrPage);
    EXPECT_EQ(add.GetCaptionId(), 783);
    add.UpdateTarget(page);
    ASSERT_TRUE(add.GetEnabled());
    // Has to be running before ExecuteTarget, which doesn't return while the form is open.
    AnswerCopy();
    add.ExecuteTarget(page, true);
    // With no answer queued in the prompter the confirmation lets the action go on; the next test
    // queues a cancel instead.
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_TRUE(prompter.Messages.first().startsWith(QStringLiteral("This page will be added as a new file item")));
    ASSERT_EQ(UndoCount(), 1);

    // Read back from the file, as after a restart: a snapshot that keeps
    // where it came from.
    const TOxRQId rootId = Root(DefaultId())->GetRQId();
    const QString caption = CaptionStarting(rootId, QStringLiteral("First Page snapshot "));
    ASSERT_FALSE(caption.isEmpty()) << ChildCaptions(rootId).join(QLatin1Char('|')).toStdString();
    // From here on the item is found again by its caption and not through objects held from
    // before, so the checks see what was really stored.
    Reopen();
    auto place = Root(DefaultId())->FindRelationshipByCaption(caption, OxNaturesHolding, OxDirectionsFromItem);
    ASSERT_TRUE(place);
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(FindItem(place->GetToItemRQId(), true));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetSourceUrl(), url);
    EXPECT_TRUE(file->GetIsContentStored());
    EXPECT_EQ(file->GetContentFileExtn(), QStringLiteral("mht"));
    const QString saved = temp.filePath(QStringLiteral("saved.mht"));
    file->SaveContentToFile(saved);
    QFile archiveFile(saved);
    ASSERT_TRUE(archiveFile.open(QIODevice::ReadOnly));
    const TOxPythonMimeMessage archive = OxReadMimeWithPython(archiveFile.readAll());
    ASSERT_TRUE(archive.Read);
    EXPECT_TRUE(archive.Defects.isEmpty()) << archive.Defects.join(QLatin1Char(' ')).toStdString();
    // The page comes first and its image second. The page says only "dot.gif", yet the part must
    // carry the full address on the server, so the relative name has been resolved.
    ASSERT_EQ(archive.Parts.size(), 2);
    EXPECT_EQ(archive.Parts.at(0).ContentType, QStringLiteral("text/html"));
    EXPECT_TRUE(archive.Parts.at(0).Payload.contains("Served first"));
    EXPECT_EQ(archive.Parts.at(1).Location, server->Url(QStringLiteral("/files/dot.gif")));
    EXPECT_EQ(archive.Parts.at(1).Payload, QByteArray::fromBase64("R0lGODlhAQABAAAAACw="));
}

TEST_F(DocActionsTest, UndoingTheAddedPageMovesItToDeletedItemsAndRedoBringsItBack)
{
    WriteSite();
    TFormBrowser* page = Show(server->Url(QStringLiteral("/files/second.html")));
    ASSERT_TRUE(OxWaitUntil([&] { return page->PageTitle() == QStringLiteral("Second Page"); }, 10000));
    TOxDocCmdHUndoableAction add(docuaNewTopicFromCurBwsrPage);
    add.UpdateTarget(page);
    AnswerCopy();
    add.ExecuteTarget(page, true);
    ASSERT_EQ(UndoCount(), 1);
    const TOxRQId rootId = Root(DefaultId())->GetRQId();
    const TOxRQId trashId = MakeRQId(DefaultId(), QString(OxDeletedItemsFolderId));
    const QString caption = CaptionStarting(rootId, QStringLiteral("Second Page snapshot "));
    ASSERT_FALSE(caption.isEmpty());
    // Undo is a move and not a deletion: the caption must leave the root and turn up among the
    // deleted items of the same repository. Redo must reverse both halves, so a copy left behind
    // on either side fails.
    AppServices()->UndoCtlr().Undo();
    EXPECT_FALSE(ChildCaptions(rootId).contains(caption));
    EXPECT_TRUE(ChildCaptions(trashId).contains(caption));
    AppServices()->UndoCtlr().Redo();
    EXPECT_TRUE(ChildCaptions(rootId).contains(caption));
    EXPECT_FALSE(ChildCaptions(trashId).contains(caption));

    // Cancelled: nothing made, nothing to undo.
    prompter.Answers << mrCancel;
    add.ExecuteTarget(page, true);
    EXPECT_EQ(UndoCount(), 1);
}

TEST_F(DocActionsTest, BackForwardAndStopFollowThePagesOwnActions)
{
    WriteSite();
    TFormBrowser* page = Show(server->Url(QStringLiteral("/files/first.html")));
    // Loaded into the same page, so its history now holds the first page and then the second,
    // which gives the back action somewhere to go.
    Show(server->Url(QStringLiteral("/files/second.html")), page);
    QObject elsewhere;
    // Refreshes the page's actions before reading one, so the comparison is with the present state
    // and not an outdated one.
    const auto own = [&](const char* name) {
        page->UpdateActions();
        return page->Action(QLatin1String(name))->isEnabled();
    };
    // From the page itself and from a menu outside it (the page shown last).
    for (QObject* target : { static_cast<QObject*>(page), &elsewhere }) {
        // The expected values are read from the page instead of being fixed, so the six
        // comparisons, three actions on two targets, hold whatever the page's load state is.
        for (const auto& [type, name] : { std::pair { docaBack, "actBack" }, std::pair { docaForward, "actForward" },
                 std::pair { docaStop, "actStop" } }) {
            TOxDocCmdHAction action(type);
            action.UpdateTarget(target);
            EXPECT_EQ(action.GetEnabled(), own(name)) << name;
        }
    }
    TOxDocCmdHAction back(docaBack);
    back.UpdateTarget(&elsewhere);
    ASSERT_TRUE(back.GetEnabled());
    // The target is no page at all, so the action has to fall back on the page shown last. That
    // page's address proves which one went back.
    back.ExecuteTarget(&elsewhere, true);
    ASSERT_TRUE(
        OxWaitUntil([&] { return page->PageUrl() == server->Url(QStringLiteral("/files/first.html")); }, 30000));
    TOxDocCmdHAction forward(docaForward);
    // Forward may become available a little later than the address changes, so the action is
    // updated again on each poll.
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            forward.UpdateTarget(page);
            return forward.GetEnabled();
        },
        10000));

    // Without a document handler every document action is disabled.
    SetCmdHandler(chkDocument, nullptr);
    // The action was enabled a moment ago for this same page, so only the removed handler can
    // account for the change.
    forward.UpdateTarget(page);
    EXPECT_FALSE(forward.GetEnabled());
}

TEST_F(DocActionsTest, NewTabOpensBlankUnlessCtrlClicked)
{
    WriteSite();
    const QString url = server->Url(QStringLiteral("/files/first.html"));
    TFormBrowser* shown = Show(url);
    const TOxMainActionDef* def = OxFindMainAction(QStringLiteral("actDocNewTabbedBrowser"));
    ASSERT_NE(def, nullptr);
    // Made from the action table's own definition, so the test also covers that this name leads to
    // a document action. The unique_ptr owns the object; newTab is only a typed view of it.
    std::unique_ptr<TOxMCAction> made(OxNewDocCmdHAction(*def, nullptr));
    auto* newTab = dynamic_cast<TOxDocCmdHAction*>(made.get());
    ASSERT_NE(newTab, nullptr);

    // The hint depends on Ctrl alone, the address also on how the action was reached. A click with
    // Ctrl opens the shown page's address again, while Ctrl+T has the same modifier and the same
    // hint but opens a blank page, because the T key is down.
    struct TCase {
        const char* Name;
        Qt::KeyboardModifiers Modifiers;
        bool ShortcutKeyHeld;
        QString Hint;
        QString Address;
    };
    const TCase cases[] = {
        { "a plain click", Qt::NoModifier, false, QStringLiteral("New Blank Tabbed Browser"),
            QStringLiteral("about:blank") },
        { "a click with Ctrl", Qt::ControlModifier, false, QStringLiteral("New Tab"), url },
        { "Ctrl+T", Qt::ControlModifier, true, QStringLiteral("New Tab"), QStringLiteral("about:blank") },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        modifiers = c.Modifiers;
        QObject keyTarget;
        // The receiver has no tie to the action; what matters is that the events pass through the
        // application, where they can be noticed. The press goes out before the update and the
        // release after the execution, so the key counts as held during both.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_T, c.Modifiers);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_T, c.Modifiers);
        if (c.ShortcutKeyHeld)
            QCoreApplication::sendEvent(&keyTarget, &press);
        newTab->UpdateTarget(shown);
        EXPECT_TRUE(newTab->GetEnabled());
        EXPECT_EQ(newTab->GetHint(), c.Hint);
        newTab->ExecuteTarget(shown, true);
        if (c.ShortcutKeyHeld)
            QCoreApplication::sendEvent(&keyTarget, &release);
        // The new tab is now the active page. The first page remains the target of every case,
        // which is why a click with Ctrl is expected to lead to its address.
        TFormBrowser* opened = OxFormOf(handler->ActiveBrowserPage());
        ASSERT_NE(opened, shown);
        EXPECT_TRUE(OxWaitUntil([&] { return opened->PageUrl() == c.Address; }, 30000))
            << opened->PageUrl().toStdString();
    }
}
