#pragma once

#include "OxStreams.h"
#include "OxUCryptService.h"
#include "OxUExceptions.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class TOxLogFile;
class TOxQMTLPacketCipher;

// Every failure of the secure transport.
class EOxRTLIOException : public Exception {
public:
    using Exception::Exception;
};

// The transport log: absent unless its owner installs one.
// CreateQMTLTransportLog makes it in $XDG_STATE_HOME/Quilmar/QuilmarRS/debug
// ("ClientDebugLog.txt") only when that folder exists; nothing secret is ever
// written to it.
void SetQMTLTransportLog(std::shared_ptr<TOxLogFile> log);
std::shared_ptr<TOxLogFile> CreateQMTLTransportLog();
void QMTLTransportLog(const QString& text);
// Whether a log is kept: a line that costs to make is made only then.
bool QMTLTransportLogging();

// The byte channel under a handler.
class TOxAbstractSocketIO {
public:
    virtual ~TOxAbstractSocketIO();
    virtual bool IsConnected() = 0;
    int SendText(const QString& text);
    // The count sent, -1 on failure.
    virtual int SendBuf(const void* buffer, int count) = 0;
    int SendBuffer(const void* buffer, int count) { return SendBuf(buffer, count); }
    virtual int PeekBuf(void* buffer, int count) = 0;
    virtual QString ReceiveLn(const QString& delimiter) = 0;
    // The count read; 0 or less on failure or close.
    virtual int ReceiveBuf(void* buffer, int count) = 0;
    // What has arrived, up to count, without waiting: WouldBlock when
    // nothing has (or the channel cannot tell), else as ReceiveBuf.
    static constexpr int WouldBlock = -2;
    virtual int ReceiveNow(void* /*buffer*/, int /*count*/) { return WouldBlock; }
    virtual bool WaitForData(int milliseconds) = 0;
    virtual void Disconnect() = 0;
};

using TOxQMTLProgressEvent = std::function<void(qint64 position, int percent)>;

enum TOxQMTLEncryptionMode : quint8 { qemNever = 0, qemAlways = 1, qemFollowPeer = 2 };

// The connection-neutral half of the secure transport: packets of a 32-byte
// header and a body, optionally encrypted (RC2 under MD5 of the transport
// password and a 64-byte salt that trails the packet), and payloads outside
// packets.
class TOxQMTLIOHandlerAbstract {
public:
    static constexpr quint32 QMTLSignature = 0xF04CE007;
    static constexpr int HeaderSize = 32;
    static constexpr int SessionIdOffset = 12;
    static constexpr int SaltSize = 64;
    static constexpr int ChunkSize = 8192;
    static constexpr quint32 DefaultMaxPacketLength = 256u * 1024u * 1024u;
    // The code of an authentication step, sent encrypted in every mode.
    static constexpr qint32 AuthenticationStepCode = 100;

    TOxQMTLIOHandlerAbstract();
    virtual ~TOxQMTLIOHandlerAbstract();
    TOxQMTLIOHandlerAbstract(const TOxQMTLIOHandlerAbstract&) = delete;
    TOxQMTLIOHandlerAbstract& operator=(const TOxQMTLIOHandlerAbstract&) = delete;

    virtual TOxAbstractSocketIO* GetSocketIO() = 0;

    void SetPassword(const QString& password);
    void SetPassword(const QByteArray& password);
    void InitCrypto();
    void ClearKeys();

    void ResetSendStream();
    void ResetReceiveStream();
    void BuildPacket();
    bool Send();
    bool Receive();
    void OpenPacket();
    bool SendPayload(TOxStream& stream);
    bool ReceivePayload(TOxStream& stream, qint64 size);
    bool SendEncryptedPayload(TOxStream& stream);
    bool ReceiveEncryptedPayload(TOxStream& stream);

    TOxMemoryStream& SendStream() { return FSendStream; }
    TOxMemoryStream& ReceiveStream() { return FReceiveStream; }
    TOxCryptService& CryptService() { return *FCryptService; }

    const QByteArray& GetSessionId() const { return FSessionId; }
    void SetSessionId(const QByteArray& sessionId);
    void ClearSessionId() { FSessionId.fill('\0'); }
    QString GetUserName() const { return FUserName; }
    void SetUserName(const QString& userName) { FUserName = userName; }
    quint8 GetEncryptionMode() const { return FEncryptionMode; }
    void SetEncryptionMode(quint8 mode) { FEncryptionMode = mode; }
    bool GetLastReceivedEncrypted() const { return FLastReceivedEncrypted; }
    qint32 GetRequestCode() const { return FRequestCode; }
    void SetRequestCode(qint32 code) { FRequestCode = code; }
    qint32 GetResponseCode() const { return FResponseCode; }
    int GetReadTimeout() const { return FReadTimeout; }
    virtual void SetReadTimeout(int milliseconds) { FReadTimeout = milliseconds; }
    // A received length above this fails the receive before memory is taken.
    quint32 GetMaxPacketLength() const { return FMaxPacketLength; }
    void SetMaxPacketLength(quint32 length) { FMaxPacketLength = length; }
    // Where an encrypted payload is staged whole; the temporary folder
    // unless set.
    const QString& GetPayloadFolder() const { return FPayloadFolder; }
    void SetPayloadFolder(const QString& folder) { FPayloadFolder = folder; }
    // A whole packet must arrive within this many milliseconds; 0 bounds
    // only the wait for each piece (the read time-out).
    int GetPacketTimeLimit() const { return FPacketTimeLimit; }
    void SetPacketTimeLimit(int milliseconds) { FPacketTimeLimit = milliseconds; }

    std::function<void()> OnSendError;
    std::function<void()> OnReceiveError;
    TOxQMTLProgressEvent OnSendProgress;
    TOxQMTLProgressEvent OnReceiveProgress;

    // The maximum packet length of the settings ("MaxPacketLength" under the
    // transport's key), DefaultMaxPacketLength without one.
    static quint32 ConfiguredMaxPacketLength();

protected:
    // The longest packet taken with this header (its session id read);
    // the maximum packet length unless a derived handler knows better.
    virtual quint32 MaxPacketLengthFor(const char* header);
    bool SendAll(const char* data, qint64 size);
    bool MakeSessionKeyWithSalt(const QByteArray& salt);
    // Whether the service is set as the transport sets it, so that the
    // packet cipher computes what it would.
    bool UsesPacketCipher() const;

    std::unique_ptr<TOxCryptService> FCryptService;
    std::unique_ptr<TOxQMTLPacketCipher> FPacketCipher;
    quint32 FSignature = QMTLSignature;
    QByteArray FSessionId;
    QString FUserName;
    quint8 FEncryptionMode = qemNever;
    bool FLastReceivedEncrypted = false;
    quint16 FHeaderWord = 0;
    qint32 FRequestCode = 0;
    qint32 FResponseCode = 0;
    TOxMemoryStream FReceiveStream;
    TOxMemoryStream FSendStream;
    int FReadTimeout = 20000;
    int FPacketTimeLimit = 0;
    QString FPayloadFolder;
    quint32 FMaxPacketLength;
};
