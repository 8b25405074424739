#pragma once

#include "OxCvInclude.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"

#include <QString>
#include <QStringList>

#include <memory>

class IOxCvItem;
class TOxAllRepositoriesContext;

// Every way from the default repository's root down to an item, across the
// repository items that hang other repositories into its tree, and the copy
// of items from one repository into another.

// A relationship of another repository: each path to its repository item
// followed by each of its own paths there.
void BuildRelshipPaths(const std::shared_ptr<IOxCvRelationship>& relationship, IOxCvRelshipPathList& paths);
void BuildRelshipPathsThroughItem(
    const std::shared_ptr<IOxCvRelationship>& relationship, IOxCvRelshipPathList& paths, const TOxRQId& itemId);
void BuildAllRelshipPaths(const std::shared_ptr<IOxCvItem>& item, IOxCvRelshipPathList& paths);
void BuildItemPaths(const std::shared_ptr<IOxCvItem>& item, IOxCvItemPathList& paths);
void BuildItemPathsThrough(
    const std::shared_ptr<IOxCvItem>& item, IOxCvItemPathList& paths, const std::shared_ptr<IOxCvItem>& ancestor);
void RemoveDeletedItemsPaths(IOxCvRelshipPathList& paths);
void RemoveDeletedItemsItemPaths(IOxCvItemPathList& paths);
void RemovePathsWithItems(IOxCvItemPathList& paths, const QStringList& entityIds);
// Reachable from the root other than through "Deleted Items".
bool IsItemReachable(const std::shared_ptr<IOxCvItem>& item);
// The last step that starts at the item; else one past the last that ends
// at it; -1 when the item is on no step.
int IndexOfItemInRelshipPath(const TOxCvRelshipPath& path, const TOxRQId& itemId);
// One path by first parents, the relationship last.
void BuildRelshipChain(
    const std::shared_ptr<IOxCvRelationship>& relationship, IOxCvRelshipPathList& chain, bool acrossRepositories);
QStringList GetRelshipPathCaptions(
    const std::shared_ptr<IOxCvRelationship>& relationship, bool withoutLast, bool acrossRepositories);
// A path's captions joined with "/" for the user to tell paths apart: a
// caption with a blank, a control character, a double quote or "/" shows in
// double quotes, inner quotes doubled.
QString QuotedPathText(const QStringList& captions);
QString GetItemPathText(
    const std::shared_ptr<IOxCvRelationship>& relationship, QChar delimiter, bool withoutLast, bool acrossRepositories);
// The file of the relationship's item below its repository's working
// folder, parts joined with "/". Captions are other users' text in shared
// repositories: a part that would leave the folder (".", "..", a separator)
// raises code 300 rather than being used.
QString GetWorkingFilePath(const std::shared_ptr<IOxCvRelationship>& relationship);
// The same parts unchecked and unjoined, each without double quotes: the
// working folder first, the file name last (for callers that name the part
// they refuse).
QStringList GetWorkingFilePathParts(const std::shared_ptr<IOxCvRelationship>& relationship);

// Copies the items with their holding subtrees into the target repository.
// Without newIds an item that exists there under its entity id is used as it
// is. The output gets one entry per input RQId (null for an item not stored).
// setTypeIds, when given, gets one list per input RQId: the attribute set
// ids, unsorted, used by the items copied from another repository for that
// input now (an item copied before in the call counts for the input that
// copied it; an item found in the target is not looked into).
void CopyItemsToRepository(TOxAllRepositoriesContext* context, const TOxRQIdList& itemIds, bool keepTimes, bool newIds,
    bool copyAccess, const QString& targetReposId, TOxInterfaceList<IOxCvItem>* output,
    QList<QStringList>* setTypeIds = nullptr);
// Gives the destination a keyword extension, in its own repository, for each
// keyword of the source that it lacks, found or made there by its full path.
void CopyItemKeywordsByPath(const std::shared_ptr<IOxCvItem>& source, const std::shared_ptr<IOxCvItem>& destination);
