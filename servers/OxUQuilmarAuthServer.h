#pragma once

#include "OxUCvServices.h"
#include "OxUExceptions.h"
#include "OxUQMTLServer.h"

#include <QByteArray>
#include <QString>

#include <memory>

class TOxSqliteDatabase;

class EOxQuilmarServerError : public Exception {
public:
    using Exception::Exception;
};

// Result codes of the authentication server's answers.
enum : qint32 {
    qarOK = 0,
    qarNotFound = 11020,
    qarInvalidParameter = 11021,
    qarAccessDenied = 11022,
    qarServerException = 11023,
    qarInvalidMessage = 11024,
    qarAlreadyExists = 11025,
    qarInvalidOperation = 11026,
};

// The data folder of a server: $XDG_DATA_HOME/HLV/Quilmar/<name> unless one
// is given, mode 0700; its "server.ini" (mode 0600) and the private registry
// hive ("registry") that holds the security package's key.
class TOxServerDataFolder {
public:
    TOxServerDataFolder(const QString& serverName, const QString& folder);

    const QString& Path() const { return FPath; }
    QString FilePath(const QString& name) const;
    QString HivePath() const { return FilePath(QStringLiteral("registry")); }
    QString SettingsFile() const { return FilePath(QStringLiteral("server.ini")); }

    // Makes the folder (0700) and the settings file (0600) with the
    // defaults where they are missing; raises EOxQuilmarServerError. An
    // existing folder is taken only when it is a server's already (it holds
    // "server.ini") or empty: the permissions of someone else's folder are
    // never changed.
    void Prepare(const QString& defaultListen);
    // "Listen" of the settings file: HOST:PORT.
    QString Listen() const;
    bool BasicEnabled() const;
    int SessionIdleMinutes() const;
    // "RelayFrom": the addresses the relay request is taken from (the
    // repository servers'), loopback unless set.
    QStringList RelayAddresses() const;

private:
    QString FPath;
};

// Splits HOST:PORT; raises EOxQuilmarServerError on anything else.
void OxSplitHostPort(const QString& text, QString& host, quint16& port);

// Points the registry stand-in at the folder's private hive for the whole
// process; called before anything reads a setting.
void OxUseServerHive(const TOxServerDataFolder& folder);

// Writes the security package's key: its user database in the folder
// (DBDirectory, TmpDirectory), or relaying to an authentication server.
void OxConfigureQuilmarAPLocal(const QString& databaseFolder);
void OxConfigureQuilmarAPRelay(const QString& authHost, quint16 authPort);

// Letters and digits from the system's random source.
QByteArray OxRandomSecret(int length);
// The relay user's password: made at the authentication server's first
// start into this file of its data folder (mode 0600); the repository server
// is pointed at it.
extern const QString OxRelaySecretFileName;
// The file in the authentication server's default data folder.
QString OxDefaultRelaySecretFile();
// Reads the file and keeps the secret as the package's relay password in
// the process's hive; raises EOxQuilmarServerError when the file is
// missing, empty or open to others.
void OxUseRelaySecretFile(const QString& path);

// Users, groups and memberships in the security package's user database,
// written by the authentication server and read by the package.
class TOxQuilmarUserStore {
public:
    static const QString AdministratorsGroupName;
    static const QString RelayUserName;

    explicit TOxQuilmarUserStore(const QString& folder);
    ~TOxQuilmarUserStore();

    // Creates the tables where missing, the administrators group (the shared
    // id) and the relay user. A database made here gets table and column
    // keys of its own, kept in the process's hive (an existing database
    // keeps the keys it was made with, the built-in ones unless stored);
    // the relay user's password is the folder's relay secret, made when
    // missing.
    void Prepare();

    // Raise EOxQuilmarServerError ("already exists", "not found", ...).
    QString AddUser(const QString& userName, const QByteArray& password);
    QString AddGroup(const QString& groupName, const QString& groupId = QString());
    void AddMember(const QString& groupName, const QString& userName);
    void SetUserDisabled(const QString& userName, bool disabled);
    void SetPassword(const QString& userName, const QByteArray& password);
    // Removes the user and the user's memberships; the relay user stays.
    void RemoveUser(const QString& userName);
    void RemoveMember(const QString& groupName, const QString& userName);
    // Every user, by name.
    QList<TOxSSPQuilmarUserPublicRec> Users();

    bool UserById(const QString& id, TOxSSPQuilmarUserPublicRec& rec);
    bool UserByName(const QString& name, TOxSSPQuilmarUserPublicRec& rec);
    bool GroupById(const QString& id, TOxSSPQuilmarGroupRec& rec);
    bool GroupByName(const QString& name, TOxSSPQuilmarGroupRec& rec);
    bool IsMember(const QString& groupId, const QString& userId);

private:
    TOxSqliteDatabase& Database();
    bool ReadUser(const QString& where, const QString& key, TOxSSPQuilmarUserPublicRec& rec);
    bool ReadGroup(const QString& where, const QString& key, TOxSSPQuilmarGroupRec& rec);

    QString FFolder;
    std::unique_ptr<TOxSqliteDatabase> FDatabase;
};

// The authentication server: answers 2, 210, 211, 220, 221, 232 about the
// store's users and groups, and 203 (relayed log-on tokens, from the relay
// user at one of the relay addresses only) through the package's own server
// context.
class TOxQuilmarAuthServer : public TOxQMTLServer {
public:
    static constexpr quint16 DefaultPort = 65103;
    // A repository server throttles its clients itself: a relayed user's
    // failures pause only past this many in the window, which only a
    // guesser that has the relay secret reaches.
    static constexpr int RelayFreeFailures = 20;

    QStringList RelayAddresses { QStringLiteral("127.0.0.1"), QStringLiteral("::1") };

    TOxQuilmarAuthServer(TOxQMTLServerSettings settings, const QString& databaseFolder);
    ~TOxQuilmarAuthServer() override;

    TOxQuilmarUserStore& Store() { return FStore; }

protected:
    std::shared_ptr<TOxQMTLServerSession> CreateSession(const QString& userName) override;
    void HandleRequest(TOxQMTLServerCall& call) override;
    // A repository server relays each of its clients' log-ons over a
    // connection of its own: its address counts only against the total.
    int ConnectionLimitFor(const QString& peer) override;

private:
    void Serve(TOxQMTLServerCall& call, QByteArray& answer);
    void Relay(TOxQMTLServerCall& call, QByteArray& answer);

    std::mutex FStoreLock;
    TOxQuilmarUserStore FStore;
    TOxLogonThrottle FRelayThrottle;
};

QByteArray OxQuilmarUserRecFields(const TOxSSPQuilmarUserPublicRec& rec);
QByteArray OxQuilmarGroupRecFields(const TOxSSPQuilmarGroupRec& rec);
