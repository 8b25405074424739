#pragma once

#include "OxSspi.h"
#include "OxUExceptions.h"
#include "OxUQMTLSIOHandlerClient.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// A failure of the security interface: a kind (what was being done) and the
// status the package answered, 0 when there is none.
class EOxSSPIException : public Exception {
public:
    EOxSSPIException(quint8 kind, qint32 status);

    quint8 Kind() const { return FKind; }
    qint32 Status() const { return FStatus; }

    static QString KindText(quint8 kind);
    // Our own texts for the statuses of the security interface.
    static QString StatusText(qint32 status);

private:
    quint8 FKind;
    qint32 FStatus;
};

// The security package library and its function table. One instance serves
// the process: the first request loads the library, the last holder's
// release unloads it; both under one lock, so that threads logging on at
// once neither load it twice nor unload it under each other.
class TOxSSPILib {
public:
    static constexpr char LibraryFileName[] = "libQuilmarAP.so";

    ~TOxSSPILib();
    TOxSSPILib(const TOxSSPILib&) = delete;
    TOxSSPILib& operator=(const TOxSSPILib&) = delete;

    PSecurityFunctionTableA GetFunctionTable() const { return FTable; }
    bool IsLoaded() const { return FHandle != nullptr; }

    // The shared instance; raises EOxSSPIException kind 2 when the library,
    // its entry InitSecurityInterfaceA or its table is missing.
    static std::shared_ptr<TOxSSPILib> Acquire();
    // Whether a shared instance exists now.
    static bool IsShared();

    // The program's folder + LibraryFileName, or the path set for tests.
    static QString LibraryPath();
    // An empty path restores the program's folder.
    static void SetLibraryPath(const QString& path);
    // Inside the package itself: the shared instance wraps its own table and
    // loads nothing. Null restores loading.
    static void SetBuiltInTable(PSecurityFunctionTableA table);

private:
    TOxSSPILib(void* handle, PSecurityFunctionTableA table);

    void* FHandle;
    PSecurityFunctionTableA FTable;
};

// Holds the shared library for as long as a wrapper lives.
class TOxSSPIBase {
public:
    virtual ~TOxSSPIBase();
    PSecurityFunctionTableA FunctionTable() const { return FLib->GetFunctionTable(); }
    const std::shared_ptr<TOxSSPILib>& Lib() const { return FLib; }

protected:
    explicit TOxSSPIBase(std::shared_ptr<TOxSSPILib> lib);

private:
    std::shared_ptr<TOxSSPILib> FLib;
};

class TOxSSPISecurityPkg : public TOxSSPIBase {
public:
    // Raises kind 11 with the status when the package does not answer.
    TOxSSPISecurityPkg(std::shared_ptr<TOxSSPILib> lib, const QByteArray& name);
    ~TOxSSPISecurityPkg() override;

    uint32_t MaxToken() const { return FInfo->cbMaxToken; }
    QByteArray Name() const { return QByteArray(FInfo->Name); }

private:
    PSecPkgInfoA FInfo = nullptr;
};

enum TOxSSPIBufferOwner { sboPackage = 0, sboCaller = 1, sboBuffer = 2 };

class TOxSSPIBuffer : public TOxSSPIBase {
public:
    TOxSSPIBuffer(std::shared_ptr<TOxSSPILib> lib, uint32_t size, uint32_t type);
    ~TOxSSPIBuffer() override;

    void Allocate(uint32_t size, uint32_t type);
    void Attach(void* memory, uint32_t size, uint32_t type, TOxSSPIBufferOwner owner = sboCaller);

    TOxSSPIBufferOwner Owner() const { return FOwner; }
    uint32_t Size() const { return FSize; }
    void SetSize(uint32_t size) { FSize = size; }
    uint32_t Type() const { return FType; }
    // Only the low 7 bits are kept.
    void SetType(uint32_t type) { FType = type & 0x7F; }
    void* Memory() const { return FMemory; }
    QByteArray Bytes() const { return QByteArray(static_cast<const char*>(FMemory), FMemory ? qsizetype(FSize) : 0); }

private:
    void Free();

    TOxSSPIBufferOwner FOwner = sboCaller;
    uint32_t FSize = 0;
    uint32_t FType = 0;
    void* FMemory = nullptr;
};

class TOxSSPIBufferDesc : public TOxSSPIBase {
public:
    explicit TOxSSPIBufferDesc(std::shared_ptr<TOxSSPILib> lib);

    void Add(std::unique_ptr<TOxSSPIBuffer> buffer);
    void Clear();
    int Count() const { return int(FBuffers.size()); }
    TOxSSPIBuffer& Items(int index) { return *FBuffers.at(size_t(index)); }

    PSecBufferDesc Prepare();
    // Takes back the counts and types the package wrote.
    void Unprepare();

private:
    std::vector<std::unique_ptr<TOxSSPIBuffer>> FBuffers;
    std::vector<SecBuffer> FArray;
    SecBufferDesc FDesc {};
};

class TOxSSPICredentials : public TOxSSPIBase {
public:
    // With a user name the package gets an ANSI identity; without, none.
    // Raises kind 6 with the status.
    TOxSSPICredentials(TOxSSPISecurityPkg& package, const QByteArray& principal, const QByteArray& password,
        const QByteArray& userName, uint32_t credentialUse, const QByteArray& domain);
    ~TOxSSPICredentials() override;

    PCredHandle Handle() { return &FHandle; }
    TOxSSPISecurityPkg& Package() const { return FPackage; }
    TimeStamp Expiry() const { return FExpiry; }

private:
    CredHandle FHandle {};
    TimeStamp FExpiry = 0;
    TOxSSPISecurityPkg& FPackage;
};

enum TOxSSPIContextState { scsComplete = 0, scsContinue = 1, scsDenied = 2 };

class TOxSSPIContext : public TOxSSPIBase {
public:
    explicit TOxSSPIContext(TOxSSPICredentials& credentials);
    ~TOxSSPIContext() override;

    // One exchange step: the output descriptor gets one token buffer of the
    // package's largest token. Raises kind 8 for a status that is no step.
    TOxSSPIContextState Step(TOxSSPIBufferDesc* input, TOxSSPIBufferDesc& output);
    void Release();

    TOxSSPIContextState State() const { return FState; }
    bool HasContext() const { return FHasContext; }
    SECURITY_STATUS LastStatus() const { return FLastStatus; }
    uint32_t ContextAttributes() const { return FContextAttr; }
    PCtxtHandle Handle() { return &FHandle; }

protected:
    virtual SECURITY_STATUS InitializeContext(PSecBufferDesc input, PSecBufferDesc output) = 0;

    CtxtHandle FHandle {};
    bool FHasContext = false;
    TOxSSPIContextState FState = scsContinue;
    TOxSSPICredentials& FCredentials;
    uint32_t FContextReq = 0;
    uint32_t FContextAttr = 0;
    uint32_t FDataRep = SECURITY_NATIVE_DREP;
    TimeStamp FExpiry = 0;
    SECURITY_STATUS FLastStatus = SEC_E_OK;
};

class TOxSSPIClientContext : public TOxSSPIContext {
public:
    using TOxSSPIContext::TOxSSPIContext;

protected:
    SECURITY_STATUS InitializeContext(PSecBufferDesc input, PSecBufferDesc output) override;
};

// The "QuilmarAP" scheme of the transport's log-on: the package's tokens as
// "QuilmarAP " + base64 lines.
class TOxSSPQuilmarAuthentication : public TOxAuthScheme {
public:
    static constexpr char SchemeName[] = "QuilmarAP";

    TOxSSPQuilmarAuthentication();
    ~TOxSSPQuilmarAuthentication() override;

    TOxAuthWhatsNext Next() override;
    QString Authentication() override;
    void Reset();
    int Steps() const { return 3; }
    bool KeepAlive() const { return true; }
    int CurrentStep() const { return FStep; }
    bool HasContext() const { return FContext != nullptr; }

private:
    QString FirstLine();
    QString SecondLine();
    QString TokenLine(TOxSSPIBufferDesc& output) const;

    int FStep = 0;
    QString FFirstLine;
    QString FSecondLine;
    std::unique_ptr<TOxSSPISecurityPkg> FPackage;
    std::unique_ptr<TOxSSPICredentials> FCredentials;
    std::unique_ptr<TOxSSPIClientContext> FContext;
    uint32_t FMaxToken = 0;
};

extern const QString SecurityProvidersKey;
extern const QString SecurityProvidersValue;

// Whether the package is installed: the local machine's "SecurityProviders"
// value lists LibraryFileName (commas and blanks separate, case ignored) and
// the file lies in the program's folder.
bool OxQuilmarAPIsInstalled();
// Registers the scheme when the package is installed; answers whether it did.
bool RegisterQuilmarAPAuthentication();
// The package's own registration over its own table.
void OxRegisterQuilmarAPAuthentication(PSecurityFunctionTableA table);
void OxUnregisterQuilmarAPAuthentication();
