#pragma once

#include <QString>

// Starting the program when the user logs in: an XDG autostart entry
// "corvelle.desktop" in $XDG_CONFIG_HOME/autostart (~/.config/autostart when
// unset). A minimised start is the program's "/min" option on the entry's
// Exec line.
class TOxAutostart {
public:
    // The program the entry starts; the running program when empty.
    explicit TOxAutostart(const QString& programPath = QString());

    static QString EntryPath();

    // False when the entry exists but cannot be read; a missing entry is
    // read as "off".
    bool Read(bool& onLogin, bool& minimized) const;
    // Writes the entry for onLogin (replacing it whole), removes it otherwise.
    // False with the reason in error when the folder or file cannot be written.
    bool Write(bool onLogin, bool minimized, QString* error = nullptr) const;

    // The Exec value: the program quoted by the desktop-entry rules.
    QString ExecLine(bool minimized) const;

private:
    QString FProgramPath;
};
