/*
 * Slides a small frameless notice up from below the work area, holds it there and slides it down
 * again, and keeps a second window with the latest version and its page buttons.
 * AttachNewVersionWindows ties both to one alerter: AlertDue makes a new notice, MoreInfoRequested
 * shows the lasting second window. Setup must run before the notice is shown, because showEvent
 * builds the slide from the values stored there. After that, timer ticks ask the slide for the
 * next top position and interval until it reports Closed.
 */
#include "OxFormNewVersionAlert.h"

#include "OxLocalize.h"
#include "OxUNewVersionAlerter.h"
#include "OxUPrompt.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Milliseconds since the first call, as the static timer starts then. The cast to 32 bits makes
// the count wrap to 0 after 2^32 ms, about 49.7 days.
quint32 SystemTicks()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return quint32(clock.elapsed());
}

QLabel* Logo(QWidget* parent)
{
    auto* logo = new QLabel(QStringLiteral("Cv"), parent);
    logo->setObjectName(QStringLiteral("imgLogo"));
    logo->setFixedSize(40, 40);
    logo->setAlignment(Qt::AlignCenter);
    logo->setStyleSheet(QStringLiteral("background:#2d5d8b;color:white;font-weight:bold;border-radius:6px;"));
    return logo;
}

// Stands in for the title bar's button, which a frameless window lacks. It comes unconnected: the
// alert uses it to start its slide's closing, the other window to hide.
QPushButton* CloseButton(QWidget* parent)
{
    auto* close = new QPushButton(QStringLiteral("\u00D7"), parent);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setFixedSize(22, 22);
    close->setFlat(true);
    return close;
}

} // namespace

TFormNewVersionAlert::TFormNewVersionAlert(QWidget* parent)
    : TFormOxBase(parent)
    , FTicks(&SystemTicks)
{
    setObjectName(QStringLiteral("FormNewVersionAlert"));
    setWindowTitle(QStringLiteral("Alert"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Closing deletes the form, so a pointer kept from ShowNewVersionAlert must not be used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("TFormNewVersionAlert{background:#f4f7fb;border:1px solid #7a8ea6;}"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(Logo(this), 0, 0, 2, 1, Qt::AlignTop);
    auto* title = new QLabel(QStringLiteral("Corvelle"), this);
    title->setObjectName(QStringLiteral("lblTitle"));
    layout->addWidget(title, 0, 1);
    auto* close = CloseButton(this);
    layout->addWidget(close, 0, 2, Qt::AlignRight | Qt::AlignTop);
    auto* alert = new QLabel(QStringLiteral("Alert!"), this);
    alert->setObjectName(QStringLiteral("lblAlert"));
    QFont bold = alert->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    alert->setFont(bold);
    alert->setAlignment(Qt::AlignCenter);
    layout->addWidget(alert, 1, 1, 1, 2);
    auto* available = new QLabel(QStringLiteral("A new version is available for download."), this);
    available->setObjectName(QStringLiteral("lblUpdateAvail"));
    available->setAlignment(Qt::AlignCenter);
    layout->addWidget(available, 2, 0, 1, 3);
    FMoreInfoButton = new QPushButton(QStringLiteral("More info"), this);
    FMoreInfoButton->setObjectName(QStringLiteral("btnMoreInfo"));
    layout->addWidget(FMoreInfoButton, 3, 0, 1, 3, Qt::AlignCenter);
    FTimer = new QTimer(this);
    FTimer->setObjectName(QStringLiteral("tmrShow"));
    FTimer->setInterval(TOxAlertSlide::TickInterval);
    connect(FTimer, &QTimer::timeout, this, &TFormNewVersionAlert::TimerTick);
    connect(close, &QPushButton::clicked, this, &TFormNewVersionAlert::CloseClicked);
    // The callback is looked up at the click, because Setup stores it after this constructor has
    // run.
    connect(FMoreInfoButton, &QPushButton::clicked, this, [this] {
        if (FMoreInfo)
            FMoreInfo();
    });
}

// Finds the labels by the object names given in the constructor, so a renamed label must be
// renamed here too.
void TFormNewVersionAlert::InitializeForm()
{
    findChild<QLabel*>(QStringLiteral("lblAlert"))->setText(GetLocalizedText(1453, QStringLiteral("Alert!")));
    findChild<QLabel*>(QStringLiteral("lblUpdateAvail"))
        ->setText(GetLocalizedText(1454, QStringLiteral("A new version is available for download.")));
    FMoreInfoButton->setText(GetLocalizedText(1455, QStringLiteral("More info")));
}

void TFormNewVersionAlert::Setup(unsigned transitionMs, unsigned showMs, std::function<void()> moreInfo, QRect workArea)
{
    FTransition = transitionMs;
    FShow = showMs;
    FMoreInfo = std::move(moreInfo);
    FWorkArea = workArea;
    // Fixes the size first, since the next line uses width() to align the right edges.
    adjustSize();
    // Starts just out of view, with the top on the work area's lower edge: for an area of 1920 x
    // 1040 at 0,0 and a form 300 wide this is (1620, 1040). Adding the width to left() avoids
    // QRect::right(), which is one less.
    move(workArea.left() + workArea.width() - width(), workArea.top() + workArea.height());
}

void TFormNewVersionAlert::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    // Spontaneous events come from the window system, for example on restoring a window; they must
    // not start the slide over.
    if (event->spontaneous())
        return;
    FSlide.emplace(FTransition, FShow, height(), FWorkArea.top() + FWorkArea.height());
    FSlide->Start(FTicks());
    FTimer->setInterval(TOxAlertSlide::TickInterval);
    FTimer->start();
    FMoreInfoButton->setEnabled(bool(FMoreInfo));
}

void TFormNewVersionAlert::TimerTick()
{
    // Without a slide the form has not been shown yet, so there is no position to compute.
    if (!FSlide)
        return;
    move(x(), FSlide->Tick(FTicks(), y()));
    if (FSlide->State() == TOxAlertSlide::Closed) {
        // Stops the ticks before closing, and returns so that nothing more is done with a form
        // that is about to be deleted.
        FTimer->stop();
        close();
        return;
    }
    // Setting the interval of a running timer starts its wait again, so it is done just when the
    // slide asks for another pace.
    if (FTimer->interval() != int(FSlide->Interval()))
        FTimer->setInterval(int(FSlide->Interval()));
}

// Does not close the window itself: the slide is told of the click, and TimerTick closes the form
// once the state is Closed. Taking over the interval here spares the user the rest of the current
// wait.
void TFormNewVersionAlert::CloseClicked()
{
    if (!FSlide)
        return;
    FSlide->CloseClicked(FTicks());
    FTimer->setInterval(int(FSlide->Interval()));
}

// Covers closes that do not come from TimerTick, where the timer would still be running.
void TFormNewVersionAlert::FormClose()
{
    FTimer->stop();
    TFormOxBase::FormClose();
}

TFormNewVersionAlert* ShowNewVersionAlert(unsigned transitionMs, unsigned showMs, std::function<void()> moreInfo,
    QWidget* mainWindow)
{
    auto* alert = TFormOxBase::Create<TFormNewVersionAlert>(mainWindow);
    // Without a primary screen a 1024 x 768 area is assumed, so that Setup still has a rectangle
    // to place the form in.
    QScreen* screen = QGuiApplication::primaryScreen();
    alert->Setup(transitionMs, showMs, std::move(moreInfo), screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768));
    alert->show();
    return alert;
}

TFormNewVersionMoreInfo::TFormNewVersionMoreInfo(TOxNewVersionAlerter* alerter, QWidget* parent)
    : TFormOxBase(parent)
    , FAlerter(alerter)
{
    setObjectName(QStringLiteral("FormNewVersionMoreInfo"));
    setWindowTitle(QStringLiteral("More Information"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("TFormNewVersionMoreInfo{background:#f4f7fb;border:1px solid #7a8ea6;}"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(Logo(this));
    auto* title = new QLabel(QStringLiteral("Corvelle"), this);
    title->setObjectName(QStringLiteral("lblTitle"));
    top->addWidget(title, 1);
    auto* close = CloseButton(this);
    top->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(top);
    FVersionInfo = new QLabel(QStringLiteral("The lastest version available for download is"), this);
    FVersionInfo->setObjectName(QStringLiteral("lblVersionInfo"));
    FVersionInfo->setAlignment(Qt::AlignCenter);
    layout->addWidget(FVersionInfo);
    auto* buttons = new QHBoxLayout;
    auto* diffs = new QPushButton(QStringLiteral("View version differences"), this);
    diffs->setObjectName(QStringLiteral("btnVersionDiffs"));
    auto* download = new QPushButton(QStringLiteral("Download"), this);
    download->setObjectName(QStringLiteral("btnDownload"));
    buttons->addWidget(diffs);
    buttons->addWidget(download);
    layout->addLayout(buttons);
    // Hides instead of closing, so the same window can be shown again at the next request.
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    // Pages open only when the user asks; nothing is downloaded by itself.
    connect(diffs, &QPushButton::clicked, this, [this] {
        if (FAlerter)
            FAlerter->NavigateTo(FAlerter->VersionDiffsUrl());
    });
    connect(download, &QPushButton::clicked, this, [this] {
        if (FAlerter)
            FAlerter->NavigateTo(FAlerter->DownloadUrl());
    });
}

// Nothing to set here: the version line depends on the alerter and is written at each show.
void TFormNewVersionMoreInfo::InitializeForm()
{
}

// Asks for the version at each show, so one found since the last time appears. The localised text
// must keep its "%s", which is where the version goes.
void TFormNewVersionMoreInfo::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    if (FAlerter)
        FVersionInfo->setText(GetLocalizedText(1456, QStringLiteral("The lastest version available for download is %s"))
                                  .replace(QStringLiteral("%s"), FAlerter->GetLatestVersion()));
}

TFormNewVersionMoreInfo* AttachNewVersionWindows(TOxNewVersionAlerter* alerter, QWidget* mainWindow)
{
    auto* moreInfo = TFormOxBase::Create<TFormNewVersionMoreInfo>(alerter, mainWindow);
    QObject::connect(alerter, &QObject::destroyed, moreInfo, &QObject::deleteLater);
    // The window is the context object of this connection, so Qt drops the connection when the
    // window is deleted.
    QObject::connect(alerter, &TOxNewVersionAlerter::MoreInfoRequested, moreInfo, [moreInfo] {
        moreInfo->show();
        // A window that is already visible but covered would not come forward by show() alone.
        moreInfo->raise();
        moreInfo->activateWindow();
    });
    // The durations are read when the alert is due, not when the windows are attached, so later
    // changes in the alerter count.
    QObject::connect(alerter, &TOxNewVersionAlerter::AlertDue, moreInfo, [alerter, mainWindow] {
        ShowNewVersionAlert(alerter->TransitionDuration(), alerter->AlertShowDuration(),
            [alerter] { alerter->ShowMoreInfo(); }, mainWindow);
    });
    return moreInfo;
}
#include "moc_OxFormNewVersionAlert.cpp"
