/*
 * Builds a main window's actions, menus and toolbars from tables and connects them to a dispatcher
 * or to handlers registered by name. Install makes the actions first, because menu and bar entries
 * find them by name, then the menus, then the bars. The finished objects are kept in maps by name,
 * so an entry that occurs in several places shares one object and one state. Some parts are filled
 * later: rebuilt menus when they open, and the mirrored view toolbars when the shown forms change.
 * The kind of form that has the focus, read from a property on the widgets, decides what the
 * rebuilt menus contain.
 */
#include "OxMainActions.h"

#include "OxDataModule.h"
#include "OxItemIcons.h"
#include "OxMainActionTableTemplates.h"
#include "OxUCvItem.h"
#include "OxUDebugLog.h"
#include "OxUMiscWidgets.h"
#include "OxUNavTreeList.h"
#include "OxUPrompt.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontComboBox>
#include <QIcon>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace {

// Dynamic property in which SetFormKind stores the kind as an int and from which FormKindOf reads
// it back; both have to use the same name.
const char* const FormKindProperty = "OxFormKind";

// A drop-down list on a bar: every bar that shows it gets a list of its own.
class TOxComboSlot : public QWidgetAction {
public:
    // The name of the list's action is the action's own: the slot and its
    // lists take it with "Combo" after it.
    TOxComboSlot(const QString& name, const QString& caption, bool ofAction, QObject* parent,
        std::function<void(const QString&)> onChosen)
        : QWidgetAction(parent)
        , FName(name)
        , FOnChosen(std::move(onChosen))
    {
        setObjectName(ofAction ? name + QLatin1String("Combo") : name);
        setText(caption);
    }
    // The lists that createWidget has made and that still exist, one for each bar showing the
    // slot.
    QList<QWidget*> Widgets() const { return createdWidgets(); }

protected:
    // Qt calls this when the slot is added to a bar, with that bar as the parent, so several lists
    // can belong to one slot. They share the name, the items and the callback, but each has its
    // own current text.
    QWidget* createWidget(QWidget* parent) override
    {
        // A font list fills itself with the installed families, so it skips the item table below.
        const bool fontNames = FName.endsWith(QLatin1String("FontName"));
        QComboBox* combo = fontNames ? new QFontComboBox(parent) : new QComboBox(parent);
        combo->setObjectName(objectName());
        combo->setToolTip(text());
        if (!fontNames) {
            combo->addItems(OxComboItems(FName));
            // The list is not editable, so setCurrentText has an effect only if the text is among
            // the items; the items must therefore be added first. Without an initial text the
            // first item stays current.
            const QString initial = OxComboInitialText(FName);
            if (!initial.isEmpty())
                combo->setCurrentText(initial);
        }
        // textActivated comes from a choice by the user, not from setCurrentText, so code can show
        // another value in the list without running the handler.
        QObject::connect(combo, &QComboBox::textActivated, this, [this](const QString& text) { FOnChosen(text); });
        return combo;
    }

private:
    // The table name without the "Combo" suffix. The item lookups need this one, not objectName().
    QString FName;
    std::function<void(const QString&)> FOnChosen;
};

// A place on a bar for a control that another part of the window makes.
class TOxContainerSlot : public QWidgetAction {
public:
    // Starts without a control; SetContainerWidget supplies it later as the default widget.
    TOxContainerSlot(const QString& name, const QString& caption, QObject* parent)
        : QWidgetAction(parent)
    {
        setObjectName(name);
        setText(caption);
    }
};

// Where the desktop's icon theme has no picture of a name (or there is no
// theme, as with the offscreen platform), the style's own pictures stand in
// for the common ones; the rest show their caption.
QIcon ActionIcon(const QString& name)
{
    const QIcon themed = QIcon::fromTheme(name);
    if (!themed.isNull())
        return themed;
    const QIcon drawn = OxDrawnIcon(name);
    if (!drawn.isNull())
        return drawn;
    // Built on the first call that gets this far and kept afterwards. A name missing here ends in
    // a null icon.
    static const QHash<QString, QStyle::StandardPixmap> standard = {
        { QStringLiteral("document-open"), QStyle::SP_DialogOpenButton },
        { QStringLiteral("document-save"), QStyle::SP_DialogSaveButton },
        { QStringLiteral("document-save-as"), QStyle::SP_DialogSaveButton },
        { QStringLiteral("document-new"), QStyle::SP_FileIcon },
        { QStringLiteral("folder-new"), QStyle::SP_FileDialogNewFolder },
        { QStringLiteral("folder-open"), QStyle::SP_DirOpenIcon },
        { QStringLiteral("edit-delete"), QStyle::SP_TrashIcon },
        { QStringLiteral("user-trash"), QStyle::SP_TrashIcon },
        { QStringLiteral("window-close"), QStyle::SP_DialogCloseButton },
        { QStringLiteral("go-previous"), QStyle::SP_ArrowBack },
        { QStringLiteral("go-next"), QStyle::SP_ArrowForward },
        { QStringLiteral("go-up"), QStyle::SP_ArrowUp },
        { QStringLiteral("go-down"), QStyle::SP_ArrowDown },
        { QStringLiteral("go-top"), QStyle::SP_ToolBarVerticalExtensionButton },
        { QStringLiteral("go-home"), QStyle::SP_DirHomeIcon },
        { QStringLiteral("view-refresh"), QStyle::SP_BrowserReload },
        { QStringLiteral("process-stop"), QStyle::SP_BrowserStop },
        { QStringLiteral("drive-harddisk"), QStyle::SP_DriveHDIcon },
        { QStringLiteral("network-server"), QStyle::SP_DriveNetIcon },
        { QStringLiteral("document-properties"), QStyle::SP_FileDialogDetailedView },
        { QStringLiteral("system-search"), QStyle::SP_FileDialogContentsView },
        { QStringLiteral("mail-message-new"), QStyle::SP_FileIcon },
    };
    const auto found = standard.constFind(name);
    return found == standard.constEnd() ? QIcon() : QApplication::style()->standardIcon(*found);
}

// Empties a bar so that it can be filled again. Actions owned by the window are merely taken off
// and can be put back later.
void RemoveAllFrom(QToolBar* bar)
{
    const QList<QAction*> actions = bar->actions();
    for (QAction* action : actions) {
        bar->removeAction(action);
        // Separators made by addSeparator are children of the bar and would pile up with each
        // refill if they were not deleted. Shared actions have the window as parent and must
        // survive.
        if (action->parent() == bar)
            delete action;
    }
}

// Takes a container off the bars that show it: its one control can only sit
// in one place.
void TakeFromBars(QAction* slot)
{
    // The list is a copy, so taking the slot off a bar inside the loop does not disturb the
    // iteration.
    const QList<QObject*> holders = slot->associatedObjects();
    for (QObject* holder : holders)
        if (auto* bar = qobject_cast<QToolBar*>(holder))
            bar->removeAction(slot);
}

} // namespace

QIcon OxActionIcon(const QString& name)
{
    return ActionIcon(name);
}

// Only stores its arguments. Until Install has run, the lookups by name find nothing.
TOxMainActions::TOxMainActions(QMainWindow* window, const QString& layoutFolder)
    : FWindow(window)
    , FLayoutFolder(layoutFolder)
{
}

// The actions, menus and bars are children of the window, which deletes them; nothing is freed
// here.
TOxMainActions::~TOxMainActions() = default;

void TOxMainActions::Install()
{
    if (FInstalled)
        return;
    // A second run would create every action again under the same name, as CreateAction does not
    // look for an existing one. UpdateViewToolbars also waits for this flag.
    FInstalled = true;
    for (const TOxMainActionDef& def : OxMainActionTable())
        CreateAction(def);
    for (const TOxMenuDef& def : OxPopupMenuTable())
        BuildMenu(def);
    // BuildMenu returns the existing menu if an earlier one already pulled it in as a sub-menu, so
    // no menu is built twice.
    for (const TOxMenuDef& def : OxMainMenuTable())
        FWindow->menuBar()->addMenu(BuildMenu(def));
    FWindow->menuBar()->setObjectName(QStringLiteral("MainMenu"));

    int lastRow = -1;
    for (const TOxToolbarDef& def : OxToolbarTable()) {
        auto* bar = new QToolBar(def.Caption, FWindow);
        // saveState and restoreState recognise bars by their object name. Renaming a bar makes its
        // saved position unusable.
        bar->setObjectName(def.Name);
        FToolbars.insert(def.Name, bar);
        if (def.Row < 0) {
            // Docked by the window in the split view's header, shown only while
            // it mirrors a form's toolbar.
            bar->setMovable(false);
            bar->setFloatable(false);
            bar->hide();
            continue;
        }
        // A break starts a new row whenever the row number changes. Bars with rows 0, 0, 1 get a
        // single break, before the third; this relies on the table listing the bars of a row next
        // to each other.
        if (lastRow >= 0 && def.Row != lastRow)
            FWindow->addToolBarBreak(Qt::TopToolBarArea);
        FWindow->addToolBar(Qt::TopToolBarArea, bar);
        lastRow = def.Row;
        // The window's own context menu for toolbars is made of these toggle actions, so an
        // invisible one keeps the bar out of it.
        if (!def.Listed)
            bar->toggleViewAction()->setVisible(false);
        FillToolbar(bar, def.Items);
    }

    QMenu* navTreePopup = Menu(QStringLiteral("NavTreePopup"));
    connect(navTreePopup, &QMenu::aboutToShow, this, [this] { NavTreePopupShowing(); });
    connect(navTreePopup, &QMenu::aboutToHide, this, [this] { NavTreePopupHidden(); });
    // A click on the menu bar leaves the focus where it was, so the titles
    // follow the focus as it moves.
    connect(qApp, &QApplication::focusChanged, this, [this] { UpdateRebuiltMenuTitles(); });
    // CreateAction leaves its actions disabled; this first round gives them their real state.
    UpdateActions();
}

// Null for an unknown name. EntryAction and the menu code rely on that to skip an entry instead of
// failing.
QAction* TOxMainActions::Action(const QString& name) const
{
    return FActions.value(name);
}

QMenu* TOxMainActions::Menu(const QString& name) const
{
    return FMenus.value(name);
}

QToolBar* TOxMainActions::Toolbar(const QString& name) const
{
    return FToolbars.value(name);
}

// Buttons are found by their entry name. The captioned links of LinkWithCaption share this map
// under a combined key, so a plain action name does not find them.
QAction* TOxMainActions::Item(const QString& name) const
{
    return FItems.value(name);
}

// Gives one list per bar that shows the slot, so a caller that sets the text has to do so on each.
// The result is empty for an unknown name and for a slot that holds a container.
QList<QComboBox*> TOxMainActions::Combos(const QString& name) const
{
    QList<QComboBox*> result;
    if (auto* slot = dynamic_cast<TOxComboSlot*>(FSlots.value(name))) {
        const QList<QWidget*> widgets = slot->Widgets();
        for (QWidget* widget : widgets)
            if (auto* combo = qobject_cast<QComboBox*>(widget))
                result.append(combo);
    }
    return result;
}

QAction* TOxMainActions::CreateAction(const TOxMainActionDef& def)
{
    auto* action = new QAction(def.Caption, FWindow);
    action->setObjectName(def.Name);
    action->setToolTip(OxActionHintText(def));
    action->setStatusTip(OxActionHintText(def));
    if (!def.Icon.isEmpty())
        action->setIcon(ActionIcon(def.Icon));
    if (!def.Shortcut.isEmpty())
        action->setShortcut(QKeySequence(def.Shortcut, QKeySequence::PortableText));
    // An action of another scope is not added to the window, so its key works only inside a widget
    // that it is added to, as AttachNoteEditor does for the editor's actions.
    if (def.Scope == ssWindow) {
        // On the window, so that its key works with the menus closed.
        action->setShortcutContext(Qt::WindowShortcut);
        FWindow->addAction(action);
    } else {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    action->setEnabled(false);
    // The definition is looked up by object name at the time of the click, so that name must not
    // change after creation. Qt flips the check mark of a checkable action before this runs; the
    // update after a successful Execute sets it to what the dispatcher reports. Exceptions are
    // caught here because they must not travel through Qt's event loop.
    connect(action, &QAction::triggered, this, [this, action] {
        const TOxMainActionDef* def = OxFindMainAction(action->objectName());
        try {
            if (FDispatch.Execute(*def))
                UpdateAction(action);
        } catch (const std::exception& error) {
            ReportException(error);
        }
    });
    FActions.insert(def.Name, action);
    return action;
}

QMenu* TOxMainActions::BuildMenu(const TOxMenuDef& def)
{
    if (QMenu* built = FMenus.value(def.Name))
        return built;
    auto* menu = new QMenu(def.Caption, FWindow);
    menu->setObjectName(def.Name);
    // Registered before it is filled, so that entries leading back to this menu find it in the map
    // instead of building it again without end.
    FMenus.insert(def.Name, menu);
    if (def.Rebuilt) {
        // The lambda outlives this call, so it holds a copy of the name rather than a reference to
        // the definition.
        const QString name = def.Name;
        connect(menu, &QMenu::aboutToShow, this, [this, name] { RebuildMenu(name); });
    }
    FillMenu(menu, def.Items);
    return menu;
}

// Builds a sub-menu at its first mention, which makes the order of the menu tables unimportant.
// Null if no table defines the name.
QMenu* TOxMainActions::EnsureSubMenu(const QString& name)
{
    if (QMenu* menu = FMenus.value(name))
        return menu;
    const TOxMenuDef* def = OxFindMenuDef(name);
    return def ? BuildMenu(*def) : nullptr;
}

// Finds or creates the action that stands for a table entry. Null means that there is nothing to
// add, and both fill methods then leave the entry out. Separators are handled by the callers
// before they get here.
QAction* TOxMainActions::EntryAction(const TOxBarEntry& entry)
{
    switch (entry.Kind) {
    case beAction: {
        QAction* action = Action(entry.Name);
        if (!action)
            return nullptr;
        // Without a text of its own the entry can use the shared action directly. With a caption
        // or a hint it needs a link, since changing the action's text would change it everywhere.
        if (entry.Caption.isEmpty() && entry.Hint.isEmpty())
            return action;
        return LinkWithCaption(action, entry.Caption.isEmpty() ? action->text() : entry.Caption, entry.Hint);
    }
    case beSubMenu: {
        QMenu* sub = EnsureSubMenu(entry.Name);
        return sub ? sub->menuAction() : nullptr;
    }
    case beButton:
    case beCheckButton:
        return ButtonItem(entry);
    case beContainer:
    case beCombo:
        return ContainerSlot(entry);
    case beToolbarList:
        return ToolbarListMenu()->menuAction();
    case beSeparator:
        break;
    }
    return nullptr;
}

// Appends to what the menu already holds; a caller that wants a fresh menu clears it first, as
// RebuildMenu does.
void TOxMainActions::FillMenu(QMenu* menu, const QList<TOxBarEntry>& items)
{
    for (const TOxBarEntry& entry : items) {
        if (entry.Kind == beSeparator) {
            menu->addSeparator();
            continue;
        }
        // A list or a control has no place in a menu; its action stands in.
        if (entry.Kind == beCombo || entry.Kind == beContainer) {
            if (QAction* action = Action(entry.Name))
                menu->addAction(action);
            continue;
        }
        if (QAction* action = EntryAction(entry))
            menu->addAction(action);
    }
}

void TOxMainActions::FillToolbar(QToolBar* bar, const QList<TOxBarEntry>& items)
{
    for (const TOxBarEntry& entry : items) {
        if (entry.Kind == beSeparator) {
            bar->addSeparator();
            continue;
        }
        QAction* action = EntryAction(entry);
        if (!action)
            continue;
        // Must come before addAction: the slot's single control has to leave its old bar before
        // the new one can take it. The bar filled last therefore gets the control.
        if (entry.Kind == beContainer)
            TakeFromBars(action);
        bar->addAction(action);
        // A list or a hosted control is no QToolButton, so the popup settings below do not apply
        // to it.
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
        if (!button)
            continue;
        if (entry.Kind == beSubMenu) {
            button->setPopupMode(QToolButton::InstantPopup);
        } else if (entry.Kind == beAction && !entry.Handler.isEmpty()) {
            // For an action entry, Handler names a drop-down menu, not a callback as it does for
            // buttons. The button itself still runs the action, and the arrow beside it opens the
            // menu.
            if (QMenu* dropDown = EnsureSubMenu(entry.Handler)) {
                button->setMenu(dropDown);
                button->setPopupMode(QToolButton::MenuButtonPopup);
            }
        }
    }
}

QAction* TOxMainActions::LinkWithCaption(QAction* source, const QString& caption, const QString& hint)
{
    // Name, caption and hint together identify a link. The action actNewItemFromTemplate with
    // caption New and no hint gives "actNewItemFromTemplate|New|"; the same action with another
    // caption gets a second link.
    const QString key = source->objectName() + QLatin1Char('|') + caption + QLatin1Char('|') + hint;
    if (QAction* link = FItems.value(key))
        return link;
    // A second face of the action: its own caption, the action's state and
    // execution, and no key of its own, which would be bound twice.
    auto* link = new QAction(caption, FWindow);
    // Not named like the action: a name belongs to one action.
    link->setProperty("OxLinkOf", source->objectName());
    // Copies everything but the caption, which stays the link's own even if UpdateAction renames
    // the source. It runs at every change of the source. Setting the check mark here does not emit
    // triggered, so the source is not executed again.
    const auto sync = [source, link, hint] {
        link->setIcon(source->icon());
        link->setToolTip(hint.isEmpty() ? source->toolTip() : hint);
        link->setStatusTip(hint.isEmpty() ? source->statusTip() : hint);
        link->setEnabled(source->isEnabled());
        link->setVisible(source->isVisible());
        link->setCheckable(source->isCheckable());
        link->setChecked(source->isChecked());
    };
    sync();
    connect(source, &QAction::changed, link, sync);
    connect(link, &QAction::triggered, source, [source] { source->trigger(); });
    FItems.insert(key, link);
    return link;
}

// Entries with the same name share one item, and the caption and handler of the first one count.
// The item is enabled only while a handler is registered under its handler name.
QAction* TOxMainActions::ButtonItem(const TOxBarEntry& entry)
{
    if (QAction* item = FItems.value(entry.Name))
        return item;
    auto* item = new QAction(entry.Caption, FWindow);
    item->setObjectName(entry.Name);
    item->setCheckable(entry.Kind == beCheckButton);
    item->setEnabled(FItemHandlers.contains(entry.Handler));
    const QString handlerName = entry.Handler;
    // Lets SetItemHandler find the items that belong to a handler; several buttons may name the
    // same one.
    item->setProperty("OxHandler", handlerName);
    connect(item, &QAction::triggered, this, [this, handlerName] {
        // Looked up at each click, so a handler may be set, replaced or removed after the bars are
        // built.
        const auto handler = FItemHandlers.constFind(handlerName);
        if (handler == FItemHandlers.constEnd() || TOxMainActionDispatch::IsExiting())
            return;
        try {
            (*handler)();
        } catch (const std::exception& error) {
            ReportException(error);
        }
    });
    FItems.insert(entry.Name, item);
    return item;
}

// One slot per name for all bars. A list slot can be shown on several bars at once, while a
// container slot has to be moved, which FillToolbar does.
QAction* TOxMainActions::ContainerSlot(const TOxBarEntry& entry)
{
    if (QAction* slot = FSlots.value(entry.Name))
        return slot;
    QWidgetAction* slot = nullptr;
    if (entry.Kind == beCombo) {
        const QString name = entry.Name;
        // If an action has the same name, the slot gets the "Combo" suffix so that the two objects
        // can be told apart. The handler is still registered under the plain name.
        slot = new TOxComboSlot(
            entry.Name, entry.Caption, Action(entry.Name) != nullptr, FWindow, [this, name](const QString& text) {
                const auto handler = FComboHandlers.constFind(name);
                if (handler == FComboHandlers.constEnd() || TOxMainActionDispatch::IsExiting())
                    return;
                try {
                    (*handler)(text);
                } catch (const std::exception& error) {
                    ReportException(error);
                }
            });
        // A list of an action follows the action's state; the note editor's
        // lists follow whether their handler is there.
        if (QAction* action = Action(entry.Name)) {
            slot->setEnabled(action->isEnabled());
            connect(action, &QAction::changed, slot, [slot, action] { slot->setEnabled(action->isEnabled()); });
        } else {
            slot->setEnabled(FComboHandlers.contains(entry.Name));
        }
    } else {
        slot = new TOxContainerSlot(entry.Name, entry.Caption, FWindow);
    }
    FSlots.insert(entry.Name, slot);
    return slot;
}

QMenu* TOxMainActions::ToolbarListMenu()
{
    const QString name = QStringLiteral("mViewToolbars");
    if (QMenu* menu = FMenus.value(name))
        return menu;
    auto* menu = new QMenu(QStringLiteral("Toolbars"), FWindow);
    menu->setObjectName(name);
    FMenus.insert(name, menu);
    // Refilled at every opening. The toggle actions belong to their bars, so clear() takes them
    // out of the menu without deleting them.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        for (const TOxToolbarDef& def : OxToolbarTable())
            if (def.Listed)
                if (QToolBar* bar = Toolbar(def.Name))
                    menu->addAction(bar->toggleViewAction());
    });
    return menu;
}

void TOxMainActions::SetHandler(TOxActionHandlerKind kind, IOxActionHandler* handler)
{
    FDispatch.SetHandler(kind, handler);
    UpdateActions();
}

// An empty function removes the handler and greys its buttons. The call may come before or after
// Install, because ButtonItem checks the same map when it creates an item.
void TOxMainActions::SetItemHandler(const QString& handlerName, std::function<void()> handler)
{
    if (handler)
        FItemHandlers.insert(handlerName, std::move(handler));
    else
        FItemHandlers.remove(handlerName);
    for (QAction* item : std::as_const(FItems))
        if (item->property("OxHandler").toString() == handlerName)
            item->setEnabled(FItemHandlers.contains(handlerName));
}

void TOxMainActions::SetComboHandler(const QString& name, std::function<void(const QString& text)> handler)
{
    if (handler)
        FComboHandlers.insert(name, std::move(handler));
    else
        FComboHandlers.remove(name);
    // A list with an action of the same name follows that action's state, so its slot is left
    // alone here.
    if (!Action(name))
        if (QAction* slot = FSlots.value(name))
            slot->setEnabled(FComboHandlers.contains(name));
}

// Puts a control made elsewhere into its reserved place. The name miMenuAnim is special: it has no
// slot and goes into the corner of the menu bar. A name without a container slot is ignored, so
// Install has to run first.
void TOxMainActions::SetContainerWidget(const QString& name, QWidget* widget)
{
    if (name == QLatin1String("miMenuAnim")) {
        FWindow->menuBar()->setCornerWidget(widget, Qt::TopRightCorner);
        return;
    }
    auto* slot = dynamic_cast<TOxContainerSlot*>(FSlots.value(name));
    if (!slot)
        return;
    // A control given after the bars were filled reaches them only when the
    // slot is put in again.
    QList<QPair<QToolBar*, QAction*>> places;
    const QList<QObject*> holders = slot->associatedObjects();
    for (QObject* holder : holders) {
        if (auto* bar = qobject_cast<QToolBar*>(holder)) {
            const QList<QAction*> actions = bar->actions();
            const qsizetype index = actions.indexOf(slot);
            // Remembers the action after the slot as the place to insert before. On a bar A, slot,
            // B the index is 1 and B is kept; if the slot is last there is no follower, and
            // insertAction with null appends. This must be read before the slot is removed.
            places.append({ bar, index + 1 < actions.size() ? actions.at(index + 1) : nullptr });
            bar->removeAction(slot);
        }
    }
    // Done while the slot is on no bar, so that the insertion below shows the new control. The
    // slot takes ownership of the widget.
    slot->setDefaultWidget(widget);
    for (const auto& [bar, before] : places)
        bar->insertAction(before, slot);
}

// Gives an editor the keys of the note editor actions, which then work while it or one of its
// children has the focus. Needs the actions from Install. The search for clashing keys and the
// focus connection are made just once, for the first editor.
void TOxMainActions::AttachNoteEditor(QWidget* editor)
{
    for (const TOxMainActionDef& def : OxMainActionTable())
        if (def.Scope == ssNoteEditor)
            editor->addAction(Action(def.Name));
    if (FNoteEditors.isEmpty()) {
        // Two enabled actions on one key cancel each other out, so a window
        // key that the editor also uses (Ctrl+F) yields while the editor has
        // the focus.
        for (const TOxMainActionDef& editorDef : OxMainActionTable()) {
            if (editorDef.Scope != ssNoteEditor || editorDef.Shortcut.isEmpty())
                continue;
            const QKeySequence key(editorDef.Shortcut, QKeySequence::PortableText);
            for (const TOxMainActionDef& windowDef : OxMainActionTable())
                if (windowDef.Scope == ssWindow && QKeySequence(windowDef.Shortcut, QKeySequence::PortableText) == key)
                    FYieldingActions.append(Action(windowDef.Name));
        }
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FocusChanged(now); });
    }
    // Entries are guarded pointers that turn null when an editor is destroyed. They stay in the
    // list, so the one-time setup above is not repeated.
    FNoteEditors.append(editor);
    // The editor may already have the focus, in which case no focus change would follow to make
    // the window keys yield.
    FocusChanged(QApplication::focusWidget());
}

// Takes the shared keys from the window's actions while the focus is in an editor and gives them
// back when it leaves, also when no widget has the focus.
void TOxMainActions::FocusChanged(QWidget* now)
{
    bool inEditor = false;
    // The focus often sits in a child such as the viewport, so descendants of an editor count as
    // well.
    for (const QPointer<QWidget>& editor : std::as_const(FNoteEditors))
        if (editor && now && (now == editor || editor->isAncestorOf(now)))
            inEditor = true;
    for (QAction* action : std::as_const(FYieldingActions)) {
        const TOxMainActionDef* def = OxFindMainAction(action->objectName());
        // The key is restored from the table, because the action itself no longer holds it once it
        // has been cleared.
        action->setShortcut(inEditor ? QKeySequence() : QKeySequence(def->Shortcut, QKeySequence::PortableText));
    }
}

void TOxMainActions::UpdateActions()
{
    for (QAction* action : std::as_const(FActions))
        UpdateAction(action);
    UpdateRebuiltMenuTitles();
}

// The FocusedFormKind callback takes precedence if it is set; otherwise the kind comes from the
// widget with the focus.
TOxFormKind TOxMainActions::FocusedKind() const
{
    return FocusedFormKind ? FocusedFormKind() : FormKindOf(GetActiveControl());
}

void TOxMainActions::UpdateRebuiltMenuTitles()
{
    // A menu that would open empty where the focus is shows greyed instead.
    if (TOxMainActionDispatch::IsExiting())
        return;
    // Uses the same kind and the same entry table as RebuildMenu, so an enabled title and the
    // contents of its menu agree.
    const TOxFormKind kind = FocusedKind();
    for (const char* name : { "mInsert", "mFormat", "mTable" })
        if (QMenu* menu = Menu(QLatin1String(name)))
            menu->menuAction()->setEnabled(!OxRebuiltMenuEntries(QLatin1String(name), kind).isEmpty());
}

void TOxMainActions::UpdateAction(QAction* action)
{
    const TOxMainActionDef* def = OxFindMainAction(action->objectName());
    if (!def)
        return;
    // The present state goes to the dispatcher along with the definition. The caption is passed
    // empty, and an empty caption in the answer leaves the text as it is.
    const TOxActionState current { action->isEnabled(), action->isChecked(), action->isVisible(), {} };
    TOxActionState state;
    try {
        state = FDispatch.Update(*def, current);
    } catch (const std::exception& error) {
        // The update runs again at the next idle time; a message each time
        // would help nobody.
        DebugLog(QStringLiteral("Action update failed: ") + def->Name + QStringLiteral(": ")
                + QString::fromUtf8(error.what()),
            2);
        return;
    }
    action->setEnabled(state.Enabled);
    action->setVisible(state.Visible);
    if (!state.Caption.isEmpty())
        action->setText(state.Caption);
    // An action becomes checkable the first time it is reported as checked and stays so. Until
    // then it shows no check box.
    if (state.Checked && !action->isCheckable())
        action->setCheckable(true);
    action->setChecked(state.Checked);
}

// Marks the top widget of a form; FormKindOf finds the mark from any widget inside it.
void TOxMainActions::SetFormKind(QWidget* form, TOxFormKind kind)
{
    form->setProperty(FormKindProperty, int(kind));
}

TOxFormKind TOxMainActions::FormKindOf(const QWidget* widget)
{
    if (!widget)
        return fkNone;
    // Climbs from the widget to its parents, and the nearest mark wins. A viewport inside a marked
    // editor thus yields the editor's kind, even if a window further out has a mark of its own.
    // Null gives fkNone, and a widget with no mark above it gives fkOther.
    for (const QWidget* form = widget; form; form = form->parentWidget()) {
        const QVariant kind = form->property(FormKindProperty);
        if (kind.isValid())
            return TOxFormKind(kind.toInt());
    }
    return fkOther;
}

void TOxMainActions::RebuildMenu(const QString& name)
{
    QMenu* menu = Menu(name);
    if (!menu || TOxMainActionDispatch::IsExiting())
        return;
    if (name == QLatin1String("mNewFromTemplate")) {
        FillTemplateMenu(menu);
        return;
    }
    const TOxFormKind kind = FocusedKind();
    // clear() deletes the separators the menu owns, while the shared actions belong to the window
    // and remain usable.
    menu->clear();
    FillMenu(menu, OxRebuiltMenuEntries(name, kind));
}

void TOxMainActions::UpdateViewToolbars(TOxFormKind mainForm, bool splitVisible, TOxFormKind splitForm)
{
    if (!FInstalled || TOxMainActionDispatch::IsExiting())
        return;
    // FMirror decides what has to change and the lines below carry it out. An empty template name
    // means that the bar is not refilled.
    const TOxViewToolbarMirror::TResult result = FMirror.Update(mainForm, splitVisible, splitForm);
    QToolBar* mainBar = Toolbar(QStringLiteral("MainViewToolbar"));
    QToolBar* auxBar = AuxViewToolbar();
    if (result.ClearMain)
        RemoveAllFrom(mainBar);
    if (!result.RefillMain.isEmpty()) {
        RefillViewToolbar(mainBar, result.RefillMain);
        // The address box can be fitted only after the refill, when it is on the bar.
        if (result.FitMainAddress && OnFitAddressBox)
            OnFitAddressBox(mainBar);
    }
    if (!result.RefillAux.isEmpty()) {
        RefillViewToolbar(auxBar, result.RefillAux);
        auxBar->show();
        if (result.FitAuxAddress && OnFitAddressBox)
            OnFitAddressBox(auxBar);
    }
    if (result.HideAux)
        auxBar->hide();
    ShowMainViewToolbarWhenFilled();
}

// Fills a bar with the items of another bar's definition. The bar is emptied even if no definition
// has that name.
void TOxMainActions::RefillViewToolbar(QToolBar* bar, const QString& templateName)
{
    const TOxToolbarDef* def = OxFindToolbarDef(templateName);
    RemoveAllFrom(bar);
    if (def)
        FillToolbar(bar, def->Items);
}

// Finds the navigation tree that has the focus and its selected nodes. False means that no tree
// has it; true with an empty list means a tree without a selection, so callers have to check the
// size.
bool TOxMainActions::ActiveNavTree(TOxNavTreeRec*& tree, QList<TOxNavNode*>& selected)
{
    tree = nullptr;
    selected.clear();
    TDM1* dm = DM1();
    if (!dm)
        return false;
    // The focus may sit in the view's viewport rather than the view.
    for (QWidget* widget = GetActiveControl(); widget && !tree; widget = widget->parentWidget()) {
        const int index = dm->NavTreeList().IndexOfTreeView(widget);
        if (index >= 0)
            tree = dm->NavTreeList().GetItem(index);
    }
    if (!tree)
        return false;
    auto* view = qobject_cast<QAbstractItemView*>(tree->TreeView.data());
    if (view && view->selectionModel() && tree->TreeModel) {
        // selectedRows gives one index per row, so a row with several columns does not yield its
        // node more than once.
        const QModelIndexList rows = view->selectionModel()->selectedRows();
        for (const QModelIndex& row : rows)
            if (TOxNavNode* node = tree->TreeModel->NodeOf(row))
                selected.append(node);
    }
    return true;
}

void TOxMainActions::FillTemplateMenu(QMenu* menu)
{
    try {
        TOxNavTreeRec* tree = nullptr;
        QList<TOxNavNode*> selected;
        if (!ActiveNavTree(tree, selected) || selected.size() > 1)
            return;
        // With nothing selected the templates are those for the tree's root, whose type has to be
        // looked up; with one node selected they are those for that node.
        TOxRQId itemId = tree->RootItemId;
        int itemType = -1;
        if (selected.size() == 1) {
            itemId = selected.first()->ItemId;
            itemType = selected.first()->ItemType;
        } else if (const auto root = DM1()->NavTreeSource().FindItem(itemId)) {
            itemType = root->GetItemType();
        } else {
            return;
        }
        const QString repositoryId = OxTemplateRepositoryId(itemId, itemType);
        if (repositoryId.isEmpty())
            return;
        const QList<TOxTemplateMenuEntry> entries = OxCollectTemplates(DM1()->MainContext(), repositoryId);
        // The menu entries hold indexes into this list, so it is emptied together with the menu;
        // an old entry would otherwise run a different template.
        FTemplateIds.clear();
        menu->setUpdatesEnabled(false);
        menu->clear();
        // clear() removes the entries of sub-menus but not the QMenu objects, which are children
        // of this menu and would gather with every opening. Deeper levels are deleted along with
        // their parents.
        const QList<QMenu*> subMenus = menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
        qDeleteAll(subMenus);
        AddTemplateEntries(menu, entries);
        menu->setUpdatesEnabled(true);
    } catch (const std::exception& error) {
        // Without this a failure in the middle would leave the menu with painting switched off.
        menu->setUpdatesEnabled(true);
        ReportException(error);
    }
}

namespace {

QIcon ItemTypeMenuIcon(int itemType)
{
    switch (itemType) {
    case 0:
        return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    case 13:
        return QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon);
    case 14:
        return QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon);
    default:
        return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    }
}

} // namespace

// Adds the entries level by level, calling itself for sub-menus. All levels share FTemplateIds, so
// the numbering runs on: a template, a sub-menu with two templates and another template get the
// indexes 0, 1, 2 and 3.
void TOxMainActions::AddTemplateEntries(QMenu* menu, const QList<TOxTemplateMenuEntry>& entries)
{
    const TOxMainActionDef* fromTemplate = OxFindMainAction(QStringLiteral("actNewItemFromTemplate"));
    for (const TOxTemplateMenuEntry& entry : entries) {
        if (entry.IsSubMenu) {
            QMenu* sub = menu->addMenu(ItemTypeMenuIcon(entry.ItemType), entry.Caption);
            AddTemplateEntries(sub, entry.Children);
            continue;
        }
        // A template whose state cannot be asked for is left out.
        try {
            // Asked before anything is added, so an exception leaves both the list and the menu
            // without a trace of this template and the indexes stay in step.
            const TOxActionState state = FDispatch.UpdateForItem(*fromTemplate, entry.ItemId, {});
            const int index = int(FTemplateIds.size());
            FTemplateIds.append(entry.ItemId);
            QAction* button = menu->addAction(ItemTypeMenuIcon(entry.ItemType), entry.Caption);
            button->setData(index);
            button->setEnabled(state.Enabled);
            connect(button, &QAction::triggered, this, [this, index] { RunTemplate(index); });
        } catch (const std::exception& error) {
            DebugLog(QStringLiteral("Template button skipped: ") + QString::fromUtf8(error.what()), 2);
        }
    }
}

// Runs the template that AddTemplateEntries stored under this index; an index outside the present
// list is ignored.
void TOxMainActions::RunTemplate(int index)
{
    if (index < 0 || index >= FTemplateIds.size())
        return;
    try {
        FDispatch.ExecuteForItem(*OxFindMainAction(QStringLiteral("actNewItemFromTemplate")), FTemplateIds.at(index));
    } catch (const std::exception& error) {
        ReportException(error);
    }
}

// Adds a separator and one extra action to the tree's popup when exactly one node is selected. The
// additions last for this opening only, as NavTreePopupHidden takes them out again.
void TOxMainActions::NavTreePopupShowing()
{
    if (TOxMainActionDispatch::IsExiting())
        return;
    QMenu* popup = Menu(QStringLiteral("NavTreePopup"));
    try {
        TOxNavTreeRec* tree = nullptr;
        QList<TOxNavNode*> selected;
        if (!ActiveNavTree(tree, selected) || selected.size() != 1)
            return;
        QAction* extra = Action(
            OxNavTreePopupExtra(int(selected.size()), selected.first()->ItemType, selected.first()->ItemId.EntityId));
        if (!extra)
            return;
        QAction* separator = popup->addSeparator();
        separator->setData(OxNavTreePopupExtraMarker);
        popup->addAction(extra);
        // Remembered so that exactly these two are removed on hiding, whatever else the popup
        // holds.
        FNavTreeExtras << separator << extra;
    } catch (const std::exception& error) {
        ReportException(error);
    }
}

void TOxMainActions::NavTreePopupHidden()
{
    QMenu* popup = Menu(QStringLiteral("NavTreePopup"));
    try {
        while (!FNavTreeExtras.isEmpty()) {
            QAction* link = FNavTreeExtras.takeLast();
            if (!link)
                continue;
            popup->removeAction(link);
            // The separator belongs to the popup and is discarded; the extra action belongs to the
            // window and is just taken out. Deletion is deferred because this runs while the popup
            // is still emitting its signal.
            if (link->parent() == popup)
                link->deleteLater();
        }
    } catch (const std::exception& error) {
        ReportException(error);
    }
}

void TOxMainActions::HideFormToolbars()
{
    for (TOxFormKind kind : { fkHtmlEditor, fkBrowser, fkNoteEditor, fkDiscPane, fkEmail })
        if (QToolBar* bar = Toolbar(OxFormTools(kind).Toolbar))
            bar->hide();
    ShowMainViewToolbarWhenFilled();
}

void TOxMainActions::ShowMainViewToolbarWhenFilled()
{
    // An empty whole row under the menus helps nobody.
    if (QToolBar* bar = Toolbar(QStringLiteral("MainViewToolbar")))
        bar->setVisible(!bar->actions().isEmpty());
}

// The bars must exist by now, since restoreState matches them by name. It refuses data with
// another version number, so raising LayoutVersion discards old layouts. False means that the
// present arrangement stays.
bool TOxMainActions::LoadLayout()
{
    const QByteArray state = TOxBarLayoutFile(FLayoutFolder).Load();
    const bool restored = !state.isEmpty() && FWindow->restoreState(state, TOxBarLayoutFile::LayoutVersion);
    // The restored state also sets the visibility of bars, so the rule for the main view toolbar
    // has to be applied again.
    ShowMainViewToolbarWhenFilled();
    return restored;
}

bool TOxMainActions::SaveLayout()
{
    return TOxBarLayoutFile(FLayoutFolder).Save(FWindow->saveState(TOxBarLayoutFile::LayoutVersion));
}

// The OnException callback replaces the message box if it is set. The handlers above end here, so
// an error in a command does not leave the event loop.
void TOxMainActions::ReportException(const std::exception& error)
{
    if (OnException)
        OnException(error);
    else
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
}
#include "moc_OxMainActions.cpp"
