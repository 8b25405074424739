/*
 * Stands in for the windows, pages, editors and dialogs a document handler works with, so that
 * tests run without a user interface. Calls from the handler are mostly recorded in public fields,
 * and questions are answered from public fields the test sets beforehand. TOxFakeDocForms makes
 * the pages and editors and holds the window's views; TOxDocCmdHTestHost ties it to a handler. The
 * page areas exist only after UseAreas, so a test that needs tabs calls that first.
 */
#pragma once

#include "OxPageCtrls.h"
#include "OxUDocCmdHViews.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

// A browser page without a browser: it remembers where it was sent and
// answers the document a test gives it.
class TOxFakeBrowserPage : public QObject, public IOxBrowserPageView {
public:
    // The fake is both the page object and its view, which lets BrowserPageOf get back from the
    // object to the view with a cast.
    QObject* PageObject() override { return this; }
    // Handed out by reference: callbacks set through it are the ones FinishLoading calls.
    TOxBrowserPageEvents& PageEvents() override { return Events; }
    void NavigateTo(const QString& url) override;
    // Changes the location as NavigateTo does, but leaves no entry in Visited, so a test can tell
    // the two apart.
    void ShowArchive(const QString& path) override
    {
        Archive = path;
        CurrentLocation = path;
    }
    void SetRelationship(const TOxRQId& relshipId) override;
    TOxRQId RelshipId() const override { return Relship; }
    TOxRQId ItemId() const override { return Item; }
    TOxRQId SettingsItemId() const override { return SettingsItem; }
    QString Location() const override { return CurrentLocation; }
    QString PageTitle() const override { return Title; }
    QString MetaAuthor() const override { return Author; }
    void SetTargetFrameName(const QString& name) override { TargetFrame = name; }
    void SetFirstNavigationDone(bool value) override { FirstDone = value; }
    bool FirstNavigationDone() const override { return FirstDone; }
    bool IsClosing() const override { return Closing; }
    int OpticalZoom() const override { return 100; }
    void WaitUntilReady() override { }
    bool ReadDocument(TOxPageDocument& document) override;
    // Answers from Document whatever HasDocument says; that flag only governs ReadDocument.
    QString DocumentSource() override { return Document.OuterHtml; }
    QString SelectedText() override { return Selection; }
    bool IsReady() override { return Ready; }
    // Tagged actions are enabled and checked for CheckedTag; what runs is
    // noted as "name:tag", a charset as "charset:name".
    bool UpdateTaggedAction(const QString&, int tag, bool& checked) override
    {
        checked = tag == CheckedTag;
        return true;
    }
    // Tag 3 of an action named Zoom is noted as "Zoom:3".
    void RunTaggedAction(const QString& name, int tag) override { Ran << name + u':' + QString::number(tag); }
    void ApplyCharset(const QString& charset) override { Ran << QStringLiteral("charset:") + charset; }

    // Reports a complete load of the current location.
    void FinishLoading();

    TOxBrowserPageEvents Events;
    // The addresses passed to NavigateTo, in order and with repeats.
    QStringList Visited;
    QString Archive;
    TOxRQId Relship;
    // Follows Relship through SetRelationship: the item the relationship leads to, or NullRQId
    // when there is none.
    TOxRQId Item;
    // Independent of Item: SetRelationship does not touch it, so a test that needs a settings item
    // sets it directly.
    TOxRQId SettingsItem;
    QString CurrentLocation;
    QString Title;
    QString Author;
    QString TargetFrame;
    bool FirstDone = false;
    bool Closing = false;
    // False makes ReadDocument fail and leave the caller's document unchanged.
    bool HasDocument = true;
    TOxPageDocument Document;
    QString Selection;
    bool Ready = true;
    // The one tag reported as checked. With 2, tag 2 is checked and tag 3 is not; the action's
    // name plays no part.
    int CheckedTag = -100;
    QStringList Ran;
};

// An HTML editor page without a browser: it remembers what it loaded and
// whether it was closed.
class TOxFakeHtmlEditor : public QObject, public IOxHtmlEditorView {
public:
    QObject* PageObject() override { return this; }
    TOxHtmlEditorEvents& EditorEvents() override { return Events; }
    TOxRQId ItemId() const override { return Item; }
    bool IsClosing() const override { return Closed; }
    int ZoomPercent() const override { return 100; }
    void FocusEditor() override { ++Focused; }
    void LoadItem(const TOxRQId& relshipId) override;
    QString Caption() const override { return EditorCaption; }
    void SetCanCancelClose(bool value) override { CanCancelClose = value; }
    // Only sets the flag that IsClosing reports. The object stays alive, so a test can still look
    // at it after the handler closed it.
    void CloseEditor() override { Closed = true; }
    QString SelectedText() const override { return Selection; }
    bool UpdateTaggedAction(const QString&, int, bool& checked) override
    {
        // Every action is enabled and none is checked, unlike the browser page with its
        // CheckedTag.
        checked = false;
        return true;
    }
    void RunTaggedAction(const QString& name, int tag) override { Ran << name + u':' + QString::number(tag); }

    TOxHtmlEditorEvents Events;
    TOxRQId Relship;
    TOxRQId Item;
    QString EditorCaption;
    QString Selection;
    // Remembered for the test; CloseEditor does not consult it.
    bool CanCancelClose = true;
    bool Closed = false;
    int Focused = 0;
    QStringList Ran;
};

// A page control of tabs kept in a list; sheets are plain objects.
class TOxFakePageControl : public IOxPageControl {
public:
    int PageCount() const override { return int(Pages.size()); }
    // Gives null for an index outside the list, -1 included, where plain indexing would not be
    // allowed.
    QObject* Page(int index) const override { return Pages.value(index); }
    int IndexOfPage(QObject* sheet) const override { return int(Pages.indexOf(sheet)); }
    int PageTag(int) const override { return 0; }
    bool PageTabVisible(int) const override { return true; }
    int ActivePageIndex() const override { return Active; }
    // Stores the index without a range check and raises no event; -1 stands for no active page.
    void SetActivePageIndex(int index) override { Active = index; }
    // The new sheet has no parent and is not among Pages until InsertPage puts it there. This
    // control does not delete it.
    QObject* CreateSheet() override { return new QObject; }
    void InsertPage(QObject* sheet, int index, const QString& caption) override;
    // QList::move needs both positions to be inside the list; unlike InsertPage, nothing is
    // clamped here.
    void MovePage(int from, int to) override { Pages.move(from, to); }
    void SetPageCaption(QObject* sheet, const QString& caption) override { Captions[sheet] = caption; }
    QString PageCaption(QObject* sheet) const override { return Captions.value(sheet); }
    // Records the pair only; the form's parent does not change.
    void DockForm(QObject* sheet, QObject* form) override { Docked[sheet] = form; }
    QString FormCaption(QObject*) const override { return QStringLiteral("Page"); }

    // Tab order, left to right by index. The pointers are not owned, and IndexOfPage compares them
    // by identity.
    QList<QObject*> Pages;
    QMap<QObject*, QString> Captions;
    QMap<QObject*, QObject*> Docked;
    int Active = -1;
};

// The window's controls as records.
class TOxFakeDocWindowViews : public IOxDocWindowViews {
public:
    TOxPageControlInfoList* PageAreas() override { return Areas.get(); }
    QObject* ActiveControl() override { return Active; }
    // A control contains only itself here; parents are not walked, so a child of the container
    // counts as outside.
    bool ControlContains(QObject* container, QObject* control) override { return container == control; }
    IOxBrowserPageView* BrowserPageOf(QObject* form) override;
    IOxHtmlEditorView* HtmlEditorOf(QObject* form) override { return dynamic_cast<TOxFakeHtmlEditor*>(form); }
    void SetSplitViewTitle(const QString& caption) override { SplitTitle = caption; }
    void SetStatusPanelImage(int panel, int image) override { PanelImages[panel] = image; }
    // The panel number is dropped: StatusText holds the latest text, whichever panel it was meant
    // for.
    void SetStatusPanelText(int, const QString& text) override { StatusText = text; }
    // Keeps only the visibility; the numbers passed along are not recorded.
    void SetProgress(bool visible, int, int, int) override { ProgressVisible = visible; }
    void HideProgress() override { ProgressVisible = false; }
    void SetZoomText(const QString& text) override { ZoomText = text; }
    // Succeeds even when the address is empty, and returns what SetAddressText or the test stored
    // last.
    bool FocusAddressBar(QString& text) override
    {
        text = AddressText;
        return true;
    }
    void SetAddressText(const QString& text) override { AddressText = text; }
    void SetTabImage(QObject* sheet, int image) override { TabImages[sheet] = image; }
    void SetTabCaption(QObject* sheet, const QString& caption) override { TabCaptions[sheet] = caption; }
    void HideTabCloseButton() override { }
    bool CloseTab(QObject* sheet, bool ask) override;
    void DockForm(QObject* sheet, QObject* form) override { Docked[sheet] = form; }
    void ShowUndocked(QObject* form) override { Undocked << form; }
    void SelectFontName(const QString& name) override { FontName = name; }
    QStringList FontSizeEntries() override { return FontSizes; }
    void SelectFontSize(int index) override { FontSizeIndex = index; }
    bool FontNameText(QString& text) override
    {
        text = FontName;
        return true;
    }
    bool FontSizeText(QString& text) override
    {
        // With sizes "8" and "10", index 1 gives "10". An index of -1 or one past the end gives an
        // empty text, and the call still succeeds.
        text = FontSizeIndex >= 0 ? FontSizes.value(FontSizeIndex) : QString();
        return true;
    }

    // Made by UseAreas; null: no window.
    std::unique_ptr<TOxFakePageControl> Main;
    std::unique_ptr<TOxFakePageControl> Aux;
    // Declared after the controls it points to, so it is also destroyed before them.
    std::unique_ptr<TOxPageControlInfoList> Areas;
    QObject* Active = nullptr;
    QString SplitTitle;
    QMap<int, int> PanelImages;
    QString StatusText;
    bool ProgressVisible = false;
    QString ZoomText;
    QString AddressText;
    QMap<QObject*, int> TabImages;
    QMap<QObject*, QString> TabCaptions;
    // Separate from the record of the same name in the page control: this one holds only what was
    // docked through the window's views.
    QMap<QObject*, QObject*> Docked;
    QList<QObject*> Undocked;
    QString FontName;
    QStringList FontSizes;
    int FontSizeIndex = -1;
    // Answers of the tabs' close questions: false refuses.
    bool TabsAgreeToClose = true;
};

// The forms a test's handler makes: fake pages, scripted dialogs, the
// progress run directly.
class TOxFakeDocForms : public IOxDocForms {
public:
    TOxFakeDocForms();
    ~TOxFakeDocForms() override;

    // The window's two page areas.
    void UseAreas();

    IOxBrowserPageView* NewBrowserPage() override;
    // Never null. A test without a window is recognised by PageAreas returning null instead.
    IOxDocWindowViews* WindowViews() override { return &Views; }
    void OpenFloatingBrowser(const QString& url) override { FloatingUrls << url; }
    void OpenItemInFloatingBrowser(const TOxRQId& relshipRQId) override { FloatingItems << relshipRQId; }
    // The caller gets a plain pointer and may delete the editor earlier; otherwise the destructor
    // of the forms does.
    IOxHtmlEditorView* NewHtmlEditor() override;
    void OpenItemInFloatingEditor(const TOxRQId& relshipRQId) override { FloatingEditorItems << relshipRQId; }
    QList<IOxHtmlEditorView*> FloatingEditors() override;
    void ActivateFloatingWindow(int index) override { Refocused << index; }
    // Adds up the ids, not the calls: one call with three ids and one with two give 5.
    void ForgetDeletedItems(const TOxRQIdList& itemIds) override { ForgetCalls += itemIds.GetCount(); }
    bool ShowItemProperties(const TOxRQIdList&) override { return PropertiesOk; }
    bool ChooseFilesToImport(QStringList& files) override
    {
        files = FilesToImport;
        // An empty FilesToImport acts as a cancelled file dialog.
        return !files.isEmpty();
    }
    // Agrees whatever the argument, and leaves FloatingEditorWindows as it is.
    bool CloseFloatingWindows(bool) override { return true; }
    void ExecuteWithProgress(
        const std::function<void(IOxDocProgress& progress)>& execute, const std::function<void()>& cancel) override;
    bool ShowRefOrContent(TOxRefOrContentRequest& request) override;
    bool ShowExtTopicList(const QList<TOxExtAppEntry>& entries) override;
    bool FindOwnCommand(
        TOxDocCmdH&, const QString&, std::function<bool(QObject*)>&, std::function<void(QObject*)>&) override
    {
        // Offers no commands of its own and leaves both functions unset.
        return false;
    }

    TOxFakeDocWindowViews Views;
    // Entries turn null when their page is deleted but stay in the list, so its size still tells
    // how many pages were made. Check an entry before using it.
    QList<QPointer<TOxFakeBrowserPage>> Pages;
    QStringList FloatingUrls;
    QList<TOxRQId> FloatingItems;
    QList<TOxRQId> FloatingEditorItems;
    // Editors made by NewHtmlEditor and those standing for floating windows.
    QList<QPointer<TOxFakeHtmlEditor>> Editors;
    // Filled by the test; NewHtmlEditor adds to Editors only. Editors put here are deleted with
    // the forms, so they have to be made with new.
    QList<QPointer<TOxFakeHtmlEditor>> FloatingEditorWindows;
    int ForgetCalls = 0;
    QStringList FilesToImport;
    // The indexes passed to ActivateFloatingWindow, in order; they are not checked against
    // FloatingEditorWindows.
    QList<int> Refocused;
    bool PropertiesOk = true;
    // Counts cancelled runs too, as it is raised before the work starts.
    int ProgressRuns = 0;
    // Cancels the progress dialog after this many progress steps; -1 never.
    int CancelAfterSteps = -1;
    // The reference-or-content dialog: how often shown, what it was asked,
    // and its answer (false: cancelled).
    int RefOrContentShown = 0;
    TOxRefOrContentRequest RefOrContentAsked;
    bool RefOrContentOk = true;
    // This and the two fields after it are copied into the request only when RefOrContentOk is
    // true.
    int RefOrContentMode = 0;
    bool RefOrContentCheck = false;
    TOxRQId RefOrContentTemplate;
    // One entry for each time the list was shown, also when ExtTopicListOk made it answer false.
    QList<QList<TOxExtAppEntry>> ExtTopicLists;
    bool ExtTopicListOk = true;
};

class TOxDocCmdH;

// Makes the running document handler of a test over fake forms, with its
// settings' defaults and a temporary folder of its own; the handler is
// finalised and destroyed with the object.
class TOxDocCmdHTestHost {
public:
    // The folder is passed on through environment variables, which hold for the whole process and
    // not just for this host. The folder is not created here, so the caller provides it.
    explicit TOxDocCmdHTestHost(const QString& tmpFolder);
    ~TOxDocCmdHTestHost();

    TOxDocCmdH& Handler() { return *FHandler; }
    // Declared before FHandler, so it is destroyed after it. The handler is made with these forms
    // installed and must not outlive them; keep this order.
    TOxFakeDocForms Forms;

private:
    std::unique_ptr<TOxDocCmdH> FHandler;
};
