/*
 * Logs on through an SSPI security package and offers the exchange as an authentication scheme
 * that sends base64 tokens. Acquire supplies one shared library object, made from a built-in
 * function table or a loaded module, and the package, credentials, buffer and context wrappers
 * hold a reference to it while they use its table. FirstLine builds package, credentials and
 * context in that order and sends the opening token; SecondLine feeds the peer's challenge to the
 * same context and sends the answer, while Next moves the step on between requests. The library
 * path, built-in table and weak library pointer are process-wide and guarded by one mutex. A new
 * path or table takes effect at the next load, not for a library still held.
 */
#include "OxUSSPI.h"

#include "OxPlatformRegistry.h"
#include "OxUAppFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

const QString SecurityProvidersKey = QStringLiteral("\\SYSTEM\\CurrentControlSet\\Control\\SecurityProviders");
const QString SecurityProvidersValue = QStringLiteral("SecurityProviders");

namespace {

// These numbers are indexes into the texts of KindText, so the two must change together: 6 has to
// stay the place of "No credentials could be obtained".
constexpr quint8 skNotInitialized = 1;
constexpr quint8 skProviderNotFound = 2;
constexpr quint8 skNoCredentials = 6;
constexpr quint8 skUnknownAuthError = 8;
constexpr quint8 skFailedQuery = 11;

// Guards the three variables below. It is not recursive, so a function that holds it must not call
// another that takes it.
std::mutex gLibLock;
// Weak, so that this cache does not itself keep the library loaded; the wrappers' shared pointers
// do.
std::weak_ptr<TOxSSPILib> gSharedLib;
QString gLibraryPath;
PSecurityFunctionTableA gBuiltInTable = nullptr;

} // namespace

// ---- Exception ----

QString EOxSSPIException::KindText(quint8 kind)
{
    static const char* const texts[] = { "OK", "SSPI lib not initialized", "Provider dll not found",
        "No package with that name found", "Package enumeration failed", "No security interface",
        "No credentials could be obtained", "Not enough memory", "Unknown error while authenticating",
        "Impersonation failed", "Revert_to_self failed", "Failed query", "Encryption failed", "Decryption failed",
        "Failed to import security context", "Failed to export security context", "ApplyControlToken failed",
        "QuerySecurityContextToken failed", "Unknown error" };
    // A kind past the end gets the last text: with 19 entries, 18 and 40 both give "Unknown
    // error".
    return QString::fromLatin1(texts[kind < std::size(texts) ? kind : std::size(texts) - 1]);
}

QString EOxSSPIException::StatusText(qint32 status)
{
    struct TEntry {
        qint32 Status;
        const char* Text;
    };
    static const TEntry texts[] = {
        { SEC_I_CONTINUE_NEEDED,
            "The function completed successfully, but must be called again to complete the context" },
        { SEC_I_COMPLETE_NEEDED, "The function completed successfully, but CompleteToken must be called" },
        { SEC_I_COMPLETE_AND_CONTINUE,
            "The function completed successfully, but both CompleteToken and this function must be called to "
            "complete the context" },
        { SEC_E_INSUFFICIENT_MEMORY, "Not enough memory is available to complete this request" },
        { SEC_E_INVALID_HANDLE, "The handle specified is invalid" },
        { SEC_E_UNSUPPORTED_FUNCTION, "The function requested is not supported" },
        { SEC_E_TARGET_UNKNOWN, "The specified target is unknown or unreachable" },
        { SEC_E_INTERNAL_ERROR, "The Local Security Authority cannot be contacted" },
        { SEC_E_SECPKG_NOT_FOUND, "The requested security package does not exist" },
        { SEC_E_INVALID_TOKEN, "The token supplied to the function is invalid" },
        { SEC_E_LOGON_DENIED, "The logon attempt failed" },
        { SEC_E_UNKNOWN_CREDENTIALS, "The credentials supplied to the package were not recognized" },
        { SEC_E_NO_CREDENTIALS, "No credentials are available in the security package" },
        { SEC_E_NO_AUTHENTICATING_AUTHORITY, "No authority could be contacted for authentication" },
    };
    for (const TEntry& entry : texts)
        if (entry.Status == status)
            return QString::fromLatin1(entry.Text);
    // The unsigned cast prints a negative status as its bit pattern, padded to eight digits: -1
    // becomes 0xFFFFFFFF and 31 becomes 0x0000001F.
    return QStringLiteral("Unknown security status 0x%1")
        .arg(QString::number(quint32(status), 16).toUpper().rightJustified(8, u'0'));
}

// A zero status adds nothing to the message. Otherwise the two texts are joined, so kind 6 with
// SEC_E_LOGON_DENIED reads "No credentials could be obtained. The logon attempt failed".
EOxSSPIException::EOxSSPIException(quint8 kind, qint32 status)
    : Exception(status == 0 ? KindText(kind) : KindText(kind) + QStringLiteral(". ") + StatusText(status))
    , FKind(kind)
    , FStatus(status)
{
}

// ---- Library ----

TOxSSPILib::TOxSSPILib(void* handle, PSecurityFunctionTableA table)
    : FHandle(handle)
    , FTable(table)
{
}

TOxSSPILib::~TOxSSPILib()
{
    // The handle is null when the table was built in, and then there is nothing to unload.
    if (FHandle)
        dlclose(FHandle);
}

QString TOxSSPILib::LibraryPath()
{
    std::lock_guard lock(gLibLock);
    // A path set by SetLibraryPath wins over the install folder. With neither, the result is
    // empty, which Acquire reports as provider not found.
    if (!gLibraryPath.isEmpty())
        return gLibraryPath;
    const QString folder = GetInstallFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QString::fromLatin1(LibraryFileName));
}

void TOxSSPILib::SetLibraryPath(const QString& path)
{
    std::lock_guard lock(gLibLock);
    gLibraryPath = path;
}

// The pointer is stored, not the table's contents, and a library object already acquired keeps the
// pointer it was made with. The table therefore has to outlive the holders of that object, even
// after a null is set here.
void TOxSSPILib::SetBuiltInTable(PSecurityFunctionTableA table)
{
    std::lock_guard lock(gLibLock);
    gBuiltInTable = table;
}

// Tells whether anyone holds the library at this moment, without loading it or keeping it. The
// answer can be out of date once the lock is released.
bool TOxSSPILib::IsShared()
{
    std::lock_guard lock(gLibLock);
    return !gSharedLib.expired();
}

// Returns the library in use if there is one, else makes a new one, preferring the built-in table
// to the module on disk. Throws skProviderNotFound if no path is known, the module does not load,
// or it yields no table.
std::shared_ptr<TOxSSPILib> TOxSSPILib::Acquire()
{
    // Read before the lock is taken, because LibraryPath takes the same mutex and would deadlock
    // under it.
    const QString path = LibraryPath();
    std::lock_guard lock(gLibLock);
    if (std::shared_ptr<TOxSSPILib> shared = gSharedLib.lock())
        return shared;
    void* handle = nullptr;
    PSecurityFunctionTableA table = gBuiltInTable;
    if (!table) {
        // RTLD_NOW makes a module with unresolved functions fail here rather than in the middle of
        // a logon.
        handle = path.isEmpty() ? nullptr : dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw EOxSSPIException(skProviderNotFound, 0);
        auto init = reinterpret_cast<INIT_SECURITY_INTERFACE_A>(dlsym(handle, "InitSecurityInterfaceA"));
        // Runs under gLibLock, so the module's entry point must not call back into this class's
        // locking functions.
        table = init ? init() : nullptr;
        if (!table) {
            // No TOxSSPILib owns the handle yet, so it has to be closed by hand before the throw.
            dlclose(handle);
            throw EOxSSPIException(skProviderNotFound, 0);
        }
    }
    // The last holder unloads the library under the lock, so that a load on
    // another thread waits for it.
    std::shared_ptr<TOxSSPILib> shared(new TOxSSPILib(handle, table), [](TOxSSPILib* lib) {
        // The count is already zero here, so an Acquire that took the lock first found gSharedLib
        // expired and opened the module itself. dlopen counts its opens, so this unload gives back
        // just the older one. For the same reason the last reference must not be dropped by code
        // holding gLibLock.
        std::lock_guard unloadLock(gLibLock);
        delete lib;
    });
    gSharedLib = shared;
    return shared;
}

// ---- Wrappers ----

TOxSSPIBase::TOxSSPIBase(std::shared_ptr<TOxSSPILib> lib)
    : FLib(std::move(lib))
{
    // Checked once here, so that the derived wrappers can call through FunctionTable() without
    // testing it.
    if (!FLib || !FLib->GetFunctionTable())
        throw EOxSSPIException(skNotInitialized, 0);
}

TOxSSPIBase::~TOxSSPIBase() = default;

TOxSSPISecurityPkg::TOxSSPISecurityPkg(std::shared_ptr<TOxSSPILib> lib, const QByteArray& name)
    : TOxSSPIBase(std::move(lib))
{
    // The call takes a writable char pointer; data() on this copy detaches it, which leaves the
    // caller's bytes alone.
    QByteArray text = name;
    const SECURITY_STATUS status = FunctionTable()->QuerySecurityPackageInfoA(text.data(), &FInfo);
    if (status != SEC_E_OK || !FInfo)
        throw EOxSSPIException(skFailedQuery, status);
}

TOxSSPISecurityPkg::~TOxSSPISecurityPkg()
{
    // The package allocated the info, so it is returned through the package's own function. The
    // base class, destroyed after this body, still holds the library.
    FunctionTable()->FreeContextBuffer(FInfo);
}

TOxSSPIBuffer::TOxSSPIBuffer(std::shared_ptr<TOxSSPILib> lib, uint32_t size, uint32_t type)
    : TOxSSPIBase(std::move(lib))
{
    SetType(type);
    if (size > 0)
        Allocate(size, type);
}

TOxSSPIBuffer::~TOxSSPIBuffer()
{
    Free();
}

// Releases the memory the way its owner requires: FreeContextBuffer for the package's, std::free
// for what Allocate made. Under another owner the memory is just forgotten and stays the caller's.
// Pointer and size are cleared, so a second call does nothing.
void TOxSSPIBuffer::Free()
{
    if (FMemory) {
        if (FOwner == sboPackage)
            FunctionTable()->FreeContextBuffer(FMemory);
        else if (FOwner == sboBuffer)
            std::free(FMemory);
    }
    FMemory = nullptr;
    FSize = 0;
}

void TOxSSPIBuffer::Allocate(uint32_t size, uint32_t type)
{
    Free();
    // A size of 0 still asks for one byte, since calloc(0) may return null and would look like a
    // lack of memory.
    FMemory = std::calloc(size ? size : 1, 1);
    if (!FMemory)
        throw EOxSSPIException(7, 0);
    FOwner = sboBuffer;
    FSize = size;
    SetType(type);
}

void TOxSSPIBuffer::Attach(void* memory, uint32_t size, uint32_t type, TOxSSPIBufferOwner owner)
{
    // Must come before FOwner changes, as Free picks the release function by the owner of the old
    // memory.
    Free();
    FMemory = memory;
    FSize = size;
    FOwner = owner;
    SetType(type);
}

TOxSSPIBufferDesc::TOxSSPIBufferDesc(std::shared_ptr<TOxSSPILib> lib)
    : TOxSSPIBase(std::move(lib))
{
}

void TOxSSPIBufferDesc::Add(std::unique_ptr<TOxSSPIBuffer> buffer)
{
    FBuffers.push_back(std::move(buffer));
}

void TOxSSPIBufferDesc::Clear()
{
    FBuffers.clear();
    FArray.clear();
}

// Copies size, type and address of the buffers into the flat array the SSPI calls expect. The
// result points into FArray and FDesc, so it holds until the next Prepare, Unprepare or Clear.
PSecBufferDesc TOxSSPIBufferDesc::Prepare()
{
    FArray.clear();
    for (const auto& buffer : FBuffers)
        FArray.push_back({ buffer->Size(), buffer->Type(), buffer->Memory() });
    FDesc.ulVersion = SECBUFFER_VERSION;
    FDesc.cBuffers = uint32_t(FArray.size());
    FDesc.pBuffers = FArray.data();
    return &FDesc;
}

void TOxSSPIBufferDesc::Unprepare()
{
    for (size_t i = 0; i < FArray.size(); ++i) {
        if (i < FBuffers.size()) {
            // The package reports through the array how much it wrote: a buffer handed over with
            // 2000 bytes of room and filled with 60 comes back with size 60.
            FBuffers[i]->SetSize(FArray[i].cbBuffer);
            FBuffers[i]->SetType(FArray[i].BufferType);
        } else {
            auto extra = std::make_unique<TOxSSPIBuffer>(Lib(), 0, FArray[i].BufferType);
            extra->Attach(FArray[i].pvBuffer, FArray[i].cbBuffer, FArray[i].BufferType, sboPackage);
            FBuffers.push_back(std::move(extra));
        }
    }
    FArray.clear();
}

TOxSSPICredentials::TOxSSPICredentials(TOxSSPISecurityPkg& package, const QByteArray& principal,
    const QByteArray& password, const QByteArray& userName, uint32_t credentialUse, const QByteArray& domain)
    : TOxSSPIBase(package.Lib())
    , FPackage(package)
{
    QByteArray user = userName;
    QByteArray domainText = domain;
    QByteArray passwordCopy = password;
    // QByteArray shares its bytes until one side writes. The copy gets its own here, so that the
    // wipe below leaves the caller's password intact.
    passwordCopy.detach();
    SEC_WINNT_AUTH_IDENTITY_A identity {};
    identity.User = reinterpret_cast<unsigned char*>(user.data());
    identity.UserLength = uint32_t(user.size());
    identity.Domain = reinterpret_cast<unsigned char*>(domainText.data());
    identity.DomainLength = uint32_t(domainText.size());
    identity.Password = reinterpret_cast<unsigned char*>(passwordCopy.data());
    identity.PasswordLength = uint32_t(passwordCopy.size());
    identity.Flags = SEC_WINNT_AUTH_IDENTITY_ANSI;
    QByteArray principalText = principal;
    QByteArray packageName = package.Name();
    // An empty principal or user name is passed as null, not as an empty string; without a user
    // name the whole identity is left out, domain and password included.
    const SECURITY_STATUS status = FunctionTable()->AcquireCredentialsHandleA(
        principalText.isEmpty() ? nullptr : principalText.data(), packageName.data(), credentialUse, nullptr,
        userName.isEmpty() ? nullptr : &identity, nullptr, nullptr, &FHandle, &FExpiry);
    // Done before the status is tested, so that a refused request clears the copy too.
    for (qsizetype i = 0; i < passwordCopy.size(); ++i)
        passwordCopy[i] = 0;
    if (status != SEC_E_OK)
        throw EOxSSPIException(skNoCredentials, status);
}

TOxSSPICredentials::~TOxSSPICredentials()
{
    FunctionTable()->FreeCredentialsHandle(&FHandle);
}

TOxSSPIContext::TOxSSPIContext(TOxSSPICredentials& credentials)
    : TOxSSPIBase(credentials.Lib())
    , FCredentials(credentials)
{
    FHandle.dwLower = uintptr_t(-1);
    FHandle.dwUpper = uintptr_t(-1);
}

TOxSSPIContext::~TOxSSPIContext()
{
    Release();
}

// Deletes the context if one was established and returns to the starting state, so that the next
// Step opens a new one. FHasContext becomes false, which makes a repeated call harmless, as when
// Reset releases the context and its destructor does so again.
void TOxSSPIContext::Release()
{
    if (FHasContext)
        FunctionTable()->DeleteSecurityContext(&FHandle);
    FHandle.dwLower = uintptr_t(-1);
    FHandle.dwUpper = uintptr_t(-1);
    FLastStatus = SEC_E_OK;
    FState = scsContinue;
    FHasContext = false;
}

// Runs one leg of the exchange: input holds the peer's token, or is null on the first leg, and
// output is emptied and receives the token to send. A refused logon is returned as scsDenied,
// while other failures throw.
TOxSSPIContextState TOxSSPIContext::Step(TOxSSPIBufferDesc* input, TOxSSPIBufferDesc& output)
{
    PSecBufferDesc in = input ? input->Prepare() : nullptr;
    output.Clear();
    // The package writes into this buffer instead of allocating one, so it needs room for the
    // largest token the package can make.
    output.Add(std::make_unique<TOxSSPIBuffer>(Lib(), FCredentials.Package().MaxToken(), SECBUFFER_TOKEN));
    PSecBufferDesc out = output.Prepare();
    // Brings sizes and types back into both descriptors on each way out, throws included. It runs
    // after CompleteAuthToken, which still needs the prepared output.
    struct TUnprepare {
        TOxSSPIBufferDesc* Input;
        TOxSSPIBufferDesc& Output;
        ~TUnprepare()
        {
            if (Input)
                Input->Unprepare();
            Output.Unprepare();
        }
    } unprepare { input, output };
    const SECURITY_STATUS status = InitializeContext(in, out);
    if (status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE) {
        const SECURITY_STATUS completed = FunctionTable()->CompleteAuthToken(&FHandle, out);
        if (completed != SEC_E_OK)
            throw EOxSSPIException(skUnknownAuthError, completed);
    }
    TOxSSPIContextState state;
    // The COMPLETE part of a status was dealt with above, so SEC_I_COMPLETE_AND_CONTINUE now
    // counts as continue and SEC_I_COMPLETE_NEEDED as complete.
    switch (status) {
    case SEC_I_CONTINUE_NEEDED:
    case SEC_I_COMPLETE_AND_CONTINUE:
        state = scsContinue;
        break;
    case SEC_E_OK:
    case SEC_I_COMPLETE_NEEDED:
        state = scsComplete;
        break;
    case SEC_E_LOGON_DENIED:
    case SEC_E_UNKNOWN_CREDENTIALS:
        state = scsDenied;
        break;
    default:
        throw EOxSSPIException(skUnknownAuthError, status);
    }
    // From here on InitializeContext passes the existing handle and so continues this context, and
    // Release knows there is one to delete.
    FHasContext = true;
    FState = state;
    return state;
}

SECURITY_STATUS TOxSSPIClientContext::InitializeContext(PSecBufferDesc input, PSecBufferDesc output)
{
    // The first call passes no context and receives a new one in FHandle; later calls pass that
    // handle back in. ISC_REQ_ALLOCATE_MEMORY is masked out because Unprepare takes back size and
    // type but not the address, so a token in memory of the package's own would be lost.
    FLastStatus = FunctionTable()->InitializeSecurityContextA(FCredentials.Handle(), FHasContext ? &FHandle : nullptr,
        nullptr, FContextReq & ~uint32_t(ISC_REQ_ALLOCATE_MEMORY), 0, FDataRep, input, 0, &FHandle, output,
        &FContextAttr, &FExpiry);
    return FLastStatus;
}

// ---- Scheme ----

TOxSSPQuilmarAuthentication::TOxSSPQuilmarAuthentication() = default;

TOxSSPQuilmarAuthentication::~TOxSSPQuilmarAuthentication()
{
    // Taken down in the reverse of the order FirstLine builds them, as the context was made from
    // the credentials and those from the package.
    FContext.reset();
    FCredentials.reset();
    FPackage.reset();
}

void TOxSSPQuilmarAuthentication::Reset()
{
    if (FContext)
        FContext->Release();
    FStep = 1;
    FFirstLine.clear();
    FSecondLine.clear();
    FContext.reset();
    FCredentials.reset();
    FPackage.reset();
}

TOxAuthWhatsNext TOxSSPQuilmarAuthentication::Next()
{
    // Authentication makes the first line at step 1 and the answer at step 2. Step 3 means the
    // answer was made, and step 4 that the exchange is over or was denied. At 4, Next resets to
    // step 1 and returns wnFail, so a later attempt starts afresh.
    switch (FStep) {
    case 0:
        FStep = 1;
        return wnDoRequest;
    case 1: {
        const TOxAuthWhatsNext next = UserName.isEmpty() ? wnAskTheProgram : wnDoRequest;
        FStep = 2;
        FFirstLine.clear();
        return next;
    }
    case 2:
        return wnDoRequest;
    case 3:
        FStep = 4;
        FSecondLine.clear();
        return wnDoRequest;
    default:
        Reset();
        return wnFail;
    }
}

QString TOxSSPQuilmarAuthentication::TokenLine(TOxSSPIBufferDesc& output) const
{
    // The line is the scheme name, a space and the token in base64: the bytes 01 02 03 give "AQID"
    // after the space.
    const QByteArray token = output.Count() > 0 ? output.Items(0).Bytes() : QByteArray();
    return QString::fromLatin1(SchemeName) + u' ' + QString::fromLatin1(token.toBase64());
}

QString TOxSSPQuilmarAuthentication::FirstLine()
{
    // Asking again at the same step returns the same line; another Step would push the context on
    // without an answer from the peer.
    if (!FFirstLine.isEmpty())
        return FFirstLine;
    // The context outlives this call, because SecondLine has to continue the one that produced the
    // first token.
    if (!FContext) {
        FPackage = std::make_unique<TOxSSPISecurityPkg>(TOxSSPILib::Acquire(), QByteArray(SchemeName));
        FMaxToken = FPackage->MaxToken();
        QByteArray password = Password.toUtf8();
        FCredentials = std::make_unique<TOxSSPICredentials>(
            *FPackage, QByteArray(), password, UserName.toUtf8(), SECPKG_CRED_OUTBOUND, QByteArray());
        password.fill('\0');
        FContext = std::make_unique<TOxSSPIClientContext>(*FCredentials);
    }
    TOxSSPIBufferDesc output(FContext->Lib());
    if (FContext->Step(nullptr, output) == scsDenied) {
        // Step 4 makes the following Next report failure; the empty result means there is no line
        // to send.
        FStep = 4;
        return {};
    }
    FFirstLine = TokenLine(output);
    return FFirstLine;
}

QString TOxSSPQuilmarAuthentication::SecondLine()
{
    if (!FSecondLine.isEmpty())
        return FSecondLine;
    QString challenge;
    const QString scheme = QString::fromLatin1(SchemeName);
    // The first line that starts with the scheme name is used, and what follows the name is the
    // challenge. A line with the bare name leaves it empty, and the exchange then goes back to
    // step 1.
    for (const QString& line : Params) {
        if (line.startsWith(scheme, Qt::CaseInsensitive)) {
            challenge = line.mid(scheme.size()).trimmed();
            break;
        }
    }
    if (challenge.isEmpty()) {
        Reset();
        return {};
    }
    if (!FContext) {
        // No first step went out (the scheme was reset): nothing to answer.
        FStep = 4;
        return {};
    }
    // Cut to FMaxToken, the size of the buffer allocated below, so that the copy fits: with a
    // maximum of 300, a 400-byte challenge is cut to 300.
    const QByteArray decoded = QByteArray::fromBase64(challenge.toLatin1()).left(qsizetype(FMaxToken));
    TOxSSPIBufferDesc input(FContext->Lib());
    auto buffer = std::make_unique<TOxSSPIBuffer>(FContext->Lib(), FMaxToken, SECBUFFER_TOKEN);
    std::memcpy(buffer->Memory(), decoded.constData(), size_t(decoded.size()));
    // The buffer was made at full size; the package must see the challenge's real length, not the
    // zeros after it.
    buffer->SetSize(uint32_t(decoded.size()));
    input.Add(std::move(buffer));
    TOxSSPIBufferDesc output(FContext->Lib());
    if (FContext->Step(&input, output) == scsDenied) {
        FStep = 4;
        return {};
    }
    FSecondLine = TokenLine(output);
    // At step 3 Authentication returns an empty string. Next then allows one more request and
    // moves to step 4, whether the context reported complete or continue.
    FStep = 3;
    return FSecondLine;
}

QString TOxSSPQuilmarAuthentication::Authentication()
{
    try {
        switch (FStep) {
        case 1:
            return FirstLine();
        case 2:
            return SecondLine();
        default:
            return {};
        }
    } catch (...) {
        // Drops whatever was built before the throw, so that the next attempt does not carry on
        // with a half-finished context.
        Reset();
        throw;
    }
}

// ---- Registration ----

bool OxQuilmarAPIsInstalled()
{
    // A registry error counts as not installed, so callers get false rather than an exception.
    try {
        TRegistry registry(TRegRootKey::LocalMachine);
        QString providers;
        if (!registry.OpenKeyReadOnly(SecurityProvidersKey) || !registry.ReadString(SecurityProvidersValue, providers))
            return false;
        const QString fileName = QString::fromLatin1(TOxSSPILib::LibraryFileName);
        // Entries may be parted by commas, blanks or both: "a.dll, b.dll" gives two names. They
        // are compared whole and without regard to case.
        const QStringList listed = providers.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
        if (!listed.contains(fileName, Qt::CaseInsensitive))
            return false;
        const QString folder = GetInstallFolder();
        // Being listed is not enough; the file must also exist in the install folder. A path given
        // to SetLibraryPath is not considered here.
        return !folder.isEmpty() && QFileInfo(QDir(folder).filePath(fileName)).isFile();
    } catch (...) {
        return false;
    }
}

bool RegisterQuilmarAPAuthentication()
{
    if (!OxQuilmarAPIsInstalled())
        return false;
    TOxAuthSchemeRegistry::Register(QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName),
        [] { return std::make_unique<TOxSSPQuilmarAuthentication>(); });
    return true;
}

void OxRegisterQuilmarAPAuthentication(PSecurityFunctionTableA table)
{
    // Set before the scheme is registered, so that an instance created at once already finds the
    // table. Nothing is checked on disk, unlike in RegisterQuilmarAPAuthentication.
    TOxSSPILib::SetBuiltInTable(table);
    TOxAuthSchemeRegistry::Register(QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName),
        [] { return std::make_unique<TOxSSPQuilmarAuthentication>(); });
}

void OxUnregisterQuilmarAPAuthentication()
{
    // The reverse order of registering: the scheme goes first, so that no new instance is made
    // from it once the table is gone.
    TOxAuthSchemeRegistry::Unregister(QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName));
    TOxSSPILib::SetBuiltInTable(nullptr);
}
