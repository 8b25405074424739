/*
 * Tests the rich-text document and editor: which pictures a document loads, what its HTML and RTF
 * exports carry, how words are counted, which kind the last editing step reports and how refused
 * words are marked. The exports are tested by reading them back, HTML through a second document
 * and RTF through the external program unrtf. Each test builds its own document or editor, so
 * their order does not matter.
 */
#include "OxRichTextEdit.h"

#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

QImage RedSquare()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

TEST(RichTextLayer, ADocumentLoadsOnlyWhatItHolds)
{
    QTemporaryDir temp;
    const QString secret = temp.filePath(QStringLiteral("secret.png"));
    // The picture really exists and can be read, so a null resource below comes from a refusal and
    // not from a missing file.
    ASSERT_TRUE(RedSquare().save(secret));
    TOxRichTextDocument document;
    QList<QUrl> refused;
    document.OnResourceRefused = [&](const QUrl& url) { refused << url; };
    document.setHtml(QStringLiteral("<p><img src=\"%1\"> <img src=\"file:///etc/hostname\"> <img src=\"%2\"></p>")
                         .arg(QUrl::fromLocalFile(secret).toString(), OxImageDataUrl(RedSquare())));
    EXPECT_TRUE(document.resource(QTextDocument::ImageResource, QUrl::fromLocalFile(secret)).isNull());
    EXPECT_TRUE(document.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/hostname"))).isNull());
    // The picture inside the data URL is part of the document itself and has to load although the
    // two files are refused.
    EXPECT_FALSE(
        document.resource(QTextDocument::ImageResource, QUrl(OxImageDataUrl(RedSquare()))).value<QImage>().isNull());
    EXPECT_FALSE(refused.isEmpty());
}

TEST(RichTextLayer, HtmlCarriesPicturesAndLinks)
{
    TOxRichTextEdit editor;
    QTextCursor cursor = editor.textCursor();
    // The picture is known to the document by a name alone; the export has to replace that name
    // with the picture's data, or the HTML would be of no use elsewhere.
    cursor.insertImage(RedSquare(), QStringLiteral("pasted-picture"));
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(QStringLiteral("https://example.org/"));
    cursor.insertText(QStringLiteral("site"), link);
    const QString html = OxRichTextToHtml(*editor.document());
    EXPECT_FALSE(html.contains(QStringLiteral("pasted-picture")));
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"data:image/png;base64,")));
    EXPECT_TRUE(html.contains(QStringLiteral("target=\"_blank\" title=\"Click here!\" href=\"https://example.org/\"")));
    // Read back, the document keeps picture and link; from then on the form is stable.
    TOxRichTextDocument back;
    back.setHtml(html);
    const QString again = OxRichTextToHtml(back);
    EXPECT_TRUE(again.contains(QStringLiteral("src=\"data:image/png;base64,")));
    EXPECT_TRUE(again.contains(QStringLiteral("href=\"https://example.org/\"")));
    TOxRichTextDocument third;
    third.setHtml(again);
    // The second and third exports are compared, not the first, because reading HTML back may
    // change its form once. Standard strings let a failure print readable text.
    EXPECT_EQ(OxRichTextToHtml(third).toStdString(), again.toStdString());
}

TEST(RichTextLayer, RtfIsReadByUnrtf)
{
    const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
    // A machine without unrtf fails here; the test is not skipped.
    ASSERT_FALSE(unrtf.isEmpty()) << "unrtf is installed by scripts/install-deps.sh";
    TOxRichTextDocument document;
    document.setHtml(QStringLiteral("<p><b>Bold</b> and <i>italic</i> {braces} \\ Ελλάδα</p><p>Second "
                                    "<a href=\"https://example.org/\">link</a></p>"));
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertImage(RedSquare(), QStringLiteral("p"));
    const QByteArray rtf = OxRichTextToRtf(document);
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    // The literal stands for two backslashes and an o: RTF escapes a backslash by doubling it, so
    // the link field itself holds a single one.
    EXPECT_TRUE(rtf.contains("HYPERLINK \"https://example.org/\" \\\\o \"Click here!\""));
    EXPECT_TRUE(rtf.contains("\\pngblip"));
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("note.rtf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(rtf);
    // Closing flushes the buffered bytes, which the other process could otherwise miss.
    file.close();
    QProcess process;
    process.start(unrtf, { QStringLiteral("--text"), path });
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    for (const char* expected : { "Bold and italic {braces} \\", "Second", "https://example.org/" })
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // Greek goes as \uN with a fallback, which unrtf's text mode shows as "?".
    EXPECT_TRUE(rtf.contains("\\u917?")) << rtf.toStdString();
}

// Makes the protected paste handler public, so a test can hand over mime data without using the
// clipboard.
class PastingEdit : public TOxRichTextEdit {
public:
    using TOxRichTextEdit::insertFromMimeData;
};

TEST(RichTextLayer, WordsAndStepKinds)
{
    PastingEdit editor;
    editor.setPlainText(QStringLiteral("One two, three's\nfour-five"));
    EXPECT_EQ(OxCountWords(*editor.document()), 5);
    editor.InsertHtmlStep(QStringLiteral("<b>x</b>"));
    EXPECT_EQ(editor.LastStepKind(), rskInsert);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // The kind has to change from rskInsert to rskFormat here, which shows that each step
    // overwrites the kind before it.
    editor.MergeFormatStep(bold);
    EXPECT_EQ(editor.LastStepKind(), rskFormat);
    QMimeData data;
    data.setText(QStringLiteral("pasted"));
    editor.insertFromMimeData(&data);
    EXPECT_EQ(editor.LastStepKind(), rskPaste);
}

TEST(RichTextLayer, LiveSpellingMarksRefusedWords)
{
    TOxRichTextEdit editor;
    // The function answers true for an accepted word, so "teh" is the single word refused.
    editor.SetLiveSpelling([](const QString& word) { return word != QLatin1String("teh"); });
    editor.setPlainText(QStringLiteral("teh cat"));
    // The marks are read from the block's layout, where they lie over the text without being part
    // of its character formats.
    const QList<QTextLayout::FormatRange> marks = editor.document()->firstBlock().layout()->formats();
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks.first().start, 0);
    EXPECT_EQ(marks.first().length, 3);
    // An empty function turns the spelling off, and the old marks must go without any edit of the
    // text.
    editor.SetLiveSpelling({});
    EXPECT_TRUE(editor.document()->firstBlock().layout()->formats().isEmpty());
}

} // namespace
