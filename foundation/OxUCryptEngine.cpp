/*
 * Carries out operations in the style of the Windows CryptoAPI on OpenSSL: providers with key
 * containers, symmetric and RSA keys, hashes, signatures and encrypting streams, plus two separate
 * AES-256-GCM functions. A provider opens a container folder or a temporary context; keys and
 * hashes are made against it, and the engine supplies its own provider when the caller passes
 * none. Buffers and streams both end in EncryptData and DecryptData, which chain through cipher
 * contexts cached in the key. Fail records an error code per thread and returns false;
 * constructors and the key factories throw with the text of that code.
 */
#include "OxUCryptEngine.h"

#include "OxUAppFolders.h"
#include "OxUWholeFile.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QtDebug>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <utility>

namespace {

// Each thread has its own last error. Success does not clear it, so it is meaningful only straight
// after a call that failed.
thread_local quint32 tLastError = ERROR_SUCCESS;

bool Fail(quint32 errorCode)
{
    OxSetLastError(errorCode);
    return false;
}

// RC2, RC4 and single DES live in OpenSSL's "legacy" provider. Loading a
// provider by hand switches off the implicit "default" one, so both are
// loaded, once, here and nowhere else in the program.
void LoadProviders()
{
    static std::once_flag once;
    static OSSL_PROVIDER* legacy = nullptr;
    static OSSL_PROVIDER* standard = nullptr;
    std::call_once(once, [] {
        legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        // A missing legacy provider is not fatal: a key for one of its ciphers fails later in
        // TOxCryptKeyData::Context, where the fetch finds nothing and gives NTE_BAD_ALGID.
        if (!legacy)
            qWarning("The OpenSSL legacy provider is missing: RC2, RC4 and DES are not available.");
        standard = OSSL_PROVIDER_load(nullptr, "default");
        // Runs before the library's own clean-up, which was registered when
        // the first load started the library.
        std::atexit([] {
            if (legacy)
                OSSL_PROVIDER_unload(legacy);
            if (standard)
                OSSL_PROVIDER_unload(standard);
        });
    });
}

struct TCipherInfo {
    ALG_ID Algorithm;
    const char* CbcName;
    const char* EcbName; // null for a stream cipher
    int BlockBytes; // 0 for a stream cipher
    quint32 DefaultKeyBits;
    quint32 MinKeyBits;
    quint32 MaxKeyBits;
    quint32 NominalKeyBits; // the length without parity bits that callers may ask for (DES)
};

// Key lengths are those of the Enhanced provider; RC2 and RC4 take any
// multiple of 8 bits between the bounds.
constexpr TCipherInfo cipherTable[] = {
    { CALG_RC2, "RC2-CBC", "RC2-ECB", 8, 128, 40, 128, 0 },
    { CALG_RC4, "RC4", nullptr, 0, 128, 40, 128, 0 },
    { CALG_DES, "DES-CBC", "DES-ECB", 8, 64, 64, 64, 56 },
    { CALG_3DES, "DES-EDE3-CBC", "DES-EDE3-ECB", 8, 192, 192, 192, 168 },
    { CALG_AES_128, "AES-128-CBC", "AES-128-ECB", 16, 128, 128, 128, 0 },
    { CALG_AES_192, "AES-192-CBC", "AES-192-ECB", 16, 192, 192, 192, 0 },
    { CALG_AES_256, "AES-256-CBC", "AES-256-ECB", 16, 256, 256, 256, 0 },
};

const TCipherInfo* FindCipher(ALG_ID algorithm)
{
    for (const TCipherInfo& info : cipherTable) {
        if (info.Algorithm == algorithm)
            return &info;
    }
    return nullptr;
}

struct THashInfo {
    ALG_ID Algorithm;
    const char* Name;
    int Size;
};

constexpr THashInfo hashTable[] = {
    { CALG_MD5, "MD5", 16 },
    { CALG_SHA1, "SHA1", 20 },
    { CALG_SHA_256, "SHA256", 32 },
};

const THashInfo* FindHash(ALG_ID algorithm)
{
    for (const THashInfo& info : hashTable) {
        if (info.Algorithm == algorithm)
            return &info;
    }
    return nullptr;
}

// Accepts a key spec as well as the RSA algorithm number, so CreateGenerated takes either.
// KeySpecOf relies on this test, since it maps whatever is not a signature value to
// AT_KEYEXCHANGE.
bool IsKeyPairSpec(ALG_ID algorithm)
{
    return algorithm == AT_SIGNATURE || algorithm == AT_KEYEXCHANGE || algorithm == CALG_RSA_SIGN
        || algorithm == CALG_RSA_KEYX;
}

quint32 KeySpecOf(ALG_ID algorithm)
{
    return algorithm == AT_SIGNATURE || algorithm == CALG_RSA_SIGN ? AT_SIGNATURE : AT_KEYEXCHANGE;
}

constexpr quint32 defaultKeyPairBits = 2048;

// OPENSSL_cleanse is not optimised away, as a plain memset before release may be. data() detaches
// shared bytes, so wiping a local copy after NewSymmetricKey leaves the key's own bytes intact.
void WipeBytes(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// The answer protocol of the GetParam methods: null data asks for the size, a short buffer fails
// with ERROR_MORE_DATA, and dataLength leaves with the needed size in each case. For a 20-byte
// value, a 16-byte buffer is left untouched and dataLength becomes 20.
bool AnswerBytes(const QByteArray& value, void* data, quint32& dataLength)
{
    const quint32 needed = quint32(value.size());
    if (!data) {
        dataLength = needed;
        return true;
    }
    if (dataLength < needed) {
        dataLength = needed;
        return Fail(ERROR_MORE_DATA);
    }
    std::memcpy(data, value.constData(), needed);
    dataLength = needed;
    return true;
}

bool AnswerNumber(quint32 value, void* data, quint32& dataLength)
{
    return AnswerBytes(QByteArray(reinterpret_cast<const char*>(&value), sizeof value), data, dataLength);
}

// The terminator counts in the size, so a name of 5 ASCII letters needs 6 bytes, and readers such
// as EnumContainers can stop at the zero.
QByteArray ZeroTerminated(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.append('\0');
    return bytes;
}

QString KeyContainersFolder()
{
    QString dataHome;
    if (!GetSpecialFolder(sfkAppData, dataHome) || dataHome.isEmpty())
        return {};
    return QDir(dataHome).filePath(QStringLiteral("HLV/Corvelle/KeyContainers"));
}

// A container name becomes one folder name that cannot climb out of the
// containers folder: everything but letters, digits, "-", "_" and "~" is
// percent-encoded, the dot included.
QString ContainerFolderName(const QString& name)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(name, QByteArray(), QByteArrayLiteral(".")));
}

QString ContainerNameOfFolder(const QString& folderName)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(folderName.toLatin1()));
}

// Only the last folder of the path gets owner-only rights; parents that mkpath creates do not. The
// provider constructor therefore calls it for the containers root first and then for the
// container.
bool MakePrivateFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QStringList ListContainers()
{
    const QString root = KeyContainersFolder();
    if (root.isEmpty())
        return {};
    QStringList names;
    const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& folder : folders)
        names.append(ContainerNameOfFolder(folder));
    return names;
}

// The folder of an existing container, the name compared without regard to case.
QString FindContainerFolder(const QString& name)
{
    const QString root = KeyContainersFolder();
    if (root.isEmpty())
        return {};
    const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Each folder name is decoded and compared, because a direct path lookup would not ignore case
    // everywhere. It also keeps CRYPT_NEWKEYSET from making "Work" beside an existing "work".
    for (const QString& folder : folders) {
        if (ContainerNameOfFolder(folder).compare(name, Qt::CaseInsensitive) == 0)
            return QDir(root).filePath(folder);
    }
    return {};
}

// These names are the storage format of a container: after renaming one, LoadKeyPair reports
// NTE_NO_KEY for pairs already stored.
QString KeyPairFileName(quint32 keySpec)
{
    return keySpec == AT_SIGNATURE ? QStringLiteral("signature.pem") : QStringLiteral("exchange.pem");
}

struct TBioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using TBioPtr = std::unique_ptr<BIO, TBioDeleter>;

struct TPkeyContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using TPkeyContextPtr = std::unique_ptr<EVP_PKEY_CTX, TPkeyContextDeleter>;

// Copies the bytes, because the memory behind the pointer belongs to the BIO and goes with it.
QByteArray BioBytes(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(length));
}

} // namespace

quint32 OxGetLastError()
{
    return tLastError;
}

void OxSetLastError(quint32 errorCode)
{
    tLastError = errorCode;
}

QString OxSysErrorMessage(quint32 errorCode)
{
    switch (errorCode) {
    case ERROR_SUCCESS:
        return QStringLiteral("The operation completed successfully.");
    case ERROR_GEN_FAILURE:
        return QStringLiteral("The operation failed unexpectedly.");
    case ERROR_INVALID_PASSWORD:
        return QStringLiteral("The password is missing or not valid.");
    case ERROR_INVALID_PARAMETER:
        return QStringLiteral("The parameter is incorrect.");
    case ERROR_INSUFFICIENT_BUFFER:
        return QStringLiteral("The data area passed to a system call is too small.");
    case ERROR_MORE_DATA:
        return QStringLiteral("More data is available.");
    case ERROR_NO_MORE_ITEMS:
        return QStringLiteral("No more data is available.");
    case ERROR_NO_USER_SESSION_KEY:
        return QStringLiteral("There is no session key.");
    case NTE_BAD_UID:
        return QStringLiteral("Bad UID.");
    case NTE_BAD_HASH:
        return QStringLiteral("Bad Hash.");
    case NTE_BAD_KEY:
        return QStringLiteral("Bad Key.");
    case NTE_BAD_LEN:
        return QStringLiteral("Bad Length.");
    case NTE_BAD_DATA:
        return QStringLiteral("Bad Data.");
    case NTE_BAD_SIGNATURE:
        return QStringLiteral("Invalid Signature.");
    case NTE_BAD_ALGID:
        return QStringLiteral("Invalid algorithm specified.");
    case NTE_BAD_FLAGS:
        return QStringLiteral("Invalid flags specified.");
    case NTE_BAD_TYPE:
        return QStringLiteral("Invalid type specified.");
    case NTE_BAD_HASH_STATE:
        return QStringLiteral("Hash not valid for use in specified state.");
    case NTE_NO_KEY:
        return QStringLiteral("Key does not exist.");
    case NTE_EXISTS:
        return QStringLiteral("Object already exists.");
    case NTE_BAD_PROV_TYPE:
        return QStringLiteral("Invalid provider type specified.");
    case NTE_BAD_PUBLIC_KEY:
        return QStringLiteral("Provider's public key is invalid.");
    case NTE_BAD_KEYSET:
        return QStringLiteral("Keyset does not exist");
    case NTE_KEYSET_NOT_DEF:
        return QStringLiteral("The requested provider does not exist.");
    case NTE_BAD_KEYSET_PARAM:
        return QStringLiteral("The keyset parameter is invalid.");
    case NTE_FAIL:
        return QStringLiteral("An internal error occurred.");
    default:
        return QStringLiteral("Unknown error 0x%1.").arg(errorCode, 8, 16, QLatin1Char('0'));
    }
}

// The state behind a provider handle. With VerifyContext set, key pairs live in EphemeralPairs and
// no container folder is used; otherwise each pair is a PEM file in ContainerFolder. The struct
// owns one reference to each ephemeral pair.
struct TOxCryptProviderData {
    QString Name;
    quint32 Type = PROV_RSA_FULL;
    bool VerifyContext = false;
    QString Container;
    QString ContainerFolder;
    QStringList Enumeration;
    int EnumerationIndex = -1;
    // The key pairs generated in a context without a container live as long
    // as the context.
    EVP_PKEY* EphemeralPairs[2] = { nullptr, nullptr };

    ~TOxCryptProviderData()
    {
        for (EVP_PKEY* pair : EphemeralPairs)
            EVP_PKEY_free(pair);
    }

    static int PairIndex(quint32 keySpec) { return keySpec == AT_SIGNATURE ? 1 : 0; }

    // A new reference to the key pair of the key spec, or null with NTE_NO_KEY.
    EVP_PKEY* LoadKeyPair(quint32 keySpec)
    {
        if (VerifyContext) {
            EVP_PKEY* pair = EphemeralPairs[PairIndex(keySpec)];
            if (!pair) {
                Fail(NTE_NO_KEY);
                return nullptr;
            }
            // The caller frees what it gets, so the slot must keep a reference of its own; without
            // this, the first key released would take the pair away from the context.
            EVP_PKEY_up_ref(pair);
            return pair;
        }
        // A file that cannot be opened counts as a missing key, whereas one that opens but does
        // not parse gives NTE_BAD_KEYSET below. HasUserKey relies on that difference.
        QFile file(QDir(ContainerFolder).filePath(KeyPairFileName(keySpec)));
        if (!file.open(QIODevice::ReadOnly)) {
            Fail(NTE_NO_KEY);
            return nullptr;
        }
        QByteArray pem = file.readAll();
        TBioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
        EVP_PKEY* pair = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
        // The BIO reads straight from pem without a copy, so the wipe may come only after the
        // parse.
        WipeBytes(pem);
        if (!pair)
            Fail(NTE_BAD_KEYSET);
        return pair;
    }

    // Keeps the pair for its key spec, replacing an earlier one. The caller's reference stays with
    // the caller in both branches: a context takes its own reference, and a container stores a PEM
    // copy.
    bool StoreKeyPair(quint32 keySpec, EVP_PKEY* pair)
    {
        if (VerifyContext) {
            // Taking the new reference before releasing the old one keeps the pair alive if it is
            // already the one in the slot.
            EVP_PKEY_up_ref(pair);
            EVP_PKEY_free(EphemeralPairs[PairIndex(keySpec)]);
            EphemeralPairs[PairIndex(keySpec)] = pair;
            return true;
        }
        TBioPtr bio(BIO_new(BIO_s_mem()));
        if (!bio || !PEM_write_bio_PrivateKey(bio.get(), pair, nullptr, nullptr, 0, nullptr, nullptr))
            return Fail(NTE_FAIL);
        QByteArray pem = BioBytes(bio.get());
        const bool written = OxTryWriteWholeFile(
            QDir(ContainerFolder).filePath(KeyPairFileName(keySpec)), pem, TOxFileAccess::OwnerOnly);
        WipeBytes(pem);
        return written || Fail(NTE_FAIL);
    }
};

// A symmetric key or an RSA pair. A symmetric key has Cipher and KeyBytes set and KeyPair null; a
// pair has it the other way round, and the code tells them apart by testing Cipher or KeyPair. The
// struct owns its contexts and its reference to the pair.
struct TOxCryptKeyData {
    ALG_ID Algorithm = 0;
    const TCipherInfo* Cipher = nullptr;
    QByteArray KeyBytes;
    quint32 EffectiveBits = 0;
    quint32 Mode = CRYPT_MODE_CBC;
    QByteArray Iv;
    // Made on first use and kept between calls, because CBC chaining and the RC4 key stream must
    // run on from chunk to chunk. With one for each direction, encrypting and decrypting with the
    // same key do not disturb each other.
    EVP_CIPHER_CTX* Contexts[2] = { nullptr, nullptr }; // decrypting, encrypting
    EVP_PKEY* KeyPair = nullptr;
    bool HasPrivateKey = false;

    ~TOxCryptKeyData()
    {
        ResetState();
        WipeBytes(KeyBytes);
        EVP_PKEY_free(KeyPair);
    }

    // The next call starts a new message with the initial vector.
    void ResetState(int which = -1)
    {
        for (int index = 0; index < 2; ++index) {
            if (which < 0 || which == index) {
                EVP_CIPHER_CTX_free(Contexts[index]);
                Contexts[index] = nullptr;
            }
        }
    }

    quint32 BlockBytes() const { return Cipher ? quint32(Cipher->BlockBytes) : 0; }

    // Returns the running context of one direction, or builds it in steps: cipher, key length, RC2
    // effective bits, then key and initial vector. The key keeps ownership. Contexts receives it
    // only after every step has succeeded, so a failure leaves the slot empty for another try.
    EVP_CIPHER_CTX* Context(bool encrypt)
    {
        EVP_CIPHER_CTX*& context = Contexts[encrypt ? 1 : 0];
        if (context)
            return context;
        LoadProviders();
        // Only block ciphers have an ECB name; RC4 has none and uses the name in CbcName whatever
        // the mode.
        const char* name = Mode == CRYPT_MODE_ECB && Cipher->EcbName ? Cipher->EcbName : Cipher->CbcName;
        EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
        if (!cipher) {
            Fail(NTE_BAD_ALGID);
            return nullptr;
        }
        EVP_CIPHER_CTX* made = EVP_CIPHER_CTX_new();
        // Only the cipher is chosen here. The key has to wait until its length is set, since
        // OpenSSL reads as many key bytes as the context's current length says.
        bool ok = made && EVP_CipherInit_ex2(made, cipher, nullptr, nullptr, encrypt, nullptr);
        EVP_CIPHER_free(cipher);
        // The two ciphers with variable key lengths: a 40-bit key has 5 bytes, while OpenSSL would
        // otherwise read its default of 16.
        if (ok && (Algorithm == CALG_RC2 || Algorithm == CALG_RC4))
            ok = EVP_CIPHER_CTX_set_key_length(made, int(KeyBytes.size())) > 0;
        if (ok && Algorithm == CALG_RC2) {
            // The effective bits must be in place before the key is set: given
            // together with the key they are ignored without an error.
            size_t bits = EffectiveBits;
            const OSSL_PARAM params[]
                = { OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_RC2_KEYBITS, &bits), OSSL_PARAM_construct_end() };
            ok = EVP_CIPHER_CTX_set_params(made, params) > 0;
        }
        const bool usesIv = Cipher->BlockBytes > 0 && Mode == CRYPT_MODE_CBC;
        if (ok) {
            ok = EVP_CipherInit_ex2(made, nullptr, reinterpret_cast<const unsigned char*>(KeyBytes.constData()),
                     usesIv ? reinterpret_cast<const unsigned char*>(Iv.constData()) : nullptr, encrypt, nullptr)
                > 0;
        }
        // EncryptData and DecryptData handle the padding themselves. With OpenSSL's padding on,
        // decrypting would hold back the last block, and their check that as many bytes came out
        // as went in would fail.
        if (ok)
            ok = EVP_CIPHER_CTX_set_padding(made, 0) > 0;
        if (!ok) {
            EVP_CIPHER_CTX_free(made);
            Fail(NTE_FAIL);
            return nullptr;
        }
        context = made;
        return context;
    }
};

// A running hash until Finish, a stored value afterwards. The change is one-way: reading the
// value, signing, verifying or deriving a key finishes the hash, and Update then refuses more
// data.
struct TOxCryptHashData {
    const THashInfo* Info = nullptr;
    EVP_MD_CTX* Context = nullptr;
    QByteArray Value;
    bool Finished = false;

    ~TOxCryptHashData() { EVP_MD_CTX_free(Context); }

    bool Update(const void* data, quint32 count)
    {
        if (Finished)
            return Fail(NTE_BAD_HASH_STATE);
        if (count > 0 && !EVP_DigestUpdate(Context, data, count))
            return Fail(NTE_FAIL);
        return true;
    }

    // Repeated calls keep the stored Value, so a hash can be read first and signed later;
    // EVP_DigestFinal_ex may run only once per message.
    bool Finish()
    {
        if (Finished)
            return true;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!EVP_DigestFinal_ex(Context, digest, &length))
            return Fail(NTE_FAIL);
        Value = QByteArray(reinterpret_cast<const char*>(digest), int(length));
        Finished = true;
        return true;
    }
};

namespace {

EVP_MD* FetchDigest(const THashInfo* info)
{
    LoadProviders();
    return EVP_MD_fetch(nullptr, info->Name, nullptr);
}

// Gives null with the last error set when it fails: NTE_BAD_ALGID for an algorithm outside
// hashTable, NTE_FAIL if OpenSSL cannot start the hash.
std::unique_ptr<TOxCryptHashData> NewHash(ALG_ID algorithm)
{
    const THashInfo* info = FindHash(algorithm);
    if (!info) {
        Fail(NTE_BAD_ALGID);
        return {};
    }
    EVP_MD* digest = FetchDigest(info);
    auto hash = std::make_unique<TOxCryptHashData>();
    hash->Info = info;
    hash->Context = EVP_MD_CTX_new();
    const bool ok = digest && hash->Context && EVP_DigestInit_ex2(hash->Context, digest, nullptr);
    EVP_MD_free(digest);
    if (!ok) {
        Fail(NTE_FAIL);
        return {};
    }
    return hash;
}

QByteArray Digest(const THashInfo* info, const QByteArray& data)
{
    auto hash = NewHash(info->Algorithm);
    if (!hash || !hash->Update(data.constData(), quint32(data.size())) || !hash->Finish())
        return {};
    return hash->Value;
}

// The key length a flags word asks for, checked against the cipher; 0 when
// it does not fit.
quint32 KeyBitsOf(const TCipherInfo* cipher, quint32 flags)
{
    // The length sits in the upper 16 bits. For CALG_DES, 0 and 56 both give 64; for CALG_RC2, 56
    // stays 56, while 60 is refused as no multiple of 8 and 136 as above the maximum.
    const quint32 asked = flags >> 16;
    if (asked == 0)
        return cipher->DefaultKeyBits;
    if (cipher->NominalKeyBits != 0 && asked == cipher->NominalKeyBits)
        return cipher->DefaultKeyBits;
    if (asked < cipher->MinKeyBits || asked > cipher->MaxKeyBits || asked % 8 != 0)
        return 0;
    return asked;
}

std::unique_ptr<TOxCryptKeyData> NewSymmetricKey(const TCipherInfo* cipher, const QByteArray& keyBytes)
{
    auto key = std::make_unique<TOxCryptKeyData>();
    key->Algorithm = cipher->Algorithm;
    key->Cipher = cipher;
    key->KeyBytes = keyBytes;
    // Like the Enhanced provider since Windows XP SP1: as many effective
    // bits as the key has.
    key->EffectiveBits = quint32(keyBytes.size()) * 8;
    // One block of zeros, 16 bytes for AES and 8 for DES, and empty for RC4; SetParam with KP_IV
    // replaces it.
    key->Iv = QByteArray(cipher->BlockBytes, '\0');
    return key;
}

// The Windows derivation of a key from a hash value: the first bytes of the
// value, or, when the key needs more bytes than the hash has, the hashes of
// the value padded to 64 bytes with 0x36 and with 0x5C, one after the other.
QByteArray DerivedKeyMaterial(const THashInfo* info, const QByteArray& hashValue, int keyBytes)
{
    // A 16-byte key from SHA-1 is just the first 16 of its 20 bytes. A 32-byte key needs more: the
    // two padded hashes give 40 bytes, cut to 32.
    if (keyBytes <= hashValue.size())
        return hashValue.left(keyBytes);
    QByteArray inner(64, char(0x36));
    QByteArray outer(64, char(0x5C));
    for (int index = 0; index < hashValue.size(); ++index) {
        inner[index] = char(inner[index] ^ hashValue[index]);
        outer[index] = char(outer[index] ^ hashValue[index]);
    }
    QByteArray material = Digest(info, inner) + Digest(info, outer);
    // This also catches a failed Digest, which is empty: one hash alone is shorter than keyBytes
    // on this path.
    if (material.size() < keyBytes)
        return {};
    material.truncate(keyBytes);
    return material;
}

bool RandomBytes(void* buffer, quint32 count)
{
    LoadProviders();
    if (count == 0)
        return true;
    return RAND_bytes(static_cast<unsigned char*>(buffer), int(count)) == 1 || Fail(NTE_FAIL);
}

bool RequireProvider(TOxCryptServiceProvider* provider)
{
    return (provider && provider->HasHandle()) || Fail(ERROR_INVALID_PARAMETER);
}

// The encryption of the Windows providers: a block cipher takes whole blocks
// until the final call, which adds PKCS#5 padding; the cipher state runs on
// from call to call until a final call resets it. A null buffer asks for the
// size; a buffer too small for the result fails with ERROR_MORE_DATA.
bool EncryptData(
    TOxCryptKeyData* key, TOxCryptHashData* hash, bool final, quint8* data, quint32& dataLength, quint32 bufferLength)
{
    if (!key)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!key->Cipher)
        return Fail(NTE_BAD_KEY);
    const quint32 block = key->BlockBytes();
    const quint32 count = dataLength;
    quint32 needed = count;
    if (block > 0) {
        // A final call adds at least one byte of padding: with 16-byte blocks, 20 bytes need 32,
        // and 16 also need 32, because a full block of padding follows. Zero bytes need 16.
        if (final)
            needed = (count / block + 1) * block;
        else if (count % block != 0)
            return Fail(NTE_BAD_DATA);
    }
    if (!data) {
        dataLength = needed;
        return true;
    }
    // Checked before the hash and the context are touched, so the caller can repeat the call with
    // a larger buffer and the message continues correctly.
    if (bufferLength < needed) {
        dataLength = needed;
        return Fail(ERROR_MORE_DATA);
    }
    // The hash has to see the plain text, and the encryption below overwrites it in place.
    if (hash && !hash->Update(data, count))
        return false;
    EVP_CIPHER_CTX* context = key->Context(true);
    if (!context)
        return false;
    // Each padding byte holds the padding length: 20 bytes in a 32-byte result get twelve bytes of
    // value 12. Without padding, needed equals count and nothing is written.
    std::memset(data + count, int(needed - count), needed - count);
    int written = 0;
    const bool ok = EVP_CipherUpdate(context, data, &written, data, int(needed)) && quint32(written) == needed;
    // After a final call the next message starts from the initial vector. A failure drops the
    // context too, because its chaining state is then unknown.
    if (final || !ok)
        key->ResetState(1);
    if (!ok)
        return Fail(NTE_FAIL);
    dataLength = needed;
    return true;
}

// The counterpart of EncryptData, in place, with dataLength shrinking by the padding on a final
// call. The plain text is hashed only after the padding is gone, so both sides hash the same
// bytes.
bool DecryptData(TOxCryptKeyData* key, TOxCryptHashData* hash, bool final, quint8* data, quint32& dataLength)
{
    if (!key)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!key->Cipher)
        return Fail(NTE_BAD_KEY);
    const quint32 block = key->BlockBytes();
    quint32 count = dataLength;
    // Encrypted data comes in whole blocks, and a final call needs at least one, since padding
    // makes even an empty message one block long. A refused final call still ends the message.
    if (block > 0 && (count % block != 0 || (final && count == 0))) {
        if (final)
            key->ResetState(0);
        return Fail(NTE_BAD_DATA);
    }
    EVP_CIPHER_CTX* context = key->Context(false);
    if (!context)
        return false;
    int written = 0;
    const bool ok
        = count == 0 || (EVP_CipherUpdate(context, data, &written, data, int(count)) && quint32(written) == count);
    // Comes before the padding check, so that wrong padding does not leave the next message
    // chained to this one.
    if (final || !ok)
        key->ResetState(0);
    if (!ok)
        return Fail(NTE_FAIL);
    // The last byte gives the number of padding bytes, from 1 to the block size. For 32 bytes
    // ending in 12, the last twelve must all be 12, and 20 bytes remain. On a mismatch dataLength
    // keeps its value, though the buffer already holds decrypted bytes.
    if (final && block > 0) {
        const quint32 padding = data[count - 1];
        if (padding == 0 || padding > block)
            return Fail(NTE_BAD_DATA);
        for (quint32 index = count - padding; index < count; ++index) {
            if (data[index] != padding)
                return Fail(NTE_BAD_DATA);
        }
        count -= padding;
    }
    if (hash && !hash->Update(data, count))
        return false;
    dataLength = count;
    return true;
}

quint32 KeyPairAlgorithm(quint32 keySpec)
{
    return keySpec == AT_SIGNATURE ? CALG_RSA_SIGN : CALG_RSA_KEYX;
}

// Takes over the caller's reference to pair, which the key frees in its destructor. Cipher stays
// null, which is what makes EncryptData, DecryptData and SetParam refuse such a key.
std::unique_ptr<TOxCryptKeyData> NewKeyPairKey(quint32 keySpec, EVP_PKEY* pair, bool hasPrivateKey)
{
    auto key = std::make_unique<TOxCryptKeyData>();
    key->Algorithm = KeyPairAlgorithm(keySpec);
    key->KeyPair = pair;
    key->HasPrivateKey = hasPrivateKey;
    return key;
}

} // namespace

// TOxCryptServiceProvider

TOxCryptServiceProvider::TOxCryptServiceProvider(
    const QString& containerName, const QString& providerName, quint32 providerType, quint32 flags)
{
    // Type, name and flags are checked before a container is touched. Then the flags choose:
    // CRYPT_VERIFYCONTEXT wins over the others and ignores the container name, CRYPT_DELETEKEYSET
    // removes a container, CRYPT_NEWKEYSET makes one, and without these an existing one is opened.
    LoadProviders();
    auto fail = [](quint32 errorCode) {
        OxSetLastError(errorCode);
        throw EOxCryptServiceProviderException(OxSysErrorMessage(errorCode));
    };
    if (providerType != PROV_RSA_FULL && providerType != PROV_RSA_AES)
        fail(NTE_BAD_PROV_TYPE);
    QString name = providerName;
    if (name.isEmpty()) {
        name = QString::fromLatin1(providerType == PROV_RSA_AES ? MS_ENH_RSA_AES_PROV : MS_STRONG_PROV);
    } else {
        bool known = false;
        for (const char* offered : { MS_ENHANCED_PROV, MS_STRONG_PROV, MS_ENH_RSA_AES_PROV })
            known = known || name.compare(QLatin1String(offered), Qt::CaseInsensitive) == 0;
        if (!known)
            fail(NTE_KEYSET_NOT_DEF);
    }
    const quint32 knownFlags = CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET | CRYPT_SILENT;
    if ((flags & ~knownFlags) != 0)
        fail(NTE_BAD_FLAGS);

    auto data = std::make_unique<TOxCryptProviderData>();
    data->Name = name;
    data->Type = providerType;
    if ((flags & CRYPT_VERIFYCONTEXT) == CRYPT_VERIFYCONTEXT) {
        data->VerifyContext = true;
        FHandle = std::move(data);
        return;
    }
    if (containerName.isEmpty())
        fail(NTE_BAD_KEYSET_PARAM);
    const QString root = KeyContainersFolder();
    if (root.isEmpty())
        fail(NTE_FAIL);
    const QString existing = FindContainerFolder(containerName);
    if (flags & CRYPT_DELETEKEYSET) {
        if (existing.isEmpty())
            fail(NTE_BAD_KEYSET);
        if (!QDir(existing).removeRecursively())
            fail(NTE_FAIL);
        // The object is finished without a handle, so GetParam on it fails with
        // ERROR_INVALID_PARAMETER.
        return;
    }
    if (flags & CRYPT_NEWKEYSET) {
        if (!existing.isEmpty())
            fail(NTE_EXISTS);
        const QString folder = QDir(root).filePath(ContainerFolderName(containerName));
        if (!MakePrivateFolder(root) || !MakePrivateFolder(folder))
            fail(NTE_FAIL);
        data->ContainerFolder = folder;
    } else {
        if (existing.isEmpty())
            fail(NTE_BAD_KEYSET);
        data->ContainerFolder = existing;
    }
    data->Container = containerName;
    FHandle = std::move(data);
}

TOxCryptServiceProvider::~TOxCryptServiceProvider() = default;

QString TOxCryptServiceProvider::GetProviderName()
{
    quint32 length = 0;
    if (!GetParam(PP_NAME, nullptr, length, 0)) {
        throw EOxCryptServiceProviderException(
            QStringLiteral("Error getting size of provider name.\r\n") + OxSysErrorMessage(OxGetLastError()));
    }
    QByteArray name(int(length), '\0');
    if (!GetParam(PP_NAME, name.data(), length, 0))
        throw EOxCryptServiceProviderException(OxSysErrorMessage(OxGetLastError()));
    return QString::fromUtf8(name.constData());
}

bool TOxCryptServiceProvider::GetParam(quint32 param, void* data, quint32& dataLength, quint32 flags)
{
    if (!FHandle)
        return Fail(ERROR_INVALID_PARAMETER);
    switch (param) {
    case PP_NAME:
        return AnswerBytes(ZeroTerminated(FHandle->Name), data, dataLength);
    case PP_CONTAINER:
        return AnswerBytes(ZeroTerminated(FHandle->Container), data, dataLength);
    // One call gives one name. The list is read when CRYPT_FIRST is given or no enumeration has
    // begun, and later calls walk that snapshot, so containers made meanwhile do not appear until
    // the next CRYPT_FIRST.
    case PP_ENUMCONTAINERS: {
        if ((flags & CRYPT_FIRST) || FHandle->EnumerationIndex < 0) {
            FHandle->Enumeration = ListContainers();
            FHandle->EnumerationIndex = 0;
        }
        // The size of the longest name rather than of the next one, so one buffer serves the whole
        // enumeration. The index does not move.
        if (!data) {
            quint32 longest = 1;
            for (const QString& name : std::as_const(FHandle->Enumeration))
                longest = std::max(longest, quint32(ZeroTerminated(name).size()));
            dataLength = longest;
            return true;
        }
        if (FHandle->EnumerationIndex >= FHandle->Enumeration.size())
            return Fail(ERROR_NO_MORE_ITEMS);
        if (!AnswerBytes(ZeroTerminated(FHandle->Enumeration.at(FHandle->EnumerationIndex)), data, dataLength))
            return false;
        ++FHandle->EnumerationIndex;
        return true;
    }
    default:
        return Fail(NTE_BAD_TYPE);
    }
}

bool TOxCryptServiceProvider::EnumContainers(QStringList& names)
{
    quint32 announced = 0;
    if (!GetParam(PP_ENUMCONTAINERS, nullptr, announced, CRYPT_FIRST))
        return false;
    // Rounds up to a multiple of 1024, so 1025 gives 2048. The first fetch reads the list again,
    // and the spare room lets a somewhat longer new name fit.
    const quint32 capacity = std::max<quint32>(1024, (announced + 1023) / 1024 * 1024);
    QByteArray buffer(int(capacity), '\0');
    quint32 flags = CRYPT_FIRST;
    // Ends on the first failure, which is the normal way out: ERROR_NO_MORE_ITEMS means the list
    // was complete. Any other code makes the result false, while the names found so far stay in
    // the list.
    for (;;) {
        quint32 length = capacity;
        if (!GetParam(PP_ENUMCONTAINERS, buffer.data(), length, flags))
            break;
        names.append(QString::fromUtf8(buffer.constData()));
        flags = CRYPT_NEXT;
    }
    return OxGetLastError() == ERROR_NO_MORE_ITEMS;
}

bool TOxCryptServiceProvider::ContainerExists(const QString& name)
{
    QStringList names;
    if (!EnumContainers(names))
        return false;
    return names.contains(name, Qt::CaseInsensitive);
}

// TOxCryptKey

TOxCryptKey::TOxCryptKey(TOxCryptServiceProvider* provider, std::unique_ptr<TOxCryptKeyData> handle)
    : FProvider(provider)
    , FHandle(std::move(handle))
{
}

TOxCryptKey::~TOxCryptKey() = default;

// Makes either an RSA pair, which the provider also stores, or a random symmetric key, which lives
// only in the returned object. The upper 16 bits of flags give the length in bits, and 0 asks for
// the default.
std::unique_ptr<TOxCryptKey> TOxCryptKey::CreateGenerated(
    TOxCryptServiceProvider* provider, ALG_ID algorithm, quint32 flags)
{
    auto fail = [](quint32 errorCode) {
        OxSetLastError(errorCode);
        throw EOxCryptKeyException(OxSysErrorMessage(errorCode));
    };
    if (!provider || !provider->HasHandle())
        fail(ERROR_INVALID_PARAMETER);
    LoadProviders();
    if (IsKeyPairSpec(algorithm)) {
        const quint32 keySpec = KeySpecOf(algorithm);
        quint32 bits = flags >> 16;
        if (bits == 0)
            bits = defaultKeyPairBits;
        if (bits < 1024 || bits > 16384)
            fail(NTE_BAD_FLAGS);
        EVP_PKEY* pair = EVP_RSA_gen(bits);
        if (!pair)
            fail(NTE_FAIL);
        // StoreKeyPair leaves this reference with the caller, so on failure it is freed here and
        // on success it passes to the new key.
        if (!provider->Handle()->StoreKeyPair(keySpec, pair)) {
            const quint32 errorCode = OxGetLastError();
            EVP_PKEY_free(pair);
            fail(errorCode);
        }
        return std::make_unique<TOxCryptKey>(provider, NewKeyPairKey(keySpec, pair, true));
    }
    const TCipherInfo* cipher = FindCipher(algorithm);
    if (!cipher)
        fail(NTE_BAD_ALGID);
    const quint32 bits = KeyBitsOf(cipher, flags);
    if (bits == 0)
        fail(NTE_BAD_FLAGS);
    QByteArray keyBytes(int(bits / 8), '\0');
    if (!RandomBytes(keyBytes.data(), quint32(keyBytes.size())))
        fail(OxGetLastError());
    auto key = NewSymmetricKey(cipher, keyBytes);
    WipeBytes(keyBytes);
    return std::make_unique<TOxCryptKey>(provider, std::move(key));
}

// The returned key owns the loaded reference, so it stays usable when the provider later replaces
// its pair.
std::unique_ptr<TOxCryptKey> TOxCryptKey::CreateUserKey(TOxCryptServiceProvider* provider, quint32 keySpec)
{
    if (!provider || !provider->HasHandle()) {
        OxSetLastError(ERROR_INVALID_PARAMETER);
        throw EOxCryptKeyException(OxSysErrorMessage(ERROR_INVALID_PARAMETER));
    }
    if (keySpec != AT_SIGNATURE && keySpec != AT_KEYEXCHANGE) {
        OxSetLastError(NTE_BAD_KEY);
        throw EOxCryptKeyException(OxSysErrorMessage(NTE_BAD_KEY));
    }
    EVP_PKEY* pair = provider->Handle()->LoadKeyPair(keySpec);
    if (!pair)
        throw EOxCryptKeyException(OxSysErrorMessage(OxGetLastError()));
    return std::make_unique<TOxCryptKey>(provider, NewKeyPairKey(keySpec, pair, true));
}

// Reads the PEM form that ExportPublicKey writes and accepts RSA only. The provider is stored
// without a check. The key serves VerifySignature; SignHash takes its pair from the provider
// instead.
std::unique_ptr<TOxCryptKey> TOxCryptKey::CreateFromPublicKey(
    TOxCryptServiceProvider* provider, const QByteArray& publicKeyPem)
{
    LoadProviders();
    TBioPtr bio(BIO_new_mem_buf(publicKeyPem.constData(), int(publicKeyPem.size())));
    EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        OxSetLastError(NTE_BAD_PUBLIC_KEY);
        throw EOxCryptKeyException(OxSysErrorMessage(NTE_BAD_PUBLIC_KEY));
    }
    return std::make_unique<TOxCryptKey>(provider, NewKeyPairKey(AT_SIGNATURE, key, false));
}

// Lengths are in bits. For an RSA pair both length parameters give the modulus size; for a
// symmetric key KP_BLOCKLEN gives 128 for AES and 0 for RC4. A parameter without meaning for the
// cipher fails with NTE_BAD_TYPE.
bool TOxCryptKey::GetParam(quint32 param, void* data, quint32& dataLength, quint32 /*flags*/)
{
    TOxCryptKeyData* key = FHandle.get();
    if (!key)
        return Fail(ERROR_INVALID_PARAMETER);
    if (key->KeyPair) {
        const quint32 bits = quint32(EVP_PKEY_get_bits(key->KeyPair));
        switch (param) {
        case KP_ALGID:
            return AnswerNumber(key->Algorithm, data, dataLength);
        case KP_KEYLEN:
        case KP_BLOCKLEN:
            return AnswerNumber(bits, data, dataLength);
        default:
            return Fail(NTE_BAD_TYPE);
        }
    }
    switch (param) {
    case KP_ALGID:
        return AnswerNumber(key->Algorithm, data, dataLength);
    case KP_KEYLEN:
        return AnswerNumber(quint32(key->KeyBytes.size()) * 8, data, dataLength);
    case KP_BLOCKLEN:
        return AnswerNumber(key->BlockBytes() * 8, data, dataLength);
    case KP_EFFECTIVE_KEYLEN:
        if (key->Algorithm != CALG_RC2)
            return Fail(NTE_BAD_TYPE);
        return AnswerNumber(key->EffectiveBits, data, dataLength);
    case KP_MODE:
        if (key->BlockBytes() == 0)
            return Fail(NTE_BAD_TYPE);
        return AnswerNumber(key->Mode, data, dataLength);
    case KP_PADDING:
        if (key->BlockBytes() == 0)
            return Fail(NTE_BAD_TYPE);
        return AnswerNumber(PKCS5_PADDING, data, dataLength);
    case KP_IV:
        if (key->BlockBytes() == 0)
            return Fail(NTE_BAD_TYPE);
        return AnswerBytes(key->Iv, data, dataLength);
    default:
        return Fail(NTE_BAD_TYPE);
    }
}

// The size of data is not passed, so the caller must supply one whole block for KP_IV and four
// bytes for the other parameters. A refused value leaves the key and its running messages as they
// were.
bool TOxCryptKey::SetParam(quint32 param, const void* data, quint32 /*flags*/)
{
    TOxCryptKeyData* key = FHandle.get();
    if (!key || !data)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!key->Cipher)
        return Fail(NTE_BAD_TYPE);
    quint32 number = 0;
    if (param != KP_IV)
        std::memcpy(&number, data, sizeof number);
    switch (param) {
    case KP_EFFECTIVE_KEYLEN:
        if (key->Algorithm != CALG_RC2)
            return Fail(NTE_BAD_TYPE);
        if (number < 1 || number > 1024)
            return Fail(NTE_BAD_DATA);
        key->EffectiveBits = number;
        break;
    case KP_MODE:
        if (key->BlockBytes() == 0)
            return Fail(NTE_BAD_TYPE);
        if (number != CRYPT_MODE_CBC && number != CRYPT_MODE_ECB)
            return Fail(NTE_BAD_DATA);
        key->Mode = number;
        break;
    case KP_PADDING:
        if (key->BlockBytes() == 0)
            return Fail(NTE_BAD_TYPE);
        if (number != PKCS5_PADDING)
            return Fail(NTE_BAD_DATA);
        break;
    case KP_IV:
        if (key->BlockBytes() == 0)
            return Fail(NTE_BAD_TYPE);
        key->Iv = QByteArray(static_cast<const char*>(data), int(key->BlockBytes()));
        break;
    default:
        return Fail(NTE_BAD_TYPE);
    }
    // Mode, effective bits and initial vector are read only when Context builds a cipher context.
    // Dropping both contexts makes the change take effect, and it also starts a new message in
    // each direction.
    key->ResetState();
    return true;
}

quint32 TOxCryptKey::GetBlockLength()
{
    quint32 bits = 0;
    quint32 length = sizeof bits;
    if (!GetParam(KP_BLOCKLEN, &bits, length))
        throw EOxCryptKeyException(OxSysErrorMessage(OxGetLastError()));
    return bits;
}

QByteArray TOxCryptKey::ExportPublicKey() const
{
    TBioPtr bio(BIO_new(BIO_s_mem()));
    if (!FHandle || !FHandle->KeyPair || !bio || !PEM_write_bio_PUBKEY(bio.get(), FHandle->KeyPair)) {
        OxSetLastError(NTE_BAD_KEY);
        throw EOxCryptKeyException(OxSysErrorMessage(NTE_BAD_KEY));
    }
    return BioBytes(bio.get());
}

// TOxCryptHash

TOxCryptHash::TOxCryptHash(TOxCryptServiceProvider* provider, ALG_ID algorithm, TOxCryptKey* key, quint32 flags)
    : FProvider(provider)
{
    // Keyed hashes and flags are not supported, so a key or a nonzero flags value throws. SignHash
    // goes through the stored provider, which must therefore outlive a hash that signs.
    auto fail = [](quint32 errorCode) {
        OxSetLastError(errorCode);
        throw EOxCryptHashException(OxSysErrorMessage(errorCode));
    };
    if (!provider || !provider->HasHandle())
        fail(ERROR_INVALID_PARAMETER);
    if (key)
        fail(NTE_BAD_KEY);
    if (flags != 0)
        fail(NTE_BAD_FLAGS);
    FHandle = NewHash(algorithm);
    if (!FHandle)
        fail(OxGetLastError());
}

TOxCryptHash::~TOxCryptHash() = default;

bool TOxCryptHash::HashData(const void* data, quint32 count, quint32 /*flags*/)
{
    if (count > 0 && !data)
        return Fail(ERROR_INVALID_PARAMETER);
    return FHandle->Update(data, count);
}

bool TOxCryptHash::GetParam(quint32 param, void* data, quint32& dataLength, quint32 /*flags*/)
{
    switch (param) {
    case HP_ALGID:
        return AnswerNumber(FHandle->Info->Algorithm, data, dataLength);
    case HP_HASHSIZE:
        return AnswerNumber(quint32(FHandle->Info->Size), data, dataLength);
    case HP_HASHVAL:
        // A size query or a short buffer is answered from the table before Finish, so the hash
        // still accepts data afterwards. Only a real fetch of the value ends it.
        if (!data) {
            dataLength = quint32(FHandle->Info->Size);
            return true;
        }
        if (dataLength < quint32(FHandle->Info->Size)) {
            dataLength = quint32(FHandle->Info->Size);
            return Fail(ERROR_MORE_DATA);
        }
        return FHandle->Finish() && AnswerBytes(FHandle->Value, data, dataLength);
    default:
        return Fail(NTE_BAD_TYPE);
    }
}

// Finishes the hash and makes a key from its value. A key object passed in lends its provider to
// the new one and is replaced; without one the hash's provider is used. On failure key becomes
// null, even if it held a key before.
bool TOxCryptHash::DeriveKey(ALG_ID algorithm, quint32 flags, std::unique_ptr<TOxCryptKey>& key)
{
    auto failed = [&key](quint32 errorCode) {
        key.reset();
        return Fail(errorCode);
    };
    const TCipherInfo* cipher = FindCipher(algorithm);
    if (!cipher)
        return failed(NTE_BAD_ALGID);
    const quint32 bits = KeyBitsOf(cipher, flags);
    if (bits == 0)
        return failed(NTE_BAD_FLAGS);
    if (!FHandle->Finish())
        return failed(OxGetLastError());
    QByteArray material = DerivedKeyMaterial(FHandle->Info, FHandle->Value, int(bits / 8));
    if (material.isEmpty())
        return failed(NTE_FAIL);
    auto data = NewSymmetricKey(cipher, material);
    WipeBytes(material);
    if (key)
        key = std::make_unique<TOxCryptKey>(key->Provider(), std::move(data));
    else
        key = std::make_unique<TOxCryptKey>(FProvider, std::move(data));
    return true;
}

// Signs with the provider's stored pair for the key spec. The needed length comes from the pair,
// 256 bytes for 2048 bits, and the hash is finished only when the buffer is large enough, so a
// size query leaves it open.
bool TOxCryptHash::SignHash(quint32 keySpec, quint32 /*flags*/, void* signature, quint32& signatureLength)
{
    if (keySpec != AT_SIGNATURE && keySpec != AT_KEYEXCHANGE)
        return Fail(NTE_BAD_KEY);
    EVP_PKEY* pair = FProvider->Handle()->LoadKeyPair(keySpec);
    if (!pair)
        return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> owned(pair, &EVP_PKEY_free);
    const quint32 needed = quint32(EVP_PKEY_get_size(pair));
    if (!signature) {
        signatureLength = needed;
        return true;
    }
    if (signatureLength < needed) {
        signatureLength = needed;
        return Fail(ERROR_MORE_DATA);
    }
    if (!FHandle->Finish())
        return false;
    // The value is already a hash, so EVP_PKEY_sign is used rather than a function that would hash
    // again. Naming the digest puts its algorithm into the signed block, and VerifySignature
    // expects it there.
    EVP_MD* digest = FetchDigest(FHandle->Info);
    TPkeyContextPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, pair, nullptr));
    size_t length = signatureLength;
    const bool ok = digest && context && EVP_PKEY_sign_init(context.get()) > 0
        && EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) > 0
        && EVP_PKEY_CTX_set_signature_md(context.get(), digest) > 0
        && EVP_PKEY_sign(context.get(), static_cast<unsigned char*>(signature), &length,
               reinterpret_cast<const unsigned char*>(FHandle->Value.constData()), size_t(FHandle->Value.size()))
            > 0;
    EVP_MD_free(digest);
    if (!ok)
        return Fail(NTE_FAIL);
    signatureLength = quint32(length);
    return true;
}

// Only the public half is used, so a pair from CreateUserKey works as well as a key from
// CreateFromPublicKey. The hash is finished by the check and takes no more data.
bool TOxCryptHash::VerifySignature(
    const void* signature, quint32 signatureLength, TOxCryptKey* publicKey, quint32 /*flags*/)
{
    if (!publicKey || !publicKey->Handle() || !publicKey->Handle()->KeyPair)
        return Fail(NTE_BAD_KEY);
    if (!signature || signatureLength == 0)
        return Fail(NTE_BAD_SIGNATURE);
    if (!FHandle->Finish())
        return false;
    EVP_MD* digest = FetchDigest(FHandle->Info);
    TPkeyContextPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, publicKey->Handle()->KeyPair, nullptr));
    const bool prepared = digest && context && EVP_PKEY_verify_init(context.get()) > 0
        && EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) > 0
        && EVP_PKEY_CTX_set_signature_md(context.get(), digest) > 0;
    EVP_MD_free(digest);
    if (!prepared)
        return Fail(NTE_FAIL);
    const int verified = EVP_PKEY_verify(context.get(), static_cast<const unsigned char*>(signature), signatureLength,
        reinterpret_cast<const unsigned char*>(FHandle->Value.constData()), size_t(FHandle->Value.size()));
    // EVP_PKEY_verify gives 1 for a match, 0 for none and possibly a negative number for an error,
    // so the result has to be compared with 1.
    return verified == 1 || Fail(NTE_BAD_SIGNATURE);
}

// Crypt streams

TOxAbstractCryptStream::TOxAbstractCryptStream(TOxStream& inner, qint64 bufferSize, TOxCryptKey& key)
    : FInner(inner)
    , FInnerPosition(inner.GetPosition())
    , FKey(key)
    , FBlockSize((key.GetBlockLength() + 7) / 8)
{
    // Rounds down to whole blocks, so 1000 becomes 992 with 16-byte blocks. A buffer smaller than
    // one block ends at 0 and is refused; a stream cipher has block size 0 and keeps the size as
    // given.
    if (FBlockSize > 0)
        bufferSize -= bufferSize % FBlockSize;
    if (bufferSize <= 0)
        throw EOxCryptStreamException(QStringLiteral("Buffer space is insufficient."));
    FBuffer = QByteArray(int(bufferSize), '\0');
}

// Answers only the question for the current position, counted in plain text bytes. Other moves
// throw, because the cipher state here only runs forward.
qint64 TOxAbstractCryptStream::Seek(qint64 offset, TOxSeekOrigin origin)
{
    if (offset == 0 && origin == soCurrent)
        return FBytesPassed;
    RaiseInvalidOperation();
}

void TOxAbstractCryptStream::RaiseInvalidOperation()
{
    throw EOxCryptStreamException(QStringLiteral("Invalid stream operation"));
}

void TOxAbstractCryptStream::ReportProgress(qint64 processed)
{
    FBytesProcessed += processed;
    if (FOnProgress)
        FOnProgress(FBytesProcessed);
}

// Keeps one block of the buffer free for the padding of the final call. With 1000 bytes and
// 16-byte blocks the buffer has 992, of which 976 take data; a buffer of just one block leaves 0
// and is refused.
TOxEncryptionStream::TOxEncryptionStream(TOxStream& inner, qint64 bufferSize, TOxCryptKey& key)
    : TOxAbstractCryptStream(inner, bufferSize, key)
    , FDataCapacity(FBuffer.size() - FBlockSize)
{
    if (FDataCapacity <= 0)
        throw EOxCryptStreamException(QStringLiteral("Buffer space is insufficient."));
}

// A destructor must not let an exception out, so an error in the last block is only logged here;
// call Close first to learn of it. The inner stream and the key have to outlive this object,
// because closing uses both.
TOxEncryptionStream::~TOxEncryptionStream()
{
    try {
        Close();
    } catch (const std::exception& error) {
        qWarning("An encryption stream was closed with an error: %s", error.what());
    }
    OPENSSL_cleanse(FBuffer.data(), size_t(FBuffer.size()));
}

qint64 TOxEncryptionStream::Read(void*, qint64)
{
    RaiseInvalidOperation();
}

// Collects data and passes it on when the data part of the buffer is full. That part is a whole
// number of blocks, so Flush(false) gives EncryptData a length it accepts; the rest waits for
// Close.
qint64 TOxEncryptionStream::Write(const void* buffer, qint64 count)
{
    if (FClosed)
        RaiseInvalidOperation();
    const char* source = static_cast<const char*>(buffer);
    qint64 done = 0;
    while (done < count) {
        const qint64 part = std::min(count - done, FDataCapacity - FFilled);
        std::memcpy(FBuffer.data() + FFilled, source + done, size_t(part));
        FFilled += part;
        done += part;
        FBytesPassed += part;
        if (FFilled == FDataCapacity)
            Flush(false);
    }
    return done;
}

// Writes the final padded block, for AES 16 bytes of padding even if no data came. FClosed is set
// first, so that a Close that throws is not repeated by the destructor.
void TOxEncryptionStream::Close()
{
    if (FClosed)
        return;
    FClosed = true;
    Flush(true);
}

void TOxEncryptionStream::Flush(bool final)
{
    quint32 length = quint32(FFilled);
    if (!EncryptData(FKey.Handle(), nullptr, final, reinterpret_cast<quint8*>(FBuffer.data()), length,
            quint32(FBuffer.size()))) {
        throw EOxCryptStreamException(
            QStringLiteral("Error encrypting stream data.\r\n") + OxSysErrorMessage(OxGetLastError()));
    }
    // The position is set before each write, so the output stays in one piece even if other code
    // has moved the inner stream in between.
    FInner.SetPosition(FInnerPosition);
    FInner.WriteBuffer(FBuffer.constData(), length);
    FInnerPosition += length;
    const qint64 processed = FFilled;
    FFilled = 0;
    ReportProgress(processed);
}

TOxDecryptionStream::TOxDecryptionStream(TOxStream& inner, qint64 bufferSize, TOxCryptKey& key)
    : TOxAbstractCryptStream(inner, bufferSize, key)
{
}

// A reader may stop before the final block, which would otherwise leave the key's decrypting
// context in the middle of a message.
TOxDecryptionStream::~TOxDecryptionStream()
{
    if (FKey.Handle())
        FKey.Handle()->ResetState(0);
    OPENSSL_cleanse(FBuffer.data(), size_t(FBuffer.size()));
}

qint64 TOxDecryptionStream::Read(void* buffer, qint64 count)
{
    char* target = static_cast<char*>(buffer);
    qint64 done = 0;
    while (done < count) {
        if (FOffset == FAvailable) {
            if (FFinished || !Refill())
                break;
            // Going round again is needed, since a refill can succeed with nothing to read: a last
            // chunk of pure padding gives FAvailable 0 and sets FFinished.
            continue;
        }
        const qint64 part = std::min(count - done, FAvailable - FOffset);
        std::memcpy(target + done, FBuffer.constData() + FOffset, size_t(part));
        FOffset += part;
        done += part;
        FBytesPassed += part;
    }
    return done;
}

qint64 TOxDecryptionStream::Write(const void*, qint64)
{
    RaiseInvalidOperation();
}

// Decrypts the next buffer of the inner stream. The encrypted data must run to the end of that
// stream, because reaching its end is what marks the final call that removes the padding.
bool TOxDecryptionStream::Refill()
{
    FInner.SetPosition(FInnerPosition);
    const qint64 read = FInner.Read(FBuffer.data(), FBuffer.size());
    FInnerPosition += read;
    const bool final = FInnerPosition >= FInner.GetSize();
    FOffset = 0;
    FAvailable = 0;
    if (read <= 0) {
        // An empty source holds nothing to decrypt.
        FFinished = true;
        return false;
    }
    quint32 length = quint32(read);
    if (!DecryptData(FKey.Handle(), nullptr, final, reinterpret_cast<quint8*>(FBuffer.data()), length)) {
        throw EOxCryptStreamException(
            QStringLiteral("Error decrypting stream data.\r\n") + OxSysErrorMessage(OxGetLastError()));
    }
    FAvailable = length;
    FFinished = final;
    ReportProgress(length);
    return true;
}

// TOxCryptEngine

TOxCryptEngine::TOxCryptEngine(bool ownProvider)
{
    // A temporary context: no container is touched, and key pairs generated in it go with the
    // provider.
    if (ownProvider)
        FProvider = CreateProvider(QString(), QString(), PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
}

TOxCryptEngine::~TOxCryptEngine() = default;

std::unique_ptr<TOxCryptServiceProvider> TOxCryptEngine::CreateProvider(
    const QString& containerName, const QString& providerName, quint32 providerType, quint32 flags)
{
    return std::make_unique<TOxCryptServiceProvider>(containerName, providerName, providerType, flags);
}

// The engine takes ownership and destroys the provider it had, so hashes that still sign through
// the old one must be gone before.
void TOxCryptEngine::SetProvider(std::unique_ptr<TOxCryptServiceProvider> provider)
{
    FProvider = std::move(provider);
}

void TOxCryptEngine::FreeProvider()
{
    FProvider.reset();
}

TOxCryptServiceProvider* TOxCryptEngine::ProviderOrOwn(TOxCryptServiceProvider* provider) const
{
    return provider ? provider : FProvider.get();
}

std::unique_ptr<TOxCryptKey> TOxCryptEngine::GenerateKey(
    TOxCryptServiceProvider* provider, ALG_ID algorithm, quint32 flags)
{
    return TOxCryptKey::CreateGenerated(ProviderOrOwn(provider), algorithm, flags);
}

bool TOxCryptEngine::DeriveKeyFromPassword(TOxCryptServiceProvider* provider, const QByteArray& password,
    ALG_ID algorithm, quint32 flags, std::unique_ptr<TOxCryptKey>& key)
{
    return DeriveKeyFromPasswordAndSalt(provider, password, QByteArray(), algorithm, flags, key);
}

// Hashes the password followed by the salt with FHashAlgorithm and derives the key from that
// value, so the same inputs give the same key again. Unlike GenerateKey it reports these failures
// by false, with key set to null and the last error kept.
bool TOxCryptEngine::DeriveKeyFromPasswordAndSalt(TOxCryptServiceProvider* provider, const QByteArray& password,
    const QByteArray& salt, ALG_ID algorithm, quint32 flags, std::unique_ptr<TOxCryptKey>& key)
{
    provider = ProviderOrOwn(provider);
    if (!RequireProvider(provider)) {
        key.reset();
        return false;
    }
    try {
        TOxCryptHash hash(provider, FHashAlgorithm, nullptr, 0);
        if (!hash.HashData(password.constData(), quint32(password.size()))
            || !hash.HashData(salt.constData(), quint32(salt.size()))) {
            key.reset();
            return false;
        }
        return hash.DeriveKey(algorithm, flags, key);
    } catch (const EOxCryptHashException&) {
        key.reset();
        return false;
    }
}

// A missing pair is an answer, not a failure: the result is true with exists false. A false result
// means the question could not be answered, for example because the stored file does not parse.
bool TOxCryptEngine::HasUserKey(TOxCryptServiceProvider* provider, quint32 keySpec, bool& exists)
{
    exists = false;
    provider = ProviderOrOwn(provider);
    if (!RequireProvider(provider))
        return false;
    if (keySpec != AT_SIGNATURE && keySpec != AT_KEYEXCHANGE)
        return Fail(NTE_BAD_KEY);
    EVP_PKEY* pair = provider->Handle()->LoadKeyPair(keySpec);
    if (pair) {
        EVP_PKEY_free(pair);
        exists = true;
        return true;
    }
    return OxGetLastError() == NTE_NO_KEY;
}

std::unique_ptr<TOxCryptHash> TOxCryptEngine::CreateHash(
    TOxCryptServiceProvider* provider, ALG_ID algorithm, TOxCryptKey* key, quint32 flags)
{
    return std::make_unique<TOxCryptHash>(ProviderOrOwn(provider), algorithm, key, flags);
}

// Takes size as the capacity of target and returns the encrypted length in it; a null target asks
// for that length. Source and target may overlap, as memmove copies the data before it is
// encrypted in place.
bool TOxCryptEngine::EncryptBuffer(const void* source, void* target, quint32 count, quint32& size, TOxCryptKey& key,
    TOxCryptHash* hash, bool final, quint32 /*flags*/)
{
    quint32 needed = count;
    // With a null buffer EncryptData only computes the size, so neither the hash nor the chaining
    // advances. Testing here lets a short target fail with ERROR_INSUFFICIENT_BUFFER instead of
    // ERROR_MORE_DATA.
    if (!EncryptData(key.Handle(), nullptr, final, nullptr, needed, 0))
        return false;
    if (!target) {
        size = needed;
        return true;
    }
    if (size < needed) {
        size = needed;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    if (count > 0)
        std::memmove(target, source, count);
    quint32 length = count;
    if (!EncryptData(key.Handle(), hash ? hash->Handle() : nullptr, final, static_cast<quint8*>(target), length, size))
        return false;
    size = length;
    return true;
}

// Here count is the data length and bufferSize the room, which must include the padding of a final
// call: 16 bytes with AES need 32. If the room is short, count is left unchanged.
bool TOxCryptEngine::EncryptInPlace(
    void* data, quint32& count, quint32 bufferSize, TOxCryptKey& key, TOxCryptHash* hash, bool final, quint32 /*flags*/)
{
    quint32 needed = count;
    if (!EncryptData(key.Handle(), nullptr, final, nullptr, needed, 0))
        return false;
    if (!data) {
        count = needed;
        return true;
    }
    if (bufferSize < needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    return EncryptData(
        key.Handle(), hash ? hash->Handle() : nullptr, final, static_cast<quint8*>(data), count, bufferSize);
}

bool TOxCryptEngine::DecryptBuffer(const void* source, void* target, quint32 count, quint32& targetSize,
    TOxCryptKey& key, TOxCryptHash* hash, bool final, quint32 /*flags*/)
{
    // The answer is the encrypted length, an upper bound, since the exact size is known only after
    // the padding is read. The target needs that much room because the padding is decrypted into
    // it before being cut off.
    if (!target) {
        targetSize = count;
        return true;
    }
    if (targetSize < count) {
        targetSize = count;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    if (count > 0)
        std::memmove(target, source, count);
    quint32 length = count;
    if (!DecryptData(key.Handle(), hash ? hash->Handle() : nullptr, final, static_cast<quint8*>(target), length))
        return false;
    targetSize = length;
    return true;
}

bool TOxCryptEngine::DecryptInPlace(
    void* data, quint32& count, TOxCryptKey& key, TOxCryptHash* hash, bool final, quint32 /*flags*/)
{
    // Nothing to ask for: the result fits in the buffer that held the encrypted data, so count
    // stays as it is.
    if (!data)
        return true;
    return DecryptData(key.Handle(), hash ? hash->Handle() : nullptr, final, static_cast<quint8*>(data), count);
}

bool TOxCryptEngine::EncryptStream(TOxStream& source, TOxStream& target, TOxCryptKey& key, TOxCryptHash* hash,
    quint32 flags, const TOxCryptProgressEvent& progress)
{
    return RunStream(true, source, target, key, hash, flags, progress);
}

bool TOxCryptEngine::DecryptStream(TOxStream& source, TOxStream& target, TOxCryptKey& key, TOxCryptHash* hash,
    quint32 flags, const TOxCryptProgressEvent& progress)
{
    return RunStream(false, source, target, key, hash, flags, progress);
}

// Processes the source in chunks from its current position to its end. An empty source succeeds
// and writes nothing, not even a padding block, unlike TOxEncryptionStream. A cancelled run also
// returns true with part of the output written, so the caller must remember its own cancel.
bool TOxCryptEngine::RunStream(bool encrypt, TOxStream& source, TOxStream& target, TOxCryptKey& key, TOxCryptHash* hash,
    quint32 flags, const TOxCryptProgressEvent& progress)
{
    const qint64 size = source.GetSize();
    const qint64 total = size - source.GetPosition();
    if (total <= 0)
        return true;
    quint32 blockBits = 0;
    quint32 length = sizeof blockBits;
    if (!key.GetParam(KP_BLOCKLEN, &blockBits, length))
        return false;
    const qint64 blockBytes = (blockBits + 7) / 8;
    // All chunks but the last must be whole blocks. 1024 divides by 8 and 16, so the chunk is 1024
    // bytes for the ciphers in the table; encrypting adds one block of room for padding, giving
    // 1040 for AES.
    const qint64 chunk = blockBytes > 0 ? 1024 - 1024 % blockBytes : 1024;
    const qint64 bufferSize = chunk + (encrypt ? blockBytes : 0);
    QByteArray buffer(int(bufferSize), '\0');

    bool cancel = false;
    if (progress)
        progress(0, 100, cancel);
    bool ok = true;
    qint64 done = 0;
    qint64 read = cancel ? 0 : source.Read(buffer.data(), chunk);
    while (ok && !cancel && read > 0) {
        // Decided before the chunk is processed, so the last chunk itself carries the final call
        // even if it is full.
        const bool final = source.GetPosition() >= size;
        quint32 count = quint32(read);
        ok = encrypt ? EncryptInPlace(buffer.data(), count, quint32(bufferSize), key, hash, final, flags)
                     : DecryptInPlace(buffer.data(), count, key, hash, final, flags);
        if (!ok)
            break;
        target.WriteBuffer(buffer.constData(), count);
        done += count;
        read = final ? 0 : source.Read(buffer.data(), chunk);
        // Counts written bytes, which padding can push past the total: 16 bytes encrypted with AES
        // give 32, or 200 percent, hence the limit.
        if (progress)
            progress(std::min<qint64>(100, done * 100 / total), 100, cancel);
    }
    // A cancelled run must not leave the next message chained to this one.
    if (cancel)
        key.Handle()->ResetState(encrypt ? 1 : 0);
    OPENSSL_cleanse(buffer.data(), size_t(buffer.size()));
    return ok;
}

// Needs the engine's own provider to be present, although the bytes come from OpenSSL's generator.
bool TOxCryptEngine::GenRandom(void* buffer, quint32 count)
{
    if (!FProvider || !FProvider->HasHandle())
        return Fail(ERROR_INVALID_PARAMETER);
    return RandomBytes(buffer, count);
}

namespace {

// Sealed data is laid out as nonce, encrypted text, tag, so changing either size makes data sealed
// earlier unreadable. Twelve bytes is also OpenSSL's default nonce length for GCM, so no call sets
// it.
constexpr int GcmNonceSize = 12;
constexpr int GcmTagSize = 16;

struct TGcmContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

} // namespace

// Encrypts text and binds it to associated, which is authenticated but not stored, so the reader
// must supply the same bytes. The key must have 32 bytes; 100 bytes of text give 128. An empty
// result means failure, as even a sealed empty text has 28 bytes.
QByteArray OxSealAes256Gcm(const QByteArray& key, const QByteArray& associated, const QByteArray& text)
{
    if (key.size() != 32)
        return {};
    QByteArray sealed(GcmNonceSize + text.size() + GcmTagSize, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    std::unique_ptr<EVP_CIPHER_CTX, TGcmContextDeleter> context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The order matters: a fresh random nonce goes to the front of the result and is used from
    // there, associated data comes before the text, and the tag exists only after the final step.
    // GCM does not pad, so the encrypted text is as long as the plain one.
    if (!context || RAND_bytes(out, GcmNonceSize) != 1
        || EVP_EncryptInit_ex(
               context.get(), EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()), out)
            != 1
        || EVP_EncryptUpdate(context.get(), nullptr, &length,
               reinterpret_cast<const unsigned char*>(associated.constData()), int(associated.size()))
            != 1
        || EVP_EncryptUpdate(context.get(), out + GcmNonceSize, &length,
               reinterpret_cast<const unsigned char*>(text.constData()), int(text.size()))
            != 1
        || EVP_EncryptFinal_ex(context.get(), out + GcmNonceSize + length, &length) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, GcmTagSize, out + GcmNonceSize + text.size()) != 1)
        return {};
    return sealed;
}

// Reverses OxSealAes256Gcm. text is cleared at once and filled only when the tag matches, so a
// wrong key or a change to the sealed bytes or the associated data gives false and an empty text.
bool OxOpenAes256Gcm(const QByteArray& key, const QByteArray& associated, const QByteArray& sealed, QByteArray& text)
{
    text.clear();
    if (key.size() != 32 || sealed.size() < GcmNonceSize + GcmTagSize)
        return false;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
    const int textSize = int(sealed.size()) - GcmNonceSize - GcmTagSize;
    QByteArray plain(textSize, Qt::Uninitialized);
    QByteArray tag = sealed.right(GcmTagSize);
    std::unique_ptr<EVP_CIPHER_CTX, TGcmContextDeleter> context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The tag has to be set before the final step, which is where it is compared; until then the
    // bytes in plain are unverified and must not be handed out.
    const bool opened = context
        && EVP_DecryptInit_ex(
               context.get(), EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()), in)
            == 1
        && EVP_DecryptUpdate(context.get(), nullptr, &length,
               reinterpret_cast<const unsigned char*>(associated.constData()), int(associated.size()))
            == 1
        && EVP_DecryptUpdate(
               context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length, in + GcmNonceSize, textSize)
            == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, GcmTagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &length) == 1;
    if (opened)
        text = plain;
    return opened;
}
