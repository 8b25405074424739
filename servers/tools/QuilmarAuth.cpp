// The authentication server and the administration of its users:
//   QuilmarAuth [--data DIR] user add NAME        (password asked, or on standard input)
//   QuilmarAuth [--data DIR] user password NAME   (the same)
//   QuilmarAuth [--data DIR] user list
//   QuilmarAuth [--data DIR] user disable NAME | user enable NAME | user remove NAME
//   QuilmarAuth [--data DIR] group add NAME
//   QuilmarAuth [--data DIR] member add GROUP NAME | member remove GROUP NAME
//   QuilmarAuth [--data DIR] serve [--listen HOST:PORT]
#include "OxUCryptService.h"
#include "OxUQuilmarAuthServer.h"
#include "OxUSSPQuilmarTypes.h"
#include "OxUSSPQuilmarUserDB.h"
#include "OxUServerProgram.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// Returns 2, which main hands on as the command's result, apart from the 0 of a command that
// worked.
int Usage()
{
    std::fprintf(stderr,
        "usage: QuilmarAuth [--data DIR] COMMAND\n"
        "  user add NAME | user password NAME    (password asked, or one line of standard input)\n"
        "  user list | user disable NAME | user enable NAME | user remove NAME\n"
        "  group add NAME | member add GROUP NAME | member remove GROUP NAME\n"
        "  serve [--listen HOST:PORT]\n");
    return 2;
}

// Compares the leading words and requires the exact total, so names after the command are counted
// but not checked: "user add bob" matches { "user", "add" } with 3, and a fourth word does not.
// The count must be at least the length of the command, because the words are indexed without
// another test.
bool Is(const QStringList& words, std::initializer_list<const char*> command, qsizetype count)
{
    if (words.size() != count)
        return false;
    qsizetype i = 0;
    for (const char* word : command)
        if (words[i++] != QLatin1String(word))
            return false;
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    // Comes before the application object, since threads inherit the signal mask of the thread
    // that starts them.
    OxBlockStopSignals();
    QCoreApplication application(argc, argv);
    // The commands report failure by throwing out of this function; a returned value is the exit
    // code.
    return OxRunServerProgram([&] {
        const TOxServerCommandLine line = OxParseServerCommandLine(application.arguments().mid(1));
        const QStringList& words = line.Words;
        TOxServerDataFolder folder(QStringLiteral("QuilmarAuth"), line.DataFolder);
        // The folder, the hive and the package are set up in this order for serving and
        // administration alike, before the command is even looked at.
        folder.Prepare(QStringLiteral("127.0.0.1:%1").arg(TOxQuilmarAuthServer::DefaultPort));
        OxUseServerHive(folder);
        OxConfigureQuilmarAPLocal(folder.Path());
        if (Is(words, { "serve" }, 1)) {
            TOxQMTLServerSettings settings;
            // An address on the command line goes before the one kept in the data folder.
            OxSplitHostPort(
                line.Listen.isEmpty() ? folder.Listen() : line.Listen, settings.ListenAddress, settings.Port);
            settings.TransportPassword = TOxBuiltInSecrets::AuthServerTransportPassword();
            settings.RequireEncryption = true;
            settings.BasicEnabled = folder.BasicEnabled();
            // Minutes to milliseconds: 30 gives 1800000.
            settings.SessionIdleMs = folder.SessionIdleMinutes() * 60 * 1000;
            TOxQuilmarAuthServer server(settings, folder.Path());
            // Set before Start, so the server has the relay addresses from its first connection.
            server.RelayAddresses = folder.RelayAddresses();
            server.Start();
            OxServeUntilStopped(QStringLiteral("QuilmarAuth"), server);
            return 0;
        }
        // The remaining commands work on the database directly, without a server. The store is
        // prepared first, so they also work on a new data folder.
        TOxQuilmarUserStore store(folder.Path());
        store.Prepare();
        if (Is(words, { "user", "add" }, 3) || Is(words, { "user", "password" }, 3)) {
            if (words[1] == QLatin1String("add")) {
                // Refused before a password is asked for.
                TOxSSPQuilmarUserPublicRec existing;
                if (store.UserByName(words[2], existing))
                    throw EOxQuilmarServerError(QStringLiteral("The user %1 already exists.").arg(words[2]));
            }
            QByteArray password = OxReadPassword(QStringLiteral("Password for %1: ").arg(words[2]), true);
            // The password is wiped on both ways out. A failure is thrown on afterwards, so its
            // message is not lost.
            try {
                if (words[1] == QLatin1String("add"))
                    store.AddUser(words[2], password);
                else
                    store.SetPassword(words[2], password);
            } catch (...) {
                OxSSPWipe(password);
                throw;
            }
            OxSSPWipe(password);
            return 0;
        }
        if (Is(words, { "user", "list" }, 2)) {
            for (const TOxSSPQuilmarUserPublicRec& user : store.Users()) {
                // The relay's own account lives among the users but is left out of the list,
                // whatever the case of its name.
                if (user.UserName.compare(TOxQuilmarUserStore::RelayUserName, Qt::CaseInsensitive) == 0)
                    continue;
                std::printf("%s%s\n", qPrintable(user.UserName), user.Disabled ? "  (disabled)" : "");
            }
            return 0;
        }
        if (Is(words, { "user", "disable" }, 3) || Is(words, { "user", "enable" }, 3)) {
            // One call serves both commands: "disable" passes true and "enable" false.
            store.SetUserDisabled(words[2], words[1] == QLatin1String("disable"));
            return 0;
        }
        if (Is(words, { "user", "remove" }, 3)) {
            store.RemoveUser(words[2]);
            return 0;
        }
        if (Is(words, { "group", "add" }, 3)) {
            store.AddGroup(words[2]);
            return 0;
        }
        // The group is the third word and the user the fourth, in adding and removing alike.
        if (Is(words, { "member", "add" }, 4)) {
            store.AddMember(words[2], words[3]);
            return 0;
        }
        if (Is(words, { "member", "remove" }, 4)) {
            store.RemoveMember(words[2], words[3]);
            return 0;
        }
        // Reached with no words, an unknown command or a wrong number of names.
        return Usage();
    });
}
