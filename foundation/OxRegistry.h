#pragma once

#include "OxDateTime.h"
#include "OxPlatformRegistry.h"

#include <QObject>
#include <QString>

enum TOxRegRoot { HKEY_CURRENT_USER = 0, HKEY_LOCAL_MACHINE = 1 };

// Opens a key below a fixed path in one of the two hives and reads and writes
// string and date-time values there. The path counts from the hive's root.
class TOxRegistryStore : public QObject {
    Q_OBJECT

public:
    explicit TOxRegistryStore(QObject* owner = nullptr);

    TOxRegRoot GetRoot() const { return FRoot; }
    // Closes the open key.
    void SetRoot(TOxRegRoot root);
    const QString& GetPath() const { return FPath; }
    void SetPath(const QString& path) { FPath = path; }

    // Opens Path + "\" + sub-key (one leading "\" of the sub-key dropped).
    // Raises EOxOpenKeyFailed for a blank Path and when the key cannot be opened.
    void OpenKey(const QString& subKey, bool canCreate);
    void OpenKeyReadOnly(const QString& subKey);
    // False for a blank Path.
    bool KeyExists(const QString& subKey) const;
    void CloseKey();

    // True with the value only for a value of the string (binary date-time)
    // type; false otherwise and on any error.
    bool ReadString(const QString& name, QString& value) const;
    bool ReadDateTime(const QString& name, TOxDateTime& value) const;
    // True with the value only for a value of the integer type.
    bool ReadInteger(const QString& name, qint32& value) const;
    // Raise ERegistryException when the value cannot be written.
    void WriteString(const QString& name, const QString& value);
    void WriteDateTime(const QString& name, TOxDateTime value);

private:
    QString KeyPath(const QString& subKey) const;
    void Open(const QString& subKey, bool canCreate, bool readOnly);

    TOxRegRoot FRoot = HKEY_CURRENT_USER;
    QString FPath;
    TRegistry FRegistry { TRegRootKey::CurrentUser };
};
