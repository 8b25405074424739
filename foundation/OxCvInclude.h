#pragma once

#include "OxObjectList.h"
#include "OxPointerList.h"
#include "OxUExceptions.h"

#include <QString>

#include <memory>

// The repository-qualified id of an item, extension or relationship: two GUID
// texts in braces. Both parts empty is the null id, the only way to say "none".
struct TOxRQId {
    QString ReposId;
    QString EntityId;

    // Case-sensitive on both parts, as SameRQId.
    friend bool operator==(const TOxRQId& a, const TOxRQId& b) = default;
};

inline const TOxRQId NullRQId {};

TOxRQId MakeRQId(const QString& reposId, const QString& entityId);
// The text form "<ReposId>,<EntityId>".
QString RQIdToStr(const TOxRQId& id);
// Splits at the first comma: the first part is kept as it stands, the second is
// trimmed. A text without a comma gives the null id. Never fails.
TOxRQId StrToRQId(const QString& text);
bool SameRQId(const TOxRQId& a, const TOxRQId& b);
// Ordinal and case-sensitive, ReposId first; negative, zero or positive.
int CompareRQId(const TOxRQId& a, const TOxRQId& b);
// Heap copies; the caller (as a rule a TOxRQIdList) owns them.
TOxRQId* NewRQId(const TOxRQId& id);
TOxRQId* DupRQId(const TOxRQId* id);
// The compare function of RQId lists: null entries sort after all others.
int CompareRQIdEntries(const TOxRQId* p1, const TOxRQId* p2);

extern template class TOxCustomPointerList<TOxRQId>;
extern template class TOxPointerList<TOxRQId>;

// A list of heap copies of RQIds that the list owns (they are deleted when
// deleted, replaced or cleared; extracted ones pass to the caller). Unsorted and
// accepting duplicates until the owner says otherwise; Find and sorted Add use
// CompareRQIdEntries.
class TOxRQIdList : public TOxPointerList<TOxRQId> {
    using Base = TOxPointerList<TOxRQId>;

public:
    TOxRQIdList();
    ~TOxRQIdList() override;

    // The entry-pointer forms stay available: Add(pointer) is AddOwned.
    using Base::Add;
    using Base::IndexOf;
    using Base::Remove;

    // Takes over a heap RQId (NewRQId, DupRQId); with dupIgnore an equal id
    // already present makes the list delete it at once. Returns the index.
    virtual int AddOwned(TOxRQId* id);
    // Adds a copy; returns its index. Sorted with dupError, an equal id raises
    // "List does not allow duplicate RQIds (<id>)" and leaves the list unchanged.
    virtual int Add(const TOxRQId& id);
    // Removes and deletes the entry equal to the id; nothing when absent.
    virtual void Remove(const TOxRQId& id);
    // The last entry equal to the id, or -1.
    virtual int IndexOf(const TOxRQId& id) const;
    // Clears, then adds a copy of every entry of other in its order.
    virtual void Assign(const TOxRQIdList& other);
};

class TOxRQIdTreeNodes;

// One node of a tree of ids, such as the expanded relationships of a navigation tree.
class TOxRQIdTreeNode {
public:
    TOxRQIdTreeNode();
    explicit TOxRQIdTreeNode(const TOxRQId& id);
    virtual ~TOxRQIdTreeNode();

    TOxRQIdTreeNode(const TOxRQIdTreeNode&) = delete;
    TOxRQIdTreeNode& operator=(const TOxRQIdTreeNode&) = delete;

    const std::unique_ptr<TOxRQIdTreeNodes> Nodes;
    TOxRQId Id;
};

// The children of a node; the list owns them.
class TOxRQIdTreeNodes {
public:
    TOxRQIdTreeNodes();
    virtual ~TOxRQIdTreeNodes();

    // Appends; the list takes the node over. Returns its index.
    int Add(TOxRQIdTreeNode* node);
    void Clear();
    int GetCount() const;
    TOxRQIdTreeNode* GetNode(int index) const;

private:
    TOxObjectList<TOxRQIdTreeNode> FList { true };
};

// The data of a navigation tree node.
struct TOxCvRelshipItemRQIdRec {
    TOxRQId RelshipRQId;
    TOxRQId ItemRQId;
    quint8 ItemType = 0;
    quint8 Flag = 0;
};

// One change of one stored entity, as repository agents and the command layer
// announce it to change observers.
class TOxChangeItem {
public:
    virtual ~TOxChangeItem() = default;

    // 0 item, 1 relationship, 2 extension.
    quint8 EntityKind = 0;
    TOxRQId EntityId;
    // Item type code, relationship type or extension type code; -1 when unknown.
    qint32 TypeCode = -1;
    // The kind under which observers hear of it: the agents use 3 added, 4 deleted, 6 changed.
    quint8 ChangeKind = 0;
    // A relationship's from-item, or the item holding an extension; else null.
    TOxRQId FromId;
    // A relationship's to-item; else null.
    TOxRQId ToId;
    // A relationship's nature (0 holding, 1 embedding, 2 reference); else 0.
    quint8 Nature = 0;
    // 0 from the agents; 1 when the command layer announces a change of a repository item.
    quint8 Flag = 0;
};

// Owning by default; an observer wraps a single change into a non-owning one.
class TOxChangeItemList : public TOxObjectList<TOxChangeItem> {
public:
    explicit TOxChangeItemList(bool ownsObjects = true);
    ~TOxChangeItemList() override;

    TOxChangeItem* GetItem(int index) const override;
};

enum TOxControlSpecifier { ctlOff, ctlOn, ctlToggle, ctlGet, ctlSet, ctlInc };
enum TOxOpenLocation { olocDefault, olocMainPgCtl, olocAuxPgCtl, olocFloatingWin, olocExternalApp };
enum TOxOpenLocationModifier { olmDefault, olmExistingTab, olmNewTab };
enum TOxOpenMode { omodDefault, omodReadOnly, omodReadWrite };

// Process-wide folders, set once by the shell at start-up before any other
// subsystem runs, and only read afterwards: the application data folder, the
// temporary folder (subsystems make their own sub-folders in it) and the
// discussion message folder.
extern QString gAppDataBaseDir;
extern QString gTempDirectory;
extern QString gNewsMsgsDir;

// An exception with a numeric code; numbered exceptions of the subsystems
// derive from it and pass their code on. A formatted message is made with
// QString::arg at the raising site.
class EOxCvException : public Exception {
public:
    EOxCvException(const QString& message, int errorCode);

    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

// A version number holds the major number in its high 16 bits and the minor in
// its low 16 bits; the text has two minor digits at least: 2.05, 2.10.
QString FormatVersionNumber(quint32 version);
