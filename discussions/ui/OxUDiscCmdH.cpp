#include "OxUDiscCmdH.h"

#include "OxUDiscServerCommands.h"
#include "OxUDiscTreeModel.h"

TOxDiscCmdH::TOxDiscCmdH(QObject* owner)
    : TOxBaseCmdH(owner)
{
    ClaimSingleInstance(QStringLiteral("TOxDiscCmdH"));
    setObjectName(QStringLiteral("DiscCmdH"));
}

TOxDiscCmdH::~TOxDiscCmdH() = default;

int TOxDiscCmdH::GetActionHandlerKind() const
{
    return ahDiscCmdH;
}

bool TOxDiscCmdH::HasSelectedPostings() const
{
    return FTree && SelectedPostingIds && !SelectedPostingIds().isEmpty();
}

bool TOxDiscCmdH::FindOwnCommand(
    const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run)
{
    static const QStringList threadCommands
        = { QStringLiteral("MarkMsgRead"), QStringLiteral("MarkMsgUnread"), QStringLiteral("MarkConvRead"),
              QStringLiteral("WatchConv"), QStringLiteral("IgnoreConv"), QStringLiteral("GetNewHeaders"),
              QStringLiteral("GetMissingHeaders"), QStringLiteral("NewPost"), QStringLiteral("Reply") };
    if (!threadCommands.contains(command))
        return false;
    // The downloads and the post windows come with the tree pane; until a
    // group is shown every command here stays disabled.
    can = [this](QObject*) { return HasSelectedPostings(); };
    run = [this, command](QObject*) {
        if (!HasSelectedPostings())
            return;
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
    return OxDiscFindServerCommand(*this, command, found);
}

bool TOxDiscCmdH::EditItemProperties(const TOxRQIdList& itemIds, quint8 itemType, TOxCmdHUndoData*& undoData)
{
    return OxDiscEditItemProperties(itemIds, itemType, undoData);
}
