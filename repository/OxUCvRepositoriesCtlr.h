#pragma once

#include "OxUCvInfoSvcs.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUExceptions.h"
#include "OxUObjectPool.h"
#include "OxUSyncActionList.h"

#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TOxIndexService;
class TOxMessageWindow;
class TOxCvRepositoriesController;

class EOxCvRepositoriesCtlrException : public Exception {
public:
    using Exception::Exception;
};

// The settings of one repository, as its repository item holds them.
struct TOxRepositoryValues {
    bool IsServer = false;
    QString LocalWorkDirectory;
    QString DBDirectory;
    QString TmpDirectory;
    QString HostName;
    qint32 Port = 0;
    QString UserName;
    QString Password;
    QString AuthenticationMethod;
    QString DatabaseName;
    quint8 SvrReposFlags = 0;
    qint32 ConnectTimeout = 0;
    qint32 ReadTimeout = 0;
};

// Walks the listed repositories in the order of their ids. Current and Eof
// read the list under the controller's lock, so a repository added or removed
// meanwhile moves the walk rather than breaking it.
class TOxCvRepositoryItemIterator {
public:
    explicit TOxCvRepositoryItemIterator(TOxCvRepositoriesController& controller)
        : FController(controller)
    {
    }
    void First() { FPosition = 0; }
    void Next() { ++FPosition; }
    // Null at or past the end.
    TOxInfoSvcs* Current();
    bool Eof();

private:
    TOxCvRepositoriesController& FController;
    int FPosition = 0;
};

// Knows which repositories are open: the default one and the local
// repositories its items list. Carries the change and state notices of every
// repository, which arrive on any thread, to the thread that created it, and
// hands them on only while the program is running; earlier ones wait.
// Create it on the UI thread.
class TOxCvRepositoriesController : public TOxCvRepositoriesCtlr {
public:
    TOxCvRepositoriesController();
    ~TOxCvRepositoriesController() override;

    TOxInfoSvcs* FindInfoSvcs(const QString& repositoryId) override;
    QString GetDefaultRepositoryId() override;

    // Opens the repository and lists it (or applies the values to the one
    // already listed under its id); answers its id.
    QString AddRepository(const TOxRepositoryValues& values);
    // The default repository, then every enabled local repository item in it
    // that is reachable outside Deleted Items. A server item is skipped with a
    // line in the log; a failing item is reported through OnError and the
    // others still open.
    void OpenDefaultRepository(const TOxRepositoryValues& values);
    // AddRepository under the name "New Repository".
    QString AddNewRepository(const TOxRepositoryValues& values);
    // New settings for a repository; one not listed is added. Raises when the
    // folder now holds a repository with another id (it is still listed then,
    // under the id it has).
    void UpdateRepository(const QString& repositoryId, const TOxRepositoryValues& values);
    // Unknown ids do nothing. Stays listed, disabled, while sessions are open.
    void RemoveRepository(const QString& repositoryId);

    std::shared_ptr<TOxCvRepositoryItemIterator> GetIterator();
    // The folder for working copies of an open repository's documents; empty
    // when the repository is not open or has none.
    QString GetLocalWorkDirectory(const QString& repositoryId);

    // The calling thread's context, made and recorded on first use.
    TOxAllRepositoriesContext* GetThreadContext();
    // The calling thread's context; null when it has none.
    TOxAllRepositoriesContext* FindThreadContext();
    // Closes every session of the calling thread's context and frees it.
    void ReleaseThreadContext();
    // The context of the UI thread, in which repository items are read and
    // repaired; without one the calling thread's own context is used.
    void SetMainContext(TOxAllRepositoriesContext* context);

    // Replaces a repository item of the default repository whose entity id is
    // not the id of the repository its folder holds: a clone under the
    // repository id takes the old item's place under each of its holding
    // parents, with the same captions; the old item keeps no parent.
    void RepairRepositoryItemId(const QString& itemId, const QString& repositoryId);

    // The index service every repository added from now on is registered
    // with, under a session of its own that unregistering closes; none
    // registers nothing. The service must outlive the controller or be
    // reset here first.
    void SetIndexService(TOxIndexService* service);

    // Whether the notices may be handed on now (the running state).
    std::function<bool()> IsRunning;
    // Raised on the controller's thread: kind 0 a change (descriptor set),
    // 1 begin of a batch, 2 its end.
    std::function<void(int kind, const TOxCvReposChangeDescriptor* descriptor)> OnRepositoriesContent;
    std::function<void(const QString& repositoryId, quint8 state, int agentKind)> OnRepositoryStateChanged;
    // The database password prompt while a repository is being added, with
    // the name it is added under; called without the controller's lock held.
    std::function<void(const QString& prompt, bool& continueFlag, QString& password)> OnPassword;
    // Before the prompt is asked again because the password given last did
    // not open the repository (the user is told before typing again).
    std::function<void()> OnPasswordRefused;
    // Before a repository is added (the database check and upgrade); a
    // password it fills in opens the repository without a prompt.
    std::function<void(const TOxRepositoryValues& values, bool& continueFlag, QString& password)> OnBeforeAddRepository;
    std::function<void(const QString& message)> OnError;

    // The handlers of the two posted messages, public for a test to drive.
    void DrainChanges();
    void DrainStates();

private:
    friend class TOxCvRepositoryItemIterator;

    struct TEntry {
        // The local agent; null for a server repository.
        std::shared_ptr<TOxCvRepositoryAgentLocal> Agent;
        // The server agent of a server repository, which the index service
        // never sees (its server indexes).
        std::shared_ptr<IOxCvRepository> ServerAgent;
        std::unique_ptr<TOxReposInfoSvcs> InfoSvcs;
        // The session the index service was given; 0 while not registered.
        qint32 IndexSession = 0;
        QString LocalWorkDirectory;
    };

    void Register(TEntry& entry);
    QString AddServerRepository(const TOxRepositoryValues& values);
    QString ListRepository(const QString& id, TEntry entry);
    // Call without the lock: the service waits for its indexing thread.
    void Unregister(const std::shared_ptr<TOxCvRepositoryAgentLocal>& agent, qint32 indexSession);

    void HandleAgentPassword(qint32 session, bool& continueFlag, QString& password);
    void SetCachedPassword(const QString& password, qint32 session);
    void ForgetCachedPassword();
    TOxAllRepositoriesContext* MainContext();
    static QString ReadRepositoryId(TOxCvRepositoryAgentLocal& agent);
    QString ItemCaption(const QString& itemId);
    void Relay(TOxReposInfoSvcs& infoSvcs, const QString& id);

    std::recursive_mutex FLock;
    std::map<QString, TEntry> FRepositories;
    QString FDefaultId;
    QString FPendingName;
    QString FCachedPassword;
    qint32 FPasswordSession = 0;
    bool FHasCachedPassword = false;
    // Sessions the cached password was answered to: one that asks again was
    // refused it, and is asked of the user instead of answered forever.
    QSet<qint32> FCachedPasswordGivenTo;
    // A queue of its own, not an action list: a bulk command's commit queues
    // one notice per row, and the drain takes each from the front. Every
    // notice of a commit waits here until the window drains them, so a
    // descriptor of one plain change item is kept as that item's values
    // (its repository ids by position in FChangeRepos) and made again when
    // taken: three heap blocks per notice, all alive at once, cost a big
    // import thousands of fresh pages.
    // The values are its base and the flags come first, so that the flags
    // take the values' tail padding: five notices fill a block of the queue,
    // not four. The blocks come from the object pool: they all live until
    // the window drains them, and as heap blocks they were the commit's
    // largest share of fresh pages after the database's own cache.
    struct TChange : TOxCompactChange {
        quint8 Kind = 0;
        bool Compact = false;
        quint8 DescriptorKind = 0;
        // Any other descriptor, kept as it came.
        std::unique_ptr<TOxCvReposChangeDescriptor> Descriptor;
    };
    // Answers whether a message must be posted: one waiting already drains
    // this notice too, and a bulk commit would post thousands.
    bool QueueChange(int kind, std::unique_ptr<TOxCvReposChangeDescriptor> descriptor);
    // The caller holds FChangesLock.
    bool MakeCompact(TChange& change, const TOxCvReposChangeDescriptor& descriptor);
    std::unique_ptr<TOxCvReposChangeDescriptor> TakeDescriptor(TChange& change);
    std::mutex FChangesLock;
    std::deque<TChange, TOxPoolAllocator<TChange>> FChanges;
    // Emptied with the queue.
    std::vector<QString> FChangeRepos;
    bool FChangesPosted = false;
    TOxSyncActionList FStates;
    bool FDrainingChanges = false;
    bool FDrainingStates = false;
    std::unique_ptr<TOxMessageWindow> FWindow;
    TOxIndexService* FIndexService = nullptr;
    TOxAllRepositoriesContext* FMainContext = nullptr;
    std::mutex FThreadContextsLock;
    std::map<std::thread::id, std::unique_ptr<TOxAllRepositoriesContext>> FThreadContexts;
};

// What the user is told when a database password did not open the database.
QString OxPasswordRefusedText();
