// The repository server:
//   QuilmarRS [--data DIR] serve [--listen HOST:PORT] [--auth HOST:PORT] [--relay-secret FILE]
// The relay secret is the authentication server's "relay-secret" file, in
// its default data folder unless given.
#include "OxUCryptService.h"
#include "OxUQuilmarAuthServer.h"
#include "OxUQuilmarRSServer.h"
#include "OxUServerProgram.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    OxBlockStopSignals();
    QCoreApplication application(argc, argv);
    return OxRunServerProgram([&] {
        const TOxServerCommandLine line = OxParseServerCommandLine(application.arguments().mid(1));
        if (line.Words != QStringList { QStringLiteral("serve") }) {
            std::fprintf(stderr,
                "usage: QuilmarRS [--data DIR] serve [--listen HOST:PORT] [--auth HOST:PORT] [--relay-secret FILE]\n");
            return 2;
        }
        TOxServerDataFolder folder(QStringLiteral("QuilmarRS"), line.DataFolder);
        folder.Prepare(QStringLiteral("127.0.0.1:%1").arg(TOxQuilmarRSServer::DefaultPort));
        OxUseServerHive(folder);
        QString authHost;
        quint16 authPort = 0;
        OxSplitHostPort(line.Auth.isEmpty() ? QStringLiteral("127.0.0.1:65103") : line.Auth, authHost, authPort);
        OxConfigureQuilmarAPRelay(authHost, authPort);
        OxUseRelaySecretFile(line.RelaySecret.isEmpty() ? OxDefaultRelaySecretFile() : line.RelaySecret);
        TOxQMTLServerSettings settings;
        OxSplitHostPort(line.Listen.isEmpty() ? folder.Listen() : line.Listen, settings.ListenAddress, settings.Port);
        settings.TransportPassword = OxRepositoryServerTransportPassword();
        settings.BasicEnabled = folder.BasicEnabled();
        settings.SessionIdleMs = folder.SessionIdleMinutes() * 60 * 1000;
        TOxQuilmarRSServer server(settings, folder.Path(), authHost, authPort);
        server.Start();
        OxServeUntilStopped(QStringLiteral("QuilmarRS"), server);
        return 0;
    });
}
