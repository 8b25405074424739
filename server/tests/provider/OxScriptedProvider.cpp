// A security provider library for the client's tests: its context step
// answers the statuses a test scripts, so that the client meets statuses the
// real package never gives. Its entries beside the table let the test set the
// script and read what the client passed.
#include "OxSspi.h"

#include <cstdlib>
#include <cstring>

// Keeps the marked functions visible to a program that loads the library, even when it is built
// with hidden symbols.
#define OX_EXPORT __attribute__((visibility("default")))

namespace {

// The script and the records of what was seen are plain globals, shared by the table's functions
// and the exported entries. One script is therefore in force for the whole process.
SECURITY_STATUS gStatuses[16];
int gStatusCount = 0;
int gNextStatus = 0;
SECURITY_STATUS gCompleteStatus = SEC_E_OK;
int gCompletions = 0;
int gContextCalls = 0;
// Stays -1 until credentials are acquired, then becomes 1 or 0 for with or without identity data.
int gHadIdentity = -1;
int gDeletes = 0;
unsigned char gLastInput[512];
int gLastInputSize = -1;
uint32_t gLastRequest = 0;
uint32_t gLastDataRep = 0;

SECURITY_STATUS SEC_ENTRY QueryPackage(SEC_CHAR* name, PSecPkgInfoA* info)
{
    if (!name || std::strcmp(name, "QuilmarAP") != 0)
        return SEC_E_SECPKG_NOT_FOUND;
    // The record and its name share one allocation, so a single FreeContextBuffer call releases
    // both. The 10 extra bytes hold the nine letters of the name and its terminator.
    auto* block = static_cast<SecPkgInfoA*>(std::malloc(sizeof(SecPkgInfoA) + 10));
    std::memset(block, 0, sizeof(SecPkgInfoA));
    block->cbMaxToken = 64;
    block->Name = reinterpret_cast<SEC_CHAR*>(block + 1);
    std::memcpy(block->Name, "QuilmarAP", 10);
    // Points at the terminator of the name, which makes the comment an empty string without
    // further storage.
    block->Comment = block->Name + 9;
    *info = block;
    return SEC_E_OK;
}

// Pairs with the malloc in QueryPackage.
SECURITY_STATUS SEC_ENTRY FreeBuffer(void* buffer)
{
    std::free(buffer);
    return SEC_E_OK;
}

SECURITY_STATUS SEC_ENTRY Acquire(
    SEC_CHAR*, SEC_CHAR*, uint32_t, void*, void* authData, SEC_GET_KEY_FN, void*, PCredHandle credential, PTimeStamp)
{
    gHadIdentity = authData != nullptr;
    credential->dwLower = 0;
    credential->dwUpper = 1;
    return SEC_E_OK;
}

SECURITY_STATUS SEC_ENTRY FreeCredential(PCredHandle)
{
    return SEC_E_OK;
}

// Notes the request, writes a short token and answers with the next scripted status. The token is
// written whatever that status is.
SECURITY_STATUS SEC_ENTRY Initialize(PCredHandle, PCtxtHandle, SEC_CHAR*, uint32_t request, uint32_t, uint32_t dataRep,
    PSecBufferDesc input, uint32_t, PCtxtHandle newContext, PSecBufferDesc output, uint32_t*, PTimeStamp)
{
    ++gContextCalls;
    gLastRequest = request;
    gLastDataRep = dataRep;
    // The size stays -1 when there is no input buffer or it exceeds 512 bytes, which keeps that
    // case apart from an empty input with size 0.
    gLastInputSize = -1;
    if (input && input->cBuffers > 0 && input->pBuffers[0].cbBuffer <= sizeof gLastInput) {
        gLastInputSize = int(input->pBuffers[0].cbBuffer);
        std::memcpy(gLastInput, input->pBuffers[0].pvBuffer, input->pBuffers[0].cbBuffer);
    }
    auto* token = static_cast<char*>(output->pBuffers[0].pvBuffer);
    token[0] = 'T';
    // Numbers the token by call, "T1" for the first and "T2" for the second, so a test can tell
    // which step produced it.
    token[1] = char('0' + gContextCalls);
    output->pBuffers[0].cbBuffer = 2;
    newContext->dwLower = 0;
    newContext->dwUpper = 5;
    // Once the script is used up, further calls get an internal error instead of repeating the
    // last status.
    return gNextStatus < gStatusCount ? gStatuses[gNextStatus++] : SEC_E_INTERNAL_ERROR;
}

SECURITY_STATUS SEC_ENTRY Complete(PCtxtHandle, PSecBufferDesc)
{
    ++gCompletions;
    return gCompleteStatus;
}

SECURITY_STATUS SEC_ENTRY Delete(PCtxtHandle)
{
    ++gDeletes;
    return SEC_E_OK;
}

// Functions not set here stay null in the table.
SecurityFunctionTableA gTable = [] {
    SecurityFunctionTableA table {};
    table.dwVersion = 1;
    table.QuerySecurityPackageInfoA = QueryPackage;
    table.FreeContextBuffer = FreeBuffer;
    table.AcquireCredentialsHandleA = Acquire;
    table.FreeCredentialsHandle = FreeCredential;
    table.InitializeSecurityContextA = Initialize;
    table.CompleteAuthToken = Complete;
    table.DeleteSecurityContext = Delete;
    return table;
}();

} // namespace

extern "C" {

OX_EXPORT PSecurityFunctionTableA SEC_ENTRY InitSecurityInterfaceA(void)
{
    return &gTable;
}

OX_EXPORT void OxScriptedProviderScript(const SECURITY_STATUS* statuses, int count, SECURITY_STATUS completeStatus)
{
    // Entries beyond the array are dropped: a count of 20 stores the first 16.
    gStatusCount = count < 16 ? count : 16;
    std::memcpy(gStatuses, statuses, sizeof(SECURITY_STATUS) * size_t(gStatusCount));
    // Rewinds the script and clears the counters for a new run. The last input, flags and data
    // representation stay until the next context call replaces them.
    gNextStatus = 0;
    gCompleteStatus = completeStatus;
    gCompletions = 0;
    gContextCalls = 0;
    gHadIdentity = -1;
    gDeletes = 0;
}

// What the client passed: [completions, context calls, identity given, deletes,
// last request flags, last data representation, last input size].
OX_EXPORT void OxScriptedProviderSeen(int* seen, unsigned char* lastInput)
{
    // The caller provides room for seven ints and up to 512 input bytes. The input buffer is left
    // untouched when the size is 0 or -1.
    seen[0] = gCompletions;
    seen[1] = gContextCalls;
    seen[2] = gHadIdentity;
    seen[3] = gDeletes;
    seen[4] = int(gLastRequest);
    seen[5] = int(gLastDataRep);
    seen[6] = gLastInputSize;
    if (gLastInputSize > 0)
        std::memcpy(lastInput, gLastInput, size_t(gLastInputSize));
}
}
