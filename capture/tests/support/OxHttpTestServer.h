#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs http_test_server.py (beside this file) on 127.0.0.1 for one test and
// stops it when destroyed. Any test program can use it by linking
// capture_testsupport; the script stays in this folder. See the script's head for its paths and options
// (fixture, Last-Modified, Basic authentication, proxy authentication,
// redirects to another host name) and for its request log lines.
class TOxHttpTestServer {
public:
    // Starts the server and waits for its port; IsRunning tells whether that worked.
    explicit TOxHttpTestServer(const QStringList& arguments = {});
    ~TOxHttpTestServer();
    TOxHttpTestServer(const TOxHttpTestServer&) = delete;
    TOxHttpTestServer& operator=(const TOxHttpTestServer&) = delete;

    bool IsRunning() const { return FPort != 0; }
    // Why the server is not running.
    QString ErrorText() const { return FErrorText; }
    quint16 Port() const { return FPort; }
    // "http://<host>:<port>" + path; path starts with "/".
    QString Url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const;

    // The request lines logged so far (see the script), waiting up to
    // patienceMs until there are at least minCount.
    QStringList Requests(int minCount = 0, int patienceMs = 5000);

    // The script's path: found next to this source file, also when the
    // compiler saw that file by a path relative to the build folder.
    static QString ScriptPath();

private:
    void ReadOutput();

    QProcess FProcess;
    QByteArray FPending;
    QStringList FRequests;
    quint16 FPort = 0;
    QString FErrorText;
};

// A test authority (ca.pem) and a certificate for 127.0.0.1 signed by it
// (server.pem, server.key) made in the folder with the openssl command.
bool OxMakeTestCertificates(const QString& folder);
