#include "OxHighlightsUi.h"

#include "OxDataModule.h"
#include "OxLocalize.h"
#include "OxMainActions.h"
#include "OxNavHighlights.h"
#include "OxPageCtrls.h"
#include "OxPaneHighlights.h"
#include "OxPaneHltPreview.h"
#include "OxUCmdHooks.h"
#include "OxUHighlightsCmdH.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"

#include <QAbstractButton>
#include <QLayout>
#include <QTabWidget>

namespace {

QWidget* MainWindow()
{
    return qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
}

QTabWidget* PageArea(bool aux)
{
    QWidget* window = MainWindow();
    return window ? window->findChild<QTabWidget*>(aux ? QStringLiteral("pgCtlAux") : QStringLiteral("pgCtlMain"))
                  : nullptr;
}

// The page area holding the form, null when it sits in none.
QTabWidget* AreaOf(QWidget* form)
{
    for (QWidget* widget = form ? form->parentWidget() : nullptr; widget; widget = widget->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(widget); tabs
            && (tabs->objectName() == QLatin1String("pgCtlMain") || tabs->objectName() == QLatin1String("pgCtlAux")))
            return tabs;
    return nullptr;
}

// The tab sheet of the area that holds the form.
QObject* SheetOf(QTabWidget* area, QWidget* form)
{
    auto* pages = dynamic_cast<IOxPageControl*>(area);
    if (!pages)
        return nullptr;
    for (int i = 0; i < pages->PageCount(); ++i)
        if (auto* sheet = qobject_cast<QWidget*>(pages->Page(i)); sheet && sheet->isAncestorOf(form))
            return sheet;
    return nullptr;
}

void Activate(QTabWidget* area, QWidget* form)
{
    auto* pages = dynamic_cast<IOxPageControl*>(area);
    if (QObject* sheet = pages ? SheetOf(area, form) : nullptr)
        pages->SetActivePageIndex(pages->IndexOfPage(sheet));
}

void DockIntoNewTab(QTabWidget* area, QWidget* form, const QString& caption)
{
    auto* pages = dynamic_cast<IOxPageControl*>(area);
    if (!pages) {
        form->show();
        return;
    }
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    QObject* sheet = pages->CreateSheet();
    pages->InsertPage(sheet, pages->PageCount(), ShortenTabCaption(caption, main ? main->MaxTabCaptionLength() : 38));
    pages->DockForm(sheet, form);
    pages->SetActivePageIndex(pages->IndexOfPage(sheet));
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
    const bool existed = pane != nullptr;
    if (!pane) {
        pane = TFormOxBase::Create<TPaneHighlights>(&handler);
        handler.SetPane(&pane->Core(), pane);
        DockIntoNewTab(PageArea(TOxHighlightsCmdH::PaneGoesToAuxArea()), pane,
            GetLocalizedText(1568, QStringLiteral("Highlights")));
        if (handler.Navigator())
            handler.Navigator()->ApplyViewAndFilters();
    }
    if (!handler.Navigator()) {
        auto* navigator = TFormOxBase::Create<TNavHighlights>(&handler, page);
        handler.SetNavigator(navigator, navigator);
        // The page's hint goes: the navigator takes the whole page.
        for (QWidget* child : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child != navigator)
                child->hide();
        if (QLayout* layout = page->layout()) {
            for (int i = layout->count() - 1; i >= 0; --i)
                if (layout->itemAt(i)->spacerItem())
                    delete layout->takeAt(i);
            layout->addWidget(navigator);
        }
        navigator->show();
        navigator->Initialize();
    }
    QTabWidget* area = AreaOf(pane);
    if (existed)
        Activate(area, pane);
    if (area && area->objectName() == QLatin1String("pgCtlAux"))
        ShowSplitView(true);
}

void ShowPreviewPane(TOxHighlightsCmdH& handler)
{
    auto* pane = qobject_cast<QWidget*>(handler.PaneForm());
    if (!pane)
        return;
    QTabWidget* paneArea = AreaOf(pane);
    const bool aux = !(paneArea && paneArea->objectName() == QLatin1String("pgCtlAux"));
    QTabWidget* area = PageArea(aux);
    auto* preview = qobject_cast<TPaneHltPreview*>(dynamic_cast<QObject*>(handler.PreviewPane()));
    if (preview && AreaOf(preview)) {
        Activate(AreaOf(preview), preview);
    } else {
        if (!preview) {
            preview = TFormOxBase::Create<TPaneHltPreview>(&handler);
            handler.SetPreviewPane(preview, preview);
        }
        DockIntoNewTab(area, preview, QStringLiteral("Highlight Preview"));
    }
    if (AreaOf(preview) && AreaOf(preview)->objectName() == QLatin1String("pgCtlAux"))
        ShowSplitView(true);
}

void HidePreviewPane(TOxHighlightsCmdH& handler)
{
    auto* preview = dynamic_cast<QWidget*>(handler.PreviewPane());
    QTabWidget* area = AreaOf(preview);
    if (!preview || !area)
        return;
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
