// The e-mail view's commands as the user reaches them from the assembled
// main window: highlights, keywords, zoom, text sizes, encodings, printing,
// search terms and the attachment list.
#include "IEHighlighter.h"
#include "OxBrowserHost.h"
#include "OxDataModule.h"
#include "OxEmailViewTestFixture.h"
#include "OxFormEmail.h"
#include "OxFormFloatingEmail.h"
#include "OxHighlightBrowser.h"
#include "OxMainActions.h"
#include "OxPageCtrls.h"
#include "OxPanePageCtrls.h"
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxUAppServices.h"
#include "OxUCaptureServices.h"
#include "OxUCmdHooks.h"
#include "OxUCvExtension.h"
#include "OxUCvKeywordExtn.h"
#include "OxUCvRelationship.h"
#include "OxUDataObject.h"
#include "OxUDocCmdH.h"
#include "OxUEmailCmdH.h"
#include "OxUEmailCmdHActions.h"
#include "OxUEmailCreators.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUMainCmdHActions.h"
#include "OxUPimUi.h"
#include "OxUToolsEncoding.h"
#include "OxUiTestSupport.h"
#include "OxUndoRedo.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxMainWindowTest.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// Drives the commands of an open e-mail view through window actions, action objects and direct
// handler calls, then checks what the user would see: page text, undo entries, printed text or
// files. Page changes arrive asynchronously from the web engine, so many checks poll with a
// timeout instead of reading once. Tests that look at undo compare counts and captions in the
// application's undo controller, or hold the undo data themselves when they call the handler
// directly. The fixture also saves and restores the global clipboard hooks, which one test
// replaces with its own in-memory clipboard.
class EmailViewCommandsTest : public EmailViewTest {
protected:
    void TearDown() override
    {
        // The hooks go back before anything is torn down, because the replacements capture this
        // fixture. The data object is released last, when no hook can hand it out any more.
        CmdUiHooks().GetClipboardData = savedGet;
        CmdUiHooks().SetClipboardData = savedSet;
        EmailViewTest::TearDown();
        clipboard.reset();
    }

    static QStringList KeywordIdsOf(const TOxRQId& itemId)
    {
        QStringList ids;
        // The iterator takes a bit mask of extension types, so the type number is shifted into its
        // bit; the cast below then skips extensions without the keyword interface.
        const auto extensions = FindItem(itemId)->GetExtensionsIterator(1u << OxExtnTypeKeyword);
        for (extensions->First(); !extensions->IsDone(); extensions->Next())
            if (auto* keyword = dynamic_cast<IOxCvKeywordExtn*>(extensions->GetCurrent().get()))
                ids << QString::number(keyword->GetKwdId());
        return ids;
    }

    // Member initializers run when the fixture is constructed, before a test body can replace the
    // hooks, so these hold the original ones.
    std::function<const QMimeData*()> savedGet = CmdUiHooks().GetClipboardData;
    std::function<bool(TOxDataObject*)> savedSet = CmdUiHooks().SetClipboardData;
    std::unique_ptr<TOxDataObject> clipboard;
};

TEST_F(EmailViewCommandsTest, HighlightsFollowTheEmailStyleAndAreUndoneFromTheMainWindow)
{
    TFormEmail* view = OpenInTab(Capture(Message(BodyHtml, "utf-8", false)));
    ASSERT_NE(view, nullptr);
    TOxUndoController& undo = AppServices()->UndoCtlr();
    // Later checks are relative to this count, so entries that exist before the first highlight do
    // not disturb them.
    const int undoBefore = undo.GetUndoCount();

    // The e-mail commands refuse a fixed target of another kind.
    TOxEmailCmdHHighlight command;
    QObject notAView;
    try {
        command.SetBrowserTarget(&notAView);
        FAIL() << "no refusal";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Only objects of type TFormEmail may be assigned");
    }

    // A style: the selection becomes a highlight, one undo entry.
    handler->HighlightStyleIndex = 0;
    // Offsets count characters of the body text with the end excluded: in "alpha beta gamma", 6 is
    // the b of beta and 16 lies just after gamma, which gives "beta gamma".
    ASSERT_TRUE(Select(view, 6, 16));
    ASSERT_NO_FATAL_FAILURE(TriggerOn(view->Browser()->View(), QStringLiteral("actEmailHighlight")));
    ASSERT_TRUE(OxWaitUntil([&] { return Highlights(view).size() == 1; }, 30000));
    EXPECT_EQ(Highlights(view), QStringList { QStringLiteral("beta gamma") });
    EXPECT_EQ(undo.GetUndoCount(), undoBefore + 1);
    EXPECT_EQ(undo.GetUndoCaption(), QStringLiteral("Highlight Selection"));
    OxSaveScreenshot(window.get(), QStringLiteral("email-highlight-main-window"));

    // The eraser chosen in the e-mail handler erases what is selected.
    handler->HighlightStyleIndex = -1;
    // 11 to 16 covers only "gamma", so the highlight shrinks to "beta " with its trailing blank
    // instead of disappearing.
    ASSERT_TRUE(Select(view, 11, 16));
    ASSERT_NO_FATAL_FAILURE(TriggerOn(view->Browser()->View(), QStringLiteral("actEmailHighlight")));
    ASSERT_TRUE(OxWaitUntil([&] { return Highlights(view) == QStringList { QStringLiteral("beta ") }; }, 30000));
    EXPECT_EQ(undo.GetUndoCount(), undoBefore + 2);

    // Two entries are walked back one at a time: the first undo brings back the erased part, the
    // second removes the highlight, and the redo applies only the highlighting again.
    undo.Undo();
    ASSERT_TRUE(OxWaitUntil([&] { return Highlights(view) == QStringList { QStringLiteral("beta gamma") }; }, 30000));
    undo.Undo();
    ASSERT_TRUE(OxWaitUntil([&] { return Highlights(view).isEmpty(); }, 30000));
    undo.Redo();
    ASSERT_TRUE(OxWaitUntil([&] { return Highlights(view) == QStringList { QStringLiteral("beta gamma") }; }, 30000));
    // The chosen style is state of the handler, not of the view, so the eraser is not left
    // selected.
    handler->HighlightStyleIndex = 0;
}

TEST_F(EmailViewCommandsTest, TheContextMenuKnowsTheHighlightUnderTheMouseAndDeletesItWithUndo)
{
    TFormEmail* view = OpenHighlighted();
    ASSERT_NE(view, nullptr);

    // The menu asked for over the highlight's middle.
    const QPoint point = HighlightMiddle(view);
    ASSERT_FALSE(point.isNull());
    QMenu* popup = window->Actions()->Menu(QStringLiteral("EmailBrowserPopup"));
    ASSERT_NE(popup, nullptr);
    Focus(view->Browser()->View());
    // What the engine does on a right click in a view with its own menu.
    Q_EMIT view->Browser()->View()->customContextMenuRequested(point);
    // The menu does not have to be up when the signal returns, hence the wait.
    ASSERT_TRUE(OxWaitUntil([&] { return popup->isVisible(); }, 30000));
    popup->close();

    TOxUndoController& undo = AppServices()->UndoCtlr();
    const int before = undo.GetUndoCount();
    // No text was selected here, so the command has to work on the highlight found when the menu
    // was asked for, even after the menu has closed.
    ASSERT_NO_FATAL_FAILURE(TriggerOn(view->Browser()->View(), QStringLiteral("actEmailDeleteHighlight")));
    EXPECT_TRUE(Highlights(view).isEmpty());
    EXPECT_EQ(undo.GetUndoCount(), before + 1);
    EXPECT_EQ(undo.GetUndoCaption(), QStringLiteral("Delete Highlight"));
    undo.Undo();
    ASSERT_TRUE(OxWaitUntil([&] { return Highlights(view) == QStringList { QStringLiteral("beta gamma") }; }, 30000));
}

TEST_F(EmailViewCommandsTest, KeywordsComeFromTheSelectionOrAHeaderLineAndUndoKeepsAnOlderOne)
{
    const auto relationship = Capture(Message(BodyHtml, "utf-8", false));
    TFormEmail* view = OpenInTab(relationship);
    ASSERT_NE(view, nullptr);
    const TOxRQId itemId = relationship->GetToItemRQId();
    TOxUndoController& undo = AppServices()->UndoCtlr();

    // The selection, trimmed, through the main window's command.
    ASSERT_TRUE(Select(view, 5, 17));
    ASSERT_NO_FATAL_FAILURE(TriggerOn(view->Browser()->View(), QStringLiteral("actAddKeyword")));
    ASSERT_EQ(KeywordIdsOf(itemId).size(), 1);
    EXPECT_EQ(undo.GetUndoCount(), 1);
    undo.Undo();
    EXPECT_TRUE(KeywordIdsOf(itemId).isEmpty());
    undo.Redo();
    EXPECT_EQ(KeywordIdsOf(itemId).size(), 1);

    // A header line: the same keyword again connects nothing new, so its
    // undo leaves the keyword the item had.
    QPlainTextEdit* subject = view->Memo(ehrSubject);
    ASSERT_TRUE(handler->CanAddKeyword(subject));
    // Called directly, the handler returns the undo data to the caller, who owns it; the test
    // undoes through the handler and not through the undo controller.
    std::unique_ptr<TOxCmdHUndoData> again(handler->AddKeyword(view->Memo(ehrFrom)));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(KeywordIdsOf(itemId).size(), 2);
    // The item has two keywords by now, one from the selection and one from the sender line.
    // Adding the sender again still returns undo data, but undoing it keeps the count at 2;
    // undoing the first addition brings it to 1.
    std::unique_ptr<TOxCmdHUndoData> same(handler->AddKeyword(view->Memo(ehrFrom)));
    ASSERT_NE(same, nullptr);
    handler->UndoAddKeywordCmd(*same);
    EXPECT_EQ(KeywordIdsOf(itemId).size(), 2);
    handler->UndoAddKeywordCmd(*again);
    EXPECT_EQ(KeywordIdsOf(itemId).size(), 1);

    // Blanks make no keyword and no undo data.
    view->Memo(ehrCC)->setPlainText(QStringLiteral("   "));
    EXPECT_FALSE(handler->CanAddKeyword(view->Memo(ehrCC)));
    EXPECT_EQ(handler->AddKeyword(view->Memo(ehrCC)), nullptr);
    EXPECT_EQ(KeywordIdsOf(itemId).size(), 1);
}

TEST_F(EmailViewCommandsTest, ZoomTextSizesAndEncodingsReachTheViewInFront)
{
    // The body's bytes are Windows-1251 though the message says Latin-1.
    const QByteArray cyrillic = "<html><body><p id=\"text\">"
        + EncodeCharset(QStringLiteral("Привет, мир"), QStringLiteral("windows-1251")) + "</p></body></html>";
    TFormEmail* view = OpenInTab(Capture(Message(cyrillic, "iso-8859-1", false)));
    ASSERT_NE(view, nullptr);
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    auto* zoomButton = window->findChild<QToolButton*>(QStringLiteral("BtnOpticalZoom"));

    // Optical zoom steps and fixed values; the window's zoom button follows.
    struct ZoomCase {
        int Tag;
        int Expected;
    };
    // Tags 1 and -1 step by ten percent, larger values are taken as the percentage itself, and 0
    // goes back to 100. The rows build on each other: 100, 110, 120, 110, 150, 100, so their order
    // matters.
    const ZoomCase zooms[] = { { 1, 110 }, { 1, 120 }, { -1, 110 }, { 150, 150 }, { 0, 100 } };
    for (const ZoomCase& row : zooms) {
        SCOPED_TRACE(row.Tag);
        TOxMainCmdHAction zoom(mcaOpticalZoom);
        zoom.Tag = row.Tag;
        zoom.UpdateTarget(view);
        ASSERT_TRUE(zoom.GetEnabled());
        zoom.ExecuteTarget(view);
        EXPECT_EQ(view->OpticalZoom(), row.Expected);
        // The button is only compared when the window has one.
        if (zoomButton)
            EXPECT_EQ(zoomButton->text(), QString::number(row.Expected) + u'%');
        zoom.UpdateTarget(view);
        // Only the action whose tag is the current percentage is checked. Of these rows that is
        // 150; the reset has tag 0 while the zoom is 100, so it stays unchecked.
        EXPECT_EQ(zoom.GetChecked(), row.Tag == row.Expected);
    }

    // Text sizes, checked by the size shown.
    for (int size : { 4, 0, 2 }) {
        TOxMainCmdHAction textSize(mcaTextZoom);
        textSize.Tag = size;
        main->ExecuteTextZoom(&textSize, view);
        EXPECT_EQ(view->TextSize(), size);
        // The size must reach the engine's settings as well, not just the number the view
        // remembers.
        EXPECT_EQ(view->Browser()->Page()->settings()->fontSize(QWebEngineSettings::DefaultFontSize),
            OxEmailTextSizeFontSize(size));
        textSize.UpdateTarget(view);
        EXPECT_TRUE(textSize.GetChecked());
    }

    // The encoding the message named shows the bytes wrong; choosing
    // Windows-1251 shows them right.
    const auto text = [&] {
        return OxRunInAgentWorld(*view->Browser(), QStringLiteral("document.getElementById('text').textContent"))
            .toString();
    };
    // Read as Latin-1 the same bytes give other letters: the first one, 0xCF, is П in Windows-1251
    // but Ï in Latin-1.
    EXPECT_NE(text(), QStringLiteral("Привет, мир"));
    TOxMainCmdHAction encoding(mcaEncoding);
    TOxDocCmdH::SetActionCharset(&encoding, QStringLiteral("windows-1251"));
    encoding.UpdateTarget(view);
    ASSERT_TRUE(encoding.GetEnabled());
    EXPECT_FALSE(encoding.GetChecked());
    encoding.ExecuteTarget(view);
    // The new encoding takes effect asynchronously, so the view must be complete and the text
    // right at the same time before the checked state is read.
    ASSERT_TRUE(OxWaitUntil([&] { return view->IsComplete() && text() == QStringLiteral("Привет, мир"); }, 30000));
    encoding.UpdateTarget(view);
    EXPECT_TRUE(encoding.GetChecked());
    OxSaveScreenshot(view, QStringLiteral("email-view-encoding"));
}

TEST_F(EmailViewCommandsTest, SearchTermsAreMarkedWithTheLegendWhenOpenedFromResults)
{
    DM1()->SetSearchTerms({ QStringLiteral("gamma") });
    // The flag is application-wide and is set only around the opening, so that views opened later
    // do not count as coming from search results.
    DM1()->OpeningFromSearchResults = true;
    TFormEmail* view = OpenInTab(Capture(Message(BodyHtml, "utf-8", false)));
    DM1()->OpeningFromSearchResults = false;
    ASSERT_NE(view, nullptr);
    const auto legend = [&] {
        // Yields an empty string while the legend element does not exist, which lets the wait
        // below poll it without a script error.
        return OxRunInAgentWorld(*view->Browser(),
            QStringLiteral("var l = document.getElementById('OXWORDSHIGHLIGHTLEGEND'); l ? l.textContent : ''"))
            .toString();
    };
    ASSERT_TRUE(OxWaitUntil([&] { return !legend().isEmpty(); }, 30000));
    EXPECT_TRUE(legend().contains(QStringLiteral("These search terms have been highlighted:")));
    EXPECT_TRUE(legend().contains(QStringLiteral("gamma")));
    OxSaveScreenshot(view, QStringLiteral("email-view-search-terms"));
}

TEST_F(EmailViewCommandsTest, PrintsHeaderAndBodyAsTextAndAPrintoutWithoutAttachmentsHasNoSuchRow)
{
    struct Case {
        const char* Name;
        bool Attachments;
    };
    // The second row proves the absence: the same message without attachments must print neither
    // the row's label nor a file name.
    for (const Case& row : { Case { "with attachments", true }, Case { "without", false } }) {
        SCOPED_TRACE(row.Name);
        TFormEmail* view = OpenInTab(Capture(Message(BodyHtml, "utf-8", row.Attachments)));
        ASSERT_NE(view, nullptr);
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("printed.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        bool finished = false;
        bool printed = false;
        // Completion and success are kept apart, so a failed print ends the wait at once and is
        // reported by the second assertion instead of running into the timeout.
        view->PrintTo(&printer, [&](bool ok) {
            finished = true;
            printed = ok;
        });
        ASSERT_TRUE(OxWaitUntil([&] { return finished; }, 60000));
        ASSERT_TRUE(printed);
        QProcess pdftotext;
        // The external pdftotext program must be installed; when it cannot start, waitForFinished
        // returns false and the test fails there. The final dash sends the text to standard
        // output.
        pdftotext.start(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
        ASSERT_TRUE(pdftotext.waitForFinished(60000));
        const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
        EXPECT_TRUE(text.contains(QStringLiteral("ann@example.org"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Quarterly figures"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("alpha beta gamma"))) << text.toStdString();
        // Compared with the row's flag instead of plain true, so one line checks presence in the
        // first pass and absence in the second.
        EXPECT_EQ(text.contains(QStringLiteral("Attachments")), row.Attachments) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("notes.txt")), row.Attachments) << text.toStdString();
        // Closed so that the next pass starts without the view of this one.
        view->close();
    }
}

TEST_F(EmailViewCommandsTest, ThePreviewPaintsItsPages)
{
    TFormEmail* view = OpenInTab(Capture(Message(BodyHtml, "utf-8", true)));
    ASSERT_NE(view, nullptr);
    // The preview renders each sheet at the printer's full resolution: small
    // sheets keep that quick.
    view->SetPageLayout(QPageLayout(QPageSize(QPageSize::A8), QPageLayout::Portrait, QMarginsF(5, 5, 5, 5)));
    Focus(view->Browser()->View());
    // Stays -1 when no preview, or no preview widget in it, was found, which makes the check at
    // the end fail.
    int pages = -1;
    // Answered once the preview shows (it runs modally).
    QTimer poll;
    // The trigger below blocks in the dialog's own event loop, where timers still fire, so the
    // dialog has to be handled from here. Ticks before it is up, or while another modal window is
    // active, do nothing.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (!preview)
            return;
        // Stopped first so that no further tick handles the same dialog again.
        poll.stop();
        if (auto* widget = preview->findChild<QPrintPreviewWidget*>())
            pages = widget->pageCount();
        OxSaveScreenshot(preview, QStringLiteral("email-print-preview"));
        // Ends the modal loop; without it the trigger would not return.
        preview->reject();
    });
    poll.start(200);
    ASSERT_NO_FATAL_FAILURE(Trigger(QStringLiteral("actPrintPreview")));
    EXPECT_GE(pages, 1);
}

TEST_F(EmailViewCommandsTest, AttachmentsAreCopiedAndSavedThroughTheTransfer)
{
    TFormEmail* view = OpenInTab(Capture(Message(BodyHtml, "utf-8", true)));
    ASSERT_NE(view, nullptr);
    QListWidget* list = view->Attachments();
    ASSERT_EQ(list->count(), 2);

    // Nothing selected: no copy; the second selected: its file on the clipboard.
    CmdUiHooks().SetClipboardData = [this](TOxDataObject* data) {
        clipboard.reset(data);
        return true;
    };
    CmdUiHooks().GetClipboardData = [this]() -> const QMimeData* { return clipboard.get(); };
    EXPECT_FALSE(handler->CanCopy(list));
    list->item(1)->setSelected(true);
    ASSERT_TRUE(handler->CanCopy(list));
    handler->Copy(list);
    ASSERT_NE(clipboard, nullptr);
    // The copy travels as a file address, so the content is checked by opening the local file it
    // names.
    ASSERT_EQ(clipboard->urls().size(), 1);
    QFile copied(clipboard->urls().first().toLocalFile());
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(QFileInfo(copied).fileName(), QStringLiteral("plan.txt"));
    EXPECT_EQ(copied.readAll(), "second attachment");
    // The file on the clipboard lies directly in the transfer's own attachment directory.
    EXPECT_EQ(QFileInfo(copied).absolutePath(), QFileInfo(view->AttDataXfer().AttDirectory()).absoluteFilePath());

    // Save Attachments offers every entry's file to the save dialog.
    QStringList offered;
    QByteArrayList bytes;
    // The contents are read inside the callback, since the files last only while the dialog is
    // open. A file that cannot be opened adds an empty entry, which keeps names and contents in
    // step and fails the comparison below.
    view->AttDataXfer().OnSaveDialog = [&](const QStringList& files) {
        offered = files;
        for (const QString& file : files) {
            QFile in(file);
            bytes << (in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray());
        }
        return true;
    };
    ASSERT_TRUE(handler->CanSaveAttachments(list));
    // Only the second entry is selected at this point, yet both files are offered: saving does not
    // depend on the selection.
    handler->SaveAttachments(list);
    ASSERT_EQ(offered.size(), 2);
    EXPECT_EQ(QFileInfo(offered.at(0)).fileName(), QStringLiteral("notes.txt"));
    EXPECT_EQ(bytes, (QByteArrayList { "first attachment", "second attachment" }));
    // The files the dialog was offered are gone once it closed.
    EXPECT_FALSE(QFile::exists(offered.at(0)));

    // Select All in the list takes every entry; Open wants exactly one.
    handler->SelectAll(list);
    EXPECT_EQ(list->selectedItems().size(), 2);
    // Two entries are selected now, so opening must be refused.
    EXPECT_FALSE(handler->CanOpenSelection(list, olocDefault, olmDefault, omodDefault));
}

} // namespace
