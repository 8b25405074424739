/*
 * Checks the host queries in two ways: against addresses built here, and against the machine the
 * tests run on. The address helpers turn literals into socket structures or interface entries, so
 * formatting, loopback and connectivity rules are tested without depending on real adapters. The
 * remaining tests ask the system itself and compare with a second source where there is one, such
 * as Qt or the id command. They therefore need an IPv4 loopback interface and id on the search
 * path. The locale test changes process-wide state and puts it back.
 */
#include "OxUHostInfo.h"

#include <QLocale>
#include <QProcess>
#include <QSet>
#include <QSysInfo>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The text has to be a dotted IPv4 literal, since inet_pton resolves no names. The port stays zero
// from the initializer.
sockaddr_in Ipv4(const char* text)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

sockaddr_in6 Ipv6(const char* text)
{
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &address.sin6_addr);
    return address;
}

// A colon in the text selects IPv6. The defaults describe a working, non-loopback adapter, so a
// case spells out only what differs from that.
TOxNetworkInterfaceAddress InterfaceAddress(
    const char* name, const char* address, bool up = true, bool running = true, bool loopback = false)
{
    TOxNetworkInterfaceAddress entry;
    entry.Interface = QString::fromLatin1(name);
    entry.Up = up;
    entry.Running = running;
    entry.Loopback = loopback;
    if (QByteArray(address).contains(':')) {
        const sockaddr_in6 ip = Ipv6(address);
        entry.Family = AF_INET6;
        // The explicit length is needed because raw addresses contain zero bytes: "::1" is fifteen
        // zeros and a one, and would otherwise be read as an empty string. The bytes are copied,
        // so the entry outlives the local structure.
        entry.Address = QByteArray(reinterpret_cast<const char*>(&ip.sin6_addr), 16);
    } else {
        const sockaddr_in ip = Ipv4(address);
        entry.Family = AF_INET;
        entry.Address = QByteArray(reinterpret_cast<const char*>(&ip.sin_addr), 4);
    }
    return entry;
}

TEST(OxUHostInfo, AddressToTextByLength)
{
    const sockaddr_in ipv4 = Ipv4("192.168.1.20");
    EXPECT_EQ(TOxIpAddrLookup::AddressToText(reinterpret_cast<const sockaddr*>(&ipv4), sizeof ipv4),
        QStringLiteral("192.168.1.20"));
    const sockaddr_in6 ipv6 = Ipv6("2001:db8::1");
    // IPv6 text is expected in full: eight groups of four uppercase digits, with "::" expanded and
    // short groups padded, so 12 becomes 0012.
    EXPECT_EQ(TOxIpAddrLookup::AddressToText(reinterpret_cast<const sockaddr*>(&ipv6), sizeof ipv6),
        QStringLiteral("2001:0DB8:0000:0000:0000:0000:0000:0001"));
    const sockaddr_in6 mixed = Ipv6("fe80::abcd:12");
    EXPECT_EQ(TOxIpAddrLookup::AddressToText(reinterpret_cast<const sockaddr*>(&mixed), sizeof mixed),
        QStringLiteral("FE80:0000:0000:0000:0000:0000:ABCD:0012"));
    // The family still says AF_INET, but 12 bytes are fewer than a sockaddr_in holds, so the
    // result must be empty.
    EXPECT_EQ(TOxIpAddrLookup::AddressToText(reinterpret_cast<const sockaddr*>(&ipv4), 12), QString());
}

TEST(OxUHostInfo, LoopbackAddresses)
{
    struct Case {
        const char* Address;
        bool Loopback;
    };
    for (const Case& test : std::vector<Case> { { "127.0.0.1", true }, { "127.0.1.1", true }, { "10.0.0.1", false },
             { "::1", true }, { "2001:db8::1", false }, { "::", false } }) {
        SCOPED_TRACE(test.Address);
        if (QByteArray(test.Address).contains(':')) {
            const sockaddr_in6 address = Ipv6(test.Address);
            EXPECT_EQ(IsLoopbackAddress(reinterpret_cast<const sockaddr*>(&address)), test.Loopback);
        } else {
            const sockaddr_in address = Ipv4(test.Address);
            EXPECT_EQ(IsLoopbackAddress(reinterpret_cast<const sockaddr*>(&address)), test.Loopback);
        }
    }
}

TEST(OxUHostInfo, ConnectedIsDecidedByTheInterfaces)
{
    const auto lo4 = InterfaceAddress("lo", "127.0.0.1", true, true, true);
    const auto lo6 = InterfaceAddress("lo", "::1", true, true, true);
    struct Case {
        const char* Name;
        QList<TOxNetworkInterfaceAddress> Addresses;
        bool Connected;
    };
    // One usable address is enough to be connected. It must sit on an interface that is both up
    // and running, and be neither loopback, IPv6 link-local nor unspecified.
    const std::vector<Case> cases {
        { "only loopback", { lo4, lo6 }, false },
        { "a LAN address beside loopback", { lo4, lo6, InterfaceAddress("eth0", "192.168.1.5") }, true },
        { "a global IPv6 address", { lo4, InterfaceAddress("eth0", "2001:db8::5") }, true },
        { "only IPv6 link-local", { lo4, InterfaceAddress("eth0", "fe80::1") }, false },
        { "interface down", { lo4, InterfaceAddress("eth0", "192.168.1.5", false, false) }, false },
        { "no carrier", { lo4, InterfaceAddress("docker0", "172.17.0.1", true, false) }, false },
        { "unspecified address", { InterfaceAddress("eth0", "0.0.0.0") }, false },
        { "nothing at all", {}, false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        EXPECT_EQ(HasConnectedInterface(test.Addresses), test.Connected);
    }
}

TEST(OxUHostInfo, TheMachinesOwnInterfacesAreListed)
{
    const QList<TOxNetworkInterfaceAddress> addresses = ListNetworkInterfaceAddresses();
    bool hasLoopback = false;
    // Only an IPv4 loopback entry is demanded, so a machine with IPv6 switched off passes too.
    for (const TOxNetworkInterfaceAddress& address : addresses)
        hasLoopback = hasLoopback || (address.Loopback && address.Family == AF_INET);
    EXPECT_TRUE(hasLoopback);
}

TEST(OxUHostInfo, LookupWalksTheAddresses)
{
    TOxIpAddrLookup lookup;
    lookup.SetHostName(QStringLiteral("127.0.0.1"));
    lookup.SetService(QStringLiteral("80"));
    // With this flag the resolver accepts only literal addresses. No name server is asked, and the
    // text "not an address" further down fails without a network.
    lookup.SetHintsFlags(AI_NUMERICHOST);
    lookup.SetHintsSocketType(SOCK_STREAM);
    ASSERT_EQ(lookup.Lookup(), 0);
    QSet<QString> texts;
    for (lookup.First(); !lookup.Eof(); lookup.Next()) {
        const addrinfo* current = lookup.GetCurrent();
        texts.insert(TOxIpAddrLookup::AddressToText(current->ai_addr, current->ai_addrlen));
        // The port is stored in network byte order. The cast holds because the host is an IPv4
        // literal.
        EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(current->ai_addr)->sin_port), 80);
    }
    EXPECT_EQ(texts, QSet<QString> { QStringLiteral("127.0.0.1") });

    // A former result is released and the new answer stands alone.
    lookup.SetHostName(QStringLiteral("not an address"));
    EXPECT_NE(lookup.Lookup(), 0);
    EXPECT_TRUE(lookup.Eof());
}

TEST(OxUHostInfo, HostAndUserNames)
{
    QString host;
    ASSERT_TRUE(GetOwnHostName(host));
    EXPECT_EQ(host, QSysInfo::machineHostName());

    QProcess id;
    id.start(QStringLiteral("id"), { QStringLiteral("-un") });
    ASSERT_TRUE(id.waitForFinished(10000));
    const QString expected = QString::fromLocal8Bit(id.readAllStandardOutput()).trimmed();
    QString user;
    ASSERT_TRUE(GetWindowsUserName(user));
    EXPECT_EQ(user, expected);

    QString sam;
    ASSERT_TRUE(GetSamCompatibleUserName(sam));
    // Only the part of the host name before the first dot is used: host "box.lan" with user "me"
    // gives "box\me".
    EXPECT_EQ(sam, host.section(QLatin1Char('.'), 0, 0) + QLatin1Char('\\') + expected);

    // Starting with text in the variable proves that the failing call empties it, rather than
    // leaving it as it was.
    QString unknown = QStringLiteral("x");
    EXPECT_FALSE(GetCurrentUserNameEx(99, unknown));
    EXPECT_TRUE(unknown.isEmpty());
}

TEST(OxUHostInfo, SystemVersionIsNamed)
{
    QString name;
    QString version;
    EXPECT_TRUE(GetWindowsVersionName(name, version));
    EXPECT_FALSE(name.isEmpty());
    EXPECT_FALSE(version.isEmpty());
    EXPECT_TRUE(IsWindowsNT());
}

TEST(OxUHostInfo, MetricUnlessTheLocaleMeasuresInUsUnits)
{
    // A default-constructed QLocale takes on the current default, which is kept here because
    // setDefault affects the whole process. The checks in the loop do not abort the test, so a
    // mismatch still reaches the restoring call.
    const QLocale saved;
    struct Case {
        QLocale::Language Language;
        QLocale::Territory Territory;
        bool Metric;
    };
    for (const Case& test : std::vector<Case> { { QLocale::English, QLocale::UnitedStates, false },
             { QLocale::German, QLocale::Germany, true }, { QLocale::English, QLocale::UnitedKingdom, true } }) {
        QLocale::setDefault(QLocale(test.Language, test.Territory));
        EXPECT_EQ(IsMetricSystem(), test.Metric) << QLocale().name().toStdString();
    }
    QLocale::setDefault(saved);
}

TEST(OxUHostInfo, MainThreadIsTheStartingOne)
{
    EXPECT_TRUE(IsMainThread());
    // Starting from true makes the test fail if the worker never writes its answer. The join must
    // come before the read, as it makes the write visible here.
    bool onWorker = true;
    std::thread worker([&onWorker] { onWorker = IsMainThread(); });
    worker.join();
    EXPECT_FALSE(onWorker);
}

} // namespace
