// A download killed at a random moment leaves the group as it was before or
// after it, never half made: no posting twice, counters that match the
// postings, and the next download completes the group.
#include "OxDataModule.h"
#include "OxDiscussionsLib.h"
#include "OxTestSupport.h"
#include "OxUCommands.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUDiscDownload.h"
#include "OxUDiscPostingStore.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainWindow.h"
#include "OxUObserverChangeCtlr.h"
#include "support/OxChildProcessTestSupport.h"
#include "support/OxDiscRepositoryTestSupport.h"
#include "support/OxNntpPythonPeer.h"

#include <QDir>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// One repository in the folder, opened as the program opens its default one.
class TRepository {
public:
    // The order matters: the controller is registered before the data module is made, and has the
    // module's main context before the repository is opened.
    explicit TRepository(const QString& folder)
    {
        controller = std::make_unique<TOxCvRepositoriesController>();
        controller->IsRunning = [] { return true; };
        SetRepositoriesCtlr(controller.get());
        dm = std::make_unique<TDM1>();
        dm->SetAppState(apsRunning);
        controller->SetMainContext(dm->MainContext());
        InstallCommandServices();
        TOxRepositoryValues values;
        values.DBDirectory = QDir(folder).filePath(QStringLiteral("db"));
        values.TmpDirectory = QDir(folder).filePath(QStringLiteral("tmp"));
        values.LocalWorkDirectory = QDir(folder).filePath(QStringLiteral("work"));
        controller->OpenDefaultRepository(values);
    }
    // Sessions are closed while the controller and the data module still exist. The global
    // pointers are cleared at the end, so that the next TRepository in this process starts afresh.
    ~TRepository()
    {
        dm->MainContext()->CloseAllSessions();
        FreeObsChangeCtlr();
        controller.reset();
        dm.reset();
        SetRepositoriesCtlr(nullptr);
        SetCmdServices(nullptr);
    }
    IOxCvItemPtr Root()
    {
        const QString id = controller->GetDefaultRepositoryId();
        return FindItem({ id, GetReposRootItemId(id) });
    }

    // The destructor resets these two by hand, controller first; left to the language, dm would go
    // first, as members are destroyed in reverse order.
    std::unique_ptr<TOxCvRepositoriesController> controller;
    std::unique_ptr<TDM1> dm;
};

// The first three names are the directories TRepository opens; the fourth is for the registry root
// set by the test.
void MakeFolders(const QString& folder)
{
    for (const char* name : { "db", "tmp", "work", "registry" })
        QDir().mkpath(QDir(folder).filePath(QLatin1String(name)));
}

// The group's headers downloaded into postings and committed with its numbers.
int Download(const IOxCvItemPtr& group, quint16 port)
{
    TOxDiscLoopbackDownload download(group, port);
    // EXPECT and not ASSERT, because the latter needs a function that returns void.
    EXPECT_TRUE(download.Download.Open());
    const int received = download.Download.GetNewHeaders();
    download.Commit();
    return received;
}

// The message ids of every posting below the item.
void CollectMsgIds(TOxDiscRepositoryPostingStore& store, const QString& parentId, QStringList& ids)
{
    // Depth first, a posting before its replies; an empty parent id starts at the top. Repeated
    // ids stay in the list, since the caller looks for just those.
    TOxQTDiscPostingRecList children;
    store.PostingChildren(parentId, children);
    for (const auto& child : children) {
        ids << child->MsgId;
        CollectMsgIds(store, child->Id, ids);
    }
}

// Odd numbers open a topic and even ones answer the article before. Number 4 gets the subject "Re:
// Topic 3" and refers to message 3, so 300 articles make 150 pairs and the postings have threads
// to walk.
QJsonObject Articles(int count)
{
    QJsonArray articles;
    for (int n = 1; n <= count; ++n) {
        QString text = QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: %1\n"
                                      "Date: Mon, 01 Jan 2024 11:00:00 +0000\nMessage-ID: <%2@peer.test>\n")
                           .arg(n % 2 == 0 ? QStringLiteral("Re: Topic %1").arg(n - 1) : QStringLiteral("Topic %1").arg(n))
                           .arg(n);
        if (n % 2 == 0)
            text += QStringLiteral("References: <%1@peer.test>\n").arg(n - 1);
        // The line break before "Body" makes the empty line that ends the headers, so References
        // has to be appended earlier.
        articles.append(QJsonObject { { "number", n }, { "text", text + QStringLiteral("\nBody\n") } });
    }
    return QJsonObject { { "articles", articles } };
}

// Started by name from the test below, in a process of its own that can be killed without ending
// the test run.
TEST(DiscDownloadCrash, ChildDownloadsIntoTheGroup)
{
    if (OxTestChildRole().isEmpty())
        GTEST_SKIP() << "runs only in a child process of the download crash test";
    RegisterProgramClasses();
    TRepository repository(OxTestChildArg(QStringLiteral("folder")));
    const IOxCvItemPtr group = FindItem(
        { repository.controller->GetDefaultRepositoryId(), OxTestChildArg(QStringLiteral("group")) });
    ASSERT_TRUE(group);
    // Told before connecting: a group already complete receives no header.
    OxTellParent("downloading");
    Download(group, quint16(OxTestChildArg(QStringLiteral("port")).toUInt()));
    OxTellParent("done");
}

TEST(DiscDownloadCrash, ADownloadKilledAtRandomLeavesNoPostingTwiceAndTheNextOneCompletes)
{
    OxEnsureCoreApplication();
    RegisterProgramClasses();
    QTemporaryDir folder;
    MakeFolders(folder.path());
    TOxScopedEnvironment registry("CORVELLE_REGISTRY_ROOT", folder.filePath(QStringLiteral("registry")).toUtf8());
    TOxNntpPythonPeer peer(Articles(300));
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    TOxRQId groupId;
    {
        // This scope closes the repository before a child process opens the same folder.
        TRepository repository(folder.path());
        IOxCvItemPtr server;
        IOxCvItemPtr group;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItemOfType(OxItemTypeDiscServer, repository.Root(), QStringLiteral("News"), server, place, OxNatureHolding);
        CreateChildItemOfType(OxItemTypeDiscGroup, server, QStringLiteral("misc.test"), group, place, OxNatureHolding);
        CommitMainUpdates();
        groupId = group->GetRQId();
    }

    // Opens the repository anew on each call, so it judges what reached the disk and not objects
    // left in memory.
    const auto check = [&](const char* when) {
        TRepository repository(folder.path());
        const IOxCvItemPtr group = FindItem(groupId);
        TOxDiscRepositoryPostingStore store(group);
        QStringList ids;
        CollectMsgIds(store, {}, ids);
        EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size()) << when << ": a message made twice";
        EXPECT_EQ(store.Group().GetNumDownloaded(), ids.size()) << when;
        // All or nothing: 120 postings would fail here even with no duplicate and a matching
        // counter.
        EXPECT_TRUE(ids.isEmpty() || ids.size() == 300) << when << ": " << ids.size() << " postings";
        return int(ids.size());
    };
    for (int run = 0; run < 4; ++run) {
        // The first run kills without a pause, the others after 0 to 149 milliseconds, as the
        // bound itself is excluded.
        const int delay = run == 0 ? 0 : int(QRandomGenerator::global()->bounded(150));
        // Names the random delay in a failure message, without which the run could not be
        // repeated.
        SCOPED_TRACE(delay);
        const std::unique_ptr<QProcess> child = OxStartTestChild(QStringLiteral("DiscDownloadCrash.ChildDownloadsIntoTheGroup"),
            QStringLiteral("download"),
            { { QStringLiteral("folder"), folder.path() }, { QStringLiteral("group"), groupId.EntityId },
                { QStringLiteral("port"), QString::number(peer.Port()) } });
        // The child prints this once its repository is open, so the delay counts from the start of
        // the download and not of the process.
        ASSERT_TRUE(OxWaitForChildLine(*child, "downloading", 60000)) << child->readAllStandardError().toStdString();
        QThread::msleep(delay);
        child->kill();
        // The child must be gone before check opens the folder it was using.
        ASSERT_TRUE(child->waitForFinished(30000));
        // The count is not used: after a kill both 0 and 300 are right.
        check("after the kill");
    }
    {
        // Runs in this process to its end. If a killed child had already stored the group, there
        // is nothing to add and the count is 300 all the same.
        TRepository repository(folder.path());
        Download(FindItem(groupId), peer.Port());
    }
    EXPECT_EQ(check("after the next download"), 300);
}

} // namespace
