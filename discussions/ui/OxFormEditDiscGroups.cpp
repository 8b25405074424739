/*
 * Shows a server's discussion groups on three pages and lets the user mark them as subscribed or
 * not. Opening the dialog checks the server and loads FLists over FNNTP; the views are then filled
 * from FLists. Subscribe and Unsubscribe change FLists and fill the views again, and only OK
 * writes the changes through a command handler. Each row carries its index into the page's list,
 * which ties a selection in a view to the entries it stands for.
 */
#include "OxFormEditDiscGroups.h"

#include "OxDlgConf.h"
#include "OxLocalize.h"
#include "OxNNTP.h"
#include "OxUDiscNetProgress.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUMainWindow.h"
#include "OxUPrompt.h"
#include "OxUToolsText.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Indexed by tab: the page at index 1, Subscribed, opens topic 142.
constexpr int HelpContexts[3] = { 140, 142, 141 };
// Item data role that holds the row's index in the page's list of FLists; Fill sets it and
// SelectedRows reads it.
constexpr int RowEntry = Qt::UserRole + 1;

QString CommunicationError()
{
    return GetLocalizedText(1368,
        QStringLiteral("An error occurred while attempting to communicate with the discussion server.\r\nPlease check "
                       "the server hostname and port configuration, and that you have a network connection."));
}

} // namespace

// Pages are added in the order of TOxDiscGroupPage, because ActivePage casts the tab index
// straight to that type. The views and controls have Qt parents and go with the form; only FNNTP
// is held by a smart pointer.
TFormEditDiscGroups::TFormEditDiscGroups(QWidget* parent)
    : TFormOxDlgBase(parent)
    , FNNTP(std::make_unique<TOxNNTP>())
{
    setObjectName(QStringLiteral("FormEditDiscGroups"));
    setWindowTitle(GetLocalizedText(1357, QStringLiteral("Discussion Groups on Server")));
    FNNTP->ReadTimeout = ReadTimeout;

    auto* title = new QLabel(GetLocalizedText(1358, QStringLiteral("Subscribe  or unsubscribe")), this);
    title->setObjectName(QStringLiteral("dlgTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* description = new QLabel(GetLocalizedText(1359,
                                       QStringLiteral("Use this form to view the discussion groups available on the "
                                                      "server, and to select groups to subcribe to or unsubscribe "
                                                      "from.")),
        this);
    description->setObjectName(QStringLiteral("dlgDescription"));
    description->setWordWrap(true);

    FPages = new QTabWidget(this);
    FPages->setObjectName(QStringLiteral("PageControl"));
    const char* pageNames[3] = { "PageAll", "PageSubscribed", "PageNew" };
    const char* listNames[3] = { "AllList", "SubList", "NewList" };
    const QString captions[3] = { GetLocalizedText(1360, QStringLiteral("All")),
        GetLocalizedText(1361, QStringLiteral("Subscribed")), GetLocalizedText(1362, QStringLiteral("New")) };
    for (int i = 0; i < 3; ++i) {
        auto* page = new QWidget(FPages);
        page->setObjectName(QString::fromLatin1(pageNames[i]));
        auto* layout = new QVBoxLayout(page);
        FViews[i] = new QListWidget(page);
        FViews[i]->setObjectName(QString::fromLatin1(listNames[i]));
        FViews[i]->setSelectionMode(QAbstractItemView::ExtendedSelection);
        FViews[i]->setEditTriggers(QAbstractItemView::NoEditTriggers);
        FViews[i]->setIconSize(QSize(16, 16));
        layout->addWidget(FViews[i]);
        FPages->addTab(page, CenterText(captions[i], 12));
        connect(FViews[i], &QListWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
        // The state of the clicked row decides the direction, but Subscribe and Unsubscribe then
        // work on the whole selection of the page.
        connect(FViews[i], &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
            const bool subscribed = FLists.List(ActivePage()).value(item->data(RowEntry).toInt()).Subscribed;
            // Not inside the view's own mouse handling: the lists are filled again.
            QTimer::singleShot(0, this, [this, subscribed] {
                if (subscribed)
                    Unsubscribe();
                else
                    Subscribe();
            });
        });
    }
    // Connected only after the tabs exist: adding the first one emits currentChanged, and
    // UpdateActions would use actions that are not made yet.
    connect(FPages, &QTabWidget::currentChanged, this, [this] { UpdateActions(); });

    FSubscribeAction = new QAction(GetLocalizedText(1363, QStringLiteral("&Subscribe")), this);
    FSubscribeAction->setObjectName(QStringLiteral("actSubscribeForm"));
    FUnsubscribeAction = new QAction(GetLocalizedText(1364, QStringLiteral("&Unsubscribe")), this);
    FUnsubscribeAction->setObjectName(QStringLiteral("actUnsubscribeForm"));
    connect(FSubscribeAction, &QAction::triggered, this, [this] { Subscribe(); });
    connect(FUnsubscribeAction, &QAction::triggered, this, [this] { Unsubscribe(); });
    FSubscribe = new QPushButton(FSubscribeAction->text(), this);
    FSubscribe->setObjectName(QStringLiteral("BtnSubscribe"));
    FUnsubscribe = new QPushButton(FUnsubscribeAction->text(), this);
    FUnsubscribe->setObjectName(QStringLiteral("BtnUnsubscribe"));
    // The buttons go through the actions, whose trigger does nothing while they are disabled.
    connect(FSubscribe, &QPushButton::clicked, FSubscribeAction, &QAction::trigger);
    connect(FUnsubscribe, &QPushButton::clicked, FUnsubscribeAction, &QAction::trigger);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(FSubscribe);
    buttons->addWidget(FUnsubscribe);
    buttons->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(FPages, 1);
    middle->addLayout(buttons);
    auto* layout = new QVBoxLayout(Body());
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addLayout(middle, 1);
    resize(520, 440);

    DlgConfig()->OnInitialize = [this](QObject*) { DlgConfigInitialize(); };
    DlgConfig()->OnUpdate = [this](QObject*) { DlgConfigUpdate(); };
    DlgConfig()->OnHelp = [this](QObject*, int) { OxShowHelp(HelpContexts[FPages->currentIndex()]); };
    UpdateActions();
}

// Disconnect may throw, and an exception that leaves a destructor ends the program, so it is
// caught here.
TFormEditDiscGroups::~TFormEditDiscGroups()
{
    try {
        FNNTP->Disconnect();
    } catch (...) {
        // The server may have gone; nothing is owed to it.
    }
}

// The texts are set after the base call, so they replace what it may have given the buttons.
void TFormEditDiscGroups::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    FOkButton->setText(GetLocalizedText(2, QStringLiteral("&Ok")));
    FCancelButton->setText(GetLocalizedText(3, QStringLiteral("&Cancel")));
    FHelpButton->setText(GetLocalizedText(4, QStringLiteral("&Help")));
}

// Empties the views first, so that a dialog shown again does not start with the groups of its last
// run. A server that cannot be resolved or is not enabled is reported and the dialog closes before
// any network traffic.
void TFormEditDiscGroups::DlgConfigInitialize()
{
    FLists.Clear();
    Fill();
    // The close is put off to the event loop, so that this handler returns before the modal result
    // is set.
    const auto closeCancelled = [this] { QTimer::singleShot(0, this, [this] { SetModalResult(mrCancel); }); };
    try {
        FLists.GetServerItem();
        FLists.CheckServerEnabled();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, HelpContexts[0]);
        closeCancelled();
        return;
    }
    if (!LoadGroups())
        closeCancelled();
}

// Runs the load as a network job with a progress text. A thrown error empties the lists again, so
// no partial result stays behind, and answers false, on which the caller closes the dialog. A list
// that merely broke off is kept and answers true.
bool TFormEditDiscGroups::LoadGroups()
{
    try {
        OxDiscRunNetwork(
            this, QStringLiteral("Reading the newsgroups of the server"), *FNNTP, [this] { FLists.Load(*FNNTP); });
    } catch (const std::exception& error) {
        FLists.Clear();
        Fill();
        OxMessageDlg(CommunicationError() + QStringLiteral("\r\n") + QString::fromUtf8(error.what()), mtError, mbOK);
        return false;
    }
    Fill();
    FPages->setCurrentIndex(dgpAll);
    // An interruption the user asked for needs no message. If the connection breaks after 1200
    // groups, the warning names the cause and the number 1200, and the dialog stays usable with
    // them.
    if (!FLists.Interruption.isEmpty() && !FLists.Cancelled)
        OxMessageDlg(QStringLiteral("The server's list of newsgroups was not read to its end: %1\r\nThe %2 newsgroups "
                                    "received are shown.")
                         .arg(FLists.Interruption)
                         .arg(FLists.List(dgpAll).size()),
            mtWarning, mbOK);
    return true;
}

// Saves through the handler of the discussions when there is one, otherwise through the main
// handler.
void TFormEditDiscGroups::DlgConfigUpdate()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TOxBaseCmdH* handler = CmdHandler(chkDiscussions);
    if (!handler)
        handler = TOxMainCmdH::Instance();
    if (handler)
        FLists.Save(*handler);
    QApplication::restoreOverrideCursor();
}

// The index is -1 when no tab is current; bounding it gives page 0 then, so that FViews is not
// read outside its three entries.
TOxDiscGroupPage TFormEditDiscGroups::ActivePage() const
{
    return TOxDiscGroupPage(qBound(0, FPages->currentIndex(), 2));
}

QListWidget* TFormEditDiscGroups::ActiveList() const
{
    return FViews[ActivePage()];
}

// Translates the selection into indexes of the page's list. Qt promises no order for
// selectedItems, so the rows are sorted: selecting row 7 and then row 3 gives 3, 7.
QList<int> TFormEditDiscGroups::SelectedRows() const
{
    QList<int> rows;
    for (QListWidgetItem* item : ActiveList()->selectedItems())
        rows.append(item->data(RowEntry).toInt());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Brings the three views in line with FLists; it has to follow each change of the lists, because
// the stored row indexes would otherwise point at the wrong entries.
void TFormEditDiscGroups::Fill()
{
    const QIcon subscribed = style()->standardIcon(QStyle::SP_DialogApplyButton);
    // Rows without the mark keep its room, so that the names line up.
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    const QIcon none(blank);
    // The icon alone tells a screen reader nothing, so the mark is also given as an accessible
    // description.
    const auto mark = [&](QListWidgetItem* item, bool on) {
        item->setIcon(on ? subscribed : none);
        item->setData(Qt::AccessibleDescriptionRole, on ? QStringLiteral("subscribed") : QString());
    };
    for (int page = 0; page < 3; ++page) {
        QListWidget* view = FViews[page];
        const auto& list = FLists.List(TOxDiscGroupPage(page));
        // Compares count and names in order. A list that goes from a, b, c to a, c differs in its
        // count and is built anew, while one that only changes its marks keeps its items, and
        // their row indexes still fit.
        bool same = view->count() == list.size();
        for (int row = 0; same && row < list.size(); ++row)
            same = view->item(row)->text() == list[row].Name;
        if (same) {
            // The same groups: only the marks change, selection and scrolling stay.
            for (int row = 0; row < list.size(); ++row)
                mark(view->item(row), list[row].Subscribed);
            continue;
        }
        // Remembered by name, because the indexes shift when groups come or go; a name no longer
        // in the list drops out of the selection.
        QStringList selected;
        for (QListWidgetItem* item : view->selectedItems())
            selected.append(item->text());
        const QString current = view->currentItem() ? view->currentItem()->text() : QString();
        view->clear();
        for (int row = 0; row < list.size(); ++row) {
            auto* item = new QListWidgetItem(list[row].Name, view);
            mark(item, list[row].Subscribed);
            // Must be set before the item is selected: selecting emits itemSelectionChanged,
            // UpdateActions then reads this index, and a missing one would count as row 0.
            item->setData(RowEntry, row);
            if (selected.contains(list[row].Name))
                item->setSelected(true);
            // Making an item current normally selects it and drops the rest; NoUpdate leaves the
            // restored selection as it is.
            if (list[row].Name == current)
                view->setCurrentItem(item, QItemSelectionModel::NoUpdate);
        }
    }
    // A subscription can change without any change of the selection, and then no signal would
    // refresh the actions.
    UpdateActions();
}

// The lists decide what is possible for the page and its selected rows. The buttons are not bound
// to the actions by Qt, so their enabled state is copied by hand.
void TFormEditDiscGroups::UpdateActions()
{
    const QList<int> rows = SelectedRows();
    FSubscribeAction->setEnabled(FLists.CanSubscribe(ActivePage(), rows));
    FUnsubscribeAction->setEnabled(FLists.CanUnsubscribe(ActivePage(), rows));
    FSubscribe->setEnabled(FSubscribeAction->isEnabled());
    FUnsubscribe->setEnabled(FUnsubscribeAction->isEnabled());
}

void TFormEditDiscGroups::Subscribe()
{
    const QList<int> rows = SelectedRows();
    // Asked again because a double click comes here without passing the action and its enabled
    // state.
    if (!FLists.CanSubscribe(ActivePage(), rows))
        return;
    FLists.Subscribe(ActivePage(), rows);
    Fill();
}

// Asks before it removes anything, with a text for one group or for several; any answer but Yes
// leaves lists and views untouched.
void TFormEditDiscGroups::Unsubscribe()
{
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty() || !FLists.CanUnsubscribe(ActivePage(), rows))
        return;
    const QString question = rows.size() == 1
        ? GetLocalizedText(1367, QStringLiteral("Are you sure you want to unsubscribe from this group?"))
        : GetLocalizedText(1366, QStringLiteral("Are you sure you want to unsubscribe from these groups?"));
    if (OxMessageDlg(question, mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    FLists.Unsubscribe(ActivePage(), rows);
    Fill();
}

// The form gets its server before ShowModal, since the load during opening needs it. Both result
// lists are emptied first, so after a cancel they hold nothing rather than the caller's old ids.
bool OxDiscEditGroups(QWidget* owner, const TOxRQId& serverRelshipId, TOxRQIdList& added, TOxRQIdList& trashed)
{
    std::unique_ptr<TFormEditDiscGroups> form(TFormOxBase::Create<TFormEditDiscGroups>(owner));
    form->ServerRelshipRQId() = serverRelshipId;
    added.Clear();
    trashed.Clear();
    if (form->ShowModal() != mrOk)
        return false;
    added.Assign(form->AddedRelshipIds());
    trashed.Assign(form->TrashRelshipIds());
    return true;
}

#include "moc_OxFormEditDiscGroups.cpp"
