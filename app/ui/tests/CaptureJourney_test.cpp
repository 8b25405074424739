/*
 * Drives the program as a user would, to check that web content taken into items outlasts both the
 * session and its source site. Both tests go the same way: drop browser data on a tree folder,
 * find the item it makes, restart, open that item and question the shown page by running script in
 * it. The fixture supplies the window, tree, list and dialog answers, while the helpers here write
 * the site's files and read a list's caption. Dialog answers are set before the menu command that
 * raises the dialogs, and page pointers are looked up again after a restart.
 */
#include "OxFormBrowser.h"
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUiTestSupport.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxHttpTestServer.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using CaptureJourney = JourneyTest;

// Replaces the file if it exists. A failed open marks the test failed but returns from this helper
// alone, so the caller goes on unless it checks for fatal failures.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    // The destructor flushes and closes the file on return, so its bytes are complete before the
    // server is asked for them.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// The caption in the Title column of the folder list's only row.
QString OnlyListTitle(QAbstractItemView* list)
{
    // Empty stands for "not there yet": no list, no model, no rows, more than one row or no Title
    // column. That lets a caller poll on it.
    QAbstractItemModel* model = list ? list->model() : nullptr;
    if (!model || model->rowCount(list->rootIndex()) != 1)
        return QString();
    // Found by its header text, so the column's position does not matter.
    for (int column = 0; column < model->columnCount(); ++column)
        if (model->headerData(column, Qt::Horizontal).toString() == QLatin1String("Title"))
            return model->index(0, column, list->rootIndex()).data().toString();
    return QString();
}

// A page of every kind of picture, captured into an item with "Add current
// page" as a copy: after a restart, with its server gone, the item opened
// shows each picture and both backgrounds from what the item keeps.
TEST_F(CaptureJourney, ACapturedPageShowsEveryPictureOfflineAfterARestart)
{
    const QString root = user.Path(QStringLiteral("site"));
    ASSERT_TRUE(QDir().mkpath(root));
    // A 3 x 2 GIF, one colour.
    WriteFile(root + QStringLiteral("/b.gif"),
        QByteArray::fromHex("47494638396103000200800000ff000000000021f90401000000002c00000000030002000002028451003b"));
    // Each picture has a width of its own, so the row of widths read later tells which one is
    // missing.
    WriteFile(root + QStringLiteral("/a.png"), OxTestPng(7, 5));
    WriteFile(root + QStringLiteral("/c.svg"),
        "<svg xmlns='http://www.w3.org/2000/svg' width='9' height='4'><rect width='9' height='4' fill='red'/></svg>");
    // The browser divides naturalWidth by the srcset density: 11 / 1 and 22 / 2 both give 11, so
    // the expected width holds whichever candidate the screen's scale selects.
    WriteFile(root + QStringLiteral("/one.png"), OxTestPng(11, 2));
    WriteFile(root + QStringLiteral("/two.png"), OxTestPng(22, 4));
    WriteFile(root + QStringLiteral("/source.png"), OxTestPng(13, 3));
    // Only 1 wide: a last width of 1 instead of 13 would show that the picture element fell back
    // to its img.
    WriteFile(root + QStringLiteral("/fallback.png"), OxTestPng(1, 1));
    WriteFile(root + QStringLiteral("/style-bg.png"), OxTestPng(4, 4));
    WriteFile(root + QStringLiteral("/sheet-bg.png"), OxTestPng(6, 6));
    // This background is named only in the style sheet, so a copy that keeps it has to follow the
    // sheet's own links too.
    WriteFile(root + QStringLiteral("/sheet.css"), ".sheet { background-image: url('sheet-bg.png'); }\n");
    WriteFile(root + QStringLiteral("/pictures.html"),
        "<html><head><meta charset='utf-8'><title>Harbour pictures</title>"
        "<style>.styled { background-image: url('style-bg.png'); }</style>"
        "<link rel='stylesheet' href='sheet.css'></head><body><p>The harbour in pictures.</p>"
        "<img src='a.png'><img src='b.gif'><img src='c.svg'>"
        "<img srcset='one.png 1x, two.png 2x'>"
        "<picture><source srcset='source.png' type='image/png'><img src='fallback.png'></picture>"
        "<div class='styled'>a</div><div class='sheet'>b</div></body></html>");
    // Held by pointer so that the test can end the server midway, before the restart.
    auto server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), root });
    ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
    const QString site = server->Url(QStringLiteral("/files/"));

    // naturalWidth of every picture once each has loaded or failed.
    const auto widths = [](TFormBrowser* page) {
        OxWaitUntil(
            [&] {
                // The count matters because every() is true for an empty list, as on a page not
                // yet parsed. The picture element adds one img, which makes five; backgrounds are
                // not among document.images.
                return OxRunInBrowserPage(page,
                    QStringLiteral("document.images.length == 5 && Array.from(document.images).every(i => i.complete)"))
                    .toBool();
            },
            15000);
        // A picture that failed counts as complete but has width 0, so a lost GIF would read "7 0
        // 9 11 13". A wait that ran out shows up in this string as well.
        return OxRunInBrowserPage(
            page, QStringLiteral("Array.from(document.images).map(i => i.naturalWidth).join(' ')"))
            .toString();
    };

    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour")));
    ASSERT_TRUE(Drop(Tree()->viewport(),
        OxFirefoxAddressDrag(site + QStringLiteral("pictures.html"), QStringLiteral("Harbour pictures")),
        Tree()->visualRect(TreeRow(QStringLiteral("Harbour"))).center()))
        << "the tree refused the browser's drop";
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour pictures")));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    TFormBrowser* page = nullptr;
    ASSERT_TRUE(OxWaitUntil([&] { return (page = OxPageInFront(MainTabs())) != nullptr; }, 10000));
    // Checked while the site is still served, so that a different result after the restart points
    // to the stored copy and not to the test page.
    ASSERT_EQ(widths(page), QStringLiteral("7 3 9 11 13")) << "the page itself did not show every picture";
    AnswerNextDialog(QStringLiteral("under the folder \"Harbour\".\r\nClick OK to continue."), QStringLiteral("OK"));
    AnswerNextDialog(QStringLiteral("Reference or Content"), QStringLiteral("OK"), [](QWidget* dialog) {
        auto* copy = dialog->findChild<QRadioButton*>(QStringLiteral("rbContent"));
        ASSERT_NE(copy, nullptr);
        // A radio button takes clicks only on its indicator and text, so the click goes near the
        // left edge; the middle of a wide button could miss both.
        QTest::mouseClick(copy, Qt::LeftButton, Qt::NoModifier, QPoint(5, copy->height() / 2));
    });
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > New > Add current page to my items collection")));
    ASSERT_TRUE(DialogsAnswered(30000)) << MessagesShown().join(QLatin1Char('|')).toStdString();
    const QString copyCaption
        = QStringLiteral("Harbour pictures snapshot ") + QDate::currentDate().toString(Qt::ISODate);
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour")));
    ASSERT_TRUE(ListRow(copyCaption, 30000).isValid()) << "no stored copy of the page beside its link";

    // Ended before the restart, so the new session has no site to fetch from.
    server.reset();
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(copyCaption));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // The null test comes first because the later terms use the pointer. The item id tells
            // a stored item's page from one without an item, and the text shows that its body has
            // loaded.
            return (page = OxPageInFront(MainTabs())) != nullptr && page->ItemId() != NullRQId
                && OxRunInBrowserPage(page, QStringLiteral("document.body ? document.body.innerText : ''"))
                       .toString()
                       .contains(QLatin1String("The harbour in pictures"));
        },
        30000))
        << "the stored copy did not show offline: " << TabCaptions().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(widths(page), QStringLiteral("7 3 9 11 13")) << "a picture is missing offline";
    // The backgrounds: a picture asked for by its address loads from what the
    // item keeps.
    for (const char* name : { "style-bg.png", "sheet-bg.png" }) {
        // A CSS background offers no load state to script, so an Image is pointed at its original
        // address. It is kept on window for the later calls to read, and a new one for each name
        // starts again at width 0.
        OxRunInBrowserPage(page,
            QStringLiteral("window.probe = new Image(); window.probe.src = '%1';").arg(site + QLatin1String(name)));
        EXPECT_TRUE(OxWaitUntil(
            [&] { return OxRunInBrowserPage(page, QStringLiteral("window.probe.naturalWidth")).toInt() > 0; }, 15000))
            << name << " is missing offline";
    }
    Shot(QStringLiteral("offline copy"));
}

// A selection dragged from Firefox onto a folder is a clipping that keeps
// the page it came from: named after it, its relative links leading to the
// page's site, after a restart too.
TEST_F(CaptureJourney, ABrowserDropKeepsThePageAsTheClippingsSource)
{
    // No server is started in this test: the address is only compared as text.
    const QString pageUrl = QStringLiteral("http://127.0.0.1:9/tides/march.html");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour")));
    // The fragment's link is relative, so the site can be learned only from the page address that
    // travels with the drag.
    ASSERT_TRUE(Drop(Tree()->viewport(),
        OxFirefoxSelectionDrag(QStringLiteral("<p>High water at noon. <a href=\"april.html\">April</a></p>"),
            QStringLiteral("High water at noon. April"), pageUrl),
        Tree()->visualRect(TreeRow(QStringLiteral("Harbour"))).center()))
        << "the tree refused the browser's drop";
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour")));
    QString caption;
    // The result is not checked here: after a timeout the caption is empty and the comparison
    // below fails.
    OxWaitUntil([&] { return !(caption = OnlyListTitle(List())).isEmpty(); }, 10000);
    Shot(QStringLiteral("clipped"));
    EXPECT_EQ(caption, QStringLiteral("march.html clipping")) << "the clipping is not named after its page";

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Harbour")));
    // Uses the caption found, not the one expected, so a wrong name does not keep the link from
    // being tested.
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(caption));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    TFormBrowser* page = nullptr;
    QString link;
    OxWaitUntil(
        [&] {
            page = OxPageInFront(MainTabs());
            // href gives the resolved address: april.html against /tides/march.html becomes
            // /tides/april.html. Without the source page as its base it would resolve elsewhere.
            link = page
                ? OxRunInBrowserPage(page, QStringLiteral("document.links.length ? document.links[0].href : ''"))
                      .toString()
                : QString();
            return !link.isEmpty();
        },
        30000);
    Shot(QStringLiteral("opened"));
    EXPECT_EQ(link, QStringLiteral("http://127.0.0.1:9/tides/april.html"))
        << "the clipping's link does not lead to the page's site";
    // The item's header names the page as its source.
    bool named = false;
    // Hidden labels do not count, and the address may stand inside a longer text.
    for (QLabel* label : Window().findChildren<QLabel*>())
        named = named || (label->isVisible() && label->text().contains(pageUrl));
    EXPECT_TRUE(named) << "no Source URL of the page in the item's header";
}

} // namespace
