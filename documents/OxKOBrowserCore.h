#pragma once

#include "OxCvInclude.h"
#include "OxUNavTreeList.h"

#include <QSet>
#include <QString>

#include <memory>

class TOxAllRepositoriesContext;

// The rules of the item picker (TFormKOBrowser) without a screen: the item
// tree like the navigation tree, children loaded on demand, a preselected
// relationship, and which items may be chosen.
class TOxKOBrowserCore {
public:
    static constexpr quint32 DefaultItemTypes
        = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 10);

    explicit TOxKOBrowserCore(TOxAllRepositoriesContext* context);

    // In: the relationship to preselect (null for none). Out: the chosen one.
    TOxRQId SelectedRelshipRQId;
    // Any item may be chosen.
    bool AnyItemType = false;
    // The relationship whose child item is the top of the tree; null: the
    // root item of the default repository.
    TOxRQId RootRelshipRQId;
    // Entity ids of items that are shown but cannot be chosen.
    QSet<QString> ExcludedItemIds;
    // The top item is shown as the one top-level node.
    bool ShowRootNode = false;
    // Bit n for item type n (0 to 31) that may be chosen.
    quint32 ItemTypes = DefaultItemTypes;

    TOxNavTreeModel& Model() { return FModel; }
    TOxNavTreeSource& Source() { return FSource; }

    // Fills the tree and makes the preselected node (PreselectedNode) when
    // the relationship lies in the tree and not only in "Deleted Items".
    // Raises the relationship- or item-not-found error for a root that is not
    // stored.
    void Initialize();
    TOxNavNode* PreselectedNode() const { return FPreselected; }

    // Whether the node may open: not a missing item, "Deleted Items" or a
    // discussion group.
    bool CanExpand(const TOxNavNode* node);
    // Whether "&OK" may choose the node: not excluded, and of an accepted
    // type (its item stored) unless any item goes.
    bool IsAcceptable(const TOxNavNode* node);
    // Raises EOxCmdHException with the reason when the node cannot be chosen.
    void Validate(const TOxNavNode* node);
    // SelectedRelshipRQId becomes the node's relationship (null without one).
    void Update(const TOxNavNode* node);

private:
    QList<TOxRQId> PreselectionPath();

    TOxNavTreeSource FSource;
    TOxNavTreeModel FModel;
    TOxNavNode* FPreselected = nullptr;
};
