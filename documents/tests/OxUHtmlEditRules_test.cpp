/*
 * Tests the rules of the HTML editor that need no open editor: the command table, what happens to
 * pasted or dropped content, and the names and form of saved files. Most are pure functions
 * checked against tables. OxHtmlForInsertion joins several steps: it takes the fragment from the
 * clipboard data, resolves its addresses, cleans it and adds the surrounding tags it needs. The
 * tests for wrapping and cleaning cover two of these steps by themselves. The file name tests work
 * in a real temporary folder, since they depend on which files exist.
 */
#include "OxHTMLUtils.h"
#include "OxUHtmlEditRules.h"
#include "OxUHtmlSanitizer.h"

#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Looks commands up by handler name and checks the id, the exec name and whether the user is
// prompted.
TEST(OxHtmlEditRules, CommandTable)
{
    struct Case {
        const char* Handler;
        int Id;
        const char* ExecName;
        TOxEditCommandOption Option;
    };
    const QList<Case> cases {
        { "Bold", 52, "bold", ecoDoDefault },
        { "NumberedList", 2184, "insertOrderedList", ecoDoDefault },
        { "InsertHyperlink", 2124, "createLink", ecoPromptUser },
        { "StrikeThrough", 91, "strikeThrough", ecoPromptUser },
        { "Undo", 43, "undo", ecoDoDefault },
    };
    for (const Case& c : cases) {
        const TOxEditCommandRow* row = OxFindEditCommand(QString::fromLatin1(c.Handler));
        // Stops the test here, because the row is used through the pointer next.
        ASSERT_NE(row, nullptr) << c.Handler;
        EXPECT_EQ(row->CommandId, c.Id) << c.Handler;
        // Compares the characters, not the addresses of the two C strings.
        EXPECT_STREQ(row->ExecName, c.ExecName);
        EXPECT_EQ(row->Option, c.Option) << c.Handler;
    }
    // The size is fixed on purpose: adding or removing a command means changing this number too.
    EXPECT_EQ(OxHtmlEditCommands().size(), 22);
    // A handler outside the table gives a null pointer, so callers have to check.
    EXPECT_EQ(OxFindEditCommand(QStringLiteral("Paste")), nullptr);
    // Merely copying changes nothing, so it asks for no save.
    for (const TOxEditCommandRow& row : OxHtmlEditCommands())
        EXPECT_EQ(row.SetsModified, QLatin1String(row.Handler) != QLatin1String("Copy")) << row.Handler;
}

// A fragment that starts inside a table or list cannot stand alone, so the missing outer tags are
// added: a cell gets a row and a table, a row gets a table, an item gets a list. A fragment that
// already brings its outer tag stays as it is. Tags are recognised in either case but kept as
// written, as with TD.
TEST(OxHtmlEditRules, FragmentsGetTheirListRowAndTable)
{
    struct Case {
        QString Fragment;
        QString Wrapped;
    };
    const QList<Case> cases {
        { QStringLiteral("<td>cell</td>"), QStringLiteral("<table><tr><td>cell</td></tr></table>") },
        { QStringLiteral("<tr><td>a</td></tr>"), QStringLiteral("<table><tr><td>a</td></tr></table>") },
        { QStringLiteral("<table><tr><td>a</td></tr></table>"), QStringLiteral("<table><tr><td>a</td></tr></table>") },
        { QStringLiteral("<li>x</li>"), QStringLiteral("<ul><li>x</li></ul>") },
        { QStringLiteral("<ol><li>x</li></ol>"), QStringLiteral("<ol><li>x</li></ol>") },
        { QStringLiteral("<TD>a</TD>"), QStringLiteral("<table><tr><TD>a</TD></tr></table>") },
        { QStringLiteral("<b>plain</b>"), QStringLiteral("<b>plain</b>") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OxWrapHtmlFragment(c.Fragment), c.Wrapped) << c.Fragment.toStdString();
}

// What is removed falls into two kinds. Script, iframe and object go with all they contain, while
// a form loses only its tags and controls, so its text "f" stays.
TEST(OxHtmlEditRules, PastedHtmlLosesWhatCouldRunOrLeave)
{
    struct Case {
        QString Html;
        QString Clean;
    };
    // An address is compared after decoding: " JaVa&#x53;cript:x" has a leading blank, mixed case
    // and a coded S, yet it still loses its href while the link's text stays. The output is also
    // written in one form, so title=t gains quotes and <br/> becomes <br>.
    const QList<Case> cases {
        { QStringLiteral("<p>a<script>alert(1)</script>b</p>"), QStringLiteral("<p>ab</p>") },
        { QStringLiteral("<img src=\"x.png\" onerror=\"alert(1)\">"), QStringLiteral("<img src=\"x.png\">") },
        { QStringLiteral("<a href=\"javascript:alert(1)\" title=t>x</a>"), QStringLiteral("<a title=\"t\">x</a>") },
        { QStringLiteral("<a href=\" JaVa&#x53;cript:x\">x</a>"), QStringLiteral("<a>x</a>") },
        { QStringLiteral("<a href=\"http://h/\" ONCLICK='x()'>x</a>"), QStringLiteral("<a href=\"http://h/\">x</a>") },
        { QStringLiteral("a<iframe src=\"http://evil/\"><b>fallback</b></iframe>b"), QStringLiteral("ab") },
        { QStringLiteral("<object data=x><param name=a><embed src=y></object>c"), QStringLiteral("c") },
        { QStringLiteral("<form action=\"http://evil/\"><input value=v>f</form>"), QStringLiteral("f") },
        { QStringLiteral("<base href=\"http://evil/\"><meta http-equiv=refresh><link rel=stylesheet>t"),
            QStringLiteral("t") },
        { QStringLiteral("<!-- note --><i>k</i>"), QStringLiteral("<i>k</i>") },
        { QStringLiteral("<br/>"), QStringLiteral("<br>") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OxSanitizeHtml(c.Html), c.Clean) << c.Html.toStdString();
}

// In the first case the address is resolved against the source page, the onerror attribute goes,
// and the lone cell gets its table, here with a tbody that OxWrapHtmlFragment alone does not add.
// In the second, ../x.html seen from /a/b/c.html becomes /a/x.html.
TEST(OxHtmlEditRules, HtmlForInsertionFromTheClipboard)
{
    // With the clipboard header: its fragment, addresses against its source's folder.
    const QByteArray page = "<html><body><!--StartFragment--><td><img src=\"pic.png\" onerror=\"x()\">"
                            "</td><!--EndFragment--></body></html>";
    // Both offsets count bytes in the page before any header is put in front. The end is the
    // position just after the cell, where the closing marker begins.
    const int start = int(page.indexOf("<td>"));
    const int end = int(page.indexOf("<!--EndFragment"));
    const QByteArray withHeader = BuildCfHtml(page, QStringLiteral("http://site/dir/page.html"), start, end);
    EXPECT_EQ(OxHtmlForInsertion(withHeader, QString()),
        QStringLiteral("<table><tbody><tr><td><img src=\"http://site/dir/pic.png\"></td></tr></tbody></table>"));
    // Plain HTML as this desktop's programs offer it, its source named apart.
    EXPECT_EQ(
        OxHtmlForInsertion("<meta charset='utf-8'><a href=\"../x.html\">x</a>", QStringLiteral("http://s/a/b/c.html")),
        QStringLiteral("<a href=\"http://s/a/x.html\">x</a>"));
    // Nothing on the clipboard gives nothing to insert, not an empty set of tags.
    EXPECT_EQ(OxHtmlForInsertion("", QString()), QString());
}

// Effects are bits: 1 copy, 2 move, 4 link. What the source allows is a sum of them, so 3 is copy
// and move.
TEST(OxHtmlEditRules, DropEffects)
{
    struct Case {
        quint32 Allowed;
        bool Ctrl, Shift;
        quint32 Effect;
    };
    // Ctrl asks for copy, Shift for move and both together for link, while no key prefers move. If
    // the wish is not allowed, another allowed effect is taken: 3 with both keys gives 1, and 6
    // with Ctrl gives 2. Copy and link without a key, 5, gives 0.
    const QList<Case> cases {
        { 1, false, false, 1 },
        { 3, true, false, 1 },
        { 3, false, false, 2 },
        { 3, true, true, 1 },
        { 7, true, false, 1 },
        { 7, false, true, 2 },
        { 7, true, true, 4 },
        { 6, false, true, 2 },
        { 6, true, false, 2 },
        { 2, true, true, 2 },
        { 4, false, false, 4 },
        { 5, false, false, 0 },
        { 0, false, false, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OxChooseDropEffect(c.Allowed, c.Ctrl, c.Shift), c.Effect)
            << c.Allowed << " ctrl " << c.Ctrl << " shift " << c.Shift;

    EXPECT_EQ(OxAllowedEffects(QStringLiteral("copyMove"), false, {}), 3u);
    EXPECT_EQ(OxAllowedEffects(QStringLiteral("all"), false, {}), 7u);
    EXPECT_EQ(OxAllowedEffects(QStringLiteral("none"), false, {}), 0u);
    // When the page has not set its allowed effects, the other two arguments decide instead: true
    // gives copy and move, and the name "link" gives 4.
    EXPECT_EQ(OxAllowedEffects(QStringLiteral("uninitialized"), true, {}), 3u);
    EXPECT_EQ(OxAllowedEffects(QStringLiteral("uninitialized"), false, QStringLiteral("link")), 4u);
    EXPECT_EQ(OxDropEffectName(2), QStringLiteral("move"));
    // 3 is a combination and not a single effect, so it has no name.
    EXPECT_EQ(OxDropEffectName(3), QString());
}

// Data often comes in several formats at once. HTML, RTF and a picture each win over the plain
// text offered beside them.
TEST(OxHtmlEditRules, InsertFormatOrder)
{
    QMimeData both;
    both.setText(QStringLiteral("text"));
    both.setHtml(QStringLiteral("<b>html</b>"));
    EXPECT_EQ(OxChooseInsertFormat(&both), ifHtml);
    QMimeData rtf;
    rtf.setText(QStringLiteral("text"));
    rtf.setData(QStringLiteral("text/rtf"), "{\\rtf1 x}");
    EXPECT_EQ(OxChooseInsertFormat(&rtf), ifRtf);
    QMimeData picture;
    // The length is given so that exactly these four bytes are stored.
    picture.setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
    picture.setText(QStringLiteral("t"));
    EXPECT_EQ(OxChooseInsertFormat(&picture), ifBitmap);
    QMimeData urls;
    urls.setUrls({ QUrl(QStringLiteral("http://h/")) });
    EXPECT_EQ(OxChooseInsertFormat(&urls), ifUrl);
    QMimeData text;
    text.setText(QStringLiteral("t"));
    // Only requires that plain text is accepted, not under which format.
    EXPECT_NE(OxChooseInsertFormat(&text), ifNone);
    QMimeData none;
    EXPECT_EQ(OxChooseInsertFormat(&none), ifNone);
}

TEST(OxHtmlEditRules, UniqueNames)
{
    QTemporaryDir folder;
    const QString first = OxUniqueClipboardImagePath(folder.path());
    EXPECT_TRUE(first.endsWith(QStringLiteral("/image.bmp")));
    // The next call looks at the files in the folder, so this one has to exist. The temporary
    // QFile closes at the end of the statement and leaves an empty file behind.
    QFile(first).open(QIODevice::WriteOnly);
    const QString second = OxUniqueClipboardImagePath(folder.path());
    EXPECT_TRUE(second.endsWith(QStringLiteral("/image(1).bmp")));
    QFile(second).open(QIODevice::WriteOnly);
    EXPECT_TRUE(OxUniqueClipboardImagePath(folder.path()).endsWith(QStringLiteral("/image(2).bmp")));

    // This function numbers differently from the one for pictures: a space before the bracket, and
    // the first duplicate is 2, not 1.
    const QString save = OxUniqueFileName(folder.path(), QStringLiteral("heditsav.mht"));
    EXPECT_TRUE(save.endsWith(QStringLiteral("/heditsav.mht")));
    QFile(save).open(QIODevice::WriteOnly);
    EXPECT_TRUE(
        OxUniqueFileName(folder.path(), QStringLiteral("heditsav.mht")).endsWith(QStringLiteral("/heditsav (2).mht")));
}

} // namespace

namespace {

// Bare line feeds gain a carriage return, and pairs that are already complete are not doubled.
TEST(OxHtmlEditRules, ArchivesGetCrLfLines)
{
    EXPECT_EQ(OxArchiveWithCrLf("a\nb\r\nc\n"), QByteArray("a\r\nb\r\nc\r\n"));
    EXPECT_EQ(OxArchiveWithCrLf("a\r\n\r\n"), QByteArray("a\r\n\r\n"));
    EXPECT_EQ(OxEditedPageLocation(QStringLiteral("http://h/dir/page.html?q=1")),
        QStringLiteral("http://h/dir/CvDocumentClipping"));
}

} // namespace
