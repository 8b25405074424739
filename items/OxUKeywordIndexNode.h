#pragma once

#include "OxObjectList.h"
#include "OxStringList.h"
#include "OxUCvRepository.h"

#include <QString>

#include <memory>

class IOxCvItem;
class TOxInfoSvcs;
class TOxAllRepositoriesContext;
class TOxKeywordIndexNode;

// The children of a keyword node, owned, sorted by keyword text without
// regard to case; siblings whose texts differ only in case are both kept.
class TOxKeywordIndexList {
public:
    TOxKeywordIndexList();
    ~TOxKeywordIndexList();

    TOxKeywordIndexList(const TOxKeywordIndexList&) = delete;
    TOxKeywordIndexList& operator=(const TOxKeywordIndexList&) = delete;

    TOxKeywordIndexNode* GetItem(int index) const;
    int GetCount() const;
    // Inserts at the node's sorted place; answers the index.
    int Add(TOxKeywordIndexNode* node);
    // Takes the node out without freeing it; null when it is not listed.
    TOxKeywordIndexNode* Extract(TOxKeywordIndexNode* node);
    void Clear();
    // Binary search on the keyword texts: true with the index of the first
    // match it meets, else false with the insertion point.
    bool Find(const QString& keyword, int& index) const;
    void SetSorted(bool sorted);
    bool GetDescending() const;
    void SetDescending(bool descending);
    void SetSortCompare(const TOxObjectList<TOxKeywordIndexNode>::TCompare& compare);

private:
    TOxObjectList<TOxKeywordIndexNode> FList;
};

// One node of a part of a repository's keyword hierarchy held in memory. The
// invisible root of a tree has the keyword id -1; its children are top-level
// keywords; a keyword not yet stored has the id 0.
//
// A tree is exchanged as TAB-indented lines: the number of leading TABs is a
// line's level, and the lines of a keyword's sub-keywords follow it directly.
//
// The operations that reach storage work in the session of the node's
// repositories context on its information services; a child takes both from
// its parent.
class TOxKeywordIndexNode {
public:
    static constexpr qint32 RootKwdId = -1;

    TOxKeywordIndexNode();
    // Frees the children; a node with a parent leaves the parent's children.
    virtual ~TOxKeywordIndexNode();

    TOxKeywordIndexNode(const TOxKeywordIndexNode&) = delete;
    TOxKeywordIndexNode& operator=(const TOxKeywordIndexNode&) = delete;

    // A root (keyword id -1) for the repository of the services.
    static std::unique_ptr<TOxKeywordIndexNode> CreateRoot(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    TOxKeywordIndexNode* GetChild(int index) const;
    int GetChildCount() const;
    TOxKeywordIndexNode* GetParent() const { return FParent; }
    // The parent node's keyword id, else the stored parent id.
    qint32 GetParentKwdId() const;
    void SetParentKwdId(qint32 value) { FParentKwdId = value; }
    // With a node also takes its keyword id as parent id and its services.
    void SetParent(TOxKeywordIndexNode* parent);
    TOxInfoSvcs* GetInfoSvcs() const { return FInfoSvcs; }
    void SetInfoSvcs(TOxInfoSvcs* infoSvcs) { FInfoSvcs = infoSvcs; }
    TOxAllRepositoriesContext* GetAllReposContext() const { return FContext; }
    void SetAllReposContext(TOxAllRepositoriesContext* context) { FContext = context; }

    // Takes ownership.
    void AddChild(TOxKeywordIndexNode* node);
    // Hands the node back to the caller, without parent.
    void RemoveChild(TOxKeywordIndexNode* node);
    void ClearChildren();
    bool FindChild(const QString& keyword, int& index) const;
    // The first child with that keyword (any case), or a new one with id 0.
    TOxKeywordIndexNode* FindOrAddChild(const QString& keyword);
    void AssignFromRec(const TOxKeywordIndexRec& rec);

    // Walks down from this node along the levels of the path, adding the
    // ones missing. Empty inner levels are passed over; the last level is
    // added even when empty.
    void AddKeywordPath(const QString& path, const QString& separator);
    // The full keyword of each of the item's keyword extensions.
    void AddItemKeywords(IOxCvItem& item);
    // Raises the command layer's item-not-found error when the item is missing.
    void AddItemKeywordsById(const QString& itemId);
    // On a root: places every record under its parent, top-level records
    // (parent id below 0) under the root, in whatever order the list holds
    // them. The records placed are taken out of the list; true when none is
    // left over.
    bool BuildFromRecList(TOxKeywordIndexRecList& records);
    // Appends the tree as TAB-indented lines, each with its node as object; a
    // root writes its children at level 0, another node itself.
    void AssignToStringList(TOxStringList& lines) const;
    // On a root: builds the tree from TAB-indented lines (blank lines are
    // passed over, also when looking for a line's parent), each non-blank
    // line's object becoming its node, and takes the ids of the keywords the
    // repository has.
    void AssignFromStringList(TOxStringList& lines);
    // Finds this node's keyword under its parent in the keyword index, or
    // stores it there; takes the id.
    void Load();
    // Stores this node and every node below it, parents first, in one
    // transaction: its own one, unless the session has one open already,
    // which it then neither commits nor rolls back.
    void StoreSubtree();
    // Gives the item a keyword extension for this node (not the root) and
    // every node below it, queued as new for the caller's commit. The item
    // type is passed down unused.
    void StoreTextKeywordCnxns(const QString& itemId, quint8 itemType);

    qint32 KwdId = 0;
    QString Keyword;

private:
    void CheckServices(const char* operation) const;
    qint32 SessionId() const;
    std::shared_ptr<IOxCvRepository> Repository() const;
    void WriteLines(TOxStringList& lines, int level) const;

    TOxKeywordIndexList FChildren;
    TOxKeywordIndexNode* FParent = nullptr;
    qint32 FParentKwdId = OxTopKeywordParentId;
    TOxInfoSvcs* FInfoSvcs = nullptr;
    TOxAllRepositoriesContext* FContext = nullptr;
};

// Stores TAB-indented keyword lines in the item's repository's keyword index
// and gives the item a keyword extension for every keyword of them, in one
// transaction (its own unless one is open). The extensions are queued for the
// caller's commit.
void StoreItemKeywordList(IOxCvItem& item, TOxStringList& lines);
