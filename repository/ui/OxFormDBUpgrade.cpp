/*
 * Checks a personal database's version before its repository opens and, if the user agrees,
 * upgrades it behind a progress dialog. CheckAndUpgradeDatabase sets up the upgrader that the
 * dialog owns, asks it whether there is work and then shows the dialog, whose first show starts a
 * worker thread. Callbacks that need widgets go through OnUiThread: progress is posted, while
 * questions hold the worker until they are answered. The worker ends by posting Finished, which
 * joins the thread, sets the state and enables Close; that state decides the modal result.
 */
#include "OxFormDBUpgrade.h"

#include "OxFormGetPassword.h"
#include "OxSqlite.h"
#include "OxUAppFolders.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// Sorts the way a run ended so that it can travel to the UI thread as a plain int. ekNone says
// only that nothing was thrown; the bool beside it still tells success from failure.
enum TErrorKind { ekNone, ekHigherVersion, ekUpgrader, ekEngine, ekOther };

// Used in two places: a message box when the first check finds the higher version, and the info
// panel when the worker does.
const QString HigherVersionText = QStringLiteral(
    "ERROR: Database version checks have determined that\r\nyour personal database is of a higher version than "
    "the application expects.\r\nThe application version is not compatible with this database version and cannot "
    "run.\r\n\r\nPlease ensure that you use the latest version of the application.");

// Message boxes get these texts with their CR LF pairs, the info label gets them with bare line
// feeds. The text is taken by value because replace works in place.
QString ShowText(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The program's start-up splash, whichever layer made it, would cover the
// dialog.
void HideSplashScreens()
{
    // The list is a copy, so closing a widget does not disturb the loop.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowType() == Qt::SplashScreen && widget->isVisible())
            widget->close();
}

} // namespace

QString OxUserDBUpgradeFilePath()
{
    return JoinPath(GetInstallFolder(), QStringLiteral("UserDBUpgrade.xml"));
}

// Builds the widgets and wires the upgrader's callbacks but starts nothing. The folders, versions
// and script path are set through Upgrader() and must be in place before the dialog is shown,
// since showing it starts the run.
TFormDBUpgrade::TFormDBUpgrade(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormDBUpgrade"));
    setWindowTitle(QStringLiteral("Database version check and upgrade"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    FVersionInfo = new QLabel(QStringLiteral("Version"), this);
    FVersionInfo->setObjectName(QStringLiteral("LblVersionInfo"));
    FTableName = new QLabel(QStringLiteral("Table"), this);
    FTableName->setObjectName(QStringLiteral("LblTableName"));
    // The bars run from 0 to 100, so a callback's percent goes in without scaling.
    auto makeBar = [this](const char* name) {
        auto* bar = new QProgressBar(this);
        bar->setObjectName(QLatin1String(name));
        bar->setRange(0, 100);
        bar->setValue(0);
        return bar;
    };
    FOverall = makeBar("ProgressBarOverall");
    FTables = makeBar("ProgressBarTables");
    FTable = makeBar("ProgressBarTable");
    grid->addWidget(new QLabel(QStringLiteral("Overall Progress:"), this), 0, 0);
    grid->addWidget(FVersionInfo, 0, 1);
    grid->addWidget(FOverall, 1, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Tables Progress:"), this), 2, 0);
    grid->addWidget(FTableName, 2, 1);
    grid->addWidget(FTables, 3, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Table Progress:"), this), 4, 0);
    grid->addWidget(FTable, 5, 0, 1, 2);
    layout->addLayout(grid);
    auto* infoPanel = new QWidget(this);
    infoPanel->setObjectName(QStringLiteral("PnlInfo"));
    auto* infoLayout = new QVBoxLayout(infoPanel);
    infoLayout->setContentsMargins(10, 10, 10, 10);
    FInfo = new QLabel(QStringLiteral("Info"), infoPanel);
    FInfo->setObjectName(QStringLiteral("LblInfo"));
    FInfo->setWordWrap(true);
    infoLayout->addWidget(FInfo);
    layout->addWidget(infoPanel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    FClose = new QPushButton(QStringLiteral("&Close"), this);
    FClose->setObjectName(QStringLiteral("BtnClose"));
    buttons->addWidget(FClose);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    // Gives the same answer as reject without testing for a running upgrade: the button is
    // disabled from the first show until Finished enables it.
    connect(FClose, &QPushButton::clicked, this, [this] { SetModalResult(FState == stCompleted ? mrOk : mrAbort); });

    FUpgrader.DBVersionIndicatorTableName = QStringLiteral("Items");
    // Makes the callback for one pair of label and bar. It posts the update without waiting, so
    // drawing does not hold up the upgrade; text and percent are captured by value because the
    // upgrader's call returns before the posted action runs.
    auto labelAndBar = [this](QLabel* label, QProgressBar* bar) {
        return [this, label, bar](QObject*, const QString& text, quint16 percent) {
            OnUiThread(
                [label, bar, text, percent] {
                    // OnTableProgress has a bar but no label and passes null here.
                    if (label)
                        label->setText(text);
                    bar->setValue(percent);
                },
                false);
        };
    };
    FUpgrader.OnNextVersionProgress = labelAndBar(FVersionInfo, FOverall);
    // The table steps and the phases before and after them share one label and bar, so each
    // overwrites what the last one showed.
    FUpgrader.OnNextTableProgress = labelAndBar(FTableName, FTables);
    FUpgrader.OnPreUpgradeProgress = labelAndBar(FTableName, FTables);
    FUpgrader.OnPostUpgradeProgress = labelAndBar(FTableName, FTables);
    FUpgrader.OnPostUpgradeExeProgress = labelAndBar(FTableName, FTables);
    FUpgrader.OnTableProgress = labelAndBar(nullptr, FTable);
    FUpgrader.OnTableLog = [](QObject*, const QString&) {};
    // The answer must be in continueFlag when this callback returns, so the worker waits for the
    // message box. The wait also keeps the captured reference valid.
    FUpgrader.OnIncompleteUpgradeDiscovery = [this](QObject*, bool& continueFlag) {
        OnUiThread(
            [&continueFlag] {
                continueFlag
                    = OxMessageDlg(QStringLiteral("Error: a previous attempt at database upgrade was not completed "
                                                  "successfully.\r\nYou are recommended to restore your database and "
                                                  "try again.\r\nIf you are sure that the database is good and want "
                                                  "to continue, click on \"Yes\" otherwise select \"No\""),
                          mtWarning, mbYes | mbNo)
                    == mrYes;
            },
            true);
    };
    // Waits like the question above, as both references belong to the upgrader's call.
    // FPasswordsAsked is touched only inside the action, hence only on the UI thread.
    FUpgrader.OnPassword = [this](QObject*, QString& password, bool& continueFlag) {
        OnUiThread(
            [this, &password, &continueFlag] {
                // The upgrader asks again only when the last password did not open the file.
                if (FPasswordsAsked++ > 0)
                    OxMessageDlg(OxPasswordRefusedText(), mtError, mbOK);
                // The folder becomes the prompt's caption. A cancelled prompt leaves password
                // empty and continueFlag false.
                continueFlag = PromptDBPassword(FUpgrader.DatabaseDir(), password, this,
                    QStringLiteral("Enter password to access encrypted database:"));
            },
            true);
    };
}

// The worker uses FUpgrader and other members, so it must have ended before they are destroyed.
// Destroying a joinable std::thread would also terminate the program.
TFormDBUpgrade::~TFormDBUpgrade()
{
    if (FWorker.joinable())
        FWorker.join();
}

void TFormDBUpgrade::OnUiThread(const std::function<void()>& action, bool wait)
{
    // On the form's own thread the action runs directly, as a blocking queued call would wait for
    // itself. This covers callbacks raised by a check that runs before any worker exists.
    if (QThread::currentThread() == thread()) {
        action();
        return;
    }
    // With wait the caller stands still until the action has run, so it may capture references to
    // locals. Without wait the action must hold copies of what it uses.
    QMetaObject::invokeMethod(this, action, wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void TFormDBUpgrade::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored, and must not start a run.
    if (event->spontaneous() || FState != stNotRun || FRunning)
        return;
    HideSplashScreens();
    FClose->setEnabled(false);
    // The delay returns to the event loop, giving the dialog a chance to paint first. A second
    // show within it would set another timer, whose call StartUpgrade ignores.
    QTimer::singleShot(100, this, &TFormDBUpgrade::StartUpgrade);
}

void TFormDBUpgrade::reject()
{
    // An upgrade is never left half-way by the close box or Escape.
    if (FRunning)
        return;
    // A failed upgrade answers mrAbort, which CheckAndUpgradeDatabase turns into false.
    SetModalResult(FState == stCompleted ? mrOk : mrAbort);
}

// The empty style sheet takes back the red of an error, and the resize makes room for texts of
// different length.
void TFormDBUpgrade::SetStatus(const QString& text, bool error)
{
    FInfo->setText(ShowText(text));
    FInfo->setStyleSheet(error ? QStringLiteral("color: red;") : QString());
    adjustSize();
}

void TFormDBUpgrade::StartUpgrade()
{
    // One dialog makes one attempt: Finished leaves the state at completed or failed, so a later
    // call ends here.
    if (FRunning || FState != stNotRun)
        return;
    FRunning = true;
    FOverall->setValue(0);
    FTables->setValue(0);
    FTable->setValue(0);
    SetStatus(QStringLiteral("Upgrade in progress\r\nDo not interrupt this process or your database may be left in "
                             "an inconsistent state."),
        false);
    // An exception that left this function would terminate the program, so each is turned into a
    // kind and a text. The handlers are tried in order, which puts std::exception last.
    FWorker = std::thread([this] {
        bool result = false;
        int kind = ekNone;
        QString message;
        try {
            result = FUpgrader.Upgrade();
        } catch (const EOxDBUpgraderDBHigherVersion&) {
            kind = ekHigherVersion;
        } catch (const EOxDBUpgraderException& error) {
            kind = ekUpgrader;
            message = error.Message();
        } catch (const EOxSqliteError& error) {
            kind = ekEngine;
            // 5 and 6 are SQLite's SQLITE_BUSY and SQLITE_LOCKED; both mean that something else
            // holds the tables.
            message = error.ErrorCode() == 5 || error.ErrorCode() == 6 ? QStringLiteral(
                          "Error accessing tables. Ensure no other application is accessing your database files.")
                                                                       : OxEngineErrorForUser(error);
        } catch (const std::exception& error) {
            kind = ekOther;
            message = QString::fromUtf8(error.what());
        }
        // Posted without waiting because Finished joins this thread: if the worker waited for it,
        // each would wait for the other.
        OnUiThread([this, result, kind, message] { Finished(result, kind, message); }, false);
    });
}

void TFormDBUpgrade::Finished(bool result, int errorKind, const QString& message)
{
    // Posting this call was the worker's last act, so the join is short. After it the upgrader can
    // be read here without a race.
    if (FWorker.joinable())
        FWorker.join();
    FRunning = false;
    if (errorKind == ekNone && result) {
        FState = stCompleted;
        SetStatus(QStringLiteral("The upgrade of your personal database has completed successfully"), false);
    } else if (errorKind == ekNone) {
        FState = stFailed;
        // Upgrade returned false without throwing, so the detail, if there is one, is in the
        // upgrader's error info. It goes into a message box and the panel gets the general line.
        const TOxErrorInfo& info = FUpgrader.ErrorInfo();
        if (!info.Text.isEmpty())
            OxMessageDlg(info.Text, mtError, mbOK);
        SetStatus(QStringLiteral("The upgrade of your personal database did not complete successfully"), true);
    } else {
        FState = stFailed;
        SetStatus(errorKind == ekHigherVersion ? HigherVersionText : message, true);
    }
    FClose->setEnabled(true);
}

// Creates the dialog even if it is not shown, because it owns the upgrader and answers its
// password question. True comes back when no upgrade is needed or the upgrade completed; a
// cancelled question, a failed run or an exception during the check gives false.
bool CheckAndUpgradeDatabase(const QString& databaseFolder, QString& password, QWidget* parent)
{
    password.clear();
    std::unique_ptr<TFormDBUpgrade> form(TFormOxBase::Create<TFormDBUpgrade>(parent));
    bool result = false;
    try {
        QString tempDir;
        if (!GetAppFolder(afkTemp, tempDir, true))
            throw Exception(
                QStringLiteral("TFormDBUpgrade: Error determining or creating temporary database directory"));
        TOxDBUpgrader& upgrader = form->Upgrader();
        upgrader.SetDatabaseDir(databaseFolder);
        upgrader.TempDir = tempDir;
        // The major version sits in the high 16 bits and the minor in the low ones: 0x00020005
        // would give 2 and 5.
        upgrader.ApplicationDBVersionMajor = quint16(OxCvDatabaseVersion >> 16);
        upgrader.ApplicationDBVersionMinor = quint16(OxCvDatabaseVersion & 0xffff);
        upgrader.DBUpgradeFilePath = OxUserDBUpgradeFilePath();
        if (!upgrader.NeedsUpgrade()) {
            result = true;
        } else if (OxMessageDlg(QStringLiteral("Database version checks have determined that\r\nyour personal "
                                               "database needs to be upgraded.\r\n\r\nYou are STRONGLY ADVISED to "
                                               "backup this database before proceeding.\r\nThe database is located "
                                               "in the following folder: \r\n%1\r\nClick on \"OK\" to proceed with "
                                               "the upgrade now, or \"Cancel\" to stop.")
                                    .arg(databaseFolder),
                       mtWarning, mbOK | mbCancel)
            == mrOk) {
            result = form->ShowModal() == mrOk;
        }
    } catch (const EOxDBUpgraderDBHigherVersion&) {
        // The worker catches what Upgrade throws, so this handler and those below serve the set-up
        // and the version check.
        OxMessageDlg(HigherVersionText, mtError, mbOK);
        result = false;
    } catch (const EOxSqliteError& error) {
        OxMessageDlg(QStringLiteral("An error occurred while checking your database version.\r\n\r\n")
                + OxEngineErrorForUser(error),
            mtError, mbOK);
        result = false;
    } catch (const std::exception& error) {
        OxMessageDlg(QStringLiteral("An error occurred while checking your database version.\r\n\r\n")
                + QString::fromUtf8(error.what()),
            mtError, mbOK);
        result = false;
    }
    // Handed back whatever the result; it is read here because the upgrader goes with the form.
    password = form->Password();
    return result;
}
#include "moc_OxFormDBUpgrade.cpp"
