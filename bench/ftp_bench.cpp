// FTP upload benchmark: the files of a web site (976 unless given, a few KB
// each, as the site export stages them) sent to one pyftpdlib server on
// loopback by the program's FTP client, as the site export sends them (one
// login, the site folder made, every file stored into it), beside python3's
// ftplib storing the same files to the same server over one login. Each
// round runs both sides in fresh processes, in turn (OxBenchRounds.h); each
// side times itself from its connect to its last reply.
//
//   ftp_bench [files] [--rounds N]

#include "OxBenchRounds.h"
#include "OxFtpClient.h"
#include "support/OxFtpTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const char* const FtplibSide = R"PY(
import ftplib, os, sys, time
port, folder, target = int(sys.argv[1]), sys.argv[2], sys.argv[3]
names = sorted(os.listdir(folder))
start = time.perf_counter()
ftp = ftplib.FTP()
ftp.connect('127.0.0.1', port)
ftp.login('ann', 'harbour-s3cret')
ftp.mkd(target)
ftp.cwd(target)
for name in names:
    with open(os.path.join(folder, name), 'rb') as file:
        ftp.storbinary('STOR ' + name, file)
ftp.quit()
print('ms %.3f' % ((time.perf_counter() - start) * 1000))
)PY";

// Pages of 1 to 12 KB and a few larger pictures, as a site of notes and
// captured pages holds.
void StageFiles(const QString& folder, int files)
{
    for (int i = 0; i < files; ++i) {
        const bool picture = i % 25 == 0;
        const qsizetype size = picture ? 24 * 1024 : 1024 + (i * 7919) % (11 * 1024);
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype b = 0; b < size; ++b)
            bytes[b] = char('a' + (b * 31 + i) % 26);
        QFile file(QDir(folder).filePath(QStringLiteral("n%1.%2").arg(i).arg(picture ? "bmp" : "htm")));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size)
            std::fprintf(stderr, "cannot stage %s\n", qPrintable(file.fileName()));
    }
}

int ProgramSide(quint16 port, const QString& folder, const QString& target)
{
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    QElapsedTimer clock;
    clock.start();
    try {
        TOxFtpClient ftp;
        ftp.Connect(QStringLiteral("127.0.0.1"), port, QStringLiteral("ann"),
            QString::fromLatin1(TOxFtpTestServer::WriterPassword));
        ftp.MakeDirPath(target);
        ftp.ChangeDir(target);
        for (const QString& name : names)
            ftp.StoreFile(QDir(folder).filePath(name), name);
        ftp.Disconnect();
    } catch (const EOxFtpError& error) {
        std::fprintf(stderr, "upload failed: %s\n", error.what());
        return 1;
    }
    std::printf("ms %.3f\n", clock.nsecsElapsed() / 1e6);
    return 0;
}

int FloorSide(quint16 port, const QString& folder, const QString& target)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"), QString::fromLatin1(FtplibSide), QString::number(port), folder, target });
    if (!python.waitForFinished(-1) || python.exitCode() != 0)
        return 1;
    std::fputs(python.readAllStandardOutput().constData(), stdout);
    return 0;
}

// OxRunBenchSide's run, reading the server's command lines meanwhile: a
// server whose output is not read stops at its next line.
bool RunSide(TOxFtpTestServer& server, const QStringList& arguments, QList<QByteArray>& lines)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForStarted(-1))
        return false;
    while (!child.waitForFinished(20))
        server.Commands();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return false;
    lines = child.readAllStandardOutput().split('\n');
    return true;
}

double SideMs(const QList<QByteArray>& lines)
{
    for (const QByteArray& line : lines)
        if (line.startsWith("ms "))
            return line.mid(3).toDouble();
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // A side: ftp_bench --side program|floor <port> <folder> <target>.
    if (arguments.value(1) == QLatin1String("--side")) {
        const quint16 port = quint16(arguments.value(3).toUInt());
        return arguments.value(2) == QLatin1String("program")
            ? ProgramSide(port, arguments.value(4), arguments.value(5))
            : FloorSide(port, arguments.value(4), arguments.value(5));
    }
    const int rounds = OxBenchRoundsOption(arguments);
    const QStringList plain = OxWithoutRoundsOption(arguments);
    const int count = plain.size() > 1 ? std::max(1, plain.value(1).toInt()) : 976;

    QTemporaryDir staged;
    QTemporaryDir served;
    StageFiles(staged.path(), count);
    TOxFtpTestServer server(served.path());
    if (!server.IsRunning()) {
        std::printf("ftp_bench: %s\n", qPrintable(server.ErrorText()));
        return 1;
    }
    std::printf("ftp_bench: %d files to pyftpdlib on loopback, %d rounds\n", count, rounds);
    TOxRoundRatio ratio;
    for (int round = 0; round < rounds; ++round) {
        double program = -1;
        double floor = -1;
        for (const QString& side : OxBenchRoundOrder({ QStringLiteral("program"), QStringLiteral("floor") }, round)) {
            const QString target = QStringLiteral("%1%2").arg(side).arg(round);
            QList<QByteArray> lines;
            if (!RunSide(server,
                    { QStringLiteral("--side"), side, QString::number(server.Port()), staged.path(), target }, lines)) {
                std::printf("the %s side failed\n", qPrintable(side));
                return 1;
            }
            (side == QLatin1String("program") ? program : floor) = SideMs(lines);
            if (QDir(QDir(served.path()).filePath(target)).entryList(QDir::Files).size() != count) {
                std::printf("the %s side did not store every file\n", qPrintable(side));
                return 1;
            }
        }
        ratio.Add(program, floor);
        std::printf("round %d: program %.0f ms (%.2f ms a file), ftplib %.0f ms (%.2f ms a file), ratio %.2f\n",
            round + 1, program, program / count, floor, floor / count, ratio.RoundRatio(round));
        std::fflush(stdout);
    }
    QList<double> programs;
    QList<double> floors;
    for (int round = 0; round < rounds; ++round) {
        programs << ratio.Program(round) / count;
        floors << ratio.Floor(round) / count;
    }
    std::printf("ms a file: program %s, ftplib %s; program / ftplib %s\n", qPrintable(OxSpreadText(programs, 2)),
        qPrintable(OxSpreadText(floors, 2)), qPrintable(ratio.Text()));
    return 0;
}
