// server_limits_bench [rounds] [drops]: the repository server and the
// authentication server on 127.0.0.1 with their own settings, while one
// ordinary user presses on them: how long an administrator's connection,
// log-on and first read take (target: under 1 s in every round), with the
// spread of the rounds (3 unless given), beside the same with nobody
// pressing (quiet).
//   held: before each round the user logs on 8 connections more than he may
//         hold and keeps every one open and idle;
//   dropped: before each round the user logs on, sends one request and drops
//         the connection, drops times over (150 unless given: past the
//         sessions he may hold).
#include "OxTestSupport.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUObjectPool.h"
#include "support/OxRawCvCall.h"
#include "support/OxServersTestSupport.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<TOxRawQMTLClient> Connect(TOxRSFixture& rs)
{
    return std::make_unique<TOxRawQMTLClient>(
        QStringLiteral("127.0.0.1"), rs.Server().Port(), OxRepositoryServerTransportPassword());
}

// The administrator's connection, log-on and read of the root, in
// milliseconds; negative when one of them failed.
double AdministratorMs(TOxRSFixture& rs)
{
    QElapsedTimer wall;
    wall.start();
    const auto client = Connect(rs);
    const QByteArray session = client->Logon("alice", "alice-pw");
    if (session.isEmpty()) {
        std::fprintf(stderr, "the administrator's log-on was refused\n");
        return -1;
    }
    // As the program opens a repository: the root's id, then its record.
    TOxCvShape<TOxCvOp::GetRootItemId>::Answer rootId;
    TOxCvShape<TOxCvOp::ReadItemRec>::Answer root;
    qint32 result = OxRawCvCall<TOxCvOp::GetRootItemId>(*client, session, {}, &rootId);
    if (result == 0)
        result = OxRawCvCall<TOxCvOp::ReadItemRec>(*client, session, { rootId.Value }, &root);
    if (result != 0 || !root.Found) {
        std::fprintf(stderr, "the administrator's read answered %d (root %s, found %d)\n", result,
            qPrintable(rootId.Value), int(root.Found));
        return -1;
    }
    return double(wall.nsecsElapsed()) / 1e6;
}

void Print(const char* name, std::vector<double> ms, const QString& state)
{
    const bool failed = std::any_of(ms.begin(), ms.end(), [](double value) { return value < 0; });
    std::sort(ms.begin(), ms.end());
    std::printf(
        "%-8s administrator in: median %.1f ms, all %.1f-%.1f ms over %zu rounds%s (target < 1000 ms: %s); %s\n", name,
        ms[ms.size() / 2], ms.front(), ms.back(), ms.size(), failed ? ", some refused" : "",
        !failed && ms.back() < 1000 ? "met" : "MISSED", qPrintable(state));
}

} // namespace

int main(int argc, char* argv[])
{
    OxPrepareHeap();
    OxEnsureCoreApplication();
    const int rounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 3;
    const int drops = argc > 2 ? qMax(0, QByteArray(argv[2]).toInt()) : 150;
    TOxRSFixture rs;
    if (!rs.IsRunning()) {
        std::fprintf(stderr, "servers did not start: %s\n", qPrintable(rs.ErrorText()));
        return 1;
    }
    // A new repository gets its root and system folders with the first
    // session that checks rights: an ordinary user's.
    {
        const auto client = Connect(rs);
        const QByteArray session = client->Logon("bob", "bob-pw");
        OxRawCvCall<TOxCvOp::GetRootItemId>(*client, session, {});
    }
    AdministratorMs(rs);
    const TOxQMTLServerSettings& settings = rs.Server().Settings();
    std::printf("settings: %d connections (%d kept for administrators), %d a user, %d sessions a user\n",
        settings.MaxConnections, settings.ReservedConnections, settings.MaxConnectionsPerUser,
        settings.MaxSessionsPerUser);

    // The floor: the same on the same servers with nobody pressing.
    std::vector<double> quietMs;
    for (int round = 0; round < rounds; ++round)
        quietMs.push_back(AdministratorMs(rs));
    Print("quiet", quietMs, QStringLiteral("%1 connections open at the server").arg(rs.Server().ConnectionCount()));

    // The user's connections, the newest last; those the server closed to
    // make room are let go by the client too, so that the process (both
    // ends live in it) keeps descriptors for the server.
    std::deque<std::unique_ptr<TOxRawQMTLClient>> held;
    std::vector<double> heldMs;
    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < settings.MaxConnectionsPerUser + 8; ++i) {
            held.push_back(Connect(rs));
            if (held.back()->Logon("bob", "bob-pw").isEmpty())
                ++refused;
            while (int(held.size()) > settings.MaxConnectionsPerUser)
                held.pop_front();
        }
        heldMs.push_back(AdministratorMs(rs));
    }
    Print("held", heldMs,
        QStringLiteral("%1 connections open at the server, %2 of the user's log-ons refused")
            .arg(rs.Server().ConnectionCount())
            .arg(refused));
    held.clear();

    std::vector<double> droppedMs;
    refused = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < drops; ++i) {
            const auto client = Connect(rs);
            const QByteArray session = client->Logon("bob", "bob-pw");
            if (session.isEmpty()) {
                ++refused;
                continue;
            }
            OxRawCvCall<TOxCvOp::GetRootItemId>(*client, session, {});
        }
        droppedMs.push_back(AdministratorMs(rs));
    }
    Print("dropped", droppedMs,
        QStringLiteral("%1 sessions and %2 agent sessions at the server, %3 of the user's log-ons refused")
            .arg(rs.Server().SessionCount())
            .arg(rs.Server().Agent().GetSessionCount())
            .arg(refused));
    return 0;
}
