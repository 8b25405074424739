/*
 * Checks, on real files in a temporary directory, how attachments are copied into folders: a file
 * name used once is refused the second time, and the folders vanish with the object that made
 * them. Both tests write their source files first, call NewFolder before AddFile, and then read
 * the outcome back from disk through the paths that Current or Made gives.
 */
#include "OxUDiscAttFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void Write(const QString& path, const QByteArray& bytes)
{
    // The QFile flushes and closes when it leaves this scope, so the bytes are on disk before
    // AddFile reads them.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(DiscAttFolders, ASecondFileOfTheSameNameIsRefusedAndTheFirstKept)
{
    QTemporaryDir temp;
    QDir().mkpath(temp.filePath("one"));
    QDir().mkpath(temp.filePath("two"));
    Write(temp.filePath("one/tides.txt"), "first");
    Write(temp.filePath("two/tides.txt"), "second");
    TOxDiscAttFolders folders(temp.path());
    folders.NewFolder();
    QString error;
    EXPECT_TRUE(folders.AddFile(temp.filePath("one/tides.txt"), error));
    EXPECT_FALSE(folders.AddFile(temp.filePath("two/tides.txt"), error));
    EXPECT_FALSE(error.isEmpty());
    QFile kept(QDir(folders.Current()).filePath("tides.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("first"));
    // A file that is not there adds nothing and says nothing.
    error.clear();
    EXPECT_FALSE(folders.AddFile(temp.filePath("gone.txt"), error));
    EXPECT_TRUE(error.isEmpty());
}

TEST(DiscAttFolders, EveryFolderMadeIsGoneWithTheEditor)
{
    QTemporaryDir temp;
    Write(temp.filePath("tides.txt"), "data");
    QStringList made;
    {
        // The block ends this object's life before the last checks, because its destruction is
        // what removes the folders.
        TOxDiscAttFolders folders(temp.path());
        // A new post, then a reply set up in the same editor.
        for (int i = 0; i < 2; ++i) {
            folders.NewFolder();
            QString error;
            ASSERT_TRUE(folders.AddFile(temp.filePath("tides.txt"), error)) << error.toStdString();
        }
        // Kept outside the block, as the paths are still needed after the object is gone.
        made = folders.Made();
        ASSERT_EQ(made.size(), 2);
        EXPECT_NE(made[0], made[1]);
        for (const QString& folder : made)
            EXPECT_TRUE(QDir(folder).exists());
    }
    for (const QString& folder : made)
        EXPECT_FALSE(QDir(folder).exists()) << folder.toStdString();
    EXPECT_TRUE(QFile::exists(temp.filePath("tides.txt")));
}

} // namespace
