/*
 * Creates note items under a parent and fills them. The RTF and text variants turn their input
 * into HTML and end in NewNoteFromHtml, which lets CreateNote make the item, commits it and then
 * sets the content. NewNoteFromNoteItem goes another way: it records the mail program's entry id
 * and sends the body to the index instead of storing it in the note. Callers recognise a failed
 * creation by a null note.
 */
#include "OxUNoteCreator.h"

#include "OxDataModule.h"
#include "OxLocalize.h"
#include "OxUCvChangeNotices.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNoteContent.h"

std::shared_ptr<IOxCvItem> OxNoteParentOf(const std::shared_ptr<IOxCvItem>& target)
{
    // A null target comes back as null, which CreateNote in turn answers by making nothing.
    if (!target
        || (target->GetItemType() != OxItemTypeLocalRepository && target->GetItemType() != OxItemTypeServerRepository))
        return target;
    // The repository item's own id serves as the repository part of the root's id; the lookup
    // stays in the target's context.
    const QString reposId = target->GetId();
    const TOxRQId rootId { reposId, GetReposRootItemIdInContext(target->GetAllReposContext(), reposId) };
    auto root = FindItemInContext(target->GetAllReposContext(), rootId);
    if (!root)
        RaiseItemNotFound(rootId);
    return root;
}

void CreateNote(const std::shared_ptr<IOxCvItem>& parent, const QString& caption, std::shared_ptr<IOxCvNoteItem>& note,
    std::shared_ptr<IOxCvRelationship>& relationship, bool embedded)
{
    // Cleared before the first return, so a caller reusing its variables cannot take an earlier
    // note for the new one.
    note.reset();
    relationship.reset();
    if (!parent)
        return;
    // Only held notes get a unique caption; an embedded one keeps the caption exactly as passed.
    const QString unique = embedded ? caption : MakeChildCaptionUnique(*parent, caption, 0, nullptr);
    std::shared_ptr<IOxCvItem> item;
    CreateChildItemOfType(TOxCvNoteItem::ItemTypeCode, parent, unique, item, relationship,
        embedded ? OxNatureEmbedding : OxNatureHolding);
    // The relationship may already be set when this cast fails, so success has to be read from
    // note and not from relationship.
    note = std::dynamic_pointer_cast<IOxCvNoteItem>(item);
    if (!note)
        return;
    // One timestamp for all three dates, so a new note does not show differing times.
    const TOxDateTime created = item->GetCreatedTimestamp();
    note->SetFileCreatedDate(created);
    note->SetFileLastModified(created);
    note->SetFileLastAccessed(created);
    // Without the data module the note is still made, just with no author set here.
    if (TDM1* dm = DM1()) {
        note->SetAuthor(dm->GetUserFullName(false));
        note->SetAuthorEmail(dm->UserEMail);
    }
}

void NewNoteFromHtml(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
    std::shared_ptr<IOxCvNoteItem>& note, std::shared_ptr<IOxCvRelationship>& relationship, bool embedded,
    const QString& html)
{
    CreateNote(parent, caption, note, relationship, embedded);
    if (!note)
        return;
    // Two stages: the new item is committed here, while the format and content set below stay
    // pending until the caller commits.
    CommitContextUpdates(parent->GetAllReposContext());
    note->SetNoteFormat(OxNoteFormatRVF);
    note->SetContentFromString(OxNoteContentFromHtml(html));
}

void NewNoteFromRtf(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
    std::shared_ptr<IOxCvNoteItem>& note, std::shared_ptr<IOxCvRelationship>& relationship, bool embedded,
    const QByteArray& rtf)
{
    QString html;
    // The same fallback as for stored format 0 content: bytes that are no RTF are read as UTF-8,
    // else windows-1252, and each line becomes a paragraph.
    if (!OxNoteHtmlFromRtf(rtf, html))
        html = OxNoteHtmlFromText(OxDecodeNoteText(rtf, OxNoteLoadAnsiText));
    NewNoteFromHtml(parent, caption, note, relationship, embedded, html);
}

void NewNoteFromText(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
    std::shared_ptr<IOxCvNoteItem>& note, std::shared_ptr<IOxCvRelationship>& relationship, bool embedded,
    const QString& text)
{
    NewNoteFromHtml(parent, caption, note, relationship, embedded, OxNoteHtmlFromText(text));
}

void NewNoteFromUnicodeText(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
    std::shared_ptr<IOxCvNoteItem>& note, std::shared_ptr<IOxCvRelationship>& relationship, bool embedded,
    const QString& text)
{
    // Text is Unicode throughout: both creators are one.
    NewNoteFromText(parent, caption, note, relationship, embedded, text);
}

void OxPostNoteContentIndexRequest(const TOxRQId& itemId, const QString& text)
{
    std::shared_ptr<IOxIndexRequestReceiver> receiver = GetIndexRequestReceiver();
    // Without a receiver the request is dropped silently; the note itself is not affected.
    if (!receiver)
        return;
    TOxIndexServiceReq request;
    request.ReqType = 2;
    request.Entity = itemId;
    request.EntityType = 0;
    request.EntitySubtype = 2;
    request.TextContent = text;
    receiver->PostRequest(request);
}

void NewNoteFromNoteItem(const std::shared_ptr<IOxCvItem>& parent, const QString& name,
    std::shared_ptr<IOxCvNoteItem>& note, std::shared_ptr<IOxCvRelationship>& relationship, bool embedded,
    const TOxMailNote& mailNote)
{
    // A name of blanks counts as none: name "  " with subject " Milk " gives the caption "Milk".
    QString caption = name.trimmed();
    if (caption.isEmpty())
        caption = mailNote.Subject.trimmed();
    if (caption.isEmpty())
        caption = GetLocalizedText(1771, QStringLiteral("Untitled Note"));
    CreateNote(parent, caption, note, relationship, embedded);
    if (!note)
        return;
    note->SetNativeAppId(1);
    note->SetNativeAppItemId(mailNote.EntryId);
    // The note is committed before its id goes out with the request. With an empty body neither
    // happens, and the new note is still pending when this returns.
    if (!mailNote.Body.isEmpty()) {
        CommitReposUpdates(parent->GetInfoSvcs(), parent->GetAllReposContext());
        if (auto item = std::dynamic_pointer_cast<IOxCvItem>(note))
            OxPostNoteContentIndexRequest(item->GetRQId(), mailNote.Body);
    }
}
