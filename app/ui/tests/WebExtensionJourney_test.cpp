/*
 * Runs the hosts and the capture program as separate processes against the program in this
 * process, and checks what its window tells and which items its tree gains. AskHost carries
 * length-prefixed JSON to a host and back, while the Outlook test starts the capture program
 * directly with a message file from MakeTaskMessage. The import interval is set before
 * StartProgram, and the cv handler is redirected after the start, since the start writes the entry
 * that is edited. Each expected box gets its answer lined up before the action that raises it, and
 * DialogsAnswered is awaited before the messages and the tree are read.
 */
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUWexfileShellServices.h"
#include "support/OxJourney.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using WebExtensionJourney = JourneyTest;

// Today's folder under "Unfiled Items".
QString TodaysCaption()
{
    // ISODate gives year-month-day with leading zeros, which has to match the folder's caption
    // letter for letter.
    return QDate::currentDate().toString(Qt::ISODate);
}

// One message to a host as the browser sends it; its one answer.
QJsonObject AskHost(const QString& host, const QJsonObject& message)
{
    // The length sent ahead counts UTF-8 bytes, not characters: {"a":1} is announced as 7, while a
    // title with an é counts one more than its letters. It goes out as four bytes in the machine's
    // own byte order, as native messaging wants it.
    const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    const quint32 length = quint32(bytes.size());
    QProcess process;
    // The host is looked for in the folder that holds CORVELLE_PROGRAM, and is started without
    // arguments.
    process.start(QFileInfo(QStringLiteral(CORVELLE_PROGRAM)).dir().filePath(host), {});
    // A failed start, a timeout or a short answer gives an empty object, so the caller's checks on
    // the answer's fields have to notice it.
    if (!process.waitForStarted(30000))
        return {};
    process.write(reinterpret_cast<const char*>(&length), sizeof length);
    process.write(bytes);
    // Closing the channel gives the host end of input once the written bytes are through; a host
    // that reads on for another message can then end, and the wait below can succeed.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return {};
    const QByteArray out = process.readAllStandardOutput();
    quint32 answered = 0;
    // Fewer than four bytes hold no length, and the copy below would read past the end.
    if (out.size() < 4)
        return {};
    std::memcpy(&answered, out.constData(), 4);
    // Just the announced number of bytes after the prefix is parsed. An answer cut short does not
    // parse and ends as an empty object.
    return QJsonDocument::fromJson(out.mid(4, answered)).object();
}

// The running program made itself the handler of "cv" at its start; an
// installed program is the one beside the capture program and the hosts.
void PointTheCvHandlerAtTheInstalledProgram()
{
    const QString entry = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/applications/corvelle-url.desktop");
    QFile file(entry);
    // A failed ASSERT leaves this function alone, so the caller wraps the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the start registered no cv handler";
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    // The program runs inside the test, so the path it registered is that of the test executable.
    const QString running = QCoreApplication::applicationFilePath();
    // Without this check a replace that finds nothing would pass silently and the entry would
    // still name the test executable.
    ASSERT_TRUE(text.contains(running)) << text.toStdString();
    text.replace(running, QStringLiteral(CORVELLE_PROGRAM));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// The browser extension's button and Thunderbird's: the page and the message
// go through the hosts and the capture program, the window tells of each,
// and both are under today's unfiled folder, after a restart too.
TEST_F(WebExtensionJourney, APageAndAMessageFromTheExtensionsBecomeUnfiledItems)
{
    // Set before the start and kept short, so that queued items are imported well within the waits
    // below.
    OxSetWexfileImporterInterval(1);
    // The guard puts 60 back on every way out, a failed ASSERT included, so later tests in this
    // process do not inherit the short interval.
    const auto reset = qScopeGuard([] { OxSetWexfileImporterInterval(60); });
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(PointTheCvHandlerAtTheInstalledProgram());

    // The quotes in the title must come through the JSON and the later hand-overs unchanged; the
    // message and the tree row are both compared with them.
    const QJsonObject page { { QStringLiteral("url"), QStringLiteral("https://example.org/currents") },
        { QStringLiteral("title"), QStringLiteral("Currents of the \"Raz\"") } };
    AnswerNextDialog(QStringLiteral("has been imported"), QStringLiteral("OK"));
    const QJsonObject pageAnswer = AskHost(QStringLiteral("OxCvIExploreAddin"),
        QJsonObject { { QStringLiteral("pages"), QJsonArray { page } } });
    const QJsonObject result = pageAnswer.value(QStringLiteral("results"))[0].toObject();
    // A missing code reads as 0 too, so the text compared next is what tells a real answer from an
    // empty one.
    EXPECT_EQ(result.value(QStringLiteral("code")).toInt(), 0) << result.value(QStringLiteral("text")).toString().toStdString();
    EXPECT_EQ(result.value(QStringLiteral("text")).toString(),
        QStringLiteral("URL \"https://example.org/currents\" has been queued to Corvelle."));
    ASSERT_TRUE(DialogsAnswered(30000)) << "no box told of the page";

    // The subject is folded over two encoded words. The break between them is dropped on decoding
    // and "_" stands for a space, so "Horaires des marées" and " à Brest" join with exactly one
    // space.
    const QByteArray raw = "From: Port <port@example.org>\r\nTo: me@example.org\r\n"
                           "Subject: =?UTF-8?Q?Horaires_des_mar=C3=A9es?=\r\n =?UTF-8?Q?_=C3=A0_Brest?=\r\n"
                           "Content-Type: text/plain; charset=utf-8\r\n\r\nHigh water at noon.\r\n";
    AnswerNextDialog(QStringLiteral("has been imported"), QStringLiteral("OK"));
    const QJsonObject mailAnswer = AskHost(QStringLiteral("OxCvThunderbirdAddon"),
        QJsonObject { { QStringLiteral("messages"),
            QJsonArray { QJsonObject { { QStringLiteral("raw"), QString::fromLatin1(raw.toBase64()) } } } } });
    // The default of -1 makes an absent result fail, where a plain toInt() would read it as 0.
    EXPECT_EQ(mailAnswer.value(QStringLiteral("result")).toInt(-1), 0);
    ASSERT_TRUE(DialogsAnswered(30000)) << "no box told of the message";

    const QString shown = MessagesShown().join(u'\n');
    EXPECT_TRUE(shown.contains(QStringLiteral("File reference (https://example.org/currents) from Internet Explorer "
                                              "imported as item named \"Currents of the \"Raz\"\".")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(
        QStringLiteral("Email content from Thunderbird imported as item named \"Horaires des marées à Brest\".")))
        << shown.toStdString();

    // The outer row is opened first, as today's folder lies inside it.
    ExpandTreeRow(QStringLiteral("Unfiled Items"));
    ExpandTreeRow(TodaysCaption());
    EXPECT_TRUE(TreeRow(QStringLiteral("Currents of the \"Raz\"")).isValid());
    EXPECT_TRUE(TreeRow(QStringLiteral("Horaires des marées à Brest")).isValid());
    Shot(QStringLiteral("imported"));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ExpandTreeRow(QStringLiteral("Unfiled Items"));
    ExpandTreeRow(TodaysCaption());
    EXPECT_TRUE(TreeRow(QStringLiteral("Currents of the \"Raz\"")).isValid());
    EXPECT_TRUE(TreeRow(QStringLiteral("Horaires des marées à Brest")).isValid());
    Shot(QStringLiteral("after restart"));
}

// An Outlook task message file for the capture: the task's class and subject,
// packed by libgsf's own tool.
QString MakeTaskMessage(const QString& folder, const QString& subject)
{
    // Two bytes for each UTF-16 unit and no terminator: "IPM.Task" becomes 16 bytes.
    const auto utf16 = [](const QString& text) {
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    const QString tree = folder + QStringLiteral("/task.tree");
    QDir().mkpath(tree);
    // The file names become the stream names inside the message file, so they must stay exactly as
    // they are.
    const QList<QPair<QString, QByteArray>> streams { { QStringLiteral("__properties_version1.0"), QByteArray(32, 0) },
        { QStringLiteral("__substg1.0_001A001F"), utf16(QStringLiteral("IPM.Task")) },
        { QStringLiteral("__substg1.0_0037001F"), utf16(subject) } };
    QStringList arguments { QStringLiteral("createole"), folder + QStringLiteral("/task.msg") };
    for (const auto& [name, bytes] : streams) {
        QFile file(tree + u'/' + name);
        // The file closes at the end of each pass, which puts its bytes on disk before gsf reads
        // them.
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        arguments << file.fileName();
    }
    // A gsf that is not installed, crashes or fails gives a nonzero value here, and the empty path
    // tells the caller.
    return QProcess::execute(QStringLiteral("gsf"), arguments) == 0 ? folder + QStringLiteral("/task.msg") : QString();
}

// A task captured from Outlook with its message file: the window tells that
// Outlook could not be reached for the reference and that the content became
// a task, which is in today's folder after a restart.
TEST_F(WebExtensionJourney, AnOutlookTaskWithContentBecomesATaskAndTheMissingOutlookIsTold)
{
    OxSetWexfileImporterInterval(1);
    const auto reset = qScopeGuard([] { OxSetWexfileImporterInterval(60); });
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    QTemporaryDir folder;
    const QString message = MakeTaskMessage(folder.path(), QStringLiteral("Check the moorings"));
    ASSERT_FALSE(message.isEmpty());

    // One capture raises two boxes, so two answers are lined up in the order expected: the failed
    // reference first, then the imported content.
    AnswerNextDialog(QStringLiteral("Error importing item"), QStringLiteral("OK"));
    AnswerNextDialog(QStringLiteral("has been imported"), QStringLiteral("OK"));
    QProcess capture;
    capture.setProgram(QFileInfo(QStringLiteral(CORVELLE_PROGRAM)).dir().filePath(QStringLiteral("IESaveToCv")));
    // No shell takes part, so the quotes around Outlook and Moorings reach the capture program as
    // characters; the messages checked below show Outlook without them.
    capture.setArguments({ QStringLiteral("-ItemType=3"), QStringLiteral("-Flags=1"), QStringLiteral("-AuxParam=0"),
        QStringLiteral("-SrcApp=\"Outlook\""), QStringLiteral("-SrcRef=00000000A1B2C3D4"),
        QStringLiteral("-ContentFileExtn=msg"), QStringLiteral("-Caption=\"Moorings\""),
        QStringLiteral("-ContentFilePath=") + message });
    capture.start();
    // A program that could not be started fails this wait too, so the start needs no check of its
    // own.
    ASSERT_TRUE(capture.waitForFinished(30000));
    ASSERT_EQ(capture.exitCode(), 0) << capture.readAllStandardError().toStdString();
    ASSERT_TRUE(DialogsAnswered(30000)) << MessagesShown().join(u'\n').toStdString();

    const QStringList shown = MessagesShown();
    // The exact count guards the two index accesses below and catches an extra box.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Error importing item named \"Moorings\" from Outlook.")))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("Microsoft Outlook is not installed"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[1].contains(QStringLiteral("Task content from Outlook imported as item named \"Moorings\".")))
        << shown[1].toStdString();

    ASSERT_NO_FATAL_FAILURE(Restart());
    ExpandTreeRow(QStringLiteral("Unfiled Items"));
    ExpandTreeRow(TodaysCaption());
    // The item bears the caption given to the capture, not the subject "Check the moorings" inside
    // the message file.
    EXPECT_TRUE(TreeRow(QStringLiteral("Moorings")).isValid());
    Shot(QStringLiteral("task after restart"));
}

} // namespace
