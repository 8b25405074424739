#pragma once

#include "OxMainActionTable.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QComboBox;
class QMainWindow;
class QMenu;
class QToolBar;
class QWidget;
struct TOxNavNode;
struct TOxNavTreeRec;
struct TOxTemplateMenuEntry;

// Builds the main window's actions, menus, toolbars and pop-up menus from the
// tables of OxMainActionTable, hands every action to its command handler and
// keeps the menus and view toolbars that follow the focused form.
//
// The window installs it in a few lines:
//   FActions = std::make_unique<TOxMainActions>(this, appSettingsFolder);
//   FActions->Install();
//   FActions->SetHandler(ahMainCmdH, mainCmdH);   // as each handler starts
//   FActions->SetItemHandler("miFileExitClick", [this] { miFileExitClick(); });
// An action's picture by its freedesktop name: the desktop theme's, else
// the program's own drawing or the style's picture; null when none has one.
QIcon OxActionIcon(const QString& name);

class TOxMainActions : public QObject {
    Q_OBJECT

public:
    // layoutFolder: the folder of the application settings store, where the
    // toolbar layout file lives. The window's owner keeps this object and
    // frees it before the window.
    TOxMainActions(QMainWindow* window, const QString& layoutFolder);
    ~TOxMainActions() override;

    // Creates everything and puts the menu bar and the toolbars into the
    // window. The split view's toolbar is not docked in the window: the
    // window places AuxViewToolbar() in the split view's header.
    void Install();

    // ---- Reaching what was built; null for an unknown name ----
    QAction* Action(const QString& name) const;
    // Menus of the menu bar, sub-menus and pop-up menus.
    QMenu* Menu(const QString& name) const;
    QToolBar* Toolbar(const QString& name) const;
    QToolBar* AuxViewToolbar() const { return Toolbar(QStringLiteral("AuxViewToolbar")); }
    // A button with its own handler, by its name ("miFileExit").
    QAction* Item(const QString& name) const;
    // Every drop-down list made for the name (one per bar that shows it).
    QList<QComboBox*> Combos(const QString& name) const;

    // ---- Handlers ----
    // Not owned; null removes it. Actions without a handler are disabled.
    void SetHandler(TOxActionHandlerKind kind, IOxActionHandler* handler);
    // The main window's handler of a button ("miFileExitClick"); buttons
    // without one are disabled.
    void SetItemHandler(const QString& handlerName, std::function<void()> handler);
    // Called with the text chosen in a drop-down list.
    void SetComboHandler(const QString& name, std::function<void(const QString& text)> handler);
    // Puts a control of another part of the window where its container is
    // ("cbSimpleSearch", "miBwsrAddressBar", "miMenuAnim").
    void SetContainerWidget(const QString& name, QWidget* widget);
    // How an exception of a menu's own handling is reported; a message box
    // when not set.
    std::function<void(const std::exception& error)> OnException;

    // The rich-text editor's actions keep their keys to the note editor that
    // holds the focus, so that they never clash with the window's.
    void AttachNoteEditor(QWidget* editor);

    // Asks each action's handler for its state (the idle-time update).
    void UpdateActions();
    void UpdateAction(QAction* action);

    // ---- Rules that follow the focused form ----
    // Page forms mark themselves with their kind, so that the window finds
    // the toolbar and handler of the focused form.
    static void SetFormKind(QWidget* form, TOxFormKind kind);
    // The kind of the form that holds the widget: fkOther for an unmarked
    // form, fkNone for no widget.
    static TOxFormKind FormKindOf(const QWidget* widget);
    // The focused form's kind; replaceable for the window's own rules.
    std::function<TOxFormKind()> FocusedFormKind;
    // Fills the Insert, Format or Table menu again (each does so when it opens).
    void RebuildMenu(const QString& name);

    // Copies the page forms' toolbars into the main and split view toolbars.
    void UpdateViewToolbars(TOxFormKind mainForm, bool splitVisible, TOxFormKind splitForm);
    void ForgetViewToolbars() { FMirror.Forget(); }
    // Hides the page forms' own toolbars, which serve as the templates of
    // the view toolbars.
    void HideFormToolbars();
    // The main view toolbar shows only while it mirrors some tools.
    void ShowMainViewToolbarWhenFilled();
    // A view toolbar now shows the document browser's tools: the address box
    // is to be fitted to it.
    std::function<void(QToolBar* bar)> OnFitAddressBox;

    // The navigation tree of the data module that holds the focus, with its
    // selected nodes; false when the focus is in no such tree.
    static bool ActiveNavTree(TOxNavTreeRec*& tree, QList<TOxNavNode*>& selected);

    // ---- Toolbar layout ----
    // Restores the layout of the bars when the file holds one; false otherwise.
    // The folder of the layout file, once the application settings folder is known.
    void SetLayoutFolder(const QString& folder) { FLayoutFolder = folder; }
    bool LoadLayout();
    bool SaveLayout();

private:
    QAction* CreateAction(const TOxMainActionDef& def);
    QMenu* BuildMenu(const TOxMenuDef& def);
    QMenu* EnsureSubMenu(const QString& name);
    void FillMenu(QMenu* menu, const QList<TOxBarEntry>& items);
    void FillToolbar(QToolBar* bar, const QList<TOxBarEntry>& items);
    QAction* EntryAction(const TOxBarEntry& entry);
    QAction* ButtonItem(const TOxBarEntry& entry);
    QAction* LinkWithCaption(QAction* source, const QString& caption, const QString& hint);
    QAction* ContainerSlot(const TOxBarEntry& entry);
    QMenu* ToolbarListMenu();
    void RefillViewToolbar(QToolBar* bar, const QString& templateName);
    void FillTemplateMenu(QMenu* menu);
    void AddTemplateEntries(QMenu* menu, const QList<TOxTemplateMenuEntry>& entries);
    void RunTemplate(int index);
    void FocusChanged(QWidget* now);
    TOxFormKind FocusedKind() const;
    void UpdateRebuiltMenuTitles();
    void NavTreePopupShowing();
    void NavTreePopupHidden();
    void ReportException(const std::exception& error);

    QPointer<QMainWindow> FWindow;
    QString FLayoutFolder;
    TOxMainActionDispatch FDispatch;
    TOxViewToolbarMirror FMirror;
    QHash<QString, QAction*> FActions;
    QHash<QString, QMenu*> FMenus;
    QHash<QString, QToolBar*> FToolbars;
    QHash<QString, QAction*> FItems;
    QHash<QString, QAction*> FSlots;
    QHash<QString, std::function<void()>> FItemHandlers;
    QHash<QString, std::function<void(const QString&)>> FComboHandlers;
    // What the navigation-tree pop-up appended while open.
    QList<QPointer<QAction>> FNavTreeExtras;
    QList<QPointer<QWidget>> FNoteEditors;
    QList<QAction*> FYieldingActions;
    // The templates of the "Item from Template" menu; a button's data is its index.
    QList<TOxRQId> FTemplateIds;
    bool FInstalled = false;
};
