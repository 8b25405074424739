#pragma once

#include "OxNavPane.h"

#include <QSize>
#include <QString>

#include <functional>

class TOxMainSettings;

// Where the split view sits in the detail area; the numbers are those of the
// main setting "SplitViewAlign" (TOxMainSettings::SplitViewAlignText).
enum TOxSplitViewAlign { svaOff = 0, svaTop = 1, svaBottom = 2, svaLeft = 3, svaRight = 4 };

// The split view's visibility, side and size, and the main settings that
// follow them. The widget applies what it answers and reports the user's
// splitter drags through SetSize.
class TOxSplitViewCtlr {
public:
    static constexpr int MinShownExtent = 200;
    static constexpr int MinRestoredHeight = 19;
    static constexpr int MinRestoredWidth = 1;

    // Without settings nothing is stored.
    explicit TOxSplitViewCtlr(TOxMainSettings* settings = nullptr);

    bool IsVisible() const { return FVisible; }
    // The side the panel is docked to (never off).
    TOxSplitViewAlign Align() const { return FAlign; }
    // The checked entry of "Split-view Position".
    TOxSplitViewAlign CheckedPosition() const { return FChecked; }
    QSize Size() const { return FSize; }
    void SetSize(const QSize& size) { FSize = size; }
    // The whole detail area, for the third a new position starts with.
    QSize DetailArea;

    // Takes the side from "SplitViewAlign" ("Off" keeps the panel at the bottom).
    void LoadAlignFromSettings();

    // The data module's split-view event: with query it only answers;
    // otherwise it shows or hides the split view. Answers the visibility.
    bool SplitPanelVisCtrl(bool wanted, bool query);
    // The items of "Split-view Position".
    void SetPosition(TOxSplitViewAlign align);

    // Restored visibility first, then the sizes: the height at least 19, the
    // width at least 1.
    void ApplyLayout(const TOxNavPaneLayout& layout);
    void StoreLayout(TOxNavPaneLayout& layout) const;

    // The panel must be placed, shown or hidden again.
    std::function<void()> OnChanged;
    // The split view was shown: its page area's form became active.
    std::function<void()> OnShown;
    // "Hide/Show Split-view" takes the state; the toolbars are mirrored again.
    std::function<void(bool visible)> OnButtonState;

private:
    void EnsureMinimumExtent();
    void SaveSettings();
    void Changed();

    TOxMainSettings* FSettings;
    bool FVisible = false;
    TOxSplitViewAlign FAlign = svaBottom;
    TOxSplitViewAlign FChecked = svaBottom;
    QSize FSize { 300, 200 };
};
