/*
 * Fills in the callbacks through which the main handler reaches the live widgets: the paste
 * dialog, the focused edit box, forms that run commands of their own, and the tabs of three areas.
 * OxBindCommandTable installs them; the helpers answer by climbing from a widget or object towards
 * its ancestors, so the nearest match decides. Area numbers 0, 1 and 2 stand for the main page
 * control, the auxiliary one and the hoist tabs, and they must mean the same in AreaOf and
 * CloseAreaTab.
 */
#include "OxUMainCmdHTableUi.h"

#include "OxAddressBarWidgets.h"
#include "OxFormCvItemList.h"
#include "OxFormLockedItems.h"
#include "OxFormMain.h"
#include "OxFormPasteSpecial.h"
#include "OxFormRptItemsByCAttribs.h"
#include "OxPageCtrls.h"
#include "OxPaneNav.h"
#include "OxPanePageCtrls.h"
#include "OxPaneTrash.h"
#include "OxUMainCmdH.h"
#include "OxUMiscWidgets.h"
#include "OxUPrompt.h"
#include "OxUShellServices.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

#include <functional>

namespace {

// The focused edit (a combo box's inner one or a plain one); for a paste
// only that of an address or search box (a floating browser's included).
QLineEdit* FocusedEditBox(bool forPaste)
{
    // An editable combo box holds the focus for its inner edit.
    QWidget* focused = GetActiveControl();
    auto* combo = qobject_cast<QComboBox*>(focused);
    QLineEdit* edit = combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(focused);
    // A focused inner edit is traced back to its combo box, so both ways of holding the focus end
    // with the same pair.
    if (!combo && edit)
        combo = qobject_cast<QComboBox*>(edit->parentWidget());
    // Any edit with the focus keeps its own keys, an in-place rename too.
    if (!forPaste || !edit)
        return edit;
    // A plain edit outside a combo box is not offered for a paste, whatever widget holds it.
    if (!combo)
        return nullptr;
    // The climb starts above the combo box and accepts an address or search widget at any depth; a
    // combo box elsewhere falls through to null.
    for (QWidget* at = combo->parentWidget(); at; at = at->parentWidget())
        if (qobject_cast<TOxAddressBarWidget*>(at) || qobject_cast<TOxSearchBoxWidget*>(at))
            return edit;
    return nullptr;
}

// The defaults mean no area; callers test Tabs for null rather than Area.
struct TAreaTabs {
    int Area = -1;
    QTabWidget* Tabs = nullptr;
};

// Finds the innermost tab area that holds the target, the tab widget itself included. A target
// that is null or no widget skips the climb and yields the empty result.
TAreaTabs AreaOf(TFormMain* window, QObject* target)
{
    auto* widget = qobject_cast<QWidget*>(target);
    TPanePageCtrls* pages = window ? window->PanePageCtrls() : nullptr;
    TPaneNav* nav = window ? window->PaneNav() : nullptr;
    // A missing pane leaves a null entry, which the loop skips.
    const std::pair<int, QTabWidget*> areas[] = {
        { 0, pages ? pages->PgCtlMain() : nullptr },
        { 1, pages ? pages->PgCtlAux() : nullptr },
        { 2, nav ? nav->HoistTabs() : nullptr },
    };
    for (QWidget* at = widget; at; at = at->parentWidget())
        for (const auto& [area, tabs] : areas)
            if (tabs && at == tabs)
                return { area, tabs };
    return {};
}

// Returns false just when a page's sheet is still in its tab widget after the close request; a tab
// that doesn't exist or must stay counts as true. Both panes must exist, which OxBindCommandTable
// checks before it installs the caller.
bool CloseAreaTab(TFormMain* window, TOxMainCmdH& handler, int area, int index)
{
    const TAreaTabs found = AreaOf(window,
        area == 0       ? static_cast<QObject*>(window->PanePageCtrls()->PgCtlMain())
            : area == 1 ? static_cast<QObject*>(window->PanePageCtrls()->PgCtlAux())
                        : static_cast<QObject*>(window->PaneNav()->HoistTabs()));
    // With three tabs, indexes 0 to 2 go on, while -1 and 3 end here.
    if (!found.Tabs || index < 0 || index >= found.Tabs->count())
        return true;
    // The close may delete the sheet. The guarded pointer then turns null, which the final test
    // reads as closed.
    QPointer<QWidget> sheet = found.Tabs->widget(index);
    if (area == 2) {
        handler.CloseHoistTab(sheet);
        return true;
    }
    // The "New Tab" page and the fixed pages are not closed.
    auto* control = dynamic_cast<IOxPageControl*>(found.Tabs);
    if (control && control->PageTag(index) != OxPageTagItemTab)
        return true;
    TPanePageCtrls* pane = window->PanePageCtrls();
    if (pane->OnPageCloseRequest)
        pane->OnPageCloseRequest(pane, sheet);
    // A form that refused its close question keeps its sheet.
    return !sheet || found.Tabs->indexOf(sheet) < 0;
}

// The print commands of a pane that prints its own grid.
template <class TPane> bool PrintCommand(TPane* pane, const QString& command, bool run, bool& enabled)
{
    const std::pair<const char*, std::function<void()>> commands[] = {
        { "PageSetup", [pane] { pane->PageSetup(); } },
        { "Print", [pane] { pane->Print(); } },
        { "PrintPreview", [pane] { pane->PrintPreview(); } },
    };
    for (const auto& [name, step] : commands)
        if (command == QLatin1String(name)) {
            // A query with run false still reports the command as known and enabled, without
            // printing.
            enabled = true;
            if (run)
                step();
            return true;
        }
    return false;
}

// The main handler's own list forms run these commands themselves.
bool OwnFormCommand(QObject* target, const QString& command, bool run, bool& enabled)
{
    // Follows QObject parents, so the target needn't be a widget. The first form found settles the
    // answer: a command it doesn't list returns false without a look further out.
    for (QObject* at = target; at; at = at->parent()) {
        if (auto* list = qobject_cast<TFormCvItemList*>(at)) {
            // Cut and Copy take their state from the list at the moment of the call; building the
            // table runs none of the steps.
            const std::pair<const char*, std::pair<bool, std::function<void()>>> commands[] = {
                { "SelectAll", { true, [list] { list->SelectAll(); } } },
                { "Cut", { list->CanCut(), [list] { list->CutToClipboard(); } } },
                { "Copy", { list->CanCopy(), [list] { list->CopyToClipboard(); } } },
                { "PageSetup", { true, [list] { list->PageSetup(); } } },
                { "Print", { true, [list] { list->Print(); } } },
                { "PrintPreview", { true, [list] { list->PrintPreview(); } } },
            };
            for (const auto& [name, entry] : commands)
                if (command == QLatin1String(name)) {
                    enabled = entry.first;
                    // A disabled command counts as handled but does nothing: Cut with CanCut false
                    // returns true with enabled false.
                    if (run && enabled)
                        entry.second();
                    return true;
                }
            return false;
        }
        if (auto* report = qobject_cast<TFormRptItemsByCAttribs*>(at)) {
            // Maps the handler's command names to the report form's own actions, so Print triggers
            // actRptPrint.
            const std::pair<const char*, const char*> commands[] = {
                { "SaveAs", "actRptSaveAs" },
                { "PageSetup", "actRptPageSetup" },
                { "Print", "actRptPrint" },
                { "PrintPreview", "actRptPrintPreview" },
            };
            for (const auto& [name, action] : commands)
                if (command == QLatin1String(name)) {
                    enabled = true;
                    if (run)
                        report->Action(QLatin1String(action))->trigger();
                    return true;
                }
            return false;
        }
        if (auto* locked = qobject_cast<TFormLockedItems*>(at))
            return PrintCommand(locked, command, run, enabled);
        if (auto* trash = qobject_cast<TPaneTrash*>(at))
            return PrintCommand(trash, command, run, enabled);
    }
    return false;
}

} // namespace

// The callbacks set before the pane check work without panes; those for tabs are skipped when
// either pane is missing, so the panes must be built before this call. Guarded pointers are
// captured, which turn null if the window goes first.
void OxBindCommandTable(TOxMainCmdH& handler, TFormMain* window)
{
    QPointer<QWidget> parent = window;
    handler.OnShowPasteSpecialDialog
        = [parent](const QStringList& names, int& chosen) { return OxAskPasteSpecial(parent.data(), names, chosen); };
    handler.OnOwnFormCommand = &OwnFormCommand;
    handler.OnFocusedEditBox = [](QObject*, bool forPaste) -> QObject* { return FocusedEditBox(forPaste); };
    handler.OnEditBoxHasSelection = [](QObject* box) {
        auto* edit = qobject_cast<QLineEdit*>(box);
        return edit && edit->hasSelectedText();
    };
    handler.OnEditBoxCommand = [](QObject* box, TOxMainCmdH::TEditBoxCommand command) {
        auto* edit = qobject_cast<QLineEdit*>(box);
        if (!edit)
            return;
        switch (command) {
        case TOxMainCmdH::ebSelectAll:
            edit->selectAll();
            break;
        case TOxMainCmdH::ebCut:
            edit->cut();
            break;
        case TOxMainCmdH::ebCopy:
            edit->copy();
            break;
        case TOxMainCmdH::ebPaste:
            edit->paste();
            break;
        }
    };
    if (!window || !window->PanePageCtrls() || !window->PaneNav())
        return;
    QPointer<TFormMain> form = window;
    handler.OnGetTabArea = [form](QObject* target, TOxMainCmdH::TTabArea& area) {
        const TAreaTabs found = AreaOf(form, target);
        // On false the caller's area record is left untouched.
        if (!found.Tabs)
            return false;
        area.Area = found.Area;
        area.Count = found.Tabs->count();
        area.Active = found.Tabs->currentIndex();
        return true;
    };
    // The "New Tab" page of a page area asks for a blank browser page there.
    window->PanePageCtrls()->OnNewTabRequest = [](TPanePageCtrls* pane, QTabWidget* control) {
        // A control other than the auxiliary one opens its blank page in the main page control.
        ShellServices().Navigate(
            QStringLiteral("about:blank"), olmNewTab, control == pane->PgCtlAux() ? olocAuxPgCtl : olocMainPgCtl);
    };
    QPointer<TOxMainCmdH> main = &handler;
    // With the window or the handler gone there is nothing to close, so the answer is true, as
    // after a finished close.
    handler.OnCloseAreaTab
        = [form, main](int area, int index) { return !form || !main || CloseAreaTab(form, *main, area, index); };
}
