/*
 * Joins the document commands' interfaces to the program's real widgets. One object answers for
 * making forms and running dialogs, a second, which it holds, for the main window's tabs, bars and
 * boxes, and an adapter stands for each browser page or HTML editor. An adapter is a child of its
 * form and is found again by object name, so asking twice gives the same one. A form's callbacks
 * reach the interface's events only after Wire(), which the methods that make new pages and
 * editors call. The main window and its controls are looked up at each use and may be missing.
 */
#include "OxDocForms.h"

#include "OxAddressBarWidgets.h"
#include "OxBrowserHost.h"
#include "OxBrowserView.h"
#include "OxDataModule.h"
#include "OxEncodingCtlr.h"
#include "OxFormBrowser.h"
#include "OxFormCustomZoom.h"
#include "OxFormFloatingBrowser.h"
#include "OxFormFloatingHtmlEditor.h"
#include "OxFormHtmlEditor.h"
#include "OxFormMain.h"
#include "OxFormRefOrContent.h"
#include "OxFormSimpleProgress.h"
#include "OxHtmlEditorForm.h"
#include "OxItemIcons.h"
#include "OxPageCtrls.h"
#include "OxPanePageCtrls.h"
#include "OxUCmdHooks.h"
#include "OxUCvItem.h"
#include "OxUDocCmdH.h"
#include "OxUDocumentSnapshot.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMiscWidgets.h"
#include "OxUPrompt.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineView>

namespace {

// Lets events through until done answers true or the time is up.
bool WaitUntil(const std::function<bool()>& done, int limitMs)
{
    // The condition is tested before the clock, so a condition that has come true counts even when
    // the limit has passed.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        // Handles what is pending, user input included, for about 50 ms at most. A form may
        // therefore be closed while its caller waits, and done must not rely on anything that can
        // go away meanwhile.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// A browser form seen as a page view. The form is its parent and deletes it, so nobody else may
// own or delete an adapter.
class TBrowserPageAdapter : public QObject, public IOxBrowserPageView {
public:
    explicit TBrowserPageAdapter(TFormBrowser* form)
        : QObject(form)
        , FForm(form)
    {
        // OxBrowserPageViewOf() looks for this name among the form's children; without it each
        // call would make another adapter.
        setObjectName(QStringLiteral("DocPageView"));
    }

    // The form's events go to the handler's.
    void Wire()
    {
        // Each event is tested when it fires, not when it is wired, so the handler may fill
        // PageEvents() after this call; an unset event is skipped.
        FForm->OnLocationChange = [this](TFormBrowser*, const QString& location) {
            if (FEvents.OnLocationChange)
                FEvents.OnLocationChange(this, location);
        };
        FForm->OnBeforeNavigate = [this](TFormBrowser*, const QString&) {
            if (FEvents.OnBeforeNavigate)
                FEvents.OnBeforeNavigate(this);
        };
        // One notice of the form raises two events, in this order: the navigation's end first,
        // then the document's, which alone carries the location.
        FForm->OnNavigateComplete = [this](TFormBrowser*, const QString& location) {
            if (FEvents.OnNavigateComplete)
                FEvents.OnNavigateComplete(this);
            if (FEvents.OnDocumentComplete)
                FEvents.OnDocumentComplete(this, location);
        };
        FForm->OnDocumentFullyLoaded = [this](TFormBrowser*) {
            if (FEvents.OnDocumentFullyLoaded)
                FEvents.OnDocumentFullyLoaded(this);
        };
        FForm->OnTitleChange = [this](TFormBrowser*, const QString& title) {
            if (FEvents.OnTitleChange)
                FEvents.OnTitleChange(this, title);
        };
        FForm->OnPopupBlocked = [this](TFormBrowser*) {
            if (FEvents.OnPopupBlocked)
                FEvents.OnPopupBlocked(this);
        };
        FForm->OnRelshipActivated = [this](TFormBrowser*, const TOxRQId& relshipId) {
            if (FEvents.OnRelshipActivated)
                FEvents.OnRelshipActivated(this, relshipId);
        };
        FForm->OnPageClosed = [this](TFormBrowser*) {
            // Set before the handler hears of it, so IsClosing() already answers true inside
            // OnPageClosed.
            FClosing = true;
            if (FEvents.OnPageClosed)
                FEvents.OnPageClosed(this);
        };
        FForm->OnOpticalZoomChange = [this](TFormBrowser*) {
            if (FEvents.OnOpticalZoomChange)
                FEvents.OnOpticalZoomChange(this);
        };
        // The handler's menu when it has one (the window's page commands,
        // highlights among them), else the engine's.
        FForm->OnContextPopup = [this](TFormBrowser* form, const QPoint& point) {
            if (!FEvents.OnContextPopup || !FEvents.OnContextPopup(this))
                form->ShowEngineContextMenu(point);
        };
        // Progress and hovered links come from the engine, not from the form's callbacks. The
        // engine reports an empty address when the pointer leaves a link, and that empty text
        // reaches the handler too, which lets it clear the status text.
        if (TOxBrowserHost* host = FForm->Host()) {
            connect(host->View(), &QWebEngineView::loadProgress, this, [this](int progress) {
                if (FEvents.OnProgressChange)
                    FEvents.OnProgressChange(this, progress, 100);
            });
            connect(host->View()->page(), &QWebEnginePage::linkHovered, this, [this](const QString& url) {
                if (FEvents.OnStatusTextChange)
                    FEvents.OnStatusTextChange(this, url);
            });
        }
        // Focus arriving at any widget inside the form counts as activating the page, also when it
        // merely moves from one of them to another. The form itself does not count, as
        // isAncestorOf() is false for the widget it is called on.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now && FForm->isAncestorOf(now) && FEvents.OnMouseActivate)
                FEvents.OnMouseActivate(this);
        });
    }

    QObject* PageObject() override { return FForm; }
    TOxBrowserPageEvents& PageEvents() override { return FEvents; }
    void NavigateTo(const QString& url) override { FForm->NavigateTo(url); }
    void ShowArchive(const QString& path) override { FForm->ShowArchive(path); }
    void SetRelationship(const TOxRQId& relshipId) override { FForm->SetRelship(relshipId); }
    TOxRQId RelshipId() const override { return FForm->Relship(); }
    TOxRQId ItemId() const override { return FForm->ItemId(); }
    TOxRQId SettingsItemId() const override { return StrToRQId(FForm->SettingsItemId()); }
    QString Location() const override { return FForm->Location(); }
    QString PageTitle() const override { return FForm->PageTitle(); }
    QString MetaAuthor() const override { return FForm->MetaAuthor(); }
    void SetTargetFrameName(const QString& name) override { FTargetFrameName = name; }
    void SetFirstNavigationDone(bool value) override { FFirstNavigationDone = value; }
    bool FirstNavigationDone() const override { return FFirstNavigationDone; }
    bool IsClosing() const override { return FClosing; }
    int OpticalZoom() const override { return FForm->OpticalZoom(); }
    bool IsReady() override { return !FForm->BrowserView()->IsLoading(); }
    bool UpdatePageAction(const QString& name) override
    {
        // Refreshed first, so the answer is the action's state now and not that of the last
        // refresh. An unknown name answers false.
        FForm->UpdateActions();
        const QAction* action = FForm->Action(name);
        return action && action->isEnabled();
    }
    void RunPageAction(const QString& name) override
    {
        // Goes by the enabled state the action already has, without refreshing it first as
        // RunTaggedAction() does.
        if (QAction* action = FForm->Action(name); action && action->isEnabled())
            action->trigger();
    }
    // The page's tagged actions read their tag from the action itself.
    bool UpdateTaggedAction(const QString& name, int tag, bool& checked) override
    {
        // Gives the caller a defined value even when the action is not found.
        checked = false;
        QAction* action = FForm->Action(name);
        if (!action)
            return false;
        // The tag has to be on the action before UpdateActions(), or the state would be worked out
        // for the tag of an earlier call. It stays there, so the trigger in RunTaggedAction()
        // finds it as well.
        action->setProperty("tag", tag);
        FForm->UpdateActions();
        checked = action->isChecked();
        return action->isEnabled();
    }
    void RunTaggedAction(const QString& name, int tag) override
    {
        bool checked = false;
        // This sets the tag and refreshes the state as well as asking. True also means that the
        // action exists, so the second lookup needs no test.
        if (UpdateTaggedAction(name, tag, checked))
            FForm->Action(name)->trigger();
    }
    void ApplyCharset(const QString& charset) override
    {
        // The charset is dropped, not kept for later, when the form has no encoding page or that
        // page is not complete yet.
        if (IOxEncodingPage* page = OxEncodingPageOf(FForm); page && page->IsComplete())
            page->ApplyCharset(charset);
    }
    QString SelectedText() override { return FForm->Host() ? FForm->Host()->View()->selectedText() : QString(); }

    void WaitUntilReady() override
    {
        // Events handled during the wait may delete the form, and this adapter with it, so the
        // condition holds a guarded pointer and not the adapter. A deleted form ends the wait.
        // After 15 seconds it ends anyway, and the caller is not told which of these happened.
        QPointer<TFormBrowser> form(FForm);
        WaitUntil([form] { return !form || !form->BrowserView()->IsLoading(); }, 15000);
    }

    bool ReadDocument(TOxPageDocument& document) override
    {
        std::shared_ptr<TOxDocumentSnapshot> snapshot = Snapshot();
        if (!snapshot)
            return false;
        // Matches part of the type in any letter case, so "text/html" and "application/xhtml+xml"
        // both count; a page with empty text does not.
        document.HasHtmlDocument
            = snapshot->MimeType.contains(QLatin1String("html"), Qt::CaseInsensitive) && !snapshot->OuterHtml.isEmpty();
        // Read after the wait for the snapshot, so it tells the state at the end of that wait: a
        // page that finished loading meanwhile gives 4.
        document.ReadyState = FForm->BrowserView()->IsLoading() ? 3 : 4;
        document.Charset = snapshot->Charset;
        document.OuterHtml = snapshot->OuterHtml;
        return true;
    }

    QString DocumentSource() override
    {
        std::shared_ptr<TOxDocumentSnapshot> snapshot = Snapshot();
        return snapshot ? snapshot->OuterHtml : QString();
    }

private:
    // The agent's snapshot of the shown document; null when none came.
    std::shared_ptr<TOxDocumentSnapshot> Snapshot()
    {
        TOxBrowserHost* host = FForm->Host();
        if (!host)
            return nullptr;
        // Holds whether an answer came, and the snapshot. The flag is needed because a null
        // snapshot is an answer too and must end the wait at once. The callback shares ownership:
        // if the answer comes after the 20 seconds are over, it writes into memory it still keeps
        // alive and not into a stack frame that is gone.
        auto answer = std::make_shared<std::pair<bool, std::shared_ptr<TOxDocumentSnapshot>>>();
        host->TakeSnapshot([answer](std::shared_ptr<TOxDocumentSnapshot> snapshot, const QString&) {
            answer->first = true;
            answer->second = std::move(snapshot);
        });
        WaitUntil([answer] { return answer->first; }, 20000);
        return answer->second;
    }

    TFormBrowser* FForm;
    TOxBrowserPageEvents FEvents;
    QString FTargetFrameName;
    bool FFirstNavigationDone = false;
    bool FClosing = false;
};

// An HTML editor form seen as an editor view, owned by the form like the browser's adapter. Plain
// commands go to the editor by name; tagged ones travel on a temporary action, as the adapter has
// no lasting action to put the tag on.
class THtmlEditorAdapter : public QObject, public IOxHtmlEditorView {
public:
    explicit THtmlEditorAdapter(TFormHtmlEditor* form)
        : QObject(form)
        , FForm(form)
    {
        setObjectName(QStringLiteral("DocEditorView"));
    }

    QObject* PageObject() override { return FForm; }
    TOxHtmlEditorEvents& EditorEvents() override { return FEvents; }
    TOxRQId ItemId() const override { return FForm->ItemId(); }
    bool IsClosing() const override { return false; }
    int ZoomPercent() const override { return FForm->Zoom(); }
    void FocusEditor() override { FForm->setFocus(); }
    void LoadItem(const TOxRQId& relshipId) override { FForm->LoadItem(relshipId); }
    QString Caption() const override { return FForm->windowTitle(); }
    void SetCanCancelClose(bool value) override { FForm->CanCancelClose = value; }
    QString SelectedText() const override { return FForm->Host() ? FForm->Host()->View()->selectedText() : QString(); }
    // The editor's commands are its action names without "act".
    bool UpdatePageAction(const QString& name) override
    {
        // "actBold" is asked for as "Bold". The first three characters are cut without a look at
        // them, so the name must carry the prefix. The checked state is required by the call and
        // dropped here; UpdateTaggedAction() is the one that hands it on.
        bool checked = false;
        return FForm->UpdateCommand(name.mid(3), checked);
    }
    void RunPageAction(const QString& name) override { FForm->ExecuteCommand(name.mid(3)); }
    // The editor reads a command's tag from the action it is given.
    bool UpdateTaggedAction(const QString& name, int tag, bool& checked) override
    {
        QAction action;
        action.setObjectName(name);
        action.setProperty("tag", tag);
        // The editor writes its answer onto this action, and QAction ignores setChecked() unless
        // it is checkable, so without this line checked would come back false every time.
        action.setCheckable(true);
        FForm->UpdateAction(&action);
        checked = action.isChecked();
        return action.isEnabled();
    }
    void RunTaggedAction(const QString& name, int tag) override
    {
        // Not made checkable, as nothing is read back from it. The enabled state is not asked for
        // here either, unlike in the browser's adapter.
        QAction action;
        action.setObjectName(name);
        action.setProperty("tag", tag);
        FForm->ExecuteAction(&action);
    }
    void CloseEditor() override;
    // The form's closing and zoom reach the handler's events.
    void Wire()
    {
        // As with the browser page, the events are tested when they fire, so EditorEvents() may be
        // filled after wiring.
        FForm->OnEditorClose = [this](TFormHtmlEditor*) {
            if (FEvents.OnEditorClose)
                FEvents.OnEditorClose(this);
        };
        FForm->OnZoomChanged = [this](TFormHtmlEditor*) {
            if (FEvents.OnZoomChanged)
                FEvents.OnZoomChanged(this);
        };
    }

private:
    TFormHtmlEditor* FForm;
    TOxHtmlEditorEvents FEvents;
};

// Null when the hook is unset, gives nothing or gives another kind of window; callers must allow
// for that.
TFormMain* MainWindow()
{
    return qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
}

// Finds one of the main window's controls by name through the data module. Null without a data
// module, and also when the control is not a T, so a wrong type behaves like a missing control.
template <typename T> T* Control(const char* name)
{
    return DM1() ? qobject_cast<T*>(DM1()->GetControl(QLatin1String(name))) : nullptr;
}

// The status bar's picture panels, made when first shown.
QLabel* StatusPanel(int panel)
{
    auto* bar = Control<QStatusBar>("StatusBar");
    if (!bar)
        return nullptr;
    // Panel 1 is the bar's child named "StatusPanel1". The name is the only record that a panel
    // was made, so changing it would add a second label beside the first.
    const QString name = QStringLiteral("StatusPanel%1").arg(panel);
    auto* label = bar->findChild<QLabel*>(name);
    if (!label) {
        label = new QLabel(bar);
        label->setObjectName(name);
        bar->addPermanentWidget(label);
    }
    return label;
}

QIcon StatusImage(int image)
{
    // 3 and 4 share one picture and differ only in the hint given below; 12 has a picture and no
    // hint. A number not listed gives a null icon, which clears the place where it is shown.
    switch (image) {
    case 2:
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    case 3:
    case 4:
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    case 5:
        // A stop sign: a bare square reads as nothing at all.
        return QApplication::style()->standardIcon(QStyle::SP_BrowserStop);
    case 12:
        return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    default:
        return {};
    }
}

// What a status bar picture tells, shown when the mouse rests on it.
QString StatusImageHint(int image)
{
    switch (image) {
    case 2:
        return QStringLiteral("Pop-up windows are blocked");
    case 3:
        return QStringLiteral("A pop-up window of this page was blocked");
    case 4:
        return QStringLiteral("Pop-up windows are blocked for this page");
    case 5:
        return QStringLiteral("Flash animations are hidden on this page");
    default:
        return {};
    }
}

// A page's own picture on its tab until the site gives one: a browser page
// the picture of pages, an editor the theme's editor where there is one.
QIcon PageTabIcon(QObject* sheet)
{
    auto* widget = qobject_cast<QWidget*>(sheet);
    if (!widget)
        return {};
    // Looks at the sheet itself and then inside it, so it works for a form that is the tab page as
    // well as for a sheet that holds one. Editors are tested first and win if both kinds are
    // found. A theme without the editor's icon falls back to the picture of pages.
    if (widget->inherits("TFormHtmlEditor") || widget->findChild<TFormHtmlEditor*>())
        return QIcon::fromTheme(QStringLiteral("accessories-text-editor"), OxItemIcon(OxItemTypeFile));
    if (widget->inherits("TFormBrowser") || widget->findChild<TFormBrowser*>())
        return OxItemIcon(OxItemTypeFile);
    return {};
}

class TWindowViews : public IOxDocWindowViews {
public:
    TOxPageControlInfoList* PageAreas() override
    {
        // Gives the pane's own list, not a copy: what CloseTab() deletes from it is gone for the
        // window too. Null until there is a main window with its pane.
        TFormMain* window = MainWindow();
        TPanePageCtrls* pane = window ? window->PanePageCtrls() : nullptr;
        return pane ? &pane->PageControlInfoList() : nullptr;
    }
    QObject* ActiveControl() override { return GetActiveControl(); }
    bool ControlContains(QObject* container, QObject* control) override
    {
        auto* outer = qobject_cast<QWidget*>(container);
        auto* inner = qobject_cast<QWidget*>(control);
        // A control contains itself here, which isAncestorOf() alone would deny. Null or anything
        // that is not a widget gives false.
        return outer && inner && (outer == inner || outer->isAncestorOf(inner));
    }
    IOxBrowserPageView* BrowserPageOf(QObject* form) override
    {
        auto* browser = qobject_cast<TFormBrowser*>(form);
        return browser ? OxBrowserPageViewOf(browser) : nullptr;
    }
    IOxHtmlEditorView* HtmlEditorOf(QObject* form) override
    {
        auto* editor = qobject_cast<TFormHtmlEditor*>(form);
        return editor ? OxHtmlEditorViewOf(editor) : nullptr;
    }
    void SetSplitViewTitle(const QString& caption) override
    {
        if (auto* label = Control<QLabel>("PnSplitTitle"))
            label->setText(caption);
    }
    void SetStatusPanelImage(int panel, int image) override
    {
        if (QLabel* label = StatusPanel(panel)) {
            // The number is kept on the label, as it can't be told from the pixmap afterwards.
            label->setProperty("ImageIndex", image);
            const QIcon icon = StatusImage(image);
            // An unknown number gives an empty pixmap, so the picture shown before is taken away
            // and does not linger.
            label->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(16, 16));
            label->setToolTip(StatusImageHint(image));
        }
    }
    // The panel number is not used: all texts share the bar's one message, shown without a time
    // limit, and a new text replaces the last.
    void SetStatusPanelText(int, const QString& text) override
    {
        if (auto* bar = Control<QStatusBar>("StatusBar"))
            bar->showMessage(text);
    }
    void SetProgress(bool visible, int minimum, int maximum, int position) override
    {
        if (auto* bar = Control<QProgressBar>("ProgressBar")) {
            bar->setVisible(visible);
            // The range goes before the value, because QProgressBar ignores a value outside its
            // present range: going from 0..100 to 0..500 at position 300, the other order would
            // lose the 300.
            bar->setRange(minimum, maximum);
            bar->setValue(position);
        }
    }
    void HideProgress() override
    {
        if (auto* bar = Control<QProgressBar>("ProgressBar"))
            bar->hide();
    }
    void SetZoomText(const QString& text) override
    {
        if (TFormMain* window = MainWindow())
            if (auto* button = window->findChild<QToolButton*>(QStringLiteral("BtnOpticalZoom")))
                button->setText(text);
    }
    bool FocusAddressBar(QString& text) override
    {
        TFormMain* window = MainWindow();
        auto* address = window ? window->findChild<TOxAddressBarWidget*>() : nullptr;
        // On false neither the focus nor text has been touched.
        if (!address || !address->AddressBox())
            return false;
        QComboBox* box = address->AddressBox();
        box->setFocus();
        // With everything selected, the next typing replaces the address. A combo box that can't
        // be edited has no line edit.
        if (box->lineEdit())
            box->lineEdit()->selectAll();
        text = box->currentText();
        return true;
    }
    void SetAddressText(const QString& text) override
    {
        TFormMain* window = MainWindow();
        if (auto* address = window ? window->findChild<TOxAddressBarWidget*>() : nullptr)
            if (address->AddressBox())
                address->AddressBox()->setEditText(text);
    }
    void SetTabImage(QObject* sheet, int image) override
    {
        // A negative number means no status picture, so the page gets its own back. Any other
        // number without a picture, such as 0, leaves the tab with no icon.
        if (QTabWidget* tabs = TabsOf(sheet))
            tabs->setTabIcon(
                tabs->indexOf(qobject_cast<QWidget*>(sheet)), image < 0 ? PageTabIcon(sheet) : StatusImage(image));
    }
    void SetTabCaption(QObject* sheet, const QString& caption) override
    {
        if (IOxPageControl* control = ControlOf(sheet))
            control->SetPageCaption(sheet, caption);
        ShowPageTabIcon(sheet);
    }
    void HideTabCloseButton() override { }
    bool CloseTab(QObject* sheet, bool ask) override
    {
        TOxPageControlInfoList* areas = PageAreas();
        int area = -1;
        int index = -1;
        // A sheet found in no area counts as closed already. False is kept for one case, a form
        // that refuses to close.
        if (!areas || !areas->FindTabBySheet(sheet, area, index))
            return true;
        // Guarded, since close() may delete the form before the steps below look at it.
        QPointer<QObject> form = areas->GetItem(area).Tabs.GetItem(index)->Form.data();
        if (ask)
            if (auto* widget = qobject_cast<QWidget*>(form.data()); widget && !widget->close())
                return false;
        // Without ask this is the only closing step the form gets, and it has no way to refuse.
        // After a granted close() it runs as well, if the form is still there.
        if (auto* browser = qobject_cast<TFormBrowser*>(form.data()))
            browser->ClosePage();
        // Looked up again because closing may have removed the tab or moved others. With tabs 0, 1
        // and 2, if closing tab 1 already took it away, deleting the old index 1 would remove the
        // former tab 2.
        if (areas->FindTabBySheet(sheet, area, index))
            areas->GetItem(area).Tabs.Delete(index);
        return true;
    }
    void DockForm(QObject* sheet, QObject* form) override
    {
        if (IOxPageControl* control = ControlOf(sheet))
            control->DockForm(sheet, form);
        // After docking, since only now may the sheet hold the form whose kind decides the
        // picture.
        ShowPageTabIcon(sheet);
    }
    void ShowUndocked(QObject* form) override
    {
        if (auto* widget = qobject_cast<QWidget*>(form))
            widget->show();
    }
    void SelectFontName(const QString& name) override
    {
        // A font not in the list gives index -1, which leaves the box with nothing selected.
        if (auto* box = Control<QComboBox>("DocFontNameCbo"))
            box->setCurrentIndex(box->findText(name));
    }
    QStringList FontSizeEntries() override
    {
        QStringList entries;
        if (auto* box = Control<QComboBox>("DocFontSizeCbo"))
            for (int i = 0; i < box->count(); ++i)
                entries << box->itemText(i);
        return entries;
    }
    void SelectFontSize(int index) override
    {
        // The index counts the box's entries in the order FontSizeEntries() lists them.
        if (auto* box = Control<QComboBox>("DocFontSizeCbo"))
            box->setCurrentIndex(index);
    }
    bool FontNameText(QString& text) override
    {
        auto* box = Control<QComboBox>("DocFontNameCbo");
        // Without the box the answer is false and text keeps what the caller put there.
        if (box)
            text = box->currentText();
        return box;
    }
    bool FontSizeText(QString& text) override
    {
        auto* box = Control<QComboBox>("DocFontSizeCbo");
        if (box)
            text = box->currentText();
        return box;
    }

private:
    IOxPageControl* ControlOf(QObject* sheet)
    {
        TOxPageControlInfoList* areas = PageAreas();
        // Looks through the two page areas, 0 and 1, and answers with the first control that knows
        // the sheet. An area without a control is passed over; null means the sheet is docked in
        // neither.
        for (int area = 0; areas && area < 2; ++area) {
            IOxPageControl* control = areas->GetItem(area).PageControl;
            if (control && control->IndexOfPage(sheet) >= 0)
                return control;
        }
        return nullptr;
    }
    // The page control interface and the tab widget are reached as two sides of one object, hence
    // the dynamic cast. Null for a sheet in no area or a control that is not a tab widget.
    QTabWidget* TabsOf(QObject* sheet) { return dynamic_cast<QTabWidget*>(ControlOf(sheet)); }
    // A tab without a picture gets its page's own.
    void ShowPageTabIcon(QObject* sheet)
    {
        QTabWidget* tabs = TabsOf(sheet);
        const int index = tabs ? tabs->indexOf(qobject_cast<QWidget*>(sheet)) : -1;
        // Only an empty icon is filled, so a picture the site has given stays when the caption
        // changes. Index -1, a sheet that is not among the tabs, is left alone.
        if (index >= 0 && tabs->tabIcon(index).isNull())
            tabs->setTabIcon(index, PageTabIcon(sheet));
    }
};

// A tab's editor closes with its tab, a floating one with its window.
void THtmlEditorAdapter::CloseEditor()
{
    IOxDocWindowViews* views = OxDocForms() ? OxDocForms()->WindowViews() : nullptr;
    TOxPageControlInfoList* areas = views ? views->PageAreas() : nullptr;
    int area = -1;
    int index = -1;
    // The tab is tried first for a reason: the window of a docked editor is the one around the
    // tabs, and closing that would take far more than the editor with it.
    if (areas && areas->FindTabByForm(FForm, area, index)) {
        QObject* sheet = areas->GetItem(area).Tabs.GetItem(index)->Sheet.data();
        // Asks, so the form can still refuse; the tab then stays.
        views->CloseTab(sheet, true);
        return;
    }
    // A form with no window around it is its own window(), and closes itself.
    if (QWidget* window = FForm->window(); window && window != FForm)
        window->close();
    else
        FForm->close();
}

class TProgressAdapter : public IOxDocProgress {
public:
    explicit TProgressAdapter(TFormSimpleProgress& form)
        : FForm(form)
    {
    }
    int Position() const override { return FPosition; }
    int Maximum() const override { return FMaximum; }
    // The form runs the event loop on every step: a step a file made the
    // loop the import's largest cost. It is given a step every few
    // hundredths of a second, often enough to paint and to hear Cancel.
    void SetProgress(int position, int maximum) override
    {
        // A full bar shows at once, but only once: the same values again wait
        // their step like any other.
        const bool same = position == FPosition && maximum == FMaximum;
        FPosition = position;
        FMaximum = maximum;
        // With calls at 0, 10 and 45 ms, the first and the third reach the form and the second
        // does not. A changed maximum passes at once, so the bar never keeps an old scale. A
        // skipped step is not made up for later, but Position() and Maximum() already give its
        // values.
        if (FShown.isValid() && FShown.elapsed() < StepMs && (position < maximum || same) && maximum == FForm.GetMax())
            return;
        FForm.SetProgress(position, maximum);
        // Started after the form has handled its events, so the 40 ms count the work between steps
        // and not the time spent in the event loop.
        FShown.start();
    }
    void SetCaption(const QString& caption) override { FForm.setWindowTitle(caption); }
    bool Cancelled() const override { return FForm.IsCancelled(); }
    void Complete() override { FForm.Complete(); }
    // Window managers place windows: out of the way is hidden.
    void SetOffScreen(bool value) override
    {
        if (value) {
            // Remembers whether the form was showing, so coming back does not bring up a form that
            // had not appeared yet. Calls go in pairs, true and then false.
            FWasVisible = FForm.isVisible();
            FForm.hide();
        } else if (FWasVisible) {
            FForm.show();
        }
    }

private:
    static constexpr qint64 StepMs = 40;
    TFormSimpleProgress& FForm;
    bool FWasVisible = false;
    // These read FForm while the members are initialised, which follows the order of declaration,
    // so they must stay below it.
    int FPosition = FForm.GetPosition();
    int FMaximum = FForm.GetMax();
    QElapsedTimer FShown;
};

// The optical zoom of a browser page or HTML editor form, as the custom zoom
// dialog asks for it: the engine's range, 25% to 500%.
class TFormOpticalZoom : public IOxOpticalZoom {
public:
    explicit TFormOpticalZoom(QObject* form)
        : FBrowser(qobject_cast<TFormBrowser*>(form))
        , FEditor(dynamic_cast<IOxHtmlEditorForm*>(form))
    {
    }
    bool IsValid() const { return FBrowser || FEditor; }
    // The smallest percentage sits in the low 16 bits and the largest in the high 16: 25 + 500 *
    // 65536 = 32768025.
    quint32 OpticalZoomRange() override { return 25u | (500u << 16); }
    // A browser goes first, then an editor; 100 stands in when the form is neither or the browser
    // is gone.
    int OpticalZoom() override { return FBrowser ? FBrowser->OpticalZoom() : FEditor ? FEditor->ZoomPercent() : 100; }
    void SetOpticalZoom(int percent) override
    {
        if (FBrowser)
            FBrowser->SetOpticalZoom(percent);
        else if (FEditor)
            FEditor->SetZoomPercent(percent);
    }

private:
    QPointer<TFormBrowser> FBrowser;
    // A plain pointer, so the editor must outlive this object, which ShowCustomZoom() keeps only
    // for the length of the dialog.
    IOxHtmlEditorForm* FEditor;
};

class TDocForms : public IOxDocForms {
public:
    IOxBrowserPageView* NewBrowserPage() override
    {
        auto* form = new TFormBrowser;
        // A new form has no adapter yet, so this call makes one. The static cast holds because
        // that function returns no other class for a browser form.
        auto* adapter = static_cast<TBrowserPageAdapter*>(OxBrowserPageViewOf(form));
        // Once per form, here and not in OxBrowserPageViewOf(), as wiring replaces the form's
        // callbacks and would connect the engine's signals a second time.
        adapter->Wire();
        return adapter;
    }
    // The views are a member, so the pointer is good for as long as this object lives.
    IOxDocWindowViews* WindowViews() override { return &FViews; }
    IOxHtmlEditorView* NewHtmlEditor() override
    {
        // Made like a browser page: the form has no parent here, and whoever docks or shows it
        // takes it on.
        auto* form = new TFormHtmlEditor;
        auto* adapter = static_cast<THtmlEditorAdapter*>(OxHtmlEditorViewOf(form));
        adapter->Wire();
        return adapter;
    }
    void OpenItemInFloatingEditor(const TOxRQId& relshipRQId) override { OpenItemInFloatingHtmlEditor(relshipRQId); }
    bool ChooseFilesToImport(QStringList& files) override
    {
        QFileDialog dialog(MainWindow(), QString(), QDir::currentPath());
        dialog.setObjectName(QStringLiteral("ImportFilesDialog"));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setOption(QFileDialog::ReadOnly, false);
        // Cancelling leaves files as the caller passed it.
        if (dialog.exec() != QDialog::Accepted)
            return false;
        files = dialog.selectedFiles();
        return true;
    }
    bool ChooseFileToOpen(const QStringList& filters, QString& file) override
    {
        QFileDialog dialog(MainWindow());
        dialog.setObjectName(QStringLiteral("OpenFileDialog"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(filters);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        file = dialog.selectedFiles().first();
        return true;
    }
    bool ShowCustomZoom(QObject* form) override
    {
        // Declared before the dialog, so it is destroyed after it: the dialog holds its address
        // until the end.
        TFormOpticalZoom zoom(form);
        if (!zoom.IsValid())
            return false;
        std::unique_ptr<TFormCustomZoom> dialog(TFormOxBase::Create<TFormCustomZoom>(MainWindow()));
        // The smart pointer deletes the dialog. If closing did so too, it would be deleted twice.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->SetBrowser(&zoom);
        return dialog->ShowModal() == mrOk;
    }
    bool ShowItemProperties(const TOxRQIdList& itemIds) override
    {
        TOxMainCmdH* main = TOxMainCmdH::Instance();
        return main && main->OnShowPropertiesDialog && main->OnShowPropertiesDialog(itemIds, OxItemTypeFile);
    }
    void ActivateFloatingWindow(int index) override
    {
        // value() gives null for an index past the end, so a number from an outdated list does
        // nothing.
        if (QWidget* window = OxFloatingWindows().value(index)) {
            window->raise();
            window->activateWindow();
        }
    }
    QList<IOxHtmlEditorView*> FloatingEditors() override
    {
        QList<IOxHtmlEditorView*> editors;
        // A floating window without an editor, or with an editor of another form class, is left
        // out.
        for (QWidget* window : OxFloatingWindows())
            if (auto* floating = qobject_cast<TFormFloatingHtmlEditor*>(window))
                if (floating->Editor())
                    if (auto* form = qobject_cast<TFormHtmlEditor*>(floating->Editor()->EditorWidget()))
                        editors << OxHtmlEditorViewOf(form);
        return editors;
    }
    void ForgetDeletedItems(const TOxRQIdList& itemIds) override
    {
        // The page stays open and only loses its tie to the deleted item. Windows that are not
        // visible are passed over.
        for (QWidget* window : OxFloatingWindows())
            if (auto* floating = qobject_cast<TFormFloatingBrowser*>(window); floating && floating->isVisible())
                for (TFormBrowser* page : floating->findChildren<TFormBrowser*>())
                    if (itemIds.IndexOf(page->ItemId()) >= 0)
                        OxBrowserPageViewOf(page)->SetRelationship(NullRQId);
    }
    void OpenFloatingBrowser(const QString& url) override { OpenUrlInFloatingBrowser(url); }
    // The two colons are needed: inside the class the plain name means this method, which would
    // call itself without end.
    void OpenItemInFloatingBrowser(const TOxRQId& relshipRQId) override { ::OpenItemInFloatingBrowser(relshipRQId); }
    bool CloseFloatingWindows(bool ask) override
    {
        // Walks its own copy from the last window to the first, so the program's list may change
        // while windows close.
        const QList<QWidget*> windows = OxFloatingWindows();
        for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
            QPointer<QWidget> window(*it);
            if (!window)
                continue;
            if (ask) {
                // Shown first, so the user sees the window a question is about. The first refusal
                // stops the round: of three windows, if the second refuses, the third is already
                // closed and the first was never asked.
                window->show();
                if (!window->close())
                    return false;
            } else {
                // Nothing can refuse here, as close() is not called. The window disappears at once
                // and is deleted when the event loop gets to it, so code still running inside it
                // can finish.
                window->hide();
                window->deleteLater();
            }
        }
        return true;
    }
    void ExecuteWithProgress(
        const std::function<void(IOxDocProgress& progress)>& execute, const std::function<void()>& cancel) override
    {
        ExecuteWithSimpleProgress(
            QString(), MainWindow(), false,
            [&execute](TFormSimpleProgress* form) {
                // Lives only while execute runs, so execute must not keep the reference it is
                // given.
                TProgressAdapter progress(*form);
                execute(progress);
            },
            true, [&cancel](QObject*, bool&) { cancel(); }, 2000, 2000);
    }
    bool ShowRefOrContent(TOxRefOrContentRequest& request) override
    {
        auto* form = TFormOxBase::Create<TFormRefOrContent>(MainCmdContext(), MainWindow());
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        // Owns the form on every way out, which is why closing must not delete it. The results
        // below are read while it still lives.
        std::unique_ptr<TFormRefOrContent> owner(form);
        form->SetStoreMode(request.Mode);
        form->SetMultiparentVisible(request.MultiparentVisible);
        form->SetDontAskVisible(request.CheckBoxVisible);
        // An empty id leaves the form with the repository it starts with.
        if (!request.RepositoryId.isEmpty())
            form->Core().TemplatesRepositoryId = request.RepositoryId;
        if (form->ShowModal() != mrOk)
            return false;
        // The request carries the questions in and the answers out; after a cancel it is
        // unchanged.
        request.Mode = form->GetStoreMode();
        request.CheckBoxChecked = form->DontAsk();
        request.TemplateItemRQId = form->Core().SelectedTemplateRQId;
        return true;
    }
    bool ShowExtTopicList(const QList<TOxExtAppEntry>& entries) override
    {
        // The installed dialog gets the handler's watchers and not the entries. Without the dialog
        // or the handler, the entries' paths are listed in a plain message instead, and OK counts
        // as yes.
        if (OxExtTopicListDialog && TOxDocCmdH::Instance())
            return OxExtTopicListDialog(TOxDocCmdH::Instance()->ExtAppWatchers());
        QStringList files;
        for (const TOxExtAppEntry& entry : entries)
            files << entry.Path;
        const QString text = QStringLiteral("Items Open in External Applications\r\n\r\n%1\r\n\r\nClose these "
                                            "programs, then click OK.")
                                 .arg(files.join(QStringLiteral("\r\n")));
        return OxMessageDlg(text, mtWarning, mbOK | mbCancel) == mrOk;
    }
    bool FindOwnCommand(TOxDocCmdH& handler, const QString& command, std::function<bool(QObject*)>& can,
        std::function<void(QObject*)>& run) override
    {
        return OxDocFindWebCommand(handler, command, can, run);
    }

private:
    TWindowViews FViews;
};

} // namespace

// Gives the form's one adapter and makes it on the first call. An adapter made here is not wired,
// so asking about a form that NewBrowserPage() did not make leaves that form's callbacks as they
// are.
IOxBrowserPageView* OxBrowserPageViewOf(TFormBrowser* form)
{
    if (!form)
        return nullptr;
    // Only direct children are searched, so the adapter of a page nested deeper in the form is not
    // taken for this one's.
    auto* adapter = dynamic_cast<TBrowserPageAdapter*>(
        form->findChild<QObject*>(QStringLiteral("DocPageView"), Qt::FindDirectChildrenOnly));
    return adapter ? adapter : new TBrowserPageAdapter(form);
}

// The way back from OxBrowserPageViewOf(): a page's PageObject() is its form. Null gives null.
TFormBrowser* OxFormOf(IOxBrowserPageView* page)
{
    return page ? qobject_cast<TFormBrowser*>(page->PageObject()) : nullptr;
}

// The editors' counterpart of OxBrowserPageViewOf(), with the same rules: one adapter per form,
// owned by it and not wired here.
IOxHtmlEditorView* OxHtmlEditorViewOf(TFormHtmlEditor* form)
{
    if (!form)
        return nullptr;
    auto* adapter = dynamic_cast<THtmlEditorAdapter*>(
        form->findChild<QObject*>(QStringLiteral("DocEditorView"), Qt::FindDirectChildrenOnly));
    return adapter ? adapter : new THtmlEditorAdapter(form);
}

// Both hooks start empty, and calling an empty std::function throws, so test them before a call as
// ShowExtTopicList() does.
std::function<bool(TOxOpenDocumentThreadList& threads)> OxExtTopicListDialog;
std::function<bool(const QString& description, QStringList& words)> OxListEditorDialog;

void OxInstallDocForms()
{
    // Made at the first call and kept until the program ends, so the pointer handed over stays
    // good; a second call hands over the same object.
    static TDocForms forms;
    OxSetDocForms(&forms);
}
