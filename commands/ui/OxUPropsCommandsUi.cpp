/*
 * Connects two main handler callbacks to the user interface: showing a repository's properties and
 * re-indexing items. The properties go through the regular menu action, queued until the running
 * command is over. Re-indexing goes to the shared command, with a question about child items that
 * it asks only where needed.
 */
#include "OxUPropsCommandsUi.h"

#include "OxAddressBar.h"
#include "OxDataModule.h"
#include "OxFormCvItemList.h"
#include "OxLocalize.h"
#include "OxMainActions.h"
#include "OxUCvAssociation.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"
#include "OxUSearchCommandsUi.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <memory>

// An installed form answers alone. Otherwise Yes gives true with includeChildren set, No gives
// true with it cleared, and Cancel gives false.
bool OxQueryApplyToChildItems(const QString& operation, bool plural, bool& includeChildren)
{
    if (OxQueryApplyToChildItemsForm)
        return OxQueryApplyToChildItemsForm(operation, plural, includeChildren);
    QString text = plural ? QStringLiteral("Apply \"%1\" to the subfolders and child items of the selected items too?")
                          : QStringLiteral("Apply \"%1\" to the subfolders and child items of the selected item too?");
    text = text.arg(operation) + QStringLiteral("\r\nClick \"No\" to apply it to the selection only.");
    const int answer = OxMessageDlg(text, mtConfirmation, mbYes | mbNo | mbCancel);
    includeChildren = answer == mrYes;
    return answer == mrYes || answer == mrNo;
}

void OxBindPropsCommands(TOxMainCmdH& handler, QWidget* window)
{
    QPointer<QWidget> owner = window;
    // A disabled repository opened shows its properties through the
    // item-properties action, which gives the edit its undo entry.
    QPointer<TOxMainCmdH> main = &handler;
    handler.OnEditRepositoryItemProperties = [main](const TOxRQId& relshipId) {
        if (!main)
            return;
        // Once the command that opened the repository is through: commands
        // run one at a time.
        QMetaObject::invokeMethod(
            main.data(),
            [main, relshipId] {
                // Looked up when the queued call runs, not when it is posted, as the data module
                // may be gone by then.
                TDM1* dm = DM1();
                auto* actions
                    = dm ? qobject_cast<TOxMainActions*>(dm->GetControl(QStringLiteral("MainActions"))) : nullptr;
                QAction* action = actions ? actions->Action(QStringLiteral("actItemProperties")) : nullptr;
                if (!main || !action)
                    return;
                // The list tells the action which item to work on. It must be filled before
                // UpdateAction, because a QAction that is disabled ignores trigger, and is emptied
                // afterwards so the item does not carry over to a later use.
                main->ItemPropertiesRQIds.Clear();
                main->ItemPropertiesRQIds.Add(relshipId);
                actions->UpdateAction(action);
                action->trigger();
                main->ItemPropertiesRQIds.Clear();
            },
            Qt::QueuedConnection);
    };
    // The question is passed as a callback, so the command decides whether it is asked at all.
    handler.OnReindexItems = [owner](const TOxRQIdList& relshipIds) {
        OxReindexItemsCommand(relshipIds, owner.data(), [](bool several, bool& includeChildren) {
            return OxQueryApplyToChildItems(
                GetLocalizedText(763, QStringLiteral("Reindex Items")), several, includeChildren);
        });
    };
}
#include "moc_OxUPropsCommandsUi.cpp"
