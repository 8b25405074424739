#pragma once

#include "OxUBusyWheel.h"

#include <QTimer>
#include <QWidget>

// The spinning wheel of the busy form: draws the cells TOxBusyWheel computes
// and moves the head one cell per tick while active.
class TOxBusyAnimation : public QWidget {
    Q_OBJECT

public:
    explicit TOxBusyAnimation(QWidget* parent = nullptr);

    TOxBusyWheel& Wheel() { return FWheel; }
    void SetNumCells(unsigned value);
    void SetPeriod(unsigned value);
    void SetActive(bool active);
    bool IsActive() const { return FTimer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Tick();

    TOxBusyWheel FWheel;
    QTimer FTimer;
};
