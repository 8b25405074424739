/*
 * Builds, sends, receives and opens the transport's packets, and moves payloads of free length
 * beside them. On the way out, the body is written behind the header space that ResetSendStream
 * leaves, BuildPacket fills in the header and encrypts if needed, and Send puts the result on the
 * socket. On the way in, Receive collects one whole packet and OpenPacket decrypts it and takes
 * out the session id and the code. Packets use the quick packet cipher when the crypt service's
 * settings match it and the service itself otherwise; encrypted payloads go through the service.
 * Socket trouble comes back as false, while BuildPacket and OpenPacket throw.
 */
#include "OxUQMTLSIOHandlerAbstract.h"

#include "OxPlatformRegistry.h"
#include "OxULogFile.h"
#include "OxUQMTLPacketCipher.h"
#include "OxUToolsPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

// The packets' cipher uses the block and digest routines themselves (see
// TOxQMTLPacketCipher), which OpenSSL 3 marks as deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/md5.h>
#include <openssl/rand.h>

namespace {

// Guards the pointer alone; a writer takes its own reference and writes after letting go of the
// lock.
std::mutex gTransportLogLock;
std::shared_ptr<TOxLogFile> gTransportLog;
// Whether a log is set, asked on every packet without taking the lock.
std::atomic<bool> gTransportLogSet { false };

// Byte offsets in the packet header, whose first four bytes are the signature. What lies before
// OffsetCode stays in clear in an encrypted packet; encryption starts at the code.
constexpr int OffsetLength = 4;
constexpr int OffsetEncrypted = 8;
constexpr int OffsetHeaderWord = 10;
constexpr int OffsetSessionId = TOxQMTLIOHandlerAbstract::SessionIdOffset;
constexpr int OffsetCode = 28;

const QString TransportSettingsKey = QStringLiteral("\\Software\\HLV\\Corvelle\\2.0\\Transport");

// Numbers in the header are little-endian on every host, and data need not be aligned.
quint32 ReadU32(const char* data)
{
    return qFromLittleEndian<quint32>(data);
}
void WriteU32(char* data, quint32 value)
{
    qToLittleEndian<quint32>(value, data);
}

// The "IOData" file of one payload, gone with the object in every case.
class TOxPayloadFile {
public:
    // An empty folder means the system's temporary one.
    explicit TOxPayloadFile(const QString& folder)
        : FPath(CreateTempFileName(folder.isEmpty() ? GetTmpDir() : folder, QStringLiteral("IOData")))
    {
    }
    ~TOxPayloadFile() { QFile::remove(FPath); }
    const QString& Path() const { return FPath; }

private:
    QString FPath;
};

// Reports a changed whole percentage of position in size.
class TOxProgress {
public:
    // The event is kept by reference, so it must outlive this object.
    TOxProgress(const TOxQMTLProgressEvent& event, qint64 size)
        : FEvent(event)
        , FSize(size)
    {
    }
    void Report(qint64 position)
    {
        if (!FEvent || FSize <= 0)
            return;
        // Position 512 of 2048 gives 25. FLast starts at -1, so that 0 percent is reported as
        // well.
        const int percent = int(position * 100 / FSize);
        if (percent != FLast) {
            FLast = percent;
            FEvent(position, percent);
        }
    }
    void Done()
    {
        // Reports the end even for a size of 0, where Report stays silent.
        if (FEvent)
            FEvent(FSize, 100);
    }

private:
    const TOxQMTLProgressEvent& FEvent;
    qint64 FSize;
    int FLast = -1;
};

qint64 SteadyMilliseconds()
{
    // The steady clock does not jump when the system time is set, so deadlines made from it hold.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads the last error as it stands at the call, so it has to follow the failed call directly.
QString SystemMessage()
{
    return OxSysErrorMessage(OxGetLastError());
}

} // namespace

void SetQMTLTransportLog(std::shared_ptr<TOxLogFile> log)
{
    std::lock_guard lock(gTransportLogLock);
    gTransportLog = std::move(log);
    // Changed under the lock together with the pointer; a null log turns logging off.
    gTransportLogSet = gTransportLog != nullptr;
}

// The debug folder is the switch: where it does not exist, no log is made and null is returned.
// The log made here is not yet in use; it must be handed to SetQMTLTransportLog.
std::shared_ptr<TOxLogFile> CreateQMTLTransportLog()
{
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (stateHome.isEmpty())
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    const QString folder = stateHome + QStringLiteral("/Quilmar/QuilmarRS/debug");
    if (!QFileInfo(folder).isDir())
        return nullptr;
    auto log = std::make_shared<TOxLogFile>();
    log->SetFilePath(folder + QStringLiteral("/ClientDebugLog.txt"));
    return log;
}

bool QMTLTransportLogging()
{
    return gTransportLogSet;
}

void QMTLTransportLog(const QString& text)
{
    if (!gTransportLogSet)
        return;
    std::shared_ptr<TOxLogFile> log;
    {
        std::lock_guard lock(gTransportLogLock);
        log = gTransportLog;
    }
    // The log may have been taken away between the look at the flag and the lock.
    if (!log)
        return;
    try {
        log->WriteLine(text);
    } catch (const std::exception&) {
        // A log that cannot be written never fails the transport.
    }
}

// ---- TOxAbstractSocketIO ----

TOxAbstractSocketIO::~TOxAbstractSocketIO() = default;

int TOxAbstractSocketIO::SendText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // The length and the result count UTF-8 bytes, not characters: "é" is two.
    return SendBuf(bytes.constData(), int(bytes.size()));
}

// ---- TOxQMTLIOHandlerAbstract ----

quint32 TOxQMTLIOHandlerAbstract::ConfiguredMaxPacketLength()
{
    TRegistry registry(TRegRootKey::LocalMachine);
    qint32 value = 0;
    // A missing, negative or too small value falls back to the default, since a limit below the
    // header's size would refuse every packet.
    if (registry.OpenKeyReadOnly(TransportSettingsKey) && registry.ReadInteger(QStringLiteral("MaxPacketLength"), value)
        && value >= HeaderSize)
        return quint32(value);
    return DefaultMaxPacketLength;
}

TOxQMTLIOHandlerAbstract::TOxQMTLIOHandlerAbstract()
    : FCryptService(std::make_unique<TOxCryptService>())
    , FPacketCipher(std::make_unique<TOxQMTLPacketCipher>())
    , FSessionId(16, '\0')
    , FMaxPacketLength(ConfiguredMaxPacketLength())
{
    // These settings are the ones UsesPacketCipher looks for, so packets can take the quick way
    // unless a caller changes them.
    FCryptService->SetUseKeyContainer(false);
    FCryptService->SetHashAlgorithm(CALG_MD5);
    FCryptService->SetCryptAlgorithm(CALG_RC2);
    FCryptService->SetKeyLength(128);
    FCryptService->SetProviderName(QString::fromLatin1(MS_ENHANCED_PROV));
    ResetSendStream();
    ResetReceiveStream();
}

TOxQMTLIOHandlerAbstract::~TOxQMTLIOHandlerAbstract() = default;

void TOxQMTLIOHandlerAbstract::SetPassword(const QString& password)
{
    SetPassword(password.toUtf8());
}

void TOxQMTLIOHandlerAbstract::SetPassword(const QByteArray& password)
{
    // Both need the same password: either may handle a packet, and payloads use the service's
    // keys.
    FCryptService->SetPassword(password);
    FPacketCipher->SetPassword(password);
}

// The packet cipher knows one fixed combination. It is asked afresh for each packet, so a change
// to the crypt service's settings takes effect at the next one.
bool TOxQMTLIOHandlerAbstract::UsesPacketCipher() const
{
    return FCryptService->GetCryptAlgorithm() == CALG_RC2 && FCryptService->GetHashAlgorithm() == CALG_MD5
        && FCryptService->GetKeyLength() == 128 && !FCryptService->GetUseKeyContainer()
        && !FCryptService->GetVerificationKey();
}

void TOxQMTLIOHandlerAbstract::InitCrypto()
{
    FCryptService->Init();
}

void TOxQMTLIOHandlerAbstract::ClearKeys()
{
    // The packet cipher is not touched: it keeps its digest state until SetPassword is called.
    FCryptService->ClearKeys();
}

void TOxQMTLIOHandlerAbstract::SetSessionId(const QByteArray& sessionId)
{
    // Every answer sets the id it already has: no array made for it.
    if (sessionId.size() == 16) {
        if (sessionId != FSessionId)
            FSessionId = sessionId;
        return;
    }
    // The id must stay 16 bytes long, because BuildPacket copies that many. A longer one is cut,
    // and a shorter one is filled with zeros: 5 bytes get 11 more.
    FSessionId = sessionId.left(16);
    FSessionId.resize(16, '\0');
}

namespace {

// A packet stream keeps its block from packet to packet (a block taken and
// given back twice a packet showed in every trip), unless a large packet
// made it large.
constexpr qint64 KeptStreamCapacity = 1024 * 1024;

void EmptyStream(TOxMemoryStream& stream)
{
    // Setting the size to zero with the second argument false is meant to keep the block, so a
    // large one is given back through Clear instead.
    if (stream.GetCapacity() > KeptStreamCapacity) {
        stream.Clear();
        return;
    }
    stream.SetSize2(0, false);
    stream.SetPosition(0);
}

} // namespace

void TOxQMTLIOHandlerAbstract::ResetSendStream()
{
    EmptyStream(FSendStream);
    static const char header[HeaderSize] = {};
    // The zeros hold the header's place until BuildPacket fills it in; what is written next lands
    // behind them as the body.
    FSendStream.WriteBuffer(header, HeaderSize);
}

void TOxQMTLIOHandlerAbstract::ResetReceiveStream()
{
    EmptyStream(FReceiveStream);
}

// Makes the key for data from the peer, whose salt came with it. It replaces the crypt service's
// current salt.
bool TOxQMTLIOHandlerAbstract::MakeSessionKeyWithSalt(const QByteArray& salt)
{
    FCryptService->SetSalt(salt.constData(), quint32(salt.size()));
    return FCryptService->MakeSessionKey();
}

// Turns the send stream into a finished packet: the header is filled in, and from the code onward
// the bytes are encrypted if required, with the salt appended in clear. An encrypted stream must
// not be built a second time, as its ciphertext would be taken for the body. Any failure to make a
// salt or to encrypt throws.
void TOxQMTLIOHandlerAbstract::BuildPacket()
{
    if (FSendStream.GetSize() < HeaderSize)
        FSendStream.SetSize2(HeaderSize, false);
    // An authentication step carries a password-derived line: never in clear.
    const bool encrypted = FEncryptionMode == qemAlways || (FEncryptionMode == qemFollowPeer && FLastReceivedEncrypted)
        || FRequestCode == AuthenticationStepCode;
    char* header = FSendStream.Memory();
    WriteU32(header, FSignature);
    header[OffsetEncrypted] = encrypted ? 1 : 0;
    header[OffsetEncrypted + 1] = 0;
    qToLittleEndian<quint16>(FHeaderWord, header + OffsetHeaderWord);
    std::memcpy(header + OffsetSessionId, FSessionId.constData(), 16);
    qToLittleEndian<qint32>(FRequestCode, header + OffsetCode);
    const qint64 plainEnd = FSendStream.GetSize();
    // The length of the clear packet; an encrypted one gets its own further down, once the
    // ciphertext's size is known.
    WriteU32(header + OffsetLength, quint32(plainEnd));
    if (encrypted) {
        char salt[SaltSize];
        const quint32 plainCount = quint32(plainEnd - OffsetCode);
        quint32 count = plainCount;
        // Unavailable is also the starting value, so a packet the quick cipher may not handle goes
        // to the crypt service below.
        TOxQMTLPacketCipher::TResult fast = TOxQMTLPacketCipher::Unavailable;
        if (UsesPacketCipher()) {
            // Room for the padding and the salt has to be there before encrypting in place. A
            // clear packet of 100 bytes has 72 from the code on, padded to 80, and with a 64-byte
            // salt becomes 28 + 80 + 64 = 172.
            FSendStream.SetSize2(qint64(OffsetCode)
                    + (plainCount / TOxQMTLPacketCipher::BlockBytes + 1) * TOxQMTLPacketCipher::BlockBytes + SaltSize,
                false);
            fast = FPacketCipher->Encrypt(reinterpret_cast<quint8*>(FSendStream.Memory() + OffsetCode), count, salt);
            if (fast == TOxQMTLPacketCipher::NoSalt)
                throw EOxRTLIOException(QStringLiteral("Error generating salt. ") + SystemMessage());
            if (fast == TOxQMTLPacketCipher::Failed)
                throw EOxRTLIOException(
                    QStringLiteral("OxUQMTLSIOHandlerAbstract: Error encrypting message.\r\n") + SystemMessage());
        }
        // Reached when the settings differ from the packet cipher's or when that cipher has no
        // password.
        if (fast == TOxQMTLPacketCipher::Unavailable) {
            quint32 saltLength = SaltSize;
            if (!FCryptService->MakeSalt(SaltSize))
                throw EOxRTLIOException(QStringLiteral("Error generating salt. ") + SystemMessage());
            FCryptService->GetSalt(salt, saltLength);
            if (!FCryptService->MakeSessionKey())
                throw EOxRTLIOException(QStringLiteral("Error generating salt. ") + SystemMessage());
            quint32 cipherCount = plainCount;
            quint32 signatureLength = 0;
            // With no buffers given, this call only asks how large the ciphertext will be, and
            // cipherCount takes the answer.
            if (!FCryptService->EncryptBuf(nullptr, nullptr, nullptr, 0, cipherCount, signatureLength, true))
                throw EOxRTLIOException(
                    QStringLiteral("OxUQMTLSIOHandlerAbstract: Error determining ciphertext buffer size.\r\n")
                    + SystemMessage());
            FSendStream.SetSize2(qMax<qint64>(plainEnd + SaltSize, qint64(cipherCount) + OffsetCode + SaltSize), false);
            // count goes in as the plaintext's size and comes out as the ciphertext's, which the
            // final length is worked out from.
            if (!FCryptService->EncryptBufInPlace(
                    FSendStream.Memory() + OffsetCode, nullptr, cipherCount, count, signatureLength, true))
                throw EOxRTLIOException(
                    QStringLiteral("OxUQMTLSIOHandlerAbstract: Error encrypting message.\r\n") + SystemMessage());
        }
        const qint64 length = qint64(OffsetCode) + count + SaltSize;
        FSendStream.SetSize2(length, false);
        // Resizing may have moved the memory, so the old pointer must not be used any more.
        header = FSendStream.Memory();
        WriteU32(header + OffsetLength, quint32(length));
        // The salt goes last, where OpenPacket finds it by counting back from the packet's length.
        std::memcpy(header + length - SaltSize, salt, SaltSize);
    }
    FSendStream.SetPosition(0);
}

bool TOxQMTLIOHandlerAbstract::SendAll(const char* data, qint64 size)
{
    TOxProgress progress(OnSendProgress, size);
    qint64 position = 0;
    while (position < size) {
        progress.Report(position);
        // Progress is told a chunk at a time; without it the packet goes
        // in one call.
        const int chunk = int(qMin<qint64>(OnSendProgress ? ChunkSize : 1 << 30, size - position));
        // The socket may take less than the chunk; the loop goes on from where it stopped. Zero
        // counts as a failure, or the loop could run forever.
        const int sent = GetSocketIO()->SendBuffer(data + position, chunk);
        if (sent <= 0)
            return false;
        position += sent;
    }
    progress.Done();
    // While the peer reads this, the next packet's key is made.
    if (UsesPacketCipher())
        FPacketCipher->PrepareNext();
    return true;
}

// Sends the stream as it stands, so BuildPacket must have run. An exception from the socket or
// from a progress event becomes false.
bool TOxQMTLIOHandlerAbstract::Send()
{
    try {
        return SendAll(FSendStream.Memory(), FSendStream.GetSize());
    } catch (const std::exception&) {
        return false;
    }
}

// Reads exactly one packet into the receive stream, first the header and then the rest up to the
// announced length. False covers a closed or silent channel, a passed deadline, a wrong signature
// and a length out of range. The packet is still as it was sent; OpenPacket has to follow.
bool TOxQMTLIOHandlerAbstract::Receive()
{
    try {
        TOxAbstractSocketIO* io = GetSocketIO();
        // A packet that trickles in is cut off at the time limit, however
        // often a byte arrives.
        qint64 deadline = FPacketTimeLimit > 0 ? SteadyMilliseconds() + FPacketTimeLimit : 0;
        const auto wait = [&] {
            int timeout = FReadTimeout;
            if (deadline) {
                const qint64 left = deadline - SteadyMilliseconds();
                if (left <= 0)
                    return false;
                // The shorter time wins: with a read timeout of 30000 and 5000 left of the limit,
                // it waits 5000 milliseconds.
                timeout = int(qMin<qint64>(timeout, left));
            }
            return io->WaitForData(timeout);
        };
        // What has arrived is taken at once; only an empty channel is
        // waited on (a poll before every read doubled a trip's calls).
        const auto read = [&](char* to, qint64 count) {
            const int now = io->ReceiveNow(to, int(count));
            // Even data that is already there is refused once the deadline has passed, so a steady
            // trickle cannot outrun it.
            if (now != TOxAbstractSocketIO::WouldBlock)
                return deadline && SteadyMilliseconds() > deadline ? -1 : now;
            return wait() ? io->ReceiveBuf(to, int(count)) : -1;
        };
        EmptyStream(FReceiveStream);
        FReceiveStream.SetSize2(HeaderSize, false);
        if (OnReceiveProgress)
            OnReceiveProgress(0, 0);
        char* data = FReceiveStream.Memory();
        // The header whole first (no packet is shorter): the limit may
        // depend on its session. The signature and the length are judged
        // as soon as they are in.
        qint64 position = 0;
        while (position < HeaderSize) {
            const int got = read(data + position, HeaderSize - position);
            if (position == 0 && QMTLTransportLogging())
                QMTLTransportLog(QStringLiteral("Internal Receive: Read %1 bytes.").arg(got));
            if (got <= 0)
                return false;
            position += got;
            // True just once, for the read that takes position past 8: after reads of 5 and 7
            // bytes position is 12, and 12 - 7 is below 8. A wrong start is thus turned away
            // without waiting for the rest of the header.
            if (position >= 8 && position - got < 8
                && (ReadU32(data) != FSignature || ReadU32(data + OffsetLength) < quint32(HeaderSize)))
                return false;
        }
        const quint32 length = ReadU32(data + OffsetLength);
        // Asked before the time limit is looked at again, because judging the header may change
        // FPacketTimeLimit.
        if (length > MaxPacketLengthFor(data))
            return false;
        // A known session may lift the time limit a stranger's packet has.
        if (FPacketTimeLimit <= 0)
            deadline = 0;
        TOxProgress progress(OnReceiveProgress, length);
        while (position < qint64(length)) {
            progress.Report(position);
            // The buffer grows with what arrives, never ahead of it to the
            // announced length: a forged length takes no memory.
            const qint64 chunk = qMin<qint64>(ChunkSize, length - position);
            // Doubling keeps the number of resizes low. If 70000 bytes are needed and the stream
            // has 65000, it grows to 130000, or to the packet's length if that is smaller.
            if (position + chunk > FReceiveStream.GetSize())
                FReceiveStream.SetSize2(
                    qMin<qint64>(length, qMax<qint64>(position + chunk, 2 * FReceiveStream.GetSize())), false);
            // Growing may have moved the memory.
            data = FReceiveStream.Memory();
            const int got = read(data + position, chunk);
            if (got <= 0)
                return false;
            position += got;
        }
        FReceiveStream.SetSize2(length, false);
        progress.Done();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The header is complete when Receive calls this, so the session id can be read from it; here one
// limit holds for all packets.
quint32 TOxQMTLIOHandlerAbstract::MaxPacketLengthFor(const char* /*header*/)
{
    return FMaxPacketLength;
}

// Decrypts the received packet in place if its flag says so, leaves it looking like one that came
// in clear, and takes over its session id and code. The stream must hold a packet that Receive has
// accepted.
void TOxQMTLIOHandlerAbstract::OpenPacket()
{
    if (FReceiveStream.GetSize() < HeaderSize)
        throw EOxRTLIOException(QStringLiteral("OxUQMTLSIOHandlerAbstract: Invalid packet received"));
    char* data = FReceiveStream.Memory();
    // BuildPacket goes by this when the mode is to follow the peer.
    FLastReceivedEncrypted = data[OffsetEncrypted] != 0;
    if (FLastReceivedEncrypted) {
        const qint64 length = ReadU32(data + OffsetLength);
        // 96 is 28 bytes up to the code, 4 for the code itself and 64 for the salt. The upper
        // bound keeps the salt's position inside the stream.
        if (length < 96 || length > FReceiveStream.GetSize())
            throw EOxRTLIOException(QStringLiteral("OxUQMTLSIOHandlerAbstract: Invalid packet received"));
        const char* salt = data + length - SaltSize;
        // A packet of 172 bytes has 172 - 64 - 28 = 80 bytes of ciphertext; decrypting sets count
        // to the plaintext's size, 72 if 8 were padding.
        quint32 count = quint32(length - SaltSize - OffsetCode);
        const TOxQMTLPacketCipher::TResult fast = UsesPacketCipher()
            ? FPacketCipher->Decrypt(salt, reinterpret_cast<quint8*>(data + OffsetCode), count)
            : TOxQMTLPacketCipher::Unavailable;
        if (fast == TOxQMTLPacketCipher::Failed)
            throw EOxRTLIOException(QStringLiteral("OxUQMTLSIOHandlerAbstract: Error decrypting message.\r\n"));
        if (fast == TOxQMTLPacketCipher::Unavailable) {
            // The salt is copied out of the packet for the service, which makes the session key
            // from it before decrypting.
            if (!MakeSessionKeyWithSalt(QByteArray(salt, SaltSize)))
                throw EOxRTLIOException(
                    QStringLiteral("OxUQMTLSIOHandlerAbstract: Error decrypting message.\r\n") + SystemMessage());
            if (!FCryptService->DecryptBufInPlace(data + OffsetCode, nullptr, count, 0, true, true))
                throw EOxRTLIOException(
                    QStringLiteral("OxUQMTLSIOHandlerAbstract: Error decrypting message.\r\n") + SystemMessage());
        }
        // The code must lie inside the plaintext, or it would be read from
        // the bytes beyond it.
        if (count < 4)
            throw EOxRTLIOException(QStringLiteral("OxUQMTLSIOHandlerAbstract: Invalid packet received"));
        // Length and flag now describe the plaintext, and the stream is cut to it, so padding and
        // salt are not read as part of the body.
        WriteU32(data + OffsetLength, count + OffsetCode);
        data[OffsetEncrypted] = 0;
        FReceiveStream.SetSize2(qint64(count) + OffsetCode, false);
        data = FReceiveStream.Memory();
    }
    // The same session packet after packet: its id is not made again.
    if (std::memcmp(FSessionId.constData(), data + OffsetSessionId, 16) != 0)
        FSessionId = QByteArray(data + OffsetSessionId, 16);
    FResponseCode = qFromLittleEndian<qint32>(data + OffsetCode);
    // Whoever reads the stream next starts at the body.
    FReceiveStream.SetPosition(HeaderSize);
}

// Sends what is left of the stream from its current position, with neither header nor length, so
// the receiver must learn the size some other way.
bool TOxQMTLIOHandlerAbstract::SendPayload(TOxStream& stream)
{
    try {
        const qint64 start = stream.GetPosition();
        TOxProgress progress(OnSendProgress, stream.GetSize() - start);
        QByteArray buffer(ChunkSize, '\0');
        qint64 sentTotal = 0;
        for (;;) {
            progress.Report(sentTotal);
            const qint64 read = stream.Read(buffer.data(), ChunkSize);
            if (read <= 0)
                break;
            // Unlike in SendAll, a chunk taken only in part is a failure here and is not
            // continued.
            if (GetSocketIO()->SendBuffer(buffer.constData(), int(read)) != read)
                return false;
            sentTotal += read;
        }
        progress.Done();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TOxQMTLIOHandlerAbstract::ReceivePayload(TOxStream& stream, qint64 size)
{
    // Nothing is expected, so the socket is not touched.
    if (size <= 0)
        return true;
    try {
        TOxProgress progress(OnReceiveProgress, size);
        QByteArray buffer(ChunkSize, '\0');
        qint64 received = 0;
        while (received < size) {
            progress.Report(received);
            // Never asks for more than is still missing, because the bytes after the payload
            // belong to whatever comes next.
            const int read = GetSocketIO()->ReceiveBuf(buffer.data(), int(qMin<qint64>(ChunkSize, size - received)));
            if (read <= 0)
                return false;
            stream.WriteBuffer(buffer.constData(), read);
            received += read;
        }
        progress.Done();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Encrypts the rest of the stream into a temporary file and sends that, since the length goes
// first and is known only when the encryption is finished. On the wire it is 8 bytes of length,
// then the salt, then the ciphertext.
bool TOxQMTLIOHandlerAbstract::SendEncryptedPayload(TOxStream& stream)
{
    try {
        // Declared before the file stream and so destroyed after it: the file is closed before it
        // is removed.
        TOxPayloadFile payload(FPayloadFolder);
        TOxFileStream file(payload.Path(), fmOpenReadWrite | fmShareExclusive);
        if (!FCryptService->MakeSalt(SaltSize))
            return false;
        QByteArray salt(SaltSize, '\0');
        quint32 saltLength = SaltSize;
        FCryptService->GetSalt(salt.data(), saltLength);
        if (!FCryptService->MakeSessionKey())
            return false;
        // The salt is written in clear ahead of the ciphertext, as the receiver needs it to make
        // the key.
        file.WriteBuffer(salt);
        {
            TOxEncryptionStream encryption(file, ChunkSize, *FCryptService->GetSessionKey());
            QByteArray buffer(ChunkSize, '\0');
            for (;;) {
                const qint64 read = stream.Read(buffer.data(), ChunkSize);
                if (read <= 0)
                    break;
                if (encryption.Write(buffer.constData(), read) != read)
                    return false;
            }
            // Closed before the size is taken, so that the encryption's last bytes are in the file
            // and counted.
            encryption.Close();
        }
        const qint64 size = file.GetSize();
        char lengthBytes[8];
        // The length includes the salt: 1000 bytes of ciphertext and a 64-byte salt give 1064.
        qToLittleEndian<qint64>(size, lengthBytes);
        if (GetSocketIO()->SendBuffer(lengthBytes, 8) != 8)
            return false;
        // SendPayload starts at the current position, which is at the end after writing.
        file.SetPosition(0);
        return SendPayload(file);
    } catch (const std::exception&) {
        return false;
    }
}

// The counterpart of SendEncryptedPayload: the whole payload is first stored in a temporary file,
// then decrypted from there into the stream.
bool TOxQMTLIOHandlerAbstract::ReceiveEncryptedPayload(TOxStream& stream)
{
    try {
        TOxPayloadFile payload(FPayloadFolder);
        TOxFileStream file(payload.Path(), fmOpenReadWrite | fmShareExclusive);
        char lengthBytes[8];
        if (GetSocketIO()->ReceiveBuf(lengthBytes, 8) != 8)
            return false;
        const qint64 size = qFromLittleEndian<qint64>(lengthBytes);
        // The length is signed, so this turns away negative values too, as well as a payload too
        // short to hold its salt.
        if (size < SaltSize || !ReceivePayload(file, size))
            return false;
        file.SetPosition(0);
        QByteArray salt(SaltSize, '\0');
        if (file.Read(salt.data(), SaltSize) != SaltSize)
            return false;
        if (!MakeSessionKeyWithSalt(salt))
            return false;
        // The file now stands just behind the salt, where the ciphertext begins.
        TOxDecryptionStream decryption(file, ChunkSize, *FCryptService->GetSessionKey());
        QByteArray buffer(ChunkSize, '\0');
        for (;;) {
            const qint64 read = decryption.Read(buffer.data(), ChunkSize);
            if (read <= 0)
                break;
            // Plaintext is passed on block by block, so after a failure the stream may already
            // hold part of it.
            if (stream.Write(buffer.constData(), read) != read)
                return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
