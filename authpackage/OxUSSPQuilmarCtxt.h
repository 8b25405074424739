#pragma once

#include "OxULogFile.h"
#include "OxUSSPQuilmarTypes.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TOxCryptEngine;
class TOxQuilmarAPClientBroker;
class TOxSSPQuilmarCredMgr;

// The three messages: a 24-byte header (tag "Quilmar" and five blanks, the
// type, eight zero bytes), a type-2 challenge at 24, and the type-3 response
// (24 bytes at 24), padded name length (48), name length (52), name offset
// (56, always 60) and the name from 60. Integers are little-endian, or
// big-endian for the network data representation (0).
namespace OxQuilmarMessage {
constexpr uint32_t HeaderSize = 24;
constexpr uint32_t ChallengeSize = 32;
constexpr uint32_t ResponseHeaderSize = 60;
constexpr uint32_t MaxUserName = QuilmarMaxToken - ResponseHeaderSize;

// The 12 bytes with everything below code 33 trimmed from both ends equal
// "Quilmar" ignoring ASCII case.
bool IsTagAccepted(const unsigned char* header);
void WriteHeader(unsigned char* target, uint32_t type, bool bigEndian);
uint32_t ReadInt(const unsigned char* source, bool bigEndian);
void WriteInt(unsigned char* target, uint32_t value, bool bigEndian);
uint32_t PaddedLength(uint32_t length);
} // namespace OxQuilmarMessage

// How a server context checks a response: itself, or by relaying every
// token to the authentication server.
struct TOxSSPQuilmarForwarding {
    bool UseQuilmarAuthService = false;
    QString AuthServerHostName;
    quint32 AuthServerPort = 0;
};

class TOxSSPQuilmarContextMgr;

// One context, client or server side.
class TOxSSPQuilmarContextItem {
public:
    // Client states 0 new, 1 type 1 sent, 3 done; server 0 new, 2 challenge
    // sent, 4 done.
    TOxSSPQuilmarContextItem(uint32_t number, TOxSSPQuilmarContextMgr& manager);
    ~TOxSSPQuilmarContextItem();

    SECURITY_STATUS InitializeContext(uint32_t credentialNumber, uint32_t contextReq, uint32_t targetDataRep,
        PSecBufferDesc input, PCtxtHandle newContext, PSecBufferDesc output, uint32_t* contextAttr, PTimeStamp expiry);
    SECURITY_STATUS AcceptContext(uint32_t credentialNumber, PSecBufferDesc input, uint32_t contextReq,
        uint32_t targetDataRep, PCtxtHandle newContext, PSecBufferDesc output, uint32_t* contextAttr,
        PTimeStamp expiry);
    SECURITY_STATUS QueryAttributes(uint32_t attribute, void* buffer, bool wide);

    uint32_t Number() const { return FNumber; }
    int State() const { return FState; }
    const QByteArray& UserName() const { return FUserName; }

private:
    bool BigEndian() const { return FDataRep == SECURITY_NETWORK_DREP; }
    SECURITY_STATUS ClientSecondStep(uint32_t credentialNumber, PSecBufferDesc input, PSecBuffer output);
    SECURITY_STATUS Forward(PSecBuffer input, PSecBufferDesc output);
    SECURITY_STATUS VerifyResponse(const unsigned char* message, uint32_t nameOffset, uint32_t nameLength);
    bool Random(QByteArray& bytes, int count);

    TOxSSPQuilmarContextMgr& FManager;
    uint32_t FNumber;
    uint32_t FCredentialNumber = 0;
    uint32_t FContextReq = 0;
    uint32_t FDataRep = SECURITY_NATIVE_DREP;
    int FState = 0;
    QByteArray FClientNonce;
    QByteArray FServerChallenge;
    QByteArray FUserName;
    std::unique_ptr<TOxCryptEngine> FEngine;
    std::unique_ptr<TOxQuilmarAPClientBroker> FBroker;
};

// The contexts of the process, one call at a time. One per process: a
// second raises. The lock is recursive because a relaying server context
// logs its broker on through this same package.
class TOxSSPQuilmarContextMgr {
public:
    static constexpr char BrokerUserName[] = "quilmar";

    explicit TOxSSPQuilmarContextMgr(TOxSSPQuilmarCredMgr& credMgr);
    ~TOxSSPQuilmarContextMgr();
    TOxSSPQuilmarContextMgr(const TOxSSPQuilmarContextMgr&) = delete;
    TOxSSPQuilmarContextMgr& operator=(const TOxSSPQuilmarContextMgr&) = delete;

    void Configure(const TOxSSPQuilmarConfig& config);
    const TOxSSPQuilmarForwarding& Forwarding() const { return FForwarding; }
    TOxSSPQuilmarCredMgr& CredMgr() { return FCredMgr; }

    SECURITY_STATUS InitializeContext(PCredHandle credential, PCtxtHandle context, uint32_t contextReq,
        uint32_t targetDataRep, PSecBufferDesc input, PCtxtHandle newContext, PSecBufferDesc output,
        uint32_t* contextAttr, PTimeStamp expiry);
    SECURITY_STATUS AcceptContext(PCredHandle credential, PCtxtHandle context, PSecBufferDesc input,
        uint32_t contextReq, uint32_t targetDataRep, PCtxtHandle newContext, PSecBufferDesc output,
        uint32_t* contextAttr, PTimeStamp expiry);
    SECURITY_STATUS QueryAttributes(PCtxtHandle context, uint32_t attribute, void* buffer, bool wide);
    SECURITY_STATUS DeleteContext(PCtxtHandle context);
    // SEC_E_UNSUPPORTED_FUNCTION for a known context.
    SECURITY_STATUS UnsupportedForContext(PCtxtHandle context);

    // A line of the debug log; written only when its folder exists.
    void Log(const QString& line);
    TOxLogFile& LogFile() { return FLog; }

    // The broker of a relaying context: the configured authentication
    // server, logged on to as "quilmar" with the relay password.
    std::unique_ptr<TOxQuilmarAPClientBroker> MakeBroker() const;

private:
    using TStep = std::function<SECURITY_STATUS(TOxSSPQuilmarContextItem&)>;
    SECURITY_STATUS RunStep(PCtxtHandle context, PCtxtHandle newContext, const TStep& step);
    TOxSSPQuilmarContextItem* Find(PCtxtHandle context);

    TOxSSPQuilmarCredMgr& FCredMgr;
    std::recursive_mutex FLock;
    std::vector<std::unique_ptr<TOxSSPQuilmarContextItem>> FContexts;
    uint32_t FNextNumber = 1;
    TOxLogFile FLog;
    TOxSSPQuilmarForwarding FForwarding;
};
