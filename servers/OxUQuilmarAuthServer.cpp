/*
 * Keeps users, groups and memberships in an SQLite database, answers look-ups about them over the
 * QMTL server base, and steps log-ons that a relay passes on through the security package. The
 * data folder is prepared and the hive chosen first, since the package's settings and secrets are
 * stored in that hive. Constructing the server then prepares the store. A request enters at
 * HandleRequest, is worked out by Serve or Relay, and goes back as a result code with fields
 * behind it. The connection threads share one store under one lock, while a log-on under way lives
 * in its relay session.
 */
#include "OxUQuilmarAuthServer.h"

#include "OxPlatformRegistry.h"
#include "OxSqlite.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUSSPIServerContext.h"
#include "OxUSSPQuilmarCred.h"
#include "OxUSSPQuilmarCtxt.h"
#include "OxUSSPQuilmarTypes.h"
#include "OxUSSPQuilmarUserDB.h"
#include "OxUWholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Data folder

namespace {

// In the INI file the part before the slash is the section, so these are entries under [Server].
const QString ListenKey = QStringLiteral("Server/Listen");
const QString BasicKey = QStringLiteral("Server/BasicEnabled");
const QString IdleKey = QStringLiteral("Server/SessionIdleMinutes");
// Prepare does not write this one, so until someone adds it RelayAddresses falls back to the
// loopback addresses.
const QString RelayFromKey = QStringLiteral("Server/RelayFrom");

// mkpath also succeeds for a folder that is already there, so the chmod tightens an existing
// folder as well. Only the last folder of the path gets mode 0700, not the parents made on the
// way.
void MakePrivateFolder(const QString& path)
{
    if (!QDir().mkpath(path) || ::chmod(QFile::encodeName(path).constData(), 0700) != 0)
        throw EOxQuilmarServerError(QStringLiteral("The folder %1 cannot be made.").arg(path));
}

} // namespace

TOxServerDataFolder::TOxServerDataFolder(const QString& serverName, const QString& folder)
{
    // A folder given by the caller is made absolute at once, so a later change of the working
    // directory does not move it.
    if (!folder.isEmpty()) {
        FPath = QDir(folder).absolutePath();
        return;
    }
    // Without a given folder the path follows the XDG rule: XDG_DATA_HOME when it is set and not
    // empty, otherwise .local/share in the home folder.
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    FPath = QDir(dataHome).filePath(QStringLiteral("HLV/Quilmar/") + serverName);
}

QString TOxServerDataFolder::FilePath(const QString& name) const
{
    return QDir(FPath).filePath(name);
}

// Can run at every start: folders that exist are kept, and only settings that are missing are
// written.
void TOxServerDataFolder::Prepare(const QString& defaultListen)
{
    // These checks come before anything is changed, because the steps below set the folder to mode
    // 0700, which would shut other users out of a folder that serves another purpose.
    const QFileInfo info(FPath);
    if (info.exists()) {
        if (!info.isDir())
            throw EOxQuilmarServerError(QStringLiteral("%1 is no folder.").arg(FPath));
        // A settings file marks the folder as ours. Hidden and system entries count too, so a
        // folder holding nothing but a dot file is not taken for an empty one.
        if (!QFileInfo::exists(SettingsFile())
            && !QDir(FPath).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            throw EOxQuilmarServerError(QStringLiteral("The folder %1 is not a server's data folder and not empty: "
                                                       "give --data a new or empty folder (for example one inside it).")
                                            .arg(FPath));
    }
    MakePrivateFolder(FPath);
    MakePrivateFolder(HivePath());
    const QString file = SettingsFile();
    {
        // The block ends the settings object before the chmod below, so its destructor cannot
        // write the file after the mode was set.
        QSettings settings(file, QSettings::IniFormat);
        // Each default is written only where the key is missing, so values edited by hand outlast
        // a restart.
        if (!settings.contains(ListenKey))
            settings.setValue(ListenKey, defaultListen);
        if (!settings.contains(BasicKey))
            settings.setValue(BasicKey, false);
        if (!settings.contains(IdleKey))
            settings.setValue(IdleKey, 30);
        // Writes now, so that status can report a failure here instead of the destructor meeting
        // it unnoticed.
        settings.sync();
        if (settings.status() != QSettings::NoError)
            throw EOxQuilmarServerError(QStringLiteral("The settings file %1 cannot be written.").arg(file));
    }
    if (::chmod(QFile::encodeName(file).constData(), 0600) != 0)
        throw EOxQuilmarServerError(QStringLiteral("The settings file %1 cannot be protected.").arg(file));
}

QString TOxServerDataFolder::Listen() const
{
    // Gives an empty text when the key is missing, which OxSplitHostPort refuses.
    return QSettings(SettingsFile(), QSettings::IniFormat).value(ListenKey).toString();
}

bool TOxServerDataFolder::BasicEnabled() const
{
    return QSettings(SettingsFile(), QSettings::IniFormat).value(BasicKey, false).toBool();
}

QStringList TOxServerDataFolder::RelayAddresses() const
{
    // QSettings reads an INI value with unquoted commas as a list, and toString would give nothing
    // for a list of several. So the value is taken as a list and joined again: "a, b" arrives as
    // two items and becomes "a b", and a value without commas is a list of one.
    const QString text = QSettings(SettingsFile(), QSettings::IniFormat)
                             .value(RelayFromKey, QStringLiteral("127.0.0.1 ::1"))
                             .toStringList()
                             .join(u' ');
    QStringList addresses;
    // Each word goes through QHostAddress and back into text, as the peer's address does in
    // ConnectionLimitFor and Relay, so two spellings of one IPv6 address compare equal.
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts))
        addresses << QHostAddress(word).toString();
    return addresses;
}

int TOxServerDataFolder::SessionIdleMinutes() const
{
    // Never less than one minute: zero, a negative number or text that is no number all give 1,
    // and a missing key gives 30.
    return qMax(1, QSettings(SettingsFile(), QSettings::IniFormat).value(IdleKey, 30).toInt());
}

// Splits at the last colon, so the colons within a bracketed IPv6 address do no harm: "[::1]:8080"
// gives port 8080 and, with the brackets dropped, host "::1". On failure it raises before host or
// port is touched.
void OxSplitHostPort(const QString& text, QString& host, quint16& port)
{
    const qsizetype colon = text.lastIndexOf(u':');
    // The colon must not be the first character, so ":80", which has no host, is refused, as is a
    // text without a colon.
    bool ok = colon > 0;
    const uint value = ok ? text.mid(colon + 1).toUInt(&ok) : 0;
    // The range is checked while the value is still wide; narrowed first, 65536 would pass as port
    // 0.
    if (!ok || value > 65535)
        throw EOxQuilmarServerError(QStringLiteral("\"%1\" is no HOST:PORT.").arg(text));
    host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    port = quint16(value);
}

void OxUseServerHive(const TOxServerDataFolder& folder)
{
    // This changes the environment of the whole process. ProtectHive reads the same variable, so
    // this call has to come before the secrets are stored and protected.
    qputenv(TRegistry::RootEnvironmentVariable, QFile::encodeName(folder.HivePath()));
}

namespace {

TRegistry OpenPackageKey()
{
    TRegistry registry(TRegRootKey::LocalMachine);
    if (!registry.OpenKey(QuilmarAPConfigKey, true))
        throw EOxQuilmarServerError(QStringLiteral("The security package's settings cannot be written."));
    return registry;
}

} // namespace

// Sets the package to look users up in the database itself. The flag is written here as well as in
// OxConfigureQuilmarAPRelay, so a hive once set up the other way is switched over.
void OxConfigureQuilmarAPLocal(const QString& databaseFolder)
{
    TRegistry registry = OpenPackageKey();
    registry.WriteString(QStringLiteral("DBDirectory"), databaseFolder + u'/');
    // Prepare of the user store gives the same tmp folder to the database as its private
    // directory; change the two together.
    registry.WriteString(QStringLiteral("TmpDirectory"), QDir(databaseFolder).filePath(QStringLiteral("tmp")));
    registry.WriteInteger(QStringLiteral("UseQuilmarAuthService"), 0);
}

// Sets the package to ask an authentication server instead. The folder values of a local setup
// stay in the hive; only the flag and the server's address are written.
void OxConfigureQuilmarAPRelay(const QString& authHost, quint16 authPort)
{
    TRegistry registry = OpenPackageKey();
    registry.WriteInteger(QStringLiteral("UseQuilmarAuthService"), 1);
    registry.WriteString(QStringLiteral("AuthServerHostName"), authHost);
    registry.WriteInteger(QStringLiteral("AuthServerPort"), authPort);
}

// Uses letters and digits only, so a secret can stand as a line of text in a file and come back
// unchanged from the trimming in ReadSecretFile.
QByteArray OxRandomSecret(int length)
{
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray secret(length, '\0');
    // The array's size counts the closing zero byte, so 63 less 1 leaves the 62 characters, and
    // bounded draws an index from 0 to 61 out of the system's generator.
    for (char& c : secret)
        c = Alphabet[QRandomGenerator::system()->bounded(int(sizeof Alphabet - 1))];
    return secret;
}

const QString OxRelaySecretFileName = QStringLiteral("relay-secret");

// Only puts the path together from the default data folder; nothing is made or checked. The store
// writes the secret into its database folder, so the two agree when that folder is this one.
QString OxDefaultRelaySecretFile()
{
    return TOxServerDataFolder(QStringLiteral("QuilmarAuth"), QString()).FilePath(OxRelaySecretFileName);
}

namespace {

// A missing, unreadable or blank file gives an empty result, which Prepare takes as a reason to
// make a new secret and OxUseRelaySecretFile as an error. The caller wipes what it gets.
QByteArray ReadSecretFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 256 bytes are read. The line end that WriteSecretFile adds is trimmed off again, so
    // it never becomes part of the password.
    QByteArray secret = file.read(256);
    QByteArray trimmed = secret.trimmed();
    OxSSPWipe(secret);
    return trimmed;
}

// Made with mode 0600 from the start, so no other user can ever open it,
// and replaced whole: a full disk keeps the secret before.
void WriteSecretFile(const QString& path, const QByteArray& secret)
{
    if (!OxTryWriteWholeFile(path, secret + '\n', TOxFileAccess::OwnerOnly))
        throw EOxQuilmarServerError(QStringLiteral("The file %1 cannot be written.").arg(path));
}

// The hive file that holds the package's secrets, readable by the owner
// alone.
void ProtectHive()
{
    // Without a hive folder in the environment nothing is done, and a chmod that fails raises
    // nothing.
    const QString root = qEnvironmentVariable(TRegistry::RootEnvironmentVariable);
    if (!root.isEmpty())
        ::chmod(QFile::encodeName(QDir(root).filePath(QStringLiteral("local-machine.ini"))).constData(), 0600);
}

} // namespace

// Copies the relay user's password from its file into the package's stored secrets. Run it after
// OxUseServerHive, or the secret lands in a different hive.
void OxUseRelaySecretFile(const QString& path)
{
    // stat follows symbolic links, so the mode judged below is that of the file the secret is
    // really read from.
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        throw EOxQuilmarServerError(
            QStringLiteral("The relay secret %1 cannot be read; the authentication server makes it in its data "
                           "folder at its first start (with that folder moved, give --relay-secret DIR/relay-secret).")
                .arg(path));
    // The mask keeps the permission bits of group and others: 0600 leaves 0 and passes, while 0640
    // leaves 0040 and is refused.
    if ((info.st_mode & 0077) != 0)
        throw EOxQuilmarServerError(
            QStringLiteral("The relay secret %1 is open to other users: make it mode 0600.").arg(path));
    QByteArray secret = ReadSecretFile(path);
    if (secret.isEmpty())
        throw EOxQuilmarServerError(QStringLiteral("The relay secret %1 is empty or unreadable.").arg(path));
    TOxSSPQuilmarSecrets::Store(TOxSSPQuilmarSecrets::RelayPasswordValue, secret);
    OxSSPWipe(secret);
    // Comes after Store, because storing writes to the hive file and may be what first makes it.
    ProtectHive();
}

// ---------------------------------------------------------------------------
// User store

const QString TOxQuilmarUserStore::AdministratorsGroupName = QStringLiteral("Administrators");
// Taken from the package's own context manager, so the account made here has the name used there.
const QString TOxQuilmarUserStore::RelayUserName = QString::fromLatin1(TOxSSPQuilmarContextMgr::BrokerUserName);

namespace {

// The package reads the same file through its own engine and closes it after
// each look-up, which on Linux drops every lock the process holds on the
// file: so no connection of ours stays open between calls either.
struct TCloseAfter {
    // A reference to the store's own pointer, so the connection is closed on every way out,
    // exceptions included. The store's public methods call each other, and the inner one's guard
    // closes the connection for the outer one too. So no statement and no result of Database() may
    // be held across a call to another public method.
    std::unique_ptr<TOxSqliteDatabase>& Database;
    ~TCloseAfter() { Database.reset(); }
};

} // namespace

TOxQuilmarUserStore::TOxQuilmarUserStore(const QString& folder)
    : FFolder(folder)
{
}

TOxQuilmarUserStore::~TOxQuilmarUserStore() = default;

// Opens the connection when it is first needed and hands out the same one until a TCloseAfter
// drops it. The password is read from the package's secrets at each opening.
TOxSqliteDatabase& TOxQuilmarUserStore::Database()
{
    if (!FDatabase) {
        QByteArray password = TOxSSPQuilmarSecrets::TablePassword();
        const QString text = QString::fromUtf8(password);
        OxSSPWipe(password);
        FDatabase = std::make_unique<TOxSqliteDatabase>(
            QDir(FFolder).filePath(TOxSSPQuilmarUserDB::DatabaseFileName), sofReadWrite, text);
        // The package opens the same file through its own engine, so a lock met here is waited for
        // up to 10 seconds instead of failing at once.
        FDatabase->SetBusyTimeout(10000);
    }
    return *FDatabase;
}

// The order matters: the keys must be stored before the database is made under them, and the
// database must exist before the group and the relay user can be added.
void TOxQuilmarUserStore::Prepare()
{
    MakePrivateFolder(FFolder);
    // Each secret with the length, in characters, that is made for it when it is missing.
    const std::pair<const QString*, int> keys[]
        = { { &TOxSSPQuilmarSecrets::TablePasswordValue, 8 }, { &TOxSSPQuilmarSecrets::ColumnKeyValue, 16 } };
    if (QFileInfo::exists(QDir(FFolder).filePath(TOxSSPQuilmarUserDB::DatabaseFileName))) {
        // Made when the keys were built into the program: this one carries
        // none, and nothing else opens it.
        for (const auto& [value, length] : keys)
            if (!TOxSSPQuilmarSecrets::IsStored(*value))
                throw EOxQuilmarServerError(
                    QStringLiteral("The user database in %1 was made with keys built into earlier programs, which "
                                   "this one does not carry: make a new data folder and add the users again.")
                        .arg(FFolder));
    } else {
        // No key built into the program protects a new database.
        for (const auto& [value, length] : keys) {
            // A key already stored is kept. A start that broke off between the two keys is thus
            // completed by the next one, and a new database made beside an old hive goes on with
            // the same keys.
            if (TOxSSPQuilmarSecrets::IsStored(*value))
                continue;
            QByteArray secret = OxRandomSecret(length);
            TOxSSPQuilmarSecrets::Store(*value, secret);
            OxSSPWipe(secret);
        }
        ProtectHive();
    }
    {
        // The block ends the package's database object before the store opens its own connection
        // further down. This step runs for an existing database too.
        TOxSSPQuilmarUserDB database;
        database.SetDirectory(FFolder);
        database.SetPrivateDirectory(QDir(FFolder).filePath(QStringLiteral("tmp")));
        if (!database.Prepare(true))
            throw EOxQuilmarServerError(QStringLiteral("The user database in %1 cannot be made.").arg(FFolder));
    }
    ::chmod(QFile::encodeName(QDir(FFolder).filePath(TOxSSPQuilmarUserDB::DatabaseFileName)).constData(), 0600);
    // Looked up by its fixed id, not by name, so a renamed group is still found; CreateSession
    // tests membership by the same id.
    TOxSSPQuilmarGroupRec group;
    if (!GroupById(OxQuilmarAdministratorsGroupId, group))
        AddGroup(AdministratorsGroupName, OxQuilmarAdministratorsGroupId);
    // The relay user has no password anyone else knows: a new one whenever
    // the secret file is missing (the first start, or an installation made
    // when the password was built in).
    const QString secretFile = QDir(FFolder).filePath(OxRelaySecretFileName);
    QByteArray secret = ReadSecretFile(secretFile);
    const bool made = secret.isEmpty();
    if (made) {
        secret = OxRandomSecret(16);
        WriteSecretFile(secretFile, secret);
    }
    TOxSSPQuilmarUserPublicRec relay;
    // There are three cases. Without the user, it is added with the secret, whether just made or
    // read from the file. With the user and a new secret, its password is replaced. With both in
    // place the database is left alone, so editing the file by itself does not change the password
    // stored here.
    if (!UserByName(RelayUserName, relay))
        AddUser(RelayUserName, secret);
    else if (made)
        SetPassword(RelayUserName, secret);
    OxSSPWipe(secret);
}

void TOxQuilmarUserStore::SetPassword(const QString& userName, const QByteArray& password)
{
    // Declared first so that it is destroyed last, after the statement that needs the connection.
    // UserByName has closed the connection by the time it returns, and Database() below opens it
    // again.
    const TCloseAfter closeAfter { FDatabase };
    if (password.isEmpty())
        throw EOxQuilmarServerError(QStringLiteral("An empty password is refused."));
    TOxSSPQuilmarUserPublicRec user;
    if (!UserByName(userName, user))
        throw EOxQuilmarServerError(QStringLiteral("There is no user %1.").arg(userName));
    TOxSqliteStatement update(Database(),
        QStringLiteral("UPDATE SSPQuilmarUsers SET Password = ?1, PasswordLastModifiedTimeStamp = ?2 WHERE Id = ?3"));
    // Stored in the form the package's credential manager makes, not as plain text.
    update.BindText(1, TOxSSPQuilmarCredMgr::EncryptPassword(password));
    update.BindInt64(2, TOxDateTime::FromDateTime(QDateTime::currentDateTimeUtc()).ToMSecs());
    // Goes by the id found, because the name given may differ in case from the stored one.
    update.BindText(3, user.UserId);
    update.Step();
}

void TOxQuilmarUserStore::RemoveUser(const QString& userName)
{
    const TCloseAfter closeAfter { FDatabase };
    TOxSSPQuilmarUserPublicRec user;
    if (!UserByName(userName, user))
        throw EOxQuilmarServerError(QStringLiteral("There is no user %1.").arg(userName));
    // Compares the name as stored, ignoring case, so no other spelling gets round the check.
    if (user.UserName.compare(RelayUserName, Qt::CaseInsensitive) == 0)
        throw EOxQuilmarServerError(QStringLiteral("The relay user %1 cannot be removed.").arg(user.UserName));
    // Fetched only after the last look-up: UserByName closes the connection, and a reference taken
    // earlier would point to a destroyed object.
    TOxSqliteDatabase& database = Database();
    // Both deletes belong to one transaction, so no membership is left behind for a user who is
    // gone. An immediate transaction takes the write lock at the start, not halfway through.
    TOxSqliteTransaction transaction(database, stkImmediate);
    for (const QString& sql : { QStringLiteral("DELETE FROM SSPQuilmarGroupMembers WHERE UserId = ?1 COLLATE NOCASE"),
             QStringLiteral("DELETE FROM SSPQuilmarUsers WHERE Id = ?1") }) {
        TOxSqliteStatement remove(database, sql);
        remove.BindText(1, user.UserId);
        remove.Step();
    }
    transaction.Commit();
}

void TOxQuilmarUserStore::RemoveMember(const QString& groupName, const QString& userName)
{
    const TCloseAfter closeAfter { FDatabase };
    TOxSSPQuilmarGroupRec group;
    if (!GroupByName(groupName, group))
        throw EOxQuilmarServerError(QStringLiteral("There is no group %1.").arg(groupName));
    TOxSSPQuilmarUserPublicRec user;
    if (!UserByName(userName, user))
        throw EOxQuilmarServerError(QStringLiteral("There is no user %1.").arg(userName));
    // A delete that matches no row would pass without a word, so membership is tested first to
    // give the caller an error.
    if (!IsMember(group.GroupId, user.UserId))
        throw EOxQuilmarServerError(QStringLiteral("%1 is no member of %2.").arg(user.UserName, group.GroupName));
    TOxSqliteStatement remove(Database(),
        QStringLiteral("DELETE FROM SSPQuilmarGroupMembers WHERE GroupId = ?1 COLLATE NOCASE AND UserId = ?2 "
                       "COLLATE NOCASE"));
    remove.BindText(1, group.GroupId);
    remove.BindText(2, user.UserId);
    remove.Step();
}

QList<TOxSSPQuilmarUserPublicRec> TOxQuilmarUserStore::Users()
{
    const TCloseAfter closeAfter { FDatabase };
    QStringList names;
    {
        // The names are collected and the statement ended before the records are read one by one.
        TOxSqliteStatement select(Database(), QStringLiteral("SELECT UserName FROM SSPQuilmarUsers ORDER BY UserName"));
        while (select.Step())
            names << select.ColumnText(0);
    }
    QList<TOxSSPQuilmarUserPublicRec> users;
    for (const QString& name : std::as_const(names)) {
        TOxSSPQuilmarUserPublicRec rec;
        // Calls ReadUser and not UserByName, whose guard would close the connection after every
        // name. A user removed since the names were listed is simply left out.
        if (ReadUser(QStringLiteral("UserName = ?1"), name, rec))
            users << rec;
    }
    return users;
}

QString TOxQuilmarUserStore::AddUser(const QString& userName, const QByteArray& password)
{
    const TCloseAfter closeAfter { FDatabase };
    // A colon parts the name from the password in Basic credentials, so a name containing one
    // could not be told apart there. Blank names are refused, but a valid one is stored as given,
    // without trimming.
    if (userName.trimmed().isEmpty() || userName.contains(u':'))
        throw EOxQuilmarServerError(QStringLiteral("\"%1\" is no valid user name.").arg(userName));
    if (password.isEmpty())
        throw EOxQuilmarServerError(QStringLiteral("An empty password is refused."));
    TOxSSPQuilmarUserPublicRec existing;
    if (UserByName(userName, existing))
        throw EOxQuilmarServerError(QStringLiteral("The user %1 already exists.").arg(userName));
    // Ids are stored in braces and upper case. UserById compares them exactly, so this form has to
    // be kept.
    const QString id = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    TOxSqliteStatement insert(Database(),
        QStringLiteral(
            "INSERT INTO SSPQuilmarUsers (Id, UserName, Password, CreatedTimeStamp, "
            "PasswordLastModifiedTimeStamp, Disabled, FullName, Descrip) VALUES (?1, ?2, ?3, ?4, ?4, 0, '', '')"));
    insert.BindText(1, id);
    insert.BindText(2, userName);
    insert.BindText(3, TOxSSPQuilmarCredMgr::EncryptPassword(password));
    // Bound once but used twice: ?4 fills both the creation stamp and the password's stamp, so the
    // two are equal for a new user.
    insert.BindInt64(4, TOxDateTime::FromDateTime(QDateTime::currentDateTimeUtc()).ToMSecs());
    insert.Step();
    return id;
}

QString TOxQuilmarUserStore::AddGroup(const QString& groupName, const QString& groupId)
{
    const TCloseAfter closeAfter { FDatabase };
    if (groupName.trimmed().isEmpty())
        throw EOxQuilmarServerError(QStringLiteral("\"%1\" is no valid group name.").arg(groupName));
    TOxSSPQuilmarGroupRec existing;
    if (GroupByName(groupName, existing))
        throw EOxQuilmarServerError(QStringLiteral("The group %1 already exists.").arg(groupName));
    // An id that is given is used as it stands; Prepare relies on this to make the administrators'
    // group under its fixed id.
    const QString id = groupId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithBraces).toUpper() : groupId;
    TOxSqliteStatement insert(Database(),
        QStringLiteral("INSERT INTO SSPQuilmarGroups (Id, GroupName, CreatedTimeStamp, Disabled, Descrip) "
                       "VALUES (?1, ?2, ?3, 0, '')"));
    insert.BindText(1, id);
    insert.BindText(2, groupName);
    insert.BindInt64(3, TOxDateTime::FromDateTime(QDateTime::currentDateTimeUtc()).ToMSecs());
    insert.Step();
    return id;
}

void TOxQuilmarUserStore::AddMember(const QString& groupName, const QString& userName)
{
    const TCloseAfter closeAfter { FDatabase };
    TOxSSPQuilmarGroupRec group;
    if (!GroupByName(groupName, group))
        throw EOxQuilmarServerError(QStringLiteral("There is no group %1.").arg(groupName));
    TOxSSPQuilmarUserPublicRec user;
    if (!UserByName(userName, user))
        throw EOxQuilmarServerError(QStringLiteral("There is no user %1.").arg(userName));
    // Unlike RemoveMember, which raises for someone who is no member, a row the table refuses as a
    // duplicate is passed over silently.
    TOxSqliteStatement insert(
        Database(), QStringLiteral("INSERT OR IGNORE INTO SSPQuilmarGroupMembers (GroupId, UserId) VALUES (?1, ?2)"));
    insert.BindText(1, group.GroupId);
    insert.BindText(2, user.UserId);
    insert.Step();
}

// Changes the stored flag only. CreateSession reads it when a session is made, so sessions that
// already exist keep the rights they got.
void TOxQuilmarUserStore::SetUserDisabled(const QString& userName, bool disabled)
{
    const TCloseAfter closeAfter { FDatabase };
    TOxSSPQuilmarUserPublicRec user;
    if (!UserByName(userName, user))
        throw EOxQuilmarServerError(QStringLiteral("There is no user %1.").arg(userName));
    TOxSqliteStatement update(Database(), QStringLiteral("UPDATE SSPQuilmarUsers SET Disabled = ?1 WHERE Id = ?2"));
    update.BindInt64(1, disabled ? 1 : 0);
    update.BindText(2, user.UserId);
    update.Step();
}

// The condition becomes part of the SQL text, so it must be a constant of this code with one ?1 in
// it; outside text goes in as the key, which is bound. There is no closing guard here: the calling
// method holds it. When nothing is found, the record stays as it was.
bool TOxQuilmarUserStore::ReadUser(const QString& where, const QString& key, TOxSSPQuilmarUserPublicRec& rec)
{
    TOxSqliteStatement select(Database(),
        QStringLiteral("SELECT Id, UserName, CreatedTimeStamp, Disabled, FullName, Descrip FROM SSPQuilmarUsers WHERE ")
            + where);
    select.BindText(1, key);
    if (!select.Step())
        return false;
    // The column numbers follow the order of the select list above and have to change with it.
    rec.UserId = select.ColumnText(0);
    rec.UserName = select.ColumnText(1);
    rec.CreatedTimeStamp = TOxDateTime::FromMSecs(select.ColumnInt64(2));
    rec.Disabled = select.ColumnInt64(3) != 0;
    rec.FullName = select.ColumnText(4);
    rec.Descrip = select.ColumnText(5);
    return true;
}

// The counterpart of ReadUser, with the same rules for the condition and for closing. Groups have
// no full name, so the description is column 4 here, not 5.
bool TOxQuilmarUserStore::ReadGroup(const QString& where, const QString& key, TOxSSPQuilmarGroupRec& rec)
{
    TOxSqliteStatement select(Database(),
        QStringLiteral("SELECT Id, GroupName, CreatedTimeStamp, Disabled, Descrip FROM SSPQuilmarGroups WHERE ")
            + where);
    select.BindText(1, key);
    if (!select.Step())
        return false;
    rec.GroupId = select.ColumnText(0);
    rec.GroupName = select.ColumnText(1);
    rec.CreatedTimeStamp = TOxDateTime::FromMSecs(select.ColumnInt64(2));
    rec.Disabled = select.ColumnInt64(3) != 0;
    rec.Descrip = select.ColumnText(4);
    return true;
}

bool TOxQuilmarUserStore::UserById(const QString& id, TOxSSPQuilmarUserPublicRec& rec)
{
    const TCloseAfter closeAfter { FDatabase };
    return ReadUser(QStringLiteral("Id = ?1"), id, rec);
}

// NOCASE folds only the letters A to Z. The second query runs only when the first finds nothing,
// and leaves the folding to the database's lower function.
bool TOxQuilmarUserStore::UserByName(const QString& name, TOxSSPQuilmarUserPublicRec& rec)
{
    const TCloseAfter closeAfter { FDatabase };
    // The package finds its users ignoring case; names stay unique so.
    return ReadUser(QStringLiteral("UserName = ?1 COLLATE NOCASE"), name, rec)
        || ReadUser(QStringLiteral("lower(UserName) = lower(?1)"), name, rec);
}

bool TOxQuilmarUserStore::GroupById(const QString& id, TOxSSPQuilmarGroupRec& rec)
{
    const TCloseAfter closeAfter { FDatabase };
    return ReadGroup(QStringLiteral("Id = ?1 COLLATE NOCASE"), id, rec);
}

bool TOxQuilmarUserStore::GroupByName(const QString& name, TOxSSPQuilmarGroupRec& rec)
{
    const TCloseAfter closeAfter { FDatabase };
    return ReadGroup(QStringLiteral("GroupName = ?1 COLLATE NOCASE"), name, rec);
}

// The row's existence is the answer. Neither id is checked against its own table, and disabled
// users or groups still count; callers who care test that themselves.
bool TOxQuilmarUserStore::IsMember(const QString& groupId, const QString& userId)
{
    const TCloseAfter closeAfter { FDatabase };
    TOxSqliteStatement select(Database(),
        QStringLiteral("SELECT 1 FROM SSPQuilmarGroupMembers WHERE GroupId = ?1 COLLATE NOCASE "
                       "AND UserId = ?2 COLLATE NOCASE"));
    select.BindText(1, groupId);
    select.BindText(2, userId);
    return select.Step();
}

// ---------------------------------------------------------------------------
// Wire records

namespace {

// The stamp travels as a little-endian double of 8 bytes whatever the machine's byte order; with
// its count in front the field takes 12 bytes.
QByteArray StampField(TOxDateTime stamp)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian<double>(stamp.Value(), bytes.data());
    return OxQMTLField(bytes);
}

// An empty text still sends its count of 0, so the fields after it keep their places.
QByteArray TextField(const QString& text)
{
    return OxQMTLField(text.toUtf8());
}

} // namespace

// The reader tells fields apart by position alone, so their order and number are part of the
// protocol. The disabled flag is a field of a single byte, 5 bytes with its count.
QByteArray OxQuilmarUserRecFields(const TOxSSPQuilmarUserPublicRec& rec)
{
    return TextField(rec.UserId) + TextField(rec.UserName) + StampField(rec.CreatedTimeStamp)
        + OxQMTLField(QByteArray(1, rec.Disabled ? '\x01' : '\x00')) + TextField(rec.FullName) + TextField(rec.Descrip);
}

// Laid out like a user's record but without the full name, so one cannot be read as the other.
QByteArray OxQuilmarGroupRecFields(const TOxSSPQuilmarGroupRec& rec)
{
    return TextField(rec.GroupId) + TextField(rec.GroupName) + StampField(rec.CreatedTimeStamp)
        + OxQMTLField(QByteArray(1, rec.Disabled ? '\x01' : '\x00')) + TextField(rec.Descrip);
}

// ---------------------------------------------------------------------------
// Server

namespace {

class TOxQuilmarAuthSession : public TOxQMTLServerSession {
public:
    // The log-on the relay user is passing through, one at a time.
    std::unique_ptr<TOxSSPIServerLogon> Relayed;
};

// The first number in a request's body picks one of these. Clients send the values, so they must
// not be renumbered.
constexpr qint32 RequestCurrentUserId = 2;
constexpr qint32 RequestForwardToken = 203;
constexpr qint32 RequestUserById = 210;
constexpr qint32 RequestUserByName = 211;
constexpr qint32 RequestGroupById = 220;
constexpr qint32 RequestGroupByName = 221;
constexpr qint32 RequestGroupMembership = 232;

// Raised for a request number Serve does not know; HandleRequest turns it into qarInvalidMessage.
class EOxInvalidClientMessage : public Exception {
public:
    using Exception::Exception;
};

// Result codes other than OK travel as this exception through Serve.
class EOxAuthResult : public Exception {
public:
    // The message is just the number as text; HandleRequest answers with Code and sends no text.
    explicit EOxAuthResult(qint32 code)
        : Exception(QString::number(code))
        , Code(code)
    {
    }
    qint32 Code;
};

} // namespace

namespace {

// Takes the settings by value so that the name can be set inside the initializer list, before the
// base class receives them.
TOxQMTLServerSettings Named(TOxQMTLServerSettings settings, const QString& name)
{
    settings.LogName = name;
    return settings;
}

} // namespace

TOxQuilmarAuthServer::TOxQuilmarAuthServer(TOxQMTLServerSettings settings, const QString& databaseFolder)
    : TOxQMTLServer(Named(std::move(settings), QStringLiteral("QuilmarAuth")))
    , FStore(databaseFolder)
    , FRelayThrottle({}, RelayFreeFailures)
{
    // Done in the constructor, so a store that cannot be prepared raises before the server ever
    // listens.
    FStore.Prepare();
}

TOxQuilmarAuthServer::~TOxQuilmarAuthServer()
{
    // Stopping cannot be left to the base destructor: by then the store and this class's
    // HandleRequest would be gone while connection threads might still be using them.
    Stop();
}

std::shared_ptr<TOxQMTLServerSession> TOxQuilmarAuthServer::CreateSession(const QString& userName)
{
    auto session = std::make_shared<TOxQuilmarAuthSession>();
    // The repository server's relay (a session for each of its users) and
    // the administrators are held to no user's limits.
    if (userName.compare(TOxQuilmarUserStore::RelayUserName, Qt::CaseInsensitive) == 0) {
        session->Privileged = true;
        return session;
    }
    // Each store method opens and closes the store's one connection, so two threads inside it at
    // once would close it under each other.
    std::lock_guard lock(FStoreLock);
    TOxSSPQuilmarUserPublicRec user;
    // The order counts: the look-up fills the record that the next two tests read. A user who is
    // not found, is disabled or is no member still gets a session, only without the privilege.
    session->Privileged = FStore.UserByName(userName, user) && !user.Disabled
        && FStore.IsMember(OxQuilmarAdministratorsGroupId, user.UserId);
    return session;
}

int TOxQuilmarAuthServer::ConnectionLimitFor(const QString& peer)
{
    // All users of a relay arrive from its one address, so that address may use every connection
    // the server has instead of the share of a single address.
    return RelayAddresses.contains(QHostAddress(peer).toString()) ? Settings().MaxConnections
                                                                  : TOxQMTLServer::ConnectionLimitFor(peer);
}

void TOxQuilmarAuthServer::HandleRequest(TOxQMTLServerCall& call)
{
    // Serve fills a separate buffer, so whatever it wrote before raising is dropped and an error
    // answer holds only its code and, for a server exception, the message.
    QByteArray answer;
    try {
        Serve(call, answer);
        call.Answer = OxQMTLIntField(qarOK) + answer;
    } catch (const EOxAuthResult& result) {
        call.Answer = OxQMTLIntField(result.Code);
    } catch (const EOxInvalidClientMessage&) {
        call.Answer = OxQMTLIntField(qarInvalidMessage);
    } catch (const EOxRTLIOException&) {
        // A field that does not read is the client's fault, not the link's.
        call.Answer = OxQMTLIntField(qarInvalidMessage);
    } catch (const std::exception& error) {
        call.Answer = OxQMTLIntField(qarServerException) + TextField(QString::fromUtf8(error.what()));
    }
}

void TOxQuilmarAuthServer::Serve(TOxQMTLServerCall& call, QByteArray& answer)
{
    TOxQMTLFieldReader& request = call.Request();
    const qint32 number = request.Int();
    // Handled before the store's lock is taken: Relay may pause for seconds after failed log-ons,
    // and holding the lock meanwhile would stall every look-up.
    if (number == RequestForwardToken) {
        Relay(call, answer);
        return;
    }
    std::lock_guard lock(FStoreLock);
    TOxSSPQuilmarUserPublicRec user;
    TOxSSPQuilmarGroupRec group;
    switch (number) {
    case RequestCurrentUserId:
        // A user removed since logging on is answered with qarNotFound, although the session still
        // lives.
        if (!FStore.UserByName(call.Session().UserName, user))
            throw EOxAuthResult(qarNotFound);
        answer = TextField(user.UserId);
        return;
    case RequestUserById:
    case RequestUserByName: {
        const QString key = request.Text();
        // The same request number picks both the query and, through the case labels, the shape of
        // the answer. An id must match exactly, while a name is found ignoring case.
        if (!(number == RequestUserById ? FStore.UserById(key, user) : FStore.UserByName(key, user)))
            throw EOxAuthResult(qarNotFound);
        answer = OxQuilmarUserRecFields(user);
        return;
    }
    case RequestGroupById:
    case RequestGroupByName: {
        const QString key = request.Text();
        if (!(number == RequestGroupById ? FStore.GroupById(key, group) : FStore.GroupByName(key, group)))
            throw EOxAuthResult(qarNotFound);
        answer = OxQuilmarGroupRecFields(group);
        return;
    }
    case RequestGroupMembership: {
        // Read in two statements because the order matters on the wire: the group's id comes
        // first, and C++ does not fix the order in which arguments of one call are worked out.
        const QString groupId = request.Text();
        const QString userId = request.Text();
        // An unknown group or user is answered with qarNotFound, so a plain 0 means that both
        // exist and the user is no member.
        if (!FStore.GroupById(groupId, group) || !FStore.UserById(userId, user))
            throw EOxAuthResult(qarNotFound);
        answer = OxQMTLField(QByteArray(1, FStore.IsMember(groupId, userId) ? '\x01' : '\x00'));
        return;
    }
    default:
        throw EOxInvalidClientMessage(QStringLiteral("Unknown request %1").arg(number));
    }
}

// Carries out one step of somebody else's log-on; the state between steps stays in the relay's
// session. The message's number is read from bytes 12 to 15 of the token, hence the test for at
// least 16 bytes before it is looked at.
void TOxQuilmarAuthServer::Relay(TOxQMTLServerCall& call, QByteArray& answer)
{
    // The cast holds because CreateSession makes every session of this server as a
    // TOxQuilmarAuthSession.
    auto& session = static_cast<TOxQuilmarAuthSession&>(call.Session());
    // Only the repository server's relay may log others on, and only from
    // where that server runs.
    const bool fromRelayAddress = RelayAddresses.contains(QHostAddress(session.PeerAddress).toString());
    if (session.UserName.compare(TOxQuilmarUserStore::RelayUserName, Qt::CaseInsensitive) != 0 || !fromRelayAddress) {
        OxServerLog(QStringLiteral("QuilmarAuth: relay request of \"%1\" from %2 refused")
                        .arg(session.UserName.left(64), session.PeerAddress));
        throw EOxAuthResult(qarAccessDenied);
    }
    // A token longer than the limit raises EOxRTLIOException, which HandleRequest answers as an
    // invalid message.
    const QByteArray token = call.Request().Field(int(QuilmarMaxToken));
    call.Replayable = true;
    const QString claimed = QString::fromUtf8(OxQuilmarTokenUserName(token));
    // The claimed name is not proven yet and serves only for slowing down and for the log. As all
    // relayed users share the relay's address, the name is what keeps their keys apart.
    const QString key = TOxLogonThrottle::Key(session.PeerAddress, claimed);
    // The pause owed for earlier failures comes before the token is tried, so a right password
    // waits as long as a wrong one.
    if (!claimed.isEmpty())
        Pause(FRelayThrottle.PauseFor(key));
    // A first message starts a new log-on, whatever was left of the last.
    if (!session.Relayed
        || (token.size() >= 16
            && OxQuilmarMessage::ReadInt(reinterpret_cast<const unsigned char*>(token.constData()) + 12, false) == 1))
        session.Relayed = std::make_unique<TOxSSPIServerLogon>();
    QByteArray output;
    qint32 status;
    QString userName;
    try {
        switch (session.Relayed->Step(token, output)) {
        case scsContinue:
            // The log-on stays in the session for the next token. The answer has three fields
            // here: status, the token for the client and an empty user name.
            answer = OxQMTLIntField(SEC_I_CONTINUE_NEEDED) + OxQMTLField(output) + TextField(QString());
            return;
        case scsComplete:
            status = SEC_E_OK;
            userName = QString::fromUtf8(session.Relayed->UserName());
            break;
        default:
            status = SEC_E_LOGON_DENIED;
            break;
        }
    } catch (const EOxSSPIException& error) {
        // An exception without a status would otherwise leave 0, which reads as SEC_E_OK, and a
        // failed log-on would count as a success.
        status = error.Status() != 0 ? error.Status() : SEC_E_INTERNAL_ERROR;
    }
    // Reached only when the log-on is over, well or badly; the next token then starts with a fresh
    // one.
    session.Relayed.reset();
    if (status == SEC_E_OK) {
        FRelayThrottle.Succeeded(key);
    } else {
        FRelayThrottle.Failed(key);
        // Logs the claimed name, since the proven one is empty after a failure, and cuts it to 64
        // characters because the client chooses its length.
        OxServerLog(QStringLiteral("QuilmarAuth: failed relayed log-on of \"%1\" through %2")
                        .arg(claimed.left(64), session.PeerAddress));
        // Asked for again after Failed, so the pause already takes this failure into account.
        Pause(FRelayThrottle.PauseFor(key));
    }
    // A finished log-on has two fields, status and user name, against three while it goes on, so
    // the reader must look at the status first. The result code in front says only that the
    // request was served: a refused log-on still arrives behind qarOK.
    answer = OxQMTLIntField(status) + TextField(userName);
}
