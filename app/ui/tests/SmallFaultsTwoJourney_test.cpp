// Smaller faults met on a walk through the program, each driven from the
// main window by input alone.
#include "OxFormBrowser.h"
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUiTestSupport.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxHttpTestServer.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using SmallFaultsTwoJourney = JourneyTest;

// View > Temporarily Highlight Words... on a shown page asks through the
// List Editor: two words added there, OK, and the page marks them under the
// legend.
TEST_F(SmallFaultsTwoJourney, HighlightWordsAskThroughTheListEditor)
{
    // The page needs a real directory and file, because the server started below is given this
    // directory as its root and the page is asked for as /files/tides.html.
    const QString root = user.Path(QStringLiteral("site"));
    ASSERT_TRUE(QDir().mkpath(root));
    QFile html(root + QStringLiteral("/tides.html"));
    ASSERT_TRUE(html.open(QIODevice::WriteOnly));
    html.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tide tables</title></head>"
               "<body><h1>Tide tables</h1><p>High water at noon in the harbour.</p></body></html>");
    // Closing flushes the buffered bytes, so the whole page is on disk before a request can reach
    // it.
    html.close();
    auto server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), root });
    ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
    const QString url = server->Url(QStringLiteral("/files/tides.html"));

    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour")));
    // The drop lands on the centre of the Harbour row, so the address becomes a child of that
    // folder; the folder is then expanded before the new row is clicked.
    ASSERT_TRUE(Drop(Tree()->viewport(), OxFirefoxAddressDrag(url, QStringLiteral("Tide tables")),
        Tree()->visualRect(TreeRow(QStringLiteral("Harbour"))).center()));
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Tide tables")));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    TFormBrowser* page = nullptr;
    // The lambda assigns and tests page in one expression, so when the wait ends in time, page
    // already holds the browser form that the later checks use.
    ASSERT_TRUE(OxWaitUntil([&] { return (page = OxPageInFront(MainTabs())) != nullptr; }, 10000));
    ASSERT_TRUE(OxPageShows(page, QStringLiteral("High water")));

    QStringList listed;
    // The answer is set up before the menu command that opens the dialog. An ASSERT inside the
    // callback leaves only the callback, so a missing box leaves listed empty and the comparison
    // after DialogsAnswered() fails.
    AnswerNextDialog(QStringLiteral("List Editor"), QStringLiteral("Ok"), [&](QWidget* dialog) {
        QLineEdit* box = dialog->findChild<QLineEdit*>(QStringLiteral("NewItemEdit"));
        ASSERT_NE(box, nullptr);
        for (const QString& word : { QStringLiteral("water"), QStringLiteral("Harbour") }) {
            QTest::keyClicks(box, word);
            QTest::keyClick(box, Qt::Key_Return);
        }
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("ListBox"));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            listed << list->item(i)->text();
        OxSaveScreenshot(dialog, QStringLiteral("SmallFaultsTwoJourney-highlight-words"));
    });
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("View > Temporarily Highlight Words...")));
    ASSERT_TRUE(DialogsAnswered());
    // The words were typed as water, then Harbour, but are expected in alphabetical order, so this
    // also checks that the list sorts its entries.
    EXPECT_EQ(listed, (QStringList { QStringLiteral("Harbour"), QStringLiteral("water") }));
    // The page's own text does not hold this sentence, so finding it means the legend was added.
    // The marks on the words themselves are left to the screenshot.
    EXPECT_TRUE(OxPageShows(page, QStringLiteral("These words have been highlighted")));
    // Gives the page time to paint before the picture is taken; no check depends on it.
    QTest::qWait(1500);
    Shot(QStringLiteral("words highlighted"));
}

// Tools > Options... and Tools > Manage Reference/Citation Formats... show
// their own titles, Options with its title line; the extension list editor
// opened from Options is the List Editor, and typing goes into its box at
// once.
TEST_F(SmallFaultsTwoJourney, ToolDialogsShowTheirOwnTitles)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    QString titleLine;
    QString typed;
    AnswerNextDialog(QStringLiteral("Options"), QStringLiteral("Cancel"), [&](QWidget* options) {
        EXPECT_EQ(options->windowTitle(), QStringLiteral("Options"));
        // The text is copied only from a visible label. A hidden or absent title line leaves
        // titleLine empty and fails the comparison after the dialog.
        if (auto* title = options->findChild<QLabel*>(QStringLiteral("dlgTitle")); title && title->isVisible())
            titleLine = title->text();
        auto* pages = options->findChild<QTabWidget*>();
        ASSERT_NE(pages, nullptr);
        QTabBar* bar = pages->tabBar();
        // A caption can carry a mnemonic mark, so "&Browsing" is compared as "Browsing"; tabText()
        // returns a copy, and the tab keeps its mark. The page has to be in front, or the button
        // on it would not count as visible below.
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabText(i).remove(u'&') == QStringLiteral("Browsing"))
                QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
        auto* edit = options->findChild<QPushButton*>(QStringLiteral("btnEditExtensions"));
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(edit->isVisible());
        // The editor runs inside this answer: its own watch answers it.
        QTimer watch;
        // Until the editor opens, the active modal widget is Options itself, so those ticks are
        // passed over. The timer is stopped before any input is sent, so that a later tick cannot
        // answer the same editor twice.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* editor = QApplication::activeModalWidget();
            if (!editor || editor == options)
                return;
            watch.stop();
            EXPECT_EQ(editor->windowTitle(), QStringLiteral("List Editor"));
            // The keys go to whatever widget holds the focus, not to a box looked up by name. The
            // word therefore reaches the list only if the editor puts the focus in its box on
            // opening.
            if (QWidget* focus = editor->focusWidget()) {
                QTest::keyClicks(focus, QStringLiteral("xhtml"));
                QTest::keyClick(focus, Qt::Key_Return);
            }
            if (auto* list = editor->findChild<QListWidget*>(QStringLiteral("ListBox"));
                list && !list->findItems(QStringLiteral("xhtml"), Qt::MatchExactly).isEmpty())
                typed = QStringLiteral("xhtml");
            OxSaveScreenshot(editor, QStringLiteral("SmallFaultsTwoJourney-extensions"));
            // Closing the editor lets the click on btnEditExtensions return, after which Options
            // can be answered in turn.
            OxClickDialogButton(editor, QStringLiteral("Cancel"));
        });
        // The watch must be running before the click, because the click opens a modal editor and
        // does not come back until that editor is closed.
        watch.start(50);
        QTest::mouseClick(edit, Qt::LeftButton);
    });
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Options...")));
    ASSERT_TRUE(DialogsAnswered());
    EXPECT_EQ(titleLine, QStringLiteral("Setup your preferred settings"));
    EXPECT_EQ(typed, QStringLiteral("xhtml"));

    // The text awaited here differs from the menu's caption, which also names citations.
    AnswerNextDialog(QStringLiteral("Manage Reference Formats"), QStringLiteral("Cancel"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Manage Reference/Citation Formats...")));
    ASSERT_TRUE(DialogsAnswered());

    // The Actions menu names the command for missing messages in full.
    const QStringList actions = MenuEntries(QStringLiteral("Actions"));
    // The comparison is with whole entries, so a shortened caption does not pass.
    EXPECT_TRUE(actions.contains(QStringLiteral("Get Missing Messages"))) << actions.join(u'|').toStdString();
}

// A "Max tab title length" set in Options holds for the folder list's tab
// as the user moves from folder to folder, also after a restart.
TEST_F(SmallFaultsTwoJourney, TheFolderListTabKeepsTheMaxTitleLength)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour waterfront")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Lighthouse keepers")));
    AnswerNextDialog(QStringLiteral("Options"), QStringLiteral("Ok"), [](QWidget* options) {
        auto* spin = options->findChild<QSpinBox*>(QStringLiteral("spinTabLength"));
        ASSERT_NE(spin, nullptr);
        // Eight is the full length of the caption, dots included, as the expected captions below
        // rely on.
        spin->setValue(8);
    });
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Options...")));
    ASSERT_TRUE(DialogsAnswered());
    // The first round checks the setting in the running program, the second checks that it was
    // stored and read back.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first run" : "after a restart");
        for (const QString& folder : { QStringLiteral("Harbour waterfront"), QStringLiteral("Lighthouse keepers") }) {
            ASSERT_NO_FATAL_FAILURE(ClickTreeRow(folder));
            // With a limit of 8, five letters and three dots remain: "Harbour waterfront" gives
            // "Harbo..." and "Lighthouse keepers" gives "Light...". The two differ, so the first
            // folder's caption cannot satisfy the wait for the second.
            const QString shortened = folder.left(5) + QStringLiteral("...");
            EXPECT_TRUE(OxWaitUntil([&] { return TabCaptions().contains(shortened); }, 5000))
                << TabCaptions().join(u'|').toStdString();
        }
        if (round == 0)
            ASSERT_NO_FATAL_FAILURE(Restart());
    }
    Shot(QStringLiteral("short folder tab"));
}

} // namespace
