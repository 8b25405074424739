/*
 * Supplies the text of a note's properties page and stores the two fields that can be edited.
 * Reading and storing both reach the note through NoteOf, which throws when the id leads to no
 * note. OxReadNotePage lets that exception out to its caller, whereas OxStoreNotePage reports it
 * and returns false.
 */
#include "OxUNoteEditorPlugIn.h"

#include "OxLocalize.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvItem.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUToolsText.h"

namespace {

QString UnknownText()
{
    return GetLocalizedText(405, QStringLiteral("Unknown"));
}

std::shared_ptr<IOxCvNoteItem> NoteOf(const TOxRQId& relshipId, std::shared_ptr<IOxCvRelationship>& relationship)
{
    if (relshipId == NullRQId)
        throw EOxCmdHException(QStringLiteral("FormModifyNote.Initialize: No note assigned"), 300);
    // The id names the relationship; the note is the item at its far end. Both are handed back
    // because the page shows the relationship's caption.
    relationship = FindRelship(relshipId);
    if (!relationship)
        RaiseRelshipNotFound(relshipId);
    // The cast gives null for an item of another type and for a null item alike, so both end in
    // code 302.
    auto note = std::dynamic_pointer_cast<IOxCvNoteItem>(FindItem(relationship->GetToItemRQId()));
    if (!note)
        throw EOxCmdHException(QStringLiteral("Item is not a note."), 302);
    return note;
}

} // namespace

QString OxNoteSizeText(qint64 bytes)
{
    return InsertThousandSeparators(QString::number(bytes)) + QStringLiteral(" Bytes");
}

QString OxNoteDateText(TOxDateTime utcTime, const QLocale& locale)
{
    // Zero and negative values both count as not set.
    if (utcTime.Value() <= 0)
        return UnknownText();
    // Converted to local time before date and time are taken apart, since the day can change:
    // 23:30 UTC is already the next day at UTC+1.
    const QDateTime local = utcTime.ToDateTime(Qt::UTC).toLocalTime();
    return locale.toString(local.date(), QLocale::LongFormat) + QStringLiteral(", ")
        + locale.toString(local.time(), QLocale::LongFormat);
}

QString OxNoteWordCountText(int words, const QLocale& locale)
{
    return locale.toString(words);
}

TOxNotePageValues OxReadNotePage(const TOxRQId& relshipId, const std::function<int(const TOxRQId&)>& countWords)
{
    std::shared_ptr<IOxCvRelationship> relationship;
    auto note = NoteOf(relshipId, relationship);
    auto item = std::dynamic_pointer_cast<IOxCvItem>(note);
    TOxNotePageValues values;
    values.Caption = relationship->GetCaption();
    values.Author = note->GetAuthor();
    values.AuthorEmail = note->GetAuthorEmail();
    values.Size = OxNoteSizeText(note->GetContentSize());
    values.Created = OxNoteDateText(item->GetCreatedTimestamp());
    values.Modified = OxNoteDateText(item->GetLastModified());
    values.Accessed = OxNoteDateText(note->GetFileLastAccessed());
    // Rights as the main handler answers them (its access hook, else the repository's).
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    const bool readable = main ? main->ItemAccess(item, OxAccessRead) : CheckItemAccess(item, OxAccessRead);
    // A missing right and a missing callback both show "Unknown"; the callback receives the
    // relationship's id, not the note's.
    values.WordCount = readable && countWords ? OxNoteWordCountText(countWords(relshipId)) : UnknownText();
    return values;
}

bool OxStoreNotePage(const TOxRQId& relshipId, const QString& author, const QString& authorEmail)
{
    // The lookup is inside the try block too, so a relationship that is gone is reported like a
    // failed commit.
    try {
        std::shared_ptr<IOxCvRelationship> relationship;
        auto note = NoteOf(relshipId, relationship);
        note->SetAuthor(TrimText(author));
        note->SetAuthorEmail(TrimText(authorEmail));
        CommitMainUpdates();
        return true;
    } catch (const std::exception& error) {
        ReportCommandFailure(error);
        return false;
    }
}
