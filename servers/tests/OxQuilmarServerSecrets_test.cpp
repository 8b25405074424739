/*
 * Runs the server programs as child processes on folders in a temporary directory, then checks
 * from outside what they left behind: secrets, databases, file modes and refusals. The fixture's
 * Run gives the authentication program one command and returns its exit code and error text, and
 * the free helpers inspect the files afterwards. One test also keeps a server running and talks to
 * it through raw clients. The authentication scheme registry belongs to the whole test process, so
 * the fixture registers its scheme before a test and removes it afterwards.
 */
#include "OxPlatformRegistry.h"
#include "OxSqlite.h"
#include "OxUCryptService.h"
#include "OxUSSPI.h"
#include "OxUSSPQuilmarTypes.h"
#include "OxUSSPQuilmarUserDB.h"
#include "support/OxServersTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

const QString AuthProgram = QStringLiteral(QUILMAR_AUTH_PROGRAM);

// Trimming drops a closing newline, so sizes and comparisons concern the secret alone. A file that
// cannot be opened reads as empty, which fails the size check of the caller.
QByteArray FileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// The mask drops the file type: a regular file's 0100600 becomes 0600. Special bits such as setuid
// stay in and would show up as a difference. A failed stat gives -1, which equals no expected
// mode.
int Mode(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// The constructor reports failure by throwing, and any std::exception counts as not opening,
// whatever its cause. An opened database is closed again on return.
bool OpensWith(const QString& database, const QByteArray& key)
{
    try {
        TOxSqliteDatabase opened(database, sofReadWrite, QString::fromUtf8(key));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The test framework builds a new fixture object for each test, so no test sees the folders of
// another.
class QuilmarServerSecretsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        FLib = OxLoadQuilmarAP();
        TOxAuthSchemeRegistry::Register(QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName),
            [] { return std::make_unique<TOxSSPQuilmarAuthentication>(); });
    }
    void TearDown() override
    {
        TOxAuthSchemeRegistry::Unregister(QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName));
    }
    QString Folder(const QString& name) const { return FFolder.filePath(name); }
    TOxProgramRun Run(const QString& data, const QStringList& words, const QByteArray& input = {})
    {
        // The folder option goes before the command words: Run(data, { "user", "list" }) passes
        // --data, the folder, user, list.
        return OxRunProgram(AuthProgram, QStringList { QStringLiteral("--data"), data } + words, input);
    }

    // Members are destroyed in reverse order, so the library reference goes first, then the folder
    // with its contents, and the hive last.
    TOxQuilmarAPTestHive FHive;
    QTemporaryDir FFolder;
    std::shared_ptr<TOxSSPILib> FLib;
};

// Every installation makes its own relay secret and database keys at its
// first start: the values built into the program open nothing.
TEST_F(QuilmarServerSecretsTest, FirstStartMakesTheInstallationsOwnSecrets)
{
    // The test's hive holds none: these are the built-in values.
    const QByteArray builtInRelay = TOxSSPQuilmarSecrets::RelayPassword();
    const QByteArray builtInTable = TOxSSPQuilmarSecrets::TablePassword();
    QByteArrayList secrets;
    for (const QString& name : { QStringLiteral("one"), QStringLiteral("two") }) {
        // Adding a user to a folder that does not exist yet is already a first start.
        ASSERT_EQ(Run(Folder(name), { "user", "add", "alice" }, "alice-pw\n").ExitCode, 0);
        const QString secretFile = QDir(Folder(name)).filePath(OxRelaySecretFileName);
        EXPECT_EQ(Mode(secretFile), 0600);
        EXPECT_EQ(Mode(QDir(Folder(name)).filePath(QStringLiteral("registry/local-machine.ini"))), 0600);
        const QByteArray secret = FileText(secretFile);
        EXPECT_EQ(secret.size(), 16);
        EXPECT_NE(secret, builtInRelay);
        secrets << secret;
        const QString database = QDir(Folder(name)).filePath(TOxSSPQuilmarUserDB::DatabaseFileName);
        EXPECT_FALSE(OpensWith(database, builtInTable)) << name.toStdString();
    }
    // Differing from the built-in value is not enough: two equal secrets would mean another shared
    // constant.
    EXPECT_NE(secrets[0], secrets[1]);
    // A second start keeps them.
    ASSERT_EQ(Run(Folder(QStringLiteral("one")), { "user", "list" }).ExitCode, 0);
    EXPECT_EQ(FileText(QDir(Folder(QStringLiteral("one"))).filePath(OxRelaySecretFileName)), secrets[0]);

    TOxServerProcess server(AuthProgram, Folder(QStringLiteral("one")));
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    const QByteArray transport = TOxBuiltInSecrets::AuthServerTransportPassword();
    TOxRawQMTLClient guesser(QStringLiteral("127.0.0.1"), server.Port(), transport);
    // An empty session is a refused logon. The transport password is the one the relay clients
    // below use too, so the relay secret alone makes the difference.
    EXPECT_TRUE(guesser.Logon("quilmar", builtInRelay).isEmpty());
    // The relay request is taken from a repository server's address only.
    struct TCase {
        const char* From;
        qint32 Result;
    };
    // Both clients log on with the right secret and get a session; the address decides only the
    // request that follows.
    for (const TCase& c : { TCase { "127.0.0.2", qarAccessDenied }, TCase { "127.0.0.1", qarOK } }) {
        TOxRawQMTLClient relay(QString::fromLatin1(c.From), server.Port(), transport);
        const QByteArray session = relay.Logon("quilmar", secrets[0]);
        ASSERT_FALSE(session.isEmpty()) << c.From;
        QByteArray answer;
        QByteArray type1(24, '\0');
        // Exactly 12 bytes are copied, seven letters and five spaces, without the terminating
        // zero; the next byte becomes 1 and the last eleven stay zero.
        std::memcpy(type1.data(), "Quilmar     ", 12);
        type1[12] = 1;
        // The exchange itself completes even for a refusal, which is found in the answer's first
        // field.
        ASSERT_EQ(relay.Send(qtcRequest, OxQMTLIntField(203) + OxQMTLField(type1), session, &answer), qtcDone);
        EXPECT_EQ(answer.left(8), OxQMTLIntField(c.Result)) << c.From;
    }
    EXPECT_EQ(server.Stop(), 0);
}

// A user database made when the keys were built into the program is
// refused with the reason: the servers' programs carry none of the
// package's built-in secrets, which every copy of the program holds.
TEST_F(QuilmarServerSecretsTest, TheServersCarryNoBuiltInKeys)
{
    const QString data = Folder(QStringLiteral("earlier"));
    ASSERT_TRUE(QDir().mkpath(data));
    // The empty file is there before the run, so that the refusal concerns the database's keys and
    // not a foreign folder.
    QFile(QDir(data).filePath(QStringLiteral("server.ini"))).open(QIODevice::WriteOnly);
    OxMakeQuilmarUserDB(data, { { QStringLiteral("alice"), "alice-pw" } });
    // Without a database at this path the run would be a first start and prove nothing about old
    // keys.
    ASSERT_TRUE(QFileInfo::exists(QDir(data).filePath(TOxSSPQuilmarUserDB::DatabaseFileName)));
    const TOxProgramRun run = Run(data, { "user", "list" });
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Errors.contains("keys built into earlier programs")) << run.Errors.constData();

    const TOxSSPQuilmarBuiltIns* builtIns = OxSSPQuilmarBuiltIns();
    ASSERT_TRUE(builtIns);
    for (const QString& program : { AuthProgram, QStringLiteral(QUILMAR_RS_PROGRAM) }) {
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << program.toStdString();
        const QByteArray bytes = file.readAll();
        // The values come from the loaded library, and the search covers the program file's raw
        // bytes.
        for (const char* secret :
            { builtIns->TablePassword, builtIns->ColumnKey, builtIns->RelayPassword, builtIns->RemotePassword })
            EXPECT_FALSE(bytes.contains(secret)) << program.toStdString() << " carries " << secret;
    }
}

// --data takes a new folder, an empty one or a server's own; anyone else's
// is refused and left as it was.
TEST_F(QuilmarServerSecretsTest, DataFolderThatIsNotTheServersIsRefused)
{
    const QString shared = Folder(QStringLiteral("shared"));
    QDir().mkpath(shared);
    QFile(QDir(shared).filePath(QStringLiteral("notes.txt"))).open(QIODevice::WriteOnly);
    ::chmod(QFile::encodeName(shared).constData(), 0755);
    const QString empty = Folder(QStringLiteral("empty"));
    QDir().mkpath(empty);
    const QString file = Folder(QStringLiteral("file"));
    QFile(file).open(QIODevice::WriteOnly);
    struct TCase {
        QString Data;
        int ExitCode;
        const char* Error;
    };
    // Order matters: the first run on the empty folder makes it a server's own, which the last
    // case then reuses. In new/auth the parent folder is missing as well.
    for (const TCase& c : { TCase { shared, 1, "not a server's data folder" }, TCase { file, 1, "is no folder" },
             TCase { empty, 0, "" }, TCase { Folder(QStringLiteral("new/auth")), 0, "" }, TCase { empty, 0, "" } }) {
        const TOxProgramRun run = Run(c.Data, { "user", "list" });
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Data.toStdString() << run.Errors.constData();
        EXPECT_TRUE(run.Errors.contains(c.Error)) << run.Errors.constData();
    }
    // The mode was set explicitly above, so this holds under any umask and shows that the refusal
    // came before any change to the folder.
    EXPECT_EQ(Mode(shared), 0755);
    EXPECT_FALSE(QFileInfo::exists(QDir(shared).filePath(QStringLiteral("server.ini"))));
    EXPECT_EQ(Mode(empty), 0700);
}

// The repository server starts only with a relay secret that is there and
// private.
TEST_F(QuilmarServerSecretsTest, RepositoryServerNeedsAPrivateRelaySecret)
{
    const QString secret = Folder(QStringLiteral("relay-secret"));
    QFile out(secret);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("Abcdefgh12345678\n");
    // Closing writes out the buffered text, so the child process finds the whole secret.
    out.close();
    struct TCase {
        int Mode;
        QString File;
        const char* Error;
    };
    // The mode is applied to the existing secret file in both cases, so it has no bearing on the
    // missing one. In the second case the content can be read, and 0644 alone causes the refusal.
    for (const TCase& c : { TCase { 0600, Folder(QStringLiteral("missing")), "cannot be read" },
             TCase { 0644, secret, "open to other users" } }) {
        ::chmod(QFile::encodeName(secret).constData(), mode_t(c.Mode));
        // The test starts no authentication server; both errors must come from the check of the
        // secret file.
        const TOxProgramRun run = OxRunProgram(QStringLiteral(QUILMAR_RS_PROGRAM),
            { "--data", Folder(QStringLiteral("rs")), "serve", "--listen", "127.0.0.1:0", "--auth", "127.0.0.1:1",
                "--relay-secret", c.File });
        EXPECT_EQ(run.ExitCode, 1) << c.Error;
        EXPECT_TRUE(run.Errors.contains(c.Error)) << run.Errors.constData();
    }
}

} // namespace
