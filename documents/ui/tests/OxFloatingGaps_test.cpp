/*
 * Runs the commands of floating browser and HTML editor windows beside an assembled main window,
 * and checks what each one does to its own page, to the main window's tabs or to the repository. A
 * test serves small pages over HTTP, opens one in a floating window, triggers the window's QAction
 * and then reads the outcome back from the page, the actions or the stored item. Page loads,
 * scripts and context queries finish asynchronously, so results are mostly polled with OxWaitUntil
 * and a limit in milliseconds. Where a main window tab is opened as well, it serves as the wrong
 * target that a misdirected command would hit.
 */
#include "OxAddressBarWidgets.h"
#include "OxBrowserHost.h"
#include "OxBrowserView.h"
#include "OxDocForms.h"
#include "OxEncodingCtlr.h"
#include "OxFormBrowser.h"
#include "OxFormFloatingBrowser.h"
#include "OxFormFloatingHtmlEditor.h"
#include "OxFormHtmlEditor.h"
#include "OxTestSupport.h"
#include "OxUCommandsUi.h"
#include "OxUCvExtension.h"
#include "OxUCvFileItem.h"
#include "OxUCvKeywordExtn.h"
#include "OxUDocCmdH.h"
#include "OxUDocumentsUi.h"
#include "OxUKeywordIndexNode.h"
#include "OxUMCActions.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUiTestSupport.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxFloatingWindowsTestSupport.h"
#include "support/OxHttpTestServer.h"
#include "support/OxMainWindowTest.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// The assembled main window, a page in one of its tabs and floating windows
// beside it.
class FloatingGapsTest : public TOxFloatingWindowsTest {
protected:
    // The charset the page's document was read in.
    static QString Charset(TFormBrowser* page)
    {
        // Lower-cased because the engine reports "UTF-8" in capitals but "windows-1252" in small
        // letters; the tests compare against lower-case names.
        return OxRunInAgentWorld(*page->Host(), QStringLiteral("document.characterSet")).toString().toLower();
    }
    static void Select(TOxBrowserHost& host, const QString& id)
    {
        // Replaces whatever was selected before. The id goes into the script unescaped, so it has
        // to be free of quotes, and the closing "true" gives the script a plain result.
        OxRunInAgentWorld(host,
            QStringLiteral("var range = document.createRange();"
                           " range.selectNodeContents(document.getElementById('%1'));"
                           " getSelection().removeAllRanges(); getSelection().addRange(range); true")
                .arg(id));
    }
    // The keywords of the item, read back from its repository.
    QStringList Keywords(const TOxRQId& relshipId)
    {
        auto relationship = FindRelship(relshipId);
        auto root = TOxKeywordIndexNode::CreateRoot(MainCmdContext(), OpenReposInfoSvcs(relshipId.ReposId));
        QList<qint32> ids;
        // The extension type number is a bit position in the mask, so the shift asks for keyword
        // extensions alone.
        const auto extensions
            = FindItem(relationship->GetToItemRQId(), true)->GetExtensionsIterator(1u << OxExtnTypeKeyword);
        for (extensions->First(); !extensions->IsDone(); extensions->Next())
            if (auto* extension = dynamic_cast<IOxCvKeywordExtn*>(extensions->GetCurrent().get()))
                ids << extension->GetKwdId();
        // The extensions hold keyword ids, not words, so the check goes from word to id. Just
        // these two words can be reported, in this order: an item with some other keyword yields
        // an empty list, and a test using a new word must add it here.
        QStringList words;
        for (const QString& word : { QStringLiteral("Zebra"), QStringLiteral("Alpha") }) {
            TOxKeywordIndexNode* node = root->FindOrAddChild(word);
            // Loaded before KwdId is read, since that id is what gets compared with the item's.
            node->Load();
            if (ids.contains(node->KwdId))
                words << word;
        }
        return words;
    }
};

TEST_F(FloatingGapsTest, TheFloatingEncodingMenuRunsTheCommandOnItsOwnPage)
{
    // The byte E9 is an e with acute accent in this charset. The hex escape ends at the "<" that
    // follows; a hex digit there would be taken into it.
    const QString latin = Served(QStringLiteral("latin.html"),
        "<html><head><meta charset=\"iso-8859-1\"><title>Latin page</title></head>"
        "<body><p>caf\xe9</p></body></html>");
    // The main window's page in front is another one in the same charset.
    TFormBrowser* tab = OxFormOf(handler->Navigate(latin));
    ASSERT_TRUE(Shows(tab, QStringLiteral("Latin page")));
    TFormFloatingBrowser* floating = OpenUrlInFloatingBrowser(latin);
    ASSERT_TRUE(floating);
    TFormBrowser* page = floating->BrowserForm();
    ASSERT_TRUE(Shows(page, QStringLiteral("Latin page")));
    // Browsers treat the label iso-8859-1 as windows-1252, so that is the name read back.
    ASSERT_EQ(Charset(page), QStringLiteral("windows-1252"));
    QAction* unicode = floating->EncodingCtlr()->EncodingActions().value(0);
    ASSERT_TRUE(unicode);
    ASSERT_EQ(unicode->data().toString(), QStringLiteral("utf-8"));

    // A command of the window: refused while another command runs.
    TOxActionSerializer::Enter();
    // Triggered between Enter and Leave, so the serializer counts a command as running at this
    // moment.
    unicode->trigger();
    TOxActionSerializer::Leave();
    // A fixed wait, because there is no event to poll for when nothing should happen. A reload
    // started by mistake gets a second to show itself in the two checks below.
    QTest::qWait(1000);
    EXPECT_FALSE(page->BrowserView()->IsLoading());
    EXPECT_EQ(Charset(page), QStringLiteral("windows-1252")) << "applied past the command layer";

    // Run, it shows this window's page again in the charset, not the
    // main window's page in front.
    unicode->trigger();
    // Both conditions are needed: the old document can still answer with its charset while the new
    // load is under way.
    EXPECT_TRUE(OxWaitUntil(
        [&] { return !page->BrowserView()->IsLoading() && Charset(page) == QLatin1String("utf-8"); }, 30000));
    // The tab holds the same address, so a command sent to the wrong page would show up here as
    // utf-8.
    EXPECT_EQ(Charset(tab), QStringLiteral("windows-1252"));
}

TEST_F(FloatingGapsTest, AddKeywordInAFloatingEditorTakesItsSelectionForItsItem)
{
    // In the main window, a page of another item with a word selected.
    const QString zoo = Served(QStringLiteral("zoo.html"),
        "<html><head><title>Zoo</title></head><body><p>The <b id='word'>Zebra</b> sleeps.</p></body></html>");
    // AddChild hands back the item and, through this pointer, its place in the tree; the tests
    // address the item by way of the place.
    std::shared_ptr<IOxCvRelationship> shownPlace;
    auto shown = AddChild(RootItem(), OxItemTypeFile, QStringLiteral("Zoo page"), &shownPlace);
    // The item carries the same address that the tab opens below, which is how the tab comes to
    // stand for this item. It is committed before the navigation.
    std::dynamic_pointer_cast<IOxCvFileItem>(shown)->SetUrl(zoo);
    CommitMainUpdates();
    TFormBrowser* tab = OxFormOf(handler->Navigate(zoo));
    ASSERT_TRUE(Shows(tab, QStringLiteral("Zoo")));
    // Without this link between tab and item, the final check that the shown item got no keyword
    // would prove nothing.
    ASSERT_EQ(tab->ItemId(), shownPlace->GetToItemRQId());
    Select(*tab->Host(), QStringLiteral("word"));
    // The script's selection reaches the view with a delay, so the test waits until the view
    // itself reports the word.
    ASSERT_TRUE(OxWaitUntil([&] { return tab->Host()->View()->selectedText() == QLatin1String("Zebra"); }, 20000));

    // A stored page edited in a floating window.
    std::shared_ptr<IOxCvRelationship> editedPlace;
    auto edited = AddChild(RootItem(), OxItemTypeFile, QStringLiteral("Edited"), &editedPlace);
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(edited);
    file->SetContentFromString(OxTestArchive(
        { { QStringLiteral("http://capture.invalid/page.html"), QStringLiteral("text/html; charset=utf-8"),
            "<html><head><title>Edited</title></head><body><p><i id='word'>Alpha</i> beta</p></body></html>" } }));
    // The content set above is a web archive, and the extension says so; the flag after it marks
    // the page as kept in the repository.
    file->SetContentFileExtn(QStringLiteral("mht"));
    file->SetIsContentStored(true);
    CommitMainUpdates();
    QPointer<TFormFloatingHtmlEditor> window = OpenItemInFloatingHtmlEditor(editedPlace->GetRQId());
    ASSERT_TRUE(window);
    auto* editor = dynamic_cast<TFormHtmlEditor*>(window->Editor());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(OxWaitUntil([&] { return !editor->IsLoading() && !editor->IsBusy(); }, 60000));
    QAction* keyword = window->Action(QStringLiteral("actAddKeyword"));
    ASSERT_TRUE(keyword);
    // Gives the editor's selection state time to arrive before the action is refreshed. The tab
    // still has "Zebra" selected here, so an action that looked at the main window would be
    // enabled.
    QTest::qWait(500);
    window->UpdateActions();
    EXPECT_FALSE(keyword->isEnabled()) << "nothing selected in the editor";

    Select(*editor->Host(), QStringLiteral("word"));
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // The enabled state is refreshed on each poll, as the selection made in the page
            // arrives later than the script call.
            window->UpdateActions();
            return keyword->isEnabled();
        },
        20000));
    keyword->trigger();
    // Two wrong outcomes are told apart: "Zebra" here would mean the selection came from the tab,
    // and a keyword on the shown item would mean the wrong item was changed.
    EXPECT_EQ(Keywords(editedPlace->GetRQId()), QStringList { QStringLiteral("Alpha") });
    EXPECT_TRUE(Keywords(shownPlace->GetRQId()).isEmpty());
}

TEST_F(FloatingGapsTest, TheContextMenusLinkCommandsActOnTheLinkUnderTheMouse)
{
    const QString target
        = Served(QStringLiteral("target.html"), "<html><head><title>Target</title></head><body>t</body></html>");
    // The layout fixes the points used below. With no body margin the link covers x 0 to 300 and y
    // 0 to 100, so (50, 50) is on it, while (50, 150) falls in the paragraph beneath.
    const QString start = Served(QStringLiteral("links.html"),
        "<html><head><title>Links</title></head><body style='margin:0'>"
        "<a href='target.html' title='The target' style='display:block;width:300px;height:100px'>go</a>"
        "<p style='height:100px'>no link here</p></body></html>");
    TFormFloatingBrowser* floating = OpenUrlInFloatingBrowser(start);
    ASSERT_TRUE(floating);
    TFormBrowser* page = floating->BrowserForm();
    ASSERT_TRUE(Shows(page, QStringLiteral("Links")));
    QMenu* popup = floating->findChild<QMenu*>(QStringLiteral("BrowserPopup"));
    ASSERT_TRUE(popup);
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("pgCtlMain"));
    ASSERT_TRUE(tabs);
    // Pages still loading are left out, so a title counts once its page has finished.
    const auto tabTitles = [&] {
        QStringList titles;
        for (TFormBrowser* shown : window->findChildren<TFormBrowser*>())
            if (!shown->BrowserView()->IsLoading())
                titles << shown->BrowserView()->Title();
        return titles;
    };
    // The context as the engine reports it when the menu is asked for.
    const auto contextAt = [&](const QPoint& point) {
        // The answer comes through a callback, so the menu signal is sent after it has arrived.
        // Emitting aboutToShow by hand runs the menu's preparation without opening a popup.
        bool known = false;
        page->QueryContext(point, [&](const TFormBrowser::TContextState&) { known = true; });
        EXPECT_TRUE(OxWaitUntil([&] { return known; }, 30000));
        Q_EMIT popup->aboutToShow();
    };
    const QStringList linkCommands { QStringLiteral("actOpenLinkInNewTabbedBrowser"),
        QStringLiteral("actOpenLinkInNewBackgroundTabbedBrowser"), QStringLiteral("actOpenLinkInNewFloatingBrowser"),
        QStringLiteral("actCopyHyperlink") };
    // The point off the link comes first, so the commands are seen disabled before the loop finds
    // them enabled.
    contextAt(QPoint(50, 150));
    for (const QString& name : linkCommands)
        EXPECT_FALSE(floating->Action(name)->isEnabled()) << name.toStdString() << " away from a link";

    struct Case {
        const char* Name;
        std::function<bool()> Done;
    };
    // Taken once, before the loop, so the cases build on each other: the first expects one more
    // tab, the second two more and two pages titled "Target". Reordering them breaks these
    // numbers.
    const int tabsBefore = tabs->count();
    const Case cases[] = {
        { "actOpenLinkInNewTabbedBrowser",
            [&] { return tabs->count() == tabsBefore + 1 && tabTitles().contains(QStringLiteral("Target")); } },
        { "actOpenLinkInNewBackgroundTabbedBrowser",
            [&] { return tabs->count() == tabsBefore + 2 && tabTitles().count(QStringLiteral("Target")) == 2; } },
        { "actOpenLinkInNewFloatingBrowser",
            [&] {
                // The window under test is itself in this list and is skipped; the first other
                // floating browser found decides the result.
                for (QWidget* other : OxFloatingWindows())
                    if (auto* opened = qobject_cast<TFormFloatingBrowser*>(other); opened && opened != floating)
                        return !opened->BrowserForm()->BrowserView()->IsLoading()
                            && opened->BrowserForm()->BrowserView()->Title() == QLatin1String("Target");
                return false;
            } },
        { "actCopyHyperlink", [&] { return QGuiApplication::clipboard()->text().contains(target); } },
    };
    // The context is queried anew for each command, so every case starts from the link under the
    // mouse.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        contextAt(QPoint(50, 50));
        QAction* command = floating->Action(QLatin1String(c.Name));
        ASSERT_TRUE(command->isEnabled());
        command->trigger();
        EXPECT_TRUE(OxWaitUntil(c.Done, 60000));
        EXPECT_EQ(page->PageUrl(), start) << "the floating page stays";
    }
}

TEST_F(FloatingGapsTest, NewTabbedBrowserShowsTheFloatingPageInATab)
{
    const QString url
        = Served(QStringLiteral("copied.html"), "<html><head><title>Copied</title></head><body>c</body></html>");
    TFormFloatingBrowser* floating = OpenUrlInFloatingBrowser(url);
    ASSERT_TRUE(floating);
    ASSERT_TRUE(Shows(floating->BrowserForm(), QStringLiteral("Copied")));
    floating->Action(QStringLiteral("actNewTabbedBrowser"))->trigger();
    TFormBrowser* tab = nullptr;
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            // The active page can be missing or still the earlier one while the new tab is being
            // made, hence the null test and the repeated lookup.
            tab = OxFormOf(handler->ActiveBrowserPage());
            return tab && tab != floating->BrowserForm() && !tab->BrowserView()->IsLoading()
                && tab->BrowserView()->Title() == QLatin1String("Copied");
        },
        60000));
}

TEST_F(FloatingGapsTest, CustomZoomAsksForAnyPercentageInBothWindows)
{
    const QString url
        = Served(QStringLiteral("zoomed.html"), "<html><head><title>Zoomed</title></head><body>z</body></html>");
    TFormFloatingBrowser* browser = OpenUrlInFloatingBrowser(url);
    ASSERT_TRUE(browser);
    TFormBrowser* page = browser->BrowserForm();
    ASSERT_TRUE(Shows(page, QStringLiteral("Zoomed")));

    const auto place = AddStoredPage(QStringLiteral("Zoomed page"), "<html><body><p>z</p></body></html>");
    QPointer<TFormFloatingHtmlEditor> editorWindow = OpenItemInFloatingHtmlEditor(place->GetRQId());
    ASSERT_TRUE(editorWindow);
    auto* editor = dynamic_cast<TFormHtmlEditor*>(editorWindow->Editor());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(OxWaitUntil([&] { return !editor->IsLoading() && !editor->IsBusy(); }, 60000));

    // The dialog, answered whenever it is the modal one.
    QTimer answer;
    // The timer's handler reads these by reference, so each case sets them before it triggers the
    // action.
    int typed = 0;
    bool ok = true;
    int asked = 0;
    // The dialog is modal and holds up trigger() until it closes, so it has to be answered from a
    // timer that fires inside the dialog's own event loop. Other modal windows are left alone.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != QLatin1String("FormCustomZoom"))
            return;
        ++asked;
        modal->findChild<QSpinBox*>(QStringLiteral("edPercent"))->setValue(typed);
        modal->findChild<QPushButton*>(ok ? QStringLiteral("btnOK") : QStringLiteral("btnCancel"))->click();
    });
    answer.start(50);
    struct Case {
        const char* Name;
        QWidget* Window;
        std::function<int()> Zoom;
        int Typed;
        bool Ok;
        int Expected;
    };
    // The order matters: Cancel types 60 and must leave the 180 set by the case before it. The
    // editor then gets 60, a value the browser never took.
    const Case cases[] = {
        { "browser, OK", browser, [&] { return page->OpticalZoom(); }, 180, true, 180 },
        { "browser, Cancel", browser, [&] { return page->OpticalZoom(); }, 60, false, 180 },
        { "editor, OK", editorWindow.data(), [&] { return editor->Zoom(); }, 60, true, 60 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        typed = c.Typed;
        ok = c.Ok;
        asked = 0;
        QAction* custom = c.Window->findChild<QAction*>(QStringLiteral("actOpticalZoomCustom"));
        ASSERT_TRUE(custom);
        // The browser's zoom menu gets its opening signal before the action is checked; the editor
        // case goes without it.
        if (c.Window == browser)
            Q_EMIT browser->findChild<QMenu*>(QStringLiteral("pumZoom"))->aboutToShow();
        ASSERT_TRUE(custom->isEnabled());
        custom->trigger();
        // Exactly one dialog was answered by the time trigger() returned, so the zoom can be read
        // at once without polling.
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(c.Zoom(), c.Expected);
        // The single percent sign after the placeholder stays as text, so 180 gives "180%".
        EXPECT_EQ(c.Window->findChild<QToolButton*>(QStringLiteral("btnOpticalZoom"))->text(),
            QStringLiteral("%1%").arg(c.Expected));
    }
}

TEST_F(FloatingGapsTest, RefreshAndGoHomeRunThePagesOwnActions)
{
    const QString url
        = Served(QStringLiteral("fresh.html"), "<html><head><title>Fresh</title></head><body>f</body></html>");
    TFormFloatingBrowser* floating = OpenUrlInFloatingBrowser(url);
    ASSERT_TRUE(floating);
    ASSERT_TRUE(Shows(floating->BrowserForm(), QStringLiteral("Fresh")));
    // Counts the page's fetches in the server's request list. A reload leaves title and address as
    // they were, so a growing count is the evidence of a real refresh.
    const auto asked = [&] { return server->Requests().filter(QStringLiteral("/files/fresh.html")).size(); };
    const qsizetype before = asked();
    floating->Action(QStringLiteral("actRefresh"))->trigger();
    EXPECT_TRUE(OxWaitUntil([&] { return asked() > before; }, 30000)) << "fetched again";
    // Lets the refreshed page finish before the next command starts another navigation.
    ASSERT_TRUE(Shows(floating->BrowserForm(), QStringLiteral("Fresh")));

    floating->Action(QStringLiteral("actGoHome"))->trigger();
    EXPECT_TRUE(OxWaitUntil([&] { return floating->windowTitle() == QLatin1String("Blank"); }, 30000));
    EXPECT_FALSE(floating->AddressHolder()->SiteIcon()->isEnabled());
}

} // namespace
