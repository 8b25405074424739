/*
 * Declares the C binary interface through which a host drives a security package: handles,
 * buffers, status numbers and two parallel function tables, one for narrow and one for wide texts.
 * A host gets a table from the package's init function, acquires a credential handle, then calls
 * InitializeSecurityContext or AcceptSecurityContext in rounds, carrying each output token to the
 * peer and the peer's answer back in. Once the context is complete, its handle serves attribute
 * queries, signing and encryption. The context is deleted before its credentials are freed. Both
 * sides must agree on field order, widths and numbers, since the compiler cannot check them across
 * the library boundary.
 */
#ifndef OX_SSPI_H
#define OX_SSPI_H

/*
 * The security support interface between the program and a security package
 * library: handles, buffers, identities, package information and the two
 * function tables, with the layout, entry order and numbers of the Windows
 * SDK. A package exports InitSecurityInterfaceA/W, which answer its tables.
 * "ANSI" texts are UTF-8, wide texts UTF-16 (char16_t). Every block a
 * package hands out comes from malloc and goes back through its
 * FreeContextBuffer. The SDK's 32-bit "unsigned long" is uint32_t here.
 */

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define SEC_ENTRY

/* Signed, so the sign tells failure from progress: 0x80090300 becomes -2146893056, while
   0x00090312 stays positive (590610). A test for "not SEC_E_OK" would wrongly treat a handshake
   that wants another round as failed. */
typedef int32_t SECURITY_STATUS;
typedef char SEC_CHAR;
/* Two bytes wide on the usual platforms, where wchar_t may be four, so literals for this type are
   written u"..." and not L"...". */
typedef char16_t SEC_WCHAR;

/* Two pointer-sized words whose content is the package's own business. Copying the structure
   copies the reference, not the state behind it, so a copy is dead once the original has been
   freed or deleted. */
typedef struct _SecHandle {
    uintptr_t dwLower;
    uintptr_t dwUpper;
} SecHandle, *PSecHandle;

/* Credential and context handles are the same type under two names: passing one where the other
   belongs compiles without a warning. */
typedef SecHandle CredHandle, *PCredHandle;
typedef SecHandle CtxtHandle, *PCtxtHandle;

typedef int64_t TimeStamp, *PTimeStamp;

/* For input, cbBuffer is the length of the data; for an output token it is the room offered going
   in and the bytes written coming out. Send that updated count, not the size allocated. */
typedef struct _SecBuffer {
    uint32_t cbBuffer;
    uint32_t BufferType;
    void* pvBuffer;
} SecBuffer, *PSecBuffer;

/* Describes an array of cBuffers elements at pBuffers; the descriptor is a view, and neither the
   array nor the memory its elements point to belongs to it. */
typedef struct _SecBufferDesc {
    uint32_t ulVersion;
    uint32_t cBuffers;
    PSecBuffer pBuffers;
} SecBufferDesc, *PSecBufferDesc;

/* cbMaxToken is the size to allocate for a handshake token when the caller supplies the buffer.
   With 64-bit pointers the fixed fields end at byte 12 and Name starts at 16, after four bytes of
   padding. */
typedef struct _SecPkgInfoA {
    uint32_t fCapabilities;
    uint16_t wVersion;
    uint16_t wRPCID;
    uint32_t cbMaxToken;
    SEC_CHAR* Name;
    SEC_CHAR* Comment;
} SecPkgInfoA, *PSecPkgInfoA;

typedef struct _SecPkgInfoW {
    uint32_t fCapabilities;
    uint16_t wVersion;
    uint16_t wRPCID;
    uint32_t cbMaxToken;
    SEC_WCHAR* Name;
    SEC_WCHAR* Comment;
} SecPkgInfoW, *PSecPkgInfoW;

/* Lengths count unsigned char units without a terminator, so a UTF-8 letter that takes two bytes
   counts as two. */
typedef struct _SEC_WINNT_AUTH_IDENTITY_A {
    unsigned char* User;
    uint32_t UserLength;
    unsigned char* Domain;
    uint32_t DomainLength;
    unsigned char* Password;
    uint32_t PasswordLength;
    /* The identity reaches AcquireCredentialsHandle as a void pointer, so this field tells the
       package how to read the texts. It lies at the same offset in both identity structures (44
       with 64-bit pointers), which lets it be read before the encoding is known. */
    uint32_t Flags;
} SEC_WINNT_AUTH_IDENTITY_A;

/* Lengths count 16-bit units, not bytes: an eight-letter ASCII password has PasswordLength 8 and
   fills 16 bytes. */
typedef struct _SEC_WINNT_AUTH_IDENTITY_W {
    uint16_t* User;
    uint32_t UserLength;
    uint16_t* Domain;
    uint32_t DomainLength;
    uint16_t* Password;
    uint32_t PasswordLength;
    uint32_t Flags;
} SEC_WINNT_AUTH_IDENTITY_W;

/* Answered for SECPKG_ATTR_SIZES. cbMaxSignature sizes the token buffer for MakeSignature,
   cbSecurityTrailer the one for EncryptMessage. */
typedef struct _SecPkgContext_Sizes {
    uint32_t cbMaxToken;
    uint32_t cbMaxSignature;
    uint32_t cbBlockSize;
    uint32_t cbSecurityTrailer;
} SecPkgContext_Sizes;

/* The caller owns this structure, the package allocates the text it points to: free sUserName, not
   the structure. */
typedef struct _SecPkgContext_NamesA {
    SEC_CHAR* sUserName;
} SecPkgContext_NamesA;

typedef struct _SecPkgContext_NamesW {
    SEC_WCHAR* sUserName;
} SecPkgContext_NamesW;

typedef struct _SecPkgContext_Lifespan {
    TimeStamp tsStart;
    TimeStamp tsExpiry;
} SecPkgContext_Lifespan;

typedef struct _SecPkgContext_PackageInfoA {
    PSecPkgInfoA PackageInfo;
} SecPkgContext_PackageInfoA;

typedef struct _SecPkgContext_PackageInfoW {
    PSecPkgInfoW PackageInfo;
} SecPkgContext_PackageInfoW;

typedef struct _SecPkgContext_Flags {
    uint32_t Flags;
} SecPkgContext_Flags;

typedef struct _SecPkgCredentials_NamesA {
    SEC_CHAR* sUserName;
} SecPkgCredentials_NamesA;

typedef struct _SecPkgCredentials_NamesW {
    SEC_WCHAR* sUserName;
} SecPkgCredentials_NamesW;

/* Returns nothing, so the key and the outcome come back through Key and Status. Arg is the pointer
   given right after the callback when credentials are acquired. */
typedef void(SEC_ENTRY* SEC_GET_KEY_FN)(
    void* Arg, void* Principal, uint32_t KeyVer, void** Key, SECURITY_STATUS* Status);

/* Status codes. */
#define SEC_E_OK ((SECURITY_STATUS)0x00000000)
/* Not an error: send the output token, if there is one, and call again with the peer's reply. */
#define SEC_I_CONTINUE_NEEDED ((SECURITY_STATUS)0x00090312)
/* CompleteAuthToken must run on the output token before it is sent. */
#define SEC_I_COMPLETE_NEEDED ((SECURITY_STATUS)0x00090313)
#define SEC_I_COMPLETE_AND_CONTINUE ((SECURITY_STATUS)0x00090314)
#define SEC_E_INSUFFICIENT_MEMORY ((SECURITY_STATUS)0x80090300)
#define SEC_E_INVALID_HANDLE ((SECURITY_STATUS)0x80090301)
#define SEC_E_UNSUPPORTED_FUNCTION ((SECURITY_STATUS)0x80090302)
#define SEC_E_TARGET_UNKNOWN ((SECURITY_STATUS)0x80090303)
#define SEC_E_INTERNAL_ERROR ((SECURITY_STATUS)0x80090304)
#define SEC_E_SECPKG_NOT_FOUND ((SECURITY_STATUS)0x80090305)
#define SEC_E_NOT_OWNER ((SECURITY_STATUS)0x80090306)
#define SEC_E_CANNOT_INSTALL ((SECURITY_STATUS)0x80090307)
#define SEC_E_INVALID_TOKEN ((SECURITY_STATUS)0x80090308)
#define SEC_E_CANNOT_PACK ((SECURITY_STATUS)0x80090309)
#define SEC_E_QOP_NOT_SUPPORTED ((SECURITY_STATUS)0x8009030A)
#define SEC_E_NO_IMPERSONATION ((SECURITY_STATUS)0x8009030B)
#define SEC_E_LOGON_DENIED ((SECURITY_STATUS)0x8009030C)
#define SEC_E_UNKNOWN_CREDENTIALS ((SECURITY_STATUS)0x8009030D)
#define SEC_E_NO_CREDENTIALS ((SECURITY_STATUS)0x8009030E)
#define SEC_E_MESSAGE_ALTERED ((SECURITY_STATUS)0x8009030F)
#define SEC_E_OUT_OF_SEQUENCE ((SECURITY_STATUS)0x80090310)
#define SEC_E_NO_AUTHENTICATING_AUTHORITY ((SECURITY_STATUS)0x80090311)

/* Package capabilities. */
#define SECPKG_FLAG_TOKEN_ONLY 0x00000004
/* Capabilities are single bits joined in fCapabilities, so test them with a mask: token-only and
   connection together give 0x14. */
#define SECPKG_FLAG_MULTI_REQUIRED 0x00000020
#define SECPKG_FLAG_CONNECTION 0x00000010
#define SECPKG_FLAG_CLIENT_ONLY 0x00000040

/* Credential use and attributes. */
#define SECPKG_CRED_INBOUND 0x00000001
#define SECPKG_CRED_OUTBOUND 0x00000002
#define SECPKG_CRED_BOTH 0x00000003
#define SECPKG_CRED_ATTR_NAMES 1

/* Identity flags. */
#define SEC_WINNT_AUTH_IDENTITY_ANSI 0x1
#define SEC_WINNT_AUTH_IDENTITY_UNICODE 0x2

/* Buffers. */
#define SECBUFFER_VERSION 0
#define SECBUFFER_EMPTY 0
#define SECBUFFER_DATA 1
#define SECBUFFER_TOKEN 2
/* The top four bits of BufferType carry attributes, so mask them off before comparing: 0x80000001
   & ~0xF0000000 gives 1, SECBUFFER_DATA. */
#define SECBUFFER_ATTRMASK 0xF0000000

/* Context requests and data representations. */
#define ISC_REQ_ALLOCATE_MEMORY 0x00000100
/* Makes the package allocate the output token, which the caller then has to free; without it the
   caller's own buffer must be large enough. */
#define ASC_REQ_ALLOCATE_MEMORY 0x00000100
#define SECURITY_NETWORK_DREP 0x00000000
#define SECURITY_NATIVE_DREP 0x00000010

/* Context attributes. */
#define SECPKG_ATTR_SIZES 0
/* The attribute number decides which structure the void pointer must address. No size is passed
   with a query, so a wrong pairing overwrites the caller's memory. */
#define SECPKG_ATTR_NAMES 1
#define SECPKG_ATTR_LIFESPAN 2
#define SECPKG_ATTR_PACKAGE_INFO 10
#define SECPKG_ATTR_FLAGS 14

#define SECURITY_SUPPORT_PROVIDER_INTERFACE_VERSION 1

typedef SECURITY_STATUS(SEC_ENTRY* ENUMERATE_SECURITY_PACKAGES_FN_A)(uint32_t*, PSecPkgInfoA*);
typedef SECURITY_STATUS(SEC_ENTRY* ENUMERATE_SECURITY_PACKAGES_FN_W)(uint32_t*, PSecPkgInfoW*);
typedef SECURITY_STATUS(SEC_ENTRY* QUERY_CREDENTIALS_ATTRIBUTES_FN_A)(PCredHandle, uint32_t, void*);
typedef SECURITY_STATUS(SEC_ENTRY* QUERY_CREDENTIALS_ATTRIBUTES_FN_W)(PCredHandle, uint32_t, void*);
typedef SECURITY_STATUS(SEC_ENTRY* ACQUIRE_CREDENTIALS_HANDLE_FN_A)(
    SEC_CHAR*, SEC_CHAR*, uint32_t, void*, void*, SEC_GET_KEY_FN, void*, PCredHandle, PTimeStamp);
typedef SECURITY_STATUS(SEC_ENTRY* ACQUIRE_CREDENTIALS_HANDLE_FN_W)(
    SEC_WCHAR*, SEC_WCHAR*, uint32_t, void*, void*, SEC_GET_KEY_FN, void*, PCredHandle, PTimeStamp);
typedef SECURITY_STATUS(SEC_ENTRY* FREE_CREDENTIALS_HANDLE_FN)(PCredHandle);
/* In order: credentials, existing context (null in the first round), target name, requested flags,
   reserved, data representation, input tokens, reserved, new context, output tokens, granted
   flags, expiry. */
typedef SECURITY_STATUS(SEC_ENTRY* INITIALIZE_SECURITY_CONTEXT_FN_A)(PCredHandle, PCtxtHandle, SEC_CHAR*, uint32_t,
    uint32_t, uint32_t, PSecBufferDesc, uint32_t, PCtxtHandle, PSecBufferDesc, uint32_t*, PTimeStamp);
typedef SECURITY_STATUS(SEC_ENTRY* INITIALIZE_SECURITY_CONTEXT_FN_W)(PCredHandle, PCtxtHandle, SEC_WCHAR*, uint32_t,
    uint32_t, uint32_t, PSecBufferDesc, uint32_t, PCtxtHandle, PSecBufferDesc, uint32_t*, PTimeStamp);
/* Here the input tokens come before the requested flags, unlike in InitializeSecurityContext. */
typedef SECURITY_STATUS(SEC_ENTRY* ACCEPT_SECURITY_CONTEXT_FN)(
    PCredHandle, PCtxtHandle, PSecBufferDesc, uint32_t, uint32_t, PCtxtHandle, PSecBufferDesc, uint32_t*, PTimeStamp);
typedef SECURITY_STATUS(SEC_ENTRY* COMPLETE_AUTH_TOKEN_FN)(PCtxtHandle, PSecBufferDesc);
typedef SECURITY_STATUS(SEC_ENTRY* DELETE_SECURITY_CONTEXT_FN)(PCtxtHandle);
typedef SECURITY_STATUS(SEC_ENTRY* APPLY_CONTROL_TOKEN_FN)(PCtxtHandle, PSecBufferDesc);
typedef SECURITY_STATUS(SEC_ENTRY* QUERY_CONTEXT_ATTRIBUTES_FN_A)(PCtxtHandle, uint32_t, void*);
typedef SECURITY_STATUS(SEC_ENTRY* QUERY_CONTEXT_ATTRIBUTES_FN_W)(PCtxtHandle, uint32_t, void*);
typedef SECURITY_STATUS(SEC_ENTRY* IMPERSONATE_SECURITY_CONTEXT_FN)(PCtxtHandle);
typedef SECURITY_STATUS(SEC_ENTRY* REVERT_SECURITY_CONTEXT_FN)(PCtxtHandle);
typedef SECURITY_STATUS(SEC_ENTRY* MAKE_SIGNATURE_FN)(PCtxtHandle, uint32_t, PSecBufferDesc, uint32_t);
/* The quality of protection is an output and comes last, after the sequence number; MakeSignature
   takes it second. DecryptMessage and EncryptMessage differ in the same way. */
typedef SECURITY_STATUS(SEC_ENTRY* VERIFY_SIGNATURE_FN)(PCtxtHandle, PSecBufferDesc, uint32_t, uint32_t*);
typedef SECURITY_STATUS(SEC_ENTRY* FREE_CONTEXT_BUFFER_FN)(void*);
typedef SECURITY_STATUS(SEC_ENTRY* QUERY_SECURITY_PACKAGE_INFO_FN_A)(SEC_CHAR*, PSecPkgInfoA*);
typedef SECURITY_STATUS(SEC_ENTRY* QUERY_SECURITY_PACKAGE_INFO_FN_W)(SEC_WCHAR*, PSecPkgInfoW*);
typedef SECURITY_STATUS(SEC_ENTRY* EXPORT_SECURITY_CONTEXT_FN)(PCtxtHandle, uint32_t, PSecBuffer, void**);
typedef SECURITY_STATUS(SEC_ENTRY* IMPORT_SECURITY_CONTEXT_FN_A)(SEC_CHAR*, PSecBuffer, void*, PCtxtHandle);
typedef SECURITY_STATUS(SEC_ENTRY* IMPORT_SECURITY_CONTEXT_FN_W)(SEC_WCHAR*, PSecBuffer, void*, PCtxtHandle);
typedef SECURITY_STATUS(SEC_ENTRY* ADD_CREDENTIALS_FN_A)(
    PCredHandle, SEC_CHAR*, SEC_CHAR*, uint32_t, void*, SEC_GET_KEY_FN, void*, PTimeStamp);
typedef SECURITY_STATUS(SEC_ENTRY* ADD_CREDENTIALS_FN_W)(
    PCredHandle, SEC_WCHAR*, SEC_WCHAR*, uint32_t, void*, SEC_GET_KEY_FN, void*, PTimeStamp);
typedef SECURITY_STATUS(SEC_ENTRY* QUERY_SECURITY_CONTEXT_TOKEN_FN)(PCtxtHandle, void**);
typedef SECURITY_STATUS(SEC_ENTRY* ENCRYPT_MESSAGE_FN)(PCtxtHandle, uint32_t, PSecBufferDesc, uint32_t);
typedef SECURITY_STATUS(SEC_ENTRY* DECRYPT_MESSAGE_FN)(PCtxtHandle, PSecBufferDesc, uint32_t, uint32_t*);
typedef SECURITY_STATUS(SEC_ENTRY* SET_CONTEXT_ATTRIBUTES_FN_A)(PCtxtHandle, uint32_t, void*, uint32_t);
typedef SECURITY_STATUS(SEC_ENTRY* SET_CONTEXT_ATTRIBUTES_FN_W)(PCtxtHandle, uint32_t, void*, uint32_t);

/* Callers find an entry by its offset, so order is the contract: never insert, drop or move one. */
typedef struct _SECURITY_FUNCTION_TABLE_A {
    uint32_t dwVersion;
    ENUMERATE_SECURITY_PACKAGES_FN_A EnumerateSecurityPackagesA;
    QUERY_CREDENTIALS_ATTRIBUTES_FN_A QueryCredentialsAttributesA;
    ACQUIRE_CREDENTIALS_HANDLE_FN_A AcquireCredentialsHandleA;
    FREE_CREDENTIALS_HANDLE_FN FreeCredentialsHandle;
    /* Holds its place: with 64-bit pointers it sits at offset 40, and removing it would move
       InitializeSecurityContextA from 48 to 40, so callers would jump into the wrong function. */
    void* Reserved2;
    INITIALIZE_SECURITY_CONTEXT_FN_A InitializeSecurityContextA;
    ACCEPT_SECURITY_CONTEXT_FN AcceptSecurityContext;
    COMPLETE_AUTH_TOKEN_FN CompleteAuthToken;
    DELETE_SECURITY_CONTEXT_FN DeleteSecurityContext;
    APPLY_CONTROL_TOKEN_FN ApplyControlToken;
    QUERY_CONTEXT_ATTRIBUTES_FN_A QueryContextAttributesA;
    IMPERSONATE_SECURITY_CONTEXT_FN ImpersonateSecurityContext;
    REVERT_SECURITY_CONTEXT_FN RevertSecurityContext;
    MAKE_SIGNATURE_FN MakeSignature;
    VERIFY_SIGNATURE_FN VerifySignature;
    FREE_CONTEXT_BUFFER_FN FreeContextBuffer;
    QUERY_SECURITY_PACKAGE_INFO_FN_A QuerySecurityPackageInfoA;
    void* Reserved3;
    void* Reserved4;
    EXPORT_SECURITY_CONTEXT_FN ExportSecurityContext;
    IMPORT_SECURITY_CONTEXT_FN_A ImportSecurityContextA;
    ADD_CREDENTIALS_FN_A AddCredentialsA;
    void* Reserved8;
    QUERY_SECURITY_CONTEXT_TOKEN_FN QuerySecurityContextToken;
    ENCRYPT_MESSAGE_FN EncryptMessage;
    DECRYPT_MESSAGE_FN DecryptMessage;
    SET_CONTEXT_ATTRIBUTES_FN_A SetContextAttributesA;
} SecurityFunctionTableA, *PSecurityFunctionTableA;

/* Matches the narrow table slot for slot; entries that handle no text share their types with it.
   Keep both in step when changing either. */
typedef struct _SECURITY_FUNCTION_TABLE_W {
    uint32_t dwVersion;
    ENUMERATE_SECURITY_PACKAGES_FN_W EnumerateSecurityPackagesW;
    QUERY_CREDENTIALS_ATTRIBUTES_FN_W QueryCredentialsAttributesW;
    ACQUIRE_CREDENTIALS_HANDLE_FN_W AcquireCredentialsHandleW;
    FREE_CREDENTIALS_HANDLE_FN FreeCredentialsHandle;
    void* Reserved2;
    INITIALIZE_SECURITY_CONTEXT_FN_W InitializeSecurityContextW;
    ACCEPT_SECURITY_CONTEXT_FN AcceptSecurityContext;
    COMPLETE_AUTH_TOKEN_FN CompleteAuthToken;
    DELETE_SECURITY_CONTEXT_FN DeleteSecurityContext;
    APPLY_CONTROL_TOKEN_FN ApplyControlToken;
    QUERY_CONTEXT_ATTRIBUTES_FN_W QueryContextAttributesW;
    IMPERSONATE_SECURITY_CONTEXT_FN ImpersonateSecurityContext;
    REVERT_SECURITY_CONTEXT_FN RevertSecurityContext;
    MAKE_SIGNATURE_FN MakeSignature;
    VERIFY_SIGNATURE_FN VerifySignature;
    FREE_CONTEXT_BUFFER_FN FreeContextBuffer;
    QUERY_SECURITY_PACKAGE_INFO_FN_W QuerySecurityPackageInfoW;
    void* Reserved3;
    void* Reserved4;
    EXPORT_SECURITY_CONTEXT_FN ExportSecurityContext;
    IMPORT_SECURITY_CONTEXT_FN_W ImportSecurityContextW;
    ADD_CREDENTIALS_FN_W AddCredentialsW;
    void* Reserved8;
    QUERY_SECURITY_CONTEXT_TOKEN_FN QuerySecurityContextToken;
    ENCRYPT_MESSAGE_FN EncryptMessage;
    DECRYPT_MESSAGE_FN DecryptMessage;
    SET_CONTEXT_ATTRIBUTES_FN_W SetContextAttributesW;
} SecurityFunctionTableW, *PSecurityFunctionTableW;

/* The type to cast the looked-up export to; the A and W forms must match the exported name, or
   texts are read in the wrong width. */
typedef PSecurityFunctionTableA(SEC_ENTRY* INIT_SECURITY_INTERFACE_A)(void);
typedef PSecurityFunctionTableW(SEC_ENTRY* INIT_SECURITY_INTERFACE_W)(void);

#ifdef __cplusplus
}
#endif

#endif
