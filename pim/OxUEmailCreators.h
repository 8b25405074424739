#pragma once

#include "OxDateTime.h"
#include "OxUMSOutlook.h"
#include "OxUMsgFile.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IOxCvEmailItem;
class IOxCvItem;
class IOxCvRelationship;
class TOxMimeDocument;
class TOxMimePart;
class TOxStream;

// Making e-mail items from messages that come from outside: Outlook message
// files (dropped storages, queued ".msg" files), MIME messages (".eml") and
// mail-program items. They work in the parent's own repositories context and
// touch no form, so the capture-queue importer calls them on its thread.

using IOxCvEmailItemPtr = std::shared_ptr<IOxCvEmailItem>;

// What a report tells: a failure, or what was left out because the user
// cancelled or because the message has more attachments than the limit.
enum class TOxEmailReportKind { Failure, Cancelled, Limited };
// Where the capture's reports go: the importer gives its entries; without a
// sink a report is a message box on the UI thread (an error box for a
// failure, information for a cancel, a warning for the limit) and a log line
// elsewhere.
using TOxEmailReport = std::function<void(const QString& text, TOxEmailReportKind kind)>;
// Told each attachment about to be saved (1-based) and how many the message
// has (up to the limit; forwarded messages add theirs when reached); false
// stops the capture there, the message and the attachments saved so far kept,
// and the report says how many were left out.
using TOxAttachmentProgress = std::function<bool(int saving, int total)>;
// A message with more attachment parts keeps this many; the report says how
// many were left out.
constexpr int OxMaxEmailAttachments = 1000;

// A message that stays in the mail program. Every property read is logged
// first (level 4), because a mail program may hang on one.
class IOxMailItem {
public:
    virtual ~IOxMailItem() = default;
    virtual TOxOutlookVersion OutlookVersion() = 0;
    virtual QString SenderName() = 0;
    virtual QString SenderEmailAddress() = 0;
    virtual QString To() = 0;
    virtual int RecipientCount() = 0;
    // 1-based.
    virtual QString RecipientName(int index) = 0;
    virtual QString CC() = 0;
    virtual QString BCC() = 0;
    virtual TOxDateTime SentOn() = 0;
    virtual TOxDateTime ReceivedTime() = 0;
    virtual int Importance() = 0;
    virtual QString Subject() = 0;
    virtual QString EntryID() = 0;
    virtual QString Body() = 0;
    virtual QString HTMLBody() = 0;
};

// The common creator: the caption made unique among the parent's children
// for the holding nature; content from the stream when given; the file dates
// the item's creation time.
void CreateEmailItem(const std::shared_ptr<IOxCvItem>& parent, const QString& name, IOxCvEmailItemPtr& item,
    std::shared_ptr<IOxCvRelationship>& relationship, quint8 nature, TOxStream* stream, const QString& contentExtn);

// headerValues: lines "name=value" of the dragged header columns.
void NewEmailFromStorage(const std::shared_ptr<IOxCvItem>& parent, const QString& name, IOxCvEmailItemPtr& item,
    std::shared_ptr<IOxCvRelationship>& relationship, const QStringList& headerValues, TOxMsgStorage& storage,
    const TOxEmailReport& report = {}, const TOxAttachmentProgress& progress = {});
void NewEmailFromMailItem(const std::shared_ptr<IOxCvItem>& parent, const QString& name, IOxCvEmailItemPtr& item,
    std::shared_ptr<IOxCvRelationship>& relationship, IOxMailItem& mailItem);
// path may be empty (a paste): the subject becomes the caption.
void NewEmailFromEml(const std::shared_ptr<IOxCvItem>& parent, const QString& path, IOxCvEmailItemPtr& item,
    std::shared_ptr<IOxCvRelationship>& relationship, TOxStream& stream, const TOxEmailReport& report = {},
    const TOxAttachmentProgress& progress = {});

// The property readers.
void ReadMapiProperties(const IOxCvEmailItemPtr& item, const QString& messageFile);
void ReadStorageProperties(const IOxCvEmailItemPtr& item, const TOxMsgNode& storage);
void SetPropertiesFromMimeHeaders(const IOxCvEmailItemPtr& item, const TOxMimePart& part);
void GetEmailPropertiesFromOLEmailItem(const IOxCvEmailItemPtr& item, IOxMailItem& mailItem);

// The attachment writers: children of the e-mail item with the embedding
// nature, committed in the item's own context.
void AddMsgAttachments(const IOxCvEmailItemPtr& item, const TOxMsgNode& storage, const QString& messageFile,
    const TOxEmailReport& report = {}, const TOxAttachmentProgress& progress = {});
void SaveAttachmentsViaMapi(
    const IOxCvEmailItemPtr& item, const QString& messageFile, const TOxEmailReport& report = {});
void SaveAttachmentsFromStorage(const IOxCvEmailItemPtr& item, const TOxMsgNode& storage,
    const TOxEmailReport& report = {}, const TOxAttachmentProgress& progress = {});
// Every part of the tree that names a file (in either header, or a uuencoded
// block) or is marked as an attachment, other than the body the view shows;
// a forwarded message becomes an e-mail item with its own attachments.
void AddEmlAttachments(const IOxCvEmailItemPtr& item, const TOxMimeDocument& document,
    const TOxEmailReport& report = {}, const TOxAttachmentProgress& progress = {});

// Trimmed, trailing ";" dropped (each followed by trimming again).
QString CleanAddressList(const QString& text);
// The caption of a message file or path: the name without its extension,
// trimmed; "Email Message" when empty.
QString OxEmailCaptionFromName(const QString& name);
// An entry id's bytes as the mail program writes them: upper-case
// hexadecimal.
QString OxEntryIdText(const QByteArray& entryId);
// FILETIME (100 ns since 1601, UTC) as a date-time; 0 stays 0.
TOxDateTime OxFileTimeToDateTime(quint64 fileTime);
// An extension usable for a content file: letters and digits only, else empty.
QString OxSafeContentExtn(const QString& extension);
