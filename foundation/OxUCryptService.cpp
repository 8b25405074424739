/*
 * Encrypts and decrypts buffers, strings and stored field values through the Windows CryptoAPI,
 * with a session key derived from a password and an optional salt. A caller sets the algorithms
 * and password, then calls Init, which opens the provider and derives a first key. The Base64
 * methods go through TakeSalt, which settles the salt and derives the key again before the data
 * reaches EncryptLocked or DecryptLocked. FLock must be recursive, because methods that hold it
 * call others that take it again. Low-level failures come back as false plus a last-error code,
 * while Init and the field functions at the end turn them into exceptions.
 */
#include "OxUCryptService.h"

#include "OxPlatformRegistry.h"
#include "OxULogFile.h"
#include "OxUToolsEncoding.h"

#include <cstring>
#include <openssl/crypto.h>

namespace {

// Only keeps the password out of plain sight in memory; it protects nothing
// stored, so it is a constant of the program.
constexpr quint16 passwordMemoryKey = 0x0440;

// Each built-in text belongs to the cipher key declared after it: Read hands the two to
// DecipherBase64 together, so changing one means producing the other anew.
constexpr char fieldPasswordBuiltIn[] = "BGMtsCL/a+A/";
constexpr quint16 fieldPasswordCipherKey = 0x4938;
constexpr char proxyPasswordBuiltIn[] = "Z6r/1y0EI4HvAg==";
constexpr quint16 proxyPasswordCipherKey = 0x5288;
constexpr char authServerPasswordBuiltIn[] = "kQ3sCv9EkM0kGb9V";
constexpr quint16 authServerPasswordCipherKey = 0x6A31;
constexpr char reposServerPasswordBuiltIn[] = "mR9gBr7JaD6dFt7Q";
constexpr quint16 reposServerPasswordCipherKey = 0x5C47;

// Counted in bytes. Both field functions cut or place the salt by this length, so values already
// stored can be read only while it stays the same.
constexpr quint32 fieldSaltLength = 64;

// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about to be
// released. Calling data() on a shared QByteArray detaches it first, so a wipe reaches the
// original bytes only through their last owner.
void Wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// Lets a method set the error code and return in one statement; callers then read the reason
// through LastErrorText.
bool Fail(quint32 errorCode)
{
    OxSetLastError(errorCode);
    return false;
}

// Has to run before any other call that might replace the last error.
QString LastErrorText()
{
    return OxSysErrorMessage(OxGetLastError());
}

} // namespace

// Gives the engine the same starting algorithm as FHashAlgorithm, so the two agree even if
// SetHashAlgorithm is never called.
TOxCryptService::TOxCryptService()
{
    FEngine.SetHashAlgorithm(FHashAlgorithm);
}

TOxCryptService::~TOxCryptService()
{
    Wipe(FPassword);
    Wipe(FSalt);
}

// Stores the password enciphered; MakeSessionKey deciphers it for the short time it is needed. An
// existing session key is left alone, so a new password has no effect until MakeSessionKey runs
// again.
void TOxCryptService::SetPassword(const QByteArray& password)
{
    Wipe(FPassword);
    FPassword = EncipherString(password, passwordMemoryKey);
}

// The key depends on the password's bytes, so callers of the QByteArray overload must pass UTF-8
// to get the same key as here.
void TOxCryptService::SetPassword(const QString& password)
{
    QByteArray bytes = password.toUtf8();
    SetPassword(bytes);
    Wipe(bytes);
}

void TOxCryptService::SetHashAlgorithm(ALG_ID algorithm)
{
    FHashAlgorithm = algorithm;
    FEngine.SetHashAlgorithm(algorithm);
}

// Takes ownership of the key. Once one is set, DecryptLocked rejects data without a signature
// unless the caller skips the check; a null key turns verification off.
void TOxCryptService::SetVerificationKey(std::unique_ptr<TOxCryptKey> key)
{
    std::lock_guard lock(FLock);
    FVerificationKey = std::move(key);
}

void TOxCryptService::Log(const QString& line) const
{
    if (!FLogFile)
        return;
    try {
        FLogFile->WriteLine(line);
    } catch (const std::exception&) {
        // A trace that cannot be written must not stop the cryptography.
    }
}

// Can be called again: an existing provider and session key are kept, except that with a key
// container the provider is opened anew each time. Throws on failure instead of returning false.
void TOxCryptService::Init()
{
    std::lock_guard lock(FLock);
    if (!FEngine.GetProvider()) {
        // CRYPT_VERIFYCONTEXT opens the provider without a persistent key container. That is
        // enough for deriving keys, and it gives the container branch below a provider to ask
        // whether the named container exists.
        FEngine.SetProvider(FEngine.CreateProvider(QString(), FProviderName, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
        Log(QStringLiteral("Crypt Svc Prov created"));
    }
    if (FUseKeyContainer) {
        if (FKeyContainerName.isEmpty())
            throw EOxCryptServiceException(QStringLiteral("The cryptographic key container name is empty."));
        const bool exists = FEngine.GetProvider()->ContainerExists(FKeyContainerName);
        FEngine.FreeProvider();
        // CRYPT_NEWKEYSET fails for a container that is already there, and 0 fails for one that is
        // not, so the flag must follow the lookup. A missing container is logged as flags = 0x8.
        const quint32 flags = exists ? 0 : CRYPT_NEWKEYSET;
        Log(QStringLiteral("Crypt Svc Prov being created flags = 0x%1").arg(flags, 0, 16));
        try {
            FEngine.SetProvider(FEngine.CreateProvider(FKeyContainerName, FProviderName, PROV_RSA_FULL, flags));
        } catch (const Exception& error) {
            Log(QStringLiteral("Error creating svc prov. ") + error.Message());
            throw;
        }
    }
    // Without a password Init still succeeds, but encrypting and decrypting then fail with
    // ERROR_NO_USER_SESSION_KEY until a key is made.
    if (!FSessionKey && !FPassword.isEmpty() && !MakeSessionKey())
        throw EOxCryptServiceException(LastErrorText());
    if (FUseKeyContainer) {
        Log(QStringLiteral("Check if user key exists"));
        bool exists = false;
        // The return value tells whether the query worked, and exists tells whether there is a
        // key. Only a successful query that finds none may lead to a new key.
        if (!FEngine.HasUserKey(nullptr, AT_SIGNATURE, exists))
            throw EOxCryptServiceException(QStringLiteral("Error creating signature key.\r\n") + LastErrorText());
        if (!exists) {
            Log(QStringLiteral("Have to create an exportable signing key"));
            try {
                FEngine.GenerateKey(nullptr, AT_SIGNATURE, CRYPT_EXPORTABLE);
            } catch (const Exception& error) {
                throw EOxCryptServiceException(QStringLiteral("Error creating signature key.\r\n") + error.Message());
            }
            Log(QStringLiteral("New signing key created."));
        }
    }
    Log(QStringLiteral("CryptService Init exiting"));
}

// Keys go before the provider, because CryptoAPI key handles belong to the provider context they
// were made in. Password and salt stay, so a later Init can derive the session key again.
void TOxCryptService::ClearKeys()
{
    std::lock_guard lock(FLock);
    FSessionKey.reset();
    FVerificationKey.reset();
    FEngine.FreeProvider();
}

// Derives FSessionKey from the stored password, the current FSalt and the algorithm settings. It
// must run again after any of these change, since the key does not follow them by itself.
bool TOxCryptService::MakeSessionKey()
{
    std::lock_guard lock(FLock);
    if (FPassword.isEmpty())
        return Fail(ERROR_INVALID_PASSWORD);
    QByteArray password = DecipherString(FPassword, passwordMemoryKey);
    // Dropped before the derivation, so that a failure cannot leave a key from an earlier password
    // or salt in use.
    FSessionKey.reset();
    QString providerName;
    if (FEngine.GetProvider()) {
        // The name serves only the trace below, so a provider that cannot report it does not stop
        // the derivation.
        try {
            providerName = FEngine.GetProvider()->GetProviderName();
        } catch (const Exception&) {
        }
    }
    Log(QStringLiteral("MakeSessionKey: KeyLength specified = %1").arg(FKeyLength));
    Log(QStringLiteral("Provider = ") + providerName);
    Log(QStringLiteral("Hash Algorithm Id = %1").arg(FHashAlgorithm));
    Log(QStringLiteral("Crypt Algorithm Id = %1").arg(FCryptAlgorithm));

    // CryptoAPI expects the key length in bits in the upper 16 bits of the flags: 128 becomes
    // 0x00800000. A length of 0 leaves the choice to the provider's default.
    const quint32 flags = FKeyLength << 16;
    bool made;
    if (!FSalt.isEmpty()) {
        Log(QStringLiteral("MakeSessionKey creating key from password with salt"));
        made = FEngine.DeriveKeyFromPasswordAndSalt(nullptr, password, FSalt, FCryptAlgorithm, flags, FSessionKey);
    } else {
        Log(QStringLiteral("MakeSessionKey creating key from password without salt"));
        made = FEngine.DeriveKeyFromPassword(nullptr, password, FCryptAlgorithm, flags, FSessionKey);
    }
    // Comes before the result is checked, so the clear password is wiped on success and on failure
    // alike.
    Wipe(password);
    if (!made) {
        // Saved first because formatting and writing the log line may change the last error; Fail
        // then restores it for the caller.
        const quint32 errorCode = OxGetLastError();
        Log(QStringLiteral("MakeSessionKey Error creating key. ") + OxSysErrorMessage(errorCode));
        return Fail(errorCode);
    }
    Log(QStringLiteral("MakeSessionKey key created"));

    quint32 keyLength = 0;
    quint32 size = sizeof keyLength;
    if (!FSessionKey->GetParam(KP_KEYLEN, &keyLength, size)) {
        const quint32 errorCode = OxGetLastError();
        Log(QStringLiteral("MakeSessionkey: Error getting key length. ") + OxSysErrorMessage(errorCode));
        return Fail(errorCode);
    }
    Log(QStringLiteral("MakeSessionKey: Length of created key = %1").arg(keyLength));

    if (FCryptAlgorithm == CALG_RC2) {
        // Older providers gave RC2 keys 40 effective bits whatever their
        // length; the stored data was made with the full length.
        if (!FSessionKey->SetParam(KP_EFFECTIVE_KEYLEN, &FKeyLength)) {
            // Not fatal: the method still returns true, and the key works with whatever effective
            // length the provider gave it.
            Log(QStringLiteral("Error setting effective key length to %1 ").arg(FKeyLength) + LastErrorText());
        }
        quint32 effective = 0;
        size = sizeof effective;
        if (FSessionKey->GetParam(KP_EFFECTIVE_KEYLEN, &effective, size))
            Log(QStringLiteral("MakeSessionKey: Effective Length of created key = %1").arg(effective));
    }
    return true;
}

// Signing with a null buffer only reports the size. The hash can stay empty because an RSA
// signature's length depends on the key, not on the data.
quint32 TOxCryptService::SignatureLength()
{
    auto hash = FEngine.CreateHash(nullptr, CALG_MD5, nullptr, 0);
    quint32 length = 0;
    if (!hash->SignHash(AT_SIGNATURE, 0, nullptr, length))
        return 0;
    return length;
}

// On entry count is the plaintext length and bufferSize the room in target; on success count is
// the ciphertext length. A null target only asks for the sizes.
bool TOxCryptService::EncryptBuf(const void* source, void* target, void* signature, quint32 bufferSize, quint32& count,
    quint32& signatureLength, bool final)
{
    return EncryptLocked(source, target, signature, bufferSize, count, signatureLength, final, false);
}

// data holds count bytes of plaintext on entry and needs bufferSize bytes of room, since block
// padding can make the ciphertext longer.
bool TOxCryptService::EncryptBufInPlace(
    void* data, void* signature, quint32 bufferSize, quint32& count, quint32& signatureLength, bool final)
{
    return EncryptLocked(data, data, signature, bufferSize, count, signatureLength, final, true);
}

bool TOxCryptService::EncryptLocked(const void* source, void* target, void* signature, quint32 bufferSize,
    quint32& count, quint32& signatureLength, bool final, bool inPlace)
{
    std::lock_guard lock(FLock);
    try {
        if (!FSessionKey)
            return Fail(ERROR_NO_USER_SESSION_KEY);
        // Size query: nothing is encrypted, and count becomes the room the ciphertext needs. With
        // RC2's 8-byte blocks and final set, 10 bytes need 16, and 16 bytes need 24 because
        // padding is always added.
        if (!target) {
            quint32 size = count;
            if (!FEngine.EncryptInPlace(nullptr, size, 0, *FSessionKey, nullptr, final, 0))
                return false;
            count = size;
            signatureLength = FUseKeyContainer ? SignatureLength() : 0;
            return true;
        }
        std::unique_ptr<TOxCryptHash> hash;
        // The engine feeds the plaintext into this hash while encrypting. It is new for each call,
        // so a signature covers only the data of that call.
        if (FUseKeyContainer)
            hash = FEngine.CreateHash(nullptr, CALG_MD5, nullptr, 0);
        bool ok;
        if (inPlace) {
            ok = FEngine.EncryptInPlace(target, count, bufferSize, *FSessionKey, hash.get(), final, 0);
        } else {
            // size goes in as the capacity of target and comes back as the bytes written. count is
            // replaced only on success, so a failed call leaves the caller's plaintext length
            // intact.
            quint32 size = bufferSize;
            ok = FEngine.EncryptBuffer(source, target, count, size, *FSessionKey, hash.get(), final, 0);
            if (ok)
                count = size;
        }
        if (!ok)
            return false;
        if (!hash) {
            signatureLength = 0;
            return true;
        }
        // signatureLength is the room in signature on entry and the actual length afterwards.
        return hash->SignHash(AT_SIGNATURE, 0, signature, signatureLength);
    } catch (const std::exception&) {
        return Fail(ERROR_GEN_FAILURE);
    }
}

// On entry outCount is the room in target; on success it is the plaintext length.
bool TOxCryptService::DecryptBuf(const void* source, void* target, const void* signature, quint32 count,
    quint32& outCount, quint32 signatureLength, bool final, bool skipSignature)
{
    return DecryptLocked(source, target, signature, count, outCount, signatureLength, final, skipSignature, false);
}

bool TOxCryptService::DecryptBufInPlace(
    void* data, const void* signature, quint32& count, quint32 signatureLength, bool final, bool skipSignature)
{
    quint32 outCount = count;
    const bool ok = DecryptLocked(data, data, signature, count, outCount, signatureLength, final, skipSignature, true);
    count = outCount;
    return ok;
}

// Serves both decrypt methods; inPlace selects the engine call and the name used in the trace.
bool TOxCryptService::DecryptLocked(const void* source, void* target, const void* signature, quint32 count,
    quint32& outCount, quint32 signatureLength, bool final, bool skipSignature, bool inPlace)
{
    std::lock_guard lock(FLock);
    const QString name
        = inPlace ? QStringLiteral("TOxCryptService.DecryptBufInPlace") : QStringLiteral("TOxCryptService.DecryptBuf");
    if (inPlace)
        Log(name + QStringLiteral(": Count = %1, SigCount = %2").arg(count).arg(signatureLength));
    else
        Log(name
            + QStringLiteral(": InCount = %1, OutCount = %2, SigCount = %3")
                  .arg(count)
                  .arg(outCount)
                  .arg(signatureLength));
    // A signature that fails leaves nothing of the plaintext behind.
    auto rejectPlaintext = [&]() {
        if (target && outCount > 0)
            OPENSSL_cleanse(target, outCount);
        outCount = 0;
    };
    try {
        if (!FSessionKey) {
            Log(name + QStringLiteral(": Error, no session key"));
            return Fail(ERROR_NO_USER_SESSION_KEY);
        }
        // Size query: plaintext is never longer than its ciphertext, so count is a sufficient
        // upper bound and nothing needs decrypting.
        if (!target) {
            outCount = count;
            return true;
        }
        auto decrypt = [&](TOxCryptHash* hash) {
            if (inPlace) {
                // The in-place call reads the ciphertext length from the same variable in which it
                // returns the plaintext length.
                outCount = count;
                return FEngine.DecryptInPlace(target, outCount, *FSessionKey, hash, final, 0);
            }
            return FEngine.DecryptBuffer(source, target, count, outCount, *FSessionKey, hash, final, 0);
        };
        const QString decryptCall = inPlace ? QStringLiteral("CryptEngine.DecryptBufferInPlace")
                                            : QStringLiteral("CryptEngine.DecryptBuffer");
        if (signatureLength < 1 || !FVerificationKey || skipSignature) {
            if (!decrypt(nullptr)) {
                Log(name + QStringLiteral(": Error result from ") + decryptCall + QStringLiteral(". ")
                    + LastErrorText());
                return false;
            }
            // A verification key makes the signature mandatory. Without this check, data stripped
            // of its signature would pass where data with a wrong one fails.
            if (FVerificationKey && signatureLength == 0 && !skipSignature) {
                rejectPlaintext();
                Log(name + QStringLiteral(": Decryption OK, however the signature is missing"));
                return Fail(NTE_BAD_SIGNATURE);
            }
            return true;
        }
        // The hash has to take part in the decryption, because the signature covers the plaintext.
        // Its algorithm must match the one EncryptLocked signs with.
        auto hash = FEngine.CreateHash(nullptr, CALG_MD5, nullptr, 0);
        if (!decrypt(hash.get())) {
            Log(name + QStringLiteral(": Error result from ") + decryptCall + QStringLiteral(". ") + LastErrorText());
            return false;
        }
        if (!hash->VerifySignature(signature, signatureLength, FVerificationKey.get(), 0)) {
            // Read before the wipe and the logging, either of which could replace the reason for
            // the failed verification.
            const quint32 errorCode = OxGetLastError();
            rejectPlaintext();
            Log(name + QStringLiteral(": Error result from Hash.VerifySignature. ") + OxSysErrorMessage(errorCode));
            return Fail(errorCode);
        }
        return true;
    } catch (const std::exception& error) {
        rejectPlaintext();
        Log(name + QStringLiteral(": Exception. ") + QString::fromUtf8(error.what()));
        return Fail(ERROR_GEN_FAILURE);
    }
}

// Settles FSalt according to the mode, cuts an embedded salt out of data, then derives the
// matching key. With smSaltAtStart and a length of 64, 80 bytes of data become a 64-byte salt and
// 16 bytes to process. Callers hold FLock, so salt and key stay a pair.
bool TOxCryptService::TakeSalt(QByteArray& data, TOxSaltMode saltMode, quint32 saltLength, bool encrypting)
{
    switch (saltMode) {
    case smKeepSalt:
        break;
    case smSaltAtStart:
    case smSaltAtEnd: {
        // Data of exactly saltLength passes and leaves nothing to process; anything shorter cannot
        // contain the salt.
        if (quint32(data.size()) < saltLength)
            return Fail(ERROR_INVALID_PARAMETER);
        QByteArray salt = saltMode == smSaltAtStart ? data.left(int(saltLength)) : data.right(int(saltLength));
        SetSalt(salt.constData(), quint32(salt.size()));
        if (saltMode == smSaltAtStart)
            data.remove(0, int(saltLength));
        else
            data.chop(int(saltLength));
        break;
    }
    case smNewSalt:
        // Decryption needs the salt the data was encrypted with, so a new random one could never
        // give the right key.
        if (!encrypting)
            return Fail(ERROR_INVALID_PARAMETER);
        if (!MakeSalt(saltLength))
            return false;
        break;
    default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Runs for smKeepSalt too, so each operation starts with a fresh key and carries over no
    // chaining state from the one before.
    return MakeSessionKey();
}

// Works in two passes, a size query and then the encryption, and joins salt and ciphertext before
// encoding. The lock spans both, so another thread cannot swap salt or key in between. Both texts
// stay empty on the paths that return false.
bool TOxCryptService::EncryptToBase64(const QByteArray& bytes, TOxSaltMode saltMode, quint32 saltLength,
    TOxSaltPlacement saltPlacement, QString& dataText, QString& signatureText)
{
    std::lock_guard lock(FLock);
    dataText.clear();
    signatureText.clear();
    // Checked before TakeSalt, so a bad placement leaves the current salt and key untouched.
    if (saltPlacement != spNoSalt && saltPlacement != spSaltInFront && saltPlacement != spSaltBehind)
        return Fail(ERROR_INVALID_PARAMETER);
    QByteArray plain = bytes;
    auto done = [&plain](bool result) {
        Wipe(plain);
        return result;
    };
    if (!TakeSalt(plain, saltMode, saltLength, true))
        return done(false);
    quint32 count = quint32(plain.size());
    quint32 signatureLength = 0;
    if (!EncryptBuf(plain.constData(), nullptr, nullptr, 0, count, signatureLength, true))
        return done(false);
    // With spNoSalt the result does not carry the salt; the caller must keep it, for instance
    // through GetSalt, to be able to decrypt later.
    const QByteArray salt = saltPlacement == spNoSalt ? QByteArray() : FSalt;
    const int cipherOffset = saltPlacement == spSaltInFront ? int(salt.size()) : 0;
    // For 10 bytes under RC2 with a 64-byte salt in front, count is 16, the buffer is 80 bytes and
    // the ciphertext starts at offset 64.
    QByteArray output(int(count) + int(salt.size()), '\0');
    QByteArray signature(int(signatureLength), '\0');
    quint32 cipherCount = quint32(plain.size());
    if (!EncryptBuf(plain.constData(), output.data() + cipherOffset, signatureLength ? signature.data() : nullptr,
            count, cipherCount, signatureLength, true))
        return done(false);
    // Drops unused room after the ciphertext. With spSaltBehind the salt must follow directly,
    // because smSaltAtEnd takes the last bytes when reading it back.
    output.truncate(cipherOffset + int(cipherCount));
    if (saltPlacement == spSaltInFront)
        std::memcpy(output.data(), salt.constData(), size_t(salt.size()));
    else if (saltPlacement == spSaltBehind)
        output.append(salt);
    dataText = Base64EncodeBuffer(output, FBase64LineLength, FBase64LineSeparator);
    if (FUseKeyContainer && signatureLength > 0)
        signatureText
            = Base64EncodeBuffer(signature.left(int(signatureLength)), FBase64LineLength, FBase64LineSeparator);
    return done(true);
}

bool TOxCryptService::EncryptStringToBase64(const QString& text, TOxSaltMode saltMode, quint32 saltLength,
    TOxSaltPlacement saltPlacement, QString& dataText, QString& signatureText)
{
    QByteArray bytes = text.toUtf8();
    const bool result = EncryptToBase64(bytes, saltMode, saltLength, saltPlacement, dataText, signatureText);
    Wipe(bytes);
    return result;
}

// data is taken by value because TakeSalt cuts the salt out of it. An empty signature is passed on
// as null with length 0, which DecryptLocked treats as missing.
bool TOxCryptService::DecryptDecoded(QByteArray data, const QByteArray& signature, TOxSaltMode saltMode,
    quint32 saltLength, void* target, quint32& count, bool skipSignature)
{
    if (!TakeSalt(data, saltMode, saltLength, false))
        return false;
    return DecryptBuf(data.constData(), target, signature.isEmpty() ? nullptr : signature.constData(),
        quint32(data.size()), count, quint32(signature.size()), true, skipSignature);
}

// A null target returns the size in count, measured after the salt is removed. Even that query
// replaces the current salt and key.
bool TOxCryptService::DecryptFromBase64(const QString& dataText, const QString& signatureText, TOxSaltMode saltMode,
    quint32 saltLength, void* target, quint32& count, bool skipSignature)
{
    std::lock_guard lock(FLock);
    const QByteArray signature = signatureText.isEmpty() ? QByteArray() : Base64DecodeString(signatureText);
    return DecryptDecoded(Base64DecodeString(dataText), signature, saltMode, saltLength, target, count, skipSignature);
}

bool TOxCryptService::DecryptStringFromBase64(const QString& dataText, const QString& signatureText,
    TOxSaltMode saltMode, quint32 saltLength, QString& text, bool skipSignature)
{
    std::lock_guard lock(FLock);
    text.clear();
    const QByteArray data = Base64DecodeString(dataText);
    const QByteArray signature = signatureText.isEmpty() ? QByteArray() : Base64DecodeString(signatureText);
    // Sized from all the decoded bytes, salt included, which is more than the plaintext can need;
    // count is cut to the real length by the decryption.
    QByteArray plain(data.size(), '\0');
    quint32 count = quint32(plain.size());
    // Plaintext whose signature failed is not handed out: a caller that
    // checks signatures must not be able to use forged text by mistake.
    const bool ok = DecryptDecoded(data, signature, saltMode, saltLength, plain.data(), count, skipSignature);
    if (ok)
        text = QString::fromUtf8(plain.constData(), int(count));
    Wipe(plain);
    return ok;
}

// Call with a null buffer to learn the size, then again with the room. If the room is too small,
// length still returns the size needed.
bool TOxCryptService::GetSalt(void* buffer, quint32& length) const
{
    const quint32 needed = quint32(FSalt.size());
    if (!buffer) {
        length = needed;
        return true;
    }
    if (length < needed) {
        length = needed;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, FSalt.constData(), needed);
    length = needed;
    return true;
}

// Null or zero bytes clear the salt, so the next key is derived from the password alone. The
// session key is not renewed here. bytes must not point into FSalt, which is wiped before the
// copy.
bool TOxCryptService::SetSalt(const void* bytes, quint32 count)
{
    Wipe(FSalt);
    if (bytes && count > 0)
        FSalt = QByteArray(static_cast<const char*>(bytes), int(count));
    return true;
}

bool TOxCryptService::MakeSalt(quint32 length)
{
    std::lock_guard lock(FLock);
    // Filled in a local array first, so a failing random generator leaves the previous salt in
    // place.
    QByteArray salt(int(length), '\0');
    if (!FEngine.GenRandom(salt.data(), length))
        return false;
    Wipe(FSalt);
    FSalt = salt;
    return true;
}

// TOxBuiltInSecrets

const QString TOxBuiltInSecrets::SettingsKey = QStringLiteral("\\Software\\HLV\\Corvelle\\2.0\\Security");
const QString TOxBuiltInSecrets::FieldPasswordValue = QStringLiteral("FieldPassword");
const QString TOxBuiltInSecrets::ProxyCredentialsPasswordValue = QStringLiteral("ProxyCredentialsPassword");
const QString TOxBuiltInSecrets::AuthServerTransportPasswordValue = QStringLiteral("AuthServerTransportPassword");
const QString TOxBuiltInSecrets::RepositoryServerTransportPasswordValue
    = QStringLiteral("RepositoryServerTransportPassword");

QByteArray TOxBuiltInSecrets::FieldPassword()
{
    return Read(FieldPasswordValue, QString::fromLatin1(fieldPasswordBuiltIn), fieldPasswordCipherKey);
}

QByteArray TOxBuiltInSecrets::ProxyCredentialsPassword()
{
    return Read(ProxyCredentialsPasswordValue, QString::fromLatin1(proxyPasswordBuiltIn), proxyPasswordCipherKey);
}

QByteArray TOxBuiltInSecrets::AuthServerTransportPassword()
{
    return Read(
        AuthServerTransportPasswordValue, QString::fromLatin1(authServerPasswordBuiltIn), authServerPasswordCipherKey);
}

QByteArray TOxBuiltInSecrets::RepositoryServerTransportPassword()
{
    return Read(RepositoryServerTransportPasswordValue, QString::fromLatin1(reposServerPasswordBuiltIn),
        reposServerPasswordCipherKey);
}

// Returns the deciphered password, which the caller should wipe after use. A value in the registry
// must be enciphered with the same cipherKey as the built-in text, since both end in the same
// DecipherBase64 call.
QByteArray TOxBuiltInSecrets::Read(const QString& valueName, const QString& builtIn, quint16 cipherKey)
{
    QString stored;
    TRegistry registry(TRegRootKey::LocalMachine);
    // The built-in text steps in when the key cannot be opened, the value is absent, or its text
    // decodes to no bytes. Surrounding white space in the registry value is ignored.
    if (!registry.OpenKeyReadOnly(SettingsKey) || !registry.ReadString(valueName, stored)
        || Base64DecodeString(stored.trimmed()).isEmpty()) {
        stored = builtIn;
    }
    return DecipherBase64(stored.trimmed(), cipherKey);
}

// Field encryption

namespace {

// Encryption and decryption share this setup because both must derive the same key; other
// algorithms here would make stored values unreadable. The settings come before Init, which
// already uses them.
void PrepareFieldService(TOxCryptService& service)
{
    service.SetProviderName(QString::fromLatin1(MS_ENHANCED_PROV));
    service.SetHashAlgorithm(CALG_MD5);
    service.SetCryptAlgorithm(CALG_RC2);
    service.SetUseKeyContainer(false);
    QByteArray password = TOxBuiltInSecrets::FieldPassword();
    service.SetPassword(password);
    Wipe(password);
    // Init derives a key before the value's salt is known; TakeSalt replaces it once that salt is
    // made or read.
    service.Init();
}

} // namespace

// Stores the salt and then the ciphertext as one Base64 text: 10 bytes of UTF-8 give 64 + 16 = 80
// bytes, or 108 characters before any line separators. Each call makes a new salt, so equal values
// give different texts and cannot be compared in stored form.
QString EncryptFieldValue(const QString& value)
{
    if (value.isEmpty())
        return {};
    TOxCryptService service;
    PrepareFieldService(service);
    QString data;
    QString signature;
    if (!service.EncryptStringToBase64(value, smNewSalt, fieldSaltLength, spSaltInFront, data, signature))
        throw EOxCryptServiceException(QStringLiteral("Error encrypting value. ") + LastErrorText());
    return data;
}

QString DecryptFieldValue(const QString& storedValue)
{
    if (storedValue.isEmpty())
        return {};
    TOxCryptService service;
    PrepareFieldService(service);
    QString value;
    // The salt mode and length mirror EncryptFieldValue. Fields are stored without a signature,
    // hence the empty text and the skipped check. A value that decodes to fewer than 64 bytes
    // fails in TakeSalt and ends in the exception below.
    if (!service.DecryptStringFromBase64(storedValue, QString(), smSaltAtStart, fieldSaltLength, value, true))
        throw EOxCryptServiceException(QStringLiteral("Error decrypting value. ") + LastErrorText());
    return value;
}
