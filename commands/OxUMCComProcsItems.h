#pragma once

#include "OxCvInclude.h"
#include "OxInterfaceList.h"

#include <QString>

#include <functional>
#include <memory>

class IOxCvExtension;
class IOxCvItem;
class IOxCvRelationship;
class TOxAllRepositoriesContext;

// Creating items: which parent may hold which kind, the new item with its
// owner, times, order and access list, the "Unfiled Items" folder with its
// dated folders, and the caption rules.

// Item-type sets: bit n for item type n.
constexpr quint32 OxItemSetFolder = 1u << 0;
constexpr quint32 OxItemSetFile = 1u << 1;
constexpr quint32 OxItemSetNote = 1u << 2;
constexpr quint32 OxItemSetTask = 1u << 3;
constexpr quint32 OxItemSetDiscServer = 1u << 4;
constexpr quint32 OxItemSetDiscGroup = 1u << 5;
constexpr quint32 OxItemSetDiscPosting = 1u << 6;
constexpr quint32 OxItemSetReferenceFormat = 1u << 8;
constexpr quint32 OxItemSetLocalRepository = 1u << 13;
constexpr quint32 OxItemSetServerRepository = 1u << 14;
constexpr quint32 OxItemSetSearch = 1u << 16;

// The longest caption that still makes a file name.
constexpr int OxMaxFileCaptionLength = 250;

bool ItemAcceptsChildKind(const std::shared_ptr<IOxCvItem>& item, quint32 itemTypes);

// Raises code 300 "CvItemClassFromItemType: Unexpected item type <n>" for a
// code without an item class (9 included), and the same for extensions.
void CheckCvItemType(quint8 itemType);
void CheckCvExtnType(quint8 extnType);

// A new item of the type held by the parent with the nature: owner, created
// time, the parent's sort style and descending flag, the next sequence number
// where the parent orders by it, the parent's access list and, for a file
// item, its browsing flags (InheritBrowsingFlags). Raises code 200
// "Error creating new item. Access denied." without the create right, before
// anything is made. Nothing is committed. The fill step, given the new item
// last, sets the caller's own fields; it must not commit.
void CreateChildItemOfType(quint8 itemType, const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
    std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, quint8 nature,
    const QString& entityId = {}, const QString& relshipEntityId = {},
    const std::function<void(IOxCvItem&)>& fill = {});
// Replaces the item's access list by the owner's full rights and the
// source's entries; recursive: the same for its holding subtree.
void InheritAccessControl(
    const std::shared_ptr<IOxCvItem>& item, const std::shared_ptr<IOxCvItem>& source, bool recursive);
// A new file item's pop-up, Flash and new-tab flags: its parent's when the
// parent is a file item, else pop-ups off and Flash shown. Nothing for other items.
void InheritBrowsingFlags(const std::shared_ptr<IOxCvItem>& item, const std::shared_ptr<IOxCvItem>& parent);

// Today's dated folder under "Unfiled Items" of the default repository, made
// with "Unfiled Items" when missing and committed in the context. One caller
// at a time in the process, so the UI thread and a worker never make two.
std::shared_ptr<IOxCvItem> GetTodaysUnfiledFolder(TOxAllRepositoriesContext* context);

// "Copy of <caption>", else "Copy (n) of <caption>" with the first free n.
QString GetCopyCaption(const std::shared_ptr<IOxCvItem>& parent, const QString& caption);
// Asks until the title is not empty and unique among the parent's holding
// children (the excluded item does not count); false when the user cancels.
// A null parent fails at once.
bool QueryNewItemTitle(const TOxRQId& parentId, const QString& excludedEntityId, QString& title);
// Captions become file names: 1 to 250 characters, none of < > ? * : " / \ |
// or a control character, not "." or "..", no leading or trailing dot or blank.
bool IsValidFileCaption(const QString& caption);
// Shows both files' sizes and times and asks; false when a size or time
// cannot be read (said to the user) or the user declines.
bool ConfirmFileReplacement(const QString& existingPath, const QString& newPath);

// The caption of the item's first holding place; for the root of another
// repository the caption of its repository item; false for none.
bool GetItemCaption(const std::shared_ptr<IOxCvItem>& item, QString& caption);
// byPath: the place on the first path from the root outside "Deleted Items".
std::shared_ptr<IOxCvRelationship> GetItemHoldingRelship(const std::shared_ptr<IOxCvItem>& item, bool byPath);
// Flag 2: the first embedding place; else (flag 1) the holding one.
std::shared_ptr<IOxCvRelationship> GetItemRelship(const std::shared_ptr<IOxCvItem>& item, int flags, bool byPath);
std::shared_ptr<IOxCvRelationship> FindRelshipToItem(
    const std::shared_ptr<IOxCvItem>& item, const TOxRQId& toItemId, quint8 natures);
std::shared_ptr<IOxCvRelationship> FindChildRelshipByCaption(
    const std::shared_ptr<IOxCvItem>& item, quint8 natures, const QString& caption, bool exact);
bool IsItemUnder(const std::shared_ptr<IOxCvItem>& item, const std::shared_ptr<IOxCvItem>& ancestor);
bool IsAnyRelshipUnder(const TOxRQIdList& relshipIds, const std::shared_ptr<IOxCvItem>& ancestor);
void GetItemKeywordExtns(const std::shared_ptr<IOxCvItem>& item, TOxInterfaceList<IOxCvExtension>& list);
void DeleteKeywordExtns(const TOxInterfaceList<IOxCvExtension>& list);
int CountItemKeywords(const std::shared_ptr<IOxCvItem>& item);
