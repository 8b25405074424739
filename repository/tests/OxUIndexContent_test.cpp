/*
 * Tests how text is drawn from files and how its words reach the word index. The plain tests call
 * the extraction functions directly on files made in a temporary folder, the largest being sparse
 * files of 4 GiB whose reading is measured with the process's own counters under /proc. The
 * fixture tests write items through an agent, let a running index service serve the queued
 * requests, wait in Settle until the queue is empty, and read the index rows back with Words. A
 * check made before Settle would race with the service.
 */
#include "OxTestSupport.h"
#include "OxUCvLocalSchema.h"
#include "OxUIndexContent.h"
#include "OxUMSOfficeConverter.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "support/OxAgentTestSupport.h"
#include "support/OxIndexTestFiles.h"

#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

constexpr qint64 MiB = 1024 * 1024;
// 4294967296 bytes, one more than an unsigned 32-bit number can hold.
constexpr qint64 FourGiB = qint64(4) * 1024 * MiB;

// What the kernel counts as read by this process so far.
qint64 BytesReadSoFar()
{
    // The counter covers all threads of the process and counts bytes handed over by read calls,
    // also those from the page cache or a file's hole. Callers take the difference of two calls;
    // -1 means the counter could not be had.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        // The label has six characters, so "rchar: 4096" leaves " 4096", which is trimmed and
        // gives 4096.
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// The second field of statm is the number of resident pages: 1200 pages of 4096 bytes give
// 4915200. An unreadable file gives -1.
qint64 ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

// A file of the size that takes no room: the bytes after the head read as zeros.
QString SparseFile(const QTemporaryDir& dir, const QString& name, const QByteArray& head, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // Growing the file by resize leaves a hole instead of written zeros. ADD_FAILURE marks the
    // test as failed but does not leave it, so the path is returned even then.
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size() || !file.resize(size))
        ADD_FAILURE() << "cannot make " << path.toStdString();
    return path;
}

TEST(IndexText, WordsOfABinaryFile)
{
    // The length is given because a QByteArray made from a plain literal ends at its first zero.
    // Five letters with a zero each and the blank make 11 bytes.
    const QByteArray sixteenBit("A\0B\0C\0D\0E\0 ", 11);
    const struct {
        const char* name;
        QByteArray bytes;
        QString words;
    } cases[] = {
        { "a single zero after a letter is skipped, two end the word", QByteArray("ABC\0DEF\0\0GH", 11),
            QStringLiteral("ABCDEF ") },
        { "16-bit text", sixteenBit, QStringLiteral("ABCDE ") },
        { "short words dropped, punctuation separates", QByteArray("tiny; longword,x=alsolong"),
            QStringLiteral("longword alsolong ") },
        { "non-ASCII bytes separate", QByteArray("caf\xc3\xa9ine12345"), QStringLiteral("ine12345 ") },
    };
    // With 5 as the second argument, words of five characters or more are kept: "ABCDE" stays,
    // while "tiny", "GH" and the "caf" before the two non-ASCII bytes are dropped.
    for (const auto& c : cases)
        EXPECT_EQ(BinaryWords(c.bytes, 5, 0), c.words) << c.name;

    // Across the reader's blocks, a word is never split, nor is a 16-bit one.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("blob.bin"));
    // The offsets put a boundary inside each kind of word. At MiB - 4 the first mebibyte ends
    // after "SPLI", at MiB - 1 after "S". The 16-bit text starts 19 bytes after the offset, so MiB
    // - 24 cuts it after five bytes, between the letter C and its zero. 8190 does the same for a
    // boundary at 8192.
    for (const qint64 at : { qint64(8190), MiB - 24, MiB - 22, MiB - 4, MiB - 1, MiB, 2 * MiB - 5 }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The control bytes on both sides belong to no word, so they keep the two words apart and
        // add nothing to the result.
        file.write(QByteArray(at, '\x01') + "SPLITWORD" + QByteArray(10, '\x02') + sixteenBit);
        file.close();
        EXPECT_EQ(BinaryFileWords(path, 5, 0), QStringLiteral("SPLITWORD ABCDE ")) << at;
    }
}

// RTF read in blocks gives the text it gives whole, wherever a block ends
// inside a control word, its number, its blank or an escaped character.
TEST(IndexText, RtfInBlocksGivesTheTextOfTheWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.rtf"));
    const QByteArray tail = "Caf\\'e9 \\u8364? \\b bold\\b0\\par next\\tab {\\*\\generator x}end}";
    const QByteArray lead = "{\\rtf1\\ansi{\\*\\generator ";
    TOxIndexTextLimits limits;
    // The tail starts at MiB - 19 + shift. Shift 0 leaves 19 of its bytes in the first mebibyte,
    // which then ends just before "bold"; shift 15 leaves four, cutting between the backslash and
    // 'e9. From shift 20 on the cut lies before the tail, in the skipped group or at its brace.
    for (int shift = 0; shift < 40; ++shift) {
        // The skipped group moves the tail across the end of the first block.
        const QByteArray rtf = lead + QByteArray(MiB - lead.size() - 20 + shift, 'x') + "}" + tail;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(rtf);
        file.close();
        EXPECT_EQ(ExtractFileText(path, QString(), QStringLiteral("rtf"), limits), RtfToPlainText(rtf)) << shift;
    }
    // The loop only compares two readings with each other, so a mistake common to both would pass.
    // This fixed string pins down what the text must be.
    EXPECT_EQ(RtfToPlainText(lead + "}" + tail), QStringLiteral("Caf\u00e9 \u20ac bold\nnext\tend"));
}

TEST(IndexText, RtfAndUrlExtensions)
{
    EXPECT_EQ(RtfToPlainText("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\*\\generator Riched;}\\f0 Caf\\'e9 "
                             "\\b bold\\b0\\par next \\u8364? line}"),
        QStringLiteral("Caf\u00e9 bold\nnext \u20ac line"));
    // The query is cut off before the extension is looked for, and the letter case is kept. A dot
    // in the host or in a folder name does not count: "dir.d/file" has no extension.
    const struct {
        const char* url;
        const char* extension;
    } cases[] = {
        { "http://host/dir/photo.JPG?size=2", "JPG" },
        { "http://host.example.com", "" },
        { "http://host/dir.d/file", "" },
        { "/home/ann/notes.txt", "txt" },
        { "file:///home/ann/report.pdf", "pdf" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(IndexUrlExtension(QLatin1String(c.url)), QLatin1String(c.extension)) << c.url;
}

TEST(IndexText, AZipEntryThatInflatesBeyondTheLimitStopsWithAnError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bomb.docx"));
    // The entry inflates to 200008 bytes, twice the limit set below, though the blanks pack into
    // very little. The limit therefore has to be held against the inflated bytes, not the size of
    // the package.
    ASSERT_TRUE(WriteZip(path, { { QStringLiteral("word/document.xml"), QByteArray(200000, ' ') + "<a>x</a>" } }));
    TOxMSOfficeConverter converter;
    converter.MaxEntrySize = 100000;
    EXPECT_THROW(converter.OpenXmlToText(path), EOxOfficeConverter);
    // The same file read with the default limit gives its text, so the exception above came from
    // the limit and not from a broken package. The converter can be used again after throwing.
    converter.MaxEntrySize = TOxMSOfficeConverter::DefaultMaxEntrySize;
    EXPECT_EQ(converter.OpenXmlToText(path), QStringLiteral("x"));

    // A file that is no package at all raises the same exception instead of passing for an empty
    // document.
    const QString notZip = dir.filePath(QStringLiteral("plain.odt"));
    QFile file(notZip);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a package");
    file.close();
    EXPECT_THROW(converter.OpenXmlToText(notZip), EOxOfficeConverter);
}

TEST(IndexText, TextOfLocalFilesByType)
{
    QTemporaryDir dir;
    TOxIndexTextLimits limits;
    // Empty when the tool is not installed; the check of the PDF's words is then left out further
    // down.
    limits.PdfToTextExePath = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // The file is closed when the lambda returns, so its bytes are on hand before the path is
    // used.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    };
    // The script's text must not show up among the words. The non-breaking space counts as white
    // space for simplified(), which turns it into the plain blank expected below.
    const QString html = write(QStringLiteral("page.htm"),
        "<html><head><script>var hidden=1;</script></head><body>Caf&eacute;&nbsp;menu</body></html>");
    EXPECT_EQ(
        ExtractFileText(html, QString(), QStringLiteral("htm"), limits).simplified(), QStringLiteral("Caf\u00e9 menu"));
    // The first two bytes mark little-endian UTF-16. They choose the decoding and are not part of
    // the text: six bytes give two characters.
    const QString text = write(QStringLiteral("bom.txt"), QByteArray("\xff\xfeh\0i\0", 6));
    EXPECT_EQ(ExtractFileText(text, QString(), QStringLiteral("txt"), limits), QStringLiteral("hi"));
    // Both alternatives are taken, in their order in the message, although they normally say the
    // same thing.
    const QString eml = write(QStringLiteral("mail.eml"),
        "Content-Type: multipart/alternative; boundary=XX\r\n\r\n--XX\r\nContent-Type: text/plain\r\n\r\nplain "
        "words\r\n--XX\r\nContent-Type: text/html\r\n\r\n<p>html words</p>\r\n--XX--\r\n");
    EXPECT_EQ(ExtractFileText(eml, QString(), QStringLiteral("eml"), limits).simplified(),
        QStringLiteral("plain words html words"));
    // Two zeros stand between the words because a single one after a letter is skipped, which
    // would join them into "Quarterlyresults".
    const QString ppt = write(QStringLiteral("slides.ppt"), QByteArray("\xd0\xcf\x11\xe0 Quarterly\0\0results\0", 24));
    EXPECT_EQ(ExtractFileText(ppt, QString(), QStringLiteral("ppt"), limits), QStringLiteral("Quarterly results "))
        << "without Office the binary words";
    const QString pdf = write(QStringLiteral("doc.pdf"), MakePdf(QStringLiteral("Hello portable world")));
    if (!limits.PdfToTextExePath.isEmpty())
        EXPECT_EQ(ExtractFileText(pdf, QString(), QStringLiteral("pdf"), limits).simplified(),
            QStringLiteral("Hello portable world"));
    // Clearing the path makes the outcome the same on every machine: without a converter a PDF
    // gives an empty text and does not fall back to its binary words.
    limits.PdfToTextExePath.clear();
    EXPECT_TRUE(ExtractFileText(pdf, QString(), QStringLiteral("pdf"), limits).isEmpty()) << "no converter, no text";
}

// ---- Through the index service over a real repository ----

class IndexContentTest : public LocalAgentTest {
protected:
    // The agent has to be open before the service can be given it and its session. Settings, file
    // types and the callback are in place before Start, since requests may be served from then on.
    void SetUp() override
    {
        OxEnsureCoreApplication();
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        OpenAgent(0);
        service = std::make_unique<TOxIndexService>();
        service->PauseAfterRequestMs = 0;
        service->PdfToTextExePath = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        service->SetUnindexableFileTypes({ QStringLiteral("JPG"), QStringLiteral("png") });
        // Called by the service while a test may be reading the count, hence the atomic.
        service->OnRequestDone = [this](const TOxIndexServiceReq&, bool) { ++done; };
        service->RegisterRepository(agent, session);
        service->Initialize(session);
        service->Start();
    }

    void TearDown() override
    {
        // The service goes first, while the agent and session it was registered with still exist.
        // Its callback also touches done, which is declared after service and would otherwise be
        // destroyed before it.
        service.reset();
        LocalAgentTest::TearDown();
    }

    // Writes just the item row. The callers pass 1 for files, 2 for notes and 10 for e-mail, and
    // add the rows of that kind themselves under the returned id.
    QString Item(quint8 type, const QString& descrip = {})
    {
        TOxCvItemRec item;
        item.Id = NewGUIDString();
        item.ItemType = type;
        item.Descrip = descrip;
        agent->WriteItemRec(session, item);
        return item.Id;
    }

    // A file item with its content stored in the repository.
    QString StoredFile(const QString& extension, const QByteArray& content, const QString& url = {})
    {
        const QString id = Item(1);
        TOxCvDocBaseItemRec doc;
        doc.Id = id;
        doc.ContentFileExtn = extension;
        agent->WriteDocBaseItemRec(session, doc);
        TOxCvFileItemRec file;
        file.Id = id;
        file.Url = url;
        // A null array means no stored content: the flag stays 0, no stream is opened and the item
        // has only its URL. An empty array that is not null would still set the flag and store a
        // content of zero bytes.
        file.FileItemFlags = content.isNull() ? 0 : 0x20;
        agent->WriteFileItemRec(session, file);
        if (!content.isNull()) {
            // The stream is owned here only while it is written; closing hands it back to the
            // agent.
            std::unique_ptr<TOxStream> stream = agent->OpenContentWriteStream(session, id);
            stream->WriteBuffer(content.constData(), content.size());
            agent->CloseContentWriteStream(session, std::move(stream));
        }
        return id;
    }

    // Waits until every request queued so far was served.
    void Settle()
    {
        // Both conditions are needed, as an idle service may still have stored requests ahead of
        // it. After 20 seconds the assertion fails, but it leaves only this helper, so the calling
        // test goes on and its own checks fail too.
        ASSERT_TRUE(OxWaitUntil(
            [&] { return service->IsIdle() && service->IsIdle() && agent->GetIndexRequestCount(session) == 0; },
            20000));
    }

    QString Words(int table, const QString& id)
    {
        // The result of the read is not looked at. A missing row and a row without words both come
        // out as an empty string, which is what the tests compare with after a deletion.
        qint16 type = 0;
        QString words;
        QString pairs;
        agent->ReadWordIndexRow(session, table, id, type, words, pairs);
        return words;
    }

    std::unique_ptr<TOxIndexService> service;
    std::atomic<int> done { 0 };
};

TEST_F(IndexContentTest, DocumentsMadeHereAreFoundInTheWordIndex)
{
    QTemporaryDir dir;
    const QString docxPath = dir.filePath(QStringLiteral("a.docx"));
    const QString odtPath = dir.filePath(QStringLiteral("a.odt"));
    ASSERT_TRUE(WriteDocx(docxPath, QStringLiteral("Quarterly budget spreadsheet")));
    ASSERT_TRUE(WriteOdt(odtPath, QStringLiteral("Meeting minutes Helsinki")));
    // The documents are read back as bytes and stored without a URL, so their words can only come
    // from the content in the repository.
    QFile docx(docxPath);
    QFile odt(odtPath);
    ASSERT_TRUE(docx.open(QIODevice::ReadOnly) && odt.open(QIODevice::ReadOnly));

    const QString docxId = StoredFile(QStringLiteral("docx"), docx.readAll());
    const QString odtId = StoredFile(QStringLiteral("odt"), odt.readAll());
    const QString pdfId = StoredFile(QStringLiteral("pdf"), MakePdf(QStringLiteral("Portable zebra document")));
    Settle();
    // Rows hold lower-case words with a blank on either side. Searching with both blanks finds
    // whole words: " budget " would not match inside "budgets".
    EXPECT_TRUE(Words(tnWordIndexContent, docxId).contains(QStringLiteral(" budget ")));
    EXPECT_TRUE(Words(tnWordIndexContent, odtId).contains(QStringLiteral(" helsinki ")));
    if (!service->PdfToTextExePath.isEmpty())
        EXPECT_TRUE(Words(tnWordIndexContent, pdfId).contains(QStringLiteral(" zebra ")));

    // The full-text index of the rows finds them.
    TOxSqliteDatabase database(JoinPath(dbDir, OxRepositoryDatabaseFileName), sofReadOnly);
    // The full-text table yields only row ids, so the join with the row table gives the item's id.
    // Just one document holds the word, which makes the first hit the one expected.
    TOxSqliteStatement match(database,
        QStringLiteral("SELECT t.TextId FROM WordIndexContent t JOIN WordIndexContentTextIndex f ON f.rowid = t.rowid "
                       "WHERE WordIndexContentTextIndex MATCH 'helsinki'"));
    ASSERT_TRUE(match.Step());
    EXPECT_EQ(match.ColumnText(0), odtId);
}

TEST_F(IndexContentTest, FileItemsAreReadOnlyFromStoredOrLocalContent)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("photo.JPG"));
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("JFIF CameraMaker exifdata");
    file.close();
    const QString localText = dir.filePath(QStringLiteral("notes.txt"));
    QFile text(localText);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("local lighthouse notes");
    text.close();

    // The same photo is given twice, first by its URL alone and then with its bytes stored. Its
    // type is on the unindexable list, which holds it in capitals while the item has "jpg".
    const QString unindexable = StoredFile(QStringLiteral("jpg"), QByteArray(), photo);
    const QString storedPhoto = StoredFile(QStringLiteral("jpg"), "JFIF CameraMaker exifdata", photo);
    const QString local = StoredFile(QStringLiteral("txt"), QByteArray(), localText);
    // Would need a download with the item's credentials: not done.
    const QString web
        = StoredFile(QStringLiteral("html"), QByteArray(), QStringLiteral("http://127.0.0.1:9/secret.html"));
    // Items without stored content have their content request posted by hand. The stored photo
    // needs none: its words below show that storing the content led to the indexing.
    agent->PostIndexServiceReq(session, isrAddContent, unindexable, 0, 1, QString());
    agent->PostIndexServiceReq(session, isrAddContent, local, 0, 1, QString());
    agent->PostIndexServiceReq(session, isrAddContent, web, 0, 1, QString());
    Settle();
    EXPECT_TRUE(Words(tnWordIndexContent, unindexable).isEmpty());
    EXPECT_TRUE(Words(tnWordIndexContent, storedPhoto).contains(QStringLiteral(" cameramaker ")))
        << "stored content falls to the binary words";
    EXPECT_TRUE(Words(tnWordIndexContent, local).contains(QStringLiteral(" lighthouse ")));
    EXPECT_TRUE(Words(tnWordIndexContent, web).isEmpty());
}

TEST_F(IndexContentTest, DescriptionsCaptionsAndEmail)
{
    const QString item = Item(0, QStringLiteral("rare orchids"));
    Settle();
    EXPECT_TRUE(Words(tnWordIndexDescriptions, item).contains(QStringLiteral(" orchids ")));
    TOxCvItemRec rec;
    // The record is read back first so that clearing the description leaves its other fields as
    // stored.
    ASSERT_TRUE(agent->ReadItemRec(session, item, rec));
    rec.Descrip.clear();
    agent->WriteItemRec(session, rec);
    Settle();
    EXPECT_TRUE(Words(tnWordIndexDescriptions, item).isEmpty()) << "an empty description deletes the row";

    TOxCvRelshipRec relationship;
    relationship.FromItem = MakeRQId(reposId, Item(0));
    // The caption's words are expected in the row of the item the relationship points to, not of
    // the one it starts from.
    relationship.ToItem = MakeRQId(reposId, item);
    relationship.Caption = QStringLiteral("Greenhouse");
    agent->WriteRelshipRec(session, relationship);

    // The mail's words come from two places: the names in the e-mail record and the body in the
    // stored message.
    const QString mail = Item(10);
    TOxCvDocBaseItemRec doc;
    doc.Id = mail;
    doc.ContentFileExtn = QStringLiteral("EML");
    agent->WriteDocBaseItemRec(session, doc);
    TOxCvEmailItemRec email;
    email.Id = mail;
    email.FromRaw = QStringLiteral("Ann");
    email.ToRaw = QStringLiteral("Bob");
    agent->WriteEmailRec(session, email);
    std::unique_ptr<TOxStream> stream = agent->OpenContentWriteStream(session, mail);
    const QByteArray message = "Subject: x\r\nContent-Type: text/plain\r\n\r\nbody text\r\n";
    stream->WriteBuffer(message.constData(), message.size());
    agent->CloseContentWriteStream(session, std::move(stream));
    Settle();
    EXPECT_TRUE(Words(tnWordIndexCaptions, item).contains(QStringLiteral(" greenhouse ")));
    // The exact comparison fixes the order, recipient before sender before body, and shows that
    // the message's own header lines add no words.
    EXPECT_EQ(Words(tnWordIndexContent, mail), QStringLiteral(" bob ann body text "));

    // Deleting the item at one end of the relationship must take the caption's words out of the
    // index as well.
    agent->DeleteItemRec(session, item);
    Settle();
    EXPECT_TRUE(Words(tnWordIndexCaptions, item).isEmpty());
}

// A string value's deletion used to leave its words in the item's row.
TEST_F(IndexContentTest, AnItemsAttributeStringsFollowItsValues)
{
    const QString item = Item(0);
    const QString type = Item(11);
    // Each value is an extension row plus the value row that refers to it. The extension's id is
    // returned because the value is later deleted by it.
    auto addValue = [&](const QString& text) {
        TOxCvExtensionRec extension;
        extension.ItemId = item;
        extension.ExtnType = 1;
        agent->WriteExtensionRec(session, extension);
        TOxItemCAttribValueExtnRec value;
        value.ExtnId = extension.Id;
        value.TypeId = type;
        value.ValueType = 2;
        value.Value = text;
        agent->StoreItemCAttribValueExtn(session, value);
        return extension.Id;
    };
    const QString red = addValue(QStringLiteral("crimson"));
    addValue(QStringLiteral("velvet"));
    Settle();
    // Both values share the item's single row. Deleting one therefore cannot simply delete the
    // row; the words of the other have to remain.
    const QString both = Words(tnWordIndexCAStrings, item);
    EXPECT_TRUE(both.contains(QStringLiteral(" crimson ")) && both.contains(QStringLiteral(" velvet ")))
        << both.toStdString();
    agent->DeleteExtensionRec(session, red);
    Settle();
    EXPECT_EQ(Words(tnWordIndexCAStrings, item), QStringLiteral(" velvet "));
}

TEST_F(IndexContentTest, NotesAndTheDoNotIndexContentFlag)
{
    const QString note = Item(2);
    TOxCvNoteItemRec noteRec;
    noteRec.Id = note;
    agent->WriteNoteRec(session, noteRec);
    std::unique_ptr<TOxStream> stream = agent->OpenContentWriteStream(session, note);
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Pelican \\b harbour\\b0\\par}";
    stream->WriteBuffer(rtf.constData(), rtf.size());
    agent->CloseContentWriteStream(session, std::move(stream));

    const QString quiet = StoredFile(QStringLiteral("txt"), "secret ledger entries");
    Settle();
    TOxCvItemRec rec;
    // The first pass must have stored its time before the reset below. A time arriving later would
    // be taken for one set despite the flag, and the last check would fail.
    ASSERT_TRUE(OxWaitUntil(
        [&] { return agent->ReadItemRec(session, quiet, rec) && rec.LastIndexed != TOxDateTime(); }, 10000));
    rec.LastIndexed = TOxDateTime();
    // The traces of the first pass, time and content row, are removed before the flag is set.
    // Otherwise the checks at the end would see old results instead of what the flagged item gets.
    agent->DeleteWordIndexRow(session, tnWordIndexContent, quiet);
    rec.ItemFlags = 4;
    rec.Descrip = QStringLiteral("described anyway");
    agent->WriteItemRec(session, rec);
    // This asks for the whole item, not only its content, so the description must still be indexed
    // while the content is left out.
    agent->PostIndexServiceReq(session, isrAdd, quiet, 0, 1, QString());
    Settle();
    EXPECT_TRUE(Words(tnWordIndexContent, note).contains(QStringLiteral(" pelican harbour ")));
    EXPECT_TRUE(Words(tnWordIndexDescriptions, quiet).contains(QStringLiteral(" described ")));
    EXPECT_TRUE(Words(tnWordIndexContent, quiet).isEmpty()) << "flag 4: no content row";
    ASSERT_TRUE(agent->ReadItemRec(session, quiet, rec));
    EXPECT_EQ(rec.LastIndexed, TOxDateTime()) << "and no LastIndexed time";
}

// A new item without a description queues no request for it; the index
// must hold what it held with one, also for the id of an item erased before.
TEST_F(IndexContentTest, ANewNoteFindsItsWordsWithAndWithoutADescription)
{
    const QByteArray rtf = "{\\rtf1\\ansi Pelican harbour\\par}";
    // Takes the id from the caller, unlike Item, so that a case can write a note again under the
    // id of an erased one.
    const auto writeNote = [&](const QString& id, const QString& descrip) {
        TOxCvItemRec item;
        item.Id = id;
        item.ItemType = 2;
        item.Descrip = descrip;
        agent->WriteItemRec(session, item);
        TOxCvDocBaseItemRec doc;
        doc.Id = id;
        agent->WriteDocBaseItemRec(session, doc);
        TOxCvNoteItemRec note;
        note.Id = id;
        agent->WriteNoteRec(session, note);
        std::unique_ptr<TOxStream> stream = agent->OpenContentWriteStream(session, id);
        stream->WriteBuffer(rtf.constData(), rtf.size());
        agent->CloseContentWriteStream(session, std::move(stream));
    };
    struct TCase {
        const char* Name;
        QString Descrip;
        // The id was an item's with a description, erased since.
        bool Reused;
    };
    const QList<TCase> cases = {
        { "with a description", QStringLiteral("rare orchids"), false },
        { "without one", QString(), false },
        { "without one, on an erased item's id", QString(), true },
    };
    // Requests served for each case, in the order of the table; the comparisons after the loop
    // rely on that order.
    QList<int> served;
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        const QString id = NewGUIDString();
        if (row.Reused) {
            writeNote(id, QStringLiteral("stale tulips"));
            Settle();
            ASSERT_TRUE(Words(tnWordIndexDescriptions, id).contains(QStringLiteral(" tulips ")));
            agent->DeleteItemRec(session, id);
            Settle();
        }
        // Taken after the erased item's requests have been served, so only those of the note under
        // test are counted.
        const int before = done;
        writeNote(id, row.Descrip);
        Settle();
        served << done - before;
        EXPECT_TRUE(Words(tnWordIndexContent, id).contains(QStringLiteral(" pelican harbour ")));
        // The word must be present exactly when the case has a description; the next check makes
        // sure that nothing of the erased item shows through.
        EXPECT_EQ(Words(tnWordIndexDescriptions, id).contains(QStringLiteral(" orchids ")), !row.Descrip.isEmpty());
        EXPECT_FALSE(Words(tnWordIndexDescriptions, id).contains(QStringLiteral(" tulips ")));
    }
    // If the note without a description needs n requests, the one with it needs n + 1. The reused
    // id must also need n, so the erased item costs nothing extra.
    EXPECT_EQ(served[0], served[1] + 1) << "the empty description asks for nothing";
    EXPECT_EQ(served[2], served[1]);
}

// ---- Documents beyond any reasonable size ----

// Each kind that used to be read whole is read in blocks: memory stays
// bounded, and the stop signal is looked at while reading, which ends at
// once; the reading also ends once the text is long enough.
TEST(IndexText, AFourGigabyteFileIsReadInBlocksAndTheStopEndsTheReading)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr qint64 StopAfter = 64 * MiB;
    constexpr qint64 MemoryBound = 100 * MiB;
    // Each head starts with a word or two in the form of its type, and zeros follow up to 4 GiB. A
    // reader that took the file whole would break both the read and the memory bound.
    const struct {
        const char* Extension;
        QByteArray Head;
    } cases[] = {
        { "bin", "LEADWORDS\x01" },
        { "doc", QByteArray("\xd0\xcf\x11\xe0 LEADWORDS\x01", 15) },
        { "rvf", "LEADWORDS\x01" },
        { "rtf", "{\\rtf1 LEADWORDS\\par " },
        { "eml", "Content-Type: text/plain\r\n\r\nLEADWORDS\r\n" },
        { "txt", "LEADWORDS " },
        { "htm", "<p>LEADWORDS</p>" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Extension);
        const QString path = SparseFile(dir, QStringLiteral("huge.") + QLatin1String(c.Extension), c.Head, FourGiB);
        const qint64 start = BytesReadSoFar();
        const qint64 startResident = ResidentBytes();
        // Without the kernel's counter the bounds below would mean nothing, so the test fails
        // here.
        ASSERT_GE(start, 0);
        qint64 peakResident = startResident;
        qint64 stoppedAt = -1;
        TOxIndexTextLimits limits;
        // The extractor calls this while it reads, which makes it the place to sample memory: what
        // a block took may be released again by the time the call returns.
        limits.Terminated = [&] {
            const qint64 read = BytesReadSoFar() - start;
            peakResident = qMax(peakResident, ResidentBytes());
            // Only the first crossing is recorded. From then on stoppedAt is not negative and each
            // further call answers true, so a later poll cannot take the stop back.
            if (stoppedAt < 0 && read >= StopAfter)
                stoppedAt = read;
            return stoppedAt >= 0;
        };
        const QString text = ExtractFileText(path, QString(), QLatin1String(c.Extension), limits);
        const qint64 read = BytesReadSoFar() - start;
        peakResident = qMax(peakResident, ResidentBytes());
        // At most 66 MiB in all. The extra 2 MiB leave room for the block being read when the stop
        // comes and for the reads of the counters themselves.
        EXPECT_LE(read, StopAfter + 2 * MiB) << "read " << read / MiB << " MiB";
        // Stays -1 when the reading ended by itself before 64 MiB because the text was long
        // enough; only the total bound applies then.
        if (stoppedAt >= 0) {
            EXPECT_LE(read - stoppedAt, 2 * MiB) << "the reading went on after the stop";
        }
        EXPECT_LT(peakResident - startResident, MemoryBound)
            << "peak " << (peakResident - startResident) / MiB << " MiB";
        EXPECT_LE(text.size(), limits.MaxContentLength);
        QFile::remove(path);
    }

    // Without a stop, a file is read to its end in blocks: the words of its
    // last block are found.
    const QString tail = SparseFile(dir, QStringLiteral("tail.bin"), QByteArray(), 64 * MiB);
    QFile file(tail);
    // ReadWrite keeps the file's size, whereas WriteOnly alone would truncate it. The 11 bytes
    // start 12 before the end, so one zero is left after the word.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(64 * MiB - 12));
    file.write(" TAILWORDS ");
    file.close();
    TOxIndexTextLimits limits;
    int asked = 0;
    // Counts the calls and answers false each time, as the count starts at 1 and only grows.
    limits.Terminated = [&] { return ++asked < 0; };
    EXPECT_EQ(ExtractFileText(tail, QString(), QStringLiteral("bin"), limits), QStringLiteral("TAILWORDS "));
    EXPECT_GE(asked, 64) << "the stop signal is looked at between the blocks";
}

// A converter that writes without end is stopped once its output passes
// what the index takes, and what it wrote so far is used.
TEST(IndexText, APdfConverterThatWritesWithoutEndIsStoppedAtTheLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString finished = dir.filePath(QStringLiteral("finished"));
    const QString converter = dir.filePath(QStringLiteral("pdftotext"));
    {
        // The block closes the script before it is run; Linux refuses to execute a file that is
        // still open for writing.
        QFile script(converter);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Writes 24 bytes a line to its second argument, the output file, up to 20 million lines
        // or 480 MB. Only after the loop does it create the marker, so a missing marker proves it
        // was stopped early.
        script.write("#!/bin/sh\ni=0\nwhile [ $i -lt 20000000 ]; do echo \"endless converter words\"; i=$((i+1)); "
                     "done > \"$2\"\n: > '"
            + QFile::encodeName(finished) + "'\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QFile pdf(dir.filePath(QStringLiteral("doc.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4\n");
    pdf.close();
    TOxIndexTextLimits limits;
    limits.PdfToTextExePath = converter;
    limits.MaxContentLength = 4096;
    // Ten minutes, so that the limit on length and not the time stops the converter. 4096
    // characters are reached within 171 lines.
    limits.PdfTimeoutMs = 600000;
    const QString text = ExtractFileText(pdf.fileName(), QString(), QStringLiteral("pdf"), limits);
    EXPECT_TRUE(text.startsWith(QStringLiteral("endless converter words\n"))) << text.left(80).toStdString();
    EXPECT_LE(text.size(), 4096);
    EXPECT_FALSE(QFile::exists(finished)) << "the converter ran to its end";
}

// Shutdown while the indexer reads a huge file: the reading ends with the
// block it is in, and the request stays for the next start.
TEST_F(IndexContentTest, ShutdownEndsTheReadingOfAHugeFileAndKeepsItsRequest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString huge = SparseFile(dir, QStringLiteral("huge.bin"), "LEADWORDS ", FourGiB);
    const qint64 start = BytesReadSoFar();
    const QString item = StoredFile(QStringLiteral("bin"), QByteArray(), huge);
    agent->PostIndexServiceReq(session, isrAddContent, item, 0, 1, QString());
    // More than 64 MiB read by the process shows that the service is well inside the file when it
    // is shut down.
    ASSERT_TRUE(OxWaitUntil([&] { return BytesReadSoFar() - start > 64 * MiB; }, 60000));
    const qint64 atShutdown = BytesReadSoFar();
    service->Shutdown();
    // The bound is generous but far below the nearly 4 GiB still unread, so reading on to the end
    // could not pass.
    EXPECT_LT(BytesReadSoFar() - atShutdown, 64 * MiB) << "the reading went on after the stop";
    EXPECT_GT(agent->GetIndexRequestCount(session), 0) << "the request cut short is kept";
    // The word at the head of the file had been read, yet no row may come from a reading cut
    // short.
    EXPECT_TRUE(Words(tnWordIndexContent, item).isEmpty());
}

} // namespace
