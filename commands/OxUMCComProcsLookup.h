#pragma once

#include "OxCvInclude.h"
#include "OxUCvServices.h"

#include <QList>
#include <QString>

#include <exception>
#include <memory>

class IOxCvExtension;
class IOxCvItem;
class IOxCvRelationship;
class TOxCvLockExtn;

// What every command does with items: look them up by RQId in a
// repositories context, change them as pending updates, then commit or
// discard them as one unit of work. The routines without a context work in
// the main context of the global data module and belong to the UI thread.

// Command error codes.
constexpr int OxCmdErrSecondInstance = 3;
constexpr int OxCmdErrRepositoryNotOpen = 103;
constexpr int OxCmdErrItemNotFound = 104;
constexpr int OxCmdErrRelshipNotFound = 105;
constexpr int OxCmdErrExtnNotFound = 106;
constexpr int OxCmdErrNoDeletedItems = 107;
constexpr int OxCmdErrCreateDenied = 200;
constexpr int OxCmdErrUnexpectedType = 300;

// The main context; raises code 103 when there is no data module.
TOxAllRepositoriesContext* MainCmdContext();

// The services of an open repository; raises code 103 "Repository does not
// exist, Id=\"<id>\"" when it is not open.
TOxInfoSvcs* OpenReposInfoSvcs(const QString& reposId);
// The open repositories in the controller's order (the default one alone when
// the controller cannot list them).
QList<TOxInfoSvcs*> OpenReposInfoSvcsList();

// Null when the object is not stored; code 103 for a closed repository.
// Items are found through the item model's FindItem and FindItemInContext,
// which reach TOxCmdServices below.
std::shared_ptr<IOxCvRelationship> FindRelshipInContext(
    TOxAllRepositoriesContext* context, const TOxRQId& id, bool reload = false);
std::shared_ptr<IOxCvExtension> FindExtnInContext(
    TOxAllRepositoriesContext* context, const TOxRQId& id, bool reload = false);
std::shared_ptr<IOxCvExtension> FindExtn(const TOxRQId& id, bool reload = false);
QString GetReposRootItemIdInContext(TOxAllRepositoriesContext* context, const QString& reposId);
QString GetReposRootItemId(const QString& reposId);

// Commits each open repository in which the context has a session, one
// transaction each, in the controller's order: a failure leaves the earlier
// ones committed and the later ones pending.
void CommitContextUpdates(TOxAllRepositoriesContext* context, const TOxRepositoryProgressEvent& progress = {});
void DiscardContextUpdates(TOxAllRepositoriesContext* context);
// The main context's forms, under the busy cursor.
void CommitMainUpdates(const TOxRepositoryProgressEvent& progress = {});
void DiscardMainUpdates();
void CommitReposUpdates(TOxInfoSvcs* infoSvcs, TOxAllRepositoriesContext* context);
void DiscardReposUpdates(TOxInfoSvcs* infoSvcs, TOxAllRepositoriesContext* context);

[[noreturn]] void RaiseRelshipNotFound(const TOxRQId& id);
[[noreturn]] void RaiseExtnNotFound(const TOxRQId& id);

// The text of an agent error code; only its low 7 bits count.
QString GetAgentErrorText(int code);
// Tells the user of a failed command: the "Error" dialog for repository
// errors, a message box with type and code for the program's own, else the
// type and the description.
void ShowExceptionMessage(const std::exception& error, int helpContext = 0);
// The command boundary: drops what the failed command left pending in the
// main context, then reports the error.
void ReportCommandFailure(const std::exception& error);
void ShowAccessDenied(const QString& caption);
void ShowItemLocked(const QString& caption);
void ShowReadOnly(const QString& caption);

// True when the item's repository enforces no access; else whether the
// current user holds the right.
bool CheckItemAccessRight(const std::shared_ptr<IOxCvItem>& item, quint32 right);
bool HasLockExtns(const std::shared_ptr<IOxCvItem>& item);
// lockedByUser: one of the locks is the user's.
bool IsItemLocked(const std::shared_ptr<IOxCvItem>& item, const QString& userId, bool& lockedByUser);
std::shared_ptr<IOxCvExtension> FindUserLockExtn(const std::shared_ptr<IOxCvItem>& item, const QString& userId);
// The item and its holding subtree, the item first: the first locked item or
// item without the right fails (and is named when showMessage).
bool CheckSubtreeAccess(const std::shared_ptr<IOxCvItem>& item, quint32 right, bool showMessage);
bool CheckRelshipsSubtreeAccess(
    TOxAllRepositoriesContext* context, const TOxRQIdList& relshipIds, quint32 right, bool showMessage);
// Code 104 when the repository item is not in the default repository, 300
// when the item is no repository item.
bool IsRepositoryEnabled(const QString& reposItemId);
QString GetRepositoryDisplayName(const QString& reposId);
// The current user in the item's repository; empty where the repository has
// no users (local repositories).
QString GetReposUserId(const std::shared_ptr<IOxCvItem>& item);
QString GetReposUserIdById(const QString& reposId);
// Local repositories have no administrators; code 103 when not open.
bool UserIsCvAdminOnRepository(const QString& reposId);
// Publishes "FocusedCvRelship" to the observers.
void NotifyFocusedRelship(QObject* sender, const TOxRQId& relshipId);
bool SafeGetUserName(QString& name);

// The installed command services over these routines (main context).
class TOxCmdServices : public IOxCmdServices {
public:
    std::shared_ptr<IOxCvItem> FindItem(const TOxRQId& itemRQId, bool bypassCache) override;
    std::shared_ptr<IOxCvRelationship> FindRelship(const TOxRQId& relshipRQId, bool bypassCache) override;
    std::shared_ptr<IOxCvItem> FindItemInContext(
        TOxAllRepositoriesContext* context, const TOxRQId& itemRQId, bool bypassCache) override;
    bool CheckItemAccess(const std::shared_ptr<IOxCvItem>& item, quint32 rights) override;
    void CreateChildItem(quint8 itemType, const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
        std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship,
        const QString& entityId = {}) override;
    void CommitUpdates() override;
    void DiscardUpdates() override;
};
