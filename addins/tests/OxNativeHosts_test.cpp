/*
 * Tests the native hosts mostly from outside: the fixture points the home, configuration, data and
 * temporary folders and PATH into a temporary folder, starts the real host programs, feeds them
 * frames and compares answers, exit codes and the files left in the queue. A test that needs a
 * capture installs a desktop entry first, because the hosts find the capture program through it.
 * Then it sends a frame with RunHost and reads the result with Queued. A few tests call the
 * parsing functions, SendFiles or the host specs directly.
 */
#include "OxTestSupport.h"
#include "OxUCvIExploreAddin.h"
#include "OxUCvThunderbirdAddon.h"
#include "OxUNativeHost.h"
#include "OxUToolsPath.h"
#include "OxUWexfileQueue.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Puts the length in the machine's byte order before the bytes, as the host reads it; on a
// little-endian machine "{}" becomes 02 00 00 00 and the two characters. The bytes need not be
// JSON, so that broken bodies can be framed too.
QByteArray Frame(const QByteArray& bytes)
{
    const quint32 length = quint32(bytes.size());
    return QByteArray(reinterpret_cast<const char*>(&length), sizeof length) + bytes;
}

QByteArray Frame(const QJsonObject& object)
{
    return Frame(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The starting values describe a failed run: a host that did not start or had to be killed keeps
// Crashed true and no answers, so a test that checks them fails instead of passing by accident.
struct TOxHostRun {
    int ExitCode = -1;
    bool Crashed = true;
    QList<QJsonObject> Answers;
    QString Error;
};

// ASSERT_TRUE leaves only this function, which therefore has to be void; the test that called it
// goes on with the failure recorded.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A home, configuration and data folders of the test's own, for this process
// and the hosts it starts.
class NativeHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // folder that was never made.
        ASSERT_TRUE(temp.isValid());
        home = temp.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        environment.emplace_back(std::make_unique<TOxScopedEnvironment>("HOME", home));
        environment.emplace_back(std::make_unique<TOxScopedEnvironment>("XDG_CONFIG_HOME", Path("config")));
        environment.emplace_back(std::make_unique<TOxScopedEnvironment>("XDG_CONFIG_DIRS", Path("sysconfig")));
        environment.emplace_back(std::make_unique<TOxScopedEnvironment>("XDG_DATA_HOME", Path("data")));
        environment.emplace_back(std::make_unique<TOxScopedEnvironment>("XDG_DATA_DIRS", Path("sysdata")));
        // A per-user temporary folder of the test's own: the mail host's
        // files are counted there while other tests run.
        QDir().mkpath(Path("tmp"));
        environment.emplace_back(std::make_unique<TOxScopedEnvironment>("TMPDIR", Path("tmp")));
        environment.emplace_back(std::make_unique<TOxScopedEnvironment>("XDG_RUNTIME_DIR", QByteArray()));
        // The interpreter comes from the build settings, because the PATH set next leads to a
        // folder without one.
        python = QStringLiteral(PYTHON_PROGRAM);
        // No browser or mail program of the machine counts as present.
        environment.emplace_back(std::make_unique<TOxScopedEnvironment>("PATH", Path("bin")));
        // The handler's folder is where the capture program was built; no file named corvelle is
        // needed there, since only the folder part of the Exec path is used.
        programFolder = QFileInfo(QStringLiteral(IESAVETOCV_PROGRAM)).absolutePath();
        // Lies under the data folder set above, so what the capture program queues stays inside
        // the temporary folder.
        queue = Path("data") + QStringLiteral("/HLV/Corvelle/WexfileQueue");
    }

    QString Path(const char* name) const { return temp.filePath(QString::fromLatin1(name)); }

    // Makes the desktop entry the default handler of "cv" in the list.
    void InstallHandler(const QString& listFolder, const QString& applications, const QString& id, const QString& exec)
    {
        // The first group names another entry for the same scheme. A reader that overlooked the
        // group headers would pick other.desktop and fail the tests.
        WriteFile(listFolder + QStringLiteral("/mimeapps.list"),
            QStringLiteral("[Added Associations]\nx-scheme-handler/cv=other.desktop;\n\n[Default Applications]\n"
                           "x-scheme-handler/cv=%1;\n")
                .arg(id)
                .toUtf8());
        // A null command writes the list alone, which leaves an id without a desktop file; an
        // empty but not null one would still write the file.
        if (!exec.isNull())
            WriteFile(applications + u'/' + id,
                QStringLiteral("[Desktop Entry]\nType=Application\nName=Corvelle\nExec=%1\n").arg(exec).toUtf8());
    }
    // The handler the program itself registers, in the folder given.
    void InstallUserHandler(const QString& folder)
    {
        // The path is quoted, as a folder such as "user corvelle" would otherwise end at its
        // blank.
        InstallHandler(Path("config"), Path("data") + QStringLiteral("/applications"),
            QStringLiteral("corvelle-url.desktop"), u'"' + folder + QStringLiteral("/corvelle\" -url %u"));
    }

    // Sends the whole input at once and reads the answers only after the host has ended. This
    // works because closing the channel gives the host its end of stream, at which it leaves its
    // loop by itself.
    TOxHostRun RunHost(const char* program, const QByteArray& input, const QStringList& arguments = {})
    {
        TOxHostRun run;
        QProcess process;
        process.start(QString::fromLatin1(program), arguments);
        if (!process.waitForStarted(30000))
            return run;
        process.write(input);
        process.closeWriteChannel();
        // The test has no event loop, so it is this wait that moves the input to the host and
        // gathers its output. Its 120 seconds leave room for hosts that run the capture program
        // several times.
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.Crashed = process.exitStatus() != QProcess::NormalExit;
        run.ExitCode = process.exitCode();
        run.Error = QString::fromLocal8Bit(process.readAllStandardError());
        const QByteArray out = process.readAllStandardOutput();
        qsizetype at = 0;
        // Walks the output frame by frame: after a first answer of 20 bytes the next length is at
        // 24. Fewer than four bytes left over are ignored, and a body that is cut or no JSON
        // counts as an empty object.
        while (at + 4 <= out.size()) {
            quint32 length = 0;
            std::memcpy(&length, out.constData() + at, 4);
            run.Answers << QJsonDocument::fromJson(out.mid(at + 4, length)).object();
            at += 4 + length;
        }
        return run;
    }

    // Reads the header of each file that the queue's list names, in the list's order, so that
    // headers[0] belongs to the first line.
    QList<TOxWexfileHeader> Queued() const
    {
        QList<TOxWexfileHeader> headers;
        for (const QString& line : TOxWexfileList(queue).Lines()) {
            QFile file(QDir(queue).filePath(line));
            TOxWexfileHeader header;
            // A file that cannot be read is reported, but its header is still added, which keeps
            // the positions in step with the list.
            EXPECT_TRUE(file.open(QIODevice::ReadOnly) && ReadWexfileHeader(file, header)) << line.toStdString();
            headers << header;
        }
        return headers;
    }

    QTemporaryDir temp;
    QString home;
    QString programFolder;
    QString queue;
    QString python;
    // Declared last and so destroyed first: the environment objects go before temp deletes the
    // folder that their values name.
    std::vector<std::unique_ptr<TOxScopedEnvironment>> environment;
};

TEST(NativeHost, TheProgramOfAnExecLine)
{
    // The values are given as they stand after the desktop file's own escapes are resolved, since
    // ExecProgramPath is called directly here.
    const struct {
        const char* Exec;
        const char* Program;
    } cases[] = {
        { R"("/opt/Corvelle Dir/corvelle" -url %u)", "/opt/Corvelle Dir/corvelle" },
        { "'/opt/c v/corvelle' -url %u", "/opt/c v/corvelle" },
        { "/usr/bin/corvelle -url %u", "/usr/bin/corvelle" },
        { R"("/opt/a \"b\"/corvelle" %u)", R"(/opt/a "b"/corvelle)" },
        { R"("/opt/100%%/corvelle" %u)", "/opt/100%/corvelle" },
        // A quote never closed, or a command without arguments: no program.
        { R"("/opt/corvelle -url %u)", "" },
        { "/usr/bin/corvelle", "" },
        { "", "" },
    };
    // The command is printed with a failure, as the rows have no names.
    for (const auto& c : cases)
        EXPECT_EQ(ExecProgramPath(QString::fromUtf8(c.Exec)), QString::fromUtf8(c.Program)) << c.Exec;
}

// The user's choice before the system's; an entry whose desktop file is not
// installed is passed over as the desktop does; a folder that does not exist
// gives none.
TEST_F(NativeHostTest, TheProgramFolderIsThatOfTheDefaultCvHandler)
{
    // Nothing is installed yet, so there is no list to read and the answer is empty.
    EXPECT_EQ(GetCvInstallFolder(), QString());

    // The system folder's name has no blank and its command goes unquoted; the user's has one and
    // needs the quotes. Both branches of ExecProgramPath are used this way.
    const QString system = Path("system-corvelle");
    const QString user = Path("user corvelle");
    QDir().mkpath(system);
    QDir().mkpath(user);
    InstallHandler(Path("sysconfig"), Path("sysdata") + QStringLiteral("/applications"),
        QStringLiteral("system-cv.desktop"), system + QStringLiteral("/corvelle -url %u"));
    EXPECT_EQ(GetCvInstallFolder(), system);

    // The null command leaves missing.desktop without a file, so the user's list is passed over
    // and the system's decides again.
    InstallHandler(
        Path("config"), Path("data") + QStringLiteral("/applications"), QStringLiteral("missing.desktop"), QString());
    EXPECT_EQ(GetCvInstallFolder(), system);

    InstallUserHandler(user);
    EXPECT_EQ(GetCvInstallFolder(), user);

    // This desktop file does exist, so the search ends with it. Its folder does not, and the
    // answer is empty although the system's entry would still give one.
    InstallUserHandler(Path("gone"));
    EXPECT_EQ(GetCvInstallFolder(), QString());

    // The user's entry decides even when its command is broken.
    InstallHandler(Path("config"), Path("data") + QStringLiteral("/applications"),
        QStringLiteral("corvelle-url.desktop"), u'"' + user + QStringLiteral("/corvelle -url %u"));
    EXPECT_EQ(GetCvInstallFolder(), QString());

    // A bare program name is looked for on the path.
    WriteFile(Path("bin") + QStringLiteral("/corvelle"), "#!/bin/sh\n");
    // The search on the path accepts only files that may be executed, and WriteFile does not set
    // that permission.
    QFile::setPermissions(Path("bin") + QStringLiteral("/corvelle"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    InstallHandler(Path("config"), Path("data") + QStringLiteral("/applications"),
        QStringLiteral("corvelle-url.desktop"), QStringLiteral("corvelle -url %u"));
    EXPECT_EQ(GetCvInstallFolder(), Path("bin"));
}

TEST(NativeHost, TheSubjectIsReadAsAMailReaderReadsIt)
{
    // A plain TEST without the fixture: ReadEmlSubject only needs a file to read, not the
    // redirected folders.
    QTemporaryDir temp;
    // In "folded" the line break goes and the blank after it stays. In "encoded" the break between
    // the two encoded words goes entirely, and the blank in the result comes from the underscore,
    // which stands for one in the Q encoding. "none" and "lower case" show that a Subject line in
    // the body does not count, and "no body" that the header needs no line end.
    const struct {
        const char* Name;
        const char* Message;
        const char* Subject;
    } cases[] = {
        { "blanks", "From: a@example.org\r\nSubject:   Tide tables  \r\n\r\nbody\r\n", "Tide tables" },
        { "lower case", "from: a@example.org\r\nsubject: quiet\r\n\r\nSubject: in the body\r\n", "quiet" },
        { "folded", "Subject: first line\r\n second line\r\nTo: b@example.org\r\n\r\n", "first line second line" },
        { "encoded", "Subject: =?UTF-8?B?TWFyw6llcw==?=\r\n =?ISO-8859-1?Q?_=E0_Brest?=\r\n\r\n", "Marées à Brest" },
        { "only blanks", "Subject:    \r\n\r\n", "" },
        { "quote", "Subject: say \"ahoy\"\n\n", "say \"ahoy\"" },
        { "none", "From: a@example.org\r\n\r\nSubject: body\r\n", "" },
        { "no body", "Subject: cut", "cut" },
    };
    for (const auto& c : cases) {
        const QString path = temp.filePath(QString::fromUtf8(c.Name));
        WriteFile(path, c.Message);
        EXPECT_EQ(ReadEmlSubject(path), QString::fromUtf8(c.Subject)) << c.Name;
    }
    // A file that does not exist gives an empty subject, just as a message without one does.
    EXPECT_EQ(ReadEmlSubject(temp.filePath(QStringLiteral("absent"))), QString());
}

// A page from the browser: refused with its code and box text where the
// program cannot be found, else queued by the real capture program with the
// title exactly as the browser gave it.
TEST_F(NativeHostTest, ThePageHostAnswersEachPageWithItsBoxText)
{
    // Starts a new host for each page and hands back that page's result. value(0) gives an empty
    // object when the host answered nothing, so the checks fail without an index out of range.
    const auto send = [&](const QString& url, const QString& title) {
        const QJsonObject page { { QStringLiteral("url"), url }, { QStringLiteral("title"), title } };
        const TOxHostRun run = RunHost(IEXPLORE_HOST_PROGRAM,
            Frame(QJsonObject { { QStringLiteral("pages"), QJsonArray { page } } }));
        EXPECT_FALSE(run.Crashed);
        EXPECT_EQ(run.ExitCode, 0) << run.Error.toStdString();
        return run.Answers.value(0).value(QStringLiteral("results")).toArray().at(0).toObject();
    };
    struct Case {
        QString Handler; // the folder the handler names; empty: none
        QString Url;
        int Code;
        QString Text;
    };
    const QString empty = Path("no-capture-program");
    QDir().mkpath(empty);
    // Each row fails one check later than the row before: a blank address although the handler is
    // good, then no handler, then a folder without the capture program. The hex form of each code
    // is part of the expected text.
    const Case cases[] = {
        { programFolder, QStringLiteral(" \t "), 87,
            QStringLiteral("Error saving URL to Corvelle.\r\nError code = 87 (0x00000057)\r\nURL is empty") },
        { {}, QStringLiteral("https://example.org/"), qint32(0x80004005),
            QStringLiteral("Error saving URL to Corvelle.\r\nError code = -2147467259 (0x80004005)\r\nUnable to "
                           "determine Cv installation directory.") },
        { empty, QStringLiteral("https://example.org/"), 2,
            QStringLiteral(
                "Error saving URL to Corvelle.\r\nError code = 2 (0x00000002)\r\nUnable to find IESaveToCv") },
    };
    for (const Case& c : cases) {
        // The list of the row before is removed, or the row without a handler would still find
        // one. The desktop file may stay, as nothing leads to it without the list.
        QFile::remove(Path("config") + QStringLiteral("/mimeapps.list"));
        if (!c.Handler.isEmpty())
            InstallUserHandler(c.Handler);
        const QJsonObject result = send(c.Url, QStringLiteral("t"));
        EXPECT_EQ(result.value(QStringLiteral("code")).toInt(), c.Code) << c.Text.toStdString();
        EXPECT_EQ(result.value(QStringLiteral("text")).toString(), c.Text);
    }
    // A refused page must leave no trace in the queue; this also makes the two entries counted
    // below the only ones.
    EXPECT_TRUE(Queued().isEmpty());

    InstallUserHandler(programFolder);
    // The address has a blank before and a line break after it. The box text repeats both, while
    // the queued SrcRef is trimmed. The title's quotes, "&" and "-x" would be changed if a shell
    // or an option parser took them apart.
    const QJsonObject queued = send(QStringLiteral(" https://example.org/tides?port=brest\n"), QStringLiteral("\"Tides\" & -x"));
    EXPECT_EQ(queued.value(QStringLiteral("code")).toInt(), 0);
    EXPECT_EQ(queued.value(QStringLiteral("text")).toString(),
        QStringLiteral("URL \" https://example.org/tides?port=brest\n\" has been queued to Corvelle."));
    // A title of blanks only is replaced, which the second header shows.
    send(QStringLiteral("https://example.org/"), QStringLiteral("  "));
    const auto headers = Queued();
    // Fatal, because the lines below index both headers.
    ASSERT_EQ(headers.size(), 2);
    EXPECT_EQ(headers[0].ItemType, 1);
    EXPECT_EQ(headers[0].SrcApp, QStringLiteral("Internet Explorer"));
    EXPECT_EQ(headers[0].SrcRef, QStringLiteral("https://example.org/tides?port=brest"));
    EXPECT_EQ(headers[0].Caption, QStringLiteral("\"Tides\" & -x"));
    EXPECT_FALSE(headers[0].HasContent());
    EXPECT_EQ(headers[1].Caption, QStringLiteral("Untitled Document"));
}

// What is no message is answered with an error and the next frame is still
// read; a stream cut inside a frame ends the host without a crash.
TEST_F(NativeHostTest, MalformedFramesAreAnsweredWithAnErrorNotACrash)
{
    // An empty list of pages is a valid message that starts no capture, so this test needs no
    // handler installed. Its answer shows that the host still reads in step after a bad frame.
    const QByteArray good = Frame(QJsonObject { { QStringLiteral("pages"), QJsonArray {} } });
    // One byte over the limit, 1048577 blanks, and all of them are really sent, so that the host
    // can skip to the start of the good frame.
    const QByteArray tooLarge = Frame(QByteArray(OxCvIExploreFrameLimit + 1, ' '));
    // Announces 4294967280 bytes, far above the limit, where only two follow.
    quint32 huge = 0xFFFFFFF0u;
    const QByteArray hugeHead(reinterpret_cast<const char*>(&huge), 4);
    // The exit code is 0 where the stream ends between frames and 1 where it ends inside one. "cut
    // length" has two of the four length bytes; "cut body" has the length and five of the thirteen
    // bytes it announces. A cut frame gets no answer, so only the good one before it is expected.
    const struct {
        const char* Name;
        QByteArray Input;
        QStringList Errors; // answers in order; empty text: the good answer
        int ExitCode;
    } cases[] = {
        { "too large", tooLarge + good, { QStringLiteral("The message is larger than 1048576 bytes."), {} }, 0 },
        { "no json", Frame("{\"pages\": [") + good, { QStringLiteral("The message is no JSON object."), {} }, 0 },
        { "an array", Frame("[1, 2]") + good, { QStringLiteral("The message is no JSON object."), {} }, 0 },
        { "no pages", Frame("{\"page\": 1}") + good, { QStringLiteral("The message names no pages."), {} }, 0 },
        { "cut length", good + QByteArray("\x05\x00", 2), { {} }, 1 },
        { "cut body", good + Frame("{\"pages\": []}").left(9), { {} }, 1 },
        // A length far beyond what follows is skipped to the stream's end.
        { "huge length", good + hugeHead + "{}", { {} }, 1 },
        { "nothing", {}, {}, 0 },
    };
    for (const auto& c : cases) {
        const TOxHostRun run = RunHost(IEXPLORE_HOST_PROGRAM, c.Input);
        EXPECT_FALSE(run.Crashed) << c.Name;
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Name;
        // Fatal, as the loop below uses the same index for the answers and the expected texts.
        ASSERT_EQ(run.Answers.size(), c.Errors.size()) << c.Name;
        for (qsizetype i = 0; i < c.Errors.size(); ++i) {
            // A missing "error" reads as an empty string, which is what a good answer must give.
            // The check for "results" then tells a good answer from an empty object.
            EXPECT_EQ(run.Answers[i].value(QStringLiteral("error")).toString(), c.Errors[i]) << c.Name;
            if (c.Errors[i].isEmpty())
                EXPECT_TRUE(run.Answers[i].contains(QStringLiteral("results"))) << c.Name;
        }
    }
}

// Messages made by python3's email package: each becomes one queued e-mail
// with its decoded subject, and no temporary file is left behind.
TEST_F(NativeHostTest, TheMailHostQueuesRawMessagesAndLeavesNoTemporaryFile)
{
    // Prints the messages as a JSON array of base64 strings, ready for the "raw" fields below. The
    // first subject is long and not ASCII, so the package has to fold and encode it. The
    // lower-case header of the second is put into the finished bytes, and the third has no subject
    // at all.
    const char* const script = R"(
import base64, json, sys
from email.message import EmailMessage
from email.header import Header
out = []
m = EmailMessage()
m['From'] = 'a@example.org'
m['Subject'] = 'Marées et courants du Finistère pour la semaine prochaine à Brest, Douarnenez et Audierne'
m.set_content('one')
out.append(bytes(m))
m = EmailMessage()
m['From'] = 'a@example.org'
m.set_content('two')
b = bytes(m).replace(b'From:', b'subject: quiet tides\nFrom:', 1)
out.append(b)
m = EmailMessage()
m['From'] = 'a@example.org'
m.set_content('three')
out.append(bytes(m))
json.dump([base64.b64encode(x).decode() for x in out], sys.stdout)
)";
    // The local process hides the member of the same name, hence this->python for the program to
    // start.
    QProcess python;
    python.start(this->python, { QStringLiteral("-c"), QString::fromUtf8(script) });
    // Also false when the interpreter could not be started, so a missing python3 fails here and
    // not at the parsing.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray raws = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    ASSERT_EQ(raws.size(), 3);
    // The first subject is folded and encoded by the package itself.
    EXPECT_TRUE(QByteArray::fromBase64(raws[0].toString().toLatin1()).contains("=?utf-8?"));
    QJsonArray messages;
    for (const QJsonValue& raw : raws)
        messages.append(QJsonObject { { QStringLiteral("raw"), raw } });
    // Two entries that give no message, text that is not base64 and an empty string, stand after
    // the good ones and must be refused without undoing them.
    messages.append(QJsonObject { { QStringLiteral("raw"), QStringLiteral("not base64 *") } });
    messages.append(QJsonObject { { QStringLiteral("raw"), QString() } });

    InstallUserHandler(programFolder);
    const TOxHostRun run
        = RunHost(THUNDERBIRD_HOST_PROGRAM, Frame(QJsonObject { { QStringLiteral("messages"), messages } }));
    ASSERT_FALSE(run.Crashed);
    ASSERT_EQ(run.Answers.size(), 1) << run.Error.toStdString();
    // One code per message in the order sent: three queued, two refused with 87.
    EXPECT_EQ(run.Answers[0].value(QStringLiteral("results")).toArray(), (QJsonArray { 0, 0, 0, 87, 87 }));
    EXPECT_EQ(run.Answers[0].value(QStringLiteral("result")).toInt(), 87);

    const auto headers = Queued();
    // The refused entries must not reach the queue, and the loop below needs the three headers.
    ASSERT_EQ(headers.size(), 3);
    const QString captions[]
        = { QStringLiteral("Marées et courants du Finistère pour la semaine prochaine à Brest, Douarnenez et "
                           "Audierne"),
              QStringLiteral("quiet tides"), QString() };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(headers[i].ItemType, 10);
        EXPECT_EQ(headers[i].Flags, 1);
        EXPECT_EQ(headers[i].SrcApp, QStringLiteral("Thunderbird"));
        EXPECT_EQ(headers[i].ContentFileExtn, QStringLiteral("eml"));
        EXPECT_EQ(headers[i].Caption, captions[i]);
        // The stored length equals that of the decoded bytes, so the message went in whole, with
        // neither its line ends nor its encoding changed.
        EXPECT_EQ(headers[i].ContentLength, QByteArray::fromBase64(raws[i].toString().toLatin1()).size());
    }
    // Checked after the host has ended. The fixture's own TMPDIR keeps files of tests that run at
    // the same time out of this count.
    EXPECT_TRUE(QDir(GetTmpDir()).entryList({ QStringLiteral("CvTbMsg-*") }, QDir::Files).isEmpty());
}

// The mail extension's script, run by node with Thunderbird's calls played
// by a stand-in that starts the real host for each native message as
// Thunderbird does: six messages of 9.9 MB chosen together go one a frame
// and are all queued; one too large for a frame is refused by name before it
// is sent; a capture program that cannot queue has its reason shown.
TEST_F(NativeHostTest, TheMailExtensionSendsEachMessageInAFrameOfItsOwn)
{
    // The folder is named outright, because the fixture's PATH leads to an empty one.
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"), { QStringLiteral("/usr/bin") });
    if (node.isEmpty())
        GTEST_SKIP() << "node is not installed (package nodejs)";
    // The globals must be in place before the extension's script is run, since it registers its
    // click listener while it loads. The stage keeps that listener, calls it once and prints the
    // size of each frame and the text of each notice as one JSON object, which the test reads
    // back. The length is written little-endian to match what the host reads on such a machine.
    const char* const stage = R"JS(
const fs = require('fs'), vm = require('vm'), { spawn } = require('child_process');
const [script, host, sizesText] = process.argv.slice(2);
const sizes = JSON.parse(sizesText);
const frames = [], notes = [];
let click;
const raw = (id) => 'From: a@example.org\r\nSubject: m' + id + '\r\n\r\n' + 'x'.repeat(sizes[id]);
globalThis.btoa = (text) => Buffer.from(text, 'latin1').toString('base64');
globalThis.browser = {
  notifications: { create: (options) => notes.push(options.message) },
  messages: { getRaw: async (id) => raw(id), continueList: async () => ({ messages: [] }) },
  mailTabs: { getSelectedMessages: async () => ({ messages: sizes.map((s, i) => ({ id: i, subject: 'm' + i })) }) },
  messageDisplay: { getDisplayedMessages: async () => ({ messages: [] }) },
  browserAction: { onClicked: { addListener: (f) => { click = f; } } },
  messageDisplayAction: { onClicked: { addListener: () => {} } },
  runtime: {
    sendNativeMessage: (name, message) => new Promise((resolve, reject) => {
      const body = Buffer.from(JSON.stringify(message));
      frames.push(body.length);
      const child = spawn(host, [], { stdio: ['pipe', 'pipe', 'inherit'] });
      const head = Buffer.alloc(4);
      head.writeUInt32LE(body.length);
      child.stdin.end(Buffer.concat([head, body]));
      const chunks = [];
      child.stdout.on('data', (chunk) => chunks.push(chunk));
      child.on('close', () => {
        const out = Buffer.concat(chunks);
        if (out.length < 4) return reject(new Error('the host answered nothing'));
        resolve(JSON.parse(out.subarray(4, 4 + out.readUInt32LE(0)).toString()));
      });
    }),
  },
};
vm.runInThisContext(fs.readFileSync(script, 'utf8'));
click({ id: 1 }).then(() => console.log(JSON.stringify({ frames, notes })));
)JS";
    const QString stagePath = Path("stage.js");
    WriteFile(stagePath, stage);
    InstallUserHandler(programFolder);
    // The position in sizes is the message's id, and its subject is "m" with that number. The size
    // counts only the body's filling. The lambda returns a value, so it has to use EXPECT, as
    // ASSERT works only in void functions.
    const auto click = [&](const QList<qint64>& sizes) {
        QStringList sizeTexts;
        for (const qint64 size : sizes)
            sizeTexts << QString::number(size);
        QProcess process;
        process.start(node,
            { stagePath, QStringLiteral(ADDINS_SOURCE_DIR "/thunderbird/extension/background.js"),
                QStringLiteral(THUNDERBIRD_HOST_PROGRAM), u'[' + sizeTexts.join(u',') + u']' });
        EXPECT_TRUE(process.waitForFinished(300000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    };
    const qint64 mb = 1024 * 1024;
    // Together the six are 59.4 MB, more than the 48.0 MB that the notice below gives as the most
    // for one message, so they could not share a frame.
    QList<qint64> sizes(6, qint64(9.9 * mb));
    // The seventh is too large even alone. It comes last and gets the subject "m6".
    sizes << 50 * mb;
    const QJsonObject first = click(sizes);
    const QJsonArray frames = first.value(QStringLiteral("frames")).toArray();
    // Seven messages but six frames: the large one must be refused before anything is sent to the
    // host.
    ASSERT_EQ(frames.size(), 6);
    for (const QJsonValue& frame : frames)
        EXPECT_LE(frame.toInteger(), OxCvThunderbirdFrameLimit);
    const QJsonArray notes = first.value(QStringLiteral("notes")).toArray();
    // Only the refusal is told; the six that were queued bring no notice.
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(
        notes[0].toString(), QStringLiteral("\"m6\" is too large to hand to Corvelle: 50.0 MB, at most 48.0 MB."));
    const auto headers = Queued();
    ASSERT_EQ(headers.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(headers[i].Caption, QStringLiteral("m%1").arg(i));
        // Greater, not equal, as the stored message also has its headers.
        EXPECT_GT(headers[i].ContentLength, sizes[i]);
    }

    // The queue cannot be made: the capture program's reason reaches the user.
    for (const QString& line : TOxWexfileList(queue).Lines())
        QFile::remove(QDir(queue).filePath(line));
    // The folder has to go before a plain file can take its name. With that file in the way the
    // capture program cannot make its queue and ends with an exit code other than 0.
    QDir(queue).removeRecursively();
    WriteFile(queue, "not a folder");
    // The numbering starts anew with each click, so the single small message is "m0" again.
    const QJsonArray told = click({ 10 }).value(QStringLiteral("notes")).toArray();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(
        told[0].toString().startsWith(QStringLiteral("\"m0\" was not handed to Corvelle. IESaveToCv did not queue the "
                                                     "message (exit code 2). IESaveToCv: Cannot make")))
        << told[0].toString().toStdString();
    EXPECT_TRUE(QDir(GetTmpDir()).entryList({ QStringLiteral("CvTbMsg-*") }, QDir::Files).isEmpty());
}

// Three message files, the second finding no program folder: every file is
// tried, the answer is 1, and the capture program deleted what it queued.
TEST_F(NativeHostTest, SendFilesTriesEveryFileAndAnswersTheFirstFailure)
{
    // The files are written just as the mail host would do it, and their paths are handed to
    // SendFiles below.
    QStringList paths;
    for (const char* subject : { "one", "two", "three" })
        paths << WriteRawMessage(QByteArray("Subject: ") + subject + "\r\n\r\nbody\r\n");
    for (const QString& path : paths) {
        ASSERT_FALSE(path.isEmpty());
        // Mail is private, so the file must be readable and writable by its owner only. The mask
        // removes the file type bits from st_mode and leaves the permissions.
        struct stat info { };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_TRUE(QFileInfo(path).absolutePath() == QFileInfo(GetTmpDir()).absoluteFilePath());
    }
    // The callback counts its calls and gives no folder on the second. This only hits the second
    // file if SendFiles asks anew for each file.
    int asked = 0;
    QList<qint32> results;
    const qint32 result = SendFiles(paths, &results, [&] { return ++asked == 2 ? QString() : programFolder; });
    EXPECT_EQ(result, 1);
    // The 0 after the 1 shows that the third file was still tried, while the overall answer keeps
    // the failure.
    EXPECT_EQ(results, (QList<qint32> { 0, 1, 0 }));
    EXPECT_FALSE(QFileInfo::exists(paths[0]));
    // No capture program ran for the second file, so it is still there, and the test removes it at
    // the end.
    EXPECT_TRUE(QFileInfo::exists(paths[1]));
    EXPECT_FALSE(QFileInfo::exists(paths[2]));
    QStringList captions;
    for (const auto& header : Queued())
        captions << header.Caption;
    EXPECT_EQ(captions, (QStringList { QStringLiteral("one"), QStringLiteral("three") }));
    QFile::remove(paths[1]);

    // A folder without the capture program: it cannot be started.
    const QString empty = Path("empty");
    QDir().mkpath(empty);
    // The list of results may be left out with a null pointer. The folder exists but has no
    // program in it, which gives 2 instead of the 1 for no folder.
    EXPECT_EQ(SendFiles({ Path("none.eml") }, nullptr, [&] { return empty; }), 2);
}

// The manifests go to the programs present under the home, name the host
// program and the extensions, and are removed again.
TEST_F(NativeHostTest, RegisterWritesTheManifestsOfThePresentProgramsUnderTheHome)
{
    // A manifest that cannot be opened is reported and gives an empty object, so the comparisons
    // after it fail too without stopping the test.
    const auto manifest = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return QJsonDocument::fromJson(file.readAll()).object();
    };
    // Expects 0 of each option, also where no program was found to register with.
    const auto run = [&](const char* program, const char* option) {
        const TOxHostRun result = RunHost(program, {}, { QString::fromLatin1(option) });
        EXPECT_EQ(result.ExitCode, 0) << result.Error.toStdString();
    };
    const QString firefox = home + QStringLiteral("/.mozilla/native-messaging-hosts/corvelle.oxcviexploreaddin.json");
    const QString chromium
        = Path("config") + QStringLiteral("/chromium/NativeMessagingHosts/corvelle.oxcviexploreaddin.json");
    const QString thunderbird
        = home + QStringLiteral("/.thunderbird/native-messaging-hosts/corvelle.oxcvthunderbirdaddon.json");

    // In the first round the home is empty and PATH leads nowhere, so neither host may find a
    // program, and no manifest may appear.
    run(IEXPLORE_HOST_PROGRAM, "--register");
    run(THUNDERBIRD_HOST_PROGRAM, "--register");
    EXPECT_FALSE(QFileInfo::exists(firefox));
    EXPECT_FALSE(QFileInfo::exists(thunderbird));

    // An empty folder is enough for a program to count as present. None is made for Chrome, so
    // only three manifests are expected from the second round.
    QDir().mkpath(home + QStringLiteral("/.mozilla"));
    QDir().mkpath(Path("config") + QStringLiteral("/chromium"));
    QDir().mkpath(home + QStringLiteral("/.thunderbird"));
    run(IEXPLORE_HOST_PROGRAM, "--register");
    run(THUNDERBIRD_HOST_PROGRAM, "--register");
    const QJsonObject mozilla = manifest(firefox);
    EXPECT_EQ(mozilla.value(QStringLiteral("name")).toString(), QStringLiteral("corvelle.oxcviexploreaddin"));
    EXPECT_EQ(mozilla.value(QStringLiteral("type")).toString(), QStringLiteral("stdio"));
    // Both paths are made canonical, so that a symbolic link on the way to the build folder does
    // not make them differ.
    EXPECT_EQ(QFileInfo(mozilla.value(QStringLiteral("path")).toString()).canonicalFilePath(),
        QFileInfo(QStringLiteral(IEXPLORE_HOST_PROGRAM)).canonicalFilePath());
    EXPECT_EQ(mozilla.value(QStringLiteral("allowed_extensions")).toArray(),
        QJsonArray { QStringLiteral("oxcviexploreaddin@corvelle.org") });
    EXPECT_EQ(manifest(chromium).value(QStringLiteral("allowed_origins")).toArray().size(), 1);
    EXPECT_TRUE(manifest(chromium).value(QStringLiteral("allowed_origins"))[0].toString().startsWith(
        QStringLiteral("chrome-extension://")));
    EXPECT_EQ(QFileInfo(manifest(thunderbird).value(QStringLiteral("path")).toString()).canonicalFilePath(),
        QFileInfo(QStringLiteral(THUNDERBIRD_HOST_PROGRAM)).canonicalFilePath());
    // The mail host is no browser's, the page host no mail program's.
    EXPECT_FALSE(QFileInfo::exists(
        home + QStringLiteral("/.mozilla/native-messaging-hosts/corvelle.oxcvthunderbirdaddon.json")));
    EXPECT_FALSE(QFileInfo::exists(
        home + QStringLiteral("/.thunderbird/native-messaging-hosts/corvelle.oxcviexploreaddin.json")));

    // The folders made above are still there; only the manifests in them must be gone.
    run(IEXPLORE_HOST_PROGRAM, "--unregister");
    run(THUNDERBIRD_HOST_PROGRAM, "--unregister");
    EXPECT_FALSE(QFileInfo::exists(firefox));
    EXPECT_FALSE(QFileInfo::exists(chromium));
    EXPECT_FALSE(QFileInfo::exists(thunderbird));
}

// The extensions only forward: their manifests name the hosts the programs
// register, and the Chromium key gives the origin the page host allows.
TEST(NativeHost, TheExtensionsNameTheirHosts)
{
    // Reads from the source tree, not from an installed copy, so the test fails as soon as an
    // extension and its host disagree there.
    const auto read = [](const char* path) {
        QFile file(QStringLiteral(ADDINS_SOURCE_DIR "/") + QString::fromLatin1(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
        return file.readAll();
    };
    const QJsonObject browser = QJsonDocument::fromJson(read("iexplore/extension/manifest.json")).object();
    // Firefox admits an extension by this id, so it must be the very one that the host's manifest
    // lists.
    EXPECT_EQ(browser.value(QStringLiteral("browser_specific_settings"))[QStringLiteral("gecko")][QStringLiteral("id")]
                  .toString(),
        CvIExploreHostSpec().MozillaIds.value(0));
    // Chromium's id: the first 128 bits of the key's SHA-256, a to p.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromBase64(browser.value(QStringLiteral("key")).toString().toLatin1()), QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(32);
    // Each hex digit becomes one letter, 0 an "a" and f a "p", so the digits "3f" give "dp". The
    // 32 digits of the 128 bits make an id of 32 letters.
    QString id;
    for (const char c : digest)
        id += QChar(u'a' + QByteArray(1, c).toInt(nullptr, 16));
    EXPECT_EQ(CvIExploreHostSpec().ChromiumOrigins.value(0), QStringLiteral("chrome-extension://%1/").arg(id));
    // A plain search for the name in the script's bytes: an extension that calls the host by
    // another name would not reach it.
    EXPECT_TRUE(read("iexplore/extension/background.js").contains(CvIExploreHostSpec().Name.toUtf8()));

    const QJsonObject mail = QJsonDocument::fromJson(read("thunderbird/extension/manifest.json")).object();
    // The same agreement for the mail extension, which has no key to check, since Thunderbird goes
    // by the id alone.
    EXPECT_EQ(mail.value(QStringLiteral("browser_specific_settings"))[QStringLiteral("gecko")][QStringLiteral("id")]
                  .toString(),
        CvThunderbirdHostSpec().MozillaIds.value(0));
    EXPECT_TRUE(read("thunderbird/extension/background.js").contains(CvThunderbirdHostSpec().Name.toUtf8()));
}

} // namespace
