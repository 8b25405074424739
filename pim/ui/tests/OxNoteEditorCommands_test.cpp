// The note editor's printing, export, paste special, find and replace,
// keywords from the selection, measure units and the spelling dialog's use
// of the options, reached through the notes handler's pairs over real
// repositories, offscreen.
#include "OxDMGlobalSettings.h"
#include "OxFormNoteEditor.h"
#include "OxNoteAttachments.h"
#include "OxNoteFindReplace.h"
#include "OxNotePrint.h"
#include "OxNoteSpellDialogs.h"
#include "OxPaneNotes.h"
#include "OxRichTextEdit.h"
#include "OxRichTextRuler.h"
#include "OxUAppServices.h"
#include "OxUCmdHooks.h"
#include "OxUCvExtension.h"
#include "OxUCvKeywordExtn.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRelationship.h"
#include "OxUKeywordIndexNode.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainSettings.h"
#include "OxUNoteContent.h"
#include "OxUNotesCmdH.h"
#include "OxUiTestSupport.h"
#include "OxUndoRedo.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxSettingsUserSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

// Runs the handler's Can-queries and commands on the text of an open note and follows each effect
// to where it lands: the document, the undo list, the repository, an exported file or a printed
// PDF. RunTool reads such a PDF back through external programs and returns an empty string when
// one does not finish, so the checks on its output then fail. Choices a user would make come from
// callbacks on the printer or editor, or from code that runs once a modal window is up. Each test
// starts from a committed note whose text is set directly in the editor, and with a cleared undo
// list.
QString RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Holds the clipboard as a plain member that tests fill when they need it; until then the handler
// finds an empty clipboard. The hook captures the fixture, so it must be put back before the
// fixture goes.
class NoteEditorCommandsTest : public CmdTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CmdTest::SetUp());
        handler = std::make_unique<TOxNotesCmdH>();
        handler->RecoveryCtlr().SetRecoveryDirPath(temp.filePath(QStringLiteral("NoteRecovery")));
        // The window is shown so that focus, the ruler's layout and the visibility of the find
        // dialog behave as they do for a user.
        handler->OnShowEditor = [](TFormNoteEditor* editor) {
            editor->resize(700, 400);
            editor->show();
        };
        savedGet = CmdUiHooks().GetClipboardData;
        CmdUiHooks().GetClipboardData = [this]() -> const QMimeData* { return clip.get(); };
        // The undo list is shared through the application services; leftovers would falsify the
        // counts of one step.
        AppServices()->UndoCtlr().Clear();
    }
    void TearDown() override
    {
        // Closing the handler first lets its editors go while the clipboard hook and repositories
        // are still in place.
        handler.reset();
        CmdUiHooks().GetClipboardData = savedGet;
        CmdTest::TearDown();
    }

    // Creates, commits and opens a note, then puts the text into the editor without saving it to
    // the repository. When no editor opened, null is returned untouched, so tests must check it
    // before use.
    TFormNoteEditor* OpenNew(const QString& caption, const QString& text)
    {
        std::shared_ptr<IOxCvRelationship> place;
        NewChild(Root(DefaultId()), OxItemTypeNote, caption, &place);
        Commit();
        handler->OpenItem(FindRelship(place->GetRQId()), olocDefault, olmDefault, omodDefault);
        TFormNoteEditor* editor = handler->GetOpenNoteEditor(place->GetToItemRQId());
        if (editor) {
            editor->NoteEditor()->setPlainText(text);
            editor->NoteEditor()->setFocus();
        }
        return editor;
    }

    // The iterator takes a bit mask of extension types, here the keyword bit alone. A note without
    // keywords gives an empty list.
    QList<qint32> KeywordIds(const TOxRQId& itemId)
    {
        QList<qint32> ids;
        const auto item = Item(itemId, true);
        const auto extensions = item->GetExtensionsIterator(1u << OxExtnTypeKeyword);
        for (extensions->First(); !extensions->IsDone(); extensions->Next())
            if (auto* keyword = dynamic_cast<IOxCvKeywordExtn*>(extensions->GetCurrent().get()))
                ids << keyword->GetKwdId();
        return ids;
    }
    // Turns a keyword's text into its id, so tests can compare by name. The node is loaded before
    // its id is read, and it is used while the root above it is still alive.
    qint32 KeywordId(const QString& keyword)
    {
        auto root = TOxKeywordIndexNode::CreateRoot(Main(), controller->FindInfoSvcs(DefaultId()));
        TOxKeywordIndexNode* node = root->FindOrAddChild(keyword);
        node->Load();
        return node->KwdId;
    }

    // The end is exclusive: 4 to 8 covers four characters. Equal positions leave a bare caret,
    // which is how tests clear a selection.
    static void Select(QTextEdit* edit, int from, int to)
    {
        QTextCursor cursor(edit->document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        edit->setTextCursor(cursor);
    }

    std::unique_ptr<TOxNotesCmdH> handler;
    std::unique_ptr<QMimeData> clip;
    std::function<const QMimeData*()> savedGet;
};

TEST_F(NoteEditorCommandsTest, PrintAndPreviewPutTheNoteOnThePageSetUpBefore)
{
    TFormNoteEditor* editor = OpenNew(QStringLiteral("Paper"), QStringLiteral("Corvelle prints this line"));
    ASSERT_NE(editor, nullptr);
    QObject* target = editor->NoteEditor();
    TOxNotePrinter& printer = editor->NotePrinter();
    // Addresses are compared, so this proves it is one object and not two with equal settings.
    EXPECT_EQ(&printer, &handler->PaneNotes()->NotePrinter()) << "one printer for all editors";
    const QString pdf = temp.filePath(QStringLiteral("note.pdf"));
    // Stands in for the page setup dialog; A5 is chosen because the PDF can later be checked for
    // it.
    printer.OnPageSetupDialog = [](QPrinter& setup) { return setup.setPageSize(QPageSize(QPageSize::A5)); };
    printer.OnPrintDialog = [&](QPrinter& chosen) {
        chosen.setOutputFormat(QPrinter::PdfFormat);
        chosen.setOutputFileName(pdf);
        return true;
    };
    ASSERT_TRUE(handler->CanPageSetup(target));
    // Runs once, ahead of both passes, so each pass has to find the page size already set.
    handler->PageSetup(target);

    for (const bool preview : { false, true }) {
        SCOPED_TRACE(preview ? "preview" : "print");
        // Without this, the file left by the print pass would let the preview pass succeed without
        // printing.
        QFile::remove(pdf);
        if (preview) {
            ASSERT_TRUE(handler->CanPrintPreview(target));
            int pages = 0;
            // Answered once the preview shows, however late that is.
            std::function<void()> answer = [&pages, &answer] {
                // No preview dialog yet, or another window on top: the function arms itself again
                // and returns. It holds references to local variables, which stay alive because
                // PrintPreview blocks until the dialog is closed.
                auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
                if (!dialog) {
                    OxWhenModal(answer, 50);
                    return;
                }
                auto* view = dialog->findChild<QPrintPreviewWidget*>();
                pages = view ? view->pageCount() : 0;
                // The preview's own print, onto the printer the dialog was given.
                if (view)
                    view->print();
                // Closing the dialog is what lets the blocked PrintPreview call return.
                dialog->reject();
            };
            OxWhenModal(answer);
            handler->PrintPreview(target);
            // One short line of text has to fit on a single page.
            EXPECT_EQ(pages, 1);
        } else {
            ASSERT_TRUE(handler->CanPrint(target));
            handler->Print(target);
        }
        ASSERT_TRUE(QFile::exists(pdf));
        // The "-" makes pdftotext write to standard output, which is where RunTool reads.
        EXPECT_TRUE(RunTool(QStringLiteral("pdftotext"), { pdf, QStringLiteral("-") })
                        .contains(QStringLiteral("Corvelle prints this line")));
        EXPECT_TRUE(RunTool(QStringLiteral("pdfinfo"), { pdf }).contains(QStringLiteral("(A5)")))
            << "the page setup holds for later prints";
    }
    EXPECT_FALSE(editor->IsModified()) << "printing changes nothing";
}

TEST_F(NoteEditorCommandsTest, SaveAsWritesEachTypeAndKeepsTheNoteOpen)
{
    TFormNoteEditor* editor = OpenNew(QStringLiteral("Export"), QStringLiteral("Export me"));
    ASSERT_NE(editor, nullptr);
    QObject* target = editor->NoteEditor();
    // Each predicate looks for a mark of its format plus the text. The Unicode case expects the FF
    // FE byte order mark and "Exp" in two-byte units; the length 5 is given because the zero bytes
    // would otherwise end the literal. Plain text is trimmed, so a line end after it is allowed.
    const struct {
        quint8 Type;
        const char* Name;
        std::function<bool(const QByteArray&)> Check;
    } cases[] = {
        { OxNoteLoadRTF, "note.rtf",
            [](const QByteArray& b) { return b.startsWith("{\\rtf") && b.contains("Export me"); } },
        { OxNoteLoadHTML, "note.html",
            [](const QByteArray& b) { return b.contains("<html") && b.contains("Export me"); } },
        { OxNoteLoadAnsiText, "note.txt", [](const QByteArray& b) { return b.trimmed() == "Export me"; } },
        { OxNoteLoadUnicodeText, "unicode.txt",
            [](const QByteArray& b) { return b.startsWith("\xFF\xFE") && b.contains(QByteArray("E\0x\0p", 5)); } },
        { OxNoteLoadRVF, "note.rvf", [](const QByteArray& b) { return OxIsNoteContent(b); } },
    };
    // Set by hand, so that the later check can tell an export, which leaves the mark, from a save,
    // which would clear it.
    editor->NoteEditor()->document()->setModified(true);
    ASSERT_TRUE(handler->CanSaveAs(target));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = temp.filePath(QLatin1String(c.Name));
        // Refers to variables of this pass, so it must be replaced before the next export; the
        // following pass does that, and after the loop the failing case does.
        editor->OnChooseExportFile = [&](QString& chosen, quint8& type) {
            chosen = path;
            type = c.Type;
            return true;
        };
        handler->SaveAs(target);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(c.Check(file.readAll()));
    }
    EXPECT_TRUE(editor->FilePath().isEmpty()) << "the editor still shows the note item";
    EXPECT_NE(editor->ItemRQId(), NullRQId);
    EXPECT_TRUE(editor->IsModified()) << "an export is no save";
    editor->OnChooseExportFile = [&](QString& chosen, quint8& type) {
        // The folders do not exist, so the file cannot be created and the export has to fail.
        chosen = temp.filePath(QStringLiteral("missing/folder/x.rtf"));
        type = OxNoteLoadRTF;
        return true;
    };
    prompter.Messages.clear();
    handler->SaveAs(target);
    // Comparing the whole list also proves that the failure is reported once and not several
    // times.
    EXPECT_EQ(prompter.Messages, QStringList { QStringLiteral("Error saving note file") });
}

TEST_F(NoteEditorCommandsTest, PasteSpecialTakesTheChosenFormatAndGivesNoUndoData)
{
    TFormNoteEditor* editor = OpenNew(QStringLiteral("Paste"), QString());
    ASSERT_NE(editor, nullptr);
    QObject* target = editor->NoteEditor();
    EXPECT_FALSE(handler->CanPasteSpecial(target)) << "nothing on the clipboard";
    clip = std::make_unique<QMimeData>();
    // Both forms sit in one data object, as programs usually offer them, so the result depends on
    // the format chosen and not on what is there.
    clip->setHtml(QStringLiteral("<b>Heavy</b> words"));
    clip->setText(QStringLiteral("Heavy words"));
    ASSERT_TRUE(handler->CanPasteSpecial(target));
    for (const auto& [format, bold] : { std::pair { QStringLiteral("HTML Format"), true },
             std::pair { QStringLiteral("Unformatted Unicode Text"), false } }) {
        SCOPED_TRACE(format.toStdString());
        // The text left by the previous format would otherwise be mixed with the new paste.
        editor->NoteEditor()->clear();
        QStringList offered;
        // The format is copied by an init-capture because C++17 does not let a lambda capture a
        // structured binding directly. An index of -1 would mean the wanted format was not
        // offered.
        editor->OnChoosePasteFormat = [&, format = format](const QStringList& formats, int& index) {
            offered = formats;
            index = int(formats.indexOf(format));
            return true;
        };
        std::unique_ptr<TOxCmdHUndoData> data(handler->PasteSpecial(target));
        // Null although the paste worked; the text checked below shows that it did.
        EXPECT_FALSE(data);
        EXPECT_EQ(offered, (QStringList { QStringLiteral("HTML Format"), QStringLiteral("Unformatted Unicode Text") }));
        EXPECT_EQ(editor->NoteEditor()->toPlainText(), QStringLiteral("Heavy words"));
        QTextCursor first(editor->NoteEditor()->document());
        // Position 1 reads the format of the "H" before it: bold when pasted as HTML, normal when
        // pasted as plain text.
        first.setPosition(1);
        EXPECT_EQ(first.charFormat().fontWeight() >= QFont::Bold, bold);
    }
    editor->NoteEditor()->setReadOnly(true);
    // The clipboard is still filled, so the refusal comes from the read-only editor alone.
    EXPECT_FALSE(handler->CanPasteSpecial(target));
}

TEST_F(NoteEditorCommandsTest, ReplaceAllIsOneUndoStepAndFindNextRepeatsTheSearch)
{
    TFormNoteEditor* editor = OpenNew(QStringLiteral("Fish"), QStringLiteral("red fish, blue fish, Fish, fishing"));
    ASSERT_NE(editor, nullptr);
    QObject* target = editor->NoteEditor();
    ASSERT_TRUE(handler->CanReplace(target));
    // Positions 4 to 8 hold the first "fish".
    Select(editor->NoteEditor(), 4, 8);
    handler->Replace(target);
    TFormNoteFindReplace* dialog = editor->FindDialog();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->FindEdit()->text(), QStringLiteral("fish")) << "the selection becomes the search";
    dialog->ReplaceEdit()->setText(QStringLiteral("cat"));
    // Whole words keep "fishing" as it is, while "Fish" is replaced too because case matching is
    // off.
    dialog->WholeWordBox()->setChecked(true);
    // Cleared right before the click, so the count below covers the replacement and nothing
    // earlier.
    AppServices()->UndoCtlr().Clear();
    dialog->findChild<QPushButton*>(QStringLiteral("btnReplaceAll"))->click();
    EXPECT_EQ(editor->NoteEditor()->toPlainText(), QStringLiteral("red cat, blue cat, cat, fishing"));
    ASSERT_EQ(AppServices()->UndoCtlr().GetUndoCount(), 1);
    AppServices()->UndoCtlr().Undo();
    EXPECT_EQ(editor->NoteEditor()->toPlainText(), QStringLiteral("red fish, blue fish, Fish, fishing"))
        << "one undo in the program's list takes back every replacement";

    // Find Next through the main handler's command repeats the dialog's search.
    dialog->hide();
    std::function<bool(QObject*)> can;
    std::function<void(QObject*)> run;
    ASSERT_TRUE(handler->FindOwnCommand(QStringLiteral("FindNext"), can, run));
    // Puts the caret at the start, so the first match is at 4. The next run continues behind that
    // match and finds the second at 15.
    Select(editor->NoteEditor(), 0, 0);
    ASSERT_TRUE(can(target));
    run(target);
    EXPECT_EQ(editor->NoteEditor()->textCursor().selectionStart(), 4);
    run(target);
    EXPECT_EQ(editor->NoteEditor()->textCursor().selectionStart(), 15);
    // The hidden dialog still holds the search, and changing its fields changes what Find Next
    // looks for.
    dialog->MatchCaseBox()->setChecked(true);
    dialog->FindEdit()->setText(QStringLiteral("Shark"));
    prompter.Messages.clear();
    run(target);
    EXPECT_EQ(prompter.Messages, QStringList { QStringLiteral("The search text \"Shark\" was not found.") });
    EXPECT_FALSE(dialog->isVisible()) << "Find Next does not show the dialog";

    editor->NoteEditor()->setReadOnly(true);
    EXPECT_FALSE(handler->CanReplace(target));
    // Searching changes nothing, so it stays available in a read-only note while Replace does not.
    EXPECT_TRUE(handler->CanFindOnPage(target));
    handler->FindOnPage(target);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->ReplaceEdit()->isVisible()) << "Find shows no replacement";
}

TEST_F(NoteEditorCommandsTest, AKeywordFromTheSelectionIsUndoneAndRedone)
{
    TFormNoteEditor* editor = OpenNew(QStringLiteral("Sky"), QStringLiteral("about  Astronomy \ntoday"));
    ASSERT_NE(editor, nullptr);
    QObject* target = editor->NoteEditor();
    const TOxRQId itemId = editor->ItemRQId();
    EXPECT_FALSE(handler->CanAddKeyword(target)) << "nothing selected";
    // Covers "  Astronomy " with two blanks before and one behind, from 5 up to the line break at
    // 17. The keyword must come out without them.
    Select(editor->NoteEditor(), 5, 17);
    ASSERT_TRUE(handler->CanAddKeyword(target));
    std::unique_ptr<TOxCmdHUndoData> undoData(handler->AddKeyword(target));
    ASSERT_TRUE(undoData);
    EXPECT_EQ(KeywordIds(itemId), QList<qint32> { KeywordId(QStringLiteral("Astronomy")) }) << "trimmed and committed";

    // The undo and redo methods are called directly with the same undo data, so that object has to
    // keep up with what each redo creates.
    handler->UndoAddKeywordCmd(*undoData);
    EXPECT_TRUE(KeywordIds(itemId).isEmpty());
    handler->RedoAddKeywordCmd(*undoData);
    // The keyword left without a connection went with the undo: redo makes it anew.
    EXPECT_EQ(KeywordIds(itemId), QList<qint32> { KeywordId(QStringLiteral("Astronomy")) });
    handler->UndoAddKeywordCmd(*undoData);
    EXPECT_TRUE(KeywordIds(itemId).isEmpty()) << "each undo takes what its redo made";

    // A keyword the note had before stays after undo.
    std::unique_ptr<TOxCmdHUndoData> mine(handler->AddKeywordToNote(itemId, QStringLiteral("Mine")));
    Select(editor->NoteEditor(), 0, 0);
    // Moves the rest of the text on by five characters; the positions used further down count from
    // the new start.
    editor->NoteEditor()->insertPlainText(QStringLiteral("mine "));
    Select(editor->NoteEditor(), 0, 4);
    std::unique_ptr<TOxCmdHUndoData> again(handler->AddKeyword(target));
    // Undo data is returned even though the keyword was connected already; "mine" matches the
    // existing "Mine" regardless of case.
    ASSERT_TRUE(again);
    EXPECT_EQ(KeywordIds(itemId).size(), 1) << "not connected twice";
    handler->UndoAddKeywordCmd(*again);
    EXPECT_EQ(KeywordIds(itemId), QList<qint32> { KeywordId(QStringLiteral("Mine")) }) << "the user's keyword stays";

    // A selection over a paragraph end reads as one line; blanks give nothing.
    Select(editor->NoteEditor(), 20, 28);
    // After the shift, 20 to 28 covers the last letter of "Astronomy", a blank, the paragraph end
    // and "today". Blank and paragraph end together become the single blank in "y today".
    std::unique_ptr<TOxCmdHUndoData> joined(handler->AddKeyword(target));
    ASSERT_TRUE(joined);
    EXPECT_TRUE(KeywordIds(itemId).contains(KeywordId(QStringLiteral("y today")))) << "a line break reads as a blank";
    // Positions 10 and 11 are the two blanks after "about", so nothing is left once they are
    // trimmed and no undo data comes back.
    Select(editor->NoteEditor(), 10, 12);
    EXPECT_FALSE(std::unique_ptr<TOxCmdHUndoData>(handler->AddKeyword(target)));
    // The attachment list is not a text editor, so it has no selected text to take a keyword from.
    EXPECT_FALSE(handler->CanAddKeyword(editor->AttachmentStrip()->ListAttachments()));
}

TEST_F(NoteEditorCommandsTest, MeasureUnitsFollowTheStoredDistanceUnit)
{
    TOxSettingsUser user;
    TFormNoteEditor* editor = OpenNew(QStringLiteral("Units"), QStringLiteral("x"));
    ASSERT_NE(editor, nullptr);
    // Makes sure the values stored below go to the locators of this settings user, the same ones
    // the handler is going to read.
    ASSERT_EQ(TDMLocators::Instance(), user.Locators.get());
    QPrinter& printer = editor->NotePrinter().Printer();
    // The order matters for the margins. Pica follows inch and keeps inches; point and pixel
    // follow mm and keep millimetres. An unknown name such as "furlong" falls back to centimetres
    // on the ruler, with margins in millimetres.
    const struct {
        const char* Stored;
        TOxRulerUnit Unit;
        QPageLayout::Unit Margins;
    } cases[] = {
        { "inch", ruInch, QPageLayout::Inch },
        { "pica", ruPica, QPageLayout::Inch },
        { "mm", ruMm, QPageLayout::Millimeter },
        { "point", ruPoint, QPageLayout::Millimeter },
        { "pixel", ruPixel, QPageLayout::Millimeter },
        { "furlong", ruCm, QPageLayout::Millimeter },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Stored);
        TOxMainSettings settings(*TDMLocators::Instance());
        settings.SetValue(QStringLiteral("DistanceUnit"), QLatin1String(c.Stored));
        // Saved before the handler is told, because MeasureUnitsChanged gets no value and has to
        // read the stored one.
        settings.SaveSettings();
        handler->MeasureUnitsChanged();
        EXPECT_EQ(editor->Ruler()->Unit(), c.Unit);
        EXPECT_EQ(printer.pageLayout().units(), c.Margins) << "picas, pixels and points leave the margins' unit";
    }
}

TEST_F(NoteEditorCommandsTest, ARulerDragIsOneFormattingStepOfTheProgramsUndo)
{
    TFormNoteEditor* editor = OpenNew(QStringLiteral("Ruler"), QStringLiteral("indented"));
    ASSERT_NE(editor, nullptr);
    // The drag works with the ruler's real origin and height, so the window must be laid out
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    TOxRuler* ruler = editor->Ruler();
    ruler->SetUnit(ruPixel);
    // Leaves the drag as the one possible source of the step counted below.
    AppServices()->UndoCtlr().Clear();
    const QPoint from(ruler->Origin(), ruler->height() / 2);
    // Fifty pixels right of the origin, which must end up as a left margin of exactly 50.
    const QPoint to(ruler->Origin() + 50, ruler->height() / 2);
    QTest::mousePress(ruler, Qt::LeftButton, {}, from);
    // Built by hand so that the move carries the held left button, as a real drag does.
    QMouseEvent move(QEvent::MouseMove, to, ruler->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(ruler, &move);
    QTest::mouseRelease(ruler, Qt::LeftButton, {}, to);
    // Reads the margin afresh on each call, since a block format is a copy and would not follow
    // the undo.
    const auto margin = [editor] { return editor->NoteEditor()->document()->firstBlock().blockFormat().leftMargin(); };
    EXPECT_EQ(margin(), 50);
    EXPECT_EQ(editor->GetUndoCaption(), QStringLiteral("Formatting"));
    // Press, move and release together count as one step.
    ASSERT_EQ(AppServices()->UndoCtlr().GetUndoCount(), 1);
    AppServices()->UndoCtlr().Undo();
    EXPECT_EQ(margin(), 0);
}

TEST_F(NoteEditorCommandsTest, TheSpellingDialogStopsAtRepeatedWordsAndDualCapitals)
{
    TFormNoteEditor* editor = OpenNew(QStringLiteral("Spell"), QStringLiteral("the the cat DUal teh"));
    ASSERT_NE(editor, nullptr);
    TPaneNotes* pane = handler->PaneNotes();
    pane->ConfigureChecker({ QStringLiteral("/usr/share/hunspell") }, QStringLiteral("tester"));
    // The first stop below depends on this option, so the test ends here if it is off.
    ASSERT_TRUE(pane->Options() & soRepeatedWords);
    // The search runs from the caret, so it has to start before the first word.
    Select(editor->NoteEditor(), 0, 0);
    TFormNoteSpellCheck dialog(*pane, *editor->NoteEditor());
    // The dialog is driven directly and not shown. It stops at the second "the", a correctly
    // spelled word that is reported for being repeated.
    ASSERT_TRUE(dialog.FindNext());
    EXPECT_EQ(dialog.CurrentWord(), QStringLiteral("the"));
    // An empty replacement deletes the word; the blank next to it must go too, or two blanks would
    // remain before "cat".
    dialog.Change(QString());
    EXPECT_EQ(editor->NoteEditor()->toPlainText(), QStringLiteral("the cat DUal teh"))
        << "the repeat goes with its blank";
    ASSERT_TRUE(dialog.FindNext());
    EXPECT_EQ(dialog.CurrentWord(), QStringLiteral("DUal"));
    EXPECT_EQ(dialog.Suggestions()->item(0)->text(), QStringLiteral("Dual"));
    // Going on without a change leaves "DUal" in the text and moves to the next finding.
    ASSERT_TRUE(dialog.FindNext());
    EXPECT_EQ(dialog.CurrentWord(), QStringLiteral("teh"));
    // "teh" is the last word, so the search reports the end and does not start over.
    EXPECT_FALSE(dialog.FindNext());
}

} // namespace
