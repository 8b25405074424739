#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// The loopback FTP server of capture/tests/support/ftp_test_server.py over a
// folder; users "ann" (may write) and "reader" (may only read). Not running
// (ErrorText says why) when python3 or pyftpdlib is missing.
class TOxFtpTestServer {
public:
    // A hostile server where the disk fills at 4096 bytes a file, or one that
    // drops the control connection when a file is being stored.
    enum TMode { fmNormal, fmDiskFull, fmDropOnStore };

    explicit TOxFtpTestServer(const QString& rootFolder, TMode mode = fmNormal);
    ~TOxFtpTestServer();

    bool IsRunning() const { return FPort != 0; }
    quint16 Port() const { return FPort; }
    QString ErrorText() const { return FErrorText; }
    // The commands received so far, as "CMD <command> <argument>".
    QStringList Commands();

    static constexpr const char* WriterPassword = "harbour-s3cret";
    static constexpr const char* ReaderPassword = "look";

private:
    QProcess FProcess;
    QByteArray FPending;
    QStringList FCommands;
    QString FErrorText;
    quint16 FPort = 0;
};
