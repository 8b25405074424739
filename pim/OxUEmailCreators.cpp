/*
 * Turns a message storage, an open mail item or MIME text into an e-mail item with its attachments
 * as child items. Each road first lets CreateEmailItem make the item and store its content, then
 * fills the properties, and then, where there is a stored message, adds the attachments. For a
 * storage the sources run in a fixed order: MAPI values, the storage's own elements, then the
 * caller's header lines. Problems with attachments mostly go to the caller's report callback, with
 * Deliver choosing another outlet when there is none. Temporary files live until the method that
 * made them ends.
 */
#include "OxUEmailCreators.h"

#include "HTMLPars.h"
#include "OxHTMLUtilsErrors.h"
#include "OxLocalize.h"
#include "OxStreams.h"
#include "OxUCvEmailItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDebugLog.h"
#include "OxUHostInfo.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMapiFileOps.h"
#include "OxUMimeParser.h"
#include "OxUNoteCreator.h"
#include "OxUPrompt.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// A cross-cast between two interfaces of the same object: the result shares ownership with the
// argument and is null for a null argument.
std::shared_ptr<IOxCvItem> AsItem(const IOxCvEmailItemPtr& item)
{
    return std::dynamic_pointer_cast<IOxCvItem>(item);
}

// The caller's callback comes first. Without one, a message from another thread only goes to the
// debug log, because boxes may be shown on the main thread alone. There a failure goes the way of
// errors, a cancel gives an information box and the attachment limit a warning.
void Deliver(const TOxEmailReport& report, const QString& text, TOxEmailReportKind kind = TOxEmailReportKind::Failure)
{
    if (report)
        report(text, kind);
    else if (!IsMainThread())
        DebugLog(text, 1);
    else if (kind == TOxEmailReportKind::Failure)
        ReportErrorCode(false, 0, text, 3);
    else
        OxMessageDlg(text, kind == TOxEmailReportKind::Cancelled ? mtInformation : mtWarning, mbOK);
}

// A folder of the per-user temporary folder, made when missing.
QString TempSubFolder(const QString& name)
{
    const QString folder = JoinPath(GetTmpDir(), name);
    // mkpath also succeeds for a folder that is already there, so the error means the path could
    // not be made at all.
    if (!QDir().mkpath(folder))
        throw EOSError(QStringLiteral("Error creating directory ") + folder, 0);
    // Asked for on each call, so a folder left from an earlier run is narrowed to its owner too;
    // mail content passes through it.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

// Removes the file when the scope ends, by an exception as well. An empty path removes nothing, so
// the guard can be declared before the file exists. Don't copy it: the first copy to go would take
// the file from the others.
struct TRemoveFile {
    QString Path;
    ~TRemoveFile()
    {
        if (!Path.isEmpty())
            QFile::remove(Path);
    }
};

void SetFileDates(IOxCvDocBaseItem& item, TOxDateTime when)
{
    item.SetFileCreatedDate(when);
    item.SetFileLastModified(when);
    item.SetFileLastAccessed(when);
}

// A file item under the e-mail item holding the bytes, committed in the
// e-mail item's own context.
void AddAttachmentItem(const IOxCvEmailItemPtr& email, const QString& name, const QByteArray& bytes)
{
    const std::shared_ptr<IOxCvItem> parent = AsItem(email);
    // From here on the caption counts, not the name passed in: the extension below is cut from it,
    // so both stay in step.
    const QString caption = OxSafeAttachmentFileName(name, QStringLiteral("Attachment"));
    std::shared_ptr<IOxCvItem> child;
    std::shared_ptr<IOxCvRelationship> relationship;
    CreateChildItemOfType(TOxCvFileItem::ItemTypeCode, parent, caption, child, relationship, OxNatureEmbedding);
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(child);
    if (!file)
        return;
    file->SetIsContentStored(true);
    const qsizetype dot = caption.lastIndexOf(u'.');
    // The dot must not be the first character: "report.pdf" has it at 6 and gives "pdf", while
    // ".profile" has it at 0 and gives no extension. "notes.a-b" gives none either, as
    // OxSafeContentExtn drops "a-b".
    file->SetContentFileExtn(dot > 0 ? OxSafeContentExtn(caption.mid(dot + 1)) : QString());
    SetFileDates(*file, NowUtc());
    // The new item is committed before its content is set, and the second commit takes in what the
    // content changed. CreateEmailItem and AddNestedMessage also commit before they set content;
    // keep that order.
    CommitContextUpdates(parent->GetAllReposContext());
    file->SetContentFromString(bytes);
    CommitContextUpdates(parent->GetAllReposContext());
}

QString TrimmedText(const TOxMapiValue& value)
{
    return value.Text().trimmed();
}

// The text of the id, the Unicode form first.
QString StorageText(const TOxMapiObject& object, quint16 id)
{
    return object.GetText(id, true).trimmed();
}

} // namespace

// Only separators at the end go: "Ann; Bob ; ;" becomes "Ann; Bob". A text of nothing but
// semicolons and blanks becomes empty, which SetPropertiesFromMimeHeaders treats like a missing
// header.
QString CleanAddressList(const QString& text)
{
    QString result = text.trimmed();
    while (result.endsWith(u';'))
        result = result.chopped(1).trimmed();
    return result;
}

QString OxEmailCaptionFromName(const QString& name)
{
    // The file's own name: a folder in a caption would become part of a file
    // name when the item is opened.
    QString caption = name.mid(qMax(name.lastIndexOf(u'\\'), qMax(name.lastIndexOf(u':'), name.lastIndexOf(u'/'))) + 1);
    // Only the last extension is cut: "mail/plan.v2.msg" is first reduced to "plan.v2.msg" and
    // then to "plan.v2". A name such as ".msg" leaves nothing and takes the fixed caption.
    const qsizetype dot = caption.lastIndexOf(u'.');
    if (dot >= 0)
        caption.truncate(dot);
    caption = caption.trimmed();
    return caption.isEmpty() ? QStringLiteral("Email Message") : caption;
}

// Two upper-case hex digits for each byte, leading zeros kept: the bytes 0 and 171 give "00AB".
QString OxEntryIdText(const QByteArray& entryId)
{
    return QString::fromLatin1(entryId.toHex()).toUpper();
}

// The input counts steps of 100 nanoseconds from 1601, so dividing by 10000 gives milliseconds and
// drops what is finer. Zero stands for no time and gives a null date. As a check, a time 134774
// days after 1601 comes out as day 25569, which is 1970-01-01.
TOxDateTime OxFileTimeToDateTime(quint64 fileTime)
{
    if (fileTime == 0)
        return {};
    // 109205 days lie between 1601-01-01 and 1899-12-30.
    return TOxDateTime::FromMSecs(qint64(fileTime / 10000) - 109205LL * TOxDateTime::MSecsPerDay);
}

// An extension is taken whole or dropped whole, never repaired: "docx" comes back as it is, "a/b"
// and an empty text give an empty one.
QString OxSafeContentExtn(const QString& extension)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]+$"));
    return plain.match(extension).hasMatch() ? extension : QString();
}

// Both results are cleared first, so a null parent or a child of another type leaves the item
// null. Callers must test the item before they go on. Without a stream no content is set and
// nothing is committed here; that is left to the caller.
void CreateEmailItem(const std::shared_ptr<IOxCvItem>& parent, const QString& name, IOxCvEmailItemPtr& item,
    std::shared_ptr<IOxCvRelationship>& relationship, quint8 nature, TOxStream* stream, const QString& contentExtn)
{
    item.reset();
    relationship.reset();
    if (!parent)
        return;
    // Captions of messages become file names when opened.
    QString caption = MakeValidFileName(name);
    if (caption.isEmpty())
        caption = QStringLiteral("Email Message");
    // Only a holding child gets a caption made unique among its siblings; with another nature the
    // caption is used as it stands, even if it occurs twice.
    if (nature == OxNatureHolding)
        caption = MakeChildCaptionUnique(*parent, caption, 0, nullptr);
    std::shared_ptr<IOxCvItem> child;
    CreateChildItemOfType(TOxCvEmailItem::ItemTypeCode, parent, caption, child, relationship, nature);
    item = std::dynamic_pointer_cast<IOxCvEmailItem>(child);
    if (!item)
        return;
    item->SetContentFileExtn(contentExtn);
    if (stream) {
        CommitContextUpdates(parent->GetAllReposContext());
        // The stream may stand at its end, as it does just after NewEmailFromStorage has filled
        // it, so it is rewound before its full size is read.
        stream->SetPosition(0);
        item->SetContentFromStream(*stream, stream->GetSize());
    }
    SetFileDates(*item, child->GetCreatedTimestamp());
}

// A header that is missing or blank leaves its property alone, while one that is present replaces
// it. ReadStorageProperties relies on this: headers kept in the message win over the MAPI values,
// and the gaps keep what MAPI gave.
void SetPropertiesFromMimeHeaders(const IOxCvEmailItemPtr& item, const TOxMimePart& part)
{
    if (!item)
        return;
    // Only the address lists and the subject go through this decoding; the message id, date and
    // importance are taken as they stand.
    auto header = [&part](const char* name) { return DecodeHeaderText(part.GetHeader(QLatin1String(name)).toUtf8()); };
    const QString messageId = part.GetHeader(QStringLiteral("Message-ID")).trimmed();
    if (!messageId.isEmpty())
        item->SetMessageId(messageId);
    const struct {
        const char* Name;
        void (IOxCvEmailItem::*Set)(const QString&);
    } lists[] = { { "From", &IOxCvEmailItem::SetFromRaw }, { "To", &IOxCvEmailItem::SetToRaw },
        { "CC", &IOxCvEmailItem::SetCCRaw }, { "BCC", &IOxCvEmailItem::SetBCCRaw } };
    // Each row ties a header to the setter that takes it, so another address header needs only
    // another row.
    for (const auto& list : lists) {
        const QString value = CleanAddressList(header(list.Name));
        if (!value.isEmpty())
            (item.get()->*list.Set)(value);
    }
    const QString date = part.GetHeader(QStringLiteral("Date")).trimmed();
    if (!date.isEmpty()) {
        item->SetSendTimeStamp(Rfc822StrToDateTime(date));
        // The sending time only stands in when no receiving time is known yet; one that
        // ReadMapiProperties found stays.
        if (item->GetRecvTimeStamp().IsNull())
            item->SetRecvTimeStamp(item->GetSendTimeStamp());
    }
    const QString importance = part.GetHeader(QStringLiteral("Importance")).trimmed();
    // A word other than Low or High, in whatever case, counts as normal. Without the header the
    // importance is not touched.
    if (!importance.isEmpty()) {
        if (importance.compare(QStringLiteral("Low"), Qt::CaseInsensitive) == 0)
            item->SetImportance(OxEmailImportanceLow);
        else if (importance.compare(QStringLiteral("High"), Qt::CaseInsensitive) == 0)
            item->SetImportance(OxEmailImportanceHigh);
        else
            item->SetImportance(OxEmailImportanceNormal);
    }
    const QString subject = header("Subject").trimmed();
    if (!subject.isEmpty())
        item->SetSubject(subject);
}

// A first pass that may fail without harm to the capture: without MAPI, or when the file does not
// load, it does nothing. Once loaded, it writes texts and times even when they are empty, so it
// has to run before ReadStorageProperties, which fills the gaps. It does not set the subject.
void ReadMapiProperties(const IOxCvEmailItemPtr& item, const QString& messageFile)
{
    if (!item || !OxMapiPresent())
        return;
    try {
        std::shared_ptr<TOxMapiMessage> message;
        if (OxMapiLoadMsgFromFile(messageFile, message) != OxSOk)
            return;
        // The order of this list is what the numbers below refer to, counted from 1: text(7) is
        // the seventh tag, 0x0E04001E, and time(10) is 0x00390040. Put new tags at the end, or
        // every number after them shifts.
        static const QList<quint32> tags { 0x1035001E, 0x0FFF0102, 0x0C1A001E, 0x0042001E, 0x0C1F001E, 0x0065001E,
            0x0E04001E, 0x0E03001E, 0x0E02001E, 0x00390040, 0x00480040, 0x00100040, 0x0E060040, 0x002A0040,
            0x00170003 };
        QList<TOxMapiValue> values;
        message->GetProps(tags, values);
        // MAPI marks a property it cannot give by changing the type within its tag, so a value
        // counts only when its tag is exactly the one asked for. This needs one value for each
        // tag, in the same order.
        auto has = [&](int n) { return values.at(n - 1).Tag == tags.at(n - 1); };
        auto text = [&](int n) { return has(n) ? TrimmedText(values.at(n - 1)) : QString(); };
        auto time = [&](int n) { return has(n) ? OxFileTimeToDateTime(values.at(n - 1).Fixed) : TOxDateTime(); };

        item->SetMessageId(text(1));
        // An entry id longer than 250 bytes is not kept; the longest one accepted becomes 500 hex
        // digits.
        if (has(2) && values.at(1).Bytes.size() <= 250)
            item->SetNativeAppItemId(OxEntryIdText(values.at(1).Bytes));
        QString from = text(3);
        if (from.isEmpty())
            from = text(4);
        QString address = text(5);
        if (address.isEmpty())
            address = text(6);
        // Joins name and address without saying the same thing twice: "Ann" with "A1" gives "Ann
        // A1", "Ann" with "ANN" stays "Ann", and an address without a name stands alone.
        if (!address.isEmpty()) {
            if (from.isEmpty())
                from = address;
            else if (from.compare(address, Qt::CaseInsensitive) != 0)
                from += u' ' + address;
        }
        item->SetFromRaw(from);
        item->SetToRaw(text(7));
        item->SetCCRaw(text(8));
        item->SetBCCRaw(text(9));
        // The sending time tries values 10, 11 and 12, the receiving time 13 and 14; then each
        // borrows from the other. If only value 14 is there, both times end up with it, and both
        // stay null only when all five are missing.
        TOxDateTime sent = time(10);
        if (sent.IsNull())
            sent = time(11);
        if (sent.IsNull())
            sent = time(12);
        TOxDateTime received = time(13);
        if (received.IsNull())
            received = time(14);
        if (received.IsNull())
            received = sent;
        if (sent.IsNull())
            sent = received;
        item->SetSendTimeStamp(sent);
        item->SetRecvTimeStamp(received);
        // Only 0, 1 and 2 are taken over; with a larger number the importance stays as it was.
        if (has(15) && values.at(14).Fixed <= 2)
            item->SetImportance(quint8(values.at(14).Fixed));
    } catch (const std::exception& error) {
        // The error ends here on purpose of the flow: what was set before it stays, and
        // ReadStorageProperties, called next, fills what is still empty.
        DebugLog(QStringLiteral("ReadMapiProperties: ") + QString::fromUtf8(error.what()), 2);
    }
}

// Works without MAPI, from the elements of the storage alone. The stored mail headers are applied
// first and may replace earlier values; the properties read after them fill only fields that are
// still empty.
void ReadStorageProperties(const IOxCvEmailItemPtr& item, const TOxMsgNode& storage)
{
    if (!item)
        return;
    const QString headersTag = FormatPropTag(0x007D, OxPtString8);
    for (const TOxMsgElement& element : storage.Elements)
        if (!element.Storage && element.Name.endsWith(headersTag, Qt::CaseInsensitive)) {
            TOxMimeDocument document;
            document.LoadFromBytes(element.Bytes);
            SetPropertiesFromMimeHeaders(item, *document.GetRoot());
            // The first element with the headers is enough; a second one would overwrite what was
            // just set.
            break;
        }
    // The wrapper wants a shared node while the caller passes only a reference, so it gets a copy
    // of its own, which is just read from here.
    const TOxMapiObject message(std::make_shared<TOxMsgNode>(storage), TOxMapiObject::okMessage);
    if (item->GetMessageId().isEmpty())
        item->SetMessageId(StorageText(message, 0x1035));
    if (item->GetFromRaw().isEmpty()) {
        QString from = StorageText(message, 0x0C1A);
        if (from.isEmpty())
            from = StorageText(message, 0x0042);
        // A name with a blank is quoted so that it stays apart from the address appended below:
        // Ann Lee with A1 becomes "Ann Lee" A1. One that already starts with a quote is left as it
        // is.
        if (from.contains(u' ') && !from.startsWith(u'"'))
            from = u'"' + from + u'"';
        QString address = StorageText(message, 0x0C1F);
        if (address.isEmpty())
            address = StorageText(message, 0x0065);
        if (!address.isEmpty())
            from = from.isEmpty() ? address : from + u' ' + address;
        item->SetFromRaw(from);
    }
    if (item->GetToRaw().isEmpty())
        item->SetToRaw(StorageText(message, 0x0E04));
    if (item->GetCCRaw().isEmpty())
        item->SetCCRaw(StorageText(message, 0x0E03));
    if (item->GetBCCRaw().isEmpty())
        item->SetBCCRaw(StorageText(message, 0x0E02));
    if (item->GetSubject().isEmpty()) {
        QString subject = StorageText(message, 0x0037);
        if (subject.isEmpty())
            subject = StorageText(message, 0x0070);
        item->SetSubject(subject);
    }
}

// The storage is written to a temporary message file, because the item's content, the MAPI
// properties and the MAPI attachments are all read from that file. The guard therefore stands in
// the outermost scope and removes it only after the attachments. Failures to write or read it are
// raised as EOSError, before an item exists.
void NewEmailFromStorage(const std::shared_ptr<IOxCvItem>& parent, const QString& name, IOxCvEmailItemPtr& item,
    std::shared_ptr<IOxCvRelationship>& relationship, const QStringList& headerValues, TOxMsgStorage& storage,
    const TOxEmailReport& report, const TOxAttachmentProgress& progress)
{
    item.reset();
    relationship.reset();
    const TOxMsgNodePtr tree = OxReadMsgTree(storage);
    TRemoveFile file { CreateUniqueTempFile(
        TempSubFolder(QStringLiteral("TempTopicFiles")), QStringLiteral("OlookMsg"), QStringLiteral("msg")) };
    // The class id is changed on a copy, so the tree used further down for properties and
    // attachments stays as it was read.
    TOxMsgNodePtr copy = tree->DeepCopy();
    copy->ClassId = OxClsidMailMessage;
    QString reason;
    if (!OxWriteMsgFile(*copy, file.Path, &reason))
        throw EOSError(reason, 0);
    {
        // This inner block closes the reader and frees the content before MAPI opens the same
        // file, and before the guard removes it.
        QFile in(file.Path);
        if (!in.open(QIODevice::ReadOnly))
            throw EOSError(in.errorString(), 0);
        TOxMemoryStream content;
        content.WriteBuffer(in.readAll());
        CreateEmailItem(
            parent, OxEmailCaptionFromName(name), item, relationship, OxNatureHolding, &content, QStringLiteral("msg"));
    }
    if (!item)
        return;
    ReadMapiProperties(item, file.Path);
    ReadStorageProperties(item, *tree);
    // The last source: lines of the form word=value, where the word is the localized one. If text
    // 155 is "From", the line "from= Ann" gives "Ann". The first matching line counts, and only
    // fields that MAPI and the storage left empty are filled.
    if (!headerValues.isEmpty()) {
        auto value = [&headerValues](quint16 id, const char* word) {
            const QString prefix = GetLocalizedText(id, QLatin1String(word)) + u'=';
            for (const QString& line : headerValues)
                if (line.startsWith(prefix, Qt::CaseInsensitive))
                    return line.mid(prefix.size()).trimmed();
            return QString();
        };
        if (item->GetFromRaw().isEmpty())
            item->SetFromRaw(value(155, "From"));
        if (item->GetToRaw().isEmpty())
            item->SetToRaw(value(156, "To"));
        if (item->GetCCRaw().isEmpty())
            item->SetCCRaw(value(157, "CC"));
        if (item->GetBCCRaw().isEmpty())
            item->SetBCCRaw(value(158, "BCC"));
        if (item->GetSubject().isEmpty())
            item->SetSubject(value(161, "Subject"));
    }
    item->SetNativeAppId(1);
    // Has to come last, while the temporary file still exists. An exception from here goes on to
    // the caller with the item already made.
    AddMsgAttachments(item, *tree, file.Path, report, progress);
}

// The caption is the given name, else the message's subject, else a fixed text. No stream is
// passed, so the item carries the extension "msg" but gets no stored content here, only
// properties.
void NewEmailFromMailItem(const std::shared_ptr<IOxCvItem>& parent, const QString& name, IOxCvEmailItemPtr& item,
    std::shared_ptr<IOxCvRelationship>& relationship, IOxMailItem& mailItem)
{
    QString caption = name.trimmed();
    if (caption.isEmpty())
        caption = mailItem.Subject().trimmed();
    if (caption.isEmpty())
        caption = QStringLiteral("Email Message");
    CreateEmailItem(parent, caption, item, relationship, OxNatureHolding, nullptr, QStringLiteral("msg"));
    if (item)
        GetEmailPropertiesFromOLEmailItem(item, mailItem);
}

void GetEmailPropertiesFromOLEmailItem(const IOxCvEmailItemPtr& item, IOxMailItem& mailItem)
{
    if (!item)
        return;
    const QString access = QStringLiteral("GetEmailPropertiesFromOLEmailItem: access ");
    // Each access is logged before it happens, so when the mail program fails or hangs, the last
    // line in the log names the property that was being read.
    auto log = [&access](const char* name) { DebugLog(access + QLatin1String(name), 4); };
    DebugLog(QStringLiteral("GetEmailPropertiesFromOLEmailItem start"), 4);
    const TOxOutlookVersion version = mailItem.OutlookVersion();
    log("SenderName");
    QString from = mailItem.SenderName();
    // The address is asked for only from major version 12 on; then "Ann" with "A1" gives "Ann
    // [A1]". Older versions give the name alone.
    if (version.Major > 11) {
        log("SenderEmailAddress");
        const QString address = mailItem.SenderEmailAddress();
        if (from.isEmpty())
            from = address;
        else if (!address.isEmpty())
            from += QStringLiteral(" [") + address + u']';
    }
    item->SetFromRaw(from);
    log("To");
    QString to = mailItem.To();
    // Without a ready "To" text the list is built from the recipients, which are numbered from 1.
    // Unnamed ones are skipped.
    if (to.isEmpty()) {
        log("Recipients.Count");
        QStringList names;
        const int count = mailItem.RecipientCount();
        for (int i = 1; i <= count; ++i) {
            DebugLog(QStringLiteral("GetEmailPropertiesFromOLEmailItem: access Recipients.Items(%1)").arg(i), 4);
            QString recipient = mailItem.RecipientName(i);
            if (recipient.isEmpty())
                continue;
            // A name with a blank, comma, quote or control character is quoted and its own quotes
            // doubled, so the commas between names stay clear: Lee, Ann becomes "Lee, Ann", and Al
            // "Bo" becomes "Al ""Bo""".
            static const QRegularExpression needsQuotes(QStringLiteral("[\\s,\"\\x00-\\x1f]"));
            if (needsQuotes.match(recipient).hasMatch())
                recipient = u'"' + recipient.replace(u'"', QStringLiteral("\"\"")) + u'"';
            names.append(recipient);
        }
        to = names.join(u',');
    }
    item->SetToRaw(to);
    log("CC");
    item->SetCCRaw(mailItem.CC());
    log("BCC");
    item->SetBCCRaw(mailItem.BCC());
    log("SentOn");
    item->SetSendTimeStamp(mailItem.SentOn());
    log("ReceivedTime");
    item->SetRecvTimeStamp(mailItem.ReceivedTime());
    log("Importance");
    const int importance = mailItem.Importance();
    item->SetImportance(importance == 0 ? 0 : importance == 2 ? 2 : 1);
    log("Subject");
    item->SetSubject(mailItem.Subject());
    item->SetNativeAppId(1);
    log("EntryID");
    item->SetNativeAppItemId(mailItem.EntryID());
    log("Body");
    QString body = mailItem.Body();
    // The HTML body is fetched and turned into text only when the plain one is empty. The text is
    // not stored in the item; it only feeds the index request.
    if (body.isEmpty()) {
        log("HTMLBody");
        body = HtmlToPlainText(mailItem.HTMLBody().toUtf8());
    }
    if (!body.isEmpty()) {
        const std::shared_ptr<IOxCvItem> asItem = AsItem(item);
        // The request carries just the item's id and the text, so the item is committed before it
        // is posted.
        CommitContextUpdates(asItem->GetAllReposContext());
        OxPostNoteContentIndexRequest(asItem->GetRQId(), body);
    }
    DebugLog(QStringLiteral("GetEmailPropertiesFromOLEmailItem end"), 4);
}

// The stream is used twice, once as the item's content and once for parsing, hence the rewind in
// between. A null parent leaves the item null and ends the method before the parent is used.
void NewEmailFromEml(const std::shared_ptr<IOxCvItem>& parent, const QString& path, IOxCvEmailItemPtr& item,
    std::shared_ptr<IOxCvRelationship>& relationship, TOxStream& stream, const TOxEmailReport& report,
    const TOxAttachmentProgress& progress)
{
    CreateEmailItem(
        parent, OxEmailCaptionFromName(path), item, relationship, OxNatureHolding, &stream, QStringLiteral("eml"));
    if (!item)
        return;
    TOxMimeDocument document;
    stream.SetPosition(0);
    document.LoadFromStream(stream);
    SetPropertiesFromMimeHeaders(item, *document.GetRoot());
    const QString subject = MakeValidFileName(item->GetSubject().trimmed());
    // Without a path the item was made under the fixed caption, since the subject is known only
    // after parsing. It is renamed here, and the item itself is passed to the uniqueness check,
    // which had none to take when the item was created.
    if (path.isEmpty() && !subject.isEmpty() && relationship)
        relationship->SetCaption(MakeChildCaptionUnique(*parent, subject, 0, AsItem(item).get()));
    // The e-mail item is complete by now, so a failing attachment is only reported: the message
    // and the attachments added before it stay.
    try {
        AddEmlAttachments(item, document, report, progress);
    } catch (const std::exception& error) {
        Deliver(report, QString::fromUtf8(error.what()));
    }
}

// With MAPI the attachments come from the message file, otherwise from the tree already in memory.
// Only the second road is given the progress, so only there can the user cancel.
void AddMsgAttachments(const IOxCvEmailItemPtr& item, const TOxMsgNode& storage, const QString& messageFile,
    const TOxEmailReport& report, const TOxAttachmentProgress& progress)
{
    if (OxMapiPresent())
        SaveAttachmentsViaMapi(item, messageFile, report);
    else
        SaveAttachmentsFromStorage(item, storage, report, progress);
}

// Failures are reported rather than raised, so the e-mail item stays even when none of its
// attachments can be fetched. MAPI writes them to files first, and each file then becomes a child
// item.
void SaveAttachmentsViaMapi(const IOxCvEmailItemPtr& item, const QString& messageFile, const TOxEmailReport& report)
{
    std::shared_ptr<TOxMapiMessage> message;
    if (OxMapiLoadMsgFromFile(messageFile, message) != OxSOk) {
        Deliver(report, QStringLiteral("MAPI error accessing email."));
        return;
    }
    QString base;
    try {
        base = TempSubFolder(QStringLiteral("TempAttFiles"));
    } catch (const std::exception& error) {
        Deliver(report, QString::fromUtf8(error.what()));
        return;
    }
    // A folder of its own per message, so captures running at once never
    // take each other's files.
    QTemporaryDir folder(JoinPath(base, QStringLiteral("msg-XXXXXX")));
    // The folder and all files in it vanish when the method ends, so each file is read into its
    // item before that.
    if (!folder.isValid()) {
        Deliver(report, QStringLiteral("Error creating directory ") + base);
        return;
    }
    QStringList names;
    // A failure here does not end the method: the names already in the list are still added below.
    if (OxMapiStoreAttachmentsToFiles(message.get(), folder.path(), names) < 0)
        Deliver(report, QStringLiteral("Error saving attachments."));
    try {
        for (const QString& name : names) {
            QFile file(JoinPath(folder.path(), name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            AddAttachmentItem(item, name, file.readAll());
        }
    } catch (const std::exception& error) {
        Deliver(report, QString::fromUtf8(error.what()));
    }
}

// Goes through the elements twice, first to count and then to save, so the progress knows its
// total and a report can say how many were left out. Errors while storing an embedded message are
// raised with code 10002.
void SaveAttachmentsFromStorage(const IOxCvEmailItemPtr& item, const TOxMsgNode& storage,
    const TOxEmailReport& report, const TOxAttachmentProgress& progress)
{
    static const QRegularExpression attachMask(QStringLiteral("__attach_.*"));
    static const QRegularExpression nameIdMask(QStringLiteral("__nameid_.*"));
    bool hasNameIds = false;
    int found = 0;
    for (const TOxMsgElement& element : storage.Elements) {
        // Looked up in the first pass, because the second needs the answer for an embedded message
        // wherever this element stands in the list.
        hasNameIds = hasNameIds || (element.Storage && nameIdMask.match(element.Name).hasMatch());
        if (element.Storage && attachMask.match(element.Name).hasMatch())
            ++found;
    }
    const int total = qMin(found, OxMaxEmailAttachments);
    int added = 0;
    for (const TOxMsgElement& element : storage.Elements) {
        if (!element.Storage || !attachMask.match(element.Name).hasMatch())
            continue;
        if (added >= total)
            break;
        // Asked before each attachment, counting from 1. With 5 found and a refusal at the third,
        // the report says 2 were saved and 3 left out. That number already includes those beyond
        // the limit, so the return skips the report at the end.
        if (progress && !progress(added + 1, total)) {
            Deliver(report,
                QStringLiteral("Saving the attachments was cancelled after %1 of them: %2 were left out.")
                    .arg(added)
                    .arg(found - added),
                TOxEmailReportKind::Cancelled);
            return;
        }
        ++added;
        const TOxMapiObject attachment(element.Storage, TOxMapiObject::okAttachment);
        const TOxMsgNodePtr embedded = attachment.GetObjectStorage(OxPidAttachData);
        QString name = StorageText(attachment, OxPidAttachLongFilename);
        // The display name may end in a remark in brackets, which is cut: "plan.pdf (12 KB)"
        // becomes "plan.pdf". After it come the subject of an embedded message and finally a fixed
        // name.
        if (name.isEmpty()) {
            name = StorageText(attachment, OxPidDisplayName);
            if (name.endsWith(u')') && name.lastIndexOf(u'(') >= 0)
                name = name.left(name.lastIndexOf(u'(')).trimmed();
        }
        if (name.isEmpty() && embedded) {
            const TOxMapiObject message(embedded, TOxMapiObject::okEmbeddedMessage);
            name = StorageText(message, OxPidSubject);
            if (name.isEmpty())
                name = StorageText(message, 0x0070);
        }
        if (name.isEmpty())
            name = QStringLiteral("Attachment");
        // The same property holds either the bytes of a file or the storage of an embedded
        // message; bytes are saved directly.
        if (const std::optional<TOxMapiValue> data = attachment.GetProp(OxPropTag(OxPidAttachData, OxPtBinary))) {
            AddAttachmentItem(item, name, data->Bytes);
            continue;
        }
        if (!embedded || !hasNameIds)
            continue;
        // An embedded message depends on the outermost storage for its named properties, so it is
        // combined with that storage before it can be written as a file of its own.
        const TOxMsgNodePtr file = OxStandaloneMessage(*embedded, &storage);
        // Declared outside the try block and before the reader, so the file outlives its use and
        // is removed only after the reader has closed it.
        TRemoveFile written;
        try {
            written.Path = CreateUniqueTempFile(
                TempSubFolder(QStringLiteral("TempAttFiles")), QStringLiteral("attstg"), QStringLiteral("msg"));
        } catch (const std::exception& error) {
            throw EOxCvException(
                QStringLiteral("Error storing attachment. %1").arg(QString::fromUtf8(error.what())), 10002);
        }
        QString reason;
        if (!OxWriteMsgFile(*file, written.Path, &reason))
            throw EOxCvException(QStringLiteral("Error storing attachment. %1").arg(reason), 10002);
        QFile in(written.Path);
        if (!in.open(QIODevice::ReadOnly))
            throw EOxCvException(QStringLiteral("Error storing attachment. %1").arg(in.errorString()), 10002);
        // The caption ends in the message file's extension, as the other road's.
        AddAttachmentItem(
            item, name.endsWith(QStringLiteral(".msg"), Qt::CaseInsensitive) ? name : name + ".msg", in.readAll());
    }
    if (found > total)
        Deliver(report,
            QStringLiteral("The message has more attachments than the %1 that were saved: %2 more were left out.")
                .arg(OxMaxEmailAttachments)
                .arg(found - total),
            TOxEmailReportKind::Limited);
}

namespace {

// Forwarded messages inside forwarded messages: deeper than any real one.
constexpr int MaxNestedMessages = 8;

// One record for the whole walk, forwarded messages included, so the limit and the counts apply to
// everything below the captured message and not to each message anew.
struct TEmlAttachmentWalk {
    const TOxAttachmentProgress* Progress = nullptr;
    int Added = 0;
    // The attachments found so far, up to the limit.
    int Total = 0;
    // Beyond the limit.
    int Capped = 0;
    // Not saved for a cancel.
    int LeftOut = 0;
    // Once set inside a forwarded message, it makes every loop further out stop too, each adding
    // its own remainder to LeftOut.
    bool Cancelled = false;
};

QString PartType(const TOxMimePart& part)
{
    return part.GetContentType() + u'/' + part.GetContentSubtype();
}

// The file name a part names in either header (or its uuencoded block's);
// empty when none.
QString PartFileName(const TOxMimePart& part)
{
    // The parser tells of a missing name by an exception; only that one becomes an empty name,
    // others go on to the caller.
    try {
        return part.GetFileName().trimmed();
    } catch (const EOxMimeParserFileNameNotIncluded&) {
        return {};
    }
}

void AddEmlAttachmentsOf(const IOxCvEmailItemPtr& item, const TOxMimeDocument& document, TEmlAttachmentWalk& walk,
    int nesting);

// Saves a forwarded message as an e-mail item with its unchanged bytes as content, then calls
// AddEmlAttachmentsOf for its own attachments, which may come back here. The captured message
// starts at nesting 0, so forwarded messages are searched down to the eighth level; one at the
// ninth is still saved, but not searched.
void AddNestedMessage(const IOxCvEmailItemPtr& item, const TOxMimePart& part, TEmlAttachmentWalk& walk, int nesting)
{
    const std::shared_ptr<IOxCvItem> parent = AsItem(item);
    const QByteArray bytes = part.GetBody();
    TOxMimeDocument nested;
    nested.LoadFromBytes(bytes);
    QString caption = MakeValidFileName(
        DecodeHeaderText(nested.GetRoot()->GetHeader(QStringLiteral("Subject")).toUtf8()).trimmed());
    if (caption.isEmpty())
        caption = GetLocalizedText(1769, QStringLiteral("Untitled Email"));
    std::shared_ptr<IOxCvItem> child;
    std::shared_ptr<IOxCvRelationship> relationship;
    CreateChildItemOfType(TOxCvEmailItem::ItemTypeCode, parent, caption, child, relationship, OxNatureEmbedding);
    const IOxCvEmailItemPtr email = std::dynamic_pointer_cast<IOxCvEmailItem>(child);
    if (!email)
        return;
    CommitContextUpdates(parent->GetAllReposContext());
    SetPropertiesFromMimeHeaders(email, *nested.GetRoot());
    SetFileDates(*email, NowUtc());
    email->SetContentFileExtn(QStringLiteral("eml"));
    email->SetContentFromString(bytes);
    CommitContextUpdates(parent->GetAllReposContext());
    // A forwarded message keeps its own attachments, as any message does.
    if (nesting < MaxNestedMessages)
        AddEmlAttachmentsOf(email, nested, walk, nesting + 1);
}

void AddEmlAttachmentsOf(const IOxCvEmailItemPtr& item, const TOxMimeDocument& document, TEmlAttachmentWalk& walk,
    int nesting)
{
    const TOxMimePart& root = *document.GetRoot();
    const IOxMimePart* body = FindMimeBodyPart(&root, true);
    // The attachments are found first, so the progress knows how many there
    // are and a cancel can say how many were left.
    struct TFound {
        const TOxMimePart* Part;
        QString FileName;
        bool InReport;
    };
    QList<TFound> found;
    // Depth first in the message's order; the parser bounds the depth, the
    // list keeps the walk off the call stack.
    using TPending = QPair<const TOxMimePart*, const TOxMimePart*>; // a part, its parent
    // The root serves as its own parent, so the test for a report needs no null check.
    QList<TPending> pending { TPending(&root, &root) };
    while (!pending.isEmpty()) {
        const auto [part, parent] = pending.takeLast();
        if (!part)
            continue;
        const QString type = PartType(*part);
        if (part->GetContentType() == QStringLiteral("multipart")) {
            // The list is taken from its end, so children go in backwards to come out in order.
            // With parts A and B, where A holds A1 and A2, the walk visits A, A1, A2, B.
            for (int i = part->GetPartCount() - 1; i >= 0; --i)
                pending.append(TPending(part->GetChild(i), part));
        }
        const bool report = PartType(*parent) == QStringLiteral("multipart/report");
        const QString fileName = PartFileName(*part);
        const bool isMessage = type == QStringLiteral("message/rfc822");
        // A uuencoded block always counts. Otherwise the body and multiparts are ruled out, and
        // the part needs a file name, the type message/rfc822, the disposition "attachment", or a
        // place as a message part in a report. A picture named "logo.png" is kept even when shown
        // inline; an unnamed HTML alternative is not.
        const bool isAttachment = part->IsUuencoded
            || (static_cast<const IOxMimePart*>(part) != body && part->GetContentType() != QStringLiteral("multipart")
                && (!fileName.isEmpty() || isMessage
                    || part->ContentDisposition.DispositionType.compare(QStringLiteral("attachment"),
                           Qt::CaseInsensitive) == 0
                    || (report && part->GetContentType() == QStringLiteral("message"))));
        // A forwarded message is not entered here: AddNestedMessage parses its bytes by itself,
        // and its attachments would otherwise be added twice. The children of a multipart were
        // queued above.
        if (!isMessage && part->GetContentType() != QStringLiteral("multipart")) {
            // A text's uuencoded blocks are its children.
            for (int i = part->GetPartCount() - 1; i >= 0; --i)
                pending.append(TPending(part->GetChild(i), part));
        }
        if (isAttachment)
            found.append({ part, fileName, report });
    }
    // The total grows as forwarded messages are opened but stays within the limit: with 3
    // attachments outside and 2 in a forwarded message it goes from 3 to 5 on entering that
    // message.
    walk.Total += qMin(qsizetype(OxMaxEmailAttachments - walk.Total), found.size());
    int unnamed = 0;
    for (qsizetype i = 0; i < found.size(); ++i) {
        // Tested at the start of each round, because the forwarded message of the round before may
        // have been cancelled or have used up the limit. The current part counts as left out.
        if (walk.Cancelled) {
            walk.LeftOut += int(found.size() - i);
            return;
        }
        if (walk.Added >= OxMaxEmailAttachments) {
            walk.Capped += int(found.size() - i);
            return;
        }
        const TOxMimePart* part = found[i].Part;
        if (walk.Progress && *walk.Progress && !(*walk.Progress)(walk.Added + 1, walk.Total)) {
            walk.Cancelled = true;
            walk.LeftOut += int(found.size() - i);
            return;
        }
        // A forwarded message takes a place itself, before its own attachments are counted.
        ++walk.Added;
        const QString type = PartType(*part);
        if (type == QStringLiteral("message/rfc822")) {
            AddNestedMessage(item, *part, walk, nesting);
            continue;
        }
        QString name = found[i].FileName;
        if (name.isEmpty()) {
            // An unnamed part is named after its place and type, so it and
            // the parts after it are kept.
            if (type == QStringLiteral("message/delivery-status"))
                name = QStringLiteral("delivery-status.txt");
            else if (found[i].InReport && !part->Subject.trimmed().isEmpty())
                name = part->Subject.trimmed();
            else {
                // Only parts that reach this branch are numbered, anew for each message: a first
                // unnamed image/png becomes "Attachment_1.png". A type without a known suffix gets
                // the bare name.
                name = QStringLiteral("Attachment_%1").arg(++unnamed);
                const QString suffix = QMimeDatabase().mimeTypeForName(type).preferredSuffix();
                if (!suffix.isEmpty())
                    name += u'.' + suffix;
            }
        }
        AddAttachmentItem(item, name, part->GetBody());
    }
}

} // namespace

// Gives at most one report, after the whole walk. Exceptions are not caught here; NewEmailFromEml
// turns them into a report.
void AddEmlAttachments(const IOxCvEmailItemPtr& item, const TOxMimeDocument& document, const TOxEmailReport& report,
    const TOxAttachmentProgress& progress)
{
    if (!item)
        return;
    TEmlAttachmentWalk walk;
    walk.Progress = &progress;
    AddEmlAttachmentsOf(item, document, walk, 0);
    // The parts the parser only counted are left out as well.
    walk.Capped += document.GetPartsLeftOut();
    // A cancel outranks the limit, and its number covers both: with 2 saved, 3 not reached and 1
    // beyond the limit, it says 4 were left out.
    if (walk.Cancelled) {
        Deliver(report,
            QStringLiteral("Saving the attachments was cancelled after %1 of them: %2 were left out.")
                .arg(walk.Added)
                .arg(walk.LeftOut + walk.Capped),
            TOxEmailReportKind::Cancelled);
    } else if (walk.Capped > 0) {
        Deliver(report,
            QStringLiteral("The message has more attachments than the %1 that were saved: %2 more were left out.")
                .arg(OxMaxEmailAttachments)
                .arg(walk.Capped),
            TOxEmailReportKind::Limited);
    }
}
