/*
 * Lays out a splitter that holds the split panel and, once given, the main area, in the order and
 * size the controller holds. Control runs in a circle: the close button asks the controller to
 * change, its OnChanged calls Apply, and Apply arranges the widgets anew. Dragging the splitter
 * goes the other way and stores the panel's size in the controller. FApplying keeps the two
 * directions apart.
 */
#include "OxPaneNavSplitView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

TPaneSplitView::TPaneSplitView(TOxSplitViewCtlr& ctlr, QWidget* parent)
    : QWidget(parent)
    , FCtlr(ctlr)
{
    setObjectName(QStringLiteral("DetailSplitSelector"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FSplitter = new QSplitter(this);
    FSplitter->setObjectName(QStringLiteral("SplitViewSplitter"));
    FSplitter->setChildrenCollapsible(false);
    layout->addWidget(FSplitter);

    FPanel = new QWidget;
    FPanel->setObjectName(QStringLiteral("PnlSplitView"));
    auto* panelLayout = new QVBoxLayout(FPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    auto* title = new QWidget(FPanel);
    title->setObjectName(QStringLiteral("PnSplitTitle"));
    title->setAutoFillBackground(true);
    title->setBackgroundRole(QPalette::Midlight);
    auto* titleLayout = new QHBoxLayout(title);
    titleLayout->setContentsMargins(2, 1, 2, 1);
    FAuxDock = new QWidget(title);
    FAuxDock->setObjectName(QStringLiteral("AuxDockControl"));
    new QHBoxLayout(FAuxDock);
    FAuxDock->layout()->setContentsMargins(0, 0, 0, 0);
    titleLayout->addWidget(FAuxDock, 1);
    FNative = new QToolButton(title);
    FNative->setObjectName(QStringLiteral("BtnShowInNativeMode"));
    FNative->setText(QStringLiteral("Show in native mode"));
    FNative->setAutoRaise(true);
    titleLayout->addWidget(FNative);
    FClose = new QToolButton(title);
    FClose->setObjectName(QStringLiteral("btnCloseSplitView"));
    FClose->setText(QStringLiteral("×"));
    FClose->setToolTip(QStringLiteral("Close split-view"));
    FClose->setAutoRaise(true);
    titleLayout->addWidget(FClose);
    panelLayout->addWidget(title);
    auto* frame = new QFrame(FPanel);
    frame->setFrameShape(QFrame::StyledPanel);
    FSplitArea = frame;
    FSplitArea->setObjectName(QStringLiteral("SplitPageArea"));
    new QVBoxLayout(FSplitArea);
    FSplitArea->layout()->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(FSplitArea, 1);
    FSplitter->addWidget(FPanel);

    FCtlr.OnChanged = [this] { Apply(); };
    connect(FClose, &QToolButton::clicked, this, [this] {
        // With no IsRunning set the click counts as running and goes through.
        if (!IsRunning || IsRunning())
            FCtlr.SplitPanelVisCtrl(false, false);
    });
    connect(FNative, &QToolButton::clicked, this, [this] {
        if (OnShowInNativeMode)
            OnShowInNativeMode();
    });
    connect(FSplitter, &QSplitter::splitterMoved, this, [this] {
        // A size is taken over only from a visible panel and outside Apply, so that sizes passed
        // through while arranging do not replace the one the controller holds.
        if (!FApplying && FPanel->isVisible())
            FCtlr.SetSize(FPanel->size());
    });
    Apply();
}

void TPaneSplitView::SetMainArea(QWidget* area)
{
    FMainArea = area;
    if (area)
        FSplitter->addWidget(area);
    Apply();
}

void TPaneSplitView::Apply()
{
    FApplying = true;
    const TOxSplitViewAlign align = FCtlr.Align();
    const bool across = align == svaLeft || align == svaRight;
    FSplitter->setOrientation(across ? Qt::Horizontal : Qt::Vertical);
    const bool first = align == svaTop || align == svaLeft;
    if (FMainArea)
        FSplitter->insertWidget(first ? 1 : 0, FMainArea);
    // insertWidget moves a widget the splitter already holds. For svaLeft the main area goes to 1
    // and then the panel to 0; for svaRight they go to 0 and 1. Without a main area the panel
    // takes place 0.
    FSplitter->insertWidget(first || !FMainArea ? 0 : 1, FPanel);
    FPanel->setVisible(FCtlr.IsVisible());
    if (FCtlr.IsVisible() && FMainArea) {
        const int extent = across ? FCtlr.Size().width() : FCtlr.Size().height();
        const int total = across ? FSplitter->width() : FSplitter->height();
        // The main area gets what the panel and the handle leave: 1000 wide with an extent of 300
        // and a handle of 5 leaves 695, so svaLeft sets 300, 695 and svaRight 695, 300. A splitter
        // smaller than the extent gives 0, not a negative size.
        const int rest = std::max(0, total - extent - FSplitter->handleWidth());
        FSplitter->setSizes(first ? QList<int> { extent, rest } : QList<int> { rest, extent });
    }
    FApplying = false;
}

void TPaneSplitView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FCtlr.DetailArea = event->size();
}
#include "moc_OxPaneNavSplitView.cpp"
