/*
 * Closes tabs in the two page areas and keeps tab captions in step with the forms and items behind
 * them. CloseTabSheets walks one area and hands its sheets to CloseTabSheet, which asks the form,
 * closes it, deletes the tab's record and chooses the next active page. The two caption methods
 * walk both areas instead. They all reach the pages through OnGetPageControls and change no tab
 * when it supplies none.
 */
#include "OxDataModule.h"
#include "OxPageCtrls.h"
#include "OxUDebugLog.h"
#include "OxUMainCmdH.h"

#include <typeinfo>

namespace {

// Every tab of both page areas with its area: the walks that retitle tabs.
template <class Visit> void ForEachTab(TOxPageControlInfoList& pages, Visit visit)
{
    for (int control = 0; control < 2; ++control) {
        TOxPageControlInfo& info = pages.GetItem(control);
        for (int i = 0; i < info.Tabs.GetCount(); ++i)
            visit(info, info.Tabs.GetItem(i));
    }
}

} // namespace

void TOxMainCmdH::CloseTabSheet(QObject* sheet, bool ask, bool& closed)
{
    // The docked form's own close handler may ask again.
    if (FClosingTabSheet)
        return;
    // While the flag is set, a nested call returns at once and leaves its closed argument as it
    // was.
    FClosingTabSheet = true;
    try {
        TOxPageControlInfoList* pages = OnGetPageControls ? OnGetPageControls() : nullptr;
        int control = -1;
        int tab = -1;
        int pageIndex = -1;
        IOxPageControl* pageControl = nullptr;
        if (sheet && pages && pages->FindTabBySheet(sheet, control, tab)) {
            pageControl = pages->GetItem(control).PageControl;
            pageIndex = pageControl->IndexOfPage(sheet);
            // The page comes to the front before its form is asked, so a question from the form
            // concerns the page in view.
            if (pageControl->ActivePageIndex() != pageIndex)
                pageControl->SetActivePageIndex(pageIndex);
        }
        if (pageControl) {
            QObject* form = pages->GetItem(control).Tabs.GetItem(tab)->Form;
            // The closed argument is also an input. Without a form, or when not asking, the
            // caller's value decides whether the tab goes; otherwise the form's answer replaces
            // it.
            if (form && ask)
                closed = !OnFormCloseQuery || OnFormCloseQuery(form);
            if (form && closed && OnCloseForm)
                OnCloseForm(form);
            if (closed) {
                // The form's close may have moved or freed the record.
                TOxTabbedItemInfoList& tabs = pages->GetItem(control).Tabs;
                const int at = tabs.IndexOfSheet(sheet);
                try {
                    if (at >= 0)
                        tabs.Delete(at);
                } catch (const std::exception& error) {
                    DebugLog(QStringLiteral("CloseTabSheet: %1").arg(QString::fromUtf8(error.what())), 3);
                }
                const int count = pageControl->PageCount();
                // Once the page is gone, its index belongs to the next one: after closing page 1
                // of four, the former page 2 sits at index 1 and becomes active. If that page is
                // hidden or is the new-tab page, the last recorded tab is taken instead.
                if (pageIndex >= 0 && pageIndex < count && pageControl->PageTabVisible(pageIndex)
                    && !OxIsNewTabTag(pageControl->PageTag(pageIndex)))
                    pageControl->SetActivePageIndex(pageIndex);
                else if (pages->GetItem(control).Tabs.GetCount() == 0) {
                    if (TDM1* dm = DM1())
                        dm->RequestToolbarUpdate();
                    if (OnRequestToolbarUpdate)
                        OnRequestToolbarUpdate();
                } else if (TOxTabbedItemInfo* last
                    = pages->GetItem(control).Tabs.GetItem(pages->GetItem(control).Tabs.GetCount() - 1))
                    pageControl->SetActivePageIndex(pageControl->IndexOfPage(last->Sheet));
            }
        }
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("CloseTabSheet Exception: Class=%1, Msg=%2")
                     .arg(QString::fromUtf8(typeid(error).name()), QString::fromUtf8(error.what())),
            3);
    } catch (...) {
    }
    // Reached after an exception too, since both catch blocks swallow it. A flag left set would
    // turn later closes into no-ops.
    FClosingTabSheet = false;
}

bool TOxMainCmdH::CloseTabSheets(int control, QObject* keep)
{
    TOxPageControlInfoList* pages = OnGetPageControls ? OnGetPageControls() : nullptr;
    if (!pages || control < 0 || control > 1)
        return true;
    TOxTabbedItemInfoList& tabs = pages->GetItem(control).Tabs;
    for (int i = tabs.GetCount() - 1; i >= 0; --i) {
        // Closing one form may close others and shorten the list by more than one, so the index is
        // checked again before use.
        if (i >= tabs.GetCount())
            continue;
        QObject* sheet = tabs.GetItem(i)->Sheet;
        if (sheet == keep)
            continue;
        bool closed = true;
        CloseTabSheet(sheet, true, closed);
        // The first refusal ends the walk; tabs closed before it stay closed.
        if (!closed)
            return false;
    }
    return true;
}

void TOxMainCmdH::RetitleTabsOf(const TOxRQId& relshipId, const TOxRQId& itemId, const QString& caption)
{
    TOxPageControlInfoList* pages = OnGetPageControls ? OnGetPageControls() : nullptr;
    if (!pages || caption.isEmpty())
        return;
    const int length = MaxTabCaptionLength();
    ForEachTab(*pages, [&](TOxPageControlInfo& info, TOxTabbedItemInfo* tab) {
        // Null ids are ruled out first, or an unset id would match each tab that has no
        // relationship or item of its own.
        const bool shows = (relshipId != NullRQId && tab->RelshipRQId == relshipId)
            || (itemId != NullRQId && tab->ItemRQId == itemId);
        if (!shows || !tab->Sheet)
            return;
        // The form's title too, which later refreshes of the captions read.
        if (tab->Form)
            tab->Form->setProperty("windowTitle", caption);
        info.PageControl->SetPageCaption(tab->Sheet, ShortenTabCaption(caption, length));
    });
}

void TOxMainCmdH::RefreshTabCaptions()
{
    TOxPageControlInfoList* pages = OnGetPageControls ? OnGetPageControls() : nullptr;
    if (!pages)
        return;
    const int length = MaxTabCaptionLength();
    ForEachTab(*pages, [&](TOxPageControlInfo& info, TOxTabbedItemInfo* tab) {
        // The caption is derived from the form's title again and not from the shortened tab text,
        // so a larger length limit brings back what was cut off.
        const QString caption = tab->Form ? info.PageControl->FormCaption(tab->Form) : QString();
        if (!caption.isEmpty() && tab->Sheet)
            info.PageControl->SetPageCaption(tab->Sheet, ShortenTabCaption(caption, length));
    });
}
