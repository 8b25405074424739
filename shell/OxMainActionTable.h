#pragma once

#include "OxCvInclude.h"

#include <QList>
#include <QString>
#include <QStringList>

// The main window's actions, menus, toolbars and pop-up menus as data: one
// table each, read by the builder in shell/ui (TOxMainActions) and by the
// rules below, which the tests drive without widgets.

// The action lists of the main window; each names the handler that decides
// its actions.
enum TOxActionList {
    alMainCmdH,
    alDocCmdH,
    alNotesCmdH,
    alTasksCmdH,
    alDiscCmdH,
    alEmailCmdH,
    alHighlightCmdH,
    alCommon,
    alRichView,
};

// Who decides whether an action may run and runs it.
enum TOxActionHandlerKind {
    ahMainCmdH,
    ahDocCmdH,
    ahNotesCmdH,
    ahTasksCmdH,
    ahDiscCmdH,
    ahEmailCmdH,
    ahHighlightsCmdH,
    // The main window's own commands (the common actions, the custom zoom).
    ahMainWindow,
};
constexpr int OxActionHandlerKindCount = ahMainWindow + 1;

// Where an action's shortcut works: anywhere in the main window, or only while
// the note editor holds the focus (the rich-text editor's own actions, whose
// keys would otherwise clash with the window's, Ctrl+F for one).
enum TOxShortcutScope {
    ssWindow,
    ssNoteEditor,
};

struct TOxMainActionDef {
    QString Name;
    TOxActionList List;
    // The action's class: tells a handler, for one, whether it is undoable.
    QString Class;
    // The handler's operation code (its ActionType) by name, empty where the
    // class fixes the behaviour, and the Tag of the families that use one.
    QString Kind;
    int Tag = 0;
    QString Caption;
    // Qt's portable key text, empty for none.
    QString Shortcut;
    // Empty where the hint is the caption without "&" and "...".
    QString Hint;
    // A freedesktop icon name, empty for none.
    QString Icon;
    TOxActionHandlerKind Handler;
    TOxShortcutScope Scope;
    // The text id of the caption and hint (0: not localised); the actions of
    // one operation code share it.
    int CaptionId = 0;
};

// The text id of a main or document handler's operation code or class
// ("mcaCut", "TOxMainCmdHNewAssnAction"); 0 for any other.
int OxCommandCaptionId(const QString& kindOrClass);

// Every action once, in the order of their lists.
const QList<TOxMainActionDef>& OxMainActionTable();
// Null for an unknown name.
const TOxMainActionDef* OxFindMainAction(const QString& name);
// The text a hint shows: the action's own, else its caption without "&" and "...".
QString OxActionHintText(const TOxMainActionDef& action);

// ---- Bars ----

enum TOxBarEntryKind {
    // An action by its name; Caption, when set, replaces the action's own.
    beAction,
    // A sub-menu by its name (Caption, when set, replaces the sub-menu's own).
    beSubMenu,
    // A button with its own handler of the main window.
    beButton,
    // The same, with a check mark.
    beCheckButton,
    // A place for a control that another part of the window provides.
    beContainer,
    // A drop-down list of texts (font names and sizes); Name is the action
    // whose state it follows, or its own name when it has no action.
    beCombo,
    // The list of toolbars with check marks.
    beToolbarList,
    // The start of a new group.
    beSeparator,
};

struct TOxBarEntry {
    TOxBarEntryKind Kind;
    QString Name;
    QString Caption;
    // beButton, beCheckButton: the main window's handler; beAction: the
    // pop-up menu shown by the button's drop-down arrow.
    QString Handler;
    // beAction: a hint of its own where the entry shows.
    QString Hint = {};
};

struct TOxMenuDef {
    QString Name;
    QString Caption;
    QList<TOxBarEntry> Items;
    // Emptied and filled again each time it opens.
    bool Rebuilt = false;
};

struct TOxToolbarDef {
    QString Name;
    QString Caption;
    // The row at the top of the window; -1 for a bar docked elsewhere.
    int Row;
    bool WholeRow;
    // Listed under View > Toolbars, where the user shows and hides it.
    bool Listed;
    // Filled at run time with a copy of a page form's toolbar.
    bool Mirror;
    QList<TOxBarEntry> Items;
};

// The menu bar's menus in order.
const QList<TOxMenuDef>& OxMainMenuTable();
// The sub-menus, each by its own name.
const QList<TOxMenuDef>& OxSubMenuTable();
const QList<TOxToolbarDef>& OxToolbarTable();
const QList<TOxMenuDef>& OxPopupMenuTable();
// A menu, sub-menu or pop-up by name; null when there is none.
const TOxMenuDef* OxFindMenuDef(const QString& name);
const TOxToolbarDef* OxFindToolbarDef(const QString& name);
// The texts of a drop-down list (empty for a list filled at run time) and the
// text it starts with.
QStringList OxComboItems(const QString& name);
QString OxComboInitialText(const QString& name);

// ---- Rules that follow the focused form ----

// The kinds of page form whose toolbar and handler the window uses; any other
// form is fkOther, and fkNone is no focused form at all.
enum TOxFormKind {
    fkNone,
    fkOther,
    fkBrowser,
    fkHtmlEditor,
    fkNoteEditor,
    fkDiscPane,
    fkEmail,
};

struct TOxFormTools {
    // Empty when the form brings no toolbar.
    QString Toolbar;
    TOxActionHandlerKind Handler = ahMainWindow;
    bool HasHandler = false;
};
TOxFormTools OxFormTools(TOxFormKind kind);

// The entries of the Insert, Format or Table menu for the focused form; an
// empty list for any other menu.
QList<TOxBarEntry> OxRebuiltMenuEntries(const QString& menuName, TOxFormKind kind);

// What the navigation-tree pop-up appends for the one selected node: an
// action's name, or empty.
QString OxNavTreePopupExtra(int selectedCount, int itemType, const QString& itemEntityId);
// Links the pop-up appends carry this marker; they are removed when it closes.
constexpr int OxNavTreePopupExtraMarker = 0x1234;

// Which page-form toolbars the main and split view toolbars show. The window
// keeps one of these for its lifetime.
class TOxViewToolbarMirror {
public:
    struct TResult {
        // Fill the main view toolbar from this toolbar; empty: leave it.
        QString RefillMain;
        // Empty the main view toolbar: the form in front brings none.
        bool ClearMain = false;
        // Fill the split view toolbar from this toolbar and show it.
        QString RefillAux;
        bool HideAux = false;
        // The address box is to be fitted (a document-handler toolbar).
        bool FitMainAddress = false;
        bool FitAuxAddress = false;
    };
    // The forms in the main and in the split page area.
    TResult Update(TOxFormKind mainForm, bool splitVisible, TOxFormKind splitForm);
    // Forgets both names, so that the next update fills both bars again.
    void Forget();
    const QString& MainName() const { return FMainName; }
    const QString& AuxName() const { return FAuxName; }

private:
    QString FMainName;
    QString FAuxName;
};

// ---- Handlers ----

struct TOxActionState {
    bool Enabled = false;
    bool Checked = false;
    bool Visible = true;
    // A caption that follows the state ("&Undo Keywords change"); empty
    // leaves the caption as it is.
    QString Caption;
};

// What an action needs of its command handler: whether it may run and how it
// shows, and running it.
class IOxActionHandler {
public:
    virtual ~IOxActionHandler();
    // State comes in as the action shows now.
    virtual void UpdateAction(const TOxMainActionDef& action, TOxActionState& state) = 0;
    virtual void ExecuteAction(const TOxMainActionDef& action) = 0;
    // The item an action of a fixed class carries (the template of
    // actNewItemFromTemplate), given before it is updated or run for it.
    virtual void SetActionItemId(const TOxMainActionDef& action, const TOxRQId& itemId);
};

// Hands each action to its handler. Nothing runs while the program is
// exiting (no data module, or application state 4), and an action whose
// handler is not there is disabled.
class TOxMainActionDispatch {
public:
    TOxMainActionDispatch();
    // Not owned; null removes it.
    void SetHandler(TOxActionHandlerKind kind, IOxActionHandler* handler);
    IOxActionHandler* Handler(TOxActionHandlerKind kind) const { return FHandlers[kind]; }
    static bool IsExiting();
    // Answers the new state; while exiting the state stays as it is.
    TOxActionState Update(const TOxMainActionDef& action, const TOxActionState& current) const;
    // True when the handler ran it.
    bool Execute(const TOxMainActionDef& action) const;
    // The same for an action that carries an item.
    TOxActionState UpdateForItem(
        const TOxMainActionDef& action, const TOxRQId& itemId, const TOxActionState& current) const;
    bool ExecuteForItem(const TOxMainActionDef& action, const TOxRQId& itemId) const;

private:
    IOxActionHandler* FHandlers[OxActionHandlerKindCount];
};

// ---- Toolbar layout ----

// The layout of the window's bars, kept in "MainBarManagerSettings.ini" in
// the folder of the application settings store.
class TOxBarLayoutFile {
public:
    static const QString FileName;
    // Changes when the bars change so that an older layout is not applied.
    static const int LayoutVersion;
    explicit TOxBarLayoutFile(const QString& folder, const QString& fileName = FileName);
    QString Path() const;
    // Empty when the file is missing, unreadable, of another version or not
    // a layout.
    QByteArray Load() const;
    // Replaces the file whole; false when it could not be written.
    bool Save(const QByteArray& state) const;

private:
    QString FFolder;
    QString FFileName;
};
