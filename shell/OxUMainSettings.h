#pragma once

#include "OxStringList.h"

#include <QString>

class TDMLocators;

// The user's main settings: name=value pairs (names without case) kept for
// the whole run, loaded from the key "Main" of the user's settings store and
// written back whole after each change.
class TOxMainSettings {
public:
    explicit TOxMainSettings(TDMLocators& locators);

    TOxStringList& List() { return FList; }
    QString Value(const QString& name) const { return FList.GetValue(name); }
    // Sets the value in memory; SaveSettings writes it.
    void SetValue(const QString& name, const QString& value) { FList.SetValue(name, value); }
    bool IsTrue(const QString& name) const;
    bool IsFalse(const QString& name) const;

    // Writes the first-run defaults when the settings file is missing, then
    // loads the key "Main".
    void LoadSettings();
    void WriteDefaultSettings();
    void SaveSettings();

    // Tests decide what the system measures in.
    static bool (*IsMetricUnit)();

    // "inch" 0, "cm" 1, "mm" 2, "pica" 3, "pixel" 4, "point" 5; else 1.
    int DistanceUnit() const;
    bool AutorecoveryEnabled() const { return !IsFalse(QStringLiteral("SaveAutorecoveryEnabled")); }
    // Minutes as milliseconds; a value that is no number counts as 5.
    qint64 AutorecoveryIntervalMs() const;
    // 0 off, 1 top, 2 bottom, 3 left, 4 right.
    static int SplitViewAlignFromText(const QString& text);
    static QString SplitViewAlignText(int alignment);
    // Stores the placement ("Off" for anything unknown); switching off from
    // the menu also hides the split view for later starts.
    void SetSplitViewAlign(int alignment, bool offClearsVisibility);

    // Application settings store: deletes the toolbar layout once after a
    // new version of the program first runs. Raises when the store cannot be opened.
    void CheckLastVersionRun(const QString& appDataBaseDir, const QString& productVersion);

private:
    TDMLocators& FLocators;
    TOxStringList FList;
};
