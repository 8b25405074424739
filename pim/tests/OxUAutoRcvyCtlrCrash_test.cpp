// A process that writes recovery copies, killed with SIGKILL at a random
// moment: the next process finds a whole copy, the last one or the one
// before, and an index it can read.
#include "OxTestSupport.h"
#include "OxUAutoRcvyCtlr.h"
#include "OxUNoteContent.h"
#include "support/OxChildProcessTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

#include <gtest/gtest.h>

namespace {

const QString Key = QStringLiteral("{0A000000-0000-0000-0000-000000000001},{E0000000-0000-0000-0000-00000000000E}");

QByteArray Generation(int n)
{
    // Each generation larger than the one before, so a torn write shows.
    return OxNoteContentFromHtml(
        QStringLiteral("<p>generation %1</p><p>%2</p>").arg(n).arg(QString(n * 50, QLatin1Char('x'))));
}

TEST(AutoRcvyCrash, ChildWritesCopies)
{
    if (OxTestChildRole() != QLatin1String("writer"))
        GTEST_SKIP() << "runs as the child of KilledWriterLeavesAWholeCopy";
    TOxAutoRcvyCtlr ctlr;
    ctlr.SetRecoveryDirPath(OxTestChildArg(QStringLiteral("folder")));
    // Further notes keep the index busy too.
    for (int n = 1;; ++n) {
        ctlr.WriteRecoveryCopy(Key, QStringLiteral("E"), QStringLiteral("rvf"), Generation(n));
        ctlr.WriteRecoveryCopy(QStringLiteral("/home/u/other %1.txt").arg(n % 3), QStringLiteral("other"),
            QStringLiteral("rvf"), Generation(n));
        if (n == 3)
            OxTellParent("writing");
    }
}

TEST(AutoRcvyCrash, KilledWriterLeavesAWholeCopy)
{
    if (!OxTestChildRole().isEmpty())
        GTEST_SKIP();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("NoteRecovery"));
        std::unique_ptr<QProcess> child = OxStartTestChild(QStringLiteral("AutoRcvyCrash.ChildWritesCopies"),
            QStringLiteral("writer"), { { QStringLiteral("folder"), folder } });
        ASSERT_TRUE(OxWaitForChildLine(*child, "writing", 60000)) << child->readAllStandardError().toStdString();
        QThread::msleep(QRandomGenerator::global()->bounded(5, 200));
        ::kill(pid_t(child->processId()), SIGKILL);
        child->waitForFinished(30000);

        TOxAutoRcvyCtlr ctlr;
        ctlr.SetRecoveryDirPath(folder);
        QString path;
        ASSERT_TRUE(ctlr.FindRecoveryContentFile(Key, path));
        QFile copy(path);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        const QByteArray bytes = copy.readAll();
        const TOxNoteContentHtml html = OxNoteContentToHtml(bytes, 1);
        ASSERT_TRUE(html.Ok) << "a whole copy";
        // Exactly one generation as it was written, never a torn mix.
        const qsizetype at = bytes.indexOf("generation ");
        ASSERT_GE(at, 0);
        const int n = bytes.mid(at + 11, bytes.indexOf('<', at) - at - 11).toInt();
        EXPECT_EQ(bytes, Generation(n));
        // What the killed write left unfinished is gone at this start.
        EXPECT_EQ(QDir(folder).entryList({ QStringLiteral(".*.new-*") }, QDir::Files | QDir::Hidden), QStringList());
        // The next process goes on writing where the index says.
        EXPECT_TRUE(ctlr.WriteRecoveryCopy(Key, QStringLiteral("E"), QStringLiteral("rvf"), Generation(1)));
        QString again;
        ASSERT_TRUE(ctlr.FindRecoveryContentFile(Key, again));
        EXPECT_EQ(again, path);
    }
}

TEST(AutoRcvyCrash, ChildStopsHalfwayThroughACopy)
{
    if (OxTestChildRole() != QLatin1String("halfway"))
        GTEST_SKIP() << "runs as the child of AKilledWriteLeavesNothingForTheNextStart";
    TOxAutoRcvyCtlr ctlr;
    ctlr.SetRecoveryDirPath(OxTestChildArg(QStringLiteral("folder")));
    ctlr.WriteRecoveryCopy(Key, QStringLiteral("E"), QStringLiteral("rvf"), [](QIODevice& device) {
        device.write(Generation(7).left(100));
        OxTellParent("halfway");
        for (;;)
            QThread::sleep(1);
        return true;
    });
}

// A process killed in the middle of writing a copy: the copy before stays,
// and the next start leaves nothing unfinished in the folder, also where the
// file system named the new file at once (as one without unnamed files does).
TEST(AutoRcvyCrash, AKilledWriteLeavesNothingForTheNextStart)
{
    if (!OxTestChildRole().isEmpty())
        GTEST_SKIP();
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("NoteRecovery"));
    {
        TOxAutoRcvyCtlr ctlr;
        ctlr.SetRecoveryDirPath(folder);
        ASSERT_TRUE(ctlr.WriteRecoveryCopy(Key, QStringLiteral("E"), QStringLiteral("rvf"), Generation(1)));
    }
    std::unique_ptr<QProcess> child = OxStartTestChild(QStringLiteral("AutoRcvyCrash.ChildStopsHalfwayThroughACopy"),
        QStringLiteral("halfway"), { { QStringLiteral("folder"), folder } });
    ASSERT_TRUE(OxWaitForChildLine(*child, "halfway", 60000)) << child->readAllStandardError().toStdString();
    ::kill(pid_t(child->processId()), SIGKILL);
    child->waitForFinished(30000);
    // Left as a write named at once would leave it; and files that only look alike.
    const QStringList planted { QStringLiteral(".E.rvf.new-1x2y3z"), QStringLiteral(".E (2).rvf.new-k9") };
    const QStringList kept { QStringLiteral(".E.rvf.new-"), QStringLiteral("E.rvf.new-abc"), QStringLiteral(".notes") };
    for (const QString& name : planted + kept) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        file.write("half");
    }

    TOxAutoRcvyCtlr ctlr;
    ctlr.SetRecoveryDirPath(folder);
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QStringList expected = kept
        + QStringList { QStringLiteral(".RecoveryIndex.lock"), QStringLiteral("E.rvf"),
              QStringLiteral("_RecoveryIndexFile.txt") };
    expected.sort();
    EXPECT_EQ(left, expected);
    QString path;
    ASSERT_TRUE(ctlr.FindRecoveryContentFile(Key, path));
    QFile copy(path);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), Generation(1));
}

} // namespace
