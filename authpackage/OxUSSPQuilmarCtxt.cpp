/*
 * Runs the challenge-response handshake of the Quilmar security package for both ends. A client
 * opens with a type 1 message, the server answers with a random challenge, and the client returns
 * a response that the server recomputes from the user's password and compares. The manager finds
 * or creates the numbered context behind a handle, runs one step on it under its lock, and drops a
 * new context whose first step fails. A server context can instead relay its tokens to an
 * authentication server. Integers follow the data representation passed with the step, so both
 * ends must use the same one.
 */
#include "OxUSSPQuilmarCtxt.h"

#include "OxUCryptEngine.h"
#include "OxUQuilmarAPClientBroker.h"
#include "OxUSSPQuilmarCred.h"

#include <atomic>
#include <cstring>

using namespace OxQuilmarMessage;

namespace {

// Taken by the manager's constructor and given back at the end of its destructor, so a new manager
// can be built after the old one is gone.
std::atomic<bool> gContextMgrExists { false };

// Seven letters and five blanks make the 12 bytes of a message tag. The array also has a closing
// zero as its 13th byte, which is why copies use TagSize and not sizeof.
constexpr char Tag[] = "Quilmar     ";
constexpr uint32_t TagSize = 12;
constexpr uint32_t NonceSize = 8;
constexpr uint32_t ResponseSize = 24;
constexpr uint32_t ResponseOffset = 24;
// The client nonce is the tail of the response: the response fills bytes 24 to 47 and the nonce
// bytes 40 to 47, where VerifyResponse picks it up again.
constexpr uint32_t NonceOffset = 40;
constexpr uint32_t PaddedLengthOffset = 48;
constexpr uint32_t NameLengthOffset = 52;
constexpr uint32_t NameOffsetOffset = 56;

// The first token buffer; it counts only when it holds at least minSize
// bytes. Input buffers ignore the attribute bits of their type.
PSecBuffer FindTokenBuffer(PSecBufferDesc descriptor, uint32_t minSize, bool input)
{
    if (!descriptor || !descriptor->pBuffers)
        return nullptr;
    for (uint32_t i = 0; i < descriptor->cBuffers; ++i) {
        SecBuffer& buffer = descriptor->pBuffers[i];
        const uint32_t type = input ? (buffer.BufferType & ~uint32_t(SECBUFFER_ATTRMASK)) : buffer.BufferType;
        // A first token buffer that is too small ends the search, so a larger one behind it is not
        // tried. Callers turn the null into a status of their own.
        if (type == SECBUFFER_TOKEN)
            return buffer.cbBuffer >= minSize && buffer.pvBuffer ? &buffer : nullptr;
    }
    return nullptr;
}

// Collects the differing bits of the whole range before deciding, so the running time does not
// tell how many leading bytes matched. Leaving the loop at the first mismatch would lose that.
bool ConstantTimeEqual(const unsigned char* left, const unsigned char* right, size_t count)
{
    unsigned char difference = 0;
    for (size_t i = 0; i < count; ++i)
        difference |= left[i] ^ right[i];
    return difference == 0;
}

QString TrueFalse(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

// Needs 12 readable bytes, which callers ensure by asking for at least a whole header. Two zero
// bytes, "quilmar" and three blanks give begin 2 and end 9, and the seven bytes between are
// accepted. A tag of blanks only leaves an empty range and is refused.
bool OxQuilmarMessage::IsTagAccepted(const unsigned char* header)
{
    uint32_t begin = 0;
    uint32_t end = TagSize;
    while (begin < end && header[begin] < 33)
        ++begin;
    while (end > begin && header[end - 1] < 33)
        --end;
    const QByteArray tag(reinterpret_cast<const char*>(header + begin), qsizetype(end - begin));
    return tag.compare(QByteArrayLiteral("Quilmar"), Qt::CaseInsensitive) == 0;
}

// The bytes 02 00 00 00 read as 2 in little-endian and as 33554432 in big-endian order, so a type
// sent in the wrong order fails the type checks. The casts come before the shifts to keep a top
// byte of 128 or more out of signed arithmetic.
uint32_t OxQuilmarMessage::ReadInt(const unsigned char* source, bool bigEndian)
{
    if (bigEndian)
        return uint32_t(source[0]) << 24 | uint32_t(source[1]) << 16 | uint32_t(source[2]) << 8 | source[3];
    return uint32_t(source[3]) << 24 | uint32_t(source[2]) << 16 | uint32_t(source[1]) << 8 | source[0];
}

void OxQuilmarMessage::WriteInt(unsigned char* target, uint32_t value, bool bigEndian)
{
    for (int i = 0; i < 4; ++i) {
        // For the value 0x01020304 the first byte uses shift 24 and becomes 01 in big-endian
        // order, or shift 0 and becomes 04 in little-endian order.
        const int shift = bigEndian ? 24 - 8 * i : 8 * i;
        target[i] = static_cast<unsigned char>(value >> shift);
    }
}

// Fills exactly HeaderSize bytes: 12 of tag, 4 of type and 8 of zeros. The caller must have
// checked that the target has room for them.
void OxQuilmarMessage::WriteHeader(unsigned char* target, uint32_t type, bool bigEndian)
{
    std::memcpy(target, Tag, TagSize);
    WriteInt(target + 12, type, bigEndian);
    std::memset(target + 16, 0, 8);
}

// Rounds up to a multiple of four: 5 becomes 8, while 0 and 8 stay as they are.
uint32_t OxQuilmarMessage::PaddedLength(uint32_t length)
{
    return (length + 3) & ~uint32_t(3);
}

// ---- Context item ----

TOxSSPQuilmarContextItem::TOxSSPQuilmarContextItem(uint32_t number, TOxSSPQuilmarContextMgr& manager)
    : FManager(manager)
    , FNumber(number)
{
    FManager.Log(QStringLiteral("TOxSSPQuilmarContextItem.Create. UseQuilmarAuthService = ")
        + TrueFalse(FManager.Forwarding().UseQuilmarAuthService));
    try {
        FEngine = std::make_unique<TOxCryptEngine>(true);
    } catch (...) {
        // Without a provider there are no random bytes and no MD5: the steps
        // that need them answer SEC_E_INTERNAL_ERROR.
    }
    // The choice is made once, when the context is created. AcceptContext reads the setting again
    // on each call, and Forward therefore checks that a broker is really there.
    if (FManager.Forwarding().UseQuilmarAuthService)
        FBroker = FManager.MakeBroker();
}

// Defined here because the header only forward-declares the engine and the broker, and destroying
// their unique pointers needs the complete types.
TOxSSPQuilmarContextItem::~TOxSSPQuilmarContextItem() = default;

// On failure the array still holds count bytes, so callers must go by the result and not by the
// size.
bool TOxSSPQuilmarContextItem::Random(QByteArray& bytes, int count)
{
    bytes = QByteArray(count, '\0');
    return FEngine && FEngine->GenRandom(bytes.data(), quint32(count));
}

SECURITY_STATUS TOxSSPQuilmarContextItem::InitializeContext(uint32_t credentialNumber, uint32_t contextReq,
    uint32_t targetDataRep, PSecBufferDesc input, PCtxtHandle newContext, PSecBufferDesc output, uint32_t* contextAttr,
    PTimeStamp expiry)
{
    // Tokens are written only into buffers the caller supplies; a request that the package
    // allocate them is refused.
    if (contextReq & ISC_REQ_ALLOCATE_MEMORY)
        return SEC_E_INSUFFICIENT_MEMORY;
    PSecBuffer out = FindTokenBuffer(output, HeaderSize, false);
    if (!out)
        return SEC_E_INSUFFICIENT_MEMORY;
    // A client needs a credential acquired for outbound use and with a password, because the
    // response is computed from that password. The test runs on both steps.
    const std::shared_ptr<TOxSSPQuilmarCredItem> credential = FManager.CredMgr().FindCredential(credentialNumber);
    if (!credential || !(credential->Use & SECPKG_CRED_OUTBOUND) || credential->Password.isEmpty())
        return SEC_E_UNKNOWN_CREDENTIALS;
    // BigEndian() reads FDataRep, so this has to be stored before a message is read or written.
    // FContextReq is what SECPKG_ATTR_FLAGS reports later.
    FContextReq = contextReq;
    FDataRep = targetDataRep;
    if (newContext)
        newContext->dwUpper = FNumber;
    if (expiry)
        *expiry = QuilmarNeverExpires;
    switch (FState) {
    case 0:
        // The second step must come with this same credential, and it uses the user name saved
        // here.
        FCredentialNumber = credentialNumber;
        FUserName = credential->UserName;
        if (contextAttr)
            *contextAttr = contextReq;
        WriteHeader(static_cast<unsigned char*>(out->pvBuffer), 1, BigEndian());
        // On entry cbBuffer is the room in the buffer, on return the length of the token. The
        // caller must restore the full size before using the buffer for another step.
        out->cbBuffer = HeaderSize;
        FState = 1;
        return SEC_I_CONTINUE_NEEDED;
    case 1:
        return ClientSecondStep(credentialNumber, input, out);
    // Reached after the client has finished, and also when a context that was used as a server is
    // passed to the client call.
    default:
        return SEC_E_INTERNAL_ERROR;
    }
}

SECURITY_STATUS TOxSSPQuilmarContextItem::ClientSecondStep(
    uint32_t credentialNumber, PSecBufferDesc input, PSecBuffer output)
{
    // Asking for the largest token up front makes the writes below fit for a name of up to
    // MaxUserName bytes, so the output length needs no further check.
    if (output->cbBuffer < QuilmarMaxToken)
        return SEC_E_INSUFFICIENT_MEMORY;
    if (credentialNumber != FCredentialNumber)
        return SEC_E_UNKNOWN_CREDENTIALS;
    PSecBuffer in = FindTokenBuffer(input, ChallengeSize, true);
    if (!in)
        return SEC_E_INVALID_TOKEN;
    const auto* challenge = static_cast<const unsigned char*>(in->pvBuffer);
    // The type is read in the byte order of this call. A server that answered in the other order
    // is turned away here.
    if (!IsTagAccepted(challenge) || ReadInt(challenge + 12, BigEndian()) != 2)
        return SEC_E_INVALID_TOKEN;
    // The largest token leaves 256 bytes for the name; a longer one would not
    // fit the server's buffer either.
    if (FUserName.size() > qsizetype(MaxUserName))
        return SEC_E_INSUFFICIENT_MEMORY;
    // The shared pointer keeps the credential alive while its password is in use below.
    const std::shared_ptr<TOxSSPQuilmarCredItem> credential = FManager.CredMgr().FindCredential(credentialNumber);
    if (!credential)
        return SEC_E_UNKNOWN_CREDENTIALS;
    FServerChallenge = QByteArray(reinterpret_cast<const char*>(challenge + HeaderSize), 8);
    QByteArray response;
    try {
        // A fresh nonce goes into each response, so the same password and challenge do not lead to
        // the same response again.
        if (!Random(FClientNonce, NonceSize))
            return SEC_E_INTERNAL_ERROR;
        response = OxQuilmarResponse(*FEngine, FUserName, credential->Password, FServerChallenge, FClientNonce);
    } catch (...) {
        return SEC_E_INTERNAL_ERROR;
    }
    // Lengths count bytes of the stored name, not characters. A name of 5 bytes is padded to 8,
    // and the token is 60 + 8 = 68 bytes long with three zero bytes at its end.
    const auto nameLength = uint32_t(FUserName.size());
    const uint32_t padded = PaddedLength(nameLength);
    auto* message = static_cast<unsigned char*>(output->pvBuffer);
    WriteHeader(message, 3, BigEndian());
    std::memcpy(message + ResponseOffset, response.constData(), ResponseSize);
    WriteInt(message + PaddedLengthOffset, padded, BigEndian());
    WriteInt(message + NameLengthOffset, nameLength, BigEndian());
    WriteInt(message + NameOffsetOffset, ResponseHeaderSize, BigEndian());
    std::memcpy(message + ResponseHeaderSize, FUserName.constData(), nameLength);
    std::memset(message + ResponseHeaderSize + nameLength, 0, padded - nameLength);
    output->cbBuffer = ResponseHeaderSize + padded;
    // Changed only once the whole token is written. After an earlier return the context is still
    // in state 1 and the step can be called again.
    FState = 3;
    return SEC_E_OK;
}

SECURITY_STATUS TOxSSPQuilmarContextItem::AcceptContext(uint32_t credentialNumber, PSecBufferDesc input,
    uint32_t contextReq, uint32_t targetDataRep, PCtxtHandle newContext, PSecBufferDesc output, uint32_t* contextAttr,
    PTimeStamp expiry)
{
    FManager.Log(QStringLiteral("TOxSSPQuilmarContextItem.AcceptContext start. ContextId=%1").arg(FNumber));
    // The 24 bytes asked for here cover the tag and type read below; the longer response is
    // measured again in state 2. A missing or short token gives the same status as a request to
    // allocate memory.
    PSecBuffer in = FindTokenBuffer(input, HeaderSize, true);
    if ((contextReq & ASC_REQ_ALLOCATE_MEMORY) || !in)
        return SEC_E_INSUFFICIENT_MEMORY;
    const std::shared_ptr<TOxSSPQuilmarCredItem> credential = FManager.CredMgr().FindCredential(credentialNumber);
    if (!credential || !(credential->Use & SECPKG_CRED_INBOUND))
        return SEC_E_UNKNOWN_CREDENTIALS;
    const auto* message = static_cast<const unsigned char*>(in->pvBuffer);
    if (!IsTagAccepted(message))
        return SEC_E_INVALID_TOKEN;
    if (newContext)
        newContext->dwUpper = FNumber;
    FContextReq = contextReq;
    FDataRep = targetDataRep;
    if (expiry)
        *expiry = QuilmarNeverExpires;
    // A relaying context leaves before the type and FState are looked at: the authentication
    // server follows the exchange, and FState stays 0 here.
    if (FManager.Forwarding().UseQuilmarAuthService)
        return Forward(in, output);
    const uint32_t type = ReadInt(message + 12, BigEndian());
    switch (FState) {
    case 0: {
        FCredentialNumber = credentialNumber;
        if (contextAttr)
            *contextAttr = contextReq;
        if (type != 1)
            return SEC_E_INVALID_TOKEN;
        // A challenge takes 32 bytes, the header and 8 random ones. The room is checked before
        // random bytes are drawn.
        PSecBuffer out = FindTokenBuffer(output, ChallengeSize, false);
        if (!out)
            return SEC_E_INSUFFICIENT_MEMORY;
        // The challenge is kept in the context because VerifyResponse needs the same 8 bytes on
        // the next call.
        if (!Random(FServerChallenge, 8))
            return SEC_E_INTERNAL_ERROR;
        auto* challenge = static_cast<unsigned char*>(out->pvBuffer);
        WriteHeader(challenge, 2, BigEndian());
        std::memcpy(challenge + HeaderSize, FServerChallenge.constData(), 8);
        out->cbBuffer = ChallengeSize;
        FState = 2;
        return SEC_I_CONTINUE_NEEDED;
    }
    case 2: {
        if (in->cbBuffer < ResponseHeaderSize)
            return SEC_E_INSUFFICIENT_MEMORY;
        if (credentialNumber != FCredentialNumber)
            return SEC_E_UNKNOWN_CREDENTIALS;
        const uint32_t nameLength = ReadInt(message + NameLengthOffset, BigEndian());
        const uint32_t nameOffset = ReadInt(message + NameOffsetOffset, BigEndian());
        // The offset and length come from the peer, so they are added in 64 bits. An offset of
        // 4294967295 with a length of 2 would wrap to 1 in 32 bits and pass, and the name would be
        // read from outside the token.
        if (type != 3 || quint64(nameOffset) + nameLength > in->cbBuffer || nameLength > MaxUserName)
            return SEC_E_INVALID_TOKEN;
        const SECURITY_STATUS status = VerifyResponse(message, nameOffset, nameLength);
        // State 4 is reached only through a matching response; another AcceptContext call then
        // ends in the default branch.
        if (status == SEC_E_OK)
            FState = 4;
        return status;
    }
    default:
        return SEC_E_INTERNAL_ERROR;
    }
}

// Looks up the user's password, computes the response the client should have sent from it, the
// saved challenge and the client's nonce, and compares the two. The caller has already checked
// that the name lies inside the token and that the 60 fixed bytes are present.
SECURITY_STATUS TOxSSPQuilmarContextItem::VerifyResponse(
    const unsigned char* message, uint32_t nameOffset, uint32_t nameLength)
{
    FUserName = QByteArray(reinterpret_cast<const char*>(message + nameOffset), qsizetype(nameLength));
    const QByteArray nonce(reinterpret_cast<const char*>(message + NonceOffset), NonceSize);
    QByteArray password;
    QString errorText;
    switch (FManager.CredMgr().GetUserPassword(FUserName, password, errorText)) {
    case plFound:
        break;
    // The same status as for a response that does not match, so the peer cannot tell the two cases
    // apart by it.
    case plRefused:
        return SEC_E_LOGON_DENIED;
    case plError:
        FManager.Log(QStringLiteral("TOxSSPQuilmarContextItem.AcceptContext user database error ") + errorText);
        return SEC_E_INTERNAL_ERROR;
    }
    QByteArray expected;
    try {
        // Thrown to reach the handler below, which wipes the password before returning.
        if (!FEngine)
            throw EOxSSPQuilmarException(QStringLiteral("No cryptographic provider."));
        expected = OxQuilmarResponse(*FEngine, FUserName, password, FServerChallenge, nonce);
    } catch (...) {
        OxSSPWipe(password);
        return SEC_E_INTERNAL_ERROR;
    }
    OxSSPWipe(password);
    // The comparison covers 24 bytes, the nonce at the end included.
    const bool equal = ConstantTimeEqual(
        reinterpret_cast<const unsigned char*>(expected.constData()), message + ResponseOffset, ResponseSize);
    OxSSPWipe(expected);
    return equal ? SEC_E_OK : SEC_E_LOGON_DENIED;
}

// Hands the whole token to the authentication server and passes its status back. Only
// SEC_I_CONTINUE_NEEDED brings a token for the client; with another status the output buffer is
// left untouched.
SECURITY_STATUS TOxSSPQuilmarContextItem::Forward(PSecBuffer input, PSecBufferDesc output)
{
    FManager.Log(QStringLiteral("TOxSSPQuilmarContextItem.AcceptContext contextId=%1, buffersize=%2, Username=%3")
                     .arg(FNumber)
                     .arg(input->cbBuffer)
                     .arg(QString::fromLatin1(TOxSSPQuilmarContextMgr::BrokerUserName)));
    // Cleared first, so a failing broker does not leave the name of an earlier step behind.
    FUserName.clear();
    try {
        if (!FBroker)
            throw EOxSSPQuilmarException(QStringLiteral("No authentication server broker."));
        QByteArray nextToken;
        QString userName;
        // The length is passed explicitly because a token contains zero bytes and cannot be
        // treated as a C string.
        const SECURITY_STATUS status = FBroker->ForwardToken(
            QByteArray(static_cast<const char*>(input->pvBuffer), qsizetype(input->cbBuffer)), nextToken, userName);
        FUserName = userName.toUtf8();
        FManager.Log(
            QStringLiteral("TOxSSPQuilmarContextItem.AcceptContext: AuthAcceptContext Result = %1").arg(status));
        if (status != SEC_I_CONTINUE_NEEDED)
            return status;
        PSecBuffer out = FindTokenBuffer(output, uint32_t(nextToken.size()), false);
        if (!out)
            return SEC_E_INSUFFICIENT_MEMORY;
        std::memcpy(out->pvBuffer, nextToken.constData(), size_t(nextToken.size()));
        out->cbBuffer = uint32_t(nextToken.size());
        // Trouble in reaching or using the broker is reported as a missing authority, which keeps
        // it apart from a logon the server refused.
        return status;
    } catch (const std::exception& error) {
        FManager.Log(
            QStringLiteral("TOxSSPQuilmarContextItem.AcceptContext Exception ") + QString::fromUtf8(error.what()));
        return SEC_E_NO_AUTHENTICATING_AUTHORITY;
    }
}

// Names and package information are handed out as separate blocks that the caller releases with
// FreeContextBuffer; the other attributes are written straight into the caller's structure. The
// wide flag must match the structure behind the pointer.
SECURITY_STATUS TOxSSPQuilmarContextItem::QueryAttributes(uint32_t attribute, void* buffer, bool wide)
{
    if (!buffer)
        return SEC_E_INSUFFICIENT_MEMORY;
    switch (attribute) {
    // Signature, block and trailer sizes are zero because the package neither signs nor encrypts
    // messages.
    case SECPKG_ATTR_SIZES:
        *static_cast<SecPkgContext_Sizes*>(buffer) = { QuilmarMaxToken, 0, 0, 0 };
        return SEC_E_OK;
    case SECPKG_ATTR_NAMES:
        if (wide) {
            SEC_WCHAR* name = OxNewTextBlockW(QString::fromUtf8(FUserName));
            if (!name)
                return SEC_E_INSUFFICIENT_MEMORY;
            static_cast<SecPkgContext_NamesW*>(buffer)->sUserName = name;
        } else {
            // The narrow form gets the stored bytes unchanged, while the wide form above decodes
            // them as UTF-8.
            SEC_CHAR* name = OxNewTextBlockA(FUserName);
            if (!name)
                return SEC_E_INSUFFICIENT_MEMORY;
            static_cast<SecPkgContext_NamesA*>(buffer)->sUserName = name;
        }
        return SEC_E_OK;
    case SECPKG_ATTR_LIFESPAN:
        *static_cast<SecPkgContext_Lifespan*>(buffer) = { 0, QuilmarNeverExpires };
        return SEC_E_OK;
    case SECPKG_ATTR_PACKAGE_INFO:
        if (wide) {
            PSecPkgInfoW info = OxNewPackageInfoW();
            if (!info)
                return SEC_E_INSUFFICIENT_MEMORY;
            static_cast<SecPkgContext_PackageInfoW*>(buffer)->PackageInfo = info;
        } else {
            PSecPkgInfoA info = OxNewPackageInfoA();
            if (!info)
                return SEC_E_INSUFFICIENT_MEMORY;
            static_cast<SecPkgContext_PackageInfoA*>(buffer)->PackageInfo = info;
        }
        return SEC_E_OK;
    case SECPKG_ATTR_FLAGS:
        static_cast<SecPkgContext_Flags*>(buffer)->Flags = FContextReq;
        return SEC_E_OK;
    default:
        return SEC_E_UNSUPPORTED_FUNCTION;
    }
}

// ---- Context manager ----

TOxSSPQuilmarContextMgr::TOxSSPQuilmarContextMgr(TOxSSPQuilmarCredMgr& credMgr)
    : FCredMgr(credMgr)
{
    // The exchange tests and sets the flag in one step, so of two threads building a manager at
    // once only one gets through.
    if (gContextMgrExists.exchange(true))
        throw EOxSSPQuilmarException(QStringLiteral("There can only be one instance of the Context Manager."));
    FLog.SetFilePath(QuilmarAPDebugLogPath());
}

// Reads FForwarding without taking the lock itself. When a context is being created, RunStep
// already holds it.
std::unique_ptr<TOxQuilmarAPClientBroker> TOxSSPQuilmarContextMgr::MakeBroker() const
{
    auto broker = std::make_unique<TOxQuilmarAPClientBroker>();
    // One exchange per context: no cache and no cleaner thread.
    broker->SetCacheEnabled(false);
    broker->SetAuthServerHostName(FForwarding.AuthServerHostName);
    broker->SetAuthServerPort(qint32(FForwarding.AuthServerPort));
    broker->SetUserName(QString::fromLatin1(BrokerUserName));
    QByteArray password = TOxSSPQuilmarSecrets::RelayPassword();
    QString text = QString::fromUtf8(password);
    broker->SetPassword(text);
    // The password exists here both as bytes and as text, so both local forms are wiped.
    OxSSPWipe(password);
    OxSSPWipe(text);
    return broker;
}

TOxSSPQuilmarContextMgr::~TOxSSPQuilmarContextMgr()
{
    {
        // Contexts refer back to this manager, so they are destroyed while its members still
        // exist. The inner block releases the lock before the mutex itself is destroyed.
        std::lock_guard lock(FLock);
        FContexts.clear();
    }
    gContextMgrExists = false;
}

void TOxSSPQuilmarContextMgr::Configure(const TOxSSPQuilmarConfig& config)
{
    std::lock_guard lock(FLock);
    FForwarding.UseQuilmarAuthService = config.UseQuilmarAuthService;
    FForwarding.AuthServerHostName = config.AuthServerHostName;
    FForwarding.AuthServerPort = config.AuthServerPort;
}

void TOxSSPQuilmarContextMgr::Log(const QString& line)
{
    try {
        FLog.WriteLine(line);
    } catch (...) {
        // The log never stops a call.
    }
}

// Call it with FLock held and use the result only under that lock, as DeleteContext may destroy
// the item afterwards. Only dwUpper identifies a context.
TOxSSPQuilmarContextItem* TOxSSPQuilmarContextMgr::Find(PCtxtHandle context)
{
    if (!context)
        return nullptr;
    for (const auto& item : FContexts)
        if (item->Number() == context->dwUpper)
            return item.get();
    return nullptr;
}

// With a handle, runs the step on that existing context and keeps the context even if the step
// fails. Without one, creates a context, runs its first step and keeps it only if the exchange is
// finished or goes on.
SECURITY_STATUS TOxSSPQuilmarContextMgr::RunStep(PCtxtHandle context, PCtxtHandle newContext, const TStep& step)
{
    std::lock_guard lock(FLock);
    try {
        if (context) {
            TOxSSPQuilmarContextItem* item = Find(context);
            return item ? step(*item) : SEC_E_INVALID_HANDLE;
        }
        const uint32_t number = FNextNumber++;
        FContexts.push_back(std::make_unique<TOxSSPQuilmarContextItem>(number, *this));
        TOxSSPQuilmarContextItem* item = FContexts.back().get();
        if (newContext)
            newContext->dwUpper = number;
        const SECURITY_STATUS status = step(*item);
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
            // Removed by address and not as the last element: the lock is recursive, so a broker
            // logging on during the step may have added contexts behind this one. The address
            // holds because the vector stores pointers.
            std::erase_if(FContexts, [item](const auto& each) { return each.get() == item; });
            OxInvalidateSecHandle(newContext);
        }
        return status;
    } catch (...) {
        return SEC_E_INTERNAL_ERROR;
    }
}

SECURITY_STATUS TOxSSPQuilmarContextMgr::InitializeContext(PCredHandle credential, PCtxtHandle context,
    uint32_t contextReq, uint32_t targetDataRep, PSecBufferDesc input, PCtxtHandle newContext, PSecBufferDesc output,
    uint32_t* contextAttr, PTimeStamp expiry)
{
    // A null credential handle becomes number 0 and is left to the credential lookup to judge.
    const uint32_t credentialNumber = credential ? uint32_t(credential->dwUpper) : 0;
    // Capturing by reference works because RunStep calls the step before it returns and does not
    // keep it.
    return RunStep(context, newContext, [&](TOxSSPQuilmarContextItem& item) {
        return item.InitializeContext(
            credentialNumber, contextReq, targetDataRep, input, newContext, output, contextAttr, expiry);
    });
}

SECURITY_STATUS TOxSSPQuilmarContextMgr::AcceptContext(PCredHandle credential, PCtxtHandle context,
    PSecBufferDesc input, uint32_t contextReq, uint32_t targetDataRep, PCtxtHandle newContext, PSecBufferDesc output,
    uint32_t* contextAttr, PTimeStamp expiry)
{
    const uint32_t credentialNumber = credential ? uint32_t(credential->dwUpper) : 0;
    return RunStep(context, newContext, [&](TOxSSPQuilmarContextItem& item) {
        return item.AcceptContext(
            credentialNumber, input, contextReq, targetDataRep, newContext, output, contextAttr, expiry);
    });
}

SECURITY_STATUS TOxSSPQuilmarContextMgr::QueryAttributes(
    PCtxtHandle context, uint32_t attribute, void* buffer, bool wide)
{
    // Held until the answer is written, so another thread cannot delete the context in between.
    std::lock_guard lock(FLock);
    TOxSSPQuilmarContextItem* item = Find(context);
    return item ? item->QueryAttributes(attribute, buffer, wide) : SEC_E_INVALID_HANDLE;
}

SECURITY_STATUS TOxSSPQuilmarContextMgr::DeleteContext(PCtxtHandle context)
{
    std::lock_guard lock(FLock);
    TOxSSPQuilmarContextItem* item = Find(context);
    if (!item)
        return SEC_E_INVALID_HANDLE;
    // Destroying the item also frees its engine and broker. The caller's handle is not changed,
    // and using it again gives SEC_E_INVALID_HANDLE.
    std::erase_if(FContexts, [item](const auto& each) { return each.get() == item; });
    return SEC_E_OK;
}

SECURITY_STATUS TOxSSPQuilmarContextMgr::UnsupportedForContext(PCtxtHandle context)
{
    std::lock_guard lock(FLock);
    return Find(context) ? SEC_E_UNSUPPORTED_FUNCTION : SEC_E_INVALID_HANDLE;
}
