/*
 * Holds edits to attribute sets in memory until they are applied. TOxCAttribSetsList loads the
 * stored sets into rows, marks each row as new or modified while the user works, and writes the
 * differences to the store in Apply. TOxCAttribSetContent edits the attribute list of one set:
 * ContentOf supplies the list, the content object collects additions and removals, its Apply
 * writes them into that list, and ContentEdited then marks the row. Without that mark the changed
 * list of a stored set would not reach the store. Load has to run before the rows mean anything.
 */
#include "OxUCAttribSetsEdit.h"

#include "OxLocalize.h"
#include "OxUCAttribTypesEdit.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Makes a separate object on the heap, so that a list can hold the type without depending on the
// list or manager it was read from.
TOxCAttribTypeInfo* CopyOf(const TOxCAttribTypeInfo& info)
{
    auto* copy = new TOxCAttribTypeInfo;
    copy->Assign(info);
    return copy;
}

} // namespace

TOxCAttribSetsList::TOxCAttribSetsList(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : FContext(context)
    , FInfoSvcs(infoSvcs)
{
    if (!infoSvcs)
        throw EOxCmdHException(QStringLiteral("TFormCAttribSetsEdit: InfoSvcs not assigned"), 300);
    FSets = std::make_unique<TOxCAttribSetTypesMgr>(context, infoSvcs);
}

// Defined here because the unique_ptr to the manager needs its complete type, which the header
// only declares.
TOxCAttribSetsList::~TOxCAttribSetsList() = default;

// Rebuilds all rows, so row pointers handed out earlier become invalid and pending edits are lost.
// Attributes stays null, which means the content was not opened yet.
void TOxCAttribSetsList::Load()
{
    FRows.clear();
    FLoadedIds.clear();
    FSets->Load();
    for (int i = 0; i < FSets->GetCount(); ++i) {
        const TOxCAttribSetTypeInfo* info = FSets->GetInfo(i);
        auto row = std::make_unique<TOxCAttribSetRow>();
        row->Name = info->Name;
        row->AttribCount = info->AttribTypeCount;
        row->Rec.Id = info->Id;
        FLoadedIds << info->Id;
        FRows.push_back(std::move(row));
    }
}

int TOxCAttribSetsList::IndexOf(const TOxCAttribSetRow* row) const
{
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].get() == row)
            return int(i);
    return -1;
}

QString TOxCAttribSetsList::MakeUniqueName(const QString& name, const TOxCAttribSetRow* except) const
{
    const auto taken = [&](const QString& candidate) {
        return std::any_of(FRows.begin(), FRows.end(), [&](const std::unique_ptr<TOxCAttribSetRow>& row) {
            return row.get() != except && row->Name.compare(candidate, Qt::CaseInsensitive) == 0;
        });
    };
    if (!taken(name))
        return name;
    // A name that already ends in a number continues from it: if "New Set (1)" is taken, the base
    // is "New Set" and the first candidate is "New Set (2)". A taken name without a number starts
    // at " (1)".
    static const QRegularExpression numbered(QStringLiteral("(.*)\\s(\\((\\d+)\\)$)"));
    const QRegularExpressionMatch match = numbered.match(name);
    QString base = name;
    qint64 counter = 1;
    if (match.hasMatch()) {
        base = match.captured(1);
        counter = match.captured(3).toLongLong() + 1;
    }
    QString candidate;
    do
        candidate = base + QStringLiteral(" (") + QString::number(counter++) + u')';
    while (taken(candidate));
    return candidate;
}

TOxCAttribSetRow* TOxCAttribSetsList::AddNew()
{
    auto row = std::make_unique<TOxCAttribSetRow>();
    row->Name = MakeUniqueName(GetLocalizedText(1534, QStringLiteral("New Set")), nullptr);
    row->Rec.IsNew = true;
    // A new set gets its empty list at once: ContentOf must not look in the store for a set
    // without an id, and Apply dereferences the list of a new row.
    row->Rec.Attributes = std::make_unique<TOxCAttribTypeInfoList>();
    FRows.push_back(std::move(row));
    return FRows.back().get();
}

bool TOxCAttribSetsList::Rename(TOxCAttribSetRow* row, const QString& name)
{
    const QString trimmed = name.trimmed();
    // The row itself is left out of the check, so a change of case alone, such as "colour" to
    // "Colour", is accepted.
    const bool taken = std::any_of(FRows.begin(), FRows.end(), [&](const std::unique_ptr<TOxCAttribSetRow>& other) {
        return other.get() != row && other->Name.compare(trimmed, Qt::CaseInsensitive) == 0;
    });
    if (trimmed.isEmpty() || taken) {
        OxMessageDlg(OxCAttribNameNotUniqueText(), mtError, mbOK);
        return false;
    }
    row->Name = trimmed;
    // A new row needs no mark, because Apply adds it under the name it has by then.
    if (!row->Rec.IsNew)
        row->Rec.IsModified = true;
    return true;
}

bool TOxCAttribSetsList::ConfirmAndRemove(const QList<TOxCAttribSetRow*>& rows)
{
    if (rows.isEmpty())
        return false;
    if (!OxConfirmRowRemoval(int(rows.size()), 1535,
            QStringLiteral("Are you sure you want to delete the selected set?"), 1536,
            QStringLiteral("Are you sure you want to delete the %d selected sets?")))
        return false;
    // This destroys the rows, so the caller's pointers to them are dead after a true result. The
    // stored sets remain until Apply.
    std::erase_if(FRows, [&](const std::unique_ptr<TOxCAttribSetRow>& row) { return rows.contains(row.get()); });
    return true;
}

TOxCAttribTypeInfoList* TOxCAttribSetsList::ContentOf(TOxCAttribSetRow* row)
{
    if (!row->Rec.Attributes) {
        row->Rec.Attributes = std::make_unique<TOxCAttribTypeInfoList>();
        // Filled once and then kept, so reopening the content shows the pending edits and not the
        // stored types.
        FSets->GetAttribTypes(row->Rec.Id, *row->Rec.Attributes);
    }
    return row->Rec.Attributes.get();
}

void TOxCAttribSetsList::ContentEdited(TOxCAttribSetRow* row)
{
    row->Rec.IsModified = true;
    FSets->Load();
    for (const auto& each : FRows) {
        // New sets have no id to look up in the manager, so their count is left alone.
        if (each->Rec.IsNew)
            continue;
        const int index = FSets->IndexOfId(each->Rec.Id);
        if (index >= 0)
            each->AttribCount = FSets->GetInfo(index)->AttribTypeCount;
    }
}

bool TOxCAttribSetsList::AnyStored(const QList<TOxCAttribSetRow*>& rows)
{
    return std::any_of(rows.begin(), rows.end(), [](const TOxCAttribSetRow* row) { return !row->Rec.IsNew; });
}

QString TOxCAttribSetsList::RepositoryId() const
{
    return FInfoSvcs->GetRepositoryId();
}

QStringList TOxCAttribSetsList::ReportRelshipIds(const QList<TOxCAttribSetRow*>& rows) const
{
    QStringList ids;
    const qint32 session = FSets->GetSessionHandle();
    for (const TOxCAttribSetRow* row : rows) {
        if (row->Rec.IsNew)
            continue;
        // The try block sits inside the loop so that one failing set does not keep the others out
        // of the report.
        try {
            auto item = FInfoSvcs->GetItem(session, row->Rec.Id);
            auto relationship = item ? GetItemHoldingRelship(item, true) : nullptr;
            if (relationship)
                ids << relationship->GetId();
        } catch (const std::exception&) {
            // A set gone meanwhile is left out of the report.
        }
    }
    return ids;
}

void TOxCAttribSetsList::Apply()
{
    // Reads the store again, so the deletions below work on the sets that exist now.
    FSets->Load();
    QStringList rowIds;
    for (const auto& row : FRows)
        if (!row->Rec.IsNew)
            rowIds << row->Rec.Id;
    // Counts down so that a deletion cannot shift an index still to be visited. A set that is in
    // the store but was not loaded here is kept, as it may have been added elsewhere.
    for (int i = FSets->GetCount() - 1; i >= 0; --i) {
        const QString id = FSets->GetInfo(i)->Id;
        if (FLoadedIds.contains(id) && !rowIds.contains(id))
            FSets->Delete(id);
    }
    for (const auto& row : FRows) {
        TOxCAttribSetRec& rec = row->Rec;
        if (rec.IsNew) {
            auto item = FSets->Add(row->Name, *rec.Attributes);
            rec.Id = item->GetId();
            rec.IsNew = false;
        } else if (rec.IsModified) {
            FSets->Rename(rec.Id, row->Name);
            // A null list means that only the name changed, so the types of the set are left
            // alone. Otherwise just the difference is written: with A and B stored and B and C
            // edited, A is removed, C is added and B is not touched.
            if (rec.Attributes) {
                TOxCAttribTypeInfoList stored;
                FSets->GetAttribTypes(rec.Id, stored);
                for (const TOxCAttribTypeInfo* info : stored)
                    if (rec.Attributes->IndexOfId(info->Id) < 0)
                        FSets->RemoveAttribType(rec.Id, info->Id);
                for (const TOxCAttribTypeInfo* info : *rec.Attributes)
                    if (stored.IndexOfId(info->Id) < 0)
                        FSets->AddAttribType(rec.Id, info->Id);
            }
        }
        // Cleared for new rows too, since ContentEdited marks them as modified as well.
        rec.IsModified = false;
    }
    CommitContextUpdates(FContext);
    // The reload comes after the commit, so the cleanup of references also covers the sets just
    // added.
    FSets->Load();
    for (int i = 0; i < FSets->GetCount(); ++i)
        FSets->DeleteDanglingAttribTypeRefs(FSets->GetInfo(i)->Id);
    CommitContextUpdates(FContext);
    // rowIds was gathered before the new sets had ids, so theirs are appended here. A later Apply
    // can then delete them too.
    FLoadedIds = rowIds;
    for (const auto& row : FRows)
        if (!FLoadedIds.contains(row->Rec.Id))
            FLoadedIds << row->Rec.Id;
}

// Keeps the pointer to the caller's list, which must outlive this object. The rows are a snapshot
// for display, and the list itself changes only in Apply.
TOxCAttribSetContent::TOxCAttribSetContent(TOxInfoSvcs* infoSvcs, TOxCAttribTypeInfoList* list)
    : FInfoSvcs(infoSvcs)
    , FList(list)
{
    if (!infoSvcs)
        throw EOxCmdHException(QStringLiteral("TFormCAttribSetContentEdit: InfoSvcs not assigned"), 300);
    if (!list)
        throw EOxCmdHException(QStringLiteral("TFormCAttribSetContentEdit: Attribute list not assigned"), 300);
    for (const TOxCAttribTypeInfo* info : *list)
        FRows << TShownRow { info->Id, info->Name, info->ValueType };
}

QStringList TOxCAttribSetContent::ShownIds() const
{
    QStringList ids;
    for (const TShownRow& row : FRows)
        ids << row.Id;
    return ids;
}

QList<int> TOxCAttribSetContent::AddTypes(const QStringList& typeIds, TOxAllRepositoriesContext* context)
{
    TOxCAttribTypesMgr types(context, FInfoSvcs);
    types.Load();
    QList<int> added;
    for (const QString& id : typeIds) {
        const int index = types.IndexOfId(id);
        // Ids the manager does not know are skipped, so the result can be shorter than typeIds.
        if (index < 0)
            continue;
        const TOxCAttribTypeInfo* info = types.GetInfo(index);
        FRows << TShownRow { info->Id, info->Name, info->ValueType };
        added << int(FRows.size()) - 1;
        FAdded.Add(CopyOf(*info));
    }
    return added;
}

bool TOxCAttribSetContent::ConfirmAndRemove(QList<int> rows)
{
    if (rows.isEmpty())
        return false;
    if (!OxConfirmRowRemoval(int(rows.size()), 1527,
            QStringLiteral("Are you sure you want to remove the selected attribute from this list?"), 1528,
            QStringLiteral("Are you sure you want to remove the %d selected attributes from this list?")))
        return false;
    // Highest row first: removing row 3 before row 1 leaves index 1 valid.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (const int row : rows) {
        if (row < 0 || row >= FRows.size())
            continue;
        const QString id = FRows.at(row).Id;
        // A type added in this session just loses its pending addition, while one from the list is
        // noted for removal. If a listed type is removed, added again and removed again, its first
        // removal note still stands, so Apply drops it.
        const int added = FAdded.IndexOfId(id);
        if (added >= 0)
            FAdded.Delete(added);
        else if (const int listed = FList->IndexOfId(id); listed >= 0)
            FRemoved.Add(CopyOf(*FList->GetItem(listed)));
        FRows.removeAt(row);
    }
    return true;
}

void TOxCAttribSetContent::Apply()
{
    // Removals must come before additions: a type that was removed and then added again is in both
    // lists, and in the other order it would be lost.
    for (int i = FList->GetCount() - 1; i >= 0; --i)
        if (FRemoved.IndexOfId(FList->GetItem(i)->Id) >= 0)
            FList->Delete(i);
    for (const TOxCAttribTypeInfo* info : FAdded)
        FList->Add(CopyOf(*info));
    FAdded.Clear();
    FRemoved.Clear();
}
