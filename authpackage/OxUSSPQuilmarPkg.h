/*
 * Declares the C interface of a security support provider in the manner of SSPI, together with the
 * calls that start and stop the package behind it. A program either takes a function table or
 * calls the exported routines directly. It acquires credentials, builds a context from them by
 * passing tokens back and forth, works with that context, and then releases both handles. Behind
 * the routines stand one credential manager and one context manager, which exist only between
 * start and stop.
 */
#pragma once

#include "OxSspi.h"

// This header passes the managers around only as pointers, so these declarations are enough and a
// user of the exports does not pull in the full classes.
class TOxSSPQuilmarCredMgr;
class TOxSSPQuilmarContextMgr;

// The package's start and end. The first call of any routine starts it (the
// library's own static objects are all made by then, which they are not
// while its constructors run), and the stop follows at unloading or at the
// process's end. Start makes both managers, fills the tables, reads the
// configuration and prepares the user database without creating it; it
// never fails.
void OxQuilmarAPStart();
// After the stop the two functions below answer null again, so a manager pointer must be fetched
// anew and not kept across it.
void OxQuilmarAPStop();

// The managers while the package is started, else null.
TOxSSPQuilmarCredMgr* OxQuilmarAPCredMgr();
TOxSSPQuilmarContextMgr* OxQuilmarAPContextMgr();

// The routines the library exports; no exception leaves any of them.
extern "C" {
// The suffix names the text form: A works with SEC_CHAR texts, W with SEC_WCHAR texts. The
// attribute queries carry it too, although their signatures are the same, because a text handed
// out through pBuffer depends on it.
PSecurityFunctionTableA SEC_ENTRY InitSecurityInterfaceA(void);
PSecurityFunctionTableW SEC_ENTRY InitSecurityInterfaceW(void);
SECURITY_STATUS SEC_ENTRY EnumerateSecurityPackagesA(uint32_t* pcPackages, PSecPkgInfoA* ppPackageInfo);
SECURITY_STATUS SEC_ENTRY EnumerateSecurityPackagesW(uint32_t* pcPackages, PSecPkgInfoW* ppPackageInfo);
SECURITY_STATUS SEC_ENTRY QuerySecurityPackageInfoA(SEC_CHAR* pszPackageName, PSecPkgInfoA* ppPackageInfo);
SECURITY_STATUS SEC_ENTRY QuerySecurityPackageInfoW(SEC_WCHAR* pszPackageName, PSecPkgInfoW* ppPackageInfo);
// Takes back the blocks the package hands out, such as package descriptions. They come from malloc
// inside the library, so callers release them here and not with their own allocator.
SECURITY_STATUS SEC_ENTRY FreeContextBuffer(void* pvContextBuffer);
SECURITY_STATUS SEC_ENTRY AcquireCredentialsHandleA(SEC_CHAR* pszPrincipal, SEC_CHAR* pszPackage,
    uint32_t fCredentialUse, void* pvLogonId, void* pAuthData, SEC_GET_KEY_FN pGetKeyFn, void* pvGetKeyArgument,
    PCredHandle phCredential, PTimeStamp ptsExpiry);
SECURITY_STATUS SEC_ENTRY AcquireCredentialsHandleW(SEC_WCHAR* pszPrincipal, SEC_WCHAR* pszPackage,
    uint32_t fCredentialUse, void* pvLogonId, void* pAuthData, SEC_GET_KEY_FN pGetKeyFn, void* pvGetKeyArgument,
    PCredHandle phCredential, PTimeStamp ptsExpiry);
SECURITY_STATUS SEC_ENTRY FreeCredentialsHandle(PCredHandle phCredential);
SECURITY_STATUS SEC_ENTRY QueryCredentialsAttributesA(PCredHandle phCredential, uint32_t ulAttribute, void* pBuffer);
SECURITY_STATUS SEC_ENTRY QueryCredentialsAttributesW(PCredHandle phCredential, uint32_t ulAttribute, void* pBuffer);
// By the SSPI convention the first call passes a null phContext and gets the new handle in
// phNewContext. Later calls pass that handle with the peer's token in pInput, as long as the
// answer is SEC_I_CONTINUE_NEEDED.
SECURITY_STATUS SEC_ENTRY InitializeSecurityContextA(PCredHandle phCredential, PCtxtHandle phContext,
    SEC_CHAR* pszTargetName, uint32_t fContextReq, uint32_t Reserved1, uint32_t TargetDataRep, PSecBufferDesc pInput,
    uint32_t Reserved2, PCtxtHandle phNewContext, PSecBufferDesc pOutput, uint32_t* pfContextAttr,
    PTimeStamp ptsExpiry);
SECURITY_STATUS SEC_ENTRY InitializeSecurityContextW(PCredHandle phCredential, PCtxtHandle phContext,
    SEC_WCHAR* pszTargetName, uint32_t fContextReq, uint32_t Reserved1, uint32_t TargetDataRep, PSecBufferDesc pInput,
    uint32_t Reserved2, PCtxtHandle phNewContext, PSecBufferDesc pOutput, uint32_t* pfContextAttr,
    PTimeStamp ptsExpiry);
// The server's half of the exchange: here pInput carries the client's token from the first call
// on.
SECURITY_STATUS SEC_ENTRY AcceptSecurityContext(PCredHandle phCredential, PCtxtHandle phContext, PSecBufferDesc pInput,
    uint32_t fContextReq, uint32_t TargetDataRep, PCtxtHandle phNewContext, PSecBufferDesc pOutput,
    uint32_t* pfContextAttr, PTimeStamp ptsExpiry);
SECURITY_STATUS SEC_ENTRY DeleteSecurityContext(PCtxtHandle phContext);
SECURITY_STATUS SEC_ENTRY QueryContextAttributesA(PCtxtHandle phContext, uint32_t ulAttribute, void* pBuffer);
SECURITY_STATUS SEC_ENTRY QueryContextAttributesW(PCtxtHandle phContext, uint32_t ulAttribute, void* pBuffer);
SECURITY_STATUS SEC_ENTRY QuerySecurityContextToken(PCtxtHandle phContext, void** Token);
SECURITY_STATUS SEC_ENTRY ApplyControlToken(PCtxtHandle phContext, PSecBufferDesc pInput);
SECURITY_STATUS SEC_ENTRY ImpersonateSecurityContext(PCtxtHandle phContext);
SECURITY_STATUS SEC_ENTRY RevertSecurityContext(PCtxtHandle phContext);
// QuilmarCapabilities names neither integrity nor privacy, so a caller should look at
// fCapabilities before it builds on the signing or encrypting routines.
SECURITY_STATUS SEC_ENTRY MakeSignature(
    PCtxtHandle phContext, uint32_t fQOP, PSecBufferDesc pMessage, uint32_t MessageSeqNo);
SECURITY_STATUS SEC_ENTRY VerifySignature(
    PCtxtHandle phContext, PSecBufferDesc pMessage, uint32_t MessageSeqNo, uint32_t* pfQOP);
SECURITY_STATUS SEC_ENTRY ExportSecurityContext(
    PCtxtHandle phContext, uint32_t fFlags, PSecBuffer pPackedContext, void** pToken);
SECURITY_STATUS SEC_ENTRY ImportSecurityContextA(
    SEC_CHAR* pszPackage, PSecBuffer pPackedContext, void* Token, PCtxtHandle phContext);
SECURITY_STATUS SEC_ENTRY ImportSecurityContextW(
    SEC_WCHAR* pszPackage, PSecBuffer pPackedContext, void* Token, PCtxtHandle phContext);
SECURITY_STATUS SEC_ENTRY AddCredentialsA(PCredHandle hCredentials, SEC_CHAR* pszPrincipal, SEC_CHAR* pszPackage,
    uint32_t fCredentialUse, void* pAuthData, SEC_GET_KEY_FN pGetKeyFn, void* pvGetKeyArgument, PTimeStamp ptsExpiry);
SECURITY_STATUS SEC_ENTRY AddCredentialsW(PCredHandle hCredentials, SEC_WCHAR* pszPrincipal, SEC_WCHAR* pszPackage,
    uint32_t fCredentialUse, void* pAuthData, SEC_GET_KEY_FN pGetKeyFn, void* pvGetKeyArgument, PTimeStamp ptsExpiry);
SECURITY_STATUS SEC_ENTRY EncryptMessage(
    PCtxtHandle phContext, uint32_t fQOP, PSecBufferDesc pMessage, uint32_t MessageSeqNo);
SECURITY_STATUS SEC_ENTRY DecryptMessage(
    PCtxtHandle phContext, PSecBufferDesc pMessage, uint32_t MessageSeqNo, uint32_t* pfQOP);
SECURITY_STATUS SEC_ENTRY SetContextAttributesA(
    PCtxtHandle phContext, uint32_t ulAttribute, void* pBuffer, uint32_t cbBuffer);
SECURITY_STATUS SEC_ENTRY SetContextAttributesW(
    PCtxtHandle phContext, uint32_t ulAttribute, void* pBuffer, uint32_t cbBuffer);
}

// Reached through the tables only.
SECURITY_STATUS SEC_ENTRY OxQuilmarAPCompleteAuthToken(PCtxtHandle phContext, PSecBufferDesc pToken);
