/*
 * Answers questions about the machine and its user through the C library's resolver, interface,
 * passwd and group calls, with Qt supplying text, locale and system details. A TOxIpAddrLookup
 * owns one resolver result list: Lookup replaces it, First and Next move a cursor along it, and
 * anything pointing into it dies with the next Lookup or the object. The connection check is a
 * chain, in which the interface addresses are listed, then filtered by flags and by the address
 * itself. The user name functions share one read of the effective user's passwd entry, whose
 * strings live in the caller's buffer.
 */
#include "OxUHostInfo.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Static initialisation runs on the thread that starts the program.
const std::thread::id gStartThread = std::this_thread::get_id();

QByteArray HostNameBytes(const QString& hostName)
{
    bool ascii = true;
    for (const QChar character : hostName)
        ascii = ascii && character.unicode() < 0x80;
    // An empty name also takes this path and comes back empty, which Lookup turns into a null
    // host.
    if (ascii)
        return hostName.toLatin1();
    // International names go to the resolver in their ASCII form.
    const QByteArray ace = QUrl::toAce(hostName);
    // toAce gives an empty result for a name it cannot convert. Passing that on would look like no
    // host at all, so the raw UTF-8 goes to the resolver instead.
    return ace.isEmpty() ? hostName.toUtf8() : ace;
}

// The passwd entry of the process's user; the buffer holds its strings.
bool ReadOwnPasswdEntry(passwd& entry, std::vector<char>& buffer)
{
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system states no limit; the size is only a first guess either
    // way.
    buffer.resize(suggested > 0 ? size_t(suggested) : 1024);
    for (;;) {
        passwd* found = nullptr;
        const int result = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too small. From 1024 bytes, ten doublings reach the 1 MiB
        // cap, where a further ERANGE counts as failure.
        if (result == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A user without an entry gives result 0 with found null, so both are tested.
        return result == 0 && found != nullptr;
    }
}

// Empty when the group has no entry or the read fails. The name is copied into the QString before
// the buffer goes.
QString GroupName(gid_t group)
{
    std::vector<char> buffer(4096);
    for (;;) {
        struct group entry { };
        struct group* found = nullptr;
        const int result = getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found);
        if (result == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return result == 0 && found ? QString::fromLocal8Bit(found->gr_name) : QString();
    }
}

bool IsUsableAddress(const TOxNetworkInterfaceAddress& address)
{
    const auto* bytes = reinterpret_cast<const quint8*>(address.Address.constData());
    // The size is checked along with the family, so the byte reads below stay inside the array.
    if (address.Family == AF_INET && address.Address.size() == 4) {
        const bool unspecified = bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
        return bytes[0] != 127 && !unspecified;
    }
    // The mask 0xC0 keeps the top two bits of the second byte: FE80 to FEBF count as link-local,
    // FEC0 does not.
    if (address.Family == AF_INET6 && address.Address.size() == 16) {
        // Every interface that is up has a link-local address, network or not.
        const bool linkLocal = bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
        // "::" and "::1" differ only in the last byte, so the first fifteen are tested once for
        // both.
        bool zeroUpTo15 = true;
        for (int index = 0; index < 15; ++index)
            zeroUpTo15 = zeroUpTo15 && bytes[index] == 0;
        const bool loopbackOrUnspecified = zeroUpTo15 && (bytes[15] == 0 || bytes[15] == 1);
        return !linkLocal && !loopbackOrUnspecified;
    }
    return false;
}

} // namespace

// TOxIpAddrLookup

TOxIpAddrLookup::~TOxIpAddrLookup()
{
    FreeResult();
}

// Both pointers are reset so that a repeated call frees nothing twice and the cursor never points
// into a freed list.
void TOxIpAddrLookup::FreeResult()
{
    if (FResult)
        freeaddrinfo(FResult);
    FResult = nullptr;
    FCurrent = nullptr;
}

int TOxIpAddrLookup::Lookup()
{
    FreeResult();
    addrinfo hints {};
    hints.ai_flags = FHintsFlags;
    hints.ai_family = FHintsFamily;
    hints.ai_socktype = FHintsSocketType;
    hints.ai_protocol = FHintsProtocol;
    const QByteArray host = HostNameBytes(FHostName);
    const QByteArray service = FService.toUtf8();
    // The resolver takes null, not an empty string, for a host or service left out.
    const int result = getaddrinfo(host.isEmpty() ? nullptr : host.constData(),
        service.isEmpty() ? nullptr : service.constData(), &hints, &FResult);
    // After a failure the pointer's content is not to be relied on, and FreeResult would hand it
    // to freeaddrinfo.
    if (result != 0)
        FResult = nullptr;
    FCurrent = FResult;
    return result;
}

void TOxIpAddrLookup::First()
{
    FCurrent = FResult;
}

void TOxIpAddrLookup::Next()
{
    if (FCurrent)
        FCurrent = FCurrent->ai_next;
}

// The length, not the family field, selects the format; any other length gives an empty text. IPv6
// groups are written in full without "::" shortening: bytes 0D B8 become "0DB8".
QString TOxIpAddrLookup::AddressToText(const sockaddr* address, socklen_t length)
{
    if (!address)
        return {};
    if (length == sizeof(sockaddr_in)) {
        const auto* bytes = reinterpret_cast<const quint8*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
        return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
    }
    if (length == sizeof(sockaddr_in6)) {
        const auto* bytes = reinterpret_cast<const quint8*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
        QStringList groups;
        for (int index = 0; index < 16; index += 2)
            groups.append(
                QStringLiteral("%1").arg(bytes[index] << 8 | bytes[index + 1], 4, 16, QLatin1Char('0')).toUpper());
        return groups.join(QLatin1Char(':'));
    }
    return {};
}

// Host and network

bool GetOwnHostName(QString& name)
{
    char buffer[1025] = {};
    // One byte of the zeroed buffer is held back, since a truncated name need not be terminated.
    if (gethostname(buffer, sizeof buffer - 1) != 0) {
        name.clear();
        return false;
    }
    name = QString::fromLocal8Bit(buffer);
    return true;
}

bool IsLoopbackAddress(const sockaddr* address)
{
    if (!address)
        return false;
    if (address->sa_family == AF_INET) {
        const auto* bytes = reinterpret_cast<const quint8*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
        return bytes[0] == 127;
    }
    if (address->sa_family == AF_INET6) {
        const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&ip);
    }
    return false;
}

QList<TOxNetworkInterfaceAddress> ListNetworkInterfaceAddresses()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        throw EOxCommunicationsException(
            QStringLiteral("OxCommRoutines: Error listing the network interfaces. Errorcode = %1").arg(errno));
    }
    QList<TOxNetworkInterfaceAddress> addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface may be listed without an address.
        if (!entry->ifa_addr)
            continue;
        TOxNetworkInterfaceAddress address;
        address.Interface = QString::fromLocal8Bit(entry->ifa_name);
        address.Up = entry->ifa_flags & IFF_UP;
        address.Running = entry->ifa_flags & IFF_RUNNING;
        address.Loopback = entry->ifa_flags & IFF_LOOPBACK;
        address.Family = entry->ifa_addr->sa_family;
        if (address.Family == AF_INET) {
            const auto& ip = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
            // Copies the bytes, which must outlive freeifaddrs below.
            address.Address = QByteArray(reinterpret_cast<const char*>(&ip), 4);
        } else if (address.Family == AF_INET6) {
            const auto& ip = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
            address.Address = QByteArray(reinterpret_cast<const char*>(&ip), 16);
        } else {
            continue;
        }
        addresses.append(address);
    }
    freeifaddrs(list);
    return addresses;
}

bool HasConnectedInterface(const QList<TOxNetworkInterfaceAddress>& addresses)
{
    for (const TOxNetworkInterfaceAddress& address : addresses) {
        // One entry must meet every condition; flags from one interface and an address from
        // another do not add up.
        if (address.Up && address.Running && !address.Loopback && IsUsableAddress(address))
            return true;
    }
    return false;
}

bool IsNetworkConnected()
{
    return HasConnectedInterface(ListNetworkInterfaceAddresses());
}

// User and system

bool GetWindowsUserName(QString& name)
{
    name.clear();
    passwd entry {};
    std::vector<char> buffer;
    if (!ReadOwnPasswdEntry(entry, buffer) || !entry.pw_name)
        return false;
    name = QString::fromLocal8Bit(entry.pw_name);
    return !name.isEmpty();
}

bool GetCurrentUserNameEx(int nameFormat, QString& name)
{
    name.clear();
    passwd entry {};
    std::vector<char> buffer;
    if (!ReadOwnPasswdEntry(entry, buffer))
        return false;
    switch (nameFormat) {
    case NameSamCompatible: {
        QString host;
        if (!GetOwnHostName(host) || !entry.pw_name)
            return false;
        // Only the first label of the host name is used: host "pc.example.org" and user "guest"
        // give "pc\guest".
        name = host.section(QLatin1Char('.'), 0, 0) + QLatin1Char('\\') + QString::fromLocal8Bit(entry.pw_name);
        return true;
    }
    case NameDisplay: {
        // The first field of the comment is the full name.
        const QString fullName = entry.pw_gecos
            ? QString::fromLocal8Bit(entry.pw_gecos).section(QLatin1Char(','), 0, 0).trimmed()
            : QString();
        name = fullName;
        return !name.isEmpty();
    }
    default:
        return false;
    }
}

bool GetSamCompatibleUserName(QString& name)
{
    return GetCurrentUserNameEx(NameSamCompatible, name);
}

bool IsUserAdmin()
{
    if (geteuid() == 0)
        return true;
    const int count = getgroups(0, nullptr);
    if (count < 0)
        return false;
    // The extra first place is for the effective group, which getgroups may leave out of its list.
    std::vector<gid_t> groups(size_t(count) + 1);
    groups[0] = getegid();
    const int listed = getgroups(count, groups.data() + 1);
    if (listed < 0)
        return false;
    groups.resize(size_t(listed) + 1);
    for (const gid_t group : groups) {
        const QString name = GroupName(group);
        if (name == QLatin1String("sudo") || name == QLatin1String("wheel") || name == QLatin1String("admin"))
            return true;
    }
    return false;
}

bool IsWindowsNT()
{
    return true;
}

bool GetWindowsVersionName(QString& name, QString& version)
{
    name = QSysInfo::prettyProductName();
    version = QSysInfo::productVersion();
    // Falls back to the first two parts of the kernel version: "6.1.0-13" gives "6.1".
    if (version.isEmpty() || version == QLatin1String("unknown"))
        version = QSysInfo::kernelVersion().section(QLatin1Char('.'), 0, 1);
    return true;
}

bool IsMetricSystem()
{
    // Only the US system counts as non-metric; a UK imperial locale answers true.
    return QLocale().measurementSystem() != QLocale::ImperialUSSystem;
}

bool IsMainThread()
{
    // Once the application object exists, its thread is the main one; before that, the thread
    // recorded at static initialisation stands in.
    if (const QCoreApplication* application = QCoreApplication::instance())
        return QThread::currentThread() == application->thread();
    return std::this_thread::get_id() == gStartThread;
}
