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
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsKeywordText.h"
#include "OxUMCComProcsLookup.h"

#include <QCoreApplication>

// ---- Keywords from a page's selection ----

QObject* TOxDocCmdH::KeywordPageOf(QObject* target, TOxRQId& itemRQId, QString& selection)
{
    itemRQId = NullRQId;
    selection.clear();
    for (QObject* at = target; at; at = at->parent()) {
        if (IOxHtmlEditorView* editor = Views()->HtmlEditorOf(at)) {
            itemRQId = editor->ItemId();
            selection = editor->SelectedText();
            return at;
        }
        if (IOxBrowserPageView* page = Views()->BrowserPageOf(at)) {
            if (!page->IsReady())
                return nullptr;
            itemRQId = page->ItemId();
            selection = page->SelectedText();
            return at;
        }
    }
    return nullptr;
}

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

TOxCmdHUndoData* TOxDocCmdH::AddKeyword(QObject* target)
{
    TOxRQId itemRQId;
    QString selection;
    if (!KeywordPageOf(target, itemRQId, selection) || itemRQId.EntityId.isEmpty())
        return nullptr;
    return AddKeywordToItem(itemRQId, selection);
}

TOxCmdHUndoData* TOxDocCmdH::AddKeywordToItem(const TOxRQId& itemRQId, const QString& text)
{
    TOxCmdHUndoData* undoData = OxAddTextKeyword(itemRQId, text);
    if (undoData)
        undoData->OwnerCmdH = this;
    return undoData;
}

void TOxDocCmdH::UndoAddKeywordCmd(TOxCmdHUndoData& undoData)
{
    OxUndoTextKeyword(undoData);
}

void TOxDocCmdH::RedoAddKeywordCmd(TOxCmdHUndoData& undoData)
{
    OxRedoTextKeyword(undoData);
}

// ---- New file items under a tree's node ----

std::shared_ptr<IOxCvItem> TOxDocCmdH::NewTopicParent(QObject* target, TOxRQId& itemRQId, QString& caption) const
{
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
    return parent && itemRQId.EntityId != OxDeletedItemsFolderId && ItemAcceptsChildKind(parent, OxItemSetFile);
}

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
    auto* templateFile = TemplateItem && TemplateItem->GetItemType() == OxItemTypeFile
        ? dynamic_cast<IOxCvFileItem*>(TemplateItem.get())
        : nullptr;
    if (file && templateFile) {
        file->SetIsContentStored(templateFile->GetIsContentStored());
        file->SetContentFileExtn(templateFile->GetContentFileExtn());
        if (templateFile->GetIsContentStored())
            file->SetContentFromString(templateFile->GetContentAsString());
    }
    CommitReposUpdates(OpenReposInfoSvcs(item->GetRQId().ReposId), MainCmdContext());
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->RQIds = std::make_unique<TOxRQIdList>();
    undoData->RQIds->Add(relationship->GetRQId());
    QCoreApplication::processEvents();
    if (TOxMainCmdH* main = TOxMainCmdH::Instance())
        main->PostShowRelship(target, relationship->GetRQId(), true);
    return undoData.release();
}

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
    file->SetContentFileExtn(QStringLiteral("mht"));
    if (TDM1* dm = DM1()) {
        file->SetAuthor(dm->GetUserFullName(false));
        file->SetAuthorEmail(dm->UserEMail);
    }
    CommitReposUpdates(OpenReposInfoSvcs(item->GetRQId().ReposId), MainCmdContext());
    return undoData.release();
}

bool TOxDocCmdH::FindOwnUndoableCommand(const QString& command, TOxOwnUndoableCommand& found)
{
    // The new items go to "Deleted Items" at undo and come back at redo.
    found.Undo = [this](TOxCmdHUndoData& undoData) {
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

bool TOxDocCmdH::CanPageAction(QObject* target, const QString& name, bool browser, bool editor)
{
    const TPageOfTarget found = PageOfTarget(target);
    if (found.Page)
        return browser && found.Page->UpdatePageAction(name);
    if (found.Editor)
        return editor && found.Editor->UpdatePageAction(name);
    return false;
}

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
    if (!found.Form || !OxDocForms() || !OxDocForms()->ChooseFileToOpen(OpenFileFilters, file) || file.isEmpty())
        return;
    Navigate(found.Page, file, olmDefault, olocDefault);
}

bool TOxDocCmdH::CanCloseView(QObject* target)
{
    return PageOfTarget(target).Form != nullptr;
}

void TOxDocCmdH::CloseView(QObject* target)
{
    const TPageOfTarget found = PageOfTarget(target);
    if (const TTab tab = TabOfForm(found.Form); tab.Info)
        Views()->CloseTab(tab.Info->Sheet.data(), true);
}

// clang-format off
#define OX_DOC_PAGE_SLOT(Can, Do, Action, Browser, Editor) \
    bool TOxDocCmdH::Can(QObject* target) { return CanPageAction(target, QStringLiteral(Action), Browser, Editor); } \
    void TOxDocCmdH::Do(QObject* target) { RunPageAction(target, QStringLiteral(Action), Browser, Editor); }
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
    const bool ctrl = CmdUiHooks().KeyboardModifiers && (CmdUiHooks().KeyboardModifiers() & Qt::ControlModifier);
    RunPageAction(target, ctrl ? QStringLiteral("actRefreshCompletely") : QStringLiteral("actRefresh"), true, false);
}
