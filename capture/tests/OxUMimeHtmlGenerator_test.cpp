/*
 * Checks the MIME HTML archives made by two writers: one is given a snapshot of a live document
 * with its resources listed, the other raw HTML in which it must find them itself. A typical test
 * writes files to a temporary folder, names them by file address or serves them on loopback,
 * generates into a memory stream and reads the archive back with python3. File bytes come from a
 * formula, so an expected payload can be computed again where it is compared. Errors are gathered
 * by a log that has to be attached before Generate runs.
 */
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxUBlobPacking.h"
#include "OxUMimeHtmlGenerator.h"
#include "OxUToolsEncoding.h"
#include "support/OxHttpTestServer.h"
#include "support/OxPythonMimeReader.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// The digits run in sequence, so a field taken from the wrong place or bytes read in the wrong
// order show up at once in the boundary made from it.
const QUuid FixedGuid(QStringLiteral("{01234567-89AB-CDEF-0123-456789ABCDEF}"));
// The first field stands alone and the next two are run together. The last eight bytes, 01 23 45
// 67 89 AB CD EF, are read as one little-endian number, which gives EFCDAB8967452301.
const QString FixedBoundary = QStringLiteral("----=_NextPart_0000_01234567.89ABCDEF.EFCDAB8967452301");

// Bytes every transfer encoding must carry: NUL, CR, LF, "=", high bytes.
QByteArray Binary(int size, int seed)
{
    QByteArray bytes;
    // Since 37 is odd, any 256 bytes in a row hold each value once. Binary(3, 1) is 11, 48, 85.
    // Two different small seeds differ at every position, so swapped files are noticed, while the
    // same seed with a smaller size gives a prefix of the longer array.
    for (int i = 0; i < size; ++i)
        bytes += char((i * 37 + seed * 11) % 256);
    return bytes;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    // Creates the folders on the way, so a test can name a file such as "files/sub/inner.html"
    // without preparing anything.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT_TRUE leaves only this helper, and it compiles here because the function returns void.
    // The test that called it goes on, with the failure recorded. Opening with WriteOnly
    // truncates, so a second call for the same path replaces the content.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes are sure to be on disk once the QFile closes at the end of this function, so a
    // writer or server started afterwards sees the whole file.
    file.write(bytes);
}

QByteArray ReadAll(TOxStream& stream)
{
    // Rewinding first makes the result independent of where the stream stands, so a test may call
    // this several times on one stream. A test that cares about the position the writer left must
    // look before calling.
    stream.SetPosition(0);
    return stream.ReadBytes(stream.GetSize());
}

TOxDocResource Resource(TOxDocResourceKind kind, const QString& url, const QString& type = {})
{
    TOxDocResource resource;
    // The address is stored as given, relative or absolute, because resolving it is part of what
    // the writers are tested for. An empty type means the element named none and the writer has to
    // settle on one.
    resource.Kind = kind;
    resource.Url = url;
    resource.Type = type;
    return resource;
}

TOxDocumentSnapshot Page(const QString& url, const QString& html, const QList<TOxDocResource>& resources = {})
{
    TOxDocumentSnapshot page;
    page.Url = url;
    // The defaults describe an ordinary UTF-8 page with a body. Tests of framesets, empty
    // documents or other charsets change the field after the call.
    page.HasBody = true;
    page.OuterHtml = html;
    page.Charset = QStringLiteral("UTF-8");
    page.MimeType = QStringLiteral("text/html");
    page.Resources = resources;
    return page;
}

// Collects what a writer reports, as pairs of error code and message in the order reported. The
// code is kept as an int so that an entry can be compared with qMakePair(int(code), text).
struct TErrorLog {
    QList<QPair<int, QString>> Entries;
    void Attach(TOxMimeHtmlWriter& writer)
    {
        // The handler keeps a pointer to this log, so the log must stay where it is until Generate
        // has returned. It leaves the cancel flag alone: the writer carries on after an error, and
        // a test can check both the error and the parts that follow it.
        writer.OnError = [this](TOxMimeHtmlWriter&, TOxMimeHtmlGenError error, const QString& message, bool&) {
            Entries << qMakePair(int(error), message);
        };
    }
};

// Archives are checked by a second reader: python3's email package.
TOxPythonMimeMessage ReadBack(const QByteArray& archive)
{
    // The checks in this function are EXPECTs because ASSERT needs a void function. A bad archive
    // therefore still comes back to the caller, possibly with fewer parts than hoped for, which is
    // why tests assert the number of parts before they index into them.
    TOxPythonMimeMessage message = OxReadMimeWithPython(archive);
    EXPECT_TRUE(message.Read) << "python3 could not read the archive";
    EXPECT_EQ(message.ContentType, QStringLiteral("multipart/related"));
    EXPECT_TRUE(message.Defects.isEmpty()) << message.Defects.join(u',').toStdString();
    for (const TOxPythonMimePart& part : message.Parts) {
        // A part without a location could not be matched to the address the page uses for it, so
        // this is required of every part, the page's own included.
        EXPECT_FALSE(part.Location.isEmpty()) << part.ContentType.toStdString();
        EXPECT_TRUE(part.Defects.isEmpty())
            << part.Location.toStdString() << ": " << part.Defects.join(u',').toStdString();
    }
    return message;
}

QStringList Locations(const TOxPythonMimeMessage& message)
{
    // Keeps the order of the parts, so comparing this list checks order, duplicates and unexpected
    // extras in one step.
    QStringList locations;
    for (const TOxPythonMimePart& part : message.Parts)
        locations << part.Location;
    return locations;
}

const TOxPythonMimePart* PartAt(const TOxPythonMimeMessage& message, const QString& location)
{
    // Returns a pointer into the message's own list, so the message has to outlive it and stay
    // unchanged. The first match wins, and nullptr means no part has that location; callers assert
    // on it before reading the part.
    for (const TOxPythonMimePart& part : message.Parts) {
        if (part.Location == location)
            return &part;
    }
    return nullptr;
}

// GoogleTest builds a new fixture for every test, so each one starts with an empty folder that
// QTemporaryDir removes afterwards, and no test sees another's files.
class MimeHtmlWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FFolder.isValid()); }

    QString Path(const QString& name) const { return FFolder.filePath(name); }
    QString FileUrl(const QString& name) const { return QStringLiteral("file://") + Path(name); }

    // Requests to the loopback servers must not be sent through a proxy configured on the machine
    // running the tests, or the server would not see them. Being members, these settings last as
    // long as the fixture.
    TOxScopedEnvironment FNoProxy { "no_proxy", QByteArray("*") };
    TOxScopedEnvironment FHttpProxy { "http_proxy", QByteArray() };
    QTemporaryDir FFolder;
};

// ---- The format ----

TEST(MimeHtmlBoundary, FollowsTheWritersGuid)
{
    EXPECT_EQ(TOxMimeHtmlWriter::BoundaryFromGuid(FixedGuid), FixedBoundary);
    // The last eight bytes as a number keep at least eight digits.
    EXPECT_EQ(TOxMimeHtmlWriter::BoundaryFromGuid(QUuid(QStringLiteral("{0000000a-000b-000c-0d00-000000000000}"))),
        QStringLiteral("----=_NextPart_0000_0000000A.000B000C.0000000D"));

    // Neither writer is given a guid here, so each has to come up with its own boundary.
    TOxMimeHtmlGenerator first;
    TOxMimeHtmlGenerator second;
    EXPECT_NE(first.Boundary(), second.Boundary());
    const TOxDocumentSnapshot page = Page(QStringLiteral("about:blank"), QStringLiteral("<html><body></body></html>"));
    TOxMemoryStream one;
    TOxMemoryStream two;
    // One writer generates twice, and both archives must carry the boundary that Boundary()
    // reports. The boundary belongs to the writer and is not drawn again for each archive.
    first.Generate(one, page);
    first.Generate(two, page);
    const QByteArray expected = "boundary=\"" + first.Boundary().toLatin1() + "\"";
    EXPECT_TRUE(ReadAll(one).contains(expected));
    EXPECT_TRUE(ReadAll(two).contains(expected));
}

// Compares a whole archive with a literal, which pins what a tolerant reader would let pass:
// header order, tab-folded lines, CRLF line ends, blank lines and the closing boundary.
TEST_F(MimeHtmlWriterTest, WritesHeaderPartsAndEndByteForByte)
{
    const QByteArray image = Binary(100, 1);
    // The upper-case extension is deliberate. The bytes carry no JPEG signature, so image/jpeg can
    // only come from the extension, matched without regard to case.
    WriteFile(Path(QStringLiteral("site/pic.JPG")), image);
    TOxMimeHtmlGenerator writer;
    writer.SetBoundaryGuid(FixedGuid);
    writer.From = QStringLiteral("<Saved by Corvelle version 1.0>");
    TOxDocumentSnapshot page = Page(FileUrl(QStringLiteral("site/page.html")),
        QStringLiteral("<html><body><img src=\"pic.JPG\"></body></html>"),
        { Resource(TOxDocResourceKind::ImgSrc, QStringLiteral("pic.JPG")) });
    page.Title = QStringLiteral("Hello");
    TOxMemoryStream stream;
    writer.Generate(stream, page);
    // The writer leaves the stream rewound, ready for reading. This has to be checked before
    // ReadAll, which moves the position itself.
    EXPECT_EQ(stream.GetPosition(), 0);
    QByteArray archive = ReadAll(stream);

    // The date is the one part of the archive that changes between runs. Its form is checked here
    // with fixed English day and month names, a two-digit day and a numeric zone, and it is then
    // replaced by a star so the rest can be compared exactly.
    const QRegularExpression date(QStringLiteral("\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d "
                                                 "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} "
                                                 "\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n"));
    QString text = QString::fromLatin1(archive);
    ASSERT_TRUE(date.match(text).hasMatch()) << archive.left(200).toStdString();
    text.replace(date, QStringLiteral("\r\nDate: *\r\n"));

    const QString imageUrl = FileUrl(QStringLiteral("site/pic.JPG"));
    const QString base64 = QString::fromLatin1(image.toBase64());
    QString base64Lines;
    // 100 bytes become 34 groups of four base64 characters, 136 in all. Cut at 64 that makes lines
    // of 64, 64 and 8 characters, hence the three line ends asserted below.
    for (int at = 0; at < base64.size(); at += 64)
        base64Lines += base64.mid(at, 64) + QStringLiteral("\r\n");
    ASSERT_EQ(base64Lines.count(u'\n'), 3);
    // The first arg call fills %1 to %4, and the page text goes in by a second call that takes the
    // lowest marker left, %6. Going in last, the text is never searched for markers. It shows two
    // changes to the page: the relative image address has become the full one, and a CRLF has been
    // added at the end.
    const QString expected = QStringLiteral("From: <Saved by Corvelle version 1.0>\r\n"
                                            "Subject: Hello\r\n"
                                            "Date: *\r\n"
                                            "MIME-Version: 1.0\r\n"
                                            "Content-Type: multipart/related;\r\n"
                                            "\ttype=\"text/html\";\r\n"
                                            "\tboundary=\"%1\"\r\n"
                                            "\r\n"
                                            "This is a multi-part message in MIME format.\r\n"
                                            "\r\n"
                                            "--%1\r\n"
                                            "Content-Type: text/html;\r\n"
                                            "\tcharset=\"UTF-8\"\r\n"
                                            "Content-Transfer-Encoding: quoted-printable\r\n"
                                            "Content-Location: %2\r\n"
                                            "\r\n"
                                            "%6"
                                            "\r\n"
                                            "--%1\r\n"
                                            "Content-Type: image/jpeg\r\n"
                                            "Content-Transfer-Encoding: base64\r\n"
                                            "Content-Location: %3\r\n"
                                            "\r\n"
                                            "%4"
                                            "\r\n"
                                            "--%1--\r\n")
                                 .arg(FixedBoundary, FileUrl(QStringLiteral("site/page.html")), imageUrl, base64Lines)
                                 .arg(QString::fromLatin1(QuotedPrintableEncode(
                                     "<html><body><img src=\"" + imageUrl.toUtf8() + "\"></body></html>\r\n")));
    EXPECT_EQ(text.toStdString(), expected.toStdString());

    const TOxPythonMimeMessage message = ReadBack(archive);
    ASSERT_EQ(message.Parts.size(), 2);
    // The blank line before each boundary belongs to the delimiter and not to the part, so the
    // image must come back with exactly its 100 bytes.
    EXPECT_EQ(message.Parts[1].Payload, image);
    EXPECT_EQ(message.Parts[1].ContentType, QStringLiteral("image/jpeg"));
}

// ---- The live-document writer over a served page ----

TEST_F(MimeHtmlWriterTest, WritesEveryKindOnceInOrderWithServedBytes)
{
    struct TServed {
        const char* Name;
        QByteArray Bytes;
    };
    // The sizes leave every remainder when divided by three (300 leaves 0, 70 leaves 1, 65 leaves
    // 2), so base64 is tried with no padding, two signs and one. The script has a line of over 200
    // characters and CRLF ends, the sheet a bare LF; both must come back unchanged.
    const QList<TServed> files = {
        { "files/bg.gif", Binary(70, 2) },
        { "files/a.jpg", Binary(300, 3) },
        { "files/b.GIF", Binary(65, 4) },
        { "files/noext", Binary(10, 5) },
        { "files/app.js", QByteArray("var a = 1;\r\nvar long = '") + QByteArray(200, 'x') + "';\r\n" },
        { "files/cell.png", Binary(5, 6) },
        { "files/inline.png", Binary(6, 7) },
        { "files/element.png", Binary(6, 10) },
        { "files/movie.swf", Binary(7, 8) },
        { "files/thing.bin", Binary(8, 9) },
        { "files/site.css", QByteArray("body { color: red; }\n") },
    };
    for (const TServed& file : files)
        WriteFile(Path(QLatin1String(file.Name)), file.Bytes);
    // The served root is the files folder itself, yet its content is requested under /files/, as
    // the addresses built below show.
    TOxHttpTestServer server({ QStringLiteral("--root"), Path(QStringLiteral("files")) });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    const auto url = [&](const char* name) { return server.Url(QStringLiteral("/") + QLatin1String(name)); };

    // Listed against the writer's order of kinds, and relative to the page.
    TOxDocumentSnapshot page = Page(url("files/page.html"), QStringLiteral("<html><body>page</body></html>"),
        {
            Resource(TOxDocResourceKind::StyleSheet, QStringLiteral("site.css")),
            Resource(TOxDocResourceKind::ImgSrc, QStringLiteral("a.jpg")),
            Resource(TOxDocResourceKind::ImgSrc, QStringLiteral("b.GIF")),
            Resource(TOxDocResourceKind::ImgSrc, QStringLiteral("a.jpg")),
            Resource(TOxDocResourceKind::ImgSrc, url("files/noext")),
            Resource(TOxDocResourceKind::BodyBackground, QStringLiteral("/files/bg.gif")),
            Resource(TOxDocResourceKind::Script, QStringLiteral("app.js"), QStringLiteral("text/javascript")),
            Resource(TOxDocResourceKind::TdBackground, QStringLiteral("cell.png")),
            Resource(TOxDocResourceKind::StyleElement, QStringLiteral("url('element.png')")),
            Resource(TOxDocResourceKind::InlineStyleBackground, QStringLiteral("url(\"inline.png\")")),
            Resource(TOxDocResourceKind::EmbedSrc, QStringLiteral("movie.swf")),
            Resource(
                TOxDocResourceKind::ObjectData, QStringLiteral("thing.bin"), QStringLiteral("application/x-thing")),
            Resource(TOxDocResourceKind::ImgSrc, QStringLiteral("missing.png")),
            Resource(TOxDocResourceKind::ImgSrc, QStringLiteral("data:image/gif;base64,R0lGODlhAQABAAAAACw=")),
        });
    TOxMimeHtmlGenerator writer;
    TErrorLog errors;
    // Has to come before Generate, since the missing image is reported while the archive is being
    // written.
    errors.Attach(writer);
    QStringList progress;
    // Records each call as text, such as "1/2 address". The last argument is left untouched, so
    // the writer is never told to stop.
    writer.OnProgress = [&](void*, int, int position, int maximum, const QString& text, bool&) {
        progress << QStringLiteral("%1/%2 %3").arg(position).arg(maximum).arg(text);
    };
    TOxMemoryStream stream;
    writer.Generate(stream, page);
    const TOxPythonMimeMessage message = ReadBack(ReadAll(stream));

    // The writer sorts by kind and not by list position: the body background comes first although
    // it is listed sixth, and the style sheet last although it is listed first. Within a kind the
    // listed order holds, so a.jpg, b.GIF and noext follow one another. The repeated a.jpg, the
    // missing image and the data: address add no part.
    EXPECT_EQ(Locations(message),
        QStringList({ url("files/page.html"), url("files/bg.gif"), url("files/a.jpg"), url("files/b.GIF"),
            url("files/noext"), url("files/app.js"), url("files/cell.png"), url("files/inline.png"),
            url("files/element.png"), url("files/movie.swf"), url("files/thing.bin"), url("files/site.css") }));
    // A type given by the element is used as it stands, as for app.js and thing.bin. Otherwise the
    // extension decides. An image with neither a known extension nor a known signature becomes
    // image/unknown, and the movie, with no type given, becomes application/octet-stream.
    const QStringList types = { QStringLiteral("text/html"), QStringLiteral("image/gif"), QStringLiteral("image/jpeg"),
        QStringLiteral("image/gif"), QStringLiteral("image/unknown"), QStringLiteral("text/javascript"),
        QStringLiteral("image/png"), QStringLiteral("image/png"), QStringLiteral("image/png"),
        QStringLiteral("application/octet-stream"), QStringLiteral("application/x-thing"), QStringLiteral("text/css") };
    for (int i = 0; i < message.Parts.size() && i < types.size(); ++i)
        EXPECT_EQ(message.Parts[i].ContentType, types[i]) << i;
    for (const TServed& file : files) {
        const TOxPythonMimePart* part = PartAt(message, url(file.Name));
        ASSERT_NE(part, nullptr) << file.Name;
        EXPECT_EQ(part->Payload, file.Bytes) << file.Name;
    }
    // The data: address must not be reported either: its content is already in the page, so there
    // is nothing to load.
    ASSERT_EQ(errors.Entries.size(), 1);
    EXPECT_EQ(errors.Entries[0], qMakePair(int(mhgErrLoading), url("files/missing.png")));
    // The page, then every download begun (the repeated image is not fetched again).
    EXPECT_EQ(writer.Total(), 13);
    // The sum is the page, eleven files that load and one that is missing. A failed download
    // counts as done too, otherwise Done would stay below Total at the end.
    EXPECT_EQ(writer.Done(), 13);
    ASSERT_EQ(progress.size(), 13);
    EXPECT_EQ(progress[0], QStringLiteral("1/1 ") + url("files/page.html"));
    // The total grows as downloads begin and is not known in advance. When bg.gif starts, the page
    // is the one finished item and the background makes the total two.
    EXPECT_EQ(progress[1], QStringLiteral("1/2 ") + url("files/bg.gif"));
}

// Stopping has two outcomes. Before the page is written there is nothing worth keeping and the
// stream stays empty; later the archive is closed properly, so what was saved so far can still be
// opened.
TEST_F(MimeHtmlWriterTest, CancelAtThePageWritesNothingAtAResourceEndsTheArchive)
{
    WriteFile(Path(QStringLiteral("site/a.png")), Binary(20, 1));
    WriteFile(Path(QStringLiteral("site/b.png")), Binary(20, 2));
    const TOxDocumentSnapshot page
        = Page(FileUrl(QStringLiteral("site/page.html")), QStringLiteral("<html><body>x</body></html>"),
            { Resource(TOxDocResourceKind::ImgSrc, QStringLiteral("a.png")),
                Resource(TOxDocResourceKind::ImgSrc, QStringLiteral("b.png")) });

    for (const int stopAt : { 1, 2, 3 }) {
        SCOPED_TRACE(stopAt);
        TOxMimeHtmlGenerator writer;
        int calls = 0;
        // The handler allows the first stopAt - 1 calls and refuses the next. With stopAt 2 the
        // page passes and a.png is refused; with 3 the page and a.png pass and b.png is refused.
        // The page takes the first call, so the parts written also number stopAt - 1.
        writer.OnProgress = [&](void*, int, int, int, const QString&, bool& proceed) { proceed = ++calls < stopAt; };
        TOxMemoryStream stream;
        writer.Generate(stream, page);
        EXPECT_TRUE(writer.Cancelled());
        const QByteArray archive = ReadAll(stream);
        if (stopAt == 1) {
            EXPECT_TRUE(archive.isEmpty());
            continue;
        }
        // The closing boundary, with its two trailing hyphens, must be there after a cancelled run
        // as well.
        EXPECT_TRUE(archive.endsWith("\r\n--" + writer.Boundary().toLatin1() + "--\r\n"));
        // Nothing after the resource at which it stopped.
        EXPECT_EQ(ReadBack(archive).Parts.size(), stopAt - 1);
    }

    // An error handler stops the writer as well.
    TOxMimeHtmlGenerator writer;
    writer.OnError = [](TOxMimeHtmlWriter&, TOxMimeHtmlGenError, const QString&, bool& cancel) { cancel = true; };
    TOxDocumentSnapshot failing = page;
    // The missing background comes before both images, so its error stops the writer before any
    // resource is stored and the page is the only part left.
    failing.Resources.prepend(Resource(TOxDocResourceKind::BodyBackground, QStringLiteral("gone.png")));
    TOxMemoryStream stream;
    writer.Generate(stream, failing);
    EXPECT_TRUE(writer.Cancelled());
    EXPECT_EQ(ReadBack(ReadAll(stream)).Parts.size(), 1);
}

TEST_F(MimeHtmlWriterTest, ContentLocationNamesThePagePartWhileTheUrlIsTheBase)
{
    // As the HTML editor saves a document item's page.
    WriteFile(Path(QStringLiteral("site/pic.png")), Binary(8, 1));
    TOxMimeHtmlGenerator writer;
    // The snapshot says about:blank, against which pic.png could not be resolved. The writer's own
    // Url takes its place as the base, while ContentLocation changes only the label of the page
    // part: the image is still found, and labelled, under site/.
    writer.Url = FileUrl(QStringLiteral("site/page.html"));
    writer.ContentLocation = FileUrl(QStringLiteral("site/CvDocumentClipping"));
    writer.UseContentLocation = true;
    TOxMemoryStream stream;
    writer.Generate(stream,
        Page(QStringLiteral("about:blank"), QStringLiteral("<html><body></body></html>"),
            { Resource(TOxDocResourceKind::ImgSrc, QStringLiteral("pic.png")) }));
    EXPECT_EQ(Locations(ReadBack(ReadAll(stream))),
        QStringList({ FileUrl(QStringLiteral("site/CvDocumentClipping")), FileUrl(QStringLiteral("site/pic.png")) }));
}

TEST_F(MimeHtmlWriterTest, DocumentWithoutBodyOrFramesWritesNothing)
{
    TOxDocumentSnapshot page = Page(QStringLiteral("http://127.0.0.1:9/x.html"), QStringLiteral("<html></html>"));
    // With neither a body nor frames the document has nothing to save, so not even the archive
    // header is written, and this does not count as cancelling. A frameset also has no body but
    // does have frames, and it is written, as the frames test shows.
    page.HasBody = false;
    TOxMimeHtmlGenerator writer;
    TOxMemoryStream stream;
    writer.Generate(stream, page);
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_FALSE(writer.Cancelled());
}

// ---- Charsets and titles ----

TEST_F(MimeHtmlWriterTest, WritesTheTextInTheCharsetItsHeaderNames)
{
    const QString cyrillic = QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442");
    // When the text cannot be written in the charset the page reports, UTF-8 is used, and the page
    // must then carry a meta tag saying so, because a charset declaration of its own would now be
    // wrong. In the last case ISO 8859-1 has no Cyrillic letters, so keeping it would lose the
    // text.
    struct TCase {
        const char* Name;
        QString Charset; // as the page reports it
        QString Header; // as the part names it
        QByteArray Encoded; // the words in the written bytes
        bool MetaAdded;
    };
    const QList<TCase> cases = {
        { "declared windows-1251", QStringLiteral("windows-1251"), QStringLiteral("windows-1251"),
            EncodeCharset(cyrillic, QStringLiteral("windows-1251")), false },
        { "declared utf-8", QStringLiteral("UTF-8"), QStringLiteral("utf-8"), cyrillic.toUtf8(), false },
        { "none declared: the default", QString(), QStringLiteral("utf-8"), cyrillic.toUtf8(), true },
        // Written as UTF-8 in place of the page's own charset: the page says so too.
        { "unknown to the converters", QStringLiteral("x-no-such-set"), QStringLiteral("utf-8"), cyrillic.toUtf8(),
            true },
        { "lacking characters of the text", QStringLiteral("iso-8859-1"), QStringLiteral("utf-8"), cyrillic.toUtf8(),
            true },
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        TOxDocumentSnapshot page = Page(QStringLiteral("http://127.0.0.1:9/p.html"),
            QStringLiteral("<html><head></head><body>") + cyrillic + QStringLiteral("</body></html>"));
        page.Charset = test.Charset;
        // The title holds a line break followed by something that looks like a header. The break
        // has to go, leaving "moreX-Injected: yes" as part of the subject; if it stayed, the
        // archive would gain a header line chosen by the page.
        page.Title = cyrillic + QStringLiteral(" & more\r\nX-Injected: yes");
        TOxMimeHtmlGenerator writer;
        TOxMemoryStream stream;
        writer.Generate(stream, page);
        const QByteArray archive = ReadAll(stream);
        EXPECT_FALSE(archive.contains("\r\nX-Injected"));
        const TOxPythonMimeMessage message = ReadBack(archive);
        ASSERT_EQ(message.Parts.size(), 1);
        EXPECT_EQ(message.Subject, cyrillic + QStringLiteral(" & moreX-Injected: yes"));
        // The reader gives the charset in lower case, so a page that reports UTF-8 is expected
        // here as utf-8.
        EXPECT_EQ(message.Parts[0].Charset, test.Header);
        EXPECT_TRUE(message.Parts[0].Payload.contains(test.Encoded));
        // Looks for the end of the meta tag the writer adds. The test pages do not contain that
        // text themselves, so finding it means the tag was added.
        EXPECT_EQ(message.Parts[0].Payload.contains("charset=utf-8\">"), test.MetaAdded);
    }
}

TEST(MimeHtmlHeaderText, PlainAsciiStaysOtherTextBecomesEncodedWords)
{
    EXPECT_EQ(OxEncodeHeaderText(QStringLiteral("A plain title")), QByteArray("A plain title"));
    // A title never adds a header of its own.
    EXPECT_EQ(OxEncodeHeaderText(QStringLiteral("Title\r\nBcc: someone")), QByteArray("TitleBcc: someone"));
    // Long text: several words, none over 75 characters, no character split.
    const QString title = QString(40, QChar(0x00E9)) + QStringLiteral("\U0001F600") + QString(40, QChar(0x4E2D));
    const QByteArray encoded = OxEncodeHeaderText(title);
    for (const QByteArray& line : encoded.split('\n')) {
        // The words are folded onto lines of their own; trimming removes the CR and the leading
        // space that mark a continued header.
        const QByteArray word = line.trimmed();
        EXPECT_TRUE(word.startsWith("=?utf-8?B?") && word.endsWith("?=")) << word.toStdString();
        EXPECT_LE(word.size(), 75);
        // The opening "=?utf-8?B?" takes ten characters and the closing "?=" two, so mid(10, size
        // - 12) is the base64 between them. If a word ended inside a character, decoding would put
        // a replacement character there and encoding again would give different bytes.
        EXPECT_TRUE(QString::fromUtf8(QByteArray::fromBase64(word.mid(10, word.size() - 12))).toUtf8()
            == QByteArray::fromBase64(word.mid(10, word.size() - 12)));
    }
    EXPECT_EQ(OxReadMimeWithPython("Subject: " + encoded + "\r\n\r\nbody\r\n").Subject, title);
}

// ---- Frames ----

TEST_F(MimeHtmlWriterTest, FramesFollowTheirParentDepthFirstAndUnreachableOnesAreReported)
{
    WriteFile(Path(QStringLiteral("site/top.png")), Binary(9, 1));
    WriteFile(Path(QStringLiteral("site/left.png")), Binary(9, 2));
    WriteFile(Path(QStringLiteral("site/inner.png")), Binary(9, 3));
    const auto frame = [&](const QString& name, std::shared_ptr<TOxDocumentSnapshot> document) {
        TOxDocFrame result;
        result.Url = FileUrl(QStringLiteral("site/") + name);
        // The parameter is empty after the move, so the test for a missing document below has to
        // look at the result. A frame without a document carries its reason in Error.
        result.Document = std::move(document);
        if (!result.Document)
            result.Error = QStringLiteral("blocked by origin");
        return result;
    };
    auto inner = std::make_shared<TOxDocumentSnapshot>(
        Page(FileUrl(QStringLiteral("site/inner.html")), QStringLiteral("<html><body>inner</body></html>"),
            { Resource(TOxDocResourceKind::ImgSrc, QStringLiteral("inner.png")) }));
    auto left = std::make_shared<TOxDocumentSnapshot>(
        Page(FileUrl(QStringLiteral("site/left.html")), QStringLiteral("<html><body>left</body></html>"),
            { Resource(TOxDocResourceKind::ImgSrc, QStringLiteral("left.png")) }));
    // Added after left was built. The snapshots are shared by pointer, so top, which refers to the
    // same left further down, gets the nested frame as well.
    left->Frames << frame(QStringLiteral("inner.html"), inner);
    auto right = std::make_shared<TOxDocumentSnapshot>(
        Page(FileUrl(QStringLiteral("site/right.html")), QStringLiteral("<html><body>right</body></html>")));
    TOxDocumentSnapshot top = Page(FileUrl(QStringLiteral("site/top.html")),
        QStringLiteral("<html><frameset><frame src=\"left.html\"><frame src=\"right.html\"></frameset></html>"),
        { Resource(TOxDocResourceKind::BodyBackground, QStringLiteral("top.png")) });
    // A frameset has no body; it is saved because it has frames.
    top.HasBody = false;
    // The second frame has no document and must be reported without ending the run, since
    // right.html follows it. The same left page is listed again at the end and must not be written
    // a second time.
    top.Frames << frame(QStringLiteral("left.html"), left) << frame(QStringLiteral("other.html"), nullptr)
               << frame(QStringLiteral("right.html"), right) << frame(QStringLiteral("left.html"), left);

    TOxMimeHtmlGenerator writer;
    TErrorLog errors;
    errors.Attach(writer);
    TOxMemoryStream stream;
    writer.Generate(stream, top);
    const TOxPythonMimeMessage message = ReadBack(ReadAll(stream));
    const auto at = [&](const char* name) { return FileUrl(QStringLiteral("site/") + QLatin1String(name)); };
    // Each page is followed by its own resources and then by its frames, taken to the bottom
    // before the next sibling: inner.html and its image come before right.html.
    EXPECT_EQ(Locations(message),
        QStringList({ at("top.html"), at("top.png"), at("left.html"), at("left.png"), at("inner.html"), at("inner.png"),
            at("right.html") }));
    ASSERT_EQ(errors.Entries.size(), 1);
    // The message is the reason stored in the frame, not the frame's address, unlike a failed
    // download, which is reported by its address.
    EXPECT_EQ(errors.Entries[0], qMakePair(int(mhgErrAccessFrameDoc), QStringLiteral("blocked by origin")));
    // The frameset's own text refers to its frames by the addresses the parts carry.
    EXPECT_TRUE(message.Parts[0].Payload.contains("src=\"" + at("left.html").toUtf8() + "\""));
}

// ---- A page loaded from an archive ----

TEST_F(MimeHtmlWriterTest, PageLoadedFromAnArchiveTakesItsResourcesFromIt)
{
    // The archive an earlier save made, its server long gone.
    const QString web = QStringLiteral("http://127.0.0.1:9/site/");
    // Larger than a part the reader keeps in memory.
    const QByteArray image = Binary(20000, 4);
    const QByteArray script = "alert('kept');\r\n";
    TOxMimeHtmlGenerator first;
    WriteFile(Path(QStringLiteral("saved/pic.png")), image);
    WriteFile(Path(QStringLiteral("saved/run.js")), script);
    TOxMemoryStream original;
    // The first save is made from local files because nothing answers at the web address; the
    // result is then turned into an archive that looks saved from there.
    first.Generate(original,
        Page(FileUrl(QStringLiteral("saved/page.html")),
            QStringLiteral("<html><body><img src=\"pic.png\"></body></html>"),
            { Resource(TOxDocResourceKind::ImgSrc, QStringLiteral("pic.png")),
                Resource(TOxDocResourceKind::Script, QStringLiteral("run.js")) }));
    // Give its parts web addresses, as a page saved from the web has.
    QByteArray saved = ReadAll(original);
    // This edits the finished archive as bytes. The location headers are what count here: the
    // second save takes its page text from the snapshot below, so it does not matter how
    // quoted-printable has broken lines in the first one.
    saved.replace(FileUrl(QStringLiteral("saved/")).toUtf8(), web.toUtf8());
    const QString archivePath = Path(QStringLiteral("loaded.mht"));
    WriteFile(archivePath, saved);
    // With the image gone from disk and nothing served at the web address, the archive is the one
    // place left that holds its bytes.
    QFile::remove(Path(QStringLiteral("saved/pic.png")));

    // As the browser shows it: addresses inside the archive.
    const QString prefix = QStringLiteral("mhtml:file://") + archivePath + u'!';
    TOxDocumentSnapshot page = Page(prefix + web + QStringLiteral("page.html"),
        QStringLiteral("<html><body><img src=\"%1pic.png\"><img src=\"%1pic.png\"></body></html>").arg(prefix + web),
        { Resource(TOxDocResourceKind::ImgSrc, prefix + web + QStringLiteral("pic.png")),
            Resource(TOxDocResourceKind::Script, prefix + web + QStringLiteral("run.js")) });
    TOxMimeHtmlGenerator writer;
    // The web address is given separately because the snapshot's own address carries the archive
    // prefix. SourceMhtFile tells the writer which archive to take the parts from.
    writer.Url = web + QStringLiteral("page.html");
    writer.SourceMhtFile = archivePath;
    TErrorLog errors;
    errors.Attach(writer);
    TOxMemoryStream stream;
    writer.Generate(stream, page);
    ASSERT_NE(writer.SourceDocument(), nullptr);
    EXPECT_TRUE(errors.Entries.isEmpty()) << errors.Entries.value(0).second.toStdString();
    const TOxPythonMimeMessage message = ReadBack(ReadAll(stream));
    ASSERT_EQ(message.Parts.size(), 3);
    EXPECT_EQ(message.Parts[1].Location, web + QStringLiteral("pic.png"));
    EXPECT_EQ(message.Parts[1].Payload, image);
    EXPECT_EQ(message.Parts[2].Location, web + QStringLiteral("run.js"));
    EXPECT_EQ(message.Parts[2].Payload, script);
    // No address in the saved page may still point into the old archive, or the new file would
    // depend on it. Both images in the text name the same part, which is stored once.
    EXPECT_FALSE(message.Parts[0].Payload.contains("mhtml:"));
    EXPECT_TRUE(message.Parts[0].Payload.contains("src=\"" + web.toUtf8() + "pic.png\""));
}

// ---- Which local files a page may read ----

TEST_F(MimeHtmlWriterTest, ReadsLocalFilesOnlyForALocalPageAtOrBelowItsFolder)
{
    WriteFile(Path(QStringLiteral("site/img/in.png")), Binary(12, 1));
    WriteFile(Path(QStringLiteral("secret.txt")), QByteArray("private"));
    // The link lies inside the page's folder but leads out of it, so judging by the address alone
    // would let it through. The writer has to go by the file the link really leads to.
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("secret.txt")), Path(QStringLiteral("site/link.png"))));
    const QString localPage = FileUrl(QStringLiteral("site/page.html"));
    const QString webPage = QStringLiteral("http://127.0.0.1:9/page.html");
    struct TCase {
        const char* Name;
        QString PageUrl;
        QString Reference;
        bool Read;
    };
    // A local page may read files in its own folder and below, however the file is named:
    // relative, as a file address or as a plain path. Everything else is refused. A web page gets
    // no local file at all, not even one a local page could read, and wrapping the address in
    // mhtml: changes nothing.
    const QList<TCase> cases = {
        { "below the local page", localPage, QStringLiteral("img/in.png"), true },
        { "by its absolute address", localPage, FileUrl(QStringLiteral("site/img/in.png")), true },
        { "by its path", localPage, Path(QStringLiteral("site/img/in.png")), true },
        { "above the local page", localPage, QStringLiteral("../secret.txt"), false },
        { "a link leading out", localPage, QStringLiteral("link.png"), false },
        { "the system's file", localPage, QStringLiteral("file:///etc/passwd"), false },
        { "a web page's local file", webPage, FileUrl(QStringLiteral("site/img/in.png")), false },
        { "a web page's system file", webPage, QStringLiteral("file:///etc/passwd"), false },
        { "a web page's archive address", webPage, QStringLiteral("mhtml:file:///etc/passwd"), false },
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // Both writers must follow the same rule. They differ in input: the text writer has to
        // find the reference in the HTML, while the live writer gets it in the resource list.
        for (const bool textWriter : { false, true }) {
            SCOPED_TRACE(textWriter ? "text writer" : "live writer");
            TOxMemoryStream stream;
            TErrorLog errors;
            if (textWriter) {
                TOxMimeHtmlGenerator2 writer;
                errors.Attach(writer);
                writer.Url = test.PageUrl;
                writer.Generate(stream, "<html><body><img src=\"" + test.Reference.toUtf8() + "\"></body></html>");
            } else {
                TOxMimeHtmlGenerator writer;
                errors.Attach(writer);
                writer.Generate(stream,
                    Page(test.PageUrl, QStringLiteral("<html><body></body></html>"),
                        { Resource(TOxDocResourceKind::ImgSrc, test.Reference) }));
            }
            const TOxPythonMimeMessage message = ReadBack(ReadAll(stream));
            // A refused file leaves the page as the single part. It is reported with the same code
            // as a failed download, so a refusal never passes in silence.
            ASSERT_EQ(message.Parts.size(), test.Read ? 2 : 1);
            if (test.Read) {
                EXPECT_EQ(message.Parts[1].Payload, Binary(12, 1));
                EXPECT_TRUE(errors.Entries.isEmpty());
            } else {
                ASSERT_EQ(errors.Entries.size(), 1);
                EXPECT_EQ(errors.Entries[0].first, int(mhgErrLoading));
                EXPECT_FALSE(ReadAll(stream).contains("root:"));
            }
        }
    }
}

// ---- The text writer ----

TEST_F(MimeHtmlWriterTest, TextWriterFindsTheResourcesOfThePageAndItsFrames)
{
    const QByteArray logo = Binary(90, 1);
    const QByteArray cell = Binary(40, 2);
    const QByteArray styled = Binary(41, 3);
    const QByteArray block = Binary(42, 4);
    const QByteArray frameImage = Binary(43, 5);
    const QByteArray script = "document.title = 'x';\n";
    WriteFile(Path(QStringLiteral("files/img/logo.png")), logo);
    WriteFile(Path(QStringLiteral("files/cell.gif")), cell);
    WriteFile(Path(QStringLiteral("files/styled.png")), styled);
    // The file exists and is served, so if the writer followed the plain background property in
    // the style attribute, the image would appear as an extra part and break the list of
    // locations. Were it missing, a wrong request would show up as an error instead.
    WriteFile(Path(QStringLiteral("files/not-this.png")), Binary(3, 9));
    WriteFile(Path(QStringLiteral("files/block.png")), block);
    WriteFile(Path(QStringLiteral("files/app.js")), script);
    WriteFile(Path(QStringLiteral("files/sub/frame-pic.jpg")), frameImage);
    // The frame refers to the logo that its parent also uses. The expected list holds it once, so
    // a resource already stored for one page is not stored again for another.
    WriteFile(Path(QStringLiteral("files/sub/inner.html")),
        "<html><head><title>Inner</title></head><body><img src=\"frame-pic.jpg\">"
        "<img src=\"../img/logo.png\"></body></html>");
    TOxHttpTestServer server({ QStringLiteral("--root"), Path(QStringLiteral("files")) });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    const auto url = [&](const char* path) { return server.Url(QStringLiteral("/files/") + QLatin1String(path)); };

    // The markup varies on purpose: single and double quotes, an unquoted attribute, repeated
    // images and scripts, and url() with and without quotes. The spaces around the title must be
    // gone from the subject.
    const QByteArray html = "<html><head><title>  The page  </title>\n"
                            "<style>.a { background: url(block.png); }</style></head>\n"
                            "<body><iframe src=\"sub/inner.html\"></iframe>\n"
                            "<img src='img/logo.png'><img src=\"img/logo.png\">\n"
                            "<script src=\"app.js\"></script><script src=\"app.js\"></script>\n"
                            "<table><tr><td background=cell.gif>x</td></tr></table>\n"
                            "<div style=\"background: url(not-this.png); background-image: url('styled.png')\">"
                            "</div></body></html>";
    TOxMimeHtmlGenerator2 writer;
    writer.Url = url("page.html");
    TErrorLog errors;
    errors.Attach(writer);
    TOxMemoryStream stream;
    writer.Generate(stream, html);
    const TOxPythonMimeMessage message = ReadBack(ReadAll(stream));
    EXPECT_TRUE(errors.Entries.isEmpty()) << errors.Entries.value(0).second.toStdString();
    EXPECT_EQ(message.Subject, QStringLiteral("The page"));
    // The iframe stands first in the body but comes last here, because a page's own resources are
    // written before its frames. The image from the style element follows the one from the style
    // attribute, although it is met earlier in the text.
    EXPECT_EQ(Locations(message),
        QStringList({ url("page.html"), url("img/logo.png"), url("app.js"), url("cell.gif"), url("styled.png"),
            url("block.png"), url("sub/inner.html"), url("sub/frame-pic.jpg") }));
    // Empty entries stand for the two pages. Their text is changed when addresses are rewritten,
    // so they cannot be compared with the served bytes and are checked by content below.
    const QList<QByteArray> payloads = { {}, logo, script, cell, styled, block, {}, frameImage };
    for (int i = 1; i < message.Parts.size() && i < payloads.size(); ++i) {
        if (!payloads[i].isEmpty())
            EXPECT_EQ(message.Parts[i].Payload, payloads[i]) << i;
    }
    // Both pages refer to their resources by the addresses the parts carry.
    EXPECT_TRUE(message.Parts[0].Payload.contains("src='" + url("img/logo.png").toUtf8() + "'"));
    EXPECT_TRUE(message.Parts[0].Payload.contains("url(" + url("block.png").toUtf8() + ")"));
    // Part 6 is the framed page. Its image is resolved against its own address in sub/, not
    // against the address of the outer page.
    EXPECT_TRUE(message.Parts.value(6).Payload.contains("src=\"" + url("sub/frame-pic.jpg").toUtf8() + "\""));
}

TEST_F(MimeHtmlWriterTest, TextWriterResolvesAgainstTheBaseTagElseThePageFolder)
{
    // Both folders hold a pic.png with different bytes, so resolving against the wrong one
    // succeeds but gives itself away in the location and in the payload.
    WriteFile(Path(QStringLiteral("files/other/pic.png")), Binary(10, 1));
    WriteFile(Path(QStringLiteral("files/dir/pic.png")), Binary(10, 2));
    TOxHttpTestServer server({ QStringLiteral("--root"), Path(QStringLiteral("files")) });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    const QString otherBase = server.Url(QStringLiteral("/files/other/"));
    for (const bool withBase : { true, false }) {
        SCOPED_TRACE(withBase);
        const QByteArray head = withBase ? "<head><base href=\"" + otherBase.toUtf8() + "\"></head>" : "<head></head>";
        TOxMimeHtmlGenerator2 writer;
        writer.Url = server.Url(QStringLiteral("/files/dir/page.html"));
        TOxMemoryStream stream;
        writer.Generate(stream, "<html>" + head + "<body><img src=\"pic.png\"></body></html>");
        const TOxPythonMimeMessage message = ReadBack(ReadAll(stream));
        ASSERT_EQ(message.Parts.size(), 2);
        EXPECT_EQ(message.Parts[1].Location,
            withBase ? otherBase + QStringLiteral("pic.png") : server.Url(QStringLiteral("/files/dir/pic.png")));
        EXPECT_EQ(message.Parts[1].Payload, Binary(10, withBase ? 1 : 2));
    }
}

// Pages served on loopback, each referring to one resource in its own way:
// the address requested (from the server's log), the part's location and
// type, and its bytes against what was served.
TEST_F(MimeHtmlWriterTest, ResolvesTypesAndEncodesEachReferenceAsABrowserDoes)
{
    // The lengths are given explicitly where a signature holds or may hold NUL bytes, as in the
    // WebP and icon data below; a plain string literal would end at the first NUL. The bytes after
    // each signature are filler, since only the start is needed to recognise the type.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + Binary(30, 1);
    const QByteArray gif = "GIF89a" + Binary(20, 2);
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + Binary(20, 3);
    const QByteArray webp = QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) + Binary(8, 4);
    const QByteArray ico = QByteArray("\0\0\1\0\1\0", 6) + Binary(16, 5);
    const QByteArray svg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";
    WriteFile(Path(QStringLiteral("files/a.png")), png);
    WriteFile(Path(QStringLiteral("files/dir/b.gif")), gif);
    WriteFile(Path(QStringLiteral("files/icon.svg")), svg);
    WriteFile(Path(QStringLiteral("files/noext")), webp);
    WriteFile(Path(QStringLiteral("files/photo")), jpeg);
    WriteFile(Path(QStringLiteral("files/fav")), ico);
    WriteFile(Path(QStringLiteral("files/vector")), svg);
    WriteFile(Path(QStringLiteral("files/q.png")), png);
    TOxHttpTestServer server({ QStringLiteral("--root"), Path(QStringLiteral("files")) });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    const QString port = QString::number(server.Port());
    const QString page = server.Url(QStringLiteral("/files/dir/page.html"));

    struct TPage {
        const char* Name;
        QByteArray Html;
        QString Requested; // host and path (with query) the server saw
        QString Location; // the part's Content-Location
        QString Type;
        QByteArray Bytes;
    };
    const QString local = QStringLiteral("127.0.0.1:") + port;
    // Relative addresses start from /files/dir/. In "./x/.././../a.png" the x folder is entered
    // and left again, the single dots change nothing and the last ".." climbs to /files/, giving
    // /files/a.png. In the last entry the query bytes are escaped as they stand in the page's
    // charset, so E8 becomes %E8 and is not turned into UTF-8 first.
    const QList<TPage> pages = {
        { "network-path reference", "<img src=\"//localhost:" + port.toLatin1() + "/files/a.png\">",
            QStringLiteral("localhost:%1 /files/a.png").arg(port), server.Url(QStringLiteral("/files/a.png"), QStringLiteral("localhost")),
            QStringLiteral("image/png"), png },
        { "absolute path", "<img src=\"/files/a.png\">", local + QStringLiteral(" /files/a.png"),
            server.Url(QStringLiteral("/files/a.png")), QStringLiteral("image/png"), png },
        { "parent folder and dot segments", "<img src=\"./x/.././../a.png\">", local + QStringLiteral(" /files/a.png"),
            server.Url(QStringLiteral("/files/a.png")), QStringLiteral("image/png"), png },
        { "query only", "<img src=\"?v=2\">", local + QStringLiteral(" /files/dir/page.html?v=2"),
            page + QStringLiteral("?v=2"), QStringLiteral("image/unknown"), QByteArray() },
        // The engine looks the picture up as the page names it.
        { "fragment never requested, kept in the label", "<img src=\"../icon.svg#shape\">",
            local + QStringLiteral(" /files/icon.svg"), server.Url(QStringLiteral("/files/icon.svg#shape")),
            QStringLiteral("image/svg+xml"), svg },
        { "base href", "<head><base href=\"/files/dir/\"></head><img src=\"b.gif\">",
            local + QStringLiteral(" /files/dir/b.gif"), server.Url(QStringLiteral("/files/dir/b.gif")),
            QStringLiteral("image/gif"), gif },
        { "WebP without extension", "<img src=\"../noext\">", local + QStringLiteral(" /files/noext"),
            server.Url(QStringLiteral("/files/noext")), QStringLiteral("image/webp"), webp },
        { "JPEG without extension", "<img src=\"../photo\">", local + QStringLiteral(" /files/photo"),
            server.Url(QStringLiteral("/files/photo")), QStringLiteral("image/jpeg"), jpeg },
        { "icon without extension", "<img src=\"../fav\">", local + QStringLiteral(" /files/fav"),
            server.Url(QStringLiteral("/files/fav")), QStringLiteral("image/x-icon"), ico },
        { "SVG without extension", "<img src=\"../vector\">", local + QStringLiteral(" /files/vector"),
            server.Url(QStringLiteral("/files/vector")), QStringLiteral("image/svg+xml"), svg },
        { "non-ASCII query in a windows-1251 page",
            "<head><meta charset=\"windows-1251\"></head><img src=\"../q.png?\xE8\xEC\xFF=\xEA\xEE\xF2\">",
            local + QStringLiteral(" /files/q.png?%E8%EC%FF=%EA%EE%F2"),
            server.Url(QStringLiteral("/files/q.png?%E8%EC%FF=%EA%EE%F2")), QStringLiteral("image/png"), png },
    };
    for (const TPage& test : pages) {
        SCOPED_TRACE(test.Name);
        server.Requests(0, 0);
        TOxMimeHtmlGenerator2 writer;
        writer.Url = page;
        TOxMemoryStream stream;
        writer.Generate(stream, "<html>" + test.Html + "</html>");
        // The raw bytes are kept besides the parsed message for the ASCII check at the end. That
        // check runs from the start of the archive to the first blank line after the place where
        // the location first appears.
        const QByteArray archive = ReadAll(stream);
        const TOxPythonMimeMessage message = ReadBack(archive);
        const QStringList requests = server.Requests(1);
        ASSERT_FALSE(requests.isEmpty());
        // The space at the end makes this an exact match of host and path. Without it
        // "/files/icon.svg" would also accept a request that wrongly carried "#shape", or a query
        // that should not be there.
        EXPECT_TRUE(requests.last().startsWith(QStringLiteral("REQUEST GET ") + test.Requested + u' '))
            << requests.last().toStdString();
        // The query-only case names page.html, which is not on disk, so there is no part to
        // inspect and the request line is all that is checked.
        if (test.Bytes.isEmpty())
            continue;
        const TOxPythonMimePart* part = PartAt(message, test.Location);
        ASSERT_NE(part, nullptr) << Locations(message).join(u' ').toStdString();
        EXPECT_EQ(part->ContentType, test.Type);
        EXPECT_EQ(part->Payload, test.Bytes);
        // Every header byte is ASCII.
        for (const char byte : archive.left(archive.indexOf("\r\n\r\n", archive.indexOf(test.Location.toLatin1()))))
            ASSERT_LT(uchar(byte), 0x80);
    }
}

// What a page pulls in beyond src and href: source sets, vector graphics'
// pictures, sheets imported by style elements and by sheets, and what their
// url()s name, each resolved against the sheet that names it.
TEST_F(MimeHtmlWriterTest, BothWritersFollowSourceSetsVectorPicturesAndStyleSheets)
{
    const QStringList files { QStringLiteral("small.png"), QStringLiteral("large.png"), QStringLiteral("wide.png"),
        QStringLiteral("vector.png"), QStringLiteral("xlinked.png"), QStringLiteral("imported.css"),
        QStringLiteral("element-bg.png"), QStringLiteral("main.css"), QStringLiteral("sub/deeper.css"),
        QStringLiteral("font.woff2"), QStringLiteral("deep.png") };
    // Every file starts with its own name, so a payload can be recognised without a separate
    // table. The three style sheets get placeholder bytes here and are overwritten with real rules
    // just below.
    for (const QString& name : files)
        WriteFile(Path(QStringLiteral("files/") + name), name.toUtf8() + ' ' + Binary(20, int(name.size())));
    // The chain leads from the page to main.css, then sub/deeper.css, then deep.png. The import
    // uses a bare string instead of url(), and the address inside the comment must not be
    // followed.
    WriteFile(Path(QStringLiteral("files/main.css")),
        "/* url(commented.png) */ @import \"sub/deeper.css\";\n@font-face { src: url('font.woff2'); }\n");
    // From the sheet's own address this leads to /files/deep.png. Resolved against the page it
    // would become /deep.png, which does not exist, so a wrong base is noticed.
    WriteFile(Path(QStringLiteral("files/sub/deeper.css")), ".d { background: url(../deep.png) }\n");
    WriteFile(Path(QStringLiteral("files/imported.css")), "p { color: red }\n");
    TOxHttpTestServer server({ QStringLiteral("--root"), Path(QStringLiteral("files")) });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    const auto url = [&](const QString& name) { return server.Url(QStringLiteral("/files/") + name); };
    const QByteArray html = "<html><head><link rel=\"stylesheet\" href=\"main.css\">"
                            "<style>@import url(imported.css); .e { background-image: url('element-bg.png') }</style>"
                            "</head><body><img src=\"small.png\" srcset=\"small.png 1x, large.png 2x\">"
                            "<picture><source srcset=\"wide.png\" media=\"(min-width: 1px)\"><img src=\"small.png\">"
                            "</picture><svg><image href=\"vector.png\"/><image xlink:href=\"xlinked.png\"/></svg>"
                            "</body></html>";
    const QStringList expected { url(QStringLiteral("small.png")), url(QStringLiteral("large.png")),
        url(QStringLiteral("wide.png")), url(QStringLiteral("vector.png")), url(QStringLiteral("xlinked.png")),
        url(QStringLiteral("imported.css")), url(QStringLiteral("element-bg.png")), url(QStringLiteral("main.css")),
        url(QStringLiteral("sub/deeper.css")), url(QStringLiteral("font.woff2")), url(QStringLiteral("deep.png")) };

    TOxMimeHtmlGenerator2 text;
    text.Url = url(QStringLiteral("page.html"));
    TOxMemoryStream textStream;
    text.Generate(textStream, html);
    const TOxPythonMimeMessage textArchive = ReadBack(ReadAll(textStream));
    for (const QString& location : expected)
        EXPECT_NE(PartAt(textArchive, location), nullptr) << "text writer: " << location.toStdString();
    // Absence is checked explicitly, because the loop above looks only for parts that must be
    // there.
    EXPECT_EQ(PartAt(textArchive, url(QStringLiteral("commented.png"))), nullptr);
    const TOxPythonMimePart* font = PartAt(textArchive, url(QStringLiteral("font.woff2")));
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(font->Payload.startsWith("font.woff2 "));

    // The live writer: the agent reports the shown candidate, the vector
    // pictures, the style element's import and url(); the sheets are followed.
    TOxMimeHtmlGenerator live;
    TOxMemoryStream liveStream;
    // The list leaves out sub/deeper.css, font.woff2 and deep.png, which main.css leads to.
    // Finding them in the archive shows that the writer reads the sheets it stores and follows
    // them, beyond what it was told.
    live.Generate(liveStream,
        Page(url(QStringLiteral("page.html")), QString::fromUtf8(html),
            { Resource(TOxDocResourceKind::ImgSrc, QStringLiteral("small.png")),
                Resource(TOxDocResourceKind::ImgSrc, url(QStringLiteral("large.png"))),
                Resource(TOxDocResourceKind::StyleElement, QStringLiteral("url(\"element-bg.png\")")),
                Resource(TOxDocResourceKind::StyleSheet, QStringLiteral("imported.css"), QStringLiteral("text/css")),
                Resource(TOxDocResourceKind::StyleSheet, QStringLiteral("main.css")),
                Resource(TOxDocResourceKind::VectorSrc, QStringLiteral("vector.png")) }));
    const TOxPythonMimeMessage liveArchive = ReadBack(ReadAll(liveStream));
    // Only names that are in the list above or reached through a sheet are expected here. wide.png
    // and xlinked.png are in the HTML but not in the list, so nothing is required of them.
    for (const QString& name : { QStringLiteral("large.png"), QStringLiteral("element-bg.png"),
             QStringLiteral("main.css"), QStringLiteral("sub/deeper.css"), QStringLiteral("font.woff2"),
             QStringLiteral("deep.png"), QStringLiteral("vector.png") })
        EXPECT_NE(PartAt(liveArchive, url(name)), nullptr) << "live writer: " << name.toStdString();
}

TEST(MimeHtmlTextWriterCharset, KeepsADeclaredCharsetAndConvertsAnUndeclaredNonUtf8Text)
{
    struct TCase {
        const char* Name;
        QByteArray Html;
        QString Header;
        QByteArray Expected; // within the written part
        bool MetaAdded;
    };
    // With a declared charset the bytes go out as they came in. Without one the text is written as
    // UTF-8 and a meta tag is added: a lone E9 is not valid UTF-8, so it is taken as Latin and
    // becomes C3 A9, while text that is valid UTF-8 already must not be converted twice.
    const QList<TCase> cases = {
        { "declared windows-1252",
            "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=windows-1252\"></head>"
            "<body>caf\xe9</body></html>",
            QStringLiteral("windows-1252"), "caf\xe9", false },
        { "declared in the short form", "<html><head><meta charset=\"iso-8859-2\"></head><body>\xb1</body></html>",
            QStringLiteral("iso-8859-2"), "\xb1", false },
        { "undeclared Latin text", "<html><head></head><body>caf\xe9</body></html>", QStringLiteral("utf-8"),
            "caf\xc3\xa9", true },
        { "undeclared UTF-8 text", "<html><head></head><body>caf\xc3\xa9</body></html>", QStringLiteral("utf-8"),
            "caf\xc3\xa9", true },
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        TOxMimeHtmlGenerator2 writer;
        writer.Url = QStringLiteral("http://127.0.0.1:9/p.html");
        TOxMemoryStream stream;
        writer.Generate(stream, test.Html);
        const TOxPythonMimeMessage message = ReadBack(ReadAll(stream));
        ASSERT_EQ(message.Parts.size(), 1);
        EXPECT_EQ(message.Parts[0].Charset, test.Header);
        // On failure the payload is printed in hex, since the cases differ in bytes that would not
        // print readably.
        EXPECT_TRUE(message.Parts[0].Payload.contains(test.Expected)) << message.Parts[0].Payload.toHex().toStdString();
        EXPECT_EQ(message.Parts[0].Payload.contains("charset=utf-8\">"), test.MetaAdded);
    }

    // Nothing to tokenize: nothing written.
    TOxMimeHtmlGenerator2 writer;
    TOxMemoryStream stream;
    writer.Generate(stream, QByteArray());
    EXPECT_EQ(stream.GetSize(), 0);
}

TEST_F(MimeHtmlWriterTest, TextWriterStopsAtADeepChainOfFrames)
{
    // Each page frames the next: the writer follows a bounded depth.
    for (int i = 0; i < 40; ++i)
        WriteFile(Path(QStringLiteral("files/f%1.html").arg(i)),
            QStringLiteral("<html><frameset><frame src=\"f%1.html\"></frameset></html>").arg(i + 1).toUtf8());
    // The files are f0 to f39, and f39 names f40, which does not exist. A writer that followed the
    // chain to its end would therefore store exactly 40 pages.
    TOxHttpTestServer server({ QStringLiteral("--root"), Path(QStringLiteral("files")) });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    TOxMimeHtmlGenerator2 writer;
    writer.Url = server.Url(QStringLiteral("/files/f0.html"));
    TOxMemoryStream stream;
    QFile page(Path(QStringLiteral("files/f0.html")));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    writer.Generate(stream, page.readAll());
    const TOxPythonMimeMessage message = ReadBack(ReadAll(stream));
    // The limits leave the exact depth open: more than 8 parts shows that nested frames are
    // followed, fewer than 40 that the writer stopped before the chain ran out.
    EXPECT_GT(message.Parts.size(), 8);
    EXPECT_LT(message.Parts.size(), 40);
}

// ---- Credentials ----

TEST_F(MimeHtmlWriterTest, CredentialsGoToThePagesOwnOriginOnly)
{
    WriteFile(Path(QStringLiteral("files/own.png")), Binary(10, 1));
    const QStringList arguments = { QStringLiteral("--root"), Path(QStringLiteral("files")), QStringLiteral("--auth"),
        QStringLiteral("reader:s3cret") };
    // Two servers on the same machine differ in port alone, which is enough to make them separate
    // origins. Both accept the same login, so if the writer sent it to the foreign one the image
    // would load and turn up as a third part.
    TOxHttpTestServer own(arguments);
    TOxHttpTestServer foreign(arguments);
    ASSERT_TRUE(own.IsRunning() && foreign.IsRunning());

    TOxMimeHtmlGenerator2 writer;
    writer.Url = own.Url(QStringLiteral("/files/page.html"));
    writer.UserName = QStringLiteral("reader");
    writer.Password = QStringLiteral("s3cret");
    TErrorLog errors;
    errors.Attach(writer);
    TOxMemoryStream stream;
    // The first image belongs to the page's origin and the second to the other server; both are
    // requested in the same run with the same login set on the writer.
    writer.Generate(stream,
        "<html><body><img src=\"own.png\"><img src=\"" + foreign.Url(QStringLiteral("/files/own.png")).toUtf8()
            + "\"></body></html>");
    const TOxPythonMimeMessage message = ReadBack(ReadAll(stream));
    ASSERT_EQ(message.Parts.size(), 2);
    EXPECT_EQ(message.Parts[1].Payload, Binary(10, 1));
    // One accepted request is enough: a client may first ask without the login and repeat the
    // request once it is challenged, so the number of requests is left open.
    EXPECT_TRUE(own.Requests(2).filter(QStringLiteral("auth=ok")).size() >= 1);
    const QStringList foreignRequests = foreign.Requests(1);
    ASSERT_FALSE(foreignRequests.isEmpty());
    // Checked for every request the foreign server saw, since a retry after its refusal must not
    // carry the login either.
    for (const QString& line : foreignRequests)
        EXPECT_TRUE(line.contains(QStringLiteral(" auth=none "))) << line.toStdString();
    // The refused image is reported by its address and left out, while the page and its own image
    // are still saved.
    ASSERT_EQ(errors.Entries.size(), 1);
    EXPECT_EQ(errors.Entries[0].second, foreign.Url(QStringLiteral("/files/own.png")));
}

} // namespace
