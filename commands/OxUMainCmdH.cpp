#include "OxUMainCmdH.h"

#include "OxDataModule.h"
#include "OxUCvItem.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepository.h"
#include "OxUDebugLog.h"
#include "OxUMCComProcsLookup.h"
#include "OxUWorkOffline.h"

#include <array>

namespace {

TOxMainCmdH* gMainCmdH = nullptr;
std::array<QPointer<TOxBaseCmdH>, chkHighlights + 1> gHandlers;

const QString KeySingleClickOpen = QStringLiteral("SingleClickOpen");
const QString KeyMaxTabCaptionLength = QStringLiteral("MaxTabCaptionLength");
const QString KeyMultipleTabRows = QStringLiteral("MultipleTabRows");
const QString KeySetWinOfflineOnNWDisc = QStringLiteral("SetWinOfflineOnNWDisc");
const QString KeyBrowserTextZoom = QStringLiteral("BrowserTextZoom");
const QString KeySaveExpandedServerRepos = QStringLiteral("SaveTreeNodeExpandedStateServerRepos");
const QString KeyListOpenLocation = QStringLiteral("ListOpenLocation");

constexpr int DefaultMaxTabCaptionLength = 38;
constexpr int DefaultBrowserTextZoom = 2;

int IntOr(const QString& text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

bool EqualsNoCase(const QString& text, const char* word)
{
    return text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

} // namespace

TOxBaseCmdH* CmdHandler(TOxCmdHandlerKind kind)
{
    return kind < gHandlers.size() ? gHandlers[kind].data() : nullptr;
}

void SetCmdHandler(TOxCmdHandlerKind kind, TOxBaseCmdH* handler)
{
    if (kind < gHandlers.size())
        gHandlers[kind] = handler;
}

TOxMainCmdH::TOxMainCmdH(QObject* owner)
    : TOxBaseCmdH(owner)
{
    ClaimSingleInstance(QStringLiteral("TOxMainCmdH"));
    gMainCmdH = this;
    FHoverTimer.setInterval(500);
    FHoverTimer.setSingleShot(false);
}

TOxMainCmdH::~TOxMainCmdH()
{
    DebugLog(QStringLiteral("TOxMainCmdH.Destroy begin"), 4);
    if (gMainCmdH == this)
        gMainCmdH = nullptr;
    if (FController && FPreviousStateHandler)
        FController->OnRepositoryStateChanged = FPreviousStateHandler;
    FHoverTimer.stop();
    DebugLog(QStringLiteral("TOxMainCmdH.Destroy end"), 4);
}

TOxMainCmdH* TOxMainCmdH::Instance()
{
    return gMainCmdH;
}

QString TOxMainCmdH::SettingValue(const QString& name) const
{
    return Settings.GetValue(name);
}

void TOxMainCmdH::SetDefaultSettings(TOxStringList& defaults) const
{
    defaults.SetValue(KeySingleClickOpen, QStringLiteral("False"));
    defaults.SetValue(KeyMaxTabCaptionLength, QString::number(DefaultMaxTabCaptionLength));
    const bool multiple = OnGetMultipleTabRows ? OnGetMultipleTabRows() : true;
    defaults.SetValue(KeyMultipleTabRows, multiple ? QStringLiteral("True") : QStringLiteral("False"));
    // Every system this runs on can tell a network loss.
    defaults.SetValue(KeySetWinOfflineOnNWDisc, QStringLiteral("True"));
}

bool TOxMainCmdH::SingleClickOpen() const
{
    return EqualsNoCase(SettingValue(KeySingleClickOpen), "True");
}

int TOxMainCmdH::MaxTabCaptionLength() const
{
    return IntOr(SettingValue(KeyMaxTabCaptionLength), DefaultMaxTabCaptionLength);
}

bool TOxMainCmdH::MultipleTabRows() const
{
    return !EqualsNoCase(SettingValue(KeyMultipleTabRows), "False");
}

bool TOxMainCmdH::SetWinOfflineOnNWDisc() const
{
    return !EqualsNoCase(SettingValue(KeySetWinOfflineOnNWDisc), "False");
}

bool TOxMainCmdH::SaveTreeNodeExpandedStateServerRepos() const
{
    // Edited in the settings store only; exactly "False" stops it.
    return SettingValue(KeySaveExpandedServerRepos) != QLatin1String("False");
}

bool TOxMainCmdH::ListOpenLocationAux() const
{
    return EqualsNoCase(SettingValue(KeyListOpenLocation), "aux");
}

void TOxMainCmdH::Initialize()
{
    TOxBaseCmdH::Initialize();
    // The first run has no settings yet: they start from the defaults.
    if (Settings.GetCount() == 0)
        SetDefaultSettings(Settings);
    SetCmdHandler(chkMain, this);
    FController = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
    if (FController) {
        FPreviousStateHandler = FController->OnRepositoryStateChanged;
        FController->OnRepositoryStateChanged = [this](const QString& repositoryId, quint8 state, int agentKind) {
            RepositoriesChanged(FController, repositoryId, state, agentKind != 0);
        };
    }
    TDM1* dm = DM1();
    if (dm && FController && dm->NavTreeList().Count() > 0) {
        const TOxRQId rootId { FController->GetDefaultRepositoryId(), QString(OxRootItemId) };
        TOxNavTreeRec* top = dm->NavTreeList().GetItem(0);
        if (top && top->TreeModel && FindItem(rootId))
            top->TreeModel->PopulateNavTree(rootId);
    }
    FBrowserTextZoom = IntOr(SettingValue(KeyBrowserTextZoom), DefaultBrowserTextZoom);
    if (OnSetMultipleTabRows)
        OnSetMultipleTabRows(MultipleTabRows());
}

void TOxMainCmdH::RunFinalizeStep(const char* name, const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("TOxMainCmdH.Finalize: %1 failed: %2")
                     .arg(QLatin1String(name), QString::fromUtf8(error.what())),
            1);
    } catch (...) {
        DebugLog(QStringLiteral("TOxMainCmdH.Finalize: %1 failed").arg(QLatin1String(name)), 1);
    }
}

void TOxMainCmdH::Finalize()
{
    // Each step on its own: one that fails must not keep the others, least
    // of all the saving of the settings, from running.
    RunFinalizeStep("navigation trees", [] {
        TDM1* dm = DM1();
        if (!dm)
            return;
        TOxNavTreeList& trees = dm->NavTreeList();
        for (int i = trees.Count() - 1; i >= 0; --i) {
            if (TOxNavTreeRec* rec = trees.GetItem(i); rec && rec->TreeModel)
                rec->TreeModel->ClearNodes();
            trees.Delete(i);
        }
    });
    RunFinalizeStep("panes", [this] {
        if (OnReleasePanes)
            OnReleasePanes();
    });
    RunFinalizeStep("tabbed items", [this] {
        if (OnClearTabbedItems)
            OnClearTabbedItems();
    });
    RunFinalizeStep("work offline", [this] {
        if (OfflineSetByProgram) {
            OfflineSetByProgram = false;
            SetWorkingOffline(false);
        }
    });
    RunFinalizeStep("hover timer", [this] { FHoverTimer.stop(); });
    RunFinalizeStep("repository events", [this] {
        if (FController)
            FController->OnRepositoryStateChanged = FPreviousStateHandler;
        FController = nullptr;
        FPreviousStateHandler = nullptr;
    });
    if (CmdHandler(chkMain) == this)
        SetCmdHandler(chkMain, nullptr);
    TOxBaseCmdH::Finalize();
}

bool TOxMainCmdH::CloseQuery()
{
    FClosingQuery = true;
    struct TClear {
        bool& Flag;
        ~TClear() { Flag = false; }
    } clear { FClosingQuery };
    for (TOxCmdHandlerKind kind : { chkDocument, chkEmail, chkNotes, chkTasks, chkDiscussions, chkHighlights })
        if (TOxBaseCmdH* handler = CmdHandler(kind); handler && !handler->CloseQuery())
            return false;
    return true;
}

void TOxMainCmdH::PageFormActivated(QObject* form)
{
    if (!form)
        return;
    if (auto* page = dynamic_cast<IOxBrowserPageForm*>(form)) {
        auto* doc = dynamic_cast<IOxDocCmdH*>(CmdHandler(chkDocument));
        if (doc)
            doc->BrowserTitleChanged(form);
        if (OnSetAddressText)
            OnSetAddressText(page->PageUrl());
        if (OnSetOpticalZoomText)
            OnSetOpticalZoomText(QString::number(page->ZoomPercent()) + QLatin1Char('%'));
        if (OnSetPopupIndicators) {
            const bool allowed = doc && doc->PopupsAllowed();
            const int popups = !allowed ? 4 : MasterPopupsBlocked ? 2 : -1;
            OnSetPopupIndicators(popups, page->PopupBlocked() ? 3 : -1);
        }
        return;
    }
    if (auto* pane = dynamic_cast<IOxReloadOnActivate*>(form); pane && pane->ReloadPending())
        pane->Reload();
}

bool TOxMainCmdH::FindOwnCommand(
    const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run)
{
    if (command == QLatin1String("CopyCvItemRefsToClipboard")) {
        can = [this](QObject* target) { return CanCopyCvItemRefsToClipboard(target); };
        run = [this](QObject* target) { CopyCvItemRefsToClipboard(target); };
        return true;
    }
    return FindLockCommand(command, can, run);
}
