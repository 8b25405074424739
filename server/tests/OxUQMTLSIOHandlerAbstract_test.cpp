/*
 * Checks packet framing, encryption and payload transfer from both sides: a scripted peer reads
 * what the handler sends, and packets built by hand are given to the handler to open. A packet has
 * a 28-byte header, followed by the code and body when plain, or by ciphertext and 64 bytes of
 * salt when encrypted. In the fixture, Start launches the peer and points the handler at it; the
 * peer plays its steps in order, so a test's calls must follow its script. The later tests need no
 * peer and compare the handler's bytes with those of a separately configured crypt service.
 */
#include "OxTestSupport.h"
#include "OxUQMTLSIOHandlerClient.h"
#include "OxUToolsPath.h"
#include "support/OxQMTLPeer.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

const QByteArray Password("transport secret");
// Sixteen bytes, the width of the header's session field. The first byte is zero, yet the id
// counts as a session, since only an id of zeros throughout means none.
const QByteArray Session = QByteArray::fromHex("00112233445566778899aabbccddeeff");

// Little-endian as on the wire: 200 becomes c8 00 00 00.
QByteArray Int32(qint32 value)
{
    char bytes[4];
    qToLittleEndian<qint32>(value, bytes);
    return QByteArray(bytes, 4);
}

// A packet as it stands on the wire, with a length field of our choosing.
QByteArray RawPacket(quint32 signature, quint32 length, bool encrypted, const QByteArray& tail)
{
    // Signature 4, length 4, flag 1, filler 3 and a zero session of 16 make the 28 header bytes.
    // The tail is appended as it is, whatever the length field claims.
    return Int32(qint32(signature)) + Int32(qint32(length)) + QByteArray(1, encrypted ? 1 : 0) + QByteArray(3, '\0')
        + QByteArray(16, '\0') + tail;
}

class QMTLPacketTest : public ::testing::Test {
protected:
    // Other tests running beside this one make and remove payload files of
    // their own; this one counts only its own.
    QTemporaryDir FTmpDir;
    // Must stay below FTmpDir, whose path it reads, because members are initialised in the order
    // of their declaration.
    TOxScopedEnvironment FTmp { "TMPDIR", FTmpDir.path() };
    TOxScopedEnvironment FRuntime { "XDG_RUNTIME_DIR", QByteArray() };

    void Start(const QJsonArray& steps)
    {
        // The peer comes first because its port is needed for the handler. The password goes in
        // before InitCrypto.
        FPeer = std::make_unique<TOxQMTLPeer>(steps, Password);
        ASSERT_TRUE(FPeer->IsRunning()) << FPeer->ErrorText().toStdString();
        FHandler.SetRemoteHost(QStringLiteral("127.0.0.1"));
        FHandler.SetRemotePort(FPeer->Port());
        FHandler.SetReadTimeout(10000);
        FHandler.SetPassword(Password);
        FHandler.InitCrypto();
    }

    void RequestBody(const QByteArray& body)
    {
        // The reset comes before the write, so that the body follows the room kept for the header
        // and nothing of an earlier request stays in front of it.
        FHandler.ResetSendStream();
        FHandler.Write(body.constData(), body.size());
        FHandler.Request();
    }

    QByteArray AnswerBody()
    {
        // Opening a packet leaves the position just behind the code, so everything from there on
        // is the body.
        TOxMemoryStream& stream = FHandler.ReceiveStream();
        return stream.Bytes().mid(int(stream.GetPosition()));
    }

    // Sends a plain request packet and receives whatever comes back.
    bool ExchangeRaw()
    {
        // An open connection is used again; otherwise a new one is made, with up to five seconds
        // to do so.
        if (!FHandler.IsConnected() && !FHandler.Connect(5000))
            return false;
        FHandler.ResetSendStream();
        FHandler.BuildPacket();
        // The answer is received but not opened, so a test can tell a refusal by Receive from one
        // by OpenPacket.
        return FHandler.Send() && FHandler.Receive();
    }

    // Declared before the handler, so it is destroyed after it and the peer outlives the handler's
    // connection.
    std::unique_ptr<TOxQMTLPeer> FPeer;
    TOxQMTLIOHandlerClient FHandler;
};

TEST_F(QMTLPacketTest, PlainPacketOnTheWireAndItsAnswer)
{
    Start({ TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(200, "answer") }) });
    RequestBody("hello");
    EXPECT_EQ(AnswerBody(), QByteArray("answer"));
    const QList<QJsonObject> packets = FPeer->Records(QStringLiteral("PACKET"), 1);
    ASSERT_EQ(packets.size(), 1);
    EXPECT_TRUE(packets[0]["wire"].toString().startsWith(QLatin1String("07e04cf0")));
    // 28 bytes of header, 4 of code and 5 of "hello" make 37.
    EXPECT_EQ(packets[0]["length"].toInt(), 37);
    EXPECT_FALSE(packets[0]["encrypted"].toBool());
    // A request carries code 0, whereas the 200 belongs to the answer.
    EXPECT_EQ(packets[0]["code"].toInt(), 0);
    EXPECT_EQ(packets[0]["body"].toString(), QLatin1String(QByteArray("hello").toHex()));
}

TEST_F(QMTLPacketTest, ReceiveChecksSignatureAndLength)
{
    struct Row {
        const char* Name;
        QByteArray Raw;
        bool Received;
    };
    // The smallest plain packet is 28 + 4 = 32 bytes, a header and a code, so 31 is the first
    // length to be refused and 32 is accepted with nothing in its body.
    const QList<Row> rows {
        { "wrong signature", RawPacket(0xF04CE008, 32, false, Int32(200)), false },
        { "length 31", RawPacket(0xF04CE007, 31, false, Int32(200)), false },
        { "length 32, empty body", RawPacket(0xF04CE007, 32, false, Int32(200)), true },
        // Refused before any memory is taken or any body byte awaited.
        { "length 300 MiB", RawPacket(0xF04CE007, 300u * 1024 * 1024, false, Int32(200)), false },
    };
    QJsonArray steps;
    for (const Row& row : rows)
        steps.append(TOxQMTLPeer::Receive({ TOxQMTLPeer::Raw(row.Raw) }, true));
    Start(steps);
    for (const Row& row : rows) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(ExchangeRaw(), row.Received) << row.Name;
        // Staying below the read time-out shows that a refusal came from the header itself and not
        // from waiting for bytes that never arrive.
        EXPECT_LT(timer.elapsed(), FHandler.GetReadTimeout()) << row.Name;
        if (row.Received) {
            FHandler.OpenPacket();
            EXPECT_EQ(FHandler.GetResponseCode(), 200);
            // 28 bytes of header and 4 of code are behind the position, where the empty body would
            // start.
            EXPECT_EQ(FHandler.ReceiveStream().GetPosition(), 32);
        }
        // Each row needs a connection of its own, which the next ExchangeRaw call makes.
        FHandler.Disconnect();
    }
}

TEST_F(QMTLPacketTest, EncryptedPacketsTooShortOrWithoutACodeAreRefused)
{
    // Two bytes of plaintext: the code would be read from beyond its end.
    TOxCryptService crypt;
    crypt.SetPassword(Password);
    crypt.Init();
    const QByteArray salt(64, 'S');
    // The same 64 bytes are appended to the packet below, so the handler can derive the same key
    // from them.
    crypt.SetSalt(salt.constData(), 64);
    ASSERT_TRUE(crypt.MakeSessionKey());
    QByteArray shortPlain("\x01\x02", 2);
    quint32 count = 2;
    quint32 signatureLength = 0;
    // Encryption works in place and pads, so the buffer must be larger than the two bytes of text.
    // count goes in as the text's length and comes back as the ciphertext's.
    shortPlain.resize(16);
    ASSERT_TRUE(crypt.EncryptBufInPlace(shortPlain.data(), nullptr, 16, count, signatureLength, true));
    const QByteArray cipher = shortPlain.left(count);

    // A length of 95 leaves 95 - 28 - 64 = 3 bytes of ciphertext, less than one 8-byte block. The
    // second packet is well formed and deciphers, but to fewer than the 4 bytes a code takes.
    const QList<QByteArray> raws { RawPacket(0xF04CE007, 95, true, QByteArray(95 - 28, 'x')),
        RawPacket(0xF04CE007, 28 + count + 64, true, cipher + salt) };
    QJsonArray steps;
    for (const QByteArray& raw : raws)
        steps.append(TOxQMTLPeer::Receive({ TOxQMTLPeer::Raw(raw) }, true));
    Start(steps);
    for (int i = 0; i < raws.size(); ++i) {
        // Both packets pass Receive, as their headers are in order; the refusal has to come from
        // OpenPacket.
        ASSERT_TRUE(ExchangeRaw()) << i;
        EXPECT_EQ(OxMessageOf<EOxRTLIOException>([&] { FHandler.OpenPacket(); }),
            QStringLiteral("OxUQMTLSIOHandlerAbstract: Invalid packet received"))
            << i;
        FHandler.Disconnect();
    }
}

TEST_F(QMTLPacketTest, EncryptedRequestIsReadByThePeer)
{
    Start({ TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(200, "secret answer", true, Session) }) });
    FHandler.SetEncryptionMode(qemAlways);
    FHandler.SetSessionId(Session);
    RequestBody(QByteArray(100, 'b'));
    EXPECT_EQ(AnswerBody(), QByteArray("secret answer"));
    EXPECT_TRUE(FHandler.GetLastReceivedEncrypted());
    const QList<QJsonObject> packets = FPeer->Records(QStringLiteral("PACKET"), 1);
    ASSERT_EQ(packets.size(), 1);
    EXPECT_TRUE(packets[0]["encrypted"].toBool());
    // The length field counts the salt behind the ciphertext as well as the header.
    EXPECT_EQ(packets[0]["length"].toInt(), 28 + packets[0]["cipherlength"].toInt() + 64);
    // 104 bytes of code and body take 104 + 8 bytes of ciphertext.
    EXPECT_EQ(packets[0]["cipherlength"].toInt(), 112);
    EXPECT_EQ(packets[0]["session"].toString(), QLatin1String(Session.toHex()));
    EXPECT_EQ(packets[0]["body"].toString(), QLatin1String(QByteArray(100, 'b').toHex()));
}

TEST_F(QMTLPacketTest, ModeTwoFollowsTheLastAnswerAndSessionIdsFollowEveryAnswer)
{
    Start({ TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(200, {}, true, Session) }),
        TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(200, {}, false, {}) }),
        TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(200) }) });
    // In this mode a request is encrypted when the answer before it was. The first request has no
    // answer before it and goes out plain, the second follows an encrypted answer, and the third
    // follows a plain one.
    FHandler.SetEncryptionMode(qemFollowPeer);
    RequestBody("1");
    EXPECT_TRUE(FHandler.HasSession());
    EXPECT_EQ(FHandler.GetSessionId(), Session);
    RequestBody("2");
    // An all-zero session id in an answer empties ours.
    EXPECT_FALSE(FHandler.HasSession());
    RequestBody("3");
    const QList<QJsonObject> packets = FPeer->Records(QStringLiteral("PACKET"), 3);
    ASSERT_EQ(packets.size(), 3);
    EXPECT_FALSE(packets[0]["encrypted"].toBool());
    EXPECT_TRUE(packets[1]["encrypted"].toBool());
    EXPECT_EQ(packets[1]["session"].toString(), QLatin1String(Session.toHex()));
    EXPECT_FALSE(packets[2]["encrypted"].toBool());
}

// The listing comes sorted by name, so one taken before a transfer can be compared directly with
// one taken after it to find files left behind.
QStringList IODataFiles()
{
    return QDir(GetTmpDir()).entryList({ QStringLiteral("IOData*") }, QDir::Files);
}

// The peer records a payload by its digest, so megabytes of content need not travel back through
// its records.
QString Md5Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

TEST_F(QMTLPacketTest, PayloadsBothWaysPlainAndEncrypted)
{
    // Nothing, a single byte, both sides of the 8 KiB edge, and a payload far larger than that.
    const QList<qint64> sizes { 0, 1, 8192, 8193, 5 * 1024 * 1024 };
    QJsonArray steps;
    for (bool encrypted : { false, true }) {
        for (qint64 size : sizes) {
            // A plain payload has no framing, so the peer must be told its size, and an empty one
            // puts nothing on the wire to wait for. An encrypted payload brings its own length and
            // is sent even when empty, so it always needs a step.
            if (encrypted)
                steps.append(QJsonObject { { QStringLiteral("recv"), QStringLiteral("epayload") } });
            else if (size > 0)
                steps.append(QJsonObject {
                    { QStringLiteral("recv"), QStringLiteral("payload") }, { QStringLiteral("size"), size } });
            steps.append(QJsonObject { { QStringLiteral("send"), QStringLiteral("payload") },
                { QStringLiteral("size"), size }, { QStringLiteral("encrypted"), encrypted } });
        }
    }
    Start(steps);
    // One connection carries all the transfers, so a byte too many or too few in one would upset
    // those after it.
    ASSERT_TRUE(FHandler.Connect(5000));
    const QStringList filesBefore = IODataFiles();
    int expectedRecords = 0;
    for (bool encrypted : { false, true }) {
        for (qint64 size : sizes) {
            const std::string name = (encrypted ? "encrypted " : "plain ") + std::to_string(size);
            const QByteArray content = OxPeerPattern(size);
            TOxMemoryStream source;
            source.WriteBuffer(content);
            // Back to the start, so that the whole content lies ahead of the position for sending.
            source.SetPosition(0);
            EXPECT_TRUE(encrypted ? FHandler.SendEncryptedPayload(source) : FHandler.SendPayload(source)) << name;
            if (encrypted || size > 0) {
                // Counts only payloads the peer gets to see: four plain ones, as the empty one is
                // skipped, and five encrypted ones.
                ++expectedRecords;
                const QList<QJsonObject> payloads = FPeer->Records(QStringLiteral("PAYLOAD"), expectedRecords);
                ASSERT_EQ(payloads.size(), expectedRecords) << name;
                EXPECT_EQ(payloads.last()["length"].toInteger(), size) << name;
                EXPECT_EQ(payloads.last()["md5"].toString(), Md5Hex(content)) << name;
            }
            TOxMemoryStream target;
            EXPECT_TRUE(encrypted ? FHandler.ReceiveEncryptedPayload(target) : FHandler.ReceivePayload(target, size))
                << name;
            // Compared inside EXPECT_TRUE so that a failure does not print up to 5 MiB of bytes.
            EXPECT_TRUE(target.Bytes() == content) << name;
        }
    }
    EXPECT_EQ(IODataFiles(), filesBefore);
}

TEST_F(QMTLPacketTest, PeerClosingMidPayloadFailsAndLeavesNoFile)
{
    // Both steps announce 100000 bytes and break off after 5000, first encrypted and then plain.
    Start({ QJsonObject { { QStringLiteral("send"), QStringLiteral("payload") }, { QStringLiteral("size"), 100000 },
                { QStringLiteral("encrypted"), true }, { QStringLiteral("cut"), 5000 } },
        QJsonObject { { QStringLiteral("send"), QStringLiteral("payload") }, { QStringLiteral("size"), 100000 },
            { QStringLiteral("cut"), 5000 } } });
    const QStringList filesBefore = IODataFiles();
    ASSERT_TRUE(FHandler.Connect(5000));
    TOxMemoryStream target;
    EXPECT_FALSE(FHandler.ReceiveEncryptedPayload(target));
    EXPECT_FALSE(FHandler.IsConnected());
    // The failed transfer dropped the connection, so the second step is reached over a new one.
    ASSERT_TRUE(FHandler.Connect(5000));
    TOxMemoryStream plainTarget;
    EXPECT_FALSE(FHandler.ReceivePayload(plainTarget, 100000));
    // The bytes that did arrive stay in the target, so a caller has to go by the return value and
    // not by the target having content.
    EXPECT_EQ(plainTarget.GetSize(), 5000);
    EXPECT_EQ(IODataFiles(), filesBefore);
}

} // namespace

namespace {

// A crypt service set as the transport sets its own.
std::unique_ptr<TOxCryptService> TransportService(const QByteArray& salt)
{
    // The algorithms and key length are set before Init, the salt after it, and the session key is
    // made last because it depends on them all. Since the salt differs from packet to packet, a
    // service made here serves one packet only.
    auto service = std::make_unique<TOxCryptService>();
    service->SetUseKeyContainer(false);
    service->SetHashAlgorithm(CALG_MD5);
    service->SetCryptAlgorithm(CALG_RC2);
    service->SetKeyLength(128);
    service->SetPassword(Password);
    service->Init();
    service->SetSalt(salt.constData(), quint32(salt.size()));
    // EXPECT and not ASSERT, because an ASSERT returns without a value and this function has to
    // return one.
    EXPECT_TRUE(service->MakeSessionKey());
    return service;
}

} // namespace

// Encrypted packets are the crypt service's RC2 under the salted password,
// both ways and at every length around the cipher's blocks, whichever way
// the handler computes them.
TEST(QMTLPacketCipher, PacketsAreTheCryptServicesCiphertext)
{
    // With the 4 bytes of code in front, bodies of 4 and 12 fill whole 8-byte blocks, and their
    // neighbours fall one byte short or one byte over.
    for (const int size : { 0, 1, 3, 4, 5, 11, 12, 13, 100, 8191, 70000 }) {
        SCOPED_TRACE(size);
        QByteArray body(size, '\0');
        for (int i = 0; i < size; ++i)
            body[i] = char(i * 7 + size);
        TOxQMTLIOHandlerClient handler;
        handler.SetPassword(Password);
        handler.InitCrypto();
        handler.SetEncryptionMode(qemAlways);
        handler.SetRequestCode(200);
        // The second round uses the same handler again, so whatever it keeps from the first packet
        // must not spoil the next.
        for (int round = 0; round < 2; ++round) {
            handler.ResetSendStream();
            handler.SendStream().WriteBuffer(body);
            handler.BuildPacket();
            QByteArray packet = handler.SendStream().Bytes();
            // Header, one block and salt are the least there can be. The check also keeps the
            // unsigned subtraction below from wrapping.
            ASSERT_GE(packet.size(), 28 + 8 + 64);
            const QByteArray salt = packet.right(64);
            quint32 count = quint32(packet.size() - 28 - 64);
            // Padding is always added: a body of 3 gives 7 bytes and one block of 8, while a body
            // of 4 gives exactly 8 bytes and still grows to 16.
            EXPECT_EQ(count, quint32((4 + size) / 8 + 1) * 8);
            // count comes back as the length of the deciphered text, which the next line relies
            // on.
            ASSERT_TRUE(TransportService(salt)->DecryptBufInPlace(packet.data() + 28, nullptr, count, 0, true, true));
            EXPECT_EQ(packet.mid(28, int(count)), Int32(200) + body);
        }

        // The service's packet opens in the handler.
        const QByteArray salt = QCryptographicHash::hash(body, QCryptographicHash::Sha512);
        QByteArray plain = Int32(200) + body;
        quint32 count = quint32(plain.size());
        const quint32 padded = (count / 8 + 1) * 8;
        plain.resize(int(padded));
        quint32 signatureLength = 0;
        ASSERT_TRUE(
            TransportService(salt)->EncryptBufInPlace(plain.data(), nullptr, padded, count, signatureLength, true));
        // count now holds the ciphertext's length. Only the 28 header bytes are taken from
        // RawPacket.
        const QByteArray wire
            = RawPacket(0xF04CE007, quint32(28 + count + 64), true, QByteArray()).left(28) + plain.left(int(count)) + salt;
        // The packet is written straight into the receive stream, so OpenPacket is tested without
        // a connection.
        handler.ReceiveStream().Clear();
        handler.ReceiveStream().WriteBuffer(wire);
        handler.OpenPacket();
        EXPECT_EQ(handler.GetResponseCode(), 200);
        TOxMemoryStream& stream = handler.ReceiveStream();
        EXPECT_EQ(stream.Bytes().mid(int(stream.GetPosition())), body);

        // A flipped byte spoils the padding or the code, never passes as
        // the body.
        QByteArray spoiled = wire;
        // This is the last byte of ciphertext, just ahead of the salt: with a body of 5 it is byte
        // 28 + 16 - 1 = 43.
        spoiled[28 + int(count) - 1] = char(spoiled[28 + int(count) - 1] ^ 0x55);
        handler.ReceiveStream().Clear();
        handler.ReceiveStream().WriteBuffer(spoiled);
        // Damaged padding can still come out as valid by chance, so either an exception or a
        // different body is accepted.
        try {
            handler.OpenPacket();
            TOxMemoryStream& opened = handler.ReceiveStream();
            EXPECT_NE(opened.Bytes().mid(int(opened.GetPosition())), body);
        } catch (const EOxRTLIOException&) {
        }
    }
}

// An encrypted packet on the wire, byte for byte: the header (its length the
// whole packet's, the flag set, the session), the code and body as the crypt
// service enciphers them under the salt, and the salt last; each packet a
// salt of its own.
TEST(QMTLPacketCipher, EncryptedPacketFramingOnTheWire)
{
    TOxQMTLIOHandlerClient handler;
    handler.SetPassword(Password);
    handler.InitCrypto();
    handler.SetEncryptionMode(qemAlways);
    handler.SetRequestCode(200);
    handler.SetSessionId(Session);
    QByteArray salts[2];
    // The reference stores each round's salt in the array, so the two can be compared at the end.
    for (QByteArray& salt : salts) {
        handler.ResetSendStream();
        handler.SendStream().WriteBuffer(QByteArray("hello"));
        handler.BuildPacket();
        const QByteArray packet = handler.SendStream().Bytes();
        // 4 + 5 bytes of code and body take 16 of ciphertext: 28 + 16 + 64.
        ASSERT_EQ(packet.size(), 108);
        // After the signature, 6c000000 is the length 108 in little-endian order, followed by the
        // flag 01 and three filler bytes.
        EXPECT_EQ(packet.left(28).toHex(), QByteArray("07e04cf06c00000001000000") + Session.toHex());
        salt = packet.right(64);
        QByteArray expected = Int32(200) + "hello";
        expected.resize(16);
        // 4 bytes of code and 5 of "hello" go in; the call sets count to the 16 bytes of
        // ciphertext.
        quint32 count = 9;
        quint32 signatureLength = 0;
        ASSERT_TRUE(TransportService(salt)->EncryptBufInPlace(expected.data(), nullptr, 16, count, signatureLength, true));
        ASSERT_EQ(count, 16u);
        EXPECT_EQ(packet.mid(28, 16).toHex(), expected.toHex());
    }
    EXPECT_NE(salts[0], salts[1]);
}
