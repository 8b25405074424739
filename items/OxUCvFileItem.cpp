/*
 * Adds the file level to a document item: an address with its flags, encrypted credentials and
 * offline settings, kept in a row of its own beside the base class's data. Load, Store and the
 * stream and XML methods run the base part first and then this one, with separate loaded and
 * modified flags. Setters load before they compare, and a real change sets the flag, stamps the
 * item and reports it. File size and dates are looked up on disk or over HTTP, depending on the
 * address. On import, embedded content is decoded into a content folder, while its final place is
 * only checked and reserved.
 */
#include "OxUCvFileItem.h"

#include "OxUBlobPacking.h"
#include "OxUCryptService.h"
#include "OxUCvServices.h"
#include "OxUCvStream.h"
#include "OxUDebugLog.h"
#include "OxUExceptions.h"
#include "OxUExpImpInclude.h"
#include "OxUGetOpts.h"
#include "OxUNetCredentialsMgr.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

const QString FileTagName = QStringLiteral("FileItem");
const QString LocalFileContentTagName = QStringLiteral("LocalFileContent");

constexpr qint32 DefinedFileItemFlags
    = OxFileItemFlagIsLocalFile | OxFileItemFlagIsOfflineSyncExcluded | OxFileItemFlagIsContentStored;
constexpr qint32 DefinedPopupFlags
    = OxPopupFlagPopupsEnabled | OxPopupFlagPopupsApplyLinks | OxPopupFlagFlashAnimEnabled;
constexpr qint32 DefinedBrowserFlags = 0x1FF;

[[noreturn]] void RaiseNoInfoSvcs()
{
    throw EOxRepositoryException(QStringLiteral("Error: InfoSvcs is unassigned."), reSystemError);
}

// The local file an address names: the path of a "file://" URL, or the
// address itself when such a file exists; empty for anything else.
QString LocalPathOfUrl(const QString& url)
{
    if (url.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        return UrlToFilePath(url);
    }
    return FileExists(url) ? url : QString();
}

// Gives the raw name for imported content; ReadLocalFileContent still passes it through
// MakeValidFileName and has a fallback for an empty result.
QString TitleOfUrl(const QString& url)
{
    if (IOxCaptureServices* services = GetCaptureServices()) {
        return services->UrlToTitle(url);
    }
    return ExtractFileName(UrlToFilePath(url));
}

// Trailing delimiters and case are ignored, so "/home/Docs/" and "/home/docs" count as one folder.
bool SameFolderName(const QString& a, const QString& b)
{
    return ExcludeTrailingPathDelimiter(a).compare(ExcludeTrailingPathDelimiter(b), Qt::CaseInsensitive) == 0;
}

bool IsSymbolicLink(const QString& path)
{
    // lstat describes the link itself, where stat would follow it to its target. A path that does
    // not exist makes the call fail and gives false.
    struct stat info { };
    return lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

TOxCvFileItem::TOxCvFileItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvDocBaseItem(context, infoSvcs)
{
}

quint8 TOxCvFileItem::GetItemType() const
{
    return ItemTypeCode;
}

QString TOxCvFileItem::GetXMLTagName() const
{
    return FileTagName;
}

// ---- Flags, load and store ----

bool TOxCvFileItem::IsLoaded() const
{
    // Both levels have to be loaded; the base alone may be, and then the file values are still
    // unread.
    return FFileLoaded && TOxCvDocBaseItem::IsLoaded();
}

void TOxCvFileItem::SetLoaded(bool value)
{
    TOxCvDocBaseItem::SetLoaded(value);
    FFileLoaded = value;
}

bool TOxCvFileItem::IsModified() const
{
    return FFileModified || TOxCvDocBaseItem::IsModified();
}

void TOxCvFileItem::LoadFileIfNeeded()
{
    // Tests this level's own flag and not IsLoaded, since the getters here need the file row
    // alone. Load is virtual and brings in the other levels too.
    if (!FFileLoaded) {
        Load(false);
    }
}

// The base loads first, then the file row is read if it is forced or still missing. A forced load
// overwrites file values that were not stored and clears the modified flag of this level.
void TOxCvFileItem::Load(bool force)
{
    TOxCvDocBaseItem::Load(force);
    if (!force && FFileLoaded) {
        return;
    }
    if (!FInfoSvcs || !FInfoSvcs->GetRepository()) {
        RaiseNoInfoSvcs();
    }
    TOxCvFileItemRec rec;
    if (!FInfoSvcs->GetRepository()->ReadFileItemRec(GetSessionId(), FId, rec)) {
        throw EOxRepositoryException(
            QStringLiteral("Error loading FileItem from repository. Not Found. Id=\"%1\"").arg(FId), reNotFound);
    }
    FUrl = rec.Url;
    FResolvedUrl = rec.ResolvedUrl;
    FSourceUrl = rec.SourceUrl;
    FFileItemFlags = rec.FileItemFlags;
    FPopupFlags = rec.PopupFlags;
    FBrowserFlags = rec.BrowserFlags;
    FEncryptedUserName = rec.EncryptedUserName;
    FEncryptedPassword = rec.EncryptedPassword;
    FOfflineLinksDepth = rec.OfflineLinksDepth;
    FOfflineWebCacheId = rec.OfflineWebCacheId;
    // Set after the record has been read, so a row that is not found leaves this level unloaded
    // and a later getter tries again.
    FFileLoaded = true;
    FFileModified = false;
}

void TOxCvFileItem::Store(bool force)
{
    // Asked before the base stores, since afterwards a new item could no longer be told from an
    // old one. With force and FFileModified both false, an item that was already stored stops at
    // the test below, while a new one goes on and gets its row.
    const bool wasStored = IsStored();
    TOxCvDocBaseItem::Store(force);
    // A new item gets its file row even when no file value was set, so that
    // it loads again; a row never read is never written.
    if (!FFileLoaded || (!force && !FFileModified && wasStored)) {
        return;
    }
    if (!FInfoSvcs || !FInfoSvcs->GetRepository()) {
        RaiseNoInfoSvcs();
    }
    TOxCvFileItemRec rec;
    rec.Id = FId;
    rec.Url = FUrl;
    rec.ResolvedUrl = FResolvedUrl;
    rec.SourceUrl = FSourceUrl;
    rec.FileItemFlags = FFileItemFlags;
    rec.PopupFlags = FPopupFlags;
    rec.BrowserFlags = FBrowserFlags;
    rec.EncryptedUserName = FEncryptedUserName;
    rec.EncryptedPassword = FEncryptedPassword;
    rec.OfflineLinksDepth = FOfflineLinksDepth;
    rec.OfflineWebCacheId = FOfflineWebCacheId;
    FInfoSvcs->GetRepository()->WriteFileItemRec(GetSessionId(), rec);
    FFileModified = false;
}

// ---- Values ----

void TOxCvFileItem::FileChanged()
{
    // The common end of a change at this level: raise the flag for Store, stamp the item, then
    // report it. Callers must have loaded the row and set the field before.
    FFileModified = true;
    SetLastModified(NowUtc());
    NotifyChanged(OxChangeKindModified, false);
}

template <class T> void TOxCvFileItem::SetFileValue(T& field, const T& value)
{
    // The field is a reference to a member, so loading first makes the comparison see the stored
    // value and keeps a later load from overwriting the new one.
    LoadFileIfNeeded();
    if (field == value) {
        return;
    }
    field = value;
    FileChanged();
}

// The flag word comes in by reference on purpose: the load below may fill it, and a copy taken at
// the call would still hold the value from before the load.
bool TOxCvFileItem::GetBit(const qint32& flags, qint32 bit)
{
    LoadFileIfNeeded();
    return (flags & bit) != 0;
}

void TOxCvFileItem::SetBit(qint32& flags, qint32 bit, bool value)
{
    // GetBit also loads the row, so the change below works on the stored word. Clearing bit 4 in a
    // word of 5 gives 5 & ~4 = 1 and leaves the other bits alone; clearing it again finds no
    // difference and reports nothing.
    if (GetBit(flags, bit) == value) {
        return;
    }
    if (value) {
        flags |= bit;
    } else {
        flags &= ~bit;
    }
    FileChanged();
}

QString TOxCvFileItem::GetUrl()
{
    LoadFileIfNeeded();
    return FUrl;
}

void TOxCvFileItem::SetUrl(const QString& value)
{
    // Compares the text as given with the stored address, which may be a canonical form. A
    // spelling that differs from its canonical form therefore counts as a change each time it is
    // set.
    if (GetUrl() == value) {
        return;
    }
    FUrl = value;
    // A file's path is its own canonical form: the file is looked at once,
    // and a text the canonical form left as it was is looked at no more.
    bool localFile = FileExists(FUrl);
    if (!localFile) {
        const QString given = FUrl;
        CanonicalizeUrlInPlace(FUrl);
        // The second look at the disk happens only if canonicalising changed the text, since the
        // same text would give the same answer.
        localFile = FUrl != given && FileExists(FUrl);
    }
    // The address is already in its field, so the change is marked here directly. SetIsLocalFile
    // compares and reports just its own bit, and does nothing when the new address is of the same
    // kind as the old one.
    FFileModified = true;
    SetLastModified(NowUtc());
    SetIsLocalFile(localFile);
    SetDisplayImageIndex(-1);
    NotifyChanged(OxChangeKindModified, false);
}

QString TOxCvFileItem::GetResolvedUrl()
{
    LoadFileIfNeeded();
    return FResolvedUrl;
}

void TOxCvFileItem::SetResolvedUrl(const QString& value)
{
    SetFileValue(FResolvedUrl, value);
}

QString TOxCvFileItem::GetSourceUrl()
{
    LoadFileIfNeeded();
    return FSourceUrl;
}

void TOxCvFileItem::SetSourceUrl(const QString& value)
{
    SetFileValue(FSourceUrl, value);
}

qint32 TOxCvFileItem::GetFileItemFlags()
{
    LoadFileIfNeeded();
    return FFileItemFlags;
}

qint32 TOxCvFileItem::GetPopupFlags()
{
    LoadFileIfNeeded();
    return FPopupFlags;
}

qint32 TOxCvFileItem::GetBrowserFlags()
{
    LoadFileIfNeeded();
    return FBrowserFlags;
}

// The named flag accessors from here on are pairs over GetBit and SetBit: a getter loads the row
// if needed, and a setter reports a change only when its bit flips. This group works on
// FFileItemFlags.
bool TOxCvFileItem::GetIsLocalFile()
{
    return GetBit(FFileItemFlags, OxFileItemFlagIsLocalFile);
}

void TOxCvFileItem::SetIsLocalFile(bool value)
{
    SetBit(FFileItemFlags, OxFileItemFlagIsLocalFile, value);
}

bool TOxCvFileItem::GetIsOfflineSyncExcluded()
{
    return GetBit(FFileItemFlags, OxFileItemFlagIsOfflineSyncExcluded);
}

void TOxCvFileItem::SetIsOfflineSyncExcluded(bool value)
{
    SetBit(FFileItemFlags, OxFileItemFlagIsOfflineSyncExcluded, value);
}

bool TOxCvFileItem::GetIsContentStored()
{
    return GetBit(FFileItemFlags, OxFileItemFlagIsContentStored);
}

void TOxCvFileItem::SetIsContentStored(bool value)
{
    SetBit(FFileItemFlags, OxFileItemFlagIsContentStored, value);
}

// These three pairs use FPopupFlags, a word of its own, so their bit values may overlap those of
// the file item flags.
bool TOxCvFileItem::GetPopupsEnabled()
{
    return GetBit(FPopupFlags, OxPopupFlagPopupsEnabled);
}

void TOxCvFileItem::SetPopupsEnabled(bool value)
{
    SetBit(FPopupFlags, OxPopupFlagPopupsEnabled, value);
}

bool TOxCvFileItem::GetPopupsApplyLinks()
{
    return GetBit(FPopupFlags, OxPopupFlagPopupsApplyLinks);
}

void TOxCvFileItem::SetPopupsApplyLinks(bool value)
{
    SetBit(FPopupFlags, OxPopupFlagPopupsApplyLinks, value);
}

bool TOxCvFileItem::GetFlashAnimEnabled()
{
    return GetBit(FPopupFlags, OxPopupFlagFlashAnimEnabled);
}

void TOxCvFileItem::SetFlashAnimEnabled(bool value)
{
    SetBit(FPopupFlags, OxPopupFlagFlashAnimEnabled, value);
}

// From here to the scripts flag the pairs use FBrowserFlags. A pair must name the same word in its
// getter and its setter, or a set value would not be read back.
bool TOxCvFileItem::GetOpenInNewTab()
{
    return GetBit(FBrowserFlags, OxBrowserFlagOpenInNewTab);
}

void TOxCvFileItem::SetOpenInNewTab(bool value)
{
    SetBit(FBrowserFlags, OxBrowserFlagOpenInNewTab, value);
}

bool TOxCvFileItem::GetAuthRequired()
{
    return GetBit(FBrowserFlags, OxBrowserFlagAuthRequired);
}

void TOxCvFileItem::SetAuthRequired(bool value)
{
    SetBit(FBrowserFlags, OxBrowserFlagAuthRequired, value);
}

bool TOxCvFileItem::GetSupportOffline()
{
    return GetBit(FBrowserFlags, OxBrowserFlagSupportOffline);
}

void TOxCvFileItem::SetSupportOffline(bool value)
{
    SetBit(FBrowserFlags, OxBrowserFlagSupportOffline, value);
}

bool TOxCvFileItem::GetOnlyHTML()
{
    return GetBit(FBrowserFlags, OxBrowserFlagOnlyHTML);
}

void TOxCvFileItem::SetOnlyHTML(bool value)
{
    SetBit(FBrowserFlags, OxBrowserFlagOnlyHTML, value);
}

bool TOxCvFileItem::GetFollowExternal()
{
    return GetBit(FBrowserFlags, OxBrowserFlagFollowExternal);
}

void TOxCvFileItem::SetFollowExternal(bool value)
{
    SetBit(FBrowserFlags, OxBrowserFlagFollowExternal, value);
}

bool TOxCvFileItem::GetDownloadImages()
{
    return GetBit(FBrowserFlags, OxBrowserFlagDownloadImages);
}

void TOxCvFileItem::SetDownloadImages(bool value)
{
    SetBit(FBrowserFlags, OxBrowserFlagDownloadImages, value);
}

bool TOxCvFileItem::GetDownloadObjects()
{
    return GetBit(FBrowserFlags, OxBrowserFlagDownloadObjects);
}

void TOxCvFileItem::SetDownloadObjects(bool value)
{
    SetBit(FBrowserFlags, OxBrowserFlagDownloadObjects, value);
}

bool TOxCvFileItem::GetDownloadExtras()
{
    return GetBit(FBrowserFlags, OxBrowserFlagDownloadExtras);
}

void TOxCvFileItem::SetDownloadExtras(bool value)
{
    SetBit(FBrowserFlags, OxBrowserFlagDownloadExtras, value);
}

bool TOxCvFileItem::GetDownloadScripts()
{
    return GetBit(FBrowserFlags, OxBrowserFlagDownloadScripts);
}

void TOxCvFileItem::SetDownloadScripts(bool value)
{
    SetBit(FBrowserFlags, OxBrowserFlagDownloadScripts, value);
}

QString TOxCvFileItem::DecryptedValue(const QString& encrypted)
{
    // An empty field means that no value is set, and it is answered without decrypting. For other
    // text a decryption error passes through to the caller, so the two credential getters can
    // throw.
    return encrypted.isEmpty() ? QString() : DecryptFieldValue(encrypted);
}

// Does not load by itself; both callers do so first, because the field they pass is a member that
// a later load would overwrite. The comparison is made on plain text, as encrypting one value
// twice can give two different texts.
void TOxCvFileItem::SetEncryptedValue(QString& field, const QString& value)
{
    // A stored value that no longer decrypts counts as different, so that a
    // new one can still replace it.
    bool same = false;
    try {
        same = DecryptedValue(field) == value;
    } catch (const EOxCryptServiceException&) {
        same = false;
    }
    if (same) {
        return;
    }
    // Clearing a credential stores an empty field and not the encrypted form of an empty text,
    // which matches the test in DecryptedValue.
    field = value.isEmpty() ? QString() : EncryptFieldValue(value);
    FileChanged();
}

QString TOxCvFileItem::GetAuthUserName()
{
    LoadFileIfNeeded();
    // Decrypted on each call; the member keeps just the encrypted form.
    return DecryptedValue(FEncryptedUserName);
}

void TOxCvFileItem::SetAuthUserName(const QString& value)
{
    LoadFileIfNeeded();
    SetEncryptedValue(FEncryptedUserName, value);
}

QString TOxCvFileItem::GetAuthPassword()
{
    LoadFileIfNeeded();
    return DecryptedValue(FEncryptedPassword);
}

void TOxCvFileItem::SetAuthPassword(const QString& value)
{
    LoadFileIfNeeded();
    SetEncryptedValue(FEncryptedPassword, value);
}

QString TOxCvFileItem::GetEncryptedUserName()
{
    LoadFileIfNeeded();
    // The stored form, with no decryption, so this works even for a value that can no longer be
    // decrypted. CopyFields relies on that.
    return FEncryptedUserName;
}

QString TOxCvFileItem::GetEncryptedPassword()
{
    LoadFileIfNeeded();
    return FEncryptedPassword;
}

qint32 TOxCvFileItem::GetOfflineLinksDepth()
{
    LoadFileIfNeeded();
    return FOfflineLinksDepth;
}

void TOxCvFileItem::SetOfflineLinksDepth(qint32 value)
{
    SetFileValue(FOfflineLinksDepth, value);
}

qint64 TOxCvFileItem::GetOfflineWebCacheId()
{
    LoadFileIfNeeded();
    return FOfflineWebCacheId;
}

void TOxCvFileItem::SetOfflineWebCacheId(qint64 value)
{
    SetFileValue(FOfflineWebCacheId, value);
}

// ---- Settings of held file items ----

void TOxCvFileItem::ApplySettingsToChildFileItems(bool popups, bool authentication, bool offline)
{
    // Copies up to three groups of settings from this item to the file items of its subtree. The
    // values go through the children's own setters, so a child is marked and reported only where
    // something differs. OpenInNewTab belongs to none of the groups and stays as each child has
    // it.
    TOxCvItemList subtree;
    AddSubtreeItems(subtree);
    const IOxCvItemPtr self = SelfPtr();
    for (int i = 0; i < subtree.GetCount(); ++i) {
        const IOxCvItemPtr item = subtree.GetItem(i);
        auto* child = dynamic_cast<IOxCvFileItem*>(item.get());
        // Items of other kinds are passed over, and so is this item, should the subtree list hold
        // it.
        if (!child || item == self) {
            continue;
        }
        if (popups) {
            child->SetPopupsEnabled(GetPopupsEnabled());
            child->SetPopupsApplyLinks(GetPopupsApplyLinks());
            child->SetFlashAnimEnabled(GetFlashAnimEnabled());
        }
        if (authentication) {
            child->SetAuthRequired(GetAuthRequired());
            // Credentials are copied only while this item requires them. When it does not, the
            // child just loses the requirement and keeps the name and password it had.
            if (GetAuthRequired()) {
                child->SetAuthUserName(GetAuthUserName());
                child->SetAuthPassword(GetAuthPassword());
            }
        }
        if (offline) {
            child->SetSupportOffline(GetSupportOffline());
            // The same pattern as for credentials: switching offline support off leaves the
            // child's download choices and links depth as they were, so they are there again when
            // it is switched back on.
            if (GetSupportOffline()) {
                child->SetOnlyHTML(GetOnlyHTML());
                child->SetFollowExternal(GetFollowExternal());
                child->SetDownloadImages(GetDownloadImages());
                child->SetDownloadObjects(GetDownloadObjects());
                child->SetDownloadExtras(GetDownloadExtras());
                child->SetDownloadScripts(GetDownloadScripts());
                child->SetOfflineLinksDepth(GetOfflineLinksDepth());
            }
        }
    }
}

// ---- File information ----

void TOxCvFileItem::DiscoverFileInfo(bool quiet, bool noWebQuery)
{
    // With stored content, size and dates are left alone and the address is not looked at.
    if (GetIsContentStored()) {
        return;
    }
    // Cleared before the lookup, so that an early return or a failed query does not leave the
    // facts of a former address. An empty address, for example, ends with null dates and a size of
    // -1.
    SetFileCreatedDate(TOxDateTime());
    SetFileLastModified(TOxDateTime());
    SetFileSize(-1);
    const QString url = GetUrl();
    if (url.isEmpty()) {
        return;
    }
    // A plain path is looked at once: whether it is a file, its size and its
    // times come from the same look (an import makes thousands).
    if (!url.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        TOxFileStat facts;
        // A plain text that names no file is not finished here: it falls through to the URL test
        // below, and that is how web addresses get there.
        if (GetFileStat(url, facts)) {
            SetLocalFileStat(facts);
            return;
        }
    } else if (const QString localPath = UrlToFilePath(url); !localPath.isEmpty()) {
        DiscoverLocalFileInfo(localPath);
        return;
    }
    if (!IsUrlLike(url)) {
        SetFileLastModified(TOxDateTime());
        SetFileSize(-1);
        return;
    }
    // A caller that must not wait for the network gets the cleared values for a web address.
    if (noWebQuery) {
        return;
    }
    // A failed lookup is logged and goes no further, so the item stays usable without size and
    // dates. The error for missing capture services, thrown in DiscoverWebFileInfo, ends here as
    // well.
    try {
        DiscoverWebFileInfo(quiet);
    } catch (const std::exception& error) {
        // The library's own exceptions carry a QString message; for others the text of what() is
        // converted from the local 8-bit encoding.
        const auto* ownError = dynamic_cast<const Exception*>(&error);
        DebugLog(QStringLiteral("TOxCvFileItem.DiscoverFileInfo exception: ")
                + (ownError ? ownError->Message() : QString::fromLocal8Bit(error.what())),
            3);
    }
}

// For a caller that already knows the path names a file and has its facts: unlike SetUrl it
// neither canonicalises nor looks at the disk. With an unchanged path only size and dates are
// refreshed, and with stored content not even those.
void TOxCvFileItem::SetLocalFile(const QString& path, const TOxFileStat& facts)
{
    TOxHeldChangeReports held(*this);
    if (GetUrl() != path) {
        // A path that names a file is its own canonical form.
        FUrl = path;
        FFileModified = true;
        SetLastModified(NowUtc());
        SetIsLocalFile(true);
        SetDisplayImageIndex(-1);
        NotifyChanged(OxChangeKindModified, false);
    }
    if (!GetIsContentStored()) {
        SetLocalFileStat(facts);
    }
}

bool TOxCvFileItem::DiscoverLocalFileInfo(const QString& path)
{
    TOxFileStat facts;
    // A failed look returns before any value is set, so the item keeps what it had.
    if (!GetFileStat(path, facts)) {
        return false;
    }
    SetLocalFileStat(facts);
    return true;
}

void TOxCvFileItem::SetLocalFileStat(const TOxFileStat& facts)
{
    SetFileSize(facts.Size);
    SetFileCreatedDate(facts.Created);
    SetFileLastModified(facts.LastWrite);
}

void TOxCvFileItem::DiscoverWebFileInfo(bool quiet)
{
    IOxCaptureServices* services = GetCaptureServices();
    if (!services) {
        throw EOxRepositoryException(QStringLiteral("Error: capture services are unassigned."), reSystemError);
    }
    TOxHttpSizeAndDateRequest request;
    request.Url = GetUrl();
    // Stored credentials go out only for a page that says it needs them; the
    // HTTP layer sends them to the host of the address alone.
    const bool authRequired = GetAuthRequired();
    if (authRequired) {
        request.ServerUserName = GetAuthUserName();
        request.ServerPassword = GetAuthPassword();
    }
    // Without a credentials manager the request has neither proxy values nor prompts, whatever
    // quiet says.
    if (TOxNetCredentialsMgr* credentials = TOxNetCredentialsMgr::Instance()) {
        request.ProxyUserName = credentials->GetProxyUserName();
        request.ProxyPassword = credentials->GetProxyPassword();
        // In quiet mode the two callbacks stay unset, so this request brings no prompt of its own.
        if (!quiet) {
            request.OnPromptServerCredentials = [](const QString& url, QString& userName, QString& password) {
                // The prompt needs a variable for this answer, but it is dropped when the callback
                // returns. Credentials entered for the server are kept on the item further down
                // instead.
                bool remember = false;
                return PromptServerCredentials(url, userName, password, false, remember, nullptr);
            };
            request.OnPromptProxyCredentials = [](const QString& url, QString& userName, QString& password) {
                bool remember = false;
                return PromptProxyCredentials(url, userName, password, true, remember, nullptr);
            };
        }
    }
    qint64 size = 0;
    TOxDateTime lastModified;
    // Without an answer the method returns before touching size and dates, which DiscoverFileInfo
    // has already cleared.
    if (!services->HttpGetSizeAndDate(request, size, lastModified)) {
        return;
    }
    // Writes only when something new was entered. If the item already requires credentials and the
    // same name and password came back, nothing is set and the item is not marked as changed; a
    // different password, or a page not yet marked, leads to the update.
    if (request.ServerCredentialsEntered
        && (!authRequired || request.ServerUserName != GetAuthUserName()
            || request.ServerPassword != GetAuthPassword())) {
        // What the user entered for this page is kept for it, and the page
        // is marked as one that needs them, so that they are sent next time.
        SetAuthUserName(request.ServerUserName);
        SetAuthPassword(request.ServerPassword);
        SetAuthRequired(true);
    }
    // The web query gives no creation date, so that value stays null as the caller cleared it.
    SetFileLastModified(lastModified);
    SetFileSize(size);
}

// ---- Stream form ----

void TOxCvFileItem::WriteToStream(TOxStream& stream)
{
    // The base part goes first and this level's values follow in the same stream. ReadFromStream
    // must take them in exactly this order, so a new value has to be added to both methods at the
    // same place.
    TOxCvDocBaseItem::WriteToStream(stream);
    LoadFileIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteString(FUrl);
    writer.WriteString(FResolvedUrl);
    writer.WriteString(FSourceUrl);
    writer.WriteInteger(FFileItemFlags);
    writer.WriteInteger(FPopupFlags);
    writer.WriteInteger(FBrowserFlags);
    // The stream carries the credentials in their encrypted form, unlike the XML form, which has
    // none.
    writer.WriteString(FEncryptedUserName);
    writer.WriteString(FEncryptedPassword);
    writer.WriteInteger(FOfflineLinksDepth);
    OxWriteStreamInt64(writer, stream, FOfflineWebCacheId);
    // The buffer is emptied before returning, so whatever is written to the stream next comes
    // after these values.
    writer.FlushBuffer();
}

void TOxCvFileItem::ReadFromStream(TOxStream& stream)
{
    // The base level is read and assigned before this part, so damage found further on leaves the
    // base with the new values and this level with its old ones.
    TOxCvDocBaseItem::ReadFromStream(stream);
    // Read everything before touching a field, so that a damaged stream
    // leaves this level as it was.
    TOxCvFileItemRec rec;
    {
        TOxCvStreamReader reader(stream);
        rec.Url = reader.ReadString();
        rec.ResolvedUrl = reader.ReadString();
        rec.SourceUrl = reader.ReadString();
        rec.FileItemFlags = reader.ReadInteger();
        rec.PopupFlags = reader.ReadInteger();
        rec.BrowserFlags = reader.ReadInteger();
        rec.EncryptedUserName = reader.ReadString();
        rec.EncryptedPassword = reader.ReadString();
        rec.OfflineLinksDepth = reader.ReadInteger();
        rec.OfflineWebCacheId = OxReadStreamInt64(reader, stream);
        reader.FinishReading();
    }
    FFileLoaded = true;
    FUrl = rec.Url;
    FResolvedUrl = rec.ResolvedUrl;
    FSourceUrl = rec.SourceUrl;
    FFileItemFlags = rec.FileItemFlags;
    FPopupFlags = rec.PopupFlags;
    FBrowserFlags = rec.BrowserFlags;
    FEncryptedUserName = rec.EncryptedUserName;
    FEncryptedPassword = rec.EncryptedPassword;
    FOfflineLinksDepth = rec.OfflineLinksDepth;
    FOfflineWebCacheId = rec.OfflineWebCacheId;
    // The values did not come from the repository row, so an unforced Store must write them.
    FFileModified = true;
}

// ---- Copying ----

void TOxCvFileItem::CopyFields(IOxCvItem& source, const QString& newId)
{
    // The type is checked before the base copies anything, so a wrong source leaves this item
    // unchanged.
    auto* file = dynamic_cast<IOxCvFileItem*>(&source);
    if (!file) {
        throw EOxRepositoryException(
            QStringLiteral("Error copying FileItem. Source is not a FileItem"), reInvalidParameter);
    }
    TOxCvDocBaseItem::CopyFields(source, newId);
    FFileLoaded = true;
    // The source is read through its getters, which load its file row if that has not happened
    // yet; reading its members directly could copy empty defaults.
    FUrl = file->GetUrl();
    FResolvedUrl = file->GetResolvedUrl();
    FSourceUrl = file->GetSourceUrl();
    // Rebuilt from the named flags: bits without a meaning are not carried.
    FFileItemFlags = (file->GetIsLocalFile() ? OxFileItemFlagIsLocalFile : 0)
        | (file->GetIsOfflineSyncExcluded() ? OxFileItemFlagIsOfflineSyncExcluded : 0)
        | (file->GetIsContentStored() ? OxFileItemFlagIsContentStored : 0);
    FPopupFlags = (file->GetPopupsEnabled() ? OxPopupFlagPopupsEnabled : 0)
        | (file->GetPopupsApplyLinks() ? OxPopupFlagPopupsApplyLinks : 0)
        | (file->GetFlashAnimEnabled() ? OxPopupFlagFlashAnimEnabled : 0);
    FBrowserFlags = (file->GetOpenInNewTab() ? OxBrowserFlagOpenInNewTab : 0)
        | (file->GetAuthRequired() ? OxBrowserFlagAuthRequired : 0)
        | (file->GetSupportOffline() ? OxBrowserFlagSupportOffline : 0)
        | (file->GetOnlyHTML() ? OxBrowserFlagOnlyHTML : 0)
        | (file->GetFollowExternal() ? OxBrowserFlagFollowExternal : 0)
        | (file->GetDownloadImages() ? OxBrowserFlagDownloadImages : 0)
        | (file->GetDownloadObjects() ? OxBrowserFlagDownloadObjects : 0)
        | (file->GetDownloadExtras() ? OxBrowserFlagDownloadExtras : 0)
        | (file->GetDownloadScripts() ? OxBrowserFlagDownloadScripts : 0);
    // Decrypted and encrypted anew, with a salt of the copy's own; a value
    // that no longer decrypts is copied as it stands, to be replaced later.
    const auto copyCredential = [this](const QString& encrypted) {
        try {
            const QString value = DecryptedValue(encrypted);
            return value.isEmpty() ? QString() : EncryptFieldValue(value);
        } catch (const EOxCryptServiceException&) {
            return encrypted;
        }
    };
    // A source of this class can hand over its encrypted fields, which is what lets a value that
    // does not decrypt be carried along. Another implementation of the interface offers just the
    // plain values, so an error from its getters ends the copy.
    if (auto* stored = dynamic_cast<TOxCvFileItem*>(&source)) {
        FEncryptedUserName = copyCredential(stored->GetEncryptedUserName());
        FEncryptedPassword = copyCredential(stored->GetEncryptedPassword());
    } else {
        const QString userName = file->GetAuthUserName();
        const QString password = file->GetAuthPassword();
        FEncryptedUserName = userName.isEmpty() ? QString() : EncryptFieldValue(userName);
        FEncryptedPassword = password.isEmpty() ? QString() : EncryptFieldValue(password);
    }
    FOfflineLinksDepth = file->GetOfflineLinksDepth();
    FOfflineWebCacheId = file->GetOfflineWebCacheId();
    FFileModified = true;
}

// ---- XML form ----

bool TOxCvFileItem::WriteXML(
    QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive)
{
    QDomElement docElement;
    // When the base refuses, its element is passed out, no file element is added and the caller
    // sees false.
    if (!TOxCvDocBaseItem::WriteXML(element, docElement, exportCtl, recursive)) {
        outElement = docElement;
        return false;
    }
    outElement = OxAddDerivedElement(docElement, FileTagName);
    LoadFileIfNeeded();
    // Empty texts and zeros are left out, which keeps the element small. ReadXML takes a missing
    // attribute as the default, so leaving one out loses nothing.
    const auto writeText = [&](const QString& name, const QString& value) {
        if (!value.isEmpty()) {
            outElement.setAttribute(name, value);
        }
    };
    const auto writeNumber = [&](const QString& name, qint64 value) {
        if (value != 0) {
            outElement.setAttribute(name, qlonglong(value));
        }
    };
    writeText(QStringLiteral("url"), FUrl);
    if (!FUrl.isEmpty() && exportCtl) {
        // The address is also collected in the export object, as ReadXML does for an import.
        exportCtl->Urls.Add(FUrl);
    }
    writeText(QStringLiteral("resolvedUrl"), FResolvedUrl);
    writeText(QStringLiteral("sourceUrl"), FSourceUrl);
    writeNumber(QStringLiteral("fileItemFlags"), FFileItemFlags);
    writeNumber(QStringLiteral("popupFlags"), FPopupFlags);
    writeNumber(QStringLiteral("browserFlags"), FBrowserFlags);
    writeNumber(QStringLiteral("offlineLinksDepth"), FOfflineLinksDepth);
    writeNumber(QStringLiteral("offlineWebCacheId"), FOfflineWebCacheId);
    // The credentials never leave the repository.
    if (exportCtl && exportCtl->HasFlag(OxExpImpFlagLocalFileContent) && GetIsLocalFile()) {
        // The result is not used: a file that cannot be read has been reported by then, and the
        // item still counts as written.
        WriteLocalFileContent(outElement, *exportCtl);
    }
    return true;
}

bool TOxCvFileItem::WriteLocalFileContent(QDomElement& fileElement, TOxExportControlObject& exportCtl)
{
    const QString path = LocalPathOfUrl(FUrl);
    // A missing file or a web address is no error: true comes back and the element simply has no
    // content child.
    if (path.isEmpty() || !FileExists(path)) {
        return true;
    }
    const bool compress = exportCtl.HasFlag(OxExpImpFlagCompress);
    QString text;
    try {
        // Opened for reading and with sharing allowed, so a file that another program has open can
        // still be exported.
        TOxFileStream source(path, fmOpenRead | fmShareDenyNone);
        text = EncodeStreamToText(source, compress);
    } catch (const std::exception& error) {
        // An unreadable file leaves its content out; the item itself is written.
        exportCtl.ReportError(OxExpImpErrorContentFile, &error, fileElement, path);
        return false;
    }
    QDomElement contentElement = OxAddChildElement(fileElement, LocalFileContentTagName);
    contentElement.setAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
    // ReadLocalFileContent needs this attribute to know whether to decompress; it accepts no
    // encoding but the one written above.
    contentElement.setAttribute(QStringLiteral("compressed"), OxXMLBoolText(compress));
    contentElement.appendChild(contentElement.ownerDocument().createTextNode(text));
    return true;
}

bool TOxCvFileItem::ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    QDomElement docElement;
    if (!TOxCvDocBaseItem::ReadXML(element, docElement, importCtl)) {
        outElement = docElement;
        return false;
    }
    // A missing element is reported there; the values then take their defaults.
    outElement = OxReadDerivedElement(docElement, FileTagName, importCtl);
    // Raised before the values are read, so that a getter called from here on does not load the
    // row over the imported values.
    FFileLoaded = true;
    TOxXMLAttributeReader reader(outElement, importCtl);
    FUrl = reader.ReadString(QStringLiteral("url"));
    if (!FUrl.isEmpty() && importCtl) {
        importCtl->Urls.Add(FUrl);
    }
    FResolvedUrl = reader.ReadString(QStringLiteral("resolvedUrl"));
    FSourceUrl = reader.ReadString(QStringLiteral("sourceUrl"));
    FFileItemFlags = reader.ReadInteger(QStringLiteral("fileItemFlags"));
    FPopupFlags = reader.ReadInteger(QStringLiteral("popupFlags"));
    FBrowserFlags = reader.ReadInteger(QStringLiteral("browserFlags"));
    FOfflineLinksDepth = reader.ReadInteger(QStringLiteral("offlineLinksDepth"));
    FOfflineWebCacheId = reader.ReadInt64(QStringLiteral("offlineWebCacheId"));
    // Problems with attributes make the result false but do not stop the import: the values are
    // kept and the content is still read.
    bool result = reader.ReportProblems();
    if (importCtl && importCtl->HasFlag(OxExpImpFlagLocalFileContent)) {
        const QDomElement contentElement = OxFindChildElement(outElement, LocalFileContentTagName);
        // An element without content is accepted. If the content fails, ReadLocalFileContent has
        // reported the exact cause, and the line below adds an error for the item's element.
        if (!contentElement.isNull() && !ReadLocalFileContent(contentElement, *importCtl)) {
            importCtl->ReportError(OxExpImpErrorUnreadable, nullptr, element, LocalFileContentTagName);
            result = false;
        }
    }
    // The credential fields were not touched, because the XML form does not carry them.
    FFileModified = true;
    NotifyChanged(OxChangeKindModified, false);
    return result;
}

// Decides on a target path, decodes the content into a new file in the content folder and queues a
// record that joins the two. Nothing is written at the target here. A failure is reported and
// returns false before the target is reserved or the record queued.
bool TOxCvFileItem::ReadLocalFileContent(const QDomElement& element, TOxImportControlObject& importCtl)
{
    // Checked first, so content in an unknown encoding leaves no file behind.
    if (element.attribute(QStringLiteral("encoding")) != QLatin1String("base64")) {
        importCtl.ReportError(OxExpImpErrorContentEncoding, nullptr, element);
        return false;
    }
    bool compressed = false;
    OxTryXMLTextToBool(element.attribute(QStringLiteral("compressed")), compressed);
    QString name = MakeValidFileName(TitleOfUrl(FUrl));
    if (name.isEmpty()) {
        name = QStringLiteral("file");
    }

    QString target;
    if (importCtl.PutBackLocalFiles) {
        // The former path comes from the file being imported: it may go back
        // only below the folder the user chose, never through a link, never
        // over something already there.
        const QString formerPath = UrlToFilePath(FUrl);
        QStringList allowed;
        // With no folder chosen the list stays empty, and CheckLocalFileTarget then refuses
        // whatever the former path is.
        if (!importCtl.LocalFileFolder.isEmpty()) {
            allowed.append(importCtl.LocalFileFolder);
        }
        QString reason;
        target = CheckLocalFileTarget(formerPath, allowed, importCtl.ForbiddenFolders.ToStringList(),
            importCtl.ForbiddenFolderTrees.ToStringList(), reason);
        // If two items of one import name the same former path, the first gets it and the second
        // is refused, so neither overwrites the other.
        if (!target.isEmpty() && importCtl.ReservedLocalFiles.contains(target)) {
            reason = QStringLiteral("The file \"%1\" is the target of another imported file.").arg(target);
            target.clear();
        }
        if (target.isEmpty()) {
            const Exception refusal(reason);
            importCtl.ReportError(
                OxExpImpErrorRefusedFolder, &refusal, element.parentNode().toElement(), ExtractFileDir(formerPath));
            return false;
        }
    } else {
        if (importCtl.LocalFileFolder.isEmpty()) {
            const Exception missing(QStringLiteral("The import has no folder for local files."));
            importCtl.ReportError(OxExpImpErrorContentFile, &missing, element, name);
            return false;
        }
        // Free on disk and not granted to an earlier file of this import.
        const QString base = RemoveFileExt(name);
        // Cut off by length, so that base and extension together always give the name again,
        // wherever RemoveFileExt splits it.
        const QString extension = name.mid(base.size());
        for (quint64 n = 0; target.isEmpty() || EntryExists(target) || importCtl.ReservedLocalFiles.contains(target);
             ++n) {
            // The first try is the plain name, later ones put a number before the extension:
            // "report.txt", then "report(1).txt", then "report(2).txt", until one is neither on
            // disk nor reserved.
            target = IncludeTrailingPathDelimiter(importCtl.LocalFileFolder)
                + (n == 0 ? name : base + u'(' + QString::number(n) + u')' + extension);
        }
    }

    // Declared outside the try block so that the handler can tell whether a file was made: it is
    // still empty if creating one failed.
    QString path;
    try {
        if (importCtl.ContentFolder.isEmpty()) {
            throw Exception(QStringLiteral("The import has no folder for content files."));
        }
        // Made exclusively: nothing already there, not even a link, is written through.
        path = CreateUniqueFile(importCtl.ContentFolder, RemoveFileExt(name), ExtractFileExt(name));
        if (!IsPathInDir(importCtl.ContentFolder, path)) {
            throw Exception(QStringLiteral("The content file \"%1\" lies outside the import folder.").arg(path));
        }
        TOxFileStream file(path, fmOpenReadWrite | fmShareExclusive);
        // The size limit is handed to the decoder, so that a small compressed text cannot grow
        // without bound on disk.
        importCtl.DecodeContent(element.text(), compressed, file, OxMaxImportedContentSize);
    } catch (const std::exception& error) {
        // The stream is local to the try block and already closed here, so a partly written file
        // can be removed.
        if (!path.isEmpty()) {
            QFile::remove(path);
        }
        importCtl.ReportError(OxExpImpErrorContentFile, &error, element, path);
        return false;
    }
    // Reserved only after the content is complete, so a failed file does not block the name for a
    // later one.
    importCtl.ReservedLocalFiles.insert(target);
    auto info = std::make_unique<TOxImpFileInfo>();
    info->OriginalPath = FUrl;
    info->LocalFile = true;
    // The two locations differ: this is where the file is meant to end up, while FileName below is
    // the name of the decoded copy in the content folder.
    info->ExpectedLocation = target;
    info->FileName = ExtractFileName(path);
    info->ItemRQId = GetRQId();
    info->ItemType = GetItemType();
    // The pointer is released only after Add has returned. If Add throws, the record is still
    // freed here; afterwards it belongs to the list.
    importCtl.Files.Add(info.get());
    info.release();
    return true;
}

void RegisterCvFileItemClass()
{
    RegisterCvItemClass<TOxCvFileItem>(TOxCvFileItem::ItemTypeCode);
}

// Decides whether a file may go back to its former path, and returns the canonical path or an
// empty string with the reason filled in. The checks run from the text of the path, over the
// forbidden and allowed folders, to what is on disk. The disk is only looked at, never changed, so
// the answer holds for the moment of the call.
QString CheckLocalFileTarget(const QString& formerPath, const QStringList& allowedFolders,
    const QStringList& forbiddenFolders, const QStringList& forbiddenFolderTrees, QString& reason)
{
    reason.clear();
    if (formerPath.isEmpty() || !formerPath.startsWith(PathDelim)) {
        reason = QStringLiteral("The former path \"%1\" is not an absolute path.").arg(formerPath);
        return {};
    }
    // Tested on the given text, because a canonical form may no longer show the climb. Whole
    // components are compared: "/home/u/../x" is refused, while a file called "a..b" passes.
    if (formerPath.split(PathDelim).contains(QStringLiteral(".."))) {
        reason = QStringLiteral("The former path \"%1\" climbs with \"..\".").arg(formerPath);
        return {};
    }
    const QString target = OxCanonicalizeFilePath(formerPath);
    const QString folder = ExtractFileDir(target);
    // Catches paths such as "/", where no file name is left.
    if (ExtractFileName(target).isEmpty() || target == folder) {
        reason = QStringLiteral("The former path \"%1\" names no file.").arg(formerPath);
        return {};
    }
    for (const QString& forbidden : forbiddenFolders) {
        // Matches the file's own folder and nothing below it; a folder inside a forbidden one
        // passes this test.
        if (SameFolderName(forbidden, folder)) {
            reason = QStringLiteral("Files may not be put back into the folder \"%1\".").arg(folder);
            return {};
        }
    }
    const QString lowerFolder = ExcludeTrailingPathDelimiter(folder).toLower();
    for (const QString& tree : forbiddenFolderTrees) {
        const QString lowerTree = ExcludeTrailingPathDelimiter(tree).toLower();
        // An empty entry has to be skipped, since every string contains the empty string and it
        // would refuse all paths.
        if (!lowerTree.isEmpty() && lowerFolder.contains(lowerTree)) {
            reason = QStringLiteral("Files may not be put back into the folder \"%1\".").arg(folder);
            return {};
        }
    }
    QString root;
    for (const QString& allowed : allowedFolders) {
        // An allowed folder that is relative or climbs is passed over without an error; if no
        // other one fits, the path is refused below.
        if (allowed.startsWith(PathDelim) && !allowed.split(PathDelim).contains(QStringLiteral(".."))) {
            const QString candidate = OxCanonicalizeFilePath(allowed);
            // The target must lie inside the folder and not be the folder itself. The first folder
            // that fits becomes the root for the walk below.
            if (candidate != target && IsPathInDir(candidate, target)) {
                root = candidate;
                break;
            }
        }
    }
    if (root.isEmpty()) {
        // Put back only below the home folder, whatever the greyed folder
        // field of the wizard shows.
        reason = QStringLiteral("The former path \"%1\" lies outside %2, the only place where files are put back.")
                     .arg(formerPath,
                         allowedFolders.isEmpty()
                             ? QStringLiteral("the home folder")
                             : QStringLiteral("\"%1\"").arg(allowedFolders.join(QStringLiteral("\", \""))));
        return {};
    }
    // Every level below the chosen folder is a real folder or not there yet;
    // a link could lead the file anywhere.
    const QStringList levels = target.mid(root.size()).split(PathDelim, Qt::SkipEmptyParts);
    // With root "/home/u" and target "/home/u/docs/a.txt" the levels are "docs" and "a.txt", so
    // the loop looks at "/home/u/docs" and then at "/home/u/docs/a.txt".
    QString path = root;
    for (int i = 0; i < levels.size(); ++i) {
        path = IncludeTrailingPathDelimiter(path) + levels.at(i);
        // Has to come before the other tests: QFileInfo follows links, so isFile and isDir below
        // would describe what the link points to.
        if (IsSymbolicLink(path)) {
            reason = QStringLiteral("The path \"%1\" is a symbolic link.").arg(path);
            return {};
        }
        const bool last = i == levels.size() - 1;
        if (!EntryExists(path)) {
            // A missing level is fine, as it can be created later. The levels under it are missing
            // too and pass the same way.
            continue;
        }
        if (last) {
            // A file there is replaced once the user accepts it (written
            // beside and renamed over it); anything else is left alone.
            if (!QFileInfo(path).isFile()) {
                reason = QStringLiteral("The path \"%1\" is not a file.").arg(path);
                return {};
            }
            continue;
        }
        // A level above the file must be a folder: if "/home/u/docs" is a plain file, "a.txt"
        // cannot lie below it.
        if (!QFileInfo(path).isDir()) {
            reason = QStringLiteral("The path \"%1\" is not a folder.").arg(path);
            return {};
        }
    }
    // The canonical form is what the caller looks up and stores among the reserved files, so two
    // spellings with one canonical form are recognised as the same target.
    return target;
}
