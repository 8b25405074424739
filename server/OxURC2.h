#pragma once

#include <QtGlobal>

#include <cstddef>

// RC2 in CBC mode from a zero vector, as the transport's packets use it,
// computed on 16-bit words (OpenSSL's works on 32-bit ones and masks every
// step), decrypting eight blocks side by side where the processor has SSE2,
// and with a key schedule of its own (OpenSSL's, with its conversions and
// clearing, took as long as encrypting four blocks): a packet's cipher was
// most of an encrypted round trip. The ciphertext is OpenSSL's byte for byte.
class TOxRC2 {
public:
    static constexpr size_t BlockBytes = 8;

    // A key of keyBytes (1 to 128) with as many effective bits as it has.
    TOxRC2(const unsigned char* key, int keyBytes);
    ~TOxRC2();
    TOxRC2(const TOxRC2&) = delete;
    TOxRC2& operator=(const TOxRC2&) = delete;

    // In place; count is a whole number of blocks.
    void EncryptCbc(quint8* data, size_t count) const;
    void DecryptCbc(quint8* data, size_t count) const;

    // One block, for tests against the reference.
    void EncryptBlock(quint8* block) const;
    void DecryptBlock(quint8* block) const;

private:
    quint16 FKey[64];
};
