// The site export reached from File > Import/Export: a folder with a task
// goes out as a site into a folder on disk; after a restart the wizard
// offers the same kind and folder again, and the site on disk reads as a
// browser reads it, every link naming a file of the site.

#include "OxUAppFolders.h"
#include "OxUiTestSupport.h"
#include "support/OxFtpTestServer.h"
#include "support/OxJourney.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Points the install folder at the shipped files for the length of a test, so that an export finds
// the support files it copies into a site. The setting spans the restart within a test.
class WebSiteExportJourney : public JourneyTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and the folder is set after it, still ahead of
        // StartProgram, which each test calls itself.
        JourneyTest::SetUp();
        // The program's own folder, where the support files of a site lie.
        SetInstallFolderForTesting(QStringLiteral(CORVELLE_SHIPPED_FILES));
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp, so the test folder does not outlast this fixture.
        SetInstallFolderForTesting(QString());
        JourneyTest::TearDown();
    }
};

// Clicks the radio button as a user does, so that the wizard reacts as to a real click. A missing
// button is a fatal failure here, but it returns from this function alone: the calling step goes
// on with its next click, and the failure stays recorded.
void ClickRadio(QWidget* dialog, const char* name)
{
    auto* radio = dialog->findChild<QRadioButton*>(QString::fromLatin1(name));
    ASSERT_TRUE(radio);
    // A radio button takes clicks on its indicator and label, not on the blank space beside them.
    // A point 6 pixels from the left edge at half height hits the indicator even when the layout
    // has stretched the widget, where the centre could miss.
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
}

// Reads the pages as a browser's parser does; prints the links that name no
// file of the site, then the labels of the navigation tree.
const char* const SiteReader = R"PY(
import sys, os
from html.parser import HTMLParser
from urllib.parse import unquote
site = sys.argv[1]
missing, labels = [], []
class Page(HTMLParser):
    def __init__(self, name):
        super().__init__()
        self.name, self.label = name, None
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        for key in ('href', 'src'):
            ref = a.get(key)
            if ref and ':' not in ref and not os.path.isfile(os.path.join(site, unquote(ref))):
                missing.append(self.name + ' -> ' + ref)
        if self.name == 'NavTree.htm' and tag == 'a':
            self.label = ''
    def handle_data(self, data):
        if self.label is not None:
            self.label += data
    def handle_endtag(self, tag):
        if self.label is not None and tag == 'a':
            labels.append(self.label)
            self.label = None
for name in sorted(os.listdir(site)):
    if name.endswith('.htm'):
        Page(name).feed(open(os.path.join(site, name), encoding='utf-8').read())
print('missing:' + ','.join(missing))
print('labels:' + ','.join(labels))
)PY";

TEST_F(WebSiteExportJourney, ASubtreeGoesOutAsASiteAndTheWizardRemembersIt)
{
    // The folder lives until the test ends, so the site is still there to be read after the
    // restart.
    QTemporaryDir disk;
    const QString site = disk.filePath(QStringLiteral("harbour-site"));
    // Made beforehand, so the wizard is given a folder that exists.
    ASSERT_TRUE(QDir().mkpath(site));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Tides"), QStringLiteral("Harbour")));

    // The list is shared with the polling, which takes a step off once its dialog has been
    // handled; an empty list therefore means that every dialog was reached. Steps are met in the
    // order they are added.
    auto steps = std::make_shared<QList<TOxDialogStep>>();
    // If an ASSERT ends the test early, steps may be left over. Clearing the list keeps them from
    // acting on dialogs of a later test.
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormWizExport")), [site](QWidget* wizard) {
        // A site is what the wizard offers first, into a folder.
        ClickRadio(wizard, "rbWebPages");
        ClickRadio(wizard, "rbDirectory");
        OxClickDialogButton(wizard, QStringLiteral("Next >"));
        auto* folder = wizard->findChild<QLineEdit*>(QStringLiteral("edWebExpDir"));
        folder->setFocus();
        // Selecting everything first lets the typed path replace whatever the field offers;
        // otherwise the keys would be added to it.
        folder->selectAll();
        QTest::keyClicks(folder, site);
        OxClickDialogButton(wizard, QStringLiteral("Next >"));
        auto* tree = wizard->findChild<QTreeWidget*>(QStringLiteral("CollectionsTree"));
        // The folder may sit at any depth of the tree, hence the recursive search; the exact match
        // keeps out longer captions that merely contain the word.
        const QList<QTreeWidgetItem*> found
            = tree->findItems(QStringLiteral("Harbour"), Qt::MatchExactly | Qt::MatchRecursive);
        // Inside a step a failed ASSERT leaves just this lambda. The wizard then stays open, the
        // later dialogs do not come, and the wait on the list fails as well.
        ASSERT_EQ(found.size(), 1);
        tree->setFocus();
        tree->setCurrentItem(found.first());
        // Space toggles the tick of the current item, so the item is made current first. Ticking
        // the folder is meant to take the note below it along, which the labels read at the end
        // confirm.
        QTest::keyClick(tree->viewport(), Qt::Key_Space);
        OxClickDialogButton(wizard, QStringLiteral("Next >"));
        OxClickDialogButton(wizard, QStringLiteral("Finish"));
    } };
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormProgress")), [](QWidget*) {} };
    *steps << TOxDialogStep {
        [](QWidget* dialog) {
            // The cast gives null for a dialog that is no message box, so such a dialog is passed
            // over instead of being asked for its text.
            auto* box = qobject_cast<QMessageBox*>(dialog);
            return box && box->text().contains(QStringLiteral("finished"));
        },
        [](QWidget* box) { OxClickDialogButton(box, QStringLiteral("OK")); } };
    // Polling begins before the menu opens the wizard, so the first step is already waiting when
    // the dialog appears.
    OxPollDialogSteps(steps, QStringLiteral("WebSiteExportJourney-"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Import/Export > Export Wizard...")));
    // On a timeout the count tells how far the run came: 1 means that just the closing box was
    // missing, 3 that not even the wizard was handled.
    ASSERT_TRUE(OxWaitUntil([&] { return steps->isEmpty(); }, 20000)) << steps->size() << " dialogs were not reached";

    ASSERT_NO_FATAL_FAILURE(Restart());
    // The wizard opens on the kind and folder of the last run.
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormWizExport")), [site](QWidget* wizard) {
        // Nothing is clicked before these checks, so they see what the wizard itself offers after
        // the restart.
        EXPECT_TRUE(wizard->findChild<QRadioButton*>(QStringLiteral("rbWebPages"))->isChecked());
        EXPECT_TRUE(wizard->findChild<QRadioButton*>(QStringLiteral("rbDirectory"))->isChecked());
        EXPECT_EQ(wizard->findChild<QLineEdit*>(QStringLiteral("edWebExpDir"))->text(), site);
        OxSaveScreenshot(wizard, QStringLiteral("WebSiteExportJourney-reopened"));
        // Cancel leaves without a second export, so the site read below is the one from the first
        // run.
        OxClickDialogButton(wizard, QStringLiteral("Cancel"));
    } };
    OxPollDialogSteps(steps, QStringLiteral("WebSiteExportJourney-after-"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Import/Export > Export Wizard...")));
    ASSERT_TRUE(OxWaitUntil([&] { return steps->isEmpty(); }, 10000));

    // The site on disk, as a browser opening its index reads it.
    EXPECT_TRUE(QFile::exists(site + QStringLiteral("/index.htm")));
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // The skip stands this late so that the export and the remembered choices have been checked
    // even where python3 is absent.
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed: the pages cannot be read back";
    QProcess reader;
    // With -c the script text is itself an argument, and the site folder after it arrives as
    // sys.argv[1].
    reader.start(python, { QStringLiteral("-c"), QString::fromUtf8(SiteReader), site });
    ASSERT_TRUE(reader.waitForFinished(30000));
    const QString out = QString::fromUtf8(reader.readAllStandardOutput());
    // The line break straight after the colon means that no link is listed. A broken one would
    // give, say, "missing:index.htm -> gone.htm", and a script that failed would print no such
    // line at all; both fail here.
    EXPECT_TRUE(out.contains(QStringLiteral("missing:\n"))) << out.toStdString();
    // The first label of the navigation tree must be the note's, which shows that the folder's
    // content went out with it.
    EXPECT_TRUE(out.contains(QStringLiteral("labels:Tides"))) << out.toStdString();
}

// True for a message box whose text contains the words; any other dialog gives false. The steps
// use it to tell apart boxes that share one class.
bool IsBox(QWidget* dialog, const QString& words)
{
    auto* box = qobject_cast<QMessageBox*>(dialog);
    return box && box->text().contains(words);
}

// The wizard's FTP page filled in by keys, then the item ticked and Finish.
TOxDialogStep FtpExportStep(quint16 port, const QString& password)
{
    // Port and password are captured by value, because the step runs from the polling, long after
    // this function has returned.
    return { OxDialogNamed(QStringLiteral("FormWizExport")), [port, password](QWidget* wizard) {
                ClickRadio(wizard, "rbWebPages");
                ClickRadio(wizard, "rbFtpServer");
                OxClickDialogButton(wizard, QStringLiteral("Next >"));
                // The server folder is three levels deep and none of them exists at first, so the
                // export has to create each one.
                const QList<std::pair<const char*, QString>> fields { { "edHostname", QStringLiteral("127.0.0.1") },
                    { "edPort", QString::number(port) }, { "edUsername", QStringLiteral("ann") },
                    { "edPassword", password }, { "edFtpDir", QStringLiteral("site/a/b") } };
                for (const auto& [name, text] : fields) {
                    auto* field = wizard->findChild<QLineEdit*>(QString::fromLatin1(name));
                    field->setFocus();
                    // The wizard is filled in twice in one session, so a field may still hold the
                    // text of the first run. Replacing it keeps the right password from being
                    // typed after the wrong one.
                    field->selectAll();
                    QTest::keyClicks(field, text);
                }
                OxSaveScreenshot(wizard, QStringLiteral("WebSiteExportJourney-ftp"));
                OxClickDialogButton(wizard, QStringLiteral("Next >"));
                auto* tree = wizard->findChild<QTreeWidget*>(QStringLiteral("CollectionsTree"));
                const QList<QTreeWidgetItem*> found
                    = tree->findItems(QStringLiteral("Harbour"), Qt::MatchExactly | Qt::MatchRecursive);
                // Exactly one match is needed, since the first one found is the one that gets
                // ticked.
                ASSERT_EQ(found.size(), 1);
                tree->setFocus();
                tree->setCurrentItem(found.first());
                // The tick goes on the current item, as in the export to disk.
                QTest::keyClick(tree->viewport(), Qt::Key_Space);
                OxClickDialogButton(wizard, QStringLiteral("Next >"));
                OxClickDialogButton(wizard, QStringLiteral("Finish"));
            } };
}

// By FTP: a wrong password is told and the run ends with errors; the right
// one sends the site into a folder the server did not have. After a restart
// the wizard offers the server and folder again but neither the password
// nor anything of it is kept.
TEST_F(WebSiteExportJourney, ASiteGoesToAnFtpServerAndThePasswordIsNotKept)
{
    // Declared ahead of the server, so it is destroyed after it and the server does not lose its
    // folder while running.
    QTemporaryDir ftpRoot;
    TOxFtpTestServer server(ftpRoot.path());
    // Where the server cannot run, the test is skipped with the reason instead of failing.
    if (!server.IsRunning())
        GTEST_SKIP() << server.ErrorText().toStdString();
    const QString wrong = QStringLiteral("low-tide-guess");
    const QString right = QString::fromLatin1(TOxFtpTestServer::WriterPassword);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Tides"), QStringLiteral("Harbour")));

    auto steps = std::make_shared<QList<TOxDialogStep>>();
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });
    // Filled by reference from within a step, so it must live until the wait below has ended. The
    // text is copied before OK is pressed, as the box may be gone afterwards.
    QString told;
    // The refusal comes before the progress dialog has shown itself.
    *steps << FtpExportStep(server.Port(), wrong);
    *steps << TOxDialogStep { [](QWidget* dialog) { return IsBox(dialog, QStringLiteral("Error connecting")); },
        [&told](QWidget* box) {
            // The cast cannot give null here: the step runs for a dialog that IsBox has already
            // taken as a message box.
            told = qobject_cast<QMessageBox*>(box)->text();
            OxClickDialogButton(box, QStringLiteral("OK"));
        } };
    *steps << TOxDialogStep { [](QWidget* dialog) { return IsBox(dialog, QStringLiteral("one or more errors")); },
        [](QWidget* box) { OxClickDialogButton(box, QStringLiteral("OK")); } };
    OxPollDialogSteps(steps, QStringLiteral("WebSiteExportJourney-wrong-"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Import/Export > Export Wizard...")));
    // Three dialogs are expected: the wizard, the box with the refusal, and the closing box that
    // speaks of errors.
    ASSERT_TRUE(OxWaitUntil([&] { return steps->isEmpty(); }, 30000)) << steps->size() << " dialogs were not reached";
    EXPECT_TRUE(told.startsWith(QStringLiteral("Error connecting to FTP Server."))) << told.toStdString();
    // The server's refusal is shown to the user, and it must not repeat the password that was
    // typed.
    EXPECT_FALSE(told.contains(wrong));

    *steps << FtpExportStep(server.Port(), right);
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormProgress")), [](QWidget*) {} };
    *steps << TOxDialogStep { [](QWidget* dialog) { return IsBox(dialog, QStringLiteral("finished")); },
        [](QWidget* box) { OxClickDialogButton(box, QStringLiteral("OK")); } };
    OxPollDialogSteps(steps, QStringLiteral("WebSiteExportJourney-right-"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Import/Export > Export Wizard...")));
    // This wait is twice as long as the one for the refused login, because the whole site is sent
    // in this run.
    ASSERT_TRUE(OxWaitUntil([&] { return steps->isEmpty(); }, 60000)) << steps->size() << " dialogs were not reached";
    // The files are looked up on disk in the server's root rather than by FTP. The image shows
    // that a subfolder of the site was created and filled too.
    for (const char* name : { "index.htm", "NavTree.htm", "NavTree.js", "images/btnExpand.bmp" })
        EXPECT_TRUE(QFile::exists(ftpRoot.filePath(QStringLiteral("site/a/b/") + QLatin1String(name)))) << name;

    ASSERT_NO_FATAL_FAILURE(Restart());
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormWizExport")), [port = server.Port()](QWidget* wizard) {
        EXPECT_TRUE(wizard->findChild<QRadioButton*>(QStringLiteral("rbFtpServer"))->isChecked());
        EXPECT_EQ(wizard->findChild<QLineEdit*>(QStringLiteral("edHostname"))->text(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(wizard->findChild<QLineEdit*>(QStringLiteral("edPort"))->text(), QString::number(port));
        EXPECT_EQ(wizard->findChild<QLineEdit*>(QStringLiteral("edFtpDir"))->text(), QStringLiteral("site/a/b"));
        // The user name is expected empty like the password, although the host, port and folder
        // come back.
        EXPECT_EQ(wizard->findChild<QLineEdit*>(QStringLiteral("edUsername"))->text(), QString());
        EXPECT_EQ(wizard->findChild<QLineEdit*>(QStringLiteral("edPassword"))->text(), QString());
        OxClickDialogButton(wizard, QStringLiteral("Cancel"));
    } };
    OxPollDialogSteps(steps, QStringLiteral("WebSiteExportJourney-again-"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Import/Export > Export Wizard...")));
    ASSERT_TRUE(OxWaitUntil([&] { return steps->isEmpty(); }, 10000));
    // Neither password lies in any file of the profile (settings, logs).
    QDirIterator files(user.Path(QString()), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // A file that cannot be opened is passed over and does not fail the test.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // Both passwords are sought as plain UTF-8 bytes at any place in the file, so binary files
        // are covered as well as text. The wrong one counts too, as it was typed into the same
        // field; the file's name is printed on a hit.
        EXPECT_FALSE(bytes.contains(wrong.toUtf8()) || bytes.contains(right.toUtf8())) << file.fileName().toStdString();
    }
}

} // namespace
