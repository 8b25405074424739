/*
 * Turns files and folders on disk into child items of a chosen parent, either referring to each
 * file or storing its content. The two commands at the end find the parent through ImportParent
 * and go to RunImport, which commits the whole import or discards it. ImportFiles first walks the
 * folders to count entries and keeps the listings, then ImportFileList uses them level by level
 * and has ImportOneFile create each item. Cancelling or aborting at any point comes back as false,
 * so that RunImport leaves nothing half imported.
 */
#include "OxDataModule.h"
#include "OxLocalize.h"
#include "OxUAppFolders.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvFileItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUDocCmdH.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsTexts.h"
#include "OxUNavTreeList.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "OxUWorkingFiles.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringBuilder>
#include <QThread>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

// What the import asks of one entry of a folder, as the walk found it. The
// walk lists every folder before the import starts, and a QFileInfo kept per
// entry (its private part, the native path beside the path) made the
// listings most of the memory the import touched first; the path is what the
// file's item keeps as its address.
struct TOxImportEntry {
    // Name() is a view into this string, so the view must not outlive the entry or a change of
    // Path.
    QString Path;
    // Where the name begins in Path: for "/home/a/notes.txt" it is 8.
    qsizetype NameAt = 0;
    // Dir and File are both false for a broken link, a socket or a device, and ImportOneFile then
    // skips the entry.
    bool Dir = false;
    bool File = false;
    // A link to a folder would take the walk outside the folder, or round in
    // a loop: it is never entered. A link to a file is that file.
    bool LinkedFolder = false;
    // A file's facts, looked at while its folder was listed and open.
    bool Looked = false;
    // Holds something only when Looked is true.
    TOxFileStat Facts;

    QStringView Name() const { return QStringView(Path).mid(NameAt); }
};

namespace {

bool IsShortcut(const QString& path)
{
    return path.endsWith(QLatin1String(".url"), Qt::CaseInsensitive);
}

TOxImportEntry ImportEntry(const QFileInfo& info)
{
    TOxImportEntry entry;
    entry.Path = info.filePath();
    // A path without a slash gives -1 + 1 = 0, so all of it is the name. A path that ends in a
    // slash would give an empty name.
    entry.NameAt = entry.Path.lastIndexOf(QLatin1Char('/')) + 1;
    // isDir and isFile follow links, so a link to a folder shows as Dir and needs isSymLink to be
    // told apart.
    entry.Dir = info.isDir();
    entry.File = info.isFile();
    entry.LinkedFolder = entry.Dir && info.isSymLink();
    return entry;
}

bool IsFolderToEnter(const TOxImportEntry& entry)
{
    return entry.Dir && !entry.LinkedFolder;
}

// An entry as the folder's listing names it: the listing gives each name's
// type, so only a link (or a file system that leaves the type out) is looked
// at, and a referred file is looked at through the open folder (the kernel
// then walks one name, not the whole path again).
TOxImportEntry ListedEntry(int folderFd, const QString& folder, const dirent& listed, bool lookAtFiles)
{
    TOxImportEntry entry;
    const QString name = QFile::decodeName(listed.d_name);
    if (folder.endsWith(QLatin1Char('/')))
        entry.Path = folder % name;
    else
        entry.Path = folder % QLatin1Char('/') % name;
    entry.NameAt = entry.Path.size() - name.size();
    unsigned char type = listed.d_type;
    bool link = type == DT_LNK;
    // A link to a folder arrives as DT_LNK; the look that follows the link turns the type into
    // DT_DIR, while the remembered link flag makes it a LinkedFolder. For DT_UNKNOWN the link flag
    // has to be found first, with a look that does not follow.
    if (type == DT_UNKNOWN || link) {
        struct stat info;
        if (type == DT_UNKNOWN && ::fstatat(folderFd, listed.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            link = S_ISLNK(info.st_mode);
        // What a link names decides, as for QFileInfo; a broken one is neither.
        type = DT_UNKNOWN;
        if (::fstatat(folderFd, listed.d_name, &info, 0) == 0)
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    entry.Dir = type == DT_DIR;
    entry.File = type == DT_REG;
    entry.LinkedFolder = entry.Dir && link;
    // A shortcut is left out, because ImportOneFile may refer to the address inside it rather than
    // to the shortcut file.
    if (entry.File && lookAtFiles && !IsShortcut(name))
        entry.Looked = GetFileStatAt(folderFd, listed.d_name, entry.Facts);
    return entry;
}

// Every entry of the folder, hidden and system ones too, in the order of
// QDir::Name (the names' code units, case counting).
QList<TOxImportEntry> FolderEntries(const QString& folder, bool lookAtFiles)
{
    QList<TOxImportEntry> entries;
    ForEachFolderEntry(folder, [&](int folderFd, const dirent& listed) {
        entries << ListedEntry(folderFd, folder, listed, lookAtFiles);
    });
    // The system lists names in no fixed order. By code units "Zebra" comes before "apple", since
    // Z is 90 and a is 97.
    std::sort(entries.begin(), entries.end(),
        [](const TOxImportEntry& left, const TOxImportEntry& right) { return left.Name().compare(right.Name()) < 0; });
    return entries;
}

} // namespace

// Gives the address after the first "URL=" line, or the path itself when the file cannot be opened
// or has no such line. ImportOneFile compares the result with the path to tell the two cases
// apart.
QString TOxDocCmdH::ReadUrlShortcut(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return path;
    // Strips spaces, control characters and line ends, that is, bytes up to 32. The cast to quint8
    // matters: as a signed char, a UTF-8 byte above 127 would be negative and be stripped too.
    const auto trimmed = [](QByteArray line) {
        int from = 0;
        int to = int(line.size());
        while (from < to && quint8(line.at(from)) <= 32)
            ++from;
        while (to > from && quint8(line.at(to - 1)) <= 32)
            --to;
        return line.mid(from, to - from);
    };
    while (!file.atEnd()) {
        const QByteArray line = trimmed(file.readLine(64 * 1024));
        if (!line.startsWith("URL"))
            continue;
        // Spaces may stand before the equals sign, so "URL = abc" gives "abc". A longer key such
        // as "URLX=abc" is passed over, because no equals sign follows the three letters.
        int at = 3;
        while (at < line.size() && line.at(at) == ' ')
            ++at;
        if (at < line.size() && line.at(at) == '=')
            return QString::fromUtf8(trimmed(line.mid(at + 1)));
    }
    return path;
}

// False means cancelled, aborted or, when rqIds is given, that nothing was added to it. Without
// rqIds, an import in which every entry was skipped still gives true.
bool TOxDocCmdH::ImportFiles(const std::shared_ptr<IOxCvItem>& parent, const QStringList& paths, TOxRQIdList* rqIds,
    quint8 nature, bool storeContent, bool confirmLarge)
{
    TImportList list;
    list.Parent = parent;
    list.Nature = nature;
    list.StoreContent = storeContent;
    list.Silent = !OnUiThread() || !OxDocForms();
    QList<TOxImportEntry> entries;
    entries.reserve(paths.size());
    for (const QString& path : paths)
        entries << ImportEntry(QFileInfo(path));
    // Off the UI thread there is no dialog and no count: ImportFileList lists each folder when it
    // gets there.
    if (!OnUiThread())
        return ImportFileList(list, entries, nullptr, rqIds);
    // The caller's list may already hold ids, so success is judged by growth: from 3 it must rise
    // above 3.
    const int before = rqIds ? rqIds->GetCount() : 0;
    bool cancelled = false;
    const auto execute = [&](IOxDocProgress& progress) {
        progress.SetCaption(GetLocalizedText(138, QStringLiteral("Determining total number of files...")));
        progress.SetProgress(0, 100);
        // One walk lists every folder, for the count and for the import.
        auto listings = std::make_shared<QHash<QString, QList<TOxImportEntry>>>();
        QStringList folders;
        int count = 0;
        for (const TOxImportEntry& entry : std::as_const(entries)) {
            if (progress.Cancelled())
                break;
            ++count;
            if (IsFolderToEnter(entry))
                folders << entry.Path;
        }
        const bool hasFolder = !folders.isEmpty();
        bool goOn = !progress.Cancelled();
        // Goes by index, since the loop body appends the subfolders it finds to the list it runs
        // through. The folders are thus visited level by level.
        for (int i = 0; goOn && i < folders.size(); ++i) {
            QList<TOxImportEntry> inside = FolderEntries(folders.at(i), !storeContent);
            for (const TOxImportEntry& entry : std::as_const(inside)) {
                ++count;
                if (IsFolderToEnter(entry))
                    folders << entry.Path;
                ImportWalkProgress(progress, goOn, 0, count);
                if (!goOn)
                    break;
            }
            listings->insert(folders.at(i), std::move(inside));
        }
        list.Listings = listings;
        cancelled = progress.Cancelled();
        if (!cancelled) {
            progress.Complete();
            // One folder with 99 entries counts as 100 and asks; 100 files chosen singly do not,
            // as no folder hides their number.
            if (count > 99 && hasFolder && confirmLarge) {
                // Out of the question's way while it is asked.
                progress.SetOffScreen(true);
                const QString question
                    = GetLocalizedText(140, QStringLiteral("This operation will add %d items. Do you wish to proceed?"))
                          .replace(QLatin1String("%d"), QString::number(count));
                cancelled = OxMessageDlg(question, mtWarning, mbYes | mbNo) != mrYes;
                progress.SetOffScreen(false);
            }
        }
        if (!cancelled) {
            progress.SetCaption(GetLocalizedText(139, QStringLiteral("Importing Items...")));
            // The count is the maximum because ImportFileList moves the bar by one for each entry,
            // skipped ones included.
            progress.SetProgress(0, count);
            cancelled = !ImportFileList(list, entries, &progress, rqIds);
        }
        if (progress.Cancelled())
            cancelled = true;
    };
    if (OxDocForms())
        OxDocForms()->ExecuteWithProgress(execute, [&cancelled] { cancelled = true; });
    else
        cancelled = !ImportFileList(list, entries, nullptr, rqIds);
    if (cancelled)
        return false;
    return !rqIds || rqIds->GetCount() > before;
}

// The real total is unknown during the walk, so it is guessed as 1000 and doubled when passed. At
// 1000 entries the bar is full; entry 1001 makes the total 2000, and 1001/2000 is less than what
// is shown, so the bar waits until 2000 entries are counted.
void TOxDocCmdH::ImportWalkProgress(IOxDocProgress& progress, bool& goOn, int total, int done)
{
    total = qMax(total, 1000);
    while (done > total)
        total *= 2;
    // The bar never goes back.
    const double shown = progress.Maximum() > 0 ? double(progress.Position()) / progress.Maximum() : 0;
    if (double(done) / total >= shown)
        progress.SetProgress(done, total);
    else
        // The bar stays where it is, but the dialog still paints and hears
        // its cancel button: after each doubling of the total it stayed for
        // as many entries as were counted before.
        progress.SetProgress(progress.Position(), progress.Maximum());
    goOn = !progress.Cancelled();
}

// Adds all entries of one level first, then goes down into the folders it made. A skipped entry
// does not end the import; only abort or a cancel does, and the false passes up through every
// level.
bool TOxDocCmdH::ImportFileList(
    const TImportList& list, const QList<TOxImportEntry>& entries, IOxDocProgress* progress, TOxRQIdList* rqIds)
{
    bool result = true;
    // The items of this list's folders, by path, for the second pass.
    QList<std::pair<QString, std::shared_ptr<IOxCvItem>>> folders;
    for (const TOxImportEntry& entry : entries) {
        std::shared_ptr<IOxCvRelationship> relationship;
        std::shared_ptr<IOxCvItem> item;
        bool abort = false;
        if (ImportOneFile(list, entry, relationship, item, abort)) {
            if (rqIds)
                rqIds->Add(relationship->GetRQId());
            // Only a folder that got an item is entered, so skipping a folder skips all that is in
            // it.
            if (IsFolderToEnter(entry))
                folders << std::make_pair(entry.Path, item);
        } else if (abort) {
            result = false;
            break;
        }
        if (progress) {
            progress->SetProgress(progress->Position() + 1, progress->Maximum());
            if (progress->Cancelled()) {
                result = false;
                break;
            }
        }
    }
    for (int i = 0; result && i < folders.size(); ++i) {
        const QString& path = folders.at(i).first;
        // Taking the listing out of the hash frees its memory as soon as its folder is done. When
        // there is no listing, the folder is read now.
        const QList<TOxImportEntry> inside = list.Listings && list.Listings->contains(path)
            ? list.Listings->take(path)
            : FolderEntries(path, !list.StoreContent);
        TImportList inner = list;
        inner.Parent = folders.at(i).second;
        // No list is passed down, so rqIds receives just the top level's relationships, not those
        // inside imported folders.
        result = ImportFileList(inner, inside, progress, nullptr);
    }
    return result;
}

// Has three outcomes: true with relationship and item set, false for an entry to skip, and false
// with abort set when the user ends the import.
bool TOxDocCmdH::ImportOneFile(const TImportList& list, const TOxImportEntry& entry,
    std::shared_ptr<IOxCvRelationship>& relationship, std::shared_ptr<IOxCvItem>& item, bool& abort)
{
    relationship.reset();
    item.reset();
    const QString& path = entry.Path;
    QString name = entry.Name().toString();
    // "Home.url" is captioned "Home", while a file called just ".url" keeps its name, which would
    // otherwise be empty.
    if (IsShortcut(name) && name.size() > 4)
        name.chop(4);
    // The parent's index of its children's captions, which each add keeps.
    TOxCvRelationships& children = list.Parent->GetChildRelationships();
    const auto isUnique
        = [&children](const QString& caption) { return !children.ChildCaptionTaken(caption, OxNaturesHolding); };
    // A taken name is a question only for OxNatureHolding; with another nature a file goes on to
    // MakeCaptionUnique. A silent import skips the entry without asking.
    if (list.Nature == OxNatureHolding && !isUnique(name)) {
        if (!list.Silent) {
            const QString text = OxWorkFormat(GetLocalizedText(141,
                                                  QStringLiteral("An item with the chosen name %s "
                                                                 "already exists.\r\nDo you want to "
                                                                 "skip file %s and continue, or abort "
                                                                 "the import?")),
                { name, path });
            if (OxMessageDlg(text, mtError, mbYes | mbAbort) == mrAbort)
                abort = true;
        }
        return false;
    }
    if (entry.LinkedFolder)
        return false;
    if (entry.File) {
        const QString location = IsShortcut(path) ? ReadUrlShortcut(path) : path;
        // A file's name is never empty: no title is looked for.
        const QString caption = MakeCaptionUnique(name, isUnique);
        // A file referred to is looked at once, for its existence, size and
        // times together; the item takes what that look found.
        TOxFileStat facts = entry.Facts;
        // The tests stand in this order so that the disk is asked only for a referred file whose
        // folder listing did not already look at it. A shortcut that gave an address is not looked
        // at here, as the facts would be those of the shortcut file.
        const bool looked = !list.StoreContent && location == path && (entry.Looked || GetFileStat(path, facts));
        CreateFileItemAsCaptioned(
            list.Parent, caption, item, relationship, list.Nature, location, looked ? &facts : nullptr);
        // A referred file is done.
        IOxCvFileItem* file = looked ? nullptr : item->AsFileItem();
        // A shortcut's target is read only if it is a file on disk; one that names a web address
        // keeps just the address.
        if (file && (location == path || QFileInfo(location).isFile())) {
            if (list.StoreContent) {
                // Byte for byte, as the file is: no archive is made of it.
                QString extension = QFileInfo(location).suffix();
                // The origin is kept as the source address while the other two are emptied, so the
                // item no longer refers to the file it was read from.
                file->SetSourceUrl(location);
                file->SetUrl(QString());
                file->SetResolvedUrl(QString());
                file->SetContentFileExtn(extension);
                file->SetIsContentStored(true);
                file->SetContentFromFile(location);
                const TOxDateTime now = TOxDateTime::FromDateTime(CurrentTime());
                item->SetLastModified(now);
                file->SetFileLastAccessed(now);
            } else {
                file->DiscoverFileInfo(true, true);
            }
        }
        return true;
    }
    if (entry.Dir) {
        CreateChildItem(OxItemTypeFolder, list.Parent, name, item, relationship);
        return true;
    }
    return false;
}

// ---- The two import commands ----

bool TOxDocCmdH::ImportParentOfTarget(QObject* target, TOxRQId& relshipRQId, TOxRQId& itemRQId, QString& caption) const
{
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    QList<TOxRQId> relships;
    QList<TOxRQId> items;
    QList<quint8> types;
    if (!main || !main->OnGetSelectedNodes || !main->OnGetSelectedNodes(target, relships, items, types)
        || items.size() > 1)
        return false;
    if (items.size() == 1) {
        relshipRQId = relships.value(0);
        itemRQId = items.at(0);
        if (auto relationship = relshipRQId.EntityId.isEmpty() ? nullptr : FindRelship(relshipRQId))
            caption = relationship->GetCaption();
        return true;
    }
    relshipRQId = NullRQId;
    itemRQId = NullRQId;
    if (TDM1* dm = DM1()) {
        TOxNavTreeList& trees = dm->NavTreeList();
        // With nothing selected, the root of the tree shown in target is taken. The first tree
        // serves as the fallback: it fills the empty id, and a later tree that matches target
        // replaces it.
        for (int i = 0; i < trees.Count(); ++i)
            if (trees.GetItem(i)->TreeView.data() == target || itemRQId.EntityId.isEmpty())
                itemRQId = trees.GetItem(i)->RootItemId;
    }
    return true;
}

// Answers without a message or an exception of its own. Create rights are not asked about here;
// ImportParent checks them when the command runs.
bool TOxDocCmdH::CanImportFilesAsTopics(QObject* target)
{
    TOxRQId relshipRQId;
    TOxRQId itemRQId;
    QString caption;
    if (!ImportParentOfTarget(target, relshipRQId, itemRQId, caption) || itemRQId.EntityId.isEmpty())
        return false;
    if (!FindItem(itemRQId))
        return false;
    // System items take no imports, except the root item of their repository.
    return !IsSystemItemId(itemRQId.EntityId) || itemRQId.EntityId == GetReposRootItemId(itemRQId.ReposId);
}

// Null means the command should end quietly, any beep or message having been given already; an
// item or relationship that cannot be found throws instead.
std::shared_ptr<IOxCvItem> TOxDocCmdH::ImportParent(QObject* target, bool needRelationship, QString& caption)
{
    TOxRQId relshipRQId;
    TOxRQId itemRQId;
    if (!ImportParentOfTarget(target, relshipRQId, itemRQId, caption))
        return nullptr;
    std::shared_ptr<IOxCvItem> parent = itemRQId.EntityId.isEmpty() ? nullptr : FindItem(itemRQId);
    if (!parent)
        throw EOxCmdHException(
            GetLocalizedText(119, QStringLiteral("Unable to locate parent item.")), OxCmdErrItemNotFound);
    if (needRelationship && itemRQId.EntityId != GetReposRootItemId(itemRQId.ReposId)
        && (relshipRQId.EntityId.isEmpty() || !FindRelship(relshipRQId)))
        throw EOxCmdHException(
            GetLocalizedText(119, QStringLiteral("Unable to locate parent item.")), OxCmdErrRelshipNotFound);
    const quint8 type = parent->GetItemType();
    // A repository's own item is replaced by the root item inside that repository, whose
    // repository id is the item's id. The checks below must come after this, so that they judge
    // the item that will really receive the children.
    if (type == OxItemTypeLocalRepository || type == OxItemTypeServerRepository) {
        parent = FindItem(MakeRQId(parent->GetId(), GetReposRootItemId(parent->GetId())));
        if (!parent) {
            ErrorBeep();
            return nullptr;
        }
    }
    if (!CheckItemAccessRight(parent, OxAccessCreate)) {
        ShowAccessDenied(caption);
        return nullptr;
    }
    const QString id = parent->GetRQId().EntityId;
    if (IsSystemItemId(id) && id != GetReposRootItemId(parent->GetRQId().ReposId)) {
        ErrorBeep();
        return nullptr;
    }
    return parent;
}

// The caller owns the returned undo data; null means nothing was stored. A cancelled import and an
// exception both discard what was added so far, and the exception then goes on to the caller.
TOxCmdHUndoData* TOxDocCmdH::RunImport(
    const std::shared_ptr<IOxCvItem>& parent, const QStringList& paths, bool storeContent, bool confirmLarge)
{
    auto rqIds = std::make_unique<TOxRQIdList>();
    TOxInfoSvcs* svcs = OpenReposInfoSvcs(parent->GetRQId().ReposId);
    bool imported = false;
    try {
        imported = ImportFiles(parent, paths, rqIds.get(), OxNatureHolding, storeContent, confirmLarge);
    } catch (...) {
        DiscardReposUpdates(svcs, MainCmdContext());
        throw;
    }
    if (!imported) {
        DiscardReposUpdates(svcs, MainCmdContext());
        return nullptr;
    }
    CommitReposUpdates(svcs, MainCmdContext());
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->RQIds = std::move(rqIds);
    undoData->Kind = 2;
    return undoData.release();
}

TOxCmdHUndoData* TOxDocCmdH::ImportFilesAsTopics(QObject* target)
{
    QString caption;
    std::shared_ptr<IOxCvItem> parent = ImportParent(target, false, caption);
    if (!parent)
        return nullptr;
    QStringList files;
    // When FilesToImport is set it supplies the files in place of the dialog.
    const bool chosen = FilesToImport ? FilesToImport(files) : OxDocForms() && OxDocForms()->ChooseFilesToImport(files);
    if (!chosen || files.isEmpty() || !OxDocForms())
        return nullptr;
    // Sorted as a reader expects, "apple" before "Banana", and the items are created in this
    // order.
    QCollator order;
    order.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(files.begin(), files.end(), order);
    TOxRefOrContentRequest request;
    request.Mode = 0;
    request.RepositoryId = parent->GetRQId().ReposId;
    if (!OxDocForms()->ShowRefOrContent(request))
        return nullptr;
    TemplateItem = request.TemplateItemRQId.EntityId.isEmpty() ? nullptr : FindItem(request.TemplateItemRQId);
    // TemplateItem is meant for this one import. The guard resets it on every way out, also when
    // RunImport throws, so the next import does not inherit it.
    struct TClear {
        std::shared_ptr<IOxCvItem>& Item;
        ~TClear() { Item.reset(); }
    } clear { TemplateItem };
    return RunImport(parent, files, request.Mode == 1, true);
}

TOxCmdHUndoData* TOxDocCmdH::ImportIEFavorites(QObject* target)
{
    QString caption;
    std::shared_ptr<IOxCvItem> parent = ImportParent(target, true, caption);
    if (!parent)
        return nullptr;
    QString folder;
    const bool found = FavoritesFolder ? FavoritesFolder(folder) : GetAppFolder(afkFavorites, folder, true);
    if (!found || folder.isEmpty()) {
        OxMessageDlg(GetLocalizedText(143,
                         QStringLiteral("The location of your Favorites folder could not be "
                                        "determined")),
            mtError, mbOK);
        return nullptr;
    }
    // The caption is empty when nothing was selected and the import goes to a tree's root.
    const QString where = caption.isEmpty() ? GetLocalizedText(543, QStringLiteral("All Folders")) : caption;
    const QString question = GetLocalizedText(144,
        QStringLiteral("Your Internet Explorer Favorites will be imported as items\r\nunder "
                       "the %0:s \"%1:s\"\r\nClick Ok to continue."))
                                 .replace(QLatin1String("%0:s"), GetItemTypeAsText(parent->GetItemType()).toLower())
                                 .replace(QLatin1String("%1:s"), where);
    if (OxMessageDlg(question, mtConfirmation, mbOK | mbCancel) != mrOk)
        return nullptr;
    // With the slash left on, ImportEntry would find an empty name for the folder. A lone "/" is
    // kept, as cutting it would leave no path.
    if (folder.endsWith(QLatin1Char('/')) && folder.size() > 1)
        folder.chop(1);
    // The folder goes in as a single path, so it becomes one folder item with the favorites
    // beneath it. They are referred to, not stored, and the question about large imports is left
    // out.
    return RunImport(parent, { folder }, false, false);
}
