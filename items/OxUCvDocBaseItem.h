#pragma once

#include "OxDateTime.h"
#include "OxStreams.h"
#include "OxUCvItem.h"
#include "OxUCvPendingContent.h"
#include "OxUCvRepository.h"

#include <QByteArray>
#include <QDomElement>
#include <QString>

#include <functional>
#include <memory>

class TOxCvStreamReader;
class TOxCvStreamWriter;

// The document attributes and the content of file, note, e-mail and task
// items. Reached from an IOxCvItem with dynamic_cast / std::dynamic_pointer_cast
// (the item interface is not a base of this one, so that the item classes keep
// one IOxCvItem). Interfaces of the document kinds derive from this one
// virtually.
//
// The content never lives in the object: it is read from the repository as a
// stream, and what is written goes to a pending file in the user's temporary
// folder (encrypted, OxUCvPendingContent.h), which Store copies into the
// repository; only a small copy of another document's content is held in
// memory until its commit. A stream from
// GetContentStream goes back through ReleaseContentStream, one from
// GetContentWriteStream through EndContentWrite, also when an error intervenes.
class IOxCvDocBaseItem {
public:
    virtual ~IOxCvDocBaseItem() = default;

    // -1 when a file item could not determine it.
    virtual qint64 GetFileSize() = 0;
    virtual void SetFileSize(qint64 value) = 0;
    // UTC; 0 unknown.
    virtual TOxDateTime GetFileCreatedDate() = 0;
    virtual void SetFileCreatedDate(TOxDateTime value) = 0;
    virtual TOxDateTime GetFileLastModified() = 0;
    virtual void SetFileLastModified(TOxDateTime value) = 0;
    virtual TOxDateTime GetFileLastAccessed() = 0;
    virtual void SetFileLastAccessed(TOxDateTime value) = 0;
    virtual QString GetAuthor() = 0;
    virtual void SetAuthor(const QString& value) = 0;
    virtual QString GetAuthorEmail() = 0;
    virtual void SetAuthorEmail(const QString& value) = 0;
    // 0 not rated.
    virtual quint16 GetSelfRating() = 0;
    virtual void SetSelfRating(quint16 value) = 0;
    // The mean of the non-zero self ratings of this item and every document
    // held below it, rounded half up; 0 when none is rated.
    virtual quint32 GetRating() = 0;
    // Seconds.
    virtual qint32 GetLastViewDurn() = 0;
    virtual void SetLastViewDurn(qint32 value) = 0;
    virtual qint32 GetCumViewDurn() = 0;
    virtual void SetCumViewDurn(qint32 value) = 0;
    // CumViewDurn summed over this item and every document held below it.
    virtual qint32 GetTotalViewDurn() = 0;
    // 0 none, 1 Outlook.
    virtual qint32 GetNativeAppId() = 0;
    virtual void SetNativeAppId(qint32 value) = 0;
    virtual QString GetNativeAppItemId() = 0;
    virtual void SetNativeAppItemId(const QString& value) = 0;
    // Without a leading dot ("eml").
    virtual QString GetContentFileExtn() = 0;
    virtual void SetContentFileExtn(const QString& value) = 0;
    // Follows the content; there is no setter.
    virtual qint64 GetContentSize() = 0;

    // The viewing clock: one viewing is timed at a time in the process; a
    // second StartViewing restarts it, and StopViewing books the time since
    // the last start on the item it is called on. Both do nothing without
    // the write right on the item.
    virtual void StartViewing() = 0;
    virtual void StopViewing() = 0;

    // The pending content when there is some, else the stored content; at
    // position 0.
    virtual std::unique_ptr<TOxStream> GetContentStream() = 0;
    virtual void ReleaseContentStream(std::unique_ptr<TOxStream> stream) = 0;
    // The pending content file, emptied, for writing (a
    // TOxPendingContentStream: what is written lands encrypted).
    virtual std::unique_ptr<TOxFileStream> GetContentWriteStream() = 0;
    // Closes the stream and books what it holds as the content (ContentSize,
    // FileSize, FileLastModified).
    virtual void EndContentWrite(std::unique_ptr<TOxFileStream> stream) = 0;
    // A content write of zero bytes.
    virtual void ClearContent() = 0;
    // count bytes from the source's position; count 0 the whole source from
    // its start. A source that ends early raises and books nothing.
    virtual void SetContentFromStream(TOxStream& source, qint64 count) = 0;
    // Appends the whole content to the target.
    virtual void SaveContentToStream(TOxStream& target) = 0;
    virtual void SetContentFromString(const QByteArray& bytes) = 0;
    virtual QByteArray GetContentAsString() = 0;
    virtual void SetContentFromFile(const QString& path) = 0;
    // Creates or truncates the file.
    virtual void SaveContentToFile(const QString& path) = 0;
};

using IOxCvDocBaseItemPtr = std::shared_ptr<IOxCvDocBaseItem>;

// The abstract base of the document item classes; GetItemType stays abstract.
//
// Store writes the document row, then moves the pending content into the
// repository. When that move fails, the repository's write stream is dropped
// without being closed (a write stream that is not closed stores nothing),
// the pending file is kept and the error propagates: the item stays modified,
// so the next commit tries again. The destructor deletes a pending file that
// was never stored.
class TOxCvDocBaseItem : public TOxCvItem, public virtual IOxCvDocBaseItem {
public:
    TOxCvDocBaseItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);
    ~TOxCvDocBaseItem() override;

    // ---- IOxCvItem ----
    IOxCvDocBaseItem* AsDocBaseItem() override { return this; }
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;
    // Raises code 6 "Error loading DocBaseItem from repository. Not Found.
    // Id=\"<id>\"" when the document row is missing.
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    // The most derived class's values, then the content block (a tag byte of
    // 2, 3, 4 or 19 and the size, then the bytes). An unknown tag raises
    // "Error, unexpected value type seen in stream (<tag>)"; a negative size
    // or a stream that ends early raises EReadError. On any failure in the
    // content block the content stays as it was (pending or stored) and so do
    // ContentSize, FileSize and FileLastModified.
    void ReadAllFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void WriteAllToStream(TOxStream& stream) override;
    void Store(bool force) override;
    QString GetXMLTagName() const override;
    // Below the item's element "Derived"/"DocBaseItem" (the out element) with
    // the document attributes, and "Content" (base64, packed with the
    // compress option) when there is content.
    bool WriteXML(
        QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive) override;
    // Reads "Derived"/"DocBaseItem" (a missing one is reported and every
    // attribute takes its default) and empties the content. A "Content"
    // element is decoded into a new file in the control's ContentFolder,
    // unpacking no more than the declared contentSize (at most
    // OxMaxImportedContentSize), and listed in the control's Files for the
    // importer to load. An unreadable fileSize or date, a Content element
    // that is not base64 (kind 5) or cannot be written (kind 7) fail the
    // element (kind 3 with the item's element).
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;
    // Raises code 5 "Error copying DocBaseItem. Source is not a DocBaseItem".
    void CopyFields(IOxCvItem& source, const QString& newId) override;
    // Raises code 2 "Error copying DocBaseItem. Destination has no Id" and
    // code 5 "Error copying DocBaseItem content. Source is not a DocBaseItem";
    // nothing when the source is this item. Small content is held in memory
    // until the commit (TOxPendingContentBytes), larger in a pending file.
    void CopyContent(IOxCvItem& source) override;

    // ---- IOxCvDocBaseItem ----
    qint64 GetFileSize() override;
    void SetFileSize(qint64 value) override;
    TOxDateTime GetFileCreatedDate() override;
    void SetFileCreatedDate(TOxDateTime value) override;
    TOxDateTime GetFileLastModified() override;
    void SetFileLastModified(TOxDateTime value) override;
    TOxDateTime GetFileLastAccessed() override;
    void SetFileLastAccessed(TOxDateTime value) override;
    QString GetAuthor() override;
    void SetAuthor(const QString& value) override;
    QString GetAuthorEmail() override;
    void SetAuthorEmail(const QString& value) override;
    quint16 GetSelfRating() override;
    void SetSelfRating(quint16 value) override;
    quint32 GetRating() override;
    qint32 GetLastViewDurn() override;
    void SetLastViewDurn(qint32 value) override;
    qint32 GetCumViewDurn() override;
    void SetCumViewDurn(qint32 value) override;
    qint32 GetTotalViewDurn() override;
    qint32 GetNativeAppId() override;
    void SetNativeAppId(qint32 value) override;
    QString GetNativeAppItemId() override;
    void SetNativeAppItemId(const QString& value) override;
    QString GetContentFileExtn() override;
    void SetContentFileExtn(const QString& value) override;
    qint64 GetContentSize() override;

    void StartViewing() override;
    void StopViewing() override;

    // Without information services these raise code 2 "Error: InfoSvcs is
    // unassigned." when they need the repository.
    std::unique_ptr<TOxStream> GetContentStream() override;
    void ReleaseContentStream(std::unique_ptr<TOxStream> stream) override;
    std::unique_ptr<TOxFileStream> GetContentWriteStream() override;
    void EndContentWrite(std::unique_ptr<TOxFileStream> stream) override;
    void ClearContent() override;
    void SetContentFromStream(TOxStream& source, qint64 count) override;
    void SaveContentToStream(TOxStream& target) override;
    void SetContentFromString(const QByteArray& bytes) override;
    QByteArray GetContentAsString() override;
    void SetContentFromFile(const QString& path) override;
    void SaveContentToFile(const QString& path) override;

    // The pending content file; empty when no content was written since the
    // last store.
    QString GetPendingContentFileName() const { return FPending ? FPending->File : QString(); }

    // The millisecond tick source of the viewing clock (tests inject a clock);
    // an empty function restores the system's monotonic tick count.
    static void SetViewingTickSource(std::function<quint32()> tickSource);

protected:
    // The agent of the item's repository; raises code 2 "Error: InfoSvcs is
    // unassigned." without information services, code 3 without an agent.
    std::shared_ptr<IOxCvRepository> RequireRepository();
    void AssignFromDocBaseRec(const TOxCvDocBaseItemRec& rec);
    void LoadDocIfNeeded();
    // Sets the own modified flag, stamps LastModified and reports kind 2.
    void DocChanged();
    // The setter rule: loads first, nothing for an equal value.
    template <class T> void SetDocValue(T& field, const T& value);

    bool FDocLoaded = false;
    bool FDocModified = false;
    // The document's own stored values, made when first loaded or set: a
    // big folder's read makes thousands of items whose rows of this level
    // are never read.
    struct TDocFields {
        qint64 FileSize = 0;
        qint64 ContentSize = 0;
        TOxDateTime FileCreatedDate;
        TOxDateTime FileLastModified;
        TOxDateTime FileLastAccessed;
        QString Author;
        QString AuthorEmail;
        QString NativeAppItemId;
        QString ContentFileExtn;
        qint32 LastViewDurn = 0;
        qint32 CumViewDurn = 0;
        qint32 NativeAppId = 0;
        quint16 SelfRating = 0;

        static void* operator new(std::size_t size) { return OxPoolAllocate(size); }
        static void operator delete(void* block, std::size_t size) noexcept { OxPoolFree(block, size); }
    };
    TDocFields& Doc();
    // The content extension the values start with.
    virtual QString DefaultContentFileExtn() const { return QString(); }
    std::unique_ptr<TDocFields> FDoc;
    // Content written and not yet stored. Made by the first write and gone
    // once stored: a big folder's read makes thousands of items that never
    // hold any.
    struct TPendingContent {
        QString File;
        // Held in memory instead of the file; at most one of the two is set.
        TOxPendingContentBytes Bytes;
    };
    std::unique_ptr<TPendingContent> FPending;
    TPendingContent& Pending();

private:
    // Counts content writes, so that a pending file is only deleted after a
    // commit when no newer content came in meanwhile.
    quint64 FContentGeneration = 0;

    void SetContentSize(qint64 value);
    bool HasWriteAccess();
    // Writes count bytes of the source (count < 0: all of it from its
    // position) into a new pending file and books it; on failure the new file
    // is deleted and nothing changes. inMemory: into memory when they fit.
    void ReplaceContent(TOxStream& source, qint64 count, bool inMemory = false);
    void BookContentWrite(qint64 size);
    void CommitPendingContentFile();
    bool ReadContentElement(const QDomElement& contentElement, qint64 declaredSize, TOxImportControlObject& importCtl);
    // Drops the pending content, file or memory.
    void DeletePendingContentFile();
};

// 64-bit integers of the item stream encoding: tag 19 and 8 bytes, signed
// little-endian, for a value that does not fit 32 bits; the smallest of the
// shorter integer forms otherwise. The reader takes any of the four tags.
// The writer and reader must be the ones working on that stream.
constexpr quint8 OxStreamTagInt64 = 19;

// The most an imported "Content" element may unpack to.
constexpr qint64 OxMaxImportedContentSize = qint64(2) * 1024 * 1024 * 1024;
void OxWriteStreamInt64(TOxCvStreamWriter& writer, TOxStream& stream, qint64 value);
qint64 OxReadStreamInt64(TOxCvStreamReader& reader, TOxStream& stream);
