/*
 * Gives the commands their lookups by repository and entity id, the commit and discard of pending
 * updates, the access and lock checks, and the message boxes for failures. A lookup goes from the
 * repository id to its open services, from there to the context's session, and then to the entity.
 * A repository that is not open raises, while an empty entity id gives null. Commits do nothing
 * while the calling thread holds a TOxHeldCommits, but discards still run. The TOxCmdServices
 * methods offer the same lookups, checks and commits through one interface.
 */
#include "OxUMCComProcsLookup.h"

#include "OxDataModule.h"
#include "OxLocalize.h"
#include "OxUCmdHooks.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvLockExtn.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepository.h"
#include "OxUCvRepositoryItems.h"
#include "OxUExceptionsNames.h"
#include "OxUHeldCommits.h"
#include "OxUMCComProcsItems.h"
#include "OxUObserverChangeCtlr.h"
#include "OxUPrompt.h"

#include <QString>

#include <pwd.h>
#include <typeinfo>
#include <unistd.h>

namespace {

QString NotFoundText()
{
    return GetLocalizedText(500,
        QStringLiteral("An item required to complete this operation could not be found in the repository.\r\n"
                       "In shared repositories, this could have happened if another user deleted the item.\r\n"
                       "You are advised to click on your navigation tree and choose Refresh from the toolbar."));
}

qint32 SessionFor(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
{
    return context->GetSessionHandle(infoSvcs);
}

// The busy cursor around a unit of work, restored also when it raises.
class TBusyCursor {
public:
    TBusyCursor()
    {
        // An unset hook is skipped, so the guard also works where no cursor hooks are installed.
        if (CmdUiHooks().BeginBusyCursor)
            CmdUiHooks().BeginBusyCursor();
    }
    ~TBusyCursor()
    {
        if (CmdUiHooks().EndBusyCursor)
            CmdUiHooks().EndBusyCursor();
    }
};

// The caption in the short messages: quoted, "&" doubled when asked, or
// "an item" for none.
QString QuotedCaption(const QString& caption, bool doubleAmpersands)
{
    if (caption.isEmpty())
        return GetLocalizedText(512, QStringLiteral("an item"));
    QString text = caption;
    // With doubling, R&D becomes "R&&D"; the surrounding quotes are added afterwards.
    if (doubleAmpersands)
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The result of GetItemCaption is ignored, because an empty caption is a valid outcome here:
// QuotedCaption turns it into "an item".
QString ItemCaptionOrEmpty(const std::shared_ptr<IOxCvItem>& item)
{
    QString caption;
    GetItemCaption(item, caption);
    return caption;
}

} // namespace

// Raises instead of returning null, so callers use the result unchecked. Code that has to work
// without a main context, such as DiscardMainUpdates, tests DM1 itself.
TOxAllRepositoriesContext* MainCmdContext()
{
    TDM1* dm = DM1();
    if (!dm || !dm->MainContext())
        throw EOxCmdHException(
            QStringLiteral("The main repositories context does not exist."), OxCmdErrRepositoryNotOpen);
    return dm->MainContext();
}

// A missing controller, an empty id and an unknown id all end in the same error, so the returned
// pointer is never null.
TOxInfoSvcs* OpenReposInfoSvcs(const QString& reposId)
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    TOxInfoSvcs* infoSvcs = controller && !reposId.isEmpty() ? controller->FindInfoSvcs(reposId) : nullptr;
    if (!infoSvcs)
        throw EOxCmdHException(
            QStringLiteral("Repository does not exist, Id=\"%1\"").arg(reposId), OxCmdErrRepositoryNotOpen);
    return infoSvcs;
}

QList<TOxInfoSvcs*> OpenReposInfoSvcsList()
{
    QList<TOxInfoSvcs*> list;
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    if (!controller)
        return list;
    if (auto* concrete = dynamic_cast<TOxCvRepositoriesController*>(controller)) {
        auto iterator = concrete->GetIterator();
        for (iterator->First(); !iterator->Eof(); iterator->Next())
            if (TOxInfoSvcs* infoSvcs = iterator->Current())
                list << infoSvcs;
        return list;
    }
    // A controller of another class is not iterated, so the list holds just the default
    // repository, or nothing when that one is not open.
    if (TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(controller->GetDefaultRepositoryId()))
        list << infoSvcs;
    return list;
}

// The repository is resolved before the entity id is looked at: a repository that is not open
// raises even for an empty entity id. FindExtnInContext and FindItemInContext keep the same order.
std::shared_ptr<IOxCvRelationship> FindRelshipInContext(
    TOxAllRepositoriesContext* context, const TOxRQId& id, bool reload)
{
    TOxInfoSvcs* infoSvcs = OpenReposInfoSvcs(id.ReposId);
    if (id.EntityId.isEmpty())
        return nullptr;
    return infoSvcs->GetRelationship(SessionFor(context, infoSvcs), id.EntityId, reload);
}

std::shared_ptr<IOxCvExtension> FindExtnInContext(TOxAllRepositoriesContext* context, const TOxRQId& id, bool reload)
{
    TOxInfoSvcs* infoSvcs = OpenReposInfoSvcs(id.ReposId);
    if (id.EntityId.isEmpty())
        return nullptr;
    return infoSvcs->GetExtension(SessionFor(context, infoSvcs), id.EntityId, reload);
}

std::shared_ptr<IOxCvExtension> FindExtn(const TOxRQId& id, bool reload)
{
    return FindExtnInContext(MainCmdContext(), id, reload);
}

QString GetReposRootItemIdInContext(TOxAllRepositoriesContext* context, const QString& reposId)
{
    TOxInfoSvcs* infoSvcs = OpenReposInfoSvcs(reposId);
    return infoSvcs->GetRootItemId(SessionFor(context, infoSvcs));
}

QString GetReposRootItemId(const QString& reposId)
{
    return GetReposRootItemIdInContext(MainCmdContext(), reposId);
}

namespace {

// Number of holds alive on this thread. Nested holds add up, so commits work again only when the
// last one has ended, and a hold on one thread does not stop commits on another.
thread_local int gHeldCommits = 0;

} // namespace

TOxHeldCommits::TOxHeldCommits()
{
    ++gHeldCommits;
}

TOxHeldCommits::~TOxHeldCommits()
{
    End();
}

// May be called early to let a commit through; the destructor then calls it again, and FEnded
// keeps the count from dropping twice. It must run on the thread that made the hold, because the
// counter is per thread.
void TOxHeldCommits::End()
{
    if (!FEnded)
        --gHeldCommits;
    FEnded = true;
}

bool TOxHeldCommits::Held()
{
    return gHeldCommits > 0;
}

// Under a hold this returns without an error and the updates stay pending for a later commit. Each
// repository commits on its own: if the second of three raises, the first is already committed and
// the third is not reached.
void CommitContextUpdates(TOxAllRepositoriesContext* context, const TOxRepositoryProgressEvent& progress)
{
    if (TOxHeldCommits::Held())
        return;
    for (TOxInfoSvcs* infoSvcs : OpenReposInfoSvcsList()) {
        // A handle of 0 means that this context has no session in the repository, so there is
        // nothing to commit there.
        const qint32 session = context->FindSessionHandle(infoSvcs);
        if (session != 0)
            infoSvcs->CommitPendingUpdates(session, progress);
    }
}

// Does not ask Held(), so a failure inside a hold can still be cleaned up. That also drops what
// earlier steps left pending under the same hold.
void DiscardContextUpdates(TOxAllRepositoriesContext* context)
{
    for (TOxInfoSvcs* infoSvcs : OpenReposInfoSvcsList()) {
        const qint32 session = context->FindSessionHandle(infoSvcs);
        if (session != 0)
            infoSvcs->DiscardPendingUpdates(session);
    }
}

void CommitMainUpdates(const TOxRepositoryProgressEvent& progress)
{
    TBusyCursor busy;
    CommitContextUpdates(MainCmdContext(), progress);
}

void DiscardMainUpdates()
{
    TBusyCursor busy;
    // Without a main context this does nothing, where CommitMainUpdates would raise.
    // ReportCommandFailure can therefore call it even when the missing context was the failure.
    if (DM1() && DM1()->MainContext())
        DiscardContextUpdates(DM1()->MainContext());
}

// Commits this one repository; pending updates of the context in other repositories stay pending.
// A hold applies here as well.
void CommitReposUpdates(TOxInfoSvcs* infoSvcs, TOxAllRepositoriesContext* context)
{
    if (TOxHeldCommits::Held())
        return;
    infoSvcs->CommitPendingUpdates(SessionFor(context, infoSvcs));
}

void DiscardReposUpdates(TOxInfoSvcs* infoSvcs, TOxAllRepositoriesContext* context)
{
    const qint32 session = context->FindSessionHandle(infoSvcs);
    if (session != 0)
        infoSvcs->DiscardPendingUpdates(session);
}

void RaiseRelshipNotFound(const TOxRQId& id)
{
    throw EOxCmdHException(NotFoundText() + QStringLiteral(" RQId = ") + RQIdToStr(id), OxCmdErrRelshipNotFound);
}

void RaiseExtnNotFound(const TOxRQId& id)
{
    throw EOxCmdHException(NotFoundText() + QStringLiteral(" RQId = ") + RQIdToStr(id), OxCmdErrExtnNotFound);
}

QString GetAgentErrorText(int code)
{
    static const char* const texts[] = { "Ok.", "Unspecified Error.", "System Error.",
        "No repository agent configured.", "Invalid session handle.", "Invalid parameter.", "Not found.",
        "Invalid handle.", "Unable to connect.", "Communications failure.", "Invalid response.", "Access denied.",
        "Invalid operation.", "Invalid configuration.", "Insufficient buffer." };
    // Only the low seven bits select the text, and the order of the table is the code. For
    // example, 0x8B gives index 11, "Access denied.", while 15 is past the last entry and gives
    // "Unexpected error".
    const int index = code & 0x7F;
    if (index < int(std::size(texts)))
        return QString::fromLatin1(texts[index]);
    return QStringLiteral("Unexpected error");
}

void ShowExceptionMessage(const std::exception& error, int helpContext)
{
    Q_UNUSED(helpContext);
    // Repository errors take their own path: the code gives the summary and the exception's
    // message the details. Without the hook both go into one plain box, so the message is not
    // lost.
    if (const auto* repositoryError = dynamic_cast<const EOxRepositoryException*>(&error)) {
        const QString summary = GetAgentErrorText(repositoryError->ErrorCode());
        if (CmdUiHooks().ShowErrorDetails)
            CmdUiHooks().ShowErrorDetails(summary, repositoryError->Message());
        else
            OxMessageDlg(summary + QStringLiteral("\r\n") + repositoryError->Message(), mtError, mbOK);
        return;
    }
    // The box says what happened; the class and code are for whoever the
    // user asks for help, under the box's details.
    TOxPromptRequest request;
    request.Type = mtError;
    request.Buttons = mbOK;
    QString summary = OxExceptionMessage(error).trimmed();
    QString& details = request.Details;
    if (const auto* programError = dynamic_cast<const EOxCvException*>(&error)) {
        const int code = programError->ErrorCode();
        // The code is shown in decimal and as eight hex digits: 300 becomes "300 (0x0000012c)".
        // The cast to quint32 keeps a negative code at eight digits.
        details = QStringLiteral("Type = %1, ErrorCode = %2 (0x%3)")
                      .arg(OxExceptionClassName(error))
                      .arg(code)
                      .arg(quint32(code), 8, 16, QLatin1Char('0'));
    } else {
        details = QStringLiteral("Error: Type = %1, Description = %2").arg(OxExceptionClassName(error), summary);
    }
    // The substitute text is set after the details are built, so the details show that the
    // exception itself had no message.
    if (summary.isEmpty())
        summary = QStringLiteral("The operation could not be completed.");
    request.Text = summary;
    OxPromptMessage(request);
}

// Discards first, so that the half-done work of the failed command is not committed by the next
// one. If the discard raises too, that error gets its own box and the original one is still shown.
void ReportCommandFailure(const std::exception& error)
{
    try {
        DiscardMainUpdates();
    } catch (const std::exception& discardError) {
        ShowExceptionMessage(discardError);
    }
    ShowExceptionMessage(error);
}

void ShowAccessDenied(const QString& caption)
{
    OxMessageDlg(GetLocalizedText(509, QStringLiteral("You do not have the required access permission for %s"))
                     .replace(QStringLiteral("%s"), QuotedCaption(caption, true)),
        mtError, mbOK);
}

void ShowItemLocked(const QString& caption)
{
    OxMessageDlg(GetLocalizedText(510, QStringLiteral("The operation could not be performed because %s is locked"))
                     .replace(QStringLiteral("%s"), QuotedCaption(caption, true)),
        mtError, mbOK);
}

// Unlike the access and lock messages, this one leaves an "&" in the caption single.
void ShowReadOnly(const QString& caption)
{
    OxMessageDlg(GetLocalizedText(511, QStringLiteral("%s is marked read-only."))
                     .replace(QStringLiteral("%s"), QuotedCaption(caption, false)),
        mtError, mbOK);
}

// A null item or one without services is refused, but a repository without an access controller
// grants every right. The check is made for the user of the item's own repository session.
bool CheckItemAccessRight(const std::shared_ptr<IOxCvItem>& item, quint32 right)
{
    if (!item || !item->GetInfoSvcs())
        return false;
    TOxCvAccessController* controller = item->GetInfoSvcs()->GetAccessController(item->GetSessionId());
    if (!controller)
        return true;
    quint32 granted = 0;
    return controller->CheckAccess(item->GetId(), GetReposUserId(item), right, granted);
}

bool HasLockExtns(const std::shared_ptr<IOxCvItem>& item)
{
    auto locks = item->GetExtensionsIterator(1u << OxExtnTypeLock);
    locks->First();
    return !locks->IsDone();
}

// True for a lock of any user, with lockedByUser telling whether the given user has one too. True
// with lockedByUser false means that only others hold the item.
bool IsItemLocked(const std::shared_ptr<IOxCvItem>& item, const QString& userId, bool& lockedByUser)
{
    lockedByUser = FindUserLockExtn(item, userId) != nullptr;
    return HasLockExtns(item);
}

// Compares user ids exactly and returns null when none of the item's locks belongs to that user.
std::shared_ptr<IOxCvExtension> FindUserLockExtn(const std::shared_ptr<IOxCvItem>& item, const QString& userId)
{
    auto locks = item->GetExtensionsIterator(1u << OxExtnTypeLock);
    for (locks->First(); !locks->IsDone(); locks->Next()) {
        auto lock = std::dynamic_pointer_cast<IOxCvLockExtn>(locks->GetCurrent());
        if (lock && lock->GetUserId() == userId)
            return locks->GetCurrent();
    }
    return nullptr;
}

namespace {

bool CheckSubtreeAccessOnce(
    const std::shared_ptr<IOxCvItem>& item, quint32 right, bool showMessage, QSet<QString>& visited)
{
    // An item reached twice (held by two parents in the subtree) or a holding
    // cycle is checked once.
    if (visited.contains(item->GetId()))
        return true;
    // Marked before going down, so a cycle from A to B and back stops at the second A. Answering
    // true for a visited item cannot hide a refusal, because the first refusal ends the whole
    // walk.
    visited.insert(item->GetId());
    // A lock refuses whoever holds it, the current user included. It is tested before the access
    // right, so an item with both problems is reported as locked, and one walk shows at most one
    // message.
    if (HasLockExtns(item)) {
        if (showMessage)
            ShowItemLocked(ItemCaptionOrEmpty(item));
        return false;
    }
    if (!CheckItemAccessRight(item, right)) {
        if (showMessage)
            ShowAccessDenied(ItemCaptionOrEmpty(item));
        return false;
    }
    auto children = item->GetRelatedItemsIterator(OxNaturesHolding, OxDirectionsFromItem);
    for (children->First(); !children->IsDone(); children->Next())
        if (!CheckSubtreeAccessOnce(children->GetCurrent(), right, showMessage, visited))
            return false;
    return true;
}

} // namespace

bool CheckSubtreeAccess(const std::shared_ptr<IOxCvItem>& item, quint32 right, bool showMessage)
{
    QSet<QString> visited;
    return CheckSubtreeAccessOnce(item, right, showMessage, visited);
}

// Relationships or items that are no longer found are skipped and do not refuse, so an empty list
// gives true. Each entry starts a new walk, which means an item below two of them is checked
// twice.
bool CheckRelshipsSubtreeAccess(
    TOxAllRepositoriesContext* context, const TOxRQIdList& relshipIds, quint32 right, bool showMessage)
{
    for (int i = 0; i < relshipIds.GetCount(); ++i) {
        auto relationship = FindRelshipInContext(context, *relshipIds.GetItem(i));
        if (!relationship)
            continue;
        auto item = FindItemInContext(context, relationship->GetToItemRQId());
        if (item && !CheckSubtreeAccess(item, right, showMessage))
            return false;
    }
    return true;
}

bool IsRepositoryEnabled(const QString& reposItemId)
{
    // Repository items are looked up in the default repository, whichever repository they stand
    // for. An item of another kind raises the unexpected-type error instead of counting as
    // disabled.
    const TOxRQId id { GetRepositoriesCtlr() ? GetRepositoriesCtlr()->GetDefaultRepositoryId() : QString(),
        reposItemId };
    auto item = FindItem(id);
    if (!item)
        RaiseItemNotFound(id);
    auto repositoryItem = std::dynamic_pointer_cast<IOxCvRepositoryItem>(item);
    if (!repositoryItem)
        throw EOxCmdHException(
            QStringLiteral("Item is not a repository (%1)").arg(reposItemId), OxCmdErrUnexpectedType);
    return repositoryItem->GetEnabled();
}

QString GetRepositoryDisplayName(const QString& reposId)
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    const QString defaultId = controller ? controller->GetDefaultRepositoryId() : QString();
    if (reposId == defaultId)
        return GetLocalizedText(1105, QStringLiteral("Core"));
    // A repository's id is also the entity id of its item in the default repository. A missing
    // item gives an empty name, not an error.
    auto item = FindItem({ defaultId, reposId });
    return item ? ItemCaptionOrEmpty(item) : QString();
}

// An empty result means that the user could not be determined: no item, no services or no
// repository.
QString GetReposUserId(const std::shared_ptr<IOxCvItem>& item)
{
    if (!item || !item->GetInfoSvcs())
        return {};
    auto repository = item->GetInfoSvcs()->GetRepository();
    return repository ? repository->GetUserId(item->GetSessionId()) : QString();
}

QString GetReposUserIdById(const QString& reposId)
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    TOxInfoSvcs* infoSvcs = controller ? controller->FindInfoSvcs(reposId) : nullptr;
    // Tests the main context itself, so that a missing one gives an empty id instead of the error
    // MainCmdContext raises.
    if (!infoSvcs || !DM1() || !DM1()->MainContext())
        return {};
    auto repository = infoSvcs->GetRepository();
    return repository ? repository->GetUserId(SessionFor(DM1()->MainContext(), infoSvcs)) : QString();
}

// The lookup matters although the answer is fixed: a repository that is not open raises instead of
// giving false.
bool UserIsCvAdminOnRepository(const QString& reposId)
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    TOxInfoSvcs* infoSvcs = controller ? controller->FindInfoSvcs(reposId) : nullptr;
    if (!infoSvcs)
        throw EOxCmdHException(
            QStringLiteral("UserIsCvAdminOnRepository: Repository does not exist. Id=%1.").arg(reposId),
            OxCmdErrRepositoryNotOpen);
    // Without the server client nobody administers a repository: local
    // repositories have no users, so no user is their administrator.
    return false;
}

void NotifyFocusedRelship(QObject* sender, const TOxRQId& relshipId)
{
    // The change object lives on the stack, so an observer must not keep its address after Notify
    // returns.
    TOxObsChangeFocusedCvRelship change(sender);
    change.RelshipId = relshipId;
    GetObsChangeCtlr()->Notify(QStringLiteral("FocusedCvRelship"), 2, &change);
}

bool SafeGetUserName(QString& name)
{
    name.clear();
    // Takes the login name of the effective user. The entry points to storage that a later
    // getpwuid call may overwrite, so the name is copied at once.
    const passwd* entry = getpwuid(geteuid());
    if (!entry || !entry->pw_name)
        return false;
    name = QString::fromLocal8Bit(entry->pw_name);
    return !name.isEmpty();
}

std::shared_ptr<IOxCvItem> TOxCmdServices::FindItem(const TOxRQId& itemRQId, bool bypassCache)
{
    return FindItemInContext(MainCmdContext(), itemRQId, bypassCache);
}

std::shared_ptr<IOxCvRelationship> TOxCmdServices::FindRelship(const TOxRQId& relshipRQId, bool bypassCache)
{
    return FindRelshipInContext(MainCmdContext(), relshipRQId, bypassCache);
}

std::shared_ptr<IOxCvItem> TOxCmdServices::FindItemInContext(
    TOxAllRepositoriesContext* context, const TOxRQId& itemRQId, bool bypassCache)
{
    TOxInfoSvcs* infoSvcs = OpenReposInfoSvcs(itemRQId.ReposId);
    if (itemRQId.EntityId.isEmpty())
        return nullptr;
    return infoSvcs->GetItem(SessionFor(context, infoSvcs), itemRQId.EntityId, bypassCache);
}

bool TOxCmdServices::CheckItemAccess(const std::shared_ptr<IOxCvItem>& item, quint32 rights)
{
    return CheckItemAccessRight(item, rights);
}

// Fixes the nature to holding and passes no fill step, so a caller needing another nature or extra
// fields uses CreateChildItemOfType directly. The new item stays pending until CommitUpdates.
void TOxCmdServices::CreateChildItem(quint8 itemType, const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
    std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, const QString& entityId)
{
    CreateChildItemOfType(itemType, parent, caption, item, relationship, OxNatureHolding, entityId);
}

// Held commits apply here too: under a hold the call returns with the updates still pending.
void TOxCmdServices::CommitUpdates()
{
    CommitMainUpdates();
}

void TOxCmdServices::DiscardUpdates()
{
    DiscardMainUpdates();
}
