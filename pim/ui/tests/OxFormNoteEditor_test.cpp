// The note editor over real repositories, offscreen: typed links, what a
// save stores and a reload shows, the files it opens and writes, the
// recovery copy after a crash, the close question and pictures from outside.
#include "OxFormNoteEditor.h"
#include "OxFormNoteRecovery.h"
#include "OxRichTextEdit.h"
#include "OxTestSupport.h"
#include "OxUAppServices.h"
#include "OxUAutoRcvyCtlr.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNoteContent.h"
#include "OxUNotesCmdH.h"
#include "OxUiTestSupport.h"
#include "OxUiThread.h"
#include "OxUndoRedo.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxHttpTestServer.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextImageFormat>

#include <gtest/gtest.h>

namespace {

using TNotePtr = std::shared_ptr<IOxCvNoteItem>;

// A solid picture with known pixels, so that one which went through storage can be compared with a
// freshly made one. The format is fixed because QImage's comparison looks at the format as well as
// the pixels.
QImage Square(Qt::GlobalColor color)
{
    // This constructor leaves the pixels uninitialised, so the fill must follow before the image
    // is compared or encoded.
    QImage image(6, 6, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Gives each test its own notes handler over the repositories of CmdTest. Tests go in through
// Open(), change the text with Type() or a cursor, and look at the result through Stored(), which
// asks the repository and not the editor.
class NoteEditorTest : public CmdTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base only returns from the base's own function; the macro makes
        // this function return too, so no handler is built on a half-made fixture.
        ASSERT_NO_FATAL_FAILURE(CmdTest::SetUp());
        handler = std::make_unique<TOxNotesCmdH>();
        // Must be set before a note is opened, so that recovery copies are written to and looked
        // for in the test's temporary folder.
        handler->RecoveryCtlr().SetRecoveryDirPath(temp.filePath(QStringLiteral("NoteRecovery")));
        handler->OnShowEditor = [](TFormNoteEditor* editor) { editor->show(); };
    }
    void TearDown() override
    {
        // The handler takes its editors with it, and they work on the base's repositories, so it
        // goes before the base is torn down.
        handler.reset();
        CmdTest::TearDown();
    }

    // A committed note under the default root with the stored bytes and format.
    std::shared_ptr<IOxCvRelationship> NewNote(const QString& caption, const QByteArray& content, quint8 format)
    {
        // The member is overwritten by each call. Tests with several notes keep the returned
        // pointer, which stays valid on its own.
        IOxCvItemPtr item = NewChild(Root(DefaultId()), OxItemTypeNote, caption, &place);
        auto note = std::dynamic_pointer_cast<IOxCvNoteItem>(item);
        note->SetNoteFormat(format);
        note->SetContentFromString(content);
        // Without the commit the note would exist only as a pending change, and a later Reopen()
        // could not be relied on to find it.
        Commit();
        return place;
    }

    // Opens by the id of the place but looks the editor up by the id of the item, since open
    // editors are found by note. The result is null when no editor is open for it, so callers
    // check it before use.
    TFormNoteEditor* Open(const std::shared_ptr<IOxCvRelationship>& relationship)
    {
        handler->OpenItem(FindRelship(relationship->GetRQId()), olocDefault, olmDefault, omodDefault);
        return handler->GetOpenNoteEditor(relationship->GetToItemRQId());
    }

    TNotePtr Stored(const std::shared_ptr<IOxCvRelationship>& relationship)
    {
        return Stored(relationship->GetToItemRQId());
    }
    // The cast gives null for an item that is not a note, and the callers dereference the result
    // at once, so pass only the ids of notes.
    TNotePtr Stored(const TOxRQId& itemId) { return std::dynamic_pointer_cast<IOxCvNoteItem>(Item(itemId, true)); }

    // The keys go in at the present cursor position, which this method does not move. A test that
    // cares where the text lands sets the cursor first.
    void Type(TFormNoteEditor* editor, const QString& text)
    {
        editor->NoteEditor()->setFocus();
        QTest::keyClicks(editor->NoteEditor(), text);
    }

    // Replaced in the middle of a test by CrashAndRecover(). The old handler has to be destroyed
    // before a new one is made, because constructing a second one raises an error.
    std::unique_ptr<TOxNotesCmdH> handler;
    std::shared_ptr<IOxCvRelationship> place;
};

// Answers the link of the character at the position, or an empty string when it has none. A
// cursor's charFormat() describes the character before the cursor, hence the step of one: for
// position 4 the cursor stands at 5 and reports on character 4.
QString LinkAt(TFormNoteEditor* editor, int position)
{
    QTextCursor cursor(editor->NoteEditor()->document());
    cursor.setPosition(position + 1);
    return cursor.charFormat().anchorHref();
}

// The word has to become a link when the key after it arrives, and the link must end with the
// word.
TEST_F(NoteEditorTest, TypedAddressesBecomeLinksOnSpaceOrEnter)
{
    struct TCase {
        QString Word;
        Qt::Key Key;
        QString Link;
    };
    // The capital MAILTO shows that the prefix is matched without regard to case and that the link
    // keeps the spelling as typed. The bare word shows that a space alone makes no link.
    const QList<TCase> cases = {
        { QStringLiteral("www.example.org"), Qt::Key_Space, QStringLiteral("www.example.org") },
        { QStringLiteral("www.example.org"), Qt::Key_Return, QStringLiteral("www.example.org") },
        { QStringLiteral("MAILTO:x"), Qt::Key_Space, QStringLiteral("MAILTO:x") },
        { QStringLiteral("example"), Qt::Key_Space, QString() },
    };
    TFormNoteEditor* editor = Open(NewNote(QStringLiteral("Links"), QByteArray(), 1));
    ASSERT_NE(editor, nullptr);
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Word.toStdString());
        // One editor serves all the rows, so the text of the row before has to go; otherwise
        // position 4 would not be the start of the word.
        editor->NoteEditor()->clear();
        // The prefix "see " fills positions 0 to 3, so the word under test begins at position 4.
        Type(editor, QStringLiteral("see ") + row.Word);
        QTest::keyClick(editor->NoteEditor(), row.Key);
        Type(editor, QStringLiteral("after"));
        EXPECT_EQ(LinkAt(editor, 4), row.Link);
        // Typing goes on in the plain style.
        EXPECT_EQ(LinkAt(editor, int(editor->NoteEditor()->toPlainText().size()) - 2), QString());
    }
    OxSaveScreenshot(editor, QStringLiteral("NoteEditor"));
}

// Follows one note through typing, saving, closing and reopening the repository, so the last
// checks can only be met by what was stored.
TEST_F(NoteEditorTest, BoldTextAndAPictureComeBackAfterAReload)
{
    const auto relationship = NewNote(QStringLiteral("Formatted"), QByteArray(), 1);
    TFormNoteEditor* editor = Open(relationship);
    ASSERT_NE(editor, nullptr);
    Type(editor, QStringLiteral("plain "));
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCursor cursor = editor->NoteEditor()->textCursor();
    // The cursor is a copy of the editor's, placed behind the typed text. Passing the format with
    // the text makes only this word bold, and the picture follows straight after it.
    cursor.insertText(QStringLiteral("heavy"), bold);
    cursor.insertImage(Square(Qt::green), QStringLiteral("clipboard-picture"));
    ASSERT_TRUE(editor->IsModified());
    ASSERT_TRUE(editor->SaveNote());
    EXPECT_FALSE(editor->IsModified());
    ASSERT_TRUE(handler->CloseNoteEditor(editor, true));
    // The ids are copied out here because the note is looked up anew by them once the repository
    // has been reopened.
    const TOxRQId placeId = relationship->GetRQId();
    const TOxRQId itemId = relationship->GetToItemRQId();

    Reopen();
    const TNotePtr stored = Stored(itemId);
    EXPECT_EQ(stored->GetNoteFormat(), OxNoteFormatRVF);
    // The format number and the bytes are checked separately: a right number over content of
    // another form would still be a broken note.
    EXPECT_TRUE(OxIsNoteContent(stored->GetContentAsString()));
    TFormNoteEditor* again = Open(FindRelship(placeId));
    ASSERT_NE(again, nullptr);
    // "plain " and "heavy" make 11 characters. The picture behind them appears in the plain text
    // as a placeholder character, so the comparison stops before it.
    EXPECT_EQ(again->NoteEditor()->toPlainText().left(11), QStringLiteral("plain heavy"));
    bool boldFound = false;
    QImage picture;
    // Walks the fragments of the first block. A fragment is a run of text in one format, so the
    // bold word and the picture each come up apart from the plain text.
    for (auto it = again->NoteEditor()->document()->begin().begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        // The whole fragment must equal the word. Had the bold format been lost or spread, the
        // word would have merged with its neighbours and the flag would stay false.
        if (it.fragment().text() == QStringLiteral("heavy"))
            boldFound = format.fontWeight() >= QFont::Bold;
        // The image format holds only a name; the pixels are a resource of the document under that
        // name. When the resource is absent the value is a null image, which the assertion after
        // the loop catches.
        if (format.isImageFormat())
            picture = again->NoteEditor()
                          ->document()
                          ->resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()))
                          .value<QImage>();
    }
    EXPECT_TRUE(boldFound);
    ASSERT_FALSE(picture.isNull());
    // The reloaded picture may have another pixel format, which alone would make the images
    // unequal, so it is converted first. The comparison is exact and allows no loss of colour in
    // storage.
    EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32), Square(Qt::green));
}

// Both notes here carry format 0, one as bare text and one as RTF, so the editor has to tell them
// apart by their content.
TEST_F(NoteEditorTest, StoredFormsOpenAndAnRtfNoteIsSavedAsFormatOne)
{
    // The sample bundlet's note: format 0 holding two lines of text.
    const auto sample = NewNote(QStringLiteral("Welcome to Corvelle"),
        "Corvelle keeps folders, notes, web pages, files and tasks in one tree.\n"
        "Select a folder on the left to see what it holds.\n",
        0);
    TFormNoteEditor* editor = Open(sample);
    ASSERT_NE(editor, nullptr);
    // The stored text ends with a line break, so the split can give an empty string after the
    // second line. Only the first two lines are compared.
    EXPECT_EQ(editor->NoteEditor()->toPlainText().split(QLatin1Char('\n')).mid(0, 2),
        QStringList({ "Corvelle keeps folders, notes, web pages, files and tasks in one tree.",
            "Select a folder on the left to see what it holds." }));

    const auto rtf = NewNote(QStringLiteral("Old RTF"), "{\\rtf1\\ansi {\\b Strong} words\\par}", 0);
    // The variable now points to the second editor. The first one stays open and goes with the
    // handler at the end of the test.
    editor = Open(rtf);
    ASSERT_NE(editor, nullptr);
    // Bold ends between the two words in the RTF, yet the plain text has to show them as one
    // phrase, with no markup left over.
    EXPECT_TRUE(editor->NoteEditor()->toPlainText().contains(QStringLiteral("Strong words")));
    // Makes a real change, so that the save has something to write and the note is stored in the
    // new form.
    Type(editor, QStringLiteral("More "));
    ASSERT_TRUE(editor->SaveNote());
    const TNotePtr stored = Stored(rtf);
    EXPECT_EQ(stored->GetNoteFormat(), OxNoteFormatRVF);
    EXPECT_EQ(stored->GetContentFileExtn(), QStringLiteral("rvf"));
    // Only the bold word is looked for, because markup may stand between it and the next word in
    // the stored form.
    EXPECT_TRUE(QString::fromUtf8(stored->GetContentAsString()).contains(QStringLiteral("Strong")));
}

// An editor that could not read its content shows something other than what is stored, so saving
// it would destroy the note. The test holds the editor to refusing that save.
TEST_F(NoteEditorTest, ContentThatFailsToLoadIsNeverSavedOver)
{
    // The length is given by hand: 25 characters of text, two control bytes and the literal's
    // closing zero make 28. The last check therefore also shows that a zero byte is left alone.
    const QByteArray old("-8 binary editor content \x01\x02", 28);
    const auto relationship = NewNote(QStringLiteral("Unreadable"), old, 1);
    // The message appears while Open() is still running, so the answers must be queued before the
    // call.
    prompter.Answers = { mrOk, mrOk };
    TFormNoteEditor* editor = Open(relationship);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(prompter.Messages.value(0), QStringLiteral("Error opening note file"));
    EXPECT_TRUE(editor->IsReadOnly());
    EXPECT_TRUE(editor->LoadFailed());
    // Read-only state stops typing; this checks that a direct call to save is refused as well.
    EXPECT_FALSE(editor->SaveNote());
    EXPECT_EQ(Stored(relationship)->GetContentAsString(), old);
}

// The close question: the recovery copy goes only when the editor closes or
// the note was saved.
TEST_F(NoteEditorTest, TheCloseQuestionKeepsTheCopyWhileTheNoteStaysOpen)
{
    struct TCase {
        const char* Name;
        QList<int> Answers;
        bool Closed;
        bool CopyKept;
        bool Saved;
    };
    // Cancel leaves the editor open with its copy. No closes it, drops the copy and leaves the
    // stored note as it was. Yes also closes and drops the copy, but stores the text first.
    const QList<TCase> cases = {
        { "cancel", { mrCancel }, false, true, false },
        { "no", { mrNo }, true, false, false },
        { "yes", { mrYes }, true, false, true },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        // Every row gets a note of its own, so that a text saved in one row cannot satisfy the
        // check of another.
        const auto relationship
            = NewNote(QString::fromLatin1(row.Name), OxNoteContentFromHtml(QStringLiteral("<p>x</p>")), 1);
        TFormNoteEditor* editor = Open(relationship);
        ASSERT_NE(editor, nullptr);
        Type(editor, QStringLiteral("unsaved"));
        // Writes the copy directly instead of waiting for the timer, so the row does not depend on
        // time.
        editor->SaveRecoveryCopy();
        QString copy;
        // Proves that the copy is there before the question. Without this, a missing copy
        // afterwards would say nothing.
        ASSERT_TRUE(handler->RecoveryCtlr().FindRecoveryContentFile(editor->RecoveryKey(), copy));
        prompter.Answers = row.Answers;
        // Taken before the close, because the editor must not be touched once it may have closed.
        const QString key = editor->RecoveryKey();
        EXPECT_EQ(handler->CloseNoteEditor(editor, true), row.Closed);
        EXPECT_EQ(handler->RecoveryCtlr().FindRecoveryContentFile(key, copy), row.CopyKept);
        EXPECT_EQ(QString::fromUtf8(Stored(relationship)->GetContentAsString()).contains(QStringLiteral("unsaved")),
            row.Saved);
        if (!row.Closed) {
            // After Cancel the editor still holds unsaved text. It is closed with No, so that the
            // next row starts without it.
            prompter.Answers = { mrNo };
            EXPECT_TRUE(handler->CloseNoteEditor(editor, true));
        }
    }
}

// A copy written by the timer outlives a crash (the editor never closes) and
// is offered when the note opens next; "Use recovered content" stores it.
// Answers the copy's bytes as they lay on the disk after the crash.
class NoteRecoveryTest : public NoteEditorTest {
protected:
    // Since this returns a value it cannot use the ASSERT macros, which need a void function. It
    // records failures with EXPECT and returns by hand where a null editor would otherwise be
    // used.
    QByteArray CrashAndRecover()
    {
        QByteArray onDisk;
        const auto relationship
            = NewNote(QStringLiteral("Draft"), OxNoteContentFromHtml(QStringLiteral("<p>saved words</p>")), 1);
        const TOxRQId placeId = relationship->GetRQId();
        {
            TFormNoteEditor* editor = Open(relationship);
            EXPECT_NE(editor, nullptr);
            if (!editor)
                return {};
            Type(editor, QStringLiteral("unsaved words "));
            // A 10 millisecond interval lets the timer itself write the copy almost at once; the
            // wait below gives a slow machine up to 10 seconds.
            editor->AutoRecoveryTimer().setInterval(10);
            editor->AutoRecoveryTimer().start();
            QString copy;
            EXPECT_TRUE(OxWaitUntil(
                [&] { return handler->RecoveryCtlr().FindRecoveryContentFile(editor->RecoveryKey(), copy); }, 10000));
            // The crash: the handler and its editors go without any close.
            editor->AutoRecoveryTimer().stop();
            // Read now, because accepting the recovered text removes the copy and there would be
            // nothing left to return.
            QFile file(copy);
            if (file.open(QIODevice::ReadOnly))
                onDisk = file.readAll();
            // Marks the document as unchanged, so that destroying the editor finds no pending
            // change to act on. The copy on the disk is not affected.
            editor->NoteEditor()->document()->setModified(false);
            // The path belongs to the controller inside the handler, so it is fetched before the
            // handler goes.
            const QString folder = handler->RecoveryCtlr().RecoveryDirPath();
            // The explicit reset is needed: in a plain assignment the new handler would be
            // constructed while the old one still exists, and that raises an error.
            handler.reset();
            handler = std::make_unique<TOxNotesCmdH>();
            // A new handler knows neither the folder nor the show hook. Without the same folder it
            // would not find the copy left by the old one.
            handler->RecoveryCtlr().SetRecoveryDirPath(folder);
            handler->OnShowEditor = [](TFormNoteEditor* shown) { shown->show(); };
        }
        Reopen();
        bool shown = false;
        // Has to be arranged before Open(), which does not return while the recovery dialog is up.
        // The action runs inside that call, so the flag it holds by reference is still alive.
        OxWhenModal([&] {
            auto* form = qobject_cast<TFormNoteRecovery*>(QApplication::activeModalWidget());
            // Leaves only this action, not the test. The flag then stays false and is reported
            // after Open().
            ASSERT_NE(form, nullptr);
            shown = true;
            OxSaveScreenshot(form, QStringLiteral("NoteRecovery"));
            auto* ok = form->findChild<QPushButton*>(QStringLiteral("btnOK"));
            EXPECT_FALSE(ok->isEnabled()) << "nothing chosen yet";
            // Choosing one of the two contents is what enables OK, so the click on the button has
            // to come second.
            form->findChild<QRadioButton*>(QStringLiteral("rbRecovered"))->click();
            ok->click();
        });
        TFormNoteEditor* editor = Open(FindRelship(placeId));
        EXPECT_TRUE(shown);
        EXPECT_NE(editor, nullptr);
        if (!editor)
            return onDisk;
        EXPECT_TRUE(editor->NoteEditor()->toPlainText().contains(QStringLiteral("unsaved words")));
        // No save is called here: accepting the recovered content must have written it to the
        // repository already.
        EXPECT_TRUE(
            QString::fromUtf8(Stored(relationship)->GetContentAsString()).contains(QStringLiteral("unsaved words")));
        QString copy;
        EXPECT_FALSE(handler->RecoveryCtlr().FindRecoveryContentFile(editor->RecoveryKey(), copy));
        return onDisk;
    }
};

TEST_F(NoteRecoveryTest, AfterACrashTheUnsavedTextComesBack)
{
    // In a repository without encryption the copy holds the typed words as readable bytes, which
    // also shows that the search used for the encrypted case can find them.
    EXPECT_TRUE(CrashAndRecover().contains("unsaved words"));
}

// An encrypted repository's note: the copy on the disk holds none of the
// text, and the repository opened again with its password gets it back.
TEST_F(NoteRecoveryTest, AfterACrashTheSealedTextOfAnEncryptedRepositoryComesBack)
{
    // Done before the note is made, so that both the note and its recovery copy come from an
    // encrypted repository.
    ASSERT_NO_FATAL_FAILURE(EncryptDefault(QStringLiteral("harbour seven")));
    const QByteArray onDisk = CrashAndRecover();
    // An empty copy would pass the two checks below without proving anything.
    ASSERT_FALSE(onDisk.isEmpty());
    EXPECT_FALSE(onDisk.contains("unsaved")) << "the text lies in clear";
    // "saved words" is also the tail of "unsaved words", so this search covers the stored text and
    // the typed text alike.
    EXPECT_FALSE(onDisk.contains("saved words"));
}

// Files of every type: opened, changed, saved and read back.
TEST_F(NoteEditorTest, FilesAsOneTable)
{
    // All the rows share this folder. The HTML row with a picture depends on that, since its
    // source names pic.png without a path.
    QTemporaryDir folder;
    // The PNG bytes are made in memory by a lambda that is called on the spot.
    const QByteArray picture = [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        Square(Qt::blue).save(&buffer, "PNG");
        return bytes;
    }();
    QFile png(folder.filePath(QStringLiteral("pic.png")));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(picture);
    // Closing flushes the bytes to the disk before the editor reads the picture.
    png.close();
    struct TCase {
        const char* Name;
        QString File;
        QByteArray Bytes;
        quint8 Type;
        QString Shown;
        // What the saved file holds (a check on its bytes).
        std::function<void(const QString& path, const QByteArray& saved)> Check;
    };
    // Bytes that contain zeros give their length, or they would be cut at the first one: 6 bytes
    // for the mark and two characters in UTF-16LE, 4 for the two characters without a mark. The
    // other rows take the length of the literal.
    const QList<TCase> cases = {
        { "RVF", QStringLiteral("a.rvf"), OxNoteContentFromHtml(QStringLiteral("<p>stored form</p>")), OxNoteLoadRVF,
            QStringLiteral("stored form"),
            [](const QString&, const QByteArray& saved) { EXPECT_TRUE(OxIsNoteContent(saved)); } },
        { "RTF", QStringLiteral("b.rtf"), "{\\rtf1\\ansi {\\b rich} text\\par}", OxNoteLoadRTF,
            QStringLiteral("rich text"),
            [](const QString& path, const QByteArray& saved) {
                EXPECT_TRUE(saved.startsWith("{\\rtf1"));
                // A second reader judges the RTF, so the editor's own loader cannot hide a faulty
                // writer. The unrtf program has to be installed for this row to pass.
                const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
                ASSERT_FALSE(unrtf.isEmpty());
                QProcess process;
                process.start(unrtf, { QStringLiteral("--text"), path });
                ASSERT_TRUE(process.waitForFinished(30000));
                EXPECT_TRUE(process.readAllStandardOutput().contains("Added rich text"));
            } },
        { "UTF-8", QStringLiteral("c.txt"), "caf\xC3\xA9", OxNoteLoadAnsiText, QStringLiteral("café"),
            [](const QString&, const QByteArray& saved) { EXPECT_EQ(saved, QByteArray("Added caf\xC3\xA9")); } },
        { "UTF-16LE", QStringLiteral("d.txt"), QByteArray("\xFF\xFEZ\0\xE9\0", 6), OxNoteLoadUnicodeText,
            QStringLiteral("Zé"),
            [](const QString&, const QByteArray& saved) {
                // The literal is split because A is a hexadecimal digit and would otherwise be
                // read as part of the escape before it.
                EXPECT_TRUE(saved.startsWith("\xFF\xFE"
                                             "A\0"));
            } },
        { "autodetect without BOM", QStringLiteral("e.txt"), QByteArray("Q\0R\0", 4), OxNoteLoadAutoText,
            QStringLiteral("QR"),
            [](const QString&, const QByteArray& saved) { EXPECT_TRUE(saved.startsWith("\xFF\xFE")); } },
        { "HTML without pictures", QStringLiteral("f.html"), "<html><body><p>page</p></body></html>", OxNoteLoadHTML,
            QStringLiteral("page"),
            [&](const QString&, const QByteArray& saved) {
                EXPECT_TRUE(saved.contains("page"));
                // The folder for pictures is named after the file, f.html giving f.files, and is
                // made only when there is a picture to put in it.
                EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("f.files")))) << "no empty folder";
            } },
        { "HTML with a picture beside it", QStringLiteral("g.html"), "<p>pic <img src=\"pic.png\"></p>", OxNoteLoadHTML,
            QStringLiteral("pic"),
            [&](const QString&, const QByteArray& saved) {
                // The picture is written anew under a numbered name in g.files, and the source in
                // the page is changed to point there.
                EXPECT_TRUE(saved.contains("src=\"g.files/img1.png\"")) << saved.toStdString();
                EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("g.files/img1.png"))));
            } },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        const QString path = folder.filePath(row.File);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.Bytes);
        file.close();
        TFormNoteEditor* editor = handler->OpenNoteFile(nullptr, path, row.Type);
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->NoteEditor()->toPlainText().contains(row.Shown))
            << editor->NoteEditor()->toPlainText().toStdString();
        EXPECT_FALSE(editor->IsReadOnly());
        // A new cursor on the document stands at its start, so "Added " comes before the old text;
        // the checks rely on that order, as in "Added rich text".
        QTextCursor start(editor->NoteEditor()->document());
        editor->NoteEditor()->setTextCursor(start);
        Type(editor, QStringLiteral("Added "));
        ASSERT_TRUE(editor->SaveNote());
        QFile saved(path);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        // An assertion that fails inside the check leaves only the check, so the editor is still
        // closed below.
        row.Check(path, saved.readAll());
        ASSERT_TRUE(handler->CloseNoteEditor(editor, true));
    }
    // A read-only file opens read-only.
    const QString locked = folder.filePath(QStringLiteral("locked.txt"));
    QFile file(locked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("fixed");
    file.close();
    // Only reading is allowed, and only after the content has been written and the file closed.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    TFormNoteEditor* editor = handler->OpenNoteFile(nullptr, locked, OxNoteLoadAnsiText);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->IsReadOnly());
}

// Feeds HTML to the editor as if it were dropped and looks at what the document then holds:
// pictures served over HTTP may come in, local paths may not.
TEST_F(NoteEditorTest, PicturesComeOnlyThroughTheFetcherAndImagesOnly)
{
    QTemporaryDir root;
    Square(Qt::red).save(root.filePath(QStringLiteral("red.png")));
    QFile text(root.filePath(QStringLiteral("page.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    QFile big(root.filePath(QStringLiteral("big.png")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Sets the size without writing any content, which puts the file 1024 bytes over the limit.
    // The size has to stop it, not its contents.
    ASSERT_TRUE(big.resize(TFormNoteEditor::MaxPictureBytes + 1024));
    big.close();
    TOxHttpTestServer server({ QStringLiteral("--root"), root.path() });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    TFormNoteEditor* editor = Open(NewNote(QStringLiteral("Pictures"), QByteArray(), 1));
    ASSERT_NE(editor, nullptr);
    struct TCase {
        QString Source;
        int Messages;
        bool Picture;
    };
    // Only the picture that is too large brings a message. A file that is not an image and a local
    // path are passed over in silence.
    const QList<TCase> cases = {
        { server.Url(QStringLiteral("/files/red.png")), 0, true },
        { server.Url(QStringLiteral("/files/page.txt")), 0, false },
        { server.Url(QStringLiteral("/files/big.png")), 1, false },
        { QStringLiteral("file:///etc/hostname"), 0, false },
        { QStringLiteral("/etc/hostname"), 0, false },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Source.toStdString());
        editor->NoteEditor()->clear();
        // The messages are counted per row, so those of the row before must go.
        prompter.Messages.clear();
        QMimeData dropped;
        dropped.setHtml(QStringLiteral("<p>x<img src=\"%1\">y</p>").arg(row.Source));
        // The hook has to be set and to return true, meaning the editor handled the data itself.
        // Otherwise Qt's own insertion would take over and the checks below would say nothing
        // about the editor.
        if (!editor->NoteEditor()->OnInsertMimeData || !editor->NoteEditor()->OnInsertMimeData(&dropped))
            FAIL() << "the editor takes dropped HTML itself";
        // The export writes pictures into the HTML as data, so finding the PNG prefix shows that
        // the pixels arrived and not just a reference to them.
        const QString html = OxRichTextToHtml(*editor->NoteEditor()->document());
        EXPECT_EQ(html.contains(QStringLiteral("data:image/png")), row.Picture);
        EXPECT_FALSE(html.contains(QStringLiteral("hostname")));
        EXPECT_EQ(prompter.Messages.size(), row.Messages) << prompter.Messages.join('|').toStdString();
    }
}

// Deleting open notes asks for each; No on the second keeps it open and
// refuses the deletion, the first being closed already.
TEST_F(NoteEditorTest, DeletingOpenNotesAsksForEach)
{
    const auto first = NewNote(QStringLiteral("First"), QByteArray(), 1);
    const auto second = NewNote(QStringLiteral("Second"), QByteArray(), 1);
    ASSERT_NE(Open(first), nullptr);
    ASSERT_NE(Open(second), nullptr);
    // The order of this list is the order of the questions, which decides which note gets Yes and
    // which gets No.
    TOxRQIdList items;
    items.Add(first->GetToItemRQId());
    items.Add(second->GetToItemRQId());
    prompter.Answers = { mrYes, mrNo };
    EXPECT_FALSE(handler->QueryDeleteItems(items, false));
    ASSERT_EQ(prompter.Messages.size(), 2);
    // The second question must name the second note, so that the user knows which one the answer
    // is for.
    EXPECT_TRUE(prompter.Messages.at(1).contains(QStringLiteral("the note \"Second\" which is open")));
    EXPECT_EQ(handler->GetOpenNoteEditor(first->GetToItemRQId()), nullptr);
    EXPECT_NE(handler->GetOpenNoteEditor(second->GetToItemRQId()), nullptr);
}

TEST_F(NoteEditorTest, TheHandlerExistsOnce)
{
    // The constructor itself raises the error, so the second object never comes to exist.
    EXPECT_EQ(ErrorCodeOf([] { TOxNotesCmdH second; }), 3);
    // The failed attempt must leave the registered instance pointing to the first handler.
    EXPECT_EQ(TOxNotesCmdH::Instance(), handler.get());
    EXPECT_EQ(handler->GetCmdHName(), QStringLiteral("NotesCmdH"));
}

// The hidden window closes the innermost open undo group; each open gives the
// editor a new undo context, which its close gives back.
TEST_F(NoteEditorTest, UndoGroupsAndContexts)
{
    ASSERT_NE(AppServices(), nullptr);
    TOxUndoController& undo = AppServices()->UndoCtlr();
    undo.BeginUndoGroup(QStringLiteral("Typing"));
    // The message is only queued here. The group stays open until the event loop delivers it,
    // hence the call to process events.
    ASSERT_TRUE(handler->MessageWindow().PostMessage(TOxNotesCmdH::MsgEndUndoGroup));
    QCoreApplication::processEvents();
    // Ending a group when none is open raises, so the exception proves that the posted message
    // closed the one begun above.
    EXPECT_ANY_THROW(undo.EndUndoGroup()) << "no group left open";

    TFormNoteEditor* editor = Open(NewNote(QStringLiteral("Context"), QByteArray(), 1));
    ASSERT_NE(editor, nullptr);
    const int first = editor->UndoContext();
    EXPECT_NE(first, 0);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("n.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("text");
    file.close();
    // Loads a file into the editor that is already open. The undo steps of the old text would make
    // no sense for the new one, so the context number has to change.
    ASSERT_TRUE(editor->OpenFile(path, OxNoteLoadAnsiText));
    EXPECT_NE(editor->UndoContext(), first);
    ASSERT_TRUE(handler->CloseNoteEditor(editor, true));
}

} // namespace
