/*
 * Builds the holding paths of items and relationships, turns them into captions and file paths,
 * and copies item subtrees between or within repositories. A path in a repository other than the
 * default one is joined behind the paths of the repository item that stands for it, so callers see
 * one tree. Copying takes two passes over a shared TCopyState: the first copies items with what
 * they hold and collects their references, the second recreates those references once every copy
 * has its id. The routines call no commit themselves.
 */
#include "OxUMCComProcsPaths.h"

#include "OxUCvCAttributesExtns.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvKeywordExtn.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUKeywordIndexNode.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// Empty without a controller; a repository with a non-empty id then never counts as the default
// one.
QString DefaultReposId()
{
    return GetRepositoriesCtlr() ? GetRepositoriesCtlr()->GetDefaultRepositoryId() : QString();
}

// The repository item that hangs a repository into the default one's tree.
std::shared_ptr<IOxCvItem> RepositoryItemOf(TOxAllRepositoriesContext* context, const QString& reposId)
{
    // A repository item has the id of the repository it stands for as its entity id, so it is
    // found directly, without a search.
    return FindItemInContext(context, { DefaultReposId(), reposId });
}

std::shared_ptr<TOxCvRelshipPath> NewRelshipPath()
{
    return std::make_shared<TOxInterfaceList<IOxCvRelationship>>();
}

std::shared_ptr<TOxCvItemPath> NewItemPath()
{
    return std::make_shared<TOxInterfaceList<IOxCvItem>>();
}

// The entries before from are left out; BuildItemPaths uses this to drop the root of a joined
// path.
template <class T> void AppendAll(IOxInterfaceList<T>& target, const IOxInterfaceList<T>& source, int from = 0)
{
    for (int i = from; i < source.GetCount(); ++i)
        target.Add(source.GetItem(i));
}

bool IsDeletedItems(const TOxRQId& id)
{
    // Both parts must match: the same entity id in another repository is an ordinary item here.
    return id.EntityId == OxDeletedItemsFolderId && id.ReposId == DefaultReposId();
}

// The first holding place of an item as child.
std::shared_ptr<IOxCvRelationship> FirstHoldingPlace(const std::shared_ptr<IOxCvItem>& item)
{
    return GetItemHoldingRelship(item, false);
}

// One state serves a whole CopyItemsToRepository call, not one input. Inputs that share subitems
// therefore share the copies, and a reference from one input's subtree into another's can be
// redirected.
struct TCopyState {
    TOxAllRepositoriesContext* Context = nullptr;
    TOxInfoSvcs* Target = nullptr;
    bool KeepTimes = false;
    bool NewIds = false;
    bool CopyAccess = false;
    // Source RQId text -> entity id of its copy; CopyOrder keeps the order copied.
    QHash<QString, QString> Copies;
    QStringList CopyOrder;
    QSet<QString> Existing;
    // The references of each copied item, in CopyOrder, found while it was
    // copied: a copy changes no source's references.
    struct TCopied {
        std::shared_ptr<IOxCvItem> Source;
        // Null from the moment the entry is appended until the copy has been filled.
        std::shared_ptr<IOxCvItem> Copy;
        QList<std::shared_ptr<IOxCvRelationship>> Outgoing;
        QList<std::shared_ptr<IOxCvRelationship>> Incoming;
    };
    QList<TCopied> Copied;
    // The attribute sets used in the subtree copied for the current input.
    QStringList* SetTypeIds = nullptr;
};

std::shared_ptr<IOxCvItem> FindInTarget(TCopyState& state, const QString& entityId)
{
    return FindItemInContext(state.Context, { state.Target->GetRepositoryId(), entityId });
}

// The extensions an item keeps in another repository; keywords are made
// there by their paths instead, since their ids belong to each repository.
// The attribute sets met are noted, so that their definitions can follow
// without another walk of the subtree.
void CopyForeignExtensions(
    const std::shared_ptr<IOxCvItem>& source, const std::shared_ptr<IOxCvItem>& copy, QStringList* setTypeIds)
{
    constexpr quint32 kinds
        = (1u << OxExtnTypeCAttribSetType) | (1u << OxExtnTypeCAttribValue) | (1u << OxExtnTypeRecurrence);
    auto extensions = source->GetExtensionsIterator(kinds);
    for (extensions->First(); !extensions->IsDone(); extensions->Next()) {
        const auto extension = extensions->GetCurrent();
        if (setTypeIds)
            if (auto* set = dynamic_cast<IOxCvItemCAttribSetTypeExtn*>(extension.get()))
                *setTypeIds << set->GetCAttribSetTypeId();
        // Created through the copy's own context and services, so that the duplicate belongs to
        // the target repository and not to the source's.
        auto duplicate = copy->GetAllReposContext()->CreateExtension(copy->GetInfoSvcs(), extension->GetExtnType());
        duplicate->SetLoaded(true);
        // The duplicate gets an id of its own even when the item itself keeps its id.
        duplicate->CopyFields(*extension, NewGUIDString());
        copy->GetExtensions().Add(duplicate);
    }
}

// Copies one item, then follows its holding links depth first and hangs each child's copy below
// the new one. References are only noted in the state here, because the items they point at may be
// copied later.
std::shared_ptr<IOxCvItem> CopyItemToRepository(const std::shared_ptr<IOxCvItem>& source, TCopyState& state)
{
    const QString copyId = state.NewIds ? NewGUIDString() : source->GetId();
    const QString sourceKey = RQIdToStr(source->GetRQId());
    // Registered before any child is visited. If B and C both hold D, D is copied below B; below C
    // its id is found here, and D only gets a second holding relationship instead of a second
    // copy.
    state.Copies.insert(sourceKey, copyId);
    state.CopyOrder << sourceKey;
    // Kept as an index because the recursive calls below append to the same list, and a reference
    // into it might not survive that.
    const qsizetype copiedAt = state.Copied.size();
    state.Copied.append({ source, nullptr, {}, {} });
    const bool sameRepository = source->GetRepositoryId() == state.Target->GetRepositoryId();
    if (!sameRepository)
        CheckCvItemType(source->GetItemType());
    // One walk of the source's links finds its children, its embedded items
    // and its references. Those that point at it are recreated only for a
    // copy beside its source.
    const bool referrersToo = state.NewIds && sameRepository;
    const QString sourceId = source->GetId();
    // Holding links are gathered during the walk and followed after it, so the iterator is
    // finished before the recursion creates new relationships.
    QList<std::shared_ptr<IOxCvRelationship>> held;
    QList<std::shared_ptr<IOxCvRelationship>> embeddings;
    auto links = source->GetRelationshipsIterator(OxNaturesHolding | OxNaturesEmbedding | OxNaturesReference,
        referrersToo ? OxDirectionsBoth : OxDirectionsFromItem);
    for (links->First(); !links->IsDone(); links->Next()) {
        const auto link = links->GetCurrent();
        if (!link)
            continue;
        // When both directions are walked, the link from the source's own parent turns up too. Its
        // from-end is the parent, so this test keeps the source from being treated as its own
        // child.
        const bool fromSource = link->GetFromItemRQId().EntityId == sourceId;
        if (link->GetRelationshipNature() == OxNatureHolding) {
            if (fromSource)
                held << link;
            continue;
        }
        if (link->GetRelationshipNature() == OxNatureEmbedding) {
            if (fromSource)
                embeddings << link;
            continue;
        }
        if (fromSource)
            state.Copied[copiedAt].Outgoing << link;
        // A reference from the item to itself passes both tests and lands in both lists;
        // RecreateReferences then drops the incoming entry, since its from-end is a copied item.
        if (referrersToo && link->GetToItemRQId().EntityId == sourceId)
            state.Copied[copiedAt].Incoming << link;
    }
    // Made as a clone is, but the copy reports its changes once, when whole.
    std::shared_ptr<IOxCvItem> copy = sameRepository
        ? source->GetAllReposContext()->CreateItem(source->GetInfoSvcs(), source->GetItemType())
        : state.Context->CreateItem(state.Target, source->GetItemType());
    // The id is set before the copy is announced as new, so the announcement already carries the
    // final id.
    copy->SetId(copyId);
    copy->NotifyChanged(OxChangeKindNew, true);
    TOxHeldChangeReports reports(*copy);
    if (sameRepository) {
        // The embedding links found by the walk above are handed on, so they need not be searched
        // for again.
        copy->CopyFromWithEmbeddings(*source, copyId, embeddings);
    } else {
        copy->CopyFields(*source, copyId);
        copy->CopyContent(*source);
        copy->CopyEmbeddedItemsOf(*source, embeddings);
        CopyForeignExtensions(source, copy, state.SetTypeIds);
        CopyItemKeywordsByPath(source, copy);
        // The owner becomes the current user of the target repository, or empty where it has no
        // users. It has to be set before the access rules, because the last case below tests it.
        copy->SetOwnerId(GetReposUserId(copy));
        if (state.CopyAccess)
            copy->CopyAccessControl(*source);
        else if (!state.NewIds || !copy->GetOwnerId().isEmpty())
            // A copy under a new id has no stored entries to replace, so
            // without an owner there is nothing to inherit.
            InheritAccessControl(copy, nullptr, false);
    }
    state.Copied[copiedAt].Copy = copy;
    if (!state.KeepTimes)
        copy->SetCreatedTimestamp(NowUtc());
    // Released before the recursion, so the copy's own reports do not wait for its whole subtree.
    reports.Release();
    // A child is resolved in up to three steps: a copy made during this call, then, if ids are
    // kept, an item with that id already in the target, and last a new recursive copy. With new
    // ids the second step is left out, because within one repository it would find the source
    // child itself.
    for (const auto& place : std::as_const(held)) {
        const TOxRQId childId = place->GetToItemRQId();
        std::shared_ptr<IOxCvItem> childCopy;
        if (const QString copied = state.Copies.value(RQIdToStr(childId)); !copied.isEmpty())
            childCopy = FindInTarget(state, copied);
        else if (!state.NewIds)
            childCopy = FindInTarget(state, childId.EntityId);
        if (!childCopy) {
            // A missing child ends the whole call with an exception, unlike a missing input, which
            // is passed over. Copies made up to then are not undone here.
            auto child = FindItemInContext(state.Context, childId);
            if (!child)
                RaiseItemNotFound(childId);
            childCopy = CopyItemToRepository(child, state);
        }
        // The holding relationship is new and gets a new id even when items keep theirs; the
        // caption comes from the source's place, not from the child.
        copy->GetChildRelationships().AddItem(childCopy, OxNatureHolding, place->GetCaption(), NewGUIDString());
    }
    return copy;
}

// Has to run after the last input is copied: a reference from the first input to an item in the
// second can be redirected only when Copies holds both. Entries without a copy are skipped.
void RecreateReferences(TCopyState& state)
{
    const QString targetId = state.Target->GetRepositoryId();
    for (const TCopyState::TCopied& copied : std::as_const(state.Copied)) {
        const auto& copy = copied.Copy;
        const auto& source = copied.Source;
        if (!copy || state.Existing.contains(copy->GetId()))
            continue;
        const bool sameRepository = source->GetRepositoryId() == targetId;
        for (const auto& reference : copied.Outgoing) {
            const QString mapped = state.Copies.value(RQIdToStr(reference->GetToItemRQId()));
            const QString newId = state.NewIds ? NewGUIDString() : reference->GetId();
            std::shared_ptr<IOxCvRelationship> recreated;
            // Suppose A refers to B. If B was copied too, the new relationship points at B's copy.
            // If B was not copied and A stays in its repository, a clone still points at B. If A
            // went to another repository without B, the relationship is created there with the end
            // that CopyFrom gave it.
            if (sameRepository && mapped.isEmpty()) {
                recreated = reference->Clone(newId);
            } else {
                recreated = state.Context->CreateRelationship(state.Target, reference->GetRelationshipType());
                recreated->CopyFrom(*reference, newId);
                if (!mapped.isEmpty())
                    recreated->SetToItemRQId({ targetId, mapped });
            }
            copy->GetChildRelationships().AddRelationship(recreated);
        }
        // This list is filled only for copies with new ids beside their source. Each referrer then
        // points at the original and at the copy, so items outside the copied subtrees are changed
        // as well.
        for (const auto& reference : copied.Incoming) {
            // A copied referrer has its own copy, which already got this reference through its
            // outgoing list; without the test the original referrer would point at the new copy
            // too.
            if (state.Copies.contains(RQIdToStr(reference->GetFromItemRQId())))
                continue;
            auto referrer = FindItemInContext(state.Context, reference->GetFromItemRQId());
            if (!referrer)
                continue;
            auto recreated = reference->Clone(NewGUIDString());
            recreated->SetToItemRQId(copy->GetRQId());
            referrer->GetChildRelationships().AddRelationship(recreated);
        }
    }
}

} // namespace

// Outside the default repository the result is each path to the repository item combined with each
// path inside the repository: 2 prefixes and 3 own paths give 6. The list stays empty when the
// repository has no item in the default one.
void BuildRelshipPaths(const std::shared_ptr<IOxCvRelationship>& relationship, IOxCvRelshipPathList& paths)
{
    paths.Clear();
    if (relationship->GetRepositoryId() == DefaultReposId()) {
        relationship->GetRelshipPaths(paths);
        return;
    }
    TOxCvRelshipPathList own;
    relationship->GetRelshipPaths(own);
    auto reposItem = RepositoryItemOf(relationship->GetAllReposContext(), relationship->GetRepositoryId());
    if (!reposItem)
        return;
    auto places = reposItem->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsToItem);
    for (places->First(); !places->IsDone(); places->Next()) {
        TOxCvRelshipPathList prefixes;
        places->GetCurrent()->GetRelshipPaths(prefixes);
        for (int p = 0; p < prefixes.GetCount(); ++p)
            for (int o = 0; o < own.GetCount(); ++o) {
                auto path = NewRelshipPath();
                AppendAll(*path, *prefixes.GetPath(p));
                AppendAll(*path, *own.GetPath(o));
                paths.Add(path);
            }
    }
}

void BuildRelshipPathsThroughItem(
    const std::shared_ptr<IOxCvRelationship>& relationship, IOxCvRelshipPathList& paths, const TOxRQId& itemId)
{
    BuildRelshipPaths(relationship, paths);
    // Runs backwards, as the other filters here do, so that deleting a path does not shift those
    // still to be visited.
    for (int i = paths.GetCount() - 1; i >= 0; --i) {
        auto path = paths.GetPath(i);
        bool through = false;
        for (int step = 0; step < path->GetCount() && !through; ++step) {
            // Both ends are needed: where a joined path changes repository, the repository item is
            // only the to-end of one step, while the next starts at the other repository's root.
            // The to-end of the last step is left out, so the relationship's own child does not
            // count as passed through.
            through = path->GetItem(step)->GetFromItemRQId() == itemId
                || (step < path->GetCount() - 1 && path->GetItem(step)->GetToItemRQId() == itemId);
        }
        if (!through)
            paths.Delete(i);
    }
}

void BuildAllRelshipPaths(const std::shared_ptr<IOxCvItem>& item, IOxCvRelshipPathList& paths)
{
    paths.Clear();
    auto places = item->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsToItem);
    for (places->First(); !places->IsDone(); places->Next()) {
        // A local list for each place, because BuildRelshipPaths clears the list it is given.
        TOxCvRelshipPathList some;
        BuildRelshipPaths(places->GetCurrent(), some);
        AppendAll(paths, some);
    }
}

void BuildItemPaths(const std::shared_ptr<IOxCvItem>& item, IOxCvItemPathList& paths)
{
    paths.Clear();
    if (item->GetRepositoryId() == DefaultReposId()) {
        item->GetItemPaths(paths);
        return;
    }
    TOxCvItemPathList own;
    item->GetItemPaths(own);
    auto reposItem = RepositoryItemOf(item->GetAllReposContext(), item->GetRepositoryId());
    if (!reposItem)
        return;
    TOxCvItemPathList prefixes;
    reposItem->GetItemPaths(prefixes);
    for (int p = 0; p < prefixes.GetCount(); ++p)
        for (int o = 0; o < own.GetCount(); ++o) {
            auto path = NewItemPath();
            // With the prefix Root, R and the own path RRoot, F, X the result is Root, R, F, X;
            // for the other repository's root itself it is just Root, R.
            AppendAll(*path, *prefixes.GetPath(p));
            // The other repository's root stands for its repository item.
            AppendAll(*path, *own.GetPath(o), 1);
            paths.Add(path);
        }
}

// Every step is compared, the last one included, unlike BuildRelshipPathsThroughItem. The root of
// a repository other than the default one does not occur in joined paths; its repository item has
// to be passed as the ancestor instead.
void BuildItemPathsThrough(
    const std::shared_ptr<IOxCvItem>& item, IOxCvItemPathList& paths, const std::shared_ptr<IOxCvItem>& ancestor)
{
    BuildItemPaths(item, paths);
    const TOxRQId ancestorId = ancestor->GetRQId();
    for (int i = paths.GetCount() - 1; i >= 0; --i) {
        auto path = paths.GetPath(i);
        bool contains = false;
        for (int step = 0; step < path->GetCount() && !contains; ++step)
            contains = path->GetItem(step)->GetRQId() == ancestorId;
        if (!contains)
            paths.Delete(i);
    }
}

void RemoveDeletedItemsPaths(IOxCvRelshipPathList& paths)
{
    for (int i = paths.GetCount() - 1; i >= 0; --i) {
        auto path = paths.GetPath(i);
        // The first step leaves the root, so its to-end is the item directly below the root, where
        // the deleted items folder is looked for.
        if (path->GetCount() > 0 && IsDeletedItems(path->GetItem(0)->GetToItemRQId()))
            paths.Delete(i);
    }
}

void RemoveDeletedItemsItemPaths(IOxCvItemPathList& paths)
{
    for (int i = paths.GetCount() - 1; i >= 0; --i) {
        auto path = paths.GetPath(i);
        // Item paths start with the root itself, so the same folder is at index 1 here.
        if (path->GetCount() > 1 && IsDeletedItems(path->GetItem(1)->GetRQId()))
            paths.Delete(i);
    }
}

// Compares entity ids alone, whatever repository a step belongs to.
void RemovePathsWithItems(IOxCvItemPathList& paths, const QStringList& entityIds)
{
    const QSet<QString> ids(entityIds.begin(), entityIds.end());
    for (int i = paths.GetCount() - 1; i >= 0; --i) {
        auto path = paths.GetPath(i);
        for (int step = 0; step < path->GetCount(); ++step)
            if (ids.contains(path->GetItem(step)->GetId())) {
                paths.Delete(i);
                // The path has left the list; going on after a second match would delete its
                // neighbour at the same index.
                break;
            }
    }
}

// One path outside the deleted items is enough, so an item held both there and elsewhere is
// reachable. An item whose repository has no repository item has no paths and is not.
bool IsItemReachable(const std::shared_ptr<IOxCvItem>& item)
{
    TOxCvItemPathList paths;
    BuildItemPaths(item, paths);
    RemoveDeletedItemsItemPaths(paths);
    return paths.GetCount() > 0;
}

// Returns the index of the step that leads out of the item. For the steps A to B and B to C this
// gives 0 for A, 1 for B and 2 for C, which is one past the last step, so compare the result with
// GetCount before using it as an index. Searching from the end finds the deepest occurrence.
int IndexOfItemInRelshipPath(const TOxCvRelshipPath& path, const TOxRQId& itemId)
{
    for (int step = path.GetCount() - 1; step >= 0; --step)
        if (path.GetItem(step)->GetFromItemRQId() == itemId)
            return step;
    for (int step = path.GetCount() - 1; step >= 0; --step)
        if (path.GetItem(step)->GetToItemRQId() == itemId)
            return step + 1;
    return -1;
}

// Follows only the first holding place at each level, so the chain gets exactly one path, ending
// with the given relationship, where BuildRelshipPaths would list all of them.
void BuildRelshipChain(
    const std::shared_ptr<IOxCvRelationship>& relationship, IOxCvRelshipPathList& chain, bool acrossRepositories)
{
    chain.Clear();
    auto path = NewRelshipPath();
    QList<std::shared_ptr<IOxCvRelationship>> steps;
    QSet<QString> seen;
    TOxAllRepositoriesContext* context = relationship->GetAllReposContext();
    auto current = relationship;
    // The seen set ends the climb when items hold each other in a circle; each relationship is
    // then taken once.
    while (current && !seen.contains(RQIdToStr(current->GetRQId()))) {
        seen.insert(RQIdToStr(current->GetRQId()));
        steps.prepend(current);
        const TOxRQId fromId = current->GetFromItemRQId();
        if (fromId.EntityId.isEmpty())
            break;
        auto from = FindItemInContext(context, fromId);
        if (!from)
            break;
        current = FirstHoldingPlace(from);
        // An item without a holding place ends the climb inside its repository; with
        // acrossRepositories it goes on from the place of the repository item.
        if (!current && acrossRepositories && fromId.ReposId != DefaultReposId()) {
            auto reposItem = RepositoryItemOf(context, fromId.ReposId);
            current = reposItem ? FirstHoldingPlace(reposItem) : nullptr;
        }
    }
    for (const auto& step : steps)
        path->Add(step);
    chain.Add(path);
}

QStringList GetRelshipPathCaptions(
    const std::shared_ptr<IOxCvRelationship>& relationship, bool withoutLast, bool acrossRepositories)
{
    TOxCvRelshipPathList chain;
    BuildRelshipChain(relationship, chain, acrossRepositories);
    QStringList captions;
    // BuildRelshipChain adds one path with at least the relationship itself, so index 0 exists and
    // the count below cannot become negative.
    auto path = chain.GetPath(0);
    const int count = path->GetCount() - (withoutLast ? 1 : 0);
    for (int step = 0; step < count; ++step)
        captions << path->GetItem(step)->GetCaption();
    return captions;
}

// Quotes just the captions that need it and doubles the quotes inside them: the captions My "A"
// and Docs give "My ""A"""/Docs.
QString QuotedPathText(const QStringList& captions)
{
    QStringList parts;
    for (const QString& caption : captions) {
        const bool quoted = std::any_of(caption.cbegin(), caption.cend(), [](QChar c) {
            return c == QLatin1Char(' ') || c.category() == QChar::Other_Control || c == QLatin1Char('"')
                || c == QLatin1Char('/');
        });
        parts << (quoted ? QLatin1Char('"') + QString(caption).replace(QLatin1Char('"'), QStringLiteral("\"\""))
                    + QLatin1Char('"')
                         : caption);
    }
    return parts.join(QLatin1Char('/'));
}

QString GetItemPathText(
    const std::shared_ptr<IOxCvRelationship>& relationship, QChar delimiter, bool withoutLast, bool acrossRepositories)
{
    QString text = GetRelshipPathCaptions(relationship, withoutLast, acrossRepositories).join(delimiter);
    // Quotes are dropped here, not doubled as in QuotedPathText, and a delimiter inside a caption
    // is not marked, so the text cannot always be split back into its captions.
    text.remove(QLatin1Char('"'));
    return text;
}

// The first part is the local work folder, the last the file name, and between them stand the
// captions of the holding items from the top down. The topmost item has no holding place and adds
// no part. Captions are not checked here but in GetWorkingFilePath.
QStringList GetWorkingFilePathParts(const std::shared_ptr<IOxCvRelationship>& relationship)
{
    TOxAllRepositoriesContext* context = relationship->GetAllReposContext();
    const QString reposId = relationship->GetRepositoryId();
    QString folder;
    if (auto* controller = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr()))
        folder = controller->GetLocalWorkDirectory(reposId);
    // A folder that is just "/" is kept, since chopping it would leave an empty path.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    QStringList parts;
    QSet<QString> seen;
    auto step = relationship;
    auto from = FindItemInContext(context, step->GetFromItemRQId());
    while (from && !seen.contains(from->GetId())) {
        seen.insert(from->GetId());
        auto place = FirstHoldingPlace(from);
        if (!place)
            break;
        QString part = place->GetCaption();
        // An item that is no folder but holds others becomes a directory with a suffix: Notes
        // below a document Plan gives Plan_f and then Notes. The suffix is added before the
        // caption is made unique, so that the name actually used is the one compared.
        if (from->GetItemType() != OxItemTypeFolder) {
            auto parent = FindItemInContext(context, place->GetFromItemRQId());
            part += QStringLiteral("_f");
            if (parent)
                part = MakeChildCaptionUnique(*parent, part, OxNaturesHolding, from.get());
        }
        parts.prepend(part);
        from = FindItemInContext(context, place->GetFromItemRQId());
    }
    QString last = relationship->GetCaption();
    auto item = FindItemInContext(context, relationship->GetToItemRQId());
    if (auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(item)) {
        const QString extension = document->GetContentFileExtn();
        // With the extension doc, Plan becomes Plan.doc, while Plan.DOC stays as it is because
        // case is ignored.
        if (!extension.isEmpty() && !last.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive))
            last += QLatin1Char('.') + extension;
    }
    parts << last;
    for (QString& part : parts)
        part.remove(QLatin1Char('"'));
    // Added after the quotes are removed, so the folder's own path is left unchanged.
    parts.prepend(folder);
    return parts;
}

QString GetWorkingFilePath(const std::shared_ptr<IOxCvRelationship>& relationship)
{
    const QStringList parts = GetWorkingFilePathParts(relationship);
    // Starts at 1 because part 0 is the work folder, which may contain separators. The file name
    // is always among the parts checked.
    for (int i = 1; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // A caption is another user's text in a shared repository: it names
        // one file or folder, never a way out of the working folder.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")
            || part.contains(QLatin1Char('/')) || part.contains(QChar(0)))
            throw EOxCmdHException(
                QStringLiteral("The caption \"%1\" cannot be used as a file name.").arg(part), OxCmdErrUnexpectedType);
    }
    return parts.join(QLatin1Char('/'));
}

// Gives output and setTypeIds one entry per input, in input order; a missing input yields null and
// an empty list. A list is also empty for a copy within one repository, because only
// CopyForeignExtensions fills it. With ids kept, an item already in the target is returned as it
// stands, without being updated. A closed target raises before anything is copied.
void CopyItemsToRepository(TOxAllRepositoriesContext* context, const TOxRQIdList& itemIds, bool keepTimes, bool newIds,
    bool copyAccess, const QString& targetReposId, TOxInterfaceList<IOxCvItem>* output, QList<QStringList>* setTypeIds)
{
    TCopyState state;
    state.Context = context;
    state.Target = OpenReposInfoSvcs(targetReposId);
    state.KeepTimes = keepTimes;
    state.NewIds = newIds;
    state.CopyAccess = copyAccess;
    if (setTypeIds)
        setTypeIds->clear();
    for (int i = 0; i < itemIds.GetCount(); ++i) {
        if (setTypeIds) {
            setTypeIds->append(QStringList());
            // Taken anew for each input, because appending may move the lists and leave an earlier
            // pointer invalid.
            state.SetTypeIds = &setTypeIds->last();
        }
        auto source = FindItemInContext(context, *itemIds.GetItem(i));
        if (!source) {
            if (output)
                output->Add(nullptr);
            continue;
        }
        std::shared_ptr<IOxCvItem> result;
        if (!newIds) {
            result = FindInTarget(state, source->GetId());
            if (result)
                state.Existing.insert(source->GetId());
        }
        if (!result) {
            // Covers an input named twice or already copied inside an earlier one: for a folder
            // and then a document in it, the second result is the document's copy below the
            // folder's copy.
            if (const QString copied = state.Copies.value(RQIdToStr(source->GetRQId())); !copied.isEmpty())
                result = FindInTarget(state, copied);
            else
                result = CopyItemToRepository(source, state);
        }
        if (output)
            output->Add(result);
    }
    RecreateReferences(state);
}

// Carries keywords over by their text: the tab-separated paths are added to the destination
// repository's keyword index, the index is stored, and the item then gets an extension for each
// resulting id.
void CopyItemKeywordsByPath(const std::shared_ptr<IOxCvItem>& source, const std::shared_ptr<IOxCvItem>& destination)
{
    // Most items have no keywords: then the destination's are not looked at.
    QStringList paths;
    auto keywords = source->GetExtensionsIterator(1u << OxExtnTypeKeyword);
    for (keywords->First(); !keywords->IsDone(); keywords->Next())
        if (auto keyword = std::dynamic_pointer_cast<IOxCvKeywordExtn>(keywords->GetCurrent())) {
            const QString fullKeyword = keyword->GetFullKeyword();
            if (!fullKeyword.isEmpty())
                paths << fullKeyword;
        }
    if (paths.isEmpty())
        return;
    TOxAllRepositoriesContext* context = destination->GetAllReposContext();
    TOxInfoSvcs* infoSvcs = destination->GetInfoSvcs();
    QSet<qint32> owned;
    auto existing = destination->GetExtensionsIterator(1u << OxExtnTypeKeyword);
    for (existing->First(); !existing->IsDone(); existing->Next())
        if (auto keyword = std::dynamic_pointer_cast<IOxCvKeywordExtn>(existing->GetCurrent()))
            owned.insert(keyword->GetKwdId());
    auto root = TOxKeywordIndexNode::CreateRoot(context, infoSvcs);
    for (const QString& path : paths)
        root->AddKeywordPath(path, QStringLiteral("\t"));
    // Has to come before the ids are read below; a node that has no positive id even then is
    // passed over.
    root->StoreSubtree();
    for (const QString& path : paths) {
        TOxKeywordIndexNode* node = root.get();
        // Walks down the same levels that were added above, so the nodes are found again and not
        // added twice.
        for (const QString& level : path.split(QLatin1Char('\t'), Qt::SkipEmptyParts))
            node = node->FindOrAddChild(level);
        // A path made of tabs alone has no levels and ends at the root, which is no keyword. The
        // owned set skips keywords the destination already has and paths that occur twice in the
        // source.
        if (node == root.get() || node->KwdId <= 0 || owned.contains(node->KwdId))
            continue;
        owned.insert(node->KwdId);
        auto extension = context->CreateExtension(infoSvcs, OxExtnTypeKeyword);
        extension->SetLoaded(true);
        extension->SetId(NewGUIDString());
        extension->SetCreatedTimestamp(NowUtc());
        std::dynamic_pointer_cast<IOxCvKeywordExtn>(extension)->SetKwdId(node->KwdId);
        destination->GetExtensions().Add(extension);
        // Reported only after the extension has its keyword id and belongs to the destination.
        extension->NotifyChanged(OxChangeKindNew, true);
    }
}
