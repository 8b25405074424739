// Files the discussions write, with the writer killed at a random moment:
// what is left is the file before or the file after, never a part.
#include "OxDiscussionsLib.h"
#include "OxUQuickTable.h"

#include "support/OxNntpPythonPeer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs work in a child process until it is killed after a random delay.
void KillDuring(const std::function<void()>& work, int maxDelayMs)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;)
            work();
    }
    QThread::msleep(5 + QRandomGenerator::global()->bounded(maxDelayMs));
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
}

// Runs work in a child process and kills it as soon as a file shows in the
// folder: in the middle of writing it.
void KillWhenWriting(const std::function<void()>& work, const QString& folder)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;)
            work();
    }
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && QDir(folder).isEmpty(QDir::Files | QDir::Hidden)) { }
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
}

} // namespace

TEST(OxDiscussionsCrash, AQuickTableIsWholeAfterTheWriterIsKilled)
{
    QTemporaryDir dir;
    TOxQTDiscPostingRecList large;
    for (int n = 0; n < 5000; ++n) {
        auto rec = std::make_unique<TOxQTDiscPostingRec>();
        rec->Id = QStringLiteral("{%1}").arg(n);
        rec->Subject = QString(200, u'x');
        large.push_back(std::move(rec));
    }
    TOxQTDiscPostingRecList small;
    small.push_back(std::make_unique<TOxQTDiscPostingRec>());
    for (int round = 0; round < 8; ++round) {
        KillDuring(
            [&] {
                SaveQuickTable(dir.path(), QStringLiteral("g"), large);
                SaveQuickTable(dir.path(), QStringLiteral("g"), small);
            },
            60);
        TOxQTDiscPostingRecList loaded;
        const bool exists = QFile::exists(QuickTableFileName(dir.path(), QStringLiteral("g")));
        EXPECT_EQ(LoadQuickTable(dir.path(), QStringLiteral("g"), loaded), exists) << round;
        if (exists)
            EXPECT_TRUE(loaded.size() == large.size() || loaded.size() == 1) << loaded.size();
    }
}

TEST(OxDiscussionsCrash, AStoredBodyIsTheWholeArticleAfterTheReaderIsKilled)
{
    QString text = QStringLiteral("Subject: big\nMessage-ID: <big@peer.test>\n\n");
    for (int i = 0; i < 40000; ++i)
        text += QStringLiteral("line %1 of a long article\n").arg(i);
    TOxNntpPythonPeer peer(QJsonObject { { "articles",
        QJsonArray { QJsonObject { { "number", 1 }, { "text", text } } } } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    QTemporaryDir dir;
    const auto aim = [&](TOxNNTPNewsReader& reader) {
        reader.SetHost(QStringLiteral("127.0.0.1"));
        reader.SetPort(peer.Port());
        reader.SetActiveGroup(QStringLiteral("misc.test"));
        reader.SetBodyStorageLocation(dir.path());
    };
    // The whole article as the store keeps it.
    QByteArray whole;
    {
        TOxNNTPNewsReader reader;
        aim(reader);
        TOxPost post(&reader);
        post.MessageId = QStringLiteral("big@peer.test");
        ASSERT_TRUE(reader.GetArticle(post));
        QFile file(reader.BodyFileName(post.MessageId));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        whole = file.readAll();
        file.close();
        file.remove();
    }
    for (int round = 0; round < 6; ++round) {
        const auto fetch = [&] {
            TOxNNTPNewsReader reader;
            aim(reader);
            TOxPost post(&reader);
            post.MessageId = QStringLiteral("big@peer.test");
            reader.GetArticle(post);
            QFile::remove(reader.BodyFileName(post.MessageId));
        };
        // Half the rounds at a random moment, half as the body is written.
        if (round % 2 == 0)
            KillDuring(fetch, 400);
        else
            KillWhenWriting(fetch, dir.path());
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : left) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // A temporary file of an unfinished save may stay; never a torn body.
            if (name == u"big@peer.test")
                EXPECT_EQ(file.readAll(), whole) << round;
            file.close();
            file.remove();
        }
    }
}
