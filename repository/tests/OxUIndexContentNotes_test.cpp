// The note editor stores its notes as marked HTML under the extension "rvf":
// the word index reads their text, not their markup.
#include "OxUIndexContent.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every case is passed with the same extension, so the reader has to be chosen from the bytes
// themselves. The HTML case also checks that entities are decoded, with &amp; read as &, and that
// the contents of the head stay out of the text.
TEST(IndexNoteContent, StoredNotesAreReadAsHtmlAndOthersAsBefore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        QString Contains;
        QString Absent;
    };
    // The binary case gives its length, 14, because it contains a zero byte at which a plain C
    // string would end.
    const QList<TCase> cases = {
        { "the editor's HTML",
            "<html><head><meta name=\"corvelle-note\" content=\"1\"><style>p { x: y }</style></head>"
            "<body><p>pelican &amp; harbour</p><p>\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1</p></body></html>",
            QStringLiteral("pelican & harbour"), QStringLiteral("corvelle-note") },
        { "RTF", "{\\rtf1 rtfword\\par}", QStringLiteral("rtfword"), QStringLiteral("rtf1") },
        { "binary", QByteArray("\x01\x02 BINWORDS \x00\x03", 14), QStringLiteral("BINWORDS"), QString() },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        const QString path = dir.filePath(QStringLiteral("note.rvf"));
        QFile file(path);
        // The cases share one path, so truncating keeps the end of a longer earlier note out of a
        // shorter one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.Bytes);
        file.close();
        const QString text = ExtractFileText(path, QString(), QStringLiteral("rvf"), TOxIndexTextLimits());
        EXPECT_TRUE(text.contains(row.Contains)) << text.toStdString();
        // An empty Absent means there is nothing to rule out. Every string contains the empty
        // string, so checking it would always fail.
        if (!row.Absent.isEmpty())
            EXPECT_FALSE(text.contains(row.Absent)) << text.toStdString();
    }
}

} // namespace
