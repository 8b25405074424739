// Writes a folder tree of items with their holding relationships in one
// commit, reads the whole tree back and deletes the subtree through the local
// repository agent, once on a plain repository and once on an encrypted one,
// and prints items per second for both and the time a session takes to open
// (an encrypted one derives its key from the password first), the time a
// second session of the same agent takes, then the time another agent's
// session takes on the same repository. Both sides run with the program's
// own settings (an encrypted connection keeps a 32 MB page cache, a plain
// one 16 MB, since each page read is decrypted again), each in a process of
// its own started afresh, so that the second does not find the memory the
// first freed.
//
//   repository_crypt_bench [item count, default 10000]

#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDBCrypt.h"
#include "OxUObjectPool.h"
#include "OxUToolsText.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

const QString Password = QStringLiteral("bench password");

struct TreeNode {
    QString Id;
    int Parent = -1;
};

struct Timings {
    double OpenSeconds = 0;
    double SecondSessionSeconds = 0;
    double SecondOpenSeconds = 0;
    double Seconds[3] = {};
    int Items[3] = {};
};

std::shared_ptr<TOxCvRepositoryAgentLocal> NewAgent(const QString& folder, const QString& password)
{
    auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
    agent->SetDBDirectory(folder);
    agent->SetPrivateDir(folder);
    agent->SetOnPassword([password](IOxCvRepository*, qint32, bool& continueFlag, QString& answer) {
        continueFlag = !password.isEmpty();
        answer = password;
    });
    return agent;
}

Timings Run(const QString& folder, const QList<TreeNode>& tree, const QString& password)
{
    {
        // An empty repository, encrypted before anything is stored in it.
        auto agent = NewAgent(folder, QString());
        agent->CloseSession(agent->OpenSession());
    }
    if (!password.isEmpty())
        TOxDBCrypt(folder).Run(QString(), password);

    Timings timings;
    auto agent = NewAgent(folder, password);
    QElapsedTimer timer;
    timer.start();
    const qint32 session = agent->OpenSession();
    timings.OpenSeconds = double(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    agent->CloseSession(agent->OpenSession());
    timings.SecondSessionSeconds = double(timer.nsecsElapsed()) / 1e9;
    const QString reposId = agent->GetReposId();
    const QString rootId = agent->GetRootItemId(session);
    const TOxDateTime stamp = TOxDateTime::FromDate(QDate(2024, 5, 1), QTime(12, 0));

    timer.restart();
    agent->StartTransaction(session);
    for (int i = 0; i < tree.size(); ++i) {
        TOxCvItemRec item;
        item.Id = tree[i].Id;
        item.CreatedTimestamp = stamp;
        item.LastModified = stamp;
        item.Descrip = QStringLiteral("Folder number %1").arg(i);
        agent->WriteItemRec(session, item);
        TOxCvRelshipRec relship;
        relship.Id = NewGUIDString();
        relship.FromItem = MakeRQId(reposId, tree[i].Parent < 0 ? rootId : tree[tree[i].Parent].Id);
        relship.ToItem = MakeRQId(reposId, tree[i].Id);
        relship.Caption = QStringLiteral("Item %1").arg(i);
        relship.CreatedTimestamp = stamp;
        relship.LastModified = stamp;
        agent->WriteRelshipRec(session, relship);
    }
    agent->CommitTransaction(session);
    timings.Seconds[0] = double(timer.nsecsElapsed()) / 1e9;
    timings.Items[0] = int(tree.size());

    timer.restart();
    QString topRelshipId;
    QStringList pending { tree[0].Id };
    TOxCvRelshipRecArray parents;
    agent->ReadRelshipRecs(session, tree[0].Id, 1, 1, parents);
    topRelshipId = parents.value(0).Id;
    while (!pending.isEmpty()) {
        const QString id = pending.takeLast();
        TOxCvItemRec item;
        if (agent->ReadItemRec(session, id, item))
            ++timings.Items[1];
        TOxCvRelshipRecArray children;
        agent->ReadRelshipRecs(session, id, 1, 2, children);
        for (const TOxCvRelshipRec& child : std::as_const(children))
            pending << child.ToItem.EntityId;
    }
    timings.Seconds[1] = double(timer.nsecsElapsed()) / 1e9;

    const qint32 before = agent->GetItemCount(session, false);
    timer.restart();
    agent->StartTransaction(session);
    agent->DeleteRelshipRec(session, topRelshipId);
    agent->CommitTransaction(session);
    timings.Items[2] = before - agent->GetItemCount(session, false);
    timings.Seconds[2] = double(timer.nsecsElapsed()) / 1e9;
    agent->CloseSession(session);

    // Another agent of the process on the same repository, as the index
    // service and the commands open theirs.
    auto second = NewAgent(folder, password);
    timer.restart();
    second->CloseSession(second->OpenSession());
    timings.SecondOpenSeconds = double(timer.nsecsElapsed()) / 1e9;
    return timings;
}

// One side's timings as a line for the parent to read, and back.
QByteArray TimingsLine(const Timings& timings)
{
    return QStringLiteral("timings %1 %2 %3 %4 %5 %6 %7 %8 %9")
        .arg(timings.OpenSeconds, 0, 'g', 12)
        .arg(timings.SecondSessionSeconds, 0, 'g', 12)
        .arg(timings.SecondOpenSeconds, 0, 'g', 12)
        .arg(timings.Seconds[0], 0, 'g', 12)
        .arg(timings.Seconds[1], 0, 'g', 12)
        .arg(timings.Seconds[2], 0, 'g', 12)
        .arg(timings.Items[0])
        .arg(timings.Items[1])
        .arg(timings.Items[2])
        .toUtf8();
}

bool ReadTimings(const QByteArray& output, Timings& timings)
{
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 10 || fields[0] != "timings")
            continue;
        timings.OpenSeconds = fields[1].toDouble();
        timings.SecondSessionSeconds = fields[2].toDouble();
        timings.SecondOpenSeconds = fields[3].toDouble();
        for (int p = 0; p < 3; ++p) {
            timings.Seconds[p] = fields[4 + p].toDouble();
            timings.Items[p] = fields[7 + p].toInt();
        }
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    OxPrepareHeap();
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    const int sideAt = int(arguments.indexOf(QStringLiteral("--side")));
    const QString side = sideAt >= 0 ? arguments.value(sideAt + 1) : QString();
    if (sideAt >= 0)
        arguments = arguments.mid(0, sideAt);
    const int count = arguments.isEmpty() ? 10000 : std::max(2, arguments.first().toInt());
    if (!side.isEmpty()) {
        QTemporaryDir folder;
        QList<TreeNode> tree;
        tree << TreeNode { NewGUIDString(), -1 };
        for (int i = 1; i < count; ++i)
            tree << TreeNode { NewGUIDString(), (i - 1) / 110 };
        try {
            const Timings timings = Run(folder.path(), tree, side == QLatin1String("encrypted") ? Password : QString());
            std::printf("%s\n", TimingsLine(timings).constData());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
        return 0;
    }

    Timings plain;
    Timings encrypted;
    for (const char* name : { "plain", "encrypted" }) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
            { QString::number(count), QStringLiteral("--side"), QLatin1String(name) });
        if (!child.waitForFinished(-1) || child.exitCode() != 0
            || !ReadTimings(child.readAllStandardOutput(), qstrcmp(name, "plain") == 0 ? plain : encrypted)) {
            std::fprintf(stderr, "The %s side failed\n", name);
            return 1;
        }
    }

    const char* names[3] = { "write (one commit)", "read the tree", "delete the subtree" };
    std::printf("%d items, SQLite %s\n", count, sqlite3_libversion());
    std::printf("%-20s %14s %14s %8s\n", "phase", "plain items/s", "encr. items/s", "ratio");
    for (int p = 0; p < 3; ++p) {
        const double plainRate = plain.Items[p] / plain.Seconds[p];
        const double encryptedRate = encrypted.Items[p] / encrypted.Seconds[p];
        std::printf("%-20s %14.0f %14.0f %7.2fx\n", names[p], plainRate, encryptedRate, plainRate / encryptedRate);
        if (plain.Items[p] != count || encrypted.Items[p] != count)
            std::printf("  (items handled: plain %d, encrypted %d)\n", plain.Items[p], encrypted.Items[p]);
    }
    std::printf("%-20s %13.1fms %13.1fms\n", "open a session", plain.OpenSeconds * 1e3, encrypted.OpenSeconds * 1e3);
    std::printf("%-20s %13.1fms %13.1fms\n", "second session", plain.SecondSessionSeconds * 1e3,
        encrypted.SecondSessionSeconds * 1e3);
    std::printf(
        "%-20s %13.1fms %13.1fms\n", "open another", plain.SecondOpenSeconds * 1e3, encrypted.SecondOpenSeconds * 1e3);
    return 0;
}
