// The authentication server and the administration of its users:
//   QuilmarAuth [--data DIR] user add NAME        (password on standard input)
//   QuilmarAuth [--data DIR] group add NAME
//   QuilmarAuth [--data DIR] member add GROUP NAME
//   QuilmarAuth [--data DIR] serve [--listen HOST:PORT]
#include "OxUCryptService.h"
#include "OxUQuilmarAuthServer.h"
#include "OxUSSPQuilmarTypes.h"
#include "OxUServerProgram.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

int Usage()
{
    std::fprintf(stderr,
        "usage: QuilmarAuth [--data DIR] user add NAME | group add NAME | member add GROUP NAME | "
        "serve [--listen HOST:PORT]\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    OxBlockStopSignals();
    QCoreApplication application(argc, argv);
    return OxRunServerProgram([&] {
        const TOxServerCommandLine line = OxParseServerCommandLine(application.arguments().mid(1));
        const QStringList& words = line.Words;
        TOxServerDataFolder folder(QStringLiteral("QuilmarAuth"), line.DataFolder);
        folder.Prepare(QStringLiteral("127.0.0.1:%1").arg(TOxQuilmarAuthServer::DefaultPort));
        OxUseServerHive(folder);
        OxConfigureQuilmarAPLocal(folder.Path());
        if (words.value(0) == QLatin1String("serve") && words.size() == 1) {
            TOxQMTLServerSettings settings;
            OxSplitHostPort(
                line.Listen.isEmpty() ? folder.Listen() : line.Listen, settings.ListenAddress, settings.Port);
            settings.TransportPassword = TOxBuiltInSecrets::AuthServerTransportPassword();
            settings.RequireEncryption = true;
            settings.BasicEnabled = folder.BasicEnabled();
            settings.SessionIdleMs = folder.SessionIdleMinutes() * 60 * 1000;
            TOxQuilmarAuthServer server(settings, folder.Path());
            server.Start();
            OxServeUntilStopped(QStringLiteral("QuilmarAuth"), server);
            return 0;
        }
        TOxQuilmarUserStore store(folder.Path());
        store.Prepare();
        if (words.size() == 3 && words[0] == QLatin1String("user") && words[1] == QLatin1String("add")) {
            QByteArray password = OxReadPasswordLine();
            store.AddUser(words[2], password);
            OxSSPWipe(password);
            return 0;
        }
        if (words.size() == 3 && words[0] == QLatin1String("group") && words[1] == QLatin1String("add")) {
            store.AddGroup(words[2]);
            return 0;
        }
        if (words.size() == 4 && words[0] == QLatin1String("member") && words[1] == QLatin1String("add")) {
            store.AddMember(words[2], words[3]);
            return 0;
        }
        return Usage();
    });
}
