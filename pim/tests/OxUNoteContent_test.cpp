/*
 * Checks the conversions between note content and its outside forms: marked HTML for storage, RTF
 * and plain text from older notes, and text files in several encodings. It also covers the file
 * filter list, the detection of links while typing and the choice of link targets that may be
 * followed. The functions are called directly on bytes and strings, mostly from tables, with no
 * repository involved.
 */
#include "OxUNoteContent.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

TEST(NoteStoredForm, HtmlIsMarkedAndReadBack)
{
    const QByteArray stored = OxNoteContentFromHtml(
        QStringLiteral("<html><head><title>t</title></head><body><p>Ελλάδα ✓</p></body></html>"));
    EXPECT_TRUE(OxIsNoteContent(stored));
    // The marker must appear once; storing already stored content must not add a second.
    EXPECT_EQ(stored.count("corvelle-note"), 1);
    // Marking twice changes nothing.
    EXPECT_EQ(OxNoteContentFromHtml(QString::fromUtf8(stored)), stored);
    const TOxNoteContentHtml back = OxNoteContentToHtml(stored, 1);
    ASSERT_TRUE(back.Ok);
    EXPECT_TRUE(back.Html.contains(QStringLiteral("Ελλάδα ✓")));
    // A bare fragment gets a document around it.
    EXPECT_TRUE(OxIsNoteContent(OxNoteContentFromHtml(QStringLiteral("<b>x</b>"))));
}

// What an editor makes of stored bytes by note format.
TEST(NoteStoredForm, ContentByFormatAsOneTable)
{
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        quint8 Format;
        bool Ok;
        QString Contains;
    };
    // Format 1 accepts empty bytes or the marked form and refuses the rest. Format 0 is read as
    // RTF when it looks like RTF, and otherwise as plain text, escaped and with a paragraph per
    // line. The binary literal is split because "\x02b" would be read as one longer hex escape;
    // its length 12 is 5 + 6 characters plus the closing zero byte.
    const QList<TCase> cases = {
        { "empty new note", QByteArray(), 1, true, QString() },
        { "stored form", OxNoteContentFromHtml(QStringLiteral("<p>kept</p>")), 1, true, QStringLiteral("kept") },
        { "format 1 that is no stored form (an old binary note)", QByteArray("-8\n\x01\x02" "binary", 12), 1, false,
            QString() },
        { "RTF note", QByteArray("{\\rtf1\\ansi {\\b bold} words\\par}"), 0, true, QStringLiteral("words") },
        { "format 0 holding plain text (the sample's)",
            QByteArray("Corvelle keeps folders.\nSelect a folder on the left.\n"), 0, true,
            QStringLiteral("<p>Select a folder on the left.</p>") },
        { "text is never markup", QByteArray("<script>x</script>"), 0, true, QStringLiteral("&lt;script&gt;") },
        { "an unknown format", QByteArray("x"), 7, false, QString() },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        const TOxNoteContentHtml html = OxNoteContentToHtml(row.Bytes, row.Format);
        EXPECT_EQ(html.Ok, row.Ok);
        // An empty Contains means there is no text to check, as in the rows that fail.
        if (!row.Contains.isEmpty())
            EXPECT_TRUE(html.Html.contains(row.Contains)) << html.Html.toStdString();
    }
}

TEST(NoteTextFiles, DecodingAsOneTable)
{
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        quint8 Type;
        bool DetectedUnicode;
        QString Text;
    };
    // The size is given because the zero bytes would otherwise end the string early. The six bytes
    // are the mark FF FE, then 41 00 and E9 00. The literal is split so that 'A' is not taken as
    // part of the \xFE escape.
    const QByteArray utf16le("\xFF\xFE"
                             "A\0\xE9\0",
        6);
    const QByteArray utf16NoBom("A\0B\0C\0", 6);
    // Bytes that are not valid UTF-8 fall back to a legacy code page, where E9 is é and 80 is the
    // euro sign. The three-byte row tests detection only: UTF-16 needs an even size, and its empty
    // Text skips decoding.
    const QList<TCase> cases = {
        { "UTF-8", QByteArray("caf\xC3\xA9"), OxNoteLoadAnsiText, false, QStringLiteral("café") },
        { "UTF-8 with BOM", QByteArray("\xEF\xBB\xBFok"), OxNoteLoadAnsiText, false, QStringLiteral("ok") },
        { "legacy bytes", QByteArray("caf\xE9 \x80"), OxNoteLoadAnsiText, false, QStringLiteral("café €") },
        { "UTF-16LE with BOM", utf16le, OxNoteLoadUnicodeText, true, QStringLiteral("Aé") },
        { "UTF-16 without BOM found by its zero bytes", utf16NoBom, OxNoteLoadUnicodeText, true,
            QStringLiteral("ABC") },
        { "an odd size is never Unicode", QByteArray("A\0B", 3), OxNoteLoadAnsiText, false, QString() },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(OxIsUnicodeTextFile(row.Bytes), row.DetectedUnicode);
        if (!row.Text.isEmpty())
            EXPECT_EQ(OxDecodeNoteText(row.Bytes, row.Type), row.Text);
    }
    // Written back: UTF-16LE with its mark, lines wrapped at 80.
    const QByteArray unicode = OxEncodeNoteText(QStringLiteral("Aé"), OxNoteLoadUnicodeText);
    EXPECT_EQ(unicode, utf16le);
    // 101 characters in all, so the line must break at its only space. The space is replaced by CR
    // LF, not kept beside it.
    const QString longLine = QString(50, QLatin1Char('a')) + QLatin1Char(' ') + QString(50, QLatin1Char('b'));
    EXPECT_EQ(OxEncodeNoteText(longLine, OxNoteLoadAnsiText), QByteArray(50, 'a') + "\r\n" + QByteArray(50, 'b'));
}

TEST(NoteOpenFilter, IndexesGiveTheirTypes)
{
    const QList<TOxNoteFileFilter> filters = BuildOpenFilter();
    const QList<quint8> expected
        = { OxNoteLoadRVF, OxNoteLoadRTF, OxNoteLoadAutoText, OxNoteLoadAnsiText, OxNoteLoadUnicodeText };
    ASSERT_EQ(filters.size(), expected.size());
    // Filter indexes count from 1, as file dialogs do. 0 and 6 lie just outside the five entries
    // and give 0xFF.
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(FilterIndexToType(filters, i + 1), expected[i]) << i;
    EXPECT_EQ(FilterIndexToType(filters, 0), 0xFF);
    EXPECT_EQ(FilterIndexToType(filters, 6), 0xFF);
    EXPECT_TRUE(filters.at(0).Filter.contains(QStringLiteral("*.rvf")));
}

TEST(NoteAutoLink, WordsAsOneTable)
{
    struct TCase {
        QString Text;
        QString Link;
    };
    const QList<TCase> cases = {
        { QStringLiteral("see www.example.org"), QStringLiteral("www.example.org") },
        { QStringLiteral("HTTPS://Example.org/x"), QStringLiteral("HTTPS://Example.org/x") },
        { QStringLiteral("MAILTO:x"), QStringLiteral("MAILTO:x") },
        { QStringLiteral("write to a@b.org"), QStringLiteral("a@b.org") },
        { QStringLiteral("news:comp.lang"), QStringLiteral("news:comp.lang") },
        { QStringLiteral("example"), QString() },
        { QStringLiteral("www."), QString() },
        { QStringLiteral("x"), QString() },
    };
    for (const TCase& row : cases)
        EXPECT_EQ(AutoLinkWord(row.Text, int(row.Text.size())), row.Link) << row.Text.toStdString();
    // Only the word before the caret counts.
    EXPECT_EQ(AutoLinkWord(QStringLiteral("www.a.org rest"), 9), QStringLiteral("www.a.org"));
}

TEST(NoteLinks, ScriptAndDataAddressesAreNotFollowed)
{
    // A leading space or mixed case must not hide the scheme, and an empty target is refused as
    // well.
    for (const char* target : { "javascript:alert(1)", " JavaScript:x", "data:text/html,x", "" })
        EXPECT_FALSE(OxIsFollowableLink(QString::fromLatin1(target))) << target;
    for (const char* target : { "https://example.org", "www.example.org", "mailto:x@y.org", "cv://a,b" })
        EXPECT_TRUE(OxIsFollowableLink(QString::fromLatin1(target))) << target;
}

} // namespace
