/*
 * Looks up the package's users in a local SQLite file opened with a key, and creates that file
 * with its tables when asked. The directories have to be set first; changing one of them, or the
 * kind of session, closes an open connection. Prepare and FindUser open the database for their own
 * work and close it afterwards. Prepare turns SQLite errors into a last-error code, FindUser into
 * EOxSSPQuilmarUserDBError. A remote session can be set, but both creation and lookup refuse it.
 */
#include "OxUSSPQuilmarUserDB.h"

#include "OxSqlite.h"
#include "OxUCryptEngine.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>

const QString TOxSSPQuilmarUserDB::DatabaseFileName = QStringLiteral("SSPQuilmarUsers.db");
const QString TOxSSPQuilmarUserDB::UsersTable = QStringLiteral("SSPQuilmarUsers");
const QString TOxSSPQuilmarUserDB::GroupsTable = QStringLiteral("SSPQuilmarGroups");
const QString TOxSSPQuilmarUserDB::GroupMembersTable = QStringLiteral("SSPQuilmarGroupMembers");
const QString TOxSSPQuilmarUserDB::RemoteUserName = QStringLiteral("QuilmarUserDBUser");

namespace {

// Atomic, so that objects made on several threads at once still get different session names; the
// first is SSPQuilmarCred_1.
std::atomic<int> gSessionCounter { 0 };

const QString RemoteNotAvailable = QStringLiteral("The remote user database is not available.");

QString WithoutTrailingDelimiter(QString folder)
{
    // Turns "/data/db//" into "/data/db". The size test keeps a lone "/", which would otherwise
    // become an empty path, and that means no directory here.
    while (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\')))
        folder.chop(1);
    return folder;
}

// The IF NOT EXISTS clauses let the script run again on a finished database without touching its
// rows. The index on UserName is not unique, so the schema itself does not keep two users from
// having the same name.
const char* const SchemaSql = R"SQL(
CREATE TABLE IF NOT EXISTS SSPQuilmarUsers (
    Id TEXT NOT NULL PRIMARY KEY,
    UserName TEXT,
    Password TEXT,
    CreatedTimeStamp INTEGER,
    PasswordLastModifiedTimeStamp INTEGER,
    Disabled INTEGER,
    FullName TEXT,
    Descrip TEXT);
CREATE INDEX IF NOT EXISTS SSPQuilmarUsersUserNameIdx ON SSPQuilmarUsers (UserName COLLATE NOCASE);
CREATE TABLE IF NOT EXISTS SSPQuilmarGroups (
    Id TEXT NOT NULL PRIMARY KEY,
    GroupName TEXT,
    CreatedTimeStamp INTEGER,
    Disabled INTEGER,
    Descrip TEXT);
CREATE INDEX IF NOT EXISTS SSPQuilmarGroupsGroupNameIdx ON SSPQuilmarGroups (GroupName COLLATE NOCASE);
CREATE TABLE IF NOT EXISTS SSPQuilmarGroupMembers (
    GroupId TEXT NOT NULL,
    UserId TEXT,
    PRIMARY KEY (GroupId, UserId));
CREATE INDEX IF NOT EXISTS SSPQuilmarGroupMembersGroupIdIdx ON SSPQuilmarGroupMembers (GroupId);
CREATE INDEX IF NOT EXISTS SSPQuilmarGroupMembersUserIdIdx ON SSPQuilmarGroupMembers (UserId);
PRAGMA user_version = 1;
)SQL";

} // namespace

TOxSSPQuilmarUserDB::TOxSSPQuilmarUserDB()
    : FSessionName(QStringLiteral("SSPQuilmarCred_%1").arg(++gSessionCounter))
{
}

TOxSSPQuilmarUserDB::~TOxSSPQuilmarUserDB()
{
    Disconnect();
    OxSSPWipe(FRemotePassword);
}

void TOxSSPQuilmarUserDB::SetDirectory(const QString& directory)
{
    const QString folder = WithoutTrailingDelimiter(directory);
    // Compared after trimming, so the same folder written with a trailing delimiter does not cost
    // the connection.
    if (folder == FDirectory)
        return;
    // An open connection belongs to the file in the old folder; if it stayed, Connect would go on
    // using it.
    Disconnect();
    FDirectory = folder;
}

void TOxSSPQuilmarUserDB::SetPrivateDirectory(const QString& directory)
{
    if (directory == FPrivateDirectory)
        return;
    Disconnect();
    FPrivateDirectory = directory;
}

void TOxSSPQuilmarUserDB::SetRemoteSession(bool remote)
{
    if (remote != FRemoteSession)
        Disconnect();
    FRemoteSession = remote;
}

void TOxSSPQuilmarUserDB::SetRemotePassword(const QByteArray& password)
{
    OxSSPWipe(FRemotePassword);
    FRemotePassword = password;
    // Makes the copy this object's own, so that a later wipe overwrites these bytes and not a
    // fresh copy of a buffer shared with the caller.
    FRemotePassword.detach();
}

QString TOxSSPQuilmarUserDB::DatabaseFile() const
{
    // Empty without a directory; Connect takes that as nothing to open.
    return FDirectory.isEmpty() ? QString() : QDir(FDirectory).filePath(DatabaseFileName);
}

void TOxSSPQuilmarUserDB::Disconnect()
{
    FDatabase.reset();
}

// Answers false, without an exception, when no directory is set or when the file is missing and
// may not be created. An open connection is kept as it is, whatever create says.
bool TOxSSPQuilmarUserDB::Connect(bool create)
{
    if (FDatabase)
        return true;
    const QString file = DatabaseFile();
    if (file.isEmpty() || (!create && !QFileInfo(file).isFile()))
        return false;
    QByteArray password = TOxSSPQuilmarSecrets::TablePassword();
    const QString key = QString::fromUtf8(password);
    OxSSPWipe(password);
    TOxSqliteOpenFlags flags = create ? (sofReadWrite | sofCreate) : TOxSqliteOpenFlags(sofReadWrite);
    FDatabase = std::make_unique<TOxSqliteDatabase>(file, flags, key);
    return true;
}

bool TOxSSPQuilmarUserDB::UsersTableExists()
{
    // Needs an open connection, since FDatabase is used unchecked; callers test Connect first.
    TOxSqliteStatement statement(
        *FDatabase, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1"));
    statement.BindText(1, UsersTable);
    return statement.Step();
}

void TOxSSPQuilmarUserDB::CreateTables()
{
    // An immediate transaction takes the write lock at its start, so two processes preparing the
    // same file do not mix their steps. The tables and user_version take effect together at the
    // commit.
    TOxSqliteTransaction transaction(*FDatabase, stkImmediate);
    FDatabase->Exec(QString::fromLatin1(SchemaSql));
    transaction.Commit();
}

// Without create this is only a trial and answers true in every branch. With create, false comes
// with a last-error code that tells the cause.
bool TOxSSPQuilmarUserDB::Prepare(bool create)
{
    if (!create) {
        if (FRemoteSession || FDirectory.isEmpty() || !QFileInfo(FDirectory).isDir())
            return true;
        // Opens the database once with its key, so that a wrong key or a
        // damaged file shows at the start; the answer is success anyway.
        try {
            if (Connect(false))
                UsersTableExists();
        } catch (const EOxSqliteError&) {
        }
        Disconnect();
        return true;
    }
    // Creation fails for a remote session in either case; the code tells missing connection
    // settings apart from a complete but unsupported configuration.
    if (FRemoteSession) {
        if (FRemoteDatabaseName.isEmpty() || FRemoteHost.isEmpty()) {
            OxSetLastError(ERROR_INVALID_NAME);
            return false;
        }
        OxSetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (FDirectory.isEmpty() || FPrivateDirectory.isEmpty()) {
        OxSetLastError(ERROR_DIRECTORY);
        return false;
    }
    // The folders come before Connect, because SQLite creates a missing file but not a missing
    // folder. mkpath also succeeds for a folder that already exists.
    for (const QString& folder : { FDirectory, FPrivateDirectory }) {
        if (!QDir().mkpath(folder)) {
            OxSetLastError(ERROR_DIRECTORY);
            return false;
        }
    }
    try {
        Connect(true);
        CreateTables();
    } catch (const EOxSqliteError&) {
        Disconnect();
        OxSetLastError(ERROR_GEN_FAILURE);
        return false;
    }
    Disconnect();
    return true;
}

// Reads the rows one after another and stops at the first match, so of several rows with the same
// folded name only one is reported. On false, rec keeps its old content.
bool TOxSSPQuilmarUserDB::Search(const QString& userName, TOxSSPQuilmarUserRec& rec)
{
    // SQLite's NOCASE folds ASCII only, so the names are compared here.
    TOxSqliteStatement statement(*FDatabase,
        QStringLiteral("SELECT Id, UserName, Password, CreatedTimeStamp, PasswordLastModifiedTimeStamp, Disabled, "
                       "FullName, Descrip FROM SSPQuilmarUsers"));
    // Unicode case folding lets "JÖRG" find "jörg", which NOCASE would not.
    const QString folded = userName.toCaseFolded();
    while (statement.Step()) {
        if (statement.ColumnText(1).toCaseFolded() != folded)
            continue;
        rec.Id = statement.ColumnText(0);
        rec.UserName = statement.ColumnText(1);
        // Handed over as the column holds it; nothing is deciphered here.
        rec.Password = statement.ColumnText(2);
        rec.CreatedTimeStamp = TOxDateTime::FromMSecs(statement.ColumnInt64(3));
        rec.PasswordLastModifiedTimeStamp = TOxDateTime::FromMSecs(statement.ColumnInt64(4));
        // A disabled user is found like any other, so the caller has to look at this flag.
        rec.Disabled = statement.ColumnInt64(5) != 0;
        rec.FullName = statement.ColumnText(6);
        rec.Descrip = statement.ColumnText(7);
        return true;
    }
    return false;
}

bool TOxSSPQuilmarUserDB::FindUser(const QString& userName, TOxSSPQuilmarUserRec& rec)
{
    if (FRemoteSession)
        throw EOxSSPQuilmarUserDBError(RemoteNotAvailable);
    try {
        // The order matters: without a connection the chain ends before the calls that use
        // FDatabase. A missing file or table therefore means "not found" and raises nothing.
        const bool found = Connect(false)
            && UsersTableExists()
            // Each search reads the file as it is now; the second one finds a
            // row that another connection committed meanwhile.
            && (Search(userName, rec) || Search(userName, rec));
        Disconnect();
        return found;
    } catch (const EOxSqliteError& error) {
        // Closes before raising, so that the next lookup opens the file afresh.
        Disconnect();
        throw EOxSSPQuilmarUserDBError(error.Message());
    }
}
