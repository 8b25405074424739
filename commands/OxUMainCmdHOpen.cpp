/*
 * Opens items from selections, ids and item links, and shows a selected item in the navigation
 * tree. Opening works on a relationship: OpenSelection gets one from the selection, while a link
 * passes through ParseItemReferenceUrl, OpenItemByRQId and OpenCvItem to find one. OpenItem
 * settles system folders by their ids, then repositories, searches and folders by item type, and
 * gives the rest to the handler of that type. FViews, DM1 and the callbacks may be unset, so they
 * are tested before use.
 */
#include "OxDataModule.h"
#include "OxUClipFormats.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepositoryItems.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUMainCmdH.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "OxUWorkingFiles.h"
#include "OxUndoRedo.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QScopeGuard>

namespace {

const QString ItemUrlScheme = QStringLiteral("cv://");

// These two folders open as list panes through OpenListPane, not as dialogs or tree nodes.
bool IsListFolder(const QString& entityId)
{
    return entityId == OxDeletedItemsFolderId || entityId == OxLockedItemsFolderId;
}

bool IsDialogFolder(const QString& entityId)
{
    return entityId == OxAttributesFolderId || entityId == OxAttributeSetsFolderId
        || entityId == OxFolderWatchesFolderId || entityId == OxReferenceFormatsFolderId;
}

bool IsRepositoryType(int itemType)
{
    return itemType == OxItemTypeLocalRepository || itemType == OxItemTypeServerRepository;
}

// A repository counts as open when the controller finds info services for its id; without a
// controller none does.
bool RepositoryOpen(const QString& repositoryId)
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    return controller && controller->FindInfoSvcs(repositoryId);
}

} // namespace

bool TOxMainCmdH::CanOpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
    TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    // An exception during the lookups counts as no, so a mere test does not raise an error.
    try {
        if (!relationship)
            return false;
        const TOxRQId itemId = relationship->GetToItemRQId();
        // Only the list folders accept a chosen page control: olocAuxPgCtl passes here, but is
        // refused for a repository further down.
        if (IsListFolder(itemId.EntityId))
            return (location == olocDefault || location == olocMainPgCtl || location == olocAuxPgCtl)
                && modifier == olmDefault && mode == omodDefault;
        // Without its dialog the folder's entry would do nothing.
        if (IsDialogFolder(itemId.EntityId))
            return OnShowSystemFolderDialog && location == olocDefault && mode == omodDefault;
        if (location != olocDefault || modifier != olmDefault || mode != omodDefault)
            return false;
        auto item = FindItem(itemId);
        // The item's own id serves as the repository id here. A repository that is already open
        // gives false.
        return item && IsRepositoryType(item->GetItemType()) && !RepositoryOpen(item->GetId());
    } catch (const std::exception&) {
        return false;
    }
}

void TOxMainCmdH::OpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
    TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    if (!relationship)
        return;
    // System folders are recognised by entity id before FindItem is called, so they do not depend
    // on an item being found.
    const TOxRQId itemId = relationship->GetToItemRQId();
    if (itemId.EntityId == OxDeletedItemsFolderId) {
        OpenListPane(0, relationship, location);
        return;
    }
    if (itemId.EntityId == OxLockedItemsFolderId) {
        OpenListPane(1, relationship, location);
        return;
    }
    if (IsDialogFolder(itemId.EntityId)) {
        // Attributes and attribute sets are shown only while their repository is open; the other
        // dialog folders do not need that.
        const bool needsRepository
            = itemId.EntityId == OxAttributesFolderId || itemId.EntityId == OxAttributeSetsFolderId;
        if (OnShowSystemFolderDialog && (!needsRepository || RepositoryOpen(itemId.ReposId)))
            OnShowSystemFolderDialog(itemId.EntityId, relationship);
        return;
    }
    auto item = FindItem(itemId);
    if (!item)
        return;
    // For repositories, searches and folders the location, modifier and mode have no effect; they
    // matter again for the handler call below.
    switch (item->GetItemType()) {
    case OxItemTypeLocalRepository:
    case OxItemTypeServerRepository:
        OpenRepositoryNode(relationship, item);
        return;
    case OxItemTypeSearch:
        if (OnOpenSearchItem)
            OnOpenSearchItem(relationship->GetRQId());
        return;
    case OxItemTypeFolder:
        ShowFolderInNavTree(relationship->GetRQId());
        return;
    default:
        break;
    }
    TOxBaseCmdH* handler = GetCmdHForItemType(item->GetItemType());
    // Without the test against this, a type mapped to this handler would call the method with the
    // same arguments forever.
    if (handler && handler != this)
        handler->OpenItem(relationship, location, modifier, mode);
}

void TOxMainCmdH::OpenRepositoryNode(
    const std::shared_ptr<IOxCvRelationship>& relationship, const std::shared_ptr<IOxCvItem>& item)
{
    auto* repository = dynamic_cast<IOxCvRepositoryItem*>(item.get());
    // An enabled repository that is already open is left alone. An item that is no
    // IOxCvRepositoryItem falls through like a disabled one.
    if (repository && repository->GetEnabled()) {
        if (!RepositoryOpen(item->GetId()))
            OpenRepositoryItem(item);
        return;
    }
    // A disabled repository shows its settings instead; the properties
    // command keeps their undo.
    if (OnEditRepositoryItemProperties)
        OnEditRepositoryItemProperties(relationship->GetRQId());
}

void TOxMainCmdH::ShowFolderInNavTree(const TOxRQId& relshipId)
{
    TOxNavNode* node = ShowRelshipInNavTree(relshipId);
    TOxNavTreeRec* top = TopTree();
    if (!node || !top || !FViews)
        return;
    // Expanded first and scrolled afterwards, so the position is set with the children already in
    // the tree.
    if (node->HasChildren && !FViews->IsNavNodeExpanded(top->TreeView, node))
        FViews->ExpandNavNode(top->TreeView, node);
    FViews->ScrollNavNodeToTop(top->TreeView, node);
}

void TOxMainCmdH::OpenListPane(
    int pane, const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location)
{
    // Only olocDefault is replaced by the ListOpenLocationAux choice; a location named by the
    // caller goes through unchanged.
    if (location == olocDefault)
        location = ListOpenLocationAux() ? olocAuxPgCtl : olocMainPgCtl;
    if (FViews)
        FViews->ShowListPane(pane, relationship->GetRQId(), relationship->GetToItemRQId(), location);
}

void TOxMainCmdH::OpenCvItem(const std::shared_ptr<IOxCvItem>& item, TOxOpenLocation location,
    TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    if (!item)
        return;
    // The first embedding place, else the holding one on a path of several
    // levels, else the first holding one.
    std::shared_ptr<IOxCvRelationship> relationship = GetItemRelship(item, 2, false);
    if (!relationship)
        relationship = GetItemRelship(item, 1, true);
    if (!relationship)
        relationship = GetItemRelship(item, 1, false);
    // An item without any place is silently not opened, because OpenItem needs a relationship.
    if (relationship)
        OpenItem(relationship, location, modifier, mode);
}

void TOxMainCmdH::OpenItemByRQId(
    const TOxRQId& itemId, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    if (auto item = FindItem(itemId))
        OpenCvItem(item, location, modifier, mode);
}

// Expects entity id, dot and repository id after the scheme, and writes itemId only on success.
// With E and R standing for GUIDs, the rest E.R/,x splits at the dot into E and R/,x; cutting at
// the comma leaves R/, and dropping the slash leaves R.
bool TOxMainCmdH::ParseItemReferenceUrl(const QString& url, TOxRQId& itemId)
{
    if (!url.startsWith(ItemUrlScheme, Qt::CaseInsensitive))
        return false;
    const QString rest = url.mid(ItemUrlScheme.size());
    const int dot = int(rest.indexOf(QLatin1Char('.')));
    if (dot < 0)
        return false;
    QString repository = rest.mid(dot + 1);
    // The comma part has to go first: a slash in front of it becomes the last character only after
    // the cut.
    const int comma = int(repository.indexOf(QLatin1Char(',')));
    if (comma >= 0)
        repository.truncate(comma);
    if (repository.endsWith(QLatin1Char('/')))
        repository.chop(1);
    // Both parts are GUIDs before anything is looked up: a link in any page
    // reaches here.
    QString entityId;
    QString repositoryId;
    if (!OxParseGuidText(rest.left(dot), entityId) || !OxParseGuidText(repository, repositoryId))
        return false;
    // The order turns round here: the link names the entity first, the id pair the repository
    // first.
    itemId = { repositoryId, entityId };
    return true;
}

void TOxMainCmdH::OpenItemReferenceUrl(
    const QString& url, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    TOxRQId itemId;
    if (ParseItemReferenceUrl(url, itemId))
        OpenItemByRQId(itemId, location, modifier, mode);
}

bool TOxMainCmdH::CanOpenSelection(
    QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    std::shared_ptr<IOxCvRelationship> relationship;
    std::shared_ptr<IOxCvItem> item;
    TOxBaseCmdH* handler = nullptr;
    // A single selected item is judged by the handler that comes with it. Otherwise the control's
    // own handler is asked, unless that is this one, which would call itself without end.
    if (GetSingleSelection(target, relationship, item, handler))
        return handler->CanOpenItem(relationship, location, modifier, mode);
    TOxBaseCmdH* other = GetCmdHForControl(target);
    return other && other != this && other->CanOpenSelection(target, location, modifier, mode);
}

void TOxMainCmdH::OpenSelection(
    QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    TDM1* dm = DM1();
    TOxViewSelection selection;
    // The chain stops at the first missing part, so a true fromResults also means that dm is set,
    // and the code below can use it untested.
    const bool fromResults = dm && FViews && target && FViews->GetViewSelection(target, selection)
        && selection.Kind == svItemList && OnIsSearchResultList && OnIsSearchResultList(selection.View);
    // Only while this open runs, also when it fails.
    if (fromResults)
        dm->OpeningFromSearchResults = true;
    // Runs on every way out, the early return and an exception included, so the flag does not stay
    // on for later opens.
    const auto cleared = qScopeGuard([dm, fromResults] {
        if (fromResults)
            dm->OpeningFromSearchResults = false;
    });
    std::shared_ptr<IOxCvRelationship> relationship;
    std::shared_ptr<IOxCvItem> item;
    TOxBaseCmdH* handler = nullptr;
    if (GetSingleSelection(target, relationship, item, handler)) {
        handler->OpenItem(relationship, location, modifier, mode);
        return;
    }
    if (TOxBaseCmdH* other = GetCmdHForControl(target); other && other != this)
        other->OpenSelection(target, location, modifier, mode);
}

// Gives an item, and sets path, only for a single selected file item. Whether a file exists there
// is not tested here; both callers do that with isFile.
std::shared_ptr<IOxCvItem> TOxMainCmdH::CheckedOutFileItem(QObject* target, QString& path)
{
    std::shared_ptr<IOxCvRelationship> relationship;
    std::shared_ptr<IOxCvItem> item;
    TOxBaseCmdH* handler = nullptr;
    if (!GetSingleSelection(target, relationship, item, handler) || item->GetItemType() != OxItemTypeFile
        || !std::dynamic_pointer_cast<IOxCvFileItem>(item))
        return nullptr;
    path = GetWorkingFilePath(relationship);
    return item;
}

bool TOxMainCmdH::CanOpenCheckedOutFileInExtApp(QObject* target)
{
    try {
        QString path;
        return CheckedOutFileItem(target, path) && QFileInfo(path).isFile();
    } catch (const std::exception&) {
        return false;
    }
}

void TOxMainCmdH::OpenCheckedOutFileInExtApp(QObject* target)
{
    QString path;
    // Tested again, because the file may have gone since the command was enabled.
    if (!CheckedOutFileItem(target, path) || !QFileInfo(path).isFile())
        return;
    // Stored content is data: it never becomes a program by being opened.
    QFile file(path);
    const QFileDevice::Permissions runnable
        = QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    // setPermissions replaces the whole set, so the present bits are read and only the execute
    // bits taken out: rwxr-xr-x becomes rw-r--r--.
    if (file.permissions() & runnable)
        file.setPermissions(file.permissions() & ~runnable);
    // Asked after the execute bits have been dealt with, so it judges the file in the state in
    // which it would be opened.
    if (OxDesktopWouldRun(path)) {
        const QString question = QStringLiteral("\"%1\" is a file the desktop would run as a program rather than "
                                                "open.\r\nDo you want to run it?")
                                     .arg(QFileInfo(path).fileName());
        if (OxMessageDlg(question, mtWarning, mbYes | mbNo) != mrYes)
            return;
    }
    ShellOpen(path);
}

// On success relshipId names the row of an item list, and itemId is used for the other kinds. Both
// are reset first, so a null relshipId tells the caller to go by the item.
bool TOxMainCmdH::SelectionItem(QObject* target, TOxRQId& itemId, TOxRQId& relshipId)
{
    itemId = NullRQId;
    relshipId = NullRQId;
    TOxViewSelection selection;
    if (!target || !FViews || !FViews->GetViewSelection(target, selection))
        return false;
    switch (selection.Kind) {
    case svAssnList:
    case svAssnGrid: {
        std::shared_ptr<IOxCvRelationship> relationship;
        std::shared_ptr<IOxCvItem> item;
        TOxBaseCmdH* handler = nullptr;
        if (!GetSingleSelection(target, relationship, item, handler))
            return false;
        itemId = item->GetRQId();
        return true;
    }
    case svPageArea:
        // The locked-items page is refused only in page control 0; elsewhere its id is returned
        // like that of another page.
        if (selection.PageItemId == NullRQId
            || (selection.PageControl == 0 && selection.PageItemId.EntityId == OxLockedItemsFolderId))
            return false;
        itemId = selection.PageItemId;
        return true;
    case svHoistTabs:
        itemId = selection.PageItemId;
        return itemId != NullRQId;
    case svItemList:
        // Exactly one row must be selected, yet the focused row wins: with R1 selected and R2
        // focused the result is R2.
        if (selection.RelshipIds.size() != 1)
            return false;
        relshipId = selection.FocusedRelshipId == NullRQId ? selection.RelshipIds.first() : selection.FocusedRelshipId;
        return true;
    default:
        return false;
    }
}

bool TOxMainCmdH::CanShowInNavTree(QObject* target)
{
    TOxRQId itemId;
    TOxRQId relshipId;
    return SelectionItem(target, itemId, relshipId);
}

void TOxMainCmdH::ShowInNavTree(QObject* target)
{
    TOxRQId itemId;
    TOxRQId relshipId;
    if (!SelectionItem(target, itemId, relshipId))
        return;
    // A relationship names one exact place, so it is preferred; an item id leaves finding the
    // place to ShowItemInNavTree.
    if (relshipId != NullRQId)
        ShowRelshipInNavTree(relshipId);
    else
        ShowItemInNavTree(itemId);
}

// Needs at least one listed tree; a missing data module counts as having none.
bool TOxMainCmdH::CanRefresh(QObject*)
{
    TDM1* dm = DM1();
    return dm && dm->NavTreeList().Count() > 0;
}

void TOxMainCmdH::Refresh(QObject*)
{
    RefreshNavTrees();
}
