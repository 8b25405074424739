/*
 * Hands out numbered credential handles and looks up user passwords in a database, both through
 * one manager object per process. A caller's identity structure is read into byte strings, which
 * go into a shared item; the item's number travels in the handle's dwUpper, and querying and
 * freeing find the item again by it. Stored passwords pass through a crypt service set up alike
 * for both directions. One recursive mutex, FLock, guards the credential list and the user
 * database.
 */
#include "OxUSSPQuilmarCred.h"

#include "OxUCryptService.h"

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> gCredMgrExists { false };

// Encryption and decryption both pass this length, so changing it makes the passwords already
// stored unreadable.
constexpr quint32 SaltLength = 64;

// A null handle gives 0, which matches no early credential: the counter starts at 1 and is raised
// before use, so the first handle carries 2.
uint32_t HandleNumber(const PCredHandle handle)
{
    return handle ? uint32_t(handle->dwUpper) : 0;
}

void PrepareColumnService(TOxCryptService& service)
{
    service.SetProviderName(QString::fromLatin1(MS_ENHANCED_PROV));
    service.SetHashAlgorithm(CALG_MD5);
    service.SetCryptAlgorithm(CALG_RC2);
    service.SetKeyLength(128);
    service.SetUseKeyContainer(false);
    QByteArray key = TOxSSPQuilmarSecrets::ColumnKey();
    service.SetPassword(key);
    OxSSPWipe(key);
    service.Init();
}

} // namespace

TOxSSPQuilmarCredItem::~TOxSSPQuilmarCredItem()
{
    OxSSPWipe(Password);
}

TOxSSPQuilmarIdentity::~TOxSSPQuilmarIdentity()
{
    OxSSPWipe(Password);
}

TOxSSPQuilmarIdentity OxReadIdentity(const void* authData)
{
    TOxSSPQuilmarIdentity identity;
    if (!authData)
        return identity;
    // The ANSI and wide structures differ only in the character type of their pointers, so Flags
    // can be read through either. With both flags set ANSI wins; with neither, the identity stays
    // empty.
    const auto* ansi = static_cast<const SEC_WINNT_AUTH_IDENTITY_A*>(authData);
    if (ansi->Flags & SEC_WINNT_AUTH_IDENTITY_ANSI) {
        if (ansi->User)
            identity.UserName = QByteArray(reinterpret_cast<const char*>(ansi->User), qsizetype(ansi->UserLength));
        if (ansi->Password)
            identity.Password
                = QByteArray(reinterpret_cast<const char*>(ansi->Password), qsizetype(ansi->PasswordLength));
    } else if (ansi->Flags & SEC_WINNT_AUTH_IDENTITY_UNICODE) {
        const auto* wide = static_cast<const SEC_WINNT_AUTH_IDENTITY_W*>(authData);
        // The lengths count UTF-16 units, not bytes, and no terminator is needed.
        if (wide->User)
            identity.UserName
                = QString::fromUtf16(reinterpret_cast<const char16_t*>(wide->User), qsizetype(wide->UserLength))
                      .toUtf8();
        if (wide->Password) {
            QString password = QString::fromUtf16(
                reinterpret_cast<const char16_t*>(wide->Password), qsizetype(wide->PasswordLength));
            identity.Password = password.toUtf8();
            // The UTF-16 text is a second plain copy of the password, so it is wiped once
            // converted.
            OxSSPWipe(password);
        }
    }
    return identity;
}

TOxSSPQuilmarCredMgr::TOxSSPQuilmarCredMgr()
{
    // exchange sets the flag and returns its old value in one step, so of two threads constructing
    // at once only one gets through. The loser's destructor does not run, which leaves the flag
    // set for the winner.
    if (gCredMgrExists.exchange(true))
        throw EOxSSPQuilmarException(QStringLiteral("There can only be one instance of the Credentials Manager."));
}

TOxSSPQuilmarCredMgr::~TOxSSPQuilmarCredMgr()
{
    {
        // The inner scope releases the mutex before the destructor goes on to destroy it as a
        // member.
        std::lock_guard lock(FLock);
        FCredentials.clear();
    }
    gCredMgrExists = false;
}

QByteArray TOxSSPQuilmarCredMgr::ProcessUserName()
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    // A user without an entry gives 0 with found left null, so both are checked. The name points
    // into buffer and is copied before that goes.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    // Up to 260 characters, as the logon name is asked for.
    return QByteArray(found->pw_name).left(260);
}

SECURITY_STATUS TOxSSPQuilmarCredMgr::AcquireCredentialsHandle(const QByteArray& principal, uint32_t credentialUse,
    const TOxSSPQuilmarIdentity* identity, PCredHandle credential, PTimeStamp expiry)
{
    if (!credential)
        return SEC_E_INSUFFICIENT_MEMORY;
    auto item = std::make_shared<TOxSSPQuilmarCredItem>();
    if (identity) {
        item->UserName = identity->UserName;
        item->Password = identity->Password;
        // Assignment lets both byte arrays share one buffer; detaching gives the item its own
        // bytes, apart from those wiped with the identity.
        item->Password.detach();
    }
    if (item->UserName.isEmpty())
        item->UserName = principal;
    // Each failure return comes before the item is listed, so a refused call leaves no credential
    // behind and the handle unwritten.
    if (!(credentialUse & (SECPKG_CRED_INBOUND | SECPKG_CRED_OUTBOUND)))
        return SEC_E_UNKNOWN_CREDENTIALS;
    if (item->UserName.isEmpty()) {
        item->UserName = ProcessUserName();
        if (item->UserName.isEmpty())
            return SEC_E_INTERNAL_ERROR;
    }
    item->Use = credentialUse;
    item->Number = ++FLastNumber;
    {
        std::lock_guard lock(FLock);
        FCredentials.push_back(item);
    }
    credential->dwUpper = item->Number;
    if (expiry)
        *expiry = QuilmarNeverExpires;
    return SEC_E_OK;
}

SECURITY_STATUS TOxSSPQuilmarCredMgr::FreeCredentialsHandle(PCredHandle credential)
{
    const uint32_t number = HandleNumber(credential);
    std::lock_guard lock(FLock);
    for (auto it = FCredentials.rbegin(); it != FCredentials.rend(); ++it) {
        if ((*it)->Number == number) {
            // A reverse iterator's base() lies one element past the one it refers to, hence the
            // step. With three items and a match on the last, it.base() is end() and
            // next(it).base() is index 2. Erasing drops only the manager's reference; the password
            // is wiped when the last holder lets go.
            FCredentials.erase(std::next(it).base());
            return SEC_E_OK;
        }
    }
    return SEC_E_INVALID_HANDLE;
}

std::shared_ptr<TOxSSPQuilmarCredItem> TOxSSPQuilmarCredMgr::FindCredential(uint32_t number)
{
    std::lock_guard lock(FLock);
    for (auto it = FCredentials.rbegin(); it != FCredentials.rend(); ++it)
        if ((*it)->Number == number)
            return *it;
    return nullptr;
}

SECURITY_STATUS TOxSSPQuilmarCredMgr::QueryCredentialsAttributes(
    PCredHandle credential, uint32_t attribute, void* buffer, bool wide)
{
    if (attribute != SECPKG_CRED_ATTR_NAMES)
        return SEC_E_UNSUPPORTED_FUNCTION;
    if (!buffer)
        return SEC_E_INSUFFICIENT_MEMORY;
    const std::shared_ptr<TOxSSPQuilmarCredItem> item = FindCredential(HandleNumber(credential));
    if (!item)
        return SEC_E_INVALID_HANDLE;
    if (wide) {
        SEC_WCHAR* name = OxNewTextBlockW(QString::fromUtf8(item->UserName));
        if (!name)
            return SEC_E_INSUFFICIENT_MEMORY;
        // The block is not freed here; the structure carries it out to the caller.
        static_cast<SecPkgCredentials_NamesW*>(buffer)->sUserName = name;
    } else {
        SEC_CHAR* name = OxNewTextBlockA(item->UserName);
        if (!name)
            return SEC_E_INSUFFICIENT_MEMORY;
        static_cast<SecPkgCredentials_NamesA*>(buffer)->sUserName = name;
    }
    return SEC_E_OK;
}

bool TOxSSPQuilmarCredMgr::DecryptPassword(const QString& stored, QByteArray& password)
{
    try {
        TOxCryptService service;
        PrepareColumnService(service);
        QString text;
        // The salt position has to agree with the one EncryptPassword writes. On failure password
        // keeps its former value.
        if (!service.DecryptStringFromBase64(stored, QString(), smSaltAtEnd, SaltLength, text, true))
            return false;
        password = text.toUtf8();
        OxSSPWipe(text);
        return true;
    } catch (...) {
        return false;
    }
}

QString TOxSSPQuilmarCredMgr::EncryptPassword(const QByteArray& password)
{
    TOxCryptService service;
    PrepareColumnService(service);
    QString data;
    QString signature;
    if (!service.EncryptToBase64(password, smNewSalt, SaltLength, spSaltBehind, data, signature))
        throw EOxSSPQuilmarException(QStringLiteral("The password cannot be encrypted."));
    // Only the data is returned; the signature is dropped, and DecryptPassword passes an empty
    // one.
    return data;
}

TOxSSPPasswordLookup TOxSSPQuilmarCredMgr::GetUserPassword(
    const QByteArray& userName, QByteArray& password, QString& errorText)
{
    std::lock_guard lock(FLock);
    TOxSSPQuilmarUserRec rec;
    try {
        // An unknown user, a password that does not decrypt and a disabled user all give plRefused
        // with errorText untouched, so the caller cannot tell them apart.
        if (!FUserDB.FindUser(QString::fromUtf8(userName), rec))
            return plRefused;
    } catch (const EOxSSPQuilmarUserDBError& error) {
        errorText = error.Message();
        return plError;
    }
    QByteArray plain;
    if (!DecryptPassword(rec.Password, plain))
        return plRefused;
    if (rec.Disabled) {
        OxSSPWipe(plain);
        return plRefused;
    }
    // The buffer is shared, not duplicated, so wiping it is left to the caller.
    password = plain;
    return plFound;
}

void TOxSSPQuilmarCredMgr::Configure(const TOxSSPQuilmarConfig& config)
{
    // Held across all the setters, so a lookup on another thread does not meet half-changed
    // settings.
    std::lock_guard lock(FLock);
    FUserDB.SetDirectory(config.DBDirectory);
    FUserDB.SetPrivateDirectory(config.TmpDirectory);
    FUserDB.SetRemoteSession(config.RemoteSession);
    FUserDB.SetRemoteDatabaseName(config.RemoteDatabaseName);
    FUserDB.SetRemoteHost(config.RemoteHostName);
    FUserDB.SetRemotePort(config.RemotePort);
    if (config.RemoteSession) {
        FUserDB.SetRemoteUser(TOxSSPQuilmarUserDB::RemoteUserName);
        QByteArray password = TOxSSPQuilmarSecrets::RemotePassword();
        FUserDB.SetRemotePassword(password);
        OxSSPWipe(password);
    }
}

bool TOxSSPQuilmarCredMgr::PrepareUserDB(bool create)
{
    std::lock_guard lock(FLock);
    try {
        return FUserDB.Prepare(create);
    } catch (...) {
        // False covers both an exception and a plain false from Prepare.
        return false;
    }
}
