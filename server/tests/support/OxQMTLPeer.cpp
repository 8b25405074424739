/*
 * Runs a Python script as the server side of a test. The constructor writes the steps to a
 * temporary JSON file, starts the process on it and keeps the port it obtains. The process reports
 * on standard output, one line per record, and Records collects these lines until enough of one
 * kind have come. The static functions build the JSON steps, with byte strings in hex because JSON
 * has no type for raw bytes.
 */
#include "OxQMTLPeer.h"

#include "OxPythonPeer.h"
#include "OxTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtEndian>

namespace {

constexpr int StartPatienceMs = 10000;

QString ScriptPath()
{
    // The compiler may have been given a relative path, in which case __FILE__ is relative too and
    // says nothing about where the tests run.
    const QString sourceFolder = QFileInfo(QString::fromUtf8(__FILE__)).path();
    QStringList candidates;
    if (QDir::isAbsolutePath(sourceFolder))
        candidates << QDir(sourceFolder).filePath(QStringLiteral("qmtl_peer.py"));
    QDir folder(QCoreApplication::applicationDirPath());
    // Looks in the program's folder and up to three folders above it, so the script is also found
    // from a nested build folder.
    for (int level = 0; level < 4; ++level) {
        if (!QDir::isAbsolutePath(sourceFolder))
            candidates << QDir::cleanPath(folder.filePath(sourceFolder + QStringLiteral("/qmtl_peer.py")));
        candidates << folder.filePath(QStringLiteral("server/tests/support/qmtl_peer.py"));
        if (!folder.cdUp())
            break;
    }
    for (const QString& candidate : candidates)
        if (QFileInfo::exists(candidate))
            return candidate;
    return {};
}

} // namespace

// Failures here do not throw. They leave a text in FErrorText and the port at 0, so IsRunning
// returns false.
TOxQMTLPeer::TOxQMTLPeer(const QJsonArray& steps, const QByteArray& password)
{
    OxEnsureCoreApplication();
    const QString script = ScriptPath();
    if (script.isEmpty()) {
        FErrorText = QStringLiteral("qmtl_peer.py not found");
        return;
    }
    const QString scriptFile = FFolder.filePath(QStringLiteral("steps.json"));
    QFile file(scriptFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(steps).toJson()) < 0) {
        FErrorText = QStringLiteral("cannot write the steps");
        return;
    }
    // Closing writes out what is still buffered, so the process started next finds the complete
    // file.
    file.close();
    FPort = OxStartPythonPeer(FProcess,
        QStringList { script, QStringLiteral("--script"), scriptFile, QStringLiteral("--password-hex"),
            QString::fromLatin1(password.toHex()) },
        FPending, FErrorText, StartPatienceMs);
}

TOxQMTLPeer::~TOxQMTLPeer()
{
    OxStopPythonPeer(FProcess);
}

void TOxQMTLPeer::ReadOutput()
{
    FPending += FProcess.readAllStandardOutput();
    qsizetype lineEnd;
    // Only complete lines are taken. If "CLOSED {}\nPAY" has arrived, one record is added and
    // "PAY" waits in FPending for the rest of its line.
    while ((lineEnd = FPending.indexOf('\n')) >= 0) {
        const QByteArray line = FPending.left(lineEnd).trimmed();
        FPending.remove(0, lineEnd + 1);
        // A line without a blank is a kind on its own and gets an empty object.
        const qsizetype blank = line.indexOf(' ');
        const QString kind = QString::fromLatin1(blank < 0 ? line : line.left(blank));
        const QJsonObject record = blank < 0 ? QJsonObject() : QJsonDocument::fromJson(line.mid(blank + 1)).object();
        FRecords.append({ kind, record });
    }
}

// May return fewer than minCount records, when the time runs out or the process has ended, so
// callers have to check the size. Records are not used up: a later call returns them again.
QList<QJsonObject> TOxQMTLPeer::Records(const QString& kind, int minCount, int patienceMs)
{
    const QDeadlineTimer deadline(patienceMs);
    QList<QJsonObject> found;
    for (;;) {
        ReadOutput();
        // FRecords is searched from its start in each round, so earlier matches have to go or they
        // would be listed twice.
        found.clear();
        for (const auto& [recordKind, record] : FRecords)
            if (recordKind == kind)
                found << record;
        if (found.size() >= minCount || deadline.hasExpired() || FProcess.state() != QProcess::Running)
            return found;
        // Short waits let the loop check the deadline and the process state again even when no
        // output comes.
        FProcess.waitForReadyRead(50);
    }
}

QJsonObject TOxQMTLPeer::Packet(qint32 code, const QByteArray& body, bool encrypted, const QByteArray& session)
{
    QJsonObject packet { { QStringLiteral("code"), code },
        { QStringLiteral("body"), QString::fromLatin1(body.toHex()) }, { QStringLiteral("encrypted"), encrypted } };
    // The key is left out for an empty session, so the script can tell "none given" from a value.
    if (!session.isEmpty())
        packet.insert(QStringLiteral("session"), QString::fromLatin1(session.toHex()));
    return packet;
}

QJsonObject TOxQMTLPeer::Raw(const QByteArray& bytes)
{
    return { { QStringLiteral("raw"), QString::fromLatin1(bytes.toHex()) } };
}

QJsonObject TOxQMTLPeer::Receive(const QJsonArray& replies, bool closeAfter)
{
    return { { QStringLiteral("recv"), QStringLiteral("packet") }, { QStringLiteral("reply"), replies },
        { QStringLiteral("then"), closeAfter ? QStringLiteral("close") : QStringLiteral("keep") } };
}

QByteArray OxPeerPattern(qint64 size)
{
    QByteArray bytes(size, '\0');
    // The values repeat every 251 bytes, not 256, so a block displaced by 256 bytes does not
    // match: byte 0 is 0, but byte 256 is 5.
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

QByteArray OxField(const QByteArray& bytes)
{
    // For "ab" the result is 02 00 00 00 61 62, the same on any host byte order.
    char count[4];
    qToLittleEndian<qint32>(qint32(bytes.size()), count);
    return QByteArray(count, 4) + bytes;
}

QByteArray OxIntField(qint32 value)
{
    // An integer is a field like any other, with its own count: 1 becomes 04 00 00 00 01 00 00 00.
    char bytes[4];
    qToLittleEndian<qint32>(value, bytes);
    return OxField(QByteArray(bytes, 4));
}
