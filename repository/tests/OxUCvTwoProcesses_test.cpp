#include "OxTestSupport.h"
#include "OxUCvFolderItem.h"
#include "OxUCvLocalSchema.h"
#include "OxUDBTools.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "support/OxInfoSvcsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <functional>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

namespace {

constexpr int Rounds = 300;
const char* const ChildFolderVariable = "CORVELLE_TWO_PROCESSES_FOLDER";
const char* const ChildNameVariable = "CORVELLE_TWO_PROCESSES_NAME";
const char* const OpenerVariable = "CORVELLE_TWO_PROCESSES_OPENER";
// Marks the opener's answers among what the test program prints.
const QByteArray AnswerMark = QByteArrayLiteral("@@ ");

// The lines a writer reported, each after the commit it names returned.
QStringList ReportedLines(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// One writer, as a process of its own: its own agent, services and context
// on the shared database folder. Each round stores a new folder under the
// root and every second one erases the holding relationship of the folder
// before it, each in a commit of its own; each commit is reported once it
// returned.
TEST(TwoProcessesChild, DISABLED_Writer)
{
    const QString folder = qEnvironmentVariable(ChildFolderVariable);
    const QString name = qEnvironmentVariable(ChildNameVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as a child of WritersInTwoProcessesLoseNoCommit";
    OxEnsureCoreApplication();
    RegisterCvFolderItemClass();
    const QString privateDir = JoinPath(folder, QStringLiteral("private-") + name);
    ASSERT_TRUE(QDir().mkpath(privateDir));
    QFile report(JoinPath(folder, name + QStringLiteral(".log")));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));

    auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
    agent->SetDBDirectory(JoinPath(folder, QStringLiteral("db")));
    agent->SetPrivateDir(privateDir);
    auto infoSvcs = std::make_unique<TOxReposInfoSvcs>(agent);
    infoSvcs->SetEnabled(true);

    // As in the program: a context that lives long (the window's) beside
    // short ones (a command's), and now and then no connection at all.
    std::unique_ptr<TOxAllRepositoriesContext> main;
    QString previous;
    for (int round = 0; round < Rounds; ++round) {
        if (round % 10 == 0) {
            if (main)
                main->CloseAllSessions();
            main = std::make_unique<TOxAllRepositoriesContext>();
            ASSERT_TRUE(infoSvcs->GetItem(main->GetSessionHandle(infoSvcs.get()), OxRootItemId));
        }
        TOxAllRepositoriesContext context;
        const qint32 session = context.GetSessionHandle(infoSvcs.get());
        ASSERT_NE(session, 0);
        const auto commit = [&](const QString& line) {
            try {
                infoSvcs->CommitPendingUpdates(session);
                report.write((line + QLatin1Char('\n')).toUtf8());
            } catch (const std::exception& error) {
                // A refused commit reports nothing, so nothing is expected of it.
                infoSvcs->DiscardPendingUpdates(session);
                report.write(QStringLiteral("failed %1\n").arg(QString::fromUtf8(error.what())).toUtf8());
            }
        };
        const IOxCvItemPtr root = infoSvcs->GetItem(session, OxRootItemId);
        ASSERT_TRUE(root);
        IOxCvItemPtr item = context.CreateItem(infoSvcs.get(), 0);
        item->SetLoaded(true);
        item->SetId(NewGUIDString());
        item->NotifyChanged(OxChangeKindNew, true);
        item->SetCreatedTimestamp(NowUtc());
        const std::shared_ptr<IOxCvRelationship> link = root->GetChildRelationships().AddItem(
            item, OxNatureHolding, QStringLiteral("%1 %2").arg(name).arg(round));
        commit(QStringLiteral("stored %1 %2").arg(item->GetId(), link->GetId()));
        if (round % 2 == 1) {
            if (const auto erased = infoSvcs->GetRelationship(session, previous)) {
                erased->Erase();
                commit(QStringLiteral("erased %1").arg(previous));
            } else {
                report.write(QStringLiteral("failed: %1 not found\n").arg(previous).toUtf8());
            }
        }
        previous = link->GetId();
        context.CloseAllSessions();
    }
    main->CloseAllSessions();
}

// A context that stops at its n-th new object, until the parent says go on:
// on a repository without system items, the moments between looking for one
// and adding it.
class TPausingContext : public TOxAllRepositoriesContext {
public:
    std::function<void()> BeforeCreate;

    std::shared_ptr<IOxCvItem> CreateItem(TOxInfoSvcs* infoSvcs, quint8 itemType) override
    {
        if (BeforeCreate)
            BeforeCreate();
        return TOxAllRepositoriesContext::CreateItem(infoSvcs, itemType);
    }
};

void Answer(const QByteArray& text)
{
    const QByteArray line = AnswerMark + text + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fflush(stdout);
}

// Opens each repository the parent names ("<folder> <n>"), stopping before its
// n-th new object when n > 0, and answers "ok" or why not.
TEST(TwoProcessesChild, DISABLED_Opener)
{
    if (qEnvironmentVariableIsEmpty(OpenerVariable))
        GTEST_SKIP() << "runs only as a child of OpeningANewRepositoryTogetherMakesEachSystemFolderOnce";
    OxEnsureCoreApplication();
    RegisterCvFolderItemClass();
    QFile input;
    ASSERT_TRUE(input.open(stdin, QIODevice::ReadOnly));
    Answer("ready");
    for (;;) {
        const QStringList words = QString::fromUtf8(input.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() != 2)
            break;
        const QString folder = words.at(0);
        const int pauseAt = words.at(1).trimmed().toInt();
        auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
        agent->SetDBDirectory(JoinPath(folder, QStringLiteral("db")));
        agent->SetPrivateDir(JoinPath(folder, QStringLiteral("private-") + qEnvironmentVariable(OpenerVariable)));
        TOxReposInfoSvcs infoSvcs(agent);
        infoSvcs.SetEnabled(true);
        Answer("opening");
        TPausingContext context;
        int created = 0;
        context.BeforeCreate = [&] {
            if (++created != pauseAt)
                return;
            Answer("paused");
            input.readLine();
        };
        try {
            Answer(context.GetSessionHandle(&infoSvcs) != 0 ? "ok" : "failed: no session");
        } catch (const std::exception& error) {
            Answer(QByteArrayLiteral("failed: ") + error.what());
        }
        context.CloseAllSessions();
    }
}

class TwoProcesses : public AgentFoldersTest { };

// Two processes open a repository whose system folders are not made yet: the
// second opens it while the first stands at each moment of making them in
// turn (before the root, between looking for a folder and adding it), and
// finds them made once the first goes on.
TEST_F(TwoProcesses, OpeningANewRepositoryTogetherMakesEachSystemFolderOnce)
{
    OxEnsureCoreApplication();
    // The next answer of an opener, past whatever else the program prints.
    const auto nextAnswer = [](QProcess& opener) -> QString {
        for (;;) {
            while (!opener.canReadLine())
                if (!opener.waitForReadyRead(60 * 1000))
                    return QStringLiteral("no answer");
            const QByteArray line = opener.readLine().trimmed();
            if (line.startsWith(AnswerMark))
                return QString::fromUtf8(line.mid(AnswerMark.size()));
        }
    };
    std::vector<std::unique_ptr<QProcess>> openers;
    for (const QString& name : { QStringLiteral("first"), QStringLiteral("second") }) {
        auto opener = OxStartTestChild(QStringLiteral("TwoProcessesChild.DISABLED_Opener"),
            { { OpenerVariable, name } }, QProcess::ForwardedErrorChannel);
        ASSERT_TRUE(opener->waitForStarted());
        ASSERT_EQ(nextAnswer(*opener), QStringLiteral("ready"));
        openers.push_back(std::move(opener));
    }
    QProcess& first = *openers.at(0);
    QProcess& second = *openers.at(1);

    // The root and nine folders of a default repository, then no stop at all.
    for (int pauseAt = 1; pauseAt <= 11; ++pauseAt) {
        SCOPED_TRACE(pauseAt);
        // A repository without its system folders, as a bare agent leaves it.
        const QString folder = JoinPath(tempDir.path(), QString::number(pauseAt));
        const QString roundDb = JoinPath(folder, QStringLiteral("db"));
        for (const QString& sub : { QStringLiteral("db"), QStringLiteral("private"), QStringLiteral("private-first"),
                 QStringLiteral("private-second") })
            ASSERT_TRUE(QDir().mkpath(JoinPath(folder, sub)));
        {
            auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
            agent->SetDBDirectory(roundDb);
            agent->SetPrivateDir(JoinPath(folder, QStringLiteral("private")));
            agent->CloseSession(agent->OpenSession());
        }
        first.write(QStringLiteral("%1 %2\n").arg(folder).arg(pauseAt).toUtf8());
        EXPECT_EQ(nextAnswer(first), QStringLiteral("opening"));
        const QString firstAnswer = nextAnswer(first);
        second.write(QStringLiteral("%1 0\n").arg(folder).toUtf8());
        EXPECT_EQ(nextAnswer(second), QStringLiteral("opening"));
        if (firstAnswer == QLatin1String("paused")) {
            // Time for the second to reach the repository and meet the first
            // there; later only means it finds everything made.
            QThread::msleep(300);
            first.write("go on\n");
            EXPECT_EQ(nextAnswer(first), QStringLiteral("ok"));
        } else {
            EXPECT_EQ(firstAnswer, QStringLiteral("ok"));
        }
        EXPECT_EQ(nextAnswer(second), QStringLiteral("ok"));

        TOxSqliteDatabase database(JoinPath(roundDb, OxRepositoryDatabaseFileName), sofReadOnly);
        TOxSqliteStatement links(database,
            QStringLiteral("SELECT Caption, COUNT(*) FROM Relationships WHERE RelationshipNature = %1 "
                           "GROUP BY ToItemId ORDER BY Caption")
                .arg(OxNatureHolding));
        QStringList held;
        while (links.Step())
            held << QStringLiteral("%1 %2").arg(links.ColumnText(0)).arg(links.ColumnInt(1));
        EXPECT_EQ(held.join(QStringLiteral(", ")),
            QStringLiteral("Administration 1, Attribute Sets 1, Attributes 1, Deleted Items 1, Folder Watches 1, "
                           "Locked Items 1, Reference Formats 1, Searches 1, Templates 1"));
        // Neither process wrote the root or a folder back over the other's as childless.
        TOxSqliteStatement childless(database,
            QStringLiteral("SELECT COUNT(*) FROM Items WHERE HasChildren = 0 AND Id IN ('%1', '%2')")
                .arg(OxRootItemId, OxAdministrationFolderId));
        ASSERT_TRUE(childless.Step());
        EXPECT_EQ(childless.ColumnInt(0), 0);
    }
    for (auto& opener : openers) {
        opener->closeWriteChannel();
        ASSERT_TRUE(opener->waitForFinished(60 * 1000));
        EXPECT_EQ(opener->exitCode(), 0);
    }
}

TEST_F(TwoProcesses, WritersInTwoProcessesLoseNoCommit)
{
    OxEnsureCoreApplication();
    MakeFolders();
    {
        // The repository exists before the writers start.
        auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
        agent->SetDBDirectory(dbDir);
        agent->SetPrivateDir(privateDir);
        agent->CloseSession(agent->OpenSession());
    }

    const QStringList names { QStringLiteral("A"), QStringLiteral("B") };
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const QString& name : names) {
        auto writer = OxStartTestChild(QStringLiteral("TwoProcessesChild.DISABLED_Writer"),
            { { ChildFolderVariable, tempDir.path() }, { ChildNameVariable, name } });
        ASSERT_TRUE(writer->waitForStarted());
        writers.push_back(std::move(writer));
    }
    for (auto& writer : writers) {
        ASSERT_TRUE(writer->waitForFinished(20 * 60 * 1000));
        EXPECT_EQ(writer->exitCode(), 0) << writer->readAll().toStdString();
    }

    QStringList stored;
    QStringList storedLinks;
    QStringList erased;
    int failed = 0;
    for (const QString& name : names) {
        for (const QString& line : ReportedLines(JoinPath(tempDir.path(), name + QStringLiteral(".log")))) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.first() == QLatin1String("stored") && parts.size() == 3) {
                stored << parts.at(1);
                storedLinks << parts.at(2);
            } else if (parts.first() == QLatin1String("erased") && parts.size() == 2) {
                erased << parts.at(1);
            } else {
                ++failed;
            }
        }
    }
    // Every round reported: a commit may be refused, never lost.
    EXPECT_EQ(stored.size() + erased.size() + failed, names.size() * (Rounds + Rounds / 2));
    EXPECT_GT(stored.size(), Rounds);

    auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
    agent->SetDBDirectory(dbDir);
    agent->SetPrivateDir(privateDir);
    const qint32 session = agent->OpenSession();
    int missing = 0;
    int kept = 0;
    for (int i = 0; i < stored.size(); ++i) {
        // An item goes with its last holding relationship.
        if (erased.contains(storedLinks.at(i)))
            continue;
        TOxCvItemRec item;
        TOxCvRelshipRec link;
        if (!agent->ReadItemRec(session, stored.at(i), item)
            || !agent->ReadRelshipRec(session, storedLinks.at(i), link))
            ++missing;
    }
    for (const QString& link : std::as_const(erased)) {
        TOxCvRelshipRec rec;
        if (agent->ReadRelshipRec(session, link, rec))
            ++kept;
    }
    agent->CloseSession(session);
    EXPECT_EQ(missing, 0) << "reported commits that are not in the file";
    EXPECT_EQ(kept, 0) << "reported erasures that are not in the file";

    TOxSqliteDatabase database(JoinPath(dbDir, OxRepositoryDatabaseFileName), sofReadOnly);
    TOxSqliteStatement check(database, QStringLiteral("PRAGMA integrity_check"));
    QStringList problems;
    while (check.Step())
        problems << check.ColumnText(0);
    EXPECT_EQ(problems, QStringList { QStringLiteral("ok") });
}

} // namespace
