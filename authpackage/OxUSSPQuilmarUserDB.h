#pragma once

#include "OxDateTime.h"
#include "OxUSSPQuilmarTypes.h"

#include <QString>

#include <memory>

class TOxSqliteDatabase;

// An engine error during a lookup; the caller answers SEC_E_INTERNAL_ERROR.
class EOxSSPQuilmarUserDBError : public EOxSSPQuilmarException {
public:
    using EOxSSPQuilmarException::EOxSSPQuilmarException;
};

// Error numbers Prepare leaves in the last error (OxGetLastError).
constexpr quint32 ERROR_NOT_SUPPORTED = 50;
constexpr quint32 ERROR_INVALID_NAME = 123;
constexpr quint32 ERROR_DIRECTORY = 267;

// A row of the users table, in the table's column order.
struct TOxSSPQuilmarUserRec {
    QString Id;
    QString UserName;
    // As stored: base64 of the RC2 ciphertext followed by a 64-byte salt.
    QString Password;
    TOxDateTime CreatedTimeStamp;
    TOxDateTime PasswordLastModifiedTimeStamp;
    bool Disabled = false;
    QString FullName;
    QString Descrip;
};

// The package's users, groups and memberships: three tables in one SQLite
// file in the database folder, encrypted with the table password. The
// database is open only during a preparation or a lookup, and the key is
// applied at each opening, so a folder that gets its tables after the start
// is read like any other; no connection is left for the library's unloading
// to close. The package only reads the users; whoever administers them
// writes the file.
//
// A remote session (a database server) has no counterpart here: its settings
// are kept, Prepare checks them and answers ERROR_NOT_SUPPORTED, and a lookup
// raises "not available".
//
// Not thread-safe: the credential manager serialises every use.
class TOxSSPQuilmarUserDB {
public:
    static const QString DatabaseFileName;
    static const QString UsersTable;
    static const QString GroupsTable;
    static const QString GroupMembersTable;
    static const QString RemoteUserName;

    TOxSSPQuilmarUserDB();
    ~TOxSSPQuilmarUserDB();
    TOxSSPQuilmarUserDB(const TOxSSPQuilmarUserDB&) = delete;
    TOxSSPQuilmarUserDB& operator=(const TOxSSPQuilmarUserDB&) = delete;

    // "SSPQuilmarCred_<n>", n counting the objects of the process from 1.
    const QString& SessionName() const { return FSessionName; }
    QString DatabaseName() const { return FSessionName + QStringLiteral("_DB"); }

    const QString& GetDirectory() const { return FDirectory; }
    // A trailing path delimiter is removed; another folder disconnects.
    void SetDirectory(const QString& directory);
    const QString& GetPrivateDirectory() const { return FPrivateDirectory; }
    // Another folder closes the session.
    void SetPrivateDirectory(const QString& directory);
    bool GetRemoteSession() const { return FRemoteSession; }
    void SetRemoteSession(bool remote);
    const QString& GetRemoteDatabaseName() const { return FRemoteDatabaseName; }
    void SetRemoteDatabaseName(const QString& name) { FRemoteDatabaseName = name; }
    const QString& GetRemoteHost() const { return FRemoteHost; }
    void SetRemoteHost(const QString& host) { FRemoteHost = host; }
    qint32 GetRemotePort() const { return FRemotePort; }
    void SetRemotePort(qint32 port) { FRemotePort = port; }
    const QString& GetRemoteUser() const { return FRemoteUser; }
    void SetRemoteUser(const QString& user) { FRemoteUser = user; }
    bool HasRemotePassword() const { return !FRemotePassword.isEmpty(); }
    // The copy held before is wiped.
    void SetRemotePassword(const QByteArray& password);

    // The file in the folder; empty without a folder.
    QString DatabaseFile() const;

    // Without creating: opens the database when the folder holds it with the
    // users table; always true. With creating: checks the settings (false
    // with ERROR_INVALID_NAME or ERROR_DIRECTORY in the last error), makes
    // the folders, and creates whatever table is missing.
    bool Prepare(bool create);
    // Looks the user up ignoring case (Unicode case folding), twice when the
    // first search finds nothing. Raises EOxSSPQuilmarUserDBError on an engine
    // error, after which the next lookup connects anew.
    bool FindUser(const QString& userName, TOxSSPQuilmarUserRec& rec);

private:
    void Disconnect();
    // Opens the file with the table password; false when it does not exist.
    bool Connect(bool create);
    bool UsersTableExists();
    bool Search(const QString& userName, TOxSSPQuilmarUserRec& rec);
    void CreateTables();

    QString FSessionName;
    QString FDirectory;
    QString FPrivateDirectory;
    bool FRemoteSession = false;
    QString FRemoteDatabaseName;
    QString FRemoteHost;
    qint32 FRemotePort = 0;
    QString FRemoteUser;
    QByteArray FRemotePassword;
    std::unique_ptr<TOxSqliteDatabase> FDatabase;
};
