#pragma once

// The openssl command-line tool as an implementation of the ciphers and
// hashes that is independent of ours: known-answer tests compute their
// expected bytes with it at run time. Tests skip when it is not installed.

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <optional>

#define SKIP_WITHOUT_OPENSSL()                                                                                         \
    do {                                                                                                               \
        if (OpensslProgram().isEmpty())                                                                                \
            GTEST_SKIP() << "the openssl command is not installed";                                                    \
    } while (false)

inline QString OpensslProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("openssl"));
}

// The standard output of the command, or nothing when it failed.
inline std::optional<QByteArray> RunOpenssl(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(OpensslProgram(), arguments);
    if (!process.waitForStarted(10000))
        return std::nullopt;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

inline std::optional<QByteArray> OpensslMd5(const QByteArray& data)
{
    return RunOpenssl({ QStringLiteral("dgst"), QStringLiteral("-md5"), QStringLiteral("-binary") }, data);
}

// A cipher of the enc command (such as "-rc2-cbc") with a hexadecimal key
// and a zero initial vector of the block size.
inline std::optional<QByteArray> OpensslCipher(
    const QString& cipher, const QByteArray& key, const QByteArray& input, bool decrypt = false, int blockBytes = 8)
{
    QStringList arguments { QStringLiteral("enc"), cipher, QStringLiteral("-provider"), QStringLiteral("legacy"),
        QStringLiteral("-provider"), QStringLiteral("default"), QStringLiteral("-K"), QString::fromLatin1(key.toHex()),
        QStringLiteral("-iv"), QString(blockBytes * 2, QLatin1Char('0')) };
    if (decrypt)
        arguments.append(QStringLiteral("-d"));
    return RunOpenssl(arguments, input);
}
