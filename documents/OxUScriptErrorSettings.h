#pragma once

#include <QString>

// The browser's script-error switches, where a platform keeps them. The
// engine here shows no script-error dialogs and keeps no such switches, so
// its form answers "not available" and nothing is changed.
class IOxScriptErrorSettings {
public:
    virtual ~IOxScriptErrorSettings() = default;
    // False when the settings cannot be reached.
    virtual bool Open() = 0;
    // False when the value is missing.
    virtual bool ReadValue(const QString& name, QString& value) = 0;
    virtual void WriteValue(const QString& name, const QString& value) = 0;
};

class TOxEngineScriptErrorSettings : public IOxScriptErrorSettings {
public:
    bool Open() override { return false; }
    bool ReadValue(const QString&, QString&) override { return false; }
    void WriteValue(const QString&, const QString&) override { }
};

// Switches the script-error dialogs off at start and gives back exactly
// the values it changed at exit: a missing value is written, never deleted
// again; a value other than "yes" or "no" is never touched.
class TOxScriptErrorSuppressor {
public:
    void Suppress(IOxScriptErrorSettings& settings);
    void Restore(IOxScriptErrorSettings& settings);

private:
    bool FChanged[3] = { false, false, false };
};

// The process's: the main window calls them at start and exit.
void SuppressIEScriptErrors();
void RestoreIEScriptErrors();
