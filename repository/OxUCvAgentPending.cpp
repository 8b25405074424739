#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"

// Operations whose rows are not built yet. The deletes that a cascading item
// delete reaches end quietly when there is nothing to delete and refuse
// otherwise, so that deleting items works while no such row can be written.

void TOxCvRepositoryAgentLocal::RequireNoRowsYet(
    qint32 session, int tableNumber, const char* column, const QString& key, const char* operation)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    const bool found = RunRead([&] {
        TOxSqliteStatement& statement
            = info.Statement(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?1 LIMIT 1")
                                 .arg(OxSqlName(LocalSchemaTableName(tableNumber)), OxSqlName(QLatin1String(column))));
        statement.BindText(1, key);
        const bool hasRow = statement.Step();
        statement.Reset();
        return hasRow;
    });
    if (found)
        RaiseNotSupported(operation);
}

void TOxCvRepositoryAgentLocal::DeleteItemExtensions(qint32 session, const QString& itemId)
{
    RequireNoRowsYet(session, tnExtensions, "ItemId", itemId, "DeleteItemExtensions");
}

void TOxCvRepositoryAgentLocal::DeleteReferenceFormatFields(qint32 session, const QString& formatId)
{
    RequireNoRowsYet(session, tnReferenceFormatFields, "FormatId", formatId, "DeleteReferenceFormatFields");
}

void TOxCvRepositoryAgentLocal::DeleteCAttribTypeValues(qint32 session, const QString& typeId)
{
    RequireNoRowsYet(session, tnItemCAttribValueExtns, "TypeId", typeId, "DeleteCAttribTypeValues");
}

void TOxCvRepositoryAgentLocal::DeleteCAttribSetValues(qint32 session, const QString& setId)
{
    RequireNoRowsYet(session, tnItemCAttribSetTypeExtns, "SetId", setId, "DeleteCAttribSetValues");
}

void TOxCvRepositoryAgentLocal::DeleteCAttribSetExtnsOfSet(qint32 session, const QString& setId)
{
    RequireNoRowsYet(session, tnItemCAttribSetTypeExtns, "SetId", setId, "DeleteCAttribSetExtnsOfSet");
}

bool TOxCvRepositoryAgentLocal::ReadDocBaseItemRec(qint32, const QString&, TOxCvDocBaseItemRec&)
{
    RaiseNotSupported("ReadDocBaseItemRec");
}

void TOxCvRepositoryAgentLocal::WriteDocBaseItemRec(qint32, TOxCvDocBaseItemRec&)
{
    RaiseNotSupported("WriteDocBaseItemRec");
}

void TOxCvRepositoryAgentLocal::DeleteDocBaseItemRec(qint32 session, const QString& id)
{
    RequireNoRowsYet(session, tnDocBaseItems, "Id", id, "DeleteDocBaseItemRec");
}

std::unique_ptr<TOxStream> TOxCvRepositoryAgentLocal::OpenContentReadStream(qint32, const QString&)
{
    RaiseNotSupported("OpenContentReadStream");
}

void TOxCvRepositoryAgentLocal::ReleaseContentStream(qint32, std::unique_ptr<TOxStream>)
{
    RaiseNotSupported("ReleaseContentStream");
}

std::unique_ptr<TOxStream> TOxCvRepositoryAgentLocal::OpenContentWriteStream(qint32, const QString&)
{
    RaiseNotSupported("OpenContentWriteStream");
}

void TOxCvRepositoryAgentLocal::CloseContentWriteStream(qint32, std::unique_ptr<TOxStream>)
{
    RaiseNotSupported("CloseContentWriteStream");
}

bool TOxCvRepositoryAgentLocal::ReadFileItemRec(qint32, const QString&, TOxCvFileItemRec&)
{
    RaiseNotSupported("ReadFileItemRec");
}

void TOxCvRepositoryAgentLocal::WriteFileItemRec(qint32, TOxCvFileItemRec&)
{
    RaiseNotSupported("WriteFileItemRec");
}

void TOxCvRepositoryAgentLocal::DeleteFileItemRec(qint32 session, const QString& id)
{
    RequireNoRowsYet(session, tnFileItems, "Id", id, "DeleteFileItemRec");
}

bool TOxCvRepositoryAgentLocal::FindFileItemsByUrlHash(qint32, qint32, QStringList&)
{
    RaiseNotSupported("FindFileItemsByUrlHash");
}

bool TOxCvRepositoryAgentLocal::FindFileItemsByUrl(qint32, const QString&, QStringList&)
{
    RaiseNotSupported("FindFileItemsByUrl");
}

bool TOxCvRepositoryAgentLocal::FindFileItemsByUrlPrefix(
    qint32, const QString&, QStringList&, const TOxReposProgressEvent&)
{
    RaiseNotSupported("FindFileItemsByUrlPrefix");
}

bool TOxCvRepositoryAgentLocal::ReadExtensionRec(qint32, const QString&, TOxCvExtensionRec&)
{
    RaiseNotSupported("ReadExtensionRec");
}

void TOxCvRepositoryAgentLocal::GetExtensionIds(qint32, const QString&, quint32, QStringList&)
{
    RaiseNotSupported("GetExtensionIds");
}

void TOxCvRepositoryAgentLocal::ReadExtensionRecs(qint32, const QString&, quint32, TOxCvExtensionRecArray&)
{
    RaiseNotSupported("ReadExtensionRecs");
}

void TOxCvRepositoryAgentLocal::WriteExtensionRec(qint32, TOxCvExtensionRec&)
{
    RaiseNotSupported("WriteExtensionRec");
}

void TOxCvRepositoryAgentLocal::DeleteExtensionRec(qint32, const QString&)
{
    RaiseNotSupported("DeleteExtensionRec");
}

void TOxCvRepositoryAgentLocal::GetCategories(qint32, QStringList&)
{
    RaiseNotSupported("GetCategories");
}

void TOxCvRepositoryAgentLocal::SetCategories(qint32, const QStringList&)
{
    RaiseNotSupported("SetCategories");
}

void TOxCvRepositoryAgentLocal::GetItemCategories(qint32, const QString&, QStringList&)
{
    RaiseNotSupported("GetItemCategories");
}

void TOxCvRepositoryAgentLocal::SetItemCategories(qint32, const QString&, const QStringList&)
{
    RaiseNotSupported("SetItemCategories");
}

void TOxCvRepositoryAgentLocal::DeleteItemCategories(qint32 session, const QString& itemId)
{
    RequireNoRowsYet(session, tnItemCategories, "ItemId", itemId, "DeleteItemCategories");
}

void TOxCvRepositoryAgentLocal::GetItemsByCategories(
    qint32, const QString&, const QString&, const TOxReposProgressEvent&, QStringList&)
{
    RaiseNotSupported("GetItemsByCategories");
}

qint32 TOxCvRepositoryAgentLocal::SearchItems(qint32, bool, quint8, const QString&, const TOxCvReposSearchExpression&,
    TOxWordIndexList&, qint32, bool, qint32, const TOxReposProgressEvent&, qint32&)
{
    RaiseNotSupported("SearchItems");
}

void TOxCvRepositoryAgentLocal::GetAssnCaptions(qint32, QStringList&)
{
    RaiseNotSupported("GetAssnCaptions");
}

void TOxCvRepositoryAgentLocal::SetAssnCaptions(qint32, const QStringList&)
{
    RaiseNotSupported("SetAssnCaptions");
}

void TOxCvRepositoryAgentLocal::AddAssnCaption(qint32, const QString&)
{
    RaiseNotSupported("AddAssnCaption");
}

void TOxCvRepositoryAgentLocal::DeleteAssnCaption(qint32, const QString&)
{
    RaiseNotSupported("DeleteAssnCaption");
}

bool TOxCvRepositoryAgentLocal::ReadCAttribSetTypeExtnRec(qint32, const QString&, TOxItemCAttribSetTypeExtnRec&)
{
    RaiseNotSupported("ReadCAttribSetTypeExtnRec");
}

void TOxCvRepositoryAgentLocal::WriteCAttribSetTypeExtnRec(qint32, TOxItemCAttribSetTypeExtnRec&)
{
    RaiseNotSupported("WriteCAttribSetTypeExtnRec");
}

void TOxCvRepositoryAgentLocal::DeleteCAttribSetTypeExtnRec(qint32, const QString&)
{
    RaiseNotSupported("DeleteCAttribSetTypeExtnRec");
}

void TOxCvRepositoryAgentLocal::GetItemsWithCAttribSet(qint32, const QString&, QStringList&)
{
    RaiseNotSupported("GetItemsWithCAttribSet");
}

bool TOxCvRepositoryAgentLocal::ReadCAttribTypeRec(qint32, const QString&, TOxCAttribTypeItemRec&)
{
    RaiseNotSupported("ReadCAttribTypeRec");
}

void TOxCvRepositoryAgentLocal::WriteCAttribTypeRec(qint32, TOxCAttribTypeItemRec&)
{
    RaiseNotSupported("WriteCAttribTypeRec");
}

void TOxCvRepositoryAgentLocal::DeleteCAttribTypeRec(qint32 session, const QString& id)
{
    RequireNoRowsYet(session, tnCAttribTypes, "Id", id, "DeleteCAttribTypeRec");
}

bool TOxCvRepositoryAgentLocal::ReadCAttribValueExtnRec(qint32, const QString&, TOxItemCAttribValueExtnRec&)
{
    RaiseNotSupported("ReadCAttribValueExtnRec");
}

void TOxCvRepositoryAgentLocal::StoreItemCAttribValueExtn(qint32, TOxItemCAttribValueExtnRec&)
{
    RaiseNotSupported("StoreItemCAttribValueExtn");
}

void TOxCvRepositoryAgentLocal::DeleteCAttribValueExtnRec(qint32, const QString&)
{
    RaiseNotSupported("DeleteCAttribValueExtnRec");
}

bool TOxCvRepositoryAgentLocal::ReadLocalRepositoryRec(qint32, const QString&, TOxCvLocalRepositoryItemRec&)
{
    RaiseNotSupported("ReadLocalRepositoryRec");
}

void TOxCvRepositoryAgentLocal::WriteLocalRepositoryRec(qint32, TOxCvLocalRepositoryItemRec&)
{
    RaiseNotSupported("WriteLocalRepositoryRec");
}

void TOxCvRepositoryAgentLocal::DeleteLocalRepositoryRec(qint32 session, const QString& id)
{
    RequireNoRowsYet(session, tnLocalRepositories, "Id", id, "DeleteLocalRepositoryRec");
}

bool TOxCvRepositoryAgentLocal::ReadServerRepositoryRec(qint32, const QString&, TOxCvServerRepositoryItemRec&)
{
    RaiseNotSupported("ReadServerRepositoryRec");
}

void TOxCvRepositoryAgentLocal::WriteServerRepositoryRec(qint32, TOxCvServerRepositoryItemRec&)
{
    RaiseNotSupported("WriteServerRepositoryRec");
}

void TOxCvRepositoryAgentLocal::DeleteServerRepositoryRec(qint32 session, const QString& id)
{
    RequireNoRowsYet(session, tnServerRepositories, "Id", id, "DeleteServerRepositoryRec");
}

bool TOxCvRepositoryAgentLocal::ReadEmailRec(qint32, const QString&, TOxCvEmailItemRec&)
{
    RaiseNotSupported("ReadEmailRec");
}

void TOxCvRepositoryAgentLocal::WriteEmailRec(qint32, TOxCvEmailItemRec&)
{
    RaiseNotSupported("WriteEmailRec");
}

void TOxCvRepositoryAgentLocal::DeleteEmailRec(qint32 session, const QString& id)
{
    RequireNoRowsYet(session, tnEmails, "Id", id, "DeleteEmailRec");
}

bool TOxCvRepositoryAgentLocal::ReadNoteRec(qint32, const QString&, TOxCvNoteItemRec&)
{
    RaiseNotSupported("ReadNoteRec");
}

void TOxCvRepositoryAgentLocal::WriteNoteRec(qint32, TOxCvNoteItemRec&)
{
    RaiseNotSupported("WriteNoteRec");
}

void TOxCvRepositoryAgentLocal::DeleteNoteRec(qint32 session, const QString& id)
{
    RequireNoRowsYet(session, tnNotes, "Id", id, "DeleteNoteRec");
}

bool TOxCvRepositoryAgentLocal::ReadAccessControlExtnRec(qint32, const QString&, TOxAccessControlExtnRec&)
{
    RaiseNotSupported("ReadAccessControlExtnRec");
}

void TOxCvRepositoryAgentLocal::WriteAccessControlExtnRec(qint32, TOxAccessControlExtnRec&)
{
    RaiseNotSupported("WriteAccessControlExtnRec");
}

void TOxCvRepositoryAgentLocal::DeleteAccessControlExtnRec(qint32, const QString&)
{
    RaiseNotSupported("DeleteAccessControlExtnRec");
}

void TOxCvRepositoryAgentLocal::ReadItemAccessControlRecs(qint32, const QString&, TOxAccessControlExtnRecArray&)
{
    RaiseNotSupported("ReadItemAccessControlRecs");
}

bool TOxCvRepositoryAgentLocal::ReadLockExtnRec(qint32, const QString&, TOxLockExtnRec&)
{
    RaiseNotSupported("ReadLockExtnRec");
}

void TOxCvRepositoryAgentLocal::WriteLockExtnRec(qint32, TOxLockExtnRec&)
{
    RaiseNotSupported("WriteLockExtnRec");
}

void TOxCvRepositoryAgentLocal::DeleteLockExtnRec(qint32, const QString&)
{
    RaiseNotSupported("DeleteLockExtnRec");
}

void TOxCvRepositoryAgentLocal::GetLockExtnIds(qint32, QStringList&)
{
    RaiseNotSupported("GetLockExtnIds");
}

bool TOxCvRepositoryAgentLocal::ReadDynSiteParamRec(qint32, const QString&, TOxDynSiteParamRec&)
{
    RaiseNotSupported("ReadDynSiteParamRec");
}

void TOxCvRepositoryAgentLocal::ReadDynSiteParamRecs(qint32, TOxDynSiteParamRecArray&)
{
    RaiseNotSupported("ReadDynSiteParamRecs");
}

void TOxCvRepositoryAgentLocal::WriteDynSiteParamRec(qint32, TOxDynSiteParamRec&)
{
    RaiseNotSupported("WriteDynSiteParamRec");
}

void TOxCvRepositoryAgentLocal::DeleteDynSiteParamRec(qint32, const QString&)
{
    RaiseNotSupported("DeleteDynSiteParamRec");
}

bool TOxCvRepositoryAgentLocal::ReadDirWatcherRec(qint32, const QString&, TOxCvDirWatcherItemRec&)
{
    RaiseNotSupported("ReadDirWatcherRec");
}

void TOxCvRepositoryAgentLocal::WriteDirWatcherRec(qint32, TOxCvDirWatcherItemRec&)
{
    RaiseNotSupported("WriteDirWatcherRec");
}

void TOxCvRepositoryAgentLocal::DeleteDirWatcherRec(qint32 session, const QString& id)
{
    RequireNoRowsYet(session, tnDirWatchers, "Id", id, "DeleteDirWatcherRec");
}

qint32 TOxCvRepositoryAgentLocal::GetQuickFileKeywordCount(qint32)
{
    RaiseNotSupported("GetQuickFileKeywordCount");
}

bool TOxCvRepositoryAgentLocal::GetQuickFileKeywords(qint32, qint32, qint32&, QStringList&)
{
    RaiseNotSupported("GetQuickFileKeywords");
}

bool TOxCvRepositoryAgentLocal::FindQuickFileKeyword(qint32, const QString&, qint32&)
{
    RaiseNotSupported("FindQuickFileKeyword");
}

bool TOxCvRepositoryAgentLocal::FindQuickFileKeywordId(qint32, const QString&, qint32&)
{
    RaiseNotSupported("FindQuickFileKeywordId");
}

bool TOxCvRepositoryAgentLocal::ReadKeywordIndexRec(qint32, qint32, TOxKeywordIndexRec&)
{
    RaiseNotSupported("ReadKeywordIndexRec");
}

bool TOxCvRepositoryAgentLocal::FindKeywordIndexRec(qint32, qint32, const QString&, bool, TOxKeywordIndexRec&)
{
    RaiseNotSupported("FindKeywordIndexRec");
}

void TOxCvRepositoryAgentLocal::WriteKeywordIndexRec(qint32, TOxKeywordIndexRec&)
{
    RaiseNotSupported("WriteKeywordIndexRec");
}

void TOxCvRepositoryAgentLocal::DeleteKeywordIndexRec(qint32, qint32)
{
    RaiseNotSupported("DeleteKeywordIndexRec");
}

bool TOxCvRepositoryAgentLocal::GetKeywordPath(qint32, qint32, QList<TOxKeywordIndexRec>&)
{
    RaiseNotSupported("GetKeywordPath");
}

bool TOxCvRepositoryAgentLocal::ReadKeywordExtnRec(qint32, const QString&, TOxKeywordExtnRec&)
{
    RaiseNotSupported("ReadKeywordExtnRec");
}

void TOxCvRepositoryAgentLocal::WriteKeywordExtnRec(qint32, TOxKeywordExtnRec&)
{
    RaiseNotSupported("WriteKeywordExtnRec");
}

void TOxCvRepositoryAgentLocal::DeleteKeywordExtnRec(qint32, const QString&)
{
    RaiseNotSupported("DeleteKeywordExtnRec");
}

void TOxCvRepositoryAgentLocal::GetItemKeywordCnxns(qint32, qint32, QList<TOxItemKeywordCnxnRec>&)
{
    RaiseNotSupported("GetItemKeywordCnxns");
}

bool TOxCvRepositoryAgentLocal::ReadHighlightRec(qint32, const QString&, TOxHighlightRec&)
{
    RaiseNotSupported("ReadHighlightRec");
}

void TOxCvRepositoryAgentLocal::GetHighlightsOfUrl(qint32, const QString&, QList<TOxHighlightRec>&)
{
    RaiseNotSupported("GetHighlightsOfUrl");
}

void TOxCvRepositoryAgentLocal::WriteHighlightRec(qint32, TOxHighlightRec&)
{
    RaiseNotSupported("WriteHighlightRec");
}

void TOxCvRepositoryAgentLocal::DeleteHighlightRec(qint32, const QString&)
{
    RaiseNotSupported("DeleteHighlightRec");
}

bool TOxCvRepositoryAgentLocal::FindHighlightedDoc(qint32, const QString&, bool, TOxHighlightedDocRec&)
{
    RaiseNotSupported("FindHighlightedDoc");
}

void TOxCvRepositoryAgentLocal::WriteHighlightedDocRec(qint32, TOxHighlightedDocRec&)
{
    RaiseNotSupported("WriteHighlightedDocRec");
}

void TOxCvRepositoryAgentLocal::DeleteHighlightedDocRec(qint32, qint32)
{
    RaiseNotSupported("DeleteHighlightedDocRec");
}

void TOxCvRepositoryAgentLocal::FindHighlightedDocsByUrlPrefix(
    qint32, const QString&, QList<TOxHighlightedDocSmryRec>&, const TOxReposProgressEvent&)
{
    RaiseNotSupported("FindHighlightedDocsByUrlPrefix");
}

bool TOxCvRepositoryAgentLocal::ChangeHighlightedDocUrl(qint32, qint32, const QString&)
{
    RaiseNotSupported("ChangeHighlightedDocUrl");
}

qint32 TOxCvRepositoryAgentLocal::GetHighlightedDocCount(qint32)
{
    RaiseNotSupported("GetHighlightedDocCount");
}

void TOxCvRepositoryAgentLocal::ListHighlightedDocs(
    qint32, qint32, qint32, bool, qint32, const TOxRecordFilter&, bool, QList<TOxHighlightedDocRec>&)
{
    RaiseNotSupported("ListHighlightedDocs");
}

qint32 TOxCvRepositoryAgentLocal::CountHighlightsOfUrl(qint32, const QString&)
{
    RaiseNotSupported("CountHighlightsOfUrl");
}

void TOxCvRepositoryAgentLocal::ListHighlightsOfUrl(
    qint32, const QString&, qint32, qint32, qint32, const TOxRecordFilter&, bool, QList<TOxHighlightRec>&)
{
    RaiseNotSupported("ListHighlightsOfUrl");
}

qint32 TOxCvRepositoryAgentLocal::GetHighlightCount(qint32)
{
    RaiseNotSupported("GetHighlightCount");
}

void TOxCvRepositoryAgentLocal::ListHighlights(
    qint32, qint32, qint32, qint32, const TOxRecordFilter&, bool, QList<TOxHighlightRec>&)
{
    RaiseNotSupported("ListHighlights");
}

bool TOxCvRepositoryAgentLocal::ReadReferenceFormatFieldRec(qint32, qint32, TOxReferenceFormatFieldRec&)
{
    RaiseNotSupported("ReadReferenceFormatFieldRec");
}

void TOxCvRepositoryAgentLocal::GetReferenceFormatFields(qint32, const QString&, QList<TOxReferenceFormatFieldRec>&)
{
    RaiseNotSupported("GetReferenceFormatFields");
}

void TOxCvRepositoryAgentLocal::WriteReferenceFormatFieldRec(qint32, TOxReferenceFormatFieldRec&)
{
    RaiseNotSupported("WriteReferenceFormatFieldRec");
}

void TOxCvRepositoryAgentLocal::DeleteReferenceFormatFieldRec(qint32, qint32)
{
    RaiseNotSupported("DeleteReferenceFormatFieldRec");
}

bool TOxCvRepositoryAgentLocal::ReadAlarmRec(qint32, const QString&, TOxCvAlarmRec&)
{
    RaiseNotSupported("ReadAlarmRec");
}

void TOxCvRepositoryAgentLocal::WriteAlarmRec(qint32, TOxCvAlarmRec&)
{
    RaiseNotSupported("WriteAlarmRec");
}

void TOxCvRepositoryAgentLocal::DeleteAlarmRec(qint32 session, const QString& id)
{
    RequireNoRowsYet(session, tnAlarms, "Id", id, "DeleteAlarmRec");
}

bool TOxCvRepositoryAgentLocal::ReadTaskRec(qint32, const QString&, TOxCvTaskRec&)
{
    RaiseNotSupported("ReadTaskRec");
}

void TOxCvRepositoryAgentLocal::WriteTaskRec(qint32, TOxCvTaskRec&)
{
    RaiseNotSupported("WriteTaskRec");
}

void TOxCvRepositoryAgentLocal::DeleteTaskRec(qint32 session, const QString& id)
{
    RequireNoRowsYet(session, tnTasks, "Id", id, "DeleteTaskRec");
}

qint32 TOxCvRepositoryAgentLocal::GetTaskCount(qint32)
{
    RaiseNotSupported("GetTaskCount");
}

std::shared_ptr<IOxTaskRecordIterator> TOxCvRepositoryAgentLocal::CreateTaskIterator(
    qint32, qint32, bool, const TOxRecordFilter&)
{
    RaiseNotSupported("CreateTaskIterator");
}

bool TOxCvRepositoryAgentLocal::ReadRecurrenceExtnRec(qint32, const QString&, TOxCvRecurrenceExtnRec&)
{
    RaiseNotSupported("ReadRecurrenceExtnRec");
}

void TOxCvRepositoryAgentLocal::WriteRecurrenceExtnRec(qint32, TOxCvRecurrenceExtnRec&)
{
    RaiseNotSupported("WriteRecurrenceExtnRec");
}

void TOxCvRepositoryAgentLocal::DeleteRecurrenceExtnRec(qint32, const QString&)
{
    RaiseNotSupported("DeleteRecurrenceExtnRec");
}

bool TOxCvRepositoryAgentLocal::ReadDiscServerRec(qint32, const QString&, TOxCvDiscServerRec&)
{
    RaiseNotSupported("ReadDiscServerRec");
}

void TOxCvRepositoryAgentLocal::WriteDiscServerRec(qint32, TOxCvDiscServerRec&)
{
    RaiseNotSupported("WriteDiscServerRec");
}

void TOxCvRepositoryAgentLocal::DeleteDiscServerRec(qint32 session, const QString& id)
{
    RequireNoRowsYet(session, tnDiscussionServers, "Id", id, "DeleteDiscServerRec");
}

bool TOxCvRepositoryAgentLocal::ReadDiscGroupRec(qint32, const QString&, TOxCvDiscGroupRec&)
{
    RaiseNotSupported("ReadDiscGroupRec");
}

void TOxCvRepositoryAgentLocal::WriteDiscGroupRec(qint32, TOxCvDiscGroupRec&)
{
    RaiseNotSupported("WriteDiscGroupRec");
}

void TOxCvRepositoryAgentLocal::DeleteDiscGroupRec(qint32 session, const QString& id)
{
    RequireNoRowsYet(session, tnDiscussionGroups, "Id", id, "DeleteDiscGroupRec");
}

bool TOxCvRepositoryAgentLocal::ReadDiscPostingRec(qint32, const QString&, TOxCvDiscPostingRec&)
{
    RaiseNotSupported("ReadDiscPostingRec");
}

bool TOxCvRepositoryAgentLocal::FindDiscPostingByMsgId(qint32, const QString&, TOxCvDiscPostingRec&)
{
    RaiseNotSupported("FindDiscPostingByMsgId");
}

void TOxCvRepositoryAgentLocal::WriteDiscPostingRec(qint32, TOxCvDiscPostingRec&)
{
    RaiseNotSupported("WriteDiscPostingRec");
}

void TOxCvRepositoryAgentLocal::DeleteDiscPostingRec(qint32 session, const QString& id)
{
    RequireNoRowsYet(session, tnDiscussionPostings, "Id", id, "DeleteDiscPostingRec");
}

bool TOxCvRepositoryAgentLocal::ReadSearchItemRec(qint32, const QString&, TOxCvSearchItemRec&)
{
    RaiseNotSupported("ReadSearchItemRec");
}

void TOxCvRepositoryAgentLocal::WriteSearchItemRec(qint32, TOxCvSearchItemRec&)
{
    RaiseNotSupported("WriteSearchItemRec");
}

void TOxCvRepositoryAgentLocal::DeleteSearchItemRec(qint32 session, const QString& id)
{
    RequireNoRowsYet(session, tnSearches, "Id", id, "DeleteSearchItemRec");
}

qint32 TOxCvRepositoryAgentLocal::LoadIndexRequests(qint32, qint32, qint32, QList<TOxIndexServiceReq>&)
{
    RaiseNotSupported("LoadIndexRequests");
}

qint32 TOxCvRepositoryAgentLocal::GetIndexRequestCount(qint32)
{
    RaiseNotSupported("GetIndexRequestCount");
}

void TOxCvRepositoryAgentLocal::WriteIndexRequest(qint32, TOxIndexServiceReq&)
{
    RaiseNotSupported("WriteIndexRequest");
}

void TOxCvRepositoryAgentLocal::DeleteIndexRequest(qint32, qint32)
{
    RaiseNotSupported("DeleteIndexRequest");
}

bool TOxCvRepositoryAgentLocal::ReadWordIndexRow(qint32, qint32, const QString&, qint16&, QString&, QString&)
{
    RaiseNotSupported("ReadWordIndexRow");
}

void TOxCvRepositoryAgentLocal::WriteWordIndexRow(
    qint32, qint32, const QString&, qint16, const QString&, const QString&)
{
    RaiseNotSupported("WriteWordIndexRow");
}

void TOxCvRepositoryAgentLocal::WriteWordIndexRowFromStreams(
    qint32, qint32, const QString&, qint16, TOxStream&, TOxStream&)
{
    RaiseNotSupported("WriteWordIndexRowFromStreams");
}

void TOxCvRepositoryAgentLocal::DeleteWordIndexRow(qint32, qint32, const QString&)
{
    RaiseNotSupported("DeleteWordIndexRow");
}

void TOxCvRepositoryAgentLocal::LoadKIQFModifications(qint32, QList<TOxKIQFModification>&)
{
    RaiseNotSupported("LoadKIQFModifications");
}

qint32 TOxCvRepositoryAgentLocal::GetKIQFModificationCount(qint32)
{
    RaiseNotSupported("GetKIQFModificationCount");
}

void TOxCvRepositoryAgentLocal::WriteKIQFModification(qint32, TOxKIQFModification&, bool)
{
    RaiseNotSupported("WriteKIQFModification");
}

void TOxCvRepositoryAgentLocal::DeleteKIQFModification(qint32, qint32)
{
    RaiseNotSupported("DeleteKIQFModification");
}
