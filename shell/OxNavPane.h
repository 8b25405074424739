#pragma once

#include <QDate>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

class TOxXMLKey;

// The heights of the "All Folders" page: the top tree above, then the block
// of hoists and associated items, which holds the hoists above the
// associated items. Each part has a minimum height; splitters lie between.
class TOxLeftColumnSizes {
public:
    int PageClientHeight = 0;
    int HoistAssHeight = 0;
    int AssnHeight = 0;
    int SplitterHeight = 3;
    int TopTreeMinHeight = 30;
    int HoistAssMinHeight = 0;
    int HoistsMinHeight = 0;
    int AssnMinHeight = 0;

    int TopTreeHeight() const { return PageClientHeight - HoistAssHeight - SplitterHeight; }
    // The block's client height: hoists, splitter and associated items.
    int HoistAssClientHeight() const { return HoistAssHeight; }
    int HoistsHeight() const { return HoistAssHeight - AssnHeight - SplitterHeight; }

    // A splitter drag may grow a block only by what the parts above can give
    // up above their minimum heights; shrinking is always allowed.
    int ClampHoistAssHeight(int wanted) const;
    int ClampAssnHeight(int wanted) const;
    void DragHoistAss(int wanted);
    // Growth the hoists cannot give up makes the block taller.
    void DragAssn(int wanted);

    // The window's height changed: the block keeps its integer share of the
    // page, the associated items theirs of the block (both shares taken
    // before the change).
    void PageHeightChanged(int newPageClientHeight);
};

// The integer percentage a part takes of its holder; 0 for an empty holder.
int OxHeightShare(int partHeight, int holderHeight);
// The part's change when its holder changes by the given amount.
int OxShareDelta(int share, int holderChange);

// The page buttons of the navigation pane: some shown large, the rest as
// small buttons in the bottom bar.
class TOxNavPaneButtons {
public:
    explicit TOxNavPaneButtons(int pageCount = 4)
        : FPageCount(pageCount)
    {
    }
    int PageCount() const { return FPageCount; }
    // Hiding pages leaves fewer buttons to place.
    void SetPageCount(int count);
    int ToolsInBar() const { return FToolsInBar; }
    void SetToolsInBar(int count);
    int LargeButtons() const { return FPageCount - FToolsInBar; }
    // "Show Fewer Buttons" moves a large button into the bar, "Show More
    // Buttons" takes one out; each only while there is one to move.
    bool CanShowFewer() const { return FToolsInBar < FPageCount; }
    bool CanShowMore() const { return FToolsInBar > 0; }
    void ShowFewer();
    void ShowMore();

private:
    int FPageCount;
    int FToolsInBar = 0;
};

// Where the close button goes on a hoist tab under the mouse; nothing (hide
// it) when the mouse is within 3 pixels of the tab's border.
std::optional<QPoint> OxHoistCloseButtonPos(
    const QRect& tabRect, const QPoint& mouse, bool slantedTabs, bool tabsAtTop, int buttonWidth);

// How a navigation node of a task is drawn: a completed or cancelled task
// cut, struck through and grey, an open task due before today red; the grey
// and the red give way to the selection's colours.
struct TOxNavNodeStyle {
    bool Cut = false;
    bool StruckOut = false;
    bool Grey = false;
    bool Red = false;
    friend bool operator==(const TOxNavNodeStyle&, const TOxNavNodeStyle&) = default;
};
// An invalid due date is none.
TOxNavNodeStyle OxTaskNodeStyle(int status, const QDate& due, const QDate& today, bool selected);

// The layout values of the pane under the main form's layout key; a value
// not stored stays unset and changes nothing on restore.
struct TOxNavPaneLayout {
    std::optional<int> NavPaneWidth;
    // Hidden from the View menu: kept apart from the width it comes back at.
    std::optional<bool> NavPaneVisible;
    std::optional<int> ToolsInBar;
    std::optional<bool> HeaderPaneVisible;
    std::optional<int> HoistAssHeight;
    std::optional<int> AssnHeight;
    std::optional<bool> SplitViewVisible;
    std::optional<int> SplitViewHeight;
    std::optional<int> SplitViewWidth;

    // A value of another type counts as absent.
    static TOxNavPaneLayout Read(TOxXMLKey* key);
    // Writes every value that is set.
    void Write(TOxXMLKey* key) const;
};
