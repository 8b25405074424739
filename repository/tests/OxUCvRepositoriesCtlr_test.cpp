/*
 * Drives a repositories controller over local repositories in temporary folders, with an index
 * service attached, and checks what its callbacks receive. Changes and state notices, also those
 * raised on other threads, wait in the controller until IsRunning answers true; they are handed on
 * when the event loop handles a message or, for changes, when DrainChanges is called. Other tests
 * cover adding, updating and removing repositories, password prompts and the contexts each thread
 * has. The second fixture writes a repository item into the default repository through an agent of
 * its own, before a controller opens it, to test how such items are opened and repaired.
 */
#include "OxUCvFolderItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepositoryItems.h"
#include "OxUDBCrypt.h"
#include "OxUIndexService.h"
#include "OxUToolsText.h"

#include "OxTestSupport.h"
#include "support/OxAgentTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <thread>
#include <typeinfo>

#include <gtest/gtest.h>

namespace {

// Holds one controller wired to callbacks that record what they are given, and the index service
// it registers repositories with. No repository is open after SetUp: a test calls
// OpenDefaultRepository itself, so it can replace callbacks or prepare the folder first.
class RepositoriesCtlrTest : public AgentFoldersTest {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        // The first session of a context on a new repository makes its
        // system folders.
        RegisterCvFolderItemClass();
        MakeFolders();
        controller = std::make_unique<TOxCvRepositoriesController>();
        // Reads the member at the time of the call, so a test moves the controller into the
        // running state by setting the flag alone.
        controller->IsRunning = [this] { return running; };
        // The descriptor is null for the notices that begin and end a batch (kinds 1 and 2) and
        // set for a change (kind 0). So "changed" counts changes only, while "delivered" takes in
        // the other notices too.
        controller->OnRepositoriesContent = [this](int kind, const TOxCvReposChangeDescriptor* descriptor) {
            deliveredOn << QThread::currentThread();
            delivered << kind;
            if (descriptor)
                changed << descriptor->ChangeKind;
        };
        indexService = std::make_unique<TOxIndexService>();
        indexService->PauseAfterRequestMs = 0;
        controller->SetIndexService(indexService.get());
        values.DBDirectory = dbDir;
        values.TmpDirectory = privateDir;
    }

    void TearDown() override
    {
        // The controller unregisters its repositories from the index service as it goes away, so
        // the service has to outlive it.
        controller.reset();
        indexService.reset();
    }

    // An item written through the default repository's agent, as any thread would.
    void Change()
    {
        // Needs an open default repository, as the result of FindInfoSvcs is used unchecked. The
        // session is opened and closed here, on the calling thread, so no session is shared
        // between threads. One call gives one change of kind 3.
        auto agent = controller->FindInfoSvcs(controller->GetDefaultRepositoryId())->GetRepository();
        const qint32 session = agent->OpenSession();
        TOxCvItemRec rec;
        agent->WriteItemRec(session, rec);
        agent->CloseSession(session);
    }

    std::unique_ptr<TOxCvRepositoriesController> controller;
    TOxRepositoryValues values;
    bool running = false;
    // Filled by the callback from SetUp; a test that installs its own OnRepositoriesContent leaves
    // these lists empty unless it writes to them itself.
    QList<int> delivered;
    QList<QThread*> deliveredOn;
    QList<int> changed;
    std::unique_ptr<TOxIndexService> indexService;
};

TEST_F(RepositoriesCtlrTest, ChangesBeforeTheRunningStateWaitForTheFirstDrain)
{
    controller->OpenDefaultRepository(values);
    ASSERT_FALSE(controller->GetDefaultRepositoryId().isEmpty());
    EXPECT_EQ(indexService->GetRegisteredCount(), 1);
    // Committed on a worker thread, as the index service or an import would.
    std::thread worker([this] {
        for (int i = 0; i < 3; ++i)
            Change();
    });
    // Joined before the events are processed, so the three changes are committed by then and an
    // empty list means they were held back, not that they were late.
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(delivered.isEmpty()) << "nothing is handed on before the running state";
    // Setting the flag hands nothing on by itself. The fourth change brings a new message, and the
    // drain it starts delivers the three waiting changes along with its own: 3 + 1 = 4.
    running = true;
    std::thread([this] { Change(); }).join();
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return changed.size() >= 4;
        },
        5000));
    // The wait ends at four or more, so the exact count is checked separately to catch a change
    // delivered twice.
    EXPECT_EQ(changed.size(), 4);
    for (int kind : changed)
        EXPECT_EQ(kind, 3);
    for (QThread* thread : deliveredOn)
        EXPECT_EQ(thread, QThread::currentThread()) << "observers run on the controller's thread only";
}

TEST_F(RepositoriesCtlrTest, StateNoticesWaitForTheRunningStateAndReachTheUiThreadInOrder)
{
    QList<quint8> states;
    QList<QThread*> statesOn;
    controller->OnRepositoryStateChanged = [&](const QString& id, quint8 state, int agentKind) {
        EXPECT_EQ(id, controller->GetDefaultRepositoryId());
        EXPECT_EQ(agentKind, 0);
        states << state;
        statesOn << QThread::currentThread();
    };
    controller->OpenDefaultRepository(values);
    // FindInfoSvcs answers the base type, while SetEnabled belongs to the derived one.
    auto* infoSvcs = dynamic_cast<TOxReposInfoSvcs*>(controller->FindInfoSvcs(controller->GetDefaultRepositoryId()));
    ASSERT_NE(infoSvcs, nullptr);
    // Joining at once keeps the order fixed: this Closed notice is queued before the later call
    // can queue an Open one.
    std::thread([infoSvcs] { infoSvcs->SetEnabled(false); }).join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(states.isEmpty());

    // Messages handled before the running state are gone; the notices wait
    // for the next one.
    running = true;
    QCoreApplication::processEvents();
    EXPECT_TRUE(states.isEmpty());
    std::thread([infoSvcs] { infoSvcs->SetEnabled(true); }).join();
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return states.size() >= 3;
        },
        5000));
    // The first Open comes from opening the default repository, Closed and the second Open from
    // the two threads. Two of the three were therefore queued before the running state and must
    // still come first.
    EXPECT_EQ(states,
        QList<quint8>({ TOxReposInfoSvcs::StateOpen, TOxReposInfoSvcs::StateClosed, TOxReposInfoSvcs::StateOpen }));
    for (QThread* thread : statesOn)
        EXPECT_EQ(thread, QThread::currentThread());
}

// A handler that raises stops the drain; what it had not handed on stays
// queued for the next message, in order.
TEST_F(RepositoriesCtlrTest, ARaisingObserverLeavesTheRestQueued)
{
    controller->OpenDefaultRepository(values);
    running = true;
    int calls = 0;
    // Only changes are counted, as the null test comes before the increment. The first change
    // raises with calls at 1; offered again it makes calls 2, and the next change makes it 3, so
    // two kinds are recorded in the end.
    controller->OnRepositoriesContent = [&](int, const TOxCvReposChangeDescriptor* descriptor) {
        if (descriptor && ++calls == 1)
            throw EOxCvRepositoriesCtlrException(QStringLiteral("observer failed"));
        if (descriptor)
            changed << descriptor->ChangeKind;
    };
    Change();
    Change();
    // Drained by a direct call, so the exception reaches the test without having to pass through
    // Qt's event loop, which does not support exceptions thrown from handlers.
    EXPECT_THROW(controller->DrainChanges(), EOxCvRepositoriesCtlrException);
    EXPECT_TRUE(changed.isEmpty());
    controller->DrainChanges();
    EXPECT_EQ(changed.size(), 2) << "the notice that failed is offered again, then the next";
}

// Differs from its base in its dynamic type only. NoticeText prints that type, so a queue that
// rebuilt the notice as a plain descriptor would give another text.
class TMarkedDescriptor : public TOxCvReposChangeDescriptor {
public:
    using TOxCvReposChangeDescriptor::TOxCvReposChangeDescriptor;
};

// The same for an item: it carries no data of its own, and only its type name tells whether the
// object given is the object handed on.
class TMarkedChangeItem : public TOxChangeItem { };

QString NoticeText(const QString& text)
{
    // Qt compares a null string and an empty one as equal, so they need different texts here: a
    // null id gives (null), an empty one a pair of quotes.
    return text.isNull() ? QStringLiteral("(null)") : QLatin1Char('"') + text + QLatin1Char('"');
}

// Every value a window can read of a notice, null ids told from empty ones.
QString NoticeText(int kind, const TOxCvReposChangeDescriptor* descriptor)
{
    // A notice without a descriptor is its kind alone, such as "1". The kind of the notice comes
    // first and that of the descriptor follows the type name, so the two cannot be confused.
    QString text = QString::number(kind);
    if (!descriptor)
        return text;
    // For a polymorphic class, typeid on the dereferenced pointer names the object's real type and
    // not the declared one; the subclass cases depend on this.
    text += QStringLiteral(" %1 %2:").arg(QString::fromLatin1(typeid(*descriptor).name())).arg(descriptor->ChangeKind);
    for (int i = 0; i < descriptor->Items.GetCount(); ++i) {
        const TOxChangeItem* item = descriptor->Items.GetItem(i);
        // Each arg call fills the lowest numbers still open, so the calls have to follow the order
        // of the markers; a call with several strings fills that many at once. Later calls also
        // search the text already filled in, so ids used here must not contain a percent sign
        // followed by a digit.
        text += QStringLiteral(" [%1 %2 %3,%4 %5 %6 %7,%8 %9,%10 %11 %12]")
                    .arg(QString::fromLatin1(typeid(*item).name()))
                    .arg(item->EntityKind)
                    .arg(NoticeText(item->EntityId.ReposId), NoticeText(item->EntityId.EntityId))
                    .arg(item->TypeCode)
                    .arg(item->ChangeKind)
                    .arg(NoticeText(item->FromId.ReposId), NoticeText(item->FromId.EntityId),
                        NoticeText(item->ToId.ReposId), NoticeText(item->ToId.EntityId))
                    .arg(item->Nature)
                    .arg(item->Flag);
    }
    return text;
}

// Notices wait in the controller in a form of its own until the window takes
// them: what the window reads is what the services gave, whatever its shape,
// also a notice offered again after an observer raised, and past the number
// of repositories the queue names by position.
TEST_F(RepositoriesCtlrTest, AWindowReadsEachNoticeAsTheServicesGaveIt)
{
    controller->OpenDefaultRepository(values);
    running = true;
    auto* infoSvcs = dynamic_cast<TOxReposInfoSvcs*>(controller->FindInfoSvcs(controller->GetDefaultRepositoryId()));
    ASSERT_NE(infoSvcs, nullptr);
    const QString repos = controller->GetDefaultRepositoryId();
    const QString other = QStringLiteral("{6C1B8E0A-0000-4000-8000-000000000001}");
    // Builds a descriptor with a single item. The kind of the descriptor and the change kind of
    // the item are separate arguments so that a notice can be given two different ones, as in the
    // case with 6 and 3 below.
    const auto one = [](quint8 descriptorKind, quint8 entityKind, const TOxRQId& entity, qint32 type, quint8 change,
                         const TOxRQId& from, const TOxRQId& to, quint8 nature, quint8 flag) {
        auto descriptor = std::make_unique<TOxCvReposChangeDescriptor>(descriptorKind);
        descriptor->AddItem(entityKind, entity, type, change, from, to, nature, flag);
        return descriptor;
    };
    // Owns the notices until they are handed to the services' event further down; after that the
    // pointers in it are empty.
    std::vector<std::unique_ptr<TOxCvReposChangeDescriptor>> notices;
    // An item added, a relationship across two repositories, an extension.
    notices.push_back(one(3, OxEntityKindItem, { repos, QStringLiteral("I1") }, 7, 3, {}, {}, 0, 0));
    notices.push_back(one(6, OxEntityKindRelationship, { repos, QStringLiteral("R1") }, 2, 6,
        { repos, QStringLiteral("I1") }, { other, QStringLiteral("I2") }, 2, 1));
    notices.push_back(one(
        4, OxEntityKindExtension, { other, QStringLiteral("E1") }, -1, 4, { repos, QStringLiteral("I1") }, {}, 0, 0));
    // Empty ids that are not null, and a descriptor whose kind differs from its item's.
    notices.push_back(one(
        6, OxEntityKindItem, { QStringLiteral(""), QStringLiteral("") }, 0, 3, { QStringLiteral(""), {} }, {}, 1, 0));
    // Two items, a subclassed descriptor, a subclassed item, no item.
    auto two = one(6, OxEntityKindItem, { repos, QStringLiteral("I3") }, 1, 6, {}, {}, 0, 0);
    two->AddItem(OxEntityKindItem, { repos, QStringLiteral("I4") }, 1, 4);
    notices.push_back(std::move(two));
    auto marked = std::make_unique<TMarkedDescriptor>(3);
    marked->AddItem(OxEntityKindItem, { repos, QStringLiteral("I5") }, 1, 3);
    notices.push_back(std::move(marked));
    auto markedItem = std::make_unique<TOxCvReposChangeDescriptor>(3);
    markedItem->Items.Add(new TMarkedChangeItem);
    notices.push_back(std::move(markedItem));
    // A descriptor without items must still arrive as a notice of its own; its text ends after the
    // colon.
    notices.push_back(std::make_unique<TOxCvReposChangeDescriptor>(6));
    // More repositories than a byte names.
    for (int i = 0; i < 300; ++i)
        notices.push_back(one(3, OxEntityKindItem, { QStringLiteral("{R%1}").arg(i), QStringLiteral("I%1").arg(i) }, 1,
            3, { repos, QStringLiteral("P") }, {}, 0, 0));

    // The expected texts are made before the notices are moved away, as nothing can be read from
    // them afterwards. The list has 310 entries: eight shapes, 300 notices naming one repository
    // each, and the begin and end notices around them.
    QStringList given { NoticeText(1, nullptr) };
    for (const auto& notice : notices)
        given << NoticeText(0, notice.get());
    given << NoticeText(2, nullptr);

    QStringList read;
    int offered = 0;
    controller->OnRepositoriesContent = [&](int kind, const TOxCvReposChangeDescriptor* descriptor) {
        // Offers are counted with the begin notice included, so the third is the relationship R1,
        // after the begin notice and item I1. It raises before its text is recorded and is
        // recorded when offered again, so it appears once in the list.
        if (++offered == 3)
            throw EOxCvRepositoriesCtlrException(QStringLiteral("observer failed"));
        read << NoticeText(kind, descriptor);
    };
    // The events are raised by hand with the services as sender, so the notices can have any shape
    // without a matching write to the repository.
    infoSvcs->OnChangesBegin(infoSvcs);
    for (auto& notice : notices)
        infoSvcs->OnChange(infoSvcs, std::move(notice));
    infoSvcs->OnChangesEnd(infoSvcs);
    // The first drain records two texts and stops at the third; the second has to go on from
    // there, with the remaining 308.
    EXPECT_THROW(controller->DrainChanges(), EOxCvRepositoriesCtlrException);
    controller->DrainChanges();
    EXPECT_EQ(read, given);
}

// A worker's burst of notices, handed on while an observer lets the event
// loop run (as a tree following a long batch does): each notice reaches the
// observer once, in the order written, also those queued during the drain.
TEST_F(RepositoriesCtlrTest, ABurstOfNoticesIsHandedOnOnceEachInOrder)
{
    controller->OpenDefaultRepository(values);
    running = true;
    QStringList seen;
    controller->OnRepositoriesContent = [&](int, const TOxCvReposChangeDescriptor* descriptor) {
        if (!descriptor)
            return;
        for (int i = 0; i < descriptor->Items.GetCount(); ++i)
            if (descriptor->Items.GetItem(i)->EntityKind == OxEntityKindItem)
                seen << descriptor->Items.GetItem(i)->EntityId.EntityId;
        // Runs inside the drain that called the observer, so messages posted by the worker are
        // handled while that drain is unfinished. A nested drain must neither repeat the current
        // notice nor let a later one overtake it.
        QCoreApplication::processEvents();
    };
    // Taken before the thread starts, so the worker uses the agent alone and does not call the
    // controller.
    auto agent = controller->FindInfoSvcs(controller->GetDefaultRepositoryId())->GetRepository();
    QStringList written;
    std::thread worker([&] {
        const qint32 session = agent->OpenSession();
        for (int i = 0; i < 300; ++i) {
            TOxCvItemRec rec;
            agent->WriteItemRec(session, rec);
            // The record is written without an id and holds the new one after the call. Only the
            // worker touches this list until it is joined.
            written << rec.Id;
        }
        agent->CloseSession(session);
    });
    // Drains run while the worker is still writing.
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return seen.size() >= 300;
        },
        20000))
        << "notices lost: " << seen.size();
    // The wait above uses EXPECT and not ASSERT: leaving the test with the thread still joinable
    // would end the whole process.
    worker.join();
    // Handles what is still waiting after the last write. A notice handed on twice would make the
    // list longer than the 300 ids written.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, written);
}

TEST_F(RepositoriesCtlrTest, ListedLocalRepositoriesOpenAndRemovalEndsTheDefault)
{
    const QString otherDir = tempDir.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(otherDir));
    QString otherId;
    {
        // Opens the other folder once with an agent of its own to learn its repository id, which
        // the controller must later list it under.
        TOxCvRepositoryAgentLocal other;
        other.SetDBDirectory(otherDir);
        other.SetPrivateDir(privateDir);
        const qint32 session = other.OpenSession();
        otherId = other.GetRepositoryId(session);
        other.CloseSession(session);
    }
    {
        auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
        agent->SetDBDirectory(dbDir);
        agent->SetPrivateDir(privateDir);
        const qint32 session = agent->OpenSession();
        const QString reposId = agent->GetRepositoryId(session);
        TOxCvItemRec root;
        // Both relationships below start at the root item, so its row is written first.
        root.Id = OxRootItemId;
        agent->WriteItemRec(session, root);
        // Writes two items under the root: an enabled one that names the other folder and a
        // disabled one that names the default repository's own folder.
        for (bool enabled : { true, false }) {
            TOxCvItemRec item;
            item.ItemType = 13;
            agent->WriteItemRec(session, item);
            // The item's row and its repository row are joined by the id that WriteItemRec filled
            // in, so the item has to be written first.
            TOxCvLocalRepositoryItemRec rec { item.Id, enabled ? otherDir : dbDir, privateDir, QString(), enabled };
            agent->WriteLocalRepositoryRec(session, rec);
            TOxCvRelshipRec rel;
            rel.FromItem = MakeRQId(reposId, OxRootItemId);
            rel.ToItem = MakeRQId(reposId, item.Id);
            agent->WriteRelshipRec(session, rel);
        }
        agent->CloseSession(session);
    }
    controller->OpenDefaultRepository(values);
    EXPECT_NE(controller->FindInfoSvcs(otherId), nullptr);
    // The default repository and the enabled item make two; the disabled item adds nothing.
    EXPECT_EQ(indexService->GetRegisteredCount(), 2);
    const QString defaultId = controller->GetDefaultRepositoryId();
    // The other repository stays listed when the default one goes, and it does not take its place:
    // the default id becomes empty.
    controller->RemoveRepository(defaultId);
    EXPECT_TRUE(controller->GetDefaultRepositoryId().isEmpty());
    EXPECT_EQ(controller->FindInfoSvcs(defaultId), nullptr);
    EXPECT_EQ(indexService->GetRegisteredCount(), 1);
    // Removing an id that is no longer listed changes nothing and raises nothing.
    controller->RemoveRepository(defaultId);
    EXPECT_EQ(indexService->GetRegisteredCount(), 1);
    controller->RemoveRepository(otherId);
    EXPECT_EQ(indexService->GetRegisteredCount(), 0);
}

TEST_F(RepositoriesCtlrTest, RefusedAndServerRepositoriesRaise)
{
    // Clearing the flag refuses the repository. The text for the user is left empty here, so the
    // message holds only the controller's own words and the folder.
    controller->OnBeforeAddRepository = [](const TOxRepositoryValues&, bool& proceed, QString&) { proceed = false; };
    EXPECT_EQ(OxMessageOf<EOxCvRepositoriesCtlrException>([&] { controller->AddRepository(values); }),
        QStringLiteral("Unable to add local repository from folder \"%1\"").arg(dbDir));
    // Taken away so that the next refusal comes from the controller itself and not from this
    // callback.
    controller->OnBeforeAddRepository = nullptr;
    TOxRepositoryValues server;
    server.IsServer = true;
    server.HostName = QStringLiteral("example.org");
    EXPECT_TRUE(OxMessageOf<EOxCvRepositoriesCtlrException>([&] { controller->AddRepository(server); })
                    .startsWith(QStringLiteral("Unable to add server repository for host example.org")));
}

// Removing a repository while the indexing thread runs waits for it to let go
// of its session, and a controller going away lets go of the rest.
TEST_F(RepositoriesCtlrTest, TheRunningIndexServiceReleasesRemovedRepositories)
{
    controller->OpenDefaultRepository(values);
    const QString defaultId = controller->GetDefaultRepositoryId();
    // The shared pointer keeps the agent alive after its repository is removed; the session opened
    // on it is the one the index service is initialized with.
    auto agent = controller->FindInfoSvcs(defaultId)->GetRepository();
    const qint32 session = agent->OpenSession();
    indexService->Initialize(session);
    indexService->Start();
    ASSERT_EQ(indexService->GetRegisteredCount(), 1);
    // Called with the service's thread started, so the count of zero right after it shows that the
    // removal does not return before the repository is released.
    controller->RemoveRepository(defaultId);
    EXPECT_EQ(indexService->GetRegisteredCount(), 0);
    EXPECT_EQ(controller->FindInfoSvcs(defaultId), nullptr);

    // The id belongs to the repository in the folder, so adding the same folder again answers the
    // same id.
    EXPECT_EQ(controller->AddRepository(values), defaultId);
    EXPECT_EQ(indexService->GetRegisteredCount(), 1);
    controller.reset();
    EXPECT_EQ(indexService->GetRegisteredCount(), 0);
    // The service stops before the session it was initialized with is closed.
    indexService->Shutdown();
    agent->CloseSession(session);
}

// An encrypted default repository: the controller's own password event is
// asked while the repository is added, with the name it is added under.
TEST_F(RepositoriesCtlrTest, AnEncryptedRepositoryIsOpenedThroughTheControllersPasswordEvent)
{
    const QString secret = QStringLiteral("harbour seven");
    {
        TOxCvRepositoryAgentLocal agent;
        agent.SetDBDirectory(dbDir);
        agent.SetPrivateDir(privateDir);
        agent.CloseSession(agent.OpenSession());
    }
    // The folder was not encrypted before, hence the empty old password.
    TOxDBCrypt(dbDir).Run(QString(), secret);

    struct TCase {
        const char* Name;
        // What the database check before the add filled in.
        QString CheckPassword;
        // Given in turn, one for each prompt; a prompt beyond the last answer counts as the user
        // cancelling.
        QStringList Answers;
        int Prompts;
        bool Added;
        // Times the user is told a password was refused before a prompt.
        int Refusals;
    };
    // In the first case the prompts are answered "wrong" and then the secret, so there are two
    // prompts and one refusal. In the last case the refused password comes from the check, so the
    // one refusal is reported before the only prompt.
    const TCase cases[] = {
        { "asked again after a wrong password", {}, { QStringLiteral("wrong"), secret }, 2, true, 1 },
        { "cancelled", {}, {}, 1, false, 0 },
        { "the check's password opens it", secret, {}, 0, true, 0 },
        { "a wrong password from the check is asked of the user", QStringLiteral("wrong"), { secret }, 1, true, 1 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts with a controller that has no repository, but they share the fixture's
        // index service.
        controller = std::make_unique<TOxCvRepositoriesController>();
        controller->SetIndexService(indexService.get());
        QStringList prompts;
        controller->OnPassword = [&](const QString& prompt, bool& continueFlag, QString& password) {
            // The number of prompts so far is also the index of the next answer. With no answers,
            // 0 < 0 is false and the first prompt cancels; the prompt is recorded either way. This
            // also ends the loop of questions if a password is refused more often than expected.
            continueFlag = prompts.size() < c.Answers.size();
            if (continueFlag)
                password = c.Answers.at(prompts.size());
            prompts << prompt;
        };
        controller->OnBeforeAddRepository = [&c](const TOxRepositoryValues&, bool&, QString& password) {
            password = c.CheckPassword;
        };
        int refusals = 0;
        controller->OnPasswordRefused = [&] { ++refusals; };
        if (c.Added) {
            controller->OpenDefaultRepository(values);
        } else {
            EXPECT_ANY_THROW(controller->OpenDefaultRepository(values));
        }
        EXPECT_EQ(prompts.size(), c.Prompts);
        EXPECT_EQ(refusals, c.Refusals);
        for (const QString& prompt : prompts)
            EXPECT_EQ(prompt, QStringLiteral("Default Repository"));
        EXPECT_EQ(controller->GetDefaultRepositoryId().isEmpty(), !c.Added);
        EXPECT_EQ(indexService->GetRegisteredCount(), c.Added ? 1 : 0);
        if (c.Added) {
            // Later sessions get the password from the services, unasked.
            TOxAllRepositoriesContext later;
            // A new context has no session yet, so this opens one on the encrypted repository. The
            // number of prompts must not grow by it.
            EXPECT_NE(later.GetSessionHandle(controller->FindInfoSvcs(controller->GetDefaultRepositoryId())), 0);
            later.CloseAllSessions();
            EXPECT_EQ(prompts.size(), c.Prompts);
        }
        // Unregisters the repository, so the next case finds the index service's count back at
        // zero.
        controller.reset();
    }
}

// The default repository holds a local repository item whose entity id is
// not the id of the repository in its folder (as after copying a folder).
class RepositoriesCtlrItemTest : public RepositoriesCtlrTest {
protected:
    void SetUp() override
    {
        RegisterCvRepositoryItemClasses();
        RepositoriesCtlrTest::SetUp();
    }

    // A repository in a folder of its own; answers its id.
    QString MakeRepository(const QString& name)
    {
        const QString folder = tempDir.filePath(name);
        // EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // answers one.
        EXPECT_TRUE(QDir().mkpath(folder));
        TOxCvRepositoryAgentLocal other;
        other.SetDBDirectory(folder);
        other.SetPrivateDir(privateDir);
        const qint32 session = other.OpenSession();
        const QString id = other.GetRepositoryId(session);
        other.CloseSession(session);
        return id;
    }

    // Rows of the default repository: the root, a folder "Shared" under it,
    // and the item under both (by default as "Archive" and "Old archive").
    void WriteRepositoryItem(const QString& itemId, const QString& folder, bool enabled = true,
        const QString& caption = QStringLiteral("Archive"),
        const QString& sharedCaption = QStringLiteral("Old archive"))
    {
        // Uses an agent of its own, so it works with no controller present. The item id and the
        // folder are independent arguments: a test can name an id that differs from that of the
        // repository in the folder.
        auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
        agent->SetDBDirectory(dbDir);
        agent->SetPrivateDir(privateDir);
        const qint32 session = agent->OpenSession();
        const QString reposId = agent->GetRepositoryId(session);
        TOxCvItemRec root;
        root.Id = OxRootItemId;
        agent->WriteItemRec(session, root);
        TOxCvItemRec shared;
        agent->WriteItemRec(session, shared);
        // The id exists only after the write. Each call makes another "Shared" folder and
        // overwrites this member with its id.
        sharedId = shared.Id;
        TOxCvItemRec item;
        item.Id = itemId;
        item.ItemType = 13;
        agent->WriteItemRec(session, item);
        TOxCvLocalRepositoryItemRec rec { itemId, folder, privateDir, QString(), enabled };
        agent->WriteLocalRepositoryRec(session, rec);
        const auto relate = [&](const QString& from, const QString& to, const QString& caption) {
            TOxCvRelshipRec rel;
            rel.FromItem = MakeRQId(reposId, from);
            rel.ToItem = MakeRQId(reposId, to);
            rel.Caption = caption;
            agent->WriteRelshipRec(session, rel);
        };
        relate(OxRootItemId, sharedId, QStringLiteral("Shared"));
        relate(OxRootItemId, itemId, caption);
        // The second parent makes the item reachable in two places under different captions, so a
        // repair that moves only one relationship is noticed.
        relate(sharedId, itemId, sharedCaption);
        agent->CloseSession(session);
    }

    // The captions of the item's holding parents, read by a context of its
    // own from the file, sorted.
    QStringList ParentCaptions(const QString& itemId, bool* exists = nullptr)
    {
        // The default repository must be open in the controller, as its services are used
        // unchecked.
        TOxAllRepositoriesContext reader;
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(controller->GetDefaultRepositoryId());
        const qint32 session = reader.GetSessionHandle(infoSvcs);
        QStringList captions;
        const IOxCvItemPtr item = infoSvcs->GetItem(session, itemId);
        // An item without parents and an item that does not exist both give an empty list; this
        // flag tells them apart.
        if (exists)
            *exists = item != nullptr;
        if (item) {
            const auto parents = item->GetRelationshipsIterator(1, 1);
            for (parents->First(); !parents->IsDone(); parents->Next())
                captions << parents->GetCurrent()->GetCaption();
        }
        reader.CloseAllSessions();
        // Sorted so that the result does not depend on the order in which the relationships are
        // read.
        captions.sort();
        return captions;
    }

    QString sharedId;
};

TEST_F(RepositoriesCtlrItemTest, AnItemUnderAnotherIdIsReplacedByACloneUnderTheRepositoryId)
{
    const QString otherDir = tempDir.filePath(QStringLiteral("archive"));
    const QString otherId = MakeRepository(QStringLiteral("archive"));
    // A new id that matches no repository, so the item cannot be listed under it once the folder
    // has been opened.
    const QString staleId = NewGUIDString();
    WriteRepositoryItem(staleId, otherDir);

    controller->OpenDefaultRepository(values);
    ASSERT_NE(controller->FindInfoSvcs(otherId), nullptr);
    bool exists = false;
    EXPECT_EQ(
        ParentCaptions(otherId, &exists), QStringList({ QStringLiteral("Archive"), QStringLiteral("Old archive") }));
    ASSERT_TRUE(exists);
    EXPECT_EQ(ParentCaptions(staleId), QStringList()) << "the old item keeps no parent";
    {
        TOxAllRepositoriesContext reader;
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(controller->GetDefaultRepositoryId());
        // The cast shows that the replacement is a full local repository item and not just an item
        // row with the right id; folder and enabled flag must have been copied with it.
        const auto clone = std::dynamic_pointer_cast<IOxCvLocalRepositoryItem>(
            infoSvcs->GetItem(reader.GetSessionHandle(infoSvcs), otherId));
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->GetDBDirectory(), otherDir);
        EXPECT_TRUE(clone->GetEnabled());
        reader.CloseAllSessions();
    }

    // The next start finds the item under the right id and repairs nothing.
    controller.reset();
    controller = std::make_unique<TOxCvRepositoriesController>();
    controller->OpenDefaultRepository(values);
    EXPECT_NE(controller->FindInfoSvcs(otherId), nullptr);
    // Exactly two captions again: a second repair would have changed the parents.
    EXPECT_EQ(ParentCaptions(otherId), QStringList({ QStringLiteral("Archive"), QStringLiteral("Old archive") }));
}

TEST_F(RepositoriesCtlrItemTest, UpdatesKeepARepositoryToItsIdAndAFailingItemIsReportedByItsCaption)
{
    const QString archiveDir = tempDir.filePath(QStringLiteral("archive"));
    const QString archiveId = MakeRepository(QStringLiteral("archive"));
    const QString thirdDir = tempDir.filePath(QStringLiteral("third"));
    const QString thirdId = MakeRepository(QStringLiteral("third"));
    WriteRepositoryItem(archiveId, archiveDir, false);
    controller->OpenDefaultRepository(values);
    EXPECT_EQ(controller->FindInfoSvcs(archiveId), nullptr) << "a disabled item is skipped";

    TOxRepositoryValues archive;
    archive.DBDirectory = archiveDir;
    archive.TmpDirectory = privateDir;
    // The item was skipped when the default repository was opened, so its id is not listed yet and
    // the update adds it.
    controller->UpdateRepository(archiveId, archive);
    TOxInfoSvcs* archiveSvcs = controller->FindInfoSvcs(archiveId);
    ASSERT_NE(archiveSvcs, nullptr);
    EXPECT_EQ(indexService->GetRegisteredCount(), 2);

    const QString changedText = QStringLiteral(
        "The Id of the repository has been changed.\r\nYou should delete this repository item and create a new one.");
    // Copies the archive's values and changes only the folder, so the refusal below can come only
    // from the id found in that folder.
    TOxRepositoryValues third = archive;
    third.DBDirectory = thirdDir;
    EXPECT_EQ(OxMessageOf<EOxCvRepositoriesCtlrException>([&] { controller->UpdateRepository(archiveId, third); }),
        changedText);
    // Asked after the refusal: the agent must still be on the archive's folder and answer its id.
    auto agent = archiveSvcs->GetRepository();
    const qint32 session = agent->OpenSession();
    EXPECT_EQ(agent->GetRepositoryId(session), archiveId) << "a refused update leaves the old folder in place";
    agent->CloseSession(session);

    // Not listed yet: added, and refused when its folder holds another id.
    EXPECT_EQ(OxMessageOf<EOxCvRepositoriesCtlrException>(
                  [&] { controller->UpdateRepository(NewGUIDString(), third); }),
        changedText);
    // Although the update raised, the repository is listed afterwards, under the id its folder
    // holds and not under the one asked for.
    EXPECT_NE(controller->FindInfoSvcs(thirdId), nullptr);

    // An item whose folder cannot be opened is reported with its caption;
    // the default repository stays open.
    controller.reset();
    // A plain file where a folder is expected makes the opening fail.
    QFile blocker(tempDir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Both relationships get the same caption, so the expected message does not depend on which
    // parent the caption is taken from.
    WriteRepositoryItem(
        NewGUIDString(), blocker.fileName(), true, QStringLiteral("R&D archive"), QStringLiteral("R&D archive"));
    controller = std::make_unique<TOxCvRepositoriesController>();
    QStringList errors;
    // The failure of one item arrives here and is not raised out of OpenDefaultRepository.
    controller->OnError = [&errors](const QString& message) { errors << message; };
    controller->OpenDefaultRepository(values);
    ASSERT_EQ(errors.size(), 1);
    // The ampersand in the caption is doubled: "R&D archive" becomes "R&&D archive". Qt labels
    // read a single one as the mark of a shortcut key and show a doubled one as a plain character.
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Error adding repository \"R&&D archive\"\r\n")))
        << errors[0].toStdString();
    EXPECT_FALSE(controller->GetDefaultRepositoryId().isEmpty());
}

// Each thread has a context of its own; a repository a thread still holds a
// session on stays listed, disabled, until a later removal finds it free.
TEST_F(RepositoriesCtlrTest, ThreadContextsAndTheIteratorFollowTheList)
{
    controller->OpenDefaultRepository(values);
    const QString defaultId = controller->GetDefaultRepositoryId();
    TOxRepositoryValues second = values;
    second.DBDirectory = tempDir.filePath(QStringLiteral("second"));
    ASSERT_TRUE(QDir().mkpath(second.DBDirectory));
    const QString secondId = controller->AddRepository(second);

    // Collects the ids in the iterator's order and checks that there is no current entry once it
    // has passed the end.
    const auto walk = [this] {
        QStringList ids;
        const auto iterator = controller->GetIterator();
        for (iterator->First(); !iterator->Eof(); iterator->Next())
            ids << iterator->Current()->GetRepositoryId();
        EXPECT_EQ(iterator->Current(), nullptr);
        return ids;
    };
    // The iterator goes by id and not by the order of adding, so the expected list is sorted.
    QStringList sorted { defaultId, secondId };
    sorted.sort();
    EXPECT_EQ(walk(), sorted);

    // FindThreadContext only looks and answers null for a thread without a context;
    // GetThreadContext makes one on first use and then answers the same one.
    EXPECT_EQ(controller->FindThreadContext(), nullptr);
    TOxAllRepositoriesContext* mine = controller->GetThreadContext();
    EXPECT_EQ(controller->GetThreadContext(), mine);
    EXPECT_EQ(controller->FindThreadContext(), mine);

    TOxInfoSvcs* secondSvcs = controller->FindInfoSvcs(secondId);
    // Guards the two flags by which the threads take turns: "opened" tells that the worker has its
    // session, "release" that it may give it up.
    std::mutex lock;
    std::condition_variable signal;
    bool opened = false;
    bool release = false;
    TOxAllRepositoriesContext* theirs = nullptr;
    std::thread worker([&] {
        EXPECT_EQ(controller->FindThreadContext(), nullptr);
        theirs = controller->GetThreadContext();
        // EXPECT keeps the worker going on a failure. A return here would leave "opened" unset and
        // the main thread waiting for good.
        EXPECT_NE(theirs->GetSessionHandle(secondSvcs), 0);
        {
            std::lock_guard guard(lock);
            opened = true;
        }
        signal.notify_all();
        std::unique_lock wait(lock);
        signal.wait(wait, [&] { return release; });
        wait.unlock();
        // Called by the worker itself, as the context belongs to the calling thread; it also
        // closes the session held in it.
        controller->ReleaseThreadContext();
        EXPECT_EQ(controller->FindThreadContext(), nullptr);
    });
    {
        std::unique_lock wait(lock);
        signal.wait(wait, [&] { return opened; });
    }
    // The worker is still waiting, so its context exists and two different addresses mean two
    // contexts. The checks from here to the join are EXPECTs, since the thread must be joined on
    // every path.
    EXPECT_NE(theirs, mine);
    EXPECT_NE(mine->GetSessionHandle(secondSvcs), 0);
    EXPECT_EQ(secondSvcs->GetSessionCount(), 2);

    // The main context's session goes with the removal; the worker's stays.
    controller->RemoveRepository(secondId);
    // The worker's session keeps the entry in the list, so the pointer to the services stays valid
    // for the checks that follow.
    EXPECT_EQ(controller->FindInfoSvcs(secondId), secondSvcs);
    // FindSessionHandle does not open a session, so zero means that the removal has closed the one
    // this context had.
    EXPECT_EQ(mine->FindSessionHandle(secondSvcs), 0);
    EXPECT_EQ(secondSvcs->GetSessionCount(), 1);
    EXPECT_EQ(secondSvcs->OpenSession(mine), 0) << "a disabled repository opens no new session";
    {
        std::lock_guard guard(lock);
        release = true;
    }
    signal.notify_all();
    worker.join();
    EXPECT_EQ(secondSvcs->GetSessionCount(), 0);
    // With the session count at zero, the same call as before now takes the repository off the
    // list. The pointer to its services must not be used after this.
    controller->RemoveRepository(secondId);
    EXPECT_EQ(controller->FindInfoSvcs(secondId), nullptr);
    EXPECT_EQ(walk(), QStringList({ defaultId }));
}

} // namespace
