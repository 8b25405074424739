/*
 * Builds keyword trees in memory from index records, TAB-indented lines, separator paths or an
 * item's extensions, and writes them back as lines, index records or extensions. A node owns its
 * children through a sorted list, while its parent and service pointers are borrowed and are
 * copied down when a child is attached. Storing has a fixed order: lines become nodes, nodes get
 * their ids parents first, then the item's extensions are made from those ids. The call that
 * opened a transaction ends it; nested calls join it.
 */
#include "OxUKeywordIndexNode.h"

#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvKeywordExtn.h"
#include "OxUCvServices.h"
#include "OxUCvStoredObject.h"
#include "OxUExceptions.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QMultiMap>
#include <QSet>

#include <vector>

namespace {

// Ignores case but nothing else: "Dog" and "dog" compare as 0, so a search for one can land on the
// other.
int CompareKeywords(const TOxKeywordIndexNode* a, const TOxKeywordIndexNode* b)
{
    return QString::compare(a->Keyword, b->Keyword, Qt::CaseInsensitive);
}

// Counts TABs up to the first other character, so two TABs before a word give 2 and a TAB after a
// blank adds nothing.
int LevelOf(const QString& line)
{
    int level = 0;
    while (level < line.size() && line.at(level) == QLatin1Char('\t'))
        ++level;
    return level;
}

} // namespace

TOxKeywordIndexList::TOxKeywordIndexList()
{
    FList.Sorted = true;
    FList.Descending = false;
    FList.Duplicates = dupAccept;
    FList.SortCompare = CompareKeywords;
}

TOxKeywordIndexList::~TOxKeywordIndexList()
{
    Clear();
}

TOxKeywordIndexNode* TOxKeywordIndexList::GetItem(int index) const
{
    return FList.GetItem(index);
}

int TOxKeywordIndexList::GetCount() const
{
    return FList.GetCount();
}

int TOxKeywordIndexList::Add(TOxKeywordIndexNode* node)
{
    return FList.Add(node);
}

TOxKeywordIndexNode* TOxKeywordIndexList::Extract(TOxKeywordIndexNode* node)
{
    return FList.Extract(node);
}

void TOxKeywordIndexList::Clear()
{
    // Each node is taken out before it is freed, so that its destructor does
    // not look for itself in a list being emptied.
    while (FList.GetCount() > 0)
        delete FList.ExtractAt(FList.GetCount() - 1);
}

bool TOxKeywordIndexList::Find(const QString& keyword, int& index) const
{
    // The list compares nodes, so the text is wrapped in a temporary one; having no parent, it
    // leaves no list when destroyed.
    TOxKeywordIndexNode key;
    key.Keyword = keyword;
    return FList.Find(&key, index);
}

void TOxKeywordIndexList::SetSorted(bool sorted)
{
    FList.Sorted = sorted;
}

bool TOxKeywordIndexList::GetDescending() const
{
    return FList.Descending;
}

void TOxKeywordIndexList::SetDescending(bool descending)
{
    FList.Descending = descending;
}

void TOxKeywordIndexList::SetSortCompare(const TOxObjectList<TOxKeywordIndexNode>::TCompare& compare)
{
    FList.SortCompare = compare;
}

TOxKeywordIndexNode::TOxKeywordIndexNode() = default;

TOxKeywordIndexNode::~TOxKeywordIndexNode()
{
    // Children go first, while FChildren is still whole, because each child's destructor reaches
    // back into it through FParent.
    ClearChildren();
    // A node deleted directly leaves its parent's list, which would otherwise free it a second
    // time.
    if (FParent != nullptr) {
        FParent->FChildren.Extract(this);
        FParent = nullptr;
        FParentKwdId = OxTopKeywordParentId;
    }
}

std::unique_ptr<TOxKeywordIndexNode> TOxKeywordIndexNode::CreateRoot(
    TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
{
    auto root = std::make_unique<TOxKeywordIndexNode>();
    root->KwdId = RootKwdId;
    root->FContext = context;
    root->FInfoSvcs = infoSvcs;
    return root;
}

TOxKeywordIndexNode* TOxKeywordIndexNode::GetChild(int index) const
{
    return FChildren.GetItem(index);
}

int TOxKeywordIndexNode::GetChildCount() const
{
    return FChildren.GetCount();
}

qint32 TOxKeywordIndexNode::GetParentKwdId() const
{
    // The live parent wins because FParentKwdId is a copy made on attachment: a parent attached
    // with id 0 and later stored as 12 gives 12 here, though the copy still says 0.
    return FParent != nullptr ? FParent->KwdId : FParentKwdId;
}

// Sets only this side of the link; the parent's list is left to AddChild. Services are copied
// once, so nodes already below this one keep what they had.
void TOxKeywordIndexNode::SetParent(TOxKeywordIndexNode* parent)
{
    FParent = parent;
    if (parent != nullptr) {
        FParentKwdId = parent->KwdId;
        FInfoSvcs = parent->FInfoSvcs;
        FContext = parent->FContext;
    }
}

// The keyword has to be set beforehand, since the sorted list places the node by it. The node must
// not still be listed under another parent, as nothing here takes it out.
void TOxKeywordIndexNode::AddChild(TOxKeywordIndexNode* node)
{
    node->SetParent(this);
    FChildren.Add(node);
}

void TOxKeywordIndexNode::RemoveChild(TOxKeywordIndexNode* node)
{
    if (FChildren.Extract(node) == nullptr)
        return;
    node->FParent = nullptr;
    node->FParentKwdId = OxTopKeywordParentId;
}

void TOxKeywordIndexNode::ClearChildren()
{
    FChildren.Clear();
}

bool TOxKeywordIndexNode::FindChild(const QString& keyword, int& index) const
{
    return FChildren.Find(keyword, index);
}

// A match keeps its spelling: asking for "dogs" beside a child "Dogs" returns that child. This
// node owns the result.
TOxKeywordIndexNode* TOxKeywordIndexNode::FindOrAddChild(const QString& keyword)
{
    int index = 0;
    if (FindChild(keyword, index))
        return GetChild(index);
    auto* node = new TOxKeywordIndexNode;
    node->Keyword = keyword;
    AddChild(node);
    return node;
}

void TOxKeywordIndexNode::AssignFromRec(const TOxKeywordIndexRec& rec)
{
    KwdId = rec.Id;
    FParentKwdId = rec.ParentId;
    Keyword = rec.Keyword;
}

void TOxKeywordIndexNode::AddKeywordPath(const QString& path, const QString& separator)
{
    TOxKeywordIndexNode* node = this;
    QString remaining = path;
    // An empty separator would match at position 0 on each pass without shortening the text, so
    // the loop would not end; the whole path becomes one level instead.
    qsizetype position = separator.isEmpty() ? -1 : remaining.indexOf(separator);
    while (position >= 0) {
        const QString level = remaining.left(position).trimmed();
        remaining = remaining.mid(position + separator.size()).trimmed();
        // "A,,B" split at "," gives A, then an empty level that leaves node where it is, then B as
        // the remaining text, so B lands directly under A.
        if (!level.isEmpty())
            node = node->FindOrAddChild(level);
        position = remaining.indexOf(separator);
    }
    node->FindOrAddChild(remaining.trimmed());
}

void TOxKeywordIndexNode::AddItemKeywords(IOxCvItem& item)
{
    const auto extensions = item.GetExtensionsIterator(1u << OxExtnTypeKeyword);
    for (extensions->First(); !extensions->IsDone(); extensions->Next()) {
        auto* keyword = dynamic_cast<IOxCvKeywordExtn*>(extensions->GetCurrent().get());
        if (keyword == nullptr)
            continue;
        const QString fullKeyword = keyword->GetFullKeyword();
        if (!fullKeyword.isEmpty())
            AddKeywordPath(fullKeyword, QStringLiteral("\t"));
    }
}

void TOxKeywordIndexNode::AddItemKeywordsById(const QString& itemId)
{
    CheckServices("TOxKeywordIndexNode.AddItemKeywordsById");
    const std::shared_ptr<IOxCvItem> item = FInfoSvcs->GetItem(SessionId(), itemId);
    if (!item)
        RaiseItemNotFound(MakeRQId(FInfoSvcs->GetRepositoryId(), itemId));
    AddItemKeywords(*item);
}

bool TOxKeywordIndexNode::BuildFromRecList(TOxKeywordIndexRecList& records)
{
    // Records by parent id; whichever order the ids run in, a record finds
    // its parent once the parent's node exists, and each is used once.
    std::vector<TOxKeywordIndexRec*> order;
    while (records.GetCount() > 0)
        order.push_back(records.ExtractAt(0));
    QMultiMap<qint32, TOxKeywordIndexRec*> byParent;
    for (TOxKeywordIndexRec* rec : order)
        byParent.insert(IsTopKeywordParentId(rec->ParentId) ? OxTopKeywordParentId : rec->ParentId, rec);

    QSet<TOxKeywordIndexRec*> used;
    std::vector<TOxKeywordIndexNode*> pending { this };
    // Breadth first: pending grows during the walk, hence an index, as push_back could invalidate
    // an iterator. With record 5 (parent 2) listed before top-level record 2, the root takes 2
    // first, then node 2 takes 5.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        TOxKeywordIndexNode* parent = pending[i];
        // The root takes the top-level records; a node with id 0 or below is
        // never a parent.
        if (parent != this && parent->KwdId <= 0)
            continue;
        const qint32 parentKey = parent == this ? OxTopKeywordParentId : parent->KwdId;
        const QList<TOxKeywordIndexRec*> children = byParent.values(parentKey);
        // With the group removed, a second node of the same id finds no children left, so no
        // record gets two nodes.
        byParent.remove(parentKey);
        for (TOxKeywordIndexRec* rec : children) {
            auto* node = new TOxKeywordIndexNode;
            node->AssignFromRec(*rec);
            parent->AddChild(node);
            pending.push_back(node);
            used.insert(rec);
        }
    }
    // What found no parent goes back to the caller.
    for (TOxKeywordIndexRec* rec : order) {
        // Records in a cycle, such as 7 under 8 and 8 under 7, are not reached from the root and
        // therefore stay with the caller.
        if (used.contains(rec))
            delete rec;
        else
            records.Add(rec);
    }
    return records.GetCount() == 0;
}

void TOxKeywordIndexNode::WriteLines(TOxStringList& lines, int level) const
{
    // A parent's line precedes its children's, as AssignFromStringList needs. The list receives
    // plain pointers, valid only while the nodes live.
    lines.AddObject(QString(level, QLatin1Char('\t')) + Keyword, const_cast<TOxKeywordIndexNode*>(this));
    for (int i = 0; i < GetChildCount(); ++i)
        GetChild(i)->WriteLines(lines, level + 1);
}

void TOxKeywordIndexNode::AssignToStringList(TOxStringList& lines) const
{
    if (KwdId != RootKwdId) {
        WriteLines(lines, 0);
        return;
    }
    for (int i = 0; i < GetChildCount(); ++i)
        GetChild(i)->WriteLines(lines, 0);
}

void TOxKeywordIndexNode::AssignFromStringList(TOxStringList& lines)
{
    CheckServices("TOxKeywordIndexNode.AssignFromStringList");
    const qint32 session = SessionId();
    const std::shared_ptr<IOxCvRepository> repository = Repository();
    std::vector<TOxKeywordIndexNode*> nodes(std::size_t(lines.GetCount()), nullptr);
    std::vector<int> levels(std::size_t(lines.GetCount()), 0);
    for (int i = 0; i < lines.GetCount(); ++i) {
        const QString line = lines.Get(i);
        const QString keyword = line.trimmed();
        if (keyword.isEmpty()) {
            lines.PutObject(i, nullptr);
            continue;
        }
        levels[i] = LevelOf(line);
        // A blank line has no node: it cannot be a parent.
        TOxKeywordIndexNode* parent = this;
        // The nearest earlier line with a smaller level is the parent: for levels 0, 2, 1 both
        // later lines go under the first, since 2 is not below 1.
        for (int j = i - 1; j >= 0; --j) {
            if (nodes[j] != nullptr && levels[j] < levels[i]) {
                parent = nodes[j];
                break;
            }
        }
        auto* node = new TOxKeywordIndexNode;
        node->Keyword = keyword;
        // Attached before the lookup so that GetParentKwdId can ask the parent, whose id was
        // looked up on an earlier pass. AddChild does not search, so repeated lines become
        // separate nodes.
        parent->AddChild(node);
        nodes[i] = node;
        lines.PutObject(i, node);
        TOxKeywordIndexRec rec;
        if (repository->FindKeywordIndexRec(session, node->GetParentKwdId(), keyword, true, rec))
            node->KwdId = rec.Id;
    }
}

void TOxKeywordIndexNode::Load()
{
    if (KwdId == RootKwdId)
        return;
    CheckServices("TOxKeywordIndexNode.Load");
    const qint32 session = SessionId();
    const std::shared_ptr<IOxCvRepository> repository = Repository();
    TOxKeywordIndexRec rec;
    if (!repository->FindKeywordIndexRec(session, GetParentKwdId(), Keyword, true, rec)) {
        rec.Id = KwdId;
        rec.Keyword = Keyword;
        rec.ParentId = GetParentKwdId();
        repository->WriteKeywordIndexRec(session, rec);
    }
    // Found or written, the keyword's rec.Id goes to the node, where the children read it as their
    // parent id.
    KwdId = rec.Id;
}

void TOxKeywordIndexNode::StoreSubtree()
{
    CheckServices("TOxKeywordIndexNode.StoreSubtree");
    const qint32 session = SessionId();
    const std::shared_ptr<IOxCvRepository> repository = Repository();
    const bool started = repository->StartTransaction(session);
    try {
        // This node comes before its children, whose lookups and new records use its id as parent
        // id.
        Load();
        for (int i = 0; i < GetChildCount(); ++i)
            GetChild(i)->StoreSubtree();
    } catch (...) {
        // Nested calls have started false, so an error passes up to the level that opened the
        // transaction and is rolled back once.
        if (started)
            repository->RollbackTransaction(session);
        throw;
    }
    if (started)
        repository->CommitTransaction(session);
}

// Run it after StoreSubtree, since the extensions take KwdId as it stands. Lines A and TAB B give
// the item two extensions, one per node.
void TOxKeywordIndexNode::StoreTextKeywordCnxns(const QString& itemId, quint8 itemType)
{
    CheckServices("TOxKeywordIndexNode.StoreTextKeywordCnxns");
    const std::shared_ptr<IOxCvItem> item = FInfoSvcs->GetItem(SessionId(), itemId);
    if (!item)
        RaiseItemNotFound(MakeRQId(FInfoSvcs->GetRepositoryId(), itemId));
    if (KwdId != RootKwdId) {
        const std::shared_ptr<IOxCvExtension> extension = FContext->CreateExtension(FInfoSvcs, OxExtnTypeKeyword);
        extension->SetLoaded(true);
        extension->SetId(NewGUIDString());
        extension->SetCreatedTimestamp(NowUtc());
        if (auto* keyword = dynamic_cast<IOxCvKeywordExtn*>(extension.get()))
            keyword->SetKwdId(KwdId);
        item->GetExtensions().Add(extension);
        extension->NotifyChanged(OxChangeKindNew, true);
    }
    for (int i = 0; i < GetChildCount(); ++i)
        GetChild(i)->StoreTextKeywordCnxns(itemId, itemType);
}

void TOxKeywordIndexNode::CheckServices(const char* operation) const
{
    if (FInfoSvcs == nullptr)
        throw Exception(QLatin1String(operation) + QStringLiteral(": InfoSvcs not assigned."));
    if (FContext == nullptr)
        throw Exception(QLatin1String(operation) + QStringLiteral(": AllReposContext not assigned."));
}

qint32 TOxKeywordIndexNode::SessionId() const
{
    return OxStoredSessionId(FContext, FInfoSvcs);
}

std::shared_ptr<IOxCvRepository> TOxKeywordIndexNode::Repository() const
{
    return OxStoredRepositoryAccess(FContext, FInfoSvcs, QStringLiteral("Error: no repository agent.")).Repository;
}

void StoreItemKeywordList(IOxCvItem& item, TOxStringList& lines)
{
    const std::unique_ptr<TOxKeywordIndexNode> root
        = TOxKeywordIndexNode::CreateRoot(item.GetAllReposContext(), item.GetInfoSvcs());
    // The nodes die with the root: the lines must not keep them.
    struct TObjectsCleared {
        TOxStringList& Lines;
        ~TObjectsCleared()
        {
            for (int i = 0; i < Lines.GetCount(); ++i)
                Lines.PutObject(i, nullptr);
        }
    } clearObjects { lines };
    // clearObjects is declared after root and so is destroyed before it: the objects are reset
    // while the nodes still exist, on an exception too.
    root->AssignFromStringList(lines);
    const qint32 session = item.GetSessionId();
    const std::shared_ptr<IOxCvRepository> repository = OxStoredRepositoryAccess(
        item.GetAllReposContext(), item.GetInfoSvcs(), QStringLiteral("Error: no repository agent."))
                                                            .Repository;
    // One transaction spans both steps; StoreSubtree finds it open and leaves the commit to this
    // function. The extensions come second because they need the ids set by the first step.
    const bool started = repository->StartTransaction(session);
    try {
        root->StoreSubtree();
        root->StoreTextKeywordCnxns(item.GetId(), item.GetItemType());
    } catch (...) {
        if (started)
            repository->RollbackTransaction(session);
        throw;
    }
    if (started)
        repository->CommitTransaction(session);
}
