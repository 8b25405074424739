#pragma once

#include "OxUCvDocBaseItem.h"

#include <QString>
#include <QStringList>

class TOxImpFileInfo;
struct TOxFileStat;

// Bits of FileItemFlags.
constexpr qint32 OxFileItemFlagIsLocalFile = 0x4;
constexpr qint32 OxFileItemFlagIsOfflineSyncExcluded = 0x8;
constexpr qint32 OxFileItemFlagIsContentStored = 0x20;
// Bits of PopupFlags.
constexpr qint32 OxPopupFlagPopupsEnabled = 0x2;
constexpr qint32 OxPopupFlagPopupsApplyLinks = 0x4;
constexpr qint32 OxPopupFlagFlashAnimEnabled = 0x8;
// Bits of BrowserFlags.
constexpr qint32 OxBrowserFlagOpenInNewTab = 0x1;
constexpr qint32 OxBrowserFlagAuthRequired = 0x2;
constexpr qint32 OxBrowserFlagSupportOffline = 0x4;
constexpr qint32 OxBrowserFlagOnlyHTML = 0x8;
constexpr qint32 OxBrowserFlagFollowExternal = 0x10;
constexpr qint32 OxBrowserFlagDownloadImages = 0x20;
constexpr qint32 OxBrowserFlagDownloadObjects = 0x40;
constexpr qint32 OxBrowserFlagDownloadExtras = 0x80;
constexpr qint32 OxBrowserFlagDownloadScripts = 0x100;

// The item for everything reached by an address: a web page, a local file,
// or a document whose content is stored in the item itself (IsContentStored).
// Reached from an IOxCvItem with dynamic_cast.
//
// The user name and password of a page behind a login are held only in their
// encrypted forms (the repository field encryption): they are decrypted on
// every read, encrypted on every write, never written to item XML or a log,
// and sent only when AuthRequired is set, and only to the host of Url.
class IOxCvFileItem : public virtual IOxCvDocBaseItem {
public:
    // A URL, a "file://" URL or a local path.
    virtual QString GetUrl() = 0;
    // Canonicalises the address, recomputes IsLocalFile and makes the views
    // look the image up again.
    virtual void SetUrl(const QString& value) = 0;
    virtual QString GetResolvedUrl() = 0;
    virtual void SetResolvedUrl(const QString& value) = 0;
    virtual QString GetSourceUrl() = 0;
    virtual void SetSourceUrl(const QString& value) = 0;

    virtual qint32 GetFileItemFlags() = 0;
    virtual qint32 GetPopupFlags() = 0;
    virtual qint32 GetBrowserFlags() = 0;

    virtual bool GetIsLocalFile() = 0;
    virtual void SetIsLocalFile(bool value) = 0;
    virtual bool GetIsOfflineSyncExcluded() = 0;
    virtual void SetIsOfflineSyncExcluded(bool value) = 0;
    virtual bool GetIsContentStored() = 0;
    virtual void SetIsContentStored(bool value) = 0;
    virtual bool GetPopupsEnabled() = 0;
    virtual void SetPopupsEnabled(bool value) = 0;
    virtual bool GetPopupsApplyLinks() = 0;
    virtual void SetPopupsApplyLinks(bool value) = 0;
    virtual bool GetFlashAnimEnabled() = 0;
    virtual void SetFlashAnimEnabled(bool value) = 0;
    virtual bool GetOpenInNewTab() = 0;
    virtual void SetOpenInNewTab(bool value) = 0;
    virtual bool GetAuthRequired() = 0;
    virtual void SetAuthRequired(bool value) = 0;
    virtual bool GetSupportOffline() = 0;
    virtual void SetSupportOffline(bool value) = 0;
    virtual bool GetOnlyHTML() = 0;
    virtual void SetOnlyHTML(bool value) = 0;
    virtual bool GetFollowExternal() = 0;
    virtual void SetFollowExternal(bool value) = 0;
    virtual bool GetDownloadImages() = 0;
    virtual void SetDownloadImages(bool value) = 0;
    virtual bool GetDownloadObjects() = 0;
    virtual void SetDownloadObjects(bool value) = 0;
    virtual bool GetDownloadExtras() = 0;
    virtual void SetDownloadExtras(bool value) = 0;
    virtual bool GetDownloadScripts() = 0;
    virtual void SetDownloadScripts(bool value) = 0;

    // Decrypted; empty without decrypting when nothing is stored. A stored
    // value that does not decrypt raises the field encryption's error.
    virtual QString GetAuthUserName() = 0;
    virtual void SetAuthUserName(const QString& value) = 0;
    virtual QString GetAuthPassword() = 0;
    virtual void SetAuthPassword(const QString& value) = 0;
    virtual qint32 GetOfflineLinksDepth() = 0;
    virtual void SetOfflineLinksDepth(qint32 value) = 0;
    virtual qint64 GetOfflineWebCacheId() = 0;
    virtual void SetOfflineWebCacheId(qint64 value) = 0;

    // Copies this item's popup, authentication and offline settings (each
    // group when asked) into every file item held below it; the children are
    // only marked modified.
    virtual void ApplySettingsToChildFileItems(bool popups, bool authentication, bool offline) = 0;
    // Refreshes FileSize, FileCreatedDate and FileLastModified from the
    // target of Url: a local file from the file system, a web address from
    // its response headers (unless noWebQuery). FileSize -1 and both dates 0
    // when nothing is known. Nothing for stored content. Never raises for
    // network trouble; quiet asks the user nothing.
    virtual void DiscoverFileInfo(bool quiet, bool noWebQuery) = 0;
    // As SetUrl with a local path and then DiscoverFileInfo, for a path the
    // caller has just looked at (GetFileStat): the file system is not asked
    // again, and the item reports one change for all of it.
    virtual void SetLocalFile(const QString& path, const TOxFileStat& facts) = 0;
};

using IOxCvFileItemPtr = std::shared_ptr<IOxCvFileItem>;

class TOxCvFileItem : public TOxCvDocBaseItem, public virtual IOxCvFileItem {
public:
    static constexpr quint8 ItemTypeCode = 1;

    TOxCvFileItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    // ---- IOxCvItem ----
    quint8 GetItemType() const override;
    IOxCvFileItem* AsFileItem() override { return this; }
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;
    // Raises code 6 "Error loading FileItem from repository. Not Found.
    // Id=\"<id>\"" when the file row is missing.
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    QString GetXMLTagName() const override;
    bool WriteXML(
        QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive) override;
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;
    // Raises code 5 "Error copying FileItem. Source is not a FileItem". Only
    // the named flag bits are carried.
    void CopyFields(IOxCvItem& source, const QString& newId) override;

    // ---- IOxCvFileItem ----
    QString GetUrl() override;
    void SetUrl(const QString& value) override;
    QString GetResolvedUrl() override;
    void SetResolvedUrl(const QString& value) override;
    QString GetSourceUrl() override;
    void SetSourceUrl(const QString& value) override;
    qint32 GetFileItemFlags() override;
    qint32 GetPopupFlags() override;
    qint32 GetBrowserFlags() override;
    bool GetIsLocalFile() override;
    void SetIsLocalFile(bool value) override;
    bool GetIsOfflineSyncExcluded() override;
    void SetIsOfflineSyncExcluded(bool value) override;
    bool GetIsContentStored() override;
    void SetIsContentStored(bool value) override;
    bool GetPopupsEnabled() override;
    void SetPopupsEnabled(bool value) override;
    bool GetPopupsApplyLinks() override;
    void SetPopupsApplyLinks(bool value) override;
    bool GetFlashAnimEnabled() override;
    void SetFlashAnimEnabled(bool value) override;
    bool GetOpenInNewTab() override;
    void SetOpenInNewTab(bool value) override;
    bool GetAuthRequired() override;
    void SetAuthRequired(bool value) override;
    bool GetSupportOffline() override;
    void SetSupportOffline(bool value) override;
    bool GetOnlyHTML() override;
    void SetOnlyHTML(bool value) override;
    bool GetFollowExternal() override;
    void SetFollowExternal(bool value) override;
    bool GetDownloadImages() override;
    void SetDownloadImages(bool value) override;
    bool GetDownloadObjects() override;
    void SetDownloadObjects(bool value) override;
    bool GetDownloadExtras() override;
    void SetDownloadExtras(bool value) override;
    bool GetDownloadScripts() override;
    void SetDownloadScripts(bool value) override;
    QString GetAuthUserName() override;
    void SetAuthUserName(const QString& value) override;
    QString GetAuthPassword() override;
    void SetAuthPassword(const QString& value) override;
    qint32 GetOfflineLinksDepth() override;
    void SetOfflineLinksDepth(qint32 value) override;
    qint64 GetOfflineWebCacheId() override;
    void SetOfflineWebCacheId(qint64 value) override;
    void ApplySettingsToChildFileItems(bool popups, bool authentication, bool offline) override;
    void DiscoverFileInfo(bool quiet, bool noWebQuery) override;
    void SetLocalFile(const QString& path, const TOxFileStat& facts) override;

    // The stored (encrypted) forms, as the record and the undo stream carry them.
    QString GetEncryptedUserName();
    QString GetEncryptedPassword();

private:
    void LoadFileIfNeeded();
    void FileChanged();
    template <class T> void SetFileValue(T& field, const T& value);
    bool GetBit(const qint32& flags, qint32 bit);
    void SetBit(qint32& flags, qint32 bit, bool value);
    void SetEncryptedValue(QString& field, const QString& value);
    QString DecryptedValue(const QString& encrypted);
    bool DiscoverLocalFileInfo(const QString& path);
    void SetLocalFileStat(const TOxFileStat& facts);
    void DiscoverWebFileInfo(bool quiet);
    bool ReadLocalFileContent(const QDomElement& element, TOxImportControlObject& importCtl);
    bool WriteLocalFileContent(QDomElement& fileElement, TOxExportControlObject& exportCtl);

    bool FFileLoaded = false;
    bool FFileModified = false;
    QString FUrl;
    QString FResolvedUrl;
    QString FSourceUrl;
    qint32 FFileItemFlags = 0;
    qint32 FPopupFlags = 0;
    qint32 FBrowserFlags = 0;
    QString FEncryptedUserName;
    QString FEncryptedPassword;
    qint32 FOfflineLinksDepth = 0;
    qint64 FOfflineWebCacheId = 0;
};

// Registers the file item class for item type 1 (replacing an earlier class).
void RegisterCvFileItemClass();

// Where an imported local file may go back to: its former path, taken from
// an untrusted file. Answers the folded absolute target path, or empty with
// the reason when the target is refused: not absolute, climbing with "..",
// not inside one of the allowed folders (the folders the user chose), in a
// forbidden folder or folder tree, reached through a symbolic link below the
// allowed folder, or naming something there that is not a regular file (a
// regular file there is replaced once the user accepts it).
QString CheckLocalFileTarget(const QString& formerPath, const QStringList& allowedFolders,
    const QStringList& forbiddenFolders, const QStringList& forbiddenFolderTrees, QString& reason);
