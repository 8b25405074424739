/*
 * Turns a command type into calls on the notes handler. Update asks the handler whether the
 * command may run on a control, and Execute runs it and passes the undo data it gets back to
 * PushUndoStep with the action's type and text. When that step is undone or redone, Run reads the
 * data from the step and picks the matching handler method by the same type. The handler is looked
 * up afresh on every call, so the action keeps no pointer to it and a missing handler makes the
 * call do nothing.
 */
#include "OxUNotesCmdHActions.h"

#include "OxLocalize.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNotesCmdH.h"
#include "OxUPrompt.h"

TOxNotesCmdHUndoableAction::TOxNotesCmdHUndoableAction(
    TOxNotesCmdHUndoableActionType type, const QString& caption, QObject* parent)
    : QAction(parent)
    , FType(type)
{
    // An id of 0 means there is no localized text for this type, so the caption passed in is shown
    // unchanged; otherwise it is only the fallback text given to GetLocalizedText.
    const int id = CaptionTextId(type);
    setText(id ? GetLocalizedText(id, caption) : caption);
}

int TOxNotesCmdHUndoableAction::CaptionTextId(TOxNotesCmdHUndoableActionType type)
{
    switch (type) {
    case ntuaNewNote:
        return 741;
    case ntuaInsertFiles:
        return 749;
    case ntuaDropFiles:
        return 750;
    case ntuaDelete:
        return 747;
    case ntuaEditorChange:
        break;
    }
    return 0;
}

bool TOxNotesCmdHUndoableAction::Update(QObject* target)
{
    TOxNotesCmdH* handler = TOxNotesCmdH::Instance();
    // Stays false when there is no notes handler, so the action is then disabled rather than left
    // in its last state.
    bool enabled = false;
    if (handler) {
        switch (FType) {
        case ntuaNewNote:
            enabled = handler->CanNewNote(target);
            break;
        case ntuaInsertFiles:
            enabled = handler->CanInsertFiles(target);
            break;
        case ntuaDropFiles:
            enabled = handler->CanDropFiles(target);
            break;
        case ntuaEditorChange:
            enabled = true;
            break;
        case ntuaDelete:
            enabled = handler->CanDelete(target);
            break;
        }
    }
    setEnabled(enabled);
    return enabled;
}

void TOxNotesCmdHUndoableAction::Execute(QObject* target)
{
    TOxNotesCmdH* handler = TOxNotesCmdH::Instance();
    if (!handler)
        return;
    try {
        std::unique_ptr<TOxCmdHUndoData> data;
        switch (FType) {
        case ntuaNewNote:
            data.reset(handler->NewNote(target));
            break;
        case ntuaInsertFiles:
            data.reset(handler->InsertFiles(target));
            break;
        case ntuaDropFiles:
            data.reset(handler->DropFiles(target));
            break;
        case ntuaDelete:
            data.reset(handler->Delete(target));
            break;
        // An editor change has no operation to run from here, so data stays null and no step is
        // pushed. Run still handles this type for undo and redo.
        case ntuaEditorChange:
            break;
        }
        if (data)
            handler->PushUndoStep(FType, text(), std::move(data));
    } catch (const std::exception& error) {
        ReportCommandFailure(error);
    }
}

void TOxNotesCmdHUndoableAction::Undo(TOxBasicUndoAction* action)
{
    Run(action, true);
}

void TOxNotesCmdHUndoableAction::Redo(TOxBasicUndoAction* action)
{
    Run(action, false);
}

void TOxNotesCmdHUndoableAction::Run(TOxBasicUndoAction* action, bool undo)
{
    TOxNotesCmdH* handler = TOxNotesCmdH::Instance();
    // The cast gives null for a step without undo data or with data of another class, and Run then
    // returns without touching the handler.
    auto* data = action ? dynamic_cast<TOxCmdHUndoData*>(action->GetUndoData()) : nullptr;
    if (!handler || !data)
        return;
    try {
        switch (FType) {
        case ntuaNewNote:
            undo ? handler->UndoNewNote(*data) : handler->RedoNewNote(*data);
            break;
        case ntuaInsertFiles:
            undo ? handler->UndoInsertFilesCmd(*data) : handler->RedoInsertFilesCmd(*data);
            break;
        case ntuaDropFiles:
            undo ? handler->UndoDropFiles(*data) : handler->RedoDropFiles(*data);
            break;
        case ntuaEditorChange:
            undo ? handler->UndoEditorChange(*data) : handler->RedoEditorChange(*data);
            break;
        case ntuaDelete:
            undo ? handler->UndoDeleteCmd(*data) : handler->RedoDeleteCmd(*data);
            break;
        }
    } catch (const std::exception& error) {
        ReportCommandFailure(error);
    }
}
#include "moc_OxUNotesCmdHActions.cpp"
