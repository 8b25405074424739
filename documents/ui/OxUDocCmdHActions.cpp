/*
 * Turns the document rows of the action table into action objects and routes their updates and
 * runs to whoever can answer them. A command's enum value gives its name, and KindOf picks the
 * route: the HTML editor around the target, a browser page's own QAction, or a command looked up
 * by name in the running document handler. The route is worked out anew at each update and run, so
 * an editor, page or handler that comes or goes is noticed the next time. Undoable commands go one
 * step further: the data their run returns becomes an undo entry, and replaying it looks the
 * command up again by the same name.
 */
#include "OxUDocCmdHActions.h"

#include "OxBrowserView.h"
#include "OxDocForms.h"
#include "OxFormBrowser.h"
#include "OxHighlightBrowser.h"
#include "OxHtmlEditorForm.h"
#include "OxLocalize.h"
#include "OxMainActionTable.h"
#include "OxUCmdHActionHandler.h"
#include "OxUCmdHooks.h"
#include "OxUDocCmdH.h"
#include "OxUMCComProcsLookup.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QSet>

#include <memory>

namespace {

// clang-format off
const char* const ActionTypeNames[] = {
    "docaHtmlEditUndo", "docaHtmlEditRedo", "docaBold", "docaItalic", "docaUnderline", "docaAlignLeft",
    "docaAlignCenter", "docaAlignRight", "docaIndent", "docaOutdent", "docaBulletList", "docaNumberedList",
    "docaInsertHyperlink", "docaInsertPicture", "docaInsertHR", "docaFormatFont", "docaSubscript",
    "docaSuperscript", "docaStrikeThrough", "docaFontName", "docaFontSize", "docaTextColor",
    "docaTextBackgroundColor", "docaBack", "docaForward", "docaStop", "docaGoHome", "docaNewFloatingBrowser",
    "docaNewTabbedBrowser", "docaNewBlankTabbedBrowser", "docaOpenLinkInNewTabbedBrowser",
    "docaOpenLinkInNewBackgroundTabbedBrowser", "docaOpenLinkInNewFloatingBrowser", "docaCopyHyperlink",
    "docaViewSource", "docaSavePictureAs", "docaSaveTargetAs", "docaImportWebContent", "docaSynchronizeTopics",
    "docaManageDynSiteParams", "docaBulkUrlModify", "docaManageDirWatchers", "docaPrevHighlight",
    "docaNextHighlight", "docaToggleDragBand", "docaHighlightWords", "docaCopyRefToClipboard",
};
// Indexed by TOxDocCmdHUndoableActionType, as the list above is by TOxDocCmdHActionType, so both
// must keep the order of their enums. OxNewDocCmdHAction also compares these strings with the
// table's kinds, so a spelling that differs from the table leaves that row without an action.
const char* const UndoableActionTypeNames[] = {
    "docuaNewTopic", "docuaNewTopicFromCurBwsrPage", "docuaNewBlankDocument", "docuaImportFilesAsTopics",
    "docuaImportIEFavorites",
};
// clang-format on
static_assert(std::size(ActionTypeNames) == OxDocCmdHActionTypeCount);
// The counts catch a name left out or added, but not two names swapped, which would give each
// command the other's behaviour.
static_assert(std::size(UndoableActionTypeNames) == OxDocCmdHUndoableActionTypeCount);

// Who answers a command: the HTML editor, the browser page's own action,
// the browser page's link under the mouse, always the handler, or the
// handler's own command of that name.
enum TRowKind { rkEditor, rkBrowser, rkLink, rkAlways, rkHandler };

TRowKind KindOf(TOxDocCmdHActionType type)
{
    // Relies on the order of the enum: the editor's commands are the values 0 (docaHtmlEditUndo)
    // to 22 (docaTextBackgroundColor). A new editor command has to go before that last one, and a
    // command of another kind after it.
    if (type <= docaTextBackgroundColor)
        return rkEditor;
    switch (type) {
    case docaBack:
    case docaForward:
    case docaStop:
    case docaGoHome:
    case docaViewSource:
    case docaSavePictureAs:
    case docaSaveTargetAs:
        return rkBrowser;
    case docaOpenLinkInNewTabbedBrowser:
    case docaOpenLinkInNewBackgroundTabbedBrowser:
    case docaOpenLinkInNewFloatingBrowser:
    case docaCopyHyperlink:
        return rkLink;
    case docaNewFloatingBrowser:
    case docaNewTabbedBrowser:
    case docaNewBlankTabbedBrowser:
    case docaManageDynSiteParams:
    case docaBulkUrlModify:
        return rkAlways;
    // A command not listed above needs a handler command of its own name; without one it stays
    // disabled.
    default:
        return rkHandler;
    }
}

// The handler's command name ("docaBulkUrlModify" names "BulkUrlModify"),
// the editor's ("docaHtmlEditUndo" names "Undo") and the browser's action
// ("docaBack" names "actBack").
QString CommandName(TOxDocCmdHActionType type)
{
    return OxCommandOfKind(OxDocCmdHActionTypeName(type));
}

QString EditorCommand(TOxDocCmdHActionType type)
{
    QString command = CommandName(type);
    // Only undo and redo carry this prefix of eight letters; "docaBold" comes through as plain
    // "Bold".
    if (command.startsWith(QLatin1String("HtmlEdit")))
        command.remove(0, 8);
    return command;
}

// Null while no document handler runs, so it is asked again at each use and not kept.
TOxBaseCmdH* DocHandler()
{
    return CmdHandler(chkDocument);
}

// Climbs from the target through its parents, so a control inside the editor finds the form that
// holds it. Unlike BrowserOf it has no fallback to a form shown last.
IOxHtmlEditorForm* EditorOf(QObject* target)
{
    for (QObject* at = target; at; at = at->parent())
        if (auto* editor = dynamic_cast<IOxHtmlEditorForm*>(at))
            return editor;
    return nullptr;
}

// The target's browser page, else the one shown last.
TFormBrowser* BrowserOf(QObject* target)
{
    for (QObject* at = target; at; at = at->parent())
        if (auto* page = qobject_cast<TFormBrowser*>(at))
            return page;
    auto* documents = dynamic_cast<TOxDocCmdH*>(DocHandler());
    return documents ? OxFormOf(documents->ActiveBrowserPage()) : nullptr;
}

// False without a handler as well as for an unknown name, so callers may dereference DocHandler()
// once this has answered true.
bool FindDocCommand(const QString& name, TOxHandlerCommand& command)
{
    TOxBaseCmdH* handler = DocHandler();
    return handler && OxFindHandlerCommand(*handler, name, command);
}

// The keys held now, as the key events tell them: a shortcut's key is held
// while its action runs from the keyboard, never from a click.
class TKeyTracker : public QObject {
public:
    // Created at the first call, owned by the application and installed as its event filter. This
    // runs once, so the first call has to come after the application object exists, or the tracker
    // would get no keys.
    static TKeyTracker& Instance()
    {
        static TKeyTracker* tracker = [] {
            auto* made = new TKeyTracker();
            if (QCoreApplication* app = QCoreApplication::instance()) {
                made->setParent(app);
                app->installEventFilter(made);
            }
            return made;
        }();
        return *tracker;
    }
    // Compares the first key combination of the shortcut only, and the modifiers must match
    // exactly: for Ctrl+T, holding Ctrl+Shift+T answers false. The modifiers come from the hook,
    // not from the tracked keys; with no hook installed none count as held, and a shortcut with
    // Ctrl is then never down.
    bool IsShortCutDown(const QKeySequence& shortcut) const
    {
        if (shortcut.isEmpty())
            return false;
        const QKeyCombination combination = shortcut[0];
        const Qt::KeyboardModifiers held
            = CmdUiHooks().KeyboardModifiers ? CmdUiHooks().KeyboardModifiers() : Qt::NoModifier;
        return held == combination.keyboardModifiers() && FHeld.contains(combination.key());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // A key that sets off a shortcut arrives as ShortcutOverride and may never follow as
        // KeyPress, so both are recorded, and the set absorbs doubles. Auto-repeat sends releases
        // while the key is still down; those must not remove it.
        if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress)
            FHeld.insert(Qt::Key(static_cast<QKeyEvent*>(event)->key()));
        else if (type == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat())
            FHeld.remove(Qt::Key(static_cast<QKeyEvent*>(event)->key()));
        // The tracker only listens: the event goes on to its receiver.
        return QObject::eventFilter(watched, event);
    }

private:
    QSet<Qt::Key> FHeld;
};

} // namespace

// A value past the end gives an empty name instead of reading beyond the table. The enum is
// unsigned, so the upper bound is enough.
QString OxDocCmdHActionTypeName(TOxDocCmdHActionType type)
{
    return type < OxDocCmdHActionTypeCount ? QLatin1String(ActionTypeNames[type]) : QString();
}

QString OxDocCmdHUndoableActionTypeName(TOxDocCmdHUndoableActionType type)
{
    return type < OxDocCmdHUndoableActionTypeCount ? QLatin1String(UndoableActionTypeNames[type]) : QString();
}

TOxDocCmdHAction::TOxDocCmdHAction(TOxDocCmdHActionType type, QObject* owner)
    : TOxDocCmdHBaseAction(owner)
    , ActionType(type)
{
    // Starts the tracker early, so that it is listening when the shortcut is first pressed.
    // Created only in DoExecute, it would have missed that key going down.
    if (type == docaNewTabbedBrowser)
        TKeyTracker::Instance();
}

int TOxDocCmdHAction::GetCaptionId() const
{
    return OxCommandCaptionId(OxDocCmdHActionTypeName(ActionType));
}

void TOxDocCmdHAction::DoUpdate(QObject* target)
{
    bool enabled = false;
    try {
        if (!DocHandler()) {
            SetEnabled(false);
            return;
        }
        switch (KindOf(ActionType)) {
        case rkEditor:
            if (IOxHtmlEditorForm* editor = EditorOf(target)) {
                bool checked = false;
                enabled = editor->UpdateCommand(EditorCommand(ActionType), checked);
                SetChecked(checked);
            }
            break;
        case rkBrowser:
            if (TFormBrowser* page = BrowserOf(target)) {
                // The page brings its own actions up to date first, since their enabled state is
                // read right after. A page without an action of that name leaves the command
                // disabled.
                page->UpdateActions();
                const QAction* own = page->Action(QLatin1String("act") + CommandName(ActionType));
                enabled = own && own->isEnabled();
            }
            break;
        case rkAlways:
            enabled = true;
            if (ActionType == docaNewTabbedBrowser) {
                // The hint says what a click does now.
                SetHint(IsCtrlDown() ? GetLocalizedText(770, GetCaption())
                                     : GetLocalizedText(771, QStringLiteral("New Blank Tabbed Browser")));
            }
            break;
        case rkLink:
            // A link command needs a page first, and then passes the same test as a handler
            // command, whose Can asks whether the mouse is on a link.
            if (!BrowserOf(target))
                break;
            [[fallthrough]];
        case rkHandler: {
            TOxHandlerCommand command;
            enabled = FindDocCommand(CommandName(ActionType), command) && command.Can(*DocHandler(), target);
            if (ActionType == docaToggleDragBand) {
                // A disabled command is also unchecked, so the button does not stay pressed when
                // the page goes away.
                TFormBrowser* page = enabled ? BrowserOf(target) : nullptr;
                SetChecked(page && page->BrowserView()->Highlighter()->Highlighter().DragBarShown());
            }
            break;
        }
        }
    } catch (const std::exception&) {
        enabled = false;
    }
    SetEnabled(enabled);
}

void TOxDocCmdHAction::DoExecute(QObject* target)
{
    TOxBaseCmdH* handler = DocHandler();
    if (!handler)
        return;
    try {
        QString name = CommandName(ActionType);
        // Editor and browser commands end inside this switch; the other kinds leave it and are
        // looked up by name below.
        switch (KindOf(ActionType)) {
        case rkEditor:
            if (IOxHtmlEditorForm* editor = EditorOf(target))
                editor->ExecuteCommand(EditorCommand(ActionType));
            return;
        case rkBrowser:
            if (TFormBrowser* page = BrowserOf(target))
                if (QAction* own = page->Action(QLatin1String("act") + name); own && own->isEnabled())
                    own->trigger();
            return;
        case rkLink:
            if (!BrowserOf(target))
                return;
            break;
        default:
            break;
        }
        if (ActionType == docaNewTabbedBrowser) {
            // A click with Ctrl held copies the page; the shortcut (which
            // holds Ctrl too) and a plain click open a blank tab.
            const bool blank = !IsCtrlDown() || TKeyTracker::Instance().IsShortCutDown(QKeySequence(Shortcut));
            // With Ctrl+T as the shortcut: a plain click holds no Ctrl, so the tab is blank; Ctrl
            // with a click holds no T, so the page is copied; Ctrl+T on the keyboard holds both,
            // so the tab is blank again.
            name = blank ? QStringLiteral("NewBlankTabbedBrowser") : QStringLiteral("NewTabbedBrowserFromPage");
        }
        // Data returned by the run is taken over only to be deleted at once, because plain
        // commands leave no undo entry.
        TOxHandlerCommand command;
        if (FindDocCommand(name, command))
            std::unique_ptr<TOxCmdHUndoData>(command.Run(*handler, target));
    } catch (const std::exception& error) {
        ReportCommandFailure(error);
    }
}

TOxDocCmdHUndoableAction::TOxDocCmdHUndoableAction(TOxDocCmdHUndoableActionType type, QObject* owner)
    : TOxDocCmdHBaseUndoableAction(owner)
    , ActionType(type)
{
}

int TOxDocCmdHUndoableAction::GetCaptionId() const
{
    return OxCommandCaptionId(OxDocCmdHUndoableActionTypeName(ActionType));
}

void TOxDocCmdHUndoableAction::DoUpdate(QObject* target)
{
    bool enabled = false;
    try {
        TOxHandlerCommand command;
        // Without a handler the lookup is false and *DocHandler() is not evaluated, so no separate
        // null test is needed here.
        enabled = FindDocCommand(OxCommandOfKind(OxDocCmdHUndoableActionTypeName(ActionType)), command)
            && command.Can(*DocHandler(), target);
    } catch (const std::exception&) {
        enabled = false;
    }
    SetEnabled(enabled);
}

void TOxDocCmdHUndoableAction::DoExecute(QObject* target)
{
    TOxHandlerCommand command;
    try {
        if (!FindDocCommand(OxCommandOfKind(OxDocCmdHUndoableActionTypeName(ActionType)), command))
            return;
        std::unique_ptr<TOxCmdHUndoData> undoData(command.Run(*DocHandler(), target));
        // A run that returns no data leaves nothing to undo, and no entry is made.
        if (!undoData)
            return;
        // ReplayDocCommand hands the data back to this owner, so it is noted now unless the run
        // has already named one.
        if (!undoData->OwnerCmdH)
            undoData->OwnerCmdH = DocHandler();
        CreateUndoAction(std::move(undoData));
    } catch (const std::exception& error) {
        ReportCommandFailure(error);
    }
}

namespace {

// Undo and redo share this path and differ only in the step chosen. Nothing happens when the entry
// carries other data, the name is no longer known or the command lacks that step.
void ReplayDocCommand(const QString& name, TOxBasicUndoAction* entry, bool undo)
{
    auto* undoData = entry ? dynamic_cast<TOxCmdHUndoData*>(entry->GetUndoData()) : nullptr;
    TOxHandlerCommand command;
    if (!undoData || !FindDocCommand(name, command))
        return;
    const auto& step = undo ? command.Undo : command.Redo;
    // The recorded owner goes first; when the entry has none, the handler running now takes its
    // place.
    TOxBaseCmdH* owner = undoData->OwnerCmdH ? undoData->OwnerCmdH.data() : DocHandler();
    if (!step || !owner)
        return;
    try {
        step(*owner, *undoData);
    } catch (const std::exception& error) {
        ReportCommandFailure(error);
    }
}

} // namespace

void TOxDocCmdHUndoableAction::DoUndo(TOxBasicUndoAction* entry)
{
    ReplayDocCommand(OxCommandOfKind(OxDocCmdHUndoableActionTypeName(ActionType)), entry, true);
}

void TOxDocCmdHUndoableAction::DoRedo(TOxBasicUndoAction* entry)
{
    ReplayDocCommand(OxCommandOfKind(OxDocCmdHUndoableActionTypeName(ActionType)), entry, false);
}

TOxMCAction* OxNewDocCmdHAction(const TOxMainActionDef& action, QObject* owner)
{
    TOxMCAction* made = nullptr;
    // Class and kind must both match. A hit ends this loop and, through the same test of made,
    // skips the next one.
    for (int type = 0; type < OxDocCmdHActionTypeCount && !made; ++type)
        if (action.Class == QLatin1String("TOxDocCmdHAction") && action.Kind == QLatin1String(ActionTypeNames[type])) {
            auto* plain = new TOxDocCmdHAction(TOxDocCmdHActionType(type), owner);
            // DoExecute needs the keys to tell the shortcut from a click with Ctrl.
            plain->Shortcut = action.Shortcut;
            made = plain;
        }
    for (int type = 0; type < OxDocCmdHUndoableActionTypeCount && !made; ++type)
        if (action.Class == QLatin1String("TOxDocCmdHUndoableAction")
            && action.Kind == QLatin1String(UndoableActionTypeNames[type]))
            made = new TOxDocCmdHUndoableAction(TOxDocCmdHUndoableActionType(type), owner);
    if (!made)
        return nullptr;
    QString caption = action.Caption;
    // Menu marks are dropped from the caption: "&Modify..." becomes "Modify".
    caption.remove(QLatin1Char('&'));
    made->SetCaption(caption.remove(QStringLiteral("...")));
    made->SetHint(OxActionHintText(action));
    made->Tag = action.Tag;
    return made;
}
#include "moc_OxUDocCmdHActions.cpp"
