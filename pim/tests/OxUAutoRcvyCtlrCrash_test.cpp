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
        // The next process goes on writing where the index says.
        EXPECT_TRUE(ctlr.WriteRecoveryCopy(Key, QStringLiteral("E"), QStringLiteral("rvf"), Generation(1)));
        QString again;
        ASSERT_TRUE(ctlr.FindRecoveryContentFile(Key, again));
        EXPECT_EQ(again, path);
    }
}

} // namespace
