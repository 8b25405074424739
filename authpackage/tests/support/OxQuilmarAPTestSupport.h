#pragma once

#include "OxSspi.h"
#include "OxTestSupport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class TOxSSPILib;

// A temporary registry root, state folder and user database folder for one
// test. The package reads its configuration when the library loads, so a
// test writes it before LoadLibrary.
class TOxQuilmarAPTestHive {
public:
    TOxQuilmarAPTestHive();
    ~TOxQuilmarAPTestHive();

    QString Path(const QString& name) const { return FFolder.filePath(name); }
    QString DBFolder() const { return Path(QStringLiteral("userdb")); }

    // Values of the package's configuration key.
    void WriteString(const QString& name, const QString& value);
    void WriteInteger(const QString& name, qint32 value);
    // DBDirectory and TmpDirectory of the test's folders.
    void ConfigureLocalDB();
    // Creates the debug log's folder, so that the package writes its log.
    void EnableDebugLog();
    QString DebugLogText() const;

private:
    QTemporaryDir FFolder;
    std::unique_ptr<TOxScopedEnvironment> FRegistryRoot;
    std::unique_ptr<TOxScopedEnvironment> FStateHome;
};

struct TOxTestUser {
    QString Name;
    QByteArray Password;
    bool Disabled = false;
};

// Creates the package's tables in the folder (with its table password) and
// adds the users with their passwords in the stored form.
void OxMakeQuilmarUserDB(const QString& folder, const QList<TOxTestUser>& users);
void OxAddQuilmarUser(const QString& folder, const TOxTestUser& user);

// The package library loaded the way the program loads it.
std::shared_ptr<TOxSSPILib> OxLoadQuilmarAP();
// The wide table of the loaded library.
PSecurityFunctionTableW OxQuilmarAPWideTable();

// One client and one server context of a table, driven message by message.
class TOxQuilmarHandshake {
public:
    explicit TOxQuilmarHandshake(PSecurityFunctionTableA table, uint32_t dataRep = SECURITY_NATIVE_DREP);
    ~TOxQuilmarHandshake();

    // Outbound credentials with an ANSI identity; inbound ones without.
    SECURITY_STATUS AcquireClient(const QByteArray& user, const QByteArray& password);
    SECURITY_STATUS AcquireServer();

    // Client step; the output buffer has outputSize bytes.
    SECURITY_STATUS ClientStep(const QByteArray& input, QByteArray& output, uint32_t outputSize = 316);
    SECURITY_STATUS ServerStep(const QByteArray& input, QByteArray& output, uint32_t outputSize = 316);
    // The whole exchange; the last server status.
    SECURITY_STATUS Run();
    // Both credentials and the whole exchange; the first status that fails.
    SECURITY_STATUS Logon(const QByteArray& user, const QByteArray& password);

    QByteArray ServerUserName();

    PSecurityFunctionTableA Table;
    uint32_t DataRep;
    CredHandle ClientCred {};
    CredHandle ServerCred {};
    CtxtHandle ClientContext {};
    CtxtHandle ServerContext {};
    bool HasClientContext = false;
    bool HasServerContext = false;
    QByteArray Type1;
    QByteArray Type2;
    QByteArray Type3;
};
