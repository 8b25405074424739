/*
 * Creates and places the highlights list, its navigator and the highlight preview in the main
 * window on demand. OxInstallHighlightsViews hands the functions that do this to the command
 * handler as callbacks. The handler is also the shared state: each view made here is registered
 * with it and looked up through it on the next call. The list and the preview are docked in tab
 * areas, and whenever the one being shown sits in pgCtlAux, the split view is opened too.
 */
#include "OxHighlightsUi.h"

#include "OxDataModule.h"
#include "OxLocalize.h"
#include "OxMainActions.h"
#include "OxNavHighlights.h"
#include "OxPageAreas.h"
#include "OxPageCtrls.h"
#include "OxPaneHighlights.h"
#include "OxPaneHltPreview.h"
#include "OxUCmdHooks.h"
#include "OxUHighlightsCmdH.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"

#include <QAbstractButton>
#include <QLayout>
#include <QPointer>
#include <QTabWidget>

namespace {

// Null when the hook is unset or what it returns is not a widget, so callers must check.
QWidget* MainWindow()
{
    return qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
}

// The tab sheet of the area that holds the form.
QObject* SheetOf(QTabWidget* area, QWidget* form)
{
    auto* pages = dynamic_cast<IOxPageControl*>(area);
    if (!pages)
        return nullptr;
    // isAncestorOf is false for the widget itself, so only a page that contains the form matches,
    // not the form as its own page.
    for (int i = 0; i < pages->PageCount(); ++i)
        if (auto* sheet = qobject_cast<QWidget*>(pages->Page(i)); sheet && sheet->isAncestorOf(form))
            return sheet;
    return nullptr;
}

void ShowSplitView(bool visible)
{
    try {
        if (TDM1* dm = DM1())
            dm->SetSplitViewVisible(visible);
    } catch (const std::exception&) {
        // A window without a split view shows the pane where it is.
    }
}

void ShowHighlightsPane(TOxHighlightsCmdH& handler)
{
    TDM1* dm = DM1();
    auto* page = dm ? qobject_cast<QWidget*>(dm->GetControl(QStringLiteral("HighlightsPage"))) : nullptr;
    if (!page)
        return;
    auto* pane = qobject_cast<TPaneHighlights*>(handler.PaneForm());
    // Noted before the creation below, after which the pane is never null and the two cases could
    // not be told apart.
    const bool existed = pane != nullptr;
    if (!pane) {
        pane = TFormOxBase::Create<TPaneHighlights>(&handler);
        handler.SetPane(&pane->Core(), pane);
        OxDockIntoNewTab(OxPageArea(TOxHighlightsCmdH::PaneGoesToAuxArea()), pane,
            GetLocalizedText(1568, QStringLiteral("Highlights")));
        if (handler.Navigator())
            handler.Navigator()->ApplyViewAndFilters();
    }
    // Tested apart from the pane, since either can exist without the other. A navigator made here
    // sets itself up through Initialize; one already there had its view and filters applied to the
    // new pane above.
    if (!handler.Navigator()) {
        auto* navigator = TFormOxBase::Create<TNavHighlights>(&handler, page);
        handler.SetNavigator(navigator, navigator);
        OxDockIntoNavPage(page, navigator);
        navigator->show();
        navigator->Initialize();
    }
    // Asked of the pane itself, because a pane from an earlier call may sit in another area than
    // the one new panes go to.
    QTabWidget* area = OxPageAreaOf(pane);
    if (existed)
        OxActivateTabOf(area, pane);
    if (area && area->objectName() == QLatin1String("pgCtlAux"))
        ShowSplitView(true);
}

void ShowPreviewPane(TOxHighlightsCmdH& handler)
{
    auto* pane = qobject_cast<QWidget*>(handler.PaneForm());
    if (!pane)
        return;
    QTabWidget* paneArea = OxPageAreaOf(pane);
    // The preview goes opposite the list: a list in pgCtlAux gives false, while a list in another
    // area, or in none, gives true.
    const bool aux = !(paneArea && paneArea->objectName() == QLatin1String("pgCtlAux"));
    QTabWidget* area = OxPageArea(aux);
    auto* preview = qobject_cast<TPaneHltPreview*>(dynamic_cast<QObject*>(handler.PreviewPane()));
    // A preview that exists but is in no area skips creation and is docked again below, so the tab
    // signal is not connected twice.
    if (preview && OxPageAreaOf(preview)) {
        OxActivateTabOf(OxPageAreaOf(preview), preview);
    } else {
        if (!preview) {
            preview = TFormOxBase::Create<TPaneHltPreview>(&handler);
            handler.SetPreviewPane(preview, preview);
            // The preview belongs to the Highlights list: with another tab in
            // front of the list it shows nothing rather than the last page.
            if (paneArea)
                QObject::connect(paneArea, &QTabWidget::currentChanged, preview,
                    [preview, paneArea, list = QPointer<QWidget>(pane), handler = &handler](int) {
                        QWidget* front = paneArea->currentWidget();
                        if (!list || !front)
                            return;
                        try {
                            // Both tests are needed: the list may be the tab's page itself or lie
                            // deeper inside it.
                            if (front == list || front->isAncestorOf(list))
                                handler->ShowPreviewPane();
                            else
                                preview->ClearOwn();
                        } catch (const std::exception& error) {
                            ShowExceptionMessage(error);
                        }
                    });
        }
        OxDockIntoNewTab(area, preview, QStringLiteral("Highlight Preview"));
    }
    if (OxPageAreaOf(preview) && OxPageAreaOf(preview)->objectName() == QLatin1String("pgCtlAux"))
        ShowSplitView(true);
}

void HidePreviewPane(TOxHighlightsCmdH& handler)
{
    auto* preview = dynamic_cast<QWidget*>(handler.PreviewPane());
    QTabWidget* area = OxPageAreaOf(preview);
    if (!preview || !area)
        return;
    // Here only the split view is closed. The preview keeps its tab, so the next show finds it
    // docked and just activates it.
    if (area->objectName() == QLatin1String("pgCtlAux")) {
        ShowSplitView(false);
        return;
    }
    QObject* sheet = SheetOf(area, preview);
    if (TOxMainCmdH* main = TOxMainCmdH::Instance(); main && sheet)
        main->PostCloseTabSheet(sheet);
    else if (sheet)
        sheet->deleteLater();
}

} // namespace

// Meant to run once per handler: each call connects the buttons again, and a click would then show
// the pane twice.
void OxInstallHighlightsViews(TOxHighlightsCmdH& handler)
{
    handler.OnShowHighlightsPane = &ShowHighlightsPane;
    handler.OnShowPreviewPane = &ShowPreviewPane;
    handler.OnHidePreviewPane = &HidePreviewPane;
    TDM1* dm = DM1();
    if (auto* actions = dm ? qobject_cast<TOxMainActions*>(dm->GetControl(QStringLiteral("MainActions"))) : nullptr)
        handler.PaneHighlightsPopupMenu = actions->Menu(QStringLiteral("PaneHighlightsPopup"));
    if (QWidget* window = MainWindow())
        for (const char* name : { "btnNavLarge0", "btnNavSmall0" })
            if (auto* button = window->findChild<QAbstractButton*>(QLatin1String(name)))
                QObject::connect(button, &QAbstractButton::clicked, &handler, [&handler] {
                    try {
                        handler.ShowHighlightsPane();
                    } catch (const std::exception& error) {
                        ShowExceptionMessage(error);
                    }
                });
}
