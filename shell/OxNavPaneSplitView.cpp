/*
 * Keeps the split view's state apart from the widget that draws it, and tells that widget through
 * callbacks what to redo. SplitPanelVisCtrl is the one place where visibility changes; the
 * position menu and the restored layout both go through it. The docked side and the checked menu
 * entry are held separately, so "off" can be checked while the last side is remembered for the
 * next show.
 */
#include "OxNavPaneSplitView.h"

#include "OxUMainSettings.h"

#include <algorithm>

TOxSplitViewCtlr::TOxSplitViewCtlr(TOxMainSettings* settings)
    : FSettings(settings)
{
}

void TOxSplitViewCtlr::LoadAlignFromSettings()
{
    if (!FSettings)
        return;
    const int align = TOxMainSettings::SplitViewAlignFromText(FSettings->Value(QStringLiteral("SplitViewAlign")));
    // "Off" is checked here, but the docked side keeps its value, since a panel needs a real side
    // when it is shown.
    FChecked = TOxSplitViewAlign(align);
    if (align != svaOff)
        FAlign = TOxSplitViewAlign(align);
}

void TOxSplitViewCtlr::EnsureMinimumExtent()
{
    // Just the dimension across the docked edge is raised: docked left, 150 x 300 becomes 200 x
    // 300.
    if (FAlign == svaLeft || FAlign == svaRight)
        FSize.setWidth(std::max(FSize.width(), MinShownExtent));
    else
        FSize.setHeight(std::max(FSize.height(), MinShownExtent));
}

void TOxSplitViewCtlr::SaveSettings()
{
    if (FSettings)
        FSettings->SaveSettings();
}

void TOxSplitViewCtlr::Changed()
{
    if (OnChanged)
        OnChanged();
}

bool TOxSplitViewCtlr::SplitPanelVisCtrl(bool wanted, bool query)
{
    if (query)
        return FVisible;
    if (wanted != FVisible) {
        if (FSettings) {
            FSettings->SetValue(
                QStringLiteral("SplitViewVisible"), wanted ? QStringLiteral("True") : QStringLiteral("False"));
            SaveSettings();
        }
        // The new state is set before the callbacks run, so one that asks IsVisible gets the new
        // answer.
        FVisible = wanted;
        if (FVisible) {
            EnsureMinimumExtent();
            // A shown panel sits on a side; "Split-view Position" says which.
            if (FChecked == svaOff) {
                FChecked = FAlign;
                if (FSettings)
                    FSettings->SetSplitViewAlign(FAlign, false);
            }
        }
        Changed();
        if (FVisible && OnShown)
            OnShown();
        if (OnButtonState)
            OnButtonState(FVisible);
    }
    // This also serves a repeated request to show: a panel dragged down to 120 grows back to 200,
    // and the widget is told if the size changed.
    if (FVisible) {
        const QSize before = FSize;
        EnsureMinimumExtent();
        if (FSize != before)
            Changed();
    }
    return FVisible;
}

void TOxSplitViewCtlr::SetPosition(TOxSplitViewAlign align)
{
    // Hiding first makes the later show a real change, so it runs the minimum check and the
    // callbacks even if the panel was visible already.
    SplitPanelVisCtrl(false, false);
    if (align == svaOff) {
        FChecked = svaOff;
        if (FSettings)
            FSettings->SetSplitViewAlign(svaOff, true);
        SaveSettings();
        return;
    }
    FAlign = align;
    FChecked = align;
    FSize = QSize(DetailArea.width() / 3, DetailArea.height() / 3);
    if (FSettings)
        FSettings->SetSplitViewAlign(align, false);
    SplitPanelVisCtrl(true, false);
    SaveSettings();
}

void TOxSplitViewCtlr::ApplyLayout(const TOxNavPaneLayout& layout)
{
    // Showing can raise the size to 200, so the stored sizes must come after it: a stored height
    // of 50 then stays 50.
    if (layout.SplitViewVisible)
        SplitPanelVisCtrl(*layout.SplitViewVisible, false);
    if (layout.SplitViewHeight)
        FSize.setHeight(std::max(*layout.SplitViewHeight, MinRestoredHeight));
    if (layout.SplitViewWidth)
        FSize.setWidth(std::max(*layout.SplitViewWidth, MinRestoredWidth));
    Changed();
}

void TOxSplitViewCtlr::StoreLayout(TOxNavPaneLayout& layout) const
{
    layout.SplitViewVisible = FVisible;
    layout.SplitViewHeight = FSize.height();
    layout.SplitViewWidth = FSize.width();
}
