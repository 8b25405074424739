// The note of an encrypted repository: its recovery copies are sealed with a
// secret of the repository's key. A process editing it is killed; the next
// one, which opens the repository with its password, gets the text back, and
// no byte of the text lies in clear in the folder at any time.
#include "OxCvInclude.h"
#include "OxTestSupport.h"
#include "OxUAutoRcvyCtlr.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDBCrypt.h"
#include "OxUNoteContent.h"
#include "support/OxChildProcessTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

#include <gtest/gtest.h>

namespace {

const QString Secret = QStringLiteral("harbour seven");
const QString Entity = QStringLiteral("{E0000000-0000-0000-0000-00000000000E}");
// Found in no sealed byte.
const QString Words = QStringLiteral("unsaved harbour words");

QByteArray Generation(int n)
{
    return OxNoteContentFromHtml(QStringLiteral("<p>%1 %2</p>").arg(Words).arg(n));
}

// The repository in the folders, opened as the program opens it: by the
// repositories controller, whose password prompt answers the password.
class TOpenRepository {
public:
    TOpenRepository(const QString& root, const QString& password)
    {
        FController.IsRunning = [] { return true; };
        FController.OnPassword = [password](const QString&, bool& continueFlag, QString& answer) {
            continueFlag = !password.isEmpty();
            answer = password;
        };
        SetRepositoriesCtlr(&FController);
        TOxRepositoryValues values;
        values.DBDirectory = QDir(root).filePath(QStringLiteral("db"));
        values.TmpDirectory = QDir(root).filePath(QStringLiteral("private"));
        values.LocalWorkDirectory = QDir(root).filePath(QStringLiteral("work"));
        FController.OpenDefaultRepository(values);
    }
    ~TOpenRepository() { SetRepositoriesCtlr(nullptr); }

    // The recovery key of the repository's note.
    QString NoteKey() { return RQIdToStr({ FController.GetDefaultRepositoryId(), Entity }); }

private:
    TOxCvRepositoriesController FController;
};

// An encrypted repository in a folder of its own.
void MakeEncryptedRepository(const QString& root)
{
    for (const char* folder : { "db", "private", "work" })
        QDir(root).mkpath(QLatin1String(folder));
    {
        TOxCvRepositoryAgentLocal agent;
        agent.SetDBDirectory(QDir(root).filePath(QStringLiteral("db")));
        agent.SetPrivateDir(QDir(root).filePath(QStringLiteral("private")));
        agent.CloseSession(agent.OpenSession());
    }
    TOxDBCrypt(QDir(root).filePath(QStringLiteral("db"))).Run(QString(), Secret);
}

// Every file of the folder, hidden ones too, as one text.
QByteArray FolderBytes(const QString& folder)
{
    QByteArray bytes;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

TEST(AutoRcvySealed, ChildEditsTheNote)
{
    if (OxTestChildRole() != QLatin1String("editor"))
        GTEST_SKIP() << "runs as the child of AKilledEditorsTextComesBackSealed";
    TOpenRepository repository(OxTestChildArg(QStringLiteral("root")), Secret);
    TOxAutoRcvyCtlr ctlr;
    ctlr.SealingSecret = OxNoteRecoverySecret;
    ctlr.SetRecoveryDirPath(OxTestChildArg(QStringLiteral("folder")));
    for (int n = 1;; ++n) {
        ctlr.WriteRecoveryCopy(repository.NoteKey(), Entity, QStringLiteral("rvf"), Generation(n));
        if (n == 3)
            OxTellParent("editing");
    }
}

TEST(AutoRcvySealed, AKilledEditorsTextComesBackSealed)
{
    if (!OxTestChildRole().isEmpty())
        GTEST_SKIP();
    QTemporaryDir temp;
    const QString root = temp.filePath(QStringLiteral("repository"));
    const QString folder = temp.filePath(QStringLiteral("NoteRecovery"));
    MakeEncryptedRepository(root);
    std::unique_ptr<QProcess> child = OxStartTestChild(QStringLiteral("AutoRcvySealed.ChildEditsTheNote"),
        QStringLiteral("editor"), { { QStringLiteral("root"), root }, { QStringLiteral("folder"), folder } });
    ASSERT_TRUE(OxWaitForChildLine(*child, "editing", 120000)) << child->readAllStandardError().toStdString();
    QThread::msleep(QRandomGenerator::global()->bounded(5, 200));
    ::kill(pid_t(child->processId()), SIGKILL);
    child->waitForFinished(30000);

    const QByteArray onDisk = FolderBytes(folder);
    EXPECT_FALSE(onDisk.contains(Words.toUtf8())) << "the text lies in clear";
    EXPECT_FALSE(onDisk.contains("harbour")) << "a word of the text lies in clear";

    // The next start: the repository opened with its password offers the text.
    TOpenRepository repository(root, Secret);
    TOxAutoRcvyCtlr ctlr;
    ctlr.SealingSecret = OxNoteRecoverySecret;
    ctlr.SetRecoveryDirPath(folder);
    QString offered;
    QByteArray written;
    TOxRecoveryHooks hooks;
    hooks.ReadOriginal = [](TOxRecoverySide& original) {
        original.Html = QStringLiteral("<p>stored</p>");
        return true;
    };
    hooks.Ask = [&](const TOxRecoverySide&, const TOxRecoverySide& recovered) {
        offered = recovered.Html;
        return rcRecovered;
    };
    hooks.WriteBack = [&](const QByteArray& copy, const TOxRecoverySide&) { written = copy; };
    hooks.Tell = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
    ASSERT_TRUE(OxCheckRecovery(ctlr, repository.NoteKey(), QStringLiteral("Draft"), hooks));
    EXPECT_TRUE(offered.contains(Words)) << offered.toStdString();
    EXPECT_TRUE(OxNoteContentToHtml(written, 1).Html.contains(Words));
}

// The same copy read without the repository's key, or with another one, is
// unreadable: it is said and removed, and the note opens as stored.
TEST(AutoRcvySealed, ASealedCopyOpensOnlyWithItsRepositorysKey)
{
    QTemporaryDir temp;
    const QString root = temp.filePath(QStringLiteral("repository"));
    const QString folder = temp.filePath(QStringLiteral("NoteRecovery"));
    MakeEncryptedRepository(root);
    QString key;
    {
        TOpenRepository repository(root, Secret);
        key = repository.NoteKey();
        TOxAutoRcvyCtlr ctlr;
        ctlr.SealingSecret = OxNoteRecoverySecret;
        ctlr.SetRecoveryDirPath(folder);
        ASSERT_TRUE(ctlr.WriteRecoveryCopy(key, Entity, QStringLiteral("rvf"), Generation(1)));
        // The same text of a plain repository's note stays as written.
        ASSERT_TRUE(ctlr.WriteRecoveryCopy(
            QStringLiteral("/home/u/plain.txt"), QStringLiteral("plain"), QStringLiteral("rvf"), Generation(2)));
    }
    EXPECT_FALSE(FolderBytes(folder).contains(Generation(1)));
    EXPECT_TRUE(FolderBytes(folder).contains(Generation(2)));

    const struct {
        const char* Name;
        std::function<QByteArray(const QString&)> Secret;
    } cases[] = {
        { "another key", [](const QString&) { return QByteArray(32, 'k'); } },
        { "no key (the repository not open)", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TOxAutoRcvyCtlr ctlr;
        ctlr.SealingSecret = c.Secret;
        ctlr.SetRecoveryDirPath(folder);
        QString path;
        ASSERT_TRUE(ctlr.FindRecoveryContentFile(key, path));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray content;
        EXPECT_FALSE(ctlr.OpenCopy(key, file.readAll(), content));
        EXPECT_TRUE(content.isEmpty());
    }
    TOxAutoRcvyCtlr ctlr;
    ctlr.SetRecoveryDirPath(folder);
    QStringList told;
    TOxRecoveryHooks hooks;
    hooks.Ask = [](const TOxRecoverySide&, const TOxRecoverySide&) {
        ADD_FAILURE() << "an unreadable copy was offered";
        return rcCancel;
    };
    hooks.Tell = [&](const QString& text) { told << text; };
    EXPECT_TRUE(OxCheckRecovery(ctlr, key, QStringLiteral("Draft"), hooks));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("could not be read"))) << told[0].toStdString();
    QString path;
    EXPECT_FALSE(ctlr.FindRecoveryContentFile(key, path));
}

} // namespace
