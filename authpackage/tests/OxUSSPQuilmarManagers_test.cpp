/*
 * Exercises the credentials and context managers, the reading of the package's configuration, and
 * the user database in its remote and local forms. Settings travel from the registry into a
 * TOxSSPQuilmarConfig, and from there through the credentials manager's Configure into the
 * database. Where a test uses a hive, it is declared first, so that it is destroyed last and its
 * environment outlives the managers and databases.
 */
#include "OxUCryptEngine.h"
#include "OxUSSPQuilmarCred.h"
#include "OxUSSPQuilmarCtxt.h"
#include "OxUSSPQuilmarUserDB.h"
#include "support/OxQuilmarAPTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(OxUSSPQuilmarManagers, OneOfEachPerProcess)
{
    TOxSSPQuilmarCredMgr credentials;
    // The first manager is still alive here, so the second constructor has to throw; the text
    // compared is that of the exception.
    EXPECT_EQ(OxMessageOf<EOxSSPQuilmarException>([] { TOxSSPQuilmarCredMgr second; }),
        QStringLiteral("There can only be one instance of the Credentials Manager."));
    TOxSSPQuilmarContextMgr contexts(credentials);
    EXPECT_EQ(OxMessageOf<EOxSSPQuilmarException>([&] { TOxSSPQuilmarContextMgr second(credentials); }),
        QStringLiteral("There can only be one instance of the Context Manager."));
}

// Values of another type than the table's are not taken; the rest is.
TEST(OxUSSPQuilmarManagers, ConfigurationByType)
{
    TOxQuilmarAPTestHive hive;
    EXPECT_EQ(ReadQuilmarAPConfig().DBDirectory, QString()) << "no key";
    // An integer where text belongs: the field must stay empty instead of becoming "5".
    hive.WriteInteger(QStringLiteral("DBDirectory"), 5);
    hive.WriteString(QStringLiteral("TmpDirectory"), QStringLiteral("/tmp/x"));
    // The text "1" is no integer, so the flag stays false even though it looks like a yes.
    hive.WriteString(QStringLiteral("RemoteSession"), QStringLiteral("1"));
    hive.WriteInteger(QStringLiteral("RemotePort"), 12010);
    // Any type-correct value other than 0 or 1 is worth trying here: 7 has to read as true.
    hive.WriteInteger(QStringLiteral("UseQuilmarAuthService"), 7);
    hive.WriteString(QStringLiteral("AuthServerHostName"), QStringLiteral("auth.example"));
    // Text again in place of an integer, so the port must come out as 0 and not as 65103.
    hive.WriteString(QStringLiteral("AuthServerPort"), QStringLiteral("65103"));
    const TOxSSPQuilmarConfig config = ReadQuilmarAPConfig();
    EXPECT_EQ(config.DBDirectory, QString());
    EXPECT_EQ(config.TmpDirectory, QStringLiteral("/tmp/x"));
    EXPECT_FALSE(config.RemoteSession);
    EXPECT_EQ(config.RemotePort, 12010);
    EXPECT_TRUE(config.UseQuilmarAuthService);
    EXPECT_EQ(config.AuthServerHostName, QStringLiteral("auth.example"));
    EXPECT_EQ(config.AuthServerPort, 0u);
}

TEST(OxUSSPQuilmarManagers, RemoteSessionSettingsReachTheUserDatabase)
{
    TOxQuilmarAPTestHive hive;
    TOxSSPQuilmarCredMgr credentials;
    TOxSSPQuilmarConfig config;
    config.RemoteSession = true;
    config.RemoteHostName = QStringLiteral("db.example");
    config.RemotePort = 12005;
    credentials.Configure(config);
    // The callback returns a value, so only EXPECT macros fit in it; an ASSERT expands to a bare
    // return and would not compile.
    credentials.WithUserDB([](TOxSSPQuilmarUserDB& database) {
        EXPECT_TRUE(database.GetRemoteSession());
        // The configuration above names neither a user nor a password, yet the database must have
        // both.
        EXPECT_EQ(database.GetRemoteUser(), QStringLiteral("QuilmarUserDBUser"));
        EXPECT_TRUE(database.HasRemotePassword());
        EXPECT_EQ(database.GetRemoteHost(), QStringLiteral("db.example"));
        EXPECT_EQ(database.GetRemotePort(), 12005);
        return 0;
    });
    // A remote database needs its name; with it, there is no server to reach.
    EXPECT_FALSE(credentials.PrepareUserDB(true));
    // The last error is read straight after the failing call, before another call can replace it.
    EXPECT_EQ(OxGetLastError(), ERROR_INVALID_NAME);
    config.RemoteDatabaseName = QStringLiteral("Users");
    credentials.Configure(config);
    EXPECT_FALSE(credentials.PrepareUserDB(true));
    EXPECT_EQ(OxGetLastError(), ERROR_NOT_SUPPORTED);
    QByteArray password;
    QString errorText;
    // The missing server shows up as plError with a readable text, not as an unknown user.
    EXPECT_EQ(credentials.GetUserPassword("alice", password, errorText), plError);
    EXPECT_EQ(errorText, QStringLiteral("The remote user database is not available."));
}

TEST(OxUSSPQuilmarManagers, LocalUserDatabaseFolders)
{
    TOxQuilmarAPTestHive hive;
    TOxSSPQuilmarUserDB database;
    EXPECT_TRUE(database.SessionName().startsWith(QStringLiteral("SSPQuilmarCred_")));
    EXPECT_EQ(database.DatabaseName(), database.SessionName() + QStringLiteral("_DB"));
    // Without a folder nothing is made and nothing is found.
    EXPECT_TRUE(database.Prepare(false));
    // The same empty directory passes Prepare(false) above but fails Prepare(true), which must
    // also set the last error.
    EXPECT_FALSE(database.Prepare(true));
    EXPECT_EQ(OxGetLastError(), ERROR_DIRECTORY);
    TOxSSPQuilmarUserRec rec;
    EXPECT_FALSE(database.FindUser(QStringLiteral("alice"), rec));

    const QString folder = hive.Path(QStringLiteral("a/b/users"));
    // The trailing slash must be dropped, so "users/" and "users" name the same folder. None of
    // its parents exist yet.
    database.SetDirectory(folder + QStringLiteral("/"));
    EXPECT_EQ(database.GetDirectory(), folder);
    EXPECT_FALSE(database.Prepare(true)) << "no private folder";
    database.SetPrivateDirectory(hive.Path(QStringLiteral("a/tmp")));
    ASSERT_TRUE(database.Prepare(true));
    EXPECT_TRUE(QFileInfo(database.DatabaseFile()).isFile());
    EXPECT_TRUE(QFileInfo(hive.Path(QStringLiteral("a/tmp"))).isDir());
    // Prepared but still empty: a lookup has to miss without failing the test's later lookups.
    EXPECT_FALSE(database.FindUser(QStringLiteral("alice"), rec));

    // The row is written through a second connection while this database object is in use, and the
    // lookup below must see it. Stored as "Alice" and sought as "ALICE", the name matches
    // regardless of case and comes back as stored.
    OxAddQuilmarUser(folder, { QStringLiteral("Alice"), "pw", true });
    ASSERT_TRUE(database.FindUser(QStringLiteral("ALICE"), rec));
    EXPECT_EQ(rec.UserName, QStringLiteral("Alice"));
    EXPECT_TRUE(rec.Disabled);
    EXPECT_EQ(rec.FullName, QStringLiteral("Alice Full"));
    // A braced UUID has 32 hex digits, 4 hyphens and 2 braces, 38 characters in all.
    EXPECT_EQ(rec.Id.size(), 38);
    QByteArray plain;
    ASSERT_TRUE(TOxSSPQuilmarCredMgr::DecryptPassword(rec.Password, plain));
    EXPECT_EQ(plain, QByteArray("pw"));
    // Text that is not an encrypted password must be refused through the return value.
    EXPECT_FALSE(TOxSSPQuilmarCredMgr::DecryptPassword(QStringLiteral("bm53RITsrLJvb7itoaK="), plain));
}

} // namespace
