/*
 * Joins a fixed path with a caller's sub-key and opens the result in one registry object, which
 * the value reads and writes then work on. Setting the path opens nothing by itself, so a caller
 * sets root and path, opens a key and only then reads or writes. Failed opens raise, failed reads
 * answer false, and write errors pass through to the caller.
 */
#include "OxRegistry.h"

#include "OxUExceptions.h"
#include "OxUToolsText.h"

TOxRegistryStore::TOxRegistryStore(QObject* owner)
    : QObject(owner)
{
}

void TOxRegistryStore::SetRoot(TOxRegRoot root)
{
    FRoot = root;
    FRegistry.SetRootKey(root == HKEY_LOCAL_MACHINE ? TRegRootKey::LocalMachine : TRegRootKey::CurrentUser);
}

// Always from the hive's root, whatever key the registry object has open.
QString TOxRegistryStore::KeyPath(const QString& subKey) const
{
    // Path "Software\App" with sub-key "\Data" gives "\Software\App\Data"; a blank sub-key adds
    // nothing, not even a trailing backslash.
    QString path = FPath.startsWith(u'\\') ? FPath : u'\\' + FPath;
    const QString key = subKey.startsWith(u'\\') ? subKey.mid(1) : subKey;
    if (!TrimText(key).isEmpty())
        path += u'\\' + key;
    return path;
}

void TOxRegistryStore::Open(const QString& subKey, bool canCreate, bool readOnly)
{
    if (TrimText(FPath).isEmpty())
        throw EOxOpenKeyFailed(QStringLiteral("Fail to open the registry key, the path specified is invalid."));
    const QString path = KeyPath(subKey);
    const bool opened = readOnly ? FRegistry.OpenKeyReadOnly(path) : FRegistry.OpenKey(path, canCreate);
    if (!opened)
        throw EOxOpenKeyFailed(QStringLiteral("Fail to open the registry key."));
}

void TOxRegistryStore::OpenKey(const QString& subKey, bool canCreate)
{
    Open(subKey, canCreate, false);
}

void TOxRegistryStore::OpenKeyReadOnly(const QString& subKey)
{
    Open(subKey, false, true);
}

bool TOxRegistryStore::KeyExists(const QString& subKey) const
{
    if (TrimText(FPath).isEmpty())
        return false;
    return FRegistry.KeyExists(KeyPath(subKey));
}

void TOxRegistryStore::CloseKey()
{
    FRegistry.CloseKey();
}

bool TOxRegistryStore::ReadString(const QString& name, QString& value) const
{
    try {
        return FRegistry.ReadString(name, value);
    } catch (const std::exception&) {
        // An exception ends in the same false as a missing value, so the caller cannot tell the
        // two apart.
        return false;
    }
}

bool TOxRegistryStore::ReadDateTime(const QString& name, TOxDateTime& value) const
{
    try {
        double days = 0;
        if (!FRegistry.ReadDateTime(name, days))
            return false;
        // Assigned only after a successful read, so a failed one leaves the caller's date as it
        // was.
        value = TOxDateTime(days);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TOxRegistryStore::ReadInteger(const QString& name, qint32& value) const
{
    try {
        return FRegistry.ReadInteger(name, value);
    } catch (const std::exception&) {
        return false;
    }
}

void TOxRegistryStore::WriteString(const QString& name, const QString& value)
{
    FRegistry.WriteString(name, value);
}

void TOxRegistryStore::WriteDateTime(const QString& name, TOxDateTime value)
{
    FRegistry.WriteDateTime(name, value.Value());
}
#include "moc_OxRegistry.cpp"
