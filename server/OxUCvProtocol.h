#pragma once

// The server repository protocol, shared by the server agent (client) and the
// repository server: the field codec, the records' wire order, and one table
// from each repository operation to its request code, its request and answer
// fields and its failure text. Nothing here keeps client or server state.

#include "OxCvInclude.h"
#include "OxDateTime.h"
#include "OxStreams.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstring>
#include <memory>
#include <type_traits>
#include <typeinfo>

// ---- Codes ----

// Requests that belong to no IOxCvRepository operation.
constexpr qint32 OxCvReqServiceInfo = 1;
constexpr qint32 OxCvReqUserId = 2;
constexpr qint32 OxCvReqAuthServerInfo = 20;
constexpr qint32 OxCvReqReadContent = 123;
constexpr qint32 OxCvReqWriteContent = 124;
constexpr qint32 OxCvReqPollChanges = 250;
constexpr qint32 OxCvReqTaskIterInit = 404;
constexpr qint32 OxCvReqTaskIterFree = 405;
constexpr qint32 OxCvReqTaskIterFirst = 406;
constexpr qint32 OxCvReqTaskIterNext = 407;
// The first field of the client's reply to a server callback.
constexpr qint32 OxCvCallbackReply = 10;
// Server callbacks, sent with transport code 299 while a request runs.
constexpr qint32 OxCvCallbackPassword = 1000;
constexpr qint32 OxCvCallbackProgress = 1001;

// Server results.
constexpr qint32 OxCvResultOk = 0;
constexpr qint32 OxCvResultNotFound = 11002;
constexpr qint32 OxCvResultInvalidParameter = 11003;
constexpr qint32 OxCvResultAccessDenied = 11004;
constexpr qint32 OxCvResultSystemError = 11005;
constexpr qint32 OxCvResultInvalidConfiguration = 11006;
constexpr qint32 OxCvResultInvalidOperation = 11012;

// The longest text field a reader accepts.
constexpr qint32 OxCvMaxTextField = 0x20000;

constexpr const char* OxCvAgentPrefix = "Server repository agent: ";

// The repository error code of a server result (ServerResultToRepositoryError
// of the item model), and back: the result a server sends for a repository
// error its storage raised.
int OxCvServerResultToError(qint32 serverResult);
qint32 OxCvErrorToServerResult(int repositoryError);

// ---- The field codec ----

// Writes fields: a 32-bit little-endian length, then the bytes. Texts are
// UTF-8.
class TOxCvBytesStream;

class TOxCvFieldWriter {
public:
    explicit TOxCvFieldWriter(TOxStream& stream);

    void Field(const bool& value);
    void Field(const quint8& value);
    void Field(const qint16& value);
    void Field(const quint16& value);
    void Field(const qint32& value);
    void Field(const quint32& value);
    void Field(const qint64& value);
    void Field(const TOxDateTime& value);
    void Field(const double& value);
    void Field(const QString& value);
    void Field(const QByteArray& value);
    void Field(const QStringList& value);
    // An amount times 10000.
    void Currency(const qint64& scaled) { Field(scaled); }
    template <class T> void Field(const QList<T>& list)
    {
        Field(qint32(list.size()));
        for (const T& entry : list)
            Field(entry);
    }
    // Records: their fields in wire order.
    template <class R> void Field(const R& record) { OxCvFields(*this, const_cast<R&>(record)); }

    static constexpr bool Reading = false;

private:
    void Raw(const void* data, qint32 length);
    template <class T> void Fixed(T value);
    void Put(const void* data, qint64 count);
    TOxStream& FStream;
    // The same stream when it is an answer's array: its fields are appended
    // in place, without a call through the stream for each.
    TOxCvBytesStream* FBytes;
};

// A stream over a byte array: a body read where it lies (its bytes shared with
// the caller's array, not copied into a block of the stream's own), or an
// answer written straight into the array that carries it.
class TOxCvBytesStream : public TOxCustomMemoryStream {
public:
    TOxCvBytesStream() = default;
    explicit TOxCvBytesStream(const QByteArray& bytes);
    qint64 Write(const void* buffer, qint64 count) override;
    void SetSize(qint64 newSize) override;
    void Reserve(qsizetype size) { Grow(size); }
    // Writes from the start into the array's block (an answer's block kept
    // from the last one), without taking a new one while it is large enough.
    void WriteInto(QByteArray block);
    // What the stream holds; the stream is empty after it.
    QByteArray Take();
    // Writes at the end, where a writer of fields writes.
    void Append(const void* data, qint64 count)
    {
        if (FOwn && FPosition == FSize && FSize + count <= FBytes.size()) {
            std::memcpy(FMemory + FSize, data, size_t(count));
            FSize += count;
            FPosition = FSize;
            return;
        }
        WriteBuffer(data, count);
    }

private:
    // Makes the array the stream's own and at least size long; the array may
    // run past the stream's size, so that a write seldom resizes it.
    void Grow(qint64 size);
    QByteArray FBytes;
    bool FOwn = false;
};

// Reads fields. A fixed-size field of size s accepts a length 0..s and
// replaces only the value's first (lowest) bytes; a text accepts up to
// OxCvMaxTextField bytes. Anything else raises EOxRepositoryException "Server
// repository agent: Invalid message received from server <peer>." (code 10),
// after skipping a field whose bytes are there, so reading can go on.
class TOxCvFieldReader {
public:
    TOxCvFieldReader(TOxStream& stream, const QString& peer)
        : FStream(stream)
        , FMemory(MemoryOf(stream))
        , FPeer(peer)
    {
    }

    void Field(bool& value);
    void Field(quint8& value);
    void Field(qint16& value);
    void Field(quint16& value);
    void Field(qint32& value);
    void Field(quint32& value);
    void Field(qint64& value);
    void Field(TOxDateTime& value);
    void Field(double& value);
    void Field(QString& value);
    void Field(QByteArray& value);
    // Appends.
    void Field(QStringList& value);
    void Currency(qint64& scaled) { Field(scaled); }
    // Appends each record read; a record that fails to read is not added.
    template <class T> void Field(QList<T>& list)
    {
        const qint32 count = ReadCount();
        for (qint32 i = 0; i < count; ++i) {
            T entry {};
            Field(entry);
            list.append(std::move(entry));
        }
    }
    // A record's text fields are emptied before it is read, its other fields
    // keep what they held until a field replaces them.
    template <class R> void Field(R& record);

    // A list's count: refused when negative or when the bytes left could not
    // hold that many fields.
    qint32 ReadCount();
    qint64 Remaining();
    [[noreturn]] void RaiseInvalid();
    const QString& Peer() const { return FPeer; }

    static constexpr bool Reading = true;

private:
    // The streams every packet is read from are known by their exact type:
    // a search of the class tree for each reader showed in every trip.
    static TOxCustomMemoryStream* MemoryOf(TOxStream& stream)
    {
        if (typeid(stream) == typeid(TOxMemoryStream))
            return static_cast<TOxMemoryStream*>(&stream);
        if (typeid(stream) == typeid(TOxCvBytesStream))
            return static_cast<TOxCvBytesStream*>(&stream);
        return dynamic_cast<TOxCustomMemoryStream*>(&stream);
    }
    qint32 ReadLength(qint32 maxLength);
    void ReadFixed(void* value, qint32 size);
    TOxStream& FStream;
    // The same stream when it is in memory, whose texts are read in place.
    TOxCustomMemoryStream* FMemory;
    QString FPeer;
};

// Visits every field of a record and empties its texts.
class TOxCvTextClearer {
public:
    template <class T> void Field(T&) { }
    // Emptied with its block kept, for the text read next to be decoded in.
    void Field(QString& value)
    {
        if (value.isDetached())
            value.resize(0);
        else
            value.clear();
    }
    void Currency(qint64&) { }
    static constexpr bool Reading = true;
};

template <class R> void TOxCvFieldReader::Field(R& record)
{
    TOxCvTextClearer clearer;
    OxCvFields(clearer, record);
    OxCvFields(*this, record);
}

// ---- Records in wire order (one routine per record for both directions) ----

template <class F> void OxCvFields(F& f, TOxRQId& id)
{
    f.Field(id.ReposId);
    f.Field(id.EntityId);
}

template <class F> void OxCvFields(F& f, TOxCvItemRec& r)
{
    f.Field(r.Id);
    f.Field(r.ItemType);
    f.Field(r.IsEmbedded);
    f.Field(r.HasChildren);
    f.Field(r.HasAttachments);
    f.Field(r.ItemFlags);
    f.Field(r.ChildrenSortStyle);
    f.Field(r.CreatedTimestamp);
    f.Field(r.LastModified);
    f.Field(r.LastIndexed);
    f.Field(r.Category);
    f.Field(r.Descrip);
    f.Field(r.ImageIndex);
    f.Field(r.DuplicateCaptionsHolding);
    f.Field(r.DuplicateCaptionsReference);
    f.Field(r.DuplicateCaptionsEmbedding);
    f.Field(r.OwnerId);
}

template <class F> void OxCvFields(F& f, TOxCvDocBaseItemRec& r)
{
    f.Field(r.Id);
    f.Field(r.FileSize);
    f.Field(r.FileCreatedDate);
    f.Field(r.FileLastModified);
    f.Field(r.FileLastAccessed);
    f.Field(r.Author);
    f.Field(r.AuthorEmail);
    f.Field(r.SelfRating);
    f.Field(r.LastViewDurn);
    f.Field(r.CumViewDurn);
    f.Field(r.NativeAppId);
    f.Field(r.NativeAppItemId);
    f.Field(r.ContentFileExtn);
    f.Field(r.ContentSize);
}

template <class F> void OxCvFields(F& f, TOxCvFileItemRec& r)
{
    f.Field(r.Id);
    f.Field(r.Url);
    f.Field(r.ResolvedUrl);
    f.Field(r.SourceUrl);
    f.Field(r.FileItemFlags);
    f.Field(r.PopupFlags);
    f.Field(r.BrowserFlags);
    f.Field(r.EncryptedUserName);
    f.Field(r.EncryptedPassword);
    f.Field(r.OfflineLinksDepth);
    f.Field(r.OfflineWebCacheId);
}

template <class F> void OxCvFields(F& f, TOxCvRelshipRec& r)
{
    f.Field(r.Id);
    f.Field(r.RelationshipType);
    f.Field(r.RelationshipNature);
    OxCvFields(f, r.FromItem);
    OxCvFields(f, r.ToItem);
    f.Field(r.Caption);
    f.Field(r.SeqNr);
    f.Field(r.CreatedTimestamp);
    f.Field(r.LastModified);
    f.Field(r.RelationshipFlags);
}

template <class F> void OxCvFields(F& f, TOxCvAssociationRec& r)
{
    f.Field(r.Id);
    f.Field(r.Strength);
    f.Field(r.Direction);
    f.Field(r.LineType);
    f.Field(r.AssnFlags);
    f.Field(r.DescriptionText);
    OxCvFields(f, r.FromRelship);
    OxCvFields(f, r.ToRelship);
}

template <class F> void OxCvFields(F& f, TOxCvTrashRelshipRec& r)
{
    f.Field(r.Id);
    OxCvFields(f, r.OriginalParent);
    OxCvFields(f, r.OriginalRelship);
    f.Field(r.OriginalContainingRelshipNature);
}

template <class F> void OxCvFields(F& f, TOxCvExtensionRec& r)
{
    f.Field(r.Id);
    f.Field(r.ItemId);
    f.Field(r.ExtnType);
    f.Field(r.CreatedTimestamp);
    f.Field(r.LastModified);
}

template <class F> void OxCvFields(F& f, TOxItemCAttribSetTypeExtnRec& r)
{
    f.Field(r.ExtnId);
    f.Field(r.SetId);
}

template <class F> void OxCvFields(F& f, TOxCAttribTypeItemRec& r)
{
    f.Field(r.Id);
    qint16 valueType = r.ValueType;
    f.Field(valueType);
    r.ValueType = quint8(valueType);
    f.Field(r.CAFlags);
    f.Field(r.RestrictedValues);
}

template <class F> void OxCvFields(F& f, TOxCvLocalRepositoryItemRec& r)
{
    f.Field(r.Id);
    f.Field(r.DBDirectory);
    f.Field(r.TmpDirectory);
    f.Field(r.LocalWorkDirectory);
    f.Field(r.Enabled);
}

template <class F> void OxCvFields(F& f, TOxCvServerRepositoryItemRec& r)
{
    f.Field(r.Id);
    f.Field(r.HostName);
    f.Field(r.Port);
    f.Field(r.UserName);
    f.Field(r.EncryptedPassword);
    f.Field(r.AuthenticationMethod);
    f.Field(r.DatabaseName);
    f.Field(r.SvrReposFlags);
    f.Field(r.ConnectTimeout);
    f.Field(r.ReadTimeout);
    f.Field(r.LocalWorkDirectory);
    f.Field(r.Enabled);
}

template <class F> void OxCvFields(F& f, TOxCvEmailItemRec& r)
{
    f.Field(r.Id);
    f.Field(r.MessageId);
    f.Field(r.FromRaw);
    f.Field(r.ToRaw);
    f.Field(r.CCRaw);
    f.Field(r.BCCRaw);
    f.Field(r.SendTimeStamp);
    f.Field(r.RecvTimeStamp);
    f.Field(r.Importance);
    f.Field(r.Subject);
}

template <class F> void OxCvFields(F& f, TOxCvNoteItemRec& r)
{
    f.Field(r.Id);
    f.Field(r.NoteFlags);
    f.Field(r.NoteFormat);
}

template <class F> void OxCvFields(F& f, TOxAccessControlExtnRec& r)
{
    f.Field(r.ExtnId);
    f.Field(r.AccessMode);
    f.Field(r.GranteeType);
    f.Field(r.GranteeId);
    f.Field(r.Permissions);
    f.Field(r.SeqNr);
}

template <class F> void OxCvFields(F& f, TOxLockExtnRec& r)
{
    f.Field(r.ExtnId);
    f.Field(r.RelshipId);
    f.Field(r.ContentFilePath);
    f.Field(r.UserId);
    f.Field(r.UserName);
    f.Field(r.Comment);
}

template <class F> void OxCvFields(F& f, TOxDynSiteParamRec& r)
{
    f.Field(r.Id);
    f.Field(r.BaseURL);
    f.Field(r.ParamName);
}

template <class F> void OxCvFields(F& f, TOxCvDirWatcherItemRec& r)
{
    f.Field(r.Id);
    f.Field(r.DirPath);
    OxCvFields(f, r.ContentParentItem);
    f.Field(r.DirWatcherFlags);
    f.Field(r.FileExtensions);
}

template <class F> void OxCvFields(F& f, TOxKeywordIndexRec& r)
{
    f.Field(r.Id);
    f.Field(r.Keyword);
    f.Field(r.ParentId);
}

template <class F> void OxCvFields(F& f, TOxKeywordExtnRec& r)
{
    f.Field(r.ExtnId);
    f.Field(r.KwdId);
}

template <class F> void OxCvFields(F& f, TOxItemKeywordCnxnRec& r)
{
    f.Field(r.ExtnId);
    f.Field(r.ItemId);
    f.Field(r.KwdId);
    f.Field(r.CnxnFlags);
}

template <class F> void OxCvFields(F& f, TOxHighlightRec& r)
{
    f.Field(r.HltId);
    f.Field(r.Instance);
    f.Field(r.Style);
    f.Field(r.HltFlags);
    f.Field(r.CreationDate);
    f.Field(r.URL);
    f.Field(r.AnnotImageURL);
    f.Field(r.HighlightedText);
    f.Field(r.FirstPartText);
    f.Field(r.FirstPartInstance);
    f.Field(r.LastPartText);
    f.Field(r.LastPartInstance);
    f.Field(r.StartPoint);
    f.Field(r.EndPoint);
    f.Field(r.AnnotText);
}

template <class F> void OxCvFields(F& f, TOxHighlightedDocRec& r)
{
    f.Field(r.DocId);
    f.Field(r.URL);
    f.Field(r.PageTitle);
    f.Field(r.PageContent);
    f.Field(r.LastAccessed);
    f.Field(r.LastModified);
}

template <class F> void OxCvFields(F& f, TOxHighlightedDocSmryRec& r)
{
    f.Field(r.DocId);
    f.Field(r.PageTitle);
    f.Field(r.URL);
}

template <class F> void OxCvFields(F& f, TOxReferenceFormatFieldRec& r)
{
    f.Field(r.FieldId);
    f.Field(r.FormatId);
    f.Field(r.Index);
    f.Field(r.FieldName);
    f.Field(r.FieldType);
    f.Field(r.FormatString);
    f.Field(r.DateFormat);
    f.Field(r.Color);
    f.Field(r.FontSize);
    f.Field(r.FontName);
    f.Field(r.FontStyle);
}

template <class F> void OxCvFields(F& f, TOxCvAlarmRec& r)
{
    f.Field(r.Id);
    f.Field(r.AlarmTime);
    f.Field(r.AlarmSnoozeUntil);
    f.Field(r.AlarmFlags);
    f.Field(r.AlarmSeverity);
    f.Field(r.AlarmSound);
    f.Field(r.AlarmText);
}

template <class F> void OxCvFields(F& f, TOxCvTaskRec& r)
{
    f.Field(r.Id);
    f.Field(r.StartDate);
    f.Field(r.FinishDate);
    f.Field(r.ActualStartDate);
    f.Field(r.ActualFinishDate);
    f.Field(r.Status);
    f.Field(r.Priority);
    f.Field(r.PercentCmpl);
    f.Field(r.TaskFlags);
    f.Field(r.TaskOwnerName);
    f.Field(r.TaskOwnerId);
}

template <class F> void OxCvFields(F& f, TOxCvRecurrenceExtnRec& r)
{
    f.Field(r.ExtnId);
    f.Field(r.RecurrenceInfo);
    f.Field(r.StartDate);
    f.Field(r.FinishDate);
    f.Field(r.NumOccurrences);
}

// The time-out is not carried: a record read has 0.
template <class F> void OxCvFields(F& f, TOxCvDiscServerRec& r)
{
    f.Field(r.Id);
    f.Field(r.Host);
    f.Field(r.Port);
    f.Field(r.DiscServerFlags);
    f.Field(r.EncryptedUserName);
    f.Field(r.EncryptedPassword);
    f.Field(r.FullName);
    f.Field(r.Organization);
    f.Field(r.EmailAddr);
    f.Field(r.ReplyAddr);
    f.Field(r.SvrLastAccessed);
    if constexpr (F::Reading)
        r.DiscServerTimeout = 0;
}

template <class F> void OxCvFields(F& f, TOxCvDiscGroupRec& r)
{
    f.Field(r.Id);
    f.Field(r.MsgIndexLow);
    f.Field(r.MsgIndexHigh);
    f.Field(r.NumUnread);
    f.Field(r.NumDownloaded);
    f.Field(r.SvrMsgLow);
    f.Field(r.SvrMsgHigh);
    f.Field(r.SvrMsgCount);
    f.Field(r.DiscGroupFlags);
    f.Field(r.GroupLastAccessed);
    f.Field(r.MsgGaps);
}

template <class F> void OxCvFields(F& f, TOxCvDiscPostingRec& r)
{
    f.Field(r.Id);
    f.Field(r.MsgId);
    f.Field(r.MsgIndex);
    f.Field(r.FromName);
    f.Field(r.FromEmail);
    f.Field(r.Subject);
    f.Field(r.PostDate);
    f.Field(r.MsgRefs);
    f.Field(r.Size);
    f.Field(r.NumLines);
    f.Field(r.DiscPostFlags);
}

template <class F> void OxCvFields(F& f, TOxCvSearchItemRec& r)
{
    f.Field(r.Id);
    f.Field(r.SearchFlags);
    f.Field(r.TargetItemType);
    OxCvFields(f, r.LookInRelship);
    f.Field(r.TargetReposIds);
    f.Field(r.SearchTermsXmlString);
}

// A search result: the text id and its hit count.
template <class F> void OxCvFields(F& f, TOxWordIndexRec& r)
{
    f.Field(r.TextId);
    f.Field(r.HitCount);
}

template <class F> void OxCvFields(F& f, TOxServiceInfoRec& r)
{
    f.Field(r.RepositoryId);
    f.Field(r.ServiceVersion);
    f.Field(r.ReposVersion);
    f.Field(r.Reserved);
}

// One change of a poll's event, as the local agent reports its own.
template <class F> void OxCvFields(F& f, TOxChangeItem& r)
{
    f.Field(r.EntityKind);
    OxCvFields(f, r.EntityId);
    f.Field(r.TypeCode);
    f.Field(r.ChangeKind);
    OxCvFields(f, r.FromId);
    OxCvFields(f, r.ToId);
    f.Field(r.Nature);
    f.Field(r.Flag);
}

// A custom-attribute value: ExtnId, TypeId, ValueType, HasValue, then the
// value by its type. Dates, times and money are sent from the value itself
// (a TOxDateTime, QDateTime, QDate, QTime or number), never through a
// locale's text form. Writing a present value of a type outside 0..7 raises
// "StoreItemCAttribValueExtn: Invalid custom attribute value seen (<type>)"
// (code 5) before anything is written; reading one raises "Invalid Invalid
// custom attribute value (<type>) received from server repository <peer>."
// (code 10). A value read without HasValue is null.
void OxCvWriteCAttribValue(TOxCvFieldWriter& f, const TOxItemCAttribValueExtnRec& r);
void OxCvReadCAttribValue(TOxCvFieldReader& f, TOxItemCAttribValueExtnRec& r);
template <class F> void OxCvFields(F& f, TOxItemCAttribValueExtnRec& r)
{
    if constexpr (std::is_same_v<F, TOxCvFieldReader>)
        OxCvReadCAttribValue(f, r);
    else if constexpr (std::is_same_v<F, TOxCvFieldWriter>)
        OxCvWriteCAttribValue(f, r);
    else {
        f.Field(r.ExtnId);
        f.Field(r.TypeId);
    }
}

// Search criteria: a list of term groups, each a list of factors: Kind byte
// (0 simple, 1 nested), Field byte, CAField text, Condition byte, Value text
// and, for a nested factor, its own criteria.
void OxCvWriteCriteria(TOxCvFieldWriter& f, const TOxCvReposSearchExpression& criteria);
void OxCvReadCriteria(TOxCvFieldReader& f, TOxCvReposSearchExpression& criteria);

// A change event of a poll: Kind byte, list of change items, OwnChange bool.
void OxCvWriteChange(TOxCvFieldWriter& f, const TOxCvReposChangeDescriptor& change, bool ownChange);
// A change item that fails to read is not added; the failure passes on.
void OxCvReadChange(TOxCvFieldReader& f, TOxCvReposChangeDescriptor& change, bool& ownChange);

// The text form of a record filter's conditions (FilterText); its options
// travel as FilterOptions. Reading a text that is not this form raises
// EOxRepositoryException "Invalid filter text" (code 5); the listing's agent
// checks the fields against its own.
QString OxRecordFilterToText(const TOxRecordFilter& filter);
TOxRecordFilter OxRecordFilterFromText(const QString& text, quint8 options);

// ---- Requests and answers ----

// Shapes of request and answer bodies after the code or the result. Each has
// a Fields(F&) that both ends use.
struct TOxCvNoFields {
    template <class F> void Fields(F&) { }
};

template <class T> struct TOxCvValue {
    T Value {};
    template <class F> void Fields(F& f) { f.Field(Value); }
};

template <class T1, class T2> struct TOxCvPair {
    T1 First {};
    T2 Second {};
    template <class F> void Fields(F& f)
    {
        f.Field(First);
        f.Field(Second);
    }
};

template <class T1, class T2, class T3> struct TOxCvTriple {
    T1 First {};
    T2 Second {};
    T3 Third {};
    template <class F> void Fields(F& f)
    {
        f.Field(First);
        f.Field(Second);
        f.Field(Third);
    }
};

// Found bool, then the record only when found.
template <class R> struct TOxCvFound {
    bool Found = false;
    R Rec {};
    template <class F> void Fields(F& f)
    {
        f.Field(Found);
        if (Found)
            f.Field(Rec);
    }
};

// A record sent whole.
template <class R> struct TOxCvRecord {
    R Rec {};
    template <class F> void Fields(F& f) { f.Field(Rec); }
};

using TOxCvIdRequest = TOxCvValue<QString>;
using TOxCvIntRequest = TOxCvValue<qint32>;
using TOxCvTextList = TOxCvValue<QStringList>;
template <class R> using TOxCvRecList = TOxCvValue<QList<R>>;

struct TOxCvSessionCtlRequest {
    qint32 Option = 0;
    QByteArray InData;
    bool WantOutput = false;
    qint32 BufSize = 0;
    template <class F> void Fields(F& f)
    {
        f.Field(Option);
        f.Field(InData);
        f.Field(WantOutput);
        f.Field(BufSize);
    }
};

// Control result byte; on 0 with WantOutput the output bytes, on 0 without
// it the size, on 14 the size needed. WantOutput comes from the request.
struct TOxCvSessionCtlAnswer {
    bool WantOutput = false;
    quint8 Result = 0;
    QByteArray Output;
    qint32 Size = 0;
    template <class F> void Fields(F& f)
    {
        f.Field(Result);
        if (Result == 0 && WantOutput)
            f.Field(Output);
        else if (Result == 0 || Result == reInsufficientBuffer)
            f.Field(Size);
    }
};

struct TOxCvIndexReqRequest {
    quint8 ReqType = 0;
    QString EntityId;
    quint8 EntityType = 0;
    qint32 EntitySubtype = 0;
    QString TextContent;
    template <class F> void Fields(F& f)
    {
        f.Field(ReqType);
        f.Field(EntityId);
        f.Field(EntityType);
        f.Field(EntitySubtype);
        f.Field(TextContent);
    }
};

// ItemId, natures, relationship ends.
using TOxCvRelshipsRequest = TOxCvTriple<QString, quint8, quint8>;
// ItemId, extension kinds as a bit mask of every kind.
using TOxCvExtensionsRequest = TOxCvPair<QString, quint32>;
// A prefix or look-in text and whether a progress event runs.
using TOxCvProgressRequest = TOxCvPair<QString, bool>;

struct TOxCvCategoryRequest {
    QString LookInItemId;
    QString Categories;
    bool HasProgress = false;
    template <class F> void Fields(F& f)
    {
        f.Field(LookInItemId);
        f.Field(Categories);
        f.Field(HasProgress);
    }
};

struct TOxCvSearchRequest {
    bool AllTypes = false;
    quint8 ItemType = 0;
    QString LookInItemId;
    // What a reader fills; a writer sends CriteriaIn when it is set.
    std::shared_ptr<TOxCvReposSearchExpression> Criteria = std::make_shared<TOxCvReposSearchExpression>();
    const TOxCvReposSearchExpression* CriteriaIn = nullptr;
    qint32 Option = 0;
    bool ExcludeDeleted = false;
    qint32 MaxResults = 0;
    bool HasProgress = false;
    template <class F> void Fields(F& f)
    {
        f.Field(AllTypes);
        f.Field(ItemType);
        f.Field(LookInItemId);
        if constexpr (F::Reading)
            OxCvReadCriteria(f, *Criteria);
        else
            OxCvWriteCriteria(f, CriteriaIn ? *CriteriaIn : *Criteria);
        f.Field(Option);
        f.Field(ExcludeDeleted);
        f.Field(MaxResults);
        f.Field(HasProgress);
    }
};

// The search result; on 0 the results and the total count of matches.
struct TOxCvSearchAnswer {
    qint32 SearchResult = 0;
    QList<TOxWordIndexRec> Results;
    qint32 TotalCount = 0;
    template <class F> void Fields(F& f)
    {
        f.Field(SearchResult);
        if (SearchResult != 0)
            return;
        f.Field(Results);
        f.Field(TotalCount);
    }
};

// The keyword chunk: whether all were read, then always FirstIndex and the
// full keywords.
struct TOxCvKeywordChunkAnswer {
    bool Found = false;
    qint32 FirstIndex = 0;
    QStringList Keywords;
    template <class F> void Fields(F& f)
    {
        f.Field(Found);
        f.Field(FirstIndex);
        f.Field(Keywords);
    }
};

// ParentId, keyword, case-insensitive.
using TOxCvFindKeywordRequest = TOxCvTriple<qint32, QString, bool>;
// Found and, in every case, the path found (the root first).
using TOxCvKeywordPathAnswer = TOxCvPair<bool, QList<TOxKeywordIndexRec>>;

struct TOxCvChunkRequest {
    QString Url; // only for a document's highlights
    qint32 Start = 0;
    qint32 Count = 0;
    bool WithContent = false; // only for highlighted documents
    quint8 SortOrder = 0;
    QString FilterText;
    quint8 FilterOptions = 0;
    bool Descending = false;
    bool HasUrl = false;
    bool HasWithContent = false;
    template <class F> void Fields(F& f)
    {
        if (HasUrl)
            f.Field(Url);
        f.Field(Start);
        f.Field(Count);
        if (HasWithContent)
            f.Field(WithContent);
        f.Field(SortOrder);
        f.Field(FilterText);
        f.Field(FilterOptions);
        f.Field(Descending);
    }
};

struct TOxCvTaskIterRequest {
    quint8 SortOrder = 0;
    QString FilterText;
    quint8 FilterOptions = 0;
    bool Descending = false;
    template <class F> void Fields(F& f)
    {
        f.Field(SortOrder);
        f.Field(FilterText);
        f.Field(FilterOptions);
        f.Field(Descending);
    }
};

// Count, then Count task records; WantRecords (not on the wire) false reads
// only the count.
struct TOxCvTaskIterNextAnswer {
    bool WantRecords = true;
    qint32 Count = 0;
    QList<TOxCvTaskRec> Tasks;
    template <class F> void Fields(F& f)
    {
        f.Field(Count);
        if constexpr (F::Reading) {
            if (!WantRecords)
                return;
            if (Count < 0)
                f.RaiseInvalid();
            for (qint32 i = 0; i < Count; ++i) {
                TOxCvTaskRec rec;
                f.Field(rec);
                Tasks.append(rec);
            }
        } else {
            for (TOxCvTaskRec& rec : Tasks)
                f.Field(rec);
        }
    }
};

// The content that follows the answer: its size and whether it is encrypted.
using TOxCvContentAnswer = TOxCvPair<qint64, bool>;

struct TOxCvWriteContentRequest {
    QString Id;
    qint64 Size = 0;
    bool Encrypted = false;
    template <class F> void Fields(F& f)
    {
        f.Field(Id);
        f.Field(Size);
        f.Field(Encrypted);
    }
};

using TOxCvItemCategoriesRequest = TOxCvPair<QString, QStringList>;
// Found, then the position also when not found.
using TOxCvFindPositionAnswer = TOxCvPair<bool, qint32>;
// Url, WithContent.
using TOxCvHighlightedDocRequest = TOxCvPair<QString, bool>;
// DocId, new Url.
using TOxCvDocUrlRequest = TOxCvPair<qint32, QString>;
// IteratorId, MaxCount.
using TOxCvTaskIterNextRequest = TOxCvPair<qint32, qint32>;

// The authentication server's host and port.
using TOxCvAuthServerAnswer = TOxCvPair<QString, qint32>;

// The password callback's reply: password, supplied.
using TOxCvPasswordReply = TOxCvPair<QString, bool>;

// ---- The operation table ----

// Which placeholder of an operation's failure text names what.
enum TOxCvFailArgs : quint8 {
    cfaHost, // only the server's host
    cfaTextHost, // the operation's text argument, then the host
    cfaIntHost, // its integer argument, then the host
    cfaHostInt, // the host, then the integer argument
    cfaHostText, // the host, then the text argument
    cfaHostIntText, // the host, the parent id and the keyword
};

// Every operation that sends a request, and the requests of no operation.
enum class TOxCvOp : quint8 {
    ServiceInfo,
    UserId,
    AuthServerInfo,
    StartTransaction,
    CommitTransaction,
    RollbackTransaction,
    RefreshDatasets,
    SessionCtl,
    PostIndexServiceReq,
    GetNumPendingIndexServiceReqs,
    GetItemCount,
    GetRootItemId,
    ReadItemRec,
    WriteItemRec,
    DeleteItemRec,
    GetItemIdsByType,
    ReadDocBaseItemRec,
    WriteDocBaseItemRec,
    DeleteDocBaseItemRec,
    OpenContentReadStream,
    CloseContentWriteStream,
    ReadFileItemRec,
    WriteFileItemRec,
    DeleteFileItemRec,
    FindFileItemsByUrlHash,
    FindFileItemsByUrl,
    FindFileItemsByUrlPrefix,
    ReadRelshipRec,
    WriteRelshipRec,
    DeleteRelshipRec,
    GetRelshipIds,
    ReadRelshipRecs,
    HasChildRelships,
    ReadAssociationRec,
    WriteAssociationRec,
    DeleteAssociationRec,
    ReadTrashRelshipRec,
    WriteTrashRelshipRec,
    DeleteTrashRelshipRec,
    ReadExtensionRec,
    GetExtensionIds,
    ReadExtensionRecs,
    WriteExtensionRec,
    DeleteExtensionRec,
    GetCategories,
    SetCategories,
    GetItemCategories,
    SetItemCategories,
    DeleteItemCategories,
    GetItemsByCategories,
    SearchItems,
    GetAssnCaptions,
    SetAssnCaptions,
    AddAssnCaption,
    DeleteAssnCaption,
    ReadCAttribSetTypeExtnRec,
    WriteCAttribSetTypeExtnRec,
    DeleteCAttribSetTypeExtnRec,
    GetItemsWithCAttribSet,
    ReadCAttribTypeRec,
    WriteCAttribTypeRec,
    DeleteCAttribTypeRec,
    ReadCAttribValueExtnRec,
    StoreItemCAttribValueExtn,
    DeleteCAttribValueExtnRec,
    ReadLocalRepositoryRec,
    WriteLocalRepositoryRec,
    DeleteLocalRepositoryRec,
    ReadServerRepositoryRec,
    WriteServerRepositoryRec,
    DeleteServerRepositoryRec,
    ReadEmailRec,
    WriteEmailRec,
    DeleteEmailRec,
    ReadNoteRec,
    WriteNoteRec,
    DeleteNoteRec,
    ReadAccessControlExtnRec,
    WriteAccessControlExtnRec,
    DeleteAccessControlExtnRec,
    ReadItemAccessControlRecs,
    ReadLockExtnRec,
    WriteLockExtnRec,
    DeleteLockExtnRec,
    GetLockExtnIds,
    ReadDynSiteParamRec,
    ReadDynSiteParamRecs,
    WriteDynSiteParamRec,
    DeleteDynSiteParamRec,
    ReadDirWatcherRec,
    WriteDirWatcherRec,
    DeleteDirWatcherRec,
    GetQuickFileKeywordCount,
    GetQuickFileKeywords,
    FindQuickFileKeyword,
    FindQuickFileKeywordId,
    ReadKeywordIndexRec,
    FindKeywordIndexRec,
    WriteKeywordIndexRec,
    DeleteKeywordIndexRec,
    GetKeywordPath,
    ReadKeywordExtnRec,
    WriteKeywordExtnRec,
    DeleteKeywordExtnRec,
    GetItemKeywordCnxns,
    ReadHighlightRec,
    GetHighlightsOfUrl,
    WriteHighlightRec,
    DeleteHighlightRec,
    FindHighlightedDoc,
    WriteHighlightedDocRec,
    DeleteHighlightedDocRec,
    FindHighlightedDocsByUrlPrefix,
    ChangeHighlightedDocUrl,
    GetHighlightedDocCount,
    ListHighlightedDocs,
    CountHighlightsOfUrl,
    ListHighlightsOfUrl,
    GetHighlightCount,
    ListHighlights,
    ReadReferenceFormatFieldRec,
    GetReferenceFormatFields,
    WriteReferenceFormatFieldRec,
    DeleteReferenceFormatFieldRec,
    ReadAlarmRec,
    WriteAlarmRec,
    DeleteAlarmRec,
    ReadTaskRec,
    WriteTaskRec,
    DeleteTaskRec,
    GetTaskCount,
    CreateTaskIterator,
    ReadRecurrenceExtnRec,
    WriteRecurrenceExtnRec,
    DeleteRecurrenceExtnRec,
    ReadDiscServerRec,
    WriteDiscServerRec,
    DeleteDiscServerRec,
    ReadDiscGroupRec,
    WriteDiscGroupRec,
    DeleteDiscGroupRec,
    ReadDiscPostingRec,
    FindDiscPostingByMsgId,
    WriteDiscPostingRec,
    DeleteDiscPostingRec,
    ReadSearchItemRec,
    WriteSearchItemRec,
    DeleteSearchItemRec,
    PollChanges,
    TaskIterFree,
    TaskIterFirst,
    TaskIterNext,
    Count_
};

// Flags of an operation.
constexpr quint8 cofAcceptsNotFound = 1; // result 6 is an empty answer
constexpr quint8 cofPollAfter = 2; // a change poll follows a success
constexpr quint8 cofPollIfDue = 4; // a due change poll follows the answer
constexpr quint8 cofProgress = 8; // takes a progress event (HasProgress is the last request field)

struct TOxCvOpInfo {
    TOxCvOp Op;
    qint32 Code;
    // The operation of IOxCvRepository (or of this protocol) it stands for.
    const char* Name;
    // The failure text without the agent's prefix.
    const char* FailureText;
    TOxCvFailArgs FailArgs;
    quint8 Flags;
};

const TOxCvOpInfo& OxCvOpInfo(TOxCvOp op);
// Null for a code no operation sends.
const TOxCvOpInfo* OxCvOpByCode(qint32 code);
// Every operation, in the order of TOxCvOp.
const QList<TOxCvOpInfo>& OxCvOps();

// The operation's failure text with the prefix, the host and its argument
// (text or integer, as FailArgs says) filled in.
QString OxCvFailureMessage(const TOxCvOpInfo& info, const QString& host, const QString& textArg = {}, qint64 intArg = 0,
    const QString& secondText = {});

// ---- Request and answer shapes per operation ----

template <TOxCvOp Op> struct TOxCvShape;

#define OX_CV_SHAPE(op, request, answer)                                                                               \
    template <> struct TOxCvShape<TOxCvOp::op> {                                                                       \
        using Request = request;                                                                                       \
        using Answer = answer;                                                                                         \
    };

OX_CV_SHAPE(ServiceInfo, TOxCvNoFields, TOxCvRecord<TOxServiceInfoRec>)
OX_CV_SHAPE(UserId, TOxCvNoFields, TOxCvValue<QString>)
OX_CV_SHAPE(AuthServerInfo, TOxCvNoFields, TOxCvAuthServerAnswer)
OX_CV_SHAPE(StartTransaction, TOxCvNoFields, TOxCvValue<bool>)
OX_CV_SHAPE(CommitTransaction, TOxCvNoFields, TOxCvNoFields)
OX_CV_SHAPE(RollbackTransaction, TOxCvNoFields, TOxCvNoFields)
OX_CV_SHAPE(RefreshDatasets, TOxCvNoFields, TOxCvNoFields)
OX_CV_SHAPE(SessionCtl, TOxCvSessionCtlRequest, TOxCvSessionCtlAnswer)
OX_CV_SHAPE(PostIndexServiceReq, TOxCvIndexReqRequest, TOxCvNoFields)
OX_CV_SHAPE(GetNumPendingIndexServiceReqs, TOxCvNoFields, TOxCvValue<qint32>)
// documentsOnly travels in the item type's byte: 1 or 0.
OX_CV_SHAPE(GetItemCount, TOxCvValue<bool>, TOxCvValue<qint32>)
OX_CV_SHAPE(GetRootItemId, TOxCvNoFields, TOxCvValue<QString>)
OX_CV_SHAPE(ReadItemRec, TOxCvIdRequest, TOxCvFound<TOxCvItemRec>)
OX_CV_SHAPE(WriteItemRec, TOxCvRecord<TOxCvItemRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteItemRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(GetItemIdsByType, TOxCvValue<quint8>, TOxCvTextList)
OX_CV_SHAPE(ReadDocBaseItemRec, TOxCvIdRequest, TOxCvFound<TOxCvDocBaseItemRec>)
OX_CV_SHAPE(WriteDocBaseItemRec, TOxCvRecord<TOxCvDocBaseItemRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteDocBaseItemRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(OpenContentReadStream, TOxCvIdRequest, TOxCvContentAnswer)
OX_CV_SHAPE(CloseContentWriteStream, TOxCvWriteContentRequest, TOxCvNoFields)
OX_CV_SHAPE(ReadFileItemRec, TOxCvIdRequest, TOxCvFound<TOxCvFileItemRec>)
OX_CV_SHAPE(WriteFileItemRec, TOxCvRecord<TOxCvFileItemRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteFileItemRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(FindFileItemsByUrlHash, TOxCvIntRequest, TOxCvTextList)
OX_CV_SHAPE(FindFileItemsByUrl, TOxCvIdRequest, TOxCvTextList)
OX_CV_SHAPE(FindFileItemsByUrlPrefix, TOxCvProgressRequest, TOxCvTextList)
OX_CV_SHAPE(ReadRelshipRec, TOxCvIdRequest, TOxCvFound<TOxCvRelshipRec>)
OX_CV_SHAPE(WriteRelshipRec, TOxCvRecord<TOxCvRelshipRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteRelshipRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(GetRelshipIds, TOxCvRelshipsRequest, TOxCvTextList)
OX_CV_SHAPE(ReadRelshipRecs, TOxCvRelshipsRequest, TOxCvRecList<TOxCvRelshipRec>)
OX_CV_SHAPE(HasChildRelships, TOxCvIdRequest, TOxCvValue<bool>)
OX_CV_SHAPE(ReadAssociationRec, TOxCvIdRequest, TOxCvFound<TOxCvAssociationRec>)
OX_CV_SHAPE(WriteAssociationRec, TOxCvRecord<TOxCvAssociationRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteAssociationRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(ReadTrashRelshipRec, TOxCvIdRequest, TOxCvFound<TOxCvTrashRelshipRec>)
OX_CV_SHAPE(WriteTrashRelshipRec, TOxCvRecord<TOxCvTrashRelshipRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteTrashRelshipRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(ReadExtensionRec, TOxCvIdRequest, TOxCvFound<TOxCvExtensionRec>)
OX_CV_SHAPE(GetExtensionIds, TOxCvExtensionsRequest, TOxCvTextList)
OX_CV_SHAPE(ReadExtensionRecs, TOxCvExtensionsRequest, TOxCvRecList<TOxCvExtensionRec>)
OX_CV_SHAPE(WriteExtensionRec, TOxCvRecord<TOxCvExtensionRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteExtensionRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(GetCategories, TOxCvNoFields, TOxCvTextList)
OX_CV_SHAPE(SetCategories, TOxCvTextList, TOxCvNoFields)
OX_CV_SHAPE(GetItemCategories, TOxCvIdRequest, TOxCvTextList)
OX_CV_SHAPE(SetItemCategories, TOxCvItemCategoriesRequest, TOxCvNoFields)
OX_CV_SHAPE(DeleteItemCategories, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(GetItemsByCategories, TOxCvCategoryRequest, TOxCvTextList)
OX_CV_SHAPE(SearchItems, TOxCvSearchRequest, TOxCvSearchAnswer)
OX_CV_SHAPE(GetAssnCaptions, TOxCvNoFields, TOxCvTextList)
OX_CV_SHAPE(SetAssnCaptions, TOxCvTextList, TOxCvNoFields)
OX_CV_SHAPE(AddAssnCaption, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(DeleteAssnCaption, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(ReadCAttribSetTypeExtnRec, TOxCvIdRequest, TOxCvFound<TOxItemCAttribSetTypeExtnRec>)
OX_CV_SHAPE(WriteCAttribSetTypeExtnRec, TOxCvRecord<TOxItemCAttribSetTypeExtnRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteCAttribSetTypeExtnRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(GetItemsWithCAttribSet, TOxCvIdRequest, TOxCvTextList)
OX_CV_SHAPE(ReadCAttribTypeRec, TOxCvIdRequest, TOxCvFound<TOxCAttribTypeItemRec>)
OX_CV_SHAPE(WriteCAttribTypeRec, TOxCvRecord<TOxCAttribTypeItemRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteCAttribTypeRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(ReadCAttribValueExtnRec, TOxCvIdRequest, TOxCvFound<TOxItemCAttribValueExtnRec>)
OX_CV_SHAPE(StoreItemCAttribValueExtn, TOxCvRecord<TOxItemCAttribValueExtnRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteCAttribValueExtnRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(ReadLocalRepositoryRec, TOxCvIdRequest, TOxCvFound<TOxCvLocalRepositoryItemRec>)
OX_CV_SHAPE(WriteLocalRepositoryRec, TOxCvRecord<TOxCvLocalRepositoryItemRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteLocalRepositoryRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(ReadServerRepositoryRec, TOxCvIdRequest, TOxCvFound<TOxCvServerRepositoryItemRec>)
OX_CV_SHAPE(WriteServerRepositoryRec, TOxCvRecord<TOxCvServerRepositoryItemRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteServerRepositoryRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(ReadEmailRec, TOxCvIdRequest, TOxCvFound<TOxCvEmailItemRec>)
OX_CV_SHAPE(WriteEmailRec, TOxCvRecord<TOxCvEmailItemRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteEmailRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(ReadNoteRec, TOxCvIdRequest, TOxCvFound<TOxCvNoteItemRec>)
OX_CV_SHAPE(WriteNoteRec, TOxCvRecord<TOxCvNoteItemRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteNoteRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(ReadAccessControlExtnRec, TOxCvIdRequest, TOxCvFound<TOxAccessControlExtnRec>)
OX_CV_SHAPE(WriteAccessControlExtnRec, TOxCvRecord<TOxAccessControlExtnRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteAccessControlExtnRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(ReadItemAccessControlRecs, TOxCvIdRequest, TOxCvRecList<TOxAccessControlExtnRec>)
OX_CV_SHAPE(ReadLockExtnRec, TOxCvIdRequest, TOxCvFound<TOxLockExtnRec>)
OX_CV_SHAPE(WriteLockExtnRec, TOxCvRecord<TOxLockExtnRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteLockExtnRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(GetLockExtnIds, TOxCvNoFields, TOxCvTextList)
OX_CV_SHAPE(ReadDynSiteParamRec, TOxCvIdRequest, TOxCvFound<TOxDynSiteParamRec>)
OX_CV_SHAPE(ReadDynSiteParamRecs, TOxCvNoFields, TOxCvRecList<TOxDynSiteParamRec>)
OX_CV_SHAPE(WriteDynSiteParamRec, TOxCvRecord<TOxDynSiteParamRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteDynSiteParamRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(ReadDirWatcherRec, TOxCvIdRequest, TOxCvFound<TOxCvDirWatcherItemRec>)
OX_CV_SHAPE(WriteDirWatcherRec, TOxCvRecord<TOxCvDirWatcherItemRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteDirWatcherRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(GetQuickFileKeywordCount, TOxCvNoFields, TOxCvValue<qint32>)
OX_CV_SHAPE(GetQuickFileKeywords, TOxCvIntRequest, TOxCvKeywordChunkAnswer)
OX_CV_SHAPE(FindQuickFileKeyword, TOxCvIdRequest, TOxCvFindPositionAnswer)
OX_CV_SHAPE(FindQuickFileKeywordId, TOxCvIdRequest, TOxCvFound<qint32>)
OX_CV_SHAPE(ReadKeywordIndexRec, TOxCvIntRequest, TOxCvFound<TOxKeywordIndexRec>)
OX_CV_SHAPE(FindKeywordIndexRec, TOxCvFindKeywordRequest, TOxCvFound<TOxKeywordIndexRec>)
OX_CV_SHAPE(WriteKeywordIndexRec, TOxCvRecord<TOxKeywordIndexRec>, TOxCvValue<qint32>)
OX_CV_SHAPE(DeleteKeywordIndexRec, TOxCvIntRequest, TOxCvNoFields)
OX_CV_SHAPE(GetKeywordPath, TOxCvIntRequest, TOxCvKeywordPathAnswer)
OX_CV_SHAPE(ReadKeywordExtnRec, TOxCvIdRequest, TOxCvFound<TOxKeywordExtnRec>)
OX_CV_SHAPE(WriteKeywordExtnRec, TOxCvRecord<TOxKeywordExtnRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteKeywordExtnRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(GetItemKeywordCnxns, TOxCvIntRequest, TOxCvRecList<TOxItemKeywordCnxnRec>)
OX_CV_SHAPE(ReadHighlightRec, TOxCvIdRequest, TOxCvFound<TOxHighlightRec>)
OX_CV_SHAPE(GetHighlightsOfUrl, TOxCvIdRequest, TOxCvRecList<TOxHighlightRec>)
OX_CV_SHAPE(WriteHighlightRec, TOxCvRecord<TOxHighlightRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteHighlightRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(FindHighlightedDoc, TOxCvHighlightedDocRequest, TOxCvFound<TOxHighlightedDocRec>)
OX_CV_SHAPE(WriteHighlightedDocRec, TOxCvRecord<TOxHighlightedDocRec>, TOxCvValue<qint32>)
OX_CV_SHAPE(DeleteHighlightedDocRec, TOxCvIntRequest, TOxCvNoFields)
OX_CV_SHAPE(FindHighlightedDocsByUrlPrefix, TOxCvProgressRequest, TOxCvRecList<TOxHighlightedDocSmryRec>)
OX_CV_SHAPE(ChangeHighlightedDocUrl, TOxCvDocUrlRequest, TOxCvValue<bool>)
OX_CV_SHAPE(GetHighlightedDocCount, TOxCvNoFields, TOxCvValue<qint32>)
OX_CV_SHAPE(ListHighlightedDocs, TOxCvChunkRequest, TOxCvRecList<TOxHighlightedDocRec>)
OX_CV_SHAPE(CountHighlightsOfUrl, TOxCvIdRequest, TOxCvValue<qint32>)
OX_CV_SHAPE(ListHighlightsOfUrl, TOxCvChunkRequest, TOxCvRecList<TOxHighlightRec>)
OX_CV_SHAPE(GetHighlightCount, TOxCvNoFields, TOxCvValue<qint32>)
OX_CV_SHAPE(ListHighlights, TOxCvChunkRequest, TOxCvRecList<TOxHighlightRec>)
OX_CV_SHAPE(ReadReferenceFormatFieldRec, TOxCvIntRequest, TOxCvFound<TOxReferenceFormatFieldRec>)
OX_CV_SHAPE(GetReferenceFormatFields, TOxCvIdRequest, TOxCvRecList<TOxReferenceFormatFieldRec>)
OX_CV_SHAPE(WriteReferenceFormatFieldRec, TOxCvRecord<TOxReferenceFormatFieldRec>, TOxCvValue<qint32>)
OX_CV_SHAPE(DeleteReferenceFormatFieldRec, TOxCvIntRequest, TOxCvNoFields)
OX_CV_SHAPE(ReadAlarmRec, TOxCvIdRequest, TOxCvFound<TOxCvAlarmRec>)
OX_CV_SHAPE(WriteAlarmRec, TOxCvRecord<TOxCvAlarmRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteAlarmRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(ReadTaskRec, TOxCvIdRequest, TOxCvFound<TOxCvTaskRec>)
OX_CV_SHAPE(WriteTaskRec, TOxCvRecord<TOxCvTaskRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteTaskRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(GetTaskCount, TOxCvNoFields, TOxCvValue<qint32>)
OX_CV_SHAPE(CreateTaskIterator, TOxCvTaskIterRequest, TOxCvValue<qint32>)
OX_CV_SHAPE(ReadRecurrenceExtnRec, TOxCvIdRequest, TOxCvFound<TOxCvRecurrenceExtnRec>)
OX_CV_SHAPE(WriteRecurrenceExtnRec, TOxCvRecord<TOxCvRecurrenceExtnRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteRecurrenceExtnRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(ReadDiscServerRec, TOxCvIdRequest, TOxCvFound<TOxCvDiscServerRec>)
OX_CV_SHAPE(WriteDiscServerRec, TOxCvRecord<TOxCvDiscServerRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteDiscServerRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(ReadDiscGroupRec, TOxCvIdRequest, TOxCvFound<TOxCvDiscGroupRec>)
OX_CV_SHAPE(WriteDiscGroupRec, TOxCvRecord<TOxCvDiscGroupRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteDiscGroupRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(ReadDiscPostingRec, TOxCvIdRequest, TOxCvFound<TOxCvDiscPostingRec>)
OX_CV_SHAPE(FindDiscPostingByMsgId, TOxCvIdRequest, TOxCvFound<TOxCvDiscPostingRec>)
OX_CV_SHAPE(WriteDiscPostingRec, TOxCvRecord<TOxCvDiscPostingRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteDiscPostingRec, TOxCvIdRequest, TOxCvNoFields)
OX_CV_SHAPE(ReadSearchItemRec, TOxCvIdRequest, TOxCvFound<TOxCvSearchItemRec>)
OX_CV_SHAPE(WriteSearchItemRec, TOxCvRecord<TOxCvSearchItemRec>, TOxCvValue<QString>)
OX_CV_SHAPE(DeleteSearchItemRec, TOxCvIdRequest, TOxCvNoFields)
// PollFlag; the answer (Count, then the change events) is read one event at a
// time with OxCvReadChange.
OX_CV_SHAPE(PollChanges, TOxCvValue<quint8>, TOxCvNoFields)
OX_CV_SHAPE(TaskIterFree, TOxCvIntRequest, TOxCvNoFields)
OX_CV_SHAPE(TaskIterFirst, TOxCvIntRequest, TOxCvNoFields)
OX_CV_SHAPE(TaskIterNext, TOxCvTaskIterNextRequest, TOxCvTaskIterNextAnswer)

#undef OX_CV_SHAPE

// The chunk requests of the three highlight listings carry their optional
// fields by operation.
TOxCvChunkRequest OxCvChunkRequest(TOxCvOp op);

// ---- Bodies ----

// A request body: the code, then the request's fields.
template <TOxCvOp Op> void OxCvWriteRequest(TOxStream& stream, typename TOxCvShape<Op>::Request& request)
{
    TOxCvFieldWriter writer(stream);
    writer.Field(OxCvOpInfo(Op).Code);
    request.Fields(writer);
}

// Reads a request's fields after its code (the server has read the code).
template <TOxCvOp Op>
void OxCvReadRequest(TOxStream& stream, const QString& peer, typename TOxCvShape<Op>::Request& request)
{
    TOxCvFieldReader reader(stream, peer);
    request.Fields(reader);
}

// An answer body: the server result, then, on 0, the answer's fields.
template <TOxCvOp Op>
void OxCvWriteAnswer(TOxStream& stream, qint32 serverResult, typename TOxCvShape<Op>::Answer& answer)
{
    TOxCvFieldWriter writer(stream);
    writer.Field(serverResult);
    if (serverResult == OxCvResultOk)
        answer.Fields(writer);
}

// Reads an answer's fields after the result (the client has read it).
template <TOxCvOp Op>
void OxCvReadAnswer(TOxStream& stream, const QString& peer, typename TOxCvShape<Op>::Answer& answer)
{
    TOxCvFieldReader reader(stream, peer);
    answer.Fields(reader);
}
