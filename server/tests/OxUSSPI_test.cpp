/*
 * Checks how failures of the QuilmarAP security package are worded, when its scheme is registered,
 * how its library is loaded and how an exchange runs. The library path, scheme registry and
 * install folder are process-wide, so tests that change them put them back. The exchange tests
 * load a provider whose statuses are set through Script and whose record of calls is read through
 * Seen. They alternate Next, which says what to do, with Authentication, which yields the line to
 * send; the server's challenge goes into Params in between.
 */
#include "OxPlatformRegistry.h"
#include "OxTestSupport.h"
#include "OxUAppFolders.h"
#include "OxUSSPI.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

namespace {

using TScriptFn = void (*)(const SECURITY_STATUS*, int, SECURITY_STATUS);
using TSeenFn = void (*)(int*, unsigned char*);

struct TSeen {
    int Completions = 0;
    int ContextCalls = 0;
    int HadIdentity = -1;
    int Deletes = 0;
    uint32_t Request = 0;
    uint32_t DataRep = 0;
    QByteArray LastInput;
};

// The kind picks the sentence. A status other than 0 adds a second one: its own text if known,
// otherwise its number in hex. Kind 18 has no sentence of its own and gets the general one.
TEST(OxUSSPIException, Texts)
{
    struct TCase {
        quint8 Kind;
        qint32 Status;
        const char* Text;
    };
    const TCase cases[] = {
        { 6, 0, "No credentials could be obtained" },
        { 6, SEC_E_LOGON_DENIED, "No credentials could be obtained. The logon attempt failed" },
        { 2, 0, "Provider dll not found" },
        { 8, 0x12345678, "Unknown error while authenticating. Unknown security status 0x12345678" },
        { 11, SEC_E_SECPKG_NOT_FOUND, "Failed query. The requested security package does not exist" },
        { 18, 0, "Unknown error" },
    };
    for (const TCase& each : cases) {
        const EOxSSPIException error(each.Kind, each.Status);
        EXPECT_EQ(error.Message(), QString::fromLatin1(each.Text));
        EXPECT_EQ(error.Kind(), each.Kind);
        EXPECT_EQ(error.Status(), each.Status);
    }
}

// The scheme joins the registry only when the package is listed and its
// file lies in the program's folder.
TEST(OxUSSPIRegistration, ListedAndPresent)
{
    struct TCase {
        const char* Listing;
        bool FilePresent;
        bool Registered;
    };
    // The listing is split at commas and blanks and compared without regard to case. Only a whole
    // name counts, so libQuilmarAP.so.old is no match. The nullptr case leaves the key out
    // altogether.
    const TCase cases[] = {
        { "libQuilmarAP.so", true, true },
        { "msv1_0.so, LIBQUILMARAP.SO kerberos.so", true, true },
        { "msv1_0.so,kerberos.so", true, false },
        { "libQuilmarAP.so.old", true, false },
        { "libQuilmarAP.so", false, false },
        { nullptr, true, false },
    };
    QTemporaryDir folder;
    // Puts the registry under the temporary folder, so the keys deleted and written below are not
    // the machine's own.
    TOxScopedEnvironment root(TRegistry::RootEnvironmentVariable, folder.filePath(QStringLiteral("registry")));
    const QString programFolder = folder.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(programFolder));
    SetInstallFolderForTesting(programFolder);
    for (const TCase& each : cases) {
        // Registration, key and file left by the case before would otherwise decide this one: the
        // last case, for example, needs the key gone.
        TOxAuthSchemeRegistry::Unregister(QStringLiteral("QuilmarAP"));
        TRegistry registry(TRegRootKey::LocalMachine);
        registry.DeleteKey(SecurityProvidersKey);
        if (each.Listing) {
            ASSERT_TRUE(registry.OpenKey(SecurityProvidersKey, true));
            registry.WriteString(SecurityProvidersValue, QString::fromLatin1(each.Listing));
        }
        QFile file(QDir(programFolder).filePath(QStringLiteral("libQuilmarAP.so")));
        // An empty file is enough, since registration asks only whether the file is there.
        if (each.FilePresent) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.close();
        } else {
            file.remove();
        }
        EXPECT_EQ(RegisterQuilmarAPAuthentication(), each.Registered) << (each.Listing ? each.Listing : "(none)");
        EXPECT_EQ(TOxAuthSchemeRegistry::IsRegistered(QStringLiteral("quilmarap")), each.Registered);
    }
    TOxAuthSchemeRegistry::Unregister(QStringLiteral("QuilmarAP"));
    SetInstallFolderForTesting(QString());
}

TEST(OxUSSPILib, MissingLibraryIsKind2)
{
    TOxSSPILib::SetLibraryPath(QStringLiteral("/nonexistent/libQuilmarAP.so"));
    try {
        TOxSSPILib::Acquire();
        ADD_FAILURE() << "nothing raised";
    } catch (const EOxSSPIException& error) {
        EXPECT_EQ(error.Kind(), 2);
        EXPECT_EQ(error.Message(), QStringLiteral("Provider dll not found"));
    }
    TOxSSPILib::SetLibraryPath(QString());
}

class ScriptedProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TOxSSPILib::SetLibraryPath(QStringLiteral(OX_SCRIPTED_PROVIDER));
        // Held for the whole test, so that the provider's script stays loaded.
        FLib = TOxSSPILib::Acquire();
        // RTLD_NOLOAD gives a handle only for a library already loaded, so this reaches the very
        // instance, and so the script, that the scheme uses. It fails if Acquire loaded some other
        // file.
        void* handle = dlopen(OX_SCRIPTED_PROVIDER, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        FScript = reinterpret_cast<TScriptFn>(dlsym(handle, "OxScriptedProviderScript"));
        FSeenFn = reinterpret_cast<TSeenFn>(dlsym(handle, "OxScriptedProviderSeen"));
        // Gives back only the reference taken just above. FLib keeps the library loaded, so both
        // function pointers stay valid.
        dlclose(handle);
        ASSERT_TRUE(FScript && FSeenFn);
        FScheme.UserName = QStringLiteral("alice");
        FScheme.Password = QStringLiteral("secret");
    }

    void TearDown() override { TOxSSPILib::SetLibraryPath(QString()); }

    // The statuses answer the scheme's context steps in turn. completeStatus answers the
    // completion of a token, which SEC_I_COMPLETE_NEEDED and SEC_I_COMPLETE_AND_CONTINUE call for.
    void Script(std::initializer_list<SECURITY_STATUS> statuses, SECURITY_STATUS completeStatus = SEC_E_OK)
    {
        const std::vector<SECURITY_STATUS> list(statuses);
        FScript(list.data(), int(list.size()), completeStatus);
    }

    // The provider fills seven numbers: six go to the fields of TSeen in their order, and the
    // seventh is the length of the input. The flag words travel as int and become unsigned again
    // here. Without input, LastInput stays empty.
    TSeen Seen()
    {
        int values[7] {};
        unsigned char input[512];
        FSeenFn(values, input);
        TSeen seen { values[0], values[1], values[2], values[3], uint32_t(values[4]), uint32_t(values[5]) };
        if (values[6] > 0)
            seen.LastInput = QByteArray(reinterpret_cast<char*>(input), values[6]);
        return seen;
    }

    static QString Line(const QByteArray& token)
    {
        return QStringLiteral("QuilmarAP ") + QString::fromLatin1(token.toBase64());
    }

    std::shared_ptr<TOxSSPILib> FLib;
    TScriptFn FScript = nullptr;
    TSeenFn FSeenFn = nullptr;
    // Declared after FLib and so destroyed before it, while the provider is still held.
    TOxSSPQuilmarAuthentication FScheme;
};

TEST_F(ScriptedProviderTest, StepsOfAnExchange)
{
    Script({ SEC_I_CONTINUE_NEEDED, SEC_E_OK });
    EXPECT_EQ(FScheme.Steps(), 3);
    EXPECT_TRUE(FScheme.KeepAlive());
    EXPECT_EQ(FScheme.Next(), wnDoRequest);
    EXPECT_EQ(FScheme.Authentication(), Line("T1"));
    EXPECT_EQ(FScheme.Authentication(), Line("T1")) << "the cached line, without a new step";
    EXPECT_EQ(Seen().ContextCalls, 1);
    EXPECT_EQ(Seen().HadIdentity, 1);
    EXPECT_EQ(Seen().Request & ISC_REQ_ALLOCATE_MEMORY, 0u);
    EXPECT_EQ(Seen().DataRep, uint32_t(SECURITY_NATIVE_DREP));

    // The scheme must pass over the Basic offer, find the entry with its own name and decode the
    // Base64 text after it.
    FScheme.Params = QStringList { QStringLiteral("Basic realm=x"),
        QStringLiteral("QuilmarAP ") + QString::fromLatin1(QByteArray("challenge").toBase64()) };
    EXPECT_EQ(FScheme.Next(), wnDoRequest);
    EXPECT_EQ(FScheme.Authentication(), Line("T2"));
    EXPECT_EQ(Seen().LastInput, QByteArray("challenge"));
    EXPECT_EQ(FScheme.CurrentStep(), 3);
    // A further 401: one empty line, then failure and a reset.
    EXPECT_EQ(FScheme.Next(), wnDoRequest);
    EXPECT_EQ(FScheme.Authentication(), QString());
    EXPECT_EQ(FScheme.Next(), wnFail);
    EXPECT_FALSE(FScheme.HasContext());
    EXPECT_EQ(FScheme.CurrentStep(), 1);
    EXPECT_EQ(Seen().Deletes, 1);
}

// A refused logon raises nothing: the line is empty and the step becomes 4, past the three that
// Steps() reports. A token that needs completing is completed once and sent, and the step stays at
// 1.
TEST_F(ScriptedProviderTest, StatusesOfTheFirstStep)
{
    struct TCase {
        SECURITY_STATUS Status;
        SECURITY_STATUS CompleteStatus;
        int Completions;
        bool Line;
        int StepAfter;
    };
    const TCase cases[] = {
        { SEC_I_COMPLETE_NEEDED, SEC_E_OK, 1, true, 1 },
        { SEC_I_COMPLETE_AND_CONTINUE, SEC_E_OK, 1, true, 1 },
        { SEC_E_LOGON_DENIED, SEC_E_OK, 0, false, 4 },
        { SEC_E_UNKNOWN_CREDENTIALS, SEC_E_OK, 0, false, 4 },
    };
    for (const TCase& each : cases) {
        TOxSSPQuilmarAuthentication scheme;
        scheme.UserName = QStringLiteral("alice");
        scheme.Password = QStringLiteral("secret");
        // Completions is expected to be 1, 1, 0 and 0, counted per case, so the script has to be
        // set anew before each scheme runs.
        Script({ each.Status }, each.CompleteStatus);
        ASSERT_EQ(scheme.Next(), wnDoRequest);
        EXPECT_EQ(scheme.Authentication(), each.Line ? Line("T1") : QString()) << std::hex << each.Status;
        EXPECT_EQ(scheme.CurrentStep(), each.StepAfter) << std::hex << each.Status;
        EXPECT_EQ(Seen().Completions, each.Completions) << std::hex << each.Status;
    }
}

// Unlike a refused logon, these statuses raise kind 8. In the second case the step itself succeeds
// and the completion fails, so the completion's status is the one raised. Either way the context
// is gone and the step is 1 again.
TEST_F(ScriptedProviderTest, FailuresRaiseAndResetTheScheme)
{
    struct TCase {
        SECURITY_STATUS Status;
        SECURITY_STATUS CompleteStatus;
        qint32 RaisedStatus;
    };
    const TCase cases[] = {
        { SEC_E_INVALID_TOKEN, SEC_E_OK, SEC_E_INVALID_TOKEN },
        { SEC_I_COMPLETE_NEEDED, SEC_E_INTERNAL_ERROR, SEC_E_INTERNAL_ERROR },
    };
    for (const TCase& each : cases) {
        TOxSSPQuilmarAuthentication scheme;
        scheme.UserName = QStringLiteral("alice");
        Script({ each.Status }, each.CompleteStatus);
        ASSERT_EQ(scheme.Next(), wnDoRequest);
        try {
            scheme.Authentication();
            ADD_FAILURE() << "nothing raised";
        } catch (const EOxSSPIException& error) {
            EXPECT_EQ(error.Kind(), 8);
            EXPECT_EQ(error.Status(), each.RaisedStatus);
        }
        EXPECT_FALSE(scheme.HasContext());
        EXPECT_EQ(scheme.CurrentStep(), 1);
    }
}

TEST_F(ScriptedProviderTest, EmptyUserNameAsksTheProgramAndCarriesNoIdentity)
{
    FScheme.UserName.clear();
    Script({ SEC_I_CONTINUE_NEEDED, SEC_E_OK });
    ASSERT_EQ(FScheme.Next(), wnDoRequest);
    EXPECT_EQ(FScheme.Authentication(), Line("T1"));
    EXPECT_EQ(Seen().HadIdentity, 0);
    FScheme.Params = QStringList { QStringLiteral("QuilmarAP ") + QString::fromLatin1(QByteArray("c").toBase64()) };
    // Without a user name the program is asked before the second step, but only once: the name is
    // still empty at the next call, which goes on with the request.
    EXPECT_EQ(FScheme.Next(), wnAskTheProgram);
    EXPECT_EQ(FScheme.Next(), wnDoRequest);
    EXPECT_EQ(FScheme.Authentication(), Line("T2"));
}

TEST_F(ScriptedProviderTest, EmptyChallengeResetsTheScheme)
{
    Script({ SEC_I_CONTINUE_NEEDED });
    ASSERT_EQ(FScheme.Next(), wnDoRequest);
    ASSERT_EQ(FScheme.Authentication(), Line("T1"));
    // The bare scheme name carries no token to continue with, so the scheme gives no line, drops
    // its context and returns to step 1.
    FScheme.Params = QStringList { QStringLiteral("QuilmarAP") };
    ASSERT_EQ(FScheme.Next(), wnDoRequest);
    EXPECT_EQ(FScheme.Authentication(), QString());
    EXPECT_FALSE(FScheme.HasContext());
    EXPECT_EQ(FScheme.CurrentStep(), 1);
    // Reset without a first step: nothing to answer a later challenge with.
    FScheme.Params = QStringList { QStringLiteral("QuilmarAP ") + QString::fromLatin1(QByteArray("c").toBase64()) };
    ASSERT_EQ(FScheme.Next(), wnDoRequest);
    EXPECT_EQ(FScheme.Authentication(), QString());
    EXPECT_EQ(FScheme.Next(), wnFail);
}

// Threads that log on at once share one loaded library.
TEST_F(ScriptedProviderTest, ThreadsShareOneLibrary)
{
    // The fixture's hold would keep the library loaded throughout, and the threads would not
    // compete to load it. From here on FScript and FSeenFn must not be called, as they point into
    // that library.
    FLib.reset();
    for (int round = 0; round < 20; ++round) {
        constexpr int Threads = 8;
        std::latch together(Threads);
        std::vector<TOxSSPILib*> seen(Threads);
        std::vector<std::thread> threads;
        for (int i = 0; i < Threads; ++i) {
            // The index is captured by value because the loop changes it. Threads write separate
            // elements of seen, and join makes the writes visible, so no lock is needed.
            threads.emplace_back([&, i] {
                std::shared_ptr<TOxSSPILib> lib = TOxSSPILib::Acquire();
                seen[size_t(i)] = lib.get();
                // Holds lib until all eight threads have theirs. If one let go early, the library
                // could be released and loaded again, and differing addresses would prove nothing.
                together.arrive_and_wait();
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (TOxSSPILib* each : seen)
            ASSERT_EQ(each, seen[0]) << "round " << round;
        // Each thread's pointer ends with its function, before join returns, so by now the last
        // holder has let the library go and the next round loads it afresh.
        EXPECT_FALSE(TOxSSPILib::IsShared());
    }
}

} // namespace
