/*
 * Drives a browser page's commands and checks what comes out: printed PDF files, dialogs, saved
 * files, picture zoom, history, script windows and the debug log. A test typically serves its own
 * HTML, waits with Show until it has loaded, triggers a command, then waits for a callback or a
 * state with OxWaitUntil. Commands that block in a dialog need a Poll set up beforehand, which
 * reads and closes the dialog from inside the blocking call. PDF files are read back through the
 * external program pdfinfo.
 */
#include "OxBrowserHost.h"
#include "OxBrowserView.h"
#include "OxFormBrowser.h"
#include "OxTestSupport.h"
#include "OxUBrowserPageRules.h"
#include "OxUDebugLog.h"
#include "OxUiTestSupport.h"
#include "support/OxBrowserPageTestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTimer>
#include <QWebEngineView>

namespace {

// Runs step from the event loop every 50 ms (also inside a modal dialog)
// until it answers true, for at most a minute.
void Poll(QObject* owner, const std::function<bool()>& step)
{
    // The timer is a child of owner, so destroying the owner ends the polling. A step that
    // captures a test's locals by reference relies on the blocking call that follows to keep them
    // alive.
    auto* timer = new QTimer(owner);
    // Shared because the connected lambda runs after this function has returned; its copy keeps
    // the clock alive as long as the timer.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step, started] {
        // The step runs before the time is looked at, so a late tick still gets its try. The timer
        // is emitting this very signal, hence deleteLater instead of a direct delete.
        if (step() || started->elapsed() > 60000)
            timer->deleteLater();
    });
    timer->start(50);
}

// The first visible top-level widget of the type, null when none shows.
template <typename T> T* Shown()
{
    // A dialog that was closed but not yet deleted is still in this list; the visibility test
    // tells it from an open one.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible())
            return found;
    return nullptr;
}

// Answers only what the program wrote to standard output. A program that cannot be started gives
// an empty string, which the callers below see as a pattern that does not match.
QString Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// "Page size: 841.89 x 595.276 pts (A4)"
QSizeF PdfPageSize(const QString& path)
{
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral(R"(Page size:\s+([\d.]+) x ([\d.]+))"))
                                              .match(Run(QStringLiteral("pdfinfo"), { path }));
    // A default QSizeF is -1 by -1, so isValid() tells a failed run from a real size. The sample
    // line above gives 841.89 by 595.276: wider than high, a landscape sheet.
    return match.hasMatch() ? QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble()) : QSizeF();
}

// The engine prints pages as pictures: a print is known by its pages.
int PdfPages(const QString& path)
{
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral(R"(Pages:\s+(\d+))")).match(Run(QStringLiteral("pdfinfo"), { path }));
    // -1 cannot be mistaken for a count of pages, so a missing file or tool fails the comparison
    // in the test.
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Adds printing into a file to the served page fixture. PdfPath is the same for the whole test, so
// a second print goes to the file of the first, and the first must be examined before that.
class PageCommandsTest : public BrowserPageTest {
protected:
    // Prints the page into a PDF file in the page's layout; false when the
    // engine failed.
    bool PrintToPdf(const QString& path)
    {
        // The engine draws each sheet as a picture at the printer's
        // resolution; the sheets' count and size do not depend on it, and a
        // coarse one spares rendering and compressing pictures of half a gigabyte.
        QPrinter printer(QPrinter::PrinterResolution);
        printer.setResolution(96);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        // Read at the time of the print, so a layout changed by page setup or SetPageLayout
        // reaches the file.
        printer.setPageLayout(page->PageLayout());
        bool done = false;
        bool ok = false;
        // The result comes through the callback, which writes to locals of this function; the wait
        // below holds them, and the printer, in place for it.
        page->PrintTo(&printer, [&](bool result) {
            done = true;
            ok = result;
        });
        // Done is kept apart from ok so that a failed print ends the wait at once instead of using
        // up the minute. Running out of time counts as a failure too.
        return OxWaitUntil([&] { return done; }, 60000) && ok;
    }
    QString PdfPath() const { return QDir(site.path()).filePath(QStringLiteral("page.pdf")); }
};

// Prints the same page before and after page setup. The forced page break makes two sheets in
// either orientation, so the count must stay 2 while the sheet's width and height change places in
// size.
TEST_F(PageCommandsTest, PageSetupKeepsItsLayoutAndThePrintFollowsIt)
{
    const QString url = Served(QStringLiteral("print.html"),
        "<html><head><title>Print me</title></head><body><p style='page-break-after:always'>First sheet</p>"
        "<p>Second sheet</p></body></html>");
    ASSERT_TRUE(Show([&] { page->NavigateTo(url); }));
    page->UpdateActions();
    EXPECT_TRUE(page->Action(QStringLiteral("actPrint"))->isEnabled());

    // Portrait with the page's margins until page setup says otherwise.
    ASSERT_TRUE(PrintToPdf(PdfPath()));
    EXPECT_EQ(PdfPages(PdfPath()), 2);
    const QSizeF portrait = PdfPageSize(PdfPath());
    ASSERT_TRUE(portrait.isValid());
    EXPECT_LT(portrait.width(), portrait.height());

    // The poll has to be running before PageSetup is called: turned is read as soon as that call
    // returns, so the dialog must be handled within it.
    bool turned = false;
    Poll(page.get(), [&] {
        auto* dialog = Shown<QPageSetupDialog>();
        if (!dialog)
            return false;
        // The button is found by the object name it has inside Qt's own dialog. Should that name
        // not be there, turned stays false and the assertion after the call reports it.
        if (auto* landscape = dialog->findChild<QRadioButton*>(QStringLiteral("landscape"))) {
            landscape->click();
            turned = true;
        }
        OxSaveScreenshot(dialog, QStringLiteral("BrowserPageSetup"));
        // Done even when the button was not found, so that the blocking call comes back and the
        // test can fail with a message.
        dialog->accept();
        return true;
    });
    page->PageSetup();
    ASSERT_TRUE(turned);
    EXPECT_EQ(page->PageLayout().orientation(), QPageLayout::Landscape);
    // The dialog was only asked to turn the sheet, so these are the margins that came through it.
    // They are read in millimetres whatever unit the layout keeps, and the tolerance of 0.1 leaves
    // room for rounding in the conversion.
    const QMarginsF margins = page->PageLayout().margins(QPageLayout::Millimeter);
    EXPECT_NEAR(margins.left(), 19.05, 0.1);
    EXPECT_NEAR(margins.top(), 15.0, 0.1);

    // Goes to the same path as the portrait print, so the size and the count below describe the
    // new file.
    ASSERT_TRUE(PrintToPdf(PdfPath()));
    const QSizeF landscape = PdfPageSize(PdfPath());
    EXPECT_GT(landscape.width(), landscape.height());
    EXPECT_EQ(PdfPages(PdfPath()), 2);
}

// Opens the preview on a page of two sheets and closes it from the poll once both are there. The
// count is taken inside the blocking call and checked after it.
TEST_F(PageCommandsTest, PrintPreviewShowsEveryPage)
{
    const QString url = Served(QStringLiteral("two.html"),
        "<html><body><p style='page-break-after:always'>First sheet</p><p>Second sheet</p></body></html>");
    ASSERT_TRUE(Show([&] { page->NavigateTo(url); }));
    // The preview renders each sheet at the printer's full resolution: small
    // sheets keep that quick.
    page->SetPageLayout(QPageLayout(QPageSize(QPageSize::A8), QPageLayout::Portrait, QMarginsF(5, 5, 5, 5)));
    int pages = 0;
    Poll(page.get(), [&] {
        auto* dialog = Shown<QPrintPreviewDialog>();
        // Never inside the engine's print, which the preview waits for.
        if (!dialog || page->IsPrinting())
            return false;
        auto* preview = dialog->findChild<QPrintPreviewWidget*>();
        // The count can be lower while the preview is still being built; answering false tries
        // again 50 ms later.
        if (!preview || preview->pageCount() < 2)
            return false;
        // Copied out before the dialog is closed, because the preview widget belongs to the
        // dialog.
        pages = preview->pageCount();
        OxSaveScreenshot(dialog, QStringLiteral("BrowserPrintPreview"));
        dialog->reject();
        return true;
    });
    page->PrintPreview();
    EXPECT_EQ(pages, 2);
    EXPECT_FALSE(page->IsPrinting());
}

// The title is markup written with entities: the engine decodes it to the text <i>Tagged</i>,
// which a label guessing its format would show as an italic word. The test proves that both
// dialogs show text as it is.
TEST_F(PageCommandsTest, SourceAndPropertiesShowThePageAsText)
{
    const QString url = Served(QStringLiteral("source.html"),
        "<html><head><title>&lt;i&gt;Tagged&lt;/i&gt;</title></head><body><p><b>bold &amp; "
        "plain</b></p></body></html>");
    ASSERT_TRUE(Show([&] { page->NavigateTo(url); }));

    page->ViewSource();
    // Set inside the wait and used after it. The assertion around the wait guarantees it is not
    // null from there on.
    QPlainTextEdit* source = nullptr;
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            auto* dialog = page->findChild<QDialog*>(QStringLiteral("FormViewSource"));
            source = dialog ? dialog->findChild<QPlainTextEdit*>() : nullptr;
            return source != nullptr;
        },
        30000));
    EXPECT_TRUE(source->isReadOnly());
    // The entity must still be spelled &amp; here: the source is the markup, not the text a reader
    // sees, which would be "bold & plain".
    EXPECT_TRUE(source->toPlainText().contains(QStringLiteral("<b>bold &amp; plain</b>")))
        << source->toPlainText().toStdString();
    // The pointer is to the text field, so window() is needed to reach the dialog around it.
    source->window()->close();

    page->ShowProperties();
    QDialog* properties = nullptr;
    ASSERT_TRUE(OxWaitUntil(
        [&] { return (properties = page->findChild<QDialog*>(QStringLiteral("FormPageProperties"))) != nullptr; },
        30000));
    auto* title = properties->findChild<QLabel*>(QStringLiteral("lblTitle"));
    auto* address = properties->findChild<QLabel*>(QStringLiteral("lblAddress"));
    ASSERT_TRUE(title && address);
    EXPECT_EQ(title->text(), QStringLiteral("<i>Tagged</i>"));
    // With any other format the label could interpret the tags, although its text() would still
    // compare equal above.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(address->text(), url);
    OxSaveScreenshot(properties, QStringLiteral("BrowserPageProperties"));
    properties->close();
}

// Runs both save commands on one page, including a link whose target the server does not have, and
// compares the files byte for byte.
TEST_F(PageCommandsTest, SavingAPictureOrALinkTargetWritesItsBytes)
{
    QByteArray picture;
    {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&picture);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    Served(QStringLiteral("pic.png"), picture);
    Served(QStringLiteral("doc.txt"), "the target's text\n");
    // Without a margin the three blocks of 100 pixels stack exactly: the picture covers y 0 to 99,
    // the first link 100 to 199, the second 200 to 299. The points at y 50, 150 and 250 below thus
    // hit the middle of each; changing a height means moving the points.
    const QString url = Served(QStringLiteral("saving.html"),
        "<html><body style='margin:0'>"
        "<img src='pic.png' style='display:block;width:200px;height:100px'>"
        "<a href='doc.txt' style='display:block;width:200px;height:100px'>doc</a>"
        "<a href='missing.txt' style='display:block;width:200px;height:100px'>gone</a></body></html>");
    ASSERT_TRUE(Show([&] { page->NavigateTo(url); }));

    struct Case {
        // Also the end of the saved file's name: picture.png is saved as saved-picture.png, which
        // differs from the suggested pic.png, so the test can tell the user's choice from the
        // suggestion.
        const char* Name;
        QPoint Point;
        bool Picture;
        const char* Suggested;
        // Compared only when Ok is set; a failed save must leave no file at all.
        QByteArray Expected;
        bool Ok;
    };
    const Case cases[] = {
        { "picture.png", { 50, 50 }, true, "pic.png", picture, true },
        { "target.txt", { 50, 150 }, false, "doc.txt", "the target's text\n", true },
        { "missing.txt", { 50, 250 }, false, "missing.txt", {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        bool known = false;
        // The page learns what lies under the point asynchronously. The answer must be in before
        // UpdateActions, since the actions' enabled state is checked against it.
        page->QueryContext(c.Point, [&](const TFormBrowser::TContextState&) { known = true; });
        ASSERT_TRUE(OxWaitUntil([&] { return known; }, 30000));
        page->UpdateActions();
        EXPECT_EQ(page->Action(QStringLiteral("actSavePictureAs"))->isEnabled(), c.Picture);
        EXPECT_EQ(page->Action(QStringLiteral("actSaveTargetAs"))->isEnabled(), !c.Picture);

        const QString path = QDir(site.path()).filePath(QStringLiteral("saved-") + QLatin1String(c.Name));
        QString suggested;
        // Stands in for the file dialog. This hook and OnSaved hold references to locals of this
        // pass, so both are set anew in each pass before the command is triggered.
        page->OnAskSaveFileName = [&](const QString&, const QString& name) {
            suggested = name;
            return path;
        };
        int saves = 0;
        bool ok = false;
        // The count ends the wait for successes and failures alike; ok also demands that the
        // reported path is the chosen one.
        page->OnSaved = [&](TFormBrowser*, const QString& saved, bool result) {
            ++saves;
            ok = result && saved == path;
        };
        // Taken before the command, as the prompter keeps the messages of earlier cases.
        const int messages = int(prompter.Messages.size());
        page->Action(QLatin1String(c.Picture ? "actSavePictureAs" : "actSaveTargetAs"))->trigger();
        ASSERT_TRUE(OxWaitUntil([&] { return saves > 0; }, 60000));
        EXPECT_EQ(suggested, QLatin1String(c.Suggested));
        EXPECT_EQ(ok, c.Ok);
        QFile saved(path);
        if (c.Ok) {
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            EXPECT_EQ(saved.readAll(), c.Expected);
            EXPECT_EQ(prompter.Messages.size(), messages);
        } else {
            // Nothing half written, and the user is told.
            EXPECT_FALSE(saved.exists());
            EXPECT_EQ(prompter.Messages.size(), messages + 1);
        }
    }
}

// Shows a local picture file and moves its zoom by the buttons and the slider. Each step must show
// in the slider and in the width attribute of the image in the page.
TEST_F(PageCommandsTest, ThePictureSliderZoomsAroundTheBestFit)
{
    const QString path = QDir(site.path()).filePath(QStringLiteral("wide.png"));
    QImage picture(1600, 400, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    ASSERT_TRUE(picture.save(path, "PNG"));
    page->NavigateTo(path);
    ASSERT_TRUE(OxWaitUntil(
        [&] { return OxRunInAgentWorld(*page->Host(), QStringLiteral("document.images.length")).toInt() == 1; },
        60000));
    QSlider* slider = page->ZoomSlider();
    ASSERT_TRUE(slider->isVisible());
    // Depends on the size of the window, so it is read from the page rather than written as a
    // number.
    const int bestFit = page->PictureZoom();
    EXPECT_EQ(slider->value(), bestFit);
    OxSaveScreenshot(page.get(), QStringLiteral("BrowserPagePicture"));

    const auto widthAttribute = [&] {
        return OxRunInAgentWorld(*page->Host(), QStringLiteral("document.images[0].getAttribute('width')")).toString();
    };
    // The width is a percentage of the view, not pixels. In a view 800 wide, zoom 100 means 1600
    // pixels, or 100 * 1600 / 800 = 200%, and zoom 250 gives 500%. The division drops the
    // remainder, and the view's width is read anew at each call.
    const auto expected
        = [&](int zoom) { return QStringLiteral("%1%").arg(qint64(zoom) * 1600 / page->BrowserView()->width()); };
    // 100% is the picture's own size; Best Fit goes back.
    page->findChild<QPushButton*>(QStringLiteral("btn100Pct"))->click();
    EXPECT_EQ(slider->value(), 100);
    EXPECT_TRUE(OxWaitUntil([&] { return widthAttribute() == expected(100); }, 30000))
        << widthAttribute().toStdString();
    slider->setValue(250);
    EXPECT_TRUE(OxWaitUntil([&] { return widthAttribute() == expected(250); }, 30000));
    EXPECT_EQ(page->PictureZoom(), 250);
    page->findChild<QPushButton*>(QStringLiteral("btnBestFit"))->click();
    EXPECT_EQ(slider->value(), bestFit);
    EXPECT_TRUE(OxWaitUntil([&] { return widthAttribute() == expected(bestFit); }, 30000));
}

// Loads two pages so that there is one to go back to, then sends the same key once with the focus
// in a field and once without.
TEST_F(PageCommandsTest, BackspaceGoesBackOutsideEditFieldsOnly)
{
    const QString first = Served(QStringLiteral("first.html"), "<html><body>first</body></html>");
    const QString second = Served(QStringLiteral("second.html"),
        "<html><body><p>second</p><input id='field' value='ab' autofocus></body></html>");
    ASSERT_TRUE(Show([&] { page->NavigateTo(first); }));
    ASSERT_TRUE(Show([&] { page->NavigateTo(second); }));
    // The web view hands its focus to an inner widget, and that one takes the key events; keys are
    // therefore sent to the proxy and not to the view.
    QWidget* keys = page->Host()->View()->focusProxy();
    ASSERT_TRUE(keys);
    page->activateWindow();
    keys->setFocus();
    // Focusing is repeated until the page confirms it. The caret goes behind both letters of "ab",
    // so that one Backspace leaves "a".
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            OxRunInAgentWorld(*page->Host(),
                QStringLiteral("var f = document.getElementById('field'); f.focus();"
                               " f.setSelectionRange(2, 2); true"));
            return OxRunInAgentWorld(*page->Host(), QStringLiteral("document.activeElement.id")).toString()
                == QLatin1String("field");
        },
        30000));

    // In the field the key edits it.
    QTest::keyClick(keys, Qt::Key_Backspace);
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            return OxRunInAgentWorld(*page->Host(), QStringLiteral("document.getElementById('field').value")).toString()
                == QLatin1String("a");
        },
        30000));
    // The page's answer about the focus came before this one.
    OxRunInAgentWorld(*page->Host(), QStringLiteral("true"));
    // Time for a navigation started by mistake to change the address before it is checked.
    QTest::qWait(200);
    EXPECT_EQ(page->PageUrl(), second);

    // Outside it the page goes back.
    OxRunInAgentWorld(*page->Host(), QStringLiteral("document.activeElement.blur(); true"));
    // The count is taken before the key, so only a load that follows it can satisfy the wait.
    const int before = loads;
    QTest::keyClick(keys, Qt::Key_Backspace);
    EXPECT_TRUE(OxWaitUntil([&] { return loads > before && page->PageUrl() == first; }, 60000))
        << page->PageUrl().toStdString();
}

// Opens a window by script under different blocking rules and checks which of the two hooks
// answers, OnNewWindow or OnPopupBlocked.
TEST_F(PageCommandsTest, ScriptWindowsOpenAsAskedOrAreBlocked)
{
    Served(QStringLiteral("target.html"), "<html><body>target</body></html>");
    struct Case {
        const char* Name;
        // Spliced into the call right after the address, so it brings its own comma: the sized
        // case becomes window.open('target.html', '', 'width=300,height=200').
        const char* Features;
        bool MasterBlocked;
        // The page shows an item that allows pop-ups.
        bool ItemAllows;
        // The window opens from a click in the page, not at load.
        bool Clicked;
        bool Opens;
        bool FeaturesSet;
    };
    const Case cases[] = {
        { "plain", "", false, false, false, true, false },
        { "sized", ", '', 'width=300,height=200'", false, false, false, true, true },
        { "blocked", "", true, false, false, false, false },
        { "allowed by the item", "", true, true, false, true, false },
        { "after a click", "", true, false, true, true, false },
    };
    page->Host()->SetPageScriptsEnabled(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        page->PopupContext = [&c] {
            TOxPopupContext context;
            context.MasterPopupsBlocked = c.MasterBlocked;
            return context;
        };
        int windows = 0;
        bool featuresSet = false;
        QRect geometry;
        QUrl asked;
        page->OnNewWindow = [&](TFormBrowser*, const QUrl& url, bool features, const QRect& rect) {
            ++windows;
            asked = url;
            featuresSet = features;
            geometry = rect;
        };
        int blocked = 0;
        page->OnPopupBlocked = [&](TFormBrowser*) { ++blocked; };
        const QString open = QStringLiteral("window.open('target.html'%1)").arg(QLatin1String(c.Features));
        // Each case gets a page of its own; "after a click" becomes open-after-a-click.html. The
        // script uses single quotes only, so it also fits into the double-quoted onclick
        // attribute.
        const QString opener = Served(QStringLiteral("open-%1.html").arg(QString::fromLatin1(c.Name).replace(' ', '-')),
            (c.Clicked ? QStringLiteral("<html><body style='margin:0'><div onclick=\"%1\" "
                                        "style='width:400px;height:300px'>click</div></body></html>")
                       : QStringLiteral("<html><body><script>%1</script></body></html>"))
                .arg(open)
                .toUtf8());
        // Stays empty unless the item allows pop-ups. It is passed to SetRelship in either case,
        // so that the click case does not inherit the item of the case before it.
        TOxRQId relship;
        if (c.ItemAllows) {
            auto file = NewFileItem(opener, &relship);
            file->SetPopupsEnabled(true);
            Commit();
        }
        // Must come before the navigation, because the script may ask for its window while the
        // page loads.
        page->SetRelship(relship);
        ASSERT_TRUE(Show([&] { page->NavigateTo(opener); }));
        if (c.Clicked) {
            // The engine takes input once its first frame is up.
            QWidget* input = page->Host()->View()->focusProxy();
            // A click that came too early has no effect and is repeated after 5 seconds. The loop
            // ends at the first answer, as a further click could open a second window and break
            // the count of exactly one.
            for (int clicks = 0; clicks < 6 && windows + blocked == 0; ++clicks) {
                QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(100, 100));
                OxWaitUntil([&] { return windows + blocked > 0; }, 5000);
            }
        }
        ASSERT_TRUE(OxWaitUntil([&] { return windows + blocked > 0; }, 30000));
        EXPECT_EQ(windows, c.Opens ? 1 : 0);
        EXPECT_EQ(page->PopupBlocked(), !c.Opens);
        if (!c.Opens)
            continue;
        EXPECT_EQ(asked.toString(), server->Url(QStringLiteral("/files/target.html")));
        EXPECT_EQ(featuresSet, c.FeaturesSet);
        // Only the size was asked for in the features, so the position is left unchecked.
        if (c.FeaturesSet)
            EXPECT_EQ(geometry.size(), QSize(300, 200));
    }
}

// A failing script must not keep the page from showing, and its error must reach the log file.
TEST_F(PageCommandsTest, ScriptErrorsGoToTheDebugLog)
{
    QTemporaryDir state;
    TOxScopedEnvironment home("XDG_STATE_HOME", state.path());
    CreateDebugLog(3);
    // Declared after the directory and the environment, so it is destroyed first: the log is freed
    // while its folder still exists and the variable is still set.
    struct TFree {
        ~TFree() { FreeDebugLog(); }
    } free;
    const QString url = Served(QStringLiteral("broken.html"),
        "<html><body><p>still shown</p><script>noSuchFunction();</script></body></html>");
    page->Host()->SetPageScriptsEnabled(true);
    ASSERT_TRUE(Show([&] { page->NavigateTo(url); }));
    EXPECT_TRUE(Text().contains(u"still shown"));
    const QString log = ProcessDebugLog()->CurrentFilePath();
    // The error may be written after the load has ended, so the file is opened and read afresh at
    // each try.
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("Script error: Uncaught ReferenceError");
        },
        30000))
        << log.toStdString();
}

} // namespace
