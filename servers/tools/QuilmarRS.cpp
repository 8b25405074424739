// The repository server:
//   QuilmarRS [--data DIR] serve [--listen HOST:PORT] [--auth HOST:PORT] [--relay-secret FILE]
//   QuilmarRS [--data DIR] [--auth HOST:PORT] [--relay-secret FILE] grant GROUP RIGHTS
//     RIGHTS: read,write,create,delete (any of them, comma-separated), all or none
// The relay secret is the authentication server's "relay-secret" file, in
// its default data folder unless given; the one given last is kept.
#include "OxUCryptService.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUObjectPool.h"
#include "OxUQuilmarAuthServer.h"
#include "OxUQuilmarRSServer.h"
#include "OxUSSPQuilmarTypes.h"
#include "OxUServerProgram.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace {

int Usage()
{
    std::fprintf(stderr,
        "usage: QuilmarRS [--data DIR] serve [--listen HOST:PORT] [--auth HOST:PORT] [--relay-secret FILE]\n"
        "       QuilmarRS [--data DIR] [--auth HOST:PORT] [--relay-secret FILE] grant GROUP "
        "read,write,create,delete|all|none\n");
    return 2;
}

std::optional<quint32> ParseRights(const QString& text)
{
    if (text == QLatin1String("none"))
        return 0;
    if (text == QLatin1String("all"))
        return OxAccessRead | OxAccessWrite | OxAccessCreate | OxAccessDelete;
    quint32 rights = 0;
    for (const QString& word : text.split(QLatin1Char(','))) {
        if (word == QLatin1String("read"))
            rights |= OxAccessRead;
        else if (word == QLatin1String("write"))
            rights |= OxAccessWrite;
        else if (word == QLatin1String("create"))
            rights |= OxAccessCreate;
        else if (word == QLatin1String("delete"))
            rights |= OxAccessDelete;
        else
            return std::nullopt;
    }
    return rights;
}

} // namespace

int main(int argc, char* argv[])
{
    OxPrepareHeap();
    OxBlockStopSignals();
    QCoreApplication application(argc, argv);
    return OxRunServerProgram([&] {
        const TOxServerCommandLine line = OxParseServerCommandLine(application.arguments().mid(1));
        const bool serve = line.Words == QStringList { QStringLiteral("serve") };
        const bool grant = line.Words.size() == 3 && line.Words[0] == QLatin1String("grant");
        const std::optional<quint32> rights = grant ? ParseRights(line.Words[2]) : std::nullopt;
        if (!serve && !rights)
            return Usage();
        TOxServerDataFolder folder(QStringLiteral("QuilmarRS"), line.DataFolder);
        folder.Prepare(QStringLiteral("127.0.0.1:%1").arg(TOxQuilmarRSServer::DefaultPort));
        OxUseServerHive(folder);
        QString authHost;
        quint16 authPort = 0;
        OxSplitHostPort(line.Auth.isEmpty() ? QStringLiteral("127.0.0.1:65103") : line.Auth, authHost, authPort);
        OxConfigureQuilmarAPRelay(authHost, authPort);
        // Without a file named, the authentication server's default one; when
        // that is not there (its data folder moved), the secret this server
        // was given last, kept in its own data folder.
        if (!line.RelaySecret.isEmpty())
            OxUseRelaySecretFile(line.RelaySecret);
        else if (QFileInfo::exists(OxDefaultRelaySecretFile())
            || !TOxSSPQuilmarSecrets::IsStored(TOxSSPQuilmarSecrets::RelayPasswordValue))
            OxUseRelaySecretFile(OxDefaultRelaySecretFile());
        TOxQMTLServerSettings settings;
        OxSplitHostPort(line.Listen.isEmpty() ? folder.Listen() : line.Listen, settings.ListenAddress, settings.Port);
        settings.TransportPassword = OxRepositoryServerTransportPassword();
        settings.BasicEnabled = folder.BasicEnabled();
        settings.SessionIdleMs = folder.SessionIdleMinutes() * 60 * 1000;
        TOxQuilmarRSServer server(settings, folder.Path(), authHost, authPort);
        if (grant) {
            server.GrantGroup(line.Words[1], *rights);
            return 0;
        }
        server.Start();
        OxServeUntilStopped(QStringLiteral("QuilmarRS"), server);
        return 0;
    });
}
