/*
 * Pages through a list of tips in a text browser and asks its owner to close the strip, by the
 * button or after a timeout. LoadTips fills the list without displaying anything; ShowTip renders
 * one entry and restarts the hide timer, and NextTip and PreviousTip go through it. The strip
 * never hides itself: both ways of closing call OnClose, and the owner does the rest.
 */
#include "OxFormTipOfDay.h"

#include "OxLocalize.h"

#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

TFormTipOfDay::TFormTipOfDay(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormTipOfDay"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* heading = new QWidget(this);
    heading->setObjectName(QStringLiteral("pnlTipOfDayHeading"));
    auto* headingLayout = new QHBoxLayout(heading);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    FNoStartupTip = new QCheckBox(QStringLiteral("Do not show tip on startup"), heading);
    FNoStartupTip->setObjectName(QStringLiteral("chkNoStartupTip"));
    auto* didYouKnow = new QLabel(QStringLiteral("Did you know?"), heading);
    didYouKnow->setObjectName(QStringLiteral("lblDidYouKnow"));
    QFont bold = didYouKnow->font();
    bold.setBold(true);
    didYouKnow->setFont(bold);
    didYouKnow->setAlignment(Qt::AlignCenter);
    auto* previous = new QPushButton(QStringLiteral("Previous tip"), heading);
    previous->setObjectName(QStringLiteral("btnPrevTip"));
    auto* next = new QPushButton(QStringLiteral("Next tip"), heading);
    next->setObjectName(QStringLiteral("btnNextTip"));
    auto* close = new QPushButton(QStringLiteral("\u00D7"), heading);
    close->setObjectName(QStringLiteral("btnCloseTipOfDay"));
    close->setFixedSize(22, 22);
    close->setToolTip(QStringLiteral("Close tip"));
    headingLayout->addWidget(FNoStartupTip);
    headingLayout->addWidget(didYouKnow, 1);
    headingLayout->addWidget(previous);
    headingLayout->addWidget(next);
    headingLayout->addWidget(close);
    layout->addWidget(heading);
    auto* row = new QHBoxLayout;
    auto* picture = new QLabel(QStringLiteral("?"), this);
    picture->setObjectName(QStringLiteral("imgTipOfDay"));
    picture->setFixedSize(40, 40);
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral("background:#f5c542;border-radius:20px;font-size:22px;font-weight:bold;"));
    row->addWidget(picture, 0, Qt::AlignTop);
    FBrowser = new QTextBrowser(this);
    FBrowser->setObjectName(QStringLiteral("bwsrTipOfDay"));
    // A click on a link must not replace the tip with another page.
    FBrowser->setOpenLinks(false);
    row->addWidget(FBrowser, 1);
    layout->addLayout(row, 1);
    FHideTimer = new QTimer(this);
    FHideTimer->setObjectName(QStringLiteral("tmrHide"));
    FHideTimer->setInterval(30000);
    // Keeps the timeout in seconds in step with the timer: 30000 ms gives 30.
    FTimeout = FHideTimer->interval() / 1000;
    // Mapping the cursor into the strip's own coordinates also counts positions over its child
    // widgets.
    FMouseOver = [this] { return rect().contains(mapFromGlobal(QCursor::pos())); };
    connect(FHideTimer, &QTimer::timeout, this, &TFormTipOfDay::HideTimerTick);
    connect(previous, &QPushButton::clicked, this, &TFormTipOfDay::PreviousTip);
    connect(next, &QPushButton::clicked, this, &TFormTipOfDay::NextTip);
    connect(close, &QPushButton::clicked, this, [this] {
        if (OnClose)
            OnClose(this);
    });
    connect(FNoStartupTip, &QCheckBox::toggled, this, [this](bool checked) {
        if (OnNoStartupTipChanged)
            OnNoStartupTipChanged(this, checked);
    });
}

// The widgets are found by the object names given in the constructor; renaming one there without
// changing it here makes findChild return null, which is then dereferenced.
void TFormTipOfDay::InitializeForm()
{
    FNoStartupTip->setText(GetLocalizedText(682, FNoStartupTip->text()));
    auto* label = findChild<QLabel*>(QStringLiteral("lblDidYouKnow"));
    label->setText(GetLocalizedText(683, label->text()));
    auto* previous = findChild<QPushButton*>(QStringLiteral("btnPrevTip"));
    previous->setText(GetLocalizedText(684, previous->text()));
    auto* next = findChild<QPushButton*>(QStringLiteral("btnNextTip"));
    next->setText(GetLocalizedText(685, next->text()));
    auto* close = findChild<QPushButton*>(QStringLiteral("btnCloseTipOfDay"));
    close->setToolTip(GetLocalizedText(686, close->toolTip()));
}

void TFormTipOfDay::SetResourceFolder(const QString& folder)
{
    QString withDelimiter = QDir::cleanPath(folder);
    // A relative address replaces whatever follows the last slash of its base: a.png against
    // /opt/tips gives /opt/a.png, against /opt/tips/ it gives /opt/tips/a.png. The check avoids a
    // double slash for the root folder, where cleanPath keeps the slash.
    if (!withDelimiter.endsWith(QLatin1Char('/')))
        withDelimiter += QLatin1Char('/');
    FBaseUrl = QUrl::fromLocalFile(withDelimiter).toString();
    FBrowser->setSearchPaths({ folder });
}

// Does not start an idle timer; the next ShowTip does. A value of 45 sets an interval of 45000 ms.
void TFormTipOfDay::SetTimeout(int seconds)
{
    FTimeout = seconds;
    if (seconds == -1)
        FHideTimer->stop();
    else
        FHideTimer->setInterval(seconds * 1000);
}

void TFormTipOfDay::SetNoStartupTip(bool noStartupTip)
{
    // Changing the box here emits toggled just as a click does, so OnNoStartupTipChanged runs if
    // it is set; an unchanged value emits nothing.
    FNoStartupTip->setChecked(noStartupTip);
}

void TFormTipOfDay::LoadTips(const QString& path)
{
    FTips.Load(path);
}

void TFormTipOfDay::ShowTip(int index)
{
    // A refused index leaves the page and the running timer as they were.
    if (!FTips.Show(index))
        return;
    // The handler runs before the browser receives the new page, so it must not read the tip from
    // there.
    if (OnTipShown)
        OnTipShown(this);
    // Set before the HTML so that relative picture paths resolve while the page loads.
    FBrowser->document()->setBaseUrl(QUrl(FBaseUrl));
    FBrowser->setHtml(TOxTipList::PageHtml(FBaseUrl, FTips.Tip(FTips.Index()).Text));
    // Restarting gives each shown tip the full timeout, however much of the previous one had
    // passed.
    if (FTimeout != -1) {
        FHideTimer->stop();
        FHideTimer->start();
    }
}

void TFormTipOfDay::NextTip()
{
    // Wraps at the end: with 5 tips, index 4 leads to 0. An empty list is left alone.
    if (FTips.Count() > 0)
        ShowTip(FTips.Index() + 1 >= FTips.Count() ? 0 : FTips.Index() + 1);
}

void TFormTipOfDay::PreviousTip()
{
    // Wraps at the start: with 5 tips, index 0 leads to 4.
    if (FTips.Count() > 0)
        ShowTip(FTips.Index() - 1 < 0 ? FTips.Count() - 1 : FTips.Index() - 1);
}

void TFormTipOfDay::HideTimerTick()
{
    // The repeating timer stays on, so the mouse is checked again a full interval later: with 30
    // seconds, a pointer that leaves at 35 lets the strip close at 60.
    if (FMouseOver && FMouseOver())
        return;
    FHideTimer->stop();
    if (OnClose)
        OnClose(this);
}
#include "moc_OxFormTipOfDay.cpp"
