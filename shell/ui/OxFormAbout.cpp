/*
 * Builds the About dialog in code and fills its texts each time it is shown. The constructor gives
 * the labels object names, and Refresh and the event filter find them again by those names instead
 * of through members. Content counts and the database version come from functions that may be
 * unset. Mouse releases on the two link labels are turned into addresses for OpenUrl, and keys
 * typed in the memo are passed to FHiddenWord.
 */
#include "OxFormAbout.h"

#include "OxCvInclude.h"
#include "OxLocalize.h"
#include "OxUExceptions.h"
#include "OxUPrompt.h"
#include "OxUToolsText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLocale>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The name is the key by which Named finds the label later, so renaming one means changing both
// places.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text = {})
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

// Takes the modification time of the executable as the build date, so anything that rewrites that
// time changes the date shown. The date is in the long form of the default locale; if the time
// cannot be read, the result is empty.
QString OxProgramBuildDate()
{
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QDateTime built = program.lastModified();
    return built.isValid() ? QLocale().toString(built.date(), QLocale::LongFormat) : QString();
}

TfrmAbout::TfrmAbout(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Corvelle"));
    auto* layout = new QVBoxLayout(this);
    auto* upper = new QWidget(this);
    upper->setObjectName(QStringLiteral("panUpper"));
    upper->setStyleSheet(QStringLiteral("#panUpper{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #1f4e79,stop:1 #6a9fd4);}"
                                        "#panUpper QLabel{color:white;}"));
    auto* grid = new QGridLayout(upper);
    auto* version = MakeLabel(upper, "lbVersion");
    auto* build = MakeLabel(upper, "lbBuild");
    QFont bold = version->font();
    bold.setBold(true);
    version->setFont(bold);
    build->setFont(bold);
    grid->addWidget(version, 0, 0);
    grid->addWidget(build, 1, 0);
    // The shadow twins keep the texts for whoever draws them below the labels.
    MakeLabel(upper, "lbVersionShadow")->hide();
    MakeLabel(upper, "lbBuildShadow")->hide();
    grid->addWidget(MakeLabel(upper, "lbCreated"), 2, 0);
    for (const char* name : { "lbPhone", "lbAddress1", "lbAddress2" }) {
        auto* label = MakeLabel(upper, name);
        label->setAlignment(Qt::AlignRight);
        grid->addWidget(label, grid->rowCount(), 1);
    }
    auto* copyright = MakeLabel(upper, "lbCopyright");
    copyright->setAlignment(Qt::AlignCenter);
    copyright->setWordWrap(true);
    grid->addWidget(copyright, grid->rowCount(), 0, 1, 2);
    auto* email = MakeLabel(upper, "lbEMail");
    auto* product = MakeLabel(upper, "lbProductHyperlink", QStringLiteral("Corvelle Product Web-page"));
    for (QLabel* link : { email, product }) {
        // A label's own style sheet wins over that of its parent, so the links are yellow despite
        // the panel's white.
        link->setStyleSheet(QStringLiteral("color:yellow;text-decoration:underline;"));
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }
    grid->addWidget(email, grid->rowCount(), 0);
    // Adding the e-mail label has just raised the row count, so minus one puts both links in the
    // same row.
    grid->addWidget(product, grid->rowCount() - 1, 1, Qt::AlignRight);
    layout->addWidget(upper);

    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(QStringLiteral("PLMemo"));
    FMemo->setReadOnly(true);
    FMemo->setFrameShape(QFrame::NoFrame);
    FMemo->setFixedHeight(48);
    FMemo->installEventFilter(this);
    layout->addWidget(FMemo);

    auto* scroller = new QWidget(this);
    scroller->setObjectName(QStringLiteral("panScroller"));
    auto* comments = new QVBoxLayout(scroller);
    auto* commentsLabel = MakeLabel(scroller, "lbComments");
    auto* teamTitle = MakeLabel(scroller, "lbTeamTitle");
    teamTitle->setFont(bold);
    auto* team = MakeLabel(scroller, "lbTeam");
    for (QLabel* label : { commentsLabel, teamTitle, team }) {
        label->setFixedWidth(365);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        comments->addWidget(label, 0, Qt::AlignHCenter);
    }
    layout->addWidget(scroller);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("cxButton1"));
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    OpenUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
}

// Searches the whole tree below the dialog, so labels inside the panels are found too. A name that
// was not set gives null, and the callers use the result directly, so they must pass names from
// the constructor.
QLabel* TfrmAbout::Named(const char* name)
{
    return findChild<QLabel*>(QLatin1String(name));
}

// Without counters the total is 0.
qint64 TfrmAbout::CountContentItems() const
{
    return ContentCounters ? SumContentItems(ContentCounters()) : 0;
}

// Fills the labels from top to bottom inside one try block, so the first error ends the filling
// and is shown in a message box.
void TfrmAbout::Refresh()
{
    try {
        Named("lbEMail")->setText(Info("EMail"));
        Named("lbCopyright")->setText(Info("LegalCopyRight"));
        // A build that gives no date shows no line rather than a word alone.
        const QString created = Info("CreationDate");
        Named("lbCreated")->setText(created.isEmpty() ? QString() : QStringLiteral("Created ") + created);
        Named("lbCreated")->setVisible(!created.isEmpty());
        Named("lbVersion")->setText(QStringLiteral("Version: ") + Info("FileVersion"));
        Named("lbVersionShadow")->setText(Named("lbVersion")->text());
        // The labels above have their new texts by now; those below keep what they had when this
        // is thrown.
        if (!DataVersion)
            throw EOxException(QStringLiteral("No default repository"));
        Named("lbBuild")->setText(QStringLiteral("Database: ") + FormatVersionNumber(DataVersion()));
        Named("lbBuildShadow")->setText(Named("lbBuild")->text());
        Named("lbPhone")->setText(Info("PhoneNumber"));
        Named("lbAddress1")->setText(Info("Address1"));
        Named("lbAddress2")->setText(Info("Address2"));
        // Cleared first because appendPlainText adds a paragraph, and a second showing would
        // otherwise add a second line.
        FMemo->clear();
        FMemo->appendPlainText(
            GetLocalizedText(185, QStringLiteral("Number of files, notes, tasks, emails and discussion groups:"))
            + QLatin1Char(' ') + QString::number(CountContentItems()));
        Named("lbComments")->setText(Info("Comments") + QStringLiteral("\r\n"));
        Named("lbTeam")->setText(FormatTeamText(Info("Team")) + QStringLiteral("\r\n"));
        // The team text has just been given a line break, so it is never empty as it stands; the
        // trimmed text decides whether the title appears.
        Named("lbTeamTitle")->setText(TrimText(Named("lbTeam")->text()).isEmpty() ? QString() : QStringLiteral("Management Team"));
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}

// Runs at each show event, so a dialog that is opened again reads its values afresh.
void TfrmAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Refresh();
}

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FMemo && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // One key event may carry no character, as with Shift alone, or several, so each is passed
        // on in turn.
        for (QChar key : text)
            if (FHiddenWord.KeyPressed(key) && OnDebugRequest)
                OnDebugRequest(this);
        // The memo still gets the key, which it needs for scrolling and copying.
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == Named("lbProductHyperlink") && !ProductUrl.isEmpty() && OpenUrl)
            OpenUrl(ProductUrl);
        // The address is read from the label, so it is the one Refresh last put there.
        if (watched == Named("lbEMail") && OpenUrl)
            OpenUrl(QStringLiteral("mailto:") + Named("lbEMail")->text());
    }
    return QDialog::eventFilter(watched, event);
}
#include "moc_OxFormAbout.cpp"
