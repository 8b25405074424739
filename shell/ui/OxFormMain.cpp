#include "OxFormMain.h"

#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxFormGetPassword.h"
#include "OxFormPersistence.h"
#include "OxFormSelectAppDataDir.h"
#include "OxFormStartup.h"
#include "OxFormUserProfileEdit.h"
#include "OxLocalize.h"
#include "OxUAppFolders.h"
#include "OxUDataFolders.h"
#include "OxUNavTreeList.h"
#include "OxUNavTreeView.h"
#include "OxUPrompt.h"
#include "OxUTerminationSignal.h"
#include "OxUToolsPath.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSessionManager>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextStream>
#include <QVBoxLayout>

#include <cstdio>
#include <unistd.h>

namespace {

// The tab widget whose page the object is (a page sits in the tab widget's stack).
QTabWidget* OwningTabs(QObject* object)
{
    auto* page = qobject_cast<QWidget*>(object);
    if (!page || !page->parentWidget())
        return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget());
    return tabs && tabs->indexOf(page) >= 0 ? tabs : nullptr;
}

} // namespace

const QString TFormMain::WindowClassName = QStringLiteral("Corvelle");

TFormMain::TFormMain(TDMLocators& locators, QWidget* parent)
    : QMainWindow(parent)
    , FLocators(locators)
    , FCore(std::make_unique<TOxMainWindowCore>(locators, static_cast<IOxMainWindowHost&>(*this)))
{
    setObjectName(QStringLiteral("FormMain"));
    setProperty("windowClassName", WindowClassName);
    setWindowTitle(QStringLiteral("Corvelle"));
    BuildControls();
    resize(1000, 700);

    FPostStartTimer.setSingleShot(true);
    connect(&FPostStartTimer, &QTimer::timeout, this, [this] { FCore->PostStartTimerTimer(); });

    FPersistence = std::make_unique<TOxFormPersistence>(this);
    FPersistence->KeyPath = JoinPath(FLocators.LayoutsLocator->GetFullPath(), QStringLiteral("Main Form"));
    while (FPersistence->KeyPath.startsWith(QLatin1Char('/')) || FPersistence->KeyPath.startsWith(QLatin1Char('\\')))
        FPersistence->KeyPath.remove(0, 1);
    FPersistence->SetXmlStore(FLocators.AppSettingsXmlStore);

    // The desktop session ends or a service manager stops the program: a
    // real close, never a minimisation to the tray.
    try {
        FTermination = new TOxTerminationSignal(this);
        FTermination->OnTerminate = [this] { FCore->EndSession(); };
    } catch (const std::exception&) {
        FTermination = nullptr;
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { FCore->RealExit = true; });
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (!FExited && FCore->DataModule() && !FCore->DataModule()->IsExiting()) {
                FCore->RealExit = true;
                close();
            }
        });
    }

    OnEndProcess = [](int exitCode) {
        // The process status keeps only the code's low byte (267 becomes 11,
        // 1223 becomes 199): the whole code goes to the error output.
        QTextStream(stderr) << "Corvelle: ended with code " << exitCode << Qt::endl;
        std::fflush(nullptr);
        ::_exit(exitCode);
    };
    FCore->FormCreate();
    // The data module reaches the window's controls by name.
    for (const char* name : { "NavPane", "AllFoldersPage", "KeywordIndexPage", "HighlightsPage", "TasksPage",
             "StatusBar", "ProgressBar", "PnlHoistsHolder", "PgCtlHoists", "PnlAssnListHolder" })
        FCore->DataModule()->SetControl(QLatin1String(name), findChild<QObject*>(QLatin1String(name)));
}

TFormMain::~TFormMain()
{
    FPostStartTimer.stop();
    // The core's navigation tree records own their views.
    FCore.reset();
}

QWidget* TFormMain::TitledHolder(const QString& name, const QString& titleName, const QString& title, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    holder->setObjectName(name);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* label = new QLabel(title, holder);
    label->setObjectName(titleName);
    label->setMargin(3);
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(label);
    return holder;
}

void TFormMain::BuildControls()
{
    auto* main = new QSplitter(Qt::Horizontal, this);
    main->setObjectName(QStringLiteral("SplitNavFrame"));

    // The left column: the navigation pane with the top tree, under it the
    // hoists and the associations list.
    auto* left = new QSplitter(Qt::Vertical, main);
    left->setObjectName(QStringLiteral("SplitTopTreeHoists"));
    auto* navPane = new QTabWidget(left);
    navPane->setObjectName(QStringLiteral("NavPane"));
    auto* allFolders = new QWidget(navPane);
    allFolders->setObjectName(QStringLiteral("AllFoldersPage"));
    auto* allFoldersLayout = new QVBoxLayout(allFolders);
    allFoldersLayout->setContentsMargins(0, 0, 0, 0);
    FTopTreeHolder = TitledHolder(
        QStringLiteral("PnlTopTreeHolder"), QStringLiteral("PnlTopTreeTitle"), QStringLiteral("Folders"), allFolders);
    allFoldersLayout->addWidget(FTopTreeHolder);
    navPane->addTab(allFolders, QStringLiteral("All Folders"));
    for (const auto& [page, caption] : { std::pair { "KeywordIndexPage", "Keyword Index" },
             std::pair { "TasksPage", "Tasks" }, std::pair { "HighlightsPage", "Highlights" } }) {
        auto* widget = new QWidget(navPane);
        widget->setObjectName(QLatin1String(page));
        navPane->addTab(widget, QLatin1String(caption));
    }

    auto* hoistAss = new QSplitter(Qt::Vertical, left);
    hoistAss->setObjectName(QStringLiteral("PnlHoistAss"));
    QWidget* hoists = TitledHolder(QStringLiteral("PnlHoistsHolder"), QStringLiteral("PnlHoistsTitle"),
        QStringLiteral("Hoisted Folders"), hoistAss);
    auto* pgCtlHoists = new QTabWidget(hoists);
    pgCtlHoists->setObjectName(QStringLiteral("PgCtlHoists"));
    hoists->layout()->addWidget(pgCtlHoists);
    QWidget* assn = TitledHolder(QStringLiteral("PnlAssnListHolder"), QStringLiteral("PnlAssItemsTitle"),
        QStringLiteral("Associated Items"), hoistAss);
    static_cast<QVBoxLayout*>(assn->layout())->addStretch();

    // The work area: the pages pane's two page controls dock here.
    auto* frames = new QSplitter(Qt::Vertical, main);
    frames->setObjectName(QStringLiteral("SplitView"));
    auto* frameHolder = new QFrame(frames);
    frameHolder->setObjectName(QStringLiteral("PnlFrameHolder"));
    frameHolder->setFrameShape(QFrame::StyledPanel);
    new QVBoxLayout(frameHolder);
    auto* splitView = new QWidget(frames);
    splitView->setObjectName(QStringLiteral("PnlSplitView"));
    new QVBoxLayout(splitView);
    splitView->hide();

    main->setStretchFactor(0, 1);
    main->setStretchFactor(1, 3);
    main->setSizes({ 260, 740 });
    setCentralWidget(main);

    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    auto* progress = new QProgressBar(statusBar());
    progress->setObjectName(QStringLiteral("ProgressBar"));
    progress->setMaximumWidth(160);
    progress->hide();
    statusBar()->addPermanentWidget(progress);
}

void TFormMain::SetStartedMinimized(bool minimized)
{
    FCore->StartedMinimized = minimized;
    if (minimized)
        move(x(), -10000);
}

void TFormMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    FCore->FormShow();
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    if (!FCore->FormCloseQuery()) {
        event->ignore();
        return;
    }
    FPostStartTimer.stop();
    const bool terminate = FCore->FormClose();
    FExited = true;
    event->accept();
    if (terminate)
        EndProcess(0);
}

void TFormMain::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        int context = 96;
        for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
            bool valid = false;
            const int own = widget->property("helpContext").toInt(&valid);
            if (valid && own > 0) {
                context = own;
                break;
            }
        }
        OxShowHelp(context);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TFormMain::ProcessMessages()
{
    QCoreApplication::processEvents();
}

void TFormMain::DockPagesPane()
{
    if (OnDockPagesPane)
        OnDockPagesPane(FrameHolder(), SplitViewHolder());
}

void TFormMain::LoadAssnGridLayout()
{
    if (OnLoadAssnGridLayout)
        OnLoadAssnGridLayout();
}

void TFormMain::SaveAssnGridLayout(const QString& fileName)
{
    if (OnSaveAssnGridLayout)
        OnSaveAssnGridLayout(fileName);
}

void TFormMain::StoreDockedAttributes()
{
    if (OnStoreDockedAttributes)
        OnStoreDockedAttributes();
}

QWidget* TFormMain::FrameHolder() const
{
    return findChild<QWidget*>(QStringLiteral("PnlFrameHolder"));
}

QWidget* TFormMain::SplitViewHolder() const
{
    return findChild<QWidget*>(QStringLiteral("PnlSplitView"));
}

QTabWidget* TFormMain::NavPane() const
{
    return findChild<QTabWidget*>(QStringLiteral("NavPane"));
}

QTabWidget* TFormMain::HoistsPageControl() const
{
    return findChild<QTabWidget*>(QStringLiteral("PgCtlHoists"));
}

QWidget* TFormMain::AssnListHolder() const
{
    return findChild<QWidget*>(QStringLiteral("PnlAssnListHolder"));
}

bool TFormMain::SelectPortableDataDir()
{
    std::unique_ptr<TFormSelectAppDataDir> form(TFormOxBase::Create<TFormSelectAppDataDir>(this));
    form->SetFolder(GetDefaultPortableAppDataDir());
    if (form->ShowModal() != mrOk)
        return false;
    OxSetPortableAppDataDir(PortableDataDirToStore(form->Folder(), GetInstallFolder()));
    return true;
}

void TFormMain::EditUserProfile(TOxMainSettings& settings)
{
    ::EditUserProfile(settings, this);
}

bool TFormMain::ChooseDatabaseFolder(const QString& proposal, QString& chosen)
{
    return OxSelectDirectory(
        this, GetLocalizedText(663, QStringLiteral("Select a folder to hold your database files")), proposal, chosen);
}

bool TFormMain::CheckDBBeforeOpen(const QString& dbFolder, QString& password)
{
    return OnCheckDBBeforeOpen ? OnCheckDBBeforeOpen(dbFolder, password) : true;
}

bool TFormMain::PromptDBPassword(const QString& prompt, QString& password)
{
    try {
        return ::PromptDBPassword(prompt, password, this);
    } catch (const std::exception&) {
        return false;
    }
}

void TFormMain::SetCaption(const QString& caption)
{
    setWindowTitle(caption);
}

void TFormMain::ShowTopNavTree(TOxNavTreeRec* rec)
{
    delete FTopNavTree.data();
    FTopNavTree = new TOxNavTreeView(rec->TreeModel.get(), FTopTreeHolder);
    FTopNavTree->setObjectName(QStringLiteral("TopNavTree"));
    FTopTreeHolder->layout()->addWidget(FTopNavTree);
    rec->TreeView = FTopNavTree;
}

bool TFormMain::GetCaption(const QString& name, bool hint, QString& text)
{
    QObject* object = findChild<QObject*>(name);
    if (!object)
        return false;
    if (hint) {
        if (auto* action = qobject_cast<QAction*>(object))
            text = action->toolTip();
        else if (auto* widget = qobject_cast<QWidget*>(object))
            text = widget->toolTip();
        else
            return false;
        return true;
    }
    if (auto* action = qobject_cast<QAction*>(object))
        text = action->text();
    else if (auto* menu = qobject_cast<QMenu*>(object))
        text = menu->title();
    else if (auto* label = qobject_cast<QLabel*>(object))
        text = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(object))
        text = button->text();
    else if (QTabWidget* tabs = OwningTabs(object))
        text = tabs->tabText(tabs->indexOf(static_cast<QWidget*>(object)));
    else
        return false;
    return true;
}

void TFormMain::SetCaption(const QString& name, bool hint, const QString& text)
{
    QObject* object = findChild<QObject*>(name);
    if (!object)
        return;
    if (hint) {
        if (auto* action = qobject_cast<QAction*>(object))
            action->setToolTip(text);
        else if (auto* widget = qobject_cast<QWidget*>(object))
            widget->setToolTip(text);
        return;
    }
    if (auto* action = qobject_cast<QAction*>(object))
        action->setText(text);
    else if (auto* menu = qobject_cast<QMenu*>(object))
        menu->setTitle(text);
    else if (auto* label = qobject_cast<QLabel*>(object))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(object))
        button->setText(text);
    else if (QTabWidget* tabs = OwningTabs(object))
        tabs->setTabText(tabs->indexOf(static_cast<QWidget*>(object)), text);
}

void TFormMain::ApplyLocalization()
{
    OxLocalizeControls(*this);
    if (OnApplyLocalization)
        OnApplyLocalization();
}

void TFormMain::SetupHelp()
{
    setProperty("helpContext", 96);
    for (const auto& [name, context] : OxMainWindowHelpContexts()) {
        if (QObject* object = findChild<QObject*>(name))
            object->setProperty("helpContext", context);
    }
}

void TFormMain::RestoreLayout()
{
    if (FPersistence->XmlStore() && FPersistence->XmlStore()->IsOpen())
        FPersistence->RestoreSettings();
}

void TFormMain::SaveLayout()
{
    if (FPersistence->XmlStore() && FPersistence->XmlStore()->IsOpen())
        FPersistence->SaveSettings();
}

void TFormMain::HideSplash()
{
    HideStartupSplash();
}

void TFormMain::StartPostStartTimer(int intervalMs)
{
    FPostStartTimer.start(intervalMs);
}

int TFormMain::WindowTop() const
{
    return y();
}

void TFormMain::MoveWindowTop(int top)
{
    move(x(), top);
}

void TFormMain::CloseWindow()
{
    // Not inside the show that runs the start-up: the close runs once the
    // event loop takes it.
    QTimer::singleShot(0, this, [this] { close(); });
}

bool TFormMain::IsTrayAvailable() const
{
    return FTray && FTray->IsTrayAvailable();
}

void TFormMain::MinimizeToTray()
{
    if (FTray && FTray->IsTrayAvailable())
        FTray->MinimizeToTray();
    else
        showMinimized();
}

void TFormMain::DisableTrayIcon()
{
    if (FTray)
        FTray->DisableTrayIcon();
}

void TFormMain::EndProcess(int exitCode)
{
    if (OnEndProcess)
        OnEndProcess(exitCode);
}

void TFormMain::ShowHandover(quint8 kind, quint32 flags, const QString& value)
{
    // The line tells the person and the tests what arrived.
    QTextStream(stderr) << "Hand-over: kind " << kind << " flags " << flags << " value \"" << value << "\"" << Qt::endl;
    if (!(flags & pfMinimized) && !FCore->StartedMinimized && isVisible()) {
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
    }
    if (OnHandover)
        OnHandover(kind, flags, value);
}
