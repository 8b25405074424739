/*
 * Runs TOxTCPClient against real loopback sockets and checks its return values, its LastError
 * codes, its events and its table of remembered host addresses. A raw listener plays the server in
 * the same thread as the client: the kernel finishes a handshake as soon as the accept queue has
 * room, so Connect can succeed before the test calls Accept. TEvents counts what the client
 * raises, and a fixture supplies one client already watched and pointed at 127.0.0.1. Tests that
 * need a fresh address table or untouched settings for each round build their own client instead.
 */
#include "OxTestSupport.h"
#include "OxUExceptions.h"
#include "OxUTCPClient.h"

#include <QElapsedTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <iostream>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A loopback listener on raw sockets, so that a test chooses its backlog,
// accepts when it likes and closes the accepted end itself.
class TLoopbackListener {
public:
    // On any failure the constructor returns early and FPort stays 0. It reports nothing itself,
    // so a test notices only when its connect or accept fails.
    explicit TLoopbackListener(int backlog = 8)
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port is left at zero, so bind picks a free one and parallel runs do not collide.
        // getsockname then reads back which port it was.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(FSocket, backlog) != 0
            || ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        FPort = ntohs(address.sin_port);
    }
    ~TLoopbackListener()
    {
        // Accepted ends and backlog fillers are both in this list, so one loop releases them all.
        for (int socket : FOthers)
            ::close(socket);
        if (FSocket >= 0)
            ::close(FSocket);
    }
    // A copy would hold the same descriptors and close them a second time.
    TLoopbackListener(const TLoopbackListener&) = delete;
    TLoopbackListener& operator=(const TLoopbackListener&) = delete;

    quint16 Port() const { return FPort; }
    QString PortText() const { return QString::number(FPort); }

    // The connection the client made; -1 when none came within ten seconds.
    int Accept()
    {
        // Waiting with poll puts a limit on the wait: a client that never connects makes the test
        // fail instead of hanging it in accept.
        pollfd ready { FSocket, POLLIN, 0 };
        if (::poll(&ready, 1, 10000) != 1)
            return -1;
        const int accepted = ::accept(FSocket, nullptr, nullptr);
        // The listener keeps ownership of the descriptor. Callers may write to it or shut it down
        // but must not close it, because the destructor would close the same number again.
        if (accepted >= 0)
            FOthers.push_back(accepted);
        return accepted;
    }

    // Connections that are never accepted, until the accept queue is full
    // and the next connect gets no answer to its SYN.
    bool FillBacklog()
    {
        // The check runs before each filler, so a queue that is already full gets none. At most
        // eight are tried, and the result is checked once more after the loop.
        for (int i = 0; i < 8 && !AcceptQueueFull(); ++i) {
            // The filler does not block, so connect returns at once even when the handshake cannot
            // finish. The queue length therefore rises a little later, and the wait below allows
            // for that before the next filler is tried.
            const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(filler, F_SETFL, O_NONBLOCK);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(FPort);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            FOthers.push_back(filler);
            OxWaitUntil([this] { return AcceptQueueFull(); }, 2000);
        }
        return AcceptQueueFull();
    }

    // For a listener the kernel reports the queue length and its limit here.
    bool AcceptQueueFull() const
    {
        // The comparison is strict because Linux still admits a connection while the length equals
        // the limit. With a backlog of 0, one waiting connection gives 1 > 0 and the queue is
        // full, while an empty queue gives 0 > 0 and is not.
        tcp_info info {};
        socklen_t length = sizeof info;
        return ::getsockopt(FSocket, IPPROTO_TCP, TCP_INFO, &info, &length) == 0
            && info.tcpi_unacked > info.tcpi_sacked;
    }

private:
    int FSocket = -1;
    quint16 FPort = 0;
    std::vector<int> FOthers;
};

// A port on which nothing listens: one a listener had a moment ago.
QString ClosedPort()
{
    // The text is built before the listener is destroyed at the end of the function, so the caller
    // gets a port whose socket is already closed.
    const TLoopbackListener listener;
    return listener.PortText();
}

// Counts the events of a client.
struct TEvents {
    int Connects = 0;
    int Disconnects = 0;
    std::vector<int> Errors;

    // The handlers capture the address of this object, so it must not be moved or copied elsewhere
    // once it is watching a client.
    void Watch(TOxTCPClient& client)
    {
        client.OnConnect = [this] { ++Connects; };
        client.OnDisconnect = [this] { ++Disconnects; };
        client.OnError = [this](int error) { Errors.push_back(error); };
    }
};

// Gives each test a new client and new counters. The port is left to the test, since it is known
// only once a listener is bound.
class TCPClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        FEvents.Watch(FClient);
        FClient.SetRemoteHost(QStringLiteral("127.0.0.1"));
    }

    TOxTCPClient FClient;
    TEvents FEvents;
};

TEST_F(TCPClientTest, RefusedConnectReportsConnectionRefused)
{
    FClient.SetRemotePort(ClosedPort());
    // A negative and a positive time-out must give the same outcome: a refusal is reported as
    // such, not as an expired wait.
    for (int timeout : { -1, 5000 }) {
        // Without this the second round could pass on errors left over from the first.
        FEvents.Errors.clear();
        EXPECT_FALSE(FClient.Connect(timeout)) << timeout;
        EXPECT_EQ(FClient.LastError(), WSAECONNREFUSED) << timeout;
        EXPECT_FALSE(FClient.GetConnected()) << timeout;
        // The number of error events is left open. There must be at least one, and each must carry
        // the refusal code.
        EXPECT_FALSE(FEvents.Errors.empty()) << timeout;
        for (int error : FEvents.Errors)
            EXPECT_EQ(error, WSAECONNREFUSED) << timeout;
    }
    EXPECT_EQ(FEvents.Connects, 0);
    // An address is not remembered for a connect that failed.
    EXPECT_EQ(FClient.HostAddrTable().Count(), 0);
}

// Connects to a listener whose accept queue is full, so the SYN gets no answer and only the
// time-out can end the attempt. It is done once with an empty address table and once with the
// address already remembered, as the second case could try the same address twice.
TEST_F(TCPClientTest, UnansweredConnectEndsAtTheTimeOut)
{
    constexpr int TimeoutMs = 1500;
    // The whole connect stays inside the time-out: well under twice it, which
    // is what trying the remembered address and then the same address again
    // would take. Generous beyond that for a loaded machine.
    constexpr int BoundMs = TimeoutMs + 1200;
    for (bool remembered : { false, true }) {
        const char* name = remembered ? "remembered address" : "resolved address";
        TOxTCPClient client;
        TEvents events;
        events.Watch(client);
        client.SetRemoteHost(QStringLiteral("127.0.0.1"));
        // A backlog of 0 gives the shortest queue, which one waiting connection is enough to fill.
        TLoopbackListener listener(0);
        client.SetRemotePort(listener.PortText());
        if (remembered) {
            // This connect has to come before the queue is filled, or it would go unanswered too.
            // It puts the address into the table, and the entry must outlive the Disconnect.
            ASSERT_TRUE(client.Connect(TimeoutMs)) << client.LastError();
            client.Disconnect();
            ASSERT_NE(client.HostAddrTable().Find(QStringLiteral("127.0.0.1")), nullptr);
        }
        ASSERT_TRUE(listener.FillBacklog()) << name;
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(client.Connect(TimeoutMs)) << name;
        const qint64 elapsed = timer.elapsed();
        std::cout << "[ info ] " << name << ": connect with time-out " << TimeoutMs << " ms gave up after " << elapsed
                  << " ms" << std::endl;
        EXPECT_EQ(client.LastError(), WSAETIMEDOUT) << name;
        // The bound is 1500 + 1200 = 2700 ms, so two full waits of 1500 ms, 3000 ms together,
        // would fail here.
        EXPECT_LT(elapsed, BoundMs) << name;
        EXPECT_FALSE(client.GetConnected()) << name;
        // Other errors may be reported as well, so the list is searched for the time-out code
        // rather than compared as a whole.
        EXPECT_NE(std::find(events.Errors.begin(), events.Errors.end(), WSAETIMEDOUT), events.Errors.end()) << name;
    }
}

// Calling Connect while connected has to succeed and leave the open connection alone: one connect
// event in total and no disconnect event in between.
TEST_F(TCPClientTest, SecondConnectKeepsTheConnectionWithoutAnotherEvent)
{
    TLoopbackListener listener;
    FClient.SetRemotePort(listener.PortText());
    ASSERT_TRUE(FClient.Connect(5000)) << FClient.LastError();
    ASSERT_TRUE(FClient.Connect(5000));
    EXPECT_EQ(FClient.LastError(), 0);
    EXPECT_EQ(FEvents.Connects, 1);
    EXPECT_EQ(FEvents.Disconnects, 0);
    EXPECT_TRUE(FClient.GetConnected());
    // The successful connect also entered the address under the host text as it was set, here with
    // the IPv4 family.
    const TOxHostAddrRec* known = FClient.HostAddrTable().Find(QStringLiteral("127.0.0.1"));
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->Family, AF_INET);
}

TEST_F(TCPClientTest, ChangingASettingClosesTheConnectionOnlyWhenTheValueDiffers)
{
    TLoopbackListener listener;
    TLoopbackListener other;
    struct Row {
        const char* Name;
        std::function<void(TOxTCPClient&)> Change;
        bool Keeps;
    };
    const QList<Row> rows {
        { "same port", [&](TOxTCPClient& c) { c.SetRemotePort(listener.PortText()); }, true },
        { "other port", [&](TOxTCPClient& c) { c.SetRemotePort(other.PortText()); }, false },
        { "same host", [](TOxTCPClient& c) { c.SetRemoteHost(QStringLiteral("127.0.0.1")); }, true },
        { "other host", [](TOxTCPClient& c) { c.SetRemoteHost(QStringLiteral("localhost")); }, false },
        { "same blocking", [](TOxTCPClient& c) { c.SetBlocking(true); }, true },
        { "other blocking", [](TOxTCPClient& c) { c.SetBlocking(false); }, false },
    };
    for (const Row& row : rows) {
        // A client for each row keeps one change from affecting the next. The connections are
        // never accepted, and the six of them fit in the listener's backlog of 8.
        TOxTCPClient client;
        TEvents events;
        events.Watch(client);
        client.SetRemoteHost(QStringLiteral("127.0.0.1"));
        client.SetRemotePort(listener.PortText());
        ASSERT_TRUE(client.Connect(5000)) << row.Name;
        row.Change(client);
        EXPECT_EQ(client.GetConnected(), row.Keeps) << row.Name;
        // A dropped connection must raise exactly one disconnect event, and a kept one none.
        EXPECT_EQ(events.Disconnects, row.Keeps ? 0 : 1) << row.Name;
        EXPECT_EQ(client.LastError(), 0) << row.Name;
    }
}

// Checks that the table remembers an address without tying it to a port: after a move to another
// port on the same host, the remembered address must lead to the new listener.
TEST_F(TCPClientTest, RememberedAddressIsUsedWithTheCurrentPort)
{
    TLoopbackListener first;
    TLoopbackListener second;
    FClient.SetRemotePort(first.PortText());
    ASSERT_TRUE(FClient.Connect(5000));
    ASSERT_GE(first.Accept(), 0);
    // The new port closes the connection to the first listener, but the host entry has to remain,
    // or the second connect would not be using a remembered address at all.
    FClient.SetRemotePort(second.PortText());
    ASSERT_NE(FClient.HostAddrTable().Find(QStringLiteral("127.0.0.1")), nullptr);
    ASSERT_TRUE(FClient.Connect(5000));
    const int accepted = second.Accept();
    ASSERT_GE(accepted, 0);
    // The connection is the second listener's: what it sends arrives.
    ASSERT_EQ(::write(accepted, "2", 1), 1);
    char byte = 0;
    EXPECT_EQ(FClient.ReceiveBuf(&byte, 1), 1);
    EXPECT_EQ(byte, '2');
}

// Covers the peer closing its end, for reads and for peeks, with and without bytes still waiting.
// Pending bytes come first, and the next call then returns -1, not 0, and disconnects the client.
TEST_F(TCPClientTest, PeerCloseEndsReadsWithMinusOneAndDisconnects)
{
    struct Row {
        const char* Name;
        QByteArray SentBeforeClose;
        bool Peek;
    };
    const QList<Row> rows {
        { "read, nothing sent", {}, false },
        { "peek, nothing sent", {}, true },
        { "read, bytes sent", "ab", false },
        { "peek, bytes sent", "ab", true },
    };
    // One client and one listener serve all four rounds. That works because each round ends with
    // the client disconnected, so the next Connect opens a new connection.
    TLoopbackListener listener;
    FClient.SetRemotePort(listener.PortText());
    FClient.SetReceiveTimeout(10000);
    for (const Row& row : rows) {
        FEvents.Disconnects = 0;
        ASSERT_TRUE(FClient.Connect(5000)) << row.Name;
        // The peer's end is ended with shutdown below, since the descriptor still belongs to the
        // listener. The client sees the end of the stream all the same.
        const int accepted = listener.Accept();
        ASSERT_GE(accepted, 0) << row.Name;
        if (!row.SentBeforeClose.isEmpty()) {
            ASSERT_EQ(::write(accepted, row.SentBeforeClose.constData(), row.SentBeforeClose.size()),
                row.SentBeforeClose.size());
        }
        ::shutdown(accepted, SHUT_RDWR);
        char buffer[16];
        if (!row.SentBeforeClose.isEmpty()) {
            // What came before the close is still read in full.
            ASSERT_TRUE(FClient.WaitForData(10000)) << row.Name;
            // The buffer has room for 16 bytes, but the call returns the 2 that are there instead
            // of waiting for more.
            EXPECT_EQ(FClient.ReceiveBuf(buffer, sizeof buffer), row.SentBeforeClose.size()) << row.Name;
            EXPECT_EQ(QByteArray(buffer, int(row.SentBeforeClose.size())), row.SentBeforeClose) << row.Name;
        }
        // Nothing is left to read by now, so either call meets the end of the stream.
        const int read = row.Peek ? FClient.PeekBuf(buffer, sizeof buffer) : FClient.ReceiveBuf(buffer, sizeof buffer);
        EXPECT_EQ(read, -1) << row.Name;
        EXPECT_FALSE(FClient.GetConnected()) << row.Name;
        EXPECT_EQ(FEvents.Disconnects, 1) << row.Name;
    }
}

// Tries each transfer call on a client that was never connected and again on one that has
// disconnected. Both states must give the same failure and the same error code.
TEST_F(TCPClientTest, ClosedClientRefusesEveryTransferWithNotConnected)
{
    struct Row {
        const char* Name;
        // Turns the differing failure values, false for WaitForData and -1 for the buffer calls,
        // into one yes or no.
        std::function<bool(TOxTCPClient&)> Fails;
    };
    char buffer[4] = { 'a', 'b', 'c', 'd' };
    const QList<Row> rows {
        { "WaitForData", [](TOxTCPClient& c) { return !c.WaitForData(10); } },
        { "SendBuf", [&](TOxTCPClient& c) { return c.SendBuf(buffer, 4) == -1; } },
        { "ReceiveBuf", [&](TOxTCPClient& c) { return c.ReceiveBuf(buffer, 4) == -1; } },
        { "PeekBuf", [&](TOxTCPClient& c) { return c.PeekBuf(buffer, 4) == -1; } },
    };
    TLoopbackListener listener;
    FClient.SetRemotePort(listener.PortText());
    for (bool afterDisconnect : { false, true }) {
        if (afterDisconnect) {
            ASSERT_TRUE(FClient.Connect(5000));
            FClient.Disconnect();
        }
        for (const Row& row : rows) {
            EXPECT_TRUE(row.Fails(FClient)) << row.Name << afterDisconnect;
            EXPECT_EQ(FClient.LastError(), WSAENOTCONN) << row.Name << afterDisconnect;
        }
    }
}

TEST_F(TCPClientTest, WaitForDataOnAnOpenConnection)
{
    TLoopbackListener listener;
    FClient.SetRemotePort(listener.PortText());
    ASSERT_TRUE(FClient.Connect(5000));
    const int accepted = listener.Accept();
    ASSERT_GE(accepted, 0);
    // Nothing yet: false, and the connection stays.
    EXPECT_FALSE(FClient.WaitForData(50));
    EXPECT_EQ(FClient.LastError(), 0);
    EXPECT_TRUE(FClient.GetConnected());
    // Both line endings are in one write: CR LF ends "x" and a bare LF ends "y". The two ReceiveLn
    // calls use up all five bytes, so the later WaitForData can only be answering to the close.
    ASSERT_EQ(::write(accepted, "x\r\ny\n", 5), 5);
    EXPECT_TRUE(FClient.WaitForData(10000));
    EXPECT_EQ(FClient.ReceiveLn(), QStringLiteral("x"));
    EXPECT_EQ(FClient.ReceiveLn(), QStringLiteral("y"));
    // A close is readable: the read that follows finds it.
    ::shutdown(accepted, SHUT_RDWR);
    EXPECT_TRUE(FClient.WaitForData(10000));
    // At the end of the stream the text call returns an empty string, and the disconnect is the
    // sign that the peer has gone.
    EXPECT_EQ(FClient.ReceiveText(), QString());
    EXPECT_FALSE(FClient.GetConnected());
}

TEST_F(TCPClientTest, EachClientKeepsItsOwnHostAddressTable)
{
    // A bare system may have no hosts file, and then no name for the loopback host.
    addrinfo* found = nullptr;
    // The probe uses the same mixed-case spelling the client is given below, so the test is
    // skipped only where the client could not resolve the name either.
    if (::getaddrinfo("LocalHost", nullptr, nullptr, &found) != 0)
        GTEST_SKIP() << "\"LocalHost\" does not resolve on this system (no hosts file entry)";
    ::freeaddrinfo(found);
    TLoopbackListener listener;
    TOxTCPClient other;
    // The mixed case is deliberate: the entry is made as "LocalHost" and looked up as "localhost"
    // further down.
    other.SetRemoteHost(QStringLiteral("LocalHost"));
    other.SetRemotePort(listener.PortText());
    FClient.SetRemotePort(listener.PortText());
    ASSERT_TRUE(FClient.Connect(5000));
    ASSERT_TRUE(other.Connect(5000));
    // Both clients have connected by now, so a table shared between them would hold two entries
    // here.
    EXPECT_EQ(FClient.HostAddrTable().Count(), 1);
    EXPECT_EQ(other.HostAddrTable().Count(), 1);
    EXPECT_NE(FClient.HostAddrTable().Find(QStringLiteral("127.0.0.1")), nullptr);
    EXPECT_EQ(FClient.HostAddrTable().Find(QStringLiteral("localhost")), nullptr);
    // Host names compare without regard to case.
    EXPECT_NE(other.HostAddrTable().Find(QStringLiteral("localhost")), nullptr);
    EXPECT_EQ(other.HostAddrTable().Find(QStringLiteral("127.0.0.1")), nullptr);
}

TEST(TCPClientLookupTest, PortsFromNumbersAndServiceNames)
{
    // An empty text gives port 0 without throwing, unlike the malformed texts below.
    EXPECT_EQ(TOxTCPClient::LookupPort(QString()), 0);
    EXPECT_EQ(TOxTCPClient::LookupPort(QStringLiteral("65103")), 65103);
    // Service names come from the system's services file, which a bare system may lack.
    if (::getservbyname("http", "tcp")) {
        EXPECT_EQ(TOxTCPClient::LookupPort(QStringLiteral("http")), 80);
    }
    // The three stand for a name that is no service, a number above the 16-bit limit of 65535, and
    // a negative number.
    for (const char* bad : { "abc", "70000", "-1" })
        EXPECT_THROW(TOxTCPClient::LookupPort(QString::fromLatin1(bad)), EConvertError) << bad;
    // A numeric address comes back unchanged.
    EXPECT_EQ(TOxTCPClient::LookupHostAddress(QStringLiteral("127.0.0.1")), QStringLiteral("127.0.0.1"));
}

} // namespace
