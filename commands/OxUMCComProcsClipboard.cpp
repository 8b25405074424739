/*
 * Turns item references into texts and clipboard content, and texts back into ids.
 * PutItemRefsOnClipboard fills one data object with all formats and passes it to
 * PutDataObjectOnClipboard, which hands it to the clipboard hook of the UI.
 */
#include "OxUMCComProcsClipboard.h"

#include "OxUClipFormats.h"
#include "OxUCmdHooks.h"
#include "OxUCvServices.h"
#include "OxUDataObject.h"

#include <QStringList>

#include <memory>

QString GetItemReferenceUrl(const TOxRQId& itemRQId)
{
    return OxItemReferenceUrl(itemRQId);
}

QString GetItemReferenceUrls(const QList<TOxRQId>& itemRQIds)
{
    QStringList urls;
    for (const TOxRQId& id : itemRQIds)
        if (!id.EntityId.isEmpty())
            urls << GetItemReferenceUrl(id);
    return urls.join(QLatin1Char(','));
}

QString RemoveBraces(const QString& text)
{
    // Takes out braces anywhere, not just an outer pair: "{A}{B}" gives "AB".
    QString plain = text;
    plain.remove(QLatin1Char('{'));
    plain.remove(QLatin1Char('}'));
    return plain;
}

QString RQIdsToText(const QList<TOxRQId>& rqIds)
{
    return OxAnsiTextFromBytes(OxBuildCvItemsText(rqIds));
}

QList<TOxRQId> RQIdsFromText(const QString& text)
{
    return OxParseCvItemsText(OxAnsiTextBytes(text));
}

bool IsCopyEffect(quint32 dropEffect)
{
    // Tests the copy bit alone, so 3 (copy and move) counts as copy and 2 (move) does not.
    return (dropEffect & 1u) != 0;
}

void PutDataObjectOnClipboard(TOxDataObject* data)
{
    // Owned from the start, so the object is deleted when the throw below is reached.
    std::unique_ptr<TOxDataObject> owned(data);
    const auto& hook = CmdUiHooks().SetClipboardData;
    if (!hook || !hook(owned.get()))
        throw EOxCmdHException(
            QStringLiteral("Error adding data to clipboard. No clipboard is available."), OxCmdErrClipboard);
    // The hook answered true and the clipboard has the object now; keeping it here would delete it
    // twice.
    owned.release();
}

void PutItemRefsOnClipboard(
    const QList<TOxRQId>& relshipIds, const QList<TOxRQId>& itemIds, const QList<quint8>& itemTypes)
{
    auto data = std::make_unique<TOxDataObject>();
    SetDataObjectItemRefs(data.get(), relshipIds, GetClipboardFormatId(CFSTR_CVITEMS), itemIds, { CF_TEXT });
    if (!itemTypes.isEmpty())
        SetDataObjectItemTypes(data.get(), OxItemTypeSet(itemTypes));
    PutDataObjectOnClipboard(data.release());
}
