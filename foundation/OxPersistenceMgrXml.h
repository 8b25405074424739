#pragma once

#include "OxXMLStore.h"

#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

// Restores and saves a form's placement (position, size, window state and
// whether it may show) in a key of an XML settings store. The form is reached
// through IOxPersistedForm, which the UI implements over a widget, so the
// rules are tested without one.

enum TOxPMXWindowState { lpmxwsNotAssigned = 0, lpmxwsNormal = 1, lpmxwsMinimized = 2, lpmxwsMaximized = 3 };

enum TOxPMXStoragePart {
    pmxspAllowShow = 0x1,
    pmxspDimensions = 0x2,
    pmxspLocation = 0x4,
    pmxspWindowState = 0x8,
};
Q_DECLARE_FLAGS(TOxPMXStorageParts, TOxPMXStoragePart)
Q_DECLARE_OPERATORS_FOR_FLAGS(TOxPMXStorageParts)

// The window states as the key stores them.
enum TOxStoredWindowState { swsNormal = 0, swsMinimized = 1, swsMaximized = 2 };

struct TOxPMXDefaultSettings {
    bool AllowShow = true;
    // 0: not given.
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    TOxPMXWindowState State = lpmxwsNotAssigned;
};

class IOxPersistedForm {
public:
    virtual ~IOxPersistedForm() = default;
    virtual QRect Placement() const = 0;
    virtual void SetPlacement(const QRect& placement) = 0;
    virtual TOxStoredWindowState WindowState() const = 0;
    virtual void SetWindowState(TOxStoredWindowState state) = 0;
    // Only forms of the form base have the allow-show flag.
    virtual bool HasAllowShow() const = 0;
    virtual bool AllowShow() const = 0;
    virtual void SetAllowShow(bool allow) = 0;
    // The work area of the screen the form is on.
    virtual QRect WorkArea() const = 0;
};

using TOxPersistenceMgrXmlEvent = std::function<void(QObject* sender, TOxXMLKey* key)>;

class TOxPersistenceMgrXml : public QObject {
    Q_OBJECT

public:
    static const QString NoStoreMessage;

    explicit TOxPersistenceMgrXml(IOxPersistedForm* form, QObject* owner = nullptr);

    TOxPMXDefaultSettings DefaultSettings;
    // Below the store's root, "\" or "/" separated; empty: the root key.
    QString KeyPath;
    TOxPMXStorageParts StorageParts = pmxspDimensions | pmxspLocation | pmxspWindowState;
    TOxPersistenceMgrXmlEvent OnGetSettings;
    TOxPersistenceMgrXmlEvent OnSetSettings;
    std::function<void(QObject* sender)> OnGetDefaults;

    TOxXMLStore* XmlStore() const { return FStore; }
    // A store that is destroyed is forgotten.
    void SetXmlStore(TOxXMLStore* store) { FStore = store; }

    // From the key when it exists (a missing value or one of another type
    // ends the restore quietly), else from the defaults; then onto the work area.
    void RestoreSettings();
    // Writes the parts held (not the placement while maximized) and saves the
    // store, also when a step failed.
    void SaveSettings();

private:
    TOxXMLStore* RequireStore() const;
    bool RestoreFromKey(TOxXMLKey* key);
    void RestoreDefaults();
    void KeepOnWorkArea();

    IOxPersistedForm* FForm;
    QPointer<TOxXMLStore> FStore;
};
