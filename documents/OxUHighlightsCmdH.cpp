/*
 * Drives the highlights pane: opens the page of a highlight, deletes highlights with undo and
 * redo, and previews a row's page with its highlights painted on it. Pane, navigator and preview
 * register themselves through setters and may be absent, so the methods test for them. Delete only
 * posts a message; RunPostedDelete does the work and hands the undo data to FUndoAction, whose
 * hooks lead back to UndoDeleteCmd and RedoDeleteCmd. The preview methods record which row and
 * address are shown, and HighlightPreview paints from that record, either at once or from
 * OnPreviewLoaded.
 */
#include "OxUHighlightsCmdH.h"

#include "OxDataModule.h"
#include "OxHTMLUtils.h"
#include "OxLocalize.h"
#include "OxUBlobPacking.h"
#include "OxUCvServices.h"
#include "OxUExceptions.h"
#include "OxUIEHighlightStorageRepository.h"
#include "OxUMCActions.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "OxUWorkingFiles.h"
#include "OxUWholeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace {

// Not an owner: the constructor sets it and the destructor clears it.
TOxHighlightsCmdH* TheInstance = nullptr;

// A store over the repository of a command: the designated one of the
// storage is the navigator's choice, looked up at every call.
std::unique_ptr<TOxIEHighlightStorageRepository> StoreOf(const QString& repositoryId)
{
    auto store = std::make_unique<TOxIEHighlightStorageRepository>();
    store->SetRepositoryId(repositoryId);
    return store;
}

bool Confirmed(quint16 textId, const QString& text)
{
    // Only an explicit Yes counts; any other result is a refusal.
    return OxMessageDlg(GetLocalizedText(textId, text), mtConfirmation, TOxMsgDlgButtons(mbYes | mbNo)) == mrYes;
}

void ReportRowError(const std::exception& error)
{
    ShowExceptionMessage(error);
}

// Selected rows, last to first, as the delete walks them.
QModelIndexList LastToFirst(QModelIndexList rows)
{
    // Only row numbers are compared, so the rows should share one parent; RunPostedDelete filters
    // them that way for the documents view.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() > b.row(); });
    return rows;
}

} // namespace

// ---- Undo data ----

int TOxHltCmdHUndoData::IndexOfDocument(const QString& url) const
{
    // Addresses that differ only in case count as the same document.
    for (int i = int(Documents.size()) - 1; i >= 0; --i)
        if (Documents.at(i).Url.compare(url, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TOxHltCmdHUndoData::SwapDocumentRecords(bool createMissing)
{
    // Exchanges each kept record with the stored one, so the same data serves undo and redo in
    // turn. If the kept title is "A" and the stored one "B", an undo stores "A" and keeps "B", and
    // the redo swaps them back.
    auto store = StoreOf(RepositoryId);
    for (int i = int(Documents.size()) - 1; i >= 0; --i) {
        TOxDocumentInfo& entry = Documents[i];
        TOxDocumentInfo stored;
        const bool found
            = store->FindDocument(entry.Url, stored.Title, stored.Content, stored.LastAccessed, stored.LastModified);
        // A redo passes false here, so that removing highlights does not bring back a document
        // record that is gone.
        if (!found && !createMissing)
            continue;
        store->UpdateDocument(entry.Url, entry.Title, entry.Content, entry.LastAccessed, entry.LastModified);
        if (found) {
            // The lookup fills every field but the address, which must be carried over before the
            // stored record replaces the entry.
            stored.Url = entry.Url;
            entry = stored;
        }
    }
}

void TOxHltCmdHUndoData::RestoreHighlights()
{
    auto store = StoreOf(RepositoryId);
    for (const TOxActionHltInfo& highlight : Highlights)
        store->SaveHighlight(highlight.Url, highlight.Info);
    // Done after the highlights, so that the kept title, content and times have the last word.
    SwapDocumentRecords(true);
}

void TOxHltCmdHUndoData::RemoveHighlights()
{
    auto store = StoreOf(RepositoryId);
    // Deletes by the ids kept in the undo data, so a redo relies on the restored highlights having
    // kept their ids.
    for (const TOxActionHltInfo& highlight : Highlights)
        store->DeleteHighlight(highlight.Info.Id);
    SwapDocumentRecords(false);
}

// ---- The handler ----

TOxHighlightsCmdH::TOxHighlightsCmdH(QObject* owner)
    : TOxBaseCmdH(owner)
{
    // Throwing before TheInstance is assigned leaves the first handler registered, since the
    // destructor does not run for a half-built object.
    if (TheInstance)
        throw EOxCmdHException(
            QStringLiteral("There can be only one instance of the highlights command handler per application."), 3);
    TheInstance = this;
    // Through this window Delete can return to its caller before the confirmation and the deletion
    // run.
    FWindow = std::make_unique<TOxMessageWindow>([this](int message, quintptr, qintptr) -> qintptr {
        if (message == MsgDelete)
            RunPostedDelete();
        return 0;
    });
    FUndoAction = new TOxMCStdUndoableAction(this);
    FUndoAction->setObjectName(QStringLiteral("actHltDelete"));
    FUndoAction->SetCaption(QStringLiteral("Delete"));
    // The hook claims the undo in every case; data of another type is thereby marked handled
    // without any change to the repository.
    FUndoAction->OnBeforeUndo = [this](TOxMCUndoableAction*, TOxBasicUndoAction* entry, bool& handled) {
        handled = true;
        if (auto* data = dynamic_cast<TOxCmdHUndoData*>(entry->GetUndoData()))
            UndoDeleteCmd(*data);
    };
    FUndoAction->OnBeforeRedo = [this](TOxMCUndoableAction*, TOxBasicUndoAction* entry, bool& handled) {
        handled = true;
        if (auto* data = dynamic_cast<TOxCmdHUndoData*>(entry->GetUndoData()))
            RedoDeleteCmd(*data);
    };
}

TOxHighlightsCmdH::~TOxHighlightsCmdH()
{
    if (TheInstance == this)
        TheInstance = nullptr;
    // The window's callback captures this, so it goes before the other members are destroyed.
    FWindow.reset();
}

TOxHighlightsCmdH* TOxHighlightsCmdH::Instance()
{
    return TheInstance;
}

void TOxHighlightsCmdH::Initialize()
{
    TOxBaseCmdH::Initialize();
    // The hook captures this, which is why Finalize has to take it off again.
    if (TDM1* dm = DM1())
        dm->OnInvalidatePaneHighlightsReq = [this] {
            if (Pane())
                Pane()->RefreshList();
        };
}

void TOxHighlightsCmdH::Finalize()
{
    TOxBaseCmdH::Finalize();
    if (TDM1* dm = DM1())
        dm->OnInvalidatePaneHighlightsReq = nullptr;
}

void TOxHighlightsCmdH::InitializeViews()
{
    if (Navigator())
        Navigator()->InitializeView();
}

void TOxHighlightsCmdH::SetPane(TOxHltPaneCore* pane, QObject* form)
{
    // The form is kept beside the pane because CanOpenSelection uses it to tell whether an object
    // lies inside the pane.
    FPane = pane;
    FPaneForm = form;
}

void TOxHighlightsCmdH::SetNavigator(IOxHltNavigator* navigator, QObject* form)
{
    FNavigator = navigator;
    FNavigatorForm = form;
}

void TOxHighlightsCmdH::SetPreviewPane(IOxHltPreview* preview, QObject* form)
{
    FPreview = preview;
    FPreviewForm = form;
}

bool TOxHighlightsCmdH::PaneGoesToAuxArea()
{
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    return main && main->ListOpenLocationAux();
}

void TOxHighlightsCmdH::ShowHighlightsPane()
{
    if (OnShowHighlightsPane)
        OnShowHighlightsPane(*this);
}

void TOxHighlightsCmdH::ShowPreviewPane()
{
    if (!Pane())
        return;
    if (OnShowPreviewPane)
        OnShowPreviewPane(*this);
    // Asked again after the callback, which is the step that can bring up the preview.
    if (!Pane() || !Navigator() || !PreviewPane())
        return;
    const QModelIndex row = Pane()->FocusedRow();
    if (!row.isValid())
        return;
    // In the documents view a highlight row is a child of its page, so the parent's row number is
    // taken and the whole page is previewed.
    if (Pane()->Level() == hlHighlights)
        PreviewHighlightRow(row.row());
    else
        PreviewDocumentRow(row.parent().isValid() ? row.parent().row() : row.row());
}

void TOxHighlightsCmdH::HidePreviewPane()
{
    if (OnHidePreviewPane)
        OnHidePreviewPane(*this);
}

QString TOxHighlightsCmdH::NavigatorRepositoryId() const
{
    return Navigator() ? Navigator()->GetRepositoryId() : QString();
}

TOxInfoSvcs* TOxHighlightsCmdH::NavigatorInfoSvcs() const
{
    return OxHltOpenInfoSvcs(NavigatorRepositoryId());
}

TOxHltRepositoryAccess TOxHighlightsCmdH::RepositoryAccess()
{
    // The access object can outlive the handler; the guarded pointer then turns null and the
    // repository id comes out empty.
    return OxHltRepositoryAccessById([handler = QPointer<TOxHighlightsCmdH>(this)] {
        return handler ? handler->NavigatorRepositoryId() : QString();
    });
}

// ---- Opening ----

bool TOxHighlightsCmdH::CanOpenSelection(
    QObject* target, TOxOpenLocation location, TOxOpenLocationModifier, TOxOpenMode)
{
    if (!Pane() || !PaneForm() || location == olocAuxPgCtl)
        return false;
    // Walks up from the target through its parents; the target counts as inside when the pane's
    // form is met. A null target gives false.
    bool inside = false;
    for (QObject* object = target; object && !inside; object = object->parent())
        inside = object == PaneForm();
    return inside && Pane()->FocusedRow().isValid();
}

void TOxHighlightsCmdH::OpenSelection(
    QObject*, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    const QString url = Pane() ? Pane()->GetSelectedUrl() : QString();
    if (!url.isEmpty() && DM1())
        DM1()->RequestNavigate(url, location, modifier, mode);
}

QString TOxHighlightsCmdH::TemporaryContentItemId(const QString& url)
{
    // Accepts a "file:" address as well as a plain path. Both end up with forward slashes, which
    // the folder comparison below needs.
    QString path = url;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        path = QUrl(path).toLocalFile();
    if (path.isEmpty())
        return QString();
    QString folder = QDir::cleanPath(GetTmpDir()).toLower();
    // The closing slash keeps a sibling folder out: without it "c:/tmp2/x.htm" would pass as lying
    // in "c:/tmp". The test is needed because cleanPath leaves the slash on a root folder.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // Cleaning resolves ".." parts first, so "c:/tmp/../other/x.htm" is compared as
    // "c:/other/x.htm" and does not match.
    const QString cleaned = QDir::cleanPath(path);
    if (!cleaned.toLower().startsWith(folder))
        return QString();
    // Only a file directly in the folder is a content file of ours.
    const QString name = cleaned.mid(folder.size());
    if (name.contains(QLatin1Char('/')))
        return QString();
    // An id in braces has 38 characters, 36 and the two braces. The length is tested apart because
    // QUuid also reads an id without braces.
    const QString base = QFileInfo(name).completeBaseName();
    if (base.size() != 38 || QUuid::fromString(base).isNull())
        return QString();
    // Brings the id to one spelling, upper case in braces, however the file name was written.
    return QUuid::fromString(base).toString(QUuid::WithBraces).toUpper();
}

void TOxHighlightsCmdH::OpenHighlightUrl(
    const QString& url, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    if (url.isEmpty())
        return;
    const QString itemId = TemporaryContentItemId(url);
    // The address names a temporary copy of an item's content, so the item itself is opened from
    // the navigator's repository. If that is not possible nothing opens; the copy is not navigated
    // to instead.
    if (!itemId.isEmpty()) {
        const QString repositoryId = NavigatorRepositoryId();
        if (TOxMainCmdH* main = TOxMainCmdH::Instance(); main && !repositoryId.isEmpty() && NavigatorInfoSvcs())
            main->OpenItemByRQId(MakeRQId(repositoryId, itemId), location, modifier, mode);
        return;
    }
    if (DM1())
        DM1()->RequestNavigate(url, location, modifier, mode);
}

// ---- Deleting ----

bool TOxHighlightsCmdH::CanDelete(QObject*)
{
    if (!Pane() || !Navigator())
        return false;
    // Each level of the pane has its own selection, and only that of the level now shown counts.
    const QItemSelectionModel& selection
        = Pane()->Level() == hlDocuments ? Pane()->DocsSelection() : Pane()->HighlightsSelection();
    return selection.hasSelection();
}

TOxCmdHUndoData* TOxHighlightsCmdH::Delete(QObject*)
{
    // The result is null even when a deletion follows: its undo data does not exist yet, and
    // RunPostedDelete registers it later.
    if (Pane() && Navigator())
        FWindow->PostMessage(MsgDelete);
    return nullptr;
}

void TOxHighlightsCmdH::RunPostedDelete()
{
    try {
        // Tested again because the pane or the navigator may have gone between the posting and the
        // arrival of the message.
        if (!Pane() || !Navigator())
            return;
        std::unique_ptr<TOxHltCmdHUndoData> undoData;
        if (Pane()->Level() == hlDocuments) {
            const QModelIndex current = Pane()->DocsSelection().currentIndex();
            QModelIndexList rows = Pane()->DocsSelection().selectedRows();
            // The current row decides what is deleted. If it is a highlight of page 3 while page 5
            // and highlights of page 7 are selected too, only the selected highlights of page 3
            // go.
            if (current.parent().isValid()) {
                // The highlights of one page: its rows only.
                rows.erase(std::remove_if(rows.begin(), rows.end(),
                               [&](const QModelIndex& row) { return row.parent() != current.parent(); }),
                    rows.end());
                undoData.reset(DeleteSelectedHighlights(rows));
            } else {
                // With a page as the current row only pages count; a selected highlight row is
                // passed over, even when its page is not selected.
                rows.erase(std::remove_if(
                               rows.begin(), rows.end(), [](const QModelIndex& row) { return row.parent().isValid(); }),
                    rows.end());
                undoData.reset(DeleteDocumentHighlights(rows));
            }
        } else {
            undoData.reset(DeleteSelectedHighlights(Pane()->HighlightsSelection().selectedRows()));
        }
        // Null means that nothing was selected or the user refused, and then no undo entry is
        // made.
        if (undoData) {
            undoData->OwnerCmdH = this;
            FUndoAction->CreateUndoAction(std::move(undoData));
        }
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

TOxDocumentInfo TOxHighlightsCmdH::GetDocInfoFromGridView(const QString& url) const
{
    // Reads the repository and not the view. A missing repository or record raises an exception
    // instead of giving an empty result.
    if (!NavigatorInfoSvcs())
        throw EOxCmdHException(QStringLiteral("GetDocInfoFromGridView: Unable to locate repository."), 0);
    TOxDocumentInfo info;
    info.Url = url;
    if (!StoreOf(NavigatorRepositoryId())
             ->FindDocument(url, info.Title, info.Content, info.LastAccessed, info.LastModified))
        throw EOxCmdHException(
            QStringLiteral("GetDocInfoFromGridView: Highlighted document record not found for URL \"%1\".").arg(url),
            0);
    return info;
}

TOxHltCmdHUndoData* TOxHighlightsCmdH::DeleteDocumentHighlights(const QModelIndexList& rows)
{
    if (rows.isEmpty()
        || !Confirmed(1569,
            QStringLiteral("Are you sure you want to delete all the highlights from the selected "
                           "document(s)?")))
        return nullptr;
    TOxWorkBusyCursor busy;
    auto undoData = std::make_unique<TOxHltCmdHUndoData>();
    undoData->RepositoryId = NavigatorRepositoryId();
    auto store = StoreOf(undoData->RepositoryId);
    std::shared_ptr<IOxCvRepository> agent;
    qint32 session = 0;
    const TOxHltRepositoryAccess access = RepositoryAccess();
    // The page's highlights come from the repository: the view holds only
    // the rows it has shown, none of a page never expanded.
    QStringList urls;
    // All the addresses are copied out before the first deletion, so no model index is needed once
    // records start to go.
    for (const QModelIndex& row : LastToFirst(rows))
        urls << row.model()->index(row.row(), DColUrl).data(OxHltValueRole).toString();
    for (const QString& url : urls) {
        try {
            // Comes first so that a page without a document record raises before any of its
            // highlights is deleted. The error is shown and the loop goes on with the next page.
            undoData->Documents << GetDocInfoFromGridView(url);
            QList<TOxHighlightRec> recs;
            if (access(agent, session))
                agent->GetHighlightsOfUrl(session, url, recs);
            for (int i = int(recs.size()) - 1; i >= 0; --i) {
                // Noted before it is deleted, so that no highlight can go without the undo data
                // knowing it.
                undoData->Highlights << TOxActionHltInfo { url, OxHighlightRecToInfo(recs.at(i), 0) };
                store->DeleteHighlight(recs.at(i).HltId);
            }
        } catch (const std::exception& error) {
            ReportRowError(error);
        }
    }
    if (Pane())
        Pane()->RefreshList();
    return undoData.release();
}

TOxHltCmdHUndoData* TOxHighlightsCmdH::DeleteSelectedHighlights(const QModelIndexList& rows)
{
    if (rows.isEmpty() || !Confirmed(1570, QStringLiteral("Are you sure you want to delete the selected highlights?")))
        return nullptr;
    TOxWorkBusyCursor busy;
    auto undoData = std::make_unique<TOxHltCmdHUndoData>();
    undoData->RepositoryId = NavigatorRepositoryId();
    auto store = StoreOf(undoData->RepositoryId);
    // Every row is read before anything goes: a row read after a deletion
    // could come from a window fetched again, one record on.
    QList<TOxActionHltInfo> infos;
    for (const QModelIndex& row : LastToFirst(rows)) {
        try {
            const TOxHighlightInfo info = OxHltInfoOfRow(*row.model(), row);
            // Passing the row's parent makes this work in both views: the parent is the page in
            // the documents tree and invalid in the flat list.
            const QString url = row.model()->index(row.row(), HColDocUrl, row.parent()).data(OxHltValueRole).toString();
            // A row without an id is left out, as the deletion goes by id.
            if (!info.Id.isEmpty())
                infos << TOxActionHltInfo { url, info };
        } catch (const std::exception& error) {
            ReportRowError(error);
        }
    }
    for (const TOxActionHltInfo& highlight : infos) {
        try {
            // One record is kept per document: three highlights of one page and one of another
            // give four highlights and two documents. Unlike when whole pages are deleted, a
            // missing record is no error here and the highlight still goes.
            if (undoData->IndexOfDocument(highlight.Url) < 0) {
                TOxDocumentInfo document;
                document.Url = highlight.Url;
                if (store->FindDocument(
                        highlight.Url, document.Title, document.Content, document.LastAccessed, document.LastModified))
                    undoData->Documents << document;
            }
            // Added ahead of the deletion here too; if the deletion fails, the error is shown and
            // the remaining highlights are still tried.
            undoData->Highlights << highlight;
            store->DeleteHighlight(highlight.Info.Id);
        } catch (const std::exception& error) {
            ReportRowError(error);
        }
    }
    if (Pane())
        Pane()->RefreshList();
    return undoData.release();
}

void TOxHighlightsCmdH::UndoDeleteCmd(TOxCmdHUndoData& undoData)
{
    TOxWorkBusyCursor busy;
    // Data of another type is ignored.
    if (auto* data = dynamic_cast<TOxHltCmdHUndoData*>(&undoData)) {
        data->RestoreHighlights();
        if (Pane())
            Pane()->RefreshList();
    }
}

void TOxHighlightsCmdH::RedoDeleteCmd(TOxCmdHUndoData& undoData)
{
    TOxWorkBusyCursor busy;
    if (auto* data = dynamic_cast<TOxHltCmdHUndoData*>(&undoData)) {
        // Runs without asking again; the user confirmed when the highlights were first deleted.
        data->RemoveHighlights();
        if (Pane())
            Pane()->RefreshList();
    }
}

// ---- Preview ----

bool OxHltPreviewLetsThrough(TOxHltPreviewRequest request, bool downloadImages)
{
    // Pages pass, pictures follow the setting, and any other kind of request is refused.
    switch (request) {
    case hprPage:
        return true;
    case hprPicture:
        return downloadImages;
    default:
        return false;
    }
}

QString OxHltPreviewHtml(const QString& html)
{
    // ShowStoredPage writes the text as UTF-8, and a page that names no charset has to say so to
    // be read correctly.
    if (!GetHtmlCharset(html).isEmpty())
        return html;
    return SetHtmlCharsetMeta(html, QStringLiteral("utf-8"));
}

QString TOxHighlightsCmdH::PreviewFileName()
{
    // The name is fixed, so each stored page overwrites the one before it and the folder does not
    // fill up.
    return QDir(GetTmpDir()).filePath(QStringLiteral("HltPrvw.htm"));
}

QString TOxHighlightsCmdH::StoredContent(const QString& url) const
{
    if (!NavigatorInfoSvcs())
        return QString();
    TOxDocumentInfo info;
    if (!StoreOf(NavigatorRepositoryId())
             ->FindDocument(url, info.Title, info.Content, info.LastAccessed, info.LastModified))
        return QString();
    return info.Content;
}

void TOxHighlightsCmdH::ShowStoredPage(const QString& html)
{
    QString error;
    // The caller must have tested PreviewPane, which is used below without a check. A failed write
    // raises before the preview is sent anywhere.
    if (!OxTryWriteWholeFile(PreviewFileName(), html.toUtf8(), TOxFileAccess::OwnerOnly, &error))
        throw EOSError(QStringLiteral("The preview could not be written: %1").arg(error), 0);
    ++PreviewFileWrites;
    PreviewPane()->NavigateOwn(QUrl::fromLocalFile(PreviewFileName()).toString());
}

void TOxHighlightsCmdH::PreviewDocumentRow(int row)
{
    if (!Navigator() || !Pane() || !PreviewPane())
        return;
    // Recorded ahead of any navigation, because HighlightPreview may run only later, from
    // OnPreviewLoaded, and must then find this row.
    PreviewedView = hlDocuments;
    HasPreviewedView = true;
    PreviewedRow = row;
    TOxHltDocsModel& docs = Pane()->Docs();
    const QString url = docs.DocValue(row, DColUrl).toString();
    if (Navigator()->PreviewChoice() == hpcOnline) {
        // The address alone is not enough: the live page and the stored copy share it, so the flag
        // has to match as well. When both do, the page is not loaded again and only the highlights
        // are painted anew.
        if (url == PreviewedUrl && PreviewIsLive) {
            HighlightPreview();
            return;
        }
        PreviewedUrl = url;
        PreviewIsLive = true;
        PreviewPane()->NavigateOwn(url);
        return;
    }
    if (url == PreviewedUrl && !PreviewIsLive) {
        HighlightPreview();
        return;
    }
    PreviewedUrl = url;
    PreviewIsLive = false;
    // Emptied before the content is sought, so that a page without usable content does not leave
    // the previous one on view.
    PreviewPane()->ClearOwn();
    // The view's own value is tried first, and the repository is asked only when that is empty.
    QString content = docs.DocValue(row, DColContent).toString();
    if (content.isEmpty())
        content = StoredContent(url);
    QByteArray html;
    // The content is stored packed and in Base64; if it cannot be unpacked the preview stays
    // empty.
    if (content.isEmpty() || !DecompressFromBase64(content, html))
        return;
    ShowStoredPage(OxHltPreviewHtml(QString::fromUtf8(html)));
}

void TOxHighlightsCmdH::PreviewHighlightRow(int row)
{
    if (!Navigator() || !Pane() || !PreviewPane())
        return;
    PreviewedView = hlHighlights;
    HasPreviewedView = true;
    PreviewedRow = row;
    const QString url = Pane()->Highlights().Value(row, HColDocUrl).toString();
    if (url.isEmpty())
        return;
    if (Navigator()->PreviewChoice() == hpcOnline) {
        if (url != PreviewedUrl || !PreviewIsLive) {
            PreviewedUrl = url;
            PreviewIsLive = true;
            PreviewPane()->NavigateOwn(url);
        } else {
            HighlightPreview();
        }
        return;
    }
    if (url == PreviewedUrl && !PreviewIsLive) {
        HighlightPreview();
        return;
    }
    // Left empty until the content has been found and unpacked. A page that fails here therefore
    // does not count as shown, and its next highlight row tries again.
    PreviewedUrl.clear();
    PreviewIsLive = false;
    PreviewPane()->ClearOwn();
    const QString content = StoredContent(url);
    QByteArray html;
    if (content.isEmpty() || !DecompressFromBase64(content, html))
        return;
    PreviewedUrl = url;
    // The same tag as a page row: a page naming no charset is read as UTF-8.
    ShowStoredPage(OxHltPreviewHtml(QString::fromUtf8(html)));
}

void TOxHighlightsCmdH::HighlightPreview()
{
    if (!Pane() || !Navigator() || !PreviewPane() || !HasPreviewedView)
        return;
    QList<TOxHighlightInfo> highlights;
    QString focusedId;
    if (PreviewedView == hlDocuments) {
        TOxHltDocsModel& docs = Pane()->Docs();
        // The list may have become shorter since the row was previewed, for instance by the
        // refresh after a deletion.
        if (PreviewedRow < 0 || PreviewedRow >= docs.rowCount())
            return;
        const QModelIndex page = docs.index(PreviewedRow, 0);
        const int count = docs.rowCount(page);
        for (int i = 0; i < count; ++i)
            highlights << OxHltInfoOfRow(docs, docs.index(i, 0, page));
        const QModelIndex focused = Pane()->DocsSelection().currentIndex();
        // The focused id stays empty unless the current row is a highlight of this very page.
        if (focused.parent() == page)
            focusedId = docs.index(focused.row(), HColHltId, page).data(OxHltValueRole).toString();
    } else {
        TOxHltHighlightsModel& all = Pane()->Highlights();
        if (PreviewedRow < 0 || PreviewedRow >= all.rowCount())
            return;
        // In the flat list only the previewed highlight is painted, and it is the focused one too,
        // even if the page has others.
        const TOxHighlightInfo info = OxHltInfoOfRow(all, all.index(PreviewedRow, 0));
        highlights << info;
        focusedId = info.Id;
    }
    PreviewPane()->PaintHighlights(highlights, focusedId);
}

void TOxHighlightsCmdH::OnPreviewLoaded()
{
    try {
        // Nothing is painted once the application is on its way out.
        if (TDM1* dm = DM1(); dm && dm->IsExiting())
            return;
        HighlightPreview();
    } catch (const std::exception&) {
        // A preview that cannot be painted stays as it is.
    }
}
#include "moc_OxUHighlightsCmdH.cpp"
