/*
 * Gives the main window's shell services a document handler and a highlights handler, and passes
 * requests for other kinds on to the services installed before. A handler is made and registered
 * before its Initialize runs, its views follow in a separate call, and finalizing stops and
 * unregisters it. Both are held by QPointer, so the calls here notice when the window that is
 * their parent has already destroyed them.
 */
#include "OxUDocShellServices.h"

#include "OxDocForms.h"
#include "OxDocWindows.h"
#include "OxUDocDropCreators.h"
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

TOxDocShellServices::~TOxDocShellServices()
{
    // A handler already destroyed with its parent window leaves a null pointer here, and deleting
    // null does nothing.
    delete FHighlightsCmdH.data();
    delete FDocCmdH.data();
}

void TOxDocShellServices::InitializeCmdHandler(TOxCmdHandlerKind kind)
{
    if (kind == chkHighlights) {
        InitializeHighlightsCmdH();
        return;
    }
    // Kinds other than the two handled here belong to the earlier services.
    if (kind != chkDocument) {
        FPrevious->InitializeCmdHandler(kind);
        return;
    }
    OxInstallDocForms();
    OxInstallDocDropCreators();
    QObject* window = CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr;
    auto* handler = new TOxDocCmdH(window);
    FDocCmdH = handler;
    // SetDocFixedStartPage may have been called before this handler existed, so the remembered
    // value has to reach it before Initialize runs.
    handler->SuppressStartPage = FFixedStartPage;
    OxInstallDocWindows(handler);
    SetCmdHandler(chkDocument, handler);
    handler->Initialize();
    // Pages kept for offline reading are shown from the program's web cache.
    try {
        OxProgramWebCache();
    } catch (const std::exception& error) {
        // A cache that fails to open costs only a warning; the document handler is already running
        // by then.
        qWarning() << "The web cache could not be opened:" << error.what();
    }
}

void TOxDocShellServices::InitializeCmdHandlerViews(TOxCmdHandlerKind kind)
{
    if (kind == chkHighlights && FHighlightsCmdH) {
        FHighlightsCmdH->InitializeViews();
        return;
    }
    if (kind != chkDocument || !FDocCmdH) {
        FPrevious->InitializeCmdHandlerViews(kind);
        return;
    }
    FDocCmdH->InitializeViews();
}

void TOxDocShellServices::SetDocFixedStartPage(bool fixed)
{
    FFixedStartPage = fixed;
    if (FDocCmdH)
        FDocCmdH->SuppressStartPage = fixed;
    // The earlier services get the setting too, unlike Navigate, where only one side acts on the
    // address.
    FPrevious->SetDocFixedStartPage(fixed);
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
    // Clears the registration only if it is still this handler, so that one registered since then
    // stays in place.
    if (CmdHandler(chkDocument) == handler)
        SetCmdHandler(chkDocument, nullptr);
    // With a parent, the window deletes the handler later, and until then DocCmdH() still returns
    // it.
    if (!handler->parent())
        delete handler;
}

void TOxDocShellServices::Navigate(const QString& url, TOxOpenLocationModifier modifier, TOxOpenLocation location)
{
    if (FDocCmdH)
        FDocCmdH->Navigate(nullptr, url, modifier, location);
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
    // Same ownership rule as for the document handler: only one without a parent is deleted here.
    if (!handler->parent())
        delete handler;
}
