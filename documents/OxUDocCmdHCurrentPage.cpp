/*
 * Opens browser tabs and files the page shown in a browser as a new item in the knowledge tree.
 * Both item commands find the page through BrowserPageFor and the place through CurrentPageParent,
 * so the check for enabling and the command itself agree on them. The command then checks rights,
 * asks for confirmation, lets DropBrowserContent make the item, commits, and returns what undo
 * needs.
 */
#include "OxLocalize.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUDocCmdH.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUMCComProcsTexts.h"
#include "OxUPrompt.h"

namespace {

// A tab that was never given an address counts as blank, just like about:blank; there is nothing
// in it to file.
bool IsBlankAddress(const QString& url)
{
    return url.trimmed().isEmpty() || url.trimmed().compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0;
}

// The caption the item shows under what holds it; empty for a root.
QString HoldingCaption(const std::shared_ptr<IOxCvItem>& item)
{
    if (!item)
        return {};
    // An item can be held in several places; the first relationship found gives the caption.
    auto holders = item->GetParentRelationships().GetIterator(OxNaturesHolding);
    for (holders->First(); !holders->IsDone(); holders->Next())
        if (auto relship = holders->GetCurrent())
            return relship->GetCaption();
    return {};
}

// The item the page is filed under: the last clicked place's item, else the
// default repository's root; a repository item stands for its root.
std::shared_ptr<IOxCvItem> CurrentPageParent(QString& placeCaption)
{
    std::shared_ptr<IOxCvItem> parent;
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    // With nothing clicked yet placeCaption stays empty, which the confirmation takes to mean the
    // top level.
    if (main && !(main->LastClickedRelship == NullRQId))
        if (auto relship = FindRelship(main->LastClickedRelship)) {
            parent = FindItem(relship->GetToItemRQId());
            placeCaption = relship->GetCaption();
            // A page's own item (its link, a stored page) is no place to file
            // pages in: the copy goes beside it, into what holds it.
            if (parent && parent->GetItemType() == OxItemTypeFile) {
                parent = FindItem(relship->GetFromItemRQId());
                placeCaption = HoldingCaption(parent);
            }
        }
    if (!parent) {
        const QString reposId = GetRepositoriesCtlr() ? GetRepositoriesCtlr()->GetDefaultRepositoryId() : QString();
        parent = FindItem(MakeRQId(reposId, GetReposRootItemId(reposId)));
    }
    if (parent
        && (parent->GetItemType() == OxItemTypeLocalRepository
            || parent->GetItemType() == OxItemTypeServerRepository)) {
        // A repository item's own id doubles as the repository id, which leads to the root item
        // that holds its tree.
        const QString reposId = parent->GetRQId().EntityId;
        parent = FindItem(MakeRQId(reposId, GetReposRootItemId(reposId)));
    }
    return parent;
}

} // namespace

// Climbs from the target through its parents to the first object that belongs to a browser page,
// so a click on an inner widget finds its own tab. A null target, or one outside a page, gives the
// active page.
IOxBrowserPageView* TOxDocCmdH::BrowserPageFor(QObject* target)
{
    for (QObject* at = target; at; at = at->parent())
        if (IOxBrowserPageView* page = Views()->BrowserPageOf(at))
            return page;
    return ActiveBrowserPage();
}

void TOxDocCmdH::NewBlankTabbedBrowser()
{
    // A blank tab is there to be given an address.
    FocusAddressBar = true;
    Navigate(QStringLiteral("about:blank"), olocMainPgCtl, olmNewTab);
}

void TOxDocCmdH::NewTabbedBrowserFromPage(QObject* target)
{
    IOxBrowserPageView* page = BrowserPageFor(target);
    const QString url = page ? page->Location() : QString();
    Navigate(IsBlankAddress(url) ? QStringLiteral("about:blank") : url, olocMainPgCtl, olmNewTab);
}

// Checks the page and the place but not the access right: that is tested by
// NewItemFromCurrentPage, which can tell the user why it refuses.
bool TOxDocCmdH::CanNewItemFromCurrentPage(QObject* target)
{
    IOxBrowserPageView* page = BrowserPageFor(target);
    if (!page || IsBlankAddress(page->Location()))
        return false;
    QString caption;
    auto parent = CurrentPageParent(caption);
    return parent && parent->GetRQId().EntityId != OxDeletedItemsFolderId;
}

// Returns null whenever nothing was added, be it a blank page, a missing right or a cancel.
// Otherwise the caller owns the returned undo data.
TOxCmdHUndoData* TOxDocCmdH::NewItemFromCurrentPage(QObject* target)
{
    IOxBrowserPageView* page = BrowserPageFor(target);
    if (!page || IsBlankAddress(page->Location()))
        return nullptr;
    QString placeCaption;
    auto parent = CurrentPageParent(placeCaption);
    if (!parent || parent->GetRQId().EntityId == OxDeletedItemsFolderId)
        return nullptr;
    if (!CheckItemAccessRight(parent, 4)) {
        ShowAccessDenied(placeCaption);
        return nullptr;
    }
    QString question;
    // A page opened from an item is already in the tree. The user is told its path but may still
    // go on.
    if (!page->RelshipId().EntityId.isEmpty())
        if (auto shown = FindRelship(page->RelshipId()))
            question = GetLocalizedText(147, QStringLiteral("This page already exists as a file item with path"))
                + QStringLiteral("\r\n") + GetItemPathText(shown, QLatin1Char('/'), false, true)
                + QStringLiteral("\r\n\r\n");
    // The type name is filled in before the caption, so a caption that happens to contain %0:s is
    // shown as it is.
    question += placeCaption.isEmpty()
        ? GetLocalizedText(149,
            QStringLiteral("This page will be added as a new file item at the top level of your knowledge "
                           "tree.\r\nClick OK to continue."))
        : GetLocalizedText(148,
            QStringLiteral("This page will be added as a new file item\r\nunder the %0:s \"%1:s\".\r\nClick OK "
                           "to continue."))
              .replace(QStringLiteral("%0:s"), GetItemTypeAsText(parent->GetItemType()).toLower())
              .replace(QStringLiteral("%1:s"), placeCaption);
    if (OxMessageDlg(question, mtConfirmation, mbOK | mbCancel) != mrOk)
        return nullptr;

    // The user chooses a reference, a stored copy or one more place for the
    // page's item.
    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> relship;
    DropBrowserContent(parent, page, item, relship, false, 2);
    // Both are null until content was dropped, so a choice that made nothing ends here without a
    // commit or an undo entry.
    if (!item || !relship)
        return nullptr;
    CommitContextUpdates(parent->GetAllReposContext());
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->RQIds = std::make_unique<TOxRQIdList>();
    // Undo needs only the new relationship's id, as that is what ties the item to its place.
    undoData->RQIds->Add(relship->GetRQId());
    return undoData.release();
}
