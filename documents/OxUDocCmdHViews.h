#pragma once

#include "OxCvInclude.h"
#include "OxDateTime.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;
class TOxPageControlInfoList;
class TOxDocCmdH;
class IOxBrowserPageView;
class IOxHtmlEditorView;

// What the document handler reaches of pages, editors and the main window:
// the forms live in documents/ui, which installs the factory of real ones;
// tests install fakes. Every control of the window is optional.

// The page's HTML document as the handler copies it.
struct TOxPageDocument {
    bool HasHtmlDocument = false;
    // 4: complete.
    int ReadyState = 0;
    QString Charset;
    // The outer HTML of the whole html element.
    QString OuterHtml;
};

// The events a browser page reports to the handler that made it.
struct TOxBrowserPageEvents {
    std::function<void(IOxBrowserPageView* page, int progress, int progressMax)> OnProgressChange;
    std::function<void(IOxBrowserPageView* page, const QString& url)> OnLocationChange;
    std::function<void(IOxBrowserPageView* page)> OnNavigateComplete;
    // The top document only.
    std::function<void(IOxBrowserPageView* page, const QString& url)> OnDocumentComplete;
    std::function<void(IOxBrowserPageView* page)> OnDocumentFullyLoaded;
    std::function<void(IOxBrowserPageView* page)> OnMouseActivate;
    std::function<void(IOxBrowserPageView* page, const QString& text)> OnStatusTextChange;
    std::function<void(IOxBrowserPageView* page)> OnOpticalZoomChange;
    std::function<void(IOxBrowserPageView* page)> OnBeforeNavigate;
    std::function<void(IOxBrowserPageView* page, const QString& title)> OnTitleChange;
    std::function<void(IOxBrowserPageView* page)> OnPopupBlocked;
    // True when the handler showed its menu.
    std::function<bool(IOxBrowserPageView* page)> OnContextPopup;
    std::function<void(IOxBrowserPageView* page)> OnAutoSelect;
    std::function<void(IOxBrowserPageView* page)> OnPageClosed;
    std::function<void(IOxBrowserPageView* page, const TOxRQId& relshipId)> OnRelshipActivated;
};

// The own actions of a page or editor by name ("actPrint"): enabled, and run.
// A tagged one ("actTextZoom" with a size) also says whether it is checked
// for that tag.
class IOxPageActions {
public:
    virtual ~IOxPageActions() = default;
    virtual bool UpdatePageAction(const QString& name)
    {
        Q_UNUSED(name);
        return false;
    }
    virtual void RunPageAction(const QString& name) { Q_UNUSED(name); }
    virtual bool UpdateTaggedAction(const QString& name, int tag, bool& checked)
    {
        Q_UNUSED(name);
        Q_UNUSED(tag);
        checked = false;
        return false;
    }
    virtual void RunTaggedAction(const QString& name, int tag)
    {
        Q_UNUSED(name);
        Q_UNUSED(tag);
    }
};

class IOxBrowserPageView : public IOxPageActions {
public:
    virtual ~IOxBrowserPageView() = default;
    // The form: what a tab docks and what a tab record keeps.
    virtual QObject* PageObject() = 0;
    virtual TOxBrowserPageEvents& PageEvents() = 0;
    virtual void NavigateTo(const QString& url) = 0;
    // A stored page archive, shown offline from the file.
    virtual void ShowArchive(const QString& path) = 0;
    // Also sets the page's item.
    virtual void SetRelationship(const TOxRQId& relshipId) = 0;
    virtual TOxRQId RelshipId() const = 0;
    virtual TOxRQId ItemId() const = 0;
    // The item of the page a followed link came from; null when none.
    virtual TOxRQId SettingsItemId() const = 0;
    virtual QString Location() const = 0;
    virtual QString PageTitle() const = 0;
    virtual QString MetaAuthor() const = 0;
    virtual void SetTargetFrameName(const QString& name) = 0;
    virtual void SetFirstNavigationDone(bool value) = 0;
    virtual bool FirstNavigationDone() const = 0;
    virtual bool IsClosing() const = 0;
    virtual int OpticalZoom() const = 0;
    // Waits (letting events through) until the page can be navigated.
    virtual void WaitUntilReady() = 0;
    // The shown document; false when the page holds none that can be read.
    virtual bool ReadDocument(TOxPageDocument& document) = 0;
    // The document source, for its meta tags.
    virtual QString DocumentSource() = 0;
    // The text the user selected; empty when none.
    virtual QString SelectedText() { return QString(); }
    // The page has finished loading.
    virtual bool IsReady() { return true; }
    // Shows the page again in the charset.
    virtual void ApplyCharset(const QString& charset) { Q_UNUSED(charset); }
};

struct TOxHtmlEditorEvents {
    std::function<void(IOxHtmlEditorView* editor, const QString& name)> OnSetFontName;
    std::function<void(IOxHtmlEditorView* editor, int size)> OnSetFontSize;
    std::function<QString(IOxHtmlEditorView* editor)> OnGetFontName;
    std::function<int(IOxHtmlEditorView* editor)> OnGetFontSize;
    std::function<void(IOxHtmlEditorView* editor)> OnZoomChanged;
    std::function<void(IOxHtmlEditorView* editor)> OnEditorClose;
};

class IOxHtmlEditorView : public IOxPageActions {
public:
    virtual ~IOxHtmlEditorView() = default;
    virtual QObject* PageObject() = 0;
    virtual TOxHtmlEditorEvents& EditorEvents() = 0;
    virtual TOxRQId ItemId() const = 0;
    virtual bool IsClosing() const = 0;
    virtual int ZoomPercent() const = 0;
    virtual void FocusEditor() = 0;
    virtual void LoadItem(const TOxRQId& relshipId) { Q_UNUSED(relshipId); }
    virtual QString Caption() const { return QString(); }
    // Cleared, the save question at closing offers no Cancel.
    virtual void SetCanCancelClose(bool value) { Q_UNUSED(value); }
    virtual void CloseEditor() { }
    virtual QString SelectedText() const { return QString(); }
};

// The main window's controls the handler updates; each does nothing when the
// window lacks the control.
class IOxDocWindowViews {
public:
    virtual ~IOxDocWindowViews() = default;
    // The two page areas with their tab records; null without a window.
    virtual TOxPageControlInfoList* PageAreas() = 0;
    // The control holding the focus, null when none.
    virtual QObject* ActiveControl() = 0;
    virtual bool ControlContains(QObject* container, QObject* control) = 0;
    // The browser page or HTML editor a tab's form is (null for other forms).
    virtual IOxBrowserPageView* BrowserPageOf(QObject* form) = 0;
    virtual IOxHtmlEditorView* HtmlEditorOf(QObject* form) = 0;
    virtual void SetSplitViewTitle(const QString& caption) = 0;
    virtual void SetStatusPanelImage(int panel, int image) = 0;
    virtual void SetStatusPanelText(int panel, const QString& text) = 0;
    virtual void SetProgress(bool visible, int minimum, int maximum, int position) = 0;
    virtual void HideProgress() = 0;
    virtual void SetZoomText(const QString& text) = 0;
    // Focuses the address bar and selects its text; false without one.
    virtual bool FocusAddressBar(QString& text) = 0;
    virtual void SetAddressText(const QString& text) = 0;
    virtual void SetTabImage(QObject* sheet, int image) = 0;
    virtual void SetTabCaption(QObject* sheet, const QString& caption) = 0;
    virtual void HideTabCloseButton() = 0;
    // Closes the tab (asking its form first when ask); false when refused.
    virtual bool CloseTab(QObject* sheet, bool ask) = 0;
    // Puts a page made in the background into its tab's sheet.
    virtual void DockForm(QObject* sheet, QObject* form) = 0;
    // Without page areas a page is a window of its own.
    virtual void ShowUndocked(QObject* form) = 0;
    virtual void SelectFontName(const QString& name) = 0;
    virtual QStringList FontSizeEntries() = 0;
    virtual void SelectFontSize(int index) = 0;
    virtual bool FontNameText(QString& text) = 0;
    virtual bool FontSizeText(QString& text) = 0;
};

// A progress dialog as the capture drives it.
class IOxDocProgress {
public:
    virtual ~IOxDocProgress() = default;
    virtual int Position() const = 0;
    virtual int Maximum() const = 0;
    virtual void SetProgress(int position, int maximum) = 0;
    virtual void SetCaption(const QString& caption) = 0;
    virtual bool Cancelled() const = 0;
    virtual void Complete() = 0;
    // Out of the way of a question, and back.
    virtual void SetOffScreen(bool value) { Q_UNUSED(value); }
};

// What the reference-or-content dialog is given and answers.
struct TOxRefOrContentRequest {
    int Mode = 0;
    bool MultiparentVisible = false;
    bool CheckBoxVisible = false;
    bool CheckBoxChecked = false;
    QString RepositoryId;
    TOxRQId TemplateItemRQId;
};

// A running program watching an item's file, as the close dialog lists it.
struct TOxExtAppEntry {
    QString Path;
    TOxRQId ItemRQId;
    TOxRQId RelshipRQId;
};

// The forms and dialogs the handler makes; documents/ui installs the real ones.
class IOxDocForms {
public:
    virtual ~IOxDocForms() = default;
    // A new page, not yet shown; null when pages cannot be made.
    virtual IOxBrowserPageView* NewBrowserPage() = 0;
    // Never null while installed.
    virtual IOxDocWindowViews* WindowViews() = 0;
    virtual void OpenFloatingBrowser(const QString& url) = 0;
    virtual void OpenItemInFloatingBrowser(const TOxRQId& relshipRQId) = 0;
    // The floating windows: each asked and closed (ask) or closed at once.
    virtual bool CloseFloatingWindows(bool ask) = 0;
    // Runs execute with a progress dialog shown after a delay; cancel runs
    // when the user cancels.
    virtual void ExecuteWithProgress(
        const std::function<void(IOxDocProgress& progress)>& execute, const std::function<void()>& cancel)
        = 0;
    // False when cancelled.
    virtual bool ShowRefOrContent(TOxRefOrContentRequest& request) = 0;
    // The "Items Open in External Applications" dialog: true for OK.
    virtual bool ShowExtTopicList(const QList<TOxExtAppEntry>& entries) = 0;
    // A new HTML editor page, not yet docked; null when none can be made.
    virtual IOxHtmlEditorView* NewHtmlEditor() { return nullptr; }
    virtual void OpenItemInFloatingEditor(const TOxRQId& relshipRQId) { Q_UNUSED(relshipRQId); }
    // Gives the focus back to the floating window of that index.
    virtual void ActivateFloatingWindow(int index) { Q_UNUSED(index); }
    // The editors of the floating editor windows.
    virtual QList<IOxHtmlEditorView*> FloatingEditors() { return {}; }
    // The floating browsers drop what they hold of deleted items.
    virtual void ForgetDeletedItems(const TOxRQIdList& itemIds) { Q_UNUSED(itemIds); }
    // The files to import, chosen in an open dialog; false when cancelled.
    virtual bool ChooseFilesToImport(QStringList& files)
    {
        Q_UNUSED(files);
        return false;
    }
    // The file to open in a page, chosen in an open dialog with the name
    // filters; false when cancelled.
    virtual bool ChooseFileToOpen(const QStringList& filters, QString& file)
    {
        Q_UNUSED(filters);
        Q_UNUSED(file);
        return false;
    }
    // The "Custom Zoom" dialog for the web control of the page or editor
    // form: true when the user chose a zoom.
    virtual bool ShowCustomZoom(QObject* form)
    {
        Q_UNUSED(form);
        return false;
    }
    // The properties dialog of the items: true for OK.
    virtual bool ShowItemProperties(const TOxRQIdList& itemIds)
    {
        Q_UNUSED(itemIds);
        return false;
    }
    // The handler's commands made of forms; false for none.
    virtual bool FindOwnCommand(TOxDocCmdH& handler, const QString& command, std::function<bool(QObject*)>& can,
        std::function<void(QObject*)>& run)
        = 0;
};

// The installed forms; null before documents/ui (or a test) installs them.
void OxSetDocForms(IOxDocForms* forms);
IOxDocForms* OxDocForms();

// The citation of the active reference format for a captured page.
struct TOxCitationRequest {
    QString DivId;
    QString Url;
    TOxDateTime PublicationDate;
    TOxDateTime AccessDate;
    QString Title;
    QString Author;
};

class IOxCitationBuilder {
public:
    virtual ~IOxCitationBuilder() = default;
    // Empty when no reference format is active.
    virtual QString BuildCitationHtml(const TOxCitationRequest& request) = 0;
    // False while the program has no reference formats at all: the copy
    // command then stays disabled rather than copying nothing.
    virtual bool CanBuildCitations() const { return true; }
};

// The folder-watch controller as the handler drives it; the real one comes
// with the import and export subsystem.
class IOxDirWatcherController {
public:
    virtual ~IOxDirWatcherController() = default;
    virtual void SetScanIntervalMs(qint64 intervalMs) = 0;
    virtual qint64 ScanIntervalMs() const = 0;
    // The first scan follows after the delay.
    virtual void Start(qint64 delayMs) = 0;
    virtual void Deactivate() = 0;
    // What the controller calls on the UI thread: a watched folder has
    // gone, new files were found for a watch's target item.
    std::function<void(const QString& folderPath, bool& stopAlerting)> OnFolderMissing;
    std::function<void(const TOxRQId& parentRQId, const QStringList& paths)> OnFolderFilesFound;
};

// Makes the controller of each document handler made from now on; the
// import and export subsystem installs it at start. Without one the handler
// keeps the timing only.
void OxSetDirWatcherFactory(std::function<std::unique_ptr<IOxDirWatcherController>()> factory);
// The folder-watch dialogs over the handler's controller, installed by the
// same subsystem; without them the command stays disabled.
void OxSetDirWatchersDialog(std::function<void(IOxDirWatcherController& controller)> show);
const std::function<void(IOxDirWatcherController& controller)>& OxDirWatchersDialog();
