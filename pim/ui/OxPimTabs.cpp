/*
 * Brings a form's tab forward in the wanted page control: finds it, moves it across when needed,
 * then activates its sheet's page.
 */
#include "OxPimTabs.h"

#include "OxFormMain.h"
#include "OxPageCtrls.h"
#include "OxPanePageCtrls.h"
#include "OxUCmdHooks.h"

bool OxShowFormTabAt(TOxPageControlInfoList* pages, QObject* form, TOxOpenLocation location)
{
    int control = -1;
    int tab = -1;
    if (!pages || !pages->FindTabByForm(form, control, tab))
        return false;
    const int wanted = location == olocAuxPgCtl ? 1 : 0;
    if (control != wanted) {
        auto* window = qobject_cast<TFormMain*>(CmdUiHooks().MainWindow());
        if (window && window->PanePageCtrls())
            window->PanePageCtrls()->MoveTab(control, wanted, -1, tab);
        else
            pages->MoveTab(control, wanted, -1, tab);
        // The move changes the tab's place, so control and tab are looked up again; the GetItem
        // calls below must get the new indexes.
        pages->FindTabByForm(form, control, tab);
    }
    IOxPageControl* pageControl = pages->GetItem(control).PageControl;
    if (QObject* sheet = pages->GetItem(control).Tabs.GetItem(tab)->Sheet.data())
        pageControl->SetActivePageIndex(pageControl->IndexOfPage(sheet));
    return true;
}
