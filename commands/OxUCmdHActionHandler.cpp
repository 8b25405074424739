/*
 * Maps each main-window table action to a command action, made on first request and cached by
 * name. CommandAction asks the factory registered for the handler's kind first, then looks the
 * command up by name among the base table and the handler's own commands. UpdateAction drives
 * DoUpdate, which asks Can; ExecuteAction drives DoExecute, which calls Run and turns returned
 * undo data into an undo entry. That entry later comes back through DoUndo or DoRedo into Replay.
 * The factory table is shared by the whole process, while the cache belongs to one
 * TOxCmdHActionHandler.
 */
#include "OxUCmdHActionHandler.h"

#include "OxUBaseCmdH.h"
#include "OxUMCActions.h"
#include "OxUMCComProcsLookup.h"

#include <QObject>

#include <functional>

namespace {

using TCommand = TOxHandlerCommand;

// One name serves as the table key, the Can suffix and the method: OX_PLAIN(Save) gives the key
// "Save", CanSave(t) and Save(t). Run returns null, so DoExecute records no undo entry.
#define OX_PLAIN(Name)                                                                                                 \
    {                                                                                                                  \
        QStringLiteral(#Name), TCommand                                                                                \
        {                                                                                                              \
            [](TOxBaseCmdH& h, QObject* t) { return h.Can##Name(t); },                                                 \
                [](TOxBaseCmdH& h, QObject* t) -> TOxCmdHUndoData* {                                                   \
                    h.Name(t);                                                                                         \
                    return nullptr;                                                                                    \
                },                                                                                                     \
                {},                                                                                                    \
            {                                                                                                          \
            }                                                                                                          \
        }                                                                                                              \
    }
// Name is the key and forms the undo and redo methods, while Op forms the Can and Do methods.
// OX_UNDOABLE(Properties, ShowProperties) is found as "Properties", calls CanShowProperties and
// ShowProperties, and is reversed by UndoPropertiesCmd and RedoPropertiesCmd.
#define OX_UNDOABLE(Name, Op)                                                                                          \
    {                                                                                                                  \
        QStringLiteral(#Name), TCommand                                                                                \
        {                                                                                                              \
            [](TOxBaseCmdH& h, QObject* t) { return h.Can##Op(t); },                                                   \
                [](TOxBaseCmdH& h, QObject* t) { return h.Op(t); },                                                    \
                [](TOxBaseCmdH& h, TOxCmdHUndoData& d) { h.Undo##Name##Cmd(d); },                                      \
                [](TOxBaseCmdH& h, TOxCmdHUndoData& d) { h.Redo##Name##Cmd(d); }                                       \
        }                                                                                                              \
    }

// The commands every handler has, by their names in the action table.
const QHash<QString, TCommand>& BaseCommands()
{
    // Built once, on the first call. The lambdas capture nothing and get the handler as an
    // argument, so one table serves every handler.
    static const QHash<QString, TCommand> commands {
        OX_PLAIN(OpenFile),
        OX_PLAIN(Save),
        OX_PLAIN(SaveAs),
        OX_PLAIN(PageSetup),
        OX_PLAIN(Print),
        OX_PLAIN(PrintPreview),
        OX_PLAIN(SelectAll),
        OX_PLAIN(Cut),
        OX_PLAIN(Copy),
        OX_PLAIN(DeleteNoUndo),
        OX_PLAIN(SaveAttachments),
        OX_PLAIN(Refresh),
        OX_PLAIN(FindOnPage),
        { QStringLiteral("Close"),
            TCommand { [](TOxBaseCmdH& h, QObject* t) { return h.CanCloseView(t); },
                [](TOxBaseCmdH& h, QObject* t) -> TOxCmdHUndoData* {
                    // Spelled out because the key "Close" differs from the methods CanCloseView
                    // and CloseView, and OX_PLAIN takes a single name for both.
                    h.CloseView(t);
                    return nullptr;
                },
                {}, {} } },
        OX_UNDOABLE(Properties, ShowProperties),
        OX_UNDOABLE(Paste, Paste),
        OX_UNDOABLE(PasteSpecial, PasteSpecial),
        OX_UNDOABLE(Delete, Delete),
        OX_UNDOABLE(InsertFiles, InsertFiles),
        OX_UNDOABLE(AddKeyword, AddKeyword),
    };
    return commands;
}

#undef OX_PLAIN
#undef OX_UNDOABLE

// One action of the table over the handler's command.
class TCommandAction : public TOxMCUndoableAction {
public:
    TCommandAction(QObject* owner, TOxBaseCmdH* handler, const TCommand& command, const QString& caption, int captionId)
        : TOxMCUndoableAction(owner)
        , FHandler(handler)
        , FCommand(command)
        , FCaptionId(captionId)
    {
        SetCaption(caption);
    }

    int GetCaptionId() const override { return FCaptionId; }

protected:
    void DoUpdate(QObject* target) override
    {
        bool enabled = false;
        try {
            // Can may throw; the action then shows disabled and the exception does not reach the
            // caller of the update.
            enabled = FHandler && FCommand.Can(*FHandler, target);
        } catch (const std::exception&) {
            enabled = false;
        }
        SetEnabled(enabled);
        // Without a Checked function the action's check state is left as it is.
        if (FCommand.Checked) {
            bool checked = false;
            try {
                // Testing enabled first also guards the dereference: enabled can be true only when
                // FHandler was not null.
                checked = enabled && FCommand.Checked(*FHandler, target);
            } catch (const std::exception&) {
                checked = false;
            }
            SetChecked(checked);
        }
    }

    void DoExecute(QObject* target) override
    {
        if (!FHandler)
            return;
        try {
            // Run hands over a raw pointer that this step owns, so the early return below deletes
            // data that gets no undo entry.
            std::unique_ptr<TOxCmdHUndoData> undoData(FCommand.Run(*FHandler, target));
            if (!undoData || !FCommand.Undo)
                return;
            // Data that names no owner is given this handler, so that Replay returns to it; an
            // owner set by the command is kept.
            if (!undoData->OwnerCmdH)
                undoData->OwnerCmdH = FHandler;
            CreateUndoAction(std::move(undoData));
        } catch (const std::exception& error) {
            ReportCommandFailure(error);
        }
    }

    void DoUndo(TOxBasicUndoAction* entry) override { Replay(entry, FCommand.Undo); }
    void DoRedo(TOxBasicUndoAction* entry) override { Replay(entry, FCommand.Redo); }

private:
    // Shared by undo and redo, which differ only in the step passed. The handler named in the data
    // is preferred; if that is null, this action's own handler is used. Without data, handler or
    // step, nothing happens.
    void Replay(TOxBasicUndoAction* entry, const std::function<void(TOxBaseCmdH&, TOxCmdHUndoData&)>& step)
    {
        auto* undoData = dynamic_cast<TOxCmdHUndoData*>(entry->GetUndoData());
        TOxBaseCmdH* owner = undoData && undoData->OwnerCmdH ? undoData->OwnerCmdH.data() : FHandler.data();
        if (!undoData || !owner || !step)
            return;
        try {
            step(*owner, *undoData);
        } catch (const std::exception& error) {
            ReportCommandFailure(error);
        }
    }

    // Turns null when the handler is destroyed, after which an update disables the action and an
    // execute does nothing.
    QPointer<TOxBaseCmdH> FHandler;
    TCommand FCommand;
    int FCaptionId;
};

// Being local to the function, the table is built on first use, so a registration made during
// static initialisation finds it ready.
QHash<int, TOxCommandActionFactory>& CommandActionFactories()
{
    static QHash<int, TOxCommandActionFactory> factories;
    return factories;
}

} // namespace

// A second factory for the same kind replaces the first, and an empty one unregisters the kind.
// Actions already cached by a TOxCmdHActionHandler stay as they were made.
void OxSetCommandActionFactory(TOxActionHandlerKind kind, TOxCommandActionFactory factory)
{
    if (factory)
        CommandActionFactories().insert(kind, std::move(factory));
    else
        CommandActionFactories().remove(kind);
}

// Skips the leading lower-case letters: for "mcuaPasteSpecial" start stops at 4 and "PasteSpecial"
// is returned. Text without such a prefix comes back whole, and text all in lower case gives an
// empty string.
QString OxCommandOfKind(const QString& kind)
{
    int start = 0;
    while (start < kind.size() && kind.at(start).isLower())
        ++start;
    return kind.mid(start);
}

// A base command hides a handler's own command of the same name. On false the command is not
// written. The undoable branch does not set Checked, so callers pass a fresh command, as
// CommandAction does.
bool OxFindHandlerCommand(TOxBaseCmdH& handler, const QString& name, TOxHandlerCommand& command)
{
    if (const auto base = BaseCommands().constFind(name); base != BaseCommands().constEnd()) {
        command = base.value();
        return true;
    }
    TOxOwnUndoableCommand undoable;
    if (handler.FindOwnUndoableCommand(name, undoable)) {
        // The handler's own functions take only the target, so these wrappers ignore the handler
        // argument to fit the common signature.
        command.Can = [can = undoable.Can](TOxBaseCmdH&, QObject* target) { return can(target); };
        command.Run = [run = undoable.Run](TOxBaseCmdH&, QObject* target) { return run(target); };
        command.Undo = [undo = undoable.Undo](TOxBaseCmdH&, TOxCmdHUndoData& d) { undo(d); };
        command.Redo = [redo = undoable.Redo](TOxBaseCmdH&, TOxCmdHUndoData& d) { redo(d); };
        return true;
    }
    std::function<bool(QObject*)> can;
    std::function<void(QObject*)> run;
    if (!handler.FindOwnCommand(name, can, run))
        return false;
    command.Can = [can](TOxBaseCmdH&, QObject* target) { return can(target); };
    command.Run = [run](TOxBaseCmdH&, QObject* target) -> TOxCmdHUndoData* {
        run(target);
        return nullptr;
    };
    command.Undo = nullptr;
    command.Redo = nullptr;
    // The name is captured by value because the command outlives this call.
    command.Checked = [name](TOxBaseCmdH& h, QObject* target) { return h.IsOwnCommandChecked(name, target); };
    return true;
}

TOxCmdHActionHandler::TOxCmdHActionHandler(TOxBaseCmdH* handler)
    : FHandler(handler)
    , FOwner(std::make_unique<QObject>())
{
}

TOxCmdHActionHandler::~TOxCmdHActionHandler() = default;

// Null results are cached too, so an action with no known command is looked up only once.
TOxMCAction* TOxCmdHActionHandler::CommandAction(const TOxMainActionDef& action)
{
    if (auto found = FActions.constFind(action.Name); found != FActions.constEnd())
        return found.value();
    if (FHandler) {
        // The factory comes before the name look-up, so it can take over an action whose name a
        // base command also has. If it returns null, the search goes on below.
        const auto factory = CommandActionFactories().constFind(FHandler->GetActionHandlerKind());
        if (factory != CommandActionFactories().constEnd())
            if (TOxMCAction* made = factory.value()(action, FOwner.get(), FHandler.data())) {
                FActions.insert(action.Name, made);
                return made;
            }
    }
    // An action without an operation code is looked up by its class name, unchanged.
    const QString name = action.Kind.isEmpty() ? action.Class : OxCommandOfKind(action.Kind);
    TCommand command;
    const bool known = FHandler && OxFindHandlerCommand(*FHandler, name, command);
    TOxMCAction* made = nullptr;
    if (known && FHandler) {
        QString caption = action.Caption;
        // Drops menu markup from the caption: "Save &As..." becomes "Save As".
        caption.remove(QLatin1Char('&'));
        made = new TCommandAction(
            FOwner.get(), FHandler, command, caption.remove(QStringLiteral("...")), action.CaptionId);
        made->Tag = action.Tag;
    }
    FActions.insert(action.Name, made);
    return made;
}

// An action without a command is only disabled; its Checked and Visible states keep the values
// passed in.
void TOxCmdHActionHandler::UpdateAction(const TOxMainActionDef& action, TOxActionState& state)
{
    TOxMCAction* command = CommandAction(action);
    if (!command) {
        state.Enabled = false;
        return;
    }
    // Must run before the getters, since DoUpdate sets the enabled and checked states they return.
    command->Update();
    state.Enabled = command->GetEnabled();
    state.Checked = command->GetChecked();
    state.Visible = command->GetVisible();
}

void TOxCmdHActionHandler::ExecuteAction(const TOxMainActionDef& action)
{
    if (TOxMCAction* command = CommandAction(action))
        command->Execute(true);
}

void TOxCmdHActionHandler::SetActionItemId(const TOxMainActionDef& action, const TOxRQId& itemId)
{
    // TCommandAction does not implement this interface, so only an action made by a factory can
    // take the item; for others, or for null, the cast gives null and the id is dropped. The
    // cached action is the one later updated and run, so the id reaches it.
    if (auto* carrier = dynamic_cast<IOxItemCarryingAction*>(CommandAction(action)))
        carrier->SetActionItemId(itemId);
}
