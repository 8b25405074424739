#include "OxFormBrowser.h"
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The status bar's Flash picture: the stop sign (5) says the page hides Flash.
int FlashPicture(QWidget* window)
{
    auto* panel = window->findChild<QLabel*>(QStringLiteral("StatusPanel4"));
    return panel ? panel->property("ImageIndex").toInt() : -1;
}

class BrowserTabsJourneyTest : public JourneyTest {
protected:
    // File > Open on the tree row under the folder; the page in front once it
    // shows the words.
    TFormBrowser* OpenPage(const QString& folder, const QString& caption, const QString& words)
    {
        ExpandTreeRow(folder);
        ClickTreeRow(caption);
        Menu(QStringLiteral("File > Open"));
        TFormBrowser* page = nullptr;
        if (!OxWaitUntil([&] { return (page = OxPageInFront(MainTabs())) != nullptr; }, 10000))
            return nullptr;
        return OxPageShows(page, words) ? page : nullptr;
    }
};

using BrowserTabsJourney = BrowserTabsJourneyTest;

// A page file dropped from a file manager is an ordinary page: opened in a
// tab, the status bar shows no "Flash hidden" sign, after a restart too.
TEST_F(BrowserTabsJourney, AnOrdinaryDroppedPageSaysNothingOfFlash)
{
    const QString path = user.Path(QStringLiteral("harbour.html"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<!DOCTYPE html><html><head><title>Harbour</title></head>"
                   "<body><p>Boats leave at dawn.</p></body></html>");
    }
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Pages")));
    // Kept as a reference to the file, as the dialog proposes.
    AnswerNextDialog(QStringLiteral("Reference or Content"), QStringLiteral("OK"));
    ASSERT_TRUE(Drop(Tree()->viewport(), FileManagerDrag({ path }),
        Tree()->visualRect(TreeRow(QStringLiteral("Pages"))).center()))
        << "the tree refused the file manager's drop";
    ASSERT_TRUE(DialogsAnswered());
    // The window manager gives the window back its focus once the dialog is gone.
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));

    TFormBrowser* page = OpenPage(QStringLiteral("Pages"), QStringLiteral("harbour.html"), QStringLiteral("dawn"));
    ASSERT_NE(page, nullptr) << "the dropped page did not show: " << TabCaptions().join(QLatin1Char('|')).toStdString();
    QTest::qWait(300);
    Shot(QStringLiteral("opened"));
    EXPECT_NE(FlashPicture(&Window()), 5) << "an ordinary page says it hides Flash";

    ASSERT_NO_FATAL_FAILURE(Restart());
    page = OpenPage(QStringLiteral("Pages"), QStringLiteral("harbour.html"), QStringLiteral("dawn"));
    ASSERT_NE(page, nullptr);
    QTest::qWait(300);
    Shot(QStringLiteral("opened after restart"));
    EXPECT_NE(FlashPicture(&Window()), 5) << "after a restart the page says it hides Flash";
}

} // namespace
