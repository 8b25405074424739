#pragma once

#include "OxUCryptEngine.h"
#include "OxUExceptions.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

class TOxLogFile;

class EOxCryptServiceException : public Exception {
public:
    using Exception::Exception;
};

// Where the salt of an operation comes from.
enum TOxSaltMode {
    smKeepSalt = 0, // the service's current salt
    smSaltAtStart = 1, // the first bytes of the input (cut off)
    smSaltAtEnd = 2, // the last bytes of the input (cut off)
    smNewSalt = 3, // new random bytes (encryption only)
};

// Where EncryptToBase64 puts the salt in its output.
enum TOxSaltPlacement {
    spNoSalt = 0,
    spSaltInFront = 1,
    spSaltBehind = 2,
};

// Turns one password into session keys (MD5 of the password and the salt,
// derived to an RC2 key of 128 bits with 128 effective bits) and encrypts and
// decrypts buffers and base64 texts with them, optionally signing the
// plaintext with the key pair of a key container. The password is kept
// enciphered in memory and never written to the log.
//
// Every operation that touches keys runs under the service's lock; the
// setters do not and are meant for before the service is shared. The buffer
// operations answer false with the last error set (OxGetLastError); only
// Init and the field routines raise.
class TOxCryptService {
public:
    TOxCryptService();
    ~TOxCryptService();
    TOxCryptService(const TOxCryptService&) = delete;
    TOxCryptService& operator=(const TOxCryptService&) = delete;

    // The password bytes; a text gives its UTF-8 bytes. No key is made here.
    void SetPassword(const QByteArray& password);
    void SetPassword(const QString& password);

    ALG_ID GetHashAlgorithm() const { return FHashAlgorithm; }
    // Also the engine's.
    void SetHashAlgorithm(ALG_ID algorithm);
    ALG_ID GetCryptAlgorithm() const { return FCryptAlgorithm; }
    void SetCryptAlgorithm(ALG_ID algorithm) { FCryptAlgorithm = algorithm; }
    // In bits.
    quint32 GetKeyLength() const { return FKeyLength; }
    void SetKeyLength(quint32 bits) { FKeyLength = bits; }
    const QString& GetProviderName() const { return FProviderName; }
    void SetProviderName(const QString& name) { FProviderName = name; }
    bool GetUseKeyContainer() const { return FUseKeyContainer; }
    void SetUseKeyContainer(bool use) { FUseKeyContainer = use; }
    const QString& GetKeyContainerName() const { return FKeyContainerName; }
    void SetKeyContainerName(const QString& name) { FKeyContainerName = name; }
    // The public key that received signatures are checked with (owned).
    TOxCryptKey* GetVerificationKey() const { return FVerificationKey.get(); }
    void SetVerificationKey(std::unique_ptr<TOxCryptKey> key);
    // 0 writes base64 as one line.
    int GetBase64LineLength() const { return FBase64LineLength; }
    void SetBase64LineLength(int length) { FBase64LineLength = length; }
    const QString& GetBase64LineSeparator() const { return FBase64LineSeparator; }
    void SetBase64LineSeparator(const QString& separator) { FBase64LineSeparator = separator; }
    // Receives the trace lines; not owned.
    void SetLogFile(TOxLogFile* logFile) { FLogFile = logFile; }

    TOxCryptEngine& Engine() { return FEngine; }
    // Null until a session key is made.
    TOxCryptKey* GetSessionKey() const { return FSessionKey.get(); }

    // Opens the provider (and with the key container the container and its
    // signature key pair) and makes the session key when a password is set.
    // Raises on failure.
    void Init();
    // Frees the session and verification keys and releases the provider.
    void ClearKeys();
    bool MakeSessionKey();

    // Count in: the plaintext; out: the ciphertext. A null target answers the
    // sizes (count and signature length); a null signature answers its length.
    bool EncryptBuf(const void* source, void* target, void* signature, quint32 bufferSize, quint32& count,
        quint32& signatureLength, bool final);
    bool EncryptBufInPlace(
        void* data, void* signature, quint32 bufferSize, quint32& count, quint32& signatureLength, bool final);
    // outCount in: the target's size; out: the plaintext count (a null target
    // answers count). When the signature does not verify, or a verification
    // key is set and the signature is missing (unless skipped), the answer is
    // false with NTE_BAD_SIGNATURE and the target holds no plaintext.
    bool DecryptBuf(const void* source, void* target, const void* signature, quint32 count, quint32& outCount,
        quint32 signatureLength, bool final, bool skipSignature);
    bool DecryptBufInPlace(
        void* data, const void* signature, quint32& count, quint32 signatureLength, bool final, bool skipSignature);

    // The salt step, a new session key, the ciphertext with the salt placed
    // as asked, as base64; the signature as base64 when signing.
    bool EncryptToBase64(const QByteArray& bytes, TOxSaltMode saltMode, quint32 saltLength,
        TOxSaltPlacement saltPlacement, QString& dataText, QString& signatureText);
    // The text's UTF-8 bytes.
    bool EncryptStringToBase64(const QString& text, TOxSaltMode saltMode, quint32 saltLength,
        TOxSaltPlacement saltPlacement, QString& dataText, QString& signatureText);
    // count in: the target's size; out: the plaintext count. A null target
    // answers the decoded count.
    bool DecryptFromBase64(const QString& dataText, const QString& signatureText, TOxSaltMode saltMode,
        quint32 saltLength, void* target, quint32& count, bool skipSignature);
    // The text is empty after any failure, a failed signature check included.
    bool DecryptStringFromBase64(const QString& dataText, const QString& signatureText, TOxSaltMode saltMode,
        quint32 saltLength, QString& text, bool skipSignature);

    // A null buffer answers the length; a buffer smaller than the salt fails
    // with ERROR_INSUFFICIENT_BUFFER and answers the length needed.
    bool GetSalt(void* buffer, quint32& length) const;
    // No bytes clear the salt.
    bool SetSalt(const void* bytes, quint32 count);
    // New random bytes from the provider; false without one.
    bool MakeSalt(quint32 length);

private:
    bool EncryptLocked(const void* source, void* target, void* signature, quint32 bufferSize, quint32& count,
        quint32& signatureLength, bool final, bool inPlace);
    bool DecryptLocked(const void* source, void* target, const void* signature, quint32 count, quint32& outCount,
        quint32 signatureLength, bool final, bool skipSignature, bool inPlace);
    bool TakeSalt(QByteArray& data, TOxSaltMode saltMode, quint32 saltLength, bool encrypting);
    bool DecryptDecoded(QByteArray data, const QByteArray& signature, TOxSaltMode saltMode, quint32 saltLength,
        void* target, quint32& count, bool skipSignature);
    quint32 SignatureLength();
    void Log(const QString& line) const;

    mutable std::recursive_mutex FLock;
    QByteArray FPassword; // enciphered
    TOxCryptEngine FEngine { false };
    std::unique_ptr<TOxCryptKey> FSessionKey;
    std::unique_ptr<TOxCryptKey> FVerificationKey;
    QString FKeyContainerName;
    bool FUseKeyContainer = false;
    QString FProviderName = QString::fromLatin1(MS_ENHANCED_PROV);
    ALG_ID FHashAlgorithm = CALG_MD5;
    ALG_ID FCryptAlgorithm = CALG_RC2;
    int FBase64LineLength = 0;
    QString FBase64LineSeparator = QStringLiteral("\r\n");
    QByteArray FSalt;
    quint32 FKeyLength = 128;
    TOxLogFile* FLogFile = nullptr;
};

// The passwords the program is built with, for data that every installation
// must read alike: the repository field password, the password of the
// remembered proxy credentials and the transport passwords of the
// authentication server and the repository server (12 bytes each). Each is
// read from a setting of the local machine's registry hive, key
// "Software\HLV\Corvelle\2.0\Security", string values "FieldPassword",
// "ProxyCredentialsPassword", "AuthServerTransportPassword" and
// "RepositoryServerTransportPassword", in the form of the
// built-in value (base64 of the password enciphered with the byte-stream
// cipher); without the setting the built-in value holds, so fields stored
// before still decrypt. Nothing here is logged.
class TOxBuiltInSecrets {
public:
    static const QString SettingsKey;
    static const QString FieldPasswordValue;
    static const QString ProxyCredentialsPasswordValue;
    static const QString AuthServerTransportPasswordValue;
    static const QString RepositoryServerTransportPasswordValue;

    static QByteArray FieldPassword();
    static QByteArray ProxyCredentialsPassword();
    static QByteArray AuthServerTransportPassword();
    static QByteArray RepositoryServerTransportPassword();

private:
    static QByteArray Read(const QString& valueName, const QString& builtIn, quint16 cipherKey);
};

// The encryption of user names and passwords stored in repository fields:
// base64 (one line) of 64 random salt bytes followed by the RC2 ciphertext.
// An empty value stays empty. Failures raise EOxCryptServiceException
// "Error encrypting value. " / "Error decrypting value. " with the system
// message.
QString EncryptFieldValue(const QString& value);
QString DecryptFieldValue(const QString& storedValue);
