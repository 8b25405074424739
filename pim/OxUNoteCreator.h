#pragma once

#include "OxCvInclude.h"

#include <QByteArray>
#include <QString>

#include <memory>

class IOxCvItem;
class IOxCvNoteItem;
class IOxCvRelationship;

// Making notes in the repositories context of the parent: no widget and no
// window, so the capture-queue importer calls them on its own thread.

// Where a new note for the target goes: a local or server repository item
// stands for its repository's root item; any other item is itself. Raises the
// not-found error when that root cannot be found.
std::shared_ptr<IOxCvItem> OxNoteParentOf(const std::shared_ptr<IOxCvItem>& target);

// A note under the parent, held (or embedded) by a new relationship; the
// caption made unique among the parent's children unless embedded; its
// document dates the creation time, its author and author e-mail the user's.
// Nothing is committed; note stays null when no note was made.
void CreateNote(const std::shared_ptr<IOxCvItem>& parent, const QString& caption, std::shared_ptr<IOxCvNoteItem>& note,
    std::shared_ptr<IOxCvRelationship>& relationship, bool embedded);

// A note made (CreateNote, then committed in the parent's context) and filled
// with the stored form of the content: format 1, "rvf". The caller commits
// the content.
void NewNoteFromHtml(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
    std::shared_ptr<IOxCvNoteItem>& note, std::shared_ptr<IOxCvRelationship>& relationship, bool embedded,
    const QString& html);
// RTF read by the RTF reader; bytes that are no RTF are kept as text.
void NewNoteFromRtf(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
    std::shared_ptr<IOxCvNoteItem>& note, std::shared_ptr<IOxCvRelationship>& relationship, bool embedded,
    const QByteArray& rtf);
void NewNoteFromText(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
    std::shared_ptr<IOxCvNoteItem>& note, std::shared_ptr<IOxCvRelationship>& relationship, bool embedded,
    const QString& text);
void NewNoteFromUnicodeText(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
    std::shared_ptr<IOxCvNoteItem>& note, std::shared_ptr<IOxCvRelationship>& relationship, bool embedded,
    const QString& text);

// What the mail program tells of one of its notes.
struct TOxMailNote {
    QString EntryId;
    QString Subject;
    QString Body;
};
// A note that stands for a mail program's note: the name given, else the
// subject, else (text 1771) "Untitled Note" (all trimmed); client kind 1 and
// the entry id; no content. With a body the note is committed and the body
// posted to the index ("Add Content").
void NewNoteFromNoteItem(const std::shared_ptr<IOxCvItem>& parent, const QString& name,
    std::shared_ptr<IOxCvNoteItem>& note, std::shared_ptr<IOxCvRelationship>& relationship, bool embedded,
    const TOxMailNote& mailNote);
// Posts an "Add Content" request (type 2) with the text for the item.
void OxPostNoteContentIndexRequest(const TOxRQId& itemId, const QString& text);
