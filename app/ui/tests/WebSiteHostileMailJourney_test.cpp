// A hostile HTML message dropped from a file manager, then the folder
// holding it published as a site from File > Import/Export: the message's
// page on disk shows its text and carries nothing that runs but the site's
// own script.

#include "OxTestSupport.h"
#include "OxUAppFolders.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Points the program at the shipped files while the test runs. The folder is set through a global
// setter, so TearDown puts it back; gtest calls that after a failed assertion too.
class WebSiteHostileMailJourney : public JourneyTest {
protected:
    void SetUp() override
    {
        JourneyTest::SetUp();
        SetInstallFolderForTesting(QStringLiteral(CORVELLE_SHIPPED_FILES));
    }
    void TearDown() override
    {
        SetInstallFolderForTesting(QString());
        JourneyTest::TearDown();
    }
};

// Clicks near the left edge at half height, where the round mark sits: a radio button stretched
// across a form takes no click on the empty space beside its caption, and its centre may lie
// there. A failed assertion returns from this helper alone, not from its caller.
void ClickRadioButton(QWidget* dialog, const char* name)
{
    auto* radio = dialog->findChild<QRadioButton*>(QString::fromLatin1(name));
    ASSERT_TRUE(radio);
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
}

// The e-mail pages of the site as a browser's parser reads them (html5lib
// when installed, else Python's own parser): their scripts, handlers and
// script addresses, and whether the message's text is there.
const char* const MailPageJudge = R"PY(
import os, re, sys
site = sys.argv[1]
found, texts = [], []
try:
    import html5lib
    def elements(text):
        for e in html5lib.parse(text, namespaceHTMLElements=False).iter():
            if isinstance(e.tag, str):
                yield e.tag, dict(e.attrib)
except ImportError:
    from html.parser import HTMLParser
    def elements(text):
        seen = []
        class P(HTMLParser):
            def handle_starttag(self, tag, attrs):
                seen.append((tag, dict((k, v or '') for k, v in attrs)))
        P().feed(text)
        return seen
for name in sorted(os.listdir(site)):
    if not name.endswith('.htm'):
        continue
    text = open(os.path.join(site, name), encoding='utf-8').read()
    if 'EmailFieldName' not in text:
        continue
    texts.append('Harbour calm' in text and 'Keep clear' in text)
    for tag, attrs in elements(text):
        if tag in ('script',) and attrs.get('src') != 'NavTree.js':
            found.append(name + ' script')
        if tag in ('iframe', 'object', 'embed', 'svg', 'math', 'input', 'noscript'):
            found.append(name + ' ' + tag)
        for key, value in attrs.items():
            key = key if isinstance(key, str) else key[1]
            plain = re.sub(r'[\x00-\x20]', '', value).lower()
            if key.lower().startswith('on') and not (tag == 'button' and value.startswith('NavigateTo(')):
                found.append(name + ' ' + tag + '@' + key)
            if 'script:' in plain:
                found.append(name + ' ' + tag + '@' + key + '=' + value)
print('pages:%d text:%s' % (len(texts), all(texts) and len(texts) > 0))
print('found:' + ','.join(found))
)PY";

// Goes the way a user would: drop the message on a folder, publish that folder with the wizard,
// restart. The Python judge then reads the pages left on disk.
TEST_F(WebSiteHostileMailJourney, AHostileMessagePublishedAsASiteRunsNothing)
{
    const QString message = user.Path(QStringLiteral("hostile.eml"));
    {
        // The inner block ends the file's life, which flushes and closes it before the program
        // reads it at the drop.
        QFile file(message);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The body tries several ways to run script: event handlers, a form feed in place of the
        // space before an attribute, script addresses, and images that appear only if noscript or
        // an svg style is parsed another way. The tab entity splits a script address; the judge
        // strips such characters before it looks, so "jav", tab, "ascript:" still reads as
        // "javascript:". Its two phrases stand near the start and the end of the body.
        file.write("From: Harbour Office <office@harbour.example>\r\n"
                   "To: Ann <ann@example.org>\r\n"
                   "Subject: Harbour notice\r\n"
                   "MIME-Version: 1.0\r\n"
                   "Content-Type: text/html; charset=utf-8\r\n"
                   "\r\n"
                   "<html><body onload=\"steal()\"><p>Harbour calm</p>"
                   "<details open ontoggle=\"steal()\"><summary>s</summary></details>"
                   "<input autofocus onfocus=\"steal()\">"
                   "<img\fsrc=\"x.png\"\fonerror=\"steal()\">"
                   "<iframe src=\"javascript:steal()\"></iframe>"
                   "<noscript><p title=\"</noscript><img src=x onerror=steal()>\"></p></noscript>"
                   "<svg><style><img src=x onerror=steal()></style></svg>"
                   "<a href=\"jav&#x09;ascript:steal()\">Keep clear</a></body></html>\r\n");
    }
    QTemporaryDir disk;
    const QString site = disk.filePath(QStringLiteral("notice-site"));
    ASSERT_TRUE(QDir().mkpath(site));

    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Notices")));
    const QModelIndex folder = TreeRow(QStringLiteral("Notices"));
    ASSERT_TRUE(folder.isValid());
    // Both the drop and visualRect use the viewport's coordinates, so the row's centre needs no
    // mapping.
    ASSERT_TRUE(Drop(Tree()->viewport(), FileManagerDrag({ message }), Tree()->visualRect(folder).center()))
        << "the tree refused the file manager's drop";

    auto steps = std::make_shared<QList<TOxDialogStep>>();
    // A pending poll holds its own share of the list. Emptying it on the way out, also after a
    // failed assertion, stops the next poll instead of letting it wait for dialogs of a finished
    // test.
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormWizExport")), [site](QWidget* wizard) {
                                 ClickRadioButton(wizard, "rbWebPages");
                                 ClickRadioButton(wizard, "rbDirectory");
                                 OxClickDialogButton(wizard, QStringLiteral("Next >"));
                                 auto* field = wizard->findChild<QLineEdit*>(QStringLiteral("edWebExpDir"));
                                 field->setFocus();
                                 field->selectAll();
                                 QTest::keyClicks(field, site);
                                 OxClickDialogButton(wizard, QStringLiteral("Next >"));
                                 auto* tree = wizard->findChild<QTreeWidget*>(QStringLiteral("CollectionsTree"));
                                 // Searched at every depth, with exactly one hit required, so that
                                 // the tick cannot land on a namesake.
                                 const QList<QTreeWidgetItem*> found = tree->findItems(
                                     QStringLiteral("Notices"), Qt::MatchExactly | Qt::MatchRecursive);
                                 ASSERT_EQ(found.size(), 1);
                                 tree->setFocus();
                                 // The space key ticks the current item, so the row is made
                                 // current first.
                                 tree->setCurrentItem(found.first());
                                 // The folder selected in the tree may come ticked already.
                                 if (found.first()->checkState(0) != Qt::Checked)
                                     QTest::keyClick(tree->viewport(), Qt::Key_Space);
                                 OxClickDialogButton(wizard, QStringLiteral("Next >"));
                                 OxClickDialogButton(wizard, QStringLiteral("Finish"));
                             } };
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormProgress")), [](QWidget*) {} };
    *steps << TOxDialogStep { [](QWidget* dialog) {
                                 auto* box = qobject_cast<QMessageBox*>(dialog);
                                 return box && box->text().contains(QStringLiteral("finished"));
                             },
        [](QWidget* box) { OxClickDialogButton(box, QStringLiteral("OK")); } };
    // Armed before the menu entry is chosen: a wizard run modally would keep Menu from returning
    // until it closes.
    OxPollDialogSteps(steps, QStringLiteral("WebSiteHostileMailJourney-"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Import/Export > Export Wizard...")));
    // A step leaves the list when its dialog is met, so an empty list means the closing message
    // box was reached.
    ASSERT_TRUE(OxWaitUntil([&] { return steps->isEmpty(); }, 20000)) << steps->size() << " dialogs were not reached";

    // After a restart the message is still there to publish again.
    ASSERT_NO_FATAL_FAILURE(Restart());
    // Looked up anew, since the earlier index belonged to the window that Restart destroyed.
    EXPECT_TRUE(TreeRow(QStringLiteral("Notices")).isValid());

    const std::optional<QByteArray> judged = OxRunPython(QString::fromUtf8(MailPageJudge), {}, { site });
    if (!judged)
        GTEST_SKIP() << "python3 is not installed: the pages cannot be read back";
    const QString out = QString::fromUtf8(*judged);
    // One e-mail page with both phrases gives this line; no such page would give "pages:0
    // text:False".
    EXPECT_TRUE(out.contains(QStringLiteral("pages:1 text:True"))) << out.toStdString();
    // The line break straight after the colon proves the list empty; a leftover frame would put
    // the page's name and "iframe" there.
    EXPECT_TRUE(out.contains(QStringLiteral("found:\n"))) << out.toStdString();
}

} // namespace
