#pragma once

#include "OxNavPaneSplitView.h"

#include <QWidget>

#include <functional>

class QLabel;
class QSplitter;
class QToolButton;

// The detail area: the main page area and the split view beside it, placed
// as TOxSplitViewCtlr says (the pane takes the controller's OnChanged). The split view's title carries its close button
// and "Show in native mode"; its page area goes into SplitArea().
class TPaneSplitView : public QWidget {
    Q_OBJECT

public:
    explicit TPaneSplitView(TOxSplitViewCtlr& ctlr, QWidget* parent = nullptr);

    void SetMainArea(QWidget* area);
    QWidget* MainArea() const { return FMainArea; }
    QWidget* SplitArea() const { return FSplitArea; }
    QWidget* Panel() const { return FPanel; }
    // The dock of the split view's toolbar.
    QWidget* AuxDockControl() const { return FAuxDock; }
    QToolButton* CloseButton() const { return FClose; }
    QToolButton* NativeModeButton() const { return FNative; }
    QSplitter* Splitter() const { return FSplitter; }

    // Places, shows or hides the panel as the controller holds it.
    void Apply();

    // The close button works only while the program runs.
    std::function<bool()> IsRunning;
    std::function<void()> OnShowInNativeMode;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TOxSplitViewCtlr& FCtlr;
    QSplitter* FSplitter;
    QWidget* FMainArea = nullptr;
    QWidget* FPanel;
    QWidget* FSplitArea;
    QWidget* FAuxDock;
    QToolButton* FClose;
    QToolButton* FNative;
    bool FApplying = false;
};
