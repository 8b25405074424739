#include "OxUDiscCmdH.h"

#include "OxDataModule.h"
#include "OxFormMain.h"
#include "OxMainActions.h"
#include "OxPaneDiscTree.h"
#include "OxPanePageCtrls.h"
#include "OxPageCtrls.h"
#include "OxUCmdHooks.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDiscTreeModel.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"

#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>
#include <QTreeView>

namespace {

TFormMain* MainForm()
{
    return qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
}

TOxMainCmdH* MainHandler()
{
    return qobject_cast<TOxMainCmdH*>(CmdHandler(chkMain));
}

} // namespace

TOxDiscCmdH::TOxDiscCmdH(QObject* owner)
    : TOxBaseCmdH(owner)
{
    ClaimSingleInstance(QStringLiteral("TOxDiscCmdH"));
    setObjectName(QStringLiteral("DiscCmdH"));
}

TOxDiscCmdH::~TOxDiscCmdH()
{
    delete FPane.data();
}

int TOxDiscCmdH::GetActionHandlerKind() const
{
    return ahDiscCmdH;
}

void TOxDiscCmdH::Finalize()
{
    TOxBaseCmdH::Finalize();
    // The last group's quick table is saved at exit.
    if (FPane) {
        try {
            FPane->CloseGroup();
        } catch (const std::exception&) {
        }
    }
}

bool TOxDiscCmdH::CloseQuery()
{
    if (FPane)
        FPane->CloseGroup();
    return true;
}

void TOxDiscCmdH::BindPane(TPaneDiscTree* pane)
{
    QPointer<TFormMain> window = MainForm();
    pane->OnStatusText = [window](const QString& text) {
        if (!window)
            return;
        if (text.isEmpty())
            window->statusBar()->clearMessage();
        else
            window->statusBar()->showMessage(text);
    };
    pane->OnProgress = [window](int position, int max) {
        auto* bar = window ? window->findChild<QProgressBar*>(QStringLiteral("ProgressBar")) : nullptr;
        if (!bar)
            return;
        if (max <= 0) {
            bar->reset();
            bar->hide();
            return;
        }
        bar->setRange(0, max);
        bar->setValue(position);
        bar->show();
    };
    // The rows' pop-up menu is the window's posting menu.
    TDM1* dm = DM1();
    QPointer<QMenu> menu;
    if (auto* actions = dm ? qobject_cast<TOxMainActions*>(dm->GetControl(QStringLiteral("MainActions"))) : nullptr)
        menu = actions->Menu(QStringLiteral("PostPopup"));
    pane->OnContextMenu = [menu](const QPoint& globalPos) {
        if (menu)
            menu->popup(globalPos);
    };
    pane->OnOpenPosting = [this](const TOxRQId& relshipId, TOxOpenLocation location) {
        OpenItemById(relshipId, location, olmDefault, omodDefault);
    };
}

TPaneDiscTree* TOxDiscCmdH::ShowDiscTreePane()
{
    TFormMain* window = MainForm();
    TPanePageCtrls* pages = window ? window->PanePageCtrls() : nullptr;
    if (!FPane) {
        std::unique_ptr<TPaneDiscTree> pane(TFormOxBase::Create<TPaneDiscTree>());
        pane->SetUp();
        BindPane(pane.get());
        FPane = pane.release();
        if (pages) {
            TOxMainCmdH* main = MainHandler();
            const int control = main && main->ListOpenLocationAux() ? 1 : 0;
            pages->PageControlInfoList().GetItem(control).DockFormInNewTab(FPane, NullRQId, true, true, NullRQId);
            if (control == 1)
                if (TDM1* dm = DM1())
                    dm->SetSplitViewVisible(true);
        }
        return FPane;
    }
    int control = -1;
    int tab = -1;
    if (pages && pages->PageControlInfoList().FindTabByForm(FPane, control, tab)) {
        TOxPageControlInfo& holder = pages->PageControlInfoList().GetItem(control);
        holder.PageControl->SetActivePageIndex(holder.PageControl->IndexOfPage(holder.Tabs.GetItem(tab)->Sheet));
    } else if (pages) {
        // Its tab was closed: it comes back as a new one.
        pages->PageControlInfoList().GetItem(0).DockFormInNewTab(FPane, NullRQId, true, true, NullRQId);
    }
    FPane->show();
    return FPane;
}

bool TOxDiscCmdH::CanOpenItem(const std::shared_ptr<IOxCvRelationship>&, TOxOpenLocation location,
    TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    return (location == olocDefault || location == olocFloatingWin) && modifier == olmDefault
        && (mode == omodDefault || mode == omodReadWrite);
}

void TOxDiscCmdH::OpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
    TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    Q_UNUSED(location);
    Q_UNUSED(modifier);
    Q_UNUSED(mode);
    if (!relationship)
        return;
    const auto item = FindItem(relationship->GetToItemRQId());
    if (!item) {
        ShowItemNotFoundMessage();
        return;
    }
    if (!CheckItemAccess(item, 1)) {
        ShowAccessDenied(relationship->GetCaption());
        return;
    }
    switch (item->GetItemType()) {
    case OxItemTypeDiscGroup:
        ShowDiscTreePane()->ShowGroup(relationship->GetRQId());
        break;
    default:
        break;
    }
}

bool TOxDiscCmdH::QueryDeleteItems(const TOxRQIdList& itemIds, bool permanently)
{
    Q_UNUSED(permanently);
    if (!FPane || FPane->GetGroupRelship().EntityId.isEmpty())
        return true;
    const TOxRQId shown = FPane->GetGroupItemRQId();
    for (int i = itemIds.GetCount() - 1; i >= 0; --i) {
        const auto relationship = FindRelship(*itemIds.GetItem(i));
        if (relationship && relationship->GetToItemRQId() == shown) {
            FPane->CloseGroup();
            break;
        }
    }
    return true;
}

bool TOxDiscCmdH::TargetInPane(QObject* target) const
{
    if (!FPane || !target || FPane->GetGroupRelship().EntityId.isEmpty() || !FPane->Store())
        return false;
    auto* widget = qobject_cast<QWidget*>(target);
    return widget && (widget == FPane || FPane->isAncestorOf(widget));
}

bool TOxDiscCmdH::GroupTest(QObject* target) const
{
    if (TargetInPane(target))
        return true;
    TOxMainCmdH* main = MainHandler();
    if (!FPane || !FPane->Store() || !main || !main->OnGetSelectedNodes || !target)
        return false;
    QList<TOxRQId> relships;
    QList<TOxRQId> items;
    QList<quint8> types;
    if (!main->OnGetSelectedNodes(target, relships, items, types) || relships.size() != 1)
        return false;
    return types.value(0) == OxItemTypeDiscGroup && relships.first() == FPane->GetGroupRelship();
}

bool TOxDiscCmdH::HasSelectedPostings(QObject* target) const
{
    if (TargetInPane(target))
        return !FPane->GetSelectedPostingIds().isEmpty();
    return FTree && SelectedPostingIds && !SelectedPostingIds().isEmpty();
}

bool TOxDiscCmdH::CanRefresh(QObject* target)
{
    return TargetInPane(target);
}

void TOxDiscCmdH::Refresh(QObject* target)
{
    if (TargetInPane(target))
        FPane->Refresh();
}

bool TOxDiscCmdH::FindOwnCommand(
    const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run)
{
    static const QStringList rowCommands = { QStringLiteral("MarkMsgRead"), QStringLiteral("MarkMsgUnread"),
        QStringLiteral("MarkConvRead"), QStringLiteral("WatchConv"), QStringLiteral("IgnoreConv") };
    if (command == QLatin1String("GetNewHeaders") || command == QLatin1String("GetMissingHeaders")) {
        can = [this](QObject* target) { return GroupTest(target); };
        run = [this, command](QObject* target) {
            if (!GroupTest(target))
                return;
            if (command == QLatin1String("GetNewHeaders"))
                FPane->GetNewHeaders();
            else
                FPane->GetMissingHeaders();
        };
        return true;
    }
    if (command == QLatin1String("NewPost") || command == QLatin1String("Reply")) {
        // The post editor is not there yet.
        can = [](QObject*) { return false; };
        run = [](QObject*) {};
        return true;
    }
    if (!rowCommands.contains(command))
        return false;
    can = [this](QObject* target) { return HasSelectedPostings(target); };
    run = [this, command](QObject* target) {
        if (!HasSelectedPostings(target))
            return;
        if (TargetInPane(target)) {
            const QStringList ids = FPane->GetSelectedPostingIds();
            if (command == QLatin1String("MarkMsgRead"))
                FPane->SetPostingsRead(ids);
            else if (command == QLatin1String("MarkMsgUnread"))
                FPane->SetPostingsUnread(ids);
            else if (command == QLatin1String("MarkConvRead"))
                FPane->SetConversationsRead(ids);
            else if (command == QLatin1String("WatchConv"))
                FPane->SetFocusedThreadWatched(!FPane->IsFocusedThreadWatched());
            else if (command == QLatin1String("IgnoreConv"))
                FPane->SetFocusedThreadIgnored(!FPane->IsFocusedThreadIgnored());
            return;
        }
        const QStringList ids = SelectedPostingIds();
        if (command == QLatin1String("MarkMsgRead"))
            FTree->SetPostingsUnread(ids, false);
        else if (command == QLatin1String("MarkMsgUnread"))
            FTree->SetPostingsUnread(ids, true);
        else if (command == QLatin1String("MarkConvRead"))
            FTree->SetPostingsUnread(FTree->ConversationIds(ids), false);
        else if (command == QLatin1String("WatchConv") || command == QLatin1String("IgnoreConv")) {
            // Each toggles its own state of the thread; the other one goes off.
            const QModelIndex row = FTree->FindRow(ids.first());
            const TOxDiscThreadState own = command == QLatin1String("WatchConv") ? dtsWatched : dtsIgnored;
            const auto now = TOxDiscThreadState(FTree->data(row, TOxDiscTreeModel::ThreadStateRole).toInt());
            FTree->SetThreadState(row, now == own ? dtsNone : own);
        }
    };
    return true;
}

bool TOxDiscCmdH::FindOwnUndoableCommand(const QString& command, TOxOwnUndoableCommand& found)
{
    if (command != QLatin1String("NewServer") && command != QLatin1String("EditDiscGroups"))
        return false;
    // The server page and the subscription dialog are not there yet.
    found.Can = [](QObject*) { return false; };
    found.Run = [](QObject*) -> TOxCmdHUndoData* { return nullptr; };
    found.Undo = [](TOxCmdHUndoData&) {};
    found.Redo = [](TOxCmdHUndoData&) {};
    return true;
}

TPaneDiscTree* TOxDiscCmdH::TreePane() const
{
    return FPane.data();
}
