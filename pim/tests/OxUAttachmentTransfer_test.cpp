// The attachment transfer over real repositories: the files it writes, what
// it offers on a data object, the clipboard with copy and cut, and the
// several-file save.
#include "OxTestSupport.h"
#include "OxUAttachmentTransfer.h"
#include "OxUClipFormats.h"
#include "OxUCmdHooks.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvItem.h"
#include "OxUMCComProcsItems.h"
#include "support/OxCmdTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>
#include <QtEndian>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Gives the permission bits with the setuid, setgid and sticky bits, and -1 when stat fails, so a
// missing file can never pass for one with the expected mode.
int Mode(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Plays the view's part for the transfer: it hands out the rows with their selection and keeps the
// ids last shown as cut, so that a test can tell a mark that was set from one that was taken away.
class TFakeAttachmentList : public IOxAttachmentList {
public:
    QList<TOxAttachmentEntry> AttachmentEntries() const override { return Entries; }
    void ShowCutEntries(const QList<TOxRQId>& relshipIds) override { Cut = relshipIds; }

    void Select(const QList<int>& rows)
    {
        // Every row is set anew, so an earlier selection never lingers and an empty list of rows
        // deselects everything.
        for (int i = 0; i < Entries.size(); ++i)
            Entries[i].Selected = rows.contains(i);
    }

    QList<TOxAttachmentEntry> Entries;
    QList<TOxRQId> Cut;
};

// Runs a transfer on a real repository while the clipboard is replaced by a member. The two
// clipboard hooks are global, so they are saved in SetUp and put back in TearDown; otherwise later
// tests would call lambdas that hold a dead fixture.
class AttTransferTest : public CmdTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base set-up ends this one too, since the lines below need its
        // folder and repository.
        ASSERT_NO_FATAL_FAILURE(CmdTest::SetUp());
        folder = temp.filePath(QStringLiteral("att"));
        QDir().mkpath(folder);
        xfer = std::make_unique<TOxAttDataXfer>();
        // The blanks around the path are deliberate: the transfer has to trim them, and the tests
        // that compare a written file's folder with the plain path would fail if it did not.
        xfer->SetAttDirectory(QStringLiteral("  ") + folder + QStringLiteral(" "));
        xfer->SetListAttachments(&list);
        savedSet = CmdUiHooks().SetClipboardData;
        savedGet = CmdUiHooks().GetClipboardData;
        // The hook takes over the raw pointer and frees the data object that was there before. A
        // null pointer empties the clipboard.
        CmdUiHooks().SetClipboardData = [this](TOxDataObject* data) {
            clipboard.reset(data);
            return true;
        };
        CmdUiHooks().GetClipboardData = [this]() -> const QMimeData* { return clipboard.get(); };
        note = NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("Holder"));
    }
    void TearDown() override
    {
        // The order matters: the transfer empties the clipboard when it is destroyed, so it has to
        // go while the hooks still lead to this fixture. The hooks are restored next, and what is
        // left on the clipboard is freed last.
        xfer.reset();
        CmdUiHooks().SetClipboardData = savedSet;
        CmdUiHooks().GetClipboardData = savedGet;
        clipboard.reset();
        CmdTest::TearDown();
    }

    // A committed file item under the note with the content, listed.
    TOxRQId Attach(const QString& caption, const QString& extension, const QByteArray& content)
    {
        // The item and its relationship come back through the last arguments. Extension, content
        // and size are set before the commit, so the stored item is complete when the transfer
        // reads it, and the list entry refers to it by the relationship's id.
        IOxCvItemPtr item;
        std::shared_ptr<IOxCvRelationship> relationship;
        CreateChildItemOfType(OxItemTypeFile, note, caption, item, relationship, OxNatureEmbedding);
        auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(item);
        document->SetContentFileExtn(extension);
        document->SetContentFromString(content);
        document->SetFileSize(content.size());
        Commit();
        TOxAttachmentEntry entry;
        entry.RelshipId = relationship->GetRQId();
        entry.Caption = caption;
        list.Entries << entry;
        return entry.RelshipId;
    }

    // A file that cannot be opened reads as empty, so the tests compare with content that is not
    // empty.
    QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Asks the transfer directly, without a data object between. An index of -1 means that no
    // particular file is asked for.
    HRESULT Render(quint16 format, int index, quint32 tymed, TOxStgMedium& medium)
    {
        TOxFormatEtc request;
        request.Format = format;
        request.Index = index;
        request.Tymed = tymed;
        return xfer->RenderFormat(request, medium);
    }

    QString folder;
    // The transfer keeps a pointer to this list, so the list has to outlive it.
    TFakeAttachmentList list;
    std::unique_ptr<TOxAttDataXfer> xfer;
    // Owns what the transfer last put on the clipboard; null stands for an empty clipboard.
    std::unique_ptr<TOxDataObject> clipboard;
    std::function<bool(TOxDataObject*)> savedSet;
    std::function<const QMimeData*()> savedGet;
    IOxCvItemPtr note;
};

// The block is a 4-byte count followed by descriptors of 332 bytes, one more than there are files:
// three names give 4 + 4 * 332 = 1332 bytes. In each descriptor the flags are at 0, the high and
// low halves of the size at 64 and 68, and the name at 72, which leaves 260 bytes for it.
TEST(AttTransferDescriptor, BlockHoldsCountSizesAndCutNames)
{
    const QString longName(260, QLatin1Char('n'));
    const QByteArray block = OxAttachmentDescriptorBlock(
        { QStringLiteral("a.txt"), longName, QStringLiteral("gone") }, { 5, 0x100000002LL, -1 });
    // Fatal on purpose, because the reads below use fixed offsets and would run past a shorter
    // block.
    ASSERT_EQ(block.size(), 4 + 332 * 4);
    EXPECT_EQ(qFromLittleEndian<quint32>(block.constData()), 3u);
    struct TRow {
        int Index;
        quint32 Flags;
        quint32 High;
        quint32 Low;
        QByteArray Name;
    };
    // The size 0x100000002 does not fit 32 bits and splits into high 1 and low 2. The name of 260
    // characters is cut to 259 so that a zero byte still fits. The size -1 marks a file that
    // cannot be offered: its descriptor keeps its place, but flags, size and name stay zero.
    const QList<TRow> rows = {
        { 0, 0x40, 0, 5, "a.txt" },
        { 1, 0x40, 1, 2, QByteArray(259, 'n') },
        { 2, 0, 0, 0, QByteArray() },
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Index);
        const char* d = block.constData() + 4 + 332 * row.Index;
        EXPECT_EQ(qFromLittleEndian<quint32>(d), row.Flags);
        EXPECT_EQ(qFromLittleEndian<quint32>(d + 64), row.High);
        EXPECT_EQ(qFromLittleEndian<quint32>(d + 68), row.Low);
        // Reads up to the first zero byte, so this also checks the terminator: without it the cut
        // name would come back longer than 259.
        EXPECT_EQ(QByteArray(d + 72), row.Name);
    }
    // The spare descriptor stays zero.
    EXPECT_EQ(block.mid(4 + 332 * 3), QByteArray(332, '\0'));
}

TEST_F(AttTransferTest, ExtractedFilesAreNamedSafelyAndStayInTheFolder)
{
    struct TCase {
        QString Caption;
        QString Extension;
        QString FileName;
    };
    // An extension the caption already ends in is not doubled, whatever its case, and the stored
    // spelling wins: REPORT.PDF becomes REPORT.pdf. A different one stays part of the name.
    // Separators, ':', '?' and line breaks turn into '_'. Dots may stay inside a longer name, but
    // ".." alone would mean the parent folder and becomes "__".
    const QList<TCase> cases = {
        { QStringLiteral("report.pdf"), QStringLiteral("pdf"), QStringLiteral("report.pdf") },
        { QStringLiteral("REPORT.PDF"), QStringLiteral("pdf"), QStringLiteral("REPORT.pdf") },
        { QStringLiteral("notes.txt"), QStringLiteral("pdf"), QStringLiteral("notes.txt.pdf") },
        { QStringLiteral("a:b?c"), QStringLiteral("txt"), QStringLiteral("a_b_c.txt") },
        { QStringLiteral(".."), QString(), QStringLiteral("__") },
        { QStringLiteral("../../escape"), QStringLiteral("sh"), QStringLiteral(".._.._escape.sh") },
        { QStringLiteral("line\nbreak"), QStringLiteral("txt"), QStringLiteral("line_break.txt") },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Caption.toStdString());
        // The content differs from row to row, so a path that led to another row's file would
        // show. The files of earlier rows stay in the folder, and report.pdf and REPORT.pdf live
        // side by side without a number.
        const QByteArray content = row.Caption.toUtf8() + "!";
        const QString path = xfer->ExtractItemAttachment(Attach(row.Caption, row.Extension, content), false);
        EXPECT_EQ(QFileInfo(path).fileName(), row.FileName);
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
        EXPECT_EQ(Read(path), content);
        // Readable and writable for the owner alone, as the files hold the content of notes.
        EXPECT_EQ(Mode(path), 0600);
    }
}

// A caption can be empty, or be used up once its extension is taken off, as ".txt" is. In the last
// check each character takes two bytes in UTF-8, so 300 of them are 600 bytes; the suffix "
// (99).pdf" takes 9, which leaves at most 246 bytes, or 123 such characters, for the base name.
TEST(AttTransferNames, NothingLeftBecomesAttachment)
{
    EXPECT_EQ(OxAttachmentBaseName(QString(), QStringLiteral("txt")), QStringLiteral("Attachment"));
    EXPECT_EQ(OxAttachmentBaseName(QStringLiteral(".txt"), QStringLiteral("txt")), QStringLiteral("Attachment"));
    // Room stays for the extension and a number in a 255-byte name.
    EXPECT_LE((OxAttachmentBaseName(QString(300, QChar(0xE9)), QStringLiteral("pdf")) + QStringLiteral(" (99).pdf"))
                  .toUtf8()
                  .size(),
        255);
}

// Both files are in the folder at the same time, so the second has to avoid the first; its number
// goes before the extension, which keeps the file type. The cleanup removes the files although
// they have no write right, since deleting depends on the folder's rights, and it also empties the
// list of names.
TEST_F(AttTransferTest, EqualCaptionsGetANumberAndReadOnlyFilesNoWriteRight)
{
    const TOxRQId first = Attach(QStringLiteral("same.txt"), QStringLiteral("txt"), "1");
    const TOxRQId second = Attach(QStringLiteral("same.txt"), QStringLiteral("txt"), "2");
    const QString a = xfer->ExtractItemAttachment(first, true);
    const QString b = xfer->ExtractItemAttachment(second, true);
    EXPECT_EQ(QFileInfo(a).fileName(), QStringLiteral("same.txt"));
    EXPECT_EQ(QFileInfo(b).fileName(), QStringLiteral("same (2).txt"));
    EXPECT_EQ(Mode(b), 0400);
    EXPECT_EQ(Read(b), "2");
    EXPECT_EQ(xfer->TempFiles(), QStringList({ QStringLiteral("same.txt"), QStringLiteral("same (2).txt") }));
    xfer->CleanupTempFiles();
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_TRUE(xfer->TempFiles().isEmpty());
}

// Two different failures: a folder that is not there raises an exception with a fixed text,
// spelled exactly as the code spells it, and a relationship that cannot be found raises one with
// error code 105.
TEST_F(AttTransferTest, AMissingFolderOrRelationshipRaises)
{
    const TOxRQId id = Attach(QStringLiteral("x.txt"), QStringLiteral("txt"), "x");
    xfer->SetAttDirectory(folder + QStringLiteral("/nothing"));
    EXPECT_EQ(OxMessageOf<Exception>([&] { xfer->ExtractItemAttachment(id, false); }),
        QStringLiteral("OxUAttAataXfer: AttDirectory is empty or the directory does not exist."));
    xfer->SetAttDirectory(folder);
    TOxRQId gone = id;
    // The rest of the id stays as it was, so only the entity is unknown to the repository.
    gone.EntityId = QUuid::createUuid().toString().toUpper();
    EXPECT_EQ(ErrorCodeOf([&] { xfer->ExtractItemAttachment(gone, false); }), 105);
}

// The index of a request counts selected files, not rows of the list. With rows 0 and 2 selected,
// index 1 means the third attachment, and the unselected one in between is never offered.
TEST_F(AttTransferTest, RenderedFormatsFollowTheSelection)
{
    Attach(QStringLiteral("one.txt"), QStringLiteral("txt"), "first");
    Attach(QStringLiteral("two"), QStringLiteral("bin"), "second!");
    Attach(QStringLiteral("three.txt"), QStringLiteral("txt"), "third");
    list.Select({ 0, 2 });
    const quint16 contents = GetClipboardFormatId(CFSTR_FILECONTENTS);
    struct TCase {
        int Index;
        quint32 Tymed;
        HRESULT Result;
        QByteArray Bytes;
    };
    // An index of -1 is answered with the first selected file. Index 2 is past the two selected
    // ones and gives DV_E_LINDEX. File contents come as a stream only, so a request for global
    // memory gives DV_E_TYMED. A refused request leaves no bytes in the medium.
    const QList<TCase> cases = {
        { -1, TYMED_ISTREAM, S_OK, "first" },
        { 0, TYMED_ISTREAM, S_OK, "first" },
        { 1, TYMED_ISTREAM, S_OK, "third" },
        { 2, TYMED_ISTREAM, DV_E_LINDEX, {} },
        { 0, TYMED_HGLOBAL, DV_E_TYMED, {} },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Index);
        // A new medium for each row, so bytes of an earlier answer cannot hide a failure.
        TOxStgMedium medium;
        EXPECT_EQ(Render(contents, row.Index, row.Tymed, medium), row.Result);
        EXPECT_EQ(medium.Data, row.Bytes);
    }
    TOxStgMedium medium;
    ASSERT_EQ(Render(GetClipboardFormatId(CFSTR_FILEDESCRIPTOR), -1, TYMED_HGLOBAL, medium), S_OK);
    QStringList names;
    ASSERT_TRUE(OxParseFileGroupDescriptor(medium.Data, false, names));
    EXPECT_EQ(names, QStringList({ QStringLiteral("one.txt"), QStringLiteral("three.txt") }));
    // The descriptor is the reverse of the contents: it comes in global memory and is refused as a
    // stream. A format the transfer does not offer gives DV_E_FORMATETC.
    EXPECT_EQ(Render(GetClipboardFormatId(CFSTR_FILEDESCRIPTOR), -1, TYMED_ISTREAM, medium), DV_E_TYMED);
    EXPECT_EQ(Render(CF_TEXT, -1, TYMED_HGLOBAL, medium), DV_E_FORMATETC);

    // The file list names written files holding the attachments' bytes.
    ASSERT_EQ(Render(CF_HDROP, -1, TYMED_HGLOBAL, medium), S_OK);
    // The data is a list of encoded URLs, one to a line. Trimming drops a carriage return, and the
    // blank rest after the last line break is passed over.
    QStringList bytes;
    for (const QByteArray& line : medium.Data.split('\n'))
        if (!line.trimmed().isEmpty())
            bytes << QString::fromUtf8(Read(QUrl::fromEncoded(line.trimmed()).toLocalFile()));
    EXPECT_EQ(bytes, QStringList({ QStringLiteral("first"), QStringLiteral("third") }));

    // The direct call raises an exception for the same index that RenderFormat answered with
    // DV_E_LINDEX.
    EXPECT_EQ(
        OxMessageOf<Exception>([&] { xfer->GetSelectedStream(2); }), QStringLiteral("Invalid selection index (2)"));
    EXPECT_EQ(xfer->GetSelectedStream(1), "third");

    // With nothing selected, and later with no list at all, a request has no files to speak of and
    // gets E_UNEXPECTED instead of an empty block.
    list.Select({});
    EXPECT_EQ(Render(GetClipboardFormatId(CFSTR_FILEDESCRIPTOR), -1, TYMED_HGLOBAL, medium), E_UNEXPECTED);
    xfer->SetListAttachments(nullptr);
    EXPECT_EQ(Render(contents, 0, TYMED_ISTREAM, medium), E_UNEXPECTED);
}

// The ids are fixed at the moment of the cut. If completion looked at the selection instead, a
// user who clicked another row before pasting would lose the wrong attachment.
TEST_F(AttTransferTest, ACutCompletesWithTheCutEntriesWhateverIsSelectedThen)
{
    const TOxRQId a = Attach(QStringLiteral("a.txt"), QStringLiteral("txt"), "A");
    Attach(QStringLiteral("b.txt"), QStringLiteral("txt"), "B");
    QList<QPair<quint32, QList<TOxRQId>>> completed;
    xfer->OnPasteCompleted = [&](TOxAttDataXfer*, quint32 effect, const QList<TOxRQId>& cut) {
        completed.append({ effect, cut });
    };
    // No row has been selected up to here, and the cut answers 2 instead of S_OK.
    EXPECT_EQ(xfer->CutToClipboard(), 2);
    list.Select({ 0 });
    ASSERT_EQ(xfer->CutToClipboard(), S_OK);
    ASSERT_TRUE(clipboard);
    EXPECT_EQ(list.Cut, QList<TOxRQId>({ a }));
    quint32 effect = 0;
    // File managers learn of a cut in different ways, so the data object carries all of them: the
    // preferred drop effect, KDE's "1", and GNOME's list, whose first line is the word cut and
    // whose next line is the file's URL.
    ASSERT_EQ(GetPreferredDropEffect(clipboard.get(), effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_MOVE);
    EXPECT_EQ(clipboard->data(QStringLiteral("application/x-kde-cutselection")), "1");
    const QList<QByteArray> marks = clipboard->data(QStringLiteral("x-special/gnome-copied-files")).split('\n');
    ASSERT_EQ(marks.size(), 2);
    EXPECT_EQ(marks.at(0), "cut");
    EXPECT_EQ(Read(QUrl::fromEncoded(marks.at(1)).toLocalFile()), "A");

    // The selection moves before the paste completes: the cut one goes.
    list.Select({ 1 });
    // Stands for the target program telling that it moved the files.
    OxReportPasteSucceeded(clipboard.get(), DROPEFFECT_MOVE);
    EXPECT_TRUE(completed.isEmpty()) << "completes after the paste returned";
    // Completion is delivered through the event loop, so the test has to run it, for ten seconds
    // at most.
    ASSERT_TRUE(OxWaitUntil([&] { return !completed.isEmpty(); }, 10000));
    EXPECT_EQ(completed.first().first, DROPEFFECT_MOVE);
    EXPECT_EQ(completed.first().second, QList<TOxRQId>({ a }));
    // Once completed, the list is told to show no cut entries and the transfer forgets its ids, so
    // a second completion would have nothing to remove.
    EXPECT_TRUE(list.Cut.isEmpty());
    EXPECT_TRUE(xfer->CutRelshipIds().isEmpty());
}

// After a copy the originals stay, so a reported paste must not reach the handler that removes
// attachments. The copy also carries no GNOME mark.
TEST_F(AttTransferTest, ACopyNeverCompletesAndDestructionEmptiesTheClipboard)
{
    Attach(QStringLiteral("a.txt"), QStringLiteral("txt"), "A");
    list.Select({ 0 });
    int completions = 0;
    xfer->OnPasteCompleted = [&](TOxAttDataXfer*, quint32, const QList<TOxRQId>&) { ++completions; };
    ASSERT_EQ(xfer->CopyToClipboard(), S_OK);
    EXPECT_FALSE(clipboard->hasFormat(QStringLiteral("x-special/gnome-copied-files")));
    OxReportPasteSucceeded(clipboard.get(), DROPEFFECT_COPY);
    // Completion would arrive later through the event loop. Two rounds let a queued call arrive,
    // and also one that the first round queues.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(completions, 0);
    // Another program's data leaves the clipboard as it is.
    ASSERT_EQ(xfer->CopyToClipboard(), S_OK);
    // The transfer's own data is still on the clipboard here, and it is taken off when the
    // transfer goes.
    xfer.reset();
    EXPECT_FALSE(clipboard);
}

// A paste asks for the files after Copy or Cut returned: a file that cannot
// be written then (its folder gone) or read (closed to the user) goes to the
// view's error path, as a drop's failure does.
TEST_F(AttTransferTest, APasteThatCannotWriteOrReadAFileIsReported)
{
    Attach(QStringLiteral("a.txt"), QStringLiteral("txt"), "A");
    list.Select({ 0 });
    QStringList reported;
    // The callback stands for the view's error path; a paste is started by another program, so an
    // exception has nobody there to catch it.
    xfer->OnRenderError = [&](const std::exception& error) { reported << QString::fromUtf8(error.what()); };
    for (const bool cut : { false, true }) {
        SCOPED_TRACE(cut ? "cut" : "copy");
        reported.clear();
        // Succeeds with the folder still in place. The folder is removed only afterwards, and the
        // failure then shows when urls() asks for the files: the caller gets an empty list and the
        // callback gets the reason.
        ASSERT_EQ(cut ? xfer->CutToClipboard() : xfer->CopyToClipboard(), S_OK);
        ASSERT_TRUE(QDir(folder).removeRecursively());
        EXPECT_TRUE(clipboard->urls().isEmpty());
        ASSERT_FALSE(reported.isEmpty());
        EXPECT_TRUE(reported.first().contains(QLatin1String("does not exist"))) << reported.first().toStdString();
        // The next round and the file written further down need the folder again.
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    // A file attachment whose file the user may not read.
    const QString closed = folder + QStringLiteral("/closed.txt");
    {
        QFile file(closed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("secret");
    }
    // The entry has no relationship id, only a caption; the transfer then takes the file of that
    // name in its folder, as the path in the expected message shows.
    TOxAttachmentEntry entry;
    entry.Caption = QStringLiteral("closed.txt");
    entry.Selected = true;
    list.Entries = { entry };
    // The superuser can read a file whatever its mode, so the folder is handed to an ordinary user
    // and the request runs as that user.
    OxGiveToUnprivilegedUser(temp.path());
    ASSERT_TRUE(QFile::setPermissions(closed, {}));
    OxRunUnprivileged([&] {
        reported.clear();
        ASSERT_EQ(xfer->CopyToClipboard(), S_OK);
        TOxFormatEtc request;
        request.Format = GetClipboardFormatId(CFSTR_FILECONTENTS);
        request.Index = 0;
        request.Tymed = TYMED_ISTREAM;
        TOxStgMedium medium;
        // The target program sees only the result code, and the view gets exactly one report. The
        // message is compared by its beginning, because the reason that follows comes from the
        // system.
        EXPECT_EQ(clipboard->GetData(request, medium), E_UNEXPECTED);
        ASSERT_EQ(reported.size(), 1);
        EXPECT_TRUE(reported.first().startsWith(QStringLiteral("Cannot open file \"%1\".").arg(closed)))
            << reported.first().toStdString();
    });
}

// No row is selected here, and all three attachments are handed to the save callback as written
// copies. Only b.txt exists in the target, so the question comes once, and its old content has to
// be replaced.
TEST_F(AttTransferTest, SavingIntoAFolderAsksOnceForTheFileThatIsThere)
{
    const QString target = temp.filePath(QStringLiteral("target"));
    QDir().mkpath(target);
    QFile existing(target + QStringLiteral("/b.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    // Closing writes the buffered bytes out, so the old content is really there before the save
    // begins.
    existing.close();
    Attach(QStringLiteral("a.txt"), QStringLiteral("txt"), "A");
    Attach(QStringLiteral("b.txt"), QStringLiteral("txt"), "B");
    Attach(QStringLiteral("c.txt"), QStringLiteral("txt"), "C");
    QStringList asked;
    QStringList reported;
    xfer->OnSaveDialog = [&](const QStringList& files) {
        // Read-only copies are fine to save: the saved file is writable.
        const int copied = OxCopyAttachmentsToFolder(
            files, target,
            [&](const QString& there, const QString&) {
                asked << QFileInfo(there).fileName();
                // True means replace the file that is there.
                return true;
            },
            [&](const QString& file, const QString&) { reported << file; });
        // The callback's answer becomes the result of SaveAttachments.
        return copied == 3;
    };
    EXPECT_TRUE(xfer->SaveAttachments());
    EXPECT_EQ(asked, QStringList({ QStringLiteral("b.txt") }));
    EXPECT_TRUE(reported.isEmpty());
    for (const auto& [name, bytes] :
        QList<QPair<QString, QByteArray>> { { "a.txt", "A" }, { "b.txt", "B" }, { "c.txt", "C" } })
        EXPECT_EQ(Read(target + QLatin1Char('/') + name), bytes) << name.toStdString();
    // The written copies are gone again.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

// The folder named b.txt cannot be removed as a file, so its replacement fails. That file is
// passed first, so a.txt can arrive only if the loop goes on after a failure; the count then
// covers the one that succeeded.
TEST_F(AttTransferTest, AFailedCopyIsReportedAndTheRestGoOn)
{
    const QString target = temp.filePath(QStringLiteral("target2"));
    QDir().mkpath(target + QStringLiteral("/b.txt"));
    QFile a(temp.filePath(QStringLiteral("a.txt")));
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.close();
    QFile b(temp.filePath(QStringLiteral("b.txt")));
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.close();
    QStringList reported;
    // A folder in the way: the replacement is confirmed, its removal fails.
    const int copied = OxCopyAttachmentsToFolder(
        { b.fileName(), a.fileName() }, target, [](const QString&, const QString&) { return true; },
        [&](const QString& file, const QString&) { reported << QFileInfo(file).fileName(); });
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(reported, QStringList({ QStringLiteral("b.txt") }));
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/a.txt")).isFile());
}

} // namespace
