/*
 * Drives the package through its exported function tables, as a host program would, against a
 * local user database made for each test. The fixture writes the settings and the users but leaves
 * loading to the test, so a test can first change the folder, the secrets or the log. Most logons
 * go through a handshake helper that holds a client and a server side: the client's type 1 message
 * brings the server's type 2 challenge, and the type 3 response to it brings the verdict. Other
 * tests call the table directly with handles and buffers of their own, to reach limits and
 * refusals that the helper does not produce.
 */
#include "OxPlatformRegistry.h"
#include "OxUSSPI.h"
#include "OxUSSPQuilmarTypes.h"
#include "support/OxQuilmarAPTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstring>
#include <pwd.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Seven letters and five blanks: the tag takes 12 bytes.
const QByteArray TagBlanks = "Quilmar     ";

// Writes the value byte by byte, so the result does not depend on the machine's own order: 8
// becomes 00 00 00 08 with bigEndian and 08 00 00 00 without.
QByteArray Int(uint32_t value, bool bigEndian)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (bigEndian ? 24 - 8 * i : 8 * i));
    return bytes;
}

// The 24 bytes that begin a message: tag (12), type (4, little-endian) and eight zero bytes.
QByteArray Header(const QByteArray& tag, uint32_t type)
{
    return tag + Int(type, false) + QByteArray(8, '\0');
}

// A type-3 message with the given fields, as a client that lies would send it.
QByteArray Type3(uint32_t nameLength, uint32_t nameOffset, int totalSize)
{
    // After the header come 24 zero bytes in the response's place, then the padded length, the
    // length and the offset of the name, which makes 60 bytes. The padded length is rounded up to
    // a multiple of four: 5 gives 8, 257 gives 260.
    QByteArray message = Header(TagBlanks, 3) + QByteArray(24, '\0') + Int((nameLength + 3) & ~3u, false)
        + Int(nameLength, false) + Int(nameOffset, false);
    // Resizing fills up with name bytes or cuts: a total of 59 removes the last byte of the offset
    // field, while the lengths claimed above stay as they were given.
    message.resize(totalSize, 'n');
    return message;
}

class QuilmarAPLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FHive.ConfigureLocalDB();
        // bob's row has its flag set, so even his right password is refused. The third name begins
        // with a capital umlaut, which tests the search ignoring case beyond ASCII.
        OxMakeQuilmarUserDB(FHive.DBFolder(),
            { { QStringLiteral("alice"), "secret" }, { QStringLiteral("bob"), "bobpw", true },
                { QStringLiteral("\u00c4rger"), "umlaut" } });
    }

    // Called by each test once its settings stand, since the package starts with the first call
    // into the library.
    void Load()
    {
        FLib = OxLoadQuilmarAP();
        FTable = FLib->GetFunctionTable();
    }

    TOxQuilmarAPTestHive FHive;
    std::shared_ptr<TOxSSPILib> FLib;
    PSecurityFunctionTableA FTable = nullptr;
};

// Compares the library's dynamic symbols with the complete list, so a symbol that leaks out fails
// the test just as a missing one does. CompleteAuthToken is not in the list: callers reach it
// through the function table alone.
TEST_F(QuilmarAPLibraryTest, ExportsOnlyTheInterfaceRoutines)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"),
        { QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(QUILMARAP_LIBRARY) });
    ASSERT_TRUE(nm.waitForFinished(60000));
    QStringList names;
    // The symbol's name is the last word of each line nm prints.
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            names << QString::fromLatin1(line.split(' ').last());
    // The lists are compared element by element, so both are sorted first.
    names.sort();
    QStringList expected { "AcceptSecurityContext", "AcquireCredentialsHandleA", "AcquireCredentialsHandleW",
        "AddCredentialsA", "AddCredentialsW", "ApplyControlToken", "DecryptMessage", "DeleteSecurityContext",
        "EncryptMessage", "EnumerateSecurityPackagesA", "EnumerateSecurityPackagesW", "ExportSecurityContext",
        "FreeContextBuffer", "FreeCredentialsHandle", "ImpersonateSecurityContext", "ImportSecurityContextA",
        "ImportSecurityContextW", "InitSecurityInterfaceA", "InitSecurityInterfaceW", "InitializeSecurityContextA",
        "InitializeSecurityContextW", "MakeSignature", "QueryContextAttributesA", "QueryContextAttributesW",
        "QueryCredentialsAttributesA", "QueryCredentialsAttributesW", "QuerySecurityContextToken",
        "QuerySecurityPackageInfoA", "QuerySecurityPackageInfoW", "RevertSecurityContext", "SetContextAttributesA",
        "SetContextAttributesW", "VerifySignature" };
    expected.sort();
    EXPECT_EQ(names, expected);
}

TEST_F(QuilmarAPLibraryTest, PackageInformationByName)
{
    Load();
    struct TCase {
        const char* Name;
        SECURITY_STATUS Status;
    };
    // The name must match as a whole but in any case: a longer name, a shorter one and no name at
    // all are not found.
    for (const TCase& each : { TCase { "QuilmarAP", SEC_E_OK }, TCase { "quilmarap", SEC_E_OK },
             TCase { "QuilmarAPX", SEC_E_SECPKG_NOT_FOUND }, TCase { "Quilmar", SEC_E_SECPKG_NOT_FOUND },
             TCase { nullptr, SEC_E_SECPKG_NOT_FOUND } }) {
        // A copy, because the routine takes a pointer to writable characters.
        QByteArray name = each.Name ? QByteArray(each.Name) : QByteArray();
        PSecPkgInfoA info = nullptr;
        EXPECT_EQ(FTable->QuerySecurityPackageInfoA(each.Name ? name.data() : nullptr, &info), each.Status)
            << each.Name;
        if (each.Status != SEC_E_OK)
            continue;
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->fCapabilities, 0x74u);
        EXPECT_EQ(info->wVersion, 1);
        EXPECT_EQ(info->wRPCID, 0xFFFF);
        // The 60 fixed bytes of a type 3 message and a name of at most 256 bytes.
        EXPECT_EQ(info->cbMaxToken, 316u);
        EXPECT_STREQ(info->Name, "QuilmarAP");
        EXPECT_STREQ(info->Comment, "Quilmar Security Support Provider");
        // One block: the texts follow the structure.
        EXPECT_EQ(reinterpret_cast<char*>(info->Name), reinterpret_cast<char*>(info + 1));
        // The structure and its texts are one block, so one call releases them together.
        EXPECT_EQ(FTable->FreeContextBuffer(info), SEC_E_OK);
    }

    uint32_t count = 0;
    PSecPkgInfoA listed = nullptr;
    ASSERT_EQ(FTable->EnumerateSecurityPackagesA(&count, &listed), SEC_E_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(listed->Name, "QuilmarAP");
    EXPECT_EQ(FTable->FreeContextBuffer(listed), SEC_E_OK);

    // The wide table belongs to the library already loaded, so it is asked for after Load.
    PSecurityFunctionTableW wide = OxQuilmarAPWideTable();
    ASSERT_NE(wide, nullptr);
    // Given in capitals, to show that the wide routine ignores case too.
    char16_t lower[] = u"QUILMARAP";
    PSecPkgInfoW wideInfo = nullptr;
    ASSERT_EQ(wide->QuerySecurityPackageInfoW(lower, &wideInfo), SEC_E_OK);
    EXPECT_EQ(QString::fromUtf16(wideInfo->Name), QStringLiteral("QuilmarAP"));
    EXPECT_EQ(QString::fromUtf16(wideInfo->Comment), QStringLiteral("Quilmar Security Support Provider"));
    EXPECT_EQ(wide->FreeContextBuffer(wideInfo), SEC_E_OK);
}

TEST_F(QuilmarAPLibraryTest, TablesAndUnsupportedRoutines)
{
    Load();
    PSecurityFunctionTableW wide = OxQuilmarAPWideTable();
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(FTable->dwVersion, 1u);
    EXPECT_EQ(wide->dwVersion, 1u);
    for (void* reserved : { FTable->Reserved2, FTable->Reserved3, FTable->Reserved4, FTable->Reserved8, wide->Reserved2,
             wide->Reserved3, wide->Reserved4, wide->Reserved8 })
        EXPECT_EQ(reserved, nullptr);
    // Null arguments throughout: these routines answer without looking at them.
    const SECURITY_STATUS answers[] = {
        FTable->ApplyControlToken(nullptr, nullptr),
        FTable->ImpersonateSecurityContext(nullptr),
        FTable->RevertSecurityContext(nullptr),
        FTable->MakeSignature(nullptr, 0, nullptr, 0),
        FTable->VerifySignature(nullptr, nullptr, 0, nullptr),
        FTable->ExportSecurityContext(nullptr, 0, nullptr, nullptr),
        FTable->ImportSecurityContextA(nullptr, nullptr, nullptr, nullptr),
        wide->ImportSecurityContextW(nullptr, nullptr, nullptr, nullptr),
        FTable->AddCredentialsA(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
        wide->AddCredentialsW(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
        FTable->EncryptMessage(nullptr, 0, nullptr, 0),
        FTable->DecryptMessage(nullptr, nullptr, 0, nullptr),
        FTable->SetContextAttributesA(nullptr, 0, nullptr, 0),
        wide->SetContextAttributesW(nullptr, 0, nullptr, 0),
    };
    for (SECURITY_STATUS status : answers)
        EXPECT_EQ(status, SEC_E_UNSUPPORTED_FUNCTION);
    // The context routines that are not offered still check the handle first.
    CtxtHandle unknown { 0, 77 };
    // No context was made in this test, so no handle can be known. With a valid one the same two
    // routines answer SEC_E_UNSUPPORTED_FUNCTION, as ContextAttributes shows.
    EXPECT_EQ(FTable->QuerySecurityContextToken(&unknown, nullptr), SEC_E_INVALID_HANDLE);
    EXPECT_EQ(FTable->CompleteAuthToken(&unknown, nullptr), SEC_E_INVALID_HANDLE);
    EXPECT_EQ(FTable->QuerySecurityContextToken(nullptr, nullptr), SEC_E_INVALID_HANDLE);
    // The unknown context decides the answer, although the credential and the buffers are missing
    // as well.
    EXPECT_EQ(FTable->AcceptSecurityContext(nullptr, &unknown, nullptr, 0, 16, &unknown, nullptr, nullptr, nullptr),
        SEC_E_INVALID_HANDLE);
}

TEST_F(QuilmarAPLibraryTest, LogonOutcomes)
{
    Load();
    struct TCase {
        const char* User;
        const char* Password;
        SECURITY_STATUS Status;
    };
    // User names are matched ignoring case, also for the umlaut given here in small form as UTF-8.
    // Passwords are matched exactly, so a trailing blank is enough to be refused. A disabled user,
    // an unknown one and a wrong password share one status, so the caller cannot tell them apart.
    const TCase cases[] = {
        { "alice", "secret", SEC_E_OK },
        { "ALICE", "secret", SEC_E_OK },
        { "\xc3\xa4RGER", "umlaut", SEC_E_OK },
        { "alice", "wrong", SEC_E_LOGON_DENIED },
        { "alice", "secret ", SEC_E_LOGON_DENIED },
        { "bob", "bobpw", SEC_E_LOGON_DENIED },
        { "carol", "secret", SEC_E_LOGON_DENIED },
    };
    for (const TCase& each : cases) {
        // A new handshake for each case, so that no context or credential carries over.
        TOxQuilmarHandshake handshake(FTable);
        EXPECT_EQ(handshake.Logon(each.User, each.Password), each.Status) << each.User << " " << each.Password;
        if (each.Status == SEC_E_OK)
            EXPECT_EQ(handshake.ServerUserName(), QByteArray(each.User));
        else
            EXPECT_TRUE(handshake.HasServerContext) << "a refused response keeps the server context";
    }
}

TEST_F(QuilmarAPLibraryTest, RefusedResponseKeepsTheServerWaitingForAnother)
{
    Load();
    TOxQuilmarHandshake wrong(FTable);
    ASSERT_EQ(wrong.Logon("alice", "wrong"), SEC_E_LOGON_DENIED);

    // A second client answers the same challenge with the right password.
    TOxQuilmarHandshake right(FTable);
    // Only a client credential is needed; the server side is the one still waiting in the other
    // handshake.
    ASSERT_EQ(right.AcquireClient("alice", "secret"), SEC_E_OK);
    QByteArray type1;
    QByteArray type3;
    QByteArray none;
    // This message is not sent anywhere. The step is needed because a client context must exist
    // before it can answer a challenge.
    ASSERT_EQ(right.ClientStep(QByteArray(), type1), SEC_I_CONTINUE_NEEDED);
    ASSERT_EQ(right.ClientStep(wrong.Type2, type3), SEC_E_OK);
    // The response was made for the challenge this server context issued, so it is accepted
    // although another client computed it.
    EXPECT_EQ(wrong.ServerStep(type3, none), SEC_E_OK);
    // Done: a further message is no step of the exchange.
    EXPECT_EQ(wrong.ServerStep(type3, none), SEC_E_INTERNAL_ERROR);
}

TEST_F(QuilmarAPLibraryTest, UsersAddedAfterTheStartAreFound)
{
    // The folder has no database when the package starts.
    QDir(FHive.DBFolder()).removeRecursively();
    Load();
    TOxQuilmarHandshake before(FTable);
    // A missing database means an unknown user, not an engine error, so the answer is a refusal.
    EXPECT_EQ(before.Logon("alice", "secret"), SEC_E_LOGON_DENIED);

    OxMakeQuilmarUserDB(FHive.DBFolder(), { { QStringLiteral("alice"), "secret" } });
    // The library stays loaded: the file that has appeared is found without a restart.
    TOxQuilmarHandshake made(FTable);
    EXPECT_EQ(made.Logon("alice", "secret"), SEC_E_OK);

    // A row another connection adds while the package holds the database.
    OxAddQuilmarUser(FHive.DBFolder(), { QStringLiteral("dave"), "davepw" });
    TOxQuilmarHandshake added(FTable);
    EXPECT_EQ(added.Logon("dave", "davepw"), SEC_E_OK);
}

TEST_F(QuilmarAPLibraryTest, DataRepresentationsOnTheWire)
{
    Load();
    for (const bool network : { true, false }) {
        // The representation chosen here decides the byte order of the integers in the messages.
        // Native order is expected to be little-endian, so the test assumes such a machine.
        TOxQuilmarHandshake handshake(FTable, network ? SECURITY_NETWORK_DREP : SECURITY_NATIVE_DREP);
        ASSERT_EQ(handshake.AcquireClient("alice", "secret"), SEC_E_OK);
        ASSERT_EQ(handshake.AcquireServer(), SEC_E_OK);
        ASSERT_EQ(handshake.Run(), SEC_E_OK);
        EXPECT_EQ(handshake.Type1, TagBlanks + Int(1, network) + QByteArray(8, '\0'));
        // The 24-byte header and the eight bytes of the challenge.
        ASSERT_EQ(handshake.Type2.size(), 32);
        EXPECT_EQ(handshake.Type2.left(24), TagBlanks + Int(2, network) + QByteArray(8, '\0'));
        // "alice": 5 bytes, padded to 8, so 68 bytes in all.
        ASSERT_EQ(handshake.Type3.size(), 68);
        EXPECT_EQ(handshake.Type3.left(24), TagBlanks + Int(3, network) + QByteArray(8, '\0'));
        // Three integers at offset 48: the padded length 8, the length 5 and the offset 60, where
        // the name begins.
        EXPECT_EQ(handshake.Type3.mid(48, 12), Int(8, network) + Int(5, network) + Int(60, network));
        EXPECT_EQ(handshake.Type3.mid(60, 5), QByteArray("alice"));
    }
}

TEST_F(QuilmarAPLibraryTest, ServerRefusesMalformedMessages)
{
    Load();
    // A message the server must refuse or accept, sent either as the very first one or, with
    // AfterChallenge, where a type 3 message is due.
    struct TCase {
        const char* What;
        bool AfterChallenge;
        QByteArray Token;
        SECURITY_STATUS Status;
    };
    // The size is checked before the type: a 24-byte type 1 message where type 3 is due is too
    // short, and only one of 60 bytes is refused for its type. A 9-byte name at offset 60 would
    // end at 69 of 68 bytes. Offset 0xFFFFFFF0 plus 0x20 is 0x10 in 32 bits, so a plain sum would
    // seem to fit. The 257-byte name lies wholly inside its message and is refused for its length
    // alone.
    const TCase cases[] = {
        { "tag in lower case", false, Header("quilmar     ", 1), SEC_I_CONTINUE_NEEDED },
        { "tag padded with NULs", false, Header(QByteArray("Quilmar") + QByteArray(5, '\0'), 1),
            SEC_I_CONTINUE_NEEDED },
        { "another tag", false, Header("Quilmax     ", 1), SEC_E_INVALID_TOKEN },
        { "23 bytes", false, Header(TagBlanks, 1).left(23), SEC_E_INSUFFICIENT_MEMORY },
        { "type 3 first", false, Type3(5, 60, 68), SEC_E_INVALID_TOKEN },
        { "type 1 of 24 bytes again", true, Header(TagBlanks, 1), SEC_E_INSUFFICIENT_MEMORY },
        { "type 1 of 60 bytes", true, Header(TagBlanks, 1) + QByteArray(36, '\0'), SEC_E_INVALID_TOKEN },
        { "type 3 of 59 bytes", true, Type3(0, 60, 59), SEC_E_INSUFFICIENT_MEMORY },
        { "name beyond the end", true, Type3(9, 60, 68), SEC_E_INVALID_TOKEN },
        { "offset and length wrap around", true, Type3(0x20, 0xFFFFFFF0u, 68), SEC_E_INVALID_TOKEN },
        { "name of 257 bytes", true, Type3(257, 60, 60 + 260), SEC_E_INVALID_TOKEN },
    };
    for (const TCase& each : cases) {
        TOxQuilmarHandshake handshake(FTable);
        ASSERT_EQ(handshake.AcquireClient("alice", "secret"), SEC_E_OK);
        ASSERT_EQ(handshake.AcquireServer(), SEC_E_OK);
        QByteArray output;
        // Brings the server to the point where it has issued a challenge and waits for the
        // response.
        if (each.AfterChallenge) {
            ASSERT_EQ(handshake.ClientStep(QByteArray(), handshake.Type1), SEC_I_CONTINUE_NEEDED);
            ASSERT_EQ(handshake.ServerStep(handshake.Type1, handshake.Type2), SEC_I_CONTINUE_NEEDED);
        }
        EXPECT_EQ(handshake.ServerStep(each.Token, output), each.Status) << each.What;
        if (!each.AfterChallenge) {
            // A refused first message must leave no context behind; an accepted one must.
            EXPECT_EQ(handshake.HasServerContext, each.Status == SEC_I_CONTINUE_NEEDED) << each.What;
            continue;
        }
        // The refused message left the challenge in place.
        ASSERT_EQ(handshake.ClientStep(handshake.Type2, handshake.Type3), SEC_E_OK) << each.What;
        // The genuine response to the earlier challenge still succeeds, so a bad message neither
        // ends the exchange nor changes the challenge.
        EXPECT_EQ(handshake.ServerStep(handshake.Type3, output), SEC_E_OK) << each.What;
    }
}

TEST_F(QuilmarAPLibraryTest, ClientStepLimits)
{
    Load();
    {
        // One byte short of the largest token, then the right size.
        TOxQuilmarHandshake handshake(FTable);
        ASSERT_EQ(handshake.AcquireClient("alice", "secret"), SEC_E_OK);
        ASSERT_EQ(handshake.AcquireServer(), SEC_E_OK);
        ASSERT_EQ(handshake.ClientStep(QByteArray(), handshake.Type1), SEC_I_CONTINUE_NEEDED);
        ASSERT_EQ(handshake.ServerStep(handshake.Type1, handshake.Type2), SEC_I_CONTINUE_NEEDED);
        // The token itself would take only 68 bytes, but the client step asks for room for the
        // largest one, 316. The refusal leaves the context as it was, so the same step succeeds on
        // the next line.
        EXPECT_EQ(handshake.ClientStep(handshake.Type2, handshake.Type3, 315), SEC_E_INSUFFICIENT_MEMORY);
        EXPECT_EQ(handshake.ClientStep(handshake.Type2, handshake.Type3, 316), SEC_E_OK);
    }
    // 60 fixed bytes and a name of 256 make 316, exactly the largest token.
    for (const int length : { 256, 257 }) {
        // 256 bytes fill the largest token exactly; one more would overrun it.
        TOxQuilmarHandshake handshake(FTable);
        ASSERT_EQ(handshake.AcquireClient(QByteArray(length, 'u'), "secret"), SEC_E_OK);
        ASSERT_EQ(handshake.AcquireServer(), SEC_E_OK);
        ASSERT_EQ(handshake.ClientStep(QByteArray(), handshake.Type1), SEC_I_CONTINUE_NEEDED);
        ASSERT_EQ(handshake.ServerStep(handshake.Type1, handshake.Type2), SEC_I_CONTINUE_NEEDED);
        // Filled with a recognisable byte, so that any write can be seen. The buffer is far larger
        // than a token, so a refusal must come from the name's length and not from the room
        // offered.
        QByteArray output(1000, '\xab');
        SecBuffer in { uint32_t(handshake.Type2.size()), SECBUFFER_TOKEN, handshake.Type2.data() };
        SecBuffer out { 1000, SECBUFFER_TOKEN, output.data() };
        SecBufferDesc inDesc { 0, 1, &in };
        SecBufferDesc outDesc { 0, 1, &out };
        // Called directly instead of through the helper, because the buffer's size and content
        // after a refusal are part of the check.
        const SECURITY_STATUS status
            = FTable->InitializeSecurityContextA(&handshake.ClientCred, &handshake.ClientContext, nullptr, 0, 0, 16,
                &inDesc, 0, &handshake.ClientContext, &outDesc, nullptr, nullptr);
        if (length == 256) {
            ASSERT_EQ(status, SEC_E_OK);
            EXPECT_EQ(out.cbBuffer, 316u);
            QByteArray none;
            // Being denied, rather than called invalid, shows that the server accepted a message
            // of the largest size and went on to look for the user.
            EXPECT_EQ(handshake.ServerStep(output.left(316), none), SEC_E_LOGON_DENIED)
                << "a known size, an unknown user";
        } else {
            EXPECT_EQ(status, SEC_E_INSUFFICIENT_MEMORY);
            // A refusal leaves the caller's size as it was, too.
            EXPECT_EQ(out.cbBuffer, 1000u);
            EXPECT_EQ(output, QByteArray(1000, '\xab')) << "nothing written";
        }
    }
    {
        TOxQuilmarHandshake handshake(FTable);
        ASSERT_EQ(handshake.AcquireClient("alice", "secret"), SEC_E_OK);
        QByteArray output(316, '\0');
        SecBuffer out { 316, SECBUFFER_TOKEN, output.data() };
        SecBufferDesc outDesc { 0, 1, &out };
        CtxtHandle context {};
        // The flag asks the package to allocate the token's buffer, which it does not do: the call
        // fails although the caller's own buffer is large enough.
        EXPECT_EQ(FTable->InitializeSecurityContextA(&handshake.ClientCred, nullptr, nullptr, ISC_REQ_ALLOCATE_MEMORY,
                      0, 16, nullptr, 0, &context, &outDesc, nullptr, nullptr),
            SEC_E_INSUFFICIENT_MEMORY);
        // A failed first call sets both halves of the new handle to -1, so it cannot be taken for
        // a context.
        EXPECT_EQ(context.dwLower, uintptr_t(-1));
        EXPECT_EQ(context.dwUpper, uintptr_t(-1));
        // An inbound credential cannot start a client context.
        ASSERT_EQ(handshake.AcquireServer(), SEC_E_OK);
        EXPECT_EQ(FTable->InitializeSecurityContextA(&handshake.ServerCred, nullptr, nullptr, 0, 0, 16, nullptr, 0,
                      &context, &outDesc, nullptr, nullptr),
            SEC_E_UNKNOWN_CREDENTIALS);
        // A credential freed between the steps.
        ASSERT_EQ(handshake.ClientStep(QByteArray(), handshake.Type1), SEC_I_CONTINUE_NEEDED);
        ASSERT_EQ(handshake.ServerStep(handshake.Type1, handshake.Type2), SEC_I_CONTINUE_NEEDED);
        // The client context does not keep its credential alive: the second step looks it up again
        // and fails once it is gone.
        ASSERT_EQ(FTable->FreeCredentialsHandle(&handshake.ClientCred), SEC_E_OK);
        EXPECT_EQ(handshake.ClientStep(handshake.Type2, handshake.Type3), SEC_E_UNKNOWN_CREDENTIALS);
    }
}

TEST_F(QuilmarAPLibraryTest, Credentials)
{
    Load();
    char package[] = "QuilmarAP";
    CredHandle first {};
    CredHandle second {};
    TimeStamp expiry = 0;
    ASSERT_EQ(FTable->AcquireCredentialsHandleA(
                  nullptr, package, SECPKG_CRED_BOTH, nullptr, nullptr, nullptr, nullptr, &first, &expiry),
        SEC_E_OK);
    ASSERT_EQ(FTable->AcquireCredentialsHandleA(
                  nullptr, package, SECPKG_CRED_INBOUND, nullptr, nullptr, nullptr, nullptr, &second, nullptr),
        SEC_E_OK);
    // The upper half is a running number. The values hold only because these are the first
    // credentials a test acquires after loading; an acquisition put before them would shift them
    // all.
    EXPECT_EQ(first.dwUpper, 2u);
    EXPECT_EQ(second.dwUpper, 3u);
    // The largest signed 64-bit value, so the credential does not expire.
    EXPECT_EQ(expiry, 0x7FFFFFFFFFFFFFFFLL);

    // Without identity and principal: the process user's login name.
    SecPkgCredentials_NamesA names {};
    ASSERT_EQ(FTable->QueryCredentialsAttributesA(&first, SECPKG_CRED_ATTR_NAMES, &names), SEC_E_OK);
    EXPECT_STREQ(names.sUserName, getpwuid(geteuid())->pw_name);
    FTable->FreeContextBuffer(names.sUserName);
    // Names are the one attribute asked for here that is supported; another number is refused even
    // with a valid credential.
    EXPECT_EQ(FTable->QueryCredentialsAttributesA(&first, 0, &names), SEC_E_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(FTable->QueryCredentialsAttributesA(&first, SECPKG_CRED_ATTR_NAMES, nullptr), SEC_E_INSUFFICIENT_MEMORY);

    // A credential use of neither direction makes no credential.
    SEC_WINNT_AUTH_IDENTITY_A ansi {};
    unsigned char user[] = "alice";
    ansi.User = user;
    ansi.UserLength = 5;
    ansi.Flags = SEC_WINNT_AUTH_IDENTITY_ANSI;
    CredHandle refused { 9, 9 };
    // A direction of 0 is refused with an identity and without one.
    EXPECT_EQ(
        FTable->AcquireCredentialsHandleA(nullptr, package, 0, nullptr, &ansi, nullptr, nullptr, &refused, nullptr),
        SEC_E_UNKNOWN_CREDENTIALS);
    EXPECT_EQ(
        FTable->AcquireCredentialsHandleA(nullptr, package, 0, nullptr, nullptr, nullptr, nullptr, &refused, nullptr),
        SEC_E_UNKNOWN_CREDENTIALS);
    // With no place to put the handle the call fails, like the query without a result structure
    // above.
    EXPECT_EQ(
        FTable->AcquireCredentialsHandleA(nullptr, package, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        SEC_E_INSUFFICIENT_MEMORY);

    // The principal when the identity has no user; the next number is 4.
    char principal[] = "svc";
    CredHandle third {};
    ASSERT_EQ(FTable->AcquireCredentialsHandleA(
                  principal, package, SECPKG_CRED_INBOUND, nullptr, nullptr, nullptr, nullptr, &third, nullptr),
        SEC_E_OK);
    // The refused calls in between used up no number.
    EXPECT_EQ(third.dwUpper, 4u);
    ASSERT_EQ(FTable->QueryCredentialsAttributesA(&third, SECPKG_CRED_ATTR_NAMES, &names), SEC_E_OK);
    EXPECT_STREQ(names.sUserName, "svc");
    FTable->FreeContextBuffer(names.sUserName);

    // The wide form: a UTF-16 identity, answered in UTF-16 and in UTF-8.
    PSecurityFunctionTableW wide = OxQuilmarAPWideTable();
    ASSERT_NE(wide, nullptr);
    const QString jurgen = QStringLiteral("J\u00fcrgen");
    QString widePassword = QStringLiteral("pw");
    SEC_WINNT_AUTH_IDENTITY_W identity {};
    // The structure wants writable pointers, hence the casts.
    identity.User = reinterpret_cast<uint16_t*>(const_cast<QChar*>(jurgen.constData()));
    // Lengths count UTF-16 units, 6 for this name, and not the 7 bytes it takes in UTF-8.
    identity.UserLength = uint32_t(jurgen.size());
    identity.Password = reinterpret_cast<uint16_t*>(widePassword.data());
    identity.PasswordLength = uint32_t(widePassword.size());
    identity.Flags = SEC_WINNT_AUTH_IDENTITY_UNICODE;
    char16_t widePackage[] = u"QuilmarAP";
    CredHandle fourth {};
    ASSERT_EQ(wide->AcquireCredentialsHandleW(
                  nullptr, widePackage, SECPKG_CRED_OUTBOUND, nullptr, &identity, nullptr, nullptr, &fourth, nullptr),
        SEC_E_OK);
    SecPkgCredentials_NamesW wideNames {};
    ASSERT_EQ(wide->QueryCredentialsAttributesW(&fourth, SECPKG_CRED_ATTR_NAMES, &wideNames), SEC_E_OK);
    EXPECT_EQ(QString::fromUtf16(wideNames.sUserName), jurgen);
    wide->FreeContextBuffer(wideNames.sUserName);
    // One credential serves both tables: made through the wide one, it is read here in UTF-8.
    ASSERT_EQ(FTable->QueryCredentialsAttributesA(&fourth, SECPKG_CRED_ATTR_NAMES, &names), SEC_E_OK);
    EXPECT_EQ(QString::fromUtf8(names.sUserName), jurgen);
    FTable->FreeContextBuffer(names.sUserName);

    EXPECT_EQ(FTable->FreeCredentialsHandle(&second), SEC_E_OK);
    // Once released, the handle is unknown: neither a second release nor a query finds another
    // credential under it.
    EXPECT_EQ(FTable->FreeCredentialsHandle(&second), SEC_E_INVALID_HANDLE);
    EXPECT_EQ(FTable->QueryCredentialsAttributesA(&second, SECPKG_CRED_ATTR_NAMES, &names), SEC_E_INVALID_HANDLE);
    for (CredHandle* handle : { &first, &third, &fourth })
        EXPECT_EQ(FTable->FreeCredentialsHandle(handle), SEC_E_OK);
}

TEST_F(QuilmarAPLibraryTest, ContextAttributes)
{
    Load();
    TOxQuilmarHandshake handshake(FTable);
    ASSERT_EQ(handshake.Logon("alice", "secret"), SEC_E_OK);
    // Points at the handshake's own handle, so the deletion below concerns the context the helper
    // also knows.
    PCtxtHandle server = &handshake.ServerContext;

    SecPkgContext_Sizes sizes {};
    ASSERT_EQ(FTable->QueryContextAttributesA(server, SECPKG_ATTR_SIZES, &sizes), SEC_E_OK);
    EXPECT_EQ(sizes.cbMaxToken, 316u);
    // Signing and encryption are not offered, so the sizes belonging to them are zero; one sum
    // checks the three.
    EXPECT_EQ(sizes.cbMaxSignature + sizes.cbBlockSize + sizes.cbSecurityTrailer, 0u);
    // Starts with a value other than zero, as the flags do below, so that a zero afterwards proves
    // the package wrote it.
    SecPkgContext_Lifespan lifespan { 5, 5 };
    ASSERT_EQ(FTable->QueryContextAttributesA(server, SECPKG_ATTR_LIFESPAN, &lifespan), SEC_E_OK);
    EXPECT_EQ(lifespan.tsStart, 0);
    SecPkgContext_PackageInfoA package {};
    ASSERT_EQ(FTable->QueryContextAttributesA(server, SECPKG_ATTR_PACKAGE_INFO, &package), SEC_E_OK);
    EXPECT_STREQ(package.PackageInfo->Name, "QuilmarAP");
    FTable->FreeContextBuffer(package.PackageInfo);
    SecPkgContext_Flags flags { 99 };
    ASSERT_EQ(FTable->QueryContextAttributesA(server, SECPKG_ATTR_FLAGS, &flags), SEC_E_OK);
    EXPECT_EQ(flags.Flags, 0u);
    SecPkgContext_NamesA names {};
    ASSERT_EQ(FTable->QueryContextAttributesA(&handshake.ClientContext, SECPKG_ATTR_NAMES, &names), SEC_E_OK);
    EXPECT_STREQ(names.sUserName, "alice");
    FTable->FreeContextBuffer(names.sUserName);
    PSecurityFunctionTableW wide = OxQuilmarAPWideTable();
    SecPkgContext_NamesW wideNames {};
    ASSERT_EQ(wide->QueryContextAttributesW(server, SECPKG_ATTR_NAMES, &wideNames), SEC_E_OK);
    EXPECT_EQ(QString::fromUtf16(wideNames.sUserName), QStringLiteral("alice"));
    wide->FreeContextBuffer(wideNames.sUserName);
    // An unknown attribute of a valid context is unsupported; a known attribute of a deleted one,
    // further down, is an invalid handle.
    EXPECT_EQ(FTable->QueryContextAttributesA(server, 99, &flags), SEC_E_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(FTable->QuerySecurityContextToken(server, nullptr), SEC_E_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(FTable->CompleteAuthToken(server, nullptr), SEC_E_UNSUPPORTED_FUNCTION);

    EXPECT_EQ(FTable->DeleteSecurityContext(server), SEC_E_OK);
    EXPECT_EQ(FTable->QueryContextAttributesA(server, SECPKG_ATTR_SIZES, &sizes), SEC_E_INVALID_HANDLE);
    EXPECT_EQ(FTable->DeleteSecurityContext(server), SEC_E_INVALID_HANDLE);
    // The context was deleted through the table and not by the helper, so the helper's record of
    // it is corrected by hand.
    handshake.HasServerContext = false;
}

TEST_F(QuilmarAPLibraryTest, DebugLogOnlyWhenItsFolderExistsAndWithoutSecrets)
{
    Load();
    {
        TOxQuilmarHandshake handshake(FTable);
        ASSERT_EQ(handshake.Logon("alice", "secret"), SEC_E_OK);
    }
    // A whole logon without the log's folder writes nothing and does not create the folder either.
    EXPECT_FALSE(QFileInfo::exists(QuilmarAPDebugLogPath()));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(QuilmarAPDebugLogPath()).path()));

    // The library is already loaded and has served a logon, so the folder is looked for while the
    // package runs and not just at its start.
    FHive.EnableDebugLog();
    TOxQuilmarHandshake handshake(FTable);
    ASSERT_EQ(handshake.Logon("alice", "secret"), SEC_E_OK);
    const QString log = FHive.DebugLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("TOxSSPQuilmarContextItem.Create. UseQuilmarAuthService = False")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("TOxSSPQuilmarContextItem.AcceptContext start. ContextId=")))
        << log.toStdString();
    // The word is the user's password; the log may tell the steps of the logon but not this.
    EXPECT_FALSE(log.contains(QStringLiteral("secret")));
}

TEST_F(QuilmarAPLibraryTest, EngineErrorInALookupIsAnInternalError)
{
    // The database file is no database at all.
    QFile file(QDir(FHive.DBFolder()).filePath(QStringLiteral("SSPQuilmarUsers.db")));
    // SetUp has made a proper database under this name; truncating it puts the filler in its
    // place.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(8192, 'x'));
    file.close();
    FHive.EnableDebugLog();
    Load();
    TOxQuilmarHandshake broken(FTable);
    // An engine error is told apart from an unknown user, who would get SEC_E_LOGON_DENIED.
    EXPECT_EQ(broken.Logon("alice", "secret"), SEC_E_INTERNAL_ERROR);
    EXPECT_TRUE(FHive.DebugLogText().contains(QStringLiteral("user database error")));

    // Mended, the next lookup opens it anew.
    ASSERT_TRUE(file.remove());
    // The bad file is removed first, so that the maker begins a new one. The library stays loaded,
    // which shows that the error did not stick.
    OxMakeQuilmarUserDB(FHive.DBFolder(), { { QStringLiteral("alice"), "secret" } });
    TOxQuilmarHandshake mended(FTable);
    EXPECT_EQ(mended.Logon("alice", "secret"), SEC_E_OK);
}

TEST_F(QuilmarAPLibraryTest, SecretsComeFromTheSettingsWhenSet)
{
    // Another table password ("Tb9!xQ2z" under its cipher key), set before
    // the database is made: both the maker and the package use it.
    QDir(FHive.DBFolder()).removeRecursively();
    // The setting holds the enciphered form, not the password itself. It must be written before
    // both the maker and the package read it, or the two would use different passwords for the
    // file.
    FHive.WriteString(QStringLiteral("TablePassword"), QStringLiteral("DjR3gQAib9o="));
    // Checked on its own first, so that a mistake in deciphering shows here and not as a failed
    // logon.
    ASSERT_EQ(TOxSSPQuilmarSecrets::TablePassword(), QByteArray("Tb9!xQ2z"));
    OxMakeQuilmarUserDB(FHive.DBFolder(), { { QStringLiteral("alice"), "secret" } });
    Load();
    TOxQuilmarHandshake handshake(FTable);
    EXPECT_EQ(handshake.Logon("alice", "secret"), SEC_E_OK);
}

TEST_F(QuilmarAPLibraryTest, WithoutConfigurationTheUsersAreUnknown)
{
    TRegistry registry(TRegRootKey::LocalMachine);
    // Takes away what SetUp configured, so the package starts without a database folder.
    ASSERT_TRUE(registry.DeleteKey(QuilmarAPConfigKey));
    FHive.EnableDebugLog();
    Load();
    PSecPkgInfoA info = nullptr;
    char name[] = "QuilmarAP";
    // The package describes itself without any settings.
    ASSERT_EQ(FTable->QuerySecurityPackageInfoA(name, &info), SEC_E_OK);
    FTable->FreeContextBuffer(info);
    TOxQuilmarHandshake handshake(FTable);
    // Without a folder there is no database to open, so the user counts as unknown and no error is
    // raised.
    EXPECT_EQ(handshake.Logon("alice", "secret"), SEC_E_LOGON_DENIED);
    EXPECT_TRUE(FHive.DebugLogText().contains(QStringLiteral("UseQuilmarAuthService = False")));
}

TEST_F(QuilmarAPLibraryTest, RemoteSessionIsNotAvailable)
{
    FHive.WriteInteger(QStringLiteral("RemoteSession"), 1);
    FHive.EnableDebugLog();
    Load();
    TOxQuilmarHandshake handshake(FTable);
    // The settings name a remote session, so the lookup raises an error instead of falling back on
    // the local file SetUp has made; the caller sees that as an internal error.
    EXPECT_EQ(handshake.Logon("alice", "secret"), SEC_E_INTERNAL_ERROR);
    EXPECT_TRUE(FHive.DebugLogText().contains(QStringLiteral("not available")));
}

// Threads of a server accept contexts at once; the managers' locks keep
// every exchange whole.
TEST_F(QuilmarAPLibraryTest, ThreadsLogOnAtOnce)
{
    Load();
    constexpr int Threads = 4;
    // Two slots for each thread, preset to a status no round expects, so a round that gets no
    // credential is counted as a failure.
    std::vector<SECURITY_STATUS> results(Threads * 2, SEC_E_INTERNAL_ERROR);
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i) {
        // The index is copied because the loop goes on changing it; the rest is shared by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 2; ++round) {
                TOxQuilmarHandshake handshake(FTable);
                // Neighbouring threads alternate right and wrong passwords, so a verdict that
                // reached the wrong exchange would show. Each round writes its own slot, which
                // needs no lock.
                const bool right = (i + round) % 2 == 0;
                if (handshake.AcquireClient("alice", right ? "secret" : "wrong") == SEC_E_OK
                    && handshake.AcquireServer() == SEC_E_OK)
                    results[size_t(i * 2 + round)] = handshake.Run();
            }
        });
    }
    // The results may be read only after all threads have ended.
    for (std::thread& thread : threads)
        thread.join();
    // Slot i belongs to thread i / 2 and round i % 2. Slot 3 is thread 1 in round 1: the sum is 2,
    // an even number, so its password was right.
    for (int i = 0; i < Threads * 2; ++i)
        EXPECT_EQ(results[size_t(i)], (i / 2 + i % 2) % 2 == 0 ? SEC_E_OK : SEC_E_LOGON_DENIED) << i;
}

TEST_F(QuilmarAPLibraryTest, UnloadedWithTheLastHolder)
{
    Load();
    EXPECT_TRUE(TOxSSPILib::IsShared());
    // Gives the object already loaded, not a second copy, so there are now two holders.
    std::shared_ptr<TOxSSPILib> again = TOxSSPILib::Acquire();
    EXPECT_EQ(again.get(), FLib.get());
    // The second holder still keeps the library loaded here; it goes with the next line. FTable
    // points into the library and must not be used after that.
    FLib.reset();
    again.reset();
    EXPECT_FALSE(TOxSSPILib::IsShared());
    EXPECT_EQ(OxQuilmarAPWideTable(), nullptr) << "the library is no longer loaded";
}

} // namespace
