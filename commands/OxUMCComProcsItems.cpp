/*
 * Holds the shared steps for making, naming, finding and guarding items in the repository tree.
 * CreateChildItemOfType is the centre of creation: it checks the right and the type, places the
 * new item under its parent, then copies access entries and browsing flags, and leaves the commit
 * to its caller. GetTodaysUnfiledFolder builds on it and commits by itself. Items are tied to
 * parents by relationships, which carry the captions, so the caption and lookup functions walk
 * relationships and not the items alone.
 */
#include "OxUMCComProcsItems.h"

#include "OxLocalize.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvExtension.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUPrompt.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QDate>
#include <QFileInfo>

#include <mutex>

namespace {

const QString& DefaultReposId()
{
    // One string per thread lets a reference be returned without a lock. It is refreshed on each
    // call, so a reference kept from an earlier call changes with it; copy the value to keep it.
    // Empty when there is no controller.
    static thread_local QString id;
    id = GetRepositoriesCtlr() ? GetRepositoriesCtlr()->GetDefaultRepositoryId() : QString();
    return id;
}

bool IsSystemItem(const std::shared_ptr<IOxCvItem>& item, QLatin1String entityId)
{
    // The fixed folder ids count only in the default repository; an item with the same id
    // elsewhere is treated as an ordinary one.
    return item->GetId() == entityId && item->GetRepositoryId() == DefaultReposId();
}

std::shared_ptr<IOxCvExtension> NewAccessEntry(
    const std::shared_ptr<IOxCvItem>& item, quint8 mode, quint8 granteeType, const QString& granteeId, quint32 rights)
{
    auto extension = item->GetAllReposContext()->CreateExtension(item->GetInfoSvcs(), OxExtnTypeAccessControl);
    extension->SetLoaded(true);
    extension->SetId(NewGUIDString());
    extension->SetItemId(item->GetId());
    extension->SetCreatedTimestamp(NowUtc());
    // Both pointers share one object, so the setters below fill the extension that is returned.
    auto entry = std::dynamic_pointer_cast<IOxCvAccessControlExtn>(extension);
    entry->SetAccessMode(mode);
    entry->SetGranteeType(granteeType);
    entry->SetGranteeId(granteeId);
    entry->SetPermissions(rights);
    return extension;
}

void InheritAccessControlOnce(const std::shared_ptr<IOxCvItem>& item, const std::shared_ptr<IOxCvItem>& source,
    bool recursive, QSet<QString>& done)
{
    // Only a walk down the tree can meet an item twice.
    if (recursive) {
        // An item held in two places is rewritten once, and a loop in the tree cannot make the
        // walk endless.
        if (done.contains(item->GetId()))
            return;
        done.insert(item->GetId());
    }
    auto descriptor = item->GetInfoSvcs()->GetSecurityDescriptor(item->GetSessionId(), item->GetId());
    // The new entries replace the old ones and are not merged with them; with a null source only
    // the owner's entry is left.
    descriptor->EraseAll();
    TOxCvACL& acl = descriptor->GetACL();
    auto add = [&](const std::shared_ptr<IOxCvExtension>& extension) {
        acl.Add(std::dynamic_pointer_cast<IOxCvAccessControlExtn>(extension));
        extension->NotifyChanged(OxChangeKindNew, false);
    };
    // The owner's entry with all rights goes in ahead of the copied ones. An item without an owner
    // gets none.
    if (!item->GetOwnerId().isEmpty())
        add(NewAccessEntry(item, OxAccessModeAllow, OxGranteeUser, item->GetOwnerId(), OxAccessAll));
    if (source) {
        auto sourceDescriptor = source->GetInfoSvcs()->GetSecurityDescriptor(source->GetSessionId(), source->GetId());
        const TOxCvACL& sourceAcl = sourceDescriptor->GetACL();
        for (int i = 0; i < sourceAcl.GetCount(); ++i) {
            const auto entry = sourceAcl.GetEntry(i);
            // Copied by value into a new entry with its own id, since an entry belongs to the one
            // item whose id it carries.
            add(NewAccessEntry(
                item, entry->GetAccessMode(), entry->GetGranteeType(), entry->GetGranteeId(), entry->GetPermissions()));
        }
    }
    descriptor->Normalize();
    if (!recursive)
        return;
    auto children = item->GetRelatedItemsIterator(OxNaturesHolding, OxDirectionsFromItem);
    // Each child inherits from this item and not from the first source, so it also receives this
    // item's owner entry. With 2 source entries and an owner, this item has 3 added; a child with
    // an owner then has up to 4 added, before Normalize. The item must therefore be finished
    // before its children are walked.
    for (children->First(); !children->IsDone(); children->Next())
        InheritAccessControlOnce(children->GetCurrent(), item, true, done);
}

// A new item has no entries yet: its descriptor is made only when it gets
// some, an owner's or the parent's, and not for each of many items made where
// neither exists (a later look builds the same empty one from the item).
void InheritAccessControlByNewItem(const std::shared_ptr<IOxCvItem>& item, const std::shared_ptr<IOxCvItem>& parent)
{
    if (item->GetOwnerId().isEmpty()
        && parent->GetInfoSvcs()->GetSecurityDescriptor(parent->GetSessionId(), parent->GetId())->GetACL().GetCount()
            == 0)
        return;
    QSet<QString> done;
    InheritAccessControlOnce(item, parent, false, done);
}

// Code 104 for a folder the caller needs that is not stored.
std::shared_ptr<IOxCvItem> FindOrRaise(TOxAllRepositoriesContext* context, const TOxRQId& id, bool reload = false)
{
    auto item = FindItemInContext(context, id, reload);
    if (!item)
        RaiseItemNotFound(id);
    return item;
}

// Commits what the folder routine made; when another context made the same
// fixed folder meanwhile, its commit fails: drop ours and use theirs.
void CommitOrAdopt(TOxAllRepositoriesContext* context, const std::function<bool()>& madeMeanwhile)
{
    try {
        CommitContextUpdates(context);
    } catch (const std::exception&) {
        DiscardContextUpdates(context);
        // If nobody else made the folder, the commit failed for another reason, and the first
        // exception goes on to the caller. The callback also repoints the caller's variable at the
        // stored item.
        if (!madeMeanwhile())
            throw;
    }
}

std::mutex gUnfiledLock;

} // namespace

bool ItemAcceptsChildKind(const std::shared_ptr<IOxCvItem>& item, quint32 itemTypes)
{
    // The rules run from special to general and the first match decides. This one must come first,
    // so that the deleted items folder takes every kind.
    if (IsSystemItem(item, OxDeletedItemsFolderId))
        return true;
    switch (item->GetItemType()) {
    case OxItemTypeDiscServer:
        // The set is compared as a whole: groups together with any other kind are refused.
        return itemTypes == OxItemSetDiscGroup;
    case OxItemTypeDiscGroup:
        return itemTypes == OxItemSetDiscPosting;
    case OxItemTypeReferenceFormat:
        return false;
    default:
        break;
    }
    if (IsSystemItem(item, OxReferenceFormatsFolderId))
        return itemTypes == OxItemSetReferenceFormat;
    // These fixed folders take no children of any kind, so the general rules below must not be
    // reached for them.
    for (QLatin1String closed : { OxAdministrationFolderId, OxAttributesFolderId, OxAttributeSetsFolderId,
             OxLockedItemsFolderId, OxFolderWatchesFolderId })
        if (IsSystemItem(item, closed))
            return false;
    if (IsSystemItem(item, OxSearchesFolderId))
        return itemTypes == OxItemSetSearch;
    // A mixed set that includes folders is settled here, and the repository rule below is not
    // asked for it.
    if (itemTypes & OxItemSetFolder) {
        const quint8 type = item->GetItemType();
        return type == OxItemTypeFolder || type == OxItemTypeLocalRepository || type == OxItemTypeServerRepository;
    }
    // Repositories can be placed only in the default repository, and there not directly in the
    // templates folder.
    if (itemTypes & (OxItemSetLocalRepository | OxItemSetServerRepository))
        return item->GetRepositoryId() == DefaultReposId() && !IsSystemItem(item, OxTemplatesFolderId);
    return true;
}

void CheckCvItemType(quint8 itemType)
{
    // Valid types run from 0 to OxItemTypeSearch with a gap at 9. The parameter is unsigned, so no
    // lower bound is needed.
    if (itemType > OxItemTypeSearch || itemType == 9)
        throw EOxCmdHException(
            QStringLiteral("CvItemClassFromItemType: Unexpected item type %1").arg(itemType), OxCmdErrUnexpectedType);
}

void CheckCvExtnType(quint8 extnType)
{
    if (extnType > OxExtnTypeKeyword)
        throw EOxCmdHException(QStringLiteral("CvExtnClassFromExtnType: Unexpected extension type %1").arg(extnType),
            OxCmdErrUnexpectedType);
}

void CreateChildItemOfType(quint8 itemType, const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
    std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, quint8 nature,
    const QString& entityId, const QString& relshipEntityId, const std::function<void(IOxCvItem&)>& fill)
{
    // Both results are cleared first and set only at the very end, so a caller that catches an
    // exception finds null in each and never a half-made item.
    item.reset();
    relationship.reset();
    if (!CheckItemAccessRight(parent, OxAccessCreate))
        throw EOxCmdHException(QStringLiteral("Error creating new item. Access denied."), OxCmdErrCreateDenied);
    CheckCvItemType(itemType);
    auto created = parent->GetAllReposContext()->CreateItem(parent->GetInfoSvcs(), itemType);
    // A fixed folder passes its own id here, by which it is found again later; other items get a
    // new GUID.
    created->SetId(entityId.isEmpty() ? NewGUIDString() : entityId);
    created->SetLoaded(true);
    // Queued new inside the hold: the setters below change nothing in the
    // queue, so they report once, not each, and the add does not queue the
    // item again.
    TOxHeldChangeReports reports(*created);
    created->NotifyChanged(OxChangeKindNew, true);
    created->SetCreatedTimestamp(NowUtc());
    created->SetOwnerId(GetReposUserId(parent));
    auto held = parent->GetChildRelationships().AddItem(created, nature, caption, relshipEntityId);
    if (!held)
        throw EOxCmdHException(
            QStringLiteral("Error creating new item. The caption \"%1\" cannot be used here.").arg(caption), 5);
    created->SetChildrenSortStyle(parent->GetChildrenSortStyle());
    created->SetSortDescending(parent->GetSortDescending());
    // The count is read after the add and so includes the new child: with three children before,
    // it gets number 4 and comes last.
    if (parent->GetChildrenSortStyle() == 0)
        held->SetSeqNr(parent->GetChildRelationships().GetCount());
    // Has to follow SetOwnerId, because the owner's access entry is made from the owner id stored
    // in the item.
    InheritAccessControlByNewItem(created, parent);
    InheritBrowsingFlags(created, parent);
    // Runs after the inherited settings, so the caller can override them, and still inside the
    // hold on change reports.
    if (fill)
        fill(*created);
    reports.ReleaseUnreported();
    item = created;
    relationship = held;
}

void InheritBrowsingFlags(const std::shared_ptr<IOxCvItem>& item, const std::shared_ptr<IOxCvItem>& parent)
{
    // Whichever path makes a file item (a capture, a drop, an import, an
    // attachment), it browses as its parent page does, else with Flash shown.
    auto* file = item->GetItemType() == OxItemTypeFile ? item->AsFileItem() : nullptr;
    if (!file)
        return;
    if (auto* parentFile = parent->GetItemType() == OxItemTypeFile ? parent->AsFileItem() : nullptr) {
        file->SetPopupsEnabled(parentFile->GetPopupsEnabled());
        file->SetPopupsApplyLinks(parentFile->GetPopupsApplyLinks());
        file->SetFlashAnimEnabled(parentFile->GetFlashAnimEnabled());
        file->SetOpenInNewTab(parentFile->GetOpenInNewTab());
    } else {
        file->SetPopupsEnabled(false);
        file->SetPopupsApplyLinks(false);
        file->SetFlashAnimEnabled(true);
        file->SetOpenInNewTab(false);
    }
}

void InheritAccessControl(
    const std::shared_ptr<IOxCvItem>& item, const std::shared_ptr<IOxCvItem>& source, bool recursive)
{
    // The set of visited items lives for one call only, so a second call on the same tree rewrites
    // it in full.
    QSet<QString> done;
    InheritAccessControlOnce(item, source, recursive, done);
}

std::shared_ptr<IOxCvItem> GetTodaysUnfiledFolder(TOxAllRepositoriesContext* context)
{
    // Keeps two threads of this process from both finding a folder missing and making it twice.
    // Makers outside this lock are met by CommitOrAdopt.
    std::lock_guard guard(gUnfiledLock);
    const QDate today = QDate::currentDate();
    // Zero padding keeps the length fixed, so captions sort by date as plain text: month 3 and day
    // 7 give "03" and "07".
    const QString caption = QStringLiteral("%1-%2-%3")
                                .arg(today.year(), 4, 10, QLatin1Char('0'))
                                .arg(today.month(), 2, 10, QLatin1Char('0'))
                                .arg(today.day(), 2, 10, QLatin1Char('0'));
    const QString reposId = DefaultReposId();
    const TOxRQId unfiledId { reposId, OxUnfiledItemsFolderId };
    // Read afresh: another context (a worker's) may have made it.
    auto unfiled = FindItemInContext(context, unfiledId, true);
    if (!unfiled) {
        const TOxRQId rootId { reposId, GetReposRootItemIdInContext(context, reposId) };
        auto root = FindOrRaise(context, rootId);
        // The folder is known by its fixed id and not by its caption, so another child of the root
        // may already use the name and this one can take a variant.
        const QString unfiledCaption = MakeChildCaptionUnique(
            *root, GetLocalizedText(513, QStringLiteral("Unfiled Items")), OxNaturesHolding, nullptr);
        std::shared_ptr<IOxCvRelationship> held;
        CreateChildItemOfType(
            OxItemTypeFolder, root, unfiledCaption, unfiled, held, OxNatureHolding, OxUnfiledItemsFolderId);
        // Committed before the dated folder is made. If another maker was first, the callback
        // replaces the dropped local item, so the rest works under the stored folder.
        CommitOrAdopt(context, [&] {
            unfiled = FindItemInContext(context, unfiledId, true);
            return unfiled != nullptr;
        });
    }
    auto findDated = [&]() -> std::shared_ptr<IOxCvItem> {
        auto dated = FindChildRelshipByCaption(unfiled, OxNaturesHolding, caption, false);
        return dated ? FindItemInContext(context, dated->GetToItemRQId()) : nullptr;
    };
    // The caption is looked up again to tell two nulls apart. With no such folder the code goes on
    // to make it; when the relationship exists but its item cannot be found, null is returned and
    // no second folder of that caption is made.
    if (auto dated = findDated(); dated || FindChildRelshipByCaption(unfiled, OxNaturesHolding, caption, false))
        return dated;
    std::shared_ptr<IOxCvItem> folder;
    std::shared_ptr<IOxCvRelationship> held;
    CreateChildItemOfType(OxItemTypeFolder, unfiled, caption, folder, held, OxNatureHolding);
    CommitContextUpdates(context);
    return folder;
}

QString GetCopyCaption(const std::shared_ptr<IOxCvItem>& parent, const QString& caption)
{
    QString copy = GetLocalizedText(455, QStringLiteral("Copy of")) + QLatin1Char(' ') + caption;
    // Counts up until the caption is free. For "Plan" the tries are "Copy of Plan", "Copy (2) of
    // Plan", "Copy (3) of Plan". Numbering starts at 2 because the plain form stands for the first
    // copy.
    for (int n = 2; !IsChildCaptionUnique(*parent, copy, OxNaturesHolding, nullptr); ++n)
        copy = GetLocalizedText(456, QStringLiteral("Copy (%d) of")).replace(QStringLiteral("%d"), QString::number(n))
            + QLatin1Char(' ') + caption;
    return copy;
}

bool QueryNewItemTitle(const TOxRQId& parentId, const QString& excludedEntityId, QString& title)
{
    if (parentId == NullRQId)
        return false;
    // Asks until the title is usable or the user cancels. A blank answer asks again without a
    // message, a taken one after an error message; title is written only on success.
    while (true) {
        QString answer;
        if (!OxInputQuery(QString(), GetLocalizedText(514, QStringLiteral("Enter a title for the item")), answer))
            return false;
        answer = answer.trimmed();
        if (answer.isEmpty())
            continue;
        // Looked up in each round and after the dialog, since the parent may have changed or gone
        // while the user was typing.
        auto parent = FindItem(parentId);
        if (!parent)
            RaiseItemNotFound(parentId);
        std::shared_ptr<IOxCvItem> excluded;
        if (!excludedEntityId.isEmpty())
            excluded = FindItem({ parentId.ReposId, excludedEntityId });
        if (IsChildCaptionUnique(*parent, answer, OxNaturesHolding, excluded.get())) {
            title = answer;
            return true;
        }
        OxMessageDlg(GetLocalizedText(451,
                         QStringLiteral("An item with the chosen name \"%s\" already exists.\r\nPlease select a "
                                        "different name, or move/rename the existing item."))
                         .replace(QStringLiteral("%s"), answer),
            mtError, mbOK);
    }
}

bool IsValidFileCaption(const QString& caption)
{
    // Rejecting the empty caption here is also what allows front() and back() below.
    if (caption.isEmpty() || caption.size() > OxMaxFileCaptionLength)
        return false;
    if (caption == QLatin1String(".") || caption == QLatin1String(".."))
        return false;
    // Besides these characters, control codes below 0x20 and 0x7F are refused, as is a dot or
    // space at either end: "a.b" passes, while ".a", "a." and "a " do not.
    static const QString forbidden = QStringLiteral("<>?*:\"/\\|");
    for (QChar c : caption)
        if (forbidden.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    const QChar first = caption.front();
    const QChar last = caption.back();
    return first != QLatin1Char('.') && first != QLatin1Char(' ') && last != QLatin1Char('.')
        && last != QLatin1Char(' ');
}

bool ConfirmFileReplacement(const QString& existingPath, const QString& newPath)
{
    // Both files must exist and have a readable time before the question is put, since it shows
    // the size and time of each. A failed check tells the user and counts as a refusal.
    for (const QString& path : { existingPath, newPath }) {
        const QFileInfo info(path);
        if (!info.exists()) {
            OxMessageDlg(GetLocalizedText(453, QStringLiteral("Error getting size information for file"))
                    + QLatin1Char(' ') + path,
                mtError, mbOK);
            return false;
        }
        if (!info.lastModified().isValid()) {
            OxMessageDlg(GetLocalizedText(454, QStringLiteral("Error getting last modified time for file"))
                    + QLatin1Char(' ') + path,
                mtError, mbOK);
            return false;
        }
    }
    const QFileInfo existing(existingPath);
    const QFileInfo replacement(newPath);
    const QString text
        = QStringLiteral("Replace the existing file\r\n%1\r\n(%2 bytes, %3)\r\nwith\r\n%4\r\n(%5 bytes, %6)?")
              .arg(existingPath)
              .arg(existing.size())
              .arg(existing.lastModified().toString(Qt::ISODate))
              .arg(newPath)
              .arg(replacement.size())
              .arg(replacement.lastModified().toString(Qt::ISODate));
    return OxMessageDlg(text, mtConfirmation, mbOK | mbCancel) == mrOk;
}

bool GetItemCaption(const std::shared_ptr<IOxCvItem>& item, QString& caption)
{
    caption.clear();
    if (!item)
        return false;
    // An item held in several places takes the caption of the first one. On a false result the
    // caption is left empty, as it was cleared above.
    if (auto held = GetItemHoldingRelship(item, false)) {
        caption = held->GetCaption();
        return true;
    }
    const QString reposId = item->GetRepositoryId();
    if (reposId == DefaultReposId() || item->GetId() != item->GetInfoSvcs()->GetRootItemId(item->GetSessionId()))
        return false;
    auto reposItem = FindItemInContext(item->GetAllReposContext(), { DefaultReposId(), reposId });
    auto reposHeld = reposItem ? GetItemHoldingRelship(reposItem, false) : nullptr;
    if (!reposHeld)
        return false;
    caption = reposHeld->GetCaption();
    return true;
}

std::shared_ptr<IOxCvRelationship> GetItemHoldingRelship(const std::shared_ptr<IOxCvItem>& item, bool byPath)
{
    // The quick form takes the first holding place, even one under the deleted items folder. The
    // path form below costs more but leaves such places out.
    if (!byPath) {
        auto places = item->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsToItem);
        places->First();
        return places->IsDone() ? nullptr : places->GetCurrent();
    }
    TOxCvItemPathList paths;
    BuildItemPaths(item, paths);
    RemoveDeletedItemsItemPaths(paths);
    for (int i = 0; i < paths.GetCount(); ++i) {
        auto path = paths.GetPath(i);
        // A path of one item has no parent in it, so there is no relationship to look for.
        if (path->GetCount() < 2)
            continue;
        // The item is last in its path and its parent just before it: in root, A, item the count
        // is 3 and index 1 is A. The first path with a parent decides the result.
        auto parent = path->GetItem(path->GetCount() - 2);
        return FindRelshipToItem(parent, item->GetRQId(), OxNaturesHolding);
    }
    return nullptr;
}

std::shared_ptr<IOxCvRelationship> GetItemRelship(const std::shared_ptr<IOxCvItem>& item, int flags, bool byPath)
{
    // Bit 2 asks for an embedding place and wins over bit 1, a holding one. With flags 3 the
    // holding place is used only if nothing embeds the item; with 2 alone the answer is then null.
    // byPath matters for holding places only.
    if (flags & 2) {
        auto places = item->GetRelationshipsIterator(OxNaturesEmbedding, OxDirectionsToItem);
        places->First();
        if (!places->IsDone())
            return places->GetCurrent();
    }
    return (flags & 1) ? GetItemHoldingRelship(item, byPath) : nullptr;
}

std::shared_ptr<IOxCvRelationship> FindRelshipToItem(
    const std::shared_ptr<IOxCvItem>& item, const TOxRQId& toItemId, quint8 natures)
{
    auto children = item->GetRelationshipsIterator(natures, OxDirectionsFromItem);
    // Compares the full id, repository included, and returns the first match in the iterator's
    // order.
    for (children->First(); !children->IsDone(); children->Next())
        if (children->GetCurrent()->GetToItemRQId() == toItemId)
            return children->GetCurrent();
    return nullptr;
}

std::shared_ptr<IOxCvRelationship> FindChildRelshipByCaption(
    const std::shared_ptr<IOxCvItem>& item, quint8 natures, const QString& caption, bool exact)
{
    auto children = item->GetRelationshipsIterator(natures, OxDirectionsFromItem);
    for (children->First(); !children->IsDone(); children->Next()) {
        const QString candidate = children->GetCurrent()->GetCaption();
        // Without exact, case is ignored, so "plan" finds "Plan". If several children match, the
        // first one is returned.
        if (exact ? candidate == caption : candidate.compare(caption, Qt::CaseInsensitive) == 0)
            return children->GetCurrent();
    }
    return nullptr;
}

bool IsItemUnder(const std::shared_ptr<IOxCvItem>& item, const std::shared_ptr<IOxCvItem>& ancestor)
{
    TOxCvItemPathList paths;
    // One path through the ancestor is enough, so an item with several places counts even if the
    // others lie elsewhere.
    BuildItemPathsThrough(item, paths, ancestor);
    return paths.GetCount() > 0;
}

bool IsAnyRelshipUnder(const TOxRQIdList& relshipIds, const std::shared_ptr<IOxCvItem>& ancestor)
{
    TOxAllRepositoriesContext* context = ancestor->GetAllReposContext();
    for (int i = relshipIds.GetCount() - 1; i >= 0; --i) {
        // Looked up in the ancestor's own context, so both items compared come from the same one.
        // An entry whose relationship or target item is missing is passed over and does not end
        // the search.
        auto relationship = FindRelshipInContext(context, *relshipIds.GetItem(i));
        auto item = relationship ? FindItemInContext(context, relationship->GetToItemRQId()) : nullptr;
        if (item && IsItemUnder(item, ancestor))
            return true;
    }
    return false;
}

void GetItemKeywordExtns(const std::shared_ptr<IOxCvItem>& item, TOxInterfaceList<IOxCvExtension>& list)
{
    // The filter is a bit set of extension types, so the type number is shifted into its bit. The
    // list is not cleared first: calls for several items add up in it.
    auto keywords = item->GetExtensionsIterator(1u << OxExtnTypeKeyword);
    for (keywords->First(); !keywords->IsDone(); keywords->Next())
        list.Add(keywords->GetCurrent());
}

void DeleteKeywordExtns(const TOxInterfaceList<IOxCvExtension>& list)
{
    // Works on a list gathered beforehand, so no iterator is walking the item's extensions while
    // they are erased.
    for (int i = 0; i < list.GetCount(); ++i)
        list.GetItem(i)->Erase();
}

int CountItemKeywords(const std::shared_ptr<IOxCvItem>& item)
{
    TOxInterfaceList<IOxCvExtension> list;
    GetItemKeywordExtns(item, list);
    return list.GetCount();
}
