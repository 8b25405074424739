#pragma once

#include <QString>
#include <QStringList>

// The program that opens a file, found the way the Linux desktops find it:
// the file's MIME type, the default application for it in the "mimeapps.list"
// files (then the "mimeinfo.cache" of the application folders), and that
// application's ".desktop" entry. The entry's Exec template becomes an
// argument list by the desktop-entry rules; no shell ever reads it.

// The Exec template of the default application for files with this extension
// (with or without its leading "."); empty when there is none or the
// extension is empty.
bool GetAssocOpenCommand(const QString& extension, QString& command);
// The same for a MIME type, trying its parent types after it.
QString GetMimeOpenCommand(const QString& mimeType);
// The path of the default application's desktop entry for the MIME type; empty when none.
QString FindDefaultDesktopEntry(const QString& mimeType);

// The argument vector of an Exec template run for these files: quoting and
// escapes by the desktop-entry rules; %f and %u take the first file, %F and
// %U every file, each file always one argument; %i, %c, %k and the obsolete
// codes are dropped; "%%" is a percent sign. A template without a file code
// gets the files appended. Empty when the template cannot be parsed (an
// unclosed quote, a reserved character outside quotes).
QStringList OxExpandDesktopExec(const QString& exec, const QStringList& files);

// The program and arguments that open the document; empty when no
// application is registered for its type.
QStringList OxOpenCommandFor(const QString& documentPath);

// Linux desktops offer no common "open with" chooser: the document goes to
// the desktop's own opener (the shell-open hook), which lets the desktop choose.
bool ShellOpenAs(const QString& path);
