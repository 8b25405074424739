#pragma once

#include "OxURC2.h"

#include <QByteArray>

#include <memory>
#include <optional>

// The transport's packet cipher, computed as the crypt service computes it
// (the key the first 16 bytes of MD5 of the transport password and the
// packet's 64-byte salt; RC2 with 128 effective bits, CBC from a zero
// vector; 1 to 8 bytes of padding, each the count) but without the service's
// fetch and build of the algorithms for every packet, which cost more than
// the rest of a round trip: the digest's state after the password is kept
// (the password itself is not), and the key schedule is made straight from
// the digest. Salts come from a pool the system's random generator fills a
// few dozen at a time.
class TOxQMTLPacketCipher {
public:
    enum TResult { Done, Failed, Unavailable, NoSalt };

    static constexpr quint32 BlockBytes = 8;
    static constexpr int KeyBytes = 16;
    static constexpr int SaltBytes = 64;

    TOxQMTLPacketCipher();
    ~TOxQMTLPacketCipher();
    TOxQMTLPacketCipher(const TOxQMTLPacketCipher&) = delete;
    TOxQMTLPacketCipher& operator=(const TOxQMTLPacketCipher&) = delete;

    // Unavailable until a password is set; an empty one takes it away.
    void SetPassword(const QByteArray& password);

    // A fresh salt of SaltBytes; false when the generator fails.
    bool MakeSalt(char* salt);

    // count is the plaintext's and becomes the ciphertext's (the buffer
    // holds the padding); the salt used is written to salt. NoSalt when the
    // generator fails.
    TResult Encrypt(quint8* data, quint32& count, char* salt);
    // The same under a salt of the caller's.
    TResult EncryptWithSalt(const char* salt, quint8* data, quint32& count);
    // count is the ciphertext's and becomes the plaintext's.
    TResult Decrypt(const char* salt, quint8* data, quint32& count);

    // Makes the next packet's salt and key now, when the caller would
    // otherwise wait (a packet sent, its answer not yet in), so that the
    // next Encrypt finds them ready; nothing before the first Encrypt.
    void PrepareNext();

private:
    bool MakeKey(const char* salt, std::optional<TOxRC2>& key) const;
    static void Pad(quint8* data, quint32& count);

    struct TMd5State;
    std::unique_ptr<TMd5State> FPassword;
    bool FEncrypting = false;
    std::optional<TOxRC2> FNextKey;
    char FNextSalt[SaltBytes] {};
    unsigned char FSalts[SaltBytes * 32] {};
    int FSaltsUsed = int(sizeof FSalts);
};
