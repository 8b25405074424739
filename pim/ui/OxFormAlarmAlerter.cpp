/*
 * Shows the activated reminders in a grid and carries out the user's choices on them through the
 * alerter and its rules. Showing the window fills the grid at once, and a short timer then starts
 * the fade and the minute refresh; closing it stops the timers and makes it transparent for the
 * next showing. Grid rows hold texts and an event id, so each action passes that id back to the
 * alerter and the row goes after the action succeeds. Two flags keep a refresh from running inside
 * another one or during Dismiss All.
 */
#include "OxFormAlarmAlerter.h"

#include "OxDMGlobalSettings.h"
#include "OxFormPersistence.h"
#include "OxLocalize.h"
#include "OxUAlarmAlerterRules.h"
#include "OxUMCComProcsLookup.h"
#include "OxUToolsPath.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A function-local static is created at first use, so a provider can be set before a window
// exists, and all windows share it.
std::function<QIcon(int)>& ImageProvider()
{
    static std::function<QIcon(int)> provider;
    return provider;
}

// Without a provider, or with a negative index, the result is a null icon, which UpdateSelected
// takes as a reason to hide the picture.
QIcon ImageOf(int imageIndex)
{
    return ImageProvider() && imageIndex >= 0 ? ImageProvider()(imageIndex) : QIcon();
}

QLabel* PlainLabel(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Titles come from shared repositories.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* Button(const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    return button;
}

} // namespace

TFormAlarmAlerter::TFormAlarmAlerter(TOxAlarmAlerter& alerter)
    : FAlerter(alerter)
{
    setObjectName(QStringLiteral("FormAlarmAlerter"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowCloseButtonHint);
    setModal(false);
    setGeometry(50, 50, 448, 392);
    // The window is shown fully transparent; StartFade brings it into view once the grid is
    // filled.
    setWindowOpacity(0);

    auto* layout = new QVBoxLayout(this);
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("ShapeHeader"));
    auto* headerLayout = new QHBoxLayout(header);
    FHeaderPicture = PlainLabel(QStringLiteral("ImgHeader"), header);
    auto* headerTexts = new QVBoxLayout;
    FHeaderTitle = PlainLabel(QStringLiteral("LblHeaderTitle"), header);
    QFont bold = FHeaderTitle->font();
    bold.setBold(true);
    FHeaderTitle->setFont(bold);
    FHeaderDescription = PlainLabel(QStringLiteral("LblHeaderDescription"), header);
    FHeaderDescription->setWordWrap(true);
    headerTexts->addWidget(FHeaderTitle);
    headerTexts->addWidget(FHeaderDescription);
    headerLayout->addWidget(FHeaderPicture);
    headerLayout->addLayout(headerTexts, 1);
    layout->addWidget(header);

    FGrid = new QTreeWidget(this);
    FGrid->setObjectName(QStringLiteral("Grid"));
    FGrid->setColumnCount(5);
    FGrid->setRootIsDecorated(false);
    FGrid->setSortingEnabled(false);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setTextElideMode(Qt::ElideRight);
    FGrid->setUniformRowHeights(true);
    FGrid->setMouseTracking(true);
    FGrid->viewport()->setMouseTracking(true);
    FGrid->header()->setSectionsMovable(false);
    FGrid->header()->setStretchLastSection(true);
    // The hidden columns still hold their texts: the event id in the first one is how a row is
    // matched to its reminder.
    FGrid->setColumnHidden(GVColAlarmId, true);
    FGrid->setColumnHidden(GVColType, true);
    FGrid->setColumnHidden(GVColDueDelta, true);
    FGrid->setColumnWidth(GVColCaption, 200);
    FGrid->setColumnWidth(GVColDueIn, 150);
    FGrid->setIconSize(QSize(16, 16));
    layout->addWidget(FGrid, 1);

    auto* selected = new QHBoxLayout;
    FSelectedPicture = PlainLabel(QStringLiteral("ImgSelected"), this);
    auto* selectedTexts = new QVBoxLayout;
    FSelectedTitle = PlainLabel(QStringLiteral("LblSelectedTitle"), this);
    FSelectedTitle->setFont(bold);
    FSelectedDue = PlainLabel(QStringLiteral("LblSelectedDue"), this);
    selectedTexts->addWidget(FSelectedTitle);
    selectedTexts->addWidget(FSelectedDue);
    selected->addWidget(FSelectedPicture);
    selected->addLayout(selectedTexts, 1);
    layout->addLayout(selected);

    auto* buttons = new QHBoxLayout;
    FBtnHelp = Button(QStringLiteral("btnHelp"), this);
    FBtnOpen = Button(QStringLiteral("btnOpenItem"), this);
    FBtnDismiss = Button(QStringLiteral("btnDismiss"), this);
    FBtnDismissAll = Button(QStringLiteral("btnDismissAll"), this);
    buttons->addWidget(FBtnHelp);
    buttons->addWidget(FBtnOpen);
    buttons->addStretch(1);
    buttons->addWidget(FBtnDismiss);
    buttons->addWidget(FBtnDismissAll);
    layout->addLayout(buttons);

    auto* snooze = new QHBoxLayout;
    FCboSnooze = new QComboBox(this);
    FCboSnooze->setObjectName(QStringLiteral("CboSnooze"));
    FBtnSnooze = Button(QStringLiteral("btnSnooze"), this);
    FBtnSnooze->setDefault(true);
    snooze->addWidget(FCboSnooze, 1);
    snooze->addWidget(FBtnSnooze);
    layout->addLayout(snooze);

    FTimerShow = new QTimer(this);
    FTimerShow->setObjectName(QStringLiteral("TimerShow"));
    FTimerShow->setInterval(100);
    FTimerShow->setSingleShot(true);
    FTimerRefresh = new QTimer(this);
    FTimerRefresh->setObjectName(QStringLiteral("TimerRefresh"));
    // Once a minute, so the "Due In" texts follow the clock while the window stays open.
    FTimerRefresh->setInterval(60000);
    FTimerFade = new QTimer(this);
    FTimerFade->setInterval(10);

    connect(FTimerShow, &QTimer::timeout, this, [this] { ShowTimerElapsed(); });
    connect(FTimerRefresh, &QTimer::timeout, this, [this] {
        // A timer's error must not reach the event loop.
        try {
            Refresh(false);
        } catch (const std::exception&) {
        }
    });
    connect(FTimerFade, &QTimer::timeout, this, [this] { FadeStep(); });
    // Slots are called from the event loop, so everything that can throw here goes through
    // Guarded.
    connect(FGrid, &QTreeWidget::currentItemChanged, this, [this] { Guarded([this] { UpdateSelected(); }); });
    // A double click opens the row that was hit; unlike the Open button it does not beep when
    // nothing could be opened.
    connect(FGrid, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        Guarded([this, item] { OxAlarmOpenItem(FAlerter, item->text(GVColAlarmId)); });
    });
    connect(FBtnOpen, &QPushButton::clicked, this, [this] { Guarded([this] { OpenItem(); }); });
    connect(FBtnDismiss, &QPushButton::clicked, this, [this] { Guarded([this] { Dismiss(); }); });
    connect(FBtnDismissAll, &QPushButton::clicked, this, [this] { Guarded([this] { DismissAll(); }); });
    connect(FBtnSnooze, &QPushButton::clicked, this, [this] { Guarded([this] { Snooze(); }); });

    // Mouse events over the rows arrive at the grid's viewport, not at the grid, so both are
    // watched. Tracking makes moves arrive without a pressed button, which eventFilter needs to
    // end the fade.
    for (QWidget* watched : { static_cast<QWidget*>(this), header, static_cast<QWidget*>(FGrid), FGrid->viewport() }) {
        watched->setMouseTracking(true);
        watched->installEventFilter(this);
    }
}

TFormAlarmAlerter::~TFormAlarmAlerter()
{
    // The timers are child objects that the QObject base deletes later, so they are stopped before
    // this class's members go away.
    FTimerShow->stop();
    FTimerRefresh->stop();
    FTimerFade->stop();
}

void TFormAlarmAlerter::SetImageProvider(std::function<QIcon(int imageIndex)> provider)
{
    ImageProvider() = std::move(provider);
}

void TFormAlarmAlerter::InitializeForm()
{
    setWindowTitle(GetLocalizedText(1273, QStringLiteral("Reminders")));
    FHeaderTitle->setText(GetLocalizedText(1275, QStringLiteral("Reminder")));
    FHeaderDescription->setText(GetLocalizedText(1276,
        QStringLiteral("The following reminders have been activated. You can dismiss a reminder once you no longer "
                       "need it, or you can extend it with the \"Snooze\" button.")));
    // The labels follow the column enum: the two leading hidden columns and the hidden last one
    // stay blank.
    FGrid->setHeaderLabels({ QString(), QString(), GetLocalizedText(1279, QStringLiteral("Title")),
        GetLocalizedText(1280, QStringLiteral("Due In")), QString() });
    FBtnHelp->setText(GetLocalizedText(4, QStringLiteral("&Help")));
    FBtnOpen->setText(GetLocalizedText(1285, QStringLiteral("&Open Item")));
    FBtnDismiss->setText(GetLocalizedText(1284, QStringLiteral("&Dismiss")));
    FBtnDismissAll->setText(GetLocalizedText(1283, QStringLiteral("Dismiss &All")));
    FBtnSnooze->setText(GetLocalizedText(1286, QStringLiteral("&Snooze")));
    // No help handler is set up for this window.
    FBtnHelp->setVisible(false);
    // Items are added in interval order because Snooze passes the list position on as the interval
    // index; sorting the list would snooze for the wrong time.
    for (int i = 0; i < OxSnoozeIntervalCount; ++i)
        FCboSnooze->addItem(OxSnoozeIntervalText(i));

    // Made here and not in the constructor, which is why closeEvent tests the pointer before using
    // it.
    FPlacement = new TOxFormPersistence(this);
    // Without the locators no store is set, and the placement is then neither restored nor saved.
    if (TDMLocators* locators = TDMLocators::Instance()) {
        QString path = JoinPath(locators->LayoutsLocator->GetFullPath(), QStringLiteral("AlarmAlerter"));
        while (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
            path.remove(0, 1);
        FPlacement->KeyPath = path;
        FPlacement->SetXmlStore(locators->AppSettingsXmlStore);
    }
}

bool TFormAlarmAlerter::IsShowing() const
{
    return isVisible();
}

void TFormAlarmAlerter::ShowRestored()
{
    // show() alone would leave a minimized window minimized.
    if (isMinimized())
        showNormal();
    else
        show();
}

void TFormAlarmAlerter::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    // A spontaneous event comes from the window system, for example when the window is restored
    // from the task bar; the setup and the fade belong to showings the program asked for.
    if (event->spontaneous())
        return;
    try {
        // Where the user left it wins; until then it shows where the user looks.
        OxCentreOnOwner(this, OwnerWindow ? OwnerWindow() : nullptr);
        if (FPlacement->XmlStore())
            FPlacement->RestoreSettings();
        // False, because an empty list must not close the window in the middle of its own show
        // event.
        Refresh(false);
        FCboSnooze->setCurrentIndex(0);
        FTimerShow->start();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
        // The close waits for the event loop, so that the show event has ended before the window
        // is hidden again.
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

// Runs 100 ms after a showing: it selects the top row, whatever position Refresh had kept, then
// starts the fade and the minute timer.
void TFormAlarmAlerter::ShowTimerElapsed()
{
    FTimerShow->stop();
    if (FGrid->topLevelItemCount() > 0)
        FGrid->setCurrentItem(FGrid->topLevelItem(0));
    StartFade();
    FTimerRefresh->start();
}

void TFormAlarmAlerter::StartFade()
{
    setWindowOpacity(0);
    FFadeClock.start();
    FTimerFade->start();
}

void TFormAlarmAlerter::FadeStep()
{
    // The level follows the time elapsed, not the number of ticks, so late ticks do not lengthen
    // the fade. A level of 51 gives an opacity of 51 / 255 = 0.2.
    const int level = OxAlarmFadeLevel(FFadeClock.elapsed());
    if (level >= 255)
        StopFade();
    else
        setWindowOpacity(level / 255.0);
}

// Ends the fade at full opacity, whether it ran to its end or the mouse cut it short.
void TFormAlarmAlerter::StopFade()
{
    FTimerFade->stop();
    setWindowOpacity(1);
}

bool TFormAlarmAlerter::Fading() const
{
    return FTimerFade->isActive();
}

bool TFormAlarmAlerter::eventFilter(QObject* watched, QEvent* event)
{
    // The event is not consumed here: it goes on to the base class, so the click that ends the
    // fade can still press a button.
    if (FTimerFade->isActive()
        && (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress
            || event->type() == QEvent::HoverMove))
        StopFade();
    return TFormOxBase::eventFilter(watched, event);
}

void TFormAlarmAlerter::closeEvent(QCloseEvent* event)
{
    TFormOxBase::closeEvent(event);
    // If the base class refuses the close, the window stays open and must keep its timers and
    // opacity.
    if (!event->isAccepted())
        return;
    // The next showing starts invisible again.
    FTimerFade->stop();
    setWindowOpacity(0);
    // A window closed within 100 ms still has this timer pending; left running, it would start the
    // fade and the refresh timer on a hidden window.
    FTimerShow->stop();
    FTimerRefresh->stop();
    if (FPlacement && FPlacement->XmlStore())
        FPlacement->SaveSettings();
}

// Rebuilds the grid from the alerter's rows, restores the position and brings a visible window to
// the front. With closeWhenEmpty set, it closes the window when no rows are left.
void TFormAlarmAlerter::Refresh(bool closeWhenEmpty)
{
    // A nested call would clear the grid while the outer one fills it. During Dismiss All the rows
    // are taken out one by one, and a rebuild would interfere with that.
    if (FRefreshing || FDismissingAll)
        return;
    FRefreshing = true;
    // The destructor clears the flag on an exception too; otherwise one failed refresh would block
    // all later ones.
    struct TOxDone {
        bool& Flag;
        ~TOxDone() { Flag = false; }
    } done { FRefreshing };
    // The position is kept by row number, not by reminder: with row 2 selected, row 2 is selected
    // again if it still exists, else the first row.
    const int focused = FGrid->currentItem() ? FGrid->indexOfTopLevelItem(FGrid->currentItem()) : -1;
    {
        // Clearing and refilling would emit currentItemChanged along the way; with the signals
        // blocked, UpdateSelected runs once, after the grid is complete.
        const QSignalBlocker blocker(FGrid);
        FGrid->clear();
        for (const TOxAlarmAlerterRow& row : OxAlarmAlerterRows(FAlerter)) {
            auto* item = new QTreeWidgetItem(FGrid);
            item->setText(GVColAlarmId, row.EventId);
            item->setText(GVColType, QString::number(row.ImageIndex));
            item->setText(GVColCaption, row.Title);
            item->setIcon(GVColCaption, ImageOf(row.ImageIndex));
            item->setText(GVColDueIn, row.DueIn);
            item->setData(GVColDueDelta, Qt::DisplayRole, row.DueDelta);
            item->setSizeHint(GVColCaption, QSize(200, 24));
        }
        const int count = FGrid->topLevelItemCount();
        if (focused >= 0 && focused < count)
            FGrid->setCurrentItem(FGrid->topLevelItem(focused));
        else if (count > 0)
            FGrid->setCurrentItem(FGrid->topLevelItem(0));
    }
    UpdateSelected();
    // Starting a running timer restarts it, so the next automatic refresh comes a full minute
    // after this one.
    if (isVisible())
        FTimerRefresh->start();
    if (FGrid->topLevelItemCount() > 0) {
        if (isVisible()) {
            raise();
            activateWindow();
        }
    } else if (closeWhenEmpty) {
        close();
    }
}

void TFormAlarmAlerter::UpdateSelected()
{
    setWindowTitle(OxAlarmAlerterCaption(FGrid->topLevelItemCount()));
    QTreeWidgetItem* item = FGrid->currentItem();
    // The reminder is looked up anew by id, because the grid keeps no pointer to it. A row whose
    // reminder has gone shows the same text as an empty grid.
    TOxReminderInfoRec* reminder = item ? FAlerter.FindReminder(item->text(GVColAlarmId)) : nullptr;
    if (!reminder) {
        FSelectedTitle->setText(GetLocalizedText(1277, QStringLiteral("There are no activated reminders")));
        FSelectedDue->clear();
        FSelectedPicture->clear();
        FSelectedPicture->setVisible(false);
        return;
    }
    const QIcon icon = ImageOf(reminder->ImageIndex);
    FSelectedPicture->setVisible(!icon.isNull());
    FSelectedPicture->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(32, 32));
    FSelectedTitle->setText(reminder->Title);
    FSelectedDue->setText(OxAlarmDueLabelText(reminder->DueTime));
}

QString TFormAlarmAlerter::FocusedEventId() const
{
    QTreeWidgetItem* item = FGrid->currentItem();
    return item ? item->text(GVColAlarmId) : QString();
}

// Stops an exception at the slot and shows it, since it must not travel through Qt's signal
// delivery.
void TFormAlarmAlerter::Guarded(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

void TFormAlarmAlerter::OpenItem()
{
    if (!OxAlarmOpenItem(FAlerter, FocusedEventId()))
        FAlerter.Beep();
}

void TFormAlarmAlerter::Dismiss()
{
    // Taken before the row is removed, as the id is read from the current row.
    const QString eventId = FocusedEventId();
    if (!OxAlarmDismiss(FAlerter, eventId)) {
        FAlerter.Beep();
        return;
    }
    RemoveRow(eventId);
    CloseWhenEmpty();
}

void TFormAlarmAlerter::DismissAll()
{
    if (!OxAlarmConfirmDismissAll(FAlerter))
        return;
    // The ids are collected first, because RemoveRow shifts the row numbers while the loop below
    // runs.
    QStringList eventIds;
    for (int i = 0; i < FGrid->topLevelItemCount(); ++i)
        eventIds.append(FGrid->topLevelItem(i)->text(GVColAlarmId));
    FDismissingAll = true;
    struct TOxDone {
        bool& Flag;
        ~TOxDone() { Flag = false; }
    } done { FDismissingAll };
    for (const QString& eventId : eventIds) {
        // One id per call: if a call throws, the reminders dismissed before it have already left
        // the grid and the rest are still listed.
        OxAlarmDismissAll(FAlerter, { eventId });
        RemoveRow(eventId);
    }
    // The flag is still set here, so a refresh triggered by closing is ignored.
    close();
}

void TFormAlarmAlerter::Snooze()
{
    const QString eventId = FocusedEventId();
    // No selected row counts as a failure and beeps, as does a snooze the rules turn down.
    if (eventId.isEmpty() || !OxAlarmSnooze(FAlerter, eventId, FCboSnooze->currentIndex())) {
        FAlerter.Beep();
        return;
    }
    RemoveRow(eventId);
    CloseWhenEmpty();
}

void TFormAlarmAlerter::RemoveRow(const QString& eventId)
{
    for (int i = 0; i < FGrid->topLevelItemCount(); ++i)
        if (FGrid->topLevelItem(i)->text(GVColAlarmId) == eventId) {
            // takeTopLevelItem hands the item over to the caller, so it has to be deleted here.
            delete FGrid->takeTopLevelItem(i);
            break;
        }
    // Removing a row that is not the current one emits no selection change, yet the count in the
    // window title has changed.
    UpdateSelected();
}

void TFormAlarmAlerter::CloseWhenEmpty()
{
    if (FGrid->topLevelItemCount() == 0)
        close();
}
#include "moc_OxFormAlarmAlerter.cpp"
