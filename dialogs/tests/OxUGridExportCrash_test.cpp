// Saving a report while the program is killed or while another program saves
// to the same file: the file is always one whole export and no temporary is
// left beside it.
#include "OxTestSupport.h"
#include "OxUGridExport.h"
#include "support/OxChildProcessTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <cctype>
#include <signal.h>

#include <gtest/gtest.h>

namespace {

// A table large enough that writing it takes a while; each generation's
// rows differ, so a file mixed of two shows.
TOxGridExportTable Generation(int n)
{
    TOxGridExportTable table;
    table.Title = QStringLiteral("Generation %1").arg(n);
    table.Headers = { QStringLiteral("Item"), QStringLiteral("Contained in"), QStringLiteral("Note") };
    table.Kinds = { eckText, eckText, eckText };
    for (int row = 0; row < 20000 + n % 7 * 1000; ++row) {
        table.Texts << QStringList { QStringLiteral("item %1 of %2").arg(row).arg(n), QStringLiteral("Folder %1").arg(n),
            QStringLiteral("a, \"quoted\" note") };
        table.Values << QList<QVariant> { QVariant(), QVariant(), QVariant() };
    }
    return table;
}

// The generation whose whole export the file holds; -1 when it holds none.
int WholeGeneration(const QString& path, const QString& format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf("Folder ");
    if (at < 0)
        return -1;
    qsizetype end = at + 7;
    while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes.at(end))))
        ++end;
    const int n = bytes.mid(at + 7, end - at - 7).toInt();
    const TOxGridExportTable table = Generation(n);
    const QByteArray expected
        = format == QLatin1String("csv") ? OxGridToSeparated(table, u',') : OxGridToXml(table);
    return bytes == expected ? n : -1;
}

TEST(GridExportChild, SavesGenerations)
{
    if (OxTestChildRole() != QLatin1String("saver"))
        GTEST_SKIP() << "runs as the child of the killed and concurrent saving tests";
    const QString path = OxTestChildArg(QStringLiteral("path"));
    const int first = OxTestChildArg(QStringLiteral("first")).toInt();
    const int count = OxTestChildArg(QStringLiteral("count")).toInt();
    OxTellParent("saving");
    for (int n = first; count == 0 || n < first + count; ++n)
        OxExportGrid(Generation(n), path);
}

class GridExportCrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OxTestChildRole().isEmpty())
            GTEST_SKIP();
        ASSERT_TRUE(temp.isValid());
    }

    QStringList Files() const { return QDir(temp.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    std::unique_ptr<QProcess> Saver(const QString& path, int first, int count)
    {
        return OxStartTestChild(QStringLiteral("GridExportChild.SavesGenerations"), QStringLiteral("saver"),
            { { QStringLiteral("path"), path }, { QStringLiteral("first"), QString::number(first) },
                { QStringLiteral("count"), QString::number(count) } });
    }

    QTemporaryDir temp;
};

// Killed at a random moment while it saves again and again over a file saved
// before: the file holds one generation whole and nothing else is left.
TEST_F(GridExportCrashTest, AKilledSaveLeavesTheFileWholeAndNoTemporary)
{
    for (const QString format : { QStringLiteral("csv"), QStringLiteral("xml") }) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(format.toStdString() + " round " + std::to_string(round));
            const QString path = temp.filePath(QStringLiteral("report.") + format);
            OxExportGrid(Generation(1), path);
            std::unique_ptr<QProcess> child = Saver(path, 100 * (round + 1), 0);
            ASSERT_TRUE(OxWaitForChildLine(*child, "saving", 60000)) << child->readAllStandardError().toStdString();
            QThread::msleep(QRandomGenerator::global()->bounded(1, 400));
            ::kill(pid_t(child->processId()), SIGKILL);
            child->waitForFinished(30000);
            ASSERT_EQ(child->exitStatus(), QProcess::CrashExit);
            const int whole = WholeGeneration(path, format);
            EXPECT_TRUE(whole == 1 || whole >= 100 * (round + 1)) << "generation " << whole;
            EXPECT_EQ(Files(), QStringList { QStringLiteral("report.") + format });
            QFile::remove(path);
        }
    }
}

// Two programs saving to the same file at once: whichever rename comes last
// wins, and the file is always one program's whole export.
TEST_F(GridExportCrashTest, TwoProgramsSavingOneFileLeaveOneWholeExport)
{
    const QString path = temp.filePath(QStringLiteral("report.csv"));
    std::unique_ptr<QProcess> first = Saver(path, 1000, 15);
    std::unique_ptr<QProcess> second = Saver(path, 2000, 15);
    ASSERT_TRUE(OxWaitForChildLine(*first, "saving", 60000));
    ASSERT_TRUE(OxWaitForChildLine(*second, "saving", 60000));
    int seen = 0;
    while (first->state() != QProcess::NotRunning || second->state() != QProcess::NotRunning) {
        // A reader in between meets a whole export or the file before it.
        if (QFile::exists(path)) {
            EXPECT_NE(WholeGeneration(path, QStringLiteral("csv")), -1);
            ++seen;
        }
        first->waitForFinished(20);
        second->waitForFinished(20);
    }
    for (QProcess* child : { first.get(), second.get() }) {
        EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardError().toStdString();
    }
    const int last = WholeGeneration(path, QStringLiteral("csv"));
    EXPECT_TRUE(last == 1014 || last == 2014) << "generation " << last;
    EXPECT_EQ(Files(), QStringList { QStringLiteral("report.csv") });
    EXPECT_GT(seen, 0);
}

} // namespace
