/*
 * Holds the rules for item tabs in the two page controls of the work area, working through the
 * IOxPageControl interface rather than on widgets. Each control has a list of tab records beside
 * its pages; a record is tied to its page by the sheet pointer, not by index, so pages can be
 * reordered without touching the list. Creating a tab or moving it between controls must therefore
 * update both the pages and the list. Searches start from the newest record and from the second
 * control.
 */
#include "OxPageCtrls.h"

#include <atomic>

qint32 OxNextTabId()
{
    // The atomic increment gives each caller its own number, even from several threads.
    static std::atomic<qint32> counter { 0 };
    return ++counter;
}

TOxTabbedItemInfo::TOxTabbedItemInfo(QObject* sheet)
    : TabId(OxNextTabId())
    , Sheet(sheet)
{
}

TOxTabbedItemInfo::~TOxTabbedItemInfo()
{
    // The callback runs while the sheet, if still alive, exists. The guarded pointer is null once
    // something else has destroyed the sheet, and deleting null does nothing.
    if (OnFree)
        OnFree();
    delete Sheet.data();
}

int TOxTabbedItemInfoList::IndexWhere(const std::function<bool(const TOxTabbedItemInfo&)>& test) const
{
    // When several records match, the one nearest the end of the list wins.
    for (int i = GetCount() - 1; i >= 0; --i)
        if (test(*GetItem(i)))
            return i;
    return -1;
}

int TOxTabbedItemInfoList::IndexOfId(qint32 tabId) const
{
    return IndexWhere([tabId](const TOxTabbedItemInfo& info) { return info.TabId == tabId; });
}

int TOxTabbedItemInfoList::IndexOfItemRQId(const TOxRQId& itemRQId) const
{
    return IndexWhere([&itemRQId](const TOxTabbedItemInfo& info) { return info.ItemRQId == itemRQId; });
}

int TOxTabbedItemInfoList::IndexOfSheet(const QObject* sheet) const
{
    // A record whose sheet is already destroyed holds null, so a null argument would otherwise
    // match it.
    if (!sheet)
        return -1;
    return IndexWhere([sheet](const TOxTabbedItemInfo& info) { return info.Sheet.data() == sheet; });
}

int TOxTabbedItemInfoList::IndexOfForm(const QObject* form) const
{
    // A tab whose form is not set or is already gone holds null; without this test a null argument
    // would find such a tab.
    if (!form)
        return -1;
    return IndexWhere([form](const TOxTabbedItemInfo& info) { return info.Form.data() == form; });
}

int OxNewTabPageIndex(int pageCount)
{
    // With 4 pages and "New Tab" at index 3, the caller passes 5 and gets 3, which pushes "New
    // Tab" to 4. A first page gets 0.
    return pageCount > 1 ? pageCount - 2 : 0;
}

namespace {

bool Selectable(const IOxPageControl& control, int index)
{
    // The range test comes first, so the control is not asked about an index it does not have.
    return index >= 0 && index < control.PageCount() && control.PageTabVisible(index)
        && !OxIsNewTabTag(control.PageTag(index));
}

} // namespace

bool OxCanSelectPage(const IOxPageControl& control, int index, int& redirect)
{
    redirect = -1;
    if (Selectable(control, index))
        return true;
    // The search goes towards the front and does not try later pages. For 4 pages, index 2 starts
    // it at 1 and index 9 starts it at 3; a negative index skips the loop and leaves redirect at
    // -1.
    const int from = std::min(index, control.PageCount()) - 1;
    for (int i = from; i >= 0; --i)
        if (Selectable(control, i)) {
            redirect = i;
            break;
        }
    return false;
}

bool OxTabDragStarts(const QPoint& press, const QPoint& pos, int dragWidth, int dragHeight)
{
    // Reaching the threshold on one axis is enough: with a width of 4, moving from x 10 to x 14
    // starts the drag.
    return std::abs(pos.x() - press.x()) >= dragWidth || std::abs(pos.y() - press.y()) >= dragHeight;
}

std::function<int()> OxTabCaptionLength;

QString ShortenTabCaption(const QString& caption, int maxLength)
{
    if (maxLength < 0)
        maxLength = OxTabCaptionLength ? OxTabCaptionLength() : 38;
    QString text = caption;
    // At a limit of 38, a caption of 40 characters keeps 35 plus the dots. A limit of 3 or less
    // leaves no room for text and dots, so the caption is not cut.
    if (maxLength > 3 && text.size() > maxLength)
        text = text.left(maxLength - 3) + QStringLiteral("...");
    // Doubling comes after the cut, so a pair is not split and the added characters do not count
    // towards the limit.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

bool PtInRectBorder(const QRect& rect, int width, const QPoint& point)
{
    if (!rect.contains(point))
        return false;
    // QRect's right and bottom are the last pixels inside, hence the strict comparison: for x from
    // 0 to 99 and a width of 4, the bands are 0 to 3 and 96 to 99.
    return point.x() < rect.left() + width || point.x() > rect.right() - width || point.y() < rect.top() + width
        || point.y() > rect.bottom() - width;
}

TOxTabbedItemInfo* TOxPageControlInfo::AddTab(const TOxRQId& relshipRQId, const TOxRQId& itemRQId)
{
    QObject* sheet = PageControl->CreateSheet();
    auto* info = new TOxTabbedItemInfo(sheet);
    info->RelshipRQId = relshipRQId;
    info->ItemRQId = itemRQId;
    // The callback is copied, so OnTabFree must be set before tabs are made; a later change does
    // not reach existing records.
    info->OnFree = OnTabFree;
    // The sheet is not yet in the control, so 1 is added to count it.
    PageControl->InsertPage(sheet, OxNewTabPageIndex(PageControl->PageCount() + 1), QString());
    Tabs.Add(info);
    return info;
}

QObject* TOxPageControlInfo::DockFormInNewTab(
    QObject* form, const TOxRQId& relshipRQId, bool movable, bool activate, const TOxRQId& itemRQId)
{
    TOxTabbedItemInfo* info = AddTab(relshipRQId, itemRQId);
    info->Form = form;
    info->Movable = movable;
    QObject* sheet = info->Sheet;
    PageControl->SetPageCaption(sheet, ShortenTabCaption(PageControl->FormCaption(form)));
    if (activate)
        PageControl->SetActivePageIndex(PageControl->IndexOfPage(sheet));
    PageControl->DockForm(sheet, form);
    return sheet;
}

TOxTabbedItemInfo* TOxPageControlInfo::ActiveTab() const
{
    const int active = PageControl->ActivePageIndex();
    if (active < 0)
        return nullptr;
    // Pages and records need not share indexes, so the sheet links them. An active page without a
    // record, such as "New Tab", answers null.
    const int index = Tabs.IndexOfSheet(PageControl->Page(active));
    return index < 0 ? nullptr : Tabs.GetItem(index);
}

QObject* TOxPageControlInfo::GetActiveForm() const
{
    TOxTabbedItemInfo* info = ActiveTab();
    return info ? info->Form.data() : nullptr;
}

TOxRQId TOxPageControlInfo::GetActiveRelshipRQId() const
{
    TOxTabbedItemInfo* info = ActiveTab();
    return info ? info->RelshipRQId : NullRQId;
}

TOxRQId TOxPageControlInfo::GetActiveItemRQId() const
{
    TOxTabbedItemInfo* info = ActiveTab();
    return info ? info->ItemRQId : NullRQId;
}

TOxPageControlInfoList::TOxPageControlInfoList(IOxPageControl* main, IOxPageControl* aux)
{
    FItems[0] = std::make_unique<TOxPageControlInfo>(main);
    FItems[1] = std::make_unique<TOxPageControlInfo>(aux);
}

int TOxPageControlInfoList::IndexOfControl(const IOxPageControl* control) const
{
    for (int i = 0; i < 2; ++i)
        if (control && FItems[i]->PageControl == control)
            return i;
    return -1;
}

bool TOxPageControlInfoList::FindTab(
    const std::function<int(const TOxTabbedItemInfoList&)>& find, int& controlIndex, int& tabIndex) const
{
    // On a miss both outputs are set to -1, so callers must not rely on their earlier values.
    for (int i = 1; i >= 0; --i) {
        const int index = find(FItems[i]->Tabs);
        if (index >= 0) {
            controlIndex = i;
            tabIndex = index;
            return true;
        }
    }
    controlIndex = -1;
    tabIndex = -1;
    return false;
}

bool TOxPageControlInfoList::FindTabById(qint32 tabId, int& controlIndex, int& tabIndex) const
{
    return FindTab(
        [tabId](const TOxTabbedItemInfoList& tabs) { return tabs.IndexOfId(tabId); }, controlIndex, tabIndex);
}

bool TOxPageControlInfoList::FindTabByItemRQId(const TOxRQId& itemRQId, int& controlIndex, int& tabIndex) const
{
    return FindTab([&itemRQId](const TOxTabbedItemInfoList& tabs) { return tabs.IndexOfItemRQId(itemRQId); },
        controlIndex, tabIndex);
}

bool TOxPageControlInfoList::FindTabByForm(const QObject* form, int& controlIndex, int& tabIndex) const
{
    return FindTab(
        [form](const TOxTabbedItemInfoList& tabs) { return tabs.IndexOfForm(form); }, controlIndex, tabIndex);
}

bool TOxPageControlInfoList::FindTabBySheet(const QObject* sheet, int& controlIndex, int& tabIndex) const
{
    return FindTab(
        [sheet](const TOxTabbedItemInfoList& tabs) { return tabs.IndexOfSheet(sheet); }, controlIndex, tabIndex);
}

bool TOxPageControlInfoList::CanDropTab(int sourceIndex, int targetIndex, int dropPage, bool ctrlHeld) const
{
    if (ctrlHeld || sourceIndex < 0 || sourceIndex > 1 || targetIndex < 0 || targetIndex > 1)
        return false;
    const IOxPageControl& source = *FItems[sourceIndex]->PageControl;
    const IOxPageControl& target = *FItems[targetIndex]->PageControl;
    const int active = source.ActivePageIndex();
    if (active < 0)
        return false;
    // Within one control the last page is refused as a target by its position, whatever its tag:
    // with 5 pages, 0 to 3 are allowed except the active one. Movable is not asked here; it limits
    // moves to the other control.
    if (sourceIndex == targetIndex)
        return dropPage >= 0 && dropPage != active && dropPage < target.PageCount() - 1;
    const TOxTabbedItemInfo* info = FItems[sourceIndex]->ActiveTab();
    return info && info->Movable;
}

void TOxPageControlInfoList::MoveTab(int source, int destination, int destinationPage, int tabIndex)
{
    if (source < 0 || source > 1 || destination < 0 || destination > 1)
        return;
    TOxPageControlInfo& from = *FItems[source];
    TOxPageControlInfo& to = *FItems[destination];
    if (tabIndex < 0 || tabIndex >= from.Tabs.GetCount())
        return;
    TOxTabbedItemInfo* info = from.Tabs.GetItem(tabIndex);
    QObject* sheet = info->Sheet;
    IOxPageControl& target = *to.PageControl;
    // The tab already stands where it is wanted, so nothing is moved.
    if (source == destination && destinationPage >= 0 && destinationPage < target.PageCount()
        && target.IndexOfPage(sheet) == destinationPage)
        return;
    if (source != destination) {
        IOxPageControl& origin = *from.PageControl;
        // The old index must be read before the sheet is inserted elsewhere, as it is needed below
        // to choose the next active page.
        const int oldIndex = origin.IndexOfPage(sheet);
        if (Events.OnBeforeReparentTabSheet)
            Events.OnBeforeReparentTabSheet(destination, sheet);
        // The sheet joins before the "New Tab" page, never behind it.
        target.InsertPage(sheet, OxNewTabPageIndex(target.PageCount() + 1), origin.PageCaption(sheet));
        // The same record changes lists, so its TabId, form and callback survive the move.
        to.Tabs.Add(from.Tabs.Extract(info));
        if (Events.OnAfterReparentTabSheet)
            Events.OnAfterReparentTabSheet(sheet);
        target.SetActivePageIndex(target.IndexOfPage(sheet));
        // The page that slid into the gap is preferred. Moving C out of A, B, C, "New Tab" leaves
        // index 2 on "New Tab", so the selection is redirected to B at 1. If no page qualifies,
        // the origin's selection is left alone.
        int next = std::min(oldIndex, origin.PageCount() - 1);
        int redirect = -1;
        if (next >= 0 && !OxCanSelectPage(origin, next, redirect))
            next = redirect;
        if (next >= 0)
            origin.SetActivePageIndex(next);
    }
    // The count is taken after any reparenting, so it includes the sheet. With 4 pages and "New
    // Tab" at 3, the last usable index is 2, and a request for 9 ends up there.
    if (destinationPage >= 0) {
        int last = target.PageCount() - 1;
        if (last >= 0 && OxIsNewTabTag(target.PageTag(last)) && target.Page(last) != sheet)
            --last;
        const int at = std::min(destinationPage, last);
        const int current = target.IndexOfPage(sheet);
        if (at >= 0 && current >= 0 && at != current)
            target.MovePage(current, at);
    }
}
