// Arbitrary tokens to the package's server step in each of its states, and
// as the server's challenge to its client step. The first byte picks the
// state and the data representation; the rest is the token, handed over in a
// buffer of exactly its size so that any read past it is caught.
#include "FuzzSupport.h"
#include "OxUSSPQuilmarPkg.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct TBuffers {
    explicit TBuffers(const std::vector<char>& token)
        : Token(token)
        , Out(316, '\0')
    {
        In = { uint32_t(Token.size()), SECBUFFER_TOKEN, Token.empty() ? nullptr : Token.data() };
        OutBuffer = { uint32_t(Out.size()), SECBUFFER_TOKEN, Out.data() };
        InDesc = { SECBUFFER_VERSION, 1, &In };
        OutDesc = { SECBUFFER_VERSION, 1, &OutBuffer };
    }
    std::vector<char> Token;
    std::vector<char> Out;
    SecBuffer In;
    SecBuffer OutBuffer;
    SecBufferDesc InDesc;
    SecBufferDesc OutDesc;
};

std::vector<char> Type1(uint32_t dataRep)
{
    std::vector<char> message(24, '\0');
    std::memcpy(message.data(), "Quilmar     ", 12);
    message[dataRep == SECURITY_NETWORK_DREP ? 15 : 12] = 1;
    return message;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    if (size == 0)
        return 0;
    PSecurityFunctionTableA table = InitSecurityInterfaceA();
    const uint8_t selector = data[0];
    const uint32_t dataRep = (selector & 0x10) ? SECURITY_NETWORK_DREP : SECURITY_NATIVE_DREP;
    const std::vector<char> token(data + 1, data + size);

    char package[] = "QuilmarAP";
    char user[] = "fuzz";
    char password[] = "pw";
    SEC_WINNT_AUTH_IDENTITY_A identity {};
    identity.User = reinterpret_cast<unsigned char*>(user);
    identity.UserLength = 4;
    identity.Password = reinterpret_cast<unsigned char*>(password);
    identity.PasswordLength = 2;
    identity.Flags = SEC_WINNT_AUTH_IDENTITY_ANSI;
    CredHandle credential {};
    const uint32_t use = (selector & 3) == 2 ? SECPKG_CRED_OUTBOUND : SECPKG_CRED_INBOUND;
    if (table->AcquireCredentialsHandleA(
            nullptr, package, use, nullptr, &identity, nullptr, nullptr, &credential, nullptr)
        != SEC_E_OK)
        std::abort();

    CtxtHandle context {};
    bool hasContext = false;
    switch (selector & 3) {
    case 0:
    case 3: {
        // A new server context: the token as the first message.
        TBuffers buffers(token);
        hasContext = table->AcceptSecurityContext(&credential, nullptr, &buffers.InDesc, 0, dataRep, &context,
                         &buffers.OutDesc, nullptr, nullptr)
            == SEC_I_CONTINUE_NEEDED;
        break;
    }
    case 1: {
        // A server context that sent its challenge: the token as the response.
        TBuffers first(Type1(dataRep));
        if (table->AcceptSecurityContext(
                &credential, nullptr, &first.InDesc, 0, dataRep, &context, &first.OutDesc, nullptr, nullptr)
            != SEC_I_CONTINUE_NEEDED)
            std::abort();
        hasContext = true;
        TBuffers buffers(token);
        table->AcceptSecurityContext(
            &credential, &context, &buffers.InDesc, 0, dataRep, &context, &buffers.OutDesc, nullptr, nullptr);
        break;
    }
    case 2: {
        // A client context that sent its first message: the token as the challenge.
        TBuffers first(std::vector<char>(1, '\0'));
        if (table->InitializeSecurityContextA(
                &credential, nullptr, nullptr, 0, 0, dataRep, nullptr, 0, &context, &first.OutDesc, nullptr, nullptr)
            != SEC_I_CONTINUE_NEEDED)
            std::abort();
        hasContext = true;
        TBuffers buffers(token);
        table->InitializeSecurityContextA(&credential, &context, nullptr, 0, 0, dataRep, &buffers.InDesc, 0, &context,
            &buffers.OutDesc, nullptr, nullptr);
        break;
    }
    }
    if (hasContext)
        table->DeleteSecurityContext(&context);
    table->FreeCredentialsHandle(&credential);
    return 0;
}
