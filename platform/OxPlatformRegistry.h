#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

// The registry the program keeps its small settings in: two hives, the
// current user's and the local machine's, each a tree of keys holding typed,
// named values. Each hive is one INI file (QSettings): the current user's in
// $XDG_CONFIG_HOME/Corvelle/registry/current-user.ini, the local machine's in
// the first system configuration folder ($XDG_CONFIG_DIRS, /etc/xdg) as
// Corvelle/registry/local-machine.ini. The local machine's hive is written
// only by whoever may write that file (an installer); for everybody else its
// keys open read-only, as the machine-wide keys do for an ordinary user
// elsewhere. The environment variable CORVELLE_REGISTRY_ROOT moves both
// files into one folder, writable for both hives.
//
// Key paths are names separated by "\"; a path that begins with "\" starts at
// the hive's root, any other path at the open key (or the root when none is
// open). Key and value names compare without regard to case and keep the case
// they were created with. The empty value name is the key's default value.
//
// Every call reads or writes the file itself, under one lock for the whole
// process, so objects on different threads may share a hive; each write is a
// whole-file replacement (a crash leaves the old or the new file, never half
// of one). A TRegistry object itself belongs to one thread.

enum class TRegRootKey { CurrentUser, LocalMachine };

enum TRegDataType { rdUnknown, rdString, rdInteger, rdBinary };

// A write that the hive refuses (a key opened read-only, a key deleted
// meanwhile, a file that cannot be written). It stays apart from the
// foundation's exceptions because the platform layer depends on nothing above it.
class ERegistryException : public std::exception {
public:
    explicit ERegistryException(const QString& message);

    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

class TRegistry {
public:
    static constexpr char RootEnvironmentVariable[] = "CORVELLE_REGISTRY_ROOT";

    explicit TRegistry(TRegRootKey rootKey = TRegRootKey::CurrentUser);

    TRegRootKey RootKey() const { return FRootKey; }
    // Closes the open key.
    void SetRootKey(TRegRootKey rootKey);

    // The file that holds the hive, as the environment gives it now.
    static QString HiveFileName(TRegRootKey rootKey);

    // Opens the key for reading and writing; with canCreate the missing keys
    // along the path are created. False when the key is missing (and not
    // created) or the hive cannot be written; the open key is then unchanged.
    bool OpenKey(const QString& key, bool canCreate);
    // Opens an existing key for reading only.
    bool OpenKeyReadOnly(const QString& key);
    bool KeyExists(const QString& key) const;
    void CloseKey();
    bool HasOpenKey() const { return FKeyOpen; }
    // The open key's path from the hive's root, without a leading "\", in the
    // case it is stored with.
    const QString& CurrentPath() const { return FCurrentPath; }
    // Deletes the key with everything below it; false when it does not exist,
    // for the hive's root, and on a hive that cannot be written.
    bool DeleteKey(const QString& key);
    // The names directly below the open key (keys) or in it (values).
    QStringList GetKeyNames() const;
    QStringList GetValueNames() const;

    // Values are those of the open key, or of the hive's root when none is
    // open. Reads answer false, and leave the output alone, when the value is
    // missing or not of the type asked for.
    bool ValueExists(const QString& name) const;
    TRegDataType GetDataType(const QString& name) const;
    bool ReadString(const QString& name, QString& value) const;
    bool ReadInteger(const QString& name, qint32& value) const;
    // An integer value; anything but 0 is true.
    bool ReadBool(const QString& name, bool& value) const;
    // A binary value of exactly 8 bytes: the date-time double, little-endian.
    bool ReadDateTime(const QString& name, double& value) const;
    bool ReadBinaryData(const QString& name, QByteArray& value) const;

    // Writes replace a value of the same name whatever its type; they raise
    // ERegistryException when the value cannot be stored.
    void WriteString(const QString& name, const QString& value);
    void WriteInteger(const QString& name, qint32 value);
    void WriteBool(const QString& name, bool value);
    void WriteDateTime(const QString& name, double value);
    void WriteBinaryData(const QString& name, const QByteArray& value);

private:
    bool Open(const QString& key, bool canCreate, bool readOnly);
    // The path a key argument names: from the root when it begins with "\",
    // otherwise below the open key.
    QStringList FullComponents(const QString& key) const;
    void WriteValue(const QString& name, const QString& stored);

    TRegRootKey FRootKey;
    bool FKeyOpen = false;
    bool FReadOnly = false;
    QString FCurrentPath;
};
