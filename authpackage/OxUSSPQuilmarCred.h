#pragma once

#include "OxUSSPQuilmarTypes.h"
#include "OxUSSPQuilmarUserDB.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// One credential handle's credential. The password lives as long as the
// credential and is wiped with it.
struct TOxSSPQuilmarCredItem {
    ~TOxSSPQuilmarCredItem();

    uint32_t Number = 0;
    uint32_t Use = 0;
    QByteArray UserName;
    QByteArray Password;
};

// What a caller's identity gave; the password is wiped with the object.
struct TOxSSPQuilmarIdentity {
    ~TOxSSPQuilmarIdentity();

    QByteArray UserName;
    QByteArray Password;
};

// An identity structure: ANSI texts as they stand, UTF-16 texts converted;
// null pointers give empty texts. The domain is not used.
TOxSSPQuilmarIdentity OxReadIdentity(const void* authData);

enum TOxSSPPasswordLookup { plFound, plRefused, plError };

// The credentials of the process. One per process: a second raises.
class TOxSSPQuilmarCredMgr {
public:
    TOxSSPQuilmarCredMgr();
    ~TOxSSPQuilmarCredMgr();
    TOxSSPQuilmarCredMgr(const TOxSSPQuilmarCredMgr&) = delete;
    TOxSSPQuilmarCredMgr& operator=(const TOxSSPQuilmarCredMgr&) = delete;

    // The identity's user name, else the principal, else the process user's
    // login name.
    SECURITY_STATUS AcquireCredentialsHandle(const QByteArray& principal, uint32_t credentialUse,
        const TOxSSPQuilmarIdentity* identity, PCredHandle credential, PTimeStamp expiry);
    SECURITY_STATUS FreeCredentialsHandle(PCredHandle credential);
    SECURITY_STATUS QueryCredentialsAttributes(PCredHandle credential, uint32_t attribute, void* buffer, bool wide);

    // The credential stays valid for the holder even when freed meanwhile.
    std::shared_ptr<TOxSSPQuilmarCredItem> FindCredential(uint32_t number);
    // The plain password of an enabled user whose stored password decrypts;
    // plError for an engine error (the message in errorText, never a secret).
    TOxSSPPasswordLookup GetUserPassword(const QByteArray& userName, QByteArray& password, QString& errorText);

    void Configure(const TOxSSPQuilmarConfig& config);
    // Never raises; the answer and the last error tell how it went.
    bool PrepareUserDB(bool create);
    // Under the manager's lock for the whole call.
    template <class F> auto WithUserDB(F&& work)
    {
        std::lock_guard lock(FLock);
        return work(FUserDB);
    }

    // The login name of the process's user; empty when it cannot be had.
    static QByteArray ProcessUserName();
    // The stored form's decryption with the column key; false on any error.
    static bool DecryptPassword(const QString& stored, QByteArray& password);
    // The stored form of a password, for whoever writes the users table.
    static QString EncryptPassword(const QByteArray& password);

private:
    std::recursive_mutex FLock;
    std::vector<std::shared_ptr<TOxSSPQuilmarCredItem>> FCredentials;
    std::atomic<uint32_t> FLastNumber { 1 };
    TOxSSPQuilmarUserDB FUserDB;
};
