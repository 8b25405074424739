/*
 * Holds the arithmetic and the stored state of the navigation pane, apart from any widget.
 * TOxLeftColumnSizes keeps the page, block and associated-items heights and derives the top tree
 * and the hoists from them, so a change to one stored height moves its neighbours as well. Drags
 * are clamped against the minimum heights, while a resize of the page spreads the change by whole
 * percentages. The rest places buttons, picks the style of task nodes and moves the layout to and
 * from an XML key, with unset values left out.
 */
#include "OxNavPane.h"

#include "OxXMLStore.h"

#include <algorithm>

int OxHeightShare(int partHeight, int holderHeight)
{
    if (holderHeight <= 0)
        return 0;
    // Rounded down for positive heights: 150 of 400 gives 37. The 64-bit product keeps the
    // multiplication by 100 from overflowing.
    return int(qint64(partHeight) * 100 / holderHeight);
}

int OxShareDelta(int share, int holderChange)
{
    // Truncates towards zero, so small changes can vanish: with a share of 37, a change of 2 gives
    // 0 and one of -10 gives -3.
    return int(qint64(holderChange) * share / 100);
}

int TOxLeftColumnSizes::ClampHoistAssHeight(int wanted) const
{
    wanted = std::max(wanted, HoistAssMinHeight);
    if (wanted <= HoistAssHeight)
        return wanted;
    // Growth is limited to what the top tree has above its minimum. With a page of 500, a block of
    // 200, a splitter of 3 and a minimum of 30, the tree has 297 and the slack is 267, so the
    // block stops at 467. A tree already below its minimum gives nothing.
    const int slack = std::max(0, TopTreeHeight() - TopTreeMinHeight);
    return std::min(wanted, HoistAssHeight + slack);
}

void TOxLeftColumnSizes::DragHoistAss(int wanted)
{
    HoistAssHeight = ClampHoistAssHeight(wanted);
    // A shrinking block takes from the hoists down to their minimum first.
    const int room = HoistAssHeight - SplitterHeight - HoistsMinHeight;
    // If the room is smaller than the associated items' minimum, that minimum wins and the hoists
    // go below theirs.
    if (AssnHeight > room)
        AssnHeight = std::max(AssnMinHeight, room);
}

int TOxLeftColumnSizes::ClampAssnHeight(int wanted) const
{
    wanted = std::max(wanted, AssnMinHeight);
    if (wanted <= AssnHeight)
        return wanted;
    // The associated items can draw on both parts above them: 60 spare pixels in the hoists and 70
    // in the top tree allow 130 more.
    const int slack = std::max(0, HoistsHeight() - HoistsMinHeight) + std::max(0, TopTreeHeight() - TopTreeMinHeight);
    return std::min(wanted, AssnHeight + slack);
}

void TOxLeftColumnSizes::DragAssn(int wanted)
{
    const int height = ClampAssnHeight(wanted);
    // Growing by 90 with 60 spare in the hoists takes those 60 and makes the block 30 taller. When
    // shrinking, the upper bound is 0, so the block keeps its height and the hoists gain the
    // space. This must be worked out before AssnHeight is set, because HoistsHeight depends on it.
    const int growth = height - AssnHeight;
    // What the hoists cannot give up comes from the top tree: the block grows.
    const int fromHoists = std::clamp(HoistsHeight() - HoistsMinHeight, 0, std::max(growth, 0));
    if (growth > fromHoists)
        HoistAssHeight += growth - fromHoists;
    AssnHeight = height;
}

void TOxLeftColumnSizes::PageHeightChanged(int newPageClientHeight)
{
    const int change = newPageClientHeight - PageClientHeight;
    // Taken from the old page height, before the next line replaces it. At the first call that
    // height is 0, the share is 0 and only the new height is recorded.
    const int share = OxHeightShare(HoistAssHeight, PageClientHeight);
    PageClientHeight = newPageClientHeight;
    if (share == 0)
        return;
    const int delta = OxShareDelta(share, change);
    if (delta == 0)
        return;
    // The share is taken of the block's height before the change, as for the
    // block itself: taken of the new height, every grow and shrink would
    // leave the associated items a little smaller.
    const int assnShare = OxHeightShare(AssnHeight, HoistAssClientHeight());
    // Page 400 to 500 with a block of 150 and associated items of 60: the shares are 37 and 40, so
    // the block grows by 37 to 187 and the items by 14 to 74.
    HoistAssHeight += delta;
    AssnHeight += OxShareDelta(assnShare, delta);
}

void TOxNavPaneButtons::SetPageCount(int count)
{
    FPageCount = std::max(0, count);
    // Keeps the bar count within the page count, so LargeButtons cannot become negative. With 3 of
    // 4 buttons in the bar, going down to 2 pages leaves 2 in the bar and no large one.
    FToolsInBar = std::min(FToolsInBar, FPageCount);
}

void TOxNavPaneButtons::SetToolsInBar(int count)
{
    FToolsInBar = std::clamp(count, 0, FPageCount);
}

void TOxNavPaneButtons::ShowFewer()
{
    if (CanShowFewer())
        ++FToolsInBar;
}

void TOxNavPaneButtons::ShowMore()
{
    if (CanShowMore())
        --FToolsInBar;
}

std::optional<QPoint> OxHoistCloseButtonPos(
    const QRect& tabRect, const QPoint& mouse, bool slantedTabs, bool tabsAtTop, int buttonWidth)
{
    const QRect inner = tabRect.adjusted(3, 3, -3, -3);
    if (!tabRect.contains(mouse) || !inner.contains(mouse))
        return std::nullopt;
    // QRect::right() is the last pixel inside the tab, hence the 1 added. A tab from 0 with width
    // 100 and a 16-pixel button gives 82, or 70 with slanted tabs.
    const int left = tabRect.right() + 1 - (slantedTabs ? 14 : 2) - buttonWidth;
    const int top = tabRect.top() + 2 + (tabsAtTop ? 3 : 0);
    return QPoint(left, top);
}

TOxNavNodeStyle OxTaskNodeStyle(int status, const QDate& due, const QDate& today, bool selected)
{
    constexpr int Cancelled = 4;
    constexpr int Completed = 5;
    TOxNavNodeStyle style;
    if (status == Completed || status == Cancelled) {
        style.Cut = true;
        style.StruckOut = true;
        // Only the colours depend on the selection; cut and strike-through stay on a selected
        // node.
        style.Grey = !selected;
    } else if (due.isValid() && due < today) {
        style.Red = !selected;
    }
    return style;
}

namespace {

// These names are the storage format: after a rename, layouts already saved under the old name are
// no longer found.
const QString NavPaneWidthName = QStringLiteral("NavPane.Width");
const QString NavPaneVisibleName = QStringLiteral("NavPane.Visible");
const QString ToolsInBarName = QStringLiteral("NavPane.ToolsInBar");
const QString HeaderPaneVisibleName = QStringLiteral("HeaderPane.Visible");
const QString HoistAssHeightName = QStringLiteral("PnlHoistAss.Height");
const QString AssnHeightName = QStringLiteral("PnlAssociations.Height");
const QString SplitViewVisibleName = QStringLiteral("PnlSplitView.Visible");
const QString SplitViewHeightName = QStringLiteral("PnlSplitView.Height");
const QString SplitViewWidthName = QStringLiteral("PnlSplitView.Width");

std::optional<int> ReadInt(TOxXMLKey* key, const QString& name)
{
    int value = 0;
    if (key->TryReadInteger(name, value))
        return value;
    return std::nullopt;
}

std::optional<bool> ReadBool(TOxXMLKey* key, const QString& name)
{
    if (!key->ValueExists(name))
        return std::nullopt;
    try {
        return key->ReadBool(name);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

template <class T, class TWrite> void WriteIfSet(const std::optional<T>& value, TWrite write)
{
    // Tests whether a value is present, not what it is, so a stored false or 0 is written too. An
    // unset value leaves the key's entry as it was.
    if (value)
        write(*value);
}

} // namespace

TOxNavPaneLayout TOxNavPaneLayout::Read(TOxXMLKey* key)
{
    TOxNavPaneLayout layout;
    if (!key)
        return layout;
    layout.NavPaneWidth = ReadInt(key, NavPaneWidthName);
    layout.NavPaneVisible = ReadBool(key, NavPaneVisibleName);
    layout.ToolsInBar = ReadInt(key, ToolsInBarName);
    layout.HeaderPaneVisible = ReadBool(key, HeaderPaneVisibleName);
    layout.HoistAssHeight = ReadInt(key, HoistAssHeightName);
    layout.AssnHeight = ReadInt(key, AssnHeightName);
    layout.SplitViewVisible = ReadBool(key, SplitViewVisibleName);
    layout.SplitViewHeight = ReadInt(key, SplitViewHeightName);
    layout.SplitViewWidth = ReadInt(key, SplitViewWidthName);
    return layout;
}

void TOxNavPaneLayout::Write(TOxXMLKey* key) const
{
    // Each call binds the key and one name into a writer for WriteIfSet. Unlike Read, Write does
    // not check the key, so it must not be null.
    auto integer = [key](const QString& name) { return [key, name](int value) { key->WriteInteger(name, value); }; };
    auto boolean = [key](const QString& name) { return [key, name](bool value) { key->WriteBool(name, value); }; };
    WriteIfSet(NavPaneWidth, integer(NavPaneWidthName));
    WriteIfSet(NavPaneVisible, boolean(NavPaneVisibleName));
    WriteIfSet(ToolsInBar, integer(ToolsInBarName));
    WriteIfSet(HeaderPaneVisible, boolean(HeaderPaneVisibleName));
    WriteIfSet(HoistAssHeight, integer(HoistAssHeightName));
    WriteIfSet(AssnHeight, integer(AssnHeightName));
    WriteIfSet(SplitViewVisible, boolean(SplitViewVisibleName));
    WriteIfSet(SplitViewHeight, integer(SplitViewHeightName));
    WriteIfSet(SplitViewWidth, integer(SplitViewWidthName));
}
