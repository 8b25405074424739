/*
 * Creates and renames items in the navigation trees and takes such edits back. A command finds its
 * place from the tree's selection, changes items and relationships, commits the main updates and
 * returns undo data holding relationship ids or an old caption. The two Find methods at the end
 * bind command names to these steps. TemplateItemId holds the template only while
 * NewItemFromTemplate runs, and RenameText carries the typed name into Rename and the valid name
 * out of it.
 */
#include "OxLocalize.h"
#include "OxUCmdHActionHandler.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepository.h"
#include "OxUCvRepositoryItems.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUPrompt.h"

#include <QDir>
#include <QScopeGuard>

namespace {

bool IsRepositoryItemType(quint8 type)
{
    return type == OxItemTypeLocalRepository || type == OxItemTypeServerRepository;
}

// A repository item stands for its repository's root.
std::shared_ptr<IOxCvItem> HoldingItem(const std::shared_ptr<IOxCvItem>& item)
{
    if (!IsRepositoryItemType(item->GetItemType()))
        return item;
    // A repository item's own id also serves as the id of the repository it stands for, so the
    // root's full id can be built from it alone. New children belong under that root and not under
    // the item in the tree.
    const TOxRQId rootId { item->GetId(), GetReposRootItemId(item->GetId()) };
    auto root = FindItem(rootId);
    if (!root)
        RaiseItemNotFound(rootId);
    return root;
}

QString ItemCaptionOf(const std::shared_ptr<IOxCvItem>& item)
{
    QString caption;
    GetItemCaption(item, caption);
    return caption;
}

} // namespace

// Returns null when there is no single usable destination: no tree, several selected nodes or a
// node without an item id. An id whose item can't be found raises instead. With nothing selected,
// the tree's root item is the destination. When the result is not null, the tree record is set as
// well, and callers rely on that.
std::shared_ptr<IOxCvItem> TOxMainCmdH::NewItemDestination(QObject* target, TOxNavTreeRec*& rec)
{
    rec = NavTreeRecOfView(target);
    if (!rec || !FViews)
        return nullptr;
    const QList<TOxNavNode*> selected = FViews->SelectedNavNodes(rec->TreeView);
    if (selected.size() > 1)
        return nullptr;
    const TOxRQId itemId = selected.isEmpty() ? rec->RootItemId : selected.first()->ItemId;
    if (itemId.EntityId.isEmpty())
        return nullptr;
    auto item = FindItem(itemId);
    if (!item)
        RaiseItemNotFound(itemId);
    return item;
}

bool TOxMainCmdH::CanNewFolder(QObject* target)
{
    try {
        TOxNavTreeRec* rec = nullptr;
        auto destination = NewItemDestination(target, rec);
        // The selected item is tested as it stands, before a repository item is exchanged for its
        // root. "Deleted Items" takes no new folders.
        return destination && destination->GetId() != OxDeletedItemsFolderId
            && ItemAcceptsChildKind(destination, OxItemSetFolder);
    } catch (const std::exception&) {
        return false;
    }
}

TOxCmdHUndoData* TOxMainCmdH::NewFolder(QObject* target)
{
    TOxNavTreeRec* rec = nullptr;
    auto destination = NewItemDestination(target, rec);
    if (!destination)
        return nullptr;
    // Access is asked for the selected item itself, and the message names that item, so this comes
    // before the exchange for the repository's root.
    if (!ItemAccess(destination, OxAccessCreate)) {
        ShowAccessDenied(ItemCaptionOf(destination));
        return nullptr;
    }
    destination = HoldingItem(destination);
    // The unique name is worked out after the exchange, against the item that will really hold the
    // folder. For a repository that means the children of its root.
    const QString caption = MakeChildCaptionUnique(
        *destination, GetLocalizedText(95, QStringLiteral("New Folder")), OxNaturesHolding, nullptr);
    std::shared_ptr<IOxCvItem> folder;
    std::shared_ptr<IOxCvRelationship> relationship;
    CreateChildItemOfType(OxItemTypeFolder, destination, caption, folder, relationship, OxNatureHolding);
    // Filled only while NewItemFromTemplate runs; a plain new folder skips this. The attributes
    // are copied before the commit so that they are saved together with the folder.
    if (!TemplateItemId.EntityId.isEmpty())
        if (auto templateItem = FindItem(TemplateItemId))
            CopyItemCAttribs(folder, templateItem);
    CommitMainUpdates();
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->RQIds = std::make_unique<TOxRQIdList>();
    // The undo data names the relationship and not the folder, since undo and redo of a creation
    // work on the link that places it in the tree.
    undoData->RQIds->Add(relationship->GetRQId());
    PostShowRelship(rec->TreeView, relationship->GetRQId(), true);
    return undoData.release();
}

bool TOxMainCmdH::CanNewRepository(QObject* target, bool server)
{
    Q_UNUSED(server);
    try {
        TOxNavTreeRec* rec = nullptr;
        auto destination = NewItemDestination(target, rec);
        // A repository can't be created directly on another repository's item. Both kinds are
        // tested against the same child set, so the server flag doesn't affect the answer.
        return destination && !IsRepositoryItemType(destination->GetItemType())
            && destination->GetId() != OxDeletedItemsFolderId
            && ItemAcceptsChildKind(destination, OxItemSetLocalRepository);
    } catch (const std::exception&) {
        return false;
    }
}

TOxCmdHUndoData* TOxMainCmdH::NewRepository(QObject* target, bool server)
{
    TOxNavTreeRec* rec = nullptr;
    auto destination = NewItemDestination(target, rec);
    if (!destination || IsRepositoryItemType(destination->GetItemType()))
        return nullptr;
    const auto& dialog = server ? OnNewServerRepositoryDialog : OnNewLocalRepositoryDialog;
    TOxRQId relshipId;
    // The dialog creates the item and reports the new relationship. A missing dialog, a cancelled
    // one or an empty id all count as nothing created, and pending updates are discarded so that a
    // half-made item isn't committed later.
    if (!dialog || !dialog(destination->GetRQId(), relshipId) || relshipId.EntityId.isEmpty()) {
        DiscardMainUpdates();
        return nullptr;
    }
    CommitMainUpdates();
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->RQIds = std::make_unique<TOxRQIdList>();
    undoData->RQIds->Add(relshipId);
    PostShowRelship(rec->TreeView, relshipId, false);
    return undoData.release();
}

// Registers the repository and creates its tree item, but leaves the commit to the caller.
// NewRepository commits once its dialog has succeeded.
TOxRQId TOxMainCmdH::CreateLocalRepositoryItem(const TOxRQId& parentId, const QString& caption, const QString& folder)
{
    auto parent = FindItem(parentId);
    if (!parent)
        RaiseItemNotFound(parentId);
    parent = HoldingItem(parent);
    auto* controller = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
    if (!controller)
        throw EOxCmdHException(QStringLiteral("No repositories controller"), OxCmdErrRepositoryNotOpen);
    // The engine's private folder lives inside the repository's own.
    const QString tmpFolder = QDir(folder).filePath(QStringLiteral("Temp"));
    // Creates missing parent folders as well, so the repository's own folder need not exist yet.
    QDir().mkpath(tmpFolder);
    TOxRepositoryValues values;
    values.DBDirectory = folder;
    values.TmpDirectory = tmpFolder;
    // Registration comes first because it yields the id that the new tree item must carry. The two
    // stay linked through that shared id.
    const QString reposId = controller->AddNewRepository(values);
    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> relationship;
    CreateChildItemOfType(OxItemTypeLocalRepository, parent,
        MakeChildCaptionUnique(*parent, caption, OxNaturesHolding, nullptr), item, relationship, OxNatureHolding,
        reposId);
    auto local = std::dynamic_pointer_cast<IOxCvLocalRepositoryItem>(item);
    // The folders are stored on the item too, because RedoNewRepository rebuilds the registration
    // from the item alone.
    local->SetDBDirectory(folder);
    local->SetTmpDirectory(tmpFolder);
    local->SetEnabled(true);
    return relationship->GetRQId();
}

void TOxMainCmdH::UndoNewRepository(TOxCmdHUndoData& undoData)
{
    if (!undoData.RQIds || undoData.RQIds->GetCount() == 0)
        return;
    // The repository is unregistered while the relationship still leads to its item; the deletion
    // follows. If the relationship is already gone, only the deletion is repeated.
    if (auto relationship = FindRelship(*undoData.RQIds->GetItem(0)))
        if (auto* controller = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr()))
            controller->RemoveRepository(relationship->GetToItemRQId().EntityId);
    RedoDelete(undoData);
    CommitMainUpdates();
}

void TOxMainCmdH::RedoNewRepository(TOxCmdHUndoData& undoData)
{
    // The item must be back before anything else, since the values for the registration are read
    // from it below.
    UndoDelete(undoData);
    CommitMainUpdates();
    if (!undoData.RQIds || undoData.RQIds->GetCount() == 0)
        return;
    auto relationship = FindRelship(*undoData.RQIds->GetItem(0));
    auto item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr;
    if (!item)
        RaiseItemNotFound(relationship ? relationship->GetToItemRQId() : *undoData.RQIds->GetItem(0));
    TOxRepositoryValues values;
    // The item's type decides which values are read: a local repository needs only its folders, a
    // server one its connection settings as well.
    if (auto local = std::dynamic_pointer_cast<IOxCvLocalRepositoryItem>(item)) {
        values.DBDirectory = local->GetDBDirectory();
        values.TmpDirectory = local->GetTmpDirectory();
        values.LocalWorkDirectory = local->GetLocalWorkDirectory();
    } else if (auto server = std::dynamic_pointer_cast<IOxCvServerRepositoryItem>(item)) {
        values.IsServer = true;
        values.HostName = server->GetHostName();
        values.Port = server->GetPort();
        values.UserName = server->GetUserName();
        values.Password = server->GetPassword();
        values.AuthenticationMethod = server->GetAuthenticationMethod();
        values.DatabaseName = server->GetDatabaseName();
        values.ConnectTimeout = server->GetConnectTimeout();
        values.ReadTimeout = server->GetReadTimeout();
        values.LocalWorkDirectory = server->GetLocalWorkDirectory();
    }
    auto* controller = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
    // Registering again must give the same id as before. The restored item refers to its
    // repository by that id, so a different one would leave the item pointing nowhere, and the
    // redo raises.
    if (controller && controller->AddRepository(values) != item->GetId())
        RaiseRepositoryIdChanged();
}

namespace {

// The new-item command of the area handler that makes items of the type;
// false for any other type or without that handler.
bool FindAreaNewItemCommand(int itemType, TOxBaseCmdH*& area, TOxHandlerCommand& command)
{
    // Topics, notes and tasks are made by their own handlers, which read the
    // template from TemplateItemId while the command runs.
    struct TAreaCommand {
        int ItemType;
        TOxCmdHandlerKind Kind;
        const char* Name;
    };
    static constexpr TAreaCommand AreaCommands[] = {
        { OxItemTypeFile, chkDocument, "NewTopic" },
        { OxItemTypeNote, chkNotes, "NewNote" },
        { OxItemTypeTask, chkTasks, "NewTask" },
    };
    // A matching type ends the search even if its handler or command is missing. The callers then
    // fall through to their switch, which has no case for these types and so makes nothing. The
    // area pointer may be set although the result is false, so it counts only on success.
    for (const TAreaCommand& entry : AreaCommands)
        if (entry.ItemType == itemType) {
            area = CmdHandler(entry.Kind);
            return area && OxFindHandlerCommand(*area, QLatin1String(entry.Name), command) && command.Run;
        }
    return false;
}

} // namespace

bool TOxMainCmdH::CanNewItemFromTemplate(QObject* target, const TOxRQId& templateId)
{
    // An empty id just means that no template is chosen. An id whose item can't be found raises.
    if (templateId.EntityId.isEmpty())
        return false;
    auto templateItem = FindItem(templateId);
    if (!templateItem)
        RaiseItemNotFound(templateId);
    TOxBaseCmdH* area = nullptr;
    TOxHandlerCommand command;
    if (FindAreaNewItemCommand(templateItem->GetItemType(), area, command))
        return command.Can && command.Can(*area, target);
    switch (templateItem->GetItemType()) {
    case OxItemTypeFolder:
        return CanNewFolder(target);
    case OxItemTypeLocalRepository:
        return CanNewRepository(target, false);
    case OxItemTypeServerRepository:
        return CanNewRepository(target, true);
    default:
        return false;
    }
}

TOxCmdHUndoData* TOxMainCmdH::NewItemFromTemplate(QObject* target, const TOxRQId& templateId)
{
    auto templateItem = FindItem(templateId);
    if (!templateItem)
        RaiseItemNotFound(templateId);
    TemplateItemId = templateId;
    // Clears the template on every way out, exceptions included. If it stayed set, the next
    // ordinary new folder would copy the attributes of this template.
    const auto cleared = qScopeGuard([this] { TemplateItemId = NullRQId; });
    TOxBaseCmdH* area = nullptr;
    TOxHandlerCommand command;
    if (FindAreaNewItemCommand(templateItem->GetItemType(), area, command)) {
        // Availability is tested again at run time, because the selection may have changed since
        // the command was enabled.
        if (command.Can && !command.Can(*area, target))
            return nullptr;
        // Undone and redone here like every new item from a template: to
        // "Deleted Items" and back.
        std::unique_ptr<TOxCmdHUndoData> undoData(command.Run(*area, target));
        // Replaces any owner the area handler has entered, unlike OwnedBy, which keeps it.
        if (undoData)
            undoData->OwnerCmdH = this;
        return undoData.release();
    }
    switch (templateItem->GetItemType()) {
    case OxItemTypeFolder:
        return NewFolder(target);
    case OxItemTypeLocalRepository:
        return NewRepository(target, false);
    case OxItemTypeServerRepository:
        return NewRepository(target, true);
    default:
        return nullptr;
    }
}

bool TOxMainCmdH::CanEditNodeName(QObject* target)
{
    TOxNavTreeRec* rec = NavTreeRecOfView(target);
    if (!rec || !FViews)
        return false;
    const QList<TOxNavNode*> selected = FViews->SelectedNavNodes(rec->TreeView);
    // Needs exactly one selected node that stands for an item, and system items keep their names.
    return selected.size() == 1 && !selected.first()->ItemId.EntityId.isEmpty()
        && !IsSystemItemId(selected.first()->ItemId.EntityId);
}

void TOxMainCmdH::EditNodeName(QObject* target)
{
    // Repeating the test also guarantees that the tree record, the views and a selected node
    // exist, which the next lines use without checking.
    if (!CanEditNodeName(target))
        return;
    TOxNavTreeRec* rec = NavTreeRecOfView(target);
    TOxNavNode* node = FViews->SelectedNavNodes(rec->TreeView).first();
    auto item = FindItem(node->ItemId);
    if (!item)
        return;
    // The command stays enabled for these types and is refused with a message here, since the
    // availability test looks only at ids and never loads the item.
    if (item->GetItemType() == OxItemTypeDiscGroup || item->GetItemType() == OxItemTypeDiscPosting) {
        OxMessageDlg(GetLocalizedText(120, QStringLiteral("This action is not valid for the item or items selected.")),
            mtError, mbOK);
        return;
    }
    if (!ItemAccess(item, OxAccessWrite)) {
        ShowAccessDenied(node->Caption);
        return;
    }
    // Marks just this call as a rename begun by the program. The guard clears the mark even if the
    // tree view raises.
    RenameStartedByProgram = true;
    const auto cleared = qScopeGuard([this] { RenameStartedByProgram = false; });
    FViews->EditNavNode(rec->TreeView, node);
}

// Expects the typed name in RenameText. Afterwards that field holds the trimmed new name on
// success or the node's old caption on refusal, so the caller can show the right text. It is left
// as typed when there isn't exactly one selected node.
TOxCmdHUndoData* TOxMainCmdH::Rename(QObject* target)
{
    TOxNavTreeRec* rec = NavTreeRecOfView(target);
    const QList<TOxNavNode*> selected = rec && FViews ? FViews->SelectedNavNodes(rec->TreeView) : QList<TOxNavNode*>();
    if (selected.size() != 1)
        return nullptr;
    TOxNavNode* node = selected.first();
    // A top-level node has no parent with an item id, so the tree's root item stands in for it.
    const TOxRQId parentId
        = node->Parent && !node->Parent->ItemId.EntityId.isEmpty() ? node->Parent->ItemId : rec->RootItemId;
    auto parent = FindItem(parentId);
    auto item = FindItem(node->ItemId);
    auto relationship = FindRelship(node->RelshipId);
    // Each refusal after this point restores the old caption through this helper. An empty message
    // refuses without a second dialog, for instance after access denied has been shown.
    const auto refuse = [&](const QString& message) -> TOxCmdHUndoData* {
        if (!message.isEmpty())
            OxMessageDlg(message, mtError, mbOK);
        RenameText = node->Caption;
        return nullptr;
    };
    if (!parent || !item || !relationship)
        return refuse({});
    if (!ItemAccess(item, OxAccessWrite)) {
        ShowAccessDenied(relationship->GetCaption());
        return refuse({});
    }
    const QString text = RenameText.trimmed();
    // Trimming comes first: "  Plans " becomes "Plans", while a name of blanks only becomes empty
    // and is refused.
    if (text.isEmpty())
        return refuse(GetLocalizedText(318, QStringLiteral("The name may not be blank.")));
    // Under a repository item, the name is compared with the children of the repository's root, as
    // when an item is created there.
    if (!IsChildCaptionUnique(*HoldingItem(parent), text, OxNaturesHolding, item.get()))
        return refuse(GetLocalizedText(451,
            QStringLiteral("An item with the chosen name \"%s\" already exists.\r\nPlease select a different name, or "
                           "move/rename the existing item."))
                          .replace(QStringLiteral("%s"), text));
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->RQId = relationship->GetRQId();
    // The old caption must be read before the next line overwrites it. It is the relationship's
    // caption that changes, so that is what undo needs.
    undoData->Caption = relationship->GetCaption();
    relationship->SetCaption(text);
    CommitMainUpdates();
    RenameText = text;
    RetitleTabsOf(relationship->GetRQId(), relationship->GetToItemRQId(), text);
    return undoData.release();
}

void TOxMainCmdH::UndoRename(TOxCmdHUndoData& undoData)
{
    auto relationship = FindRelship(undoData.RQId);
    if (!relationship)
        return;
    const QString current = relationship->GetCaption();
    relationship->SetCaption(undoData.Caption);
    // Swapping the captions lets one method serve both directions. After a rename from A to B the
    // data holds A; undo sets A and keeps B, and the next call sets B and keeps A.
    undoData.Caption = current;
    CommitMainUpdates();
    // Open tabs follow the name in both directions, just as after the rename itself.
    RetitleTabsOf(relationship->GetRQId(), relationship->GetToItemRQId(), relationship->GetCaption());
}

bool TOxMainCmdH::FindTreeEditCommand(
    const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run)
{
    if (command == QLatin1String("EditNodeName")) {
        can = [this](QObject* target) { return CanEditNodeName(target); };
        run = [this](QObject* target) { EditNodeName(target); };
        return true;
    }
    if (command == QLatin1String("TrashEmpty")) {
        can = [this](QObject* target) { return CanTrashEmpty(target); };
        run = [this](QObject*) { TrashEmpty(); };
        return true;
    }
    // For an unknown name both functions stay untouched, so the caller can go on to another table.
    return false;
}

bool TOxMainCmdH::FindTreeEditUndoableCommand(const QString& command, TOxOwnUndoableCommand& found)
{
    // A made item is undone into "Deleted Items" and redone from there.
    const auto undoCreation = [this](TOxCmdHUndoData& undoData) {
        // Undoing a creation is the same step as repeating a deletion, hence the seemingly
        // reversed names here and in the redo below. Neither commits by itself in this use, so the
        // commit follows.
        RedoDelete(undoData);
        CommitMainUpdates();
    };
    const auto redoCreation = [this](TOxCmdHUndoData& undoData) {
        UndoDelete(undoData);
        CommitMainUpdates();
    };
    if (command == QLatin1String("NewFolder")) {
        // The entries are given in the order can, run, undo, redo.
        found = { [this](QObject* target) { return CanNewFolder(target); },
            [this](QObject* target) { return NewFolder(target); }, undoCreation, redoCreation };
        return true;
    }
    if (command == QLatin1String("NewLocalRepository") || command == QLatin1String("NewServerRepository")) {
        // Captured by value in the functions below, because this local is gone by the time they
        // run.
        const bool server = command == QLatin1String("NewServerRepository");
        found = { [this, server](QObject* target) { return CanNewRepository(target, server); },
            [this, server](QObject* target) { return NewRepository(target, server); },
            [this](TOxCmdHUndoData& undoData) { UndoNewRepository(undoData); },
            [this](TOxCmdHUndoData& undoData) { RedoNewRepository(undoData); } };
        return true;
    }
    if (command == QLatin1String("TOxMainCmdHNewItemFromTemplateAction")) {
        // The template id is read when the function runs and not when it is bound, so a template
        // chosen later is used without binding the command again.
        found = { [this](QObject* target) { return CanNewItemFromTemplate(target, NewItemTemplateRQId); },
            [this](QObject* target) { return NewItemFromTemplate(target, NewItemTemplateRQId); }, undoCreation,
            redoCreation };
        return true;
    }
    if (command == QLatin1String("Rename")) {
        // Asks only for a navigation tree; Rename checks the selection, access and name itself.
        // UndoRename stands for both undo and redo because it swaps the captions.
        found = { [this](QObject* target) { return NavTreeRecOfView(target) != nullptr; },
            [this](QObject* target) { return Rename(target); },
            [this](TOxCmdHUndoData& undoData) { UndoRename(undoData); },
            [this](TOxCmdHUndoData& undoData) { UndoRename(undoData); } };
        return true;
    }
    if (command == QLatin1String("TrashRestore")) {
        found = { [this](QObject* target) { return CanTrashRestore(target); },
            [this](QObject* target) { return TrashRestore(target); },
            [this](TOxCmdHUndoData& undoData) { UndoTrashRestore(undoData); },
            [this](TOxCmdHUndoData& undoData) { RedoTrashRestore(undoData); } };
        return true;
    }
    return false;
}
