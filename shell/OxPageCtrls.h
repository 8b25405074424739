#pragma once

#include "OxCvInclude.h"
#include "OxObjectList.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

// Tags of the pages of the work area's page controls. Bit 1 makes a page
// unselectable; a click on it asks for a new tab.
constexpr int OxPageTagItemTab = 0;
constexpr int OxPageTagFixed = 1;
constexpr int OxPageTagNewTab = 3;
constexpr bool OxIsNewTabTag(int tag)
{
    return (tag & 2) != 0;
}

// What the page rules need of one page control; the pane implements it over
// its tab widgets. Pages are the tab sheets, reached as objects.
class IOxPageControl {
public:
    virtual ~IOxPageControl() = default;
    virtual int PageCount() const = 0;
    virtual QObject* Page(int index) const = 0;
    virtual int IndexOfPage(QObject* sheet) const = 0;
    virtual int PageTag(int index) const = 0;
    // A page whose tab is hidden has no visible tab to select.
    virtual bool PageTabVisible(int index) const = 0;
    virtual int ActivePageIndex() const = 0;
    virtual void SetActivePageIndex(int index) = 0;
    // A new sheet without owner, to be put into a control with InsertPage.
    virtual QObject* CreateSheet() = 0;
    // Puts the sheet (of this or another control) at the index of this one.
    virtual void InsertPage(QObject* sheet, int index, const QString& caption) = 0;
    virtual void MovePage(int from, int to) = 0;
    virtual void SetPageCaption(QObject* sheet, const QString& caption) = 0;
    virtual QString PageCaption(QObject* sheet) const = 0;
    // Hides the form, docks it client-aligned into the sheet and shows it again.
    virtual void DockForm(QObject* sheet, QObject* form) = 0;
    virtual QString FormCaption(QObject* form) const = 0;
};

// One item tab. The record frees its sheet.
class TOxTabbedItemInfo {
public:
    explicit TOxTabbedItemInfo(QObject* sheet);
    ~TOxTabbedItemInfo();
    TOxTabbedItemInfo(const TOxTabbedItemInfo&) = delete;
    TOxTabbedItemInfo& operator=(const TOxTabbedItemInfo&) = delete;

    qint32 TabId = 0;
    TOxRQId RelshipRQId;
    TOxRQId ItemRQId;
    QPointer<QObject> Sheet;
    QPointer<QObject> Form;
    QRect TabRect;
    bool Movable = true;
    // A page opened in the background: its form is put into the sheet when
    // it first finishes loading.
    bool DockingPending = false;
    // Runs as the record goes (the pane hides its close button).
    std::function<void()> OnFree;
};

// Serial numbers of tabs, unique for the process; the first is 1.
qint32 OxNextTabId();

// The item tabs of one page control. Look-ups search from the last record to
// the first and answer the index of the first hit or -1.
class TOxTabbedItemInfoList : public TOxObjectList<TOxTabbedItemInfo> {
public:
    int IndexOfId(qint32 tabId) const;
    int IndexOfItemRQId(const TOxRQId& itemRQId) const;
    int IndexOfSheet(const QObject* sheet) const;
    int IndexOfForm(const QObject* form) const;

private:
    int IndexWhere(const std::function<bool(const TOxTabbedItemInfo&)>& test) const;
};

// The page index a new item tab takes in a control that holds pageCount pages,
// the new one counted: just before the trailing "New Tab" page.
int OxNewTabPageIndex(int pageCount);

// The selection rule of a page control: a change to a page without a visible
// tab or with tag bit 1 is refused (false). redirect is then the nearest
// selectable page before it, or -1.
bool OxCanSelectPage(const IOxPageControl& control, int index, int& redirect);

// Whether the cursor has left the threshold rectangle around the press point.
bool OxTabDragStarts(const QPoint& press, const QPoint& pos, int dragWidth, int dragHeight);

class TOxPageControlInfo {
public:
    explicit TOxPageControlInfo(IOxPageControl* control)
        : PageControl(control)
    {
    }

    // A new tab record whose sheet stands just before the "New Tab" page.
    TOxTabbedItemInfo* AddTab(const TOxRQId& relshipRQId, const TOxRQId& itemRQId);
    // The caption is the form's caption shortened for a tab.
    QObject* DockFormInNewTab(
        QObject* form, const TOxRQId& relshipRQId, bool movable, bool activate, const TOxRQId& itemRQId);
    // The record of the control's active page, null when it is no item tab.
    TOxTabbedItemInfo* ActiveTab() const;
    QObject* GetActiveForm() const;
    TOxRQId GetActiveRelshipRQId() const;
    TOxRQId GetActiveItemRQId() const;

    IOxPageControl* PageControl;
    TOxTabbedItemInfoList Tabs;
    // Given to every record made here.
    std::function<void()> OnTabFree;
};

// A tab caption of at most maxLength characters (longer: its first
// maxLength - 3 and "..."), each "&" doubled so that it shows literally.
// Without a length, the user's "Max tab title length" (OxTabCaptionLength,
// set by the main command handler; 38 without it).
QString ShortenTabCaption(const QString& caption, int maxLength = -1);
extern std::function<int()> OxTabCaptionLength;
// Whether the point lies inside the rectangle within width of an edge.
bool PtInRectBorder(const QRect& rect, int width, const QPoint& point);

// Events of the tab moves, with the page control indexes.
struct TOxTabMoveEvents {
    std::function<void(int destination, QObject* sheet)> OnBeforeReparentTabSheet;
    std::function<void(QObject* sheet)> OnAfterReparentTabSheet;
};

// The two page controls of the work area, main (0) first, with their tabs.
class TOxPageControlInfoList {
public:
    TOxPageControlInfoList(IOxPageControl* main, IOxPageControl* aux);

    TOxPageControlInfo& GetItem(int index) { return *FItems[index]; }
    const TOxPageControlInfo& GetItem(int index) const { return *FItems[index]; }
    int IndexOfControl(const IOxPageControl* control) const;

    // Search the controls from 1 down to 0 and each one's tabs from the last;
    // the first hit wins.
    bool FindTabById(qint32 tabId, int& controlIndex, int& tabIndex) const;
    bool FindTabByItemRQId(const TOxRQId& itemRQId, int& controlIndex, int& tabIndex) const;
    bool FindTabByForm(const QObject* form, int& controlIndex, int& tabIndex) const;
    bool FindTabBySheet(const QObject* sheet, int& controlIndex, int& tabIndex) const;

    // Whether the tab being dragged (the source's active page) may be dropped
    // on dropPage of the target; Ctrl refuses every position.
    bool CanDropTab(int sourceIndex, int targetIndex, int dropPage, bool ctrlHeld) const;

    // Moves the tab of the source list to the destination control and, when
    // destinationPage is 0 or more, to that page index; a trailing "New Tab"
    // page stays last.
    void MoveTab(int source, int destination, int destinationPage, int tabIndex);

    TOxTabMoveEvents Events;

private:
    bool FindTab(const std::function<int(const TOxTabbedItemInfoList&)>& find, int& controlIndex, int& tabIndex) const;

    std::unique_ptr<TOxPageControlInfo> FItems[2];
};
