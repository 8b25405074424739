#pragma once

#include "OxUTickSource.h"
#include "OxFormBase.h"
#include "OxUShellDialogRules.h"

#include <QRect>

#include <functional>
#include <optional>

class QPushButton;
class QTimer;
class TOxNewVersionAlerter;
class QLabel;

// The alert that slides up at the bottom right of the work area, stays a while
// and slides down again; it frees itself when closed.
class TFormNewVersionAlert : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormNewVersionAlert(QWidget* parent = nullptr);

    void Setup(unsigned transitionMs, unsigned showMs, std::function<void()> moreInfo, QRect workArea);
    // Test seam: the tick count in ms.
    void SetTickSource(TOxTickSource ticks) { FTicks = std::move(ticks); }
    // One tick of the show timer (the timer calls it).
    void TimerTick();
    void CloseClicked();
    const TOxAlertSlide* Slide() const { return FSlide ? &*FSlide : nullptr; }
    QTimer* ShowTimer() const { return FTimer; }

protected:
    void InitializeForm() override;
    void showEvent(QShowEvent* event) override;
    void FormClose() override;

private:
    TOxTickSource FTicks;
    std::optional<TOxAlertSlide> FSlide;
    std::function<void()> FMoreInfo;
    unsigned FTransition = 800;
    unsigned FShow = 300000;
    QRect FWorkArea;
    QTimer* FTimer;
    QPushButton* FMoreInfoButton;
};

// Creates an alert owned by the main window and shows it just below the work area.
TFormNewVersionAlert* ShowNewVersionAlert(unsigned transitionMs, unsigned showMs, std::function<void()> moreInfo,
    QWidget* mainWindow = nullptr);

// The latest version and the buttons for the differences and download pages;
// closing only hides it.
class TFormNewVersionMoreInfo : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormNewVersionMoreInfo(TOxNewVersionAlerter* alerter, QWidget* parent = nullptr);

protected:
    void InitializeForm() override;
    void showEvent(QShowEvent* event) override;

private:
    TOxNewVersionAlerter* FAlerter;
    QLabel* FVersionInfo;
};

// Wires an alerter to its windows: each alert it raises slides in with its
// durations, and "More info" shows its more-information window (created here,
// freed with the alerter). Answers that window.
TFormNewVersionMoreInfo* AttachNewVersionWindows(TOxNewVersionAlerter* alerter, QWidget* mainWindow = nullptr);
