#include "OxUQMTLPacketCipher.h"
#include "OxUQMTLSIOHandlerClient.h"

#include <QSet>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

const QByteArray Password("transport secret");

QByteArray Salt(int size)
{
    QByteArray salt(TOxQMTLPacketCipher::SaltBytes, '\0');
    for (int i = 0; i < salt.size(); ++i)
        salt[i] = char(i * 37 + size * 11 + 5);
    return salt;
}

// The code 200 and a body of size bytes, as a packet carries them.
QByteArray Plaintext(int size)
{
    QByteArray plain(4, '\0');
    qToLittleEndian<qint32>(200, plain.data());
    for (int i = 0; i < size; ++i)
        plain += char(i * 7 + size);
    return plain;
}

// Packets' ciphertext as the transport made it (under the salts above)
// before its cipher was rewritten, which every later cipher must both make
// and read.
struct TRecorded {
    int Size;
    const char* Cipher;
};
const TRecorded Recorded[] = {
    { 0, "c21ae7271877a162" },
    { 5, "dc46850bf328b9c95bcb349256d747ad" },
    { 60,
        "0ddd811b3149edc21ccf62082ad9528507ce4e6ff23de88a8812049dccf98d392186b92607e22bad498bc18dfa93c403575f7b5f8078b2"
        "2b67e24ff2ae115a80e6debe867c3ce746" },
    { 200,
        "7ea00057e420d8b93e551f60f0a9a9684a0d246131813b1430ed81e97d69f2e1c4f7b022c6ff574ab866494c7e8f0b52"
        "a8c0d9dfcdc18d34424ace5548b3318f16ff447fc31103cccf9aa5fa7fc7ea29a5609c0eb674ef1f86a3f33cbc41d5f2"
        "f0981df6b80dcc51f04002a11c0297ac2a7f56a6fe523a61aec3a8d6819bd5eccef5ddb6bfb646a993545a51f2a76c76"
        "cf37e3826374fce51a276147025b49b034a4bc793eb5e578b3b76c1265118e4c07718a45312fb0d7caa9d2d649df59a0"
        "3c37c9b53ef67403fd259c032451a3a9" },
};

QByteArray Encrypted(TOxQMTLPacketCipher& cipher, const QByteArray& plain, QByteArray* salt = nullptr)
{
    QByteArray data = plain;
    data.resize(plain.size() + 8);
    quint32 count = quint32(plain.size());
    QByteArray used(TOxQMTLPacketCipher::SaltBytes, '\0');
    EXPECT_EQ(cipher.Encrypt(reinterpret_cast<quint8*>(data.data()), count, used.data()), TOxQMTLPacketCipher::Done);
    if (salt)
        *salt = used;
    return data.left(int(count));
}

QByteArray Decrypted(const QByteArray& password, const QByteArray& salt, QByteArray data)
{
    TOxQMTLPacketCipher cipher;
    cipher.SetPassword(password);
    quint32 count = quint32(data.size());
    if (cipher.Decrypt(salt.constData(), reinterpret_cast<quint8*>(data.data()), count) != TOxQMTLPacketCipher::Done)
        return "(refused)";
    return data.left(int(count));
}

} // namespace

TEST(QMTLPacketCipher, RecordedPacketsAreMadeAndReadAlike)
{
    TOxQMTLPacketCipher cipher;
    cipher.SetPassword(Password);
    for (const TRecorded& recorded : Recorded) {
        SCOPED_TRACE(recorded.Size);
        const QByteArray plain = Plaintext(recorded.Size);
        const QByteArray salt = Salt(recorded.Size);
        QByteArray data = plain;
        data.resize(plain.size() + 8);
        quint32 count = quint32(plain.size());
        ASSERT_EQ(cipher.EncryptWithSalt(salt.constData(), reinterpret_cast<quint8*>(data.data()), count),
            TOxQMTLPacketCipher::Done);
        EXPECT_EQ(data.left(int(count)).toHex(), QByteArray(recorded.Cipher));

        // The whole packet as it came off the wire opens in the handler.
        const QByteArray cipherText = QByteArray::fromHex(recorded.Cipher);
        QByteArray wire(28, '\0');
        qToLittleEndian<quint32>(0xF04CE007, wire.data());
        qToLittleEndian<quint32>(quint32(28 + cipherText.size() + 64), wire.data() + 4);
        wire[8] = 1;
        wire += cipherText + salt;
        TOxQMTLIOHandlerClient handler;
        handler.SetPassword(Password);
        handler.InitCrypto();
        handler.ReceiveStream().WriteBuffer(wire);
        handler.OpenPacket();
        EXPECT_EQ(handler.GetResponseCode(), 200);
        TOxMemoryStream& stream = handler.ReceiveStream();
        EXPECT_EQ(stream.Bytes().mid(int(stream.GetPosition())), plain.mid(4));
    }
}

// A key made ahead, while a packet's answer is awaited, serves the next
// packet only: each packet its own salt, each read under the password set
// when it was made.
TEST(QMTLPacketCipher, KeysMadeAheadServeOnePacketUnderThePasswordOfTheTime)
{
    TOxQMTLPacketCipher cipher;
    cipher.SetPassword(Password);
    // Before any packet, nothing is made ahead.
    cipher.PrepareNext();
    QSet<QByteArray> salts;
    const QByteArray plain = Plaintext(41);
    for (int packet = 0; packet < 4; ++packet) {
        SCOPED_TRACE(packet);
        QByteArray salt;
        const QByteArray data = Encrypted(cipher, plain, &salt);
        EXPECT_EQ(Decrypted(Password, salt, data), plain);
        salts << salt;
        if (packet % 2 == 0)
            cipher.PrepareNext();
    }
    EXPECT_EQ(salts.size(), 4);

    cipher.PrepareNext();
    cipher.SetPassword("another secret");
    QByteArray salt;
    const QByteArray data = Encrypted(cipher, plain, &salt);
    EXPECT_EQ(Decrypted("another secret", salt, data), plain);
    EXPECT_NE(Decrypted(Password, salt, data), plain);

    // Without a password there is nothing to encrypt with, made ahead or not.
    cipher.PrepareNext();
    cipher.SetPassword({});
    QByteArray none = plain;
    none.resize(plain.size() + 8);
    quint32 count = quint32(plain.size());
    char unused[TOxQMTLPacketCipher::SaltBytes];
    EXPECT_EQ(cipher.Encrypt(reinterpret_cast<quint8*>(none.data()), count, unused), TOxQMTLPacketCipher::Unavailable);
}
