#pragma once

#include "OxCvInclude.h"

#include <QList>
#include <QString>

class TOxDataObject;

constexpr int OxCmdErrClipboard = 10005;

// The item URL "cv://E.R" (entity id, repository id, both without braces).
QString GetItemReferenceUrl(const TOxRQId& itemRQId);
// The URLs of the list as comma text; null entries are skipped.
QString GetItemReferenceUrls(const QList<TOxRQId>& itemRQIds);
QString RemoveBraces(const QString& text);
// One "repository id,entity id" line per RQId, CR LF between, no final break.
QString RQIdsToText(const QList<TOxRQId>& rqIds);
// Lines of two GUID texts; any other line is ignored.
QList<TOxRQId> RQIdsFromText(const QString& text);
bool IsCopyEffect(quint32 dropEffect);

// Puts the data object on the clipboard (which takes it over); raises code
// 10005 "Error adding data to clipboard. ..." when no clipboard can be had.
void PutDataObjectOnClipboard(TOxDataObject* data);
// The relationship RQIds as "Cv Items", the items' URLs as text, and the
// item-type set as "Cv Item Types", in one clipboard content.
void PutItemRefsOnClipboard(
    const QList<TOxRQId>& relshipIds, const QList<TOxRQId>& itemIds, const QList<quint8>& itemTypes);
