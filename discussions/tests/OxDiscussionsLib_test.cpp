/*
 * Builds posts in memory, turns them into message text and compares that text, or what the MIME
 * parser reads back from it, with exact expected values. Most message tests start from one small
 * fixture, a reader with a post that has a sender, a group, a subject and a two-line body, and
 * change only the part under test. Header checks cut the text at its first empty line, and round
 * trips feed the whole message to the parser. Post styles and the file names made from message ids
 * are checked on their own.
 */
#include "OxDiscussionsLib.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Cuts at the first CRLF pair, which ends the header. Without one, indexOf gives -1 and left(-1)
// returns the whole string, so a message with no body still yields its lines. Folded headers are
// not joined: a continuation would count as a line of its own.
QStringList HeaderLines(const QString& message)
{
    const qsizetype end = message.indexOf(QStringLiteral("\r\n\r\n"));
    return message.left(end).split(QStringLiteral("\r\n"));
}

// Takes the text before the first colon, so the colons in a time of day do no harm. Order and
// repeats are kept, which lets a comparison with a list catch a header that is missing, doubled or
// misplaced.
QStringList HeaderNames(const QString& message)
{
    QStringList names;
    for (const QString& line : HeaderLines(message))
        names << line.section(u':', 0, 0);
    return names;
}

// The message as a news reader would get it back.
std::unique_ptr<TOxMimePart> Parse(const QString& message)
{
    // The document lives only in this function, so TakeRoot hands the part tree to the caller, who
    // then owns it.
    TOxMimeDocument document;
    document.LoadFromBytes(message.toUtf8());
    return document.TakeRoot();
}

// Reader is declared before Post because Post is built with its address: the reader is constructed
// first and destroyed last. PlainTextBody is held by pointer and must be set here, since building
// a message without it throws.
struct TPostFixture {
    TOxNNTPNewsReader Reader;
    TOxPost Post { &Reader };

    TPostFixture()
    {
        Post.From = { QStringLiteral("Ann Example"), QStringLiteral("ann@example.org") };
        Post.Newsgroups = QStringLiteral("misc.test");
        Post.Subject = QStringLiteral("Hello");
        OxPostBody(Post).PlainTextBody = std::make_unique<QStringList>(QStringList { "first", "second" });
    }
};

} // namespace

TEST(OxPostStyle, TempDirIsTrimmedAndEndsInADelimiter)
{
    TOxPostStyle style;
    // Only the outer white space goes; the blank inside "post pics" stays. A path that already
    // ends in a slash gets no second one, and a blank path stays empty rather than becoming "/",
    // the root folder.
    style.SetTempDir(QStringLiteral("  /tmp/post pics \t\n"));
    EXPECT_EQ(style.TempDir(), QStringLiteral("/tmp/post pics/"));
    style.SetTempDir(QStringLiteral("/tmp/x/"));
    EXPECT_EQ(style.TempDir(), QStringLiteral("/tmp/x/"));
    style.SetTempDir(QStringLiteral(" \t "));
    EXPECT_TRUE(style.TempDir().isEmpty());
}

TEST(OxPostStyle, AssignCopiesAllFiveAndCssSizesAreTheKeywords)
{
    TOxPostStyle source;
    source.EmbedAttachedImgs = true;
    source.FontName = QStringLiteral("Times New Roman");
    source.FontSize = bsfLarge;
    source.RenderPlainTextAs = rptHtml;
    source.SetTempDir(QStringLiteral("/tmp/a"));
    TOxPostStyle target;
    target.Assign(source);
    EXPECT_TRUE(target.EmbedAttachedImgs);
    EXPECT_EQ(target.FontName, source.FontName);
    EXPECT_EQ(target.FontSize, bsfLarge);
    EXPECT_EQ(target.RenderPlainTextAs, rptHtml);
    EXPECT_EQ(target.TempDir(), QStringLiteral("/tmp/a/"));

    const QStringList keywords = {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large"};
    for (int size = bsfxxSmall; size <= bsfxxLarge; ++size) {
        target.FontSize = TOxBrowserScalableFontSize(size);
        EXPECT_EQ(target.CssFontSize(), keywords[size]);
    }
    // Past the names, yet within what the type holds (42 would not be).
    target.FontSize = TOxBrowserScalableFontSize(bsfxxLarge + 1);
    EXPECT_EQ(target.CssFontSize(), QStringLiteral("medium"));
}

TEST(OxPostMessage, HeadersComeInTheirOrderWithEnglishDates)
{
    // A locale with other day and month names must not reach the header.
    const QLocale previous;
    // The default locale belongs to the whole process, so it is put back after the bare message.
    // Only EXPECT checks stand in between: a failing ASSERT would return early and leave the
    // German locale to the tests that follow.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TPostFixture plain;
    const QString bare = BuildPlainMessage(plain.Post);
    EXPECT_EQ(HeaderNames(bare),
        QStringList({ "From", "Newsgroups", "Subject", "Date", "Lines", "MIME-Version", "X-Priority", "X-Newsreader" }));
    const QStringList lines = HeaderLines(bare);
    EXPECT_EQ(lines[0], QStringLiteral("From: \"Ann Example\" <ann@example.org>"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                    "^Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                    "\\d{4} \\d\\d:\\d\\d:\\d\\d \\+0000$"))
                    .match(lines[3])
                    .hasMatch())
        << lines[3].toStdString();
    // Two lines and the two empty lines after them.
    EXPECT_EQ(lines[4], QStringLiteral("Lines: 4"));
    EXPECT_EQ(lines[5], QStringLiteral("MIME-Version: 1.0"));
    EXPECT_EQ(lines[6], QStringLiteral("X-Priority: 3"));
    EXPECT_EQ(lines[7], QStringLiteral("X-Newsreader: Corvelle v1.0"));
    EXPECT_TRUE(bare.endsWith(QStringLiteral("\r\n\r\nfirst\r\nsecond\r\n\r\n\r\n")));
    QLocale::setDefault(previous);

    TPostFixture full;
    // The two optional headers go to different places: Reply-To comes before From and borrows the
    // sender's name, while References follows Newsgroups. The ids are given without angle brackets
    // and each gets its own pair.
    full.Post.ReplyTo = QStringLiteral("replies@example.org");
    full.Post.SetReferences(QStringLiteral("a@x b@x"));
    const QString message = BuildPlainMessage(full.Post);
    EXPECT_EQ(HeaderNames(message),
        QStringList({ "Reply-To", "From", "Newsgroups", "References", "Subject", "Date", "Lines", "MIME-Version",
            "X-Priority", "X-Newsreader" }));
    EXPECT_EQ(HeaderLines(message)[0], QStringLiteral("Reply-To: \"Ann Example\" <replies@example.org>"));
    EXPECT_EQ(HeaderLines(message)[3], QStringLiteral("References: <a@x> <b@x>"));
}

TEST(OxPostMessage, NamesSubjectsAndBodiesBeyondAsciiReadBackUnchanged)
{
    struct TCase {
        QString Name;
        QString Subject;
        QString Body;
    };
    const QList<TCase> cases = {
        { QStringLiteral("Ann \"the\" O\\Brien"), QStringLiteral("Quotes"), QStringLiteral("plain") },
        { QStringLiteral("J\u00f6rg M\u00fcller"), QStringLiteral("Gr\u00fc\u00dfe aus K\u00f6ln"),
            QStringLiteral("\u00c4pfel und Birnen") },
        { QStringLiteral("\u5f20\u4f1f"), QStringLiteral("\u4f60\u597d \u4e16\u754c"), QStringLiteral("\u4f60\u597d") },
    };
    for (const TCase& c : cases) {
        TPostFixture fixture;
        fixture.Post.From.Name = c.Name;
        fixture.Post.Subject = c.Subject;
        *OxPostBody(fixture.Post).PlainTextBody = QStringList { c.Body };
        const QString message = BuildPlainMessage(fixture.Post);
        // Only the header has to be pure ASCII, so names and subjects must be encoded there. The
        // body keeps its characters, and the Content-Type header that names UTF-8 is expected only
        // when the body needs it, here in the last two cases.
        for (const QString& line : HeaderLines(message))
            for (const QChar ch : line)
                ASSERT_LT(ch.unicode(), 128) << line.toStdString();
        const auto root = Parse(message);
        EXPECT_EQ(root->From.Name, c.Name);
        EXPECT_EQ(root->From.Address, QStringLiteral("ann@example.org"));
        EXPECT_EQ(root->Subject, c.Subject);
        // The built message ends in extra empty lines, so only the first line of the body is
        // compared.
        EXPECT_EQ(QString::fromUtf8(root->GetBody()).split(QStringLiteral("\r\n")).first(), c.Body);
        const bool ascii = c.Body == u"plain";
        EXPECT_EQ(message.contains(QStringLiteral("Content-Type: text/plain; charset=UTF-8\r\n")), !ascii);
    }
}

TEST(OxPostMessage, AttachmentsTravelUuencodedAndErrorsNameTheirCause)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.jpg"));
    // Since 7 and 256 have no common factor, the first 256 bytes take every value once, zero and
    // line breaks included, and the other 44 repeat the start. A step that treated the data as
    // text would show up.
    QByteArray bytes;
    for (int i = 0; i < 300; ++i)
        bytes += char(i * 7);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    TPostFixture fixture;
    OxPostBody(fixture.Post).AttachFile(path);
    const QString message = BuildPlainMessage(fixture.Post);
    EXPECT_TRUE(message.contains(QStringLiteral("\r\n\r\nbegin 666 picture.jpg\r\n")));
    EXPECT_TRUE(message.endsWith(QStringLiteral("`\r\nend\r\n\r\n")));
    EXPECT_FALSE(message.contains(QStringLiteral("Content-Type")));
    // The 4 skips the CRLF pair itself. The Lines header must count the uuencoded lines too, not
    // just the typed ones.
    const QString body = message.mid(message.indexOf(QStringLiteral("\r\n\r\n")) + 4);
    EXPECT_EQ(HeaderLines(message)[4], QStringLiteral("Lines: %1").arg(body.count(QStringLiteral("\r\n"))));
    const auto root = Parse(message);
    ASSERT_EQ(root->Parts.GetCount(), 1);
    EXPECT_TRUE(root->Parts.GetItem(0)->IsUuencoded);
    EXPECT_EQ(root->Parts.GetItem(0)->GetFileName(), QStringLiteral("picture.jpg"));
    EXPECT_EQ(root->Parts.GetItem(0)->GetBody(), bytes);

    // Gives an empty string when nothing is thrown, so a missing error fails the comparison
    // instead of passing unseen.
    const auto errorOf = [](TOxPost& post) {
        try {
            BuildPlainMessage(post);
        } catch (const Exception& error) {
            return error.Message();
        }
        return QString();
    };
    // The same post was built without error a moment ago, so this shows that the file is looked up
    // at each build and not just when it is attached.
    QFile::remove(path);
    EXPECT_EQ(errorOf(fixture.Post), QStringLiteral("ERROR: The attached file \"%1\" does not exists.").arg(path));
    TPostFixture noBody;
    OxPostBody(noBody.Post).PlainTextBody.reset();
    EXPECT_EQ(errorOf(noBody.Post), QStringLiteral("TOxPost.BuildPlainMessage: Error, PlainTextBody is unassigned."));
    // The body is still unassigned here, so getting this message proves that the reader is checked
    // before the body.
    noBody.Post.Reader = nullptr;
    EXPECT_EQ(errorOf(noBody.Post), QStringLiteral("ERROR: No news reader was assigned to this posting."));
    EXPECT_THROW(BuildHtmlMessage(noBody.Post), Exception);
    noBody.Post.Reader = &noBody.Reader;
    // With a reader but no HTML body the result is empty and nothing is thrown, unlike the plain
    // message, which insists on its body.
    EXPECT_TRUE(BuildHtmlMessage(noBody.Post).isEmpty());
}

TEST(OxPostMessage, ClearBodyKeepsTheHeaderAndEmptiesTheRest)
{
    TPostFixture fixture;
    TOxPostBody& body = OxPostBody(fixture.Post);
    body.RawLines << QStringLiteral("Subject: x");
    body.HtmlBody = std::make_unique<QStringList>();
    body.HtmlRendering = std::make_unique<QStringList>();
    // Attaching does not need the file to exist; its absence matters only when a message is built.
    body.AttachFile(QStringLiteral("/nowhere"));
    body.RelatedParts << body.RootPart();
    fixture.Post.BodyLoaded = true;
    fixture.Post.ClearBody();
    EXPECT_FALSE(fixture.Post.BodyLoaded);
    EXPECT_TRUE(body.RawLines.isEmpty());
    EXPECT_FALSE(body.PlainTextBody || body.HtmlBody || body.HtmlRendering);
    EXPECT_TRUE(body.Attachments.isEmpty() && body.RelatedParts.isEmpty());
    // The root part itself survives ClearBody and only loses its children, so the post can be
    // filled again.
    EXPECT_EQ(body.RootPart()->Parts.GetCount(), 0);
    EXPECT_EQ(fixture.Post.Subject, QStringLiteral("Hello"));
}

TEST(OxMessageIdFileName, EveryIdStaysInsideItsFolder)
{
    // A slash, a backslash, a percent sign and control characters become a percent sign with two
    // hex digits, and so does a dot in first place. Later dots may stay, since without a slash
    // they cannot lead out of the folder. Escaping the percent sign keeps names apart: "a/b" gives
    // "a%2Fb", while "a%2Fb" gives "a%252Fb".
    const QList<QPair<QString, QString>> cases = {
        { "abc@example.org", "abc@example.org" },
        { "../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd" },
        { "a/b\\c%d", "a%2Fb%5Cc%25d" },
        { "..", "%2E." },
        { ".hidden@x", "%2Ehidden@x" },
        { QString::fromUtf8("x\ny\x01"), "x%0Ay%01" },
        { "", "" },
    };
    for (const auto& [id, name] : cases) {
        EXPECT_EQ(OxMessageIdFileName(id), name) << id.toStdString();
        EXPECT_FALSE(OxMessageIdFileName(id).contains(u'/'));
    }
    // Two ids never share a file.
    EXPECT_NE(OxMessageIdFileName("a/b"), OxMessageIdFileName("a%2Fb"));
}
