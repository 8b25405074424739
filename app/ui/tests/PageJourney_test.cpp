/*
 * Follows web pages through the program as a user meets them: clipped or linked by a drop on the
 * tree, opened in a tab or floating window, highlighted, annotated, copied, and opened again after
 * a restart. The free functions ask the page shown in the browser for its text, highlights and
 * pictures, and the fixture adds the page's pop-up menu and opening from the tree. The web engine
 * answers and draws in its own time, so nearly every action is followed by a wait for its effect
 * before the next one. Pointers to pages and widgets are fetched again after each restart.
 */
#include "OxAddressBarWidgets.h"
#include "OxBrowserHost.h"
#include "OxBrowserView.h"
#include "OxDMGlobalSettings.h"
#include "OxFormBrowser.h"
#include "OxFormFloatingBrowser.h"
#include "OxFormHtmlEditor.h"
#include "OxFormMain.h"
#include "OxHighlightBrowser.h"
#include "OxTestSupport.h"
#include "OxUiTestSupport.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxHttpTestServer.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// The picture's address is relative, so it is served from the directory of the page itself. A
// stored copy has to bring the picture along to show it once the server is gone.
const char TidesPage[] = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tide tables</title></head>"
                         "<body><h1>Tide tables</h1><p>High water at noon in the harbour.</p>"
                         "<p><img src=\"buoy.png\" alt=\"buoy\"></p></body></html>";

// The engine hands the text to a callback later, so the call waits until the callback has run.
// With no answer within 10 seconds the text is empty.
QString PageText(TFormBrowser* page)
{
    QString text;
    bool done = false;
    page->Host()->View()->page()->toPlainText([&](const QString& value) {
        text = value;
        done = true;
    });
    OxWaitUntil([&] { return done; }, 10000);
    return text;
}

// The page's text as it shows, once it holds the words.
bool PageShows(TFormBrowser* page, const QString& words, int patienceMs = 30000)
{
    // Each try asks the page afresh, so text that arrives late is still found. One try may itself
    // wait up to 10 seconds in PageText, so a short patienceMs does not cap the whole call.
    return OxWaitUntil([&] { return PageText(page).contains(words); }, patienceMs);
}

// 0 while the page has no highlighter yet, so it can be polled from the moment the page opens.
int ShownHighlights(TFormBrowser* page)
{
    TOxHighlightBrowser* highlights = page->BrowserView()->Highlighter();
    return highlights ? highlights->Highlighter().GetHighlightCount() : 0;
}

// The natural width of the page's first annotation picture: 0 while there
// is none, or while it did not load (a broken picture).
int AnnotationPictureWidth(TFormBrowser* page)
{
    // A picture that failed to load also counts as complete, but its natural width is 0; a width
    // above 0 therefore shows that it was really decoded. The picture is found by the start of its
    // id, since the rest differs from one highlight to the next.
    return OxRunInBrowserPage(page,
        QStringLiteral("(function () { var i = document.querySelector('img[id^=\"OXHIGHLIGHT::\"]');"
                       " return i && i.complete ? i.naturalWidth : 0; })()"))
        .toInt();
}

// Whether the annotation's picture on the page is the program's picture of
// that name (a stored page's archive gets it inline).
bool AnnotationPictureIs(TFormBrowser* page, const QString& name)
{
    // The attribute is read as it is written in the page, not resolved to a full address, so the
    // inline form and the path form can be told apart. The page must already have the picture; the
    // tests wait for it with AnnotationPictureWidth first.
    const QString source = OxRunInBrowserPage(
        page, QStringLiteral("document.querySelector('img[id^=\"OXHIGHLIGHT::\"]').getAttribute('src')"))
                               .toString();
    const QString inlinePrefix = QStringLiteral("data:image/gif;base64,");
    // For a picture named by path, the slash before the name matters: "/013.gif" matches, while a
    // file called "x013.gif" does not.
    if (!source.startsWith(inlinePrefix))
        return source.endsWith(QLatin1Char('/') + name);
    QFile picture(QStringLiteral(":/annotations/") + name);
    // For an inline picture, what follows the prefix is decoded and compared byte by byte with the
    // program's own file. A name the program has no picture for gives false.
    return picture.open(QIODevice::ReadOnly)
        && QByteArray::fromBase64(source.mid(inlinePrefix.size()).toLatin1()) == picture.readAll();
}

// The item under the folder opened from the tree with File > Open.
class PageJourneyTest : public JourneyTest {
protected:
    // A right click on the page, then the enabled entry chosen with the keyboard.
    void PagePopupMenu(TFormBrowser* page, const QPoint& point, const QString& caption)
    {
        // The view hands its input to an inner widget, its focus proxy; mouse and key events have
        // to be sent there to reach the page.
        OxPagePopupMenu(page->Host()->View()->focusProxy(), point, caption);
    }

    // The folder is expanded first so that the item's row is there to click. It returns at the
    // first step that fails and does not wait for the page, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE and then wait for OxPageInFront.
    void OpenFromTree(const QString& folder, const QString& caption)
    {
        ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(folder));
        ASSERT_NO_FATAL_FAILURE(ClickTreeRow(caption));
        ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    }
};

using PageJourney = PageJourneyTest;

// A clipping dragged from a browser is a page the item keeps. Shown in a tab,
// it stands under the item's own address; the highlight made from the page's
// pop-up menu belongs to that address, so after a restart the Highlights
// pane names the item's address and the page opened again shows it.
TEST_F(PageJourney, AHighlightOnAStoredPageStaysWithItsItem)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour")));
    const QModelIndex folder = TreeRow(QStringLiteral("Harbour"));
    // No server is started in this test, so the words shown later can come only from what the drop
    // itself carried.
    ASSERT_TRUE(Drop(Tree()->viewport(),
        OxFirefoxSelectionDrag(QStringLiteral("<p>High water at noon in the harbour.</p>"),
            QStringLiteral("High water at noon in the harbour."), QStringLiteral("http://127.0.0.1:9/tides.html")),
        Tree()->visualRect(folder).center()))
        << "the tree refused the browser's drop";
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour")));
    // The folder was made empty just before, so a single row is the clipping.
    ASSERT_TRUE(OxWaitUntil([&] { return List() && List()->model() && List()->model()->rowCount() == 1; }, 10000))
        << "no clipping in the folder";
    QString caption;
    // The program chooses the clipping's name, so it is read from the list. The column is found by
    // its heading, which leaves the order of the columns free.
    for (int column = 0; column < List()->model()->columnCount(); ++column)
        if (List()->model()->headerData(column, Qt::Horizontal).toString() == QLatin1String("Title"))
            caption = List()->model()->index(0, column).data().toString();
    ASSERT_FALSE(caption.isEmpty());
    Shot(QStringLiteral("clipped"));

    ASSERT_NO_FATAL_FAILURE(OpenFromTree(QStringLiteral("Harbour"), caption));
    TFormBrowser* page = nullptr;
    // The result is kept and checked after the screenshot, so a failure leaves a picture of what
    // was in front.
    const bool opened = OxWaitUntil([&] { return (page = OxPageInFront(MainTabs())) != nullptr; }, 10000);
    Shot(QStringLiteral("opened"));
    ASSERT_TRUE(opened) << TabCaptions().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(PageShows(page, QStringLiteral("High water"))) << "the stored page did not show";
    EXPECT_FALSE(MainTabs()->tabIcon(MainTabs()->currentIndex()).isNull()) << "the page's tab has no icon";
    auto* address = Window().findChild<TOxAddressBarWidget*>();
    ASSERT_NE(address, nullptr);
    EXPECT_TRUE(
        OxWaitUntil([&] { return address->AddressBox()->currentText().startsWith(QLatin1String("cv://")); }, 5000))
        << "the address box shows " << address->AddressBox()->currentText().toStdString();

    const QPoint middle(page->Host()->View()->width() / 3, 20);
    ASSERT_NO_FATAL_FAILURE(PagePopupMenu(page, middle, QStringLiteral("Select All")));
    // The selection is made in the engine and reported back later. Without this wait the pop-up
    // menu could open before there is anything to highlight.
    ASSERT_TRUE(OxWaitUntil([&] { return page->Host()->View()->page()->hasSelection(); }, 10000));
    ASSERT_NO_FATAL_FAILURE(PagePopupMenu(page, middle, QStringLiteral("Highlight Selection")));
    ASSERT_TRUE(OxWaitUntil([&] { return ShownHighlights(page) == 1; }, 10000)) << "no highlight made";
    Shot(QStringLiteral("highlighted"));

    ASSERT_NO_FATAL_FAILURE(Restart());
    QToolButton* highlights = OxShownToolButton(&Window(), QStringLiteral("Highlights"));
    ASSERT_NE(highlights, nullptr);
    QTest::mouseClick(highlights, Qt::LeftButton);
    // The pane names the page by the address it came from, not by the
    // item's own, and its columns take the row's width.
    QStringList listed;
    const QString pageAddress = QStringLiteral("http://127.0.0.1:9/tides.html");
    // The wait's own result is not used: the three checks below look at the last texts gathered
    // and print them when they fail.
    OxWaitUntil(
        [&] {
            listed = OxShownListTexts(&Window());
            return listed.contains(pageAddress);
        },
        10000);
    EXPECT_TRUE(listed.contains(pageAddress))
        << "the Highlights pane does not name the page's address: " << listed.join(QLatin1Char('|')).toStdString();
    // Joined into one string so that the search finds the words inside any of the texts, not just
    // a text equal to them.
    EXPECT_FALSE(listed.join(QLatin1Char('\n')).contains(QLatin1String("cv://")))
        << "the Highlights pane names the item's id: " << listed.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(listed.join(QLatin1Char('\n')).contains(QLatin1String(".mht")))
        << "the Highlights pane names a temporary file: " << listed.join(QLatin1Char('|')).toStdString();
    // At the size the user had, every text has room.
    Window().resize(1280, 850);
    // The document list is measured as the pane opens; the list of single highlights has to be
    // brought up with its radio button first.
    for (const char* name : { "DocumentView", "HighlightsOnlyView" }) {
        SCOPED_TRACE(name);
        if (QLatin1String(name) == QLatin1String("HighlightsOnlyView")) {
            QRadioButton* each = nullptr;
            // The button is found by its caption with the shortcut mark & taken out, and hidden
            // buttons of the same caption are passed over.
            for (QRadioButton* button : Window().findChildren<QRadioButton*>())
                if (button->isVisible() && button->text().remove(u'&') == QLatin1String("Individual Highlights"))
                    each = button;
            ASSERT_NE(each, nullptr);
            QTest::mouseClick(each, Qt::LeftButton, Qt::NoModifier, QPoint(5, each->height() / 2));
        }
        auto* view = Window().findChild<QTreeView*>(QLatin1String(name));
        ASSERT_TRUE(view && OxWaitUntil([&] { return view->isVisible(); }, 5000));
        // The width the shown columns take and the texts of the first row
        // they cut.
        int used = 0;
        QStringList cut;
        // Run again until the columns settle. Both results are reset on each try, so the failure
        // message describes the last one.
        const auto measure = [&] {
            used = 0;
            cut.clear();
            for (int column = 0; column < view->header()->count(); ++column) {
                // Hidden columns take no room in the row and must not count.
                if (view->isColumnHidden(column))
                    continue;
                used += view->header()->sectionSize(column);
                const QString text = view->model()->index(0, column).data().toString();
                // A text is cut when its width in the view's font is more than its column's.
                if (view->header()->sectionSize(column) < view->fontMetrics().horizontalAdvance(text))
                    cut << text;
            }
            // The columns must fill the row with at most 2 pixels to spare and never run over it:
            // in a row of 800, a total of 798 to 800 passes, 797 leaves a gap and 801 would need
            // scrolling.
            return cut.isEmpty() && used >= view->viewport()->width() - 2 && used <= view->viewport()->width();
        };
        EXPECT_TRUE(OxWaitUntil(measure, 5000))
            << "the columns take " << used << " of a row of " << view->viewport()->width() << " and cut "
            << cut.join(QLatin1Char('|')).toStdString();
        Shot(QStringLiteral("highlights pane ") + QLatin1String(name));
    }

    // The preview follows the list: a highlight picked shows its page, and
    // with another tab in front of the list it shows nothing.
    {
        auto* view = Window().findChild<QTreeView*>(QStringLiteral("HighlightsOnlyView"));
        ASSERT_NE(view, nullptr);
        OxClickListRow(view, view->model()->index(0, 3));
        QWebEngineView* preview = nullptr;
        // Asks the same way as PageText, but the preview is a bare web view and not a browser
        // page. The view must have been found first, which the ASSERT below sees to.
        const auto previewText = [&] {
            QString text;
            bool done = false;
            preview->page()->toPlainText([&](const QString& value) {
                text = value;
                done = true;
            });
            OxWaitUntil([&] { return done; }, 5000);
            return text;
        };
        // The pane and the view in it are looked up on each try, since they may come up only after
        // the click on the row.
        ASSERT_TRUE(OxWaitUntil(
            [&] {
                auto* pane = OxFindShown<QWidget>(&Window(), QStringLiteral("PaneHltPreview"));
                preview = pane ? pane->findChild<QWebEngineView*>() : nullptr;
                return preview != nullptr;
            },
            10000));
        EXPECT_TRUE(OxWaitUntil([&] { return previewText().contains(QStringLiteral("High water")); }, 20000))
            << "the preview does not show the picked highlight's page";
        QTabBar* tabs = MainTabs()->tabBar();
        // The first tab is brought to the front, which puts the highlights list behind it.
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
        EXPECT_TRUE(OxWaitUntil([&] { return previewText().trimmed().isEmpty(); }, 10000))
            << "the preview keeps the page with another tab in front";
        // That something does not come back cannot be waited for, so the test lets a fixed time
        // pass and looks again. An empty preview seen once could be just the moment between two
        // loads.
        QTest::qWait(1500);
        EXPECT_TRUE(previewText().trimmed().isEmpty()) << "the page came back in the preview";
        Shot(QStringLiteral("another tab in front"));
    }

    // Brings the folder tree back in place of the Highlights pane; OpenFromTree needs its rows.
    QToolButton* folders = OxShownToolButton(&Window(), QStringLiteral("All Folders"));
    ASSERT_NE(folders, nullptr);
    QTest::mouseClick(folders, Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(OpenFromTree(QStringLiteral("Harbour"), caption));
    // Until this wait has set it, page still points to the page from before the restart.
    ASSERT_TRUE(OxWaitUntil([&] { return (page = OxPageInFront(MainTabs())) != nullptr; }, 10000));
    ASSERT_TRUE(PageShows(page, QStringLiteral("High water")));
    // The highlight has to come from what was stored, as the page is a new one in a restarted
    // program.
    EXPECT_TRUE(OxWaitUntil([&] { return ShownHighlights(page) == 1; }, 10000))
        << "the highlight did not come back with the page";
    Shot(QStringLiteral("opened again"));

    // In a floating window too the page stands under the item's address, and
    // the window's buttons show pictures.
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(caption));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open In > New Floating Window")));
    TFormFloatingBrowser* floating = nullptr;
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // The floating window is a window of its own, so it is looked for among the
            // application's top-level windows. The cast gives null for the other kinds, and the
            // search ends at the first visible match.
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isVisible() && (floating = qobject_cast<TFormFloatingBrowser*>(window)))
                    return true;
            return false;
        },
        10000))
        << "no floating window";
    auto* floatingAddress = floating->findChild<TOxAddressBarWidget*>();
    ASSERT_NE(floatingAddress, nullptr);
    EXPECT_TRUE(OxWaitUntil(
        [&] { return floatingAddress->AddressBox()->currentText().startsWith(QLatin1String("cv://")); }, 10000))
        << "the floating window's address box shows " << floatingAddress->AddressBox()->currentText().toStdString();
    auto* standard = floating->findChild<QToolBar*>(QStringLiteral("Standard"));
    ASSERT_NE(standard, nullptr);
    // The bar's other actions are not checked. For these four the tool tip has to be the caption
    // without its shortcut mark, since a button that shows a picture no longer shows its name.
    for (QAction* action : standard->actions())
        if (QStringList { QStringLiteral("actBack"), QStringLiteral("actForward"), QStringLiteral("actStop"),
                QStringLiteral("actRefresh") }
                .contains(action->objectName())) {
            EXPECT_FALSE(action->icon().isNull()) << action->objectName().toStdString() << " shows only its text";
            EXPECT_EQ(action->toolTip(), action->text().remove(QLatin1Char('&')));
        }
    OxSaveScreenshot(floating, QStringLiteral("PageJourney-floating"));
    floating->close();

    // Its editor's tab shows a picture too.
    Window().activateWindow();
    // The floating window had the focus; the main window must have it again before its tree and
    // menus are used.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(caption));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open In > Main display for editing")));
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            QWidget* sheet = MainTabs()->currentWidget();
            // The tab's sheet may be the editor itself or a widget that holds it.
            return sheet && (qobject_cast<TFormHtmlEditor*>(sheet) || sheet->findChild<TFormHtmlEditor*>());
        },
        10000))
        << "no editor in front: " << TabCaptions().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(MainTabs()->tabIcon(MainTabs()->currentIndex()).isNull()) << "the editor's tab has no icon";
    Shot(QStringLiteral("editor"));
}

// An annotated highlight shows the chosen picture at its start, on the page
// and again after a restart, never a broken picture.
TEST_F(PageJourney, AnAnnotationShowsItsPictureAndAgainAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour")));
    const QModelIndex folder = TreeRow(QStringLiteral("Harbour"));
    ASSERT_TRUE(Drop(Tree()->viewport(),
        OxFirefoxSelectionDrag(QStringLiteral("<p>High water at noon in the harbour.</p>"),
            QStringLiteral("High water at noon in the harbour."), QStringLiteral("http://127.0.0.1:9/tides.html")),
        Tree()->visualRect(folder).center()))
        << "the tree refused the browser's drop";
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour")));
    // The list fills some time after the folder is clicked, and the caption can be read only once
    // the row is there.
    ASSERT_TRUE(OxWaitUntil([&] { return List() && List()->model() && List()->model()->rowCount() == 1; }, 10000));
    QString caption;
    for (int column = 0; column < List()->model()->columnCount(); ++column)
        if (List()->model()->headerData(column, Qt::Horizontal).toString() == QLatin1String("Title"))
            caption = List()->model()->index(0, column).data().toString();
    ASSERT_FALSE(caption.isEmpty());

    ASSERT_NO_FATAL_FAILURE(OpenFromTree(QStringLiteral("Harbour"), caption));
    TFormBrowser* page = nullptr;
    ASSERT_TRUE(OxWaitUntil([&] { return (page = OxPageInFront(MainTabs())) != nullptr; }, 10000));
    ASSERT_TRUE(PageShows(page, QStringLiteral("High water"))) << "the stored page did not show";
    const QPoint start(40, 20);
    ASSERT_NO_FATAL_FAILURE(PagePopupMenu(page, start, QStringLiteral("Select All")));
    ASSERT_TRUE(OxWaitUntil([&] { return page->Host()->View()->page()->hasSelection(); }, 10000));
    ASSERT_NO_FATAL_FAILURE(PagePopupMenu(page, start, QStringLiteral("Highlight Selection")));
    ASSERT_TRUE(OxWaitUntil([&] { return ShownHighlights(page) == 1; }, 10000)) << "no highlight made";

    // The annotation given as Edit Annotation gives it (the pop-up entry is
    // not enabled over the highlight here): the page's own highlighter, as
    // the program made it, shows and stores it.
    TOxHighlighter& highlighter = page->BrowserView()->Highlighter()->Highlighter();
    // This reference and the highlight's pointer belong to the page now shown and are not used
    // after the restart.
    ASSERT_EQ(highlighter.GetHighlightCount(), 1);
    TOxHighlight* highlight = highlighter.GetHighlight(0);
    highlight->SetAnnotationText(QStringLiteral("Check the buoy"));
    highlight->SetAnnotationImage(QStringLiteral("013.gif"));
    // Text and picture are both set before saving, so that one save carries the two.
    highlighter.SaveAnnotation(highlight);
    // 16 is the width of the chosen picture; a broken or missing one gives 0. The result is
    // checked after the screenshot, so that a failure has its picture.
    const bool shown = OxWaitUntil([&] { return AnnotationPictureWidth(page) == 16; }, 20000);
    // The engine draws the loaded picture a moment later.
    QTest::qWait(1000);
    Shot(QStringLiteral("annotated"));
    EXPECT_TRUE(shown) << "the annotation shows a broken picture";
    EXPECT_TRUE(AnnotationPictureIs(page, QStringLiteral("013.gif")));

    ASSERT_NO_FATAL_FAILURE(Restart());
    QToolButton* folders = OxShownToolButton(&Window(), QStringLiteral("All Folders"));
    // The button is pressed only if it is shown; the tree itself is what the next step needs.
    if (folders)
        QTest::mouseClick(folders, Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(OpenFromTree(QStringLiteral("Harbour"), caption));
    page = nullptr;
    ASSERT_TRUE(OxWaitUntil([&] { return (page = OxPageInFront(MainTabs())) != nullptr; }, 10000));
    ASSERT_TRUE(PageShows(page, QStringLiteral("High water")));
    ASSERT_TRUE(OxWaitUntil([&] { return ShownHighlights(page) == 1; }, 10000)) << "the highlight did not come back";
    // The page is loaded anew here, so the picture must come back from the stored annotation.
    EXPECT_TRUE(OxWaitUntil([&] { return AnnotationPictureWidth(page) == 16; }, 20000))
        << "after a restart the annotation shows a broken picture";
    EXPECT_TRUE(AnnotationPictureIs(page, QStringLiteral("013.gif")));

    // The drag band the page tools show carries its picture too.
    QToolButton* dragBand = nullptr;
    // The button is known by its caption alone, and one that is not visible does not count.
    for (QToolButton* button : Window().findChildren<QToolButton*>())
        if (button->isVisible() && button->text() == QLatin1String("Hide/Show Dragband"))
            dragBand = button;
    ASSERT_NE(dragBand, nullptr) << "no Hide/Show Dragband with the page in front";
    // A click on a disabled button does nothing, so the test waits until it can be pressed.
    ASSERT_TRUE(OxWaitUntil([&] { return dragBand->isEnabled(); }, 10000));
    QTest::mouseClick(dragBand, Qt::LeftButton);
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            // Gives 0 while the band or its picture is not there yet or did not load, so the call
            // can be repeated until the width is 16.
            return OxRunInBrowserPage(page,
                       QStringLiteral("(function () { var d = document.getElementById('CvDragger');"
                                      " var i = d ? d.getElementsByTagName('img')[0] : null;"
                                      " return i && i.complete ? i.naturalWidth : 0; })()"))
                       .toInt()
                == 16;
        },
        20000))
        << "the drag band shows a broken picture";
    QTest::qWait(1000);
    Shot(QStringLiteral("after restart"));
}

// An address dragged from a browser's address bar is a link item. Its page,
// filed with New > "Add current page to my items collection" as a copy, goes
// where the confirmation says; with the server gone the link's page says why
// it cannot show, and the copy still shows with its picture.
TEST_F(PageJourney, ALinkOfflineSaysWhyAndItsStoredCopyShows)
{
    const QString root = user.Path(QStringLiteral("site"));
    ASSERT_TRUE(QDir().mkpath(root));
    QFile html(root + QStringLiteral("/tides.html"));
    ASSERT_TRUE(html.open(QIODevice::WriteOnly));
    // Both files are written and closed before the server starts, so that it serves them whole.
    html.write(TidesPage);
    html.close();
    QFile png(root + QStringLiteral("/buoy.png"));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    // The picture is 4 pixels wide; the last check of this test knows it by that width.
    png.write(OxTestPng(4, 3));
    png.close();
    // Held by a pointer so that the server can be stopped in the middle of the test while the
    // program goes on.
    auto server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), root });
    ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
    const QString url = server->Url(QStringLiteral("/files/tides.html"));

    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour")));
    ASSERT_TRUE(Drop(Tree()->viewport(), OxFirefoxAddressDrag(url, QStringLiteral("Tide tables")),
        Tree()->visualRect(TreeRow(QStringLiteral("Harbour"))).center()))
        << "the tree refused the browser's drop";
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour")));
    // The row's name is the title the drag carried, which is also the page's own title.
    ASSERT_TRUE(ListRow(QStringLiteral("Tide tables")).isValid()) << "no link item named after the page";

    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Tide tables")));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    TFormBrowser* page = nullptr;
    ASSERT_TRUE(OxWaitUntil([&] { return (page = OxPageInFront(MainTabs())) != nullptr; }, 10000));
    const bool shown = PageShows(page, QStringLiteral("High water"));
    Shot(QStringLiteral("link opened"));
    ASSERT_TRUE(shown) << "the link's page did not show: " << TabCaptions().join(QLatin1Char('|')).toStdString();
    // Filed where the user is: in the folder that holds the link.
    AnswerNextDialog(QStringLiteral("under the folder \"Harbour\".\r\nClick OK to continue."), QStringLiteral("OK"));
    // Both answers are queued before the menu entry is chosen, as the dialogs come up from it. The
    // content button is clicked so that the page itself is kept; a reference would have nothing to
    // show without the server.
    AnswerNextDialog(QStringLiteral("Reference or Content"), QStringLiteral("OK"), [](QWidget* dialog) {
        auto* copy = dialog->findChild<QRadioButton*>(QStringLiteral("rbContent"));
        ASSERT_NE(copy, nullptr);
        QTest::mouseClick(copy, Qt::LeftButton, Qt::NoModifier, QPoint(5, copy->height() / 2));
    });
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > New > Add current page to my items collection")));
    // The wait is long because the page and its picture have to be stored on the way.
    ASSERT_TRUE(DialogsAnswered(30000)) << MessagesShown().join(QLatin1Char('|')).toStdString();
    // The copy's name is the page's title, the word "snapshot" and today's date as year-month-day.
    // It differs from the link's name, so the two items in the folder can be told apart.
    const QString copyCaption = QStringLiteral("Tide tables snapshot ") + QDate::currentDate().toString(Qt::ISODate);
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour")));
    EXPECT_TRUE(ListRow(copyCaption, 30000).isValid()) << "no stored copy where the confirmation said";
    Shot(QStringLiteral("copied"));

    // From here on the address no longer answers. The server goes before the restart, so the
    // restarted program never has it to load from.
    server.reset();
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Tide tables")));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    ASSERT_TRUE(OxWaitUntil([&] { return (page = OxPageInFront(MainTabs())) != nullptr; }, 10000));
    // The page shown in place of the link's must give the reason, not stay blank.
    const bool explained = PageShows(page, QStringLiteral("This page cannot be shown"));
    Shot(QStringLiteral("offline link"));
    EXPECT_TRUE(explained) << "the offline link shows: " << PageText(page).toStdString();

    ASSERT_NO_FATAL_FAILURE(OpenFromTree(QStringLiteral("Harbour"), copyCaption));
    // The link's page may still be in front at first, so each try takes the front page anew and
    // asks for an item id as well as the words. The short patience of 500 ms lets the next try
    // notice sooner that another page has come to the front.
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            return (page = OxPageInFront(MainTabs())) != nullptr && page->ItemId() != NullRQId
                && PageShows(page, QStringLiteral("High water"), 500);
        },
        30000))
        << "the stored copy did not show offline";
    // The script gives 0 for a page without pictures and for one that did not load. A width of 4
    // is that of the test's own picture, which can now come only from the copy.
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            return OxRunInBrowserPage(page, QStringLiteral("document.images.length && document.images[0].naturalWidth"))
                       .toInt()
                == 4;
        },
        10000))
        << "the stored copy shows no picture";
    Shot(QStringLiteral("offline copy"));
}

} // namespace
