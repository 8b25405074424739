#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class TOxWebCacheEntryList;

// The check states of the offline synchronisation tree.
enum TOxSyncCheckState {
    scsNone = -1, // no check box
    scsPageOff = 0,
    scsPageOn = 1, // a page without sub-items, selected
    scsPageAll = 2, // a page with all its sub-items
    scsPageSome = 3, // a page, some of its sub-items not
    scsFolderNone = 4,
    scsFolderAll = 5,
    scsFolderSome = 6,
};

// A page's offline download settings.
struct TOxSyncPageSettings {
    QString Url;
    int LinksDepth = 0;
    bool Images = false;
    bool ActiveX = false;
    bool Scripts = false;
    bool Excluded = false;
};

// One node of the tree: a page that may be made available offline or a
// container. Children load on expansion through the loader.
class TOxSyncNode {
public:
    QString Caption;
    QString ItemRQId;
    int State = scsFolderNone;
    // The node may have children (its item has some and is no system folder).
    bool HasChildrenMark = false;
    bool Syncable = false;
    TOxSyncPageSettings Page;
    bool Loaded = false;
    TOxSyncNode* Parent = nullptr;
    QList<std::shared_ptr<TOxSyncNode>> Children;

    bool IsSelected() const { return State == scsPageOn || State == scsPageAll || State == scsFolderAll; }
    bool IsPartly() const { return State == scsPageSome || State == scsFolderSome; }
    bool IsUnselected() const { return State == scsPageOff || State == scsFolderNone; }
};

// What a node is made from: the item behind a relationship.
struct TOxSyncNodeSource {
    QString Caption;
    QString ItemRQId;
    bool HasChildren = false;
    // A file item with an address, neither local nor stored content.
    bool IsPage = false;
    bool AvailableOffline = false;
    // Not an enabled repository (no check box, never expands).
    bool Disabled = false;
    TOxSyncPageSettings Page;
};

// The tree of the offline synchronisation dialog as a model: the seven
// states, what a click does, and how a change runs down to the children and
// up to the parents. Children come from the loader when a node expands.
class TOxSyncTree {
public:
    using TLoader = std::function<QList<TOxSyncNodeSource>(const QString& itemRQId)>;
    explicit TOxSyncTree(TLoader loader);

    const QList<std::shared_ptr<TOxSyncNode>>& Roots() const { return FRoots; }
    TOxSyncNode* AddNode(const TOxSyncNodeSource& source, TOxSyncNode* parent);
    void Expand(TOxSyncNode* node);
    void Toggle(TOxSyncNode* node);

    // Walks every node depth first, expanding those with the mark: selected
    // pages are cleared of their exclusion and become entries; the others
    // are marked excluded. Answers the pages whose exclusion changed.
    // An entry's Data is its node.
    QList<TOxSyncNode*> Collect(TOxWebCacheEntryList& entries);

private:
    void PushDown(TOxSyncNode* node);
    void PushUp(TOxSyncNode* node);
    void CollectNode(TOxSyncNode* node, TOxWebCacheEntryList& entries, QList<TOxSyncNode*>& changed);

    TLoader FLoader;
    QList<std::shared_ptr<TOxSyncNode>> FRoots;
};

// The resource kinds of a page's entry: style sheets always, then images,
// embedded objects and scripts as its settings ask.
quint8 OxSyncResourceKinds(const TOxSyncPageSettings& page);

class TOxWebCacheManager;

// One address that could not be stored.
struct TOxSyncErrorRec {
    QString Url;
    QString ErrorText;
    quint32 ErrorCode = 0;
    // The record's text, else the network text of its code, else "Unspecified error".
    QString DisplayText() const;
};

// What the run needs of the program: the network's state, the item flags.
class IOxSyncEnvironment {
public:
    virtual ~IOxSyncEnvironment() = default;
    virtual bool IsNetworkConnected() = 0;
    virtual bool IsWorkingOffline() = 0;
    virtual void SetExcluded(const QString& itemRQId, bool excluded) = 0;
    virtual void CommitUpdates() = 0;
};

struct TOxSyncSummary {
    enum TResult { srCompleted, srCancelled, srWorkingOffline, srNotConnected };
    TResult Result = srCompleted;
    int Pages = 0;
    int Files = 0;
    qint64 Bytes = 0;
    QList<TOxSyncErrorRec> Errors;

    QString ResultText() const;
    QString SummaryText() const;
    // The hint on checking the offline copies, and the error list, are offered.
    bool ShowsOfflineHint() const { return Result == srCompleted || Result == srCancelled; }
    bool ShowsErrors() const { return Result != srNotConnected && !Errors.isEmpty(); }
};

// The synchronisation: nothing goes out unless the network is there and the
// program works online; the selected pages are stored with what they need,
// the choices remembered in the items. The manager's events stay the
// caller's, but for the counters and the error list kept here.
TOxSyncSummary OxRunOfflineSync(TOxSyncTree& tree, TOxWebCacheManager& manager, IOxSyncEnvironment& environment);
