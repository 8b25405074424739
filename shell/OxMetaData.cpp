/*
 * Turns the focused relationship into the captions and hints of the header strip and keeps them
 * current. The observer receives focus and content notices and passes them to TOxMetaData, which
 * reloads at once if the strip can be seen and otherwise remembers that a reload is due. A reload
 * runs OxLoadMetaDataTexts for the raw texts, then OxMetaDataDisplay for the display form, and
 * gives the result to OnShow. The ids kept from the last load decide which later content changes
 * concern the strip.
 */
#include "OxMetaData.h"

#include "OxLocalize.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"

namespace {

const QString FocusedTopic = QStringLiteral("FocusedCvRelship");
const QString ContentTopic = QStringLiteral("RepositoriesContent");

// Qt labels take a single "&" as a shortcut mark, so "R&D" has to be passed as "R&&D" to show as
// written.
QString Literal(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

TOxMetaDataDisplay OxMetaDataDisplay(const TOxMetaDataTexts& texts)
{
    TOxMetaDataDisplay display;
    display.Title = Literal(texts.Title);
    display.Categories = Literal(texts.Categories);
    // Hints are made from the raw texts, not from the doubled captions, since a tooltip shows "&"
    // as it is.
    display.CategoriesHint = WrapTextEx(texts.Categories, QStringLiteral("\r\n"), QStringLiteral("\t ,-."), 120);
    display.Description = Literal(texts.Description);
    display.DescriptionHint = WrapTextLines(texts.Description, 80);
    display.Author = Literal(texts.Author);
    display.AuthorHint = WrapTextLines(texts.Author, 80);
    display.FileType = Literal(texts.FileType);
    display.UrlLabel = texts.UrlLabel;
    display.Url = texts.Url;
    display.UrlRowHeight = texts.Url.isEmpty() ? 1 : 20;
    display.FileTypeShown = !texts.FileType.isEmpty();
    return display;
}

TOxMetaDataTexts OxLoadMetaDataTexts(const TOxRQId& relshipRQId, TOxRQId& itemRQId)
{
    TOxMetaDataTexts texts;
    // Reset first, so that an early return cannot leave the id of the previous item with the
    // caller.
    itemRQId = NullRQId;
    if (relshipRQId == NullRQId)
        return texts;
    const std::shared_ptr<IOxCvRelationship> relship = FindRelship(relshipRQId);
    if (!relship)
        return texts;
    // Set before the item is looked up: if the item is not found, the caller still learns its id
    // while the texts stay empty.
    itemRQId = relship->GetToItemRQId();
    const std::shared_ptr<IOxCvItem> item = FindItem(itemRQId);
    if (!item)
        return texts;
    // The title is the caption of the relationship, not of the item.
    texts.Title = relship->GetCaption();
    if (item->GetReadOnly())
        texts.Title += QStringLiteral(" (") + GetLocalizedText(94, QStringLiteral("Read-only")) + QStringLiteral(")");
    texts.Categories = NormalizeCommaSpacing(TrimText(item->GetCategoriesText()));
    texts.Description = TrimText(item->GetDescrip());
    if (auto* document = dynamic_cast<IOxCvDocBaseItem*>(item.get()))
        texts.Author = document->GetAuthor();
    if (auto* file = dynamic_cast<IOxCvFileItem*>(item.get())) {
        const bool stored = file->GetIsContentStored();
        texts.UrlLabel = QStringLiteral("URL:");
        texts.Url = file->GetUrl();
        // The source URL stands in only for stored content without a URL of its own. The label
        // changes with it, even if the source URL turns out empty too.
        if (texts.Url.isEmpty() && stored) {
            texts.UrlLabel = QStringLiteral("Source URL:");
            texts.Url = file->GetSourceUrl();
        }
        // Stored content is named by its own extension, for example ".pdf", even when there is a
        // URL; the URL decides only when nothing is stored.
        if (stored)
            texts.FileType = GetFileTypeName(QLatin1Char('.') + file->GetContentFileExtn());
        else if (!file->GetUrl().isEmpty())
            texts.FileType = GetFileTypeName(file->GetUrl());
    }
    return texts;
}

void TOxMetaData::Show(const TOxMetaDataTexts& texts)
{
    if (OnShow)
        OnShow(OxMetaDataDisplay(texts));
    // Any fill settles a waiting reload, whether it came from Reload or from SetDisplayedInfo.
    FReloadPending = false;
}

void TOxMetaData::SetRelship(const TOxRQId& relshipRQId)
{
    if (relshipRQId == FRelshipRQId)
        return;
    FRelshipRQId = relshipRQId;
    FFocusedMode = true;
    RequestReload();
}

void TOxMetaData::SetDisplayedInfo(const TOxMetaDataTexts& texts)
{
    FFocusedMode = false;
    Show(texts);
}

// Empties only what is displayed. The mode, the ids and the pending flag stay, so a reload that is
// still due fills the strip again.
void TOxMetaData::ClearFields()
{
    if (OnShow)
        OnShow(OxMetaDataDisplay({}));
}

void TOxMetaData::ReloadIfPending()
{
    // Still hidden at the end of a batch: it stays pending.
    if (FReloadPending && FFocusedMode)
        RequestReload();
}

void TOxMetaData::RequestReload()
{
    // Without a CanShow callback the strip counts as visible.
    if (!CanShow || CanShow())
        Reload();
    else
        FReloadPending = true;
}

void TOxMetaData::Reload()
{
    FFocusedMode = true;
    FItemRQId = NullRQId;
    // Filled only if the load returns. After an exception the empty texts go to Show, which blanks
    // the fields and clears the pending flag.
    TOxMetaDataTexts texts;
    try {
        texts = OxLoadMetaDataTexts(FRelshipRQId, FItemRQId);
    } catch (...) {
        // The strip shows what it had, at least empty fields.
    }
    Show(texts);
}

void OxForEachChangeItem(TOxObsChangeObject* change, const std::function<void(const TOxChangeItem&)>& action)
{
    // The cast also turns a null or unrelated notice into an early return.
    auto* content = dynamic_cast<TOxObsChangeRepositoryContent*>(change);
    if (!content)
        return;
    if (content->ChangeItem)
        action(*content->ChangeItem);
    if (content->ChangeItemList)
        for (int i = 0; i < content->ChangeItemList->GetCount(); ++i)
            action(*content->ChangeItemList->GetItem(i));
}

TOxPaneMetaDataObserver::TOxPaneMetaDataObserver(TOxMetaData* pane)
    : FPane(pane)
{
    GetObsChangeCtlr()->Register(FocusedTopic, this, OxChangeKinds({ 2 }));
    GetObsChangeCtlr()->Register(ContentTopic, this, OxChangeKinds({ 4, 5, 6 }));
}

TOxPaneMetaDataObserver::~TOxPaneMetaDataObserver()
{
    if (TOxObsChangeCtlr* controller = ExistingObsChangeCtlr())
        controller->Unregister(this);
}

void TOxPaneMetaDataObserver::ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change)
{
    TOxObsChangeCtlrObserver::ObjectChanged(topic, kind, change);
    if (!FPane)
        return;
    if (topic == FocusedTopic) {
        if (auto* focused = dynamic_cast<TOxObsChangeFocusedCvRelship*>(change))
            FPane->SetRelship(focused->RelshipId);
        return;
    }
    if (topic != ContentTopic)
        return;
    OxForEachChangeItem(change, [this](const TOxChangeItem& item) {
        // Kind 0 is compared with the loaded item and kind 1 with the focused relationship. The
        // test for an empty id keeps a change without an id from matching while no item is loaded.
        const bool concerns
            = (item.EntityKind == 0 && !item.EntityId.EntityId.isEmpty() && item.EntityId == FPane->GetItemRQId())
            || (item.EntityKind == 1 && item.EntityId == FPane->GetRelshipRQId());
        if (!concerns)
            return;
        // Kind 4 on the relationship itself drops it at once, even within a batch, which empties
        // the strip.
        if (item.EntityKind == 1 && item.ChangeKind == 4)
            FPane->SetRelship(NullRQId);
        else if (GetUpdateDepth() > 0)
            // Once, when the batch ends.
            FPane->MarkReloadPending();
        else
            FPane->RequestReload();
    });
}

void TOxPaneMetaDataObserver::EndUpdate(const QString& topic)
{
    TOxObsChangeCtlrObserver::EndUpdate(topic);
    // Checked after the base class has handled the call. In nested batches only the outermost end
    // reloads, so three relevant changes in one batch cost one load.
    if (FPane && GetUpdateDepth() == 0)
        FPane->ReloadIfPending();
}
