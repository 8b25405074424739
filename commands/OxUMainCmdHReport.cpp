/*
 * Builds a table of items and their attribute values for the chosen attribute sets and passes it
 * to a display hook. ReportItemsByCAttribSet asks for the sets, RunCAttribReport parks the request
 * in member fields, and CAttribReportExecute reads them back inside the progress callback. Each
 * set adds its columns on the right, while an item found in several sets keeps a single row. Rows
 * must be padded whenever the header or the row list grows, since values are written by column
 * index.
 */
#include "OxLocalize.h"
#include "OxUCAttribReport.h"
#include "OxUCvCAttributes.h"
#include "OxUCvCAttributesValues.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeList.h"

#include <QScopeGuard>

// Compares the id kept as the first text of a row, scanning from the newest row back; -1 means the
// item has no row yet.
int TOxCAttribReport::FindItemRow(const QString& itemId) const
{
    for (int i = Rows.size() - 1; i >= 0; --i)
        if (Rows.at(i).Texts.value(0) == itemId)
            return i;
    return -1;
}

// Each set gets an equal slice of 100, and its items move the value within that slice. With 3
// sets, set index 1 and item index 5 of 10, this gives 33 + 5 * 33 / 10 = 49. Indexes below their
// counts keep the result under 100, which the caller sets at the end.
int ReportProgressPercent(int setIndex, int setCount, int itemIndex, int itemCount)
{
    if (setCount == 0)
        return 0;
    int percent = setIndex * 100 / setCount;
    if (itemCount != 0)
        percent += itemIndex * (100 / setCount) / itemCount;
    return percent;
}

namespace {

// Every row as long as the header, the new cells empty.
void PadReportRows(TOxCAttribReport& report)
{
    const int values = int(report.Header.size()) - TOxCAttribReport::FixedColumns;
    for (TOxCAttribReport::TRow& row : report.Rows)
        while (row.Values.size() < values)
            row.Values << QVariant();
}

// Texts follows the order of the five captions that CAttribReportExecute puts first in the header,
// with the id in front for FindItemRow. Place and container stay empty when no holding
// relationship or parent is found.
int AddReportItemRow(TOxCAttribReport& report, const std::shared_ptr<IOxCvItem>& item)
{
    TOxCAttribReport::TRow row;
    QString place;
    QString container;
    if (const auto holding = GetItemHoldingRelship(item, true)) {
        place = holding->GetCaption();
        if (const auto parent = FindItem(holding->GetFromItemRQId()))
            GetItemCaption(parent, container);
    }
    row.Texts = { item->GetRQId().EntityId, QString::number(item->GetItemType()),
        QString::number(GetItemImageIndex(item)), place, container };
    report.Rows << row;
    // The new row has no value cells yet, and the caller writes into them by index right away.
    PadReportRows(report);
    return int(report.Rows.size()) - 1;
}

// Whether the item lies somewhere outside "Deleted Items" and "Templates".
bool ListedInReport(const std::shared_ptr<IOxCvItem>& item)
{
    // One path outside is enough: an item with two paths, one of them under Deleted Items, keeps
    // one path and is listed.
    TOxCvItemPathList paths;
    BuildItemPaths(item, paths);
    RemovePathsWithItems(paths, { QString(OxDeletedItemsFolderId), QString(OxTemplatesFolderId) });
    return paths.GetCount() > 0;
}

} // namespace

void TOxMainCmdH::RunCAttribReport(
    const QString& title, const QString& reposId, const QStringList& setRelshipIds, QObject* reportForm)
{
    FReportTitle = title;
    FReportReposId = reposId;
    FReportSets = setRelshipIds;
    FReportForm = reportForm;
    // Clears the request on every way out, including the early return, so the hook has to finish
    // the callback before it returns.
    const auto forget = qScopeGuard([this] {
        FReportTitle.clear();
        FReportReposId.clear();
        FReportSets.clear();
        FReportForm = nullptr;
    });
    if (!OnRunWithProgress)
        return;
    try {
        OnRunWithProgress(GetLocalizedText(123, QStringLiteral("Generating Report")),
            [this](IOxReportProgress& progress) { CAttribReportExecute(progress); });
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

bool TOxMainCmdH::CanReportItemsByCAttribSet(QObject*)
{
    return true;
}

void TOxMainCmdH::ReportItemsByCAttribSet(QObject*)
{
    if (!OnSelectCAttribSets)
        return;
    QString reposId;
    QStringList setRelshipIds;
    if (!OnSelectCAttribSets(reposId, setRelshipIds) || reposId.isEmpty() || setRelshipIds.isEmpty())
        return;
    RunCAttribReport(QString(), reposId, setRelshipIds);
}

void TOxMainCmdH::CAttribReportExecute(IOxReportProgress& progress)
{
    progress.SetPosition(0);
    if (progress.Cancelled())
        return;
    TOxCAttribReport report;
    report.ReposId = FReportReposId;
    report.SetRelshipIds = FReportSets;
    report.Header = { QStringLiteral("Item Id"), QStringLiteral("Type"), GetLocalizedText(1396, QStringLiteral("Type")),
        GetLocalizedText(122, QStringLiteral("Item")), GetLocalizedText(1397, QStringLiteral("Contained in")) };
    TOxInfoSvcs* infoSvcs = OpenReposInfoSvcs(FReportReposId);
    const qint32 session = MainCmdContext()->GetSessionHandle(infoSvcs);
    QStringList names;
    const int setCount = int(FReportSets.size());
    for (int s = 0; s < setCount && !progress.Cancelled(); ++s) {
        const TOxRQId setRelshipId { FReportReposId, FReportSets.at(s) };
        const auto setRelship = FindRelship(setRelshipId);
        if (!setRelship)
            RaiseRelshipNotFound(setRelshipId);
        names << setRelship->GetCaption();
        const auto set = FindItem(setRelship->GetToItemRQId());
        if (!set)
            RaiseItemNotFound(setRelship->GetToItemRQId());
        if (!dynamic_cast<IOxCAttribSetTypeItem*>(set.get()))
            continue;

        // The set's columns, in the order of its references.
        QStringList attribIds;
        const auto members = set->GetChildRelationships().GetIterator(OxNaturesReference);
        for (members->First(); !members->IsDone(); members->Next()) {
            const auto type = FindItem(members->GetCurrent()->GetToItemRQId());
            auto* attrib = type ? dynamic_cast<IOxCAttribTypeItem*>(type.get()) : nullptr;
            // Skipped members add to none of the three lists, so captions, ids and value types
            // stay in step.
            if (!attrib || type->GetItemType() != OxItemTypeCAttribType)
                continue;
            QString caption;
            GetItemCaption(type, caption);
            report.Header << caption;
            attribIds << type->GetRQId().EntityId;
            report.ValueTypes << attrib->GetValueType();
        }
        // Rows left by earlier sets need empty cells for the new columns, even if this set has no
        // values for them.
        PadReportRows(report);
        // If the header now has five captions beyond FixedColumns and this set added three, its
        // values start at 5 - 3 = 2.
        const int firstColumn = int(report.Header.size()) - TOxCAttribReport::FixedColumns - int(attribIds.size());

        QStringList itemIds;
        infoSvcs->GetRepository()->GetItemsWithCAttribSet(session, set->GetRQId().EntityId, itemIds);
        for (int i = 0; i < itemIds.size(); ++i) {
            progress.SetPosition(ReportProgressPercent(s, setCount, i, int(itemIds.size())));
            // Leaves the item loop only; the set loop then ends through its own condition.
            if (progress.Cancelled())
                break;
            const auto item = FindItem({ FReportReposId, itemIds.at(i) });
            if (!item || !ListedInReport(item))
                continue;
            int row = report.FindItemRow(itemIds.at(i));
            if (row < 0)
                row = AddReportItemRow(report, item);
            TOxCvItemCAttribSetValues values(MainCmdContext(), infoSvcs);
            values.ItemId = itemIds.at(i);
            values.SetId = set->GetRQId().EntityId;
            values.Load();
            for (int k = 0; k < attribIds.size(); ++k)
                report.Rows[row].Values[firstColumn + k] = values.GetValue(attribIds.at(k));
        }
    }
    report.SetNames = names.join(QStringLiteral(", "));
    // A cancelled run drops the partly filled report instead of showing it.
    if (progress.Cancelled())
        return;
    if (OnShowCAttribReport)
        FReportForm = OnShowCAttribReport(FReportForm, FReportTitle, report);
    progress.SetPosition(100);
}
