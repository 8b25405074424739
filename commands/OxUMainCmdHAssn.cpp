/*
 * Collects the associations of the item behind a relationship for display and opens the item at
 * the other end of a clicked row. LoadAssociationList resolves the relationship to its item, calls
 * FillAssociationViews for the outgoing and then the incoming links, and passes the rows on
 * through callbacks. FCurAssnRelship and FCurAssnItem remember the place that was loaded. Errors
 * while loading go to the debug log, while errors on opening a row are shown to the user.
 */
#include "OxDataModule.h"
#include "OxUCvAssociation.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUCvTaskItem.h"
#include "OxUDebugLog.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeList.h"

namespace {

// Date and author of the other item by its kind; postings come with the
// discussions and show neither yet.
void AssnDateAndAuthor(IOxCvItem& item, QDateTime& date, QString& author)
{
    // Other item types, and items that fail the cast, leave date and author as the caller passed
    // them. A date that is null is not copied either, so the row keeps its default.
    TOxDateTime when;
    if (item.GetItemType() == OxItemTypeTask) {
        if (auto* task = item.AsTaskItem()) {
            when = task->GetFinishDate();
            author = task->GetTaskOwnerName();
        }
    } else if (item.GetItemType() == OxItemTypeFile || item.GetItemType() == OxItemTypeNote) {
        if (auto* document = dynamic_cast<IOxCvDocBaseItem*>(&item)) {
            when = document->GetFileLastModified();
            author = document->GetAuthor();
        }
    }
    if (!when.IsNull())
        date = when.ToDateTime();
}

} // namespace

// Turns the stored direction into the one seen from the listed item. 0 and 3 look the same from
// both ends; 1 and 2 change places for an incoming link, so a stored 1 gives 1 when outgoing and 2
// when incoming.
int TOxMainCmdH::AssnDirectionImage(quint8 direction, bool outgoing)
{
    if (direction == 0 || direction == 3)
        return direction;
    if (outgoing)
        return direction == 1 ? 1 : 2;
    return direction == 1 ? 2 : 1;
}

QList<TOxMainCmdH::TAssnViewRow> TOxMainCmdH::FillAssociationViews(IOxCvItem& item, bool outgoing)
{
    QList<TAssnViewRow> rows;
    TOxCvAssociationIterator iterator(item, outgoing);
    for (iterator.First(); !iterator.IsDone(); iterator.Next()) {
        // The try is inside the loop, so a link that cannot be read costs its own row and the
        // others are still listed.
        try {
            const auto link = iterator.GetCurrent();
            auto* association = dynamic_cast<IOxCvAssociation*>(link.get());
            if (!association)
                continue;
            TAssnViewRow row;
            row.AssnRQId = link->GetRQId();
            row.Outgoing = outgoing;
            row.ItemRQId = outgoing ? link->GetToItemRQId() : link->GetFromItemRQId();
            const auto other = FindItem(row.ItemRQId);
            // The second lookup runs only if the first finds nothing. A row needs this
            // relationship: its caption is the one shown for the item, and its from end leads to
            // the container.
            auto holding = other ? GetItemHoldingRelship(other, true) : nullptr;
            if (other && !holding)
                holding = GetItemHoldingRelship(other, false);
            if (!other || !holding)
                continue;
            row.DirectionImage = AssnDirectionImage(association->GetDirection(), outgoing);
            row.ItemCaption = holding->GetCaption();
            row.ItemType = other->GetItemType();
            row.ItemImageIndex = GetItemImageIndex(other);
            row.Strength = association->GetStrength();
            row.Caption = link->GetCaption();
            AssnDateAndAuthor(*other, row.Date, row.Author);
            // A container that is not found leaves just that column empty; the row is listed all
            // the same.
            if (const auto container = FindItem(holding->GetFromItemRQId()))
                GetItemCaption(container, row.Container);
            rows << row;
        } catch (const std::exception& error) {
            DebugLog(QStringLiteral("FillAssociationViews: %1").arg(QString::fromUtf8(error.what())), 3);
        }
    }
    return rows;
}

void TOxMainCmdH::LoadAssociationList(const TOxRQId& relshipId)
{
    // Cleared first, so that a null id or a relationship no longer found does not leave the
    // previous place as the current one.
    FCurAssnRelship = NullRQId;
    FCurAssnItem = NullRQId;
    QString caption;
    QList<TAssnViewRow> rows;
    try {
        const auto relationship = relshipId == NullRQId ? nullptr : FindRelship(relshipId);
        if (relationship) {
            FCurAssnRelship = relshipId;
            caption = relationship->GetCaption();
            if (const auto item = FindItem(relationship->GetToItemRQId())) {
                FCurAssnItem = item->GetRQId();
                rows << FillAssociationViews(*item, true) << FillAssociationViews(*item, false);
            }
        }
    } catch (const std::exception& error) {
        // A place that went meanwhile leaves the views empty.
        DebugLog(QStringLiteral("LoadAssociationList: %1").arg(QString::fromUtf8(error.what())), 3);
        // The outgoing rows may be in the list already when the incoming ones fail. They are
        // dropped, because half a list would look like a whole one.
        caption.clear();
        rows.clear();
    }
    // Called with an empty caption and no rows as well, so that the view can drop what it showed
    // for the previous place.
    if (OnShowAssociations)
        OnShowAssociations(caption, rows);
    // Rows to show: the window shows the list.
    if (TDM1* dm = DM1(); !rows.isEmpty() && dm && dm->OnShowAssnList)
        dm->OnShowAssnList(this, nullptr, true, false);
    // Doubled so that a title which treats a single ampersand as an accelerator mark shows it as
    // text: "R&D" is passed as "R&&D".
    if (OnIsAssnPageShown && OnSetSplitViewTitle && OnIsAssnPageShown())
        OnSetSplitViewTitle(QString(caption).replace(QLatin1Char('&'), QStringLiteral("&&")));
}

void TOxMainCmdH::AssnListDblClick(const TOxRQId& assnId, bool outgoing, Qt::KeyboardModifiers modifiers)
{
    try {
        const auto association = FindRelship(assnId);
        // This call has to throw, because the statement after it uses the association without
        // another test.
        if (!association || !dynamic_cast<IOxCvAssociation*>(association.get()))
            RaiseRelshipNotFound(assnId);
        OpenItemByRQId(outgoing ? association->GetToItemRQId() : association->GetFromItemRQId(), olocAuxPgCtl,
            modifiers.testFlag(Qt::ControlModifier) ? olmNewTab : olmDefault, omodDefault);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

void TOxMainCmdH::AssnListClick(const TOxRQId& assnId, bool outgoing, Qt::KeyboardModifiers modifiers)
{
    // The modifier test lets through only clicks without Alt, Ctrl and Shift, so a single click
    // opens in the default mode; the new tab needs a double click with Ctrl.
    if (assnId == NullRQId || !IsSingleClickOpen()
        || (modifiers & (Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier)))
        return;
    AssnListDblClick(assnId, outgoing, modifiers);
}
