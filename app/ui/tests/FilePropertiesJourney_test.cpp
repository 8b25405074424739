/*
 * Drives a reference item's Properties dialog through the user interface as a user would, with
 * clicks and key strokes, then checks that the values come back after a restart. The small helpers
 * work on whichever dialog they are handed and report a missing widget as a fatal test failure.
 * The test first queues what is to happen in a dialog and only then opens that dialog from the
 * menu, so the handlers must be in place before the menu call. Results leave the handlers through
 * captured locals, which are checked once the dialogs are done.
 */
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUiTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using FilePropertiesJourney = JourneyTest;

// Clicks near the left edge, on the indicator, because a check box laid out wider than its caption
// ignores a click in its empty part. The click toggles, so the result depends on the state the box
// had before.
void ClickBox(QCheckBox* box)
{
    ASSERT_TRUE(box);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Brings the page with exactly this caption to the front. Widgets on the other pages of a tab
// widget are hidden and take no focus, so this comes before any click or typing on a page.
void ShowPage(QWidget* dialog, const QString& caption)
{
    auto* pages = dialog->findChild<QTabWidget*>();
    ASSERT_TRUE(pages);
    for (int i = 0; i < pages->count(); ++i)
        if (pages->tabText(i) == caption) {
            pages->setCurrentIndex(i);
            return;
        }
    FAIL() << "no page " << caption.toStdString();
}

// Replaces the text of the named edit: Ctrl+A selects what is there and the first key typed
// overwrites it. Real key strokes also emit textEdited, which setText() would not.
void TypeInto(QWidget* dialog, const char* name, const QString& text)
{
    auto* edit = dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
    ASSERT_TRUE(edit) << name;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
}

// What the file pages show, read with Cancel.
struct TShownFile {
    // Each default differs from the value expected at the end, so a widget that is not found shows
    // up as a failed expectation instead of a null access.
    QStringList Tabs;
    QString Author;
    int Rating = -1;
    bool NewTab = false;
    bool AuthRequired = false;
    QString UserName;
    bool PasswordMasked = false;
    bool PasswordKept = false;
    bool Offline = false;
    int Depth = -1;
    QString Size;
};

// A page file dropped as a reference: its Properties from the File menu show
// the file pages; the author, rating, new-tab box, a login with its password
// confirmed and offline access with depth 2 are written by OK and shown again
// after a restart, with the size of the file its address names.
TEST_F(FilePropertiesJourney, AFileItemsPagesAreSavedAndShownAfterARestart)
{
    const QString path = user.Path(QStringLiteral("harbour.html"));
    {
        // The inner scope closes the file, so its content is on disk before the program reads it
        // and before its size is compared.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<!DOCTYPE html><html><head><title>Harbour</title></head>"
                   "<body><p>Boats leave the harbour at dawn.</p></body></html>");
    }
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Pages")));
    // Queued before the drop, because it is the drop that brings up this dialog.
    AnswerNextDialog(QStringLiteral("Reference or Content"), QStringLiteral("OK"));
    // visualRect() answers in viewport coordinates, hence the viewport as the target of the drop.
    ASSERT_TRUE(Drop(Tree()->viewport(), FileManagerDrag({ path }),
        Tree()->visualRect(TreeRow(QStringLiteral("Pages"))).center()));
    ASSERT_TRUE(DialogsAnswered());
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    // The dropped item is a child row of the folder and can be clicked only once the folder is
    // open.
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Pages")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("harbour.html")));

    auto steps = std::make_shared<QList<TOxDialogStep>>();
    // Runs on every way out, a failed ASSERT included. The steps capture locals of this test by
    // reference, so none may stay queued after it returns.
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });
    bool linksDisabledAtDepth0 = false;
    bool linksEnabledAtDepth2 = false;
    QString shownUrl;
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormEditItemProperties")), [&](QWidget* dialog) {
                                 ASSERT_TRUE(dialog->findChild<QWidget*>(QStringLiteral("tsFile")));
                                 // Read before the path is typed over it further down, so it holds
                                 // the address that the drop gave the item.
                                 if (auto* url = dialog->findChild<QLineEdit*>(QStringLiteral("edUrl")))
                                     shownUrl = url->text();
                                 ASSERT_NO_FATAL_FAILURE(ShowPage(dialog, QStringLiteral("File")));
                                 ASSERT_NO_FATAL_FAILURE(TypeInto(dialog, "edAuthor", QStringLiteral("Ann Tide")));
                                 // The address typed as a path: the file's facts are read again.
                                 ASSERT_NO_FATAL_FAILURE(TypeInto(dialog, "edUrl", path));
                                 OxSaveScreenshot(dialog, QStringLiteral("FilePropertiesJourney-file"));
                                 ASSERT_NO_FATAL_FAILURE(ShowPage(dialog, QStringLiteral("Browsing")));
                                 ClickBox(dialog->findChild<QCheckBox*>(QStringLiteral("cbNewTab")));
                                 ASSERT_NO_FATAL_FAILURE(ShowPage(dialog, QStringLiteral("Authentication")));
                                 ClickBox(dialog->findChild<QCheckBox*>(QStringLiteral("cbAuthRequired")));
                                 ASSERT_NO_FATAL_FAILURE(TypeInto(dialog, "edUserName", QStringLiteral("ann")));
                                 ASSERT_NO_FATAL_FAILURE(TypeInto(dialog, "edPassword", QStringLiteral("tide pass")));
                                 ASSERT_NO_FATAL_FAILURE(ShowPage(dialog, QStringLiteral("Offline Access")));
                                 ClickBox(dialog->findChild<QCheckBox*>(QStringLiteral("cbOffline")));
                                 // No synchronisation now: the box is cleared.
                                 ClickBox(dialog->findChild<QCheckBox*>(QStringLiteral("cbSyncOnExit")));
                                 auto* follow = dialog->findChild<QCheckBox*>(QStringLiteral("cbFollowExternal"));
                                 auto* depth = dialog->findChild<QSpinBox*>(QStringLiteral("spLinksDepth"));
                                 ASSERT_TRUE(follow && depth);
                                 // Has to be read before the keys below change the depth from its
                                 // initial 0.
                                 linksDisabledAtDepth0 = !follow->isEnabled();
                                 depth->setFocus();
                                 // Two steps up take the depth from 0 through 1 to 2, the value
                                 // expected after the restart.
                                 QTest::keyClick(depth, Qt::Key_Up);
                                 QTest::keyClick(depth, Qt::Key_Up);
                                 linksEnabledAtDepth2 = follow->isEnabled();
                                 OxSaveScreenshot(dialog, QStringLiteral("FilePropertiesJourney-offline"));
                                 ASSERT_NO_FATAL_FAILURE(ShowPage(dialog, QStringLiteral("Statistics")));
                                 auto* rating = dialog->findChild<QComboBox*>(QStringLiteral("cbRating"));
                                 ASSERT_TRUE(rating);
                                 rating->setFocus();
                                 // Starting at index 0, the four keys select 1, 2, 3 and then 4,
                                 // which is the index compared at the end.
                                 for (int i = 0; i < 4; ++i)
                                     QTest::keyClick(rating, Qt::Key_Down);
                                 OxSaveScreenshot(dialog, QStringLiteral("FilePropertiesJourney-statistics"));
                                 QTest::mouseClick(OxDialogButton(dialog, QStringLiteral("OK")), Qt::LeftButton);
                             } };
    *steps << TOxDialogStep { OxDialogTitled(QStringLiteral("Password Verification")), [](QWidget* dialog) {
                                 // This edit has the same object name as the one on the
                                 // Authentication page, but the search covers only the dialog
                                 // passed in. The text must equal the password typed there.
                                 auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("edPassword"));
                                 ASSERT_TRUE(edit);
                                 edit->setFocus();
                                 QTest::keyClicks(edit, QStringLiteral("tide pass"));
                                 QTest::mouseClick(OxDialogButton(dialog, QStringLiteral("OK")), Qt::LeftButton);
                             } };
    // Polling starts before the menu call, since the dialogs appear as a consequence of it.
    OxPollDialogSteps(steps, QStringLiteral("FilePropertiesJourney-"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Properties...")));
    // An empty list means that both the properties and the password dialog were reached.
    ASSERT_TRUE(OxWaitUntil([&] { return steps->isEmpty(); }, 10000)) << steps->size() << " dialogs not reached";
    EXPECT_EQ(shownUrl, QUrl::fromLocalFile(path).toString());
    EXPECT_TRUE(linksDisabledAtDepth0);
    EXPECT_TRUE(linksEnabledAtDepth2);

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Pages")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("harbour.html")));
    TShownFile shown;
    // Only reads, and leaves with Cancel, so what it sees was stored by the earlier OK.
    AnswerNextDialog(QStringLiteral("Properties"), QStringLiteral("Cancel"), [&](QWidget* dialog) {
        auto* pages = dialog->findChild<QTabWidget*>();
        for (int i = 0; pages && i < pages->count(); ++i)
            shown.Tabs << pages->tabText(i);
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("edAuthor")))
            shown.Author = edit->text();
        if (auto* box = dialog->findChild<QComboBox*>(QStringLiteral("cbRating")))
            shown.Rating = box->currentIndex();
        if (auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("cbNewTab")))
            shown.NewTab = box->isChecked();
        if (auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("cbAuthRequired")))
            shown.AuthRequired = box->isChecked();
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("edUserName")))
            shown.UserName = edit->text();
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("edPassword"))) {
            // text() returns the real password whatever the echo mode, so masking and content are
            // checked separately.
            shown.PasswordMasked = edit->echoMode() == QLineEdit::Password;
            shown.PasswordKept = edit->text() == QStringLiteral("tide pass");
        }
        if (auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("cbOffline")))
            shown.Offline = box->isChecked();
        if (auto* box = dialog->findChild<QSpinBox*>(QStringLiteral("spLinksDepth")))
            shown.Depth = box->value();
        if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("lblFileSize")))
            shown.Size = label->text();
    });
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Properties...")));
    // The handler fills the struct, so the dialog must be done before the values are compared.
    ASSERT_TRUE(DialogsAnswered());
    // Checks presence only; further pages or another order would pass.
    for (const char* tab : { "File", "Browsing", "Authentication", "Offline Access", "Statistics" })
        EXPECT_TRUE(shown.Tabs.contains(QString::fromLatin1(tab))) << tab;
    EXPECT_EQ(shown.Author, QStringLiteral("Ann Tide"));
    EXPECT_EQ(shown.Rating, 4);
    EXPECT_TRUE(shown.NewTab);
    EXPECT_TRUE(shown.AuthRequired);
    EXPECT_EQ(shown.UserName, QStringLiteral("ann"));
    EXPECT_TRUE(shown.PasswordMasked);
    EXPECT_TRUE(shown.PasswordKept);
    EXPECT_TRUE(shown.Offline);
    EXPECT_EQ(shown.Depth, 2);
    // The page written above has 115 bytes, so the label must read "115 Bytes". The number is
    // formatted without group separators.
    EXPECT_EQ(shown.Size, QStringLiteral("%1 Bytes").arg(QFileInfo(path).size()));
}

} // namespace
