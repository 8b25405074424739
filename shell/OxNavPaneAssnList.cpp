/*
 * Fills a flat list model with the associations of the item that a relationship leads to,
 * strongest first. Load resolves the relationship to its item, walks the associations in both
 * directions and hands the entries to SetEntries, which sorts them and resets the model. Views
 * read the captions and ids through data. The source is not kept, so Load and HintAt each need it
 * passed in.
 */
#include "OxNavPaneAssnList.h"

#include "OxUCvAssociation.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUNavTreeList.h"

#include <algorithm>

const QString TOxAssnListModel::EmptyText = QStringLiteral("None");

TOxAssnListModel::TOxAssnListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int TOxAssnListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children, so Qt expects 0 rows below a valid parent.
    return parent.isValid() ? 0 : int(FEntries.size());
}

QVariant TOxAssnListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= FEntries.size())
        return {};
    const TOxAssnListEntry& entry = FEntries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return entry.Caption;
    case AssnRQIdRole:
        return RQIdToStr(entry.AssnRQId);
    case ItemRQIdRole:
        return RQIdToStr(entry.ItemRQId);
    case StrengthRole:
        return entry.Strength;
    case IsFromEndRole:
        return entry.IsFromEnd;
    default:
        return {};
    }
}

Qt::ItemFlags TOxAssnListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TOxAssnListModel::SetEntries(QList<TOxAssnListEntry> entries)
{
    // The stable sort keeps equal strengths in load order, which puts outgoing associations before
    // incoming ones.
    std::stable_sort(entries.begin(), entries.end(),
        [](const TOxAssnListEntry& a, const TOxAssnListEntry& b) { return a.Strength > b.Strength; });
    // The reset makes views drop their old indexes, so a selection does not survive a load.
    beginResetModel();
    FEntries = std::move(entries);
    endResetModel();
}

static QString ItemCaption(TOxNavTreeSource& source, const TOxRQId& itemId, const QString& fallback)
{
    const auto item = source.FindItem(itemId);
    if (!item)
        return fallback;
    // The caption of the item's first holding relationship.
    auto parents = item->GetParentRelationships().GetIterator(OxNaturesHolding);
    for (parents->First(); !parents->IsDone(); parents->Next())
        if (parents->GetCurrent()->GetRelationshipType() == 0)
            return parents->GetCurrent()->GetCaption();
    return fallback;
}

void TOxAssnListModel::Load(TOxNavTreeSource& source, const TOxRQId& relshipId)
{
    QList<TOxAssnListEntry> entries;
    // Any failed look-up leaves item null, and the empty list set at the end then clears the
    // previous entries.
    const auto relship = relshipId.EntityId.isEmpty() ? nullptr : source.FindRelship(relshipId);
    const auto item = relship ? source.FindItem(relship->GetToItemRQId()) : nullptr;
    if (item) {
        for (bool outgoing : { true, false }) {
            TOxCvAssociationIterator iterator(*item, outgoing);
            for (iterator.First(); !iterator.IsDone(); iterator.Next()) {
                const auto link = iterator.GetCurrent();
                auto* association = dynamic_cast<IOxCvAssociation*>(link.get());
                TOxAssnListEntry entry;
                entry.AssnRQId = link->GetRQId();
                entry.IsFromEnd = outgoing;
                // The entry names the far end: the To item of an outgoing association, the From
                // item of an incoming one.
                entry.ItemRQId = outgoing ? link->GetToItemRQId() : link->GetFromItemRQId();
                // A link that is not an IOxCvAssociation is still listed, with strength 0.
                entry.Strength = association ? association->GetStrength() : 0;
                entry.Caption = ItemCaption(source, entry.ItemRQId, link->GetCaption());
                entries.append(entry);
            }
        }
    }
    SetEntries(std::move(entries));
}

QString TOxAssnListModel::HintAt(TOxNavTreeSource& source, int row) const
{
    if (row < 0 || row >= FEntries.size())
        return {};
    // Looked up afresh, so the hint is the association's current caption, not the item caption
    // shown in the row. It is empty if the association is no longer found.
    const auto link = source.FindRelship(FEntries.at(row).AssnRQId);
    return link ? link->GetCaption() : QString();
}
#include "moc_OxNavPaneAssnList.cpp"
