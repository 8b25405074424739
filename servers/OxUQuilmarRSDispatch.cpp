// The repository server's operations: each request read and each answer
// written through the protocol's table, the work done by the local agent in
// the client's session, and the item model's access check wherever an item
// is read or changed.
#include "OxUCvAccessControlExtn.h"
#include "OxUCvProtocol.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUQuilmarRSServer.h"

namespace {

class TOxRSCall {
public:
    TOxRSCall(TOxQuilmarRSServer& server, TOxQuilmarRSSession& session, TOxQMTLServerCall& call, TOxStream& in,
        IOxCvRepository& agent)
        : Server(server)
        , Session(session)
        , Call(call)
        , In(in)
        , A(agent)
        , S(session.AgentSession)
    {
    }

    TOxQuilmarRSServer& Server;
    TOxQuilmarRSSession& Session;
    TOxQMTLServerCall& Call;
    TOxStream& In;
    IOxCvRepository& A;
    qint32 S;

    void Check(const QString& itemId, quint32 rights) { OxQuilmarRSCheckItem(Session, A, itemId, rights); }
    void CheckExtension(const QString& extnId, quint32 rights, const QString& newItemId = {})
    {
        TOxCvExtensionRec rec;
        if (A.ReadExtensionRec(S, extnId, rec))
            Check(rec.ItemId, rights);
        if (!newItemId.isEmpty())
            Check(newItemId, rights);
    }
    void CheckRelship(const QString& relshipId, quint32 rights)
    {
        TOxCvRelshipRec rec;
        if (A.ReadRelshipRec(S, relshipId, rec))
            Check(rec.FromItem.EntityId, rights);
    }
};

template <TOxCvOp Op, class Body> void Run(TOxRSCall& c, Body body)
{
    using TRequest = typename TOxCvShape<Op>::Request;
    TRequest request {};
    if constexpr (std::is_same_v<TRequest, TOxCvChunkRequest>)
        request = OxCvChunkRequest(Op);
    OxCvReadRequest<Op>(c.In, c.Session.PeerAddress, request);
    typename TOxCvShape<Op>::Answer answer {};
    body(request, answer);
    TOxMemoryStream out;
    OxCvWriteAnswer<Op>(out, OxCvResultOk, answer);
    c.Call.Answer = QByteArray(out.Memory(), out.GetSize());
}

// A look-up whose answer has no found flag of its own answers "not found"
// (an empty answer to the client) when nothing was found.
void FoundOrNotFound(bool found)
{
    if (!found)
        throw EOxRepositoryException(QStringLiteral("Not found."), reNotFound);
}

// Records of items, keyed by the item's id.
#define OX_RS_ITEM_RECORD(Name, Read, Write, Delete)                                                                   \
    case TOxCvOp::Read:                                                                                                \
        Run<TOxCvOp::Read>(c, [&](auto& rq, auto& an) {                                                                \
            an.Found = c.A.Read(c.S, rq.Value, an.Rec);                                                                \
            if (an.Found)                                                                                              \
                OxQuilmarRSCheckStoredItem(c.Session, rq.Value, OxAccessRead);                                         \
        });                                                                                                            \
        return true;                                                                                                   \
    case TOxCvOp::Write:                                                                                               \
        Run<TOxCvOp::Write>(c, [&](auto& rq, auto& an) {                                                               \
            c.Check(rq.Rec.Name, OxAccessWrite);                                                                       \
            c.A.Write(c.S, rq.Rec);                                                                                    \
            an.Value = rq.Rec.Name;                                                                                    \
        });                                                                                                            \
        return true;                                                                                                   \
    case TOxCvOp::Delete:                                                                                              \
        Run<TOxCvOp::Delete>(c, [&](auto& rq, auto&) {                                                                 \
            c.Check(rq.Value, OxAccessDelete);                                                                         \
            c.A.Delete(c.S, rq.Value);                                                                                 \
        });                                                                                                            \
        return true;

// Records of an item's extensions, keyed by the extension's id: reading them
// reads the item, changing them changes it.
#define OX_RS_EXTN_RECORD(Read, Write, Delete)                                                                         \
    case TOxCvOp::Read:                                                                                                \
        Run<TOxCvOp::Read>(c, [&](auto& rq, auto& an) {                                                                \
            c.CheckExtension(rq.Value, OxAccessRead);                                                                  \
            an.Found = c.A.Read(c.S, rq.Value, an.Rec);                                                                \
        });                                                                                                            \
        return true;                                                                                                   \
    case TOxCvOp::Write:                                                                                               \
        Run<TOxCvOp::Write>(c, [&](auto& rq, auto& an) {                                                               \
            c.CheckExtension(rq.Rec.ExtnId, OxAccessWrite);                                                            \
            c.A.Write(c.S, rq.Rec);                                                                                    \
            an.Value = rq.Rec.ExtnId;                                                                                  \
        });                                                                                                            \
        return true;                                                                                                   \
    case TOxCvOp::Delete:                                                                                              \
        Run<TOxCvOp::Delete>(c, [&](auto& rq, auto&) {                                                                 \
            c.CheckExtension(rq.Value, OxAccessWrite);                                                                 \
            c.A.Delete(c.S, rq.Value);                                                                                 \
        });                                                                                                            \
        return true;

// Records that belong to no item.
#define OX_RS_PLAIN_RECORD(Name, Read, Write, Delete)                                                                  \
    case TOxCvOp::Read:                                                                                                \
        Run<TOxCvOp::Read>(c, [&](auto& rq, auto& an) { an.Found = c.A.Read(c.S, rq.Value, an.Rec); });                \
        return true;                                                                                                   \
    case TOxCvOp::Write:                                                                                               \
        Run<TOxCvOp::Write>(c, [&](auto& rq, auto& an) {                                                               \
            c.A.Write(c.S, rq.Rec);                                                                                    \
            an.Value = rq.Rec.Name;                                                                                    \
        });                                                                                                            \
        return true;                                                                                                   \
    case TOxCvOp::Delete:                                                                                              \
        Run<TOxCvOp::Delete>(c, [&](auto& rq, auto&) { c.A.Delete(c.S, rq.Value); });                                  \
        return true;

bool ServeRecords(TOxRSCall& c, TOxCvOp op)
{
    switch (op) {
        OX_RS_ITEM_RECORD(Id, ReadItemRec, WriteItemRec, DeleteItemRec)
        OX_RS_ITEM_RECORD(Id, ReadDocBaseItemRec, WriteDocBaseItemRec, DeleteDocBaseItemRec)
        OX_RS_ITEM_RECORD(Id, ReadFileItemRec, WriteFileItemRec, DeleteFileItemRec)
        OX_RS_ITEM_RECORD(Id, ReadCAttribTypeRec, WriteCAttribTypeRec, DeleteCAttribTypeRec)
        OX_RS_ITEM_RECORD(Id, ReadLocalRepositoryRec, WriteLocalRepositoryRec, DeleteLocalRepositoryRec)
        OX_RS_ITEM_RECORD(Id, ReadServerRepositoryRec, WriteServerRepositoryRec, DeleteServerRepositoryRec)
        OX_RS_ITEM_RECORD(Id, ReadEmailRec, WriteEmailRec, DeleteEmailRec)
        OX_RS_ITEM_RECORD(Id, ReadNoteRec, WriteNoteRec, DeleteNoteRec)
        OX_RS_ITEM_RECORD(Id, ReadDirWatcherRec, WriteDirWatcherRec, DeleteDirWatcherRec)
        OX_RS_ITEM_RECORD(Id, ReadAlarmRec, WriteAlarmRec, DeleteAlarmRec)
        OX_RS_ITEM_RECORD(Id, ReadTaskRec, WriteTaskRec, DeleteTaskRec)
        OX_RS_ITEM_RECORD(Id, ReadDiscServerRec, WriteDiscServerRec, DeleteDiscServerRec)
        OX_RS_ITEM_RECORD(Id, ReadDiscGroupRec, WriteDiscGroupRec, DeleteDiscGroupRec)
        OX_RS_ITEM_RECORD(Id, ReadDiscPostingRec, WriteDiscPostingRec, DeleteDiscPostingRec)
        OX_RS_ITEM_RECORD(Id, ReadSearchItemRec, WriteSearchItemRec, DeleteSearchItemRec)
        OX_RS_EXTN_RECORD(ReadCAttribSetTypeExtnRec, WriteCAttribSetTypeExtnRec, DeleteCAttribSetTypeExtnRec)
        OX_RS_EXTN_RECORD(ReadCAttribValueExtnRec, StoreItemCAttribValueExtn, DeleteCAttribValueExtnRec)
        OX_RS_EXTN_RECORD(ReadAccessControlExtnRec, WriteAccessControlExtnRec, DeleteAccessControlExtnRec)
        OX_RS_EXTN_RECORD(ReadLockExtnRec, WriteLockExtnRec, DeleteLockExtnRec)
        OX_RS_EXTN_RECORD(ReadKeywordExtnRec, WriteKeywordExtnRec, DeleteKeywordExtnRec)
        OX_RS_EXTN_RECORD(ReadRecurrenceExtnRec, WriteRecurrenceExtnRec, DeleteRecurrenceExtnRec)
        OX_RS_PLAIN_RECORD(Id, ReadDynSiteParamRec, WriteDynSiteParamRec, DeleteDynSiteParamRec)
        OX_RS_PLAIN_RECORD(Id, ReadKeywordIndexRec, WriteKeywordIndexRec, DeleteKeywordIndexRec)
        OX_RS_PLAIN_RECORD(HltId, ReadHighlightRec, WriteHighlightRec, DeleteHighlightRec)
        OX_RS_PLAIN_RECORD(
            FieldId, ReadReferenceFormatFieldRec, WriteReferenceFormatFieldRec, DeleteReferenceFormatFieldRec)
    default:
        return false;
    }
}

#undef OX_RS_ITEM_RECORD
#undef OX_RS_EXTN_RECORD
#undef OX_RS_PLAIN_RECORD

// A relationship changes the item it leaves from: the parent of a child.
bool ServeRelationships(TOxRSCall& c, TOxCvOp op)
{
    switch (op) {
    case TOxCvOp::ReadRelshipRec:
        Run<TOxCvOp::ReadRelshipRec>(c, [&](auto& rq, auto& an) {
            c.CheckRelship(rq.Value, OxAccessRead);
            an.Found = c.A.ReadRelshipRec(c.S, rq.Value, an.Rec);
        });
        return true;
    case TOxCvOp::WriteRelshipRec:
        Run<TOxCvOp::WriteRelshipRec>(c, [&](auto& rq, auto& an) {
            TOxCvRelshipRec stored;
            if (c.A.ReadRelshipRec(c.S, rq.Rec.Id, stored))
                c.Check(stored.FromItem.EntityId, OxAccessWrite);
            else
                c.Check(rq.Rec.FromItem.EntityId, OxAccessCreate);
            c.Check(rq.Rec.FromItem.EntityId, OxAccessWrite);
            c.A.WriteRelshipRec(c.S, rq.Rec);
            an.Value = rq.Rec.Id;
        });
        return true;
    case TOxCvOp::DeleteRelshipRec:
        Run<TOxCvOp::DeleteRelshipRec>(c, [&](auto& rq, auto&) {
            c.CheckRelship(rq.Value, OxAccessWrite);
            c.A.DeleteRelshipRec(c.S, rq.Value);
        });
        return true;
    case TOxCvOp::GetRelshipIds:
        Run<TOxCvOp::GetRelshipIds>(c, [&](auto& rq, auto& an) {
            c.Check(rq.First, OxAccessRead);
            c.A.GetRelshipIds(c.S, rq.First, rq.Second, rq.Third, an.Value);
        });
        return true;
    case TOxCvOp::ReadRelshipRecs:
        Run<TOxCvOp::ReadRelshipRecs>(c, [&](auto& rq, auto& an) {
            c.Check(rq.First, OxAccessRead);
            c.A.ReadRelshipRecs(c.S, rq.First, rq.Second, rq.Third, an.Value);
        });
        return true;
    case TOxCvOp::HasChildRelships:
        Run<TOxCvOp::HasChildRelships>(c, [&](auto& rq, auto& an) {
            c.Check(rq.Value, OxAccessRead);
            an.Value = c.A.HasChildRelships(c.S, rq.Value);
        });
        return true;
    case TOxCvOp::ReadAssociationRec:
        Run<TOxCvOp::ReadAssociationRec>(c, [&](auto& rq, auto& an) {
            c.CheckRelship(rq.Value, OxAccessRead);
            an.Found = c.A.ReadAssociationRec(c.S, rq.Value, an.Rec);
        });
        return true;
    case TOxCvOp::WriteAssociationRec:
        Run<TOxCvOp::WriteAssociationRec>(c, [&](auto& rq, auto& an) {
            c.CheckRelship(rq.Rec.Id, OxAccessWrite);
            c.A.WriteAssociationRec(c.S, rq.Rec);
            an.Value = rq.Rec.Id;
        });
        return true;
    case TOxCvOp::DeleteAssociationRec:
        Run<TOxCvOp::DeleteAssociationRec>(c, [&](auto& rq, auto&) {
            c.CheckRelship(rq.Value, OxAccessWrite);
            c.A.DeleteAssociationRec(c.S, rq.Value);
        });
        return true;
    case TOxCvOp::ReadTrashRelshipRec:
        Run<TOxCvOp::ReadTrashRelshipRec>(c, [&](auto& rq, auto& an) {
            c.CheckRelship(rq.Value, OxAccessRead);
            an.Found = c.A.ReadTrashRelshipRec(c.S, rq.Value, an.Rec);
        });
        return true;
    case TOxCvOp::WriteTrashRelshipRec:
        Run<TOxCvOp::WriteTrashRelshipRec>(c, [&](auto& rq, auto& an) {
            c.CheckRelship(rq.Rec.Id, OxAccessWrite);
            c.A.WriteTrashRelshipRec(c.S, rq.Rec);
            an.Value = rq.Rec.Id;
        });
        return true;
    case TOxCvOp::DeleteTrashRelshipRec:
        Run<TOxCvOp::DeleteTrashRelshipRec>(c, [&](auto& rq, auto&) {
            c.CheckRelship(rq.Value, OxAccessWrite);
            c.A.DeleteTrashRelshipRec(c.S, rq.Value);
        });
        return true;
    case TOxCvOp::ReadExtensionRec:
        Run<TOxCvOp::ReadExtensionRec>(c, [&](auto& rq, auto& an) {
            c.CheckExtension(rq.Value, OxAccessRead);
            an.Found = c.A.ReadExtensionRec(c.S, rq.Value, an.Rec);
        });
        return true;
    case TOxCvOp::WriteExtensionRec:
        Run<TOxCvOp::WriteExtensionRec>(c, [&](auto& rq, auto& an) {
            c.CheckExtension(rq.Rec.Id, OxAccessWrite, rq.Rec.ItemId);
            c.A.WriteExtensionRec(c.S, rq.Rec);
            an.Value = rq.Rec.Id;
        });
        return true;
    case TOxCvOp::DeleteExtensionRec:
        Run<TOxCvOp::DeleteExtensionRec>(c, [&](auto& rq, auto&) {
            c.CheckExtension(rq.Value, OxAccessWrite);
            c.A.DeleteExtensionRec(c.S, rq.Value);
        });
        return true;
    case TOxCvOp::GetExtensionIds:
        Run<TOxCvOp::GetExtensionIds>(c, [&](auto& rq, auto& an) {
            c.Check(rq.First, OxAccessRead);
            c.A.GetExtensionIds(c.S, rq.First, rq.Second, an.Value);
        });
        return true;
    case TOxCvOp::ReadExtensionRecs:
        Run<TOxCvOp::ReadExtensionRecs>(c, [&](auto& rq, auto& an) {
            c.Check(rq.First, OxAccessRead);
            c.A.ReadExtensionRecs(c.S, rq.First, rq.Second, an.Value);
        });
        return true;
    case TOxCvOp::ReadItemAccessControlRecs:
        Run<TOxCvOp::ReadItemAccessControlRecs>(c, [&](auto& rq, auto& an) {
            c.Check(rq.Value, OxAccessRead);
            c.A.ReadItemAccessControlRecs(c.S, rq.Value, an.Value);
        });
        return true;
    case TOxCvOp::GetItemCategories:
        Run<TOxCvOp::GetItemCategories>(c, [&](auto& rq, auto& an) {
            c.Check(rq.Value, OxAccessRead);
            c.A.GetItemCategories(c.S, rq.Value, an.Value);
        });
        return true;
    case TOxCvOp::SetItemCategories:
        Run<TOxCvOp::SetItemCategories>(c, [&](auto& rq, auto&) {
            c.Check(rq.First, OxAccessWrite);
            c.A.SetItemCategories(c.S, rq.First, rq.Second);
        });
        return true;
    case TOxCvOp::DeleteItemCategories:
        Run<TOxCvOp::DeleteItemCategories>(c, [&](auto& rq, auto&) {
            c.Check(rq.Value, OxAccessWrite);
            c.A.DeleteItemCategories(c.S, rq.Value);
        });
        return true;
    default:
        return false;
    }
}

TOxReposProgressEvent Progress(TOxRSCall& c, bool hasProgress)
{
    if (!hasProgress)
        return {};
    // Each report asks the client whether to go on.
    return [&c](IOxCvRepository*, qint32 percent, bool& abort) {
        OxQuilmarRSCallback(
            c.Call, c.Session.PeerAddress,
            [percent](TOxCvFieldWriter& writer) {
                writer.Field(OxCvCallbackProgress);
                writer.Field(qint16(percent));
            },
            [&abort](TOxCvFieldReader& reader) { reader.Field(abort); });
    };
}

bool ServeLookups(TOxRSCall& c, TOxCvOp op)
{
    switch (op) {
    case TOxCvOp::GetItemCount:
        Run<TOxCvOp::GetItemCount>(c, [&](auto& rq, auto& an) { an.Value = c.A.GetItemCount(c.S, rq.Value); });
        return true;
    case TOxCvOp::GetRootItemId:
        Run<TOxCvOp::GetRootItemId>(c, [&](auto&, auto& an) { an.Value = c.A.GetRootItemId(c.S); });
        return true;
    case TOxCvOp::GetItemIdsByType:
        Run<TOxCvOp::GetItemIdsByType>(c, [&](auto& rq, auto& an) { c.A.GetItemIdsByType(c.S, rq.Value, an.Value); });
        return true;
    case TOxCvOp::FindFileItemsByUrlHash:
        Run<TOxCvOp::FindFileItemsByUrlHash>(
            c, [&](auto& rq, auto& an) { FoundOrNotFound(c.A.FindFileItemsByUrlHash(c.S, rq.Value, an.Value)); });
        return true;
    case TOxCvOp::FindFileItemsByUrl:
        Run<TOxCvOp::FindFileItemsByUrl>(
            c, [&](auto& rq, auto& an) { FoundOrNotFound(c.A.FindFileItemsByUrl(c.S, rq.Value, an.Value)); });
        return true;
    case TOxCvOp::FindFileItemsByUrlPrefix:
        Run<TOxCvOp::FindFileItemsByUrlPrefix>(c,
            [&](auto& rq, auto& an) { c.A.FindFileItemsByUrlPrefix(c.S, rq.First, an.Value, Progress(c, rq.Second)); });
        return true;
    case TOxCvOp::GetCategories:
        Run<TOxCvOp::GetCategories>(c, [&](auto&, auto& an) { c.A.GetCategories(c.S, an.Value); });
        return true;
    case TOxCvOp::SetCategories:
        Run<TOxCvOp::SetCategories>(c, [&](auto& rq, auto&) { c.A.SetCategories(c.S, rq.Value); });
        return true;
    case TOxCvOp::GetItemsByCategories:
        Run<TOxCvOp::GetItemsByCategories>(c, [&](auto& rq, auto& an) {
            c.A.GetItemsByCategories(c.S, rq.LookInItemId, rq.Categories, Progress(c, rq.HasProgress), an.Value);
        });
        return true;
    case TOxCvOp::SearchItems:
        Run<TOxCvOp::SearchItems>(c, [&](auto& rq, auto& an) {
            TOxWordIndexList results;
            an.SearchResult = c.A.SearchItems(c.S, rq.AllTypes, rq.ItemType, rq.LookInItemId, *rq.Criteria, results,
                rq.Option, rq.ExcludeDeleted, rq.MaxResults, Progress(c, rq.HasProgress), an.TotalCount);
            for (int i = 0; i < results.GetCount(); ++i)
                an.Results.append(*results.GetItem(i));
        });
        return true;
    case TOxCvOp::GetAssnCaptions:
        Run<TOxCvOp::GetAssnCaptions>(c, [&](auto&, auto& an) { c.A.GetAssnCaptions(c.S, an.Value); });
        return true;
    case TOxCvOp::SetAssnCaptions:
        Run<TOxCvOp::SetAssnCaptions>(c, [&](auto& rq, auto&) { c.A.SetAssnCaptions(c.S, rq.Value); });
        return true;
    case TOxCvOp::AddAssnCaption:
        Run<TOxCvOp::AddAssnCaption>(c, [&](auto& rq, auto&) { c.A.AddAssnCaption(c.S, rq.Value); });
        return true;
    case TOxCvOp::DeleteAssnCaption:
        Run<TOxCvOp::DeleteAssnCaption>(c, [&](auto& rq, auto&) { c.A.DeleteAssnCaption(c.S, rq.Value); });
        return true;
    case TOxCvOp::GetItemsWithCAttribSet:
        Run<TOxCvOp::GetItemsWithCAttribSet>(
            c, [&](auto& rq, auto& an) { c.A.GetItemsWithCAttribSet(c.S, rq.Value, an.Value); });
        return true;
    case TOxCvOp::GetLockExtnIds:
        Run<TOxCvOp::GetLockExtnIds>(c, [&](auto&, auto& an) { c.A.GetLockExtnIds(c.S, an.Value); });
        return true;
    case TOxCvOp::ReadDynSiteParamRecs:
        Run<TOxCvOp::ReadDynSiteParamRecs>(c, [&](auto&, auto& an) { c.A.ReadDynSiteParamRecs(c.S, an.Value); });
        return true;
    case TOxCvOp::GetQuickFileKeywordCount:
        Run<TOxCvOp::GetQuickFileKeywordCount>(
            c, [&](auto&, auto& an) { an.Value = c.A.GetQuickFileKeywordCount(c.S); });
        return true;
    case TOxCvOp::GetQuickFileKeywords:
        Run<TOxCvOp::GetQuickFileKeywords>(c, [&](auto& rq, auto& an) {
            an.Found = c.A.GetQuickFileKeywords(c.S, rq.Value, an.FirstIndex, an.Keywords);
        });
        return true;
    case TOxCvOp::FindQuickFileKeyword:
        Run<TOxCvOp::FindQuickFileKeyword>(
            c, [&](auto& rq, auto& an) { an.First = c.A.FindQuickFileKeyword(c.S, rq.Value, an.Second); });
        return true;
    case TOxCvOp::FindQuickFileKeywordId:
        Run<TOxCvOp::FindQuickFileKeywordId>(
            c, [&](auto& rq, auto& an) { an.Found = c.A.FindQuickFileKeywordId(c.S, rq.Value, an.Rec); });
        return true;
    case TOxCvOp::FindKeywordIndexRec:
        Run<TOxCvOp::FindKeywordIndexRec>(c, [&](auto& rq, auto& an) {
            an.Found = c.A.FindKeywordIndexRec(c.S, rq.First, rq.Second, rq.Third, an.Rec);
        });
        return true;
    case TOxCvOp::GetKeywordPath:
        Run<TOxCvOp::GetKeywordPath>(
            c, [&](auto& rq, auto& an) { an.First = c.A.GetKeywordPath(c.S, rq.Value, an.Second); });
        return true;
    case TOxCvOp::GetItemKeywordCnxns:
        Run<TOxCvOp::GetItemKeywordCnxns>(
            c, [&](auto& rq, auto& an) { c.A.GetItemKeywordCnxns(c.S, rq.Value, an.Value); });
        return true;
    case TOxCvOp::GetHighlightsOfUrl:
        Run<TOxCvOp::GetHighlightsOfUrl>(
            c, [&](auto& rq, auto& an) { c.A.GetHighlightsOfUrl(c.S, rq.Value, an.Value); });
        return true;
    case TOxCvOp::FindHighlightedDoc:
        Run<TOxCvOp::FindHighlightedDoc>(
            c, [&](auto& rq, auto& an) { an.Found = c.A.FindHighlightedDoc(c.S, rq.First, rq.Second, an.Rec); });
        return true;
    case TOxCvOp::WriteHighlightedDocRec:
        Run<TOxCvOp::WriteHighlightedDocRec>(c, [&](auto& rq, auto& an) {
            c.A.WriteHighlightedDocRec(c.S, rq.Rec);
            an.Value = rq.Rec.DocId;
        });
        return true;
    case TOxCvOp::DeleteHighlightedDocRec:
        Run<TOxCvOp::DeleteHighlightedDocRec>(c, [&](auto& rq, auto&) { c.A.DeleteHighlightedDocRec(c.S, rq.Value); });
        return true;
    case TOxCvOp::FindHighlightedDocsByUrlPrefix:
        Run<TOxCvOp::FindHighlightedDocsByUrlPrefix>(c, [&](auto& rq, auto& an) {
            c.A.FindHighlightedDocsByUrlPrefix(c.S, rq.First, an.Value, Progress(c, rq.Second));
        });
        return true;
    case TOxCvOp::ChangeHighlightedDocUrl:
        Run<TOxCvOp::ChangeHighlightedDocUrl>(
            c, [&](auto& rq, auto& an) { an.Value = c.A.ChangeHighlightedDocUrl(c.S, rq.First, rq.Second); });
        return true;
    case TOxCvOp::GetHighlightedDocCount:
        Run<TOxCvOp::GetHighlightedDocCount>(c, [&](auto&, auto& an) { an.Value = c.A.GetHighlightedDocCount(c.S); });
        return true;
    case TOxCvOp::ListHighlightedDocs:
        Run<TOxCvOp::ListHighlightedDocs>(c, [&](auto& rq, auto& an) {
            c.A.ListHighlightedDocs(c.S, rq.Start, rq.Count, rq.WithContent, rq.SortOrder,
                OxRecordFilterFromText(rq.FilterText, rq.FilterOptions), rq.Descending, an.Value);
        });
        return true;
    case TOxCvOp::CountHighlightsOfUrl:
        Run<TOxCvOp::CountHighlightsOfUrl>(
            c, [&](auto& rq, auto& an) { an.Value = c.A.CountHighlightsOfUrl(c.S, rq.Value); });
        return true;
    case TOxCvOp::ListHighlightsOfUrl:
        Run<TOxCvOp::ListHighlightsOfUrl>(c, [&](auto& rq, auto& an) {
            c.A.ListHighlightsOfUrl(c.S, rq.Url, rq.Start, rq.Count, rq.SortOrder,
                OxRecordFilterFromText(rq.FilterText, rq.FilterOptions), rq.Descending, an.Value);
        });
        return true;
    case TOxCvOp::GetHighlightCount:
        Run<TOxCvOp::GetHighlightCount>(c, [&](auto&, auto& an) { an.Value = c.A.GetHighlightCount(c.S); });
        return true;
    case TOxCvOp::ListHighlights:
        Run<TOxCvOp::ListHighlights>(c, [&](auto& rq, auto& an) {
            c.A.ListHighlights(c.S, rq.Start, rq.Count, rq.SortOrder,
                OxRecordFilterFromText(rq.FilterText, rq.FilterOptions), rq.Descending, an.Value);
        });
        return true;
    case TOxCvOp::GetReferenceFormatFields:
        Run<TOxCvOp::GetReferenceFormatFields>(
            c, [&](auto& rq, auto& an) { c.A.GetReferenceFormatFields(c.S, rq.Value, an.Value); });
        return true;
    case TOxCvOp::FindDiscPostingByMsgId:
        Run<TOxCvOp::FindDiscPostingByMsgId>(c, [&](auto& rq, auto& an) {
            an.Found = c.A.FindDiscPostingByMsgId(c.S, rq.Value, an.Rec);
            if (an.Found)
                c.Check(an.Rec.Id, OxAccessRead);
        });
        return true;
    case TOxCvOp::GetTaskCount:
        Run<TOxCvOp::GetTaskCount>(c, [&](auto&, auto& an) { an.Value = c.A.GetTaskCount(c.S); });
        return true;
    default:
        return false;
    }
}

} // namespace

bool OxQuilmarRSServeTable(TOxQuilmarRSServer& server, TOxQuilmarRSSession& session, TOxQMTLServerCall& call,
    TOxStream& in, IOxCvRepository& agent, TOxCvOp op)
{
    TOxRSCall c(server, session, call, in, agent);
    return ServeRecords(c, op) || ServeRelationships(c, op) || ServeLookups(c, op);
}

void OxQuilmarRSCheckItem(TOxQuilmarRSSession& session, IOxCvRepository& agent, const QString& itemId, quint32 rights)
{
    // Nothing stored, nothing to guard: the operation answers not found or
    // makes the item.
    TOxCvItemRec rec;
    if (itemId.isEmpty() || !agent.ReadItemRec(session.AgentSession, itemId, rec))
        return;
    OxQuilmarRSCheckStoredItem(session, itemId, rights);
}

void OxQuilmarRSCheckStoredItem(TOxQuilmarRSSession& session, const QString& itemId, quint32 rights)
{
    quint32 granted = 0;
    if (!session.Access->CheckAccess(itemId, session.UserId, rights, granted))
        throw EOxRepositoryException(QStringLiteral("Access denied."), reAccessDenied);
}
