#include "OxCvInclude.h"
#include "OxTestSupport.h"
#include "OxUCvNoteItem.h"
#include "OxUCvPendingContent.h"
#include "support/MemRepositoryFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using TNotePtr = std::shared_ptr<TOxCvNoteItem>;

QByteArray RawFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below the folder that holds the text in clear (as bytes, or
// as the UTF-16 a note's text could be in).
QStringList FilesHolding(const QString& folder, const QByteArray& text)
{
    const QString utf16 = QString::fromLatin1(text);
    const QByteArray wide(reinterpret_cast<const char*>(utf16.utf16()), utf16.size() * 2);
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray bytes = RawFile(path);
        if (bytes.contains(text) || bytes.contains(wide))
            found << path;
    }
    return found;
}

class PendingContentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterCvNoteItemClass();
        ASSERT_TRUE(FTempDir.isValid());
        FOldTempDirectory = gTempDirectory;
        gTempDirectory = FTempDir.path();
    }

    void TearDown() override { gTempDirectory = FOldTempDirectory; }

    TNotePtr NewNote() { return std::dynamic_pointer_cast<TOxCvNoteItem>(FRepo.NewItem(TOxCvNoteItem::ItemTypeCode)); }

    QStringList PendingFiles() const
    {
        return QDir(FTempDir.path()).entryList({ QStringLiteral("uncomcnt*") }, QDir::Files);
    }

    QTemporaryDir FTempDir;
    QString FOldTempDirectory;
    TOxMemRepositoryFixture FRepo;
};

// Reads and writes at any place give back what was written, across the
// cipher's blocks and the pieces its key stream is made in.
TEST(PendingContentStream, ReadsBackWhatWasWrittenAtAnyPlace)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QRandomGenerator random(7);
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
        EXPECT_EQ(stream.ReadBytes(model.size() + 10), model) << c.Size;
        if (c.Size > 3) {
            stream.SetPosition(c.Size / 2);
            EXPECT_EQ(stream.ReadBytes(3), model.mid(c.Size / 2, 3)) << c.Size;
        }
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

TEST_F(PendingContentTest, ContentPendingOnANoteNeverLiesInTheTemporaryFolderInClear)
{
    const QByteArray secret("Quarterly figures of Marigold Holdings, not for release");
    TNotePtr note = NewNote();
    note->SetContentFromString(secret);
    EXPECT_EQ(PendingFiles().size(), 1);
    EXPECT_EQ(FilesHolding(FTempDir.path(), "Marigold"), QStringList());
    EXPECT_EQ(note->GetContentAsString(), secret);

    // Written through the write stream, then changed again before the commit.
    std::unique_ptr<TOxFileStream> stream = note->GetContentWriteStream();
    stream->WriteBuffer(secret.constData(), secret.size());
    stream->WriteBuffer(" and more Marigold", 18);
    note->EndContentWrite(std::move(stream));
    EXPECT_EQ(FilesHolding(FTempDir.path(), "Marigold"), QStringList());
    EXPECT_EQ(note->GetContentAsString(), secret + " and more Marigold");

    FRepo.Commit();
    EXPECT_EQ(FRepo.Agent->GetContent(note->GetId()), secret + " and more Marigold");
    EXPECT_TRUE(PendingFiles().isEmpty());
}

// A child writes pending content and is killed: its file is unreadable
// without it, and whoever comes next removes it; what a running process
// holds stays.
TEST_F(PendingContentTest, LeftoversOfAKilledProcessAreRemovedByTheNextOne)
{
    TNotePtr ours = NewNote();
    ours->SetContentFromString("our own pending words");
    const QString ourFile = ours->GetPendingContentFileName();
    // A leftover of the older kind, in clear.
    const QString older = FTempDir.filePath(QStringLiteral("uncomcntAb12Cd.tmp"));
    {
        QFile file(older);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("an old note in clear");
    }

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        std::string name;
        try {
            TNotePtr note = NewNote();
            note->SetContentFromString("the killed child's Marigold words");
            name = note->GetPendingContentFileName().toStdString();
        } catch (...) {
        }
        name += '\n';
        if (::write(ready[1], name.data(), name.size()) < 0)
            ::_exit(2);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    std::string name;
    char c = 0;
    while (::read(ready[0], &c, 1) == 1 && c != '\n')
        name += c;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    const QString childFile = QString::fromStdString(name);
    ASSERT_FALSE(childFile.isEmpty()) << "the child wrote nothing";
    ASSERT_TRUE(QFile::exists(childFile));
    EXPECT_NE(childFile, ourFile);
    EXPECT_EQ(FilesHolding(FTempDir.path(), "Marigold"), QStringList());

    // What the program does when it starts.
    OxRemoveStalePendingContent(FTempDir.path());
    EXPECT_FALSE(QFile::exists(childFile));
    EXPECT_FALSE(QFile::exists(older));
    EXPECT_EQ(PendingFiles(), QStringList { QFileInfo(ourFile).fileName() });
    EXPECT_EQ(QDir(FTempDir.path()).entryList({ QStringLiteral("uncomlck*") }, QDir::Files).size(), 1)
        << "only this process's lock stays";
    EXPECT_EQ(ours->GetContentAsString(), QByteArray("our own pending words"));
}

} // namespace
