#pragma once

#include "OxUCvItem.h"

#include <QStringList>

// Bits of DirWatcherFlags.
constexpr qint32 OxDirWatcherFlagExtnAccept = 0x1;
constexpr qint32 OxDirWatcherFlagIncludeSubdirs = 0x2;
constexpr qint32 OxDirWatcherFlagAllowDupTopics = 0x4;
constexpr qint32 OxDirWatcherFlagEnabled = 0x8;

// One folder watch: the folder scanned by the folder-watch controller, the
// item that receives the files found there, an extension filter and four
// switches.
class IOxCvDirWatcherItem {
public:
    virtual ~IOxCvDirWatcherItem() = default;

    virtual QString GetDirPath() = 0;
    virtual void SetDirPath(const QString& value) = 0;
    virtual TOxRQId GetDirContentParentItemRQId() = 0;
    virtual void SetDirContentParentItemRQId(const TOxRQId& value) = 0;
    // Kept in the order given, duplicates allowed.
    virtual QStringList GetFileExtensions() = 0;
    // Always counts as a change, even for an equal list.
    virtual void SetFileExtensions(const QStringList& value) = 0;
    // Set: only the listed extensions are taken; clear: they are refused.
    virtual bool GetExtnAccept() = 0;
    virtual void SetExtnAccept(bool value) = 0;
    virtual bool GetIncludeSubdirs() = 0;
    virtual void SetIncludeSubdirs(bool value) = 0;
    virtual bool GetAllowDupTopics() = 0;
    virtual void SetAllowDupTopics(bool value) = 0;
    virtual bool GetEnabled() = 0;
    virtual void SetEnabled(bool value) = 0;
    // All bits as stored.
    virtual qint32 GetDirWatcherFlags() = 0;
};

class TOxCvDirWatcherItem : public TOxCvItem, public IOxCvDirWatcherItem {
public:
    static constexpr quint8 ItemTypeCode = OxItemTypeDirWatcher;

    TOxCvDirWatcherItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    quint8 GetItemType() const override;
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;
    // Code 6 "Error loading folder watcher item from repository. Not Found. Id=\"<id>\"".
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    QString GetXMLTagName() const override;
    bool WriteXML(
        QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive) override;
    // An imported watch arrives switched off: a file from elsewhere must not
    // make the program scan a folder it names. The user enables it.
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;
    // Code 5 "Error copying folder watcher item. Source is not a folder watcher item".
    void CopyFields(IOxCvItem& source, const QString& newId) override;

    QString GetDirPath() override;
    void SetDirPath(const QString& value) override;
    TOxRQId GetDirContentParentItemRQId() override;
    void SetDirContentParentItemRQId(const TOxRQId& value) override;
    QStringList GetFileExtensions() override;
    void SetFileExtensions(const QStringList& value) override;
    bool GetExtnAccept() override;
    void SetExtnAccept(bool value) override;
    bool GetIncludeSubdirs() override;
    void SetIncludeSubdirs(bool value) override;
    bool GetAllowDupTopics() override;
    void SetAllowDupTopics(bool value) override;
    bool GetEnabled() override;
    void SetEnabled(bool value) override;
    qint32 GetDirWatcherFlags() override;

private:
    void LoadOwnIfNeeded();
    void OwnChanged();
    bool GetBit(qint32 bit);
    void SetBit(qint32 bit, bool value);

    bool FOwnLoaded = false;
    bool FOwnModified = false;
    QString FDirPath;
    TOxRQId FContentParent;
    qint32 FFlags = 0;
    QStringList FFileExtensions;
};

void RegisterCvDirWatcherItemClass();
