/*
 * Shows a two-page wizard that takes a folder, checks its database and converts it. Leaving the
 * first page with Next runs the check, and reaching the last page sets FFinishAllowed, the flag
 * that enables Finish; Back clears it again. The folder is kept in the edit field alone, which
 * both the check and the conversion read. FExitCode is -1 from the moment the wizard is shown and
 * becomes 0 once a conversion has returned without an exception.
 */
#include "OxFormUpgrade210.h"

#include "OxUPrompt.h"
#include "OxUUpgrade210.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <typeinfo>

TFormUpgrade210::TFormUpgrade210(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormUpgrade210"));
    setWindowTitle(QStringLiteral("Database Upgrade"));
    setMinimumSize(453, 485);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Upgrade Database"), this);
    title->setObjectName(QStringLiteral("dlgTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* description = new QLabel(
        QStringLiteral("This wizard upgrades your database to work with the later version of Corvelle."), this);
    description->setObjectName(QStringLiteral("dlgDescription"));
    description->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(description);
    FGroup = new QGroupBox(this);
    FGroup->setObjectName(QStringLiteral("WizardGroup"));
    auto* groupLayout = new QVBoxLayout(FGroup);
    FPages = new QStackedWidget(FGroup);
    FPages->setObjectName(QStringLiteral("WizardPages"));
    groupLayout->addWidget(FPages);
    layout->addWidget(FGroup, 1);

    auto* first = new QWidget(FPages);
    first->setObjectName(QStringLiteral("pageFirst"));
    auto* firstLayout = new QVBoxLayout(first);
    auto* intro = new QLabel(
        QStringLiteral("Select the folder containing the database to upgrade and click \"Next\""), first);
    intro->setObjectName(QStringLiteral("lblIntroText"));
    intro->setWordWrap(true);
    firstLayout->addWidget(intro);
    auto* row = new QHBoxLayout;
    FFolder = new QLineEdit(first);
    FFolder->setObjectName(QStringLiteral("edDBDir"));
    FFolder->setMaxLength(512);
    FBrowse = new QPushButton(QStringLiteral("&Browse..."), first);
    FBrowse->setObjectName(QStringLiteral("btnBrowse"));
    row->addWidget(FFolder, 1);
    row->addWidget(FBrowse);
    firstLayout->addLayout(row);
    firstLayout->addStretch(1);
    auto* next = new QLabel(QStringLiteral("To continue click \"Next\"."), first);
    next->setObjectName(QStringLiteral("lblIntroNext"));
    firstLayout->addWidget(next);
    // The order of adding sets the page numbers. Next runs the check when leaving page 0, and
    // Finish is allowed on the last page, so a page added between them would need no change there.
    FPages->addWidget(first);

    auto* finish = new QWidget(FPages);
    finish->setObjectName(QStringLiteral("pageFinish"));
    auto* finishLayout = new QVBoxLayout(finish);
    auto* ready = new QLabel(QStringLiteral("To commence the operation click the \"Finish\" button now. You can click "
                                            "the \"Back\" button to change information or click \"Cancel\" to quit "
                                            "this dialog."),
        finish);
    ready->setObjectName(QStringLiteral("lblPrepComplete"));
    ready->setWordWrap(true);
    finishLayout->addWidget(ready);
    finishLayout->addStretch(1);
    FPages->addWidget(finish);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    FBack = new QPushButton(QStringLiteral("< &Back"), this);
    FBack->setObjectName(QStringLiteral("BtnPrevious"));
    FNext = new QPushButton(QStringLiteral("&Next >"), this);
    FNext->setObjectName(QStringLiteral("BtnNext"));
    FNext->setDefault(true);
    FFinish = new QPushButton(QStringLiteral("&Finish"), this);
    FFinish->setObjectName(QStringLiteral("BtnFinish"));
    FClose = new QPushButton(QStringLiteral("&Close"), this);
    FClose->setObjectName(QStringLiteral("btnCancel"));
    // With auto default off, a button that gets the focus does not take over as the default, so
    // that role stays with Next.
    for (QPushButton* button : { FBack, FNext, FFinish, FClose }) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    // Held in a member, so the way a folder is chosen can be replaced. It returns true only when
    // chosen has been filled; on a cancelled dialog chosen stays as it was.
    SelectFolder = [this](const QString& start, QString& chosen) {
        QFileDialog dialog(this, windowTitle(), start);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        // Lets the user reach a database kept below a hidden folder.
        dialog.setFilter(dialog.filter() | QDir::Hidden);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        chosen = dialog.selectedFiles().constFirst();
        return true;
    };
    connect(FBrowse, &QPushButton::clicked, this, &TFormUpgrade210::Browse);
    connect(FNext, &QPushButton::clicked, this, &TFormUpgrade210::Next);
    connect(FBack, &QPushButton::clicked, this, &TFormUpgrade210::Back);
    connect(FFinish, &QPushButton::clicked, this, &TFormUpgrade210::Finish);
    connect(FClose, &QPushButton::clicked, this, [this] { QDialog::reject(); });
    // A typed folder counts as much as a chosen one.
    connect(FFolder, &QLineEdit::textChanged, this, &TFormUpgrade210::UpdateButtons);
}

int TFormUpgrade210::Page() const
{
    return FPages->currentIndex();
}

void TFormUpgrade210::reject()
{
    QDialog::reject();
}

// Each show by the program starts the wizard afresh. Spontaneous events come from the window
// system, for example when a minimised window is restored, and must not throw the user back to the
// first page.
void TFormUpgrade210::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    FFinishAllowed = false;
    FPages->setCurrentIndex(0);
    UpdateButtons();
    UpdatePageCaption();
    Initialize();
}

// Fills in the folder from the command line if it exists. Otherwise the field keeps its text and
// the user chooses.
void TFormUpgrade210::Initialize()
{
    FExitCode = -1;
    QString error;
    const QString folder = OxUpgrade210FolderOption(FArguments, &error);
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        FFolder->setText(folder);
        UpdateButtons();
    }
}

void TFormUpgrade210::UpdateButtons()
{
    const int page = FPages->currentIndex();
    FBack->setEnabled(page > 0);
    // The first page needs some text, whose worth is judged later by LeaveFirstPage. On the second
    // of two pages the test is 1 < 1, so Next is disabled.
    FNext->setEnabled(page == 0 ? !FFolder->text().isEmpty() : page < FPages->count() - 1);
    FFinish->setEnabled(FFinishAllowed);
}

void TFormUpgrade210::UpdatePageCaption()
{
    FGroup->setTitle(
        QStringLiteral(" Page %1 of %2 ").arg(FPages->currentIndex() + 1).arg(FPages->count()));
}

// Starts from the folder already entered, or from the documents folder when the field is empty.
// Cancelling leaves the field alone, and an exception ends in a message box instead of leaving the
// slot.
void TFormUpgrade210::Browse()
{
    try {
        QString start = FFolder->text();
        if (start.isEmpty())
            start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QString chosen;
        if (SelectFolder && SelectFolder(start, chosen))
            FFolder->setText(QDir::toNativeSeparators(chosen));
    } catch (const std::exception& error) {
        OxMessageDlg(QStringLiteral("Error: ") + QString::fromLatin1(typeid(error).name()) + QLatin1Char(' ')
                + QString::fromUtf8(error.what()),
            mtError, mbOK);
    }
    UpdateButtons();
}

// Tells Next whether it may turn the page. The trimmed text is written back because Finish reads
// the field again, and it must use the same path that was checked here. Text that names no folder
// keeps the page without a message.
bool TFormUpgrade210::LeaveFirstPage()
{
    const QString folder = FFolder->text().trimmed();
    FFolder->setText(folder);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    TOxUpgrade210Check check;
    // An exception while the database is opened or read counts as a refusal.
    try {
        check = OxCheckUpgrade210Database(folder);
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
        return false;
    }
    switch (check.State) {
    case u210Ready:
        return true;
    case u210PartlyUpgraded:
        // Yes is enough to go on, since the conversion skips connections that already have their
        // extension.
        return OxMessageDlg(check.Message, mtError, mbYes | mbNo) == mrYes;
    // Missing tables, a wrong version and an encrypted file cannot be overridden by the user.
    default:
        OxMessageDlg(check.Message, mtError, mbOK);
        return false;
    }
}

void TFormUpgrade210::Next()
{
    FNext->setFocus();
    const int page = FPages->currentIndex();
    // The check runs last, after the page tests, so its message boxes appear only when page 0 is
    // really being left.
    if (page + 1 < FPages->count() && (page != 0 || LeaveFirstPage())) {
        FPages->setCurrentIndex(page + 1);
        // With two pages, leaving page 0 gives 1 == 1, and Finish becomes available.
        FFinishAllowed = page + 1 == FPages->count() - 1;
    }
    UpdateButtons();
    UpdatePageCaption();
}

// Withdrawing Finish forces the user through Next again, so a folder changed on the first page is
// checked before it is converted.
void TFormUpgrade210::Back()
{
    const int page = FPages->currentIndex();
    if (page > 0) {
        FPages->setCurrentIndex(page - 1);
        FFinishAllowed = false;
    }
    UpdateButtons();
    UpdatePageCaption();
}

// Converts on the calling thread and returns after the user has answered the result box. It takes
// the folder as LeaveFirstPage left it and does not repeat the check.
void TFormUpgrade210::Finish()
{
    FFinish->setFocus();
    QProgressDialog progress(QStringLiteral("Upgrading Database"), QString(), 0, 100, this);
    progress.setWindowTitle(QStringLiteral("Upgrading Database"));
    // The progress window stays away if the work looks like taking less than two seconds.
    progress.setMinimumDuration(2000);
    // The progress callback returns nothing, so it has no way to pass on a wish to stop.
    progress.setCancelButton(nullptr);
    hide();
    try {
        OxConvertKeywordConnections(FFolder->text(), [&progress](int done, int total) {
            // The row total replaces the starting maximum of 100, so 250 connections count up to
            // 250. The lower bound of 1 avoids a range of 0 to 0, which Qt shows as a busy
            // indicator.
            progress.setMaximum(std::max(total, 1));
            progress.setValue(done);
        });
        progress.close();
        // Set after the conversion has returned. If it throws, the -1 from Initialize remains and
        // becomes the program's exit code.
        FExitCode = 0;
        OxMessageDlg(QStringLiteral("This upgrade has completed successfully."), mtInformation, mbOK);
    } catch (const std::exception& error) {
        progress.close();
        OxMessageDlg(QStringLiteral("An error occurred during the conversion: ") + QString::fromUtf8(error.what())
                + QStringLiteral("\r\nPlease contact HLV Support for assistance."),
            mtError, mbOK);
    }
    // Ends the dialog after a failure as well as a success. The program quits on the finished
    // signal this sends, and the exit code tells the two outcomes apart.
    QDialog::accept();
}
#include "moc_OxFormUpgrade210.cpp"
