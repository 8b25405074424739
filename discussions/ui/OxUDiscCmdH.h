#pragma once

#include "OxUBaseCmdH.h"
#include "OxUDiscTreeModel.h"

#include <QPointer>

// The command handler of the discussions area: one per process, behind the
// main window's discussion actions. The thread commands act on the rows
// selected in the discussion tree that shows a group.
class TOxDiscCmdH : public TOxBaseCmdH {
    Q_OBJECT

public:
    // Raises code 3 when another instance lives.
    explicit TOxDiscCmdH(QObject* owner = nullptr);
    ~TOxDiscCmdH() override;

    int GetActionHandlerKind() const override;
    QString GetCmdHName() const override { return QStringLiteral("Discussions"); }
    bool FindOwnCommand(
        const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run) override;
    bool FindOwnUndoableCommand(const QString& command, TOxOwnUndoableCommand& found) override;
    bool EditItemProperties(const TOxRQIdList& itemIds, quint8 itemType, TOxCmdHUndoData*& undoData) override;

    // The tree of the shown group, or none; the tree pane sets it.
    void SetShownGroupTree(TOxDiscTreeModel* tree) { FTree = tree; }
    // The rows the user selected in it.
    std::function<QStringList()> SelectedPostingIds;

private:
    // A group is shown and rows of it are selected.
    bool HasSelectedPostings() const;

    QPointer<TOxDiscTreeModel> FTree;
};
