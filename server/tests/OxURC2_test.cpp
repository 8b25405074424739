#include "OxURC2.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rc2.h>

namespace {

QByteArray RandomBytes(QRandomGenerator& random, int size)
{
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

QByteArray ReferenceCbc(const QByteArray& key, QByteArray data, bool encrypt)
{
    RC2_KEY schedule;
    RC2_set_key(&schedule, int(key.size()), reinterpret_cast<const unsigned char*>(key.constData()),
        int(key.size()) * 8);
    unsigned char iv[8] = {};
    RC2_cbc_encrypt(reinterpret_cast<const unsigned char*>(data.constData()),
        reinterpret_cast<unsigned char*>(data.data()), long(data.size()), &schedule, iv,
        encrypt ? RC2_ENCRYPT : RC2_DECRYPT);
    return data;
}

} // namespace

// The published vector: a 16-byte key with 128 effective bits.
TEST(RC2Cipher, KnownBlock)
{
    const QByteArray key = QByteArray::fromHex("88bca90e90875a7f0f79c384627bafb2");
    const TOxRC2 cipher(reinterpret_cast<const unsigned char*>(key.constData()), 16);
    QByteArray block(8, '\0');
    cipher.EncryptBlock(reinterpret_cast<quint8*>(block.data()));
    EXPECT_EQ(block.toHex(), QByteArray("2269552ab0f85ca6"));
    cipher.DecryptBlock(reinterpret_cast<quint8*>(block.data()));
    EXPECT_EQ(block, QByteArray(8, '\0'));
}

// Both ways, byte for byte OpenSSL's, at every count of blocks around the
// groups decrypted side by side, under many keys.
TEST(RC2Cipher, CbcIsOpenSSLsBothWays)
{
    QRandomGenerator random(7);
    for (int round = 0; round < 40; ++round) {
        const QByteArray key = RandomBytes(random, 16);
        const TOxRC2 cipher(reinterpret_cast<const unsigned char*>(key.constData()), 16);
        for (const int blocks : { 1, 2, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 47, 48, 56, 130 }) {
            SCOPED_TRACE(blocks);
            const QByteArray plain = RandomBytes(random, blocks * 8);
            const QByteArray expected = ReferenceCbc(key, plain, true);
            QByteArray data = plain;
            cipher.EncryptCbc(reinterpret_cast<quint8*>(data.data()), size_t(data.size()));
            ASSERT_EQ(data.toHex(), expected.toHex());
            cipher.DecryptCbc(reinterpret_cast<quint8*>(data.data()), size_t(data.size()));
            ASSERT_EQ(data.toHex(), plain.toHex());
            // Decrypting what it did not make, as OpenSSL decrypts it.
            const QByteArray noise = RandomBytes(random, blocks * 8);
            data = noise;
            cipher.DecryptCbc(reinterpret_cast<quint8*>(data.data()), size_t(data.size()));
            ASSERT_EQ(data.toHex(), ReferenceCbc(key, noise, false).toHex());
        }
    }
}
