/*
 * Checks the quick table in two ways: the exact bytes that WriteQuickTable puts into a stream, and
 * what LoadQuickTable gives back from a folder. Record builds postings whose fields follow from a
 * number, and Bytes serialises a list in memory. The second test saves ten records and loads them
 * back, then writes altered copies of those bytes as a table file and expects a fixed result and
 * record count for each.
 */
#include "OxUQuickTable.h"

#include "OxStreams.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A null or empty subject becomes "Subject n", so records differ by number alone. The values cover
// several encodings: a non-ASCII name, a negative size and a line count that needs more than 16
// bits.
std::unique_ptr<TOxQTDiscPostingRec> Record(int n, const QString& subject = QString())
{
    auto rec = std::make_unique<TOxQTDiscPostingRec>();
    rec->Id = QStringLiteral("{0000-%1}").arg(n);
    rec->MsgId = QStringLiteral("%1@news.example").arg(n);
    rec->MsgIndex = n * 1000;
    rec->FromName = QStringLiteral("J\u00f6rg");
    rec->FromEmail = QStringLiteral("j@example.org");
    rec->Subject = subject.isEmpty() ? QStringLiteral("Subject %1").arg(n) : subject;
    rec->PostDate = TOxDateTime(45000.25 + n);
    rec->MsgRefs = QStringLiteral("a@x,b@x");
    rec->Size = -n;
    rec->NumLines = 70000;
    // The sum is 97, hex 61, which is the last byte the encoding test expects after its one-byte
    // tag.
    rec->Flags = 1 | 32 | 64;
    return rec;
}

QByteArray Bytes(const TOxQTDiscPostingRecList& list)
{
    TOxMemoryStream stream;
    WriteQuickTable(stream, list);
    return stream.Bytes();
}

// ASSERT_TRUE returns from the enclosing function, so this helper has to return void. The file is
// flushed and closed when it goes out of scope.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(OxUQuickTable, ValuesTakeTheSmallestTag)
{
    // Empty ids put the article number right after the header and two
    // empty strings.
    const QByteArray head = QByteArray::fromHex("04085457fa" "0202" "0201" "0600" "0600");
    // The values sit around the width limits, low byte first: -128 still fits one byte (80), while
    // -129 needs two (7fff), and 70000, hex 11170, needs four (70110100).
    const QList<QPair<qint32, QByteArray>> numbers = {
        { 100, "0264" },
        { -128, "0280" },
        { 1000, "03e803" },
        { -129, "037fff" },
        { 70000, "0470110100" },
        { -40000, "04c063ffff" },
    };
    for (const auto& [number, encoded] : numbers) {
        TOxQTDiscPostingRecList list;
        list.push_back(std::make_unique<TOxQTDiscPostingRec>());
        list[0]->MsgIndex = number;
        const QByteArray bytes = Bytes(list);
        EXPECT_TRUE(bytes.startsWith(head + QByteArray::fromHex(encoded))) << number << " " << bytes.toHex().data();
    }
    TOxQTDiscPostingRecList list;
    list.push_back(Record(1, QString(300, u'x')));
    list.push_back(Record(2, QString(255, u'y')));
    const QByteArray bytes = Bytes(list);
    // 300 is hex 12c, too long for a one-byte length, so the string takes tag 0c with a four-byte
    // length; 255 still fits behind tag 06.
    EXPECT_TRUE(bytes.contains(QByteArray::fromHex("0c2c010000") + QByteArray(300, 'x')));
    EXPECT_TRUE(bytes.contains(QByteArray::fromHex("06ff") + QByteArray(255, 'y')));
    // The date as a tagged double, the cached stored flags 0, the row state last.
    EXPECT_TRUE(bytes.endsWith(QByteArray::fromHex("0200") + QByteArray::fromHex("0261")));
}

TEST(OxUQuickTable, SavedRecordsLoadBackAndBadFilesLoadFalse)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    TOxQTDiscPostingRecList ten;
    for (int n = 1; n <= 10; ++n)
        ten.push_back(Record(n, n == 3 ? QString(300, u'\u00e4') : QString()));
    ASSERT_TRUE(SaveQuickTable(folder, QStringLiteral("{G}"), ten));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("{G}.cqt"))));
    TOxQTDiscPostingRecList loaded;
    ASSERT_TRUE(LoadQuickTable(folder, QStringLiteral("{G}"), loaded));
    ASSERT_EQ(loaded.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(static_cast<const TOxCvDiscPostingRec&>(*loaded[i]) == *ten[i]);
        EXPECT_EQ(loaded[i]->Flags, ten[i]->Flags);
    }

    // Where the fifth record ends: the bytes of a five-record file less its count.
    TOxQTDiscPostingRecList five;
    for (int n = 1; n <= 5; ++n)
        five.push_back(Record(n, n == 3 ? QString(300, u'\u00e4') : QString()));
    // Both counts, 10 and 5, take one byte, so the two headers are equally long and the size of
    // the five-record table falls exactly on a record boundary of the ten-record one.
    const QByteArray whole = Bytes(ten);
    const QByteArray cut = whole.left(Bytes(five).size());
    // Bytes 0 to 4 hold the tagged signature, 5 and 6 the version, 7 and 8 the count, and byte 9
    // is the tag of the first record's id.
    QByteArray versionOne = whole;
    versionOne[6] = 1;
    QByteArray foreign = whole;
    foreign[1] = 9;
    QByteArray wrongTag = whole;
    wrongTag[9] = 2; // the first record's id is no string
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        bool Result;
        size_t Records;
    };
    const QList<TCase> cases = {
        { "cut after five of ten", cut, false, 5 },
        { "version 1", versionOne, false, 0 },
        { "foreign signature", foreign, false, 0 },
        { "wrong tag", wrongTag, false, 0 },
        { "empty file", QByteArray(), false, 0 },
        { "zero records", Bytes({}), true, 0 },
        { "count below zero", QByteArray::fromHex("04085457fa020202ff"), false, 0 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(dir.filePath(QStringLiteral("bad.cqt")), c.Bytes);
        TOxQTDiscPostingRecList list;
        EXPECT_EQ(LoadQuickTable(folder, QStringLiteral("bad"), list), c.Result);
        EXPECT_EQ(list.size(), c.Records);
    }
    TOxQTDiscPostingRecList none;
    EXPECT_FALSE(LoadQuickTable(folder, QStringLiteral("missing"), none));
    EXPECT_FALSE(SaveQuickTable(dir.filePath(QStringLiteral("no/such/folder")), QStringLiteral("{G}"), ten));
}
