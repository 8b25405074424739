#pragma once

#include "OxUDocCmdHViews.h"
#include "OxUMainCmdH.h"
#include "OxUProcessDocument.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class IOxCvItem;
class IOxCvFileItem;
class IOxCvRelationship;
class TOxDynSiteParamCtlr;
class TOxMessageWindow;
class TOxSyncActionList;
class TOxTabbedItemInfo;
class TOxMimeHtmlWriter;
class TOxKeywordIndexNode;
class TOxDocCmdH;
struct TOxFileStat;
struct TOxImportEntry;
class QFileSystemWatcher;

// Follows the program editing an item's file; when it ends, the file goes
// back to the handler on the UI thread.
class TOxExtAppWatcherThread : public TOxOpenDocumentThread {
    Q_OBJECT

public:
    TOxExtAppWatcherThread(TOxDocCmdH& handler, const QString& path, const TOxRQId& itemRQId,
        const TOxRQId& relshipRQId, TOxOpenDocumentThreadList* list);

    TOxRQId ItemRQId() const { return FItemRQId; }
    TOxRQId RelshipRQId() const { return FRelshipRQId; }

protected:
    void run() override;
    void DocumentClosed() override;

private:
    void Post(quint8 kind);

    TOxDocCmdH& FHandler;
    TOxRQId FItemRQId;
    TOxRQId FRelshipRQId;
    qint64 FLauncherMs;
    qint64 FStartedAt = 0;
    bool FClosed = false;
};

// The command handler of the document area: browser and editor pages in the
// window's page areas, web capture into file items, drops of browser
// content, and items edited in outside programs. One per process; it reaches
// forms only through the installed IOxDocForms.
class TOxDocCmdH : public TOxBaseCmdH, public IOxDocCmdH {
    Q_OBJECT

public:
    // Raises code 3 when one exists.
    explicit TOxDocCmdH(QObject* owner = nullptr);
    ~TOxDocCmdH() override;

    // The running handler, null outside its life.
    static TOxDocCmdH* Instance();

    int GetActionHandlerKind() const override { return ahDocCmdH; }
    QString GetCmdHName() const override { return QStringLiteral("DocCmdH"); }
    void Initialize() override;
    void Finalize() override;
    bool CloseQuery() override;
    void SetDefaultSettings(TOxStringList& defaults) const override;

    // ---- Opening file items (OxUDocCmdHOpen.cpp) ----
    // Read-write only for a stored "mht" page; other modes for any item with
    // content, an address or a mail client's id.
    bool CanOpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
        TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    // Failures are shown to the user, never raised.
    void OpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
        TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    // Steps of OpenItem, for the item being opened.
    void ShowUrlForItem(const QString& address);
    void OpenInHtmlEditor();
    bool OpenInNativeApp(const std::shared_ptr<IOxCvItem>& item);
    bool EditItemProperties(const TOxRQIdList& itemIds, quint8 itemType, TOxCmdHUndoData*& undoData) override;
    void RefreshAfterEdit(const std::shared_ptr<IOxCvRelationship>& relationship);
    bool QueryDeleteItems(const TOxRQIdList& itemIds, bool permanently) override;
    void ItemsDeleted(const TOxRQIdList& itemIds, bool permanently) override;
    // The file a stored item is shown from in a page: "{entity id}.ext" in
    // the temporary folder, written anew; false when it cannot be written.
    bool ExportShownContent(const std::shared_ptr<IOxCvItem>& item, QString& path);
    // The checked-out copy of the item when the user holds its lock, else empty.
    static QString CheckedOutCopy(
        const std::shared_ptr<IOxCvItem>& item, const std::shared_ptr<IOxCvRelationship>& relationship);
    bool FindOwnCommand(
        const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run) override;

    // ---- Pop-ups, status and memory ----
    void SetMasterPopupsBlocked(bool value);
    bool MasterPopupsBlocked() const { return FMasterPopupsBlocked; }
    bool PopupsAllowed() override;
    void UpdateBrowserStatusIcons();
    void SetLastViewed(
        const std::shared_ptr<IOxCvRelationship>& relationship, const TOxRQId& relshipRQId, const QString& url);
    void BrowserTitleChanged(QObject* browserForm) override { Q_UNUSED(browserForm); }
    bool IsPictureFile(const QString& fileName) const;
    bool IsBrowserFileType(const QString& extension) const;
    // Set before Initialize: only "about:blank" is shown at start.
    bool SuppressStartPage = false;
    // Set by the new-blank-tab command: the next loaded page focuses the address bar.
    bool FocusAddressBar = false;
    // A floating window to give the focus back to after a background tab; -1 none.
    int RefocusIndex = -1;
    // Status icons asked of the main window (bsiSecure on or off).
    std::function<void(bool secure)> OnBwsrStatusIconControl;
    std::function<void()> OnHighlighterAutoSelect;
    // The browser page's context menu; unset, the page shows none of ours.
    std::function<void(IOxBrowserPageView* page)> OnBrowserPopup;
    // The web link of a target ("Welcome").
    std::function<QString(const QString& target)> OnWebLink;
    // An address handed over by the command line, taken once.
    std::function<QString()> OnTakeStartUrl;

    // ---- Pages ----
    IOxBrowserPageView* GetBrowserPage(int area);
    IOxBrowserPageView* GetActiveBrowserPage();
    IOxBrowserPageView* FindOrCreateBrowserPage(int area, bool activate);
    IOxBrowserPageView* GetShownOrNewBrowserPage(int area, bool show);
    IOxHtmlEditorView* GetHtmlEditor(QObject* control);
    IOxBrowserPageView* NewBrowserPage(const QString& url, const QString& targetFrame, int area, bool show,
        const std::shared_ptr<IOxCvItem>& item = {}, const std::shared_ptr<IOxCvRelationship>& relationship = {});
    void Navigate(IOxBrowserPageView* browser, const QString& url, TOxOpenLocationModifier modifier,
        TOxOpenLocation location, const std::shared_ptr<IOxCvItem>& item = {},
        const std::shared_ptr<IOxCvRelationship>& relationship = {});
    // The address in the page the user sees; answers that page.
    IOxBrowserPageView* Navigate(
        const QString& url, TOxOpenLocation location = olocDefault, TOxOpenLocationModifier modifier = olmDefault);
    IOxBrowserPageView* FindBrowserByUrl(const QString& url, int area, bool activate);
    IOxHtmlEditorView* FindHtmlEditorForItem(const TOxRQId& itemRQId, int area, bool activate);
    void ActivateBrowserForm(IOxBrowserPageView* browser);
    void GetBrowserPageInfo(const QString& url, QString& title, QString& author);
    bool GetUrlCredentials(const QString& url, QString& userName, QString& password);
    QString ResolveCapturedSourceUrl(const QString& url);
    void HookBrowserPage(IOxBrowserPageView* browser);
    void HookHtmlEditor(IOxHtmlEditorView* editor);
    // The page that was last activated or loaded; null when it went.
    IOxBrowserPageView* CurrentBrowserPage() const;
    // The page a command works on: the active one, else the one shown last.
    IOxBrowserPageView* ActiveBrowserPage();
    // Pages whose stored page was rewritten: reloaded completely when next loaded.
    QStringList RefreshCompletelyList;

    // New tabs and the shown page as an item (OxUDocCmdHCurrentPage.cpp).
    // The target's browser page, else the one shown last.
    IOxBrowserPageView* BrowserPageFor(QObject* target);
    void NewBlankTabbedBrowser();
    // A tab showing the address of the target's page, blank without one.
    void NewTabbedBrowserFromPage(QObject* target);
    // The page shown, under the last clicked place's item (else the default
    // repository's root) after the user agreed: a file item holding the
    // page's archive as its "mht" content.
    bool CanNewItemFromCurrentPage(QObject* target);
    TOxCmdHUndoData* NewItemFromCurrentPage(QObject* target);
    bool FindOwnUndoableCommand(const QString& command, TOxOwnUndoableCommand& found) override;

    // ---- Web capture into file items ----
    void CreateFileItem(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
        std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, quint8 nature,
        const QString& url);
    void CreateFileItemForUrl(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
        std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, quint8 nature,
        const QString& url);
    // As CreateFileItem with a caption already made unique among the
    // parent's holding children. With the facts of a local path just looked
    // at, the item takes them without asking the file system again.
    void CreateFileItemAsCaptioned(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
        std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, quint8 nature,
        const QString& url, const TOxFileStat* facts = nullptr);
    void NewWebDocumentItem(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
        std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, const QString& url);
    // False when the archive was not made (cancelled): no item is left.
    bool CreateCapturedFileItem(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& html,
        std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, bool noCitation,
        const QString& author, const QString& url, const QString& contentLocation, const QString& caption);
    // The archive is made first; only a made one changes and commits the
    // item. False when cancelled.
    bool StoreHtmlAsMht(const std::shared_ptr<IOxCvItem>& item, const QString& contentLocation, bool noCitation,
        const QString& author, const QString& caption, const QByteArray& html, const QString& url);
    // kind 0 as it comes, 1 HTML, 2 find out. A local path is read only when
    // the caller passes allowLocalPath (a path the user chose). False when
    // cancelled.
    bool LoadItemContent(const std::shared_ptr<IOxCvItem>& item, const QString& location, int contentKind,
        const QByteArray& data, bool allowLocalPath = false);
    void NewClippingFromHtml(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& cfHtml,
        std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship);
    void CreateSnapshotItem(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
        std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, const QString& userName,
        const QString& password, const QByteArray& html, const QString& author, const QString& url);
    static QString NeutraliseHighlightIds(const QString& html);
    // The citation of captured pages; a least giving none until set.
    std::shared_ptr<IOxCitationBuilder> CitationBuilder;
    // "Now" of captures and snapshot captions (tests set a clock); UTC.
    std::function<QDateTime()> Now;
    // Authorities trusted for https downloads of captures (tests).
    QString CaFile;

    // ---- Drops, pastes and new file items ----
    void DropBrowserContent(const std::shared_ptr<IOxCvItem>& parent, IOxBrowserPageView* browser,
        std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, bool dialogOptional,
        int requestedMode);
    // The image's bytes as a BMP file.
    void NewItemFromBitmap(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& bitmap,
        std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship);
    void NewFileItemNamed(const std::shared_ptr<IOxCvItem>& parent, const QString& fileName,
        std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, TOxDateTime lastAccessed,
        TOxDateTime lastModified, TOxDateTime created, const QByteArray& content);
    void NewFileItemUnderNode(const TOxRQId& nodeItemRQId, const QString& nodeCaption, std::shared_ptr<IOxCvItem>& item,
        std::shared_ptr<IOxCvRelationship>& relationship, TOxRQId& parentRQId);
    bool FindItemsByUrl(const QString& url, TOxRQIdList& rqIds);
    // The template item of a drop or import in progress; null otherwise.
    std::shared_ptr<IOxCvItem> TemplateItem;

    // ---- Import of files and folders (OxUDocCmdHImport.cpp) ----
    // Files and folder trees as items under the parent (nature 0 holding, 1
    // embedding), each file referred to or its content stored; the RQIds of
    // the top-level relationships go to rqIds. On the UI thread under a
    // progress dialog that may ask before a large import; off it silently.
    // Nothing is committed. False when cancelled (with rqIds: also when
    // nothing was made).
    bool ImportFiles(const std::shared_ptr<IOxCvItem>& parent, const QStringList& paths, TOxRQIdList* rqIds,
        quint8 nature, bool storeContent, bool confirmLarge);
    // The address of an Internet shortcut file, else the path itself.
    static QString ReadUrlShortcut(const QString& path);
    bool CanImportFilesAsTopics(QObject* target);
    TOxCmdHUndoData* ImportFilesAsTopics(QObject* target);
    TOxCmdHUndoData* ImportIEFavorites(QObject* target);
    // Where the favourites lie; unset, the program's favourites folder.
    std::function<bool(QString& folder)> FavoritesFolder;
    // The files to import; unset, the file dialog asks.
    std::function<bool(QStringList& files)> FilesToImport;

    // ---- Document commands (OxUDocCmdHExecutors.cpp) ----
    // A keyword of the selected text of the page or editor showing an item.
    bool CanAddKeyword(QObject* target) override;
    TOxCmdHUndoData* AddKeyword(QObject* target) override;
    void UndoAddKeywordCmd(TOxCmdHUndoData& undoData) override;
    void RedoAddKeywordCmd(TOxCmdHUndoData& undoData) override;
    // Null when the trimmed text is empty; committed.
    TOxCmdHUndoData* AddKeywordToItem(const TOxRQId& itemRQId, const QString& text);
    // The window's commands on a browser page or an HTML editor page: the
    // page's own action of the same name.
    bool CanOpenFile(QObject* target) override;
    void OpenFile(QObject* target) override;
    bool CanCloseView(QObject* target) override;
    void CloseView(QObject* target) override;
    bool CanSave(QObject* target) override;
    void Save(QObject* target) override;
    bool CanSaveAs(QObject* target) override;
    void SaveAs(QObject* target) override;
    bool CanPageSetup(QObject* target) override;
    void PageSetup(QObject* target) override;
    bool CanPrint(QObject* target) override;
    void Print(QObject* target) override;
    bool CanPrintPreview(QObject* target) override;
    void PrintPreview(QObject* target) override;
    bool CanShowProperties(QObject* target) override;
    TOxCmdHUndoData* ShowProperties(QObject* target) override;
    bool CanSelectAll(QObject* target) override;
    void SelectAll(QObject* target) override;
    bool CanCut(QObject* target) override;
    void Cut(QObject* target) override;
    bool CanCopy(QObject* target) override;
    void Copy(QObject* target) override;
    bool CanPaste(QObject* target) override;
    TOxCmdHUndoData* Paste(QObject* target) override;
    bool CanDelete(QObject* target) override;
    TOxCmdHUndoData* Delete(QObject* target) override;
    bool CanRefresh(QObject* target) override;
    void Refresh(QObject* target) override;
    bool CanFindOnPage(QObject* target) override;
    void FindOnPage(QObject* target) override;
    // Text zoom, optical zoom and encoding: the page's own actions with the
    // command's tag (the encoding's charset kept on the command).
    bool UpdateTextZoom(TOxMCAction* action, QObject* target) override;
    void ExecuteTextZoom(TOxMCAction* action, QObject* target) override;
    bool UpdateOpticalZoom(TOxMCAction* action, QObject* target) override;
    void ExecuteOpticalZoom(TOxMCAction* action, QObject* target) override;
    void ExecuteOpticalZoomCustom(QObject* sender, QObject* target) override;
    bool UpdateEncoding(TOxMCAction* action, QObject* target) override;
    void ExecuteEncoding(TOxMCAction* action, QObject* target) override;
    static QString ActionCharset(const QObject* action);
    static void SetActionCharset(QObject* action, const QString& charset);
    // The open dialog's name filters.
    static QStringList OpenFileNameFilters();
    // A "New File" item under the tree's node (its root without one).
    bool CanNewTopic(QObject* target);
    TOxCmdHUndoData* NewTopic(QObject* target);
    // The same, marked as a stored page ("mht") written by the user.
    TOxCmdHUndoData* NewBlankDocument(QObject* target);

    // ---- Folder watches (OxUDocCmdHDirWatch.cpp) ----
    // Called by the folder-watch controller on the UI thread while the
    // program runs; otherwise they do nothing. A watched folder has gone:
    // the user is told, and may stop further reports.
    void FolderMissing(const QString& folderPath, bool& stopAlerting);
    // New files of a watch become items under its target item, committed
    // at once; a failure discards the whole batch and passes on.
    void FolderFilesFound(const TOxRQId& parentRQId, const QStringList& paths);

    // ---- Editing in outside programs ----
    // "TempTopicFiles" in the program's temporary folder (mode 0700).
    static QString TempTopicFilesFolder();
    bool MakeTempContentFile(const std::shared_ptr<IOxCvItem>& item, const QString& name, QString& path);
    bool ExportContentToFile(const std::shared_ptr<IOxCvItem>& item, const QString& name, QString& path);
    // False when the file was not handed to a program: one where the desktop
    // has none for the file's type is offered in a page instead.
    bool StartExtAppWatcher(const QString& path, const TOxRQId& itemRQId, const TOxRQId& relshipRQId);
    void OfferPageForFile(const QString& path);
    bool ExportAndWatch(const std::shared_ptr<IOxCvItem>& item, const std::shared_ptr<IOxCvRelationship>& relationship);
    bool WatchLinkedFile(
        const std::shared_ptr<IOxCvItem>& item, const std::shared_ptr<IOxCvRelationship>& relationship);
    // keepFile: the program still has it (a launcher handed it over).
    void ExtAppFileChanged(const std::shared_ptr<IOxCvItem>& item, const QString& path, bool keepFile = false);
    // Paths of programs running or handed over, for the close dialog.
    QList<TOxExtAppEntry> ExtAppEntries() const;
    // The file of the item's running program, empty when none.
    QString ExtAppPathOfItem(const TOxRQId& itemRQId) const;
    // A started program that ends within this time handed the file to a
    // running instance of itself: the file is then followed until Finalize.
    qint64 LauncherMs = 3000;

    // ---- Internals reached by the watcher threads ----
    TOxSyncActionList& SyncActions() { return *FSyncActions; }
    // Posts the drain to the handler's window; any thread.
    void PostSyncActions();
    TOxOpenDocumentThreadList& ExtAppWatchers() { return FWatchers; }
    // Handles every queued write-back now (UI thread).
    void DrainSyncActions();

    // The folder watches; a least that only keeps its timing until the
    // folder-watch subsystem comes.
    std::unique_ptr<IOxDirWatcherController> DirWatcher;

    // ---- Site parameters of the default repository ----
    TOxDynSiteParamCtlr& DynSiteParamCtlr();

    // Kinds of the watchers' actions.
    static constexpr quint8 SyncProgramEnded = 0;
    static constexpr quint8 SyncProgramNotStarted = 1;
    static constexpr quint8 SyncHandedOver = 2;

private:
    // The item being opened, while OpenItem runs.
    struct TOpening {
        std::shared_ptr<IOxCvRelationship> Relationship;
        std::shared_ptr<IOxCvItem> Item;
        TOxOpenLocation Location = olocDefault;
        TOxOpenLocationModifier Modifier = olmDefault;
        TOxOpenMode Mode = omodDefault;
        int NewTab = 0;
        // The address in use, for the error report.
        QString Address;
    };
    void OpenItemSteps();
    static void ErrorBeep();
    // One list of an import: where its items go and how.
    struct TImportList {
        std::shared_ptr<IOxCvItem> Parent;
        quint8 Nature = 0;
        bool StoreContent = false;
        // Off the UI thread or without forms: nothing is asked.
        bool Silent = false;
        // The folders' entries as the counting walk listed them, by path: each
        // folder is listed once, and the import takes its list from here.
        std::shared_ptr<QHash<QString, QList<TOxImportEntry>>> Listings;
    };
    // The entries come as the folder walk found them, so that what it learnt
    // of each is not asked of the file system again.
    bool ImportFileList(
        const TImportList& list, const QList<TOxImportEntry>& entries, IOxDocProgress* progress, TOxRQIdList* rqIds);
    bool ImportOneFile(const TImportList& list, const TOxImportEntry& entry,
        std::shared_ptr<IOxCvRelationship>& relationship, std::shared_ptr<IOxCvItem>& item, bool& abort);
    static void ImportWalkProgress(IOxDocProgress& progress, bool& goOn, int total, int done);
    bool ImportParentOfTarget(QObject* target, TOxRQId& relshipRQId, TOxRQId& itemRQId, QString& caption) const;
    std::shared_ptr<IOxCvItem> ImportParent(QObject* target, bool needRelationship, QString& caption);
    struct TPageOfTarget {
        QObject* Form = nullptr;
        IOxBrowserPageView* Page = nullptr;
        IOxHtmlEditorView* Editor = nullptr;
    };
    TPageOfTarget PageOfTarget(QObject* target) const;
    bool CanPageAction(QObject* target, const QString& name, bool browser, bool editor);
    void RunPageAction(QObject* target, const QString& name, bool browser, bool editor);
    // The page a zoom or encoding command works on when the target lies in
    // no page; none for an editor page.
    IOxBrowserPageView* ZoomPage(const TPageOfTarget& found, bool update);
    bool UpdateTagged(TOxMCAction* action, const TPageOfTarget& found, IOxBrowserPageView* page, const QString& name);
    QObject* KeywordPageOf(QObject* target, TOxRQId& itemRQId, QString& selection);
    std::shared_ptr<IOxCvItem> NewTopicParent(QObject* target, TOxRQId& itemRQId, QString& caption) const;
    TOxCmdHUndoData* RunImport(
        const std::shared_ptr<IOxCvItem>& parent, const QStringList& paths, bool storeContent, bool confirmLarge);
    void ApplySiteParams(QString& address);
    IOxBrowserPageView* CurrentShownPage();
    TOpening* FOpening = nullptr;
    struct TTab {
        int Area = -1;
        int Index = -1;
        TOxTabbedItemInfo* Info = nullptr;
    };
    IOxDocWindowViews* Views() const;
    TOxPageControlInfoList* Areas() const;
    int AreaCount() const;
    QObject* ShownForm(int area) const;
    TTab TabOfForm(QObject* form) const;
    bool IsActiveInItsArea(QObject* form) const;
    bool IsExiting() const;
    void ShowStartPage();
    void ShowSplitView();
    void CloseAllDocumentTabs(bool ask, bool& refused);
    void StopExtAppWatchers();
    void HandleSyncAction(quint8 kind, const TOxRQId& itemRQId, const QString& path, const TOxRQId& relshipRQId);
    void ReportWriteBackFailure(const TOxRQId& relshipRQId, const QString& path, const std::exception& error);
    void FollowHandedOverFile(const TOxRQId& itemRQId, const QString& path, const TOxRQId& relshipRQId);
    void FollowedFileChanged(const QString& path);
    void TakeBackFollowedFiles();
    bool IsOwnTempFile(const QString& path) const;
    void DocumentFullyLoaded(IOxBrowserPageView* page);
    void PageClosed(QObject* form, const TOxRQId& itemId);
    struct TOxCapturedArchive {
        QByteArray Bytes;
        QDateTime CaptureTime;
    };
    bool MakeMhtArchive(const QByteArray& html, const QString& contentLocation, bool noCitation, const QString& author,
        const QString& caption, const QString& url, const QString& userName, const QString& password,
        TOxCapturedArchive& archive);
    void StoreArchive(const std::shared_ptr<IOxCvItem>& item, const TOxCapturedArchive& archive, const QString& url,
        bool newItem = false);
    bool RunGenerator(TOxMimeHtmlWriter& generator, const std::function<void()>& generate);
    void DownloadError(TOxMimeHtmlWriter& sender, const QString& address, bool& cancel);
    QDateTime CurrentTime() const;
    bool OnUiThread() const;
    QString Setting(const QString& name) const;

    bool FMasterPopupsBlocked = false;
    QStringList FPictureExtensions;
    bool FInitialising = false;
    QPointer<QObject> FCurrentBrowserPage;
    bool FIgnoreDownloadErrors = false;
    IOxDocProgress* FProgress = nullptr;
    std::unique_ptr<TOxSyncActionList> FSyncActions;
    std::unique_ptr<TOxMessageWindow> FWindow;
    bool FDraining = false;
    TOxOpenDocumentThreadList FWatchers;
    std::unique_ptr<TOxDynSiteParamCtlr> FDynSiteParamCtlr;
    QString FDynSiteParamRepositoryId;
    QStringList FArchiveFiles;
    // Files handed over to a running program: path to item.
    struct TFollowed {
        TOxRQId ItemRQId;
        TOxRQId RelshipRQId;
    };
    QHash<QString, TFollowed> FFollowed;
    std::unique_ptr<QFileSystemWatcher> FFollower;
    QList<QPointer<QObject>> FUndockedPages;
};

// The font size number of a size combo entry ("4 (14 pt)" gives 4); 3 when
// the text gives none.
int OxFontSizeNumber(const QString& entry);
// The entries of a comma text: commas or blanks part them, double quotes group.
QStringList OxCommaTextEntries(const QString& text);
