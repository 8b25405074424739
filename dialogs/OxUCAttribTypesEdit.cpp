/*
 * Keeps the pending edits of one repository's attribute types, and the allowed values of a single
 * type, until they are stored. TOxCAttribTypesList loads rows together with the sets that use each
 * type, lets them be added, renamed, edited and removed in memory, and writes the result in Apply.
 * TOxCAttribValueList keeps its texts in the order given by OxCompareCAttribValues, which also
 * finds duplicates for types other than plain text. The removal question and the name error text
 * at file level also serve the attribute sets dialog.
 */
#include "OxUCAttribTypesEdit.h"

#include "OxDataModule.h"
#include "OxDateTime.h"
#include "OxLocalize.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsTexts.h"
#include "OxUPrompt.h"

#include <algorithm>

int OxCompareCAttribValues(quint8 valueType, const QString& a, const QString& b)
{
    switch (valueType & OxCAttribValueTypeMask) {
    case cavtInteger:
    case cavtFloat:
    case cavtMoney: {
        bool okA = false;
        bool okB = false;
        const double x = a.toDouble(&okA);
        const double y = b.toDouble(&okB);
        // Numbers compare by value, so "9" comes before "10", which plain text order would
        // reverse. If either text is not a number, both are compared as text without regard to
        // case.
        if (okA && okB)
            return x < y ? -1 : (x > y ? 1 : 0);
        break;
    }
    case cavtBoolean:
    case cavtDateTime:
    case cavtDate:
    case cavtTime:
        // The stored forms ("0"/"1", ISO dates) order as their values do.
        return a.compare(b);
    default:
        break;
    }
    return a.compare(b, Qt::CaseInsensitive);
}

void TOxCAttribValueList::SetValues(const QString& commaText)
{
    FValues = OxSplitCommaText(commaText);
    Sort();
}

QString TOxCAttribValueList::DisplayText(int row) const
{
    // For a row out of range value() answers an empty string, so the result is empty too.
    const QString stored = FValues.value(row);
    return stored.isEmpty() ? QString() : CAttribValueStringToDisplayText(FValueType, stored);
}

bool TOxCAttribValueList::Add(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return false;
    const quint8 kind = FValueType & OxCAttribValueTypeMask;
    // The date editors' empty value is no date at all.
    if ((kind == cavtDate || kind == cavtDateTime) && value.metaType() == QMetaType::fromType<TOxDateTime>()
        && value.value<TOxDateTime>().IsNull())
        return false;
    // The value is tested in both forms, because a text that can be stored but shows as nothing
    // would appear as a blank row.
    const QString stored = CAttribValueToString(FValueType, value);
    if (stored.isEmpty() || CAttribValueStringToDisplayText(FValueType, stored).isEmpty())
        return false;
    // Plain texts count as duplicates only when identical, so "Red" and "red" can both be listed.
    // Other types compare by value: a float "1.0" is refused when "1" is there.
    for (const QString& listed : FValues)
        if (FValueType == cavtText ? listed == stored : OxCompareCAttribValues(FValueType, listed, stored) == 0)
            return false;
    FValues << stored;
    Sort();
    return true;
}

void TOxCAttribValueList::Remove(QList<int> rows)
{
    // Works from the highest row down, so a removal does not shift the rows still to go.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (const int row : rows)
        if (row >= 0 && row < FValues.size())
            FValues.removeAt(row);
}

void TOxCAttribValueList::Sort()
{
    // A stable sort keeps texts that differ only in case in the order they had.
    std::stable_sort(FValues.begin(), FValues.end(),
        [this](const QString& a, const QString& b) { return OxCompareCAttribValues(FValueType, a, b) < 0; });
}

bool OxConfirmRowRemoval(
    int count, quint16 singularId, const QString& singular, quint16 pluralId, const QString& plural)
{
    const QString question = count == 1
        ? GetLocalizedText(singularId, singular)
        : GetLocalizedText(pluralId, plural).replace(QStringLiteral("%d"), QString::number(count));
    // Only Yes confirms; any other way of leaving the question counts as a refusal.
    return OxMessageDlg(question, mtConfirmation, mbYes | mbNo) == mrYes;
}

QString OxCAttribNameNotUniqueText()
{
    return GetLocalizedText(1518, QStringLiteral("The name must be unique and not blank"));
}

TOxCAttribTypesList::TOxCAttribTypesList(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : FContext(context)
    , FInfoSvcs(infoSvcs)
{
    if (!infoSvcs)
        throw EOxCmdHException(QStringLiteral("TFormCAttribTypesEdit: InfoSvcs not assigned"), 300);
    FTypes = std::make_unique<TOxCAttribTypesMgr>(context, infoSvcs);
}

// Defined here because destroying the manager needs its complete type, which the header only
// declares.
TOxCAttribTypesList::~TOxCAttribTypesList() = default;

void TOxCAttribTypesList::Load()
{
    FRows.clear();
    FLoadedIds.clear();
    FTypes->Load();
    // One manager loaded up front answers the usage question for every type in the loop.
    TOxCAttribSetTypesMgr sets(FContext, FInfoSvcs);
    sets.Load();
    for (int i = 0; i < FTypes->GetCount(); ++i) {
        const TOxCAttribTypeInfo* info = FTypes->GetInfo(i);
        // An excluded type gets no row and does not enter FLoadedIds either, so Apply does not
        // mistake it for a removed one.
        if (ExcludedIds.contains(info->Id))
            continue;
        auto row = std::make_unique<TOxCAttribTypeRow>();
        row->Name = info->Name;
        QStringList setIds;
        sets.GetSetsUsingAttribType(info->Id, setIds);
        row->SetCount = int(setIds.size());
        QStringList setNames;
        for (const QString& setId : setIds) {
            const int index = sets.IndexOfId(setId);
            // A set id the manager cannot resolve still counts in SetCount but gives no name.
            if (index >= 0)
                setNames << sets.GetInfo(index)->Name;
        }
        setNames.sort(Qt::CaseInsensitive);
        row->UsedInSets = OxGetCommaText(setNames);
        row->Rec.Id = info->Id;
        row->Rec.ValueType = info->ValueType;
        row->Rec.RestrictValues = info->RestrictValues ? 1 : 0;
        row->Rec.RestrictedValues = info->RestrictedValues;
        FLoadedIds << info->Id;
        FRows.push_back(std::move(row));
    }
}

int TOxCAttribTypesList::IndexOf(const TOxCAttribTypeRow* row) const
{
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].get() == row)
            return int(i);
    return -1;
}

QStringList TOxCAttribTypesList::Names() const
{
    QStringList names;
    for (const auto& row : FRows)
        names << row->Name;
    return names;
}

bool TOxCAttribTypesList::NameIsFree(const QString& name, const TOxCAttribTypeRow* except) const
{
    for (const auto& row : FRows)
        if (row.get() != except && row->Name.compare(name, Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

// Takes the name as given, so the caller checks it first, for example with NameIsFree. The row has
// no id until Apply stores it.
TOxCAttribTypeRow* TOxCAttribTypesList::AddNew(const QString& name, quint8 valueType)
{
    auto row = std::make_unique<TOxCAttribTypeRow>();
    row->Name = name;
    row->Rec.IsNew = true;
    row->Rec.ValueType = valueType;
    FRows.push_back(std::move(row));
    return FRows.back().get();
}

bool TOxCAttribTypesList::Rename(TOxCAttribTypeRow* row, const QString& name)
{
    const QString trimmed = name.trimmed();
    // Leaving out the row itself allows a rename that changes only the case.
    if (trimmed.isEmpty() || !NameIsFree(trimmed, row)) {
        OxMessageDlg(OxCAttribNameNotUniqueText(), mtError, mbOK);
        return false;
    }
    row->Name = trimmed;
    if (!row->Rec.IsNew)
        row->Rec.IsModified = true;
    return true;
}

// Unlike Rename, this neither trims nor checks the name. The value type is not among the
// arguments, so a stored type keeps the one it has.
void TOxCAttribTypesList::Edit(
    TOxCAttribTypeRow* row, const QString& name, bool restrictValues, const QString& restrictedValues)
{
    row->Name = name;
    row->Rec.RestrictValues = restrictValues ? 1 : 0;
    row->Rec.RestrictedValues = restrictedValues;
    if (!row->Rec.IsNew)
        row->Rec.IsModified = true;
}

bool TOxCAttribTypesList::ConfirmAndRemove(const QList<TOxCAttribTypeRow*>& rows)
{
    if (rows.isEmpty())
        return false;
    if (!OxConfirmRowRemoval(int(rows.size()), 1514,
            QStringLiteral("Are you sure you want to delete the selected attribute?"), 1515,
            QStringLiteral("Are you sure you want to delete the %d selected attributes?")))
        return false;
    // The rows are destroyed here, so pointers to them must not be used afterwards. The stored
    // types go in Apply, which finds their ids missing from the rows.
    std::erase_if(FRows, [&](const std::unique_ptr<TOxCAttribTypeRow>& row) { return rows.contains(row.get()); });
    return true;
}

QStringList TOxCAttribTypesList::Apply(const QList<TOxCAttribTypeRow*>& selected)
{
    FTypes->Load();
    TOxCAttribSetTypesMgr sets(FContext, FInfoSvcs);
    sets.Load();
    QStringList rowIds;
    for (const auto& row : FRows)
        if (!row->Rec.Id.isEmpty())
            rowIds << row->Rec.Id;
    for (int i = FTypes->GetCount() - 1; i >= 0; --i) {
        const QString id = FTypes->GetInfo(i)->Id;
        // A type is deleted only if it was loaded, has no row any more and is not excluded.
        if (!FLoadedIds.contains(id) || rowIds.contains(id) || ExcludedIds.contains(id))
            continue;
        QStringList using_;
        // The type leaves the sets before it is deleted, so that none of them keeps a reference to
        // it.
        sets.GetSetsUsingAttribType(id, using_);
        for (const QString& setId : using_)
            sets.RemoveAttribType(setId, id);
        FTypes->Delete(id);
    }
    for (const auto& row : FRows) {
        TOxAttribRec& rec = row->Rec;
        // The new branch comes first, so a type added and then edited is stored in one step with
        // its final values.
        if (rec.IsNew) {
            auto item = FTypes->Add(row->Name, rec.ValueType, rec.RestrictValues != 0, rec.RestrictedValues);
            rec.Id = item->GetId();
            rec.IsNew = false;
        } else if (rec.IsModified) {
            FTypes->Rename(rec.Id, row->Name);
            FTypes->Modify(rec.Id, rec.RestrictValues != 0, rec.RestrictedValues);
            rec.IsModified = false;
        }
    }
    // Collected after the loop above, when new rows have their ids. IndexOf compares pointers
    // only, so a selected row that was removed meanwhile is skipped without being read.
    QStringList selectedIds;
    for (const TOxCAttribTypeRow* row : selected)
        if (IndexOf(row) >= 0)
            selectedIds << row->Rec.Id;
    CommitContextUpdates(FContext);
    // The rows now match what was written, so the next Apply measures removals from this state.
    FLoadedIds.clear();
    for (const auto& row : FRows)
        FLoadedIds << row->Rec.Id;
    return selectedIds;
}
