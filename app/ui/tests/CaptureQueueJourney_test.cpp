#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUAppFolders.h"
#include "OxUToolsPath.h"
#include "OxUWexfileQueue.h"
#include "OxUWexfileShellServices.h"
#include "support/OxJourney.h"

#include <QDate>
#include <QDir>
#include <QFile>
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
    // The captions of today's folder's rows as the tree shows them.
    QStringList TodaysRows()
    {
        QStringList captions;
        const QModelIndex today = TreeRow(TodaysCaption(), 0);
        for (int row = 0; today.isValid() && row < Tree()->model()->rowCount(today); ++row)
            captions << Tree()->model()->index(row, 0, today).data().toString();
        return captions;
    }
    static QString CaptureProgram()
    {
        return QFileInfo(QStringLiteral(CORVELLE_PROGRAM)).dir().filePath(QStringLiteral("IESaveToCv"));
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

// Captures queued while the program was closed, of the shapes the world
// makes: a list line naming the list itself, a mail without a subject from
// the mail add-on's capture program, a note whose caption carries NUL, ESC,
// CR LF and a right-to-left override, and a page cut short. At the start the
// window tells each (the cut one in an error box that says where it was
// kept), and after a restart the tree shows each item once, under the names
// the boxes gave, with the list still in place.
TEST_F(CaptureQueueJourney, CapturesOfEveryShapeAreToldAndNamedOnce)
{
    OxSetWexfileImporterInterval(1);
    const auto reset = qScopeGuard([] { OxSetWexfileImporterInterval(60); });
    QString data;
    ASSERT_TRUE(GetAppFolder(afkDataFolder, data, true));
    const QString queue = JoinPath(data, QStringLiteral("WexfileQueue"));
    ASSERT_TRUE(QDir().mkpath(queue));
    TOxWexfileList list(queue);
    ASSERT_TRUE(list.AppendQueueEntry(QStringLiteral("wexList.wxl")));

    const QString message = JoinPath(GetTmpDir(), QStringLiteral("no-subject.eml"));
    {
        QFile file(message);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("From: Tide Office <tides@example.org>\r\nTo: a@example.org\r\n\r\nHigh water at 06:12.\r\n");
    }
    QProcess capture;
    capture.setProgram(CaptureProgram());
    capture.setArguments({ QStringLiteral("-ItemType=10"), QStringLiteral("-Flags=1"), QStringLiteral("-AuxParam=0"),
        QStringLiteral("-SrcApp=\"Thunderbird\""), QStringLiteral("-ContentFileExtn=eml"),
        QStringLiteral("-ContentFilePath=\"") + message + u'"', QStringLiteral("-DeleteContentFile") });
    capture.start();
    ASSERT_TRUE(capture.waitForFinished(30000));
    ASSERT_EQ(capture.exitCode(), 0) << capture.readAllStandardError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(message));

    TOxWexfileHeader note;
    note.ItemType = 2;
    note.Flags = 1;
    note.SrcApp = QStringLiteral("Editor");
    note.Caption = QStringLiteral("Tides") + QChar(0) + QStringLiteral(" of Brest\r\nnext\x1b[0m") + QChar(0x202E)
        + QStringLiteral("txt.exe");
    WriteWexfile(JoinPath(queue, QStringLiteral("note.wex")), note, "Neap tides this week.");
    ASSERT_TRUE(list.AppendQueueEntry(QStringLiteral("note.wex")));
    TOxWexfileHeader page;
    page.ItemType = 1;
    page.Flags = 1;
    page.SrcApp = QStringLiteral("Firefox");
    page.Caption = QStringLiteral("Cut page");
    page.ContentFileExtn = QStringLiteral("mht");
    {
        QFile file(JoinPath(queue, QStringLiteral("cut.wex")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(WexfileBytes(page, QByteArray(1000, 'x')).left(500));
    }
    ASSERT_TRUE(list.AppendQueueEntry(QStringLiteral("cut.wex")));

    const QString cleaned = QStringLiteral("Tides_ of Brest__next_[0mtxt.exe");
    AnswerNextDialog(QStringLiteral("was kept in"), QStringLiteral("OK"));
    AnswerNextDialog(QStringLiteral("have been imported"), QStringLiteral("OK"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(DialogsAnswered(60000)) << MessagesShown().join(u'\n').toStdString();
    const QString shown = MessagesShown().join(u'\n');
    EXPECT_TRUE(shown.contains(QStringLiteral("Error importing item named \"Cut page\" from Firefox.")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(
        QStringLiteral("The capture was kept in \"%1\".").arg(JoinPath(queue, QStringLiteral("Failed/cut.wex")))))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("2 items have been imported")));
    EXPECT_TRUE(
        shown.contains(QStringLiteral("Email content from Thunderbird imported as item named \"Untitled Email\".")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Note content from Editor imported as item named \"%1\".").arg(cleaned)));
    EXPECT_FALSE(shown.contains(QChar(0)) || shown.contains(QChar(0x1b)) || shown.contains(QChar(0x202E)));

    ASSERT_NO_FATAL_FAILURE(ExpandTodaysFolder());
    QStringList expected { QStringLiteral("Untitled Email"), cleaned };
    expected.sort();
    QStringList rows = TodaysRows();
    rows.sort();
    EXPECT_EQ(rows, expected);
    Shot(QStringLiteral("imported"));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTodaysFolder());
    rows = TodaysRows();
    rows.sort();
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(QFileInfo::exists(list.ListPath()));
    EXPECT_TRUE(list.Lines().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(JoinPath(queue, QStringLiteral("Failed/cut.wex"))));
    Shot(QStringLiteral("after restart"));
}

} // namespace
