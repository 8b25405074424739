#include "OxFormBrowser.h"
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A desktop of the test's own: the types the system knows, and no program
// set up for any of them, whatever the machine has installed.
class OpenItemsJourney : public JourneyTest {
protected:
    void SetUp() override
    {
        JourneyTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(user.Path(QStringLiteral("desktop/share"))));
        ASSERT_TRUE(QDir().mkpath(user.Path(QStringLiteral("desktop/etc"))));
        QFile::link(QStringLiteral("/usr/share/mime"), user.Path(QStringLiteral("desktop/share/mime")));
        for (const auto& [name, text] :
            { std::pair { "tides.txt", "High water at noon." }, std::pair { "moorings.log", "Buoy 4 is free." } }) {
            QFile file(user.Path(QLatin1String(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
    }

    // Dropped from a file manager on the folder, kept as a copy or a reference.
    void DropFile(const QString& name, bool copy)
    {
        AnswerNextDialog(QStringLiteral("Reference or Content"), QStringLiteral("OK"), [copy](QWidget* dialog) {
            auto* content = dialog->findChild<QRadioButton*>(QStringLiteral("rbContent"));
            ASSERT_NE(content, nullptr);
            if (copy)
                QTest::mouseClick(content, Qt::LeftButton, Qt::NoModifier, QPoint(5, content->height() / 2));
        });
        ASSERT_TRUE(Drop(Tree()->viewport(), FileManagerDrag({ user.Path(name) }),
            Tree()->visualRect(TreeRow(QStringLiteral("Harbour"))).center()));
        ASSERT_TRUE(DialogsAnswered());
    }

    // The page in front shows the words.
    bool Shown(const QString& words)
    {
        TFormBrowser* page = nullptr;
        return OxWaitUntil([&] { return (page = OxPageInFront(MainTabs())) != nullptr; }, 10000)
            && OxPageShows(page, words);
    }

    TOxScopedEnvironment dataDirs { "XDG_DATA_DIRS", user.Path(QStringLiteral("desktop/share")) };
    TOxScopedEnvironment configDirs { "XDG_CONFIG_DIRS", user.Path(QStringLiteral("desktop/etc")) };
};

// A text file dropped as a copy shows in a page when double-clicked in the
// folder list. A log file kept as a copy (no program for its type here, none
// of the browser's types), opened after a restart with File > Open on its
// tree row, is not handed silently to nowhere: the program says so and shows
// it in a page when asked.
TEST_F(OpenItemsJourney, DroppedFilesOpenOrSayWhyNot)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(DropFile(QStringLiteral("tides.txt"), true));
    ASSERT_NO_FATAL_FAILURE(DropFile(QStringLiteral("moorings.log"), true));

    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(DoubleClickListRow(QStringLiteral("tides.txt")));
    EXPECT_TRUE(Shown(QStringLiteral("High water"))) << "a double click showed nothing";
    Shot(QStringLiteral("text double-clicked"));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("moorings.log")));
    AnswerNextDialog(
        QStringLiteral("No program on this desktop is set up to open \"moorings.log\"."), QStringLiteral("Yes"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    EXPECT_TRUE(DialogsAnswered()) << "the program said nothing of the missing program";
    EXPECT_TRUE(Shown(QStringLiteral("Buoy 4"))) << "the offered page did not show";
    Shot(QStringLiteral("log shown after restart"));
}

// With a stored page open in front, another file's row picked in the tree
// opens with File > Open, without a restart.
TEST_F(OpenItemsJourney, FileOpenStaysOpenAfterAPageTookTheFront)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(DropFile(QStringLiteral("tides.txt"), true));
    ASSERT_NO_FATAL_FAILURE(DropFile(QStringLiteral("moorings.log"), true));
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("tides.txt")));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    ASSERT_TRUE(Shown(QStringLiteral("High water")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("moorings.log")));
    AnswerNextDialog(
        QStringLiteral("No program on this desktop is set up to open \"moorings.log\"."), QStringLiteral("Yes"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    EXPECT_TRUE(DialogsAnswered());
    EXPECT_TRUE(Shown(QStringLiteral("Buoy 4")));
    Shot(QStringLiteral("second file opened"));
}

} // namespace
