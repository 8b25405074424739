/*
 * Offers the Quilmar package to callers as a set of SSPI entry points and as two function tables,
 * one narrow and one wide. Calls that need shared state first start the package if necessary, then
 * pass to the credential or context manager, and exceptions are turned into SEC_E_INTERNAL_ERROR
 * at this border. Both managers are created on the first start and deleted by the stop, which also
 * runs at unload. Operations the package does not offer still fill their table slots and answer
 * SEC_E_UNSUPPORTED_FUNCTION.
 */
#include "OxUSSPQuilmarPkg.h"

#include "OxUSSPI.h"
#include "OxUSSPQuilmarCred.h"
#include "OxUSSPQuilmarCtxt.h"

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

// Plain pointers: the library's static destructors may run before the stop,
// and a destroyed smart pointer would free the managers a second time.
std::mutex gStartLock;
// Created before the context manager and deleted after it, because the context manager keeps a
// reference to this object.
TOxSSPQuilmarCredMgr* gCredMgr = nullptr;
TOxSSPQuilmarContextMgr* gContextMgr = nullptr;
// Means that a start was attempted, not that it succeeded. A failed start is not tried again until
// a stop has cleared the flag.
bool gStarted = false;
// The tables are static, so the addresses handed out stay the same across a stop and a new start.
SecurityFunctionTableA gTableA {};
SecurityFunctionTableW gTableW {};

// Starts the package on demand and keeps exceptions from crossing into C callers. After a stop,
// the next guarded call starts the package again. The start lock is released before the work runs,
// so a stop must wait until running calls have returned.
template <class F> SECURITY_STATUS Guarded(F&& work)
{
    try {
        OxQuilmarAPStart();
        return work();
    } catch (...) {
        return SEC_E_INTERNAL_ERROR;
    }
}

// A missing manager is the sign of a start that broke off early; the call then fails with a status
// instead of using a null pointer.
template <class F> SECURITY_STATUS WithCredMgr(F&& work)
{
    return Guarded([&] { return gCredMgr ? work(*gCredMgr) : SEC_E_INTERNAL_ERROR; });
}

template <class F> SECURITY_STATUS WithContextMgr(F&& work)
{
    return Guarded([&] { return gContextMgr ? work(*gContextMgr) : SEC_E_INTERNAL_ERROR; });
}

void FillTables()
{
    // Clearing first leaves slots that are not assigned below as null pointers, not as leftovers
    // of an earlier start.
    gTableA = {};
    gTableA.dwVersion = SECURITY_SUPPORT_PROVIDER_INTERFACE_VERSION;
    gTableA.EnumerateSecurityPackagesA = EnumerateSecurityPackagesA;
    gTableA.QueryCredentialsAttributesA = QueryCredentialsAttributesA;
    gTableA.AcquireCredentialsHandleA = AcquireCredentialsHandleA;
    gTableA.FreeCredentialsHandle = FreeCredentialsHandle;
    gTableA.InitializeSecurityContextA = InitializeSecurityContextA;
    gTableA.AcceptSecurityContext = AcceptSecurityContext;
    // This slot holds a function with a name of the package's own, while the other slots use the
    // standard SSPI names. Callers that go through the table see no difference.
    gTableA.CompleteAuthToken = OxQuilmarAPCompleteAuthToken;
    gTableA.DeleteSecurityContext = DeleteSecurityContext;
    gTableA.ApplyControlToken = ApplyControlToken;
    gTableA.QueryContextAttributesA = QueryContextAttributesA;
    gTableA.ImpersonateSecurityContext = ImpersonateSecurityContext;
    gTableA.RevertSecurityContext = RevertSecurityContext;
    gTableA.MakeSignature = MakeSignature;
    gTableA.VerifySignature = VerifySignature;
    gTableA.FreeContextBuffer = FreeContextBuffer;
    gTableA.QuerySecurityPackageInfoA = QuerySecurityPackageInfoA;
    gTableA.ExportSecurityContext = ExportSecurityContext;
    gTableA.ImportSecurityContextA = ImportSecurityContextA;
    gTableA.AddCredentialsA = AddCredentialsA;
    gTableA.QuerySecurityContextToken = QuerySecurityContextToken;
    gTableA.EncryptMessage = EncryptMessage;
    gTableA.DecryptMessage = DecryptMessage;
    gTableA.SetContextAttributesA = SetContextAttributesA;

    // Functions without text parameters are shared by both tables; only those with an A or W
    // ending differ.
    gTableW = {};
    gTableW.dwVersion = SECURITY_SUPPORT_PROVIDER_INTERFACE_VERSION;
    gTableW.EnumerateSecurityPackagesW = EnumerateSecurityPackagesW;
    gTableW.QueryCredentialsAttributesW = QueryCredentialsAttributesW;
    gTableW.AcquireCredentialsHandleW = AcquireCredentialsHandleW;
    gTableW.FreeCredentialsHandle = FreeCredentialsHandle;
    gTableW.InitializeSecurityContextW = InitializeSecurityContextW;
    gTableW.AcceptSecurityContext = AcceptSecurityContext;
    gTableW.CompleteAuthToken = OxQuilmarAPCompleteAuthToken;
    gTableW.DeleteSecurityContext = DeleteSecurityContext;
    gTableW.ApplyControlToken = ApplyControlToken;
    gTableW.QueryContextAttributesW = QueryContextAttributesW;
    gTableW.ImpersonateSecurityContext = ImpersonateSecurityContext;
    gTableW.RevertSecurityContext = RevertSecurityContext;
    gTableW.MakeSignature = MakeSignature;
    gTableW.VerifySignature = VerifySignature;
    gTableW.FreeContextBuffer = FreeContextBuffer;
    gTableW.QuerySecurityPackageInfoW = QuerySecurityPackageInfoW;
    gTableW.ExportSecurityContext = ExportSecurityContext;
    gTableW.ImportSecurityContextW = ImportSecurityContextW;
    gTableW.AddCredentialsW = AddCredentialsW;
    gTableW.QuerySecurityContextToken = QuerySecurityContextToken;
    gTableW.EncryptMessage = EncryptMessage;
    gTableW.DecryptMessage = DecryptMessage;
    gTableW.SetContextAttributesW = SetContextAttributesW;
}

void StopAtUnload()
{
    OxQuilmarAPStop();
}

} // namespace

void OxQuilmarAPStart()
{
    // The mutex is not recursive. Nothing called below may use a guarded entry point of this
    // package on the same thread, because that would come back here and lock it a second time.
    std::lock_guard lock(gStartLock);
    if (gStarted)
        return;
    // Set before the work, so a start that throws halfway is not repeated by each later call. What
    // was built up to then stays in use.
    gStarted = true;
    try {
        FillTables();
        gCredMgr = new TOxSSPQuilmarCredMgr();
        // The constructor throws if another context manager exists. gContextMgr then stays null,
        // and context calls answer SEC_E_INTERNAL_ERROR.
        gContextMgr = new TOxSSPQuilmarContextMgr(*gCredMgr);
        const TOxSSPQuilmarConfig config = ReadQuilmarAPConfig();
        // Both managers get their settings before the user database is prepared and before the
        // package is registered for use by brokers.
        gCredMgr->Configure(config);
        gContextMgr->Configure(config);
        gCredMgr->PrepareUserDB(false);
        // A relaying context's broker logs on to the authentication server
        // with this package itself, through its own table.
        OxRegisterQuilmarAPAuthentication(&gTableA);
        // Registered after every static object the start made or used, so
        // the stop runs before any of them is destroyed when the library is
        // unloaded (or the process ends).
        std::atexit(StopAtUnload);
    } catch (...) {
        // The start always succeeds; the entry points answer for what is missing.
    }
}

void OxQuilmarAPStop()
{
    std::lock_guard lock(gStartLock);
    try {
        // Undoes the registration before the managers behind the table go away.
        OxUnregisterQuilmarAPAuthentication();
        // Contexts go first, since they look up credentials through the other manager. This also
        // releases the one-instance flag, without which a later start could not build a context
        // manager.
        delete gContextMgr;
        gContextMgr = nullptr;
        delete gCredMgr;
        gCredMgr = nullptr;
        // Lets the next start build everything anew. If the stop runs again at unload without such
        // a start, both pointers are null and the deletes do nothing.
        gStarted = false;
    } catch (...) {
    }
}

// Does not start the package: the result is null before the first start and after a stop. The
// pointer must not be kept beyond a stop.
TOxSSPQuilmarCredMgr* OxQuilmarAPCredMgr()
{
    return gCredMgr;
}

TOxSSPQuilmarContextMgr* OxQuilmarAPContextMgr()
{
    return gContextMgr;
}

extern "C" {

// Returns the table even if the start failed; the functions in it then report the failure one by
// one.
PSecurityFunctionTableA SEC_ENTRY InitSecurityInterfaceA(void)
{
    OxQuilmarAPStart();
    return &gTableA;
}

PSecurityFunctionTableW SEC_ENTRY InitSecurityInterfaceW(void)
{
    OxQuilmarAPStart();
    return &gTableW;
}

SECURITY_STATUS SEC_ENTRY QuerySecurityPackageInfoA(SEC_CHAR* pszPackageName, PSecPkgInfoA* ppPackageInfo)
{
    return Guarded([&] {
        // The name is checked before the pointer, so a wrong name gives SEC_E_SECPKG_NOT_FOUND
        // even when ppPackageInfo is null. No manager is needed for this answer, hence Guarded
        // alone.
        if (!OxIsQuilmarPackageName(OxAnsiText(pszPackageName)))
            return SEC_E_SECPKG_NOT_FOUND;
        if (!ppPackageInfo)
            return SEC_E_INSUFFICIENT_MEMORY;
        *ppPackageInfo = OxNewPackageInfoA();
        return *ppPackageInfo ? SEC_E_OK : SEC_E_INSUFFICIENT_MEMORY;
    });
}

SECURITY_STATUS SEC_ENTRY QuerySecurityPackageInfoW(SEC_WCHAR* pszPackageName, PSecPkgInfoW* ppPackageInfo)
{
    return Guarded([&] {
        // Converted to UTF-8 so that both forms go through the same name check.
        if (!OxIsQuilmarPackageName(OxWideText(pszPackageName).toUtf8()))
            return SEC_E_SECPKG_NOT_FOUND;
        if (!ppPackageInfo)
            return SEC_E_INSUFFICIENT_MEMORY;
        *ppPackageInfo = OxNewPackageInfoW();
        return *ppPackageInfo ? SEC_E_OK : SEC_E_INSUFFICIENT_MEMORY;
    });
}

// Lists the one package of this library by querying it under its own name. The count is written
// only on success, and a null pcPackages is accepted.
SECURITY_STATUS SEC_ENTRY EnumerateSecurityPackagesA(uint32_t* pcPackages, PSecPkgInfoA* ppPackageInfo)
{
    // A local array, because the parameter is a pointer to non-const text and cannot take a string
    // literal directly.
    SEC_CHAR name[] = "QuilmarAP";
    const SECURITY_STATUS status = QuerySecurityPackageInfoA(name, ppPackageInfo);
    if (status == SEC_E_OK && pcPackages)
        *pcPackages = 1;
    return status;
}

SECURITY_STATUS SEC_ENTRY EnumerateSecurityPackagesW(uint32_t* pcPackages, PSecPkgInfoW* ppPackageInfo)
{
    SEC_WCHAR name[] = u"QuilmarAP";
    const SECURITY_STATUS status = QuerySecurityPackageInfoW(name, ppPackageInfo);
    if (status == SEC_E_OK && pcPackages)
        *pcPackages = 1;
    return status;
}

SECURITY_STATUS SEC_ENTRY FreeContextBuffer(void* pvContextBuffer)
{
    // Blocks given to callers must come from the malloc family, or this call would not match their
    // allocation. A null pointer is allowed and does nothing.
    std::free(pvContextBuffer);
    return SEC_E_OK;
}

SECURITY_STATUS SEC_ENTRY AcquireCredentialsHandleA(SEC_CHAR* pszPrincipal, SEC_CHAR*, uint32_t fCredentialUse, void*,
    void* pAuthData, SEC_GET_KEY_FN, void*, PCredHandle phCredential, PTimeStamp ptsExpiry)
{
    return WithCredMgr([&](TOxSSPQuilmarCredMgr& manager) {
        // The identity lives only for this call, so the manager must take what it needs before
        // returning. Without pAuthData it receives a null pointer, which keeps "no identity given"
        // apart from an identity with empty fields.
        const TOxSSPQuilmarIdentity identity = OxReadIdentity(pAuthData);
        return manager.AcquireCredentialsHandle(
            OxAnsiText(pszPrincipal), fCredentialUse, pAuthData ? &identity : nullptr, phCredential, ptsExpiry);
    });
}

SECURITY_STATUS SEC_ENTRY AcquireCredentialsHandleW(SEC_WCHAR* pszPrincipal, SEC_WCHAR*, uint32_t fCredentialUse, void*,
    void* pAuthData, SEC_GET_KEY_FN, void*, PCredHandle phCredential, PTimeStamp ptsExpiry)
{
    return WithCredMgr([&](TOxSSPQuilmarCredMgr& manager) {
        const TOxSSPQuilmarIdentity identity = OxReadIdentity(pAuthData);
        // The principal is passed on as UTF-8. The package name, logon ID and key function
        // parameters have no effect in either form.
        return manager.AcquireCredentialsHandle(OxWideText(pszPrincipal).toUtf8(), fCredentialUse,
            pAuthData ? &identity : nullptr, phCredential, ptsExpiry);
    });
}

SECURITY_STATUS SEC_ENTRY FreeCredentialsHandle(PCredHandle phCredential)
{
    return WithCredMgr([&](TOxSSPQuilmarCredMgr& manager) { return manager.FreeCredentialsHandle(phCredential); });
}

SECURITY_STATUS SEC_ENTRY QueryCredentialsAttributesA(PCredHandle phCredential, uint32_t ulAttribute, void* pBuffer)
{
    return WithCredMgr([&](TOxSSPQuilmarCredMgr& manager) {
        // The last argument tells the manager which structure pBuffer points to: false for the
        // narrow one, true for the wide one.
        return manager.QueryCredentialsAttributes(phCredential, ulAttribute, pBuffer, false);
    });
}

SECURITY_STATUS SEC_ENTRY QueryCredentialsAttributesW(PCredHandle phCredential, uint32_t ulAttribute, void* pBuffer)
{
    return WithCredMgr([&](TOxSSPQuilmarCredMgr& manager) {
        return manager.QueryCredentialsAttributes(phCredential, ulAttribute, pBuffer, true);
    });
}

// Called twice by a client. With a null phContext it creates a context and writes the 24-byte type
// 1 message; with the handle and the server's 32-byte challenge it writes the response and returns
// SEC_E_OK. The target name is not used, so the A and W forms do the same work.
SECURITY_STATUS SEC_ENTRY InitializeSecurityContextA(PCredHandle phCredential, PCtxtHandle phContext, SEC_CHAR*,
    uint32_t fContextReq, uint32_t, uint32_t TargetDataRep, PSecBufferDesc pInput, uint32_t, PCtxtHandle phNewContext,
    PSecBufferDesc pOutput, uint32_t* pfContextAttr, PTimeStamp ptsExpiry)
{
    return WithContextMgr([&](TOxSSPQuilmarContextMgr& manager) {
        return manager.InitializeContext(phCredential, phContext, fContextReq, TargetDataRep, pInput, phNewContext,
            pOutput, pfContextAttr, ptsExpiry);
    });
}

SECURITY_STATUS SEC_ENTRY InitializeSecurityContextW(PCredHandle phCredential, PCtxtHandle phContext, SEC_WCHAR*,
    uint32_t fContextReq, uint32_t, uint32_t TargetDataRep, PSecBufferDesc pInput, uint32_t, PCtxtHandle phNewContext,
    PSecBufferDesc pOutput, uint32_t* pfContextAttr, PTimeStamp ptsExpiry)
{
    return WithContextMgr([&](TOxSSPQuilmarContextMgr& manager) {
        return manager.InitializeContext(phCredential, phContext, fContextReq, TargetDataRep, pInput, phNewContext,
            pOutput, pfContextAttr, ptsExpiry);
    });
}

// The server's side of the exchange: the first call takes the type 1 message and returns a
// challenge, the second checks the response. No text is involved, so one function serves both
// tables.
SECURITY_STATUS SEC_ENTRY AcceptSecurityContext(PCredHandle phCredential, PCtxtHandle phContext, PSecBufferDesc pInput,
    uint32_t fContextReq, uint32_t TargetDataRep, PCtxtHandle phNewContext, PSecBufferDesc pOutput,
    uint32_t* pfContextAttr, PTimeStamp ptsExpiry)
{
    return WithContextMgr([&](TOxSSPQuilmarContextMgr& manager) {
        return manager.AcceptContext(phCredential, phContext, pInput, fContextReq, TargetDataRep, phNewContext, pOutput,
            pfContextAttr, ptsExpiry);
    });
}

// Contexts stay in the manager's list until they are deleted here or the package stops, so callers
// have to delete finished ones too, and those whose later step failed.
SECURITY_STATUS SEC_ENTRY DeleteSecurityContext(PCtxtHandle phContext)
{
    return WithContextMgr([&](TOxSSPQuilmarContextMgr& manager) { return manager.DeleteContext(phContext); });
}

SECURITY_STATUS SEC_ENTRY QueryContextAttributesA(PCtxtHandle phContext, uint32_t ulAttribute, void* pBuffer)
{
    return WithContextMgr([&](TOxSSPQuilmarContextMgr& manager) {
        return manager.QueryAttributes(phContext, ulAttribute, pBuffer, false);
    });
}

SECURITY_STATUS SEC_ENTRY QueryContextAttributesW(PCtxtHandle phContext, uint32_t ulAttribute, void* pBuffer)
{
    return WithContextMgr([&](TOxSSPQuilmarContextMgr& manager) {
        return manager.QueryAttributes(phContext, ulAttribute, pBuffer, true);
    });
}

// Checks the handle first, so an unknown context gives SEC_E_INVALID_HANDLE. The token pointer is
// not written.
SECURITY_STATUS SEC_ENTRY QuerySecurityContextToken(PCtxtHandle phContext, void**)
{
    return WithContextMgr([&](TOxSSPQuilmarContextMgr& manager) { return manager.UnsupportedForContext(phContext); });
}

// From here to the end of the block the calls answer without starting the package or looking at
// the handle, so even an invalid handle gets SEC_E_UNSUPPORTED_FUNCTION.
SECURITY_STATUS SEC_ENTRY ApplyControlToken(PCtxtHandle, PSecBufferDesc)
{
    return SEC_E_UNSUPPORTED_FUNCTION;
}

SECURITY_STATUS SEC_ENTRY ImpersonateSecurityContext(PCtxtHandle)
{
    return SEC_E_UNSUPPORTED_FUNCTION;
}

SECURITY_STATUS SEC_ENTRY RevertSecurityContext(PCtxtHandle)
{
    return SEC_E_UNSUPPORTED_FUNCTION;
}

// Agrees with the signature size of zero that a context reports for SECPKG_ATTR_SIZES.
SECURITY_STATUS SEC_ENTRY MakeSignature(PCtxtHandle, uint32_t, PSecBufferDesc, uint32_t)
{
    return SEC_E_UNSUPPORTED_FUNCTION;
}

SECURITY_STATUS SEC_ENTRY VerifySignature(PCtxtHandle, PSecBufferDesc, uint32_t, uint32_t*)
{
    return SEC_E_UNSUPPORTED_FUNCTION;
}

SECURITY_STATUS SEC_ENTRY ExportSecurityContext(PCtxtHandle, uint32_t, PSecBuffer, void**)
{
    return SEC_E_UNSUPPORTED_FUNCTION;
}

// The caller's context handle is not written, so it must not be used after this call.
SECURITY_STATUS SEC_ENTRY ImportSecurityContextA(SEC_CHAR*, PSecBuffer, void*, PCtxtHandle)
{
    return SEC_E_UNSUPPORTED_FUNCTION;
}

SECURITY_STATUS SEC_ENTRY ImportSecurityContextW(SEC_WCHAR*, PSecBuffer, void*, PCtxtHandle)
{
    return SEC_E_UNSUPPORTED_FUNCTION;
}

SECURITY_STATUS SEC_ENTRY AddCredentialsA(
    PCredHandle, SEC_CHAR*, SEC_CHAR*, uint32_t, void*, SEC_GET_KEY_FN, void*, PTimeStamp)
{
    return SEC_E_UNSUPPORTED_FUNCTION;
}

SECURITY_STATUS SEC_ENTRY AddCredentialsW(
    PCredHandle, SEC_WCHAR*, SEC_WCHAR*, uint32_t, void*, SEC_GET_KEY_FN, void*, PTimeStamp)
{
    return SEC_E_UNSUPPORTED_FUNCTION;
}

// No session key results from the handshake here, and the reported trailer size is zero.
SECURITY_STATUS SEC_ENTRY EncryptMessage(PCtxtHandle, uint32_t, PSecBufferDesc, uint32_t)
{
    return SEC_E_UNSUPPORTED_FUNCTION;
}

SECURITY_STATUS SEC_ENTRY DecryptMessage(PCtxtHandle, PSecBufferDesc, uint32_t, uint32_t*)
{
    return SEC_E_UNSUPPORTED_FUNCTION;
}

SECURITY_STATUS SEC_ENTRY SetContextAttributesA(PCtxtHandle, uint32_t, void*, uint32_t)
{
    return SEC_E_UNSUPPORTED_FUNCTION;
}

SECURITY_STATUS SEC_ENTRY SetContextAttributesW(PCtxtHandle, uint32_t, void*, uint32_t)
{
    return SEC_E_UNSUPPORTED_FUNCTION;
}

} // extern "C"

// The exchange handled locally succeeds with SEC_E_OK or SEC_I_CONTINUE_NEEDED, and neither asks
// the caller to complete a token. A known context is therefore told that the call is unsupported,
// an unknown one that its handle is invalid.
SECURITY_STATUS SEC_ENTRY OxQuilmarAPCompleteAuthToken(PCtxtHandle phContext, PSecBufferDesc)
{
    return WithContextMgr([&](TOxSSPQuilmarContextMgr& manager) { return manager.UnsupportedForContext(phContext); });
}
