/*
 * Tests the window's page commands against a real web page that a loopback server delivers into a
 * tab. SetUp writes the files, starts the server and the window, and waits until the page and its
 * highlighter document are ready. A test then refreshes the actions, triggers one by name and
 * looks at the page, the clipboard or the tabs. Page scripts and highlighter reads answer through
 * callbacks, so the helpers turn them into waits with a time limit. One shared timer answers modal
 * dialogs while the triggering call is still blocked.
 */
#include "OxBrowserHost.h"
#include "OxBrowserView.h"
#include "OxDocForms.h"
#include "OxFormBrowser.h"
#include "OxFormFloatingBrowser.h"
#include "OxFormFloatingHtmlEditor.h"
#include "OxFormMain.h"
#include "OxHighlightBrowser.h"
#include "OxMainActions.h"
#include "OxTestSupport.h"
#include "OxUCommandsUi.h"
#include "OxUCvFileItem.h"
#include "OxUDataObject.h"
#include "OxUDocCmdH.h"
#include "OxUDocumentsUi.h"
#include "OxUMainCmdH.h"
#include "support/OxDocumentsWindowTestSupport.h"
#include "support/OxHttpTestServer.h"
#include "support/OxMainWindowTest.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <gtest/gtest.h>

namespace {

// The citation the test's reference format gives, with what it was asked.
class TRecordedCitation : public IOxCitationBuilder {
public:
    // Title and author come back in distinct markup, so a test can tell the rich text on the
    // clipboard from the plain text made of it. The request is copied into the list and can be
    // examined after the call.
    QString BuildCitationHtml(const TOxCitationRequest& request) override
    {
        Asked << request;
        return QStringLiteral("<p><b>%1</b> by %2</p>").arg(request.Title, request.Author);
    }
    QList<TOxCitationRequest> Asked;
};

// The assembled window with the document layer and a page of the loopback
// server shown in a tab of the main page area.
class DocPageFromWindowTest : public TOxDocumentsWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // The link is a block of 300 by 100 pixels in the top left corner, with no body margin.
        // The context tests rely on this: (20, 20) hits the link and (20, 160) lies below it.
        Serve("utf.html",
            "<html><head><meta charset=\"utf-8\"><meta name=\"author\" content=\"Ann Page\">"
            "<title>Unicode page</title></head><body style='margin:0'>"
            "<a href='next.html' style='display:block;width:300px;height:100px'>Next one</a>"
            "<p>caf\xc3\xa9 noir and more words</p></body></html>");
        Serve("next.html", "<html><head><title>Next page</title></head><body>next</body></html>");
        server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), root.path() });
        ASSERT_TRUE(server->IsRunning());
        TOxDocumentsWindowTest::SetUp();
        Start();
        ASSERT_NE(DocCmdH(), nullptr);
        // The command handler is there only after Start, and the page is opened through it, so it
        // becomes a regular tab of the window.
        page = OxFormOf(DocCmdH()->Navigate(server->Url(QStringLiteral("/files/utf.html"))));
        ASSERT_TRUE(page);
        ASSERT_TRUE(Loaded(page, QStringLiteral("Unicode page")));
    }
    void TearDown() override
    {
        // The timer stops first, so no answer fires during the teardown. Floating browsers are
        // windows of their own and are deleted before the main window is taken down.
        FAnswer.stop();
        for (QWidget* floating : OxFloatingWindows())
            delete floating;
        MainWindowTest::TearDown();
    }

    // Writes into the directory the server was started on, where the file appears under /files/. A
    // test may add pages while the server is running, as the long page does.
    void Serve(const char* name, const QByteArray& body)
    {
        QFile file(root.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    }
    // The title tells the wanted page from the one shown before it, for which loading may also be
    // finished. The top document is required too, because the highlight commands need the
    // highlighter to have read the page.
    static bool Loaded(TFormBrowser* shown, const QString& title)
    {
        return OxWaitUntil(
            [&] {
                return !shown->BrowserView()->IsLoading() && shown->BrowserView()->Title() == title
                    && shown->BrowserView()->Highlighter()->TopDocument();
            },
            60000);
    }
    QAction* Action(const char* name)
    {
        QAction* action = window->Actions()->Action(QLatin1String(name));
        EXPECT_TRUE(action) << name;
        return action;
    }
    bool Enabled(const char* name)
    {
        // Enabled states are refreshed by an update of the actions, so one is forced here instead
        // of relying on the window's idle time.
        window->Actions()->UpdateActions();
        return Action(name)->isEnabled();
    }
    // Run as the user does once the idle update enabled it.
    bool Run(const char* name)
    {
        // Each try updates the actions again. False means the action stayed disabled for ten
        // seconds and was not triggered.
        if (!OxWaitUntil([&] { return Enabled(name); }, 10000))
            return false;
        Action(name)->trigger();
        return true;
    }
    // Answers the modal dialog of that name whenever it is the modal one:
    // buttons are clicked, never typed, so the focus does not matter.
    void AnswerModal(const QString& name, std::function<void(QWidget* dialog)> answer)
    {
        // One timer serves all dialogs, so the previous answer is disconnected first; otherwise
        // both would run on each tick.
        QObject::disconnect(&FAnswer, nullptr, nullptr, nullptr);
        // Name and answer are captured by value because the connection outlives this call. What
        // the answer itself refers to must live until the caller stops the timer.
        QObject::connect(&FAnswer, &QTimer::timeout, [name, answer] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->objectName() == name)
                answer(modal);
        });
        FAnswer.start(50);
    }
    // Runs a script in the page and waits for its result; if none comes within 20 seconds, the
    // returned variant is invalid. The application world shares the page's DOM but not its script
    // variables, so the page's own scripts cannot interfere with names used here.
    QVariant Script(const QString& script)
    {
        QVariant result;
        bool done = false;
        page->Host()->Page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        OxWaitUntil([&] { return done; }, 20000);
        return result;
    }
    QString BodyText() { return Script(QStringLiteral("document.body.innerText")).toString(); }
    // The link's or the page's context, as a right click there sets it.
    void ContextAt(const QPoint& point)
    {
        bool known = false;
        page->QueryContext(point, [&](const TFormBrowser::TContextState&) { known = true; });
        ASSERT_TRUE(OxWaitUntil([&] { return known; }, 30000));
    }
    // The highlighter reads the page anew; every change sent before has
    // reached the page by then.
    void RefreshThen(const std::function<void()>& action = {})
    {
        bool done = false;
        page->BrowserView()->Highlighter()->Refresh([&] {
            if (action)
                action();
            done = true;
        });
        ASSERT_TRUE(OxWaitUntil([&] { return done; }, 30000));
    }
    int PageTabs() const
    {
        auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("pgCtlMain"));
        return tabs ? tabs->count() : -1;
    }

    // The directory is declared before the server, so at the end the server is destroyed first and
    // the files it delivers are removed after it.
    QTemporaryDir root;
    std::unique_ptr<TOxHttpTestServer> server;
    TFormBrowser* page = nullptr;
    QTimer FAnswer;
};

} // namespace

TEST_F(DocPageFromWindowTest, TextSizesAndZoomsOfTheWindowReachThePageInTheTab)
{
    ASSERT_TRUE(Run("actTextZoomLarge"));
    EXPECT_EQ(page->TextZoom(), 3);
    window->Actions()->UpdateActions();
    // The sizes exclude each other: choosing Large must also take the check mark from Medium.
    EXPECT_TRUE(Action("actTextZoomLarge")->isChecked());
    EXPECT_FALSE(Action("actTextZoomMedium")->isChecked());
    EXPECT_EQ(TOxMainCmdH::Instance()->GetBrowserTextZoom(), 3) << "kept for the pages to come";

    ASSERT_TRUE(Run("actOpticalZoom150"));
    EXPECT_EQ(page->OpticalZoom(), 150);
    window->Actions()->UpdateActions();
    EXPECT_TRUE(Action("actOpticalZoom150")->isChecked());
    EXPECT_FALSE(Action("actOpticalZoom100")->isChecked());
    ASSERT_TRUE(Run("actOpticalZoomIn"));
    // Only the direction is checked, so the size of a zoom step can change without breaking the
    // test.
    EXPECT_GT(page->OpticalZoom(), 150);

    // "Custom..." asks for the percentage of the same page.
    int asked = 0;
    // The answer is in place before the action runs, because Run returns only when the dialog has
    // been closed.
    AnswerModal(QStringLiteral("FormCustomZoom"), [&](QWidget* dialog) {
        ++asked;
        dialog->findChild<QSpinBox*>(QStringLiteral("edPercent"))->setValue(180);
        dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    });
    ASSERT_TRUE(Run("actOpticalZoomCustom"));
    // Stopped at once, since the answer refers to local variables of this test.
    FAnswer.stop();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(page->OpticalZoom(), 180);
}

TEST_F(DocPageFromWindowTest, PrintOfTheWindowAsksThePagesPrinter)
{
    int asked = 0;
    AnswerModal(QStringLiteral("PrintDialog"), [&](QWidget* dialog) {
        ++asked;
        // Rejecting the dialog ends the command without printing; that it came up once is all the
        // test needs.
        static_cast<QDialog*>(dialog)->reject();
    });
    ASSERT_TRUE(Run("actPrint"));
    FAnswer.stop();
    EXPECT_EQ(asked, 1);
}

TEST_F(DocPageFromWindowTest, AnEncodingOfTheWindowsMenuShowsThePageInIt)
{
    // Shows that the page is first read as UTF-8, so the garbled text further down can come only
    // from the chosen encoding.
    EXPECT_TRUE(BodyText().contains(QStringLiteral("caf\u00e9 noir")));
    QMenu* encoding = window->Actions()->Menu(QStringLiteral("mEncoding"));
    ASSERT_TRUE(encoding);
    QAction* western = nullptr;
    for (QAction* entry : encoding->actions())
        if (entry->text() == QLatin1String("Western European (Windows-1252)"))
            western = entry;
    ASSERT_TRUE(western);
    // The menu is not really opened, so the signal that would precede its display is sent by hand.
    // The entry becomes usable some time after that, hence the wait.
    Q_EMIT encoding->aboutToShow();
    ASSERT_TRUE(OxWaitUntil([&] { return western->isEnabled(); }, 20000));
    western->trigger();
    // Read again in that charset: the two UTF-8 bytes become two letters.
    EXPECT_TRUE(OxWaitUntil([&] { return BodyText().contains(QStringLiteral("caf\u00c3\u00a9 noir")); }, 30000))
        << BodyText().toStdString();
}

TEST_F(DocPageFromWindowTest, LinkCommandsActOnTheLinkTheContextMenuWasOpenedOn)
{
    const char* const linkCommands[] = { "actDocOpenLinkInNewTabbedBrowser",
        "actDocOpenLinkInNewBackgroundTabbedBrowser", "actDocOpenLinkInNewFloatingBrowser", "actDocCopyHyperlink" };
    // Below the link first: the four commands must be disabled here, which gives the enabled state
    // on the link its meaning.
    ContextAt({ 20, 160 });
    for (const char* name : linkCommands)
        EXPECT_FALSE(Enabled(name)) << name << " away from a link";
    ContextAt({ 20, 20 });
    for (const char* name : linkCommands)
        EXPECT_TRUE(Enabled(name)) << name << " on a link";
    const QString next = server->Url(QStringLiteral("/files/next.html"));

    // Emptied first, so a link left on the clipboard earlier cannot pass for the copied one.
    QApplication::clipboard()->clear();
    ASSERT_TRUE(Run("actDocCopyHyperlink"));
    EXPECT_EQ(QApplication::clipboard()->text(), next);

    // In the background: a new tab, the page's own stays in front.
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("pgCtlMain"));
    ASSERT_TRUE(tabs);
    const int before = tabs->count();
    ASSERT_TRUE(Run("actDocOpenLinkInNewBackgroundTabbedBrowser"));
    ASSERT_TRUE(OxWaitUntil([&] { return tabs->count() == before + 1; }, 10000));
    // A tab's widget is a container around the page, so the front tab is recognised by being an
    // ancestor of the page.
    EXPECT_TRUE(tabs->currentWidget()->isAncestorOf(page));

    // Shown: the new tab comes to the front with the link's page.
    ASSERT_TRUE(Run("actDocOpenLinkInNewTabbedBrowser"));
    // The background tab is still open, so this is the second one on top of the starting count.
    ASSERT_TRUE(OxWaitUntil([&] { return tabs->count() == before + 2; }, 10000));
    EXPECT_FALSE(tabs->currentWidget()->isAncestorOf(page));
    TFormBrowser* shown = tabs->currentWidget()->findChild<TFormBrowser*>();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(Loaded(shown, QStringLiteral("Next page")));

    // In a floating browser, from the page's tab again.
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->isAncestorOf(page))
            tabs->setCurrentIndex(i);
    // The page's tab is in front again, and its context is set anew before the next link command
    // uses it.
    ContextAt({ 20, 20 });
    ASSERT_TRUE(Run("actDocOpenLinkInNewFloatingBrowser"));
    ASSERT_EQ(OxFloatingWindows().size(), 1);
    auto* floating = qobject_cast<TFormFloatingBrowser*>(OxFloatingWindows().first());
    ASSERT_TRUE(floating);
    EXPECT_TRUE(Loaded(floating->BrowserForm(), QStringLiteral("Next page")));
}

TEST_F(DocPageFromWindowTest, TheCitationOfThePageGoesToTheClipboardAsRichText)
{
    // Without reference formats nothing could be copied, and folder watches
    // have no dialog yet: neither entry is offered.
    EXPECT_FALSE(Enabled("actDocCopyRefToClipboard"));
    EXPECT_FALSE(Enabled("actDocManageDirWatchers"));
    auto citations = std::make_shared<TRecordedCitation>();
    DocCmdH()->CitationBuilder = citations;
    // One second is taken off so that an access date stored with less precision than the clock
    // does not fall before the mark.
    const TOxDateTime before = TOxDateTime::FromDateTime(QDateTime::currentDateTimeUtc().addSecs(-1));
    ASSERT_TRUE(Run("actDocCopyRefToClipboard"));
    ASSERT_EQ(citations->Asked.size(), 1);
    // A reference into the recorded list; it is not used after the next copy, which appends to the
    // list and may move its elements.
    const TOxCitationRequest& web = citations->Asked.first();
    EXPECT_EQ(web.Title, QStringLiteral("Unicode page"));
    EXPECT_EQ(web.Author, QStringLiteral("Ann Page")) << "the page's own author without an item";
    EXPECT_EQ(web.Url, server->Url(QStringLiteral("/files/utf.html")));
    EXPECT_FALSE(web.AccessDate.IsNull());
    EXPECT_FALSE(web.AccessDate < before) << "accessed now";
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->html().contains(QStringLiteral("<b>Unicode page</b> by Ann Page")));
    // The clipboard also carries plain text, the same citation without its tags. It is trimmed
    // because the conversion from a paragraph may leave line breaks at the ends.
    EXPECT_EQ(copied->text().trimmed(), QStringLiteral("Unicode page by Ann Page"));

    // A page showing a file item cites the item's author and file dates.
    std::shared_ptr<IOxCvRelationship> place;
    // The item's caption, "Stored", differs from the page title on purpose: the last check expects
    // the title still to come from the page while author and date come from the item.
    auto item = AddChild(RootItem(), OxItemTypeFile, QStringLiteral("Stored"), &place);
    auto* file = dynamic_cast<IOxCvFileItem*>(item.get());
    ASSERT_TRUE(file);
    file->SetAuthor(QStringLiteral("Item Author"));
    const TOxDateTime modified = TOxDateTime::FromDateTime(QDateTime(QDate(2020, 5, 6), QTime(7, 8), Qt::UTC));
    file->SetFileLastModified(modified);
    CommitMainUpdates();
    // Ties the page to the item's place after the commit, so the lookup behind the citation finds
    // the stored author and date.
    page->SetRelship(place->GetRQId());
    ASSERT_TRUE(Run("actDocCopyRefToClipboard"));
    ASSERT_EQ(citations->Asked.size(), 2);
    EXPECT_EQ(citations->Asked.last().Author, QStringLiteral("Item Author"));
    EXPECT_EQ(citations->Asked.last().PublicationDate, modified);
    EXPECT_EQ(citations->Asked.last().Title, QStringLiteral("Unicode page"));
}

TEST_F(DocPageFromWindowTest, HighlightWordsMarksTheWordsAskedForAndTheDragBandToggles)
{
    // The extra spaces before, between and after the words test the splitting: two words are
    // meant, and no empty ones.
    prompter.AnswerInput(QStringLiteral("  noir   words "));
    ASSERT_TRUE(Run("actDocHighlightWords"));
    ASSERT_EQ(prompter.InputPrompts.size(), 1);
    EXPECT_EQ(prompter.InputPrompts.first(), QStringLiteral("Enter the words to highlight"));
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            // Read once for each try, so the three searches look at the same state of the page.
            const QString legend = BodyText();
            return legend.contains(QStringLiteral("These words have been highlighted:"))
                && legend.contains(QStringLiteral("noir")) && legend.contains(QStringLiteral("words"));
        },
        30000))
        << BodyText().toStdString();

    // The band starts switched off, and the check mark is read after an update each time, because
    // the toggle alone need not refresh it.
    EXPECT_FALSE(Action("actDocToggleDragBand")->isChecked());
    ASSERT_TRUE(Run("actDocToggleDragBand"));
    window->Actions()->UpdateActions();
    EXPECT_TRUE(Action("actDocToggleDragBand")->isChecked());
    ASSERT_TRUE(Run("actDocToggleDragBand"));
    window->Actions()->UpdateActions();
    EXPECT_FALSE(Action("actDocToggleDragBand")->isChecked());
}

TEST_F(DocPageFromWindowTest, NextAndPreviousHighlightGoToHighlightsOutOfView)
{
    // The target paragraph lies about 4000 pixels down with as much space below it, so it can be
    // scrolled to the top of the view and also right out of it in either direction.
    Serve("long.html",
        "<html><head><title>Long page</title></head><body><p>Top words</p>"
        "<div style='height:4000px'></div><p id='far'>Far words</p>"
        "<div style='height:4000px'></div></body></html>");
    page->NavigateTo(server->Url(QStringLiteral("/files/long.html")));
    ASSERT_TRUE(Loaded(page, QStringLiteral("Long page")));
    // Next and previous are judged by positions from the highlighter's last reading, so it is
    // refreshed after each scroll before the actions are checked.
    RefreshThen();
    // Nothing highlighted: nothing to go to.
    EXPECT_FALSE(Enabled("actDocNextHighlight"));
    EXPECT_FALSE(Enabled("actDocPrevHighlight"));

    // The paragraph is selected through the DOM, and the closing "true" gives the script a value
    // that shows it ran to its end.
    ASSERT_TRUE(Script(QStringLiteral("var r = document.createRange();"
                                      "r.selectNodeContents(document.getElementById('far'));"
                                      "getSelection().removeAllRanges(); getSelection().addRange(r); true"))
                    .toBool());
    TOxHighlighter& highlighter = page->BrowserView()->Highlighter()->Highlighter();
    // Highlighting happens inside the refresh callback, because the highlighter knows of the new
    // selection only after reading the page again.
    RefreshThen([&] { highlighter.HighlightSelection(nullptr); });
    // The count can be right while the page is still being painted, so both are awaited before the
    // page is scrolled.
    ASSERT_TRUE(OxWaitUntil([&] { return highlighter.GetHighlightCount() == 1 && !highlighter.IsPainting(); }, 30000));
    Script(QStringLiteral("getSelection().removeAllRanges(); window.scrollTo(0, 0); true"));
    RefreshThen();
    EXPECT_TRUE(Enabled("actDocNextHighlight")) << "one below the view";
    EXPECT_FALSE(Enabled("actDocPrevHighlight"));

    ASSERT_TRUE(Run("actDocNextHighlight"));
    // The paragraph starts shortly after 4000 pixels, so passing 3000 shows that the page jumped
    // towards it, whatever the exact margins are.
    EXPECT_TRUE(OxWaitUntil([&] { return Script(QStringLiteral("window.scrollY")).toInt() > 3000; }, 20000));
    RefreshThen();
    // A highlight within the view is neither ahead nor behind, so with a single highlight both
    // directions are disabled.
    EXPECT_FALSE(Enabled("actDocNextHighlight")) << "shown at the top of the view";
    EXPECT_FALSE(Enabled("actDocPrevHighlight"));
    Script(QStringLiteral("window.scrollTo(0, document.body.scrollHeight); true"));
    RefreshThen();
    EXPECT_TRUE(Enabled("actDocPrevHighlight")) << "one above the view";
    ASSERT_TRUE(Run("actDocPrevHighlight"));
    // From the bottom, far below the paragraph, the view must come back to around 4000; the limit
    // of 4500 leaves room for where in the view it is placed.
    EXPECT_TRUE(OxWaitUntil([&] { return Script(QStringLiteral("window.scrollY")).toInt() < 4500; }, 20000));
}
