#pragma once

#include "OxFormBase.h"
#include "OxUShellDialogRules.h"

#include <functional>

class QCheckBox;
class QTextBrowser;
class QTimer;

// The "Did you know?" strip docked at the bottom of the main window: pages
// through the tips, hides itself after the timeout unless the mouse rests on it.
class TFormTipOfDay : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormTipOfDay(QWidget* parent = nullptr);

    int TipCount() const { return FTips.Count(); }
    int TipIndex() const { return FTips.Index(); }
    const TOxTipList& Tips() const { return FTips; }
    // Tips refer to pictures relative to this folder.
    void SetResourceFolder(const QString& folder);
    QString BaseUrl() const { return FBaseUrl; }
    // Seconds; -1 never hides.
    void SetTimeout(int seconds);
    int Timeout() const { return FTimeout; }
    void SetNoStartupTip(bool noStartupTip);
    // Raises EOxException for a missing or malformed file.
    void LoadTips(const QString& path);
    void ShowTip(int index);
    void NextTip();
    void PreviousTip();
    // One tick of the hide timer (the timer calls it).
    void HideTimerTick();
    // Test seam: whether the mouse is over the strip.
    void SetMouseOver(std::function<bool()> mouseOver) { FMouseOver = std::move(mouseOver); }
    QTimer* HideTimer() const { return FHideTimer; }
    QTextBrowser* Browser() const { return FBrowser; }

    std::function<void(QObject*)> OnClose;
    std::function<void(QObject*)> OnTipShown;
    std::function<void(QObject*, bool)> OnNoStartupTipChanged;

protected:
    void InitializeForm() override;

private:
    TOxTipList FTips;
    QString FBaseUrl;
    int FTimeout = 30;
    std::function<bool()> FMouseOver;
    QTextBrowser* FBrowser;
    QCheckBox* FNoStartupTip;
    QTimer* FHideTimer;
};
