#pragma once

#include "OxCvInclude.h"
#include "OxUCategoryList.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IOxCvItem;
class IOxCvRelationship;

// The rules of the item-properties dialog without its screen: what the
// General and Locks pages show for one or several items, which tabs appear,
// the checks before writing and the writes themselves, all in the main
// context; the form only moves values between these fields and its controls.

// The read-only box: a third, grayed state while several items differ.
enum TOxReadOnlyState { orsUnchecked, orsChecked, orsGrayed };

// One row of the Locks page.
struct TOxItemPropsLock {
    TOxRQId LockId;
    QString UserId;
    QString UserName;
    QString When;
    QString Comment;
    QString ContentFilePath;
};

class TOxItemPropsEditor {
public:
    // Reads the selection: the items, their common values and the layout.
    // Raises the not-found errors; items in different repositories raise 323.
    void Load(const TOxRQIdList& relshipIds);

    const TOxRQIdList& RelshipIds() const { return FRelshipIds; }
    const TOxRQIdList& ItemIds() const { return FItemIds; }
    bool IsSingle() const { return FRelshipIds.GetCount() == 1; }

    // What the pages show, and what the form edits back into.
    QString Caption;
    QString CountText;
    QString Name;
    QStringList Locations;
    TOxReadOnlyState ReadOnly = orsUnchecked;
    bool ApplyROToSubitems = false;
    bool ApplyROEnabled() const { return ReadOnly != orsGrayed; }
    TOxCategoryList Categories;
    // Several items whose categories differ: the box shows no value.
    bool MultipleCategories = false;
    QString Description;
    // The item's picture is the tree's, by its type and, for the system
    // folders, its id; empty shows none.
    QString ImageEntityId;
    quint8 ItemType = 0;
    bool SecurityTab = false;
    // Keywords and custom attribute sets: one item the user may read.
    bool ReadAccessTabs = false;
    bool LocksTab = false;

    // Change tracking: General controls, and the categories box alone.
    bool Modified = false;
    bool CategoriesModified = false;
    // The other pages' changes (security, attribute values, keywords, plug-in).
    std::function<bool()> OtherPagesModified;
    bool IsModified() const { return Modified || (OtherPagesModified && OtherPagesModified()); }

    // Refusals are shown; false keeps the dialog open. cancelDialog is set
    // when the parent is gone (the dialog then closes as cancelled).
    bool Validate(bool& cancelDialog);

    // The pages' own writes, called in the update's order.
    std::function<void()> StoreCAttribValues;
    std::function<void()> WriteSecurity;
    std::function<void()> StoreKeywords;
    std::function<void()> PlugInUpdate;
    // Writes and commits the main context; any error is reported and every
    // pending update discarded. False when nothing was committed.
    bool Update();

    // The Locks page of one item; ownRow is the current user's lock, or -1.
    QList<TOxItemPropsLock> ReadLocks(int& ownRow) const;

private:
    TOxRQIdList FRelshipIds;
    TOxRQIdList FItemIds;
    void LoadSingle();
    void LoadMulti();
};

// The text of a Locations row: "/" and the captions, a caption holding "/"
// in double quotes.
QString OxLocationText(const QStringList& captions);
// Sets the read-only flag, and with applyToSubitems that of every item held
// below, each item once even when held twice or on a holding cycle.
void OxSetReadOnlyRecursive(const std::shared_ptr<IOxCvItem>& item, bool value, bool applyToSubitems);
// HasChildren: holds another item; HasAttachments: embeds an item that is
// not an alarm.
void OxUpdateChildFlags(const std::shared_ptr<IOxCvItem>& item);
// Calls visit for the item and, depth first, each item it holds (natures
// mask), every item once.
void OxForEachItemOnce(const std::shared_ptr<IOxCvItem>& item, quint8 natures,
    const std::function<void(const std::shared_ptr<IOxCvItem>&)>& visit);
// The caption of the text ids the dialog uses.
QString OxItemPropsText(int id);
