#pragma once

#include "OxFormBase.h"
#include "OxUAlarmAlerter.h"

#include <QElapsedTimer>
#include <QIcon>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class TOxFormPersistence;

// The "Reminders" window: the alerter's activated reminders nearest-first,
// the selected one's title, picture and due time, and the buttons that open,
// dismiss or snooze them. It fades in over two seconds after it is shown,
// unless the mouse touches it. The rules live in OxUAlarmAlerterRules.
class TFormAlarmAlerter : public TFormOxBase, public IOxAlarmAlerterWindow {
    Q_OBJECT

public:
    // Columns of the grid; the hidden ones keep the row's values.
    enum { GVColAlarmId, GVColType, GVColCaption, GVColDueIn, GVColDueDelta };

    explicit TFormAlarmAlerter(TOxAlarmAlerter& alerter);
    ~TFormAlarmAlerter() override;

    bool IsShowing() const override;
    void Refresh(bool closeWhenEmpty) override;
    void ShowRestored() override;

    // The picture of an image index; null icon for none.
    static void SetImageProvider(std::function<QIcon(int imageIndex)> provider);
    // The window it first shows centred on (the program's main window).
    std::function<QWidget*()> OwnerWindow;

    QString FocusedEventId() const;
    void OpenItem();
    void Dismiss();
    void DismissAll();
    void Snooze();
    bool Fading() const;

protected:
    void InitializeForm() override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowTimerElapsed();
    void StartFade();
    void FadeStep();
    void StopFade();
    void UpdateSelected();
    void Guarded(const std::function<void()>& action);
    void RemoveRow(const QString& eventId);
    void CloseWhenEmpty();

    TOxAlarmAlerter& FAlerter;
    QLabel* FHeaderTitle = nullptr;
    QLabel* FHeaderDescription = nullptr;
    QLabel* FHeaderPicture = nullptr;
    QTreeWidget* FGrid = nullptr;
    QLabel* FSelectedPicture = nullptr;
    QLabel* FSelectedTitle = nullptr;
    QLabel* FSelectedDue = nullptr;
    QPushButton* FBtnHelp = nullptr;
    QPushButton* FBtnOpen = nullptr;
    QPushButton* FBtnDismiss = nullptr;
    QPushButton* FBtnDismissAll = nullptr;
    QPushButton* FBtnSnooze = nullptr;
    QComboBox* FCboSnooze = nullptr;
    QTimer* FTimerShow = nullptr;
    QTimer* FTimerRefresh = nullptr;
    QTimer* FTimerFade = nullptr;
    QElapsedTimer FFadeClock;
    TOxFormPersistence* FPlacement = nullptr;
    bool FRefreshing = false;
    bool FDismissingAll = false;
};
