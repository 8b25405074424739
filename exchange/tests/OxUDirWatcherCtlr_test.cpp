/*
 * Runs a real folder-watch controller inside a document handler over temporary repositories, drops
 * files into a watched folder and checks which items the scan makes. The test thread plays the UI
 * thread: it asks for a cycle and then pumps events, because the scan thread hands over its
 * findings and questions and waits for answers. A sleeper installed by the fixture stands in for
 * the scan's pauses; it counts finished watches and can hold the scan at an entry. One test also
 * starts a second process, which gets its input through environment variables and answers with a
 * marked line of output.
 */
#include "OxSqlite.h"
#include "OxTestSupport.h"
#include "OxUAppServices.h"
#include "OxUCvDirWatcherItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepository.h"
#include "OxUDBCrypt.h"
#include "OxUDBTools.h"
#include "OxUDirWatcherCtlr.h"
#include "OxUDocCmdH.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxFakeDocForms.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// The controller of a real document handler over two real repositories; the
// scan thread runs for real, its pauses go through a sleeper the test holds.
class DirWatcherCtlrTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
        QDir().mkpath(Watched());
        state = AppServices()->GetAppState();
        AppServices()->SetAppState(apsRunning);
        // Passes repository changes on to the observers, which is how the controller under test
        // hears of deleted items. The content object is a local that only points at the
        // descriptor's list, so it is good just for the length of the call.
        controller->OnRepositoriesContent = [](int kind, const TOxCvReposChangeDescriptor* descriptor) {
            if (kind == 0 && descriptor) {
                TOxObsChangeRepositoryContent content;
                content.ChangeItemList = const_cast<TOxChangeItemList*>(&descriptor->Items);
                GetObsChangeCtlr()->Notify(QStringLiteral("RepositoriesContent"), descriptor->ChangeKind, &content);
            }
        };
        MakeHost();
    }
    void TearDown() override
    {
        // A scan thread still held in the sleeper could not finish while its controller is
        // destroyed, so it is let go first, whatever state a failed test left behind.
        Release();
        host.reset();
        InstallDirWatcherController();
        OxSetDirWatcherFactory({});
        AppServices()->SetAppState(state);
        CmdTest::TearDown();
    }
    void MakeHost()
    {
        // The factory has to be in place while the host is constructed and is emptied straight
        // after; the handler keeps the controller it got. That controller dies with the host, so a
        // test that resets the host must come through here again before it uses ctlr.
        InstallDirWatcherController();
        host = std::make_unique<TOxDocCmdHTestHost>(dir.filePath(QStringLiteral("tmp")));
        OxSetDirWatcherFactory({});
        ctlr = dynamic_cast<TOxDirWatcherController*>(host->Handler().DirWatcher.get());
        ASSERT_NE(ctlr, nullptr);
        // Runs on the scan thread in place of its real pauses and returns at once unless a test
        // holds it. The lengths tell the pauses apart: 1000 is taken as the end of one watch and
        // counted in served, 100 as the pause at an entry, where the scan can be stopped.
        ctlr->Sleeper = [this](int ms) {
            std::unique_lock<std::mutex> lock(mutex);
            if (ms == 1000)
                ++served;
            if (ms == 100 && holdEntries) {
                ++held;
                changed.notify_all();
                // Waiting gives the mutex back, so the test can take it to clear holdEntries. The
                // same condition variable also tells the test that the scan is held, so both sides
                // check their own condition after waking.
                changed.wait(lock, [this] { return !holdEntries; });
            }
        };
        ctlr->OnItemsChanged = [this](const QList<TOxRQId>& items) { changedItems += items; };
    }
    void Release()
    {
        // The flag changes under the mutex; otherwise the scan could read the old value, miss the
        // notification and wait for ever.
        std::lock_guard<std::mutex> lock(mutex);
        holdEntries = false;
        changed.notify_all();
    }
    QString Watched(const QString& name = {}) const
    {
        return name.isEmpty() ? dir.filePath(QStringLiteral("watched"))
                              : dir.filePath(QStringLiteral("watched/") + name);
    }
    QString Write(const QString& path, const QByteArray& bytes = "x")
    {
        // Missing folders on the way are made too, so a test can write straight to
        // sub/deeper/last.txt.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    TOxRQId NewFolder(const QString& caption)
    {
        const auto folder = NewChild(Root(DefaultId()), OxItemTypeFolder, caption);
        // The scan reads through a session of its own, so the folder must be committed before a
        // watch can use it as parent.
        Commit();
        return folder->GetRQId();
    }
    TOxDirWatcher Watch(const TOxRQId& parent, const QString& folder, qint32 flags, const QStringList& extns = {})
    {
        TOxDirWatcher watch;
        watch.FolderPath = folder;
        watch.ParentRQId = parent;
        watch.SetFlags(flags | OxDirWatcherFlagEnabled);
        watch.SetExtensions(extns);
        return watch;
    }
    // Polls the condition while running the event loop; a plain blocking wait would leave the scan
    // thread without its answers and both would stand still. The condition is tested before any
    // event is handled, so one that already holds returns with events still pending.
    static bool WaitFor(const std::function<bool()>& done, int ms = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > ms)
                return false;
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        return true;
    }
    // One cycle over the enabled watches, the UI answering meanwhile.
    void Cycle(int enabledWatches = 1)
    {
        // The count is read before the cycle is asked for, or a quick scan could be counted
        // already and then be waited for in vain. With served at 5 and two enabled watches the
        // wait ends at 7, so the argument must match the number of enabled watches.
        const int before = served.load();
        ctlr->RunAllNow();
        ASSERT_TRUE(WaitFor([&] { return served.load() >= before + enabledWatches; }));
        QCoreApplication::processEvents();
    }
    QStringList Captions(const TOxRQId& parent) { return ChildCaptions(parent); }
    // The addresses of the file items held by the parent.
    QStringList Urls(const TOxRQId& parent)
    {
        QStringList urls;
        const auto item = Item(parent, true);
        auto children = item->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
        for (children->First(); !children->IsDone(); children->Next())
            if (auto file
                = std::dynamic_pointer_cast<IOxCvFileItem>(Item(children->GetCurrent()->GetToItemRQId(), true)))
                urls << file->GetUrl();
        // Sorting makes the result independent of the stored order; it is case-sensitive, so
        // Report.pdf comes before report.pdf.
        urls.sort();
        return urls;
    }

    QTemporaryDir dir;
    std::unique_ptr<TOxDocCmdHTestHost> host;
    // Owned by the handler inside host; it dangles once the host is reset, until MakeHost sets it
    // again.
    TOxDirWatcherController* ctlr = nullptr;
    TOxAppState state = apsCreated;
    std::mutex mutex;
    std::condition_variable changed;
    bool holdEntries = false;
    int held = 0;
    std::atomic<int> served { 0 };
    QList<TOxRQId> changedItems;
};

} // namespace

TEST_F(DirWatcherCtlrTest, TheExtensionFilterTakesWhatItsModeSays)
{
    Write(Watched(QStringLiteral("a.txt")));
    Write(Watched(QStringLiteral("b.pdf")));
    Write(Watched(QStringLiteral("noext")));
    Write(Watched(QStringLiteral("D.TXT")));
    Write(Watched(QStringLiteral(".hidden.txt")));
    QFile::link(Watched(QStringLiteral("b.pdf")), Watched(QStringLiteral("link.pdf")));
    struct Case {
        const char* name;
        qint32 flags;
        QStringList extns;
        QStringList expected;
    };
    // The list entry .TXT takes both a.txt and D.TXT, so neither the leading dot nor the case
    // counts. With an empty list the mode decides: nothing is denied, or nothing is accepted.
    const QList<Case> cases {
        { "accept list", OxDirWatcherFlagExtnAccept, { QStringLiteral(".TXT") },
            { QStringLiteral("a.txt"), QStringLiteral("D.TXT") } },
        { "deny list", 0, { QStringLiteral("txt") }, { QStringLiteral("b.pdf"), QStringLiteral("noext") } },
        { "empty deny list takes all", 0, {},
            { QStringLiteral("a.txt"), QStringLiteral("b.pdf"), QStringLiteral("D.TXT"), QStringLiteral("noext") } },
        { "empty accept list takes none", OxDirWatcherFlagExtnAccept, {}, {} },
    };
    for (const Case& c : cases) {
        const TOxRQId parent = NewFolder(QString::fromLatin1(c.name));
        // The same files turn up under a new parent in later cases, and a file held elsewhere in
        // the repository is passed over unless duplicates are allowed.
        TOxDirWatcher watch = Watch(parent, Watched(), c.flags | OxDirWatcherFlagAllowDupTopics, c.extns);
        ASSERT_TRUE(ctlr->AddWatcher(watch));
        Cycle();
        QStringList captions = Captions(parent);
        captions.sort(Qt::CaseInsensitive);
        EXPECT_EQ(captions, c.expected) << c.name << ": hidden entries and links are never taken";
        // A watch left enabled would be scanned in the next case too, and Cycle, waiting for one
        // watch, could return before the new one is done.
        watch.Enabled = false;
        ctlr->UpdateWatcher(watch);
    }
}

TEST_F(DirWatcherCtlrTest, ASubfolderBecomesAFolderItemAndItsFilesFollowIt)
{
    Write(Watched(QStringLiteral("top.txt")));
    Write(Watched(QStringLiteral("sub/inner.txt")));
    QDir().mkpath(dir.filePath(QStringLiteral("outside")));
    Write(dir.filePath(QStringLiteral("outside/far.txt")));
    QFile::link(dir.filePath(QStringLiteral("outside")), Watched(QStringLiteral("linked")));
    const TOxRQId parent = NewFolder(QStringLiteral("Inbox"));
    TOxDirWatcher watch = Watch(parent, Watched(), OxDirWatcherFlagIncludeSubdirs);
    ASSERT_TRUE(ctlr->AddWatcher(watch));
    Cycle();
    EXPECT_EQ(Captions(parent), (QStringList { QStringLiteral("sub"), QStringLiteral("top.txt") }))
        << "a linked folder is not followed";
    const auto sub
        = Item(parent, true)->FindRelationshipByCaption(QStringLiteral("sub"), OxNaturesHolding, OxDirectionsFromItem);
    ASSERT_TRUE(sub);
    // The descent follows the folder item made while the thread waited.
    EXPECT_EQ(Captions(sub->GetToItemRQId()), QStringList { QStringLiteral("inner.txt") });
    // The second cycle has to find the item for sub again and descend from it, so that deeper
    // lands under the existing folder and not under a new one.
    Write(Watched(QStringLiteral("sub/deeper/last.txt")));
    Cycle();
    const auto deeper
        = Item(sub->GetToItemRQId(), true)
              ->FindRelationshipByCaption(QStringLiteral("deeper"), OxNaturesHolding, OxDirectionsFromItem);
    ASSERT_TRUE(deeper);
    EXPECT_EQ(Captions(deeper->GetToItemRQId()), QStringList { QStringLiteral("last.txt") });
    Cycle();
    EXPECT_EQ(Captions(parent).size(), 2) << "nothing is added twice";
    EXPECT_EQ(Captions(sub->GetToItemRQId()).size(), 2);
}

TEST_F(DirWatcherCtlrTest, AKnownFileIsReportedChangedOnlyWhenWrittenAfterIndexing)
{
    const QString file = Write(Watched(QStringLiteral("notes.txt")));
    const TOxRQId parent = NewFolder(QStringLiteral("Inbox"));
    TOxDirWatcher watch = Watch(parent, Watched(), 0);
    ASSERT_TRUE(ctlr->AddWatcher(watch));
    Cycle();
    ASSERT_EQ(Captions(parent), QStringList { QStringLiteral("notes.txt") });
    const auto relationship
        = Item(parent, true)
              ->FindRelationshipByCaption(QStringLiteral("notes.txt"), OxNaturesHolding, OxDirectionsFromItem);
    ASSERT_TRUE(relationship);
    const auto item = Item(relationship->GetToItemRQId(), true);
    // The date counts in days, so 1.0 / 24 is one hour. Indexing lies an hour after the first
    // write, and the later write time an hour after the indexing, which keeps clock precision out
    // of the result.
    item->SetLastIndexed(TOxDateTime(NowUtc().Value() + 1.0 / 24));
    Commit();
    changedItems.clear();
    Cycle();
    EXPECT_TRUE(changedItems.isEmpty()) << "indexed after its last write";
    EXPECT_EQ(Captions(parent).size(), 1);
    SetFileTimes(file, std::nullopt, std::nullopt, TOxDateTime(NowUtc().Value() + 2.0 / 24));
    Cycle();
    // The list travels with the next posted action or the next drain.
    ctlr->DrainActions();
    EXPECT_EQ(changedItems, QList<TOxRQId> { item->GetRQId() });
    EXPECT_EQ(Captions(parent).size(), 1) << "a changed file is not added again";
}

TEST_F(DirWatcherCtlrTest, AFileHeldElsewhereIsAddedOnlyWithAllowDuplicates)
{
    const QString file = Write(Watched(QStringLiteral("shared.pdf")));
    const TOxRQId elsewhere = NewFolder(QStringLiteral("Elsewhere"));
    // The file gets its item directly through the handler, without a watch, so that the look-up is
    // shown to go beyond the watched parent.
    host->Handler().FolderFilesFound(elsewhere, { file });
    ASSERT_EQ(Captions(elsewhere).size(), 1);
    for (const bool allow : { false, true }) {
        const TOxRQId parent = NewFolder(allow ? QStringLiteral("Allowed") : QStringLiteral("Refused"));
        TOxDirWatcher watch = Watch(parent, Watched(), allow ? OxDirWatcherFlagAllowDupTopics : 0);
        ASSERT_TRUE(ctlr->AddWatcher(watch));
        Cycle();
        EXPECT_EQ(Captions(parent).size(), allow ? 1 : 0) << allow;
        watch.Enabled = false;
        ctlr->UpdateWatcher(watch);
    }
}

TEST_F(DirWatcherCtlrTest, NamesDifferingInCaseAreTwoFiles)
{
    Write(Watched(QStringLiteral("Report.pdf")));
    const TOxRQId parent = NewFolder(QStringLiteral("Inbox"));
    TOxDirWatcher watch = Watch(parent, Watched(), 0);
    ASSERT_TRUE(ctlr->AddWatcher(watch));
    Cycle();
    ASSERT_EQ(Urls(parent).size(), 1);
    // This needs a file system that keeps the two names apart; otherwise the second write would
    // reopen the first file. The watch does not allow duplicates, so the two addresses must count
    // as different.
    Write(Watched(QStringLiteral("report.pdf")));
    Cycle();
    EXPECT_EQ(
        Urls(parent), (QStringList { Watched(QStringLiteral("Report.pdf")), Watched(QStringLiteral("report.pdf")) }));
}

TEST_F(DirWatcherCtlrTest, DisablingAWatchMidScanDropsItsFindings)
{
    for (const QString name : { QStringLiteral("1.txt"), QStringLiteral("2.txt"), QStringLiteral("3.txt") })
        Write(Watched(name));
    const TOxRQId parent = NewFolder(QStringLiteral("Inbox"));
    TOxDirWatcher watch = Watch(parent, Watched(), 0);
    ASSERT_TRUE(ctlr->AddWatcher(watch));
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set before the cycle is asked for, or the scan could run past its entries before the
        // hold takes effect.
        holdEntries = true;
    }
    const int before = served.load();
    ctlr->RunAllNow();
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits without running events, so nothing the scan may post is handled before the watch
        // is switched off. The predicate covers a scan that was held before the wait began.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [this] { return held > 0; }));
    }
    watch.Enabled = false;
    ASSERT_TRUE(ctlr->UpdateWatcher(watch));
    Release();
    ASSERT_TRUE(WaitFor([&] { return served.load() > before; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Captions(parent).isEmpty());
    bool enabled = true;
    EXPECT_TRUE(ctlr->IsWatcherActive(watch.WatchRQId, enabled));
    EXPECT_FALSE(enabled);
}

TEST_F(DirWatcherCtlrTest, AMissingFolderIsReportedOnceAndTheStopFlagEndsReports)
{
    for (const bool stop : { false, true }) {
        host.reset();
        MakeHost();
        int reports = 0;
        ctlr->OnFolderMissing = [&](const QString&, bool& stopFlag) {
            ++reports;
            stopFlag = stop;
        };
        const TOxRQId parent = NewFolder(stop ? QStringLiteral("Stopped") : QStringLiteral("Reported"));
        TOxDirWatcher first = Watch(parent, dir.filePath(QStringLiteral("gone1")), 0);
        TOxDirWatcher second = Watch(parent, dir.filePath(QStringLiteral("gone2")), 0);
        ASSERT_TRUE(ctlr->AddWatcher(first));
        ASSERT_TRUE(ctlr->AddWatcher(second));
        Cycle(2);
        Cycle(2);
        // Two folders over two cycles would make four reports if every scan reported. One report
        // for each folder makes 2; with the flag raised by the first report, the second folder
        // stays silent too, which makes 1.
        EXPECT_EQ(reports, stop ? 1 : 2) << stop;
        for (const TOxDirWatcher& watch : ctlr->Watchers())
            ctlr->DeleteWatcher(watch.WatchRQId);
    }
}

TEST_F(DirWatcherCtlrTest, StoppingReturnsWhileTheThreadWaitsForTheUi)
{
    const TOxRQId parent = NewFolder(QStringLiteral("Inbox"));
    TOxDirWatcher watch = Watch(parent, dir.filePath(QStringLiteral("gone")), 0);
    ASSERT_TRUE(ctlr->AddWatcher(watch));
    ctlr->SetActive(true);
    ctlr->Thread()->WakeUp.SetEvent();
    // No events run: the report waits unanswered.
    QThread::msleep(300);
    // The scan thread has had time to reach the missing folder and now waits for this very thread.
    // Stopping has to release it from that wait, for joining it first would leave both waiting.
    // The test sets no time limit of its own, so a failure would show as a hang.
    ctlr->SetActive(false);
    EXPECT_EQ(ctlr->Thread(), nullptr);
    EXPECT_FALSE(ctlr->Active());
}

TEST_F(DirWatcherCtlrTest, ANewFileIsFoundWithoutBeingAsked)
{
    const TOxRQId parent = NewFolder(QStringLiteral("Inbox"));
    TOxDirWatcher watch = Watch(parent, Watched(), 0);
    ASSERT_TRUE(ctlr->AddWatcher(watch));
    ctlr->ChangeSettleMs = 50;
    ctlr->Start(0);
    ASSERT_TRUE(ctlr->Active());
    // The file is written after Start and RunAllNow is not called, so the controller has to notice
    // it by itself.
    Write(Watched(QStringLiteral("dropped.txt")));
    EXPECT_TRUE(WaitFor([&] { return Captions(parent) == QStringList { QStringLiteral("dropped.txt") }; }));
}

TEST_F(DirWatcherCtlrTest, WatchesAreStoredAndDroppedWithTheirParent)
{
    const TOxRQId parent = NewFolder(QStringLiteral("Inbox"));
    const TOxRQId other = NewFolder(QStringLiteral("Kept"));
    TOxDirWatcher watch = Watch(parent, Watched(), OxDirWatcherFlagIncludeSubdirs, { QStringLiteral("pdf") });
    TOxDirWatcher kept = Watch(other, dir.filePath(QStringLiteral("other")), 0);
    ASSERT_TRUE(ctlr->AddWatcher(watch));
    ASSERT_TRUE(ctlr->AddWatcher(kept));
    // A watch is stored as an item in a folder with a fixed id, under a hidden place whose caption
    // is the watched path made into a valid file name.
    const auto folder = Item(MakeRQId(DefaultId(), QString(OxFolderWatchesFolderId)), true);
    const auto place
        = folder->FindRelationshipByCaption(MakeValidFileName(Watched()), OxNaturesHolding, OxDirectionsFromItem);
    ASSERT_TRUE(place);
    EXPECT_TRUE(place->GetHidden());

    // After a restart the watches come back from their items.
    host.reset();
    Reopen();
    controller->OnRepositoriesContent = [](int kind, const TOxCvReposChangeDescriptor* descriptor) {
        if (kind == 0 && descriptor) {
            TOxObsChangeRepositoryContent content;
            content.ChangeItemList = const_cast<TOxChangeItemList*>(&descriptor->Items);
            GetObsChangeCtlr()->Notify(QStringLiteral("RepositoriesContent"), descriptor->ChangeKind, &content);
        }
    };
    MakeHost();
    ctlr->LoadWatchers();
    TOxDirWatcherList loaded = ctlr->Watchers();
    ASSERT_EQ(loaded.size(), 2);
    const auto& back = loaded[0].ParentRQId == parent ? loaded[0] : loaded[1];
    EXPECT_EQ(back.FolderPath, Watched());
    EXPECT_TRUE(back.IncludeSubfolders && back.Enabled && !back.AcceptList);
    EXPECT_EQ(back.Extensions(), QStringList { QStringLiteral("pdf") });

    // Erasing the parent item drops its watch, and only its.
    TOxInfoSvcs* svcs = controller->FindInfoSvcs(DefaultId());
    // Deletes in the repository itself, past the controller. DrainChanges then delivers the
    // change, the forwarding turns it into a notification, and the watch goes with its parent.
    svcs->GetRepository()->DeleteItemRec(Main()->GetSessionHandle(svcs), parent.EntityId);
    controller->DrainChanges();
    ASSERT_TRUE(WaitFor([&] { return ctlr->Watchers().size() == 1; }));
    EXPECT_EQ(ctlr->Watchers()[0].ParentRQId, other);
    ctlr->LoadWatchers();
    EXPECT_EQ(ctlr->Watchers().size(), 1) << "the deletion is stored";
}

// A repository that asks the scan thread's session for its password: the
// question reaches the prompt on the UI thread and the answer, or the
// cancel, goes back to the session that asked.
TEST_F(DirWatcherCtlrTest, TheScanThreadsPasswordQuestionIsAnsweredOnTheUiThread)
{
    auto* svcs = dynamic_cast<TOxReposInfoSvcs*>(controller->FindInfoSvcs(DefaultId()));
    ASSERT_NE(svcs, nullptr);
    const auto sessions = [svcs] {
        QSet<qint32> handles;
        TOxISSessionIterator each(*svcs);
        for (each.First(); !each.Eof(); each.Next())
            handles.insert(each.GetCurrent());
        return handles;
    };
    const QSet<qint32> before = sessions();
    TOxDirWatcher watch = Watch(NewFolder(QStringLiteral("Inbox")), Watched(), 0);
    ASSERT_TRUE(ctlr->AddWatcher(watch));
    Cycle();
    const QSet<qint32> opened = sessions() - before;
    ASSERT_EQ(opened.size(), 1) << "the scan keeps one session of its own";
    const qint32 scanSession = *opened.begin();
    // The repository's own password callback, called below as the engine would call it, with the
    // scan's session handle, so no encrypted database is needed here.
    const TOxReposPasswordEvent ask = svcs->GetRepository()->GetOnPassword();
    ASSERT_TRUE(ask);

    struct Case {
        const char* name;
        bool answered;
    };
    for (const Case& c : { Case { "answered", true }, Case { "cancelled", false } }) {
        QStringList uiThreadPrompts;
        ctlr->OnPasswordRequest = [&](TOxInfoSvcs*, const QString&, bool& ok, QString& password) {
            uiThreadPrompts << (QThread::currentThread() == qApp->thread() ? QStringLiteral("ui")
                                                                           : QStringLiteral("other"));
            ok = c.answered;
            if (c.answered)
                password = QStringLiteral("tide 42");
        };
        // Starts as true so that a cancel has to turn it to false; an answer leaves it true.
        bool continueOpen = true;
        QString password;
        std::atomic<bool> done { false };
        // The engine asks from the thread that opens the database.
        std::thread engine([&] {
            ask(svcs->GetRepository().get(), scanSession, continueOpen, password);
            done = true;
        });
        // This thread keeps running events while the question is out. Joining the engine thread at
        // once would block the only thread that can answer it.
        const bool returned = WaitFor([&] { return done.load(); });
        // On a timeout the engine thread is still inside the callback. Draining the actions and
        // setting the answer event are there to let it out, so that it can be joined before the
        // assertion leaves the function; a std::thread destroyed while joinable ends the program.
        if (!returned) {
            ctlr->DrainActions();
            ctlr->Thread()->Answer.SetEvent();
        }
        engine.join();
        ASSERT_TRUE(returned) << c.name << ": the question was never answered";
        EXPECT_EQ(uiThreadPrompts, QStringList { QStringLiteral("ui") }) << c.name;
        EXPECT_EQ(continueOpen, c.answered) << c.name;
        EXPECT_EQ(password, c.answered ? QStringLiteral("tide 42") : QString()) << c.name;
    }
    // The scan goes on after the question.
    Write(Watched(QStringLiteral("after.txt")));
    Cycle();
    EXPECT_EQ(Captions(watch.ParentRQId), QStringList { QStringLiteral("after.txt") });
}

// A really encrypted repository: the user's password opens it once, as the
// program adds it; its agent keeps the key, so the scan thread's own session
// opens without a second question, and the file found becomes an item there.
TEST_F(DirWatcherCtlrTest, AnEncryptedRepositoryIsScannedWithTheKeyItWasOpenedWith)
{
    const QString secret = QStringLiteral("lantern-Quay-19");
    const TOxRQId parent = NewChild(Root(otherId), OxItemTypeFolder, QStringLiteral("Vault inbox"))->GetRQId();
    Commit();
    // The folder item was made before encryption. The repository is then removed, since encrypting
    // works on its database, and added again below; it must come back with its old id, or parent
    // would point nowhere.
    controller->RemoveRepository(otherId);
    const QString folder = temp.filePath(QStringLiteral("db2"));
    TOxDBCrypt(folder).Run(QString(), secret);
    ASSERT_TRUE(OxSqliteFileIsEncrypted(JoinPath(folder, OxRepositoryDatabaseFileName)));
    int userAsked = 0;
    controller->OnPassword = [&](const QString&, bool& ok, QString& password) {
        ++userAsked;
        ok = true;
        password = secret;
    };
    TOxRepositoryValues values;
    values.DBDirectory = folder;
    values.TmpDirectory = temp.filePath(QStringLiteral("p2"));
    values.LocalWorkDirectory = temp.filePath(QStringLiteral("w2"));
    ASSERT_EQ(controller->AddRepository(values), otherId);
    EXPECT_EQ(userAsked, 1);

    QStringList scanAsked;
    // Declines, so a scan that had to ask would get no password and would also leave its trace in
    // scanAsked.
    ctlr->OnPasswordRequest = [&](TOxInfoSvcs*, const QString&, bool& ok, QString&) {
        scanAsked << QStringLiteral("asked");
        ok = false;
    };
    TOxDirWatcher watch = Watch(parent, Watched(), 0);
    ASSERT_TRUE(ctlr->AddWatcher(watch));
    Write(Watched(QStringLiteral("sealed.txt")));
    Cycle();
    EXPECT_TRUE(WaitFor([&] { return Captions(parent) == QStringList { QStringLiteral("sealed.txt") }; }, 5000))
        << Captions(parent).join(u',').toStdString();
    EXPECT_TRUE(scanAsked.isEmpty()) << "the scan asked for a password the program holds";
    EXPECT_EQ(userAsked, 1) << "the user was asked again";
}

namespace {

const char* const SharedFolderVariable = "CORVELLE_DW_SHARED_DB";
const char* const SharedParentVariable = "CORVELLE_DW_SHARED_PARENT";
const char* const WatchedFolderVariable = "CORVELLE_DW_WATCHED";
// Marks the one line of the child's output that carries the result, among what the test framework
// prints.
const QByteArray CaptionsMark = QByteArrayLiteral("@@ ");

} // namespace

// The second program of TwoProgramsWatchingOneFolderMakeEachFileOneItem: its
// own profile and controller, the first program's repository added beside
// its own, one watch on the same folder under the same parent, one cycle; it
// prints what the parent then holds.
TEST_F(DirWatcherCtlrTest, DISABLED_SecondProgram)
{
    const QString shared = qEnvironmentVariable(SharedFolderVariable);
    if (shared.isEmpty())
        GTEST_SKIP() << "runs only as the second program of TwoProgramsWatchingOneFolderMakeEachFileOneItem";
    const QStringList parentId = qEnvironmentVariable(SharedParentVariable).split(u'|');
    ASSERT_EQ(parentId.size(), 2);
    const TOxRQId parent = MakeRQId(parentId.at(0), parentId.at(1));
    // The fixture's own second repository makes way for the shared one, which has to come up with
    // the parent's repository id. The temporary and work folders stay private to this process;
    // only the database folder is shared.
    controller->RemoveRepository(otherId);
    TOxRepositoryValues values;
    values.DBDirectory = shared;
    values.TmpDirectory = temp.filePath(QStringLiteral("p2"));
    values.LocalWorkDirectory = temp.filePath(QStringLiteral("w2"));
    ASSERT_EQ(controller->AddRepository(values), parent.ReposId);
    TOxDirWatcher watch = Watch(parent, qEnvironmentVariable(WatchedFolderVariable), 0);
    ASSERT_TRUE(ctlr->AddWatcher(watch));
    Cycle();
    QStringList held = Captions(parent);
    held.sort();
    std::printf("%s%s\n", CaptionsMark.constData(), qPrintable(held.join(u',')));
    std::fflush(stdout);
}

// Two programs on one repository, each with its folder-watch controller and a
// watch on one folder under one parent: a file one of them made an item is
// not added again by the other, whichever scans first. (Two scans of one new
// file at the very same moment may each add it: nothing locks across
// programs between a scan's look-up and its add.)
TEST_F(DirWatcherCtlrTest, TwoProgramsWatchingOneFolderMakeEachFileOneItem)
{
    const TOxRQId parent = NewChild(Root(otherId), OxItemTypeFolder, QStringLiteral("Shared inbox"))->GetRQId();
    Commit();
    TOxDirWatcher watch = Watch(parent, Watched(), 0);
    ASSERT_TRUE(ctlr->AddWatcher(watch));
    Write(Watched(QStringLiteral("first.txt")));
    Cycle();
    ASSERT_EQ(Captions(parent), QStringList { QStringLiteral("first.txt") });
    // Written after this program's cycle and so left for the second program. Waiting for the child
    // below runs no events here, so this program adds no item meanwhile.
    Write(Watched(QStringLiteral("second.txt")));

    const auto second = OxStartTestChild(QStringLiteral("DirWatcherCtlrTest.DISABLED_SecondProgram"),
        { { SharedFolderVariable, temp.filePath(QStringLiteral("db2")) },
            { SharedParentVariable, parent.ReposId + QLatin1Char('|') + parent.EntityId },
            { WatchedFolderVariable, Watched() } });
    ASSERT_TRUE(second->waitForFinished(90000));
    const QByteArray output = second->readAll();
    EXPECT_EQ(second->exitCode(), 0) << output.toStdString();
    QString seen;
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith(CaptionsMark))
            seen = QString::fromUtf8(line.mid(CaptionsMark.size())).trimmed();
    // first.txt is there once though the second program scanned it too; a double item would read
    // first.txt,first.txt,second.txt.
    EXPECT_EQ(seen, QStringLiteral("first.txt,second.txt")) << "what the second program saw; " << output.toStdString();

    // This program scans again: the second program's item is there already.
    Cycle();
    QStringList held = Captions(parent);
    held.sort();
    EXPECT_EQ(held, (QStringList { QStringLiteral("first.txt"), QStringLiteral("second.txt") }));
}
