// server_bench [round trips] [tree items] [clients,...] [rounds]: one item
// read over the real servers on 127.0.0.1, plain and encrypted, beside a raw
// loopback echo of the same bytes: after a warm-up block of each (not
// counted), 60 rounds in which the three take turns (the order rotating from
// round to round), a block each, with the median and spread of the rounds'
// ratios in wall time and in processor time, the client's and the server's
// side apart (targets: plain >= 40% of the echo, encrypted >= 70% of plain;
// 0 round trips leaves them out); small commits (an item each) by 1, 4 and 16 clients
// at once (or the counts given), each over its own session, three runs each (or the rounds given), with the total rate,
// the spread of a commit's time and the process's processor time a commit (targets at 16: the total at least that of
// one client, p95 under 50 ms; the counts run in turn, round after round); then repository_bench's tree (10,000 items,
// 0 leaves it out) stored in one commit and loaded through the information services over the local agent and over the
// server agent, plain and encrypted, with the round trips each took (targets: <= 10x the local time plain, 12x
// encrypted).
#include "OxBenchSqlite.h"
#include "OxBenchTree.h"
#include "OxUCvFolderItem.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUCvRepositoryAgentServer.h"
#include "OxUObjectPool.h"
#include "support/OxServersTestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <functional>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Processor time (user and system) in microseconds of the calling thread,
// and of the whole process: the client side of a trip runs on the calling
// thread, the server side (the server's connection thread, or the echo's)
// on another thread of the same process.
double ThreadProcessorUs()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double ProcessProcessorUs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Wall time and both sides' processor time a trip, in microseconds.
struct Rate {
    double WallUs = 0;
    double ClientUs = 0;
    double ServerUs = 0;
    double ProcessorUs() const { return ClientUs + ServerUs; }
};

template <class Trip> Rate TimeTrips(int trips, Trip trip)
{
    QElapsedTimer wall;
    const double client = ThreadProcessorUs();
    const double process = ProcessProcessorUs();
    wall.start();
    for (int i = 0; i < trips; ++i)
        trip();
    Rate rate;
    rate.WallUs = double(wall.nsecsElapsed()) / 1e3 / trips;
    rate.ClientUs = (ThreadProcessorUs() - client) / trips;
    rate.ServerUs = qMax(0.0, ProcessProcessorUs() - process - (ThreadProcessorUs() - client)) / trips;
    return rate;
}

// A request and an answer of these sizes through a thread that reads the
// request and writes the answer back on loopback, over one connection.
class TEcho {
public:
    TEcho(int requestSize, int answerSize)
        : FRequest(requestSize, 'r')
        , FAnswer(answerSize, '\0')
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        FClient = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(FClient, reinterpret_cast<sockaddr*>(&address), sizeof address);
        const int peer = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        FThread = std::thread([peer, requestSize, answerSize] {
            QByteArray in(requestSize, '\0'), out(answerSize, 'a');
            while (::recv(peer, in.data(), size_t(requestSize), MSG_WAITALL) == requestSize)
                ::send(peer, out.constData(), size_t(answerSize), 0);
            ::close(peer);
        });
    }
    ~TEcho()
    {
        ::shutdown(FClient, SHUT_WR);
        FThread.join();
        ::close(FClient);
    }
    void Trip()
    {
        ::send(FClient, FRequest.constData(), size_t(FRequest.size()), 0);
        ::recv(FClient, FAnswer.data(), size_t(FAnswer.size()), MSG_WAITALL);
    }

private:
    QByteArray FRequest, FAnswer;
    int FClient = -1;
    std::thread FThread;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The spread of ratios in per cent: lowest, the middle half, median, highest.
QString Spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return QStringLiteral("median %1%, middle half %2-%3%, all %4-%5%")
        .arg(values[n / 2], 0, 'f', 0)
        .arg(values[n / 4], 0, 'f', 0)
        .arg(values[(3 * n) / 4], 0, 'f', 0)
        .arg(values.front(), 0, 'f', 0)
        .arg(values.back(), 0, 'f', 0);
}

std::shared_ptr<TOxCvRepositoryAgentServer> ServerAgent(TOxRSFixture& rs, quint8 mode)
{
    auto agent = std::make_shared<TOxCvRepositoryAgentServer>();
    agent->SetConnectionParams(QStringLiteral("127.0.0.1"), rs.Server().Port(), QStringLiteral("alice"),
        QStringLiteral("alice-pw"), QStringLiteral("QuilmarAP"), QString(), mode, 10000, 30000);
    return agent;
}

struct TreeRun {
    double StoreSeconds = 0;
    double LoadSeconds = 0;
    double StoreProcessorSeconds = 0;
    double LoadProcessorSeconds = 0;
    int Loaded = 0;
    quint64 StoreTrips = 0;
    quint64 LoadTrips = 0;
};

// The tree stored in one commit and loaded cold through the services of a
// repositories context over the agent; trips counts the server's requests.
TreeRun RunTree(
    const std::shared_ptr<IOxCvRepository>& agent, const QList<TreeNode>& tree, const std::function<quint64()>& trips)
{
    TOxReposInfoSvcs infoSvcs(agent);
    infoSvcs.SetEnabled(true);
    TOxAllRepositoriesContext context;
    const qint32 session = context.GetSessionHandle(&infoSvcs);
    TreeRun run;
    quint64 before = trips();
    TOxBenchClock clock;
    double commitSeconds = 0;
    StoreTree(infoSvcs, context, session, tree, commitSeconds);
    run.StoreSeconds = clock.WallMs() / 1e3;
    run.StoreProcessorSeconds = clock.ProcessorMs() / 1e3;
    run.StoreTrips = trips() - before;
    infoSvcs.ClearSessionCache(session);
    before = trips();
    clock.Restart();
    run.Loaded = LoadTree(infoSvcs, session, tree[0].Id);
    run.LoadSeconds = clock.WallMs() / 1e3;
    run.LoadProcessorSeconds = clock.ProcessorMs() / 1e3;
    run.LoadTrips = trips() - before;
    context.CloseAllSessions();
    return run;
}

void PrintTree(const char* name, const TreeRun& run, const TreeRun& local)
{
    std::printf("tree %-9s store %6.2f s wall %6.2f s processor (%5.1fx / %5.1fx local, %llu round trips), "
                "load %6.2f s wall %6.2f s processor (%5.1fx / %5.1fx local, %llu round trips, %d items)\n",
        name, run.StoreSeconds, run.StoreProcessorSeconds, run.StoreSeconds / local.StoreSeconds,
        run.StoreProcessorSeconds / local.StoreProcessorSeconds, static_cast<unsigned long long>(run.StoreTrips),
        run.LoadSeconds, run.LoadProcessorSeconds, run.LoadSeconds / local.LoadSeconds,
        run.LoadProcessorSeconds / local.LoadProcessorSeconds, static_cast<unsigned long long>(run.LoadTrips),
        run.Loaded);
}

} // namespace

// Commits per second in all, and the median, 95th percentile and slowest
// commit in milliseconds, of clients committing one item each for the time.
struct CommitRun {
    double Rate = 0;
    double Median = 0;
    double P95 = 0;
    double Slowest = 0;
    // Processor time of the whole process (clients, server, indexing) a commit.
    double ProcessorUs = 0;
    int Failures = 0;
};

CommitRun CommitClients(TOxRSFixture& rs, int clients, int milliseconds)
{
    std::mutex lock;
    std::vector<double> times;
    std::atomic<int> failures { 0 };
    std::atomic<int> ready { 0 };
    std::atomic<bool> go { false };
    QElapsedTimer total;
    std::vector<std::unique_ptr<QThread>> threads;
    // Each client's agent lives on a thread of its own (a Qt one: the
    // transport's sockets keep timers), as a program's would.
    for (int i = 0; i < clients; ++i)
        threads.emplace_back(QThread::create([&, i] {
            const auto agent = ServerAgent(rs, 0);
            const qint32 session = agent->OpenSession();
            ++ready;
            while (!go)
                std::this_thread::yield();
            std::vector<double> own;
            for (int n = 0; total.elapsed() < milliseconds; ++n) {
                QElapsedTimer one;
                one.start();
                try {
                    TOxCvItemRec rec;
                    rec.Id = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
                    rec.Descrip = QStringLiteral("commit %1 of client %2").arg(n).arg(i);
                    agent->StartTransaction(session);
                    agent->WriteItemRec(session, rec);
                    agent->CommitTransaction(session);
                    own.push_back(one.nsecsElapsed() / 1e6);
                } catch (const std::exception&) {
                    ++failures;
                }
            }
            agent->CloseSession(session);
            std::lock_guard guard(lock);
            times.insert(times.end(), own.begin(), own.end());
        }));
    for (const auto& thread : threads)
        thread->start();
    while (ready < clients)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    total.start();
    const double processorBefore = OxProcessorMs();
    go = true;
    for (const auto& thread : threads)
        thread->wait();
    const double processorMs = OxProcessorMs() - processorBefore;
    const double seconds = qMax<qint64>(total.elapsed(), milliseconds) / 1e3;
    CommitRun run;
    run.Failures = failures;
    if (times.empty())
        return run;
    std::sort(times.begin(), times.end());
    run.Rate = times.size() / seconds;
    run.ProcessorUs = processorMs * 1e3 / double(times.size());
    run.Median = times[times.size() / 2];
    run.P95 = times[std::min(times.size() - 1, times.size() * 95 / 100)];
    run.Slowest = times.back();
    return run;
}

int main(int argc, char* argv[])
{
    OxPrepareHeap();
    OxEnsureCoreApplication();
    const int trips = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    const int treeItems = argc > 2 ? QByteArray(argv[2]).toInt() : 10000;
    TOxRSFixture rs;
    if (!rs.IsRunning()) {
        std::fprintf(stderr, "servers did not start: %s\n", qPrintable(rs.ErrorText()));
        return 1;
    }
    const QString id = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
    {
        auto agent = std::make_shared<TOxCvRepositoryAgentServer>();
        agent->SetConnectionParams(QStringLiteral("127.0.0.1"), rs.Server().Port(), QStringLiteral("alice"),
            QStringLiteral("alice-pw"), QStringLiteral("QuilmarAP"), QString(), 0, 10000, 30000);
        const qint32 session = agent->OpenSession();
        agent->StartTransaction(session);
        TOxCvItemRec rec;
        rec.Id = id;
        rec.Descrip = QStringLiteral("an item read over and over");
        agent->WriteItemRec(session, rec);
        agent->CommitTransaction(session);
        agent->CloseSession(session);
    }
    if (trips > 0) {
        // A read's request and answer packets in the plain form. The three
        // kinds take turns, round after round over the same connections, so
        // that a change in the machine's load falls on all of them alike;
        // the ratios of each round are gathered, and their spread printed.
        constexpr int Rounds = 60;
        const int blockTrips = qMax(1, trips / Rounds);
        // The plain packets of the read on the wire: the request's header and
        // fields, and the answer's for this item.
        constexpr int RequestBytes = 32 + 4 + 4 + 4 + 38;
        constexpr int AnswerBytes = 221;
        TEcho echo(RequestBytes, AnswerBytes);
        std::shared_ptr<TOxCvRepositoryAgentServer> agents[2] = { ServerAgent(rs, 0), ServerAgent(rs, 1) };
        qint32 sessions[2] = {};
        TOxCvItemRec rec;
        for (const int mode : { 0, 1 })
            sessions[mode] = agents[mode]->OpenSession();
        const std::function<void()> trip[3] = { [&] { echo.Trip(); },
            [&] { agents[0]->ReadItemRec(sessions[0], id, rec); },
            [&] { agents[1]->ReadItemRec(sessions[1], id, rec); } };
        std::printf("round trips: transport with TCP_NODELAY on both ends; encrypted packets RC2 (128-bit key from "
                    "MD5 of the transport password and a 64-byte salt), CBC; echo of %d and %d bytes\n",
            RequestBytes, AnswerBytes);
        // Warm-up: connections, caches, the salt pool and the processor's
        // clock settle before anything counts.
        for (const auto& one : trip)
            TimeTrips(blockTrips, one);
        std::vector<Rate> rates[3];
        std::vector<double> plainOfEcho, encryptedOfPlain, echoCpuOfPlain, plainCpuOfEncrypted;
        for (int round = 0; round < Rounds; ++round) {
            Rate r[3];
            for (int k = 0; k < 3; ++k) {
                const int kind = (round + k) % 3;
                r[kind] = TimeTrips(blockTrips, trip[kind]);
            }
            for (int kind = 0; kind < 3; ++kind)
                rates[kind].push_back(r[kind]);
            plainOfEcho.push_back(100 * r[0].WallUs / r[1].WallUs);
            encryptedOfPlain.push_back(100 * r[1].WallUs / r[2].WallUs);
            echoCpuOfPlain.push_back(100 * r[0].ProcessorUs() / r[1].ProcessorUs());
            plainCpuOfEncrypted.push_back(100 * r[1].ProcessorUs() / r[2].ProcessorUs());
        }
        for (const int mode : { 0, 1 })
            agents[mode]->CloseSession(sessions[mode]);
        std::printf("  %d rounds of %d trips each kind, medians over the rounds a trip:\n", Rounds, blockTrips);
        const char* names[3] = { "echo", "plain", "encrypted" };
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<double> wall, client, server;
            for (const Rate& r : rates[kind]) {
                wall.push_back(r.WallUs);
                client.push_back(r.ClientUs);
                server.push_back(r.ServerUs);
            }
            std::printf("  %-9s wall %6.1f us, processor: client %5.1f us, server %5.1f us\n", names[kind],
                Median(wall), Median(client), Median(server));
        }
        std::printf("  plain trips per second of the echo's (target 40%%): %s\n", qPrintable(Spread(plainOfEcho)));
        std::printf("  encrypted of plain (target 70%%): %s\n", qPrintable(Spread(encryptedOfPlain)));
        // The same ratios in processor time a trip (both sides), which a
        // loaded machine shifts less.
        std::printf("  in processor time: echo of plain %s; plain of encrypted %s\n",
            qPrintable(Spread(echoCpuOfPlain)), qPrintable(Spread(plainCpuOfEncrypted)));
        std::fflush(stdout);
    }

    // Three runs of each count of committing clients, on a repository of
    // their own.
    QTemporaryDir commits;
    rs.RestartServer(commits.path());
    QList<int> clientCounts { 1, 4, 16 };
    if (argc > 3) {
        clientCounts.clear();
        for (const QByteArray& count : QByteArray(argv[3]).split(','))
            clientCounts.append(count.toInt());
    }
    const int rounds = argc > 4 ? QByteArray(argv[4]).toInt() : 3;
    // Each round runs every count in turn, so that a change in the
    // machine's load falls on all of them alike; each count's rate is also
    // given as a share of the first count's in the same round.
    std::vector<std::vector<double>> shares(size_t(clientCounts.size()));
    for (int round = 0; round < rounds; ++round) {
        double first = 0;
        for (qsizetype k = 0; k < clientCounts.size(); ++k) {
            const int clients = clientCounts[k];
            const CommitRun run = CommitClients(rs, clients, 3000);
            if (k == 0)
                first = run.Rate;
            const double share = first > 0 ? 100 * run.Rate / first : 0;
            shares[size_t(k)].push_back(share);
            std::printf("round %d, %2d clients: %.0f commits/s (%.0f%% of %d), median %.1f ms, p95 %.1f ms, slowest "
                        "%.1f ms, processor time %.0f us a commit, %d failed\n",
                round + 1, clients, run.Rate, share, clientCounts[0], run.Median, run.P95, run.Slowest, run.ProcessorUs,
                run.Failures);
            std::fflush(stdout);
        }
    }
    for (qsizetype k = 1; k < clientCounts.size() && rounds > 0; ++k) {
        const auto [low, high] = std::minmax_element(shares[size_t(k)].begin(), shares[size_t(k)].end());
        std::printf("%2d clients' rate of %d's in the same round: %.0f-%.0f%%\n", clientCounts[k], clientCounts[0],
            *low, *high);
    }
    std::printf("targets: 16 clients at least the rate of 1, p95 under 50 ms\n");

    if (treeItems <= 0)
        return 0;
    RegisterCvFolderItemClass();
    const QList<TreeNode> tree = MakeTree(treeItems);
    QTemporaryDir folder;
    auto local = std::make_shared<TOxCvRepositoryAgentLocal>();
    local->SetDBDirectory(folder.path());
    local->SetPrivateDir(folder.path());
    const TreeRun localRun = RunTree(local, tree, [] { return quint64(0); });
    {
        // The server's repository is a local agent's: both run with the
        // sessions' settings.
        TOxSqliteDatabase database(folder.filePath(OxRepositoryDatabaseFileName), sofReadWrite);
        OxApplySessionSettings(database);
        OxPrintProgramSettings(database);
    }
    PrintTree("local", localRun, localRun);
    const auto serverTrips = [&rs] { return rs.Server().RequestCount(); };
    QTemporaryDir data[2];
    for (const quint8 mode : { quint8(0), quint8(1) }) {
        // Each run on a repository of its own, as the local one.
        rs.RestartServer(data[mode].path());
        const TreeRun run = RunTree(ServerAgent(rs, mode), tree, serverTrips);
        PrintTree(mode ? "encrypted" : "plain", run, localRun);
    }
    std::printf("targets: server plain <= 10x local, encrypted <= 12x\n");

    return 0;
}
