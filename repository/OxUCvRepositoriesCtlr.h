#pragma once

#include "OxUCvInfoSvcs.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUExceptions.h"
#include "OxUSyncActionList.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

class TOxIndexService;
class TOxMessageWindow;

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
    // Unknown ids do nothing. Stays listed, disabled, while sessions are open.
    void RemoveRepository(const QString& repositoryId);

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
    // The database password prompt; called without the controller's lock held.
    std::function<void(const QString& prompt, bool& continueFlag, QString& password)> OnPassword;
    std::function<void(const TOxRepositoryValues& values, bool& continueFlag, QString& password)> OnBeforeAddRepository;
    std::function<void(const QString& message)> OnError;

    // The handlers of the two posted messages, public for a test to drive.
    void DrainChanges();
    void DrainStates();

private:
    struct TEntry {
        std::shared_ptr<TOxCvRepositoryAgentLocal> Agent;
        std::unique_ptr<TOxReposInfoSvcs> InfoSvcs;
        // The session the index service was given; 0 while not registered.
        qint32 IndexSession = 0;
    };

    void Register(TEntry& entry);
    // Call without the lock: the service waits for its indexing thread.
    void Unregister(const std::shared_ptr<TOxCvRepositoryAgentLocal>& agent, qint32 indexSession);

    void HandleAgentPassword(qint32 session, bool& continueFlag, QString& password);
    void Relay(TOxReposInfoSvcs& infoSvcs, const QString& id);

    std::recursive_mutex FLock;
    std::map<QString, TEntry> FRepositories;
    QString FDefaultId;
    QString FPendingName;
    QString FCachedPassword;
    qint32 FPasswordSession = 0;
    bool FHasCachedPassword = false;
    TOxSyncActionList FChanges;
    TOxSyncActionList FStates;
    bool FDrainingChanges = false;
    bool FDrainingStates = false;
    std::unique_ptr<TOxMessageWindow> FWindow;
    TOxIndexService* FIndexService = nullptr;
};
