/*
 * Lists, creates and deletes the file attachments of a note, and works out rows and height for the
 * strip that shows them. An attachment is a pair: the embedding relationship that leads from the
 * note, and the document at its other end. Captions and sort order come from the relationship, the
 * size from the document.
 */
#include "OxUNoteAttachments.h"

#include "OxHTMLUtilsErrors.h"
#include "OxUBaseCmdH.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"

#include <QFileInfo>

#include <algorithm>

QList<TOxNoteAttachment> OxNoteAttachments(const std::shared_ptr<IOxCvItem>& note)
{
    QList<TOxNoteAttachment> attachments;
    if (!note)
        return attachments;
    auto children = note->GetRelationshipsIterator(OxNaturesEmbedding, OxDirectionsFromItem);
    for (children->First(); !children->IsDone(); children->Next()) {
        TOxNoteAttachment attachment;
        attachment.Relationship = children->GetCurrent();
        attachment.Document
            = std::dynamic_pointer_cast<IOxCvDocBaseItem>(FindItem(attachment.Relationship->GetToItemRQId()));
        // Targets that are not found or are no documents are skipped, so each listed attachment
        // has a Document, which OxAttachmentEntryCaption uses without a check.
        if (attachment.Document)
            attachments << attachment;
    }
    // Stable, so captions that differ only in case keep the order of the iterator.
    std::stable_sort(attachments.begin(), attachments.end(), [](const auto& left, const auto& right) {
        return left.Relationship->GetCaption().compare(right.Relationship->GetCaption(), Qt::CaseInsensitive) < 0;
    });
    return attachments;
}

QString OxAttachmentEntryCaption(const TOxNoteAttachment& attachment)
{
    return attachment.Relationship->GetCaption() + QStringLiteral(" (")
        + FormatByteSize(attachment.Document->GetFileSize()) + QLatin1Char(')');
}

bool OxCreateNoteAttachment(const std::shared_ptr<IOxCvItem>& note, const QString& path, TOxNoteAttachment& made)
{
    // Emptied first, so that a failure does not leave an earlier attachment in it.
    made = {};
    IOxCvItemPtr item;
    std::shared_ptr<IOxCvRelationship> relationship;
    const QFileInfo info(path);
    CreateChildItemOfType(OxItemTypeFile, note, info.fileName(), item, relationship, OxNatureEmbedding);
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
    if (!file) {
        ReportErrorCode(false, 31, QStringLiteral("Error creating attachment."), 3);
        return false;
    }
    TOxDateTime created;
    TOxDateTime accessed;
    TOxDateTime written;
    // When the file's times cannot be read, all three dates get the same current UTC time.
    if (!GetFileTimes(path, &created, &accessed, &written))
        created = accessed = written = NowUtc();
    file->SetFileCreatedDate(created);
    file->SetFileLastAccessed(accessed);
    file->SetFileLastModified(written);
    file->SetIsContentStored(true);
    file->SetContentFileExtn(StripExtDot(ExtractFileExt(info.fileName())));
    file->SetContentFromFile(path);
    file->SetFileSize(info.size());
    made.Relationship = relationship;
    made.Document = file;
    return true;
}

void OxAttachNoteFiles(const std::shared_ptr<IOxCvItem>& note, const QStringList& files, TOxRQIdList* result,
    const std::function<void(const TOxNoteAttachment& made)>& added)
{
    for (const QString& path : files) {
        // A missing file ends the run by exception; attachments made before it remain, and their
        // ids are already in the result. A file whose item could not be created was reported there
        // and is just passed over.
        if (!QFileInfo(path).isFile())
            throw EOxCmdHException(QStringLiteral("Error: File not found \"%1\"").arg(path), 102);
        TOxNoteAttachment made;
        if (!OxCreateNoteAttachment(note, path, made))
            continue;
        if (result)
            result->Add(made.Relationship->GetRQId());
        if (added)
            added(made);
    }
}

void OxDeleteNoteAttachments(TOxBaseCmdH* handler, const QList<TOxRQId>& relshipIds, TOxRQIdList* result)
{
    // The result list chooses the way of deletion: with one, the handler moves the relationships
    // to the trash and fills the list; without one, they are erased directly and unknown ids are
    // ignored.
    if (result) {
        if (!handler)
            throw EOxCmdHException(
                QStringLiteral("No command handler to move the attachments to \"Deleted Items\""), 0);
        TOxRQIdList places;
        for (const TOxRQId& id : relshipIds)
            places.Add(id);
        handler->MoveItemsToTrash(places, result);
        return;
    }
    for (const TOxRQId& id : relshipIds)
        if (auto relationship = FindRelship(id))
            relationship->Erase();
}

QStringList OxAttachableFiles(const QStringList& files)
{
    QStringList attachable;
    for (const QString& path : files) {
        const QFileInfo info(path);
        // Relative paths are dropped, since their meaning would depend on the current directory;
        // so are folders and missing files.
        if (info.isAbsolute() && info.isFile())
            attachable << info.absoluteFilePath();
    }
    return attachable;
}

int OxFlowRows(const QList<int>& widths, int available, int spacing)
{
    int rows = 0;
    int used = 0;
    for (const int width : widths) {
        // The first entry opens a row even when it is wider than the space. Widths 40, 40, 40 with
        // 100 available and spacing 10 fill 40, then 90; the third would need 140 and starts row
        // 2. No widths give 0 rows.
        if (rows == 0 || (used > 0 && used + spacing + width > available)) {
            ++rows;
            used = width;
        } else {
            used += spacing + width;
        }
    }
    return rows;
}

int OxAttachmentStripHeight(int rows)
{
    // No rows take the height of one, 18 + 8 = 26; two take 44, and three or more stop at 62.
    return rows <= 0 ? 26 : qMin(rows, 3) * 18 + 8;
}
