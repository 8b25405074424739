#pragma once

#include "OxUExceptions.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <netdb.h>
#include <sys/socket.h>

// The machine and its user: host names and addresses, whether the machine is
// on a network, the user's names, whether the user administers the machine,
// the system's name and version, the locale's measurement system, and
// whether the caller runs on the program's main thread.

class EOxCommunicationsException : public Exception {
public:
    using Exception::Exception;
};

// Resolves a host name and a service (port number or name) with the system's
// resolver and walks the addresses it answers.
class TOxIpAddrLookup {
public:
    TOxIpAddrLookup() = default;
    ~TOxIpAddrLookup();
    TOxIpAddrLookup(const TOxIpAddrLookup&) = delete;
    TOxIpAddrLookup& operator=(const TOxIpAddrLookup&) = delete;

    const QString& GetHostName() const { return FHostName; }
    void SetHostName(const QString& hostName) { FHostName = hostName; }
    const QString& GetService() const { return FService; }
    void SetService(const QString& service) { FService = service; }
    // The resolver's hints (AI_* flags, AF_* family, SOCK_* type, protocol); all 0 by default.
    int GetHintsFlags() const { return FHintsFlags; }
    void SetHintsFlags(int flags) { FHintsFlags = flags; }
    int GetHintsFamily() const { return FHintsFamily; }
    void SetHintsFamily(int family) { FHintsFamily = family; }
    int GetHintsSocketType() const { return FHintsSocketType; }
    void SetHintsSocketType(int socketType) { FHintsSocketType = socketType; }
    int GetHintsProtocol() const { return FHintsProtocol; }
    void SetHintsProtocol(int protocol) { FHintsProtocol = protocol; }

    // Releases a former result and resolves; answers getaddrinfo's code (0
    // is success) and stands on the first address.
    int Lookup();
    void First();
    void Next();
    // Null past the end.
    const addrinfo* GetCurrent() const { return FCurrent; }
    bool Eof() const { return FCurrent == nullptr; }

    // IPv4 (16 bytes): dotted decimal; IPv6 (28 bytes): eight groups of four
    // upper-case hexadecimal digits joined by ":", zero groups not shortened;
    // any other length: empty.
    static QString AddressToText(const sockaddr* address, socklen_t length);

private:
    void FreeResult();

    QString FHostName;
    QString FService;
    int FHintsFlags = 0;
    int FHintsFamily = 0;
    int FHintsSocketType = 0;
    int FHintsProtocol = 0;
    addrinfo* FResult = nullptr;
    const addrinfo* FCurrent = nullptr;
};

// The machine's host name; false and empty on failure.
bool GetOwnHostName(QString& name);
// Any address of 127.0.0.0/8, or ::1.
bool IsLoopbackAddress(const sockaddr* address);

// One address of one network interface, as the system lists them.
struct TOxNetworkInterfaceAddress {
    QString Interface;
    bool Up = false;
    bool Running = false;
    bool Loopback = false;
    int Family = AF_UNSPEC; // AF_INET or AF_INET6
    QByteArray Address; // 4 or 16 bytes in network order
};

// Every address of every interface. Raises EOxCommunicationsException when
// the system cannot list them.
QList<TOxNetworkInterfaceAddress> ListNetworkInterfaceAddresses();
// True when an interface that is up and running, and not the loopback
// interface, has an address other than a loopback, unspecified or IPv6
// link-local one.
bool HasConnectedInterface(const QList<TOxNetworkInterfaceAddress>& addresses);
// Whether the machine is on a network, decided from its interfaces (the
// host name may well resolve to a loopback address on a connected machine).
// Raises EOxCommunicationsException when the interfaces cannot be listed.
bool IsNetworkConnected();

// The formats of GetCurrentUserNameEx that have a meaning here.
constexpr int NameSamCompatible = 2; // host name, "\", logon name
constexpr int NameDisplay = 3; // the full name of the user's account

// The logon name of the process's user; false and empty on failure.
bool GetWindowsUserName(QString& name);
// False and empty for a format without a meaning here or a name the account
// does not have.
bool GetCurrentUserNameEx(int nameFormat, QString& name);
bool GetSamCompatibleUserName(QString& name);
// The user is root or a member of a group that administers the machine
// ("sudo", "wheel" or "admin").
bool IsUserAdmin();
// Always true: a multi-user system with per-user security, as the Windows NT
// family is.
bool IsWindowsNT();
// The system's display name and version (the distribution's, else the
// kernel's major and minor version); always true.
bool GetWindowsVersionName(QString& name, QString& version);
// False only for a locale that measures in US units.
bool IsMetricSystem();
bool IsMainThread();
