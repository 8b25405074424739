/*
 * Keeps the repositories controller, its observers and the tasks handler in step with repository
 * items. Opening an item turns its settings into a TOxRepositoryValues, adds it to the controller
 * and announces the change; editing one updates the controller and offers a restart. The id of a
 * repository item doubles as the repository id, while the item itself is addressed through the
 * default repository. Further commands put references to the selected items on the clipboard.
 */
#include "OxDataModule.h"
#include "OxLocalize.h"
#include "OxUCmdHooks.h"
#include "OxUCvItem.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepository.h"
#include "OxUCvRepositoryItems.h"
#include "OxUExitAction.h"
#include "OxUMCComProcsClipboard.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUObserverChangeCtlr.h"
#include "OxUPrompt.h"
#include "OxUToolsText.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {

// withWorkDirectory is true when an item is opened and false when an edit is passed on;
// LocalWorkDirectory then keeps its default value.
TOxRepositoryValues LocalValues(IOxCvLocalRepositoryItem& local, bool withWorkDirectory)
{
    TOxRepositoryValues values;
    values.IsServer = false;
    if (withWorkDirectory)
        values.LocalWorkDirectory = local.GetLocalWorkDirectory();
    values.DBDirectory = local.GetDBDirectory();
    values.TmpDirectory = local.GetTmpDirectory();
    return values;
}

TOxRepositoryValues ServerValues(IOxCvServerRepositoryItem& server)
{
    TOxRepositoryValues values;
    values.IsServer = true;
    values.LocalWorkDirectory = server.GetLocalWorkDirectory();
    values.HostName = server.GetHostName();
    values.Port = server.GetPort();
    values.UserName = server.GetUserName();
    values.Password = server.GetPassword();
    values.AuthenticationMethod = server.GetAuthenticationMethod();
    values.DatabaseName = server.GetDatabaseName();
    values.SvrReposFlags = quint8(server.GetEncryptTransmission());
    values.ConnectTimeout = server.GetConnectTimeout();
    values.ReadTimeout = server.GetReadTimeout();
    return values;
}

// A missing data module counts as exiting, so callers need no null check of their own.
bool Exiting()
{
    TDM1* dm = DM1();
    return !dm || dm->IsExiting();
}

} // namespace

// Returns true only if the repository was newly added. An item whose id the controller already has
// services for is refused, which keeps a repository from being added twice.
bool TOxMainCmdH::OpenRepositoryItem(const std::shared_ptr<IOxCvItem>& item)
{
    auto* controller = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
    if (!item || !controller)
        return false;
    auto local = std::dynamic_pointer_cast<IOxCvLocalRepositoryItem>(item);
    auto server = std::dynamic_pointer_cast<IOxCvServerRepositoryItem>(item);
    if ((!local && !server) || controller->FindInfoSvcs(item->GetId()))
        return false;
    controller->AddNewRepository(local ? LocalValues(*local, true) : ServerValues(*server));
    NotifyRepositoryItemChanged({ controller->GetDefaultRepositoryId(), item->GetId() },
        local ? OxItemTypeLocalRepository : OxItemTypeServerRepository, true);
    return true;
}

// Shared by both edit handlers. The server flag has to match the actual interface of the item, or
// nothing is updated; that check also makes the dereference in the update call valid.
void TOxMainCmdH::RepositoryItemEdited(const std::shared_ptr<IOxCvItem>& item, bool server)
{
    auto* controller = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
    if (!item || !controller)
        return;
    auto local = std::dynamic_pointer_cast<IOxCvLocalRepositoryItem>(item);
    auto serverItem = std::dynamic_pointer_cast<IOxCvServerRepositoryItem>(item);
    if (server ? !serverItem : !local)
        return;
    controller->UpdateRepository(item->GetId(), server ? ServerValues(*serverItem) : LocalValues(*local, false));
    const QString question = GetLocalizedText(111,
        QStringLiteral("You should close and restart the application now to ensure that these changes take "
                       "effect.\r\nDo you want to restart the application now?"));
    if (OxMessageDlg(WrapTextLines(question, 64), mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    // Set before the close is requested, so the choice is in place when the window shuts down. The
    // close is queued and runs from the event loop, after this handler has returned.
    gExitAction = eaRestart;
    if (QObject* window = CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr)
        QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
}

void TOxMainCmdH::LocalRepositoryItemEdited(
    TOxCmdHUndoData&, const std::shared_ptr<IOxCvRelationship>&, const std::shared_ptr<IOxCvItem>& item)
{
    RepositoryItemEdited(item, false);
}

void TOxMainCmdH::ServerRepositoryItemEdited(
    TOxCmdHUndoData&, const std::shared_ptr<IOxCvRelationship>&, const std::shared_ptr<IOxCvItem>& item)
{
    RepositoryItemEdited(item, true);
}

// Writes nothing to undoData: it hands the two repository types to their edit handlers and ignores
// items of other types.
void TOxMainCmdH::SaveItemUndoState(TOxCmdHUndoData& undoData, const std::shared_ptr<IOxCvRelationship>& relationship,
    const std::shared_ptr<IOxCvItem>& item)
{
    if (!item)
        return;
    if (item->GetItemType() == OxItemTypeLocalRepository)
        LocalRepositoryItemEdited(undoData, relationship, item);
    else if (item->GetItemType() == OxItemTypeServerRepository)
        ServerRepositoryItemEdited(undoData, relationship, item);
}

// States 1 and 2 are announced to observers. Only state 1 with services found loads reminders;
// otherwise they are removed. So state 2 notifies and removes, and state 3 would just remove.
void TOxMainCmdH::RepositoriesChanged(
    TOxCvRepositoriesController* controller, const QString& repositoryId, quint8 state, bool server)
{
    if (Exiting() || !controller)
        return;
    try {
        if (state == 1 || state == 2)
            NotifyRepositoryItemChanged({ controller->GetDefaultRepositoryId(), repositoryId },
                server ? OxItemTypeServerRepository : OxItemTypeLocalRepository, true);
        auto* tasks = dynamic_cast<IOxTasksCmdH*>(CmdHandler(chkTasks));
        if (!tasks)
            return;
        if (state == 1 && controller->FindInfoSvcs(repositoryId))
            tasks->LoadRepositoryReminders(repositoryId);
        else
            tasks->RemoveRepositoryReminders(repositoryId);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

// Checks for exit itself because OpenRepositoryItem calls it without doing so.
void TOxMainCmdH::NotifyRepositoryItemChanged(const TOxRQId& itemRQId, quint8 itemType, bool flag)
{
    if (Exiting())
        return;
    TOxChangeItem entry;
    entry.EntityKind = OxEntityKindItem;
    entry.EntityId = itemRQId;
    entry.TypeCode = itemType;
    entry.ChangeKind = 6;
    entry.Flag = flag ? 1 : 0;
    TOxObsChangeRepositoryContent change(this);
    // Only the address of the local entry is passed, so observers may use it during Notify but
    // must not keep it.
    change.ChangeItem = &entry;
    GetObsChangeCtlr()->Notify(QStringLiteral("RepositoriesContent"), 6, &change);
}

void TOxMainCmdH::RaiseRepositoryIdChanged()
{
    throw EOxCmdHException(GetLocalizedText(110,
                               QStringLiteral("The Id of the repository has been changed.\r\nYou should delete this "
                                              "repository item and create a new one.")),
        OxCmdErrRepositoryIdChanged);
}

// Without a selection hook the command is unavailable. Selected relationships alone are not
// enough; at least one item is needed.
bool TOxMainCmdH::CanCopyCvItemRefsToClipboard(QObject* target)
{
    QList<TOxRQId> relships;
    QList<TOxRQId> items;
    QList<quint8> types;
    return OnGetSelectedNodes && OnGetSelectedNodes(target, relships, items, types) && !items.isEmpty();
}

void TOxMainCmdH::CopyCvItemRefsToClipboard(QObject* target)
{
    QList<TOxRQId> relships;
    QList<TOxRQId> items;
    QList<quint8> types;
    if (!OnGetSelectedNodes || !OnGetSelectedNodes(target, relships, items, types) || items.isEmpty())
        return;
    PutItemRefsOnClipboard(relships, items, types);
}
