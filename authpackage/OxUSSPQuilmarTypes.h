#pragma once

#include "OxSspi.h"
#include "OxUExceptions.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class TOxCryptEngine;

// The package's own failures (a second manager). They never leave an entry
// point: every routine answers a status code instead.
class EOxSSPQuilmarException : public Exception {
public:
    using Exception::Exception;
};

constexpr uint32_t QuilmarMaxToken = 316;
constexpr uint32_t QuilmarCapabilities
    = SECPKG_FLAG_TOKEN_ONLY | SECPKG_FLAG_CONNECTION | SECPKG_FLAG_MULTI_REQUIRED | SECPKG_FLAG_CLIENT_ONLY;
constexpr TimeStamp QuilmarNeverExpires = 0x7FFFFFFFFFFFFFFFLL;
constexpr char QuilmarPackageName[] = "QuilmarAP";
constexpr char QuilmarPackageComment[] = "Quilmar Security Support Provider";

// The package's configuration key below the local machine's hive.
extern const QString QuilmarAPConfigKey;

struct TOxSSPQuilmarConfig {
    QString DBDirectory;
    QString TmpDirectory;
    bool RemoteSession = false;
    QString RemoteDatabaseName;
    QString RemoteHostName;
    // 0: the database engine's default.
    qint32 RemotePort = 0;
    bool UseQuilmarAuthService = false;
    QString AuthServerHostName;
    quint32 AuthServerPort = 0;
};

// Reads the configuration key read-only, each value only with its type, in
// the fixed order; the first error ends the reading and keeps what was read.
TOxSSPQuilmarConfig ReadQuilmarAPConfig();

// The built-in forms of the package's secrets, where a binary carries them:
// the package's library (what the program loads) does; the servers'
// programs do not, so nothing of theirs opens with a key that every copy
// of the program holds.
struct TOxSSPQuilmarBuiltIns {
    const char* TablePassword;
    const char* ColumnKey;
    const char* RelayPassword;
    const char* RemotePassword;
};
// Null unless the binary defines its own (this one is weak).
const TOxSSPQuilmarBuiltIns* OxSSPQuilmarBuiltIns();

// The package's secrets. Each is a string value of the configuration key
// holding the secret in the built-in form (base64 of the secret enciphered
// with the byte-stream cipher under the secret's own key); without it the
// built-in value holds where the binary carries one, else the secret is
// empty. Never logged; callers wipe the copies they get.
class TOxSSPQuilmarSecrets {
public:
    static const QString TablePasswordValue;
    static const QString ColumnKeyValue;
    static const QString RelayPasswordValue;
    static const QString RemotePasswordValue;

    // The user database's encryption password (8 characters).
    static QByteArray TablePassword();
    // The key of the user table's Password column (at most 16 characters).
    static QByteArray ColumnKey();
    // The password the forwarding broker logs on with as "quilmar".
    static QByteArray RelayPassword();
    // The remote database session's password.
    static QByteArray RemotePassword();
    // Writes a secret in the stored form as the value of the configuration
    // key (a server's own hive); raises EOxSSPQuilmarException when the key
    // cannot be written or the name is no secret's.
    static void Store(const QString& valueName, const QByteArray& secret);
    // Whether the configuration key holds the value.
    static bool IsStored(const QString& valueName);

private:
    static QByteArray Read(
        const QString& valueName, const char* TOxSSPQuilmarBuiltIns::*builtIn, quint16 cipherKey, qsizetype maxLength);
};

// Overwrites the bytes with zeros before they are released.
void OxSSPWipe(QByteArray& bytes);
void OxSSPWipe(QString& text);

// The debug log: $XDG_STATE_HOME/Quilmar/QuilmarAP/debug/SSPDebug.txt.
QString QuilmarAPDebugLogPath();

void OxInvalidateSecHandle(PSecHandle handle);

// Blocks handed out to callers (malloc), freed through FreeContextBuffer.
// Null when the memory cannot be had.
PSecPkgInfoA OxNewPackageInfoA();
PSecPkgInfoW OxNewPackageInfoW();
SEC_CHAR* OxNewTextBlockA(const QByteArray& text);
SEC_WCHAR* OxNewTextBlockW(const QString& text);

// Package names compare without regard to ASCII case.
bool OxIsQuilmarPackageName(const QByteArray& name);

// Texts the callers pass in; a null pointer is an empty text.
QByteArray OxAnsiText(const SEC_CHAR* text);
QString OxWideText(const SEC_WCHAR* text);

// MD5 and HMAC-MD5 (64-byte blocks, pads 0x36 and 0x5C, a longer key hashed
// first) on the engine's MD5. Raise EOxSSPQuilmarException on failure.
QByteArray OxQuilmarMD5(TOxCryptEngine& engine, const QByteArray& data);
QByteArray OxQuilmarHmacMD5(TOxCryptEngine& engine, const QByteArray& key, const QByteArray& data);
// R (16 bytes) followed by the nonce (8 bytes): H = MD5(P), K = HMAC(H, U),
// R = HMAC(K, challenge + nonce). Raises EOxSSPQuilmarException.
QByteArray OxQuilmarResponse(TOxCryptEngine& engine, const QByteArray& userName, const QByteArray& password,
    const QByteArray& challenge, const QByteArray& nonce);
