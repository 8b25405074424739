/*
 * Supplies what the package's parts share: its settings, its four secrets, the memory blocks
 * handed to callers and the MD5-based response to a challenge. Settings and secrets come from one
 * registry key; a missing setting keeps its default, a missing secret falls back to a built-in
 * form where the binary defines one. Storing and reading a secret use the same cipher key, so both
 * directions have to change together. The response hashes the password, runs HMAC-MD5 twice and
 * wipes the keys in between.
 */
#include "OxUSSPQuilmarTypes.h"

#include "OxPlatformRegistry.h"
#include "OxRegistry.h"
#include "OxUCryptEngine.h"
#include "OxUToolsEncoding.h"

#include <QDir>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The settings and the secrets lie side by side below this key, so a new value's name must differ
// from those of both groups.
const QString QuilmarAPConfigKey = QStringLiteral("\\SOFTWARE\\HLV\\Quilmar\\QuilmarAP");

const QString TOxSSPQuilmarSecrets::TablePasswordValue = QStringLiteral("TablePassword");
const QString TOxSSPQuilmarSecrets::ColumnKeyValue = QStringLiteral("ColumnKey");
const QString TOxSSPQuilmarSecrets::RelayPasswordValue = QStringLiteral("RelayPassword");
const QString TOxSSPQuilmarSecrets::RemotePasswordValue = QStringLiteral("RemotePassword");

namespace {

// The keys of the byte-stream cipher each secret's stored form is
// enciphered under.
constexpr quint16 tablePasswordCipherKey = 0x5A3C;
constexpr quint16 columnKeyCipherKey = 0x7E21;
constexpr quint16 relayPasswordCipherKey = 0x3B94;
constexpr quint16 remotePasswordCipherKey = 0x6D17;

// MD5's block size in bytes, to which HMAC pads its key.
constexpr int HmacBlock = 64;

} // namespace

TOxSSPQuilmarConfig ReadQuilmarAPConfig()
{
    TOxSSPQuilmarConfig config;
    try {
        TOxRegistryStore store;
        store.SetRoot(HKEY_LOCAL_MACHINE);
        store.SetPath(QuilmarAPConfigKey);
        // Without the key the defaults stand: empty texts, both flags false and both ports 0.
        if (!store.KeyExists(QString()))
            return config;
        store.OpenKeyReadOnly(QString());
        // A read answers false, leaving the field alone, for a missing value
        // and for one of another type.
        qint32 number = 0;
        store.ReadString(QStringLiteral("DBDirectory"), config.DBDirectory);
        store.ReadString(QStringLiteral("TmpDirectory"), config.TmpDirectory);
        // The flags go through number, so that any nonzero integer counts as true and a missing
        // value leaves the default.
        if (store.ReadInteger(QStringLiteral("RemoteSession"), number))
            config.RemoteSession = number != 0;
        store.ReadString(QStringLiteral("RemoteDatabaseName"), config.RemoteDatabaseName);
        store.ReadString(QStringLiteral("RemoteHostName"), config.RemoteHostName);
        store.ReadInteger(QStringLiteral("RemotePort"), config.RemotePort);
        if (store.ReadInteger(QStringLiteral("UseQuilmarAuthService"), number))
            config.UseQuilmarAuthService = number != 0;
        store.ReadString(QStringLiteral("AuthServerHostName"), config.AuthServerHostName);
        if (store.ReadInteger(QStringLiteral("AuthServerPort"), number))
            config.AuthServerPort = quint32(number);
    } catch (...) {
        // What was read before the error stays.
    }
    return config;
}

// Not inlined into the calls below (a weak definition may be replaced).
__attribute__((weak)) const TOxSSPQuilmarBuiltIns* OxSSPQuilmarBuiltIns()
{
    // Null makes Read's fallback empty, so without a definition in the binary a secret exists only
    // if it is stored.
    return nullptr;
}

QByteArray TOxSSPQuilmarSecrets::TablePassword()
{
    // The last argument is the length limit passed on to the deciphering: 8 bytes here, 16 for the
    // other three secrets.
    return Read(TablePasswordValue, &TOxSSPQuilmarBuiltIns::TablePassword, tablePasswordCipherKey, 8);
}

QByteArray TOxSSPQuilmarSecrets::ColumnKey()
{
    return Read(ColumnKeyValue, &TOxSSPQuilmarBuiltIns::ColumnKey, columnKeyCipherKey, 16);
}

QByteArray TOxSSPQuilmarSecrets::RelayPassword()
{
    return Read(RelayPasswordValue, &TOxSSPQuilmarBuiltIns::RelayPassword, relayPasswordCipherKey, 16);
}

QByteArray TOxSSPQuilmarSecrets::RemotePassword()
{
    return Read(RemotePasswordValue, &TOxSSPQuilmarBuiltIns::RemotePassword, remotePasswordCipherKey, 16);
}

void TOxSSPQuilmarSecrets::Store(const QString& valueName, const QByteArray& secret)
{
    // Pairs the value names with the cipher keys that the four getters use. A new secret needs its
    // entry here and its getter, both with the same key.
    const std::pair<const QString*, quint16> keys[]
        = { { &TablePasswordValue, tablePasswordCipherKey }, { &ColumnKeyValue, columnKeyCipherKey },
              { &RelayPasswordValue, relayPasswordCipherKey }, { &RemotePasswordValue, remotePasswordCipherKey } };
    const auto found
        = std::find_if(std::begin(keys), std::end(keys), [&](const auto& entry) { return *entry.first == valueName; });
    // An unknown name is refused before the registry is touched. The comparison is exact, so a
    // difference in case is refused too.
    if (found == std::end(keys))
        throw EOxSSPQuilmarException(QStringLiteral("%1 is no secret of the package.").arg(valueName));
    QByteArray enciphered = EncipherString(secret, found->second);
    QString stored = QString::fromLatin1(enciphered.toBase64());
    OxSSPWipe(enciphered);
    TRegistry registry(TRegRootKey::LocalMachine);
    // True asks for the key to be created if it is missing. A failure is held in opened until the
    // text is wiped, and only then raised.
    const bool opened = registry.OpenKey(QuilmarAPConfigKey, true);
    if (opened)
        registry.WriteString(valueName, stored);
    OxSSPWipe(stored);
    if (!opened)
        throw EOxSSPQuilmarException(QStringLiteral("The package's settings cannot be written."));
}

bool TOxSSPQuilmarSecrets::IsStored(const QString& valueName)
{
    try {
        TRegistry registry(TRegRootKey::LocalMachine);
        QString stored;
        // The same test as in Read, so a value that decodes to no bytes counts as not stored. A
        // built-in form plays no part in this answer.
        const bool found = registry.OpenKeyReadOnly(QuilmarAPConfigKey) && registry.ReadString(valueName, stored)
            && !QByteArray::fromBase64(stored.trimmed().toLatin1()).isEmpty();
        OxSSPWipe(stored);
        return found;
    } catch (...) {
        // A registry that cannot be read gives the same answer as a missing value.
        return false;
    }
}

// One routine serves all four secrets; the member pointer picks the field of the built-in table.
// The stored value wins if its base64 decodes to at least one byte, otherwise the built-in form is
// used. Both are in the same enciphered form, so a single deciphering step follows.
QByteArray TOxSSPQuilmarSecrets::Read(
    const QString& valueName, const char* TOxSSPQuilmarBuiltIns::*builtIn, quint16 cipherKey, qsizetype maxLength)
{
    const TOxSSPQuilmarBuiltIns* builtIns = OxSSPQuilmarBuiltIns();
    const QString fallback = builtIns ? QString::fromLatin1(builtIns->*builtIn) : QString();
    QString stored;
    try {
        TRegistry registry(TRegRootKey::LocalMachine);
        if (!registry.OpenKeyReadOnly(QuilmarAPConfigKey) || !registry.ReadString(valueName, stored)
            || QByteArray::fromBase64(stored.trimmed().toLatin1()).isEmpty()) {
            stored = fallback;
        }
    } catch (...) {
        stored = fallback;
    }
    // Neither source has a value: the secret is empty, and this is no error.
    if (stored.isEmpty())
        return {};
    QByteArray secret = DecipherBase64(stored.trimmed(), cipherKey, maxLength);
    OxSSPWipe(stored);
    return secret;
}

void OxSSPWipe(QByteArray& bytes)
{
    // The writes go through a volatile pointer, because the compiler could otherwise drop stores
    // to memory that is about to be released. Only this object's own buffer is cleared; another
    // QByteArray that shared the data keeps its bytes.
    if (!bytes.isEmpty()) {
        // Detaches first, so that a shared copy is not the one wiped.
        volatile char* data = bytes.data();
        for (qsizetype i = 0; i < bytes.size(); ++i)
            data[i] = 0;
    }
    bytes.clear();
}

void OxSSPWipe(QString& text)
{
    if (!text.isEmpty()) {
        // Here too data() detaches first. The loop counts 16-bit units, not bytes.
        volatile char16_t* data = reinterpret_cast<char16_t*>(text.data());
        for (qsizetype i = 0; i < text.size(); ++i)
            data[i] = 0;
    }
    text.clear();
}

QString QuilmarAPDebugLogPath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative path is ignored, as the XDG rules ask. With the home folder /home/u the result is
    // /home/u/.local/state/Quilmar/QuilmarAP/debug/SSPDebug.txt. Only the path is built; no folder
    // is created.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Quilmar/QuilmarAP/debug/SSPDebug.txt");
}

void OxInvalidateSecHandle(PSecHandle handle)
{
    if (handle) {
        // Both halves set to all ones is SSPI's mark of an invalid handle.
        handle->dwLower = uintptr_t(-1);
        handle->dwUpper = uintptr_t(-1);
    }
}

namespace {

// Puts the structure and both texts into one malloc block, so that a single free releases
// everything. The name takes 9 + 1 characters and the comment 33 + 1, which makes 44 bytes behind
// the structure in the char form.
template <class TInfo, class TChar>
TInfo* NewPackageInfo(const std::u16string_view name, const std::u16string_view comment)
{
    const size_t nameBytes = (name.size() + 1) * sizeof(TChar);
    const size_t commentBytes = (comment.size() + 1) * sizeof(TChar);
    auto* info = static_cast<TInfo*>(std::malloc(sizeof(TInfo) + nameBytes + commentBytes));
    if (!info)
        return nullptr;
    info->fCapabilities = QuilmarCapabilities;
    info->wVersion = 1;
    info->wRPCID = 0xFFFF;
    info->cbMaxToken = QuilmarMaxToken;
    // The texts start right behind the structure; the comment follows the name's terminator, at
    // index 10 for the present name.
    auto* texts = reinterpret_cast<TChar*>(info + 1);
    info->Name = texts;
    // Converts unit by unit, which is right for the char form only while the texts are plain
    // ASCII.
    for (size_t i = 0; i < name.size(); ++i)
        texts[i] = TChar(name[i]);
    texts[name.size()] = 0;
    info->Comment = texts + name.size() + 1;
    for (size_t i = 0; i < comment.size(); ++i)
        info->Comment[i] = TChar(comment[i]);
    info->Comment[comment.size()] = 0;
    return info;
}

constexpr std::u16string_view PackageNameW = u"QuilmarAP";
constexpr std::u16string_view PackageCommentW = u"Quilmar Security Support Provider";

} // namespace

PSecPkgInfoA OxNewPackageInfoA()
{
    return NewPackageInfo<SecPkgInfoA, SEC_CHAR>(PackageNameW, PackageCommentW);
}

PSecPkgInfoW OxNewPackageInfoW()
{
    return NewPackageInfo<SecPkgInfoW, SEC_WCHAR>(PackageNameW, PackageCommentW);
}

SEC_CHAR* OxNewTextBlockA(const QByteArray& text)
{
    // One more byte for the terminator, so an empty text still gives a valid block and null can
    // only mean that memory ran out.
    auto* block = static_cast<SEC_CHAR*>(std::malloc(size_t(text.size()) + 1));
    if (block) {
        std::memcpy(block, text.constData(), size_t(text.size()));
        block[text.size()] = 0;
    }
    return block;
}

SEC_WCHAR* OxNewTextBlockW(const QString& text)
{
    auto* block = static_cast<SEC_WCHAR*>(std::malloc((size_t(text.size()) + 1) * sizeof(SEC_WCHAR)));
    if (block) {
        std::memcpy(block, text.utf16(), size_t(text.size()) * sizeof(SEC_WCHAR));
        block[text.size()] = 0;
    }
    return block;
}

bool OxIsQuilmarPackageName(const QByteArray& name)
{
    // An empty name, which is also what OxAnsiText makes of a null pointer, does not match.
    return name.compare(QByteArray(QuilmarPackageName), Qt::CaseInsensitive) == 0;
}

QByteArray OxAnsiText(const SEC_CHAR* text)
{
    return text ? QByteArray(text) : QByteArray();
}

QString OxWideText(const SEC_WCHAR* text)
{
    return text ? QString::fromUtf16(text) : QString();
}

QByteArray OxQuilmarMD5(TOxCryptEngine& engine, const QByteArray& data)
{
    const std::unique_ptr<TOxCryptHash> hash = engine.CreateHash(nullptr, CALG_MD5, nullptr, 0);
    QByteArray value(16, '\0');
    // Goes in as the buffer's size and comes back as the length written; anything other than 16
    // counts as a failure.
    quint32 length = 16;
    if (!hash || !hash->HashData(data.constData(), quint32(data.size()))
        || !hash->GetParam(HP_HASHVAL, value.data(), length) || length != 16)
        throw EOxSSPQuilmarException(QStringLiteral("MD5 failed."));
    return value;
}

QByteArray OxQuilmarHmacMD5(TOxCryptEngine& engine, const QByteArray& key, const QByteArray& data)
{
    // A 70-byte key becomes its 16-byte hash and is then padded with 48 zeros; a key of up to 64
    // bytes is padded as it is.
    QByteArray block = key.size() > HmacBlock ? OxQuilmarMD5(engine, key) : key;
    block.resize(HmacBlock, '\0');
    // Every buffer derived from the key is wiped, also on a failure.
    QByteArray inner(HmacBlock, '\0');
    QByteArray outer(HmacBlock, '\0');
    QByteArray innerHash;
    QByteArray result;
    try {
        for (int i = 0; i < HmacBlock; ++i) {
            inner[i] = char(block[i] ^ 0x36);
            outer[i] = char(block[i] ^ 0x5C);
        }
        // The pad comes before the data. The outer hash then runs over 64 + 16 = 80 bytes,
        // whatever the length of the data.
        inner.append(data);
        innerHash = OxQuilmarMD5(engine, inner);
        outer.append(innerHash);
        result = OxQuilmarMD5(engine, outer);
    } catch (...) {
        for (QByteArray* each : { &block, &inner, &outer, &innerHash })
            OxSSPWipe(*each);
        throw;
    }
    for (QByteArray* each : { &block, &inner, &outer, &innerHash })
        OxSSPWipe(*each);
    return result;
}

QByteArray OxQuilmarResponse(TOxCryptEngine& engine, const QByteArray& userName, const QByteArray& password,
    const QByteArray& challenge, const QByteArray& nonce)
{
    // The password's hash keys the HMAC over the user name, so the same password gives different
    // keys for different names. The name enters byte for byte: a different case or encoding
    // changes the response.
    QByteArray keyH = OxQuilmarMD5(engine, password);
    QByteArray keyK;
    try {
        keyK = OxQuilmarHmacMD5(engine, keyH, userName);
    } catch (...) {
        OxSSPWipe(keyH);
        throw;
    }
    OxSSPWipe(keyH);
    QByteArray response;
    try {
        // The order is challenge, then nonce, and the other side has to join them the same way.
        response = OxQuilmarHmacMD5(engine, keyK, challenge + nonce);
    } catch (...) {
        OxSSPWipe(keyK);
        throw;
    }
    OxSSPWipe(keyK);
    // The nonce travels along in the clear, because the checking side needs it to repeat the
    // calculation: 16 + 8 = 24 bytes.
    return response + nonce;
}
