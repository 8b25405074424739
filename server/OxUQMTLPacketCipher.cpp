/*
 * Encrypts and decrypts transport packets in place, each under an RC2 key made from the password
 * and that packet's salt. SetPassword has to come first, since without the stored digest state the
 * encrypting and decrypting calls answer Unavailable. Encrypt spends the salt and key that
 * PrepareNext left, or makes them on the spot, while EncryptWithSalt and Decrypt make a key of
 * their own and leave that pair alone. Nothing here locks, so calls on one object must not
 * overlap.
 */
#include "OxUQMTLPacketCipher.h"

#include <cstring>

// The digest routines themselves, which OpenSSL 3 marks as deprecated: the
// state after the password is copied for each packet.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/md5.h>
#include <openssl/rand.h>

struct TOxQMTLPacketCipher::TMd5State {
    MD5_CTX Context;
    // The state can make keys as the password can, so it is wiped too.
    ~TMd5State() { OPENSSL_cleanse(&Context, sizeof Context); }
};

TOxQMTLPacketCipher::TOxQMTLPacketCipher() = default;

TOxQMTLPacketCipher::~TOxQMTLPacketCipher()
{
    OPENSSL_cleanse(FNextSalt, sizeof FNextSalt);
    OPENSSL_cleanse(FSalts, sizeof FSalts);
}

void TOxQMTLPacketCipher::SetPassword(const QByteArray& password)
{
    // A key made ahead belongs to the password it was made under.
    FNextKey.reset();
    FPassword.reset();
    if (password.isEmpty())
        return;
    auto state = std::make_unique<TMd5State>();
    // FPassword is set only when both digest steps succeed; otherwise it stays null.
    if (MD5_Init(&state->Context) && MD5_Update(&state->Context, password.constData(), size_t(password.size())))
        FPassword = std::move(state);
}

bool TOxQMTLPacketCipher::MakeSalt(char* salt)
{
    // The pool starts out marked as used up, so the first call fills it.
    if (FSaltsUsed + SaltBytes > int(sizeof FSalts)) {
        if (RAND_bytes(FSalts, int(sizeof FSalts)) != 1)
            return false;
        FSaltsUsed = 0;
    }
    std::memcpy(salt, FSalts + FSaltsUsed, SaltBytes);
    // A salt handed out is not kept.
    OPENSSL_cleanse(FSalts + FSaltsUsed, SaltBytes);
    FSaltsUsed += SaltBytes;
    return true;
}

bool TOxQMTLPacketCipher::MakeKey(const char* salt, std::optional<TOxRC2>& key) const
{
    // MD5_Final ends a digest, so it works on a copy and the kept state serves the next packet.
    MD5_CTX digest = FPassword->Context;
    unsigned char bytes[MD5_DIGEST_LENGTH];
    const bool ok = MD5_Update(&digest, salt, SaltBytes) && MD5_Final(bytes, &digest);
    OPENSSL_cleanse(&digest, sizeof digest);
    if (ok)
        key.emplace(bytes, KeyBytes);
    OPENSSL_cleanse(bytes, sizeof bytes);
    return ok;
}

void TOxQMTLPacketCipher::Pad(quint8* data, quint32& count)
{
    // A full block is added when count is already a multiple of 8: 13 becomes 16, but 16 becomes
    // 24.
    const quint32 padded = (count / BlockBytes + 1) * BlockBytes;
    std::memset(data + count, int(padded - count), padded - count);
    count = padded;
}

TOxQMTLPacketCipher::TResult TOxQMTLPacketCipher::Encrypt(quint8* data, quint32& count, char* salt)
{
    if (!FPassword)
        return Unavailable;
    FEncrypting = true;
    // The key made ahead when there is one, else made now.
    if (!FNextKey) {
        if (!MakeSalt(FNextSalt))
            return NoSalt;
        if (!MakeKey(FNextSalt, FNextKey))
            return Failed;
    }
    std::memcpy(salt, FNextSalt, SaltBytes);
    OPENSSL_cleanse(FNextSalt, sizeof FNextSalt);
    Pad(data, count);
    FNextKey->EncryptCbc(data, count);
    FNextKey.reset();
    return Done;
}

TOxQMTLPacketCipher::TResult TOxQMTLPacketCipher::EncryptWithSalt(const char* salt, quint8* data, quint32& count)
{
    if (!FPassword)
        return Unavailable;
    std::optional<TOxRC2> key;
    if (!MakeKey(salt, key))
        return Failed;
    Pad(data, count);
    key->EncryptCbc(data, count);
    return Done;
}

TOxQMTLPacketCipher::TResult TOxQMTLPacketCipher::Decrypt(const char* salt, quint8* data, quint32& count)
{
    if (!FPassword)
        return Unavailable;
    // This also keeps data[count - 1] below inside the buffer.
    if (count == 0 || count % BlockBytes != 0)
        return Failed;
    std::optional<TOxRC2> key;
    if (!MakeKey(salt, key))
        return Failed;
    key->DecryptCbc(data, count);
    const quint32 padding = data[count - 1];
    if (padding == 0 || padding > BlockBytes)
        return Failed;
    for (quint32 index = count - padding; index < count; ++index)
        if (data[index] != padding)
            return Failed;
    count -= padding;
    return Done;
}

void TOxQMTLPacketCipher::PrepareNext()
{
    // A key already waiting must keep its salt: drawing another into FNextSalt would part the two.
    if (!FEncrypting || !FPassword || FNextKey)
        return;
    // A failure here is met again, and reported, when the packet is built.
    if (MakeSalt(FNextSalt) && !MakeKey(FNextSalt, FNextKey))
        FNextKey.reset();
}
