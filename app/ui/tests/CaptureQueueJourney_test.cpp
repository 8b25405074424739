#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUWexfileShellServices.h"
#include "support/OxJourney.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

// Today's folder under "Unfiled Items".
QString TodaysCaption()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

class CaptureQueueJourney : public JourneyTest {
protected:
    // The import's change notice can reach the tree after its box, under
    // load: the user opens "Unfiled Items" again until today's folder shows.
    void ExpandTodaysFolder()
    {
        for (int round = 0; round < 6 && !TreeRow(TodaysCaption(), 0).isValid(); ++round) {
            ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Unfiled Items")));
            TreeRow(TodaysCaption(), 5000);
        }
        ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(TodaysCaption()));
    }
};

// A page handed to the capture program while the program runs: the window
// tells what was imported, and the page is under today's unfiled folder,
// after a restart too.
TEST_F(CaptureQueueJourney, APageQueuedFromOutsideBecomesAnUnfiledItem)
{
    OxSetWexfileImporterInterval(1);
    const auto reset = qScopeGuard([] { OxSetWexfileImporterInterval(60); });
    ASSERT_NO_FATAL_FAILURE(StartProgram());

    QProcess capture;
    capture.setProgram(QFileInfo(QStringLiteral(CORVELLE_PROGRAM)).dir().filePath(QStringLiteral("IESaveToCv")));
    capture.setArguments({ QStringLiteral("-ItemType=1"), QStringLiteral("-Flags=0"), QStringLiteral("-AuxParam=0"),
        QStringLiteral("-SrcApp=\"Internet Explorer\""), QStringLiteral("-SrcRef=https://example.org/tides?port=brest"),
        QStringLiteral("-Caption=\"Tide tables & charts\"") });
    capture.start();
    ASSERT_TRUE(capture.waitForFinished(30000));
    ASSERT_EQ(capture.exitCode(), 0) << capture.readAllStandardError().toStdString();

    AnswerNextDialog(QStringLiteral("has been imported"), QStringLiteral("OK"));
    ASSERT_TRUE(DialogsAnswered(30000)) << "no box told of the import";
    const QString shown = MessagesShown().join(u'\n');
    EXPECT_TRUE(shown.contains(QStringLiteral(
        "File reference (https://example.org/tides?port=brest) from Internet Explorer imported as item named "
        "\"Tide tables & charts\".")))
        << shown.toStdString();

    ASSERT_NO_FATAL_FAILURE(ExpandTodaysFolder());
    EXPECT_TRUE(TreeRow(QStringLiteral("Tide tables & charts")).isValid());
    Shot(QStringLiteral("imported"));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTodaysFolder());
    EXPECT_TRUE(TreeRow(QStringLiteral("Tide tables & charts")).isValid());
    Shot(QStringLiteral("after restart"));
}

} // namespace
