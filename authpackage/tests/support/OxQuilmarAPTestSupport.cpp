/*
 * Gives the tests a private registry and state folder, user databases filled with known accounts,
 * and a client and server that log on to each other through the package's function table. The hive
 * redirects environment variables, so it must exist before code that looks up settings or the log
 * path. The handshake keeps credentials, contexts and the three messages between steps, and one
 * object serves one logon. Its table must outlive it, since the destructor calls through it.
 */
#include "OxQuilmarAPTestSupport.h"

#include "../../library/OxQuilmarAPBuiltIns.h"
#include "OxPlatformRegistry.h"
#include "OxSqlite.h"
#include "OxUSSPI.h"
#include "OxUSSPQuilmarCred.h"
#include "OxUSSPQuilmarTypes.h"
#include "OxUSSPQuilmarUserDB.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <dlfcn.h>

#include <gtest/gtest.h>

// The tests stand in for the package's library, whose secrets they check.
OX_QUILMARAP_BUILT_IN_SECRETS

TOxQuilmarAPTestHive::TOxQuilmarAPTestHive()
{
    // Only the paths are set here; neither folder is created.
    FRegistryRoot
        = std::make_unique<TOxScopedEnvironment>(TRegistry::RootEnvironmentVariable, Path(QStringLiteral("registry")));
    FStateHome = std::make_unique<TOxScopedEnvironment>("XDG_STATE_HOME", Path(QStringLiteral("state")));
}

TOxQuilmarAPTestHive::~TOxQuilmarAPTestHive() = default;

void TOxQuilmarAPTestHive::WriteString(const QString& name, const QString& value)
{
    TRegistry registry(TRegRootKey::LocalMachine);
    // A fatal failure leaves only this helper, and the calling test runs on without the value.
    // WriteInteger behaves the same way.
    ASSERT_TRUE(registry.OpenKey(QuilmarAPConfigKey, true));
    registry.WriteString(name, value);
}

void TOxQuilmarAPTestHive::WriteInteger(const QString& name, qint32 value)
{
    TRegistry registry(TRegRootKey::LocalMachine);
    ASSERT_TRUE(registry.OpenKey(QuilmarAPConfigKey, true));
    registry.WriteInteger(name, value);
}

void TOxQuilmarAPTestHive::ConfigureLocalDB()
{
    // The added slash makes the configured text differ from DBFolder(), so reading it also
    // exercises the trimming of the folder name.
    WriteString(QStringLiteral("DBDirectory"), DBFolder() + u'/');
    WriteString(QStringLiteral("TmpDirectory"), Path(QStringLiteral("dbtmp")));
}

void TOxQuilmarAPTestHive::EnableDebugLog()
{
    // Makes the log's folder but not the log itself.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QuilmarAPDebugLogPath()).path()));
}

QString TOxQuilmarAPTestHive::DebugLogText() const
{
    QFile file(QuilmarAPDebugLogPath());
    // A log that cannot be opened reads as empty text, so a test cannot tell a missing log from an
    // empty one.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void OxMakeQuilmarUserDB(const QString& folder, const QList<TOxTestUser>& users)
{
    {
        // The block closes this database before OxAddQuilmarUser opens the same file. The private
        // folder sits beside the main one: "users" gets "users-tmp".
        TOxSSPQuilmarUserDB database;
        database.SetDirectory(folder);
        database.SetPrivateDirectory(folder + QStringLiteral("-tmp"));
        ASSERT_TRUE(database.Prepare(true));
    }
    for (const TOxTestUser& user : users)
        OxAddQuilmarUser(folder, user);
}

void OxAddQuilmarUser(const QString& folder, const TOxTestUser& user)
{
    const QByteArray password = TOxSSPQuilmarSecrets::TablePassword();
    // The file and its table must already be there, as OxMakeQuilmarUserDB or a successful
    // Prepare(true) leaves them; the insert creates no table.
    TOxSqliteDatabase database(
        QDir(folder).filePath(TOxSSPQuilmarUserDB::DatabaseFileName), sofReadWrite, QString::fromUtf8(password));
    TOxSqliteStatement insert(database,
        QStringLiteral(
            "INSERT INTO SSPQuilmarUsers (Id, UserName, Password, CreatedTimeStamp, "
            "PasswordLastModifiedTimeStamp, Disabled, FullName, Descrip) VALUES (?1, ?2, ?3, 0, 0, ?4, ?5, '')"));
    // Each call draws a new Id, so adding the same name twice does not repeat the Id.
    insert.BindText(1, QUuid::createUuid().toString(QUuid::WithBraces).toUpper());
    insert.BindText(2, user.Name);
    // Stored encrypted, in the form TOxSSPQuilmarCredMgr::DecryptPassword turns back into the
    // plain password.
    insert.BindText(3, TOxSSPQuilmarCredMgr::EncryptPassword(user.Password));
    insert.BindInt64(4, user.Disabled ? 1 : 0);
    insert.BindText(5, user.Name + QStringLiteral(" Full"));
    insert.Step();
}

std::shared_ptr<TOxSSPILib> OxLoadQuilmarAP()
{
    // The path has to be set before Acquire, which takes no path of its own.
    TOxSSPILib::SetLibraryPath(QStringLiteral(QUILMARAP_LIBRARY));
    return TOxSSPILib::Acquire();
}

PSecurityFunctionTableW OxQuilmarAPWideTable()
{
    // Already loaded: this only finds it and adds a reference we drop again.
    void* handle = dlopen(QUILMARAP_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    // With RTLD_NOLOAD a library that is not loaded gives null instead of being loaded, so callers
    // must be ready for a null table.
    if (!handle)
        return nullptr;
    auto init = reinterpret_cast<INIT_SECURITY_INTERFACE_W>(dlsym(handle, "InitSecurityInterfaceW"));
    PSecurityFunctionTableW table = init ? init() : nullptr;
    // The table lies in the library, so the returned pointer is good only while another holder
    // keeps the library loaded.
    dlclose(handle);
    return table;
}

TOxQuilmarHandshake::TOxQuilmarHandshake(PSecurityFunctionTableA table, uint32_t dataRep)
    : Table(table)
    , DataRep(dataRep)
{
    // Marked invalid because the destructor frees both credentials even when neither was acquired.
    OxInvalidateSecHandle(&ClientCred);
    OxInvalidateSecHandle(&ServerCred);
}

TOxQuilmarHandshake::~TOxQuilmarHandshake()
{
    // The flags tell whether a context was ever made. Contexts go before the credentials they were
    // made from.
    if (HasClientContext)
        Table->DeleteSecurityContext(&ClientContext);
    if (HasServerContext)
        Table->DeleteSecurityContext(&ServerContext);
    Table->FreeCredentialsHandle(&ClientCred);
    Table->FreeCredentialsHandle(&ServerCred);
}

SECURITY_STATUS TOxQuilmarHandshake::AcquireClient(const QByteArray& user, const QByteArray& password)
{
    // The identity takes pointers to writable bytes, so copies are passed; they live until the
    // call has returned. Lengths count bytes without a terminator.
    QByteArray userCopy = user;
    QByteArray passwordCopy = password;
    SEC_WINNT_AUTH_IDENTITY_A identity {};
    identity.User = reinterpret_cast<unsigned char*>(userCopy.data());
    identity.UserLength = uint32_t(userCopy.size());
    identity.Password = reinterpret_cast<unsigned char*>(passwordCopy.data());
    identity.PasswordLength = uint32_t(passwordCopy.size());
    identity.Flags = SEC_WINNT_AUTH_IDENTITY_ANSI;
    char package[] = "QuilmarAP";
    return Table->AcquireCredentialsHandleA(
        nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &identity, nullptr, nullptr, &ClientCred, nullptr);
}

SECURITY_STATUS TOxQuilmarHandshake::AcquireServer()
{
    char package[] = "QuilmarAP";
    char principal[] = "server";
    return Table->AcquireCredentialsHandleA(
        principal, package, SECPKG_CRED_INBOUND, nullptr, nullptr, nullptr, nullptr, &ServerCred, nullptr);
}

namespace {

// Holds one input and one output token with the descriptors that point at them. The descriptors
// refer to this object's own members, so a copy would still point into the original.
struct TStepBuffers {
    TStepBuffers(const QByteArray& input, uint32_t outputSize)
        : In(input)
        , Out(int(outputSize), '\0')
    {
        // The non-const data() detaches In from the caller's array, so a write through the
        // descriptor cannot change the caller's bytes.
        InBuffer = { uint32_t(In.size()), SECBUFFER_TOKEN, In.data() };
        OutBuffer = { outputSize, SECBUFFER_TOKEN, Out.data() };
        InDesc = { SECBUFFER_VERSION, 1, &InBuffer };
        OutDesc = { SECBUFFER_VERSION, 1, &OutBuffer };
    }
    // The package reports the bytes it wrote in cbBuffer: with 512 offered and 40 written, 40 come
    // back. If it left the count alone, the whole zero-filled buffer would be returned.
    QByteArray Output() const { return Out.left(OutBuffer.cbBuffer); }

    QByteArray In;
    QByteArray Out;
    SecBuffer InBuffer;
    SecBuffer OutBuffer;
    SecBufferDesc InDesc;
    SecBufferDesc OutDesc;
};

} // namespace

SECURITY_STATUS TOxQuilmarHandshake::ClientStep(const QByteArray& input, QByteArray& output, uint32_t outputSize)
{
    TStepBuffers buffers(input, outputSize);
    uint32_t attributes = 0;
    TimeStamp expiry = 0;
    // The first call passes no existing context and receives one in ClientContext; later calls
    // pass that same handle in and out. A null input means no input descriptor at all, whereas an
    // empty but non-null array is sent as a zero-length token.
    const SECURITY_STATUS status = Table->InitializeSecurityContextA(&ClientCred,
        HasClientContext ? &ClientContext : nullptr, nullptr, 0, 0, DataRep, input.isNull() ? nullptr : &buffers.InDesc,
        0, &ClientContext, &buffers.OutDesc, &attributes, &expiry);
    // Set only by a successful first step and never cleared here, so a later failure still leaves
    // the context for the destructor to delete.
    if (!HasClientContext)
        HasClientContext = status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED;
    output = buffers.Output();
    return status;
}

SECURITY_STATUS TOxQuilmarHandshake::ServerStep(const QByteArray& input, QByteArray& output, uint32_t outputSize)
{
    TStepBuffers buffers(input, outputSize);
    uint32_t attributes = 0;
    TimeStamp expiry = 0;
    // Unlike the client, the server always passes an input descriptor, even for an empty token.
    const SECURITY_STATUS status
        = Table->AcceptSecurityContext(&ServerCred, HasServerContext ? &ServerContext : nullptr, &buffers.InDesc, 0,
            DataRep, &ServerContext, &buffers.OutDesc, &attributes, &expiry);
    if (!HasServerContext)
        HasServerContext = status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED;
    output = buffers.Output();
    return status;
}

SECURITY_STATUS TOxQuilmarHandshake::Run()
{
    QByteArray ignored;
    // The null array marks the opening call. The messages stay in Type1 to Type3, where a test can
    // inspect or replay them.
    SECURITY_STATUS status = ClientStep(QByteArray(), Type1);
    if (status != SEC_I_CONTINUE_NEEDED)
        return status;
    status = ServerStep(Type1, Type2);
    if (status != SEC_I_CONTINUE_NEEDED)
        return status;
    // The client is finished once it has answered the challenge, so SEC_E_OK is expected here, not
    // another request to continue.
    status = ClientStep(Type2, Type3);
    if (status != SEC_E_OK)
        return status;
    // The server has the last word: SEC_E_OK from Run means that it accepted the client's answer.
    return ServerStep(Type3, ignored);
}

SECURITY_STATUS TOxQuilmarHandshake::Logon(const QByteArray& user, const QByteArray& password)
{
    SECURITY_STATUS status = AcquireClient(user, password);
    if (status == SEC_E_OK)
        status = AcquireServer();
    // The first status that is not SEC_E_OK is returned as it is, so the caller cannot tell from
    // it which side failed.
    return status == SEC_E_OK ? Run() : status;
}

QByteArray TOxQuilmarHandshake::ServerUserName()
{
    SecPkgContext_NamesA names {};
    if (Table->QueryContextAttributesA(&ServerContext, SECPKG_ATTR_NAMES, &names) != SEC_E_OK)
        return {};
    // The name is copied before its buffer goes back to the package. A failed query gives an empty
    // array.
    const QByteArray name(names.sUserName);
    Table->FreeContextBuffer(names.sUserName);
    return name;
}
