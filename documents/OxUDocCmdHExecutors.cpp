/*
 * Carries out the document window's commands: adding keywords from a selection, creating file
 * items, and passing page actions, zoom and encoding to the page in use. A command starts from a
 * target object, and the search climbs its parents until it meets an HTML editor or a browser
 * page. Most commands come in pairs, one that tells whether the command is available and one that
 * runs it. Commands that change items return undo data owned by the caller, which the matching
 * undo and redo steps read and, for keywords, also rewrite. Null means that there is nothing to
 * undo.
 */
#include "OxDataModule.h"
#include "OxLocalize.h"
#include "OxPageCtrls.h"
#include "OxUCmdHooks.h"
#include "OxUCvExtension.h"
#include "OxUCvFileItem.h"
#include "OxUCvKeywordExtn.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUDocCmdH.h"
#include "OxUKeywordIndexNode.h"
#include "OxUMCActions.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"

#include <QCoreApplication>

namespace {

// The item's keyword extension naming the keyword; null when it has none.
std::shared_ptr<IOxCvExtension> KeywordExtnOf(const std::shared_ptr<IOxCvItem>& item, qint32 kwdId)
{
    // The iterator takes a bit mask of extension types, hence the shift of the type number.
    const auto extensions = item->GetExtensionsIterator(1u << OxExtnTypeKeyword);
    for (extensions->First(); !extensions->IsDone(); extensions->Next())
        if (auto* keyword = dynamic_cast<IOxCvKeywordExtn*>(extensions->GetCurrent().get());
            keyword && keyword->GetKwdId() == kwdId)
            return extensions->GetCurrent();
    return nullptr;
}

// The undo data of AddKeyword: Kind 1 when the command connected the item
// (it had no such keyword before), and Caption the connection's id.
constexpr quint8 KeywordConnected = 1;

} // namespace

// ---- Keywords from a page's selection ----

QObject* TOxDocCmdH::KeywordPageOf(QObject* target, TOxRQId& itemRQId, QString& selection)
{
    // Both results are cleared first, so a search that finds no page leaves no values from an
    // earlier call.
    itemRQId = NullRQId;
    selection.clear();
    for (QObject* at = target; at; at = at->parent()) {
        if (IOxHtmlEditorView* editor = Views()->HtmlEditorOf(at)) {
            itemRQId = editor->ItemId();
            selection = editor->SelectedText();
            return at;
        }
        if (IOxBrowserPageView* page = Views()->BrowserPageOf(at)) {
            // A browser page that is not ready ends the search at once; objects further up are not
            // tried.
            if (!page->IsReady())
                return nullptr;
            itemRQId = page->ItemId();
            selection = page->SelectedText();
            return at;
        }
    }
    return nullptr;
}

// Needs an item and a selection that is not empty. A selection of blanks still passes here, and
// AddKeywordToItem then trims it to nothing and returns null.
bool TOxDocCmdH::CanAddKeyword(QObject* target)
{
    TOxRQId itemRQId;
    QString selection;
    if (!KeywordPageOf(target, itemRQId, selection) || itemRQId.EntityId.isEmpty() || selection.isEmpty())
        return false;
    // A selection in the address bar is no keyword.
    for (QObject* at = Views()->ActiveControl(); at; at = at->parent())
        if (at->objectName() == QLatin1String("cbAddressBar"))
            return false;
    return true;
}

// Reads the page and its selection afresh instead of relying on an earlier CanAddKeyword, since
// either may have changed in between.
TOxCmdHUndoData* TOxDocCmdH::AddKeyword(QObject* target)
{
    TOxRQId itemRQId;
    QString selection;
    if (!KeywordPageOf(target, itemRQId, selection) || itemRQId.EntityId.isEmpty())
        return nullptr;
    return AddKeywordToItem(itemRQId, selection);
}

// Connects the trimmed text to the item as a keyword and returns the data for undo. A missing item
// raises an error, while blank text simply returns null.
TOxCmdHUndoData* TOxDocCmdH::AddKeywordToItem(const TOxRQId& itemRQId, const QString& text)
{
    const std::shared_ptr<IOxCvItem> item = FindItem(itemRQId);
    if (!item)
        RaiseItemNotFound(itemRQId);
    const QString keyword = text.trimmed();
    if (keyword.isEmpty())
        return nullptr;
    TOxInfoSvcs* svcs = OpenReposInfoSvcs(itemRQId.ReposId);
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->RQId = itemRQId;
    undoData->ItemType = item->GetItemType();
    // The undo data owns this keyword tree. Only one child is added below the root, and
    // RedoAddKeywordCmd relies on that when it takes child 0.
    undoData->KeywordNode = TOxKeywordIndexNode::CreateRoot(MainCmdContext(), svcs);
    TOxKeywordIndexNode* node = undoData->KeywordNode->FindOrAddChild(keyword);
    // ConnectKeyword compares by the node's KwdId, so the node has to be loaded before it is
    // called.
    node->Load();
    ConnectKeyword(*undoData, item, *node);
    CommitReposUpdates(svcs, MainCmdContext());
    undoData->OwnerCmdH = this;
    // Ownership passes to the caller only here; an exception in one of the steps above frees the
    // undo data.
    return undoData.release();
}

// Connects the item and records whether this call did it. Kind stays 0 and Caption empty when the
// keyword was there before or no connection turns up afterwards; otherwise Caption holds the id of
// the new connection. AddKeywordToItem and RedoAddKeywordCmd both rely on this, and both commit
// afterwards.
void TOxDocCmdH::ConnectKeyword(
    TOxCmdHUndoData& undoData, const std::shared_ptr<IOxCvItem>& item, TOxKeywordIndexNode& node)
{
    undoData.Kind = 0;
    undoData.Caption.clear();
    // An item that has the keyword already keeps its own connection: undo
    // must never take the user's keyword away.
    if (KeywordExtnOf(item, node.KwdId))
        return;
    node.StoreTextKeywordCnxns(item->GetId(), item->GetItemType());
    // The extension is looked up again after storing, because its id is what undo needs to find
    // this very connection.
    if (const auto made = KeywordExtnOf(item, node.KwdId)) {
        undoData.Kind = KeywordConnected;
        undoData.Caption = made->GetId();
    }
}

// Erases the connection by its recorded id rather than by keyword, so a connection made later by
// other means is left alone. Kind stays as it is, which is what lets redo pass its own check. If
// the connection is gone already, nothing is erased.
void TOxDocCmdH::UndoAddKeywordCmd(TOxCmdHUndoData& undoData)
{
    if (undoData.Kind != KeywordConnected || !undoData.KeywordNode || undoData.KeywordNode->GetChildCount() == 0)
        return;
    const std::shared_ptr<IOxCvItem> item = FindItem(undoData.RQId);
    if (!item)
        RaiseItemNotFound(undoData.RQId);
    const auto extensions = item->GetExtensionsIterator(1u << OxExtnTypeKeyword);
    std::shared_ptr<IOxCvExtension> made;
    for (extensions->First(); !extensions->IsDone() && !made; extensions->Next())
        if (extensions->GetCurrent()->GetId() == undoData.Caption)
            made = extensions->GetCurrent();
    if (made)
        made->Erase();
    CommitMainUpdates();
}

// Connects the keyword again and records the new connection's id in place of the erased one. If
// the item has got the keyword by another way in the meantime, Kind becomes 0, and later undo and
// redo steps of this command do nothing.
void TOxDocCmdH::RedoAddKeywordCmd(TOxCmdHUndoData& undoData)
{
    if (undoData.Kind != KeywordConnected || !undoData.KeywordNode || undoData.KeywordNode->GetChildCount() == 0)
        return;
    const std::shared_ptr<IOxCvItem> item = FindItem(undoData.RQId);
    if (!item)
        RaiseItemNotFound(undoData.RQId);
    TOxKeywordIndexNode* node = undoData.KeywordNode->GetChild(0);
    // The id from the earlier run is dropped before loading, so that it is not carried over into
    // the comparison in ConnectKeyword.
    node->KwdId = 0;
    node->Load();
    ConnectKeyword(undoData, item, *node);
    CommitMainUpdates();
    // Connected again by this step or already there: undo takes only its own.
    if (undoData.Caption.isEmpty())
        undoData.Kind = 0;
}

// ---- New file items under a tree's node ----

std::shared_ptr<IOxCvItem> TOxDocCmdH::NewTopicParent(QObject* target, TOxRQId& itemRQId, QString& caption) const
{
    // Only the item's id and caption are of use to the callers, so the relationship's id is
    // dropped here. A target without an item id gives null, which makes NewTopic unavailable.
    TOxRQId relshipRQId;
    if (!ImportParentOfTarget(target, relshipRQId, itemRQId, caption) || itemRQId.EntityId.isEmpty())
        return nullptr;
    return FindItem(itemRQId);
}

bool TOxDocCmdH::CanNewTopic(QObject* target)
{
    TOxRQId itemRQId;
    QString caption;
    const std::shared_ptr<IOxCvItem> parent = NewTopicParent(target, itemRQId, caption);
    // New items are refused directly in the deleted items folder, and elsewhere the parent has to
    // accept children of the file kind.
    return parent && itemRQId.EntityId != OxDeletedItemsFolderId && ItemAcceptsChildKind(parent, OxItemSetFile);
}

// Creates the file item, fills it from a template if there is one, commits it and then asks the
// main handler to show it. Returns null when the target has no parent item or when
// NewFileItemUnderNode made nothing, for instance for lack of rights.
TOxCmdHUndoData* TOxDocCmdH::NewTopic(QObject* target)
{
    TOxRQId itemRQId;
    QString caption;
    if (!NewTopicParent(target, itemRQId, caption))
        return nullptr;
    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> relationship;
    TOxRQId parentRQId;
    NewFileItemUnderNode(itemRQId, caption, item, relationship, parentRQId);
    if (!item)
        return nullptr;
    auto* file = dynamic_cast<IOxCvFileItem*>(item.get());
    // A new item from a template run by the main handler names it there.
    std::shared_ptr<IOxCvItem> templateItem = TemplateItem;
    if (TOxMainCmdH* main = TOxMainCmdH::Instance(); !templateItem && main && !main->TemplateItemId.EntityId.isEmpty())
        templateItem = FindItem(main->TemplateItemId);
    // The attributes are copied here only when the template came from the main handler; with this
    // handler's own TemplateItem the step is left out.
    if (templateItem && !TemplateItem)
        CopyItemCAttribs(item, templateItem);
    // A template that is not a file can still supply attributes, but no content.
    auto* templateFile = templateItem && templateItem->GetItemType() == OxItemTypeFile
        ? dynamic_cast<IOxCvFileItem*>(templateItem.get())
        : nullptr;
    if (file && templateFile) {
        // The stored flag and the extension are taken over in either case, the content itself only
        // when the template really stores it.
        file->SetIsContentStored(templateFile->GetIsContentStored());
        file->SetContentFileExtn(templateFile->GetContentFileExtn());
        if (templateFile->GetIsContentStored())
            file->SetContentFromString(templateFile->GetContentAsString());
    }
    CommitReposUpdates(OpenReposInfoSvcs(item->GetRQId().ReposId), MainCmdContext());
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->RQIds = std::make_unique<TOxRQIdList>();
    // Undo works on the relationship's id, not the item's. NewBlankDocument also finds its new
    // item through this single entry.
    undoData->RQIds->Add(relationship->GetRQId());
    // Waiting events are handled before the new item is shown. Other code may run at this point,
    // so the item is committed and the undo data filled beforehand.
    QCoreApplication::processEvents();
    if (TOxMainCmdH* main = TOxMainCmdH::Instance())
        main->PostShowRelship(target, relationship->GetRQId(), true);
    return undoData.release();
}

// Lets NewTopic do the creation and then turns the result into a stored document. The undo data is
// NewTopic's own, so undoing takes back the whole item and not just the changes made here.
TOxCmdHUndoData* TOxDocCmdH::NewBlankDocument(QObject* target)
{
    std::unique_ptr<TOxCmdHUndoData> undoData(NewTopic(target));
    if (!undoData || !undoData->RQIds || undoData->RQIds->GetCount() != 1)
        return nullptr;
    const auto relationship = FindRelship(*undoData->RQIds->GetItem(0));
    const auto item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr;
    auto* file = item && item->GetItemType() == OxItemTypeFile ? dynamic_cast<IOxCvFileItem*>(item.get()) : nullptr;
    if (!file)
        return nullptr;
    file->SetIsContentStored(true);
    // This comes after NewTopic has applied a template, so "mht" replaces an extension taken from
    // there.
    file->SetContentFileExtn(QStringLiteral("mht"));
    if (TDM1* dm = DM1()) {
        file->SetAuthor(dm->GetUserFullName(false));
        file->SetAuthorEmail(dm->UserEMail);
    }
    // A second commit is needed because NewTopic committed before the author and content settings
    // were made.
    CommitReposUpdates(OpenReposInfoSvcs(item->GetRQId().ReposId), MainCmdContext());
    return undoData.release();
}

// Fills in the functions for a command name. They capture this handler, so it has to outlive the
// result. Undo and redo are the same for all the commands named here, because each of them creates
// items.
bool TOxDocCmdH::FindOwnUndoableCommand(const QString& command, TOxOwnUndoableCommand& found)
{
    // The new items go to "Deleted Items" at undo and come back at redo.
    found.Undo = [this](TOxCmdHUndoData& undoData) {
        // The names run crosswise on purpose: taking back a creation means deleting, and repeating
        // it means taking that deletion back.
        RedoDelete(undoData);
        CommitMainUpdates();
    };
    found.Redo = [this](TOxCmdHUndoData& undoData) {
        UndoDelete(undoData);
        CommitMainUpdates();
    };
    if (command == QLatin1String("NewTopicFromCurBwsrPage")) {
        found.Can = [this](QObject* target) { return CanNewItemFromCurrentPage(target); };
        found.Run = [this](QObject* target) { return NewItemFromCurrentPage(target); };
    } else if (command == QLatin1String("NewTopic")) {
        found.Can = [this](QObject* target) { return CanNewTopic(target); };
        found.Run = [this](QObject* target) { return NewTopic(target); };
    } else if (command == QLatin1String("NewBlankDocument")) {
        found.Can = [this](QObject* target) { return CanNewTopic(target); };
        found.Run = [this](QObject* target) { return NewBlankDocument(target); };
    } else if (command == QLatin1String("ImportFilesAsTopics")) {
        found.Can = [this](QObject* target) { return CanImportFilesAsTopics(target); };
        found.Run = [this](QObject* target) { return ImportFilesAsTopics(target); };
    } else if (command == QLatin1String("ImportIEFavorites")) {
        found.Can = [this](QObject* target) { return CanImportFilesAsTopics(target); };
        found.Run = [this](QObject* target) { return ImportIEFavorites(target); };
    } else {
        // Other names go to the base class, which receives the result with Undo and Redo already
        // set.
        return TOxBaseCmdH::FindOwnUndoableCommand(command, found);
    }
    return true;
}

// ---- The window's commands on a browser or editor page ----

namespace {

// The open dialog's choices.
const QStringList OpenFileFilters {
    QStringLiteral("All Files (*)"),
    QStringLiteral("html files (*.htm *.html)"),
    QStringLiteral("word files (*.docx *.doc *.rtf)"),
    QStringLiteral("spreadsheet files (*.xlsx *.xls)"),
    QStringLiteral("powerpoint files (*.pptx *.ppt)"),
    QStringLiteral("text files (*.txt)"),
    QStringLiteral("pdf files (*.pdf)"),
    QStringLiteral("image files (*.bmp *.gif *.jpeg *.jpg *.png)"),
    QStringLiteral("bitmap files (*.bmp)"),
    QStringLiteral("gif files (*.gif)"),
    QStringLiteral("jpeg files (*.jpeg *.jpg)"),
    QStringLiteral("png files (*.png)"),
};

} // namespace

QStringList TOxDocCmdH::OpenFileNameFilters()
{
    return OpenFileFilters;
}

// Climbs from the target to the nearest editor or browser page. At most one of Editor and Page is
// set, and Form is the object it was found on; if Form is null, so are the other two.
TOxDocCmdH::TPageOfTarget TOxDocCmdH::PageOfTarget(QObject* target) const
{
    TPageOfTarget found;
    for (QObject* at = target; at && !found.Form; at = at->parent()) {
        if ((found.Editor = Views()->HtmlEditorOf(at)))
            found.Form = at;
        else if ((found.Page = Views()->BrowserPageOf(at)))
            found.Form = at;
    }
    return found;
}

// The two flags tell which kinds of page the action applies to. A page of the wrong kind answers
// false without being asked; otherwise the page itself decides.
bool TOxDocCmdH::CanPageAction(QObject* target, const QString& name, bool browser, bool editor)
{
    const TPageOfTarget found = PageOfTarget(target);
    if (found.Page)
        return browser && found.Page->UpdatePageAction(name);
    if (found.Editor)
        return editor && found.Editor->UpdatePageAction(name);
    return false;
}

// Asks the page once more before running, as its state may have changed since the command was last
// enabled. An action that is not available is passed over silently.
void TOxDocCmdH::RunPageAction(QObject* target, const QString& name, bool browser, bool editor)
{
    const TPageOfTarget found = PageOfTarget(target);
    if (found.Page && browser && found.Page->UpdatePageAction(name))
        found.Page->RunPageAction(name);
    else if (found.Editor && editor && found.Editor->UpdatePageAction(name))
        found.Editor->RunPageAction(name);
}

bool TOxDocCmdH::CanOpenFile(QObject* target)
{
    return PageOfTarget(target).Form != nullptr;
}

void TOxDocCmdH::OpenFile(QObject* target)
{
    const TPageOfTarget found = PageOfTarget(target);
    QString file;
    // A cancelled dialog and an empty file name both end the command without touching the page.
    if (!found.Form || !OxDocForms() || !OxDocForms()->ChooseFileToOpen(OpenFileFilters, file) || file.isEmpty())
        return;
    // When the target lies in an editor, Page is null here, so Navigate is given no browser page.
    Navigate(found.Page, file, olmDefault, olocDefault);
}

bool TOxDocCmdH::CanCloseView(QObject* target)
{
    return PageOfTarget(target).Form != nullptr;
}

void TOxDocCmdH::CloseView(QObject* target)
{
    const TPageOfTarget found = PageOfTarget(target);
    // Closes the tab that holds the form; a form without a tab is left open.
    if (const TTab tab = TabOfForm(found.Form); tab.Info)
        Views()->CloseTab(tab.Info->Sheet.data(), true);
}

// clang-format off
#define OX_DOC_PAGE_SLOT(Can, Do, Action, Browser, Editor) \
    bool TOxDocCmdH::Can(QObject* target) { return CanPageAction(target, QStringLiteral(Action), Browser, Editor); } \
    void TOxDocCmdH::Do(QObject* target) { RunPageAction(target, QStringLiteral(Action), Browser, Editor); }
// Each line defines a pair of methods, one that checks and one that runs the named action. The
// flags stand for browser page and editor, in that order: Save, with false and true, works in an
// editor only, while the lines after it serve both.
OX_DOC_PAGE_SLOT(CanSave, Save, "actSave", false, true)
OX_DOC_PAGE_SLOT(CanSaveAs, SaveAs, "actSaveAs", true, true)
OX_DOC_PAGE_SLOT(CanPageSetup, PageSetup, "actPageSetup", true, true)
OX_DOC_PAGE_SLOT(CanPrint, Print, "actPrint", true, true)
OX_DOC_PAGE_SLOT(CanPrintPreview, PrintPreview, "actPrintPreview", true, true)
OX_DOC_PAGE_SLOT(CanSelectAll, SelectAll, "actSelectAll", true, true)
OX_DOC_PAGE_SLOT(CanCut, Cut, "actCut", true, true)
OX_DOC_PAGE_SLOT(CanCopy, Copy, "actCopy", true, true)
OX_DOC_PAGE_SLOT(CanFindOnPage, FindOnPage, "actFindOnPage", true, true)
#undef OX_DOC_PAGE_SLOT
// clang-format on

bool TOxDocCmdH::CanShowProperties(QObject* target)
{
    return CanPageAction(target, QStringLiteral("actProperties"), true, true);
}

// The page carries out the action itself, so no undo data is returned. Paste and Delete follow the
// same pattern.
TOxCmdHUndoData* TOxDocCmdH::ShowProperties(QObject* target)
{
    RunPageAction(target, QStringLiteral("actProperties"), true, true);
    return nullptr;
}

bool TOxDocCmdH::CanPaste(QObject* target)
{
    return CanPageAction(target, QStringLiteral("actPaste"), true, true);
}

TOxCmdHUndoData* TOxDocCmdH::Paste(QObject* target)
{
    RunPageAction(target, QStringLiteral("actPaste"), true, true);
    return nullptr;
}

bool TOxDocCmdH::CanDelete(QObject* target)
{
    return CanPageAction(target, QStringLiteral("actDelete"), true, true);
}

TOxCmdHUndoData* TOxDocCmdH::Delete(QObject* target)
{
    RunPageAction(target, QStringLiteral("actDelete"), true, true);
    return nullptr;
}

bool TOxDocCmdH::CanRefresh(QObject* target)
{
    return CanPageAction(target, QStringLiteral("actRefresh"), true, false);
}

void TOxDocCmdH::Refresh(QObject* target)
{
    // The hook may be unset, which counts as Ctrl not being held. With Ctrl the page is asked
    // about "actRefreshCompletely" before it runs, although CanRefresh only asked about
    // "actRefresh".
    const bool ctrl = CmdUiHooks().KeyboardModifiers && (CmdUiHooks().KeyboardModifiers() & Qt::ControlModifier);
    RunPageAction(target, ctrl ? QStringLiteral("actRefreshCompletely") : QStringLiteral("actRefresh"), true, false);
}

// ---- Text zoom, optical zoom and encoding ----

namespace {

const char* const CharsetProperty = "OxCharset";

} // namespace

QString TOxDocCmdH::ActionCharset(const QObject* action)
{
    // A null action, or one that never got a charset, gives an empty string, and ExecuteEncoding
    // then does nothing.
    return action ? action->property(CharsetProperty).toString() : QString();
}

void TOxDocCmdH::SetActionCharset(QObject* action, const QString& charset)
{
    if (action)
        action->setProperty(CharsetProperty, charset);
}

// Picks the browser page that a zoom command works on: the target's own page if it has one,
// otherwise one found through the window. An editor gives null, so that the zoom does not fall on
// some browser page while the user is in the editor.
IOxBrowserPageView* TOxDocCmdH::ZoomPage(const TPageOfTarget& found, bool update)
{
    if (found.Page)
        return found.Page;
    if (found.Editor)
        return nullptr;
    // Updates show the first area's page; a command acts on the one in use.
    return update ? GetBrowserPage(0) : GetActiveBrowserPage();
}

// Asks the page, or failing that the editor, for the state belonging to the action's tag and shows
// it on the action. With neither of them the action ends up unchecked and disabled. A null action
// is allowed and is asked about with tag 0.
bool TOxDocCmdH::UpdateTagged(
    TOxMCAction* action, const TPageOfTarget& found, IOxBrowserPageView* page, const QString& name)
{
    bool checked = false;
    bool enabled = false;
    const int tag = action ? action->Tag : 0;
    if (page)
        enabled = page->UpdateTaggedAction(name, tag, checked);
    else if (found.Editor)
        enabled = found.Editor->UpdateTaggedAction(name, tag, checked);
    if (action) {
        action->SetChecked(checked);
        action->SetEnabled(enabled);
    }
    return enabled;
}

bool TOxDocCmdH::UpdateTextZoom(TOxMCAction* action, QObject* target)
{
    const TPageOfTarget found = PageOfTarget(target);
    // An empty target is passed instead of the one found, because text zoom is for browser pages
    // only. In an editor both are then missing and the action is disabled.
    return UpdateTagged(action, {}, ZoomPage(found, true), QStringLiteral("actTextZoom"));
}

void TOxDocCmdH::ExecuteTextZoom(TOxMCAction* action, QObject* target)
{
    if (IOxBrowserPageView* page = ZoomPage(PageOfTarget(target), false); page && action)
        page->RunTaggedAction(QStringLiteral("actTextZoom"), action->Tag);
}

bool TOxDocCmdH::UpdateOpticalZoom(TOxMCAction* action, QObject* target)
{
    const TPageOfTarget found = PageOfTarget(target);
    // Here the target found is passed on, so that an editor can answer for itself when ZoomPage
    // gives null.
    return UpdateTagged(action, found, ZoomPage(found, true), QStringLiteral("actOpticalZoom"));
}

void TOxDocCmdH::ExecuteOpticalZoom(TOxMCAction* action, QObject* target)
{
    if (!action)
        return;
    const TPageOfTarget found = PageOfTarget(target);
    if (IOxBrowserPageView* page = ZoomPage(found, false))
        page->RunTaggedAction(QStringLiteral("actOpticalZoom"), action->Tag);
    else if (found.Editor)
        found.Editor->RunTaggedAction(QStringLiteral("actOpticalZoom"), action->Tag);
}

void TOxDocCmdH::ExecuteOpticalZoomCustom(QObject*, QObject* target)
{
    const TPageOfTarget found = PageOfTarget(target);
    IOxBrowserPageView* page = ZoomPage(found, false);
    // The dialog needs the object it is to zoom: the editor's form, or else the page's own object.
    // Without either the command ends.
    QObject* form = found.Editor ? found.Form : page ? page->PageObject() : nullptr;
    if (!form || !OxDocForms() || !OxDocForms()->ShowCustomZoom(form))
        return;
    // The percentage is read after the dialog has closed, so the text shows the zoom now in force;
    // 125 appears as "125%".
    const int percent = found.Editor ? found.Editor->ZoomPercent() : page->OpticalZoom();
    Views()->SetZoomText(QString::number(percent) + QLatin1Char('%'));
}

bool TOxDocCmdH::UpdateEncoding(TOxMCAction* action, QObject* target)
{
    const TPageOfTarget found = PageOfTarget(target);
    // Encoding is for browser pages only. An editor as target switches it off, and a target
    // outside both falls back to the active page, the same choice that ExecuteEncoding makes.
    IOxBrowserPageView* page = found.Editor ? nullptr : found.Page ? found.Page : GetActiveBrowserPage();
    const bool enabled = page && page->IsReady();
    if (action)
        action->SetEnabled(enabled);
    return enabled;
}

void TOxDocCmdH::ExecuteEncoding(TOxMCAction* action, QObject* target)
{
    const TPageOfTarget found = PageOfTarget(target);
    IOxBrowserPageView* page = found.Editor ? nullptr : found.Page ? found.Page : GetActiveBrowserPage();
    const QString charset = ActionCharset(action);
    // The page is checked again here, since it may have begun to load after the action was last
    // enabled.
    if (!page || !page->IsReady() || charset.isEmpty())
        return;
    try {
        page->ApplyCharset(charset);
    } catch (const std::exception& error) {
        // A page that cannot be shown again keeps what it shows.
        qWarning("The page could not be shown in %s: %s", qPrintable(charset), error.what());
    }
}
