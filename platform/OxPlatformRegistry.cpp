/*
 * Keeps typed, named values in two INI files through QSettings and serves them as a tree of keys.
 * Each call that needs a hive's contents takes the process-wide lock, builds a fresh THive from
 * the file, does one job and drops it, so a TRegistry carries just its root, a path and two flags
 * between calls. Opening a key records its stored spelling; later reads and writes look that path
 * up again and so notice a key deleted meanwhile. Writers turn a value into prefixed text, and
 * ParseStoredValue turns that text back into a type and a value.
 */
#include "OxPlatformRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <mutex>
#include <optional>

// The UTF-8 copy is a member because what() hands out a pointer into it, which has to last as long
// as the exception.
ERegistryException::ERegistryException(const QString& message)
    : FMessage(message)
    , FUtf8(message.toUtf8())
{
}

// How a hive lies in its INI file: every key is one section named by its
// whole path from the root ("Software\HLV\Corvelle"), holding its values and
// a marker entry that keeps an empty key in existence; the root's values are
// the entries outside any section. A value's text carries its type:
// "sz:<text>", "dword:<8 hex digits>" or "hex:<hex digits>". QSettings
// escapes what an INI file cannot hold; names are escaped further only where
// QSettings would read a character as structure ("/" and the "%" that
// escapes it), and the empty value name becomes a lone "%".
namespace {

constexpr QChar KeyDelimiter = u'\\';
// Cannot clash with a value's name: EncodeName turns each "%" into "%25", so a value called "%key"
// is stored as "%25key".
const QString KeyMarker = QStringLiteral("%key");
const QString StringPrefix = QStringLiteral("sz:");
const QString IntegerPrefix = QStringLiteral("dword:");
const QString BinaryPrefix = QStringLiteral("hex:");

// Not recursive: nothing called while it is held may take it again, so THive and HiveIsWritable
// leave the locking to their callers.
std::mutex gHiveMutex;

// "a/b%" becomes "a%2Fb%25". As a real "%" gains two digits, the lone "%" is free to stand for the
// empty name.
QString EncodeName(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("%");
    QString encoded;
    encoded.reserve(name.size());
    for (QChar c : name) {
        if (c == u'%')
            encoded += QLatin1String("%25");
        else if (c == u'/')
            encoded += QLatin1String("%2F");
        else
            encoded += c;
    }
    return encoded;
}

// Undoes EncodeName in a single pass, so a decoded "%" is not read again as the start of an
// escape: "%252F" gives "%2F", not "/".
QString DecodeName(const QString& encoded)
{
    if (encoded == QLatin1String("%"))
        return {};
    QString name;
    name.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        // Near the end of the text this view is shorter than two characters or empty; it then
        // matches neither escape and the "%" is kept as it is.
        const QStringView escape = QStringView(encoded).mid(i + 1, 2);
        if (encoded[i] == u'%' && escape.compare(QLatin1String("25"), Qt::CaseInsensitive) == 0) {
            name += u'%';
            i += 2;
        } else if (encoded[i] == u'%' && escape.compare(QLatin1String("2F"), Qt::CaseInsensitive) == 0) {
            name += u'/';
            i += 2;
        } else {
            name += encoded[i];
        }
    }
    return name;
}

// The form in which key paths and value names are compared; the hashes are keyed by it and hold
// the stored spelling as their value.
QString Folded(const QString& name)
{
    return name.toCaseFolded();
}

QString RegistryFolder(const QString& configFolder)
{
    return configFolder + QLatin1String("/Corvelle/registry");
}

QString HiveBaseName(TRegRootKey rootKey)
{
    return rootKey == TRegRootKey::CurrentUser ? QStringLiteral("current-user.ini")
                                               : QStringLiteral("local-machine.ini");
}

// Read anew on each call; an unset variable and an empty one both mean that the files are not
// moved.
QString MovedRoot()
{
    return qEnvironmentVariable(TRegistry::RootEnvironmentVariable);
}

// The first system folder that already holds the file wins. When none does, the result is the
// place in the first folder where the file would be created.
QString LocalMachineHiveFileName()
{
    const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QStringList systemFolders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    // The standard locations include the user's own folder; left in, a file there could pose as
    // the machine-wide hive.
    systemFolders.removeAll(userFolder);
    for (const QString& folder : std::as_const(systemFolders)) {
        const QString fileName = RegistryFolder(folder) + u'/' + HiveBaseName(TRegRootKey::LocalMachine);
        if (QFileInfo::exists(fileName))
            return fileName;
    }
    const QString folder = systemFolders.isEmpty() ? QStringLiteral("/etc/xdg") : systemFolders.first();
    return RegistryFolder(folder) + u'/' + HiveBaseName(TRegRootKey::LocalMachine);
}

// Whether this process may write the hive at all. Only the machine-wide file
// in its system place can be out of reach.
bool HiveIsWritable(TRegRootKey rootKey)
{
    // These cases are not probed here; a file that still cannot be written shows up later, when
    // Sync returns false.
    if (rootKey == TRegRootKey::CurrentUser || !MovedRoot().isEmpty())
        return true;
    QFileInfo info(TRegistry::HiveFileName(rootKey));
    if (info.exists())
        return info.isWritable();
    QString folder = info.absolutePath();
    // With no file yet, the answer depends on the nearest existing folder above it: if "/etc/xdg"
    // exists but nothing below it does, that folder is asked. The second condition ends the climb
    // at the file system's root, which is its own parent.
    while (!QFileInfo::exists(folder) && QFileInfo(folder).absolutePath() != folder)
        folder = QFileInfo(folder).absolutePath();
    return QFileInfo(folder).isWritable();
}

// Creates the missing folders of the hive's file, readable by the user alone.
void EnsureHiveFolder(const QString& fileName)
{
    QStringList missing;
    QString folder = QFileInfo(fileName).absolutePath();
    while (!QFileInfo::exists(folder)) {
        // The climb meets the deepest folder first; prepending puts parents before children, as
        // mkdir makes one level at a time.
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString& level : std::as_const(missing)) {
        // A failure is not reported from here; the caller learns of it from the QSettings status
        // after the sync.
        if (!QDir().mkdir(level))
            return;
        QFile::setPermissions(level, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

// Type tells which one of the three other fields holds the value; the rest keep their defaults.
struct TStoredValue {
    TRegDataType Type = rdUnknown;
    QString Text;
    qint32 Integer = 0;
    QByteArray Bytes;
};

// Sorts a stored entry by its prefix, and text that fits no typed form ends up as a string, so a
// type is set on every path. QSettings splits an unquoted line at its commas into a list, which is
// joined again before the prefix is examined.
TStoredValue ParseStoredValue(const QVariant& stored)
{
    TStoredValue value;
    // QSettings gives this type for an entry in its own byte array notation, which carries none of
    // the prefixes used here.
    if (stored.typeId() == QMetaType::QByteArray) {
        value.Type = rdBinary;
        value.Bytes = stored.toByteArray();
        return value;
    }
    // A hand-edited line without a type prefix reads as the text it shows.
    const QString text
        = stored.typeId() == QMetaType::QStringList ? stored.toStringList().join(u',') : stored.toString();
    if (text.startsWith(IntegerPrefix)) {
        const QString digits = text.mid(IntegerPrefix.size());
        bool ok = false;
        const quint32 number = digits.toUInt(&ok, 16);
        // "dword:FFFFFFFF" passes and becomes -1 as a signed number. "dword:xyz" fails and falls
        // through to the end, where it reads as a string with its prefix intact.
        if (ok && !digits.isEmpty() && digits.size() <= 8) {
            value.Type = rdInteger;
            value.Integer = qint32(number);
            return value;
        }
    } else if (text.startsWith(BinaryPrefix)) {
        const QByteArray hex = text.mid(BinaryPrefix.size()).toLatin1();
        const QByteArray bytes = QByteArray::fromHex(hex);
        // fromHex skips characters that are not hex digits, so the bytes are encoded again and
        // compared: "0g12" yields 00 12, which gives "0012" and is refused. A bare "hex:" is valid
        // and means zero bytes.
        if (hex.size() % 2 == 0 && bytes.toHex() == hex.toLower()) {
            value.Type = rdBinary;
            value.Bytes = bytes;
            return value;
        }
    }
    value.Type = rdString;
    // One prefix is removed and the rest is not examined, so a string that itself begins with
    // "dword:" comes back whole from "sz:dword:...".
    value.Text = text.startsWith(StringPrefix) ? text.mid(StringPrefix.size()) : text;
    return value;
}

// One use of a hive's file, made and dropped under the process-wide lock.
class THive {
public:
    explicit THive(TRegRootKey rootKey)
        : FFileName(TRegistry::HiveFileName(rootKey))
        , FSettings(FFileName, QSettings::IniFormat)
    {
        // A key's whole path is one group at the top level because "/" in names is escaped; a raw
        // "/" would make QSettings split the section into nested groups.
        const QStringList groups = FSettings.childGroups();
        for (const QString& group : groups) {
            const QStringList parts = DecodeName(group).split(KeyDelimiter, Qt::SkipEmptyParts);
            QString prefix;
            for (const QString& part : parts) {
                // A section "A\B\C" enters A, A\B and A\B\C, so a parent without a section of its
                // own still counts as a key. The first spelling met is the one kept.
                prefix = prefix.isEmpty() ? part : prefix + KeyDelimiter + part;
                const QString folded = Folded(prefix);
                if (!FKeys.contains(folded))
                    FKeys.insert(folded, prefix);
            }
            // Holds the section name exactly as QSettings gave it, since that name is needed to
            // reach the entries again.
            FGroups.insert(Folded(DecodeName(group)), group);
        }
    }

    // The stored spelling of the key at the path (empty for the root).
    std::optional<QString> FindKey(const QStringList& components) const
    {
        // Each step continues from the parent's stored spelling, so "software", "hlv" can return
        // "Software\HLV". No components give the empty path, which is the root and not a failure.
        QString path;
        for (const QString& component : components) {
            const auto found = FKeys.constFind(Folded(path.isEmpty() ? component : path + KeyDelimiter + component));
            if (found == FKeys.constEnd())
                return std::nullopt;
            path = *found;
        }
        return path;
    }

    // The root has no entry in FKeys, yet it exists even in an empty file.
    bool KeyExists(const QString& path) const { return path.isEmpty() || FKeys.contains(Folded(path)); }

    // Finds or creates the key; false when the file cannot be written.
    bool CreateKey(const QStringList& components, QString& path)
    {
        path.clear();
        bool created = false;
        for (const QString& component : components) {
            const QString candidate = path.isEmpty() ? component : path + KeyDelimiter + component;
            const auto found = FKeys.constFind(Folded(candidate));
            if (found != FKeys.constEnd()) {
                path = *found;
                continue;
            }
            // A new key takes the caller's spelling below its parent's stored one.
            path = candidate;
            FKeys.insert(Folded(path), path);
            // A section needs at least one entry to exist in the file, so each new level gets its
            // marker. FGroups needs no update, because GroupOf falls back to this same name.
            FSettings.setValue(EncodeName(path) + u'/' + KeyMarker, QString());
            created = true;
        }
        // If all the keys were already there, the file is left untouched.
        return !created || Sync();
    }

    bool DeleteKey(const QString& path)
    {
        const QString folded = Folded(path);
        for (auto group = FGroups.constBegin(); group != FGroups.constEnd(); ++group) {
            // The delimiter is part of the comparison so that deleting "Soft" takes "Soft\A" along
            // but spares "Software".
            if (group.key() == folded || group.key().startsWith(folded + KeyDelimiter))
                FSettings.remove(group.value());
        }
        return Sync();
    }

    QStringList KeyNames(const QString& path) const
    {
        const QString prefix = path.isEmpty() ? QString() : Folded(path) + KeyDelimiter;
        QStringList names;
        for (auto key = FKeys.constBegin(); key != FKeys.constEnd(); ++key) {
            // Keeps direct children only: below "software\", "software\hlv" qualifies, while
            // "software\hlv\corvelle" leaves a remainder that still holds a delimiter.
            if (key.key().startsWith(prefix) && !key.key().mid(prefix.size()).contains(KeyDelimiter))
                names.append(key.value().mid(prefix.size()));
        }
        return names;
    }

    // The QSettings keys of the values of the key, by folded name.
    QHash<QString, QString> ValueEntries(const QString& path)
    {
        QHash<QString, QString> entries;
        const QString group = GroupOf(path);
        if (!group.isEmpty())
            FSettings.beginGroup(group);
        // childKeys lists the current group, hence the group opened around it; for the root none
        // is opened, which gives the entries outside any section. The group is closed again
        // because the entries returned are full keys from the top.
        const QStringList names = FSettings.childKeys();
        if (!group.isEmpty())
            FSettings.endGroup();
        for (const QString& name : names) {
            if (name != KeyMarker)
                entries.insert(Folded(DecodeName(name)), group.isEmpty() ? name : group + u'/' + name);
        }
        return entries;
    }

    std::optional<TStoredValue> ReadValue(const QString& path, const QString& name)
    {
        // An empty result can only mean "not found": even the value with the empty name has the
        // entry "%".
        const QString entry = ValueEntries(path).value(Folded(name));
        if (entry.isEmpty())
            return std::nullopt;
        return ParseStoredValue(FSettings.value(entry));
    }

    bool WriteValue(const QString& path, const QString& name, const QString& stored)
    {
        // Reusing the existing entry keeps the name's first spelling and avoids a second entry
        // that differs only in case.
        QString entry = ValueEntries(path).value(Folded(name));
        if (entry.isEmpty()) {
            const QString group = GroupOf(path);
            entry = group.isEmpty() ? EncodeName(name) : group + u'/' + EncodeName(name);
        }
        FSettings.setValue(entry, stored);
        return Sync();
    }

private:
    // The stored section of a key: the one it was created with, whatever
    // case the caller spelled it in.
    QString GroupOf(const QString& path) const
    {
        if (path.isEmpty())
            return {};
        // The fallback serves a key that has no section in FGroups: one known only as the parent
        // of a deeper key.
        return FGroups.value(Folded(path), EncodeName(path));
    }

    bool Sync()
    {
        // Comes before the sync so that the folders are already there, with their restricted
        // permissions, when the file is written.
        EnsureHiveFolder(FFileName);
        FSettings.sync();
        // A format error only means that unreadable lines of a hand-edited
        // file were dropped; the write itself went through.
        return FSettings.status() != QSettings::AccessError;
    }

    QString FFileName;
    QSettings FSettings;
    // Folded path of every key (and of each of its parents) to its stored spelling.
    QHash<QString, QString> FKeys;
    // Folded path of every section to the section's name.
    QHash<QString, QString> FGroups;
};

// The unsigned cast gives negative numbers their two's complement digits: -1 becomes "FFFFFFFF",
// and 26 becomes "0000001A".
QString HexDword(qint32 value)
{
    return QStringLiteral("%1").arg(quint32(value), 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace

TRegistry::TRegistry(TRegRootKey rootKey)
    : FRootKey(rootKey)
{
}

void TRegistry::SetRootKey(TRegRootKey rootKey)
{
    // The open path was looked up in the old hive and need not exist in the new one.
    CloseKey();
    FRootKey = rootKey;
}

QString TRegistry::HiveFileName(TRegRootKey rootKey)
{
    const QString movedRoot = MovedRoot();
    // A relative folder is resolved against the current directory at the time of the call.
    if (!movedRoot.isEmpty())
        return QDir(movedRoot).absoluteFilePath(HiveBaseName(rootKey));
    if (rootKey == TRegRootKey::LocalMachine)
        return LocalMachineHiveFileName();
    return RegistryFolder(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) + u'/'
        + HiveBaseName(rootKey);
}

// With "Software" open, "HLV" gives Software, HLV, while "\HLV" gives HLV alone. Empty parts are
// dropped, so doubled or trailing delimiters do not matter, and an empty argument names the open
// key itself.
QStringList TRegistry::FullComponents(const QString& key) const
{
    QStringList components;
    if (FKeyOpen && !key.startsWith(KeyDelimiter))
        components = FCurrentPath.split(KeyDelimiter, Qt::SkipEmptyParts);
    components += key.split(KeyDelimiter, Qt::SkipEmptyParts);
    return components;
}

bool TRegistry::Open(const QString& key, bool canCreate, bool readOnly)
{
    const QStringList components = FullComponents(key);
    std::lock_guard lock(gHiveMutex);
    // Refuses before CreateKey can change anything; a read-only opening skips the test, so it
    // works on a hive the process may not write.
    if (!readOnly && !HiveIsWritable(FRootKey))
        return false;
    THive hive(FRootKey);
    QString path;
    if (canCreate) {
        if (!hive.CreateKey(components, path))
            return false;
    } else {
        const auto found = hive.FindKey(components);
        if (!found)
            return false;
        path = *found;
    }
    // The fields change only once the key has been found or created, so each failure above leaves
    // the previously open key in force.
    FKeyOpen = true;
    FReadOnly = readOnly;
    FCurrentPath = path;
    return true;
}

bool TRegistry::OpenKey(const QString& key, bool canCreate)
{
    return Open(key, canCreate, false);
}

bool TRegistry::OpenKeyReadOnly(const QString& key)
{
    return Open(key, false, true);
}

// Looks the path up without opening it; an empty argument asks whether the open key is still
// there.
bool TRegistry::KeyExists(const QString& key) const
{
    const QStringList components = FullComponents(key);
    std::lock_guard lock(gHiveMutex);
    return THive(FRootKey).FindKey(components).has_value();
}

void TRegistry::CloseKey()
{
    // An empty path is the root, so later reads and writes go to the root's values, and the
    // read-only mark of the closed key no longer blocks them.
    FKeyOpen = false;
    FReadOnly = false;
    FCurrentPath.clear();
}

bool TRegistry::DeleteKey(const QString& key)
{
    const QStringList components = FullComponents(key);
    std::lock_guard lock(gHiveMutex);
    if (!HiveIsWritable(FRootKey))
        return false;
    THive hive(FRootKey);
    const auto path = hive.FindKey(components);
    // An empty path means the arguments led to the root. If the key deleted is the open one,
    // FCurrentPath stays set; later listings are then empty and writes raise an exception until a
    // key is opened again.
    if (!path || path->isEmpty())
        return false;
    return hive.DeleteKey(*path);
}

QStringList TRegistry::GetKeyNames() const
{
    std::lock_guard lock(gHiveMutex);
    THive hive(FRootKey);
    if (!hive.KeyExists(FCurrentPath))
        return {};
    QStringList names = hive.KeyNames(FCurrentPath);
    // The names come out of a hash in no fixed order, so they are sorted to give callers a stable
    // list.
    std::sort(names.begin(), names.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

QStringList TRegistry::GetValueNames() const
{
    std::lock_guard lock(gHiveMutex);
    THive hive(FRootKey);
    if (!hive.KeyExists(FCurrentPath))
        return {};
    const QHash<QString, QString> entries = hive.ValueEntries(FCurrentPath);
    QStringList names;
    // The hash is keyed by folded names, so the stored case is recovered from the entry. Encoded
    // names hold no "/", so the last one ends the section; a root entry has none, and -1 + 1 = 0
    // keeps it whole.
    for (const QString& entry : entries)
        names.append(DecodeName(entry.mid(entry.lastIndexOf(u'/') + 1)));
    std::sort(names.begin(), names.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

namespace {

// The common path of the typed reads, which takes the lock itself. A missing key and a missing
// value give the same empty result.
std::optional<TStoredValue> ReadStored(TRegRootKey rootKey, const QString& path, const QString& name)
{
    std::lock_guard lock(gHiveMutex);
    THive hive(rootKey);
    if (!hive.KeyExists(path))
        return std::nullopt;
    return hive.ReadValue(path, name);
}

} // namespace

bool TRegistry::ValueExists(const QString& name) const
{
    return ReadStored(FRootKey, FCurrentPath, name).has_value();
}

// rdUnknown means that the value is missing; a stored value without a known prefix counts as a
// string.
TRegDataType TRegistry::GetDataType(const QString& name) const
{
    const auto value = ReadStored(FRootKey, FCurrentPath, name);
    return value ? value->Type : rdUnknown;
}

bool TRegistry::ReadString(const QString& name, QString& value) const
{
    const auto stored = ReadStored(FRootKey, FCurrentPath, name);
    if (!stored || stored->Type != rdString)
        return false;
    value = stored->Text;
    return true;
}

bool TRegistry::ReadInteger(const QString& name, qint32& value) const
{
    const auto stored = ReadStored(FRootKey, FCurrentPath, name);
    if (!stored || stored->Type != rdInteger)
        return false;
    value = stored->Integer;
    return true;
}

bool TRegistry::ReadBool(const QString& name, bool& value) const
{
    qint32 number = 0;
    if (!ReadInteger(name, number))
        return false;
    value = number != 0;
    return true;
}

bool TRegistry::ReadDateTime(const QString& name, double& value) const
{
    QByteArray bytes;
    // The size is checked before the conversion, which reads eight bytes whatever the array holds.
    if (!ReadBinaryData(name, bytes) || bytes.size() != qsizetype(sizeof(double)))
        return false;
    value = qFromLittleEndian<double>(bytes.constData());
    return true;
}

bool TRegistry::ReadBinaryData(const QString& name, QByteArray& value) const
{
    const auto stored = ReadStored(FRootKey, FCurrentPath, name);
    if (!stored || stored->Type != rdBinary)
        return false;
    value = stored->Bytes;
    return true;
}

// Takes text that already carries its type prefix. The checks run from the cheapest to the write
// itself, and an exception raised under the lock releases it on the way out.
void TRegistry::WriteValue(const QString& name, const QString& stored)
{
    const QString failure = QStringLiteral("Failed to set data for '%1'").arg(name);
    if (FReadOnly)
        throw ERegistryException(failure + QLatin1String(": the key is open for reading only."));
    std::lock_guard lock(gHiveMutex);
    if (!HiveIsWritable(FRootKey))
        throw ERegistryException(failure + QStringLiteral(": \"%1\" cannot be written.").arg(HiveFileName(FRootKey)));
    THive hive(FRootKey);
    // Another object may have deleted the key since it was opened; without this test the write
    // would bring its section back. The root passes, as it always exists.
    if (!hive.KeyExists(FCurrentPath))
        throw ERegistryException(failure + QLatin1String(": the key does not exist."));
    if (!hive.WriteValue(FCurrentPath, name, stored))
        throw ERegistryException(failure + QStringLiteral(": \"%1\" cannot be written.").arg(HiveFileName(FRootKey)));
}

void TRegistry::WriteString(const QString& name, const QString& value)
{
    // Even an empty string is stored with its prefix, as "sz:".
    WriteValue(name, StringPrefix + value);
}

void TRegistry::WriteInteger(const QString& name, qint32 value)
{
    WriteValue(name, IntegerPrefix + HexDword(value));
}

void TRegistry::WriteBool(const QString& name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteDateTime(const QString& name, double value)
{
    QByteArray bytes(sizeof(double), Qt::Uninitialized);
    // The byte order is fixed so that the file does not depend on the processor: 1.0 is stored as
    // "hex:000000000000f03f", the eight bytes ReadDateTime expects.
    qToLittleEndian(value, bytes.data());
    WriteBinaryData(name, bytes);
}

void TRegistry::WriteBinaryData(const QString& name, const QByteArray& value)
{
    // The bytes 0A FF become "hex:0aff"; an empty array becomes "hex:" and reads back as empty
    // binary data.
    WriteValue(name, BinaryPrefix + QString::fromLatin1(value.toHex()));
}
