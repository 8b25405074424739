#pragma once

#include "OxCvInclude.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

class IOxCvDocBaseItem;
class IOxCvItem;
class IOxCvRelationship;
class TOxBaseCmdH;

// The attachments of a note: file items embedded in it, their content a copy
// of a file. The note editor's strip shows them; these routines decide and
// store, without a window.

struct TOxNoteAttachment {
    std::shared_ptr<IOxCvRelationship> Relationship;
    std::shared_ptr<IOxCvDocBaseItem> Document;
};

// The note's embedded children that are document items, by caption.
QList<TOxNoteAttachment> OxNoteAttachments(const std::shared_ptr<IOxCvItem>& note);
// The strip's text of an entry: caption, " (", FormatByteSize, ")".
QString OxAttachmentEntryCaption(const TOxNoteAttachment& attachment);

// One attachment from a file (its name as caption, its times, the stored-
// content flag and its extension, its bytes); pending, not committed. False
// (reported as code 31) when the made item is no file item.
bool OxCreateNoteAttachment(const std::shared_ptr<IOxCvItem>& note, const QString& path, TOxNoteAttachment& made);
// Attachments from the files in order; a missing file raises code 102
// "Error: File not found \"<path>\"" and ends the walk (earlier ones stay
// made, pending). Each made one goes to added and its relationship RQId to
// result (when given).
void OxAttachNoteFiles(const std::shared_ptr<IOxCvItem>& note, const QStringList& files, TOxRQIdList* result,
    const std::function<void(const TOxNoteAttachment& made)>& added);
// Deletes the attachments: into "Deleted Items" through the handler when a
// result list takes the trash relationships, else for good (the embedding
// goes and with it the item it alone held). Pending, not committed.
void OxDeleteNoteAttachments(TOxBaseCmdH* handler, const QList<TOxRQId>& relshipIds, TOxRQIdList* result);
// The local regular files a file list names (another program's list may
// name anything).
QStringList OxAttachableFiles(const QStringList& files);

// How many rows entries of the widths take in the width, spacing between them.
int OxFlowRows(const QList<int>& widths, int available, int spacing = 8);
// The strip's height for the rows: 26 for none, else rows x 18 + 8 with at
// most 3 rows counting.
int OxAttachmentStripHeight(int rows);
