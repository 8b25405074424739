/*
 * Drives the assembled main window through the editing of a captured web page kept in an item. The
 * fixture stores a small archive beneath the root item, opens it by selecting its tree node and
 * triggering an action, and waits until the one editor tab can be used. The tests then set the
 * caret, type or run commands, and judge the result from outside the editor: the stored archive,
 * the page's script, files on disk. The web engine works asynchronously, so a step that depends on
 * the page waits for it first.
 */
#include "OxBrowserHost.h"
#include "OxBrowserView.h"
#include "OxFormBrowser.h"
#include "OxFormHtmlEditor.h"
#include "OxFormMain.h"
#include "OxMainActions.h"
#include "OxTestSupport.h"
#include "OxUCommandsUi.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUDocumentsUi.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNavTreeView.h"
#include "OxUiTestSupport.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxDocumentsWindowTestSupport.h"
#include "support/OxMainWindowTest.h"
#include "support/OxPythonMimeReader.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// The assembled window with the document layer; a captured page stored in
// an item is edited in a tab of the window.
class EditInATabTest : public TOxDocumentsWindowTest {
protected:
    void SetUp() override
    {
        TOxDocumentsWindowTest::SetUp();
        Start();
    }
    // Hands back the relationship and not the item, because the tests need both of its ids:
    // GetRQId() finds the tree node, GetToItemRQId() finds the item again after a save.
    std::shared_ptr<IOxCvRelationship> CapturedPage()
    {
        std::shared_ptr<IOxCvRelationship> place;
        auto item = AddChild(RootItem(), OxItemTypeFile, QStringLiteral("Captured"), &place);
        auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
        // Its picture lives only in the archive, named relative to the page.
        file->SetContentFromString(OxTestArchive(
            { { QStringLiteral("http://capture.invalid/dir/page.html"), QStringLiteral("text/html; charset=utf-8"),
                  "<html><head><title>Captured</title></head><body>"
                  "<p id='t'>Alpha beta</p><img id='pic' src='picture.png'>"
                  "</body></html>" },
                { QStringLiteral("http://capture.invalid/dir/picture.png"), QStringLiteral("image/png"),
                    OxTestPng(7, 5) } }));
        file->SetContentFileExtn(QStringLiteral("mht"));
        file->SetIsContentStored(true);
        // Open() looks for the node by the id of this place, so the new child is committed before
        // the place is handed out.
        CommitMainUpdates();
        return place;
    }
    // Selects the node first, as the action is meant for that item. A missing node ends only this
    // helper, not the test; the caller then stops at its own check for an editor.
    void Open(const std::shared_ptr<IOxCvRelationship>& place, const QString& action)
    {
        TOxNavNode* node = WaitForNode(place->GetRQId());
        ASSERT_NE(node, nullptr);
        SelectNode(node);
        Trigger(action);
    }
    // The editor in a tab of the window, once its page can be edited.
    TFormHtmlEditor* EditorInTab()
    {
        // Set anew at each poll, so an editor that turns busy again is not returned. No editor or
        // more than one also counts as not ready; after 60 seconds the result is null, which
        // callers must check.
        TFormHtmlEditor* editor = nullptr;
        EXPECT_TRUE(OxWaitUntil(
            [&] {
                const QList<TFormHtmlEditor*> editors = window->findChildren<TFormHtmlEditor*>();
                editor
                    = editors.size() == 1 && !editors[0]->IsLoading() && !editors[0]->IsBusy() ? editors[0] : nullptr;
                return editor != nullptr;
            },
            60000));
        return editor;
    }
    static QVariant Run(TFormHtmlEditor* editor, const QString& code)
    {
        return OxRunInAgentWorld(*editor->Host(), code);
    }
    // Selects the contents of paragraph "t". With select false, the %1 slot gets
    // r.collapse(false), which shrinks the range to its end: the caret stands behind "beta", and
    // typing " gamma" gives "Alpha beta gamma". With select true the slot stays empty and the
    // whole text remains selected. Old ranges are removed first, since the engine ignores a second
    // added range.
    static void Place(TFormHtmlEditor* editor, bool select)
    {
        Run(editor,
            QStringLiteral("(function () { var r = document.createRange(); r.selectNodeContents("
                           "document.getElementById('t')); %1 var s = getSelection(); s.removeAllRanges();"
                           " s.addRange(r); })()")
                .arg(select ? QString() : QStringLiteral("r.collapse(false);")));
    }
};

TEST_F(EditInATabTest, ACapturedPageIsEditedInATabSavedAndShowsTheEditWhenReopened)
{
    const auto place = CapturedPage();
    Open(place, QStringLiteral("actOpenEditMain"));
    TFormHtmlEditor* editor = EditorInTab();
    ASSERT_TRUE(editor);
    editor->Host()->View()->setFocus();
    Place(editor, false);
    // Key events go to the focus proxy, the inner widget through which a web view takes its input,
    // and not to the view itself.
    QTest::keyClicks(editor->Host()->View()->focusProxy(), QStringLiteral(" gamma"));
    // Typed keys reach the page in another process a little later. Saving without this wait could
    // store the text before the edit.
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            return Run(editor, QStringLiteral("document.body.innerText"))
                .toString()
                .contains(QStringLiteral("Alpha beta gamma"));
        },
        20000));

    // The window's Save and Close; nothing left to ask.
    Trigger(QStringLiteral("actSave"));
    // The stored archive is read by Python's MIME parser, so the check does not depend on the
    // program understanding its own output.
    const TOxPythonMimeMessage stored = OxReadMimeWithPython(
        std::dynamic_pointer_cast<IOxCvFileItem>(FindItem(place->GetToItemRQId(), true))->GetContentAsString());
    ASSERT_TRUE(stored.Read);
    // Page and picture: a single part would mean that the save dropped the picture.
    ASSERT_EQ(stored.Parts.size(), 2);
    EXPECT_TRUE(stored.Parts[0].Payload.contains("Alpha beta gamma")) << stored.Parts[0].Payload.toStdString();
    // The name page.html is replaced but the folder /dir/ is kept, so the relative "picture.png"
    // still resolves to /dir/picture.png, the address of the second part.
    EXPECT_EQ(stored.Parts[0].Location, QStringLiteral("http://capture.invalid/dir/CvDocumentClipping"))
        << "placed by the archive's address, not by a file of this computer";
    EXPECT_EQ(stored.Parts[1].Location, QStringLiteral("http://capture.invalid/dir/picture.png"));
    Trigger(QStringLiteral("actClose"));
    // The tab must be gone before the prompter is looked at, so that a question asked during
    // closing would already be recorded.
    ASSERT_TRUE(OxWaitUntil([&] { return window->findChildren<TFormHtmlEditor*>().isEmpty(); }, 20000));
    EXPECT_TRUE(prompter.Asked.isEmpty());

    // Opened again, the page shows the edit from the item.
    Open(place, QStringLiteral("actOpen"));
    TFormBrowser* shown = nullptr;
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // The page is picked by its item id, as the window may hold other browsers; one that
            // is still loading is left for a later poll.
            for (TFormBrowser* page : window->findChildren<TFormBrowser*>())
                if (page->ItemId() == place->GetToItemRQId() && !page->BrowserView()->IsLoading())
                    shown = page;
            return shown
                && OxRunInAgentWorld(*shown->Host(), QStringLiteral("document.body.innerText"))
                       .toString()
                       .contains(QStringLiteral("Alpha beta gamma"));
        },
        30000));
    // naturalWidth is 0 until a picture has been decoded; 7 is the width given to OxTestPng(7, 5).
    // The host name ends in the reserved "invalid" and cannot resolve, so the picture can only
    // come from the archive.
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            return OxRunInAgentWorld(*shown->Host(), QStringLiteral("document.getElementById('pic').naturalWidth"))
                       .toInt()
                == 7;
        },
        20000))
        << "the picture is not in the saved archive";
}

// The rows share one editor and one page, so their order matters: the refused addresses come first
// and must leave no link, as a link made earlier would be found by the later queries.
TEST_F(EditInATabTest, AHyperlinkTakesOnlyAnAddressThatIsNoScript)
{
    const auto place = CapturedPage();
    Open(place, QStringLiteral("actOpenEditMain"));
    TFormHtmlEditor* editor = EditorInTab();
    ASSERT_TRUE(editor);
    struct Case {
        const char* Name;
        QString Typed;
        // Empty where no link may be made; the script below gives '' when the page has no anchor.
        QString Href;
    };
    // The blank before "JavaScript" and its capitals check that neither hides the scheme. The web
    // address is typed with blanks on both sides and is expected without them.
    const Case cases[] = {
        { "a script address", QStringLiteral("javascript:alert(1)"), QString() },
        { "a script address in capitals", QStringLiteral(" JavaScript:alert(1)"), QString() },
        { "blank", QStringLiteral("   "), QString() },
        { "a web address", QStringLiteral(" http://example.com/a "), QStringLiteral("http://example.com/a") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Place(editor, true);
        // The answer is set before the command, which asks for the address while it runs.
        prompter.AnswerInput(c.Typed);
        editor->ExecuteCommand(QStringLiteral("InsertHyperlink"));
        EXPECT_EQ(Run(editor, QStringLiteral("var a = document.querySelector('a'); a ? a.getAttribute('href') : ''"))
                      .toString(),
            c.Href);
    }
}

TEST_F(EditInATabTest, TheEditorPrintsAndSavesACopyFromTheWindow)
{
    const auto place = CapturedPage();
    Open(place, QStringLiteral("actOpenEditMain"));
    TFormHtmlEditor* editor = EditorInTab();
    ASSERT_TRUE(editor);
    editor->Host()->View()->setFocus();
    Place(editor, false);
    QTest::keyClicks(editor->Host()->View()->focusProxy(), QStringLiteral(" gamma"));
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            return Run(editor, QStringLiteral("document.body.innerText"))
                .toString()
                .contains(QStringLiteral("Alpha beta gamma"));
        },
        20000));
    for (const char* name : { "actPrint", "actPrintPreview", "actPageSetup", "actSaveAs" }) {
        QAction* action = window->Actions()->Action(QLatin1String(name));
        ASSERT_TRUE(action) << name;
        // The enabled state is refreshed first, so that it reflects the editor now in front.
        window->Actions()->UpdateAction(action);
        EXPECT_TRUE(action->isEnabled()) << name;
    }

    // Save As: a copy of the page as edited; the item keeps its content.
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("copy.htm"));
    bool asked = false;
    // Registered before the trigger, because the modal dialog holds up Trigger() until it is
    // closed. If another widget is modal, the check leaves only this lambda and "asked" stays
    // false.
    OxWhenModal([&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        asked = true;
        dialog->selectFile(copy);
        // accept() is protected in QFileDialog but public in QDialog; the cast makes the call
        // possible, and being virtual it still runs the file dialog's version.
        static_cast<QDialog*>(dialog)->accept();
    });
    Trigger(QStringLiteral("actSaveAs"));
    EXPECT_TRUE(asked);
    ASSERT_TRUE(OxWaitUntil([&] { return QFileInfo(copy).size() > 0; }, 20000));
    QFile written(copy);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("Alpha beta gamma"));
    const QByteArray stored
        = std::dynamic_pointer_cast<IOxCvFileItem>(FindItem(place->GetToItemRQId(), true))->GetContentAsString();
    // The original text is only "Alpha beta", so the word "gamma" alone would give away a changed
    // item.
    EXPECT_FALSE(stored.contains("gamma")) << "the item is not touched";

    // Print preview, printed from there to a PDF at a coarse resolution.
    const QString pdf = folder.filePath(QStringLiteral("page.pdf"));
    bool printed = false;
    QTimer poll;
    // The timer fires inside the event loop of the preview dialog, while Trigger() below is still
    // waiting. A preview without pages yet is left for the next tick, 100 ms later.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QPrintPreviewDialog*>(widget); dialog && dialog->isVisible()) {
                auto* preview = dialog->findChild<QPrintPreviewWidget*>();
                if (!preview || preview->pageCount() < 1)
                    return;
                // Stopped before printing, so that a tick during the print cannot start a second
                // one.
                poll.stop();
                dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
                dialog->printer()->setOutputFileName(pdf);
                dialog->printer()->setResolution(96);
                preview->print();
                printed = true;
                // Closing the dialog lets Trigger() return.
                dialog->reject();
            }
    });
    poll.start(100);
    Trigger(QStringLiteral("actPrintPreview"));
    poll.stop();
    ASSERT_TRUE(printed);
    ASSERT_TRUE(OxWaitUntil([&] { return QFileInfo(pdf).size() > 0; }, 30000));
    // The engine prints each sheet as a picture: the sheet is there.
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), { pdf });
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString facts = QString::fromUtf8(info.readAllStandardOutput());
    // The word boundary accepts "Pages: 1" but not "Pages: 10".
    EXPECT_TRUE(facts.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\b")))) << facts.toStdString();
    // The edit itself is not kept when the window closes.
    prompter.Answer(mrNo);
}

} // namespace
