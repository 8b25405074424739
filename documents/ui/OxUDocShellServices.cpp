#include "OxUDocShellServices.h"

#include "OxFormBrowser.h"
#include "OxHighlightsUi.h"
#include "OxOfflineCache.h"
#include "OxPageCtrls.h"
#include "OxUCmdHooks.h"
#include "OxUDocCmdH.h"
#include "OxUDocHighlights.h"
#include "OxUScriptErrorSettings.h"

#include <QTabWidget>
#include <QtDebug>

namespace {

// The main window's main page area, null without one.
IOxPageControl* MainPageControl(TOxOpenLocation location)
{
    QObject* window = CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr;
    const QString name = location == olocAuxPgCtl ? QStringLiteral("pgCtlAux") : QStringLiteral("pgCtlMain");
    return window ? dynamic_cast<IOxPageControl*>(window->findChild<QTabWidget*>(name)) : nullptr;
}

void ShowPage(TFormBrowser* page, TOxOpenLocation location)
{
    IOxPageControl* pages = MainPageControl(location);
    if (!pages) {
        page->show();
        return;
    }
    QObject* sheet = pages->CreateSheet();
    pages->InsertPage(sheet, pages->PageCount(), QStringLiteral("about:blank"));
    pages->DockForm(sheet, page);
    pages->SetActivePageIndex(pages->IndexOfPage(sheet));
    QObject::connect(page, &QWidget::windowTitleChanged, page, [pages, sheet](const QString& title) {
        TOxMainCmdH* main = TOxMainCmdH::Instance();
        pages->SetPageCaption(sheet, ShortenTabCaption(title, main ? main->MaxTabCaptionLength() : 38));
    });
}

} // namespace

TOxDocShellServices::~TOxDocShellServices()
{
    delete FHighlightsCmdH.data();
    delete FDocCmdH.data();
}

void TOxDocShellServices::InitializeCmdHandler(TOxCmdHandlerKind kind)
{
    if (kind == chkHighlights) {
        InitializeHighlightsCmdH();
        return;
    }
    if (kind != chkDocument) {
        FPrevious->InitializeCmdHandler(kind);
        return;
    }
    QObject* window = CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr;
    auto* handler = new TOxDocCmdH(window);
    FDocCmdH = handler;
    handler->OnShowPage = &ShowPage;
    SetCmdHandler(chkDocument, handler);
    handler->Initialize();
    // Pages kept for offline reading are shown from the program's web cache.
    try {
        OxProgramWebCache();
    } catch (const std::exception& error) {
        qWarning() << "The web cache could not be opened:" << error.what();
    }
}

void TOxDocShellServices::FinalizeCmdHandler(TOxCmdHandlerKind kind)
{
    if (kind == chkHighlights) {
        FinalizeHighlightsCmdH();
        return;
    }
    if (kind != chkDocument) {
        FPrevious->FinalizeCmdHandler(kind);
        return;
    }
    TOxDocCmdH* handler = FDocCmdH.data();
    if (!handler)
        return;
    handler->Finalize();
    if (CmdHandler(chkDocument) == handler)
        SetCmdHandler(chkDocument, nullptr);
    if (!handler->parent())
        delete handler;
}

void TOxDocShellServices::Navigate(const QString& url, TOxOpenLocationModifier modifier, TOxOpenLocation location)
{
    if (FDocCmdH)
        FDocCmdH->Navigate(url, location, modifier);
    else
        FPrevious->Navigate(url, modifier, location);
}

void TOxDocShellServices::SetHighlightsRepositoryId(const QString& repositoryId)
{
    DocHighlights().SetHighlightsRepositoryId(repositoryId);
    FPrevious->SetHighlightsRepositoryId(repositoryId);
}

void TOxDocShellServices::SuppressIEScriptErrors()
{
    ::SuppressIEScriptErrors();
}

void TOxDocShellServices::RestoreIEScriptErrors()
{
    ::RestoreIEScriptErrors();
}

// ---- The highlights area ----

void TOxDocShellServices::InitializeCmdHandlerViews(TOxCmdHandlerKind kind)
{
    if (kind == chkHighlights && FHighlightsCmdH)
        FHighlightsCmdH->InitializeViews();
    else
        FPrevious->InitializeCmdHandlerViews(kind);
}

void TOxDocShellServices::InitializeHighlightsCmdH()
{
    QObject* window = CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr;
    auto* handler = new TOxHighlightsCmdH(window);
    FHighlightsCmdH = handler;
    OxInstallHighlightsViews(*handler);
    SetCmdHandler(chkHighlights, handler);
    handler->Initialize();
}

void TOxDocShellServices::FinalizeHighlightsCmdH()
{
    TOxHighlightsCmdH* handler = FHighlightsCmdH.data();
    if (!handler)
        return;
    handler->Finalize();
    if (CmdHandler(chkHighlights) == handler)
        SetCmdHandler(chkHighlights, nullptr);
    if (!handler->parent())
        delete handler;
}
