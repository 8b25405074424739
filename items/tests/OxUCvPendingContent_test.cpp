/*
 * Checks the stream that keeps pending content on disk in a ciphered form: what is written,
 * patched and read through it must match a plain copy held in memory, while the raw file must not
 * show it. Each case writes, closes, opens again and compares.
 */
#include "OxTestSupport.h"
#include "OxUCvPendingContent.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Goes round the stream to get the bytes as they lie on disk. A file that cannot be opened gives
// an empty array.
QByteArray RawFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads and writes at any place give back what was written, across the
// cipher's blocks and the pieces its key stream is made in.
TEST(PendingContentStream, ReadsBackWhatWasWrittenAtAnyPlace)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A fixed seed gives the same contents on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    // Some patches run past the end and make the file grow: 2 bytes at 15 turn a size of 16 into
    // 17, and 70000 at 131071 turn 200001 into 201071.
    const struct {
        qint64 Size;
        qint64 PatchAt;
        qint64 PatchSize;
    } cases[] = { { 0, 0, 0 }, { 1, 0, 1 }, { 15, 3, 5 }, { 16, 15, 2 }, { 17, 16, 1 }, { 65536 + 7, 65530, 20 },
        { 200001, 131071, 70000 } };
    for (const auto& c : cases) {
        const QString path = OxNewPendingContentFile(dir.path());
        QByteArray model(c.Size, Qt::Uninitialized);
        for (char& byte : model)
            byte = char(random.bounded(256));
        {
            TOxPendingContentStream stream(path, fmCreate);
            stream.WriteBuffer(model.constData(), model.size());
            QByteArray patch(c.PatchSize, 'p');
            stream.SetPosition(c.PatchAt);
            stream.WriteBuffer(patch.constData(), patch.size());
            model.replace(c.PatchAt, c.PatchSize, patch);
            EXPECT_EQ(stream.GetSize(), model.size()) << c.Size;
        }
        TOxPendingContentStream stream(path, fmOpenRead | fmShareDenyNone);
        EXPECT_EQ(stream.GetSize(), model.size()) << c.Size;
        // Asking for ten bytes too many must stop at the end.
        EXPECT_EQ(stream.ReadBytes(model.size() + 10), model) << c.Size;
        if (c.Size > 3) {
            stream.SetPosition(c.Size / 2);
            EXPECT_EQ(stream.ReadBytes(3), model.mid(c.Size / 2, 3)) << c.Size;
        }
        // A run of 16 equal letters would stand out in a file written in plain.
        if (c.PatchSize >= 16) {
            EXPECT_FALSE(RawFile(path).contains(QByteArray(16, 'p'))) << c.Size;
        }
    }

    // The same content twice is two different files.
    const QString first = OxNewPendingContentFile(dir.path());
    const QString second = OxNewPendingContentFile(dir.path());
    for (const QString& path : { first, second }) {
        TOxPendingContentStream stream(path, fmCreate);
        stream.WriteBuffer("same words", 10);
    }
    EXPECT_NE(RawFile(first), RawFile(second));

    // A file that is not pending content is refused, never read as such.
    const QString plain = dir.filePath(QStringLiteral("plain"));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("short");
    file.close();
    EXPECT_THROW(TOxPendingContentStream(plain, fmOpenRead), EReadError);
}

} // namespace
