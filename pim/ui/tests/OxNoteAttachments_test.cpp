// A note's attachment strip and the notes handler's commands over real
// repositories, offscreen: drops undone in one step, changes from another
// context, a cut whose paste completes, the handler's undo data, editor
// steps in the program's undo list, superscript, and the save dialog.
#include "OxFormNoteEditor.h"
#include "OxFrmSaveAtt.h"
#include "OxNoteAttachments.h"
#include "OxRichTextEdit.h"
#include "OxUAppServices.h"
#include "OxUClipFormats.h"
#include "OxUCmdHooks.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNoteAttachments.h"
#include "OxUNotesCmdH.h"
#include "OxUObserverChangeCtlr.h"
#include "OxUiTestSupport.h"
#include "OxUndoRedo.h"
#include "support/OxCmdTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Opens real notes through the handler and checks each command twice over: in the strip the user
// sees and in the embedded children the repository holds. SetUp replaces the process-wide
// clipboard hooks with ones that work on the fixture's own members, and forwards repository
// changes to the observers. Repository reads are compared at once, while the strip can lag behind
// a change, so tests poll it with OxWaitUntil or run the event loop first. TearDown has to put the
// hooks back, because they capture the fixture.
class NoteAttachmentsUiTest : public CmdTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside the base set-up returns from that function alone; the wrapper
        // makes this one return too, so no handler is built over half-made services.
        ASSERT_NO_FATAL_FAILURE(CmdTest::SetUp());
        handler = std::make_unique<TOxNotesCmdH>();
        // Recovery files go under the test's temporary folder, apart from those of a real user.
        handler->RecoveryCtlr().SetRecoveryDirPath(temp.filePath(QStringLiteral("NoteRecovery")));
        // The editor must really be shown, since isVisible() on the strip is false while its
        // window is hidden. The fixed 700 pixels also keep three short entries in one row.
        handler->OnShowEditor = [](TFormNoteEditor* editor) {
            editor->resize(700, 400);
            editor->show();
        };
        // The hooks outlive this fixture, so the earlier ones are kept and put back in TearDown.
        savedSet = CmdUiHooks().SetClipboardData;
        savedGet = CmdUiHooks().GetClipboardData;
        // The fixture takes ownership of what a cut or copy hands over; a second cut or copy
        // deletes the first object.
        CmdUiHooks().SetClipboardData = [this](TOxDataObject* data) {
            clipboard.reset(data);
            return true;
        };
        // Once a test sets foreign, it hides whatever the handler put on the clipboard. With
        // neither set, the result is null, which stands for an empty clipboard.
        CmdUiHooks().GetClipboardData = [this]() -> const QMimeData* {
            return foreign ? foreign.get() : static_cast<const QMimeData*>(clipboard.get());
        };
        // As the program's start wires it: repository changes reach the observers.
        controller->OnRepositoriesContent = [](int kind, const TOxCvReposChangeDescriptor* descriptor) {
            // Kinds 1 and 2 open and close an update bracket on the topic, and other kinds send
            // one notification. One of those without a descriptor is dropped, as there would be no
            // items to report.
            const QString topic = QStringLiteral("RepositoriesContent");
            if (kind == 1) {
                GetObsChangeCtlr()->BeginUpdate(topic);
            } else if (kind == 2) {
                GetObsChangeCtlr()->EndUpdate(topic);
            } else if (descriptor) {
                TOxObsChangeRepositoryContent content;
                // Observers get the descriptor's own list, not a copy; the cast is there because
                // the field is not const. Both content and the list pointer are valid just for the
                // duration of this call.
                content.ChangeItemList = const_cast<TOxChangeItemList*>(&descriptor->Items);
                GetObsChangeCtlr()->Notify(topic, descriptor->ChangeKind, &content);
            }
        };
        // The undo list belongs to the application services, so steps left from before would spoil
        // the exact counts checked below.
        Undo().Clear();
    }
    void TearDown() override
    {
        // The handler goes first, while the hooks, the clipboard data and the repositories of the
        // base fixture still exist. The base TearDown comes last for the same reason.
        handler.reset();
        CmdUiHooks().SetClipboardData = savedSet;
        CmdUiHooks().GetClipboardData = savedGet;
        clipboard.reset();
        CmdTest::TearDown();
    }

    static TOxUndoController& Undo() { return AppServices()->UndoCtlr(); }

    // Creates the note under the root of the default repository and commits it. The relationship
    // is returned rather than the item, because Open looks the note up by the relationship's id
    // and Attached takes the item id from it.
    std::shared_ptr<IOxCvRelationship> NewNote(const QString& caption)
    {
        std::shared_ptr<IOxCvRelationship> place;
        NewChild(Root(DefaultId()), OxItemTypeNote, caption, &place);
        Commit();
        return place;
    }

    // Opening goes by the relationship's id, but the open editor is then found by the item's id.
    TFormNoteEditor* Open(const std::shared_ptr<IOxCvRelationship>& relationship)
    {
        handler->OpenItem(FindRelship(relationship->GetRQId()), olocDefault, olmDefault, omodDefault);
        return handler->GetOpenNoteEditor(relationship->GetToItemRQId());
    }

    // Writes the bytes under the temporary folder and returns the full path; a name used again is
    // overwritten. The file is closed when the function returns, so the content is complete on
    // disk before a caller attaches it.
    QString File(const QString& name, const QByteArray& bytes)
    {
        QFile file(temp.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // Reads the strip as displayed, size included, for example "a.txt (1 Bytes)".
    static QStringList Entries(TFormNoteEditor* editor)
    {
        QStringList texts;
        QListWidget* list = editor->AttachmentStrip()->ListAttachments();
        for (int row = 0; row < list->count(); ++row)
            texts << list->item(row)->text();
        return texts;
    }

    // Reads the captions from the repository without going through the editor, so a strip that
    // shows stale entries cannot hide a missing change, or the reverse.
    QStringList Attached(const std::shared_ptr<IOxCvRelationship>& place)
    {
        return ChildCaptions(place->GetToItemRQId(), OxNaturesEmbedding);
    }

    std::unique_ptr<TOxNotesCmdH> handler;
    std::unique_ptr<TOxDataObject> clipboard;
    // Another program's clipboard data.
    std::unique_ptr<QMimeData> foreign;
    std::function<bool(TOxDataObject*)> savedSet;
    std::function<const QMimeData*()> savedGet;
};

// Needs no fixture, as both functions work on plain numbers.
TEST(NoteAttachmentStrip, RowsAndHeight)
{
    struct TCase {
        QList<int> Widths;
        int Available;
        int Rows;
        int Height;
    };
    // Three entries of 100 do not fit in 300, so some space goes to gaps and the third wraps. With
    // 200 and 40 alternating in 250, each pair shares a row and the seventh stands alone: 4 rows.
    // An entry wider than the strip still counts as one row. Heights go 26, 44, 62 in steps of 18
    // and stay at 62 for 4 or 5 rows; an empty strip keeps 26.
    const QList<TCase> cases = {
        { {}, 300, 0, 26 },
        { { 100, 100 }, 300, 1, 26 },
        { { 100, 100, 100 }, 300, 2, 44 },
        // Seven in a narrow editor flow into five rows: three show.
        { { 90, 90, 90, 90, 90, 90, 90 }, 190, 4, 62 },
        { { 150, 150, 150, 150, 150, 150, 150 }, 310, 4, 62 },
        { { 200, 40, 200, 40, 200, 40, 200 }, 250, 4, 62 },
        { { 200, 200, 200, 200, 200 }, 250, 5, 62 },
        { { 500 }, 100, 1, 26 },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Widths.size());
        EXPECT_EQ(OxFlowRows(row.Widths, row.Available), row.Rows);
        EXPECT_EQ(OxAttachmentStripHeight(row.Rows), row.Rows == 1 ? 26 : row.Height);
    }
}

TEST_F(NoteAttachmentsUiTest, ADropOfThreeUndoesAndRedoesInOneStep)
{
    auto place = NewNote(QStringLiteral("Dropped"));
    TFormNoteEditor* editor = Open(place);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->AttachmentStrip()->isVisible());
    editor->NoteEditorDropFiles({ File(QStringLiteral("a.txt"), "a"), File(QStringLiteral("b.txt"), "bb"),
        File(QStringLiteral("c.txt"), "ccc") });
    // Lets the pending change notifications reach the strip before its entries are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(Attached(place), QStringList({ "a.txt", "b.txt", "c.txt" }));
    EXPECT_EQ(Entries(editor), QStringList({ "a.txt (1 Bytes)", "b.txt (2 Bytes)", "c.txt (3 Bytes)" }));
    EXPECT_TRUE(editor->AttachmentStrip()->isVisible());
    // 26 is the height of a single row, so all three entries fit side by side.
    EXPECT_EQ(editor->AttachmentStrip()->height(), 26);
    // Three files, one step: a count of 3 would mean the user has to undo each file separately.
    ASSERT_EQ(Undo().GetUndoCount(), 1);
    Undo().Undo();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Attached(place).isEmpty());
    // The repository is already empty here; the strip follows later, hence the wait of up to ten
    // seconds.
    EXPECT_TRUE(OxWaitUntil([&] { return Entries(editor).isEmpty(); }, 10000));
    Undo().Redo();
    EXPECT_EQ(Attached(place), QStringList({ "a.txt", "b.txt", "c.txt" }));
    EXPECT_TRUE(OxWaitUntil([&] { return Entries(editor).size() == 3; }, 10000));
    // They are there after a restart too.
    handler.reset();
    // The handler and its editor are gone by now, so the captions come from what was stored.
    // TearDown resets the empty handler pointer again, which does nothing.
    Reopen();
    EXPECT_EQ(Attached(place), QStringList({ "a.txt", "b.txt", "c.txt" }));
}

TEST_F(NoteAttachmentsUiTest, ADropNamingSomethingThatIsNoFileAttachesNothing)
{
    auto place = NewNote(QStringLiteral("Refused"));
    TFormNoteEditor* editor = Open(place);
    const QString missing = temp.filePath(QStringLiteral("missing.txt"));
    // The refusal is shown through the prompter, which takes its reply from this list.
    prompter.Answers = { mrOk };
    // The good file comes first on purpose: the bad second one must stop the whole drop, so a.txt
    // may not be attached either.
    editor->NoteEditorDropFiles({ File(QStringLiteral("a.txt"), "a"), missing });
    // value(0) gives an empty string when no message came, so the comparison fails cleanly instead
    // of reading past the end.
    EXPECT_EQ(prompter.Messages.value(0),
        QStringLiteral("Cannot complete the drop action because \"%1\" is not a file").arg(missing));
    EXPECT_TRUE(Attached(place).isEmpty());
    EXPECT_EQ(Undo().GetUndoCount(), 0);
}

TEST_F(NoteAttachmentsUiTest, ChangesFromAnotherContextShowInTheOpenStrip)
{
    auto place = NewNote(QStringLiteral("Watched"));
    TFormNoteEditor* editor = Open(place);
    ASSERT_TRUE(editor->AttachFiles({ File(QStringLiteral("kept.txt"), "k") }, nullptr));
    Commit();
    // Taken while the relationship still exists; the other context later finds the same
    // relationship through this id.
    const TOxRQId keptId
        = StrToRQId(RQIdToStr(OxNoteAttachments(Item(place->GetToItemRQId(), true)).first().Relationship->GetRQId()));
    // Another window: its own context adds one and deletes the other.
    TOxAllRepositoriesContext other;
    TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(DefaultId());
    // The session handle belongs to the other context, so the note and relationship fetched with
    // it are changed there and not in the fixture's context.
    const qint32 session = other.GetSessionHandle(infoSvcs);
    auto note = infoSvcs->GetItem(session, place->GetToItemRQId().EntityId);
    ASSERT_TRUE(note);
    IOxCvItemPtr item;
    std::shared_ptr<IOxCvRelationship> relationship;
    CreateChildItemOfType(OxItemTypeFile, note, QStringLiteral("added.txt"), item, relationship, OxNatureEmbedding);
    std::dynamic_pointer_cast<IOxCvDocBaseItem>(item)->SetContentFromString("added");
    // The deletion is made in the same session as the addition, so one commit carries both to the
    // open editor.
    infoSvcs->GetRelationship(session, keptId.EntityId)->Erase();
    CommitContextUpdates(&other);
    other.CloseAllSessions();
    // The count alone proves nothing, since the strip held one entry before the change as well.
    // The name must be checked too, by its start, because the size follows it in the entry text.
    EXPECT_TRUE(OxWaitUntil(
        [&] { return Entries(editor).size() == 1 && Entries(editor).first().startsWith(QLatin1String("added.txt")); },
        10000))
        << Entries(editor).join(QLatin1Char('|')).toStdString();
}

TEST_F(NoteAttachmentsUiTest, ACompletedPasteTrashesWhatWasCutNotWhatIsSelected)
{
    auto source = NewNote(QStringLiteral("Source"));
    auto target = NewNote(QStringLiteral("Target"));
    TFormNoteEditor* from = Open(source);
    ASSERT_TRUE(from->AttachFiles({ File(QStringLiteral("a.txt"), "A"), File(QStringLiteral("b.txt"), "B") }, nullptr));
    Commit();
    QListWidget* list = from->AttachmentStrip()->ListAttachments();
    // Entry 0 is a.txt, and it is the only one selected at the moment of the cut.
    list->item(0)->setSelected(true);
    from->RunEditorAction(QStringLiteral("actCut"), list);
    ASSERT_TRUE(clipboard);
    // The selection moves to b.txt between cut and paste. If the completed paste trashed the
    // current selection, b.txt would vanish and a.txt would stay.
    list->clearSelection();
    list->item(1)->setSelected(true);
    TFormNoteEditor* to = Open(target);
    ASSERT_TRUE(to->PasteAttachments(clipboard.get()));
    EXPECT_EQ(Attached(target), QStringList({ "a.txt" }));
    // Removal from the source follows the paste with a delay, so it is polled instead of checked
    // at once.
    EXPECT_TRUE(OxWaitUntil([&] { return Attached(source) == QStringList({ "b.txt" }); }, 10000))
        << Attached(source).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Entries(from), QStringList({ "b.txt (1 Bytes)" }));
    // Children of every nature are listed, so the check does not depend on how the trashed file is
    // linked to the folder.
    const QStringList trash = ChildCaptions(TOxRQId { DefaultId(), OxDeletedItemsFolderId }, OxNaturesAll);
    EXPECT_TRUE(trash.contains(QStringLiteral("a.txt"))) << trash.join(QLatin1Char('|')).toStdString();
}

TEST_F(NoteAttachmentsUiTest, ALeftButtonMoveFromAnEntryDragsItsFileOut)
{
    TFormNoteEditor* editor = Open(NewNote(QStringLiteral("Drag")));
    ASSERT_TRUE(
        editor->AttachFiles({ File(QStringLiteral("a.txt"), "A"), File(QStringLiteral("b.txt"), "B") }, nullptr));
    Commit();
    QListWidget* list = editor->AttachmentStrip()->ListAttachments();
    ASSERT_EQ(list->count(), 2);
    QWidget* viewport = list->viewport();
    // The centre of the second entry, so that dragging the first entry by mistake would show in
    // the file name below.
    const QPoint from = list->visualItemRect(list->item(1)).center();
    // One pixel beyond Qt's drag threshold; a shorter move would still count as a click.
    const QPoint to = from + QPoint(QApplication::startDragDistance() + 1, 0);
    QMouseEvent press(
        QEvent::MouseButtonPress, from, viewport->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    // A move event names no button of its own; the held left button is given in the buttons state,
    // which is what marks it as a drag.
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);

    // The drag object is a child of the list and still there after the event returns, which lets
    // the test read its data as a drop target would.
    const QList<QDrag*> drags = list->findChildren<QDrag*>();
    ASSERT_EQ(drags.size(), 1);
    EXPECT_FALSE(editor->AttachmentStrip()->Dragging());
    const QList<QUrl> urls = drags.first()->mimeData()->urls();
    ASSERT_EQ(urls.size(), 1);
    QFile file(urls.first().toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("b.txt"));
    EXPECT_EQ(file.readAll(), "B");

    // A drop that asks after the attachment folder has gone gets no files,
    // and the user is told why.
    QApplication::sendEvent(viewport, &press);
    QApplication::sendEvent(viewport, &move);
    QList<QDrag*> again = list->findChildren<QDrag*>();
    // findChildren may return the first drag as well, so it is taken out to leave the new one.
    again.removeAll(drags.first());
    ASSERT_EQ(again.size(), 1);
    const QString folder = editor->AttachmentStrip()->AttDataXfer().AttDirectory();
    // Removing the folder is not enough, as it could be created again. A plain file under the same
    // name blocks that path.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QFile(folder).open(QIODevice::WriteOnly)) << "a file where the folder was";
    prompter.Messages.clear();
    // The files are written when the data is asked for, not when the drag starts, so this call is
    // the one that fails and prompts.
    EXPECT_TRUE(again.last()->mimeData()->urls().isEmpty());
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_FALSE(prompter.Messages.first().isEmpty());
}

TEST_F(NoteAttachmentsUiTest, HandlerCommandsGiveUndoDataAndDeleteNoUndoEmptiesBothStacks)
{
    auto place = NewNote(QStringLiteral("Commands"));
    TFormNoteEditor* editor = Open(place);
    QListWidget* list = editor->AttachmentStrip()->ListAttachments();

    // Paste of a file list: undo data of kind 1 with the new relationship.
    foreign = std::make_unique<QMimeData>();
    // Set on foreign, so the handler sees a file list that did not come from its own cut or copy.
    foreign->setUrls({ QUrl::fromLocalFile(File(QStringLiteral("p.txt"), "p")) });
    ASSERT_TRUE(handler->CanPaste(list));
    // The caller owns the returned undo data, and the same object serves both the undo and the
    // redo below.
    std::unique_ptr<TOxCmdHUndoData> pasted(handler->Paste(list));
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->PasteKind, 1);
    ASSERT_EQ(pasted->RQIds->GetCount(), 1);
    EXPECT_EQ(pasted->UndoContext, editor->UndoContext());
    EXPECT_EQ(Attached(place), QStringList({ "p.txt" }));
    handler->UndoPasteCmd(*pasted);
    EXPECT_TRUE(Attached(place).isEmpty());
    handler->RedoPasteCmd(*pasted);
    EXPECT_EQ(Attached(place), QStringList({ "p.txt" }));

    // Insert Files through the handler.
    editor->OnChooseInsertFiles = [&](QStringList& files) {
        files = { File(QStringLiteral("i.txt"), "i") };
        return true;
    };
    ASSERT_TRUE(handler->CanInsertFiles(list));
    std::unique_ptr<TOxCmdHUndoData> inserted(handler->InsertFiles(list));
    ASSERT_TRUE(inserted);
    // i.txt is listed before p.txt although it was attached later, so the expected order is not
    // the order of attaching.
    EXPECT_EQ(Attached(place), QStringList({ "i.txt", "p.txt" }));

    // Delete with undo: into "Deleted Items" and back.
    EXPECT_TRUE(OxWaitUntil([&] { return list->count() == 2; }, 10000));
    // Safe to index because of the wait above; item(0) would be null on a strip that is still
    // empty.
    list->item(0)->setSelected(true);
    ASSERT_TRUE(handler->CanDelete(list));
    std::unique_ptr<TOxCmdHUndoData> deleted(handler->Delete(list));
    ASSERT_TRUE(deleted);
    EXPECT_EQ(Attached(place).size(), 1);
    handler->UndoDeleteCmd(*deleted);
    EXPECT_EQ(Attached(place).size(), 2);

    // Without undo: gone, and no step of the whole program is left.
    Undo().AddAction(new TOxBasicUndoAction(QStringLiteral("older")));
    Undo().AddAction(new TOxBasicUndoAction(QStringLiteral("redone")));
    Undo().Undo();
    // The restored entry must be back in the strip, or selectAll would pick just one of the two
    // files.
    EXPECT_TRUE(OxWaitUntil([&] { return list->count() == 2; }, 10000));
    list->selectAll();
    ASSERT_TRUE(handler->CanDeleteNoUndo(list));
    handler->DeleteNoUndo(list);
    EXPECT_TRUE(Attached(place).isEmpty());
    EXPECT_EQ(Undo().GetUndoCount(), 0);
    EXPECT_EQ(Undo().GetRedoCount(), 0);
}

TEST_F(NoteAttachmentsUiTest, TypedTextUndoesThroughTheProgramsUndoWithoutANewStep)
{
    auto place = NewNote(QStringLiteral("Typed"));
    TFormNoteEditor* editor = Open(place);
    editor->NoteEditor()->setFocus();
    QTest::keyClicks(editor->NoteEditor(), QStringLiteral("hello"));
    ASSERT_GE(Undo().GetUndoCount(), 1);
    // How many steps five keystrokes make depends on how typing is merged, so the number is
    // remembered rather than fixed.
    const int steps = Undo().GetUndoCount();
    while (Undo().GetUndoCount() > 0)
        Undo().Undo();
    EXPECT_EQ(editor->NoteEditor()->toPlainText(), QString());
    // Equal counts show that undoing moved the steps over and did not record the text change as a
    // new one.
    EXPECT_EQ(Undo().GetRedoCount(), steps);
    Undo().Redo();
    // One redo may bring back just a part of the word, so the text is checked for not being empty.
    EXPECT_FALSE(editor->NoteEditor()->toPlainText().isEmpty());
    EXPECT_EQ(Undo().GetUndoCount() + Undo().GetRedoCount(), steps);
}

TEST_F(NoteAttachmentsUiTest, SuperscriptTwiceShiftsByAHundredAndShrinksTwice)
{
    auto place = NewNote(QStringLiteral("Shifted"));
    TFormNoteEditor* editor = Open(place);
    TOxRichTextEdit* edit = editor->NoteEditor();
    QTextCharFormat ten;
    ten.setFontPointSize(10);
    QTextCursor cursor(edit->document());
    cursor.insertText(QStringLiteral("x2"), ten);
    // Selects the character between positions 1 and 2, the "2"; the "x" stays outside and serves
    // as the control.
    cursor.setPosition(1);
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    std::function<bool(QObject*)> can;
    std::function<void(QObject*)> run;
    ASSERT_TRUE(handler->FindOwnCommand(QStringLiteral("TOxRVSuperscript"), can, run));
    // Each run raises the text by 50, so two give 100, and the size drops from 10 to 3 points over
    // the two.
    run(edit);
    run(edit);
    QTextCursor probe(edit->document());
    // A cursor reports the format of the character before it: position 2 reads the "2", position 1
    // the "x".
    probe.setPosition(2);
    EXPECT_EQ(probe.charFormat().baselineOffset(), 100);
    EXPECT_EQ(probe.charFormat().fontPointSize(), 3);
    probe.setPosition(1);
    EXPECT_EQ(probe.charFormat().baselineOffset(), 0);
    // Saved and read back, the text is still raised.
    TOxRichTextDocument reread;
    reread.setHtml(OxRichTextToHtml(*edit->document()));
    QTextCursor back(&reread);
    back.setPosition(2);
    // Checks the alignment alone; the exact offset is not compared after the round trip through
    // HTML.
    EXPECT_EQ(back.charFormat().verticalAlignment(), QTextCharFormat::AlignSuperScript);
    ASSERT_TRUE(handler->FindOwnCommand(QStringLiteral("TOxRVSubscript"), can, run));
    // Subscript lowers by 50, from 100 to 50, but does not give the size back: it shrinks once
    // more, from 3 points to 1.
    run(edit);
    probe.setPosition(2);
    EXPECT_EQ(probe.charFormat().baselineOffset(), 50);
    EXPECT_EQ(probe.charFormat().fontPointSize(), 1);
}

TEST_F(NoteAttachmentsUiTest, SaveDialogCopiesSeveralAndAsksOnceForTheFileThere)
{
    const QString target = temp.filePath(QStringLiteral("saved"));
    QDir().mkpath(target);
    // An older b.txt already in the target folder is what triggers the one question. It is closed
    // before the dialog runs, so "old" is really on disk.
    QFile there(target + QStringLiteral("/b.txt"));
    ASSERT_TRUE(there.open(QIODevice::WriteOnly));
    there.write("old");
    there.close();
    const QStringList files = { File(QStringLiteral("a.txt"), "A"), File(QStringLiteral("b.txt"), "B"),
        File(QStringLiteral("c.txt"), "C") };
    // A static callback in place of the folder chooser. It refers to a local variable, so it is
    // cleared as soon as the dialog has returned.
    TfrmSaveAtt::OnChooseFolder = [&](const QString&, QString& chosen) {
        chosen = target;
        return true;
    };
    prompter.Answers = { mrOk };
    bool ok = false;
    // Registered before the dialog opens, since the call that runs it blocks until it closes. An
    // ASSERT in here leaves the lambda, not the test.
    OxWhenModal([] {
        auto* form = qobject_cast<TfrmSaveAtt*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("btnSave"))->isEnabled());
        OxSaveScreenshot(form, QStringLiteral("save-attachments"));
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnSaveAll")), Qt::LeftButton);
    });
    ok = OxRunSaveAttachmentsDialog(files);
    TfrmSaveAtt::OnChooseFolder = nullptr;
    EXPECT_TRUE(ok);
    // Three files are copied but just b.txt exists already, so exactly one prompt is expected.
    EXPECT_EQ(prompter.Messages.size(), 1);
    EXPECT_EQ(TfrmSaveAtt::LastFolder(), target);
    // For b.txt the content must now be "B"; "old" would mean the confirmed overwrite did not
    // happen.
    for (const auto& [name, bytes] :
        QList<QPair<QString, QByteArray>> { { "a.txt", "A" }, { "b.txt", "B" }, { "c.txt", "C" } }) {
        QFile file(target + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
    }
    // A null list is a caller's error: it raises an exception with this exact text instead of
    // showing an empty dialog.
    EXPECT_EQ(OxMessageOf<Exception>([] {
        std::unique_ptr<TfrmSaveAtt> form(TFormOxBase::Create<TfrmSaveAtt>());
        form->Execute(nullptr);
    }),
        QStringLiteral("TfrmSaveAtt.Execute ERROR: File list parameter may not be Nil."));
}

TEST_F(NoteAttachmentsUiTest, StripScreenshot)
{
    auto place = NewNote(QStringLiteral("Shown"));
    TFormNoteEditor* editor = Open(place);
    // 2048 bytes give the first entry a larger size to display than the one-byte second.
    ASSERT_TRUE(editor->AttachFiles(
        { File(QStringLiteral("report.pdf"), QByteArray(2048, 'x')), File(QStringLiteral("notes.txt"), "n") },
        nullptr));
    Commit();
    EXPECT_TRUE(editor->AttachmentStrip()->isVisible());
    OxSaveScreenshot(editor, QStringLiteral("note-attachments"));
}

} // namespace
