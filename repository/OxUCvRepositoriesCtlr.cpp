/*
 * Keeps the list of open repositories, local and server, each entry pairing an agent with the info
 * service built on it. Adding one runs an optional pre-check, opens a session to learn the
 * repository's id, and then lists, wires and enables the entry under that id. Services report
 * changes and states through callbacks that only queue them and post a message to a hidden window;
 * the drains later hand them to the shell's handlers on the thread that runs that window. FLock
 * guards the entries, the cached password and the pending name, while thread contexts and queued
 * changes have locks of their own. Code that may prompt, or that takes FLock itself, is mostly
 * called after that lock is released, which is why many methods copy what they need and look
 * entries up again.
 */
#include "OxUCvRepositoriesCtlr.h"

#include "OxLocalize.h"
#include "OxUCryptService.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUDebugLog.h"
#include "OxUIndexService.h"
#include "OxUiThread.h"

#include <QDir>
#include <QFileInfo>

#include <typeinfo>
#include <utility>

namespace {

// Values above WM_USER belong to the window's own class, so these two need to differ only from
// each other.
constexpr int MsgChanges = WM_USER + 1;
constexpr int MsgStates = WM_USER + 2;

} // namespace

// The message carries no data: it only says that a queue has something in it. One message can
// therefore stand for many queued notices, and a message that finds an empty queue does no harm.
TOxCvRepositoriesController::TOxCvRepositoriesController()
    : FWindow(std::make_unique<TOxMessageWindow>([this](int message, quintptr, qintptr) -> qintptr {
        if (message == MsgChanges)
            DrainChanges();
        else if (message == MsgStates)
            DrainStates();
        return 0;
    }))
{
}

// The order matters. The window goes first so that no drain runs on a half-destroyed controller,
// then the index sessions are closed while their agents still exist, then the thread contexts, and
// the entries last.
TOxCvRepositoriesController::~TOxCvRepositoriesController()
{
    FWindow.reset();
    SetIndexService(nullptr);
    // Their sessions are on the repositories about to go.
    std::map<std::thread::id, std::unique_ptr<TOxAllRepositoriesContext>> contexts;
    {
        // The map is swapped out under its lock and closed outside it, so closing sessions never
        // happens with FThreadContextsLock held.
        std::lock_guard guard(FThreadContextsLock);
        contexts.swap(FThreadContexts);
    }
    for (auto& [thread, context] : contexts)
        context->CloseAllSessions();
    contexts.clear();
    std::lock_guard guard(FLock);
    for (auto& [id, entry] : FRepositories) {
        // These callbacks capture this. They are detached before the services are destroyed, so
        // nothing a service reports while going down reaches the controller's queues.
        entry.InfoSvcs->OnChange = nullptr;
        entry.InfoSvcs->OnChangesBegin = nullptr;
        entry.InfoSvcs->OnChangesEnd = nullptr;
        entry.InfoSvcs->OnStateChange = nullptr;
    }
    FRepositories.clear();
}

// Returns a plain pointer that the entry owns: it is valid only until the entry is erased, and the
// lock is no longer held when the caller uses it. An unknown id gives null.
TOxInfoSvcs* TOxCvRepositoriesController::FindInfoSvcs(const QString& repositoryId)
{
    std::lock_guard guard(FLock);
    const auto found = FRepositories.find(repositoryId);
    return found == FRepositories.end() ? nullptr : found->second.InfoSvcs.get();
}

QString TOxCvRepositoriesController::GetDefaultRepositoryId()
{
    std::lock_guard guard(FLock);
    return FDefaultId;
}

// The prompt may be modal and pump messages: it runs without the lock, so a
// drain or another thread's look-up never waits for the user.
void TOxCvRepositoriesController::HandleAgentPassword(qint32 session, bool& continueFlag, QString& password)
{
    QString prompt;
    bool refused = false;
    {
        std::lock_guard guard(FLock);
        // A cached password is offered once to each session other than the one that supplied it.
        // Say the pre-check stored it with session 0: session 5 asks and gets it, and is noted in
        // the set; when 5 asks again the password counts as refused and the user is prompted. If
        // the user answers, 5 becomes the supplying session, so a third request from 5 is a
        // refusal at once.
        if (FHasCachedPassword && session != FPasswordSession && !FCachedPasswordGivenTo.contains(session)) {
            FCachedPasswordGivenTo.insert(session);
            password = FCachedPassword;
            continueFlag = true;
            return;
        }
        // Asked again by a session that had the password: it was refused.
        refused = FHasCachedPassword && (session == FPasswordSession || FCachedPasswordGivenTo.contains(session));
        // Copied while the lock is held, because another add can change the pending name while the
        // prompt is open.
        prompt = FPendingName;
    }
    // With nobody to ask, the agent is told to give up instead of asking again.
    if (!OnPassword) {
        continueFlag = false;
        return;
    }
    if (refused && OnPasswordRefused)
        OnPasswordRefused();
    OnPassword(prompt, continueFlag, password);
    if (continueFlag)
        SetCachedPassword(password, session);
}

// Session 0 stands for a password that no session has tried yet, so the first one to ask receives
// it. The set is emptied because a new password has been given to nobody, whatever happened to the
// one before it.
void TOxCvRepositoriesController::SetCachedPassword(const QString& password, qint32 session)
{
    std::lock_guard guard(FLock);
    FCachedPassword = password;
    FPasswordSession = session;
    FHasCachedPassword = true;
    FCachedPasswordGivenTo.clear();
}

// The caller holds FLock.
void TOxCvRepositoriesController::ForgetCachedPassword()
{
    FCachedPassword.clear();
    FHasCachedPassword = false;
    FPasswordSession = 0;
    FCachedPasswordGivenTo.clear();
}

// Wires a service's notices to the queues. The window handle is copied into the callbacks, so they
// do not read FWindow, which the destructor resets. Change kinds are 0 for a single change, 1 for
// the start of a batch and 2 for its end.
void TOxCvRepositoriesController::Relay(TOxReposInfoSvcs& infoSvcs, const QString& id)
{
    const TOxWindowHandle window = FWindow->Handle();
    infoSvcs.OnChange = [this, window](TOxInfoSvcs*, std::unique_ptr<TOxCvReposChangeDescriptor> descriptor) {
        if (QueueChange(0, std::move(descriptor)))
            window.PostMessage(MsgChanges);
    };
    infoSvcs.OnChangesBegin = [this](TOxInfoSvcs*) { QueueChange(1, nullptr); };
    infoSvcs.OnChangesEnd = [this, window](TOxInfoSvcs*) {
        if (QueueChange(2, nullptr))
            window.PostMessage(MsgChanges);
    };
    infoSvcs.OnStateChange = [this, window, id](TOxInfoSvcs*, quint8 state) {
        // A state notice that cannot be queued is dropped: no exception may travel back into the
        // service that raised it.
        try {
            auto* action = new TOxSyncAction;
            action->Value = qint32(state); // local agents only: agent kind 0
            action->Text = id;
            FStates.Add(action);
            window.PostMessage(MsgStates);
        } catch (...) {
        }
    };
}

// Returns the id under which the repository is listed, which may be that of an entry that was
// there before. Throws when the pre-check declines or the repository cannot be opened.
QString TOxCvRepositoriesController::AddRepository(const TOxRepositoryValues& values)
{
    {
        std::lock_guard guard(FLock);
        // A password left from an earlier add belongs to another database and must not be offered
        // to this one.
        ForgetCachedPassword();
    }
    if (OnBeforeAddRepository) {
        bool proceed = true;
        QString password;
        OnBeforeAddRepository(values, proceed, password);
        if (!proceed) {
            throw EOxCvRepositoriesCtlrException(values.IsServer
                    ? QStringLiteral("Unable to add server repository for host %1").arg(values.HostName)
                    : QStringLiteral("Unable to add local repository from folder \"%1\"").arg(values.DBDirectory));
        }
        // The upgrade check may already have asked for the password: the
        // user is not asked a second time for the same database.
        if (!password.isEmpty())
            SetCachedPassword(password, 0);
    }
    if (values.IsServer)
        return AddServerRepository(values);
    // A folder listed already keeps its one agent: a second would open the
    // same files beside it (and a second keyword merge on them).
    {
        const auto sameFolder = [](const QString& a, const QString& b) {
            // canonicalFilePath resolves links and relative parts but returns an empty string for
            // a path that does not exist. In that case the cleaned paths are compared as text, so
            // "C:/data/../db" and "C:/db" still match.
            const QString canonicalA = QFileInfo(a).canonicalFilePath();
            return !canonicalA.isEmpty() ? canonicalA == QFileInfo(b).canonicalFilePath()
                                         : QDir::cleanPath(a) == QDir::cleanPath(b);
        };
        std::unique_lock guard(FLock);
        for (const auto& [knownId, known] : FRepositories) {
            if (known.Agent && sameFolder(known.Agent->GetDBDirectory(), values.DBDirectory)) {
                // Both are copies, since the references into the map may not outlive the lock: the
                // shared pointer keeps the agent alive even if the entry is removed meanwhile.
                const QString id = knownId;
                const auto knownAgent = known.Agent;
                guard.unlock();
                knownAgent->SetPrivateDir(values.TmpDirectory);
                return id;
            }
        }
    }
    // Nothing is listed until this new agent has opened its database and given an id, so a failure
    // here leaves the list as it was.
    auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
    agent->SetOnPassword([this](IOxCvRepository*, qint32 session, bool& continueFlag, QString& password) {
        HandleAgentPassword(session, continueFlag, password);
    });
    agent->SetDBDirectory(values.DBDirectory);
    agent->SetPrivateDir(values.TmpDirectory);
    const qint32 session = agent->OpenSession();
    QString id;
    try {
        // The session serves only to read the id and is closed on both paths. The exception is
        // passed on after closing.
        id = agent->GetRepositoryId(session);
    } catch (...) {
        agent->CloseSession(session);
        throw;
    }
    agent->CloseSession(session);
    std::unique_lock guard(FLock);
    // The agent keeps the key its file opened with, so its later sessions
    // need no password: none is kept for them.
    ForgetCachedPassword();
    // The folder was not known but the id is, as when a database was moved. The listed agent is
    // pointed at the new folder and the one just created is dropped, so services and sessions
    // built on the listed agent stay in use. An entry without a local agent is a server one and is
    // left alone.
    const auto known = FRepositories.find(id);
    if (known != FRepositories.end()) {
        const auto knownAgent = known->second.Agent;
        if (!knownAgent)
            return id;
        knownAgent->SetDBDirectory(values.DBDirectory);
        knownAgent->SetPrivateDir(values.TmpDirectory);
        // Opening a session may ask for a password, and that handler takes FLock, so the lock has
        // to be released first.
        guard.unlock();
        // The new settings are used at once.
        ReadRepositoryId(*knownAgent);
        return id;
    }
    // ListRepository takes the lock itself.
    guard.unlock();
    TEntry entry;
    entry.Agent = agent;
    entry.InfoSvcs = std::make_unique<TOxReposInfoSvcs>(agent);
    entry.LocalWorkDirectory = values.LocalWorkDirectory;
    return ListRepository(id, std::move(entry));
}

// Puts a finished entry in the list, with its handlers wired, its service enabled and, for a local
// agent, its index registration made. The entry is taken by value and becomes the list's own.
QString TOxCvRepositoriesController::ListRepository(const QString& id, TEntry entry)
{
    std::lock_guard guard(FLock);
    // The lock was released after the caller's own look-up, so another thread may have listed the
    // same id since. The first entry stays and this one is destroyed.
    if (FRepositories.count(id))
        return id;
    if (FHasCachedPassword)
        entry.InfoSvcs->SetPassword(FCachedPassword);
    Relay(*entry.InfoSvcs, id);
    // Still valid after the move below: the entry holds the service through a unique_ptr, so only
    // the pointer moves, not the service.
    TOxReposInfoSvcs& infoSvcs = *entry.InfoSvcs;
    FRepositories.emplace(id, std::move(entry));
    // Enabled only once the handlers are set and the entry is in the list, so a notice raised by
    // enabling is queued and its repository can be found.
    infoSvcs.SetEnabled(true);
    Register(FRepositories.at(id));
    return id;
}

// A server agent from the factory the shell installs, configured in the
// order its settings are read, checked to speak service version 1.4.
QString TOxCvRepositoriesController::AddServerRepository(const TOxRepositoryValues& values)
{
    std::shared_ptr<IOxCvRepositoryServer> agent = CreateServerRepositoryAgent();
    if (!agent) {
        throw EOxCvRepositoriesCtlrException(
            QStringLiteral("Unable to add server repository for host %1: server repositories are not available")
                .arg(values.HostName));
    }
    agent->SetOnPassword([this](IOxCvRepository*, qint32 session, bool& continueFlag, QString& password) {
        HandleAgentPassword(session, continueFlag, password);
    });
    agent->SetHostName(values.HostName);
    agent->SetPort(values.Port);
    agent->SetUserName(values.UserName);
    agent->SetPassword(values.Password);
    agent->SetAuthenticationMethod(values.AuthenticationMethod);
    agent->SetDatabaseName(values.DatabaseName);
    // Only the two lowest bits choose the encryption mode, and 3 is treated as 0. Flags of 6 give
    // 6 & 3 = 2 and are passed on as 2; flags of 7 give 3 and are passed on as 0.
    const quint8 mode = values.SvrReposFlags & 3;
    agent->SetEncryptTransmission(mode == 3 ? 0 : mode);
    // Zero or a negative value means not set, and leaves the agent's own timeout in place.
    if (values.ConnectTimeout > 0)
        agent->SetConnectTimeout(values.ConnectTimeout);
    if (values.ReadTimeout > 0)
        agent->SetReadTimeout(values.ReadTimeout);
    const qint32 session = agent->OpenSession();
    // Closes the session on every way out, including the version error below. The inner catch is
    // needed because a destructor is noexcept by default: an exception leaving it would end the
    // program. The reference is valid since agent is declared earlier and so destroyed later.
    struct TClose {
        IOxCvRepository& Agent;
        qint32 Session;
        ~TClose()
        {
            try {
                Agent.CloseSession(Session);
            } catch (...) {
            }
        }
    } close { *agent, session };
    TOxServiceInfoRec info;
    agent->GetServiceInfo(session, info);
    // The versions must be equal; a newer service is turned down as well as an older one. The
    // number holds the major part in the upper 16 bits and the minor part in the lower: 1.4 is
    // 65540, where 65540 >> 16 is 1 and 65540 & 0xFFFF is 4.
    if (ParseServiceVersion(info.ServiceVersion) != OxServerServiceVersion) {
        throw EOxCvRepositoriesCtlrException(QStringLiteral("The repository service on server %1 has version %2 which "
                                                            "is not compatible with this application which expects "
                                                            "version %3.%4")
                                                 .arg(values.HostName, info.ServiceVersion)
                                                 .arg(OxServerServiceVersion >> 16)
                                                 .arg(OxServerServiceVersion & 0xFFFF));
    }
    const QString id = agent->GetRepositoryId(session);
    TEntry entry;
    // Agent stays null for a server entry. Register, UpdateRepository and the look-ups in
    // AddRepository use that to tell the two sorts apart.
    entry.ServerAgent = agent;
    entry.InfoSvcs = std::make_unique<TOxReposInfoSvcs>(agent);
    entry.LocalWorkDirectory = values.LocalWorkDirectory;
    return ListRepository(id, std::move(entry));
}

// Opens the default repository first, then each enabled repository that is described by an item in
// it. An error in the default one reaches the caller; errors in the others go to OnError one by
// one.
void TOxCvRepositoriesController::OpenDefaultRepository(const TOxRepositoryValues& values)
{
    {
        std::lock_guard guard(FLock);
        // The pending name is what the password prompt shows, so it is set before each add that
        // may ask.
        FPendingName = GetLocalizedText(861, QStringLiteral("Default Repository"));
    }
    const QString id = AddRepository(values);
    std::shared_ptr<TOxCvRepositoryAgentLocal> agent;
    {
        std::lock_guard guard(FLock);
        FDefaultId = id;
        agent = FRepositories.at(id).Agent;
    }
    const qint32 session = agent->OpenSession();
    struct TClose {
        // Holds the agent itself, so the session can be closed even if the entry is removed while
        // the loop runs.
        std::shared_ptr<TOxCvRepositoryAgentLocal> Agent;
        qint32 Session;
        ~TClose() { Agent->CloseSession(Session); }
    } close { agent, session };
    QStringList items;
    agent->GetItemIdsByType(session, 14, items);
    // Relies on the second call appending to the same list, so that the position alone tells the
    // sort of item. With 2 server ids and 3 local ones, indexes 0 and 1 are server items and 2 to
    // 4 local ones.
    const qsizetype serverCount = items.size();
    agent->GetItemIdsByType(session, 13, items);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString& itemId = items[i];
        TOxCvLocalRepositoryItemRec rec;
        TOxCvServerRepositoryItemRec server;
        const bool isServer = i < serverCount;
        // An item whose record cannot be read is skipped just like a disabled one, without an
        // error message.
        if (isServer ? !agent->ReadServerRepositoryRec(session, itemId, server) || !server.Enabled
                     : !agent->ReadLocalRepositoryRec(session, itemId, rec) || !rec.Enabled)
            continue;
        // An item counts only if a path from the root still leads to it once paths through deleted
        // items are dropped.
        QList<QStringList> paths;
        agent->GetItemPathsThrough(session, itemId, QString(OxRootItemId), paths);
        TOxCvRepositoryAgentLocal::DropDeletedItemsPaths(paths);
        if (paths.isEmpty())
            continue;
        // Caught for each item, so one repository that is offline or declined does not keep the
        // later ones from opening.
        try {
            {
                const QString caption = ItemCaption(itemId);
                std::lock_guard guard(FLock);
                FPendingName = caption.isEmpty() ? (isServer ? server.HostName : rec.DBDirectory) : caption;
            }
            TOxRepositoryValues local;
            if (isServer) {
                local.IsServer = true;
                local.HostName = server.HostName;
                local.Port = server.Port;
                local.UserName = server.UserName;
                local.Password
                    = server.EncryptedPassword.isEmpty() ? QString() : DecryptFieldValue(server.EncryptedPassword);
                local.AuthenticationMethod = server.AuthenticationMethod;
                local.DatabaseName = server.DatabaseName;
                local.SvrReposFlags = quint8(server.SvrReposFlags);
                local.ConnectTimeout = server.ConnectTimeout;
                local.ReadTimeout = server.ReadTimeout;
                local.LocalWorkDirectory = server.LocalWorkDirectory;
            } else {
                local.DBDirectory = rec.DBDirectory;
                local.TmpDirectory = rec.TmpDirectory;
                local.LocalWorkDirectory = rec.LocalWorkDirectory;
            }
            const QString added = AddRepository(local);
            // The item is expected to carry the id of the repository it describes. When the
            // database reports another one, the item is replaced by a copy under the real id.
            if (added != itemId)
                RepairRepositoryItemId(itemId, added);
        } catch (const std::exception& error) {
            // "&" would mark a mnemonic in the message box.
            if (OnError)
                OnError(QStringLiteral("Error adding repository \"%1\"\r\n%2")
                            .arg(ItemCaption(itemId).replace(QLatin1Char('&'), QStringLiteral("&&")),
                                QString::fromUtf8(error.what())));
        }
    }
}

// Works in two steps with the lock released between them, because closing sessions and Unregister
// must not run under FLock. An unknown id is ignored.
void TOxCvRepositoriesController::RemoveRepository(const QString& repositoryId)
{
    std::shared_ptr<TOxCvRepositoryAgentLocal> agent;
    qint32 indexSession = 0;
    TOxInfoSvcs* infoSvcs = nullptr;
    TOxAllRepositoriesContext* mainContext = nullptr;
    {
        std::lock_guard guard(FLock);
        const auto found = FRepositories.find(repositoryId);
        if (found == FRepositories.end())
            return;
        agent = found->second.Agent;
        // Set to 0 as it is taken, so that this call alone closes the index session, even if
        // SetIndexService runs at the same time.
        indexSession = std::exchange(found->second.IndexSession, 0);
        infoSvcs = found->second.InfoSvcs.get();
        mainContext = FMainContext;
    }
    // The UI thread's own session would otherwise keep the repository listed.
    if (!mainContext)
        mainContext = FindThreadContext();
    if (mainContext)
        mainContext->CloseSession(infoSvcs);
    Unregister(agent, indexSession);
    std::lock_guard guard(FLock);
    // Looked up again: the list may have changed while the lock was released, and an iterator from
    // the first look-up could be stale.
    const auto found = FRepositories.find(repositoryId);
    if (found == FRepositories.end())
        return;
    found->second.InfoSvcs->SetEnabled(false);
    if (FDefaultId == repositoryId)
        FDefaultId.clear();
    // While other sessions are open the entry stays listed with its service disabled, since
    // destroying the service would leave those sessions without it.
    if (found->second.InfoSvcs->GetSessionCount() == 0)
        FRepositories.erase(found);
}

// Detaches the repositories from the old service before the new one is stored. Registration itself
// takes place when a repository is listed, so a service has to be set before the repositories it
// should index are added. Null just detaches.
void TOxCvRepositoriesController::SetIndexService(TOxIndexService* service)
{
    QList<std::pair<std::shared_ptr<TOxCvRepositoryAgentLocal>, qint32>> registered;
    {
        std::lock_guard guard(FLock);
        for (auto& [id, entry] : FRepositories) {
            if (entry.IndexSession != 0)
                registered << std::pair { entry.Agent, std::exchange(entry.IndexSession, 0) };
        }
    }
    // Unregister reads FIndexService under FLock, so it is called without the lock and while the
    // field still holds the old service.
    for (const auto& [agent, session] : registered)
        Unregister(agent, session);
    std::lock_guard guard(FLock);
    FIndexService = service;
}

// Called with FLock held. Does nothing without a service, for a server entry or when already
// registered. The session opened here stays open for as long as the registration lasts, and a
// non-zero IndexSession marks it.
void TOxCvRepositoriesController::Register(TEntry& entry)
{
    if (!FIndexService || entry.IndexSession != 0 || !entry.Agent)
        return;
    const qint32 session = entry.Agent->OpenSession();
    FIndexService->RegisterRepository(entry.Agent, session);
    entry.IndexSession = session;
}

void TOxCvRepositoriesController::Unregister(
    const std::shared_ptr<TOxCvRepositoryAgentLocal>& agent, qint32 indexSession)
{
    if (indexSession == 0 || !agent)
        return;
    TOxIndexService* service = nullptr;
    {
        std::lock_guard guard(FLock);
        service = FIndexService;
    }
    // The service was given this session, so it has to let go of the repository before the session
    // is closed.
    if (service)
        service->UnregisterRepository(agent->GetReposId());
    agent->CloseSession(indexSession);
}

void TOxCvRepositoriesController::DrainChanges()
{
    {
        // Whatever is queued from now on posts again: this drain may stop
        // early (not running yet, a handler that raises) or be a nested one.
        std::lock_guard guard(FChangesLock);
        FChangesPosted = false;
    }
    // A handler may pump messages and so bring another drain in here. That one returns, and the
    // outer loop delivers the rest in order. Before the application is running the notices simply
    // stay queued.
    if (FDrainingChanges || !IsRunning || !IsRunning())
        return;
    FDrainingChanges = true;
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset { FDrainingChanges };
    for (;;) {
        TChange change;
        {
            // The lock is held only to take one notice out, never during the handler, so services
            // can go on queueing while it works.
            std::lock_guard guard(FChangesLock);
            if (FChanges.empty())
                return;
            change = std::move(FChanges.front());
            FChanges.pop_front();
            // Must come before the table is cleared, because a compact notice is rebuilt from it.
            // From here on the change holds a full descriptor, so it can be put back at the front
            // after an exception without needing the table.
            change.Descriptor = TakeDescriptor(change);
            if (FChanges.empty())
                FChangeRepos.clear();
        }
        try {
            if (OnRepositoriesContent)
                OnRepositoriesContent(change.Kind, change.Descriptor.get());
        } catch (...) {
            // A handler that raises leaves this and the later notices queued,
            // in order: only this thread takes them out.
            std::lock_guard guard(FChangesLock);
            FChanges.push_front(std::move(change));
            throw;
        }
    }
}

// Returns true when the caller has to post a message, which happens once until the next drain
// begins. For a batch of three changes the begin returns false, the first change true, and the
// other two and the end false.
bool TOxCvRepositoriesController::QueueChange(int kind, std::unique_ptr<TOxCvReposChangeDescriptor> descriptor)
{
    std::lock_guard guard(FChangesLock);
    TChange change;
    change.Kind = quint8(kind);
    // Most room is saved by keeping plain values; the full descriptor is stored only when it
    // cannot be reduced to them. Begin and end notices have none at all.
    if (descriptor && !MakeCompact(change, *descriptor))
        change.Descriptor = std::move(descriptor);
    FChanges.push_back(std::move(change));
    // A batch's begin posts nothing: its end does.
    if (kind == 1 || FChangesPosted)
        return false;
    FChangesPosted = true;
    return true;
}

// Called with FChangesLock held, as Assign works on the repository table that the queued changes
// share. Returning false leaves Compact unset, and the caller then keeps the full descriptor.
bool TOxCvRepositoriesController::MakeCompact(TChange& change, const TOxCvReposChangeDescriptor& descriptor)
{
    // A subclass, or a descriptor whose item is one, may carry more than
    // these values.
    if (typeid(descriptor) != typeid(TOxCvReposChangeDescriptor) || descriptor.Items.GetCount() != 1)
        return false;
    const TOxChangeItem* item = descriptor.Items.GetItem(0);
    if (!item || typeid(*item) != typeid(TOxChangeItem))
        return false;
    if (!change.Assign(FChangeRepos, item->EntityKind, item->EntityId, item->TypeCode, item->ChangeKind,
            item->FromId, item->ToId, item->Nature, item->Flag))
        return false;
    change.Compact = true;
    change.DescriptorKind = descriptor.ChangeKind;
    return true;
}

// The caller holds FChangesLock: the repository table may grow meanwhile.
std::unique_ptr<TOxCvReposChangeDescriptor> TOxCvRepositoriesController::TakeDescriptor(TChange& change)
{
    // The flag is cleared as it is read, so a change that was put back yields its stored
    // descriptor the next time instead of being rebuilt from a table that may have been emptied.
    if (!std::exchange(change.Compact, false))
        return std::move(change.Descriptor);
    return change.MakeDescriptor(FChangeRepos, change.DescriptorKind);
}

void TOxCvRepositoriesController::DrainStates()
{
    if (FDrainingStates || !IsRunning || !IsRunning())
        return;
    FDrainingStates = true;
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset { FDrainingStates };
    while (FStates.GetCount() > 0) {
        // The action is removed only after its handler returns: if the handler throws, it is still
        // first in the list and is delivered again by the next drain.
        TOxSyncAction* action = FStates.First();
        if (OnRepositoryStateChanged)
            OnRepositoryStateChanged(action->Text, quint8(action->Value), 0);
        FStates.Remove(action);
    }
}

// The position is an index counted from the start at each call, so an erased entry cannot leave it
// dangling, though later entries then move down by one. The list may shrink between Eof and
// Current, so callers need to expect null.
TOxInfoSvcs* TOxCvRepositoryItemIterator::Current()
{
    std::lock_guard guard(FController.FLock);
    if (FPosition < 0 || FPosition >= int(FController.FRepositories.size()))
        return nullptr;
    return std::next(FController.FRepositories.begin(), FPosition)->second.InfoSvcs.get();
}

bool TOxCvRepositoryItemIterator::Eof()
{
    std::lock_guard guard(FController.FLock);
    return FPosition >= int(FController.FRepositories.size());
}

QString TOxCvRepositoriesController::GetLocalWorkDirectory(const QString& repositoryId)
{
    std::lock_guard guard(FLock);
    const auto found = FRepositories.find(repositoryId);
    return found == FRepositories.end() ? QString() : found->second.LocalWorkDirectory;
}

std::shared_ptr<TOxCvRepositoryItemIterator> TOxCvRepositoriesController::GetIterator()
{
    return std::make_shared<TOxCvRepositoryItemIterator>(*this);
}

// Gives each thread a context of its own, created at first use. A thread should call
// ReleaseThreadContext before it ends: the system may reuse its id, and a new thread would then
// inherit the old sessions.
TOxAllRepositoriesContext* TOxCvRepositoriesController::GetThreadContext()
{
    std::lock_guard guard(FThreadContextsLock);
    auto& context = FThreadContexts[std::this_thread::get_id()];
    if (!context)
        context = std::make_unique<TOxAllRepositoriesContext>();
    return context.get();
}

// Unlike GetThreadContext this creates nothing, so it suits code that only wants to close what is
// there.
TOxAllRepositoriesContext* TOxCvRepositoriesController::FindThreadContext()
{
    std::lock_guard guard(FThreadContextsLock);
    const auto found = FThreadContexts.find(std::this_thread::get_id());
    return found == FThreadContexts.end() ? nullptr : found->second.get();
}

void TOxCvRepositoriesController::ReleaseThreadContext()
{
    std::unique_ptr<TOxAllRepositoriesContext> context;
    {
        std::lock_guard guard(FThreadContextsLock);
        const auto found = FThreadContexts.find(std::this_thread::get_id());
        if (found == FThreadContexts.end())
            return;
        context = std::move(found->second);
        FThreadContexts.erase(found);
    }
    // Outside the list's lock: closing a session waits for the services.
    context->CloseAllSessions();
}

// The controller does not own this context; whoever sets it has to set null before destroying it.
void TOxCvRepositoriesController::SetMainContext(TOxAllRepositoriesContext* context)
{
    std::lock_guard guard(FLock);
    FMainContext = context;
}

// Falls back to the calling thread's context when no main one is set, so the result can differ
// between threads.
TOxAllRepositoriesContext* TOxCvRepositoriesController::MainContext()
{
    {
        std::lock_guard guard(FLock);
        if (FMainContext)
            return FMainContext;
    }
    return GetThreadContext();
}

// Replaces an item by a clone under the repository's real id, in every parent that can be reached.
// A parent whose repository is not listed is passed over and keeps its relationship to the old
// item.
void TOxCvRepositoriesController::RepairRepositoryItemId(const QString& itemId, const QString& repositoryId)
{
    TOxAllRepositoriesContext* context = MainContext();
    TOxInfoSvcs* defaultInfoSvcs = FindInfoSvcs(GetDefaultRepositoryId());
    if (!defaultInfoSvcs)
        return;
    const qint32 session = context->GetSessionHandle(defaultInfoSvcs);
    const IOxCvItemPtr item = defaultInfoSvcs->GetItem(session, itemId);
    if (!item)
        return;
    const IOxCvItemPtr clone = item->Clone(repositoryId);
    // Collected first, because erasing a relationship while the iterator stands on it would change
    // what is being walked.
    QList<std::shared_ptr<IOxCvRelationship>> holders;
    const auto relationships = item->GetRelationshipsIterator(1u << 0 /* holding */, 1u << 0 /* to the item */);
    for (relationships->First(); !relationships->IsDone(); relationships->Next())
        holders << relationships->GetCurrent();
    for (const auto& relationship : holders) {
        const TOxRQId from = relationship->GetFromItemRQId();
        TOxInfoSvcs* fromInfoSvcs = FindInfoSvcs(from.ReposId);
        if (!fromInfoSvcs)
            continue;
        const qint32 fromSession = context->GetSessionHandle(fromInfoSvcs);
        const IOxCvItemPtr parent = fromInfoSvcs->GetItem(fromSession, from.EntityId);
        if (!parent)
            continue;
        // Read before Erase, so the clone appears under the same caption as the item it replaces.
        const QString caption = relationship->GetCaption();
        relationship->Erase();
        fromInfoSvcs->CommitPendingUpdates(fromSession);
        parent->GetChildRelationships().AddItem(clone, OxNatureHolding, caption);
    }
    QList<TOxInfoSvcs*> listed;
    {
        std::lock_guard guard(FLock);
        for (auto& [id, entry] : FRepositories)
            listed << entry.InfoSvcs.get();
    }
    // The new relationships are still pending at this point. Only repositories in which this
    // context has a session are committed; a handle of 0 means there is none, and none is opened
    // just for this.
    for (TOxInfoSvcs* infoSvcs : listed) {
        const qint32 listedSession = context->FindSessionHandle(infoSvcs);
        if (listedSession != 0)
            infoSvcs->CommitPendingUpdates(listedSession);
    }
}

// Opens a fresh session so that the agent's present settings are the ones tested. Callers must not
// hold FLock, since opening may ask for a password.
QString TOxCvRepositoriesController::ReadRepositoryId(TOxCvRepositoryAgentLocal& agent)
{
    const qint32 session = agent.OpenSession();
    QString id;
    try {
        id = agent.GetRepositoryId(session);
    } catch (...) {
        agent.CloseSession(session);
        throw;
    }
    agent.CloseSession(session);
    return id;
}

// The caption of the item's first holding relationship in the default
// repository; empty when there is none or it cannot be read.
QString TOxCvRepositoriesController::ItemCaption(const QString& itemId)
{
    try {
        TOxInfoSvcs* infoSvcs = FindInfoSvcs(GetDefaultRepositoryId());
        if (!infoSvcs)
            return {};
        const IOxCvItemPtr item = infoSvcs->GetItem(MainContext()->GetSessionHandle(infoSvcs), itemId);
        if (!item)
            return {};
        const auto parents = item->GetRelationshipsIterator(1u << 0, 1u << 0);
        parents->First();
        return parents->IsDone() ? QString() : parents->GetCurrent()->GetCaption();
    } catch (const std::exception&) {
        return {};
    }
}

QString TOxCvRepositoriesController::AddNewRepository(const TOxRepositoryValues& values)
{
    {
        std::lock_guard guard(FLock);
        FPendingName = GetLocalizedText(852, QStringLiteral("New Repository"));
    }
    return AddRepository(values);
}

// Handles three cases: a listed server repository, a listed local one, and an id that is not
// listed, which is added. In the last two the database must report the same id, or an exception is
// thrown.
void TOxCvRepositoriesController::UpdateRepository(const QString& repositoryId, const TOxRepositoryValues& values)
{
    const auto changed = [] {
        return EOxCvRepositoriesCtlrException(
            GetLocalizedText(110, QStringLiteral("The Id of the repository has been changed."))
            + QStringLiteral("\r\nYou should delete this repository item and create a new one."));
    };
    std::shared_ptr<TOxCvRepositoryAgentLocal> agent;
    {
        std::lock_guard guard(FLock);
        const auto found = FRepositories.find(repositoryId);
        if (found != FRepositories.end())
            agent = found->second.Agent;
    }
    bool server = false;
    {
        std::lock_guard guard(FLock);
        const auto found = FRepositories.find(repositoryId);
        server = found != FRepositories.end() && found->second.ServerAgent;
    }
    if (server) {
        // A server agent reads its settings when a session opens.
        if (!values.IsServer)
            throw EOxCvRepositoriesCtlrException(QStringLiteral("Cannot change type of existing repository"));
        return;
    }
    if (agent) {
        if (values.IsServer)
            throw EOxCvRepositoriesCtlrException(QStringLiteral("Cannot change type of existing repository"));
        const QString oldDBDirectory = agent->GetDBDirectory();
        const QString oldPrivateDir = agent->GetPrivateDir();
        agent->SetDBDirectory(values.DBDirectory);
        agent->SetPrivateDir(values.TmpDirectory);
        // Left pointing at a folder it cannot read as itself, the entry would
        // serve another repository's rows under this id (or none): the old
        // settings come back.
        const auto restore = [&] {
            agent->SetDBDirectory(oldDBDirectory);
            agent->SetPrivateDir(oldPrivateDir);
        };
        QString id;
        // Reading the id shows that the new folder opens and holds the same repository. Both a
        // failure to open and a different id put the old folders back before the exception leaves.
        try {
            id = ReadRepositoryId(*agent);
        } catch (...) {
            restore();
            throw;
        }
        if (id != repositoryId) {
            restore();
            throw changed();
        }
        return;
    }
    // Reached only when the id is not listed, for example when opening it failed at start. The
    // caption from the default repository names it in the password prompt.
    const QString caption = ItemCaption(repositoryId);
    {
        std::lock_guard guard(FLock);
        FPendingName = caption.isEmpty() ? QStringLiteral("Repository") : caption;
    }
    if (AddRepository(values) != repositoryId)
        throw changed();
}

QString OxPasswordRefusedText()
{
    return QStringLiteral("The password is not correct. Please enter it again.");
}
