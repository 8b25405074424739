/*
 * Opens a document item where its data, the asked location and the mode call for: a browser page,
 * an HTML editor, a floating window, the system browser or an outside program. OpenItem keeps the
 * state of one opening in a local record that FOpening points to; OpenItemSteps gathers facts
 * about the item, has OxOpenPlace choose the place, and passes on to helpers that read the same
 * record, so those run only during an opening. The rest guards deletion: QueryDeleteItems asks
 * about and closes open editors beforehand, and ItemsDeleted afterwards detaches the browser pages
 * still showing the items.
 */
#include "OxDataModule.h"
#include "OxLocalize.h"
#include "OxPageCtrls.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvFileItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDocCmdH.h"
#include "OxUDocOpenRules.h"
#include "OxUDynSiteParams.h"
#include "OxUExceptionsNames.h"
#include "OxUGetOpts.h"
#include "OxUHtmlEditRules.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUMCComProcsTexts.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "OxUWorkingFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QtDebug>

namespace {

// Null for a missing item and for any type other than a file. The pointer is borrowed from the
// shared item, so the caller must hold that item for as long as it uses the result.
IOxCvFileItem* FileOf(const std::shared_ptr<IOxCvItem>& item)
{
    return item && item->GetItemType() == OxItemTypeFile ? dynamic_cast<IOxCvFileItem*>(item.get()) : nullptr;
}

bool ContainsRQId(const TOxRQIdList& ids, const TOxRQId& id)
{
    return ids.IndexOf(id) >= 0;
}

// A file path in an address ("file://" or a plain path), empty for others.
QString LocalPathOf(const QString& url)
{
    if (url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(url).toLocalFile();
    // A relative path counts as no path, since it would otherwise depend on the current directory.
    return QDir::isAbsolutePath(url) ? url : QString();
}

// An address that IsUrlLike accepts does not count, whatever extension it ends in; such a one is
// navigated to like any other page.
bool IsArchiveFile(const QString& path)
{
    return !IsUrlLike(path) && OxIsArchiveExtension(QFileInfo(path).suffix());
}

} // namespace

void TOxDocCmdH::ErrorBeep()
{
    if (TOxMainCmdH* main = TOxMainCmdH::Instance(); main && main->OnErrorBeep)
        main->OnErrorBeep();
}

// Judges by the item's data alone; access rights are checked later, in OpenItemSteps. Outside
// read-write mode a missing or non-file item also gives true, and the opening itself then reports
// the missing item or quietly does nothing for the other types.
bool TOxDocCmdH::CanOpenItem(
    const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation, TOxOpenLocationModifier, TOxOpenMode mode)
{
    auto item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr;
    IOxCvFileItem* file = FileOf(item);
    if (mode != omodReadWrite)
        // A file item with nothing to show (no content, address or mail
        // client's item) has nothing to open.
        return !file || file->GetIsContentStored() || !file->GetUrl().trimmed().isEmpty()
            || !file->GetNativeAppItemId().isEmpty();
    // Only stored content of type "mht" can be edited. The extension is compared without a dot and
    // in any case, so "MHT" passes.
    return file && file->GetIsContentStored()
        && file->GetContentFileExtn().compare(QLatin1String("mht"), Qt::CaseInsensitive) == 0;
}

// The working file's path when the item is locked by the current user; empty when it is unlocked
// or locked by someone else. The file itself may be absent, so the caller has to test for it.
QString TOxDocCmdH::CheckedOutCopy(
    const std::shared_ptr<IOxCvItem>& item, const std::shared_ptr<IOxCvRelationship>& relationship)
{
    bool byUser = false;
    if (!IsItemLocked(item, GetReposUserId(item), byUser) || !byUser)
        return QString();
    return GetWorkingFilePath(relationship);
}

// Runs one opening and turns any standard exception from its steps into an error dialog, so
// callers get no result and no such exception.
void TOxDocCmdH::OpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
    TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    TOpening opening;
    opening.Relationship = relationship;
    opening.Location = location;
    opening.Modifier = modifier;
    opening.Mode = mode;
    // Openings can nest: a step may let events through that start another one. The outer record is
    // kept here and put back by the destructor below, also when an exception leaves this method.
    TOpening* outer = FOpening;
    FOpening = &opening;
    struct TRestore {
        TOpening*& Slot;
        TOpening* Outer;
        ~TRestore() { Slot = Outer; }
    } restore { FOpening, outer };
    try {
        OpenItemSteps();
    } catch (const std::exception& error) {
        // Address is filled in just before the step that uses it, so it is empty here when the
        // failure came earlier, for instance for an item that was not found.
        const QString text = OxWorkFormat(GetLocalizedText(129,
                                              QStringLiteral("Error opening the specified item. URL = "
                                                             "\"%s\". %s, %s")),
                                 { opening.Address, OxExceptionClassName(error), QString::fromUtf8(error.what()) })
            + QStringLiteral("\r\n")
            + GetLocalizedText(131, QStringLiteral("Select menu View->Properties and verify the URL/filename."));
        OxMessageDlg(text, mtError, mbOK);
    }
}

// Needs FOpening set by OpenItem. The order matters: the item and its rights are settled before
// anything is recorded or shown, and the facts are complete before OxOpenPlace is asked.
void TOxDocCmdH::OpenItemSteps()
{
    TOpening& o = *FOpening;
    if (!o.Relationship)
        RaiseItemNotFound(NullRQId);
    o.Item = FindItem(o.Relationship->GetToItemRQId());
    if (!o.Item)
        RaiseItemNotFound(o.Relationship->GetToItemRQId());
    IOxCvFileItem* file = FileOf(o.Item);
    if (!file)
        return;
    // Editing needs both rights; a user who may only read is refused in read-write mode but can
    // still open the item for viewing.
    const quint32 rights = o.Mode == omodReadWrite ? (OxAccessRead | OxAccessWrite) : OxAccessRead;
    if (!CheckItemAccessRight(o.Item, rights)) {
        ShowAccessDenied(o.Relationship->GetCaption());
        return;
    }

    const QString url = file->GetUrl().trimmed();
    const bool stored = file->GetIsContentStored();
    const QString extension = file->GetContentFileExtn();
    TOxOpenFacts facts;
    facts.Location = o.Location;
    facts.Mode = o.Mode;
    facts.NativeAppItemId = file->GetNativeAppItemId();
    facts.ContentSize = file->GetContentSize();
    // Skipped only for an item with a native program's id and no content size. With an id and size
    // 0 nothing is recorded and NewTab keeps its initial value; with an id and size 500, or with
    // no id at all, the block runs.
    if (facts.NativeAppItemId.isEmpty() || facts.ContentSize != 0) {
        // Openings in the second area or in floating windows leave the last viewed item as it was.
        if (o.Location == olocDefault || o.Location == olocMainPgCtl)
            SetLastViewed(o.Relationship, o.Relationship->GetRQId(), QString());
        TOxNewTabFacts tab;
        tab.Modifier = o.Modifier;
        tab.ItemOpenInNewTab = file->GetOpenInNewTab();
        tab.MasterOpenInNewTab = Setting(QStringLiteral("MasterOpenInNewTab")) == QLatin1String("True");
        tab.ContentStored = stored;
        tab.ContentIsBrowserType = stored && IsBrowserFileType(extension);
        tab.UrlIsUrlLike = IsUrlLike(url);
        tab.UrlExtnIsBrowserType = IsBrowserFileType(OxUrlExtension(url));
        o.NewTab = OxNewTabDecision(tab);
        // Stamping the access time changes the item, so it needs the write right. A reader without
        // it still gets the item opened, just without the stamp.
        if (CheckItemAccessRight(o.Item, OxAccessWrite)) {
            file->SetFileLastAccessed(TOxDateTime::FromDateTime(CurrentTime()));
            CommitReposUpdates(OpenReposInfoSvcs(o.Item->GetRQId().ReposId), MainCmdContext());
        }
    }
    facts.NewTab = o.NewTab;
    facts.ContentStored = stored;
    facts.ContentIsBrowserType = stored && IsBrowserFileType(extension);
    // A working copy matters only for stored content; for a linked item the path stays empty and
    // WorkingFileExists is false.
    const QString workingFile = stored ? CheckedOutCopy(o.Item, o.Relationship) : QString();
    facts.WorkingFileExists = !workingFile.isEmpty() && QFileInfo(workingFile).isFile();
    facts.Url = url;
    const QString localPath = LocalPathOf(url);
    facts.UrlIsExistingFile = !localPath.isEmpty() && QFileInfo(localPath).isFile();
    facts.UrlIsUrlLike = IsUrlLike(url);
    facts.UrlExtnIsBrowserType = IsBrowserFileType(OxUrlExtension(url));

    TOxMainCmdH* main = TOxMainCmdH::Instance();
    // Used where an outside program has to start first, so a failed start does not mark the item
    // as viewed.
    const auto viewed = [&] {
        if (main)
            main->SetViewedDocItem(o.Item->GetRQId());
    };
    switch (OxOpenPlace(facts)) {
    case opNothing:
        break;
    case opNativeApp:
        if (OpenInNativeApp(o.Item))
            viewed();
        break;
    case opFloatingEditor:
        if (OxDocForms())
            OxDocForms()->OpenItemInFloatingEditor(o.Relationship->GetRQId());
        break;
    case opFloatingBrowser:
        if (OxDocForms())
            OxDocForms()->OpenItemInFloatingBrowser(o.Relationship->GetRQId());
        break;
    case opWatchWorkingFile:
        // Set before the call, so that an exception from it is reported with this path.
        o.Address = workingFile;
        if (StartExtAppWatcher(workingFile, o.Item->GetRQId(), o.Relationship->GetRQId()))
            viewed();
        break;
    case opExportAndWatch:
        ExportAndWatch(o.Item, o.Relationship);
        break;
    case opWatchLinkedFile:
        o.Address = url;
        if (!url.isEmpty())
            WatchLinkedFile(o.Item, o.Relationship);
        break;
    case opSystemBrowser: {
        // A site's per-visit values are only navigated to, never stored.
        QString address = url;
        ApplySiteParams(address);
        o.Address = address;
        ShellOpen(address);
        break;
    }
    case opHtmlEditor:
        OpenInHtmlEditor();
        break;
    case opShowWorkingFile:
        ShowUrlForItem(workingFile);
        break;
    case opShowContentCopy: {
        QString path;
        if (ExportShownContent(o.Item, path))
            ShowUrlForItem(path);
        else
            ErrorBeep();
        break;
    }
    case opShowUrl:
        ShowUrlForItem(url);
        break;
    }
}

// Changes the address in place, so callers pass a copy of the item's own address. File paths are
// left alone, and a failure is only logged: the opening goes on with the address as it then
// stands.
void TOxDocCmdH::ApplySiteParams(QString& address)
{
    if (!IsUrlLike(address))
        return;
    try {
        DynSiteParamCtlr().ApplyParams(address);
    } catch (const std::exception& error) {
        qWarning() << "The site parameters could not be read:" << error.what();
    }
}

// Writes the stored content to a file in the temporary folder for a page to show. Path may already
// be set when false is returned, so the caller must go by the result.
bool TOxDocCmdH::ExportShownContent(const std::shared_ptr<IOxCvItem>& item, QString& path)
{
    IOxCvFileItem* file = FileOf(item);
    if (!file || !file->GetIsContentStored())
        return false;
    try {
        const QString folder = GetTmpDir();
        if (!QDir().mkpath(folder))
            return false;
        // Both parts are made valid for a file name first, since an entity id may hold characters
        // that a file system refuses.
        path = QDir(folder).filePath(OxShownContentFileName(
            MakeValidFileName(item->GetRQId().EntityId), MakeValidFileName(file->GetContentFileExtn())));
        file->SaveContentToFile(path);
        // Comes after the save because the file must exist before its permissions can be narrowed
        // to its owner.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!FArchiveFiles.contains(path))
            FArchiveFiles << path;
        return true;
    } catch (const std::exception& error) {
        qWarning() << "The content could not be written:" << error.what();
        return false;
    }
}

// Shows an address or file for the current opening, in a page that already has it if possible.
// Needs FOpening, as it reads the location, item and tab decision from there.
void TOxDocCmdH::ShowUrlForItem(const QString& shown)
{
    TOpening& o = *FOpening;
    QString address = shown;
    // Navigated with the site's per-visit values; the item keeps its address.
    ApplySiteParams(address);
    o.Address = address;
    const int area = o.Location == olocAuxPgCtl ? 1 : 0;
    IOxBrowserPageView* page = nullptr;
    // When a new tab was expressly asked for, the search is skipped, so the same address may then
    // be open twice.
    if (o.NewTab != OxNewTabAsked) {
        page = FindBrowserByUrl(address, area, true);
        IOxCvFileItem* file = FileOf(o.Item);
        // A linked page may by now stand at the address it resolved to, so that one is tried
        // second. Stored content is shown from a file, where this address would not match.
        if (!page && file && !file->GetIsContentStored() && !file->GetResolvedUrl().isEmpty())
            page = FindBrowserByUrl(file->GetResolvedUrl(), area, true);
    }
    if (page) {
        if (TOxMainCmdH* main = TOxMainCmdH::Instance())
            main->SetViewedDocItem(o.Item->GetRQId());
        return;
    }
    // Any decision but reuse forces a new tab; with reuse the caller's modifier goes through
    // unchanged.
    const TOxOpenLocationModifier modifier = o.NewTab != OxNewTabReuse ? olmNewTab : o.Modifier;
    if (!IsArchiveFile(address)) {
        Navigate(nullptr, address, modifier, o.Location, o.Item, o.Relationship);
        return;
    }
    // A stored page archive is shown offline from its file, not navigated to.
    Navigate(nullptr, QString(), modifier, o.Location, o.Item, o.Relationship);
    // Looked up only after Navigate, which may have made or switched the page. Without page areas
    // the currently shown form is taken instead.
    page = Areas() ? GetBrowserPage(area) : CurrentShownPage();
    if (page)
        page->ShowArchive(address);
}

IOxBrowserPageView* TOxDocCmdH::CurrentShownPage()
{
    return Views()->BrowserPageOf(ShownForm(0));
}

// Edits the item in a docked tab. If an editor for it is found in the area, that one serves and no
// second is made; without forms or page areas it returns with the viewed item unchanged.
void TOxDocCmdH::OpenInHtmlEditor()
{
    TOpening& o = *FOpening;
    // The default and main locations use area 0; any other uses area 1, which needs the split view
    // shown below.
    const int area = o.Location == olocDefault || o.Location == olocMainPgCtl ? 0 : 1;
    if (!FindHtmlEditorForItem(o.Item->GetRQId(), area, true)) {
        IOxHtmlEditorView* editor = OxDocForms() ? OxDocForms()->NewHtmlEditor() : nullptr;
        TOxPageControlInfoList* areas = Areas();
        if (!editor || !areas)
            return;
        HookHtmlEditor(editor);
        TOxPageControlInfo& info = areas->GetItem(area);
        QObject* sheet
            = info.DockFormInNewTab(editor->PageObject(), o.Relationship->GetRQId(), true, false, o.Item->GetRQId());
        info.PageControl->SetActivePageIndex(info.PageControl->IndexOfPage(sheet));
        Views()->SetTabCaption(sheet, ShortenTabCaption(o.Relationship->GetCaption()));
        if (area == 1)
            ShowSplitView();
        editor->LoadItem(o.Relationship->GetRQId());
        editor->FocusEditor();
    }
    if (TOxMainCmdH* main = TOxMainCmdH::Instance())
        main->SetViewedDocItem(o.Item->GetRQId());
}

// Shows the item in the program it came from and returns whether that worked. Only program id 1 is
// passed to the opener: id 2, say, goes straight to the error dialog, while id 0 fails without a
// message.
bool TOxDocCmdH::OpenInNativeApp(const std::shared_ptr<IOxCvItem>& item)
{
    IOxCvFileItem* file = FileOf(item);
    if (!file)
        return false;
    const int appId = file->GetNativeAppId();
    bool opened = false;
    try {
        QString body;
        if (appId == 1 && OxNativeAppOpener().Display(appId, file->GetNativeAppItemId(), body)) {
            opened = true;
            // A text handed back by the program replaces the item's description and is committed;
            // an empty one leaves the stored description alone.
            if (!body.isEmpty()) {
                item->SetDescrip(body);
                CommitReposUpdates(OpenReposInfoSvcs(item->GetRQId().ReposId), MainCmdContext());
            }
        }
    } catch (const std::exception& error) {
        qWarning() << "The item could not be shown in its program:" << error.what();
        // Also reached when storing the description fails after the item was displayed; it then
        // counts as not opened.
        opened = false;
    }
    if (!opened && appId != 0) {
        const QString client = GetMailClientName(appId);
        OxMessageDlg(OxWorkFormat(GetLocalizedText(153,
                                      QStringLiteral("Unable to open in %s. Check that %s is still "
                                                     "available, and the item is not deleted.")),
                         { client, client }),
            mtError, mbOK);
    }
    return opened;
}

// False when the dialog is cancelled or there are no forms. Undo data is made for a single item
// only, so the caller must expect null after a successful edit of several.
bool TOxDocCmdH::EditItemProperties(const TOxRQIdList& itemIds, quint8, TOxCmdHUndoData*& undoData)
{
    undoData = nullptr;
    if (!OxDocForms() || !OxDocForms()->ShowItemProperties(itemIds))
        return false;
    if (itemIds.GetCount() == 1)
        undoData = new TOxCmdHUndoData;
    return true;
}

// The commit and the status icons do not depend on the relationship; only the metadata display is
// skipped when it is null.
void TOxDocCmdH::RefreshAfterEdit(const std::shared_ptr<IOxCvRelationship>& relationship)
{
    CommitMainUpdates();
    UpdateBrowserStatusIcons();
    if (DM1() && relationship)
        DM1()->ShowMetaDataForRelship(relationship->GetRQId());
}

// Asks about each open editor of the items, floating ones first, then those docked in the areas.
// The first No returns false and stops the deletion, but editors closed by an earlier Yes stay
// closed.
bool TOxDocCmdH::QueryDeleteItems(const TOxRQIdList& itemIds, bool)
{
    const auto ask = [&](IOxHtmlEditorView* editor) {
        const QString text
            = OxWorkFormat(GetLocalizedText(154,
                               QStringLiteral("The items to be deleted include \"%s\" which is open for editing.\r\n"
                                              "Do you want to delete this item?\r\nClick \"Yes\" to continue or "
                                              "\"No\" to cancel the deletion operation.")),
                { editor->Caption() });
        if (OxMessageDlg(text, mtWarning, mbYes | mbNo) != mrYes)
            return false;
        // The user has already agreed to the deletion, so a Cancel in the save question must not
        // keep the editor open. It has to be set before closing, when that question is asked.
        editor->SetCanCancelClose(false);
        editor->CloseEditor();
        return true;
    };
    if (OxDocForms())
        for (IOxHtmlEditorView* editor : OxDocForms()->FloatingEditors())
            if (editor && !editor->IsClosing() && ContainsRQId(itemIds, editor->ItemId()) && !ask(editor))
                return false;
    TOxPageControlInfoList* areas = Areas();
    for (int area = 0; areas && area < AreaCount(); ++area) {
        // Collected first: a closed editor leaves its area's list.
        QList<QPointer<QObject>> forms;
        const TOxTabbedItemInfoList& tabs = areas->GetItem(area).Tabs;
        for (int i = 0; i < tabs.GetCount(); ++i)
            if (ContainsRQId(itemIds, tabs.GetItem(i)->ItemRQId))
                forms << tabs.GetItem(i)->Form;
        // Closing one editor lets events run that may destroy other forms; the guarded pointer
        // then turns null and the form is passed over.
        for (const QPointer<QObject>& form : std::as_const(forms)) {
            IOxHtmlEditorView* editor = form ? Views()->HtmlEditorOf(form.data()) : nullptr;
            if (editor && !editor->IsClosing() && !ask(editor))
                return false;
        }
    }
    return true;
}

// Browser pages of deleted items stay open but lose their link to the item, so nothing later looks
// up an id that is gone.
void TOxDocCmdH::ItemsDeleted(const TOxRQIdList& itemIds, bool)
{
    if (OxDocForms())
        OxDocForms()->ForgetDeletedItems(itemIds);
    TOxPageControlInfoList* areas = Areas();
    for (int area = 0; areas && area < AreaCount(); ++area) {
        const TOxTabbedItemInfoList& tabs = areas->GetItem(area).Tabs;
        for (int i = 0; i < tabs.GetCount(); ++i) {
            TOxTabbedItemInfo* tab = tabs.GetItem(i);
            IOxBrowserPageView* page = Views()->BrowserPageOf(tab->Form.data());
            // An empty entity id marks a page that shows no item, which has nothing to detach.
            if (!page || page->ItemId().EntityId.isEmpty() || !ContainsRQId(itemIds, page->ItemId()))
                continue;
            page->SetRelationship(NullRQId);
            // The tab record holds its own copies of both ids, so they are cleared together with
            // the page's.
            tab->RelshipRQId = NullRQId;
            tab->ItemRQId = NullRQId;
        }
    }
}
