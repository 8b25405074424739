/*
 * Builds Outlook message files by laying the entries out as a scratch folder tree and handing its
 * top-level names to the gsf tool, and lists a finished file's streams by running olefile in
 * Python. The small encoders make the stream names, property records, text and times that go into
 * the entries. A scoped temporary folder lets a test see what lands in TMPDIR.
 */
#include "support/OxMsgTestFiles.h"

#include "OxTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimeZone>
#include <QtEndian>

bool OxMakeMsgWithGsf(const QString& file, const QList<TOxMsgTestEntry>& entries, QString* error)
{
    const QString tree = file + QStringLiteral(".tree");
    QDir(tree).removeRecursively();
    QDir().mkpath(tree);
    QStringList top;
    for (const TOxMsgTestEntry& entry : entries) {
        const QString path = tree + u'/' + entry.Path;
        const QString first = entry.Path.section(u'/', 0, 0);
        // Entries that share a first path part, such as two streams of one attachment, must give
        // gsf one argument, not two.
        if (!top.contains(first))
            top.append(first);
        if (entry.Storage) {
            QDir().mkpath(path);
            continue;
        }
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(entry.Bytes) != entry.Bytes.size())
            return false;
    }
    QStringList args { QStringLiteral("createole"), file };
    for (const QString& name : top)
        args.append(tree + u'/' + name);
    // A file left from an earlier run would satisfy the isFile check below even if gsf wrote
    // nothing.
    QFile::remove(file);
    QProcess gsf;
    gsf.setProcessChannelMode(QProcess::MergedChannels);
    gsf.start(QStringLiteral("gsf"), args);
    const bool finished = gsf.waitForFinished(60000);
    const QByteArray output = gsf.readAll();
    QDir(tree).removeRecursively();
    if (!finished || gsf.exitStatus() != QProcess::NormalExit || gsf.exitCode() != 0 || !QFileInfo(file).isFile()) {
        if (error)
            *error = QString::fromUtf8(output);
        return false;
    }
    return true;
}

QByteArray OxMsgUnicode(const QString& text)
{
    // size() counts UTF-16 units, so "ab" gives 4 bytes; no terminator is added.
    QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
}

QByteArray OxMsgPropsStream(int headerSize, const QList<QPair<quint32, quint64>>& values)
{
    QByteArray bytes(headerSize, '\0');
    for (const auto& [tag, value] : values) {
        // Tag at offset 0, flags at 4, value at 8; a 32-bit value lands in the low half of the
        // last eight bytes.
        uchar entry[16] = {};
        qToLittleEndian<quint32>(tag, entry);
        qToLittleEndian<quint32>(0x6, entry + 4);
        qToLittleEndian<quint64>(value, entry + 8);
        bytes.append(reinterpret_cast<const char*>(entry), 16);
    }
    return bytes;
}

QString OxMsgSubstg(quint32 tag)
{
    // toUpper applies to the digits alone, so the prefix keeps its lower case; 0x1A001F is padded
    // to "001A001F".
    return QStringLiteral("__substg1.0_") + QStringLiteral("%1").arg(tag, 8, 16, QLatin1Char('0')).toUpper();
}

quint64 OxMsgFileTime(const QString& utc)
{
    QDateTime time = QDateTime::fromString(utc, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The text is parsed as local time; this keeps the clock reading and changes just the zone.
    // "1970-01-01 00:00:00" then gives 116444736000000000.
    time.setTimeZone(QTimeZone::utc());
    // 100-nanosecond steps since 1601-01-01.
    return quint64(time.toMSecsSinceEpoch() + 11644473600000LL) * 10000ULL;
}

std::optional<QByteArray> OxOlefileListing(const QString& file)
{
    static const QString script = QStringLiteral(R"(
import sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
print(ole.root.clsid)
for path in ole.listdir(streams=True, storages=False):
    print('/'.join(path), ole.get_size('/'.join(path)))
)");
    return OxRunPython(script, {}, { file });
}

// FDir is declared first, so its path exists when TMPDIR is set, and it is destroyed after both
// environment objects.
TOxOwnTmpDir::TOxOwnTmpDir()
    : FTmp(std::make_unique<TOxScopedEnvironment>("TMPDIR", FDir.path()))
    , FRuntime(std::make_unique<TOxScopedEnvironment>("XDG_RUNTIME_DIR", QByteArray()))
{
}

TOxOwnTmpDir::~TOxOwnTmpDir() = default;
