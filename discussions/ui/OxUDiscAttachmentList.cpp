/*
 * Shows a posting's attachments as rows of a list widget and turns those rows back into entries
 * for a transfer. The strip starts out hidden with an empty list, filling replaces the rows from
 * the posting's relationships, and reading takes id, caption and selection from each row. The two
 * data roles on a row are what links filling to reading, so a change to one side needs the same
 * change on the other.
 */
#include "OxUDiscAttachmentList.h"

#include "OxItemIcons.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsLookup.h"
#include "OxUToolsText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>

#include <algorithm>
#include <tuple>

void OxFillPostAttachmentList(QListWidget* list, const std::shared_ptr<IOxCvItem>& posting)
{
    // Cleared before the null test, so that a null posting leaves an empty list and not the rows
    // of the posting shown before.
    list->clear();
    if (!posting)
        return;
    // The files fetched with the body are held by the posting beside its
    // replies; only then are the held children worth reading.
    auto* data = dynamic_cast<IOxCvDiscPostingItem*>(posting.get());
    const quint8 natures
        = data && data->GetHasAttachments() ? quint8(OxNaturesEmbedding | OxNaturesHolding) : OxNaturesEmbedding;
    QList<std::tuple<QString, qint64, TOxRQId, QIcon>> entries;
    auto it = posting->GetRelationshipsIterator(natures, OxDirectionsFromItem);
    for (it->First(); !it->IsDone(); it->Next()) {
        // An id that finds no item and an item that is not document based both end as a null
        // child, so one test leaves out both.
        const auto item = FindItem(it->GetCurrent()->GetToItemRQId());
        const auto child = std::dynamic_pointer_cast<IOxCvDocBaseItem>(item);
        if (child)
            entries.append({ it->GetCurrent()->GetCaption(), child->GetFileSize(), it->GetCurrent()->GetRQId(),
                OxItemIconOf(*item) });
    }
    std::sort(entries.begin(), entries.end(),
        [](const auto& a, const auto& b) { return std::get<0>(a).compare(std::get<0>(b), Qt::CaseInsensitive) < 0; });
    for (const auto& [caption, size, relshipId, picture] : entries) {
        auto* entry
            = new QListWidgetItem(picture, caption + QStringLiteral(" (") + FormatByteSize(size) + u')', list);
        // The id travels as text and is parsed again by OxPostAttachmentEntries. The caption is
        // kept apart because the row's own text also carries the size in brackets.
        entry->setData(Qt::UserRole, RQIdToStr(relshipId));
        entry->setData(Qt::UserRole + 1, caption);
    }
}

QList<TOxAttachmentEntry> OxPostAttachmentEntries(const QListWidget* list)
{
    QList<TOxAttachmentEntry> entries;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* row = list->item(i);
        TOxAttachmentEntry entry;
        entry.RelshipId = StrToRQId(row->data(Qt::UserRole).toString());
        entry.Caption = row->data(Qt::UserRole + 1).toString();
        entry.Selected = row->isSelected();
        entries.append(entry);
    }
    return entries;
}

QListWidget* OxBuildPostAttachmentStrip(QWidget* strip)
{
    strip->setObjectName(QStringLiteral("AttachmentStrip"));
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(new QLabel(QStringLiteral("Attachments:  "), strip), 0, Qt::AlignTop);
    auto* list = new QListWidget(strip);
    list->setObjectName(QStringLiteral("Attachments"));
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(true);
    list->setSpacing(4);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Three rows of 18 pixels and 8 more give 62 pixels.
    list->setMaximumHeight(3 * 18 + 8);
    layout->addWidget(list, 1);
    // Filling the list does not touch the strip's visibility, so whoever fills it must also show
    // or hide the strip.
    strip->hide();
    return list;
}
