#pragma once

#include "OxStreams.h"
#include "OxUExceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Providers, keys, hashes and the cryptographic engine with the shape and the
// numbers of the Windows cryptography interface, over OpenSSL's libcrypto.
// Callers choose algorithms by the Windows algorithm identifiers, and the
// results (derived keys, ciphertext, padding) are byte for byte those of the
// Windows "Enhanced" provider, because stored fields and the secure transport
// depend on them.
//
// A key container (the named store of a user's key pairs) is a folder of our
// own below $XDG_DATA_HOME/HLV/Corvelle/KeyContainers (mode 0700) holding one
// PEM file per key pair (mode 0600); the folder name is the container name,
// percent-encoded so that no name can leave the folder.
//
// Failures set a per-thread last error with the Windows numbers
// (OxGetLastError); the routines that answer a boolean leave it set, the
// constructors raise with its text.

using ALG_ID = quint32;

constexpr ALG_ID CALG_MD5 = 0x8003;
constexpr ALG_ID CALG_SHA1 = 0x8004;
constexpr ALG_ID CALG_SHA_256 = 0x800C;
constexpr ALG_ID CALG_DES = 0x6601;
constexpr ALG_ID CALG_RC2 = 0x6602;
constexpr ALG_ID CALG_3DES = 0x6603;
constexpr ALG_ID CALG_AES_128 = 0x660E;
constexpr ALG_ID CALG_AES_192 = 0x660F;
constexpr ALG_ID CALG_AES_256 = 0x6610;
constexpr ALG_ID CALG_RC4 = 0x6801;
constexpr ALG_ID CALG_RSA_SIGN = 0x2400;
constexpr ALG_ID CALG_RSA_KEYX = 0xA400;

// Key specs: the two key pairs a container holds.
constexpr ALG_ID AT_KEYEXCHANGE = 1;
constexpr ALG_ID AT_SIGNATURE = 2;

constexpr quint32 PROV_RSA_FULL = 1;
constexpr quint32 PROV_RSA_AES = 24;

constexpr char MS_ENHANCED_PROV[] = "Microsoft Enhanced Cryptographic Provider v1.0";
constexpr char MS_STRONG_PROV[] = "Microsoft Strong Cryptographic Provider";
constexpr char MS_ENH_RSA_AES_PROV[] = "Microsoft Enhanced RSA and AES Cryptographic Provider";

// Provider flags.
constexpr quint32 CRYPT_VERIFYCONTEXT = 0xF0000000;
constexpr quint32 CRYPT_NEWKEYSET = 0x8;
constexpr quint32 CRYPT_DELETEKEYSET = 0x10;
constexpr quint32 CRYPT_SILENT = 0x40;
// Key flags; the upper 16 bits give the key length in bits.
constexpr quint32 CRYPT_EXPORTABLE = 0x1;

// Provider parameters.
constexpr quint32 PP_ENUMCONTAINERS = 2;
constexpr quint32 PP_NAME = 4;
constexpr quint32 PP_CONTAINER = 6;
constexpr quint32 CRYPT_FIRST = 1;
constexpr quint32 CRYPT_NEXT = 2;

// Key parameters.
constexpr quint32 KP_IV = 1;
constexpr quint32 KP_PADDING = 3;
constexpr quint32 KP_MODE = 4;
constexpr quint32 KP_ALGID = 7;
constexpr quint32 KP_BLOCKLEN = 8;
constexpr quint32 KP_KEYLEN = 9;
constexpr quint32 KP_EFFECTIVE_KEYLEN = 19;
constexpr quint32 PKCS5_PADDING = 1;
constexpr quint32 CRYPT_MODE_CBC = 1;
constexpr quint32 CRYPT_MODE_ECB = 2;

// Hash parameters.
constexpr quint32 HP_ALGID = 1;
constexpr quint32 HP_HASHVAL = 2;
constexpr quint32 HP_HASHSIZE = 4;

// Error numbers of the last error.
constexpr quint32 ERROR_SUCCESS = 0;
constexpr quint32 ERROR_GEN_FAILURE = 31;
constexpr quint32 ERROR_INVALID_PASSWORD = 86;
constexpr quint32 ERROR_INVALID_PARAMETER = 87;
constexpr quint32 ERROR_INSUFFICIENT_BUFFER = 122;
constexpr quint32 ERROR_MORE_DATA = 234;
constexpr quint32 ERROR_NO_MORE_ITEMS = 259;
constexpr quint32 ERROR_NO_USER_SESSION_KEY = 1394;
constexpr quint32 NTE_BAD_UID = 0x80090001;
constexpr quint32 NTE_BAD_HASH = 0x80090002;
constexpr quint32 NTE_BAD_KEY = 0x80090003;
constexpr quint32 NTE_BAD_LEN = 0x80090004;
constexpr quint32 NTE_BAD_DATA = 0x80090005;
constexpr quint32 NTE_BAD_SIGNATURE = 0x80090006;
constexpr quint32 NTE_BAD_ALGID = 0x80090008;
constexpr quint32 NTE_BAD_FLAGS = 0x80090009;
constexpr quint32 NTE_BAD_TYPE = 0x8009000A;
constexpr quint32 NTE_BAD_HASH_STATE = 0x8009000C;
constexpr quint32 NTE_NO_KEY = 0x8009000D;
constexpr quint32 NTE_EXISTS = 0x8009000F;
constexpr quint32 NTE_BAD_PROV_TYPE = 0x80090014;
constexpr quint32 NTE_BAD_PUBLIC_KEY = 0x80090015;
constexpr quint32 NTE_BAD_KEYSET = 0x80090016;
constexpr quint32 NTE_KEYSET_NOT_DEF = 0x80090019;
constexpr quint32 NTE_BAD_KEYSET_PARAM = 0x8009001F;
constexpr quint32 NTE_FAIL = 0x80090020;

// The calling thread's last error.
quint32 OxGetLastError();
void OxSetLastError(quint32 errorCode);
// The text of an error number (the numbers above; others as a plain number).
QString OxSysErrorMessage(quint32 errorCode);

class EOxCryptEngineException : public Exception {
public:
    using Exception::Exception;
};

class EOxCryptServiceProviderException : public EOxCryptEngineException {
public:
    using EOxCryptEngineException::EOxCryptEngineException;
};

class EOxCryptKeyException : public EOxCryptEngineException {
public:
    using EOxCryptEngineException::EOxCryptEngineException;
};

class EOxCryptHashException : public EOxCryptEngineException {
public:
    using EOxCryptEngineException::EOxCryptEngineException;
};

class EOxCryptStreamException : public EOxCryptEngineException {
public:
    using EOxCryptEngineException::EOxCryptEngineException;
};

// The system objects behind the wrappers, known only to the engine.
struct TOxCryptProviderData;
struct TOxCryptKeyData;
struct TOxCryptHashData;

class TOxCryptServiceProvider {
public:
    // Acquires the context: an empty provider name is the default provider.
    // With CRYPT_VERIFYCONTEXT there is no container; with CRYPT_NEWKEYSET
    // the container is created; with CRYPT_DELETEKEYSET it is deleted and the
    // object holds no context afterwards. Raises
    // EOxCryptServiceProviderException with the system message.
    TOxCryptServiceProvider(
        const QString& containerName, const QString& providerName, quint32 providerType, quint32 flags);
    ~TOxCryptServiceProvider();
    TOxCryptServiceProvider(const TOxCryptServiceProvider&) = delete;
    TOxCryptServiceProvider& operator=(const TOxCryptServiceProvider&) = delete;

    // False after a delete-key-set request.
    bool HasHandle() const { return FHandle != nullptr; }
    TOxCryptProviderData* Handle() const { return FHandle.get(); }

    // Raises "Error getting size of provider name." CR LF system message.
    QString GetProviderName();
    // A provider parameter into the buffer; a null buffer asks for the size.
    bool GetParam(quint32 param, void* data, quint32& dataLength, quint32 flags);
    // Adds every container name; true when the enumeration reached its end.
    bool EnumContainers(QStringList& names);
    // Compared without regard to case.
    bool ContainerExists(const QString& name);

private:
    std::unique_ptr<TOxCryptProviderData> FHandle;
};

class TOxCryptKey {
public:
    // Takes over the key handle.
    TOxCryptKey(TOxCryptServiceProvider* provider, std::unique_ptr<TOxCryptKeyData> handle);
    ~TOxCryptKey();
    TOxCryptKey(const TOxCryptKey&) = delete;
    TOxCryptKey& operator=(const TOxCryptKey&) = delete;

    // A new key of the algorithm, or a new key pair for AT_SIGNATURE or
    // AT_KEYEXCHANGE (stored in the provider's container). Raises
    // EOxCryptKeyException.
    static std::unique_ptr<TOxCryptKey> CreateGenerated(
        TOxCryptServiceProvider* provider, ALG_ID algorithm, quint32 flags);
    // The container's key pair of the key spec. Raises EOxCryptKeyException
    // (NTE_NO_KEY when the container has none).
    static std::unique_ptr<TOxCryptKey> CreateUserKey(TOxCryptServiceProvider* provider, quint32 keySpec);
    // A public key as ExportPublicKey gave it, for verifying signatures.
    // Raises EOxCryptKeyException.
    static std::unique_ptr<TOxCryptKey> CreateFromPublicKey(
        TOxCryptServiceProvider* provider, const QByteArray& publicKeyPem);

    TOxCryptServiceProvider* Provider() const { return FProvider; }
    TOxCryptKeyData* Handle() const { return FHandle.get(); }

    // A null buffer asks for the size. Numeric parameters are 32-bit values.
    bool GetParam(quint32 param, void* data, quint32& dataLength, quint32 flags = 0);
    bool SetParam(quint32 param, const void* data, quint32 flags = 0);
    // In bits; raises EOxCryptKeyException.
    quint32 GetBlockLength();
    // The public half of a key pair as PEM text; raises EOxCryptKeyException.
    QByteArray ExportPublicKey() const;

private:
    TOxCryptServiceProvider* FProvider;
    std::unique_ptr<TOxCryptKeyData> FHandle;
};

class TOxCryptHash {
public:
    // Keyed hash algorithms are not offered: a key raises NTE_BAD_KEY.
    // Raises EOxCryptHashException.
    TOxCryptHash(TOxCryptServiceProvider* provider, ALG_ID algorithm, TOxCryptKey* key, quint32 flags);
    ~TOxCryptHash();
    TOxCryptHash(const TOxCryptHash&) = delete;
    TOxCryptHash& operator=(const TOxCryptHash&) = delete;

    TOxCryptHashData* Handle() const { return FHandle.get(); }

    bool HashData(const void* data, quint32 count, quint32 flags = 0);
    // HP_ALGID, HP_HASHSIZE, HP_HASHVAL (which completes the hash: no data
    // may follow). A null buffer asks for the size.
    bool GetParam(quint32 param, void* data, quint32& dataLength, quint32 flags = 0);
    // The key length in bits goes in the upper 16 bits of the flags (0: the
    // algorithm's default). With no key object one is created; on failure
    // the key is empty.
    bool DeriveKey(ALG_ID algorithm, quint32 flags, std::unique_ptr<TOxCryptKey>& key);
    // Signs with the container's key pair of the key spec. A null buffer
    // asks for the length.
    bool SignHash(quint32 keySpec, quint32 flags, void* signature, quint32& signatureLength);
    bool VerifySignature(const void* signature, quint32 signatureLength, TOxCryptKey* publicKey, quint32 flags);

private:
    TOxCryptServiceProvider* FProvider;
    std::unique_ptr<TOxCryptHashData> FHandle;
};

// The plaintext bytes encrypted or decrypted so far.
using TOxCryptStreamProgressEvent = std::function<void(qint64 bytesPassed)>;

// A stream that encrypts or decrypts on the way to or from an inner stream,
// one buffer at a time. Seeking is refused, except asking for the position,
// which answers the bytes passed through.
class TOxAbstractCryptStream : public TOxStream {
public:
    qint64 Seek(qint64 offset, TOxSeekOrigin origin) override;

    void SetOnProgress(TOxCryptStreamProgressEvent event) { FOnProgress = std::move(event); }

protected:
    // The buffer size is rounded down to a multiple of the key's block
    // length; 0 raises "Buffer space is insufficient.".
    TOxAbstractCryptStream(TOxStream& inner, qint64 bufferSize, TOxCryptKey& key);

    [[noreturn]] static void RaiseInvalidOperation();
    void ReportProgress(qint64 processed);

    TOxStream& FInner;
    qint64 FInnerPosition;
    TOxCryptKey& FKey;
    QByteArray FBuffer;
    qint64 FBlockSize;
    qint64 FBytesPassed = 0;
    qint64 FBytesProcessed = 0;
    TOxCryptStreamProgressEvent FOnProgress;
};

// Only accepts writes. Whatever is written is encrypted when the buffer is
// full; Close encrypts the rest as the final block (with the cipher's
// padding). Close raises its errors; the destructor closes and only warns.
class TOxEncryptionStream : public TOxAbstractCryptStream {
public:
    // A buffer of one block leaves no room for data and raises
    // "Buffer space is insufficient.".
    TOxEncryptionStream(TOxStream& inner, qint64 bufferSize, TOxCryptKey& key);
    ~TOxEncryptionStream() override;

    qint64 Read(void* buffer, qint64 count) override;
    qint64 Write(const void* buffer, qint64 count) override;
    void Close();

private:
    void Flush(bool final);

    qint64 FDataCapacity;
    qint64 FFilled = 0;
    bool FClosed = false;
};

// Only accepts reads: each refill reads a buffer from the inner stream and
// decrypts it (as the final block when the inner stream is at its end).
class TOxDecryptionStream : public TOxAbstractCryptStream {
public:
    TOxDecryptionStream(TOxStream& inner, qint64 bufferSize, TOxCryptKey& key);
    // Resets the key's decryption state.
    ~TOxDecryptionStream() override;

    qint64 Read(void* buffer, qint64 count) override;
    qint64 Write(const void* buffer, qint64 count) override;

private:
    bool Refill();

    qint64 FAvailable = 0;
    qint64 FOffset = 0;
    bool FFinished = false;
};

// Position and maximum of the work done; setting cancel stops the run.
using TOxCryptProgressEvent = std::function<void(qint64 position, qint64 maximum, bool& cancel)>;

class TOxCryptEngine {
public:
    // With ownProvider the engine acquires a verify-only context of the
    // default provider (PROV_RSA_FULL) and frees it with itself.
    explicit TOxCryptEngine(bool ownProvider);
    ~TOxCryptEngine();
    TOxCryptEngine(const TOxCryptEngine&) = delete;
    TOxCryptEngine& operator=(const TOxCryptEngine&) = delete;

    std::unique_ptr<TOxCryptServiceProvider> CreateProvider(
        const QString& containerName, const QString& providerName, quint32 providerType, quint32 flags);
    // The engine's provider, or null.
    TOxCryptServiceProvider* GetProvider() const { return FProvider.get(); }
    // The engine takes the provider over.
    void SetProvider(std::unique_ptr<TOxCryptServiceProvider> provider);
    void FreeProvider();

    ALG_ID GetHashAlgorithm() const { return FHashAlgorithm; }
    void SetHashAlgorithm(ALG_ID algorithm) { FHashAlgorithm = algorithm; }

    // A null provider means the engine's own, here and below.
    std::unique_ptr<TOxCryptKey> GenerateKey(TOxCryptServiceProvider* provider, ALG_ID algorithm, quint32 flags);
    bool DeriveKeyFromPassword(TOxCryptServiceProvider* provider, const QByteArray& password, ALG_ID algorithm,
        quint32 flags, std::unique_ptr<TOxCryptKey>& key);
    // The password bytes and then the salt bytes go into the same hash.
    bool DeriveKeyFromPasswordAndSalt(TOxCryptServiceProvider* provider, const QByteArray& password,
        const QByteArray& salt, ALG_ID algorithm, quint32 flags, std::unique_ptr<TOxCryptKey>& key);
    // True with exists when the container has the key; true without it when
    // the answer is NTE_NO_KEY; false on any other error.
    bool HasUserKey(TOxCryptServiceProvider* provider, quint32 keySpec, bool& exists);
    std::unique_ptr<TOxCryptHash> CreateHash(
        TOxCryptServiceProvider* provider, ALG_ID algorithm, TOxCryptKey* key, quint32 flags);

    // A null target asks for the encrypted size; a target smaller than that
    // fails with ERROR_INSUFFICIENT_BUFFER and answers the size. On success
    // size is the ciphertext count. A hash takes in the plaintext.
    bool EncryptBuffer(const void* source, void* target, quint32 count, quint32& size, TOxCryptKey& key,
        TOxCryptHash* hash, bool final, quint32 flags);
    // Count in: the plaintext; out: the ciphertext. A buffer too small for
    // the result fails with ERROR_INSUFFICIENT_BUFFER.
    bool EncryptInPlace(void* data, quint32& count, quint32 bufferSize, TOxCryptKey& key, TOxCryptHash* hash,
        bool final, quint32 flags);
    // A null target answers the count in targetSize; a target smaller than
    // the count fails with ERROR_INSUFFICIENT_BUFFER. On success targetSize
    // is the plaintext count.
    bool DecryptBuffer(const void* source, void* target, quint32 count, quint32& targetSize, TOxCryptKey& key,
        TOxCryptHash* hash, bool final, quint32 flags);
    // A null buffer succeeds without doing anything.
    bool DecryptInPlace(void* data, quint32& count, TOxCryptKey& key, TOxCryptHash* hash, bool final, quint32 flags);
    // From the source's position to its end, into the target. A cancelled
    // run answers true with a shorter target.
    bool EncryptStream(TOxStream& source, TOxStream& target, TOxCryptKey& key, TOxCryptHash* hash, quint32 flags,
        const TOxCryptProgressEvent& progress = {});
    bool DecryptStream(TOxStream& source, TOxStream& target, TOxCryptKey& key, TOxCryptHash* hash, quint32 flags,
        const TOxCryptProgressEvent& progress = {});

    // From the engine's provider; false when the engine has none.
    bool GenRandom(void* buffer, quint32 count);

private:
    TOxCryptServiceProvider* ProviderOrOwn(TOxCryptServiceProvider* provider) const;
    bool RunStream(bool encrypt, TOxStream& source, TOxStream& target, TOxCryptKey& key, TOxCryptHash* hash,
        quint32 flags, const TOxCryptProgressEvent& progress);

    std::unique_ptr<TOxCryptServiceProvider> FProvider;
    ALG_ID FHashAlgorithm = CALG_MD5;
};

// Sealing what the program keeps beside an encrypted repository: AES-256-GCM
// under a 32-byte key, as a random 12-byte nonce, the cipher text and the
// 16-byte tag, the associated data authenticated with it. Empty when the
// cipher fails (a key of another size).
QByteArray OxSealAes256Gcm(const QByteArray& key, const QByteArray& associated, const QByteArray& text);
// False when the sealed bytes are too short or fail their tag (another key,
// other associated data, a changed byte).
bool OxOpenAes256Gcm(const QByteArray& key, const QByteArray& associated, const QByteArray& sealed, QByteArray& text);
