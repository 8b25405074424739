/*
 * Carries the accepting half of an SSPI log-on. A server logon builds library, package, inbound
 * credentials and context at its first token, then passes each client token through that one
 * context and hands back the answer. The password check sets an outbound client context against
 * such a logon and carries their tokens across until the server side completes. The token reader
 * at the end takes a user name straight from the bytes, without any exchange.
 */
#include "OxUSSPIServerContext.h"

#include <QtEndian>

#include <cstring>

SECURITY_STATUS TOxSSPIServerContext::InitializeContext(PSecBufferDesc input, PSecBufferDesc output)
{
    // The first call passes a null context and has FHandle filled in; later calls pass that
    // handle, so the exchange continues where it stood.
    FLastStatus = FunctionTable()->AcceptSecurityContext(FCredentials.Handle(), FHasContext ? &FHandle : nullptr, input,
        FContextReq, FDataRep, &FHandle, output, &FContextAttr, &FExpiry);
    return FLastStatus;
}

QByteArray TOxSSPIServerContext::UserName()
{
    if (!FHasContext)
        return {};
    SecPkgContext_NamesA names {};
    if (FunctionTable()->QueryContextAttributesA(&FHandle, SECPKG_ATTR_NAMES, &names) != SEC_E_OK)
        return {};
    // Copied first, because the string belongs to a buffer that the next line frees.
    const QByteArray name(names.sUserName);
    FunctionTable()->FreeContextBuffer(names.sUserName);
    return name;
}

TOxSSPIServerLogon::TOxSSPIServerLogon() = default;

TOxSSPIServerLogon::~TOxSSPIServerLogon()
{
    // The context goes before the credentials it was made over.
    FContext.reset();
    FCredentials.reset();
    FPackage.reset();
}

namespace {

std::unique_ptr<TOxSSPIBufferDesc> TokenInput(const std::shared_ptr<TOxSSPILib>& lib, const QByteArray& token)
{
    auto input = std::make_unique<TOxSSPIBufferDesc>(lib);
    // An empty token still gets one byte of memory; SetSize then puts the length back to 0.
    auto buffer = std::make_unique<TOxSSPIBuffer>(lib, uint32_t(qMax<qsizetype>(token.size(), 1)), SECBUFFER_TOKEN);
    std::memcpy(buffer->Memory(), token.constData(), size_t(token.size()));
    buffer->SetSize(uint32_t(token.size()));
    input->Add(std::move(buffer));
    return input;
}

} // namespace

TOxSSPIContextState TOxSSPIServerLogon::Step(const QByteArray& token, QByteArray& output)
{
    if (!FContext) {
        FLib = TOxSSPILib::Acquire();
        FPackage = std::make_unique<TOxSSPISecurityPkg>(FLib, QByteArray(TOxSSPQuilmarAuthentication::SchemeName));
        FCredentials = std::make_unique<TOxSSPICredentials>(
            *FPackage, QByteArray(), QByteArray(), QByteArray(), SECPKG_CRED_INBOUND, QByteArray());
        FContext = std::make_unique<TOxSSPIServerContext>(*FCredentials);
    }
    const auto input = TokenInput(FLib, token.left(qsizetype(FPackage->MaxToken())));
    TOxSSPIBufferDesc out(FLib);
    const TOxSSPIContextState state = FContext->Step(input.get(), out);
    output = out.Count() > 0 ? out.Items(0).Bytes() : QByteArray();
    return state;
}

bool OxSSPICheckPassword(const QByteArray& userName, const QByteArray& password)
{
    if (userName.isEmpty() || password.isEmpty())
        return false;
    try {
        const std::shared_ptr<TOxSSPILib> lib = TOxSSPILib::Acquire();
        TOxSSPISecurityPkg package(lib, QByteArray(TOxSSPQuilmarAuthentication::SchemeName));
        TOxSSPICredentials credentials(package, QByteArray(), password, userName, SECPKG_CRED_OUTBOUND, QByteArray());
        TOxSSPIClientContext client(credentials);
        TOxSSPIServerLogon server;
        TOxSSPIBufferDesc out(lib);
        if (client.Step(nullptr, out) != scsContinue)
            return false;
        QByteArray challenge;
        if (server.Step(out.Items(0).Bytes(), challenge) != scsContinue)
            return false;
        const auto input = TokenInput(lib, challenge);
        // The client may be complete or still continuing after its last message, so only a denial
        // stops here; the verdict is the server's.
        if (client.Step(input.get(), out) == scsDenied)
            return false;
        QByteArray ignored;
        return server.Step(out.Items(0).Bytes(), ignored) == scsComplete && server.UserName() == userName;
    } catch (const EOxSSPIException&) {
        return false;
    }
}

QByteArray OxQuilmarTokenUserName(const QByteArray& token)
{
    constexpr qsizetype TypeOffset = 12;
    constexpr qsizetype NameLengthOffset = 52;
    constexpr qsizetype NameOffsetOffset = 56;
    // The last field read starts at 56 and takes 4 bytes, so a shorter token would be read past
    // its end.
    if (token.size() < 60)
        return {};
    const auto read = [&](qsizetype offset, bool bigEndian) {
        const auto* bytes = reinterpret_cast<const uchar*>(token.constData() + offset);
        return bigEndian ? qFromBigEndian<quint32>(bytes) : qFromLittleEndian<quint32>(bytes);
    };
    // Type 3 read in the wrong order is 0x03000000, so at most one order matches.
    for (const bool bigEndian : { false, true }) {
        if (read(TypeOffset, bigEndian) != 3)
            continue;
        const quint32 length = read(NameLengthOffset, bigEndian);
        const quint32 offset = read(NameOffsetOffset, bigEndian);
        // Subtracting avoids wraparound: in a 100-byte token, offset 90 and length 4294967280
        // would add up to 74 and pass, but 100 - 90 leaves 10, so they are refused.
        if (offset > quint32(token.size()) || length > quint32(token.size()) - offset)
            return {};
        return token.mid(offset, length);
    }
    return {};
}
