#include "OxURC2.h"

#include <QByteArray>
#include <QList>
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
    RC2_set_key(
        &schedule, int(key.size()), reinterpret_cast<const unsigned char*>(key.constData()), int(key.size()) * 8);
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

// Both ways, byte for byte OpenSSL's, under keys of many lengths (each with
// as many effective bits as it has) and at every count of blocks up to
// beyond four groups decrypted side by side, whole or padded.
TEST(RC2Cipher, CbcIsOpenSSLsBothWays)
{
    QRandomGenerator random(7);
    QList<int> blockCounts;
    for (int blocks = 1; blocks <= 72; ++blocks)
        blockCounts << blocks;
    blockCounts << 130;
    for (const int keyBytes : { 1, 2, 5, 8, 15, 16, 17, 33, 64, 127, 128 }) {
        for (int round = 0; round < (keyBytes == 16 ? 40 : 3); ++round) {
            SCOPED_TRACE(keyBytes);
            const QByteArray key = RandomBytes(random, keyBytes);
            const TOxRC2 cipher(reinterpret_cast<const unsigned char*>(key.constData()), keyBytes);
            for (const int blocks : std::as_const(blockCounts)) {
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
}
